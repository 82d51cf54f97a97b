#!/usr/bin/env bash
# Runs the end-to-end tests against tolvane.exe and vintor.exe under Wine;
# arguments go to the test program (--gtest_filter=...).
# Installs nothing. Needs g++-mingw-w64-x86-64-posix, wine and wine64, and the
# Linux build of the tests (tools/test.sh makes it; built here if missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The programs and the helpers of the tests (build-win/tests/).
bash tools/build-windows.sh
if [ ! -x build/tests/e2e_tests ]; then
  cmake --preset default
  cmake --build build -j"$(nproc)" --target e2e_tests
fi

# A prefix of our own, made fresh each run, outside the tree.
work=$(mktemp -d "${TMPDIR:-/tmp}/wine-e2e-XXXXXX")
export WINEPREFIX="$work/prefix"
# Wine finds its server through TMPDIR, so it is set once for everything that
# follows: a program started with another TMPDIR would start a second server on
# the same prefix. The tests' scratch directories land here too.
export TMPDIR="$work"
# Wine's own diagnostics would land in the stderr the tests compare byte for byte.
export WINEDEBUG=-all
# No Mono or Gecko: the programs need neither, and fetching them would stall.
export WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() {
  wineserver -k 2>/dev/null && wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap stop_wine EXIT

start=$(date +%s.%N)
# One server for the whole run, started before anything else can start one:
# without it each program would start and stop its own.
source "$root/tools/wine-prefix.sh"
boot_wine_prefix
booted=$(date +%s.%N)

export TOOL_RUNNER=wine
export TOLVANE_PROGRAM="$root/build-win/tolvane.exe"
export VINTOR_PROGRAM="$root/build-win/vintor.exe"
export HOLD_OPEN_PROGRAM="$root/build-win/tests/hold_open_win.exe"
export PIPE_SERVER_PROGRAM="$root/build-win/tests/pipe_server_win.exe"
export CONSOLE_PROGRAM="$root/build-win/tests/console_win.exe"
export NOWAIT_PIPE_PROGRAM="$root/build-win/tests/nowait_pipe_win.exe"
export LIST_FOLDER_PROGRAM="$root/build-win/tests/list_folder_win.exe"
build/tests/e2e_tests --gtest_brief=1 "$@"
# The progress line on Wine's console (a pseudo-terminal), through pyte;
# Debian's python3 has python3-pyte.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
if [ $# -eq 0 ]; then "$python" tests/e2e/progress_test.py "$TOLVANE_PROGRAM" WineConsole; fi
done=$(date +%s.%N)

ls -l build-win/tolvane.exe build-win/vintor.exe
awk -v s="$start" -v b="$booted" -v d="$done" \
  'BEGIN { printf "Wine: prefix %.1f s, tests %.1f s, total %.1f s\n", b - s, d - b, d - s }'
