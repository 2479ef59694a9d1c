#!/usr/bin/python3
"""Frame-time chart of isles-bench CSV files: per frame, the GPU time of each pass stacked as
bars, with the frame's wall time as a line. Several CSV files give panels, --columns to a row,
each row on one time scale, so runs can be compared.

    tools/bench/plot.py run.csv [more.csv ...] [--labels A,B,...] [--columns N] [--out chart.png]

Debian's python3 with python3-matplotlib (scripts/setup.sh installs it).
"""

import argparse
import csv
import re
import sys

import matplotlib

matplotlib.use("Agg")  # files only, no display
import matplotlib.pyplot as plt  # noqa: E402

COLOURS = ["#4c72b0", "#dd8452", "#55a868", "#c44e52", "#8172b3", "#937860", "#da8bc3"]
PASS_COLUMN = re.compile(r"^gpu_(.+)_ms$")


def read_run(path):
    """The frames, each pass's GPU times by name in frame order, and the wall times. The passes
    are the file's gpu_<pass>_ms columns: the bench writes one per pass of the frame it ran."""
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        rows = list(reader)
        columns = reader.fieldnames or []
    if not rows:
        sys.exit(f"plot.py: {path} has no frames")
    names = [m.group(1) for m in map(PASS_COLUMN.match, columns) if m]
    missing = [c for c in ["frame", "wall_ms"] if c not in columns]
    if not names:
        missing.append("gpu_<pass>_ms")
    if missing:
        sys.exit(f"plot.py: {path} lacks column(s) {', '.join(missing)}")
    frames = [int(r["frame"]) for r in rows]
    passes = {p: [float(r[f"gpu_{p}_ms"]) for r in rows] for p in names}
    wall = [float(r["wall_ms"]) for r in rows]
    return frames, passes, wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("csv", nargs="+", help="CSV files written by isles-bench --csv")
    parser.add_argument("--labels", help="comma-separated panel titles (default: file names)")
    parser.add_argument("--out", default="frame-times.png", help="PNG to write")
    parser.add_argument("--title", default="isles-bench frame times")
    parser.add_argument("--columns", type=int, default=4, help="panels per row (default 4)")
    args = parser.parse_args()

    labels = args.labels.split(",") if args.labels else args.csv
    if len(labels) != len(args.csv):
        sys.exit("plot.py: --labels needs one title per CSV file")
    runs = [read_run(path) for path in args.csv]

    columns = min(len(runs), args.columns)
    rows = -(-len(runs) // columns)
    fig, axes = plt.subplots(rows, columns, sharey="row", squeeze=False,
                             figsize=(3.0 * columns + 1.0, 2.6 * rows + 0.8), dpi=72)
    for ax in axes.flat[len(runs):]:
        ax.set_visible(False)
    for ax, label, (frames, passes, wall) in zip(axes.flat, labels, runs):
        bottom = [0.0] * len(frames)
        for i, name in enumerate(passes):
            colour = COLOURS[i % len(COLOURS)]
            ax.bar(frames, passes[name], bottom=bottom, width=1.0, color=colour, label=name,
                   linewidth=0)
            bottom = [b + v for b, v in zip(bottom, passes[name])]
        ax.plot(frames, wall, color="black", linewidth=1.0, label="wall")
        ax.set_title(label, fontsize=9)
        ax.set_xlim(min(frames) - 0.5, max(frames) + 0.5)
        ax.grid(axis="y", alpha=0.3)
    for ax in axes[:, 0]:
        ax.set_ylabel("ms")
    for ax in axes[-1, :]:
        ax.set_xlabel("frame")
    handles, names = axes[0][0].get_legend_handles_labels()
    fig.legend(handles, names, loc="upper center", ncol=len(names), fontsize=8, frameon=False)
    fig.suptitle(args.title, fontsize=10, y=0.02, va="bottom")
    fig.tight_layout(rect=(0, 0.04, 1, 0.97))
    fig.savefig(args.out)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
