#!/usr/bin/env bash
# Page-cache control for the benchmark, checked with fincore.
#
#   cache.sh evict PATH     drop PATH from the page cache; fail unless fincore
#                           then shows none of it resident
#   cache.sh warm PATH      read PATH into the page cache; fail unless fincore
#                           then shows all of it resident
#   cache.sh resident PATH  print how many bytes of PATH are resident
#
# PATH is a file, or a directory: then every file in it at any depth (through
# xargs, so a hundred thousand files are fine). One file is evicted with
# `dd iflag=nocache count=0`; a directory with the evict helper built by
# run.sh ($EVICT_HELPER), which gives the same advice to every file in one
# process instead of one dd per file.
set -euo pipefail

action=$1
path=$2

# each COMMAND...: runs COMMAND with every file of PATH as arguments.
each() {
  if [[ -d $path ]]; then
    find "$path" -type f -print0 | xargs -0 -r "$@"
  else
    "$@" "$path"
  fi
}

resident() {
  each fincore --bytes --noheadings --output RES | awk '{s += $1} END {print s + 0}'
}

size() {
  each stat -c %s | awk '{s += $1} END {print s + 0}'
}

case $action in
  evict)
    if [[ -d $path ]]; then
      each "${EVICT_HELPER:?EVICT_HELPER is not set}"
    else
      dd if="$path" iflag=nocache count=0 status=none
    fi
    left=$(resident)
    if ((left != 0)); then
      echo "cache.sh: $path still has $left bytes in the page cache after eviction" >&2
      exit 1
    fi
    ;;
  warm)
    # Reclaim on a shared machine can take a few pages back at once: try again.
    want=$(size)
    for attempt in 1 2 3; do
      each cat >/dev/null
      have=$(resident)
      ((have < want)) || break
    done
    if ((have < want)); then
      echo "cache.sh: only $have of $want bytes of $path are in the page cache" >&2
      exit 1
    fi
    ;;
  resident)
    resident
    ;;
  *)
    echo "usage: cache.sh evict|warm|resident PATH" >&2
    exit 2
    ;;
esac
