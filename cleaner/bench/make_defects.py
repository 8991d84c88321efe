#!/usr/bin/env python3
"""Generated defective surfaces with known answers, for the cleaner's
side-by-side bench: an icosphere (radius 1) damaged in one way per file,
written as a binary STL soup (every facet with its own three vertices),
with the intact shape beside it as the reference.

    make_defects.py OUTDIR LEVEL[:DEFECT,...] | torus:TRIANGLES | uv:TRIANGLES | copies:COUNT ...

Writes OUTDIR/<defect>-<level>.stl and OUTDIR/<defect>-<level>.ref.stl, and
prints one line per file: name, triangles, the reference volume ("-" when
it has none). torus:N adds torus-soup-N, a clean soup of a torus (radii 1
and 0.5) of exactly N triangles (N = 2 m k, the m segments round the axis
the divisor of N / 2 nearest the square root of N), every triangle well
shaped: a surface with nothing to repair. uv:N adds uv-soup-N, a clean soup of a latitude-longitude
sphere of exactly N triangles (N = 2 m (k - 1) for m segments and k
stacks, the segments about twice the stacks); copies:N adds copies-N, N
copies of one triangle (its reference: the triangle once). needles:N adds
torus-needles-N, the torus soup of N triangles with 1 % of them (at random)
each split into three needles at a point a thousandth of the way from the
middle of one edge to the opposite corner, and 0.5 % more triangles that are
copies of others with their third corner moved onto the edge between the
other two, three tenths of the way from the second (zero area, three
distinct points); dupflip:N adds
torus-dupflip-N, the torus soup of N triangles with 2 % of them (at random)
written once more, turned the other way; holes:N adds torus-holes-N, the
torus soup of N triangles with 1 % of them (at random) left out: holes of
one triangle, or a few where left-out triangles touch. holes:N:SEED draws
with that seed (torus-holes-N-sSEED). part:FILE.mesh:SPLITS[:SEED] adds
NAME-splitSPLITS-holes, the triangles of a closed surface in Medit format
each split into four by its edges' midpoints SPLITS times, with 1 % of the
result left out the same way (its reference: the split surface). The file keeps the torus's order:
needles stand where their triangle stood, an added facet right after the
triangle it was made from. Both have the clean torus as
their reference; each draws from its own seed, so adding one leaves the
other files as they were."""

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


def torus(triangles):
    """Corners of a torus of radii 1 and 0.5 with exactly `triangles`
    triangles (an even number), as (n, 3, 3), outward."""
    half = triangles // 2  # m k
    m = min((d for d in range(1, half + 1) if half % d == 0), key=lambda d: abs(d * d - triangles))
    k = half // m
    u = 2 * np.pi * np.arange(m) / m
    v = 2 * np.pi * np.arange(k) / k
    uu, vv = np.meshgrid(u, v, indexing="ij")
    r = 1 + 0.5 * np.cos(vv)
    p = np.stack([r * np.cos(uu), r * np.sin(uu), 0.5 * np.sin(vv)], -1)  # (m, k, 3)
    a = p
    b = np.roll(p, -1, axis=0)
    c = np.roll(b, -1, axis=1)
    d = np.roll(p, -1, axis=1)
    tri = np.concatenate([np.stack([a, b, c], 2).reshape(-1, 3, 3), np.stack([a, c, d], 2).reshape(-1, 3, 3)])
    return tri


def uv_sphere(triangles):
    """Corners of a latitude-longitude sphere of radius 1 with exactly
    `triangles` triangles (an even number), as (n, 3, 3), outward."""
    half = triangles // 2  # m (k - 1)
    m = 2
    for d in range(2, half + 1):  # the divisor closest to twice the stacks
        if half % d == 0 and d * d <= 2 * half:
            m = d
    k = half // m + 1
    th = np.linspace(0, np.pi, k + 1)
    ph = np.linspace(0, 2 * np.pi, m + 1)[:-1]
    ring = lambda i: np.stack([np.sin(th[i]) * np.cos(ph), np.sin(th[i]) * np.sin(ph),
                               np.full(m, np.cos(th[i]))], 1)
    nxt = np.roll(np.arange(m), -1)
    out = []
    top, bottom = np.array([0.0, 0.0, 1.0]), np.array([0.0, 0.0, -1.0])
    r1 = ring(1)
    out.append(np.stack([np.broadcast_to(top, r1.shape), r1, r1[nxt]], 1))
    for i in range(1, k - 1):
        a, b = ring(i), ring(i + 1)
        out.append(np.stack([a, b, b[nxt]], 1))
        out.append(np.stack([a, b[nxt], a[nxt]], 1))
    rl = ring(k - 1)
    out.append(np.stack([rl, np.broadcast_to(bottom, rl.shape), rl[nxt]], 1))
    return np.concatenate(out)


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


def read_medit(path):
    """Points and triangles (0-based) of a Medit .mesh surface, each
    quadrilateral as two triangles."""
    words = open(path).read().split()
    pts, tris, i = np.zeros((0, 3)), [], 0
    while i < len(words):
        w = words[i]
        if w == "Vertices":
            n = int(words[i + 1])
            v = np.array(words[i + 2:i + 2 + 4 * n], float).reshape(n, 4)
            pts, i = v[:, :3], i + 2 + 4 * n
        elif w in ("Triangles", "Quadrilaterals"):
            k = 3 if w == "Triangles" else 4
            n = int(words[i + 1])
            e = np.array(words[i + 2:i + 2 + (k + 1) * n], np.int64).reshape(n, k + 1)[:, :k] - 1
            tris += [e] if k == 3 else [e[:, [0, 1, 2]], e[:, [2, 3, 0]]]
            i += 2 + (k + 1) * n
        else:
            i += 1
    return pts, np.concatenate(tris) if tris else np.zeros((0, 3), np.int64)


def split4(p, f):
    """Each triangle into four by its edges' midpoints, shared between neighbours."""
    e = np.concatenate([f[:, [0, 1]], f[:, [1, 2]], f[:, [2, 0]]])
    key = np.sort(e, axis=1)
    uniq, inv = np.unique(key, axis=0, return_inverse=True)
    inv = inv.reshape(-1)
    mid = len(p) + inv.reshape(3, -1).T  # (n, 3): ab, bc, ca
    p = np.concatenate([p, 0.5 * (p[uniq[:, 0]] + p[uniq[:, 1]])])
    a, b, c = f[:, 0], f[:, 1], f[:, 2]
    ab, bc, ca = mid[:, 0], mid[:, 1], mid[:, 2]
    f = np.concatenate([np.stack([a, ab, ca], 1), np.stack([b, bc, ab], 1), np.stack([c, ca, bc], 1),
                        np.stack([ab, bc, ca], 1)])
    return p, f


def holed(tri, seed):
    """tri with 1 % of its triangles left out at random."""
    keep = np.random.default_rng(seed).random(len(tri)) >= 0.01
    return tri[keep]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(12345)
    for arg in sys.argv[2:]:
        if arg.startswith(("needles:", "dupflip:")):
            kind, _, count = arg.partition(":")
            count = int(count)
            tri = torus(count)
            n = len(tri)
            local = np.random.default_rng(count + (1 if kind == "needles" else 2))
            # Each damaged facet stands where its triangle stood, an added one
            # right after the triangle it was made from.
            slots = [[t] for t in tri]
            if kind == "needles":
                for i in np.flatnonzero(local.random(n) < 0.01):
                    a, b, c = tri[i]
                    q = 0.5 * (a + b) + 1e-3 * (c - 0.5 * (a + b))
                    slots[i] = [np.array([a, b, q]), np.array([b, c, q]), np.array([c, a, q])]
                for i in local.choice(n, n // 200, replace=False):
                    a, b, _ = tri[i]
                    slots[i].append(np.array([a, b, 0.3 * a + 0.7 * b]))
            else:
                for i in local.choice(n, n // 50, replace=False):
                    slots[i].append(tri[i][::-1].copy())
            out_tri = np.array([t for slot in slots for t in slot])
            name = f"torus-{kind}-{count}"
            write_stl(os.path.join(out, name + ".stl"), out_tri)
            write_stl(os.path.join(out, name + ".ref.stl"), tri)
            print(f"{name}\t{len(out_tri)}\t{volume(tri)}")
            continue
        if arg.startswith(("holes:", "part:")):
            # holes:N[:SEED] or part:FILE.mesh:SPLITS[:SEED]
            parts = arg.split(":")
            if parts[0] == "holes":
                tri, given = torus(int(parts[1])), parts[2:]
                name = f"torus-holes-{parts[1]}"
            else:
                p, f = read_medit(parts[1])
                for _ in range(int(parts[2])):
                    p, f = split4(p, f)
                tri, given = corners(p, f), parts[3:]
                name = f"{os.path.splitext(os.path.basename(parts[1]))[0]}-split{parts[2]}-holes"
            seed = int(given[0]) if given else len(tri) + 3
            name += f"-s{given[0]}" if given else ""
            out_tri = holed(tri, seed)
            write_stl(os.path.join(out, name + ".stl"), out_tri)
            write_stl(os.path.join(out, name + ".ref.stl"), tri)
            print(f"{name}\t{len(out_tri)}\t{volume(tri)}")
            continue
        if arg.startswith(("torus:", "uv:", "copies:")):
            kind, _, count = arg.partition(":")
            count = int(count)
            if kind == "torus":
                tri = torus(count)
                name, ref, v = f"torus-soup-{count}", tri, volume(tri)
            elif kind == "uv":
                tri = uv_sphere(count)
                name, ref, v = f"uv-soup-{count}", tri, volume(tri)
            else:
                one = np.array([[[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]])
                tri, name, ref, v = np.repeat(one, count, axis=0), f"copies-{count}", one, None
            write_stl(os.path.join(out, name + ".stl"), tri)
            write_stl(os.path.join(out, name + ".ref.stl"), ref)
            print(f"{name}\t{len(tri)}\t{v if v is not None else '-'}")
            continue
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
