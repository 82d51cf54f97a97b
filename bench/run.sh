#!/usr/bin/env bash
# Benchmark suite: tolvane (SHA-1) and vintor (MD5) side by side with
# sha1sum/md5sum, `openssl dgst` and rhash, on one large file and many small
# ones, with the page cache warm and evicted. Prints a markdown report and
# writes it to bench/results.md; raw hyperfine exports go to bench/out/.
#
#   bash bench/run.sh                 full run (1 GiB file, 5,000 small files)
#   BENCH_QUICK=1 bash bench/run.sh   smoke run with small sizes and few runs
#   BENCH_DATA=/some/dir              scratch dir for the data (default
#                                     /work/bench-data; never inside the repo)
#
# The machine may be shared and noisy: every ratio compares medians taken in
# the same hyperfine invocation, and the programs run one at a time.
set -euo pipefail

start_seconds=$SECONDS
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
BUILD=${BENCH_BUILD:-$REPO/build-bench}
DATA=${BENCH_DATA:-/work/bench-data}
OUT=$BENCH_DIR/out
QUICK=${BENCH_QUICK:-0}

if [[ $QUICK == 1 ]]; then
  BIG_MIB=64 SMALL_COUNT=500 SPEED_SECONDS=1
  #          runs warmup
  R_BIG_CACHED=(3 1) R_BIG_EVICTED=(2 0) R_SMALL_CACHED=(3 1)
  R_SMALL_EVICTED=(2 0) R_CHECK=(3 1) R_TINY=(5 1)
else
  BIG_MIB=1024 SMALL_COUNT=5000 SPEED_SECONDS=3
  R_BIG_CACHED=(5 1) R_BIG_EVICTED=(5 0) R_SMALL_CACHED=(10 2)
  R_SMALL_EVICTED=(5 0) R_CHECK=(10 2) R_TINY=(30 3)
fi
SMALL_SIZE=4096

say() { printf '\n== %s\n' "$*" >&2; }

# ---------------------------------------------------------------- tools
say "Tools"
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v rhash >/dev/null || missing+=(rhash)
command -v openssl >/dev/null || missing+=(openssl)
command -v fincore >/dev/null || missing+=(util-linux util-linux-extra)
[[ -x /usr/bin/time ]] || missing+=(time)
command -v cmake >/dev/null || missing+=(cmake)
command -v c++ >/dev/null || missing+=(g++)
command -v cc >/dev/null || missing+=(gcc)
[[ -e /usr/include/openssl/evp.h ]] || missing+=(libssl-dev)
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # util-linux-extra holds fincore on Debian 12 and later; older releases
  # have it in util-linux itself.
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    apt-get install -y -qq --no-install-recommends "${missing[@]/util-linux-extra/}" >/dev/null
fi

# ---------------------------------------------------------------- build
say "Release build in $BUILD"
cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTOOLS_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" >/dev/null
TOLVANE=$BUILD/tolvane
VINTOR=$BUILD/vintor
export EVICT_HELPER=$BUILD/bench-evict
cc -O2 -o "$EVICT_HELPER" "$BENCH_DIR/evict.c"
CACHE="bash $BENCH_DIR/cache.sh"

# ---------------------------------------------------------------- data
mkdir -p "$DATA" "$OUT"
DATA=$(cd "$DATA" && pwd -P)
case "$DATA/" in
  "$(cd "$REPO" && pwd -P)/"*) echo "BENCH_DATA must be outside the repository" >&2; exit 2 ;;
esac
BIG=$DATA/big-${BIG_MIB}m.bin
SMALL=$DATA/small-$SMALL_COUNT
TINY=$DATA/tiny.bin

say "Data in $DATA"
if [[ ! -f $BIG || $(stat -c %s "$BIG") -ne $((BIG_MIB << 20)) ]]; then
  head -c $((BIG_MIB << 20)) /dev/urandom >"$BIG.tmp" && mv "$BIG.tmp" "$BIG"
fi
if [[ ! -d $SMALL || $(find "$SMALL" -name 'f*' -type f | wc -l) -ne $SMALL_COUNT ]]; then
  rm -rf "$SMALL" && mkdir -p "$SMALL"
  head -c $((SMALL_COUNT * SMALL_SIZE)) /dev/urandom |
    (cd "$SMALL" && split -b $SMALL_SIZE -a 4 -d - f)
fi
[[ -f $TINY ]] || printf 'tiny file\n' >"$TINY"
# The small files' names, in order, as one argument string ("f0000 f0001 ...").
SMALL_NAMES=$(cd "$SMALL" && ls f* | tr '\n' ' ')
# Checksum files for the check case: ours (UTF-16LE) and the GNU format.
(
  cd "$SMALL"
  "$TOLVANE" $SMALL_NAMES >_sums.tolvane
  "$VINTOR" $SMALL_NAMES >_sums.vintor
  sha1sum $SMALL_NAMES >_sums.sha1
  md5sum $SMALL_NAMES >_sums.md5
)
sync

# Our digests must agree with the GNU tools before any timing counts.
first_field() { iconv -f UTF-16 -t UTF-8 | tr -d '\r' | cut -d' ' -f1; }
[[ $("$TOLVANE" "$BIG" | first_field) == $(sha1sum "$BIG" | cut -d' ' -f1) ]] ||
  { echo "tolvane disagrees with sha1sum on $BIG" >&2; exit 1; }
[[ $("$VINTOR" "$BIG" | first_field) == $(md5sum "$BIG" | cut -d' ' -f1) ]] ||
  { echo "vintor disagrees with md5sum on $BIG" >&2; exit 1; }
[[ $(first_field <"$SMALL/_sums.tolvane" | md5sum) == $(cut -d' ' -f1 "$SMALL/_sums.sha1" | md5sum) ]] ||
  { echo "tolvane disagrees with sha1sum on the small files" >&2; exit 1; }
(cd "$SMALL" && "$TOLVANE" -c _sums.tolvane >/dev/null && "$VINTOR" -c _sums.vintor >/dev/null) ||
  { echo "our check run fails on its own checksum files" >&2; exit 1; }

# Eviction must work here (it does not on tmpfs, for one).
CAN_EVICT=1
if ! $CACHE evict "$BIG" || ! $CACHE evict "$SMALL"; then
  CAN_EVICT=0
  echo "the page cache cannot be dropped for $DATA: evicted cases skipped" >&2
fi

# ---------------------------------------------------------------- hashing limit
say "openssl speed (hashing limit, one core)"
speed() {  # bytes per second of `openssl speed -evp ALG` on 2 MiB blocks
  openssl speed -mr -seconds "$SPEED_SECONDS" -evp "$1" -bytes 2097152 2>&1 |
    awk -F: '/^\+F:/ {print $NF}'
}
LIMIT_SHA1=$(speed sha1)
LIMIT_MD5=$(speed md5)

# ---------------------------------------------------------------- timing
# bench ID RUNS WARMUP PREPARE DIR FILES|-c
# Times all eight commands (four for SHA-1, four for MD5) in one hyperfine
# invocation, run in DIR. FILES is the argument string; "-c" makes it the
# check case instead. PREPARE (may be empty) runs before every timed run.
bench() {
  local id=$1 runs=$2 warmup=$3 prepare=$4 dir=$5 files=$6
  local -a cmds
  if [[ $files == -c ]]; then
    cmds=(
      tolvane "$TOLVANE -c _sums.tolvane"
      sha1sum "sha1sum -c _sums.sha1"
      rhash-sha1 "rhash -c _sums.sha1"
      vintor "$VINTOR -c _sums.vintor"
      md5sum "md5sum -c _sums.md5"
      rhash-md5 "rhash -c _sums.md5"
    )
  else
    cmds=(
      tolvane "$TOLVANE $files"
      sha1sum "sha1sum $files"
      openssl-sha1 "openssl dgst -sha1 $files"
      rhash-sha1 "rhash --sha1 $files"
      vintor "$VINTOR $files"
      md5sum "md5sum $files"
      openssl-md5 "openssl dgst -md5 $files"
      rhash-md5 "rhash --md5 $files"
    )
  fi
  local -a args=(-N --style basic --runs "$runs" --warmup "$warmup"
    --export-csv "$OUT/$id.csv" --export-json "$OUT/$id.json")
  [[ -n $prepare ]] && args+=(--prepare "$prepare")
  local i
  for ((i = 0; i < ${#cmds[@]}; i += 2)); do
    args+=(-n "${cmds[i]}" "${cmds[i + 1]}")
  done
  say "Case $id"
  (cd "$dir" && hyperfine "${args[@]}") >&2
}

$CACHE warm "$BIG"
bench big_cached "${R_BIG_CACHED[@]}" "" "$DATA" "$BIG"
if ((CAN_EVICT)); then
  bench big_evicted "${R_BIG_EVICTED[@]}" "$CACHE evict $BIG" "$DATA" "$BIG"
fi
$CACHE warm "$SMALL"
bench small_cached "${R_SMALL_CACHED[@]}" "" "$SMALL" "$SMALL_NAMES"
if ((CAN_EVICT)); then
  bench small_evicted "${R_SMALL_EVICTED[@]}" "$CACHE evict $SMALL" "$SMALL" "$SMALL_NAMES"
fi
$CACHE warm "$SMALL"
bench check "${R_CHECK[@]}" "" "$SMALL" -c
bench tiny "${R_TINY[@]}" "" "$DATA" "$TINY"

# ---------------------------------------------------------------- memory, cache
say "Peak resident memory and page cache after a run"
peak_kib() {  # peak RSS in KiB of one run of the command, run in DIR
  local dir=$1; shift
  # stderr too: ours writes a UTF-16 byte order mark there on every run.
  (cd "$dir" && /usr/bin/time -f %M -o "$OUT/time.tmp" "$@" >/dev/null 2>&1)
  tail -n 1 "$OUT/time.tmp"
}
declare -A PEAK
for tool in tolvane sha1sum vintor md5sum; do
  case $tool in
    tolvane) exe=$TOLVANE ;; vintor) exe=$VINTOR ;; *) exe=$tool ;;
  esac
  $CACHE warm "$BIG" >/dev/null
  PEAK[big_cached,$tool]=$(peak_kib "$DATA" "$exe" "$BIG")
  if ((CAN_EVICT)); then
    $CACHE evict "$BIG"
    PEAK[big_evicted,$tool]=$(peak_kib "$DATA" "$exe" "$BIG")
    # What the run left in the page cache, starting from none of the file.
    PEAK[after,$tool]=$($CACHE resident "$BIG")
  fi
  PEAK[small_cached,$tool]=$(peak_kib "$SMALL" "$exe" $SMALL_NAMES)
  case $tool in
    tolvane) sums=_sums.tolvane ;; vintor) sums=_sums.vintor ;;
    sha1sum) sums=_sums.sha1 ;; md5sum) sums=_sums.md5 ;;
  esac
  PEAK[check,$tool]=$(peak_kib "$SMALL" "$exe" -c "$sums")
  PEAK[tiny,$tool]=$(peak_kib "$DATA" "$exe" "$TINY")
done
rm -f "$OUT/time.tmp"

# ---------------------------------------------------------------- report
median() {  # median seconds of NAME in case ID, empty if not run
  local f=$OUT/$1.csv
  [[ -f $f ]] || return 0
  awk -F, -v name="$2" '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == "median") col = i; next }
    $1 == name { print $col }' "$f"
}
fmt() { [[ -n $1 ]] && awk -v x="$1" 'BEGIN {printf "%.4f", x}' || printf -- '-'; }
ratio() { [[ -n $1 && -n $2 ]] && awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}' || printf -- '-'; }

CASES=(big_cached big_evicted small_cached small_evicted check tiny)
declare -A LABEL=(
  [big_cached]="$BIG_MIB MiB file, cached"
  [big_evicted]="$BIG_MIB MiB file, evicted"
  [small_cached]="$SMALL_COUNT x 4 KiB files, cached"
  [small_evicted]="$SMALL_COUNT x 4 KiB files, evicted"
  [check]="check (-c) of $SMALL_COUNT x 4 KiB, cached"
  [tiny]="one tiny file (start-up)"
)
SHA1_PEERS=(sha1sum openssl-sha1 rhash-sha1)
MD5_PEERS=(md5sum openssl-md5 rhash-md5)
TOOLS=(tolvane "${SHA1_PEERS[@]}" vintor "${MD5_PEERS[@]}")

cpu_model=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
fs_line=$(df -T "$DATA" | awk 'NR == 2 {print $2 " on " $1 " (" $7 ")"}')
elapsed=$((SECONDS - start_seconds))

report() {
  echo "# Benchmark results"
  echo
  echo "Produced by \`bash bench/run.sh\`$([[ $QUICK == 1 ]] && echo ' with BENCH_QUICK=1 (smoke run: sizes and run counts reduced)') on $(date -u '+%Y-%m-%d %H:%M UTC'); the run took ${elapsed} s."
  echo
  echo "- nproc: $(nproc); CPU: $cpu_model"
  echo "- kernel: $(uname -sr)"
  echo "- data dir: $DATA, file system $fs_line"
  echo "- $(hyperfine --version); $(openssl version); $(sha1sum --version | head -1); $(rhash --version)"
  echo "- ours: Release build of $(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || echo '?')$(git -C "$REPO" diff --quiet HEAD -- src 2>/dev/null || echo ' (with uncommitted changes in src/)')"
  echo "- runs per command (warm-up): big file cached ${R_BIG_CACHED[0]} (${R_BIG_CACHED[1]}), evicted ${R_BIG_EVICTED[0]};" \
    "small cached ${R_SMALL_CACHED[0]} (${R_SMALL_CACHED[1]}), evicted ${R_SMALL_EVICTED[0]}; check ${R_CHECK[0]} (${R_CHECK[1]}); tiny ${R_TINY[0]} (${R_TINY[1]})"
  echo "- \"evicted\": \`dd iflag=nocache count=0\` (one process for the small files) before every timed run, checked with fincore; file metadata stays cached."
  echo
  echo "## Median wall time (seconds)"
  echo
  printf '| case |'; printf ' %s |' "${TOOLS[@]}"; echo
  printf '|---|'; printf -- '---:|%.0s' "${TOOLS[@]}"; echo
  for c in "${CASES[@]}"; do
    [[ -f $OUT/$c.csv ]] || continue
    printf '| %s |' "${LABEL[$c]}"
    for t in "${TOOLS[@]}"; do printf ' %s |' "$(fmt "$(median "$c" "$t")")"; done
    echo
  done
  echo
  echo "## Peer time / our time (above 1: ours is faster)"
  echo
  echo "SHA-1 peers are divided by tolvane, MD5 peers by vintor, from the same hyperfine run."
  echo
  printf '| case |'; printf ' %s |' "${SHA1_PEERS[@]}" "${MD5_PEERS[@]}"; echo
  printf '|---|'; printf -- '---:|%.0s' "${SHA1_PEERS[@]}" "${MD5_PEERS[@]}"; echo
  for c in "${CASES[@]}"; do
    [[ -f $OUT/$c.csv ]] || continue
    printf '| %s |' "${LABEL[$c]}"
    local ours
    ours=$(median "$c" tolvane)
    for t in "${SHA1_PEERS[@]}"; do printf ' %s |' "$(ratio "$(median "$c" "$t")" "$ours")"; done
    ours=$(median "$c" vintor)
    for t in "${MD5_PEERS[@]}"; do printf ' %s |' "$(ratio "$(median "$c" "$t")" "$ours")"; done
    echo
  done
  echo
  echo "## Throughput against the hashing limit"
  echo
  echo "Limit: \`openssl speed -evp ALG -bytes 2097152\` on one core:" \
    "SHA-1 $(awk -v x="$LIMIT_SHA1" 'BEGIN {printf "%.0f", x / 1e6}') MB/s," \
    "MD5 $(awk -v x="$LIMIT_MD5" 'BEGIN {printf "%.0f", x / 1e6}') MB/s."
  echo
  echo "| case | tolvane MB/s | of SHA-1 limit | vintor MB/s | of MD5 limit |"
  echo "|---|---:|---:|---:|---:|"
  local bytes=$((BIG_MIB << 20))
  for c in big_cached big_evicted; do
    [[ -f $OUT/$c.csv ]] || continue
    awk -v label="${LABEL[$c]}" -v b="$bytes" -v ts="$(median "$c" tolvane)" -v tm="$(median "$c" vintor)" \
      -v ls="$LIMIT_SHA1" -v lm="$LIMIT_MD5" 'BEGIN {
        printf "| %s | %.0f | %.0f%% | %.0f | %.0f%% |\n", label, b / ts / 1e6, 100 * b / ts / ls, b / tm / 1e6, 100 * b / tm / lm }'
  done
  echo
  echo "## Peak resident memory (KiB, /usr/bin/time -f %M, one run)"
  echo
  echo "| case | tolvane | sha1sum | vintor | md5sum |"
  echo "|---|---:|---:|---:|---:|"
  for c in big_cached big_evicted small_cached check tiny; do
    [[ -n ${PEAK[$c,tolvane]:-} ]] || continue
    printf '| %s | %s | %s | %s | %s |\n' "${LABEL[$c]}" \
      "${PEAK[$c,tolvane]}" "${PEAK[$c,sha1sum]}" "${PEAK[$c,vintor]}" "${PEAK[$c,md5sum]}"
  done
  if ((CAN_EVICT)); then
    echo
    echo "## Page cache holding the $BIG_MIB MiB file after one run from evicted (fincore)"
    echo
    echo "| tolvane | sha1sum | vintor | md5sum |"
    echo "|---:|---:|---:|---:|"
    printf '|'
    for t in tolvane sha1sum vintor md5sum; do
      awk -v r="${PEAK[after,$t]}" -v b="$bytes" 'BEGIN {printf " %.0f MiB (%.0f%%) |", r / 1048576, 100 * r / b}'
    done
    echo
  fi
}

report | tee "$BENCH_DIR/results.md"
