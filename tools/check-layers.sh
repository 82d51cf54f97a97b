#!/usr/bin/env bash
# Lists every include that runs from a lower folder of src/ to a higher one;
# fails when there is any. Floors, top down: app; intake and report; pipeline;
# catalogue; text; platform.
set -euo pipefail
cd "$(dirname "$0")/.."
grep -rnE '^#include "[a-z_]+/' src | awk -F'"' '
  BEGIN { f["app"]=6; f["intake"]=5; f["report"]=5; f["pipeline"]=4; f["catalogue"]=3; f["text"]=2; f["platform"]=1 }
  {
    split($1, from, "/"); split($2, to, "/")
    if (f[to[1]] == "" || f[from[2]] == "") { print "unknown folder: " $0; bad=1; next }
    if (f[to[1]] > f[from[2]] || (f[to[1]] == f[from[2]] && to[1] != from[2])) { print "upward: " $0; bad=1 }
  }
  END { exit bad }'
echo "includes: every one runs downward"
