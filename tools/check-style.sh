#!/usr/bin/env bash
# The house style of src/, enforced: fails when clang-format 14 would change a
# file (and prints the change), or when clang-tidy 14 finds anything with the
# checks of .clang-tidy in the Linux sources. Configures its own build
# directory for the compile commands, by default build-tidy/ in the tree; a
# relative BUILD_DIR is taken from the current directory.
#   bash tools/check-style.sh [BUILD_DIR]
# Needs clang-format-14, clang-tidy-14 and clang++-14 (and cmake).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$root/build-tidy}")
cd "$root"
for tool in clang-format-14 clang-tidy-14 clang++-14 cmake; do
  command -v "$tool" > /dev/null || { echo "$tool is missing"; exit 1; }
done
bad=0

# Formatting. tests/ lays its tables out by hand and turns formatting off.
while IFS= read -r -d '' file; do
  if ! clang-format-14 --style=file "$file" | diff -u --label "a/$file" --label "b/$file" "$file" -; then
    bad=1
  fi
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "$bad" -ne 0 ]; then echo "clang-format-14 would change the files above (clang-format-14 -i FILE)"; fi

# clang-tidy parses as clang does, so the compile commands are clang's: a
# GCC-only flag would otherwise stop it. Warnings stay warnings in these
# commands; the builds themselves hold the compiler's. The library of each
# program has the same sources; they differ only in constants, so one set of
# commands (the first for each file) covers both.
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTOOLS_WARNINGS_AS_ERRORS=OFF >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build_dir/compile_commands.json" | grep -v '/src/platform/win32/' |
  sort -u > "$out/files"
if [ ! -s "$out/files" ]; then
  echo "no sources in $build_dir/compile_commands.json"
  exit 1
fi
# One report per file, so that parallel runs do not interleave.
export build_dir out
tidy_status=0
tr '\n' '\0' < "$out/files" | xargs -0 -P "$(nproc)" -I{} bash -c '
  report=$out/$(printf %s "$1" | tr / _).txt
  clang-tidy-14 -p "$build_dir" --quiet --warnings-as-errors="*" "$1" > "$report" 2> "$report.err" || echo "$1" >> "$report.failed"
  grep -vE "^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$" "$report.err" >&2 || true
' _ {} || tidy_status=1
# A finding in a header comes once per file that includes it; show it once.
cat "$out"/*.txt | awk '/^[^ ].*:[0-9]+:[0-9]+: (warning|error): / { keep = !seen[$0]++; if (keep) n++ } keep
  END { if (n) printf "%d clang-tidy finding(s) (above)\n", n }'
if [ "$tidy_status" -ne 0 ] || compgen -G "$out/*.failed" > /dev/null; then bad=1; fi
exit "$bad"
