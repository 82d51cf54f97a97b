#!/usr/bin/env bash
# Before/after comparison of two builds of tolvane and vintor, case by case.
#
#   bash bench/compare.sh BEFORE_BUILD AFTER_BUILD
#   COMPARE_CASES="tiny many_list"   only these cases
#   COMPARE_TOOLS=vintor             only this program
#   COMPARE_ROUNDS=5                 kept rounds per case (one warm-up round more)
#   COMPARE_OUT, COMPARE_REPORT      raw figures' folder and report file, for a
#                                    rerun kept apart from a full run
#   BENCH_DATA=/work/bench-data      data folder, disk-backed, outside the repository
#
# Every case runs in rounds; each round runs BEFORE and AFTER once each,
# BEFORE first in odd rounds and AFTER first in even ones, so slow drift of a
# shared machine falls on both sides alike. Wall and CPU (user + system) time
# come from hyperfine (one run, JSON export); peak RSS from /usr/bin/time in a
# separate, untimed run in the same cache state, since wrapping the timed run
# in it adds about 3 ms, more than the tiny case itself takes. The report goes
# to stdout and bench/compare.md; raw figures to $BENCH_DATA/compare/out.
#
# The progress cases need a twin of each build that draws the line from the
# start of a run: compare.sh configures one from the build's own source tree
# and cache settings, plus TOOLS_PROGRESS_DELAY_MILLIS=0, in
# $BENCH_DATA/compare/progress-twins/<the build's path>, and builds tolvane
# and vintor there (taskset -c 4-14, off the cores a benchmark is pinned to).
# They run with standard error on a pseudo-terminal (script), each beside the
# same with --no-progress, so a change in the line's cost shows apart from a
# change in the run's.
set -euo pipefail

(($# == 2)) || { echo "usage: compare.sh BEFORE_BUILD AFTER_BUILD" >&2; exit 2; }
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
declare -A BUILD=([before]=$(cd "$1" && pwd) [after]=$(cd "$2" && pwd))
DATA=${BENCH_DATA:-/work/bench-data}/compare
OUT=${COMPARE_OUT:-$DATA/out}
REPORT=${COMPARE_REPORT:-$BENCH_DIR/compare.md}
TOOLS=${COMPARE_TOOLS:-"tolvane vintor"}
ROUNDS=${COMPARE_ROUNDS:-5}
TINY_RUNS=30
CASES=${COMPARE_CASES:-"big_cached big_evicted eight_cached eight_evicted small_cached small_evicted many_list many_check walk_cached tiny progress_eight progress_check"}
LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg)
DATE=$(date -u '+%Y-%m-%d %H:%M UTC')

for tool in hyperfine fincore openssl iconv python3 cc sha1sum md5sum; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (see bench/README.md)" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "compare.sh: /usr/bin/time is missing" >&2; exit 2; }
if [[ " $CASES " == *" progress_"* ]]; then
  for tool in cmake script taskset; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (the progress cases need it)" >&2; exit 2; }
  done
fi
mkdir -p "$OUT"
case "$(stat -f -c %T "$DATA")" in
  tmpfs | ramfs) echo "compare.sh: $DATA is in memory; the evicted cases need a disk" >&2; exit 2 ;;
esac
export EVICT_HELPER=$OUT/bench-evict
cc -O2 -o "$EVICT_HELPER" "$BENCH_DIR/evict.c"
CACHE="bash $BENCH_DIR/cache.sh"
say() { printf '== %s\n' "$*" >&2; }

# ---------------------------------------------------------------- data
# Deterministic bytes: AES-CTR keystream under a fixed key, one IV per data
# set, so a rebuilt data folder holds the same files.
# openssl fails on the pipe that head closes: expected, hence the || true.
stream() {
  { openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f -iv "$(printf '%032x' "$1")" -nosalt </dev/zero 2>/dev/null || true; } |
    head -c "$2"
}
# make_files DIR SEED COUNT SIZE: COUNT files f0.., SIZE bytes each.
make_files() {
  local dir=$1 seed=$2 count=$3 size=$4
  [[ -d $dir && $(find "$dir" -name 'f*' -type f | wc -l) -eq $count ]] && return
  say "making $count files of $size bytes in $dir"
  rm -rf "$dir" && mkdir -p "$dir"
  stream "$seed" $((count * size)) | (cd "$dir" && split -b "$size" -a "${#count}" -d - f)
}
[[ -f $DATA/big.bin && $(stat -c %s "$DATA/big.bin") -eq $((1 << 30)) ]] ||
  { say "making the 1 GiB file"; stream 1 $((1 << 30)) >"$DATA/big.tmp" && mv "$DATA/big.tmp" "$DATA/big.bin"; }
make_files "$DATA/eight" 2 8 $((128 << 20))
make_files "$DATA/small" 3 5000 4096
make_files "$DATA/many" 4 100000 1000
# The walk's tree: the same 100,000 files' worth in 1,000 folders of 100.
if [[ ! -d $DATA/tree || $(find "$DATA/tree" -type f | wc -l) -ne 100000 ]]; then
  say "making the tree of 100,000 files"
  rm -rf "$DATA/tree" && mkdir -p "$DATA/tree"
  for ((d = 0; d < 1000; d++)); do
    sub=$DATA/tree/$(printf 'd%03d' "$d")
    mkdir "$sub"
    stream $((100 + d)) $((100 * 1000)) | (cd "$sub" && split -b 1000 -a 2 -d - f)
  done
fi
printf abc >"$DATA/tiny.bin"
# Name list as run.sh makes it (UTF-16LE with a byte order mark); checksum
# files from the BEFORE build's own output, checked against coreutils.
(
  cd "$DATA/many"
  if [[ ! -f _sums.vintor ]]; then
    ls f* >_names
    { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE <_names; } >_list
    "${BUILD[before]}/tolvane" -l _list >_sums.tolvane
    "${BUILD[before]}/vintor" -l _list >_sums.vintor
  fi
  [[ $(cut -d' ' -f1 _sums.tolvane | md5sum) == $(xargs -a _names sha1sum | cut -d' ' -f1 | md5sum) ]] ||
    { echo "compare.sh: tolvane's sums disagree with sha1sum" >&2; exit 1; }
  [[ $(cut -d' ' -f1 _sums.vintor | md5sum) == $(xargs -a _names md5sum | cut -d' ' -f1 | md5sum) ]] ||
    { echo "compare.sh: vintor's sums disagree with md5sum" >&2; exit 1; }
)
sync

# ---------------------------------------------------------------- progress twins
# cache_settings CACHE: the settings of a CMakeCache.txt as -D options, one a
# line: every entry but cmake's own (INTERNAL, STATIC), and without
# TOOLS_PROGRESS_DELAY_MILLIS, which a twin sets itself. An untyped entry
# stays untyped.
cache_settings() {
  grep -E '^[^#/][^:=]*:(BOOL|STRING|FILEPATH|PATH|UNINITIALIZED)=' "$1" |
    grep -v '^TOOLS_PROGRESS_DELAY_MILLIS:' | sed -e 's/^\([^:]*\):UNINITIALIZED=/\1=/' -e 's/^/-D/'
}
declare -A TWIN
# make_twin BUILD: configures and builds BUILD's progress twin in TWIN[BUILD].
make_twin() {
  local build=${BUILD[$1]} src generator twin
  src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
  twin=$DATA/progress-twins$build
  # A twin left from a build folder since configured from another tree.
  if [[ -f $twin/CMakeCache.txt && $(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$twin/CMakeCache.txt") != "$src" ]]; then
    rm -rf "$twin"
  fi
  local -a settings
  mapfile -t settings < <(cache_settings "$build/CMakeCache.txt")
  say "progress twin of $build (source $src) in $twin"
  mkdir -p "$twin"
  { taskset -c 4-14 cmake -S "$src" -B "$twin" -G "$generator" "${settings[@]}" -DTOOLS_PROGRESS_DELAY_MILLIS=0 &&
    taskset -c 4-14 cmake --build "$twin" -j4 --target tolvane vintor; } >"$OUT/twin-$1.log" 2>&1 ||
    { cat "$OUT/twin-$1.log" >&2; echo "compare.sh: the progress twin of $build did not build" >&2; exit 1; }
  # Same settings as the build's, so that the delay is all that differs. By
  # value: cmake may retype an entry it is given (a compiler's FILEPATH
  # becomes STRING).
  if ! diff <(cache_settings "$build/CMakeCache.txt" | sed 's/^\([^:=]*\):[A-Z]*=/\1=/') \
    <(cache_settings "$twin/CMakeCache.txt" | sed 's/^\([^:=]*\):[A-Z]*=/\1=/') >&2; then
    echo "compare.sh: the progress twin's cache settings differ from $build's (above); remove $twin to make it afresh" >&2
    exit 1
  fi
  grep -qE '^TOOLS_PROGRESS_DELAY_MILLIS:[A-Z]+=0$' "$twin/CMakeCache.txt" ||
    { echo "compare.sh: $twin is not configured with TOOLS_PROGRESS_DELAY_MILLIS=0" >&2; exit 1; }
  TWIN[$1]=$twin
}
if [[ " $CASES " == *" progress_"* ]]; then
  for b in before after; do make_twin "$b"; done
fi

# ---------------------------------------------------------------- cases
# rows_of CASE: the rows a case is timed and reported as, in the same rounds:
# the case itself, and for a progress case the same with --no-progress.
rows_of() {
  case $1 in
    progress_*) echo "$1 $1-no-line" ;;
    *) echo "$1" ;;
  esac
}
# case_def ROW TOOL: sets DIR (where it runs), ARGS (after the program),
# PREP (before every run: evict, or nothing), WARM (what to cache first) and
# LINE (1: the progress twin runs, standard error on a pseudo-terminal).
SMALL_NAMES=$(cd "$DATA/small" && printf '%s ' f*)
case_def() {
  local sums=_sums.$2
  PREP='' WARM='' LINE=''
  case $1 in
    big_cached) DIR=$DATA ARGS=big.bin WARM=$DATA/big.bin ;;
    big_evicted) DIR=$DATA ARGS=big.bin PREP="$CACHE evict $DATA/big.bin" ;;
    eight_cached) DIR=$DATA/eight ARGS="f0 f1 f2 f3 f4 f5 f6 f7" WARM=$DATA/eight ;;
    eight_evicted) DIR=$DATA/eight ARGS="f0 f1 f2 f3 f4 f5 f6 f7" PREP="$CACHE evict $DATA/eight" ;;
    small_cached) DIR=$DATA/small ARGS=$SMALL_NAMES WARM=$DATA/small ;;
    small_evicted) DIR=$DATA/small ARGS=$SMALL_NAMES PREP="$CACHE evict $DATA/small" ;;
    many_list) DIR=$DATA/many ARGS="-l _list" WARM=$DATA/many ;;
    many_check) DIR=$DATA/many ARGS="-c $sums" WARM=$DATA/many ;;
    walk_cached) DIR=$DATA ARGS="-r tree" WARM=$DATA/tree ;;
    tiny) DIR=$DATA ARGS=tiny.bin ;;
    progress_eight) DIR=$DATA/eight ARGS="f0 f1 f2 f3 f4 f5 f6 f7" WARM=$DATA/eight LINE=1 ;;
    progress_eight-no-line) DIR=$DATA/eight ARGS="--no-progress f0 f1 f2 f3 f4 f5 f6 f7" WARM=$DATA/eight LINE=1 ;;
    progress_check) DIR=$DATA/many ARGS="-c $sums" WARM=$DATA/many LINE=1 ;;
    progress_check-no-line) DIR=$DATA/many ARGS="--no-progress -c $sums" WARM=$DATA/many LINE=1 ;;
    *) echo "compare.sh: no case $1" >&2; exit 2 ;;
  esac
}

# on_terminal COMMAND: COMMAND run by script, as run.sh runs it: standard
# error is the pseudo-terminal the line is drawn on, standard output /dev/null.
on_terminal() { printf '%s' "env TERM=xterm script -qfec '$1 >/dev/null' /dev/null"; }
# command_of BUILD: the command that TOOL runs the row with in BUILD.
command_of() {
  if [[ -n $LINE ]]; then on_terminal "${TWIN[$1]}/$TOOL $ARGS"; else printf '%s' "${BUILD[$1]}/$TOOL $ARGS"; fi
}

# Both builds must print the same for every case before any timing counts,
# and each progress twin must draw the line where it is timed drawing it.
say "comparing the builds' output"
: >"$OUT/identical.txt"
for c in $CASES; do
  for row in $(rows_of "$c"); do
    for TOOL in $TOOLS; do
      case_def "$row" "$TOOL"
      drawn=''
      for b in before after; do
        if [[ -n $LINE ]]; then
          # As on_terminal runs it, with standard output and the terminal's text kept.
          (cd "$DIR" && env TERM=xterm script -qfec "${TWIN[$b]}/$TOOL $ARGS >$OUT/stdout.$b" "$OUT/typescript" </dev/null >/dev/null)
          if [[ $row != *-no-line ]]; then
            grep -q $'\e\[K' "$OUT/typescript" ||
              { echo "compare.sh: no progress line drawn by the $b build's twin in $row $TOOL" >&2; exit 1; }
            drawn=', progress line drawn by both'
          fi
          rm -f "$OUT/typescript"
        else
          # shellcheck disable=SC2086  # ARGS is a list of words
          (cd "$DIR" && "${BUILD[$b]}/$TOOL" $ARGS >"$OUT/stdout.$b")
        fi
      done
      if cmp -s "$OUT/stdout.before" "$OUT/stdout.after"; then
        echo "$row $TOOL identical $(wc -c <"$OUT/stdout.after") bytes$drawn" >>"$OUT/identical.txt"
      else
        echo "$row $TOOL DIFFERENT" >>"$OUT/identical.txt"
      fi
    done
  done
done
rm -f "$OUT/stdout.before" "$OUT/stdout.after"
cat "$OUT/identical.txt" >&2

# One line per run in runs.tsv: case tool build round kind value...
#   kind time: wall and CPU seconds (hyperfine); kind rss: peak KiB (/usr/bin/time).
# timed ROUND ORDER...: one hyperfine call, one run of each build in ORDER.
timed() {
  local round=$1 b
  shift
  local -a args=(-N --style none --runs 1 --export-json "$OUT/round.json")
  [[ -n $PREP ]] && args+=(--prepare "$PREP")
  for b in "$@"; do args+=(-n "$b" "$(command_of "$b")"); done
  (cd "$DIR" && hyperfine "${args[@]}" >/dev/null 2>"$OUT/hyperfine.err") ||
    { cat "$OUT/hyperfine.err" >&2; echo "compare.sh: hyperfine failed in $ROW $TOOL" >&2; exit 1; }
  ((round > 0)) || return 0
  python3 - "$OUT/round.json" "$ROW $TOOL" "$round" >>"$OUT/runs.tsv" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(sys.argv[2], r["command"], sys.argv[3], "time", r["times"][0], r["user"] + r["system"], sep="\t")
PY
}
rss() {  # rss ROUND BUILD
  [[ -z $PREP ]] || $PREP
  if [[ -n $LINE ]]; then
    # The peak of script's tree, which the program's own tops.
    (cd "$DIR" && /usr/bin/time -f %M -o "$OUT/rss" env TERM=xterm script -qfec "${TWIN[$2]}/$TOOL $ARGS >/dev/null" /dev/null </dev/null >/dev/null 2>&1)
  else
    # shellcheck disable=SC2086
    (cd "$DIR" && /usr/bin/time -f %M -o "$OUT/rss" "${BUILD[$2]}/$TOOL" $ARGS >/dev/null 2>&1)
  fi
  printf '%s\t%s\t%s\trss\t%s\n' "$ROW $TOOL" "$2" "$1" "$(tail -n 1 "$OUT/rss")" >>"$OUT/runs.tsv"
}

for CASE in $CASES; do
  for TOOL in $TOOLS; do
    ROWS=$(rows_of "$CASE")
    case_def "${ROWS%% *}" "$TOOL"
    say "$CASE $TOOL: $ROUNDS rounds after 1 warm-up"
    [[ -z $WARM ]] || $CACHE warm "$WARM"
    # A rerun of a case replaces its earlier figures.
    if [[ -f $OUT/runs.tsv ]]; then
      for ROW in $ROWS; do
        grep -v "^$ROW $TOOL	" "$OUT/runs.tsv" >"$OUT/runs.tmp" || true
        mv "$OUT/runs.tmp" "$OUT/runs.tsv"
      done
    fi
    for ((r = 0; r <= ROUNDS; r++)); do
      if ((r % 2)); then order=(before after); else order=(after before); fi
      # A case's rows in turn, each as a case of one row is run.
      for ROW in $ROWS; do
        case_def "$ROW" "$TOOL"
        if [[ $CASE == tiny ]]; then
          for ((i = 0; i < TINY_RUNS; i++)); do timed "$r" "${order[@]}"; done
        else
          timed "$r" "${order[@]}"
        fi
        if ((r > 0)); then for b in "${order[@]}"; do rss "$r" "$b"; done; fi
      done
    done
  done
done
rm -f "$OUT/round.json" "$OUT/rss" "$OUT/hyperfine.err"

# ---------------------------------------------------------------- report
commit_of() {  # the source tree's commit of a build
  local src
  src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "${BUILD[$1]}/CMakeCache.txt")
  git -C "$src" rev-parse HEAD
}
python3 - "$OUT/runs.tsv" "$OUT/identical.txt" "$REPORT" "$ROUNDS" "$TINY_RUNS" \
  "$DATE" "$LOAD_START" "$(cut -d' ' -f1-3 /proc/loadavg)" "$DATA" \
  "$(commit_of before)" "$(commit_of after)" \
  "$(hyperfine --version)" "$(nproc) x $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo), $(uname -sr)" \
  "${TWIN[before]:-}" "${TWIN[after]:-}" <<'PY'
import collections, statistics as st, sys
runs_tsv, identical, md, rounds, tiny_runs, date, load0, load1, data, before, after, hf, machine, twin0, twin1 = sys.argv[1:]
order = ("big_cached big_evicted eight_cached eight_evicted small_cached small_evicted many_list many_check walk_cached tiny "
         "progress_eight progress_eight-no-line progress_check progress_check-no-line").split()
label = {
    "big_cached": "(a) 1 GiB, cached", "big_evicted": "(b) 1 GiB, evicted",
    "eight_cached": "(c) 8 x 128 MiB, cached", "eight_evicted": "(d) 8 x 128 MiB, evicted",
    "small_cached": "(e) 5,000 x 4 KiB, cached", "small_evicted": "(f) 5,000 x 4 KiB, evicted",
    "many_list": "(g) 100,000 x 1,000 B, -l, cached", "many_check": "(h) 100,000 x 1,000 B, -c, cached",
    "walk_cached": "(j) -r of 100,000 x 1,000 B in 1,000 folders, cached",
    "tiny": "(i) 3-byte file (median of %s runs a round)" % tiny_runs,
    "progress_eight": "(k) 8 x 128 MiB, cached, progress line on a terminal",
    "progress_eight-no-line": "(k) the same, --no-progress",
    "progress_check": "(l) 100,000 x 1,000 B, -c, cached, progress line on a terminal",
    "progress_check-no-line": "(l) the same, --no-progress",
}
# (case, tool, build, metric) -> round -> values; a round's figure is the median of its runs.
raw = collections.defaultdict(lambda: collections.defaultdict(list))
for line in open(runs_tsv):
    key, build, rnd, kind, *v = line.rstrip("\n").split("\t")
    case, tool = key.split()
    if kind == "time":
        raw[case, tool, build, "wall"][rnd].append(float(v[0]))
        raw[case, tool, build, "cpu"][rnd].append(float(v[1]))
    else:
        raw[case, tool, build, "rss"][rnd].append(int(v[0]))
series = {k: [st.median(v) for v in rs.values()] for k, rs in raw.items()}

def verdict(b, a):
    mb, ma = st.median(b), st.median(a)
    if min(b) <= ma <= max(b) or abs(ma - mb) <= 0.03 * mb:
        return "holds"
    return "slower" if ma > mb else "faster"

def ms(x):
    return "%.1f" % (x * 1000) if x < 10 else "%.0f" % (x * 1000)

out, odd = [], []
out.append("# Before/after: %s vs %s\n" % (before.split()[0], after.split()[0]))
out.append("Times in ms: median of %s rounds (min-max of the rounds); ratio = after median / before median." % rounds)
out.append("Verdict \"holds\": the after median lies within the before rounds' min-max, or within 3 % of the before median.\n")
for tool in ("tolvane", "vintor"):
    if not any(k[1] == tool for k in series):
        continue
    out.append("## %s\n" % tool)
    out.append("| case | wall before | wall after | ratio | verdict | CPU before | CPU after | ratio | verdict | peak RSS KiB before | after |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|")
    for case in order:
        if (case, tool, "before", "wall") not in series:
            continue
        row = [label[case]]
        for metric in ("wall", "cpu"):
            b, a = series[case, tool, "before", metric], series[case, tool, "after", metric]
            row += ["%s (%s-%s)" % (ms(st.median(b)), ms(min(b)), ms(max(b))),
                    "%s (%s-%s)" % (ms(st.median(a)), ms(min(a)), ms(max(a))),
                    "%.3f" % (st.median(a) / st.median(b)), verdict(b, a)]
            for build, s in (("before", b), ("after", a)):
                spread = (max(s) - min(s)) / st.median(s)
                if spread > 0.10:
                    odd.append("%s %s %s %s: rounds spread %.0f %% of the median" % (tool, case, metric, build, spread * 100))
        for build in ("before", "after"):
            s = series[case, tool, build, "rss"]
            row.append("%d" % st.median(s) + ("" if min(s) == max(s) else " (%d-%d)" % (min(s), max(s))))
        out.append("| " + " | ".join(row) + " |")
    out.append("")
out.append("## Rounds that vary by more than 10 %\n")
out += ["- " + o for o in odd] or ["none"]
out.append("\n## How it was run\n")
out += ["- before: " + before, "- after: " + after,
        "- Release builds (tolvane and vintor only, BUILD_TESTING=OFF), run by bench/compare.sh",
        "- %s; %s; started %s" % (machine, hf, date),
        "- load average (1, 5, 15 min) at the start: %s; at the end: %s" % (load0, load1),
        "- data in %s (made with AES-CTR keystream from openssl enc under a fixed key); stdout to /dev/null" % data,
        "- each case: 1 warm-up round, not kept, then %s rounds; each round runs both builds once, "
        "before first in odd rounds, after first in even ones; the tiny case does this %s times a round" % (rounds, tiny_runs),
        "- wall and CPU (user + system) from hyperfine -N --runs 1; peak RSS from /usr/bin/time -f %M in one "
        "untimed run per build and round, in the same cache state",
        "- evicted: bench/cache.sh evict (checked with fincore) before every run"]
if twin0:
    out += ["- progress cases (k, l): a twin of each build, its source tree and cache settings with "
            "TOOLS_PROGRESS_DELAY_MILLIS=0 (the line from the start of a run), in %s and %s; run as "
            "`env TERM=xterm script -qfec 'PROGRAM ARGS >/dev/null' /dev/null` (standard error on a pseudo-terminal), "
            "in each round beside the same with --no-progress; each twin seen to draw the line (ESC [K) once per case and "
            "program before the timing; peak RSS is that of script's process tree" % (twin0, twin1)]
out.append("- output of the two builds, compared with cmp once per case:")
out += ["  - " + l.rstrip() for l in open(identical)]
text = "\n".join(out) + "\n"
open(md, "w").write(text)
print(text)
PY
