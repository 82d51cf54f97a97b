#!/usr/bin/env bash
# Where our programs spend time: `strace -c -f` (syscall counts) and
# `perf stat` (if perf is there) for tolvane over the small files, the
# 100,000 files and the big file that run.sh made, with sha1sum beside it.
# Run after bench/run.sh; prints to stdout only.
set -euo pipefail
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BENCH_BUILD:-$REPO/build-bench}
DATA=${BENCH_DATA:-/work/bench-data}
# The largest data sets there (a BENCH_QUICK run leaves smaller ones beside).
SMALL=$(ls -d "$DATA"/small-* | sort -t- -k2 -n | tail -1)
MANY=$(ls -d "$DATA"/many-* | sort -t- -k2 -n | tail -1)
BIG=$(ls -S "$DATA"/big-*.bin | head -1)
command -v strace >/dev/null || { echo "bench: needs strace (apt-get install strace)" >&2; exit 2; }
trace() {  # top syscalls of one run in DIR, page cache warm
  local dir=$1; shift
  echo "## strace -c -f $* (in $dir)"
  (cd "$dir" && strace -c -f -o /tmp/bench-strace.$$ "$@" >/dev/null 2>&1)
  head -14 /tmp/bench-strace.$$
  rm -f /tmp/bench-strace.$$
  echo
}
NAMES=$(cd "$SMALL" && ls f* | tr '\n' ' ')
# shellcheck disable=SC2086
trace "$SMALL" "$BUILD/tolvane" $NAMES
# shellcheck disable=SC2086
trace "$SMALL" sha1sum $NAMES
trace "$MANY" "$BUILD/tolvane" -l _list
trace "$MANY" xargs -s 2000000 -a _names sha1sum
trace "$DATA" "$BUILD/tolvane" "$BIG"
if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
  stat() {
    local dir=$1; shift
    echo "## perf stat $* (in $dir)"
    (cd "$dir" && perf stat -e task-clock,context-switches,cpu-migrations,page-faults "$@" 2>&1 >/dev/null) |
      sed -n '/task-clock/,$p'
  }
  stat "$MANY" "$BUILD/tolvane" -l _list
  stat "$MANY" xargs -s 2000000 -a _names sha1sum
  stat "$MANY" "$BUILD/tolvane" -c _sums.tolvane
  stat "$MANY" sha1sum -c _sums.sha1
  stat "$DATA" "$BUILD/tolvane" "$BIG"
fi
