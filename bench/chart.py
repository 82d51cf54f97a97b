#!/usr/bin/env python3
"""The benchmark's picture: for each case of the latest run in bench/out/, our
speed over each peer's (peer time / our time, wall, median of the per-round
ratios) on a logarithmic axis, SHA-1 peers against tolvane and MD5 peers
against vintor; and, for the large-file cases, our share of the hashing limit.
Written as SVG with no date and a fixed hash salt, so the same figures make the
same file. Needs matplotlib (Debian: python3-matplotlib).

    /usr/bin/python3 bench/chart.py [OUT_DIR] [SVG_PATH]
"""
import os
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.ticker  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report  # noqa: E402

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "out")
SVG = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "chart.svg")
report.OUT = OUT

PEERS = [("sha1sum", "md5sum"), ("openssl-sha1", "openssl-md5"), ("rhash-sha1", "rhash-md5"),
         ("hashdeep-sha1", "hashdeep-md5"), ("find-l-sha1", "find-l-md5")]
SHORT = {"big_cached": "1 GiB cached", "big_evicted": "1 GiB evicted", "eight_cached": "8 x 128 MiB cached",
         "eight_evicted": "8 x 128 MiB evicted", "small_cached": "5,000 x 4 KiB cached",
         "small_evicted": "5,000 x 4 KiB evicted", "check": "check 5,000", "many_list": "100,000 by list",
         "many_check": "check 100,000", "tree_cached": "walk 100,000 cached", "tree_evicted": "walk 100,000 evicted",
         "tree_empty": "walk 100,000 empty", "include_cached": "walk /usr/include cached",
         "include_evicted": "walk /usr/include evicted", "tiny": "one tiny file", "loop": "2,000 one-file runs"}


def ratio(runs, peer, ours):
    return report.median(r[peer]["wall"] / r[ours]["wall"] for r in runs
                         if peer in r and ours in r and r[ours]["wall"] > 0)


def share(c, runs, speeds, meta):
    """Our bytes per second over the round's hashing limit, median, as "tolvane x% / vintor y%"."""
    if c.startswith("big"):
        size = meta["big_mib"] << 20
    elif c.startswith("eight"):
        size = 8 * meta.get("eight_mib", 0) << 20
    else:
        return None
    parts = []
    for ours, alg in (("tolvane", "sha1"), ("vintor", "md5")):
        x = report.median(size / r[ours]["wall"] / s[alg] for r, s in zip(runs, speeds) if alg in s and ours in r)
        if x is not None:
            parts.append(f"{ours} {100 * x:.0f}%")
    return " / ".join(parts) + " of the hash limit" if parts else None


def main():
    import json

    with open(os.path.join(OUT, "meta.json")) as f:
        meta = json.load(f)
    cases = [c for c in report.CASES if report.load_rounds(c)[0] is not None]
    rows = []  # (label, [(peer name, ratio)...])
    for c in cases:
        runs, speeds = report.load_rounds(c)
        label = SHORT.get(c, c)
        limit = share(c, runs, speeds, meta)
        if limit:
            label += "\n" + limit
        bars = []
        for sha, md5 in PEERS:
            for peer, ours in ((sha, "tolvane"), (md5, "vintor")):
                x = ratio(runs, peer, ours)
                if x is not None:
                    bars.append((peer, x))
        rows.append((label, bars))
    plt.rcParams["svg.hashsalt"] = "tolvane-vintor"
    plt.rcParams["svg.fonttype"] = "none"
    names = sorted({p for _, bars in rows for p, _ in bars}, key=lambda p: [x for pair in PEERS for x in pair].index(p))
    colours = {p: plt.get_cmap("tab10")(i % 10) for i, p in enumerate(names)}
    fig, ax = plt.subplots(figsize=(10, 0.45 * len(rows) + 1.6))
    height = 0.8 / max(1, max(len(b) for _, b in rows))
    for i, (label, bars) in enumerate(rows):
        for j, (peer, x) in enumerate(bars):
            ax.barh(i + j * height - 0.4 + height / 2, x, height=height, color=colours[peer],
                    label=peer if peer not in ax.get_legend_handles_labels()[1] else None)
    ax.set_xscale("log")
    plain = matplotlib.ticker.FuncFormatter(lambda value, _: f"{value:g}x")
    ax.xaxis.set_major_formatter(plain)
    ax.xaxis.set_minor_formatter(plain)
    ax.tick_params(axis="x", which="minor", labelsize="x-small")
    ax.axvline(1.0, color="black", linewidth=0.8)
    ax.set_yticks(range(len(rows)))
    ax.set_yticklabels([label for label, _ in rows])
    ax.invert_yaxis()
    ax.set_xlabel("peer's wall time / ours (above 1: ours is faster; log scale)")
    ax.set_title("tolvane (SHA-1) and vintor (MD5) against their peers, latest full bench run")
    ax.legend(loc="lower right", fontsize="small")
    fig.tight_layout()
    fig.savefig(SVG, metadata={"Date": None, "Creator": None})


if __name__ == "__main__":
    main()
