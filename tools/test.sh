#!/usr/bin/env bash
# Builds everything (Release) and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"
