#!/usr/bin/env bash
# Holds that no thread needs its timed look to make progress: builds the
# programs and tests with a waiting thread's look every 10 s instead of every
# 20 ms (TOOLS_POLL_MILLIS=10000, in build-poll/), runs the quick test set
# there and in the normal build (build/, made by tools/test.sh) one after the
# other, and fails when the slow-poll run takes more than 5 % + 2 s longer in
# all, or any one test more than 1 s longer. Installs nothing.
#   bash tools/test-poll.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
cmake --preset default > /dev/null
cmake --build build -j"$jobs" > /dev/null
cmake --preset default -B build-poll -DTOOLS_POLL_MILLIS=10000 > /dev/null
cmake --build build-poll -j"$jobs" > /dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The big tests run for tens of seconds, where a second is noise.
for dir in build build-poll; do
  start=$(date +%s.%N)
  ctest --test-dir "$dir" --no-tests=error -j"$jobs" -LE big > "$out/$dir.log" || {
    cat "$out/$dir.log"
    exit 1
  }
  end=$(date +%s.%N)
  echo "$end - $start" | bc > "$out/$dir.wall"
  # "  12/300 Test  #34: Name ......   Passed    0.05 sec"
  sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\1 \2/p' "$out/$dir.log" | sort > "$out/$dir.times"
done

python3 - "$out" <<'EOF'
import sys
out = sys.argv[1]
def times(name):
    return dict((line.split()[0], float(line.split()[1])) for line in open(f"{out}/{name}.times"))
normal, slow = times("build"), times("build-poll")
wall = {name: float(open(f"{out}/{name}.wall").read()) for name in ("build", "build-poll")}
bad = []
for test, seconds in sorted(slow.items()):
    if test in normal and seconds > normal[test] + 1.0:
        bad.append(f"{test}: {normal[test]:.2f} s, with the slow poll {seconds:.2f} s")
limit = wall["build"] * 1.05 + 2
print(f"suite: {wall['build']:.1f} s, with the slow poll {wall['build-poll']:.1f} s (at most {limit:.1f} s); "
      f"{len(slow)} tests compared")
if wall["build-poll"] > limit:
    bad.append("the suite as a whole")
for line in bad:
    print("slower:", line)
sys.exit(1 if bad else 0)
EOF
