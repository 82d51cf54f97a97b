#!/usr/bin/env bash
# Holds that no thread needs its timed look to make progress: builds the
# programs and tests with a waiting thread's look every 10 s instead of every
# 20 ms (TOOLS_POLL_MILLIS=10000, in build-poll/), runs the quick test set
# there and in the normal build (build/, made by tools/test.sh) in rounds, and
# fails when the slow-poll runs' median takes more than 5 % + 2 s longer in
# all, or any one test is more than 1 s longer in every round (its fastest
# slow-poll run against the normal runs' median). Installs nothing.
#   bash tools/test-poll.sh
#   TEST_POLL_ROUNDS=5 bash tools/test-poll.sh   rounds (3 unless told)
#
# Each round runs both builds once, build/ first in odd rounds and build-poll/
# first in even ones (as bench/compare.sh does), so load that comes and goes
# on a shared machine falls on both sides alike: run one after the other, a
# busy minute once read as a lost wake. A lost wake costs its test a 10 s
# look in every round, so it shows even in the test's fastest slow-poll run;
# load in some rounds (two CI runs side by side once made a 2.7 s test take
# 6.3 and 3.9 s in two of three) does not.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${TEST_POLL_ROUNDS:-3}"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || {
  echo "test-poll.sh: TEST_POLL_ROUNDS must be a number of rounds, 1 or more, not '$rounds'" >&2
  exit 2
}
jobs="$(nproc)"
# Both builds from the one preset, so they differ in the look's interval alone
# (TOOLS_WARNINGS_AS_ERRORS comes from the environment through it, as in
# tools/test.sh). build/ is told the default interval again: a cache left at
# the slow one would compare the slow poll with itself and pass.
cmake --preset default -DTOOLS_POLL_MILLIS= > /dev/null
cmake --build build -j"$jobs" > /dev/null
cmake --preset default -B build-poll -DTOOLS_POLL_MILLIS=10000 > /dev/null
cmake --build build-poll -j"$jobs" > /dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2)); then order=(build build-poll); else order=(build-poll build); fi
  for dir in "${order[@]}"; do
    log="$out/$dir.$round.log"
    # The big tests run for tens of seconds, where a second is noise.
    start=$(date +%s.%N)
    ctest --test-dir "$dir" --no-tests=error -j"$jobs" -LE big > "$log" || {
      cat "$log"
      echo "test-poll.sh: the quick tests failed in $dir/, round $round" >&2
      exit 1
    }
    end=$(date +%s.%N)
    echo "$start $end" > "$out/$dir.$round.wall"
    # "  12/300 Test  #34: Name ......   Passed    0.05 sec"
    sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\1 \2/p' "$log" > "$out/$dir.$round.times"
  done
done

python3 - "$out" "$rounds" "$load_start" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'EOF'
import statistics, sys
out, rounds, load_start, load_end = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
builds = ("build", "build-poll")
def times(build, r):
    return {name: float(sec) for name, sec in (line.split() for line in open(f"{out}/{build}.{r}.times"))}
def wall(build, r):
    start, end = map(float, open(f"{out}/{build}.{r}.wall").read().split())
    return end - start
# test -> build -> one time a round; a test must have run in every round of both.
per_test = {}
for b in builds:
    for r in range(1, rounds + 1):
        for test, sec in times(b, r).items():
            per_test.setdefault(test, {x: [] for x in builds})[b].append(sec)
compared = {t: v for t, v in per_test.items() if all(len(v[b]) == rounds for b in builds)}
walls = {b: [wall(b, r) for r in range(1, rounds + 1)] for b in builds}
med = {b: statistics.median(walls[b]) for b in builds}
def rounds_text(values):
    return " ".join(f"{v:.2f}" for v in values)
bad = []
for test, v in sorted(compared.items()):
    normal, slow = statistics.median(v["build"]), min(v["build-poll"])
    if slow > normal + 1.0:
        bad.append(f"{test}: median {normal:.2f} s, with the slow poll at least {slow:.2f} s "
                   f"(rounds: {rounds_text(v['build'])} s; with the slow poll {rounds_text(v['build-poll'])} s)")
limit = med["build"] * 1.05 + 2
print(f"suite, median of {rounds} rounds: {med['build']:.1f} s, with the slow poll {med['build-poll']:.1f} s "
      f"(at most {limit:.1f} s); rounds {rounds_text(walls['build'])} s, with the slow poll "
      f"{rounds_text(walls['build-poll'])} s; {len(compared)} tests compared; "
      f"load average {load_start} at the start, {load_end} at the end")
if med["build-poll"] > limit:
    bad.append("the suite as a whole")
for line in bad:
    print("slower:", line)
sys.exit(1 if bad else 0)
EOF
