#!/usr/bin/python3
"""The decimation comparison's targets against its table, and its plot.

    decimation_summary.py DECIMATION.tsv BOUND OUTDIR

Prints a Markdown table target | measured | met (the figures of the table
written by bench/compare-decimation.sh; BOUND is the tool's deviation bound
in percent of the diagonal) and writes OUTDIR/decimation.svg: the largest
distance between output and input (CGAL's Hausdorff distance when it ran,
else the sampled one) against the triangles kept, one colour per decimator.
"""

import csv
import math
import sys

OURS = ("pondrake", "qv-demo")
FLOOR = 0.01  # percent of the diagonal
PEERS = ("cgal", "open3d", "meshlab")
COLOURS = {"pondrake": "#d62728", "qv-demo": "#9467bd", "cgal": "#1f77b4", "open3d": "#2ca02c",
           "meshlab": "#ff7f0e"}


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def largest(r):
    """The larger one-sided distance, Hausdorff first."""
    pair = [number(r["hausdorff_out_in"]), number(r["hausdorff_in_out"])]
    if None in pair:
        pair = [number(r["dist_out_in"]), number(r["dist_in_out"])]
    return None if None in pair else max(pair)


def verdict(ok):
    return "met" if ok else "not met"


def targets(rows, bound):
    ours = [r for r in rows if r["decimator"] in OURS]
    by_shape = {}
    for r in rows:
        by_shape.setdefault(r["shape"], {})[r["decimator"]] = r
    lines = ["| target | measured | met |", "|---|---|---|"]

    valid = sum(r["valid"] == "yes" for r in ours)
    invalid = ["%s (%s)" % (r["shape"], r["decimator"]) for r in ours if r["valid"] != "yes"]
    lines.append("| every output of ours valid by every checker | %d of %d%s | %s |" %
                 (valid, len(ours), "; not: " + ", ".join(invalid) if invalid else "", verdict(valid == len(ours))))

    distances = [largest(r) for r in ours]
    worst = max((math.inf if d is None else d for d in distances), default=0)
    beyond = [r["shape"] for r, d in zip(ours, distances) if d is None or d > bound]
    lines.append("| every output of ours within its bound (%.3g %% of the diagonal, both ways) | largest %.4f %%%s | %s |" %
                 (bound, worst, "; beyond: " + ", ".join(beyond) if beyond else "", verdict(worst <= bound)))

    ratios, angle_met, quality_met, compared = [], 0, 0, 0
    angle_missed, quality_missed = [], []
    for shape, d in by_shape.items():
        peers = [d[p] for p in PEERS if p in d and d[p]["valid"] == "yes"]
        if "pondrake" not in d or not peers or d["pondrake"]["valid"] != "yes":
            continue
        compared += 1
        # Below a hundredth of a percent both are as good as exact.
        best = max(min(largest(p) for p in peers), FLOOR)
        ratios.append((max(largest(d["pondrake"]), FLOOR) / best, shape))
        if all(number(d["pondrake"]["min_angle"]) >= number(p["min_angle"]) for p in peers):
            angle_met += 1
        else:
            angle_missed.append(shape)
        if all(number(d["pondrake"]["mean_quality"]) >= number(p["mean_quality"]) for p in peers):
            quality_met += 1
        else:
            quality_missed.append(shape)
    within = sum(ratio <= 2 for ratio, _ in ratios)
    missed = lambda names: "; missed: " + ", ".join(names) if names else ""
    if ratios:
        ratio, shape = max(ratios)
        lines.append("| largest distance at most 2 x the best valid peer's (both floored at 0.01 %%) | %d of %d inputs; worst %.2f x (%s)%s | %s |" %
                     (within, compared, ratio, shape,
                      missed(["%s %.1f x" % (s, r) for r, s in sorted(ratios, reverse=True) if r > 2]),
                      verdict(within == compared)))
    lines.append("| smallest angle at least each valid peer's | %d of %d inputs%s | %s |" %
                 (angle_met, compared, missed(angle_missed), verdict(angle_met == compared)))
    lines.append("| mean shape quality at least each valid peer's | %d of %d inputs%s | %s |" %
                 (quality_met, compared, missed(quality_missed), verdict(quality_met == compared)))

    featured = [r for r in ours if r["shape"].startswith(("box-", "holed_box-"))]
    sharp = sum(int(r["sharp_edges"]) for r in featured if r["sharp_edges"].isdigit())
    kept = sum(int(r["sharp_kept"]) for r in featured if r["sharp_kept"].isdigit())
    lines.append("| all sharp edges of the box and holed box kept | %d of %d over %d outputs | %s |" %
                 (kept, sharp, len(featured), verdict(featured and kept == sharp)))

    big = [d for s, d in by_shape.items() if s.endswith("-1e6") and "pondrake" in d]
    rates, times, memory = [], [], []
    for d in big:
        r = d["pondrake"]
        seconds, n, kept_n = number(r["seconds"]), number(r["input_triangles"]), number(r["triangles"])
        if seconds and n and kept_n is not None:
            rates.append(((n - kept_n) / seconds, r["shape"]))
        peer_times = [number(d[p]["seconds"]) for p in PEERS
                      if p in d and d[p]["valid"] != "failed" and number(d[p]["seconds"])]
        if seconds and peer_times:
            times.append((seconds / min(peer_times), r["shape"]))
        if number(r["peak_kb"]) and n:
            memory.append((number(r["peak_kb"]) * 1024 / n, r["shape"]))
    if rates:
        rate, shape = min(rates)
        lines.append("| at least 10^5 triangles removed per second on the 10^6-triangle inputs | lowest %.3g /s (%s), wall time with file reading and writing | %s |" %
                     (rate, shape, verdict(rate >= 1e5)))
    if times:
        ratio, shape = max(times)
        lines.append("| time at most 2 x the fastest peer's on the 10^6-triangle inputs | worst %.2f x (%s) | %s |" %
                     (ratio, shape, verdict(ratio <= 2)))
    if memory:
        per, shape = max(memory)
        lines.append("| peak memory at most 1 kB per input triangle on the 10^6-triangle inputs | largest %.0f B (%s) | %s |" %
                     (per, shape, verdict(per <= 1024)))
    return "\n".join(lines)


def plot(rows, path):
    points = [(number(r["triangles"]), largest(r), r["decimator"]) for r in rows]
    points = [p for p in points if p[0] and p[1] is not None and p[1] > 0]
    width, height, left, bottom = 720, 480, 70, 50
    if not points:
        open(path, "w").write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d"/>\n' % (width, height))
        return
    xs = [math.log10(p[0]) for p in points]
    ys = [math.log10(p[1]) for p in points]
    x0, x1 = math.floor(min(xs)), math.ceil(max(xs))
    y0, y1 = math.floor(min(ys)), math.ceil(max(ys))
    x1, y1 = max(x1, x0 + 1), max(y1, y0 + 1)

    def at(x, y):
        return (left + (x - x0) / (x1 - x0) * (width - left - 20),
                height - bottom - (y - y0) / (y1 - y0) * (height - bottom - 20))

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="12">' %
           (width, height), '<rect width="100%" height="100%" fill="white"/>']
    for e in range(x0, x1 + 1):
        x, _ = at(e, y0)
        out.append('<line x1="%.1f" y1="20" x2="%.1f" y2="%d" stroke="#ddd"/>' % (x, x, height - bottom))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">1e%d</text>' % (x, height - bottom + 16, e))
    for e in range(y0, y1 + 1):
        _, y = at(x0, e)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (left, y, width - 20, y))
        out.append('<text x="%d" y="%.1f" text-anchor="end">1e%d</text>' % (left - 6, y + 4, e))
    out.append('<text x="%d" y="%d" text-anchor="middle">triangles kept</text>' % ((width + left) // 2, height - 12))
    out.append('<text x="16" y="%d" transform="rotate(-90 16 %d)" text-anchor="middle">largest distance, %% of the diagonal</text>' %
               ((height - bottom) // 2, (height - bottom) // 2))
    for (n, d, who), x, y in zip(points, xs, ys):
        px, py = at(x, y)
        out.append('<circle cx="%.1f" cy="%.1f" r="3.5" fill="%s" fill-opacity="0.8"><title>%s %d %.4f</title></circle>' %
                   (px, py, COLOURS.get(who, "black"), who, n, d))
    for k, who in enumerate(w for w in OURS + PEERS if any(p[2] == w for p in points)):
        out.append('<circle cx="%d" cy="%d" r="4" fill="%s"/><text x="%d" y="%d">%s</text>' %
                   (width - 130, 30 + 16 * k, COLOURS[who], width - 120, 34 + 16 * k, who))
    out.append("</svg>")
    open(path, "w").write("\n".join(out) + "\n")


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
    print(targets(rows, float(sys.argv[2])))
    plot(rows, sys.argv[3] + "/decimation.svg")


if __name__ == "__main__":
    main()
