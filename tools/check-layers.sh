#!/usr/bin/env bash
# The floors of src/, checked: fails on any include that runs from a lower
# folder to a higher one (floors, top down: app; intake and report; pipeline;
# catalogue; text; platform), on an OS header or an _WIN32 test above
# src/platform/, and on an include between platform/posix/ and platform/win32/.
# Run by CTest (the test Layers).
set -euo pipefail
cd "$(dirname "$0")/.."
bad=0
grep -rnE '^#include "[a-z_]+/' src | awk -F'"' '
  BEGIN { f["app"]=6; f["intake"]=5; f["report"]=5; f["pipeline"]=4; f["catalogue"]=3; f["text"]=2; f["platform"]=1 }
  {
    split($1, from, "/"); split($2, to, "/")
    if (f[to[1]] == "" || f[from[2]] == "") { print "unknown folder: " $0; bad=1; next }
    if (f[to[1]] > f[from[2]] || (f[to[1]] == f[from[2]] && to[1] != from[2])) { print "upward: " $0; bad=1 }
  }
  END { exit bad }' || bad=1
os_headers='^#include <(windows|wincrypt|unistd|fcntl|pthread|poll|signal|pty|dlfcn|process|io|malloc|termios)\.h>|^#include <(sys|openssl)/'
if grep -rnE "$os_headers" src --exclude-dir=platform; then
  echo "an OS header above src/platform/ (above)"
  bad=1
fi
if grep -rn '_WIN32' src --exclude-dir=platform; then
  echo "an operating-system test above src/platform/ (above)"
  bad=1
fi
if grep -rnE '^#include "platform/win32/' src/platform/posix || grep -rnE '^#include "platform/posix/' src/platform/win32; then
  echo "an include between platform/posix/ and platform/win32/ (above)"
  bad=1
fi
[ "$bad" = 0 ] || exit 1
echo "includes: every one runs downward; no OS header or _WIN32 above src/platform/"
