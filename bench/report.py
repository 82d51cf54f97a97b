#!/usr/bin/env python3
"""The benchmark report: statistics over the rounds that bench/run.sh stored
in bench/out/, rendered as markdown on standard output.

Each case's rounds are in out/CASE.jsonl, one line per round: hyperfine's
JSON export of that round (one run of every command) and, for the big-file
cases, that round's hashing limits. A time is the median over the rounds; a
ratio is the median of the per-round ratios. out/meta.json describes the run;
out/memory.csv, out/after.csv and out/limits.csv hold the other measurements.
"""
import csv
import json
import os
import statistics
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "out")

CASES = ["big_cached", "big_evicted", "eight_cached", "eight_evicted", "small_cached", "small_evicted", "check",
         "many_list", "many_check", "tree_cached", "tree_evicted", "tree_empty", "include_cached", "include_evicted",
         "tiny", "loop"]
# Ours with the progress line shown from the start, beside --no-progress.
PROGRESS_CASES = ["progress_eight", "progress_check"]
# find-l: the tree cases' names from find, sorted, into our own -l.
SHA1_PEERS = ["sha1sum", "openssl-sha1", "rhash-sha1", "hashdeep-sha1", "find-l-sha1"]
MD5_PEERS = ["md5sum", "openssl-md5", "rhash-md5", "hashdeep-md5", "find-l-md5"]
TOOLS = ["tolvane"] + SHA1_PEERS + ["vintor"] + MD5_PEERS
# The floors of a one-file run (bench/min_digest.c): the least program with
# our hash calls, and libcrypto loaded with nothing done.
FLOORS = ["min-sha1", "min-md5", "load-only"]
# Start-up targets: (case, ours, against, at most).
TARGETS = [("tiny", "tolvane", "sha1sum", 1.6), ("tiny", "tolvane", "min-sha1", 1.15),
           ("tiny", "vintor", "md5sum", 1.6), ("tiny", "vintor", "min-md5", 1.15),
           ("loop", "tolvane", "sha1sum", 1.4), ("loop", "vintor", "md5sum", 1.4)]


def load_rounds(case):
    """[{name: {"wall": s, "cpu": s}}, ...] and [{"sha1": B/s, "md5": B/s}, ...] by round."""
    path = os.path.join(OUT, case + ".jsonl")
    if not os.path.exists(path):
        return None, None
    runs, speeds = [], []
    with open(path) as f:
        for line in f:
            entry = json.loads(line)
            runs.append({r["command"]: {"wall": statistics.median(r["times"]), "cpu": r["user"] + r["system"],
                                        "user": r["user"],
                                        "system": r["system"]}
                         for r in entry["hyperfine"]["results"]})
            speeds.append(entry.get("speed", {}))
    return runs, speeds


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(x, digits=4):
    return "-" if x is None else f"{x:.{digits}f}"


def read_csv(name, width):
    path = os.path.join(OUT, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return [row for row in csv.reader(f) if len(row) >= width]


def main():
    with open(os.path.join(OUT, "meta.json")) as f:
        meta = json.load(f)
    big, small, many, million = meta["big_mib"], meta["small_count"], meta["many_count"], meta["million"]
    eight = meta.get("eight_mib", 0)
    label = {
        "big_cached": f"{big} MiB file, cached",
        "big_evicted": f"{big} MiB file, evicted",
        "eight_cached": f"8 x {eight} MiB files, cached",
        "eight_evicted": f"8 x {eight} MiB files, evicted",
        "small_cached": f"{small} x 4 KiB files, cached",
        "small_evicted": f"{small} x 4 KiB files, evicted",
        "check": f"check (-c) of {small} x 4 KiB, cached",
        "many_list": f"{many} x 1,000 B files by name list (-l), cached",
        "many_check": f"check (-c) of {many} x 1,000 B, cached",
        "tree_cached": f"walk (-r) of {many} x 1,000 B in folders of 100, cached",
        "tree_evicted": f"walk (-r) of {many} x 1,000 B in folders of 100, evicted",
        "tree_empty": f"walk (-r) of {many} empty files in folders of 100",
        "include_cached": "walk (-r) of a copy of /usr/include, cached",
        "include_evicted": "walk (-r) of a copy of /usr/include, evicted",
        "tiny": "one tiny file (start-up)",
        "loop": f"{meta.get('loop_count', 2000)} one-file runs (xargs -n 1), 4 KiB files, cached",
        "progress_eight": f"8 x {eight} MiB files, cached",
        "progress_check": f"check (-c) of {many} x 1,000 B, cached",
        "million_missing": f"check (-c), {million} lines, 20-char names, files missing",
        "million_present": f"check (-c), {million} lines, 20-char names, 10 files of 1,000 B",
    }
    data = {c: load_rounds(c) for c in CASES + PROGRESS_CASES + ["big_disk"]}
    present = [c for c in CASES if data[c][0] is not None]
    w = print

    w("# Benchmark results")
    w()
    w(f"Produced by `bash bench/run.sh`{meta['how']} on {meta['date']}; the run took {meta['elapsed']} s.")
    w()
    for line in meta["environment"]:
        w(f"- {line}")
    w()

    def table(field):
        w("| case | rounds |" + "".join(f" {t} |" for t in TOOLS))
        w("|---|---:|" + "---:|" * len(TOOLS))
        for c in present:
            runs = data[c][0]
            cells = [fmt(median(r[t][field] if t in r else None for r in runs)) for t in TOOLS]
            w(f"| {label[c]} | {len(runs)} |" + "".join(f" {x} |" for x in cells))

    def ratios(field):
        peers = SHA1_PEERS + MD5_PEERS
        w("| case |" + "".join(f" {t} |" for t in peers))
        w("|---|" + "---:|" * len(peers))
        for c in present:
            cells = []
            for t in peers:
                ours = "tolvane" if t in SHA1_PEERS else "vintor"
                cells.append(fmt(median(r[t][field] / r[ours][field] for r in data[c][0]
                                        if t in r and ours in r and r[ours][field] > 0), 2))
            w(f"| {label[c]} |" + "".join(f" {x} |" for x in cells))

    w("## Median wall time (seconds)")
    w()
    table("wall")
    w()
    w("## Median CPU time, user + system (seconds)")
    w()
    table("cpu")
    w()
    w("## Peer time / our time, wall (above 1: ours is faster)")
    w()
    w("SHA-1 peers are divided by tolvane, MD5 peers by vintor: the median of the per-round ratios.")
    w()
    ratios("wall")
    w()
    w("## Peer CPU time / our CPU time (above 1: ours uses less)")
    w()
    ratios("cpu")
    w()
    if data["tiny"][0] is not None:
        # The system samples a process's user and system time at its clock
        # ticks: a run of a millisecond or two mostly gets none, now and then
        # a whole tick. Their mean over the runs is the estimate; a median
        # would be 0.
        w("## One tiny file: wall time (median) and user and system time (mean), ms")
        w()
        w("| program | wall | user | system |")
        w("|---|---:|---:|---:|")
        for t in TOOLS + FLOORS:
            runs = [r[t] for r in data["tiny"][0] if t in r]
            if runs:
                w(f"| {t} | {1000 * median(x['wall'] for x in runs):.2f} |" +
                  "".join(f" {1000 * statistics.mean(x[f] for x in runs):.2f} |" for f in ("user", "system")))
        w()

    shown = [t for t in TARGETS if data[t[0]][0] is not None]
    if shown:
        w("## Start-up against its targets")
        w()
        w("Ratio of the median wall times: of every run in the tiny case (hyperfine -N, one round of many runs "
          "of each program in turn, as the targets are judged), of the rounds in the loop case; load-only: a "
          "program that loads libcrypto and ends, the floor of any program that uses it.")
        w()
        w("| case | ours / against | ratio | at most | holds | load-only / against |")
        w("|---|---|---:|---:|---|---:|")
        for c, ours, against, most in shown:
            runs = data[c][0]
            wall = {t: median(r[t]["wall"] for r in runs if t in r) for t in (ours, against, "load-only")}
            if wall[ours] is None or wall[against] is None:
                continue
            x = wall[ours] / wall[against]
            floor = fmt(wall["load-only"] / wall[against], 2) if wall["load-only"] is not None else "-"
            w(f"| {label[c]} | {ours} / {against} | {x:.3f} | {most} | {'yes' if x <= most else 'no'} | {floor} |")
        w()

    w("## Throughput against the hashing limit")
    w()
    w(f"Limit: `openssl speed -elapsed -evp ALG -bytes 2097152 -seconds {meta['speed_seconds']}` on one core "
      "(wall-clock time, as for the programs), measured in every round beside the programs; the share is the "
      "median of the per-round shares (our bytes / wall time / that round's limit).")
    w()
    w("| case | SHA-1 limit MB/s | tolvane MB/s | of SHA-1 limit | MD5 limit MB/s | vintor MB/s | of MD5 limit |")
    w("|---|---:|---:|---:|---:|---:|---:|")
    size = big << 20
    for c in ("big_cached", "big_evicted", "eight_cached", "eight_evicted"):
        runs, speeds = data[c]
        if runs is None:
            continue
        size = (big if c.startswith("big") else 8 * eight) << 20
        cells = []
        for ours, alg in (("tolvane", "sha1"), ("vintor", "md5")):
            limit = median(s.get(alg) for s in speeds)
            wall = median(r[ours]["wall"] for r in runs)
            share = median(size / r[ours]["wall"] / s[alg] for r, s in zip(runs, speeds) if alg in s)
            cells += [f"{limit / 1e6:.0f}", f"{size / wall / 1e6:.0f}", f"{100 * share:.1f}%"]
        w(f"| {label[c]} |" + "".join(f" {x} |" for x in cells))

    runs, speeds = data["big_disk"]
    if runs is not None:
        size = big << 20
        w()
        w(f"## {big} MiB file, evicted, against the disk")
        w()
        w("The same round times ours and the disk's own rate: `dd iflag=direct bs=2M` of the file with one read in "
          "flight, and with two (its two halves at once). The share is of the lower of the hashing limit and the "
          "two-stream rate, per round, median.")
        w()
        w("| program | MB/s | disk, 1 read in flight, MB/s | disk, 2 in flight, MB/s | hashing limit MB/s | "
          "of the lower |")
        w("|---|---:|---:|---:|---:|---:|")
        for ours, alg in (("tolvane", "sha1"), ("vintor", "md5")):
            rate = lambda r, name: size / r[name]["wall"]
            share = median(rate(r, ours) / min(s[alg], rate(r, "disk-2")) for r, s in zip(runs, speeds) if alg in s)
            cells = [median(rate(r, name) for r in runs) / 1e6 for name in (ours, "disk-1", "disk-2")]
            cells.append(median(s.get(alg) for s in speeds) / 1e6)
            w(f"| {ours} |" + "".join(f" {x:.0f} |" for x in cells) + f" {100 * share:.1f}% |")

    shown = [c for c in PROGRESS_CASES if data[c][0] is not None]
    if shown:
        w()
        w("## The progress line's cost")
        w()
        w("A build that draws the line from the start of a run (`-DTOOLS_PROGRESS_DELAY_MILLIS=0`), with standard "
          "error on a pseudo-terminal (`script -qfec`, standard output to /dev/null), beside the same with "
          "`--no-progress`: the median of the per-round ratios, line / no line (1.00: no cost).")
        w()
        w("| case | rounds | tolvane wall | tolvane CPU | vintor wall | vintor CPU |")
        w("|---|---:|---:|---:|---:|---:|")
        for c in shown:
            runs = data[c][0]
            cells = [fmt(median(r[f"{t}-line"][field] / r[f"{t}-no-line"][field] for r in runs), 3)
                     for t in ("tolvane", "vintor") for field in ("wall", "cpu")]
            w(f"| {label[c]} | {len(runs)} |" + "".join(f" {x} |" for x in cells))

    after = read_csv("after.csv", 3)
    if after:
        held = {(r[0], r[1]): float(r[2]) for r in after}
        w()
        w("## Page cache holding the data after one run from evicted (fincore)")
        w()
        w("| data | tolvane | sha1sum | vintor | md5sum |")
        w("|---|---:|---:|---:|---:|")
        for c, total, name in (("big", size, label["big_cached"]),
                               ("small", small * meta["small_size"], label["small_cached"])):
            if (c, "tolvane") not in held:
                continue
            cells = [f"{held[c, t] / 1048576:.1f} MiB ({100 * held[c, t] / total:.0f}%)"
                     for t in ("tolvane", "sha1sum", "vintor", "md5sum")]
            w(f"| {name.removesuffix(', cached')} |" + "".join(f" {x} |" for x in cells))

    memory = read_csv("memory.csv", 3)
    if memory:
        peak = {(r[0], r[1]): r[2] for r in memory}
        w()
        w("## Peak resident memory (KiB, /usr/bin/time -f %M, one run)")
        w()
        w("| case | tolvane | sha1sum | vintor | md5sum |")
        w("|---|---:|---:|---:|---:|")
        for c in ("big_cached", "small_cached", "check", "many_check", "tiny", "million_missing", "million_present"):
            if (c, "tolvane") in peak:
                w(f"| {label[c]} |" + "".join(f" {peak.get((c, t), '-')} |"
                                              for t in ("tolvane", "sha1sum", "vintor", "md5sum")))

    limits = read_csv("limits.csv", 9)
    if limits:
        w()
        w("## Runs under an address-space limit (ulimit -v), one tiny file")
        w()
        w('| program | limits (KiB) | too low to start | "Not enough memory." | works | any other ending |')
        w("|---|---|---:|---:|---:|---|")
        for r in limits[1:]:
            other = r[7] + (f" (limit:status {r[8]})" if r[8] else "")
            w(f"| {r[0]} | {r[1]} to {r[2]}, step {r[3]} | {r[4]} | {r[6]} | {r[5]} | {other} |")
        w()
        w('"Too low to start": the limits below the first at which the pool answers at all, where the loader or '
          "the C++ run-time gives up before it.")


if __name__ == "__main__":
    main()
