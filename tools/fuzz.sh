#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded number of executions,
# starting from its seed corpus in the repository. New inputs found go to a
# scratch corpus under build-fuzz/, never into the repository; a crash stops
# the run with the input saved as build-fuzz/<target>-crash-*.
# FUZZ_RUNS sets the executions per target (default 500000: about five minutes
# for all four on two cores).
# Installs nothing; needs clang-14 and libclang-rt-14-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${FUZZ_RUNS:-500000}"
cmake --preset fuzz
targets=(check_file name_list text_input native_names)
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  work="build-fuzz/corpus-$target"
  log="build-fuzz/fuzz-$target.log"
  rm -rf "$work" && mkdir -p "$work"
  # Standard error of the target (the readers' own messages) is closed;
  # libFuzzer and the sanitizers keep reporting on a copy of it.
  status=0
  "build-fuzz/tests/fuzz/fuzz_$target" -runs="$runs" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="build-fuzz/$target-" \
    "$work" "tests/fuzz/corpus/$target" > "$log" 2>&1 || status=$?
  executed="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  echo "fuzz_$target: status $status, ${executed:-?} executions, $(ls "$work" | wc -l) new inputs"
  # A target's own figures, such as the joined-parts inputs it built and checked.
  grep -a '^joined parts: .* built' "$log" | tail -n 1 | sed 's/^/  /' || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    exit 1
  fi
done
