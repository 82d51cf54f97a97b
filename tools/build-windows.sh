#!/usr/bin/env bash
# Cross-builds tolvane.exe and vintor.exe (Release) into build-win/.
# Installs nothing. Needs the Debian package g++-mingw-w64-x86-64-posix
# (and cmake); running the programs on Linux needs wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-win -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build build-win -j"$(nproc)"
