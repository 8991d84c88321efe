#!/usr/bin/env python3
"""Closed surfaces for qv-hexa-mesh's overlap checks, written as text .mesh
files into a folder:

- boxes-gap.mesh: two unit boxes whose facing sides lie 1e-3 apart
  (x = 1 and x = 1.001), each side two triangles;
- sphere-plate.mesh: a sphere of radius 1 (an icosahedron split four
  times) 1e-4 above a 3 x 3 x 0.5 plate;
- bumpy.mesh: one long closed surface, a shaft with knobbed ends and
  bumps deep enough to fold pockets (a bone-like scan), as a star-shaped
  map of a split icosahedron, so that it never crosses itself;
- torus-sphere.mesh: a torus (radii 1 and 0.3) touching a sphere of
  radius 0.5 near one point of its outer equator, sharing no point and
  never crossing it;
- femur.mesh: a thigh bone about 8 long, its shaft with a thin ridge
  down the back, a head on a neck at 125 degrees, a trochanter with a
  pocket by the neck, two condyles with a deep notch between them; the
  zero set of a distance-like function, split by marching tetrahedra
  (closed and free of crossings by construction), some 8,600 triangles;
- femur-hollows.mesh: the same bone with two round pockets opening to its
  back through narrow mouths.

  hexa-gap-surfaces.py FOLDER"""

import math
import os
import sys


def write(path, vertices, triangles):
    with open(path, "w") as f:
        f.write("MeshVersionFormatted 2\nDimension 3\nVertices\n%d\n" % len(vertices))
        for p in vertices:
            f.write("%.17g %.17g %.17g 1\n" % p)
        f.write("Triangles\n%d\n" % len(triangles))
        for t in triangles:
            f.write("%d %d %d %d\n" % (t[0] + 1, t[1] + 1, t[2] + 1, t[3]))
        f.write("End\n")


def merge(parts):
    vertices, triangles = [], []
    for vs, ts, ref in parts:
        base = len(vertices)
        vertices += vs
        triangles += [(a + base, b + base, c + base, ref) for a, b, c in ts]
    return vertices, triangles


def box(lo, hi, n=1):
    """An axis box, each side n x n squares of two triangles, outward."""
    index, vs, ts = {}, [], []

    def vertex(i, j, k):
        key = (i, j, k)
        if key not in index:
            index[key] = len(vs)
            vs.append(tuple(lo[d] + (hi[d] - lo[d]) * key[d] / n for d in range(3)))
        return index[key]

    for axis in range(3):
        u, w = (axis + 1) % 3, (axis + 2) % 3
        for side in (0, n):
            for a in range(n):
                for b in range(n):
                    quad = []
                    for da, db in ((0, 0), (1, 0), (1, 1), (0, 1)):
                        g = [0, 0, 0]
                        g[axis], g[u], g[w] = side, a + da, b + db
                        quad.append(vertex(*g))
                    if side == 0:
                        quad.reverse()
                    ts.append((quad[0], quad[1], quad[2]))
                    ts.append((quad[0], quad[2], quad[3]))
    return vs, ts


def icosphere(splits):
    """A unit sphere: the icosahedron's triangles split in four, outward."""
    g = (1 + 5 ** 0.5) / 2
    vs = [(-1, g, 0), (1, g, 0), (-1, -g, 0), (1, -g, 0), (0, -1, g), (0, 1, g), (0, -1, -g), (0, 1, -g),
          (g, 0, -1), (g, 0, 1), (-g, 0, -1), (-g, 0, 1)]
    vs = [tuple(c / math.sqrt(sum(x * x for x in p)) for c in p) for p in vs]
    ts = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
          (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5),
          (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(splits):
        middle, out = {}, []

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in middle:
                p = [(vs[a][d] + vs[b][d]) / 2 for d in range(3)]
                r = math.sqrt(sum(x * x for x in p))
                middle[key] = len(vs)
                vs.append(tuple(x / r for x in p))
            return middle[key]

        for a, b, c in ts:
            ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
            out += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        ts = out
    return vs, ts


def moved(vs, scale, shift):
    return [tuple(p[d] * scale + shift[d] for d in range(3)) for p in vs]


def torus(big, small, nu, nv):
    vs, ts = [], []
    for i in range(nu):
        a = 2 * math.pi * i / nu
        for j in range(nv):
            b = 2 * math.pi * j / nv
            r = big + small * math.cos(b)
            vs.append((r * math.cos(a), r * math.sin(a), small * math.sin(b)))
    for i in range(nu):
        for j in range(nv):
            p, q = i * nv + j, ((i + 1) % nu) * nv + j
            pn, qn = i * nv + (j + 1) % nv, ((i + 1) % nu) * nv + (j + 1) % nv
            ts += [(p, q, qn), (p, qn, pn)]
    return vs, ts


def bumpy(splits):
    """A bone-like shaft: the unit sphere stretched along x into a length of
    8, its middle pinched to a shaft, knobs at both ends and bumps over it,
    every point moved along its own ray from the axis, so the map stays
    one-to-one and the surface closed and free of crossings."""
    vs, ts = icosphere(splits)
    out = []
    for x, y, z in vs:
        t = x  # -1 .. 1 along the length
        shaft = 0.35 + 0.65 * abs(t) ** 6
        knob = 1 + 0.35 * math.cos(5 * math.atan2(z, y)) * abs(t) ** 4
        bumps = 1 + 0.12 * math.sin(11 * t + 3 * math.atan2(z, y)) * math.sin(7 * t)
        r = shaft * knob * bumps
        out.append((4 * t, y * r, z * r))
    return out, ts


def capsule(p, a, b, radius):
    """Distance-like: p to the segment ab, less radius(t) at its nearest t."""
    ab, ap = [b[d] - a[d] for d in range(3)], [p[d] - a[d] for d in range(3)]
    t = min(1.0, max(0.0, sum(ab[d] * ap[d] for d in range(3)) / sum(x * x for x in ab)))
    return math.dist(p, [a[d] + ab[d] * t for d in range(3)]) - radius(t)


def ellipsoid(p, c, s):
    return (math.sqrt(sum(((p[d] - c[d]) / s[d]) ** 2 for d in range(3))) - 1) * min(s)


def smooth_min(a, b, k):
    h = max(k - abs(a - b), 0.0) / k
    return min(a, b) - h * h * k / 4


def femur_inside(p, hollows=False):
    """Negative inside the bone, z along the shaft, y towards its back;
    with hollows, two round pockets opening to the back through narrow
    mouths, one above the notch, one under the trochanter."""
    x, y, z = p
    top = 7.4
    f = capsule(p, (0, 0, 1), (0, 0, top), lambda t: 0.42 + 0.35 * (1 - t) ** 6 + 0.3 * t ** 8)
    neck = math.radians(125)
    hx, hz = 1.6 * math.sin(neck), top - 1.6 * math.cos(neck)
    f = smooth_min(f, capsule(p, (0, 0, top - 0.2), (-0.85 * hx, 0, hz), lambda t: 0.33), 0.25)
    f = smooth_min(f, math.dist(p, (-hx, 0, hz)) - 0.62, 0.15)
    f = smooth_min(f, ellipsoid(p, (0.45, -0.05, top + 0.35), (0.35, 0.42, 0.6)), 0.12)
    f = smooth_min(f, capsule(p, (0, 0.4, 2), (0, 0.45, 6), lambda t: 0.1), 0.06)
    notch = 0.35
    for side in (-1, 1):
        f = smooth_min(f, ellipsoid(p, (side * (0.45 + notch / 2), 0.15, 0.75), (0.5, 0.85, 0.7)), 0.2)
    f = max(f, -capsule(p, (0, 1.5, 0.45), (0, -0.2, 0.54), lambda t: notch / 2))
    f = max(f, 0.25 - math.dist(p, (0.2, 0.35, top + 0.15)))
    if hollows:
        for c, r in (((0, 0.1, 0.9), 0.35), ((0.15, 0.1, 7), 0.28)):
            f = max(f, -min(math.dist(p, c) - r, capsule(p, c, (c[0], 1.4, c[2]), lambda t: 0.06)))
    return f


def marching_tetrahedra(inside, lo, hi, h):
    """The surface inside(p) = 0 over a grid of step h, each cube split
    into six tetrahedra round its diagonal (neighbours' splits agree, so
    the surface is closed), each triangle facing out."""
    n = [int(math.ceil((hi[d] - lo[d]) / h)) for d in range(3)]
    at = lambda g: tuple(lo[d] + g[d] * h for d in range(3))
    value = {}
    for i in range(n[0] + 1):
        for j in range(n[1] + 1):
            for k in range(n[2] + 1):
                value[(i, j, k)] = inside(at((i, j, k))) or 1e-12
    index, vs, ts = {}, [], []

    def cut(a, b):
        key = min(a, b), max(a, b)
        if key not in index:
            # Kept off the grid's points: no sliver of a triangle.
            t = min(0.97, max(0.03, value[a] / (value[a] - value[b])))
            pa, pb = at(a), at(b)
            index[key] = len(vs)
            vs.append(tuple(pa[d] + t * (pb[d] - pa[d]) for d in range(3)))
        return index[key]

    def emit(tri, inner, outer):
        a, b, c = (vs[x] for x in tri)
        u, w = [b[d] - a[d] for d in range(3)], [c[d] - a[d] for d in range(3)]
        normal = (u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0])
        pi, po = at(inner), at(outer)
        ts.append(tri if sum(normal[d] * (po[d] - pi[d]) for d in range(3)) > 0 else (tri[0], tri[2], tri[1]))

    orders = ((0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0))
    for i in range(n[0]):
        for j in range(n[1]):
            for k in range(n[2]):
                for order in orders:
                    tet = [(i, j, k)]
                    for axis in order:
                        g = list(tet[-1])
                        g[axis] += 1
                        tet.append(tuple(g))
                    ins = [g for g in tet if value[g] < 0]
                    out = [g for g in tet if value[g] >= 0]
                    if len(ins) in (1, 3):
                        one, rest = (ins[0], out) if len(ins) == 1 else (out[0], ins)
                        emit(tuple(cut(one, r) for r in rest), ins[0], out[0])
                    elif len(ins) == 2:
                        (a, b), (c, d) = ins, out
                        q = cut(a, c), cut(a, d), cut(b, d), cut(b, c)
                        emit((q[0], q[1], q[2]), a, c)
                        emit((q[0], q[2], q[3]), a, c)
    return vs, ts


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "boxes-gap.mesh"),
          *merge([box((0, 0, 0), (1, 1, 1)) + (1,), box((1.001, 0, 0), (2.001, 1, 1)) + (2,)]))
    ball = icosphere(4)
    write(os.path.join(folder, "sphere-plate.mesh"),
          *merge([(moved(ball[0], 1, (0, 0, 1.0001)), ball[1], 1),
                  box((-1.5, -1.5, -0.5), (1.5, 1.5, 0), 3) + (2,)]))
    write(os.path.join(folder, "bumpy.mesh"), *merge([bumpy(5) + (1,)]))
    # Turned about z so that no corner of the sphere lands on the torus's
    # (the two would share a point), then moved to touch x = 1.3, the outer
    # equator's reach.
    small = icosphere(3)
    turn = 0.07
    ball = [(0.5 * (p[0] * math.cos(turn) - p[1] * math.sin(turn)),
             0.5 * (p[0] * math.sin(turn) + p[1] * math.cos(turn)), 0.5 * p[2]) for p in small[0]]
    reach = 1.3 - min(p[0] for p in ball)
    write(os.path.join(folder, "torus-sphere.mesh"),
          *merge([torus(1, 0.3, 64, 24) + (1,), (moved(ball, 1, (reach, 0, 0)), small[1], 2)]))
    write(os.path.join(folder, "femur.mesh"),
          *merge([marching_tetrahedra(femur_inside, (-2.6, -1.4, -0.4), (1.4, 1.6, 8.9), 0.2) + (1,)]))
    write(os.path.join(folder, "femur-hollows.mesh"),
          *merge([marching_tetrahedra(lambda p: femur_inside(p, True), (-2.6, -1.4, -0.4), (1.4, 1.6, 8.9), 0.2)
                  + (1,)]))


if __name__ == "__main__":
    main()
