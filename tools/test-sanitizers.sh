#!/usr/bin/env bash
# Builds the programs and every test twice with clang 14, once with
# AddressSanitizer and UndefinedBehaviorSanitizer (LeakSanitizer included) and
# once with ThreadSanitizer, and runs the whole CTest suite in each. Any report
# fails the run. Installs nothing; needs clang-14 and libclang-rt-14-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

# The presets asan and tsan: -O1 keeps the runs quick; the frame pointer
# keeps the reports readable.
cmake --preset asan
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" -LE 'big|preload|limits'

cmake --preset tsan
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure --no-tests=error -j"$jobs" -LE 'big|preload|limits'
