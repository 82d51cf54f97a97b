#!/usr/bin/env bash
# Benchmark suite: tolvane (SHA-1) and vintor (MD5) side by side with
# sha1sum/md5sum, `openssl dgst` and rhash, on one large file and many small
# ones, with the page cache warm and evicted. Prints a markdown report and
# writes it to bench/results.md (bench/report.py makes it from the timings
# that hyperfine exports to bench/out/). Installs nothing: bench/README.md
# lists what it needs.
#
#   bash bench/run.sh                 full run (1 GiB file, 5,000 and 100,000 small files)
#   BENCH_QUICK=1 bash bench/run.sh   smoke run with small sizes and few rounds
#   BENCH_DATA=/some/dir              scratch dir for the data (default
#                                     /work/bench-data; never inside the repo)
#   BENCH_CASES="big_cached many"     run only these cases (the report keeps
#                                     the others' figures from bench/out/)
#
# The machine may be shared and noisy. Every case runs in rounds: each round
# runs every command of the case once, one after another, so the runs that a
# ratio compares are seconds apart. A ratio is the median of the per-round
# ratios; a time is the median over the rounds. Warm-up rounds are not kept.
set -euo pipefail

start_seconds=$SECONDS
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
BUILD=${BENCH_BUILD:-$REPO/build-bench}
DATA=${BENCH_DATA:-/work/bench-data}
OUT=$BENCH_DIR/out
QUICK=${BENCH_QUICK:-0}
ALL_CASES="big_cached big_evicted big_disk eight_cached eight_evicted small_cached small_evicted check many_list many_check tree_cached tree_evicted tree_empty include_cached include_evicted tiny loop progress_eight progress_check memory limits"
CASES_TO_RUN=${BENCH_CASES:-$ALL_CASES}

if [[ $QUICK == 1 ]]; then
  BIG_MIB=64 EIGHT_MIB=16 SMALL_COUNT=500 MANY_COUNT=2000 MILLION=20000 SPEED_SECONDS=1
  #          rounds warm-up rounds
  R_BIG_CACHED=(3 1) R_BIG_EVICTED=(2 0) R_EIGHT_CACHED=(3 1) R_EIGHT_EVICTED=(2 0) R_SMALL_CACHED=(3 1) R_SMALL_EVICTED=(2 0)
  R_CHECK=(3 1) R_MANY=(2 1) R_TREE_EVICTED=(2 0) TINY_RUNS=20 R_LOOP=(2 1) LOOP_COUNT=200
else
  BIG_MIB=1024 EIGHT_MIB=128 SMALL_COUNT=5000 MANY_COUNT=100000 MILLION=1000000 SPEED_SECONDS=2
  R_BIG_CACHED=(5 1) R_BIG_EVICTED=(5 0) R_EIGHT_CACHED=(5 1) R_EIGHT_EVICTED=(5 0) R_SMALL_CACHED=(10 2) R_SMALL_EVICTED=(5 0)
  R_CHECK=(10 2) R_MANY=(5 1) R_TREE_EVICTED=(3 0) TINY_RUNS=300 R_LOOP=(5 1) LOOP_COUNT=2000
fi
SMALL_SIZE=4096
MANY_SIZE=1000

say() { printf '\n== %s\n' "$*" >&2; }
wanted() { [[ " $CASES_TO_RUN " == *" $1 "* ]]; }

# ---------------------------------------------------------------- tools
missing=()
for tool in hyperfine rhash hashdeep openssl fincore cmake c++ cc iconv python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -x /usr/bin/time ]] || missing+=(/usr/bin/time)
[[ -e /usr/include/openssl/evp.h ]] || missing+=(openssl/evp.h)
if ((${#missing[@]})); then
  echo "bench: missing ${missing[*]}; see bench/README.md for the packages to install" >&2
  exit 2
fi

# ---------------------------------------------------------------- build
say "Release build in $BUILD"
cmake -S "$REPO" --preset release -B "$BUILD" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" >/dev/null
TOLVANE=$BUILD/tolvane
VINTOR=$BUILD/vintor
# The same programs, showing the progress line from the start of a run.
say "Release build with the progress line at once in $BUILD-progress"
cmake -S "$REPO" --preset release -B "$BUILD-progress" -DTOOLS_PROGRESS_DELAY_MILLIS=0 >/dev/null
cmake --build "$BUILD-progress" -j"$(nproc)" --target tolvane vintor >/dev/null
TOLVANE_LINE=$BUILD-progress/tolvane
VINTOR_LINE=$BUILD-progress/vintor
export EVICT_HELPER=$BUILD/bench-evict
cc -O2 -o "$EVICT_HELPER" "$BENCH_DIR/evict.c"
# The floors of a one-file run: the least program with our hash calls, and
# libcrypto loaded with nothing done.
MIN_SHA1=$BUILD/min-sha1 MIN_MD5=$BUILD/min-md5 LOAD_ONLY=$BUILD/load-only
cc -O2 -o "$MIN_SHA1" "$BENCH_DIR/min_digest.c" -lcrypto
cc -O2 -DMIN_MD5 -o "$MIN_MD5" "$BENCH_DIR/min_digest.c" -lcrypto
cc -O2 -DMIN_LOAD_ONLY -o "$LOAD_ONLY" "$BENCH_DIR/min_digest.c" -lcrypto
CACHE="bash $BENCH_DIR/cache.sh"

# ---------------------------------------------------------------- data
mkdir -p "$DATA" "$OUT"
DATA=$(cd "$DATA" && pwd -P)
case "$DATA/" in
  "$(cd "$REPO" && pwd -P)/"*) echo "BENCH_DATA must be outside the repository" >&2; exit 2 ;;
esac
# Data in memory has no cache to evict: the evicted cases would time memory.
case "$(stat -f -c %T "$DATA")" in
  tmpfs | ramfs)
    echo "bench: $DATA is on $(stat -f -c %T "$DATA"); set BENCH_DATA to a folder on a disk-backed file system" >&2
    exit 2 ;;
esac
BIG=$DATA/big-${BIG_MIB}m.bin
EIGHT=$DATA/eight-${EIGHT_MIB}m
SMALL=$DATA/small-$SMALL_COUNT
MANY=$DATA/many-$MANY_COUNT
# The tree cases: MANY_COUNT files of MANY_SIZE bytes in folders of 100, the
# same number of empty files, and a copy of /usr/include (real names, depths
# and sizes, on the data disk, without its links).
TREE=$DATA/tree-$MANY_COUNT
EMPTY=$DATA/empty-$MANY_COUNT
INCLUDE=$DATA/include
TINY=$DATA/tiny.bin
MEM=$DATA/memory-$MILLION

# make_files DIR COUNT SIZE: COUNT files of SIZE random bytes, f0000... in order.
make_files() {
  local dir=$1 count=$2 size=$3 digits=${#2}
  if [[ ! -d $dir || $(find "$dir" -name 'f*' -type f | wc -l) -ne $count ]]; then
    say "Making $count files of $size bytes in $dir"
    rm -rf "$dir" && mkdir -p "$dir"
    head -c $((count * size)) /dev/urandom | (cd "$dir" && split -b "$size" -a "$digits" -d - f)
  fi
}
# Checksum files for the check cases: ours (UTF-16LE) and the GNU format;
# the names one per line, and as our UTF-16 name list.
make_sums() {
  (
    cd "$1"
    ls f* >_names
    { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE <_names; } >_list
    "$TOLVANE" -l _list >_sums.tolvane
    "$VINTOR" -l _list >_sums.vintor
    xargs -s 2000000 -a _names sha1sum >_sums.sha1
    xargs -s 2000000 -a _names md5sum >_sums.md5
  )
}

say "Data in $DATA"
if [[ ! -f $BIG || $(stat -c %s "$BIG") -ne $((BIG_MIB << 20)) ]]; then
  head -c $((BIG_MIB << 20)) /dev/urandom >"$BIG.tmp" && mv "$BIG.tmp" "$BIG"
fi
make_files "$SMALL" "$SMALL_COUNT" "$SMALL_SIZE"
make_files "$EIGHT" 8 $((EIGHT_MIB << 20))
make_files "$MANY" "$MANY_COUNT" "$MANY_SIZE"
[[ -f $TINY ]] || printf 'tiny file\n' >"$TINY"
make_sums "$SMALL"
make_sums "$MANY"
# make_tree DIR COUNT SIZE: COUNT files of SIZE bytes (random; empty for 0)
# in folders of 100, d000/f00 ...
make_tree() {
  local dir=$1 count=$2 size=$3 folders=$(($2 / 100)) d
  if [[ ! -d $dir || $(find "$dir" -type f | wc -l) -ne $count ]]; then
    say "Making $count files of $size bytes in $folders folders in $dir"
    rm -rf "$dir" && mkdir -p "$dir"
    for ((d = 0; d < folders; d++)); do
      local sub
      sub=$dir/$(printf 'd%03d' "$d")
      mkdir "$sub"
      if ((size == 0)); then
        (cd "$sub" && touch f{00..99})
      else
        head -c $((100 * size)) /dev/urandom | (cd "$sub" && split -b "$size" -a 2 -d - f)
      fi
    done
  fi
}
make_tree "$TREE" "$MANY_COUNT" "$MANY_SIZE"
make_tree "$EMPTY" "$MANY_COUNT" 0
if [[ ! -d $INCLUDE ]]; then
  say "Copying /usr/include to $INCLUDE"
  # Without its links: they point outside the copy, where rhash fails on them.
  cp -a /usr/include "$INCLUDE.tmp" && find "$INCLUDE.tmp" -type l -delete && mv "$INCLUDE.tmp" "$INCLUDE"
fi
# The first LOOP_COUNT small files, one name a line: the loop case starts a
# program for each, as find -exec does.
(cd "$SMALL" && ls f* | awk -v n="$LOOP_COUNT" 'NR <= n' >_loop)
# The small files' names, in order, as one argument string ("f0000 f0001 ...").
SMALL_NAMES=$(cd "$SMALL" && ls f* | tr '\n' ' ')
# A checksum file of MILLION lines with 20-character names: once naming files
# that do not exist (the cost of the queued jobs alone), once naming ten small
# files that do, each line in turn (the read blocks in use as well).
if [[ ! -f $MEM/_missing.tolvane ]]; then
  say "Making the checksum files of $MILLION lines in $MEM"
  rm -rf "$MEM" && mkdir -p "$MEM"
  (
    cd "$MEM"
    for i in 0 1 2 3 4 5 6 7 8 9; do head -c "$MANY_SIZE" /dev/urandom >"f000000000000000000$i"; done
    for tool in tolvane:sha1sum vintor:md5sum; do
      t=${tool%%:*} ref=${tool##*:}
      "$ref" f000000000000000000? | awk -v n="$MILLION" '{d[NR - 1] = $1; f[NR - 1] = $2}
        END {for (i = 0; i < n; i++) printf "%s *%s\n", d[i % 10], f[i % 10]}' >"_present.$ref"
      awk -v n="$MILLION" 'NR == 1 {for (i = 0; i < n; i++) printf "%s *n%019d\n", $1, i}' "_present.$ref" >"_missing.$ref"
      for kind in present missing; do
        { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE <"_$kind.$ref"; } >"_$kind.$t"
      done
    done
  )
fi
sync

# Our digests must agree with the GNU tools before any timing counts.
first_field() { cut -d' ' -f1; }  # our output on Linux: UTF-8, LF
[[ $("$TOLVANE" "$BIG" | first_field) == $(sha1sum "$BIG" | cut -d' ' -f1) ]] ||
  { echo "tolvane disagrees with sha1sum on $BIG" >&2; exit 1; }
[[ $("$VINTOR" "$BIG" | first_field) == $(md5sum "$BIG" | cut -d' ' -f1) ]] ||
  { echo "vintor disagrees with md5sum on $BIG" >&2; exit 1; }
for dir in "$SMALL" "$MANY"; do
  [[ $(first_field <"$dir/_sums.tolvane" | md5sum) == $(cut -d' ' -f1 "$dir/_sums.sha1" | md5sum) ]] ||
    { echo "tolvane disagrees with sha1sum in $dir" >&2; exit 1; }
  [[ $(first_field <"$dir/_sums.vintor" | md5sum) == $(cut -d' ' -f1 "$dir/_sums.md5" | md5sum) ]] ||
    { echo "vintor disagrees with md5sum in $dir" >&2; exit 1; }
  (cd "$dir" && "$TOLVANE" -c _sums.tolvane >/dev/null && "$VINTOR" -c _sums.vintor >/dev/null) ||
    { echo "our check run fails on its own checksum files in $dir" >&2; exit 1; }
done
# A walk lists the files of find, sorted, with the GNU tools' digests.
for dir in "$TREE" "$INCLUDE"; do
  for pair in "$TOLVANE:sha1sum" "$VINTOR:md5sum"; do
    ours=${pair%%:*} ref=${pair##*:}
    [[ $(cd "$DATA" && "$ours" -r "${dir##*/}" | sed 's/ \*/  /' | md5sum) == \
       $(cd "$DATA" && find "${dir##*/}" -type f -print0 | LC_ALL=C sort -z | xargs -0 "$ref" | md5sum) ]] ||
      { echo "$(basename "$ours") -r disagrees with find | sort | $ref in $dir" >&2; exit 1; }
  done
done

# Eviction must work here (it does not on tmpfs, for one).
CAN_EVICT=1
if ! $CACHE evict "$BIG" || ! $CACHE evict "$SMALL" || ! $CACHE evict "$EIGHT"; then
  CAN_EVICT=0
  echo "the page cache cannot be dropped for $DATA: evicted cases skipped" >&2
fi

# ---------------------------------------------------------------- timing
# speed ALG: bytes per second of `openssl speed -evp ALG` on 2 MiB blocks, one
# core. -elapsed: divided by wall-clock time, as our runs are; by default
# openssl speed divides by its user CPU time, which on a loaded machine
# reports the speed of a core it does not have to itself.
speed() {
  openssl speed -elapsed -mr -seconds "$SPEED_SECONDS" -evp "$1" -bytes 2097152 2>&1 |
    awk -F: '/^\+F:/ {print $NF}'
}

# bench ID ROUNDS WARMUP PREPARE DIR SPEED NAME CMD [NAME CMD ...]
# Runs the commands in DIR, each once per round (RUNS_PER_ROUND times, after
# a tenth as many warm-up runs, where that is set), in the order given, for
# WARMUP + ROUNDS rounds; PREPARE (may be empty) runs before every timed run.
# With SPEED=1 each round also measures the hashing limit (openssl speed for
# SHA-1 and MD5). Writes out/ID.jsonl: a line per kept round, holding
# hyperfine's JSON export of the round and the limits in bytes per second.
bench() {
  local id=$1 rounds=$2 warmup=$3 prepare=$4 dir=$5 with_speed=$6
  shift 6
  local -a args=(-N --style none --runs "${RUNS_PER_ROUND:-1}")
  [[ -n ${RUNS_PER_ROUND:-} ]] && args+=(--warmup $((RUNS_PER_ROUND / 10)))
  [[ -n $prepare ]] && args+=(--prepare "$prepare")
  while (($#)); do
    args+=(-n "$1" "$2")
    shift 2
  done
  say "Case $id: $rounds rounds after $warmup warm-up"
  local jsonl=$OUT/$id.jsonl r speeds
  : >"$jsonl"
  for ((r = 1 - warmup; r <= rounds; r++)); do
    (cd "$dir" && hyperfine "${args[@]}" --export-json "$OUT/round.json" >/dev/null 2>&1) ||
      { echo "hyperfine failed in case $id" >&2; exit 1; }
    if ((r > 0)); then
      speeds=
      ((with_speed)) && speeds=", \"speed\": {\"sha1\": $(speed sha1), \"md5\": $(speed md5)}"
      printf '{"round": %d, "hyperfine": %s%s}\n' "$r" "$(tr -d '\n' <"$OUT/round.json")" "$speeds" >>"$jsonl"
    fi
    printf '.' >&2
  done
  echo >&2
  rm -f "$OUT/round.json"
}

# On a pseudo-terminal (script), standard output to /dev/null: standard
# error is the terminal the progress line is drawn on.
on_terminal() { printf '%s' "env TERM=xterm script -qfec '$1 >/dev/null' /dev/null"; }

# run_case ID ROUNDS WARMUP PREPARE DIR SPEED FILES|-c|-l|-8|-d|-r:TREE|-1|-p8|-pc
# The commands over FILES (an argument string), over the checksum files of
# DIR (-c), or over its names (-l: ours read the UTF-16 list _list, the
# others get _names from one xargs, which starts them once); -8: over the
# eight large files, hashdeep with two threads among the peers; -d: over the
# big file, beside the disk's own rate with one read in flight and with two
# (two halves at once, dd with O_DIRECT); -r:TREE: a walk of the folder TREE
# in DIR, beside the same names from find, sorted, into our -l, and the
# peers' own walks (hashdeep with two threads); -1: one program started for
# each name of DIR's _loop (xargs -n 1, as find -exec starts them); -p8, -pc:
# the eight large files, or the check of DIR, by the build that shows the
# progress line at once, with standard error on a pseudo-terminal, beside the
# same with --no-progress.
run_case() {
  local id=$1 rounds=$2 warmup=$3 prepare=$4 dir=$5 with_speed=$6 files=$7
  wanted "$id" || return 0
  local x="xargs -s 2000000 -a _names"
  local -a cmds
  case $files in
    -c) cmds=(
      tolvane "$TOLVANE -c _sums.tolvane" sha1sum "sha1sum -c _sums.sha1" rhash-sha1 "rhash -c _sums.sha1"
      vintor "$VINTOR -c _sums.vintor" md5sum "md5sum -c _sums.md5" rhash-md5 "rhash -c _sums.md5"
    ) ;;
    -l) cmds=(
      tolvane "$TOLVANE -l _list" sha1sum "$x sha1sum" openssl-sha1 "$x openssl dgst -sha1" rhash-sha1 "$x rhash --sha1"
      vintor "$VINTOR -l _list" md5sum "$x md5sum" openssl-md5 "$x openssl dgst -md5" rhash-md5 "$x rhash --md5"
    ) ;;
    -8)
      local eight="f0 f1 f2 f3 f4 f5 f6 f7"
      cmds=(
      tolvane "$TOLVANE $eight" sha1sum "sha1sum $eight" rhash-sha1 "rhash --sha1 $eight" hashdeep-sha1 "hashdeep -j2 -c sha1 $eight"
      vintor "$VINTOR $eight" md5sum "md5sum $eight" rhash-md5 "rhash --md5 $eight" hashdeep-md5 "hashdeep -j2 -c md5 $eight"
    ) ;;
    -d)
      local half=$((BIG_MIB / 4)) dd="dd of=/dev/null bs=2M iflag=direct status=none if=$BIG"
      cmds=(
        tolvane "$TOLVANE $BIG" vintor "$VINTOR $BIG" disk-1 "$dd"
        disk-2 "sh -c '$dd count=$half & $dd skip=$half; wait'"
      ) ;;
    -1)
      local each="xargs -n 1 -a _loop"
      cmds=(
      tolvane "$each $TOLVANE" sha1sum "$each sha1sum" openssl-sha1 "$each openssl dgst -sha1" rhash-sha1 "$each rhash --sha1"
      min-sha1 "$each $MIN_SHA1" load-only "$each $LOAD_ONLY"
      vintor "$each $VINTOR" md5sum "$each md5sum" openssl-md5 "$each openssl dgst -md5" rhash-md5 "$each rhash --md5"
      min-md5 "$each $MIN_MD5"
    ) ;;
    -t) cmds=(
      tolvane "$TOLVANE $TINY" sha1sum "sha1sum $TINY" openssl-sha1 "openssl dgst -sha1 $TINY"
      rhash-sha1 "rhash --sha1 $TINY" min-sha1 "$MIN_SHA1 $TINY" load-only "$LOAD_ONLY $TINY"
      vintor "$VINTOR $TINY" md5sum "md5sum $TINY" openssl-md5 "openssl dgst -md5 $TINY"
      rhash-md5 "rhash --md5 $TINY" min-md5 "$MIN_MD5 $TINY"
    ) ;;
    -r:*)
      local tree=${files#-r:} sorted="find ${files#-r:} -type f | LC_ALL=C sort"
      cmds=(
      tolvane "$TOLVANE -r $tree" find-l-sha1 "sh -c '$sorted | $TOLVANE -l'"
      rhash-sha1 "rhash --sha1 -r $tree" hashdeep-sha1 "hashdeep -j2 -c sha1 -r $tree"
      vintor "$VINTOR -r $tree" find-l-md5 "sh -c '$sorted | $VINTOR -l'"
      rhash-md5 "rhash --md5 -r $tree" hashdeep-md5 "hashdeep -j2 -c md5 -r $tree"
    ) ;;
    -p8 | -pc)
      local words="f0 f1 f2 f3 f4 f5 f6 f7" sha1words="" md5words=""
      if [[ $files == -pc ]]; then sha1words="-c _sums.tolvane" md5words="-c _sums.vintor"; fi
      cmds=(
      tolvane-line "$(on_terminal "$TOLVANE_LINE ${sha1words:-$words}")"
      tolvane-no-line "$(on_terminal "$TOLVANE_LINE --no-progress ${sha1words:-$words}")"
      vintor-line "$(on_terminal "$VINTOR_LINE ${md5words:-$words}")"
      vintor-no-line "$(on_terminal "$VINTOR_LINE --no-progress ${md5words:-$words}")"
    ) ;;
    *) cmds=(
      tolvane "$TOLVANE $files" sha1sum "sha1sum $files" openssl-sha1 "openssl dgst -sha1 $files"
      rhash-sha1 "rhash --sha1 $files" vintor "$VINTOR $files" md5sum "md5sum $files"
      openssl-md5 "openssl dgst -md5 $files" rhash-md5 "rhash --md5 $files"
    ) ;;
  esac
  bench "$id" "$rounds" "$warmup" "$prepare" "$dir" "$with_speed" "${cmds[@]}"
}

declare -A AFTER  # page cache after one run from evicted: "case,tool" -> bytes
evicted_after() {  # evicted_after ID PATH DIR ARGS: what each of ours and the GNU tools left cached
  local id=$1 path=$2 dir=$3 args=$4 tool exe
  for tool in tolvane sha1sum vintor md5sum; do
    case $tool in tolvane) exe=$TOLVANE ;; vintor) exe=$VINTOR ;; *) exe=$tool ;; esac
    $CACHE evict "$path"
    # shellcheck disable=SC2086
    (cd "$dir" && $exe $args >/dev/null 2>&1)
    AFTER[$id,$tool]=$($CACHE resident "$path")
  done
  # Kept with the other cases' figures, in place of an earlier run's.
  touch "$OUT/after.csv"
  { grep -v "^$id," "$OUT/after.csv" || true
    for tool in tolvane sha1sum vintor md5sum; do echo "$id,$tool,${AFTER[$id,$tool]}"; done
  } | sort >"$OUT/after.tmp" && mv "$OUT/after.tmp" "$OUT/after.csv"
}

if wanted big_cached; then $CACHE warm "$BIG"; fi
run_case big_cached "${R_BIG_CACHED[@]}" "" "$DATA" 1 "$BIG"
if ((CAN_EVICT)); then
  run_case big_evicted "${R_BIG_EVICTED[@]}" "$CACHE evict $BIG" "$DATA" 1 "$BIG"
  if wanted big_evicted; then evicted_after big "$BIG" "$DATA" "$BIG"; fi
fi
if wanted eight_cached; then $CACHE warm "$EIGHT"; fi
run_case eight_cached "${R_EIGHT_CACHED[@]}" "" "$EIGHT" 1 -8
if ((CAN_EVICT)); then
  run_case eight_evicted "${R_EIGHT_EVICTED[@]}" "$CACHE evict $EIGHT" "$EIGHT" 1 -8
  run_case big_disk "${R_BIG_EVICTED[@]}" "$CACHE evict $BIG" "$DATA" 1 -d
fi
if wanted small_cached; then $CACHE warm "$SMALL"; fi
run_case small_cached "${R_SMALL_CACHED[@]}" "" "$SMALL" 0 "$SMALL_NAMES"
if ((CAN_EVICT)); then
  run_case small_evicted "${R_SMALL_EVICTED[@]}" "$CACHE evict $SMALL" "$SMALL" 0 "$SMALL_NAMES"
  if wanted small_evicted; then evicted_after small "$SMALL" "$SMALL" "$SMALL_NAMES"; fi
fi
if wanted check; then $CACHE warm "$SMALL"; fi
run_case check "${R_CHECK[@]}" "" "$SMALL" 0 -c
if wanted many_list || wanted many_check; then $CACHE warm "$MANY"; fi
run_case many_list "${R_MANY[@]}" "" "$MANY" 0 -l
run_case many_check "${R_MANY[@]}" "" "$MANY" 0 -c
for tree in tree include; do
  case $tree in tree) path=$TREE ;; include) path=$INCLUDE ;; esac
  if wanted ${tree}_cached; then $CACHE warm "$path"; fi
  run_case ${tree}_cached "${R_MANY[@]}" "" "$DATA" 0 "-r:${path##*/}"
  if ((CAN_EVICT)); then
    run_case ${tree}_evicted "${R_TREE_EVICTED[@]}" "$CACHE evict $path" "$DATA" 0 "-r:${path##*/}"
  fi
done
run_case tree_empty "${R_MANY[@]}" "" "$DATA" 0 "-r:${EMPTY##*/}"
# As the start-up targets are judged: hyperfine -N, TINY_RUNS runs of each
# program in turn, one round. (In rounds of one run each, every run follows
# other programs and starts with cold caches: every libcrypto program then
# comes out 0.1-0.2x of sha1sum's time slower against it.)
RUNS_PER_ROUND=$TINY_RUNS run_case tiny 1 0 "" "$DATA" 0 -t
if wanted loop; then $CACHE warm "$SMALL"; fi
run_case loop "${R_LOOP[@]}" "" "$SMALL" 0 -1
# The progress line's cost. First, that the line is drawn at all there.
for dir in "$EIGHT:f0 f1 f2 f3 f4 f5 f6 f7" "$MANY:-c _sums.tolvane"; do
  if wanted progress_eight || wanted progress_check; then
    (cd "${dir%%:*}" && env TERM=xterm script -qfec "$TOLVANE_LINE ${dir#*:} >/dev/null" "$OUT/typescript" >/dev/null)
    grep -q $'\e\[K' "$OUT/typescript" || { echo "bench: no progress line drawn in ${dir%%:*}" >&2; exit 1; }
    rm -f "$OUT/typescript"
  fi
done
if wanted progress_eight; then $CACHE warm "$EIGHT"; fi
run_case progress_eight "${R_EIGHT_CACHED[@]}" "" "$EIGHT" 0 -p8
if wanted progress_check; then $CACHE warm "$MANY"; fi
run_case progress_check "${R_MANY[@]}" "" "$MANY" 0 -pc

# ---------------------------------------------------------------- memory
declare -A PEAK
peak_kib() {  # peak RSS in KiB of one run of the command, run in DIR
  local dir=$1; shift
  # stderr too: ours writes a UTF-16 byte order mark there on every run.
  (cd "$dir" && /usr/bin/time -f %M -o "$OUT/time.tmp" "$@" >/dev/null 2>&1) || true
  tail -n 1 "$OUT/time.tmp"
}
if wanted memory; then
  say "Peak resident memory"
  for tool in tolvane sha1sum vintor md5sum; do
    case $tool in
      tolvane) exe=$TOLVANE sums=_sums.tolvane mem=tolvane ;; vintor) exe=$VINTOR sums=_sums.vintor mem=vintor ;;
      sha1sum) exe=$tool sums=_sums.sha1 mem=sha1sum ;; md5sum) exe=$tool sums=_sums.md5 mem=md5sum ;;
    esac
    $CACHE warm "$BIG" >/dev/null
    PEAK[big_cached,$tool]=$(peak_kib "$DATA" "$exe" "$BIG")
    PEAK[small_cached,$tool]=$(peak_kib "$SMALL" "$exe" $SMALL_NAMES)
    PEAK[check,$tool]=$(peak_kib "$SMALL" "$exe" -c "$sums")
    PEAK[many_check,$tool]=$(peak_kib "$MANY" "$exe" -c "$sums")
    PEAK[tiny,$tool]=$(peak_kib "$DATA" "$exe" "$TINY")
    PEAK[million_missing,$tool]=$(peak_kib "$MEM" "$exe" -c "_missing.$mem")
    # Reads that leave the cache as they find it keep a file that reclaim
    # took out of the cache out of it: the ten files are put back first.
    cat "$MEM"/f000000000000000000? >/dev/null
    PEAK[million_present,$tool]=$(peak_kib "$MEM" "$exe" -c "_present.$mem")
  done
  rm -f "$OUT/time.tmp"
  for key in "${!PEAK[@]}"; do echo "$key,${PEAK[$key]}"; done | sort >"$OUT/memory.csv"
fi

# ---------------------------------------------------------------- limits
# Address-space limits (ulimit -v) in steps, each with one run on the tiny
# file, counted by how the run ended: it worked; "Not enough memory." (the
# pool could not have its smallest region); or otherwise. Failures below the
# first limit at which the pool answers at all are limits at which the
# program itself does not fit (the loader or the C++ run-time gives up
# first); any failure above it is one the programs could not report.
if wanted limits; then
  say "Runs under address-space limits"
  echo "tool,from_kib,to_kib,step_kib,too_low,works,not_enough_memory,other,other_limits" >"$OUT/limits.csv"
  for exe in "$TOLVANE" "$VINTOR"; do
    low=0 works=0 nomem=0 other=0 other_at=""
    from=4096 to=49152 step=$([[ $QUICK == 1 ]] && echo 512 || echo 64)
    for ((kb = from; kb <= to; kb += step)); do
      status=0
      (ulimit -v "$kb"; exec "$exe" "$TINY") >/dev/null 2>"$OUT/limit.err" || status=$?
      if ((status == 0)); then
        works=$((works + 1))
      elif ((status == 255)) && grep -qx 'Not enough memory.' "$OUT/limit.err"; then
        nomem=$((nomem + 1))
      elif ((works + nomem == 0)); then
        low=$((low + 1))
      else
        other=$((other + 1)) other_at+="${other_at:+ }$kb:$status"
      fi
    done
    echo "$(basename "$exe"),$from,$to,$step,$low,$works,$nomem,$other,$other_at" >>"$OUT/limits.csv"
  done
  rm -f "$OUT/limit.err"
fi

# ---------------------------------------------------------------- report
how=
[[ $QUICK == 1 ]] && how+=" with BENCH_QUICK=1 (smoke run: sizes and rounds reduced)"
[[ $CASES_TO_RUN != "$ALL_CASES" ]] &&
  how+=" with BENCH_CASES=\"$CASES_TO_RUN\" (the other cases' figures are from an earlier run)"
environment=(
  "nproc: $(nproc); CPU: $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  "kernel: $(uname -sr)"
  "data dir: $DATA, file system $(df -T "$DATA" | awk 'NR == 2 {print $2 " on " $1 " (" $7 ")"}')"
  "$(hyperfine --version); $(openssl version); $(sha1sum --version | head -1); $(rhash --version)"
  "ours: Release build of $(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || echo '?')$(git -C "$REPO" diff --quiet HEAD -- src 2>/dev/null || echo ' (with uncommitted changes in src/)')"
  "every case runs in rounds: one run of every command per round, in table order; warm-up rounds: big cached ${R_BIG_CACHED[1]}, eight cached ${R_EIGHT_CACHED[1]}, small cached ${R_SMALL_CACHED[1]}, check ${R_CHECK[1]}, ${MANY_COUNT} files ${R_MANY[1]}; the tiny case: one round of ${TINY_RUNS} runs of each program in turn, after $((TINY_RUNS / 10)) warm-up runs, as hyperfine -N runs them"
  "\"evicted\": \`dd iflag=nocache count=0\` (one process for the small files) before every timed run, checked with fincore; file metadata stays cached."
  "the ${MANY_COUNT}-file cases: ours read a UTF-16 name list (\`-l\`); the others get the same names from one \`xargs -s 2000000\`, which starts them once."
  "the tree cases (\`-r\`): ${MANY_COUNT} files of ${MANY_SIZE} B in folders of 100, as many empty files, and a copy of /usr/include; find-l is \`find TREE -type f | LC_ALL=C sort | ours -l\`, the same names in the same order; rhash and hashdeep (\`-j2\`) walk with \`-r\`."
  "the loop case: \`xargs -n 1 -a _loop PROGRAM\` over ${LOOP_COUNT} files of ${SMALL_SIZE} B, one program started for each, as \`find -exec\` does."
  "standard output goes to /dev/null (hyperfine's default)."
)
python3 - "$OUT/meta.json" "$how" "$(date -u '+%Y-%m-%d %H:%M UTC')" $((SECONDS - start_seconds)) \
  "$BIG_MIB" "$EIGHT_MIB" "$SMALL_COUNT" "$SMALL_SIZE" "$MANY_COUNT" "$MILLION" "$SPEED_SECONDS" "$LOOP_COUNT" \
  "${environment[@]}" <<'PY'
import json, sys
a = sys.argv[1:]
keys = ["how", "date", "elapsed", "big_mib", "eight_mib", "small_count", "small_size", "many_count", "million",
        "speed_seconds", "loop_count"]
meta = dict(zip(keys, a[1:12]))
for k in keys[2:]:
    meta[k] = int(meta[k])
meta["environment"] = a[12:]
json.dump(meta, open(a[0], "w"), indent=1)
PY
python3 "$BENCH_DIR/report.py" "$OUT" | tee "$BENCH_DIR/results.md"
# The chart, with Debian's matplotlib (python3-matplotlib, for /usr/bin/python3).
/usr/bin/python3 "$BENCH_DIR/chart.py" "$OUT" "$BENCH_DIR/chart.svg" ||
  echo "bench: no chart (python3-matplotlib missing?)" >&2
