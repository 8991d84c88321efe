#!/usr/bin/env python3
"""Generated defective surfaces with known answers, for the cleaner's
side-by-side bench: an icosphere (radius 1) damaged in one way per file,
written as a binary STL soup (every facet with its own three vertices),
with the intact shape beside it as the reference.

    make_defects.py OUTDIR LEVEL[:DEFECT,...] ...

Writes OUTDIR/<defect>-<level>.stl and OUTDIR/<defect>-<level>.ref.stl, and
prints one line per file: name, triangles, the reference volume ("-" when
it has none)."""

import math
import os
import struct
import sys

import numpy as np


def icosphere(level, centre=(0.0, 0.0, 0.0)):
    t = (1 + 5 ** 0.5) / 2
    v = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
         (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    f = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2), (10, 7, 6),
         (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10),
         (8, 6, 7), (9, 8, 1)]
    pts = [np.array(p, float) / np.linalg.norm(p) for p in v]
    for _ in range(level):
        mid = {}
        out = []

        def m(a, b):
            k = (a, b) if a < b else (b, a)
            if k not in mid:
                p = pts[a] + pts[b]
                pts.append(p / np.linalg.norm(p))
                mid[k] = len(pts) - 1
            return mid[k]

        for a, b, c in f:
            ab, bc, ca = m(a, b), m(b, c), m(c, a)
            out += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        f = out
    return np.array(pts) + np.array(centre), np.array(f, dtype=np.int64)


def corners(p, f):
    return p[f]  # (n, 3, 3)


def write_stl(path, tri):
    tri = np.asarray(tri, dtype=np.float32).reshape(-1, 3, 3)
    n = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0])
    ln = np.linalg.norm(n, axis=1)
    ln[ln == 0] = 1
    n = (n / ln[:, None]).astype(np.float32)
    rec = np.zeros(len(tri), dtype=[("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")])
    rec["n"], rec["v"] = n, tri
    with open(path, "wb") as out:
        out.write(b"quorvane cleaner bench".ljust(80, b" "))
        out.write(struct.pack("<I", len(tri)))
        out.write(rec.tobytes())


def volume(tri):
    tri = np.asarray(tri, float)
    return float(np.einsum("ij,ij->i", tri[:, 0], np.cross(tri[:, 1], tri[:, 2])).sum() / 6)


def patch(f, start, count):
    """count triangles grown from triangle start across shared edges."""
    by_edge = {}
    for i, t in enumerate(f):
        for k in range(3):
            by_edge.setdefault(tuple(sorted((t[k], t[(k + 1) % 3]))), []).append(i)
    chosen, queue = [], [start]
    seen = {start}
    while queue and len(chosen) < count:
        i = queue.pop(0)
        chosen.append(i)
        t = f[i]
        for k in range(3):
            for j in by_edge[tuple(sorted((t[k], t[(k + 1) % 3])))]:
                if j not in seen:
                    seen.add(j)
                    queue.append(j)
    return chosen


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(12345)
    for arg in sys.argv[2:]:
        level, _, only = arg.partition(":")
        level = int(level)
        only = set(only.split(",")) if only else None
        p, f = icosphere(level)
        tri = corners(p, f)
        n = len(tri)
        ref_volume = volume(tri)
        cases = {}
        cases["soup"] = (tri, ref_volume)
        flip = tri.copy()
        pick = rng.random(n) < 0.3
        flip[pick] = flip[pick][:, ::-1]
        cases["flipped"] = (flip, ref_volume)
        dup = rng.choice(n, max(1, n // 20), replace=False)
        zero = tri[rng.choice(n, max(1, n // 50), replace=False)].copy()
        zero[:, 2] = zero[:, 1]  # a repeated vertex: zero area
        cases["dups-zero"] = (np.concatenate([flip, tri[dup], zero]), ref_volume)
        cases["dup-shell"] = (np.concatenate([tri, tri]), ref_volume)
        cases["hole-1"] = (np.delete(tri, [n // 3], axis=0), ref_volume)
        # The fan of vertex 12, the first midpoint made: six triangles.
        fan = [i for i, t in enumerate(f) if 12 in t]
        cases["hole-6"] = (np.delete(tri, fan, axis=0), ref_volume)
        cases["hole-50"] = (np.delete(tri, patch(f, n // 2, 50), axis=0), ref_volume)
        # Two halves, the lower lowered by a gap of 0.001 (half the sewing tolerance of a unit model).
        low = tri[:, :, 2].mean(axis=1) < 0
        gap = tri.copy()
        gap[low, :, 2] -= 0.001
        cases["gap"] = (gap, ref_volume)
        # Needles: each triangle cut at a point very close to one edge.
        a, b, c = tri[:, 0], tri[:, 1], tri[:, 2]
        q = 0.5 * (a + b) + 1e-3 * (c - 0.5 * (a + b))
        cases["needles"] = (np.concatenate([np.stack([a, b, q], 1), np.stack([b, c, q], 1), np.stack([c, a, q], 1)]),
                            ref_volume)
        # Points on other triangles' edges: every fourth triangle split at the midpoint of one edge.
        split = np.arange(n) % 4 == 0
        m = 0.5 * (a + b)
        tj = np.concatenate([tri[~split], np.stack([a, m, c], 1)[split], np.stack([m, b, c], 1)[split]])
        cases["t-junctions"] = (tj, ref_volume)
        # A loose copy of a cap of 40 triangles lying on the sphere.
        cap = tri[patch(f, 0, 40)] * 1.0002
        cases["loose-cap"] = (np.concatenate([tri, cap]), ref_volume)
        # Two spheres crossing, centres 0.6 apart: no reference volume.
        p2, f2 = icosphere(level, (0.6, 0.0, 0.0))
        cases["crossing"] = (np.concatenate([tri, corners(p2, f2)]), None)
        for name, (t, v) in cases.items():
            if only is not None and name not in only:
                continue
            path = os.path.join(out, f"{name}-{level}")
            write_stl(path + ".stl", t)
            write_stl(path + ".ref.stl", tri if v is not None else t)
            print(f"{name}-{level}\t{len(t)}\t{v if v is not None else '-'}")


if __name__ == "__main__":
    main()
