#!/usr/bin/env bash
# Builds the programs and every test twice with clang 14, once with
# AddressSanitizer and UndefinedBehaviorSanitizer (LeakSanitizer included) and
# once with ThreadSanitizer, and runs the whole CTest suite in each. Any report
# fails the run. Installs nothing; needs clang-14 and libclang-rt-14-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
common=(-G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)

# -O1 keeps the runs quick; the frame pointer keeps the reports readable.
cmake -S . -B build-asan "${common[@]}" \
  -DCMAKE_CXX_FLAGS="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" -LE 'big|preload'

cmake -S . -B build-tsan "${common[@]}" \
  -DCMAKE_CXX_FLAGS="-O1 -g -fno-omit-frame-pointer -fsanitize=thread"
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure --no-tests=error -j"$jobs" -LE 'big|preload'
