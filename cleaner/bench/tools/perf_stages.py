#!/usr/bin/env python3
"""The cleaner's time by stage from a perf recording with call graphs.

    perf record -F 400 --call-graph dwarf,32768 -o run.data qv-clean --quiet IN OUT ...
    perf script -i run.data -F ip,sym | perf_stages.py [FREQUENCY]

For each anchor function (the driver's run, the collision step, the local
repairs, the rebuilds, the program's main), the samples under each of the
functions it calls, as a share of all samples and as seconds of CPU at the
sampling FREQUENCY (400 unless given). A sample counts once per anchor, under
the first frame below it that is not inlined glue."""

import collections
import re
import sys

ANCHORS = ["Stl_Bool::clean", "detectColision", "Stl_Bool::fixLocalDefaults", "Stl_Bool::rebuildMesh", "main"]


def symbol(line):
    parts = line.strip().split(" ", 1)
    if len(parts) != 2:
        return None
    sym = re.sub(r"\+0x[0-9a-f]+", "", parts[1])
    sym = re.sub(r" \(.*\)$", "", sym)
    return sym if sym.startswith("(anonymous") else re.sub(r"\(.*", "", sym)


def main():
    frequency = float(sys.argv[1]) if len(sys.argv) > 1 else 400.0
    counts = {a: collections.Counter() for a in ANCHORS}
    total = 0
    stack = []

    def flush():
        nonlocal total
        if not stack:
            return
        total += 1
        frames = stack[::-1]  # the root first
        for a in ANCHORS:
            if a in frames:
                i = frames.index(a)
                below = next((f for f in frames[i + 1:] if f != "operator"), "(self)")
                counts[a][below] += 1

    for line in sys.stdin:
        if not line.strip():
            flush()
            stack = []
        elif line[0] in " \t":
            s = symbol(line)
            if s:
                stack.append(s)
    flush()
    if total == 0:
        print("perf_stages.py: no sample read", file=sys.stderr)
        return 1
    for a in ANCHORS:
        n = sum(counts[a].values())
        if not n:
            continue
        print(f"== {a}: {100 * n / total:.1f} % {n / frequency:.2f} s")
        for k, v in counts[a].most_common(16):
            if 1000 * v >= 3 * total:
                print(f"   {100 * v / total:5.1f} % {v / frequency:6.2f} s  {k}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
