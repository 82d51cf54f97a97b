#!/usr/bin/env bash
# Cross-builds tolvane.exe and vintor.exe (Release, stripped), and the helper
# programs of the Wine tests under tests/, into BUILD_DIR,
# by default build-win/ in the tree; a relative BUILD_DIR is taken from the
# current directory, and the script runs from any directory.
#   bash tools/build-windows.sh [BUILD_DIR]
# Installs nothing. Needs the Debian package g++-mingw-w64-x86-64-posix
# (and cmake); running the programs on Linux needs wine64.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build-win}
cmake -S "$root" --preset mingw -B "$build_dir"
cmake --build "$build_dir" -j"$(nproc)"
