#!/usr/bin/env bash
# Where our programs spend time: `strace -c -f` (syscall counts) and
# `perf stat` (if perf is there) for tolvane over the small files and the big
# file that run.sh made, with sha1sum beside it on the small files. Run after
# bench/run.sh; prints to stdout only.
set -euo pipefail
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BENCH_BUILD:-$REPO/build-bench}
DATA=${BENCH_DATA:-/work/bench-data}
# The largest data sets there (a BENCH_QUICK run leaves smaller ones beside).
SMALL=$(ls -d "$DATA"/small-* | sort -t- -k2 -n | tail -1)
BIG=$(ls -S "$DATA"/big-*.bin | head -1)
command -v strace >/dev/null || apt-get install -y -qq strace >/dev/null
cd "$SMALL"
NAMES=$(ls f* | tr '\n' ' ')
trace() {  # top syscalls of one run, page cache warm
  echo "## strace -c -f $1 ($(($# - 1)) files)"
  strace -c -f -o /tmp/bench-strace.$$ "$@" >/dev/null 2>&1
  head -14 /tmp/bench-strace.$$
  rm -f /tmp/bench-strace.$$
  echo
}
trace "$BUILD/tolvane" $NAMES
trace sha1sum $NAMES
trace "$BUILD/tolvane" "$BIG"
if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
  for cmd in "$BUILD/tolvane $NAMES" "sha1sum $NAMES" "$BUILD/tolvane $BIG"; do
    set -- $cmd
    echo "## perf stat $1 ($(($# - 1)) files)"
    perf stat -e task-clock,context-switches,cpu-migrations,page-faults $cmd 2>&1 >/dev/null | sed -n '/task-clock/,$p'
  done
fi
