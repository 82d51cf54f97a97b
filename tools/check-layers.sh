#!/usr/bin/env bash
# The floors of src/, checked: fails on any include that runs from a lower
# folder to a higher one (floors, top down: app; intake and report; pipeline;
# catalogue; text; platform), on an OS header or an _WIN32 test above
# src/platform/, on an include between platform/posix/ and platform/win32/,
# and on an include circle between files anywhere in src/ (printed).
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
# Include circles between files, of any length, anywhere in src/: each file
# is a node, with an edge to each file of src/ it includes and, from a header,
# to the source of the same name beside it, since whoever uses the header
# uses what that source includes too (so text_output.cpp -> progress.h and
# progress.cpp -> text_output.h make a circle). A source's include of its
# own header is no edge: every pair would be a circle.
if ! { find src -type f \( -name '*.h' -o -name '*.cpp' \) | sort | sed 's/^/file /'
       grep -rE '^#include "[^"]+"' src --include='*.h' --include='*.cpp' | sort; } | awk '
  function add(from, to, mark) { edges[from]++; edge[from, edges[from]] = to; step[from, edges[from]] = mark }
  $1 == "file" && NF == 2 { files[++count] = $2; isFile[$2] = 1; next }
  {
    split($0, part, "\""); from = substr($0, 1, index($0, ":") - 1); to = "src/" part[2]
    own = from; sub(/\.cpp$/, ".h", own)
    if ((to in isFile) && !(from ~ /\.cpp$/ && to == own)) add(from, to, "->")
  }
  # Depth-first; a step back onto the path closes a circle, printed from there.
  function visit(node, depth,   i, to, j, circle) {
    state[node] = 1; path[depth] = node
    for (i = 1; i <= edges[node]; i++) {
      to = edge[node, i]; taken[depth] = step[node, i]
      if (state[to] == 1) {
        circle = " " taken[depth] " " to
        for (j = depth; path[j] != to; j--) circle = " " taken[j - 1] " " path[j] circle
        print "include circle: " to circle
        found = 1
      } else if (state[to] == 0) {
        visit(to, depth + 1)
      }
    }
    state[node] = 2
  }
  END {
    for (k = 1; k <= count; k++) {
      source = files[k]; sub(/\.h$/, ".cpp", source)
      if (files[k] ~ /\.h$/ && (source in isFile)) add(files[k], source, "=>")
    }
    for (k = 1; k <= count; k++) if (state[files[k]] == 0) visit(files[k], 1)
    exit found
  }'; then
  echo "an include circle (above: -> includes, => a header's own source)"
  bad=1
fi
[ "$bad" = 0 ] || exit 1
echo "includes: every one runs downward, with no circle; no OS header or _WIN32 above src/platform/"
