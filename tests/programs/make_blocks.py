#!/usr/bin/env python3
"""Writes the surface of axis-aligned blocks, which may share faces or
parts of them, as a .mesh: a grid of spacing H cut into triangles wherever
two sides (a block and the outside, or two blocks) meet, so that the
blocks' skins match where they touch; the faces look from the
higher-numbered side to the lower one (out of each block, into the outside),
each pair of sides its own tag, and one region record a block, tag k for
the k-th; --no-records leaves the records out.

  make_blocks.py [--no-records] OUT.mesh H [K=]X0,Y0,Z0,X1,Y1,Z1 ...

The corners must lie on the grid (multiples of H); later blocks must not
overlap earlier ones. K= makes a block part of the K-th solid (blocks of
one solid share no face of their own); without it a block is the next
solid. A solid's record seeds its first face in the order of the grid's
cells (x, then y, then z)."""

import sys


def side_corners(cell, axis, step):
    """The four corners (grid indices) of the side of CELL across AXIS
    towards STEP (-1 or +1), round the axis: looking out of the cell when
    STEP is +1, into it (to be turned) when -1."""
    base = list(cell)
    if step > 0:
        base[axis] += 1
    u, w = (axis + 1) % 3, (axis + 2) % 3
    ring = []
    for du, dw in ((0, 0), (1, 0), (1, 1), (0, 1)):
        p = list(base)
        p[u] += du
        p[w] += dw
        ring.append(tuple(p))
    return ring


def main():
    args = sys.argv[1:]
    records = args[0] != "--no-records"
    if not records:
        args = args[1:]
    out, h = args[0], float(args[1])
    blocks, solids = [], []
    for b in args[2:]:
        k, _, corners = b.rpartition("=")
        blocks.append(tuple(round(float(x) / h) for x in corners.split(",")))
        solids.append(int(k) if k else max(solids, default=0) + 1)
    label = {}
    for k, (x0, y0, z0, x1, y1, z1) in zip(solids, blocks):
        for i in range(x0, x1):
            for j in range(y0, y1):
                for m in range(z0, z1):
                    label[(i, j, m)] = k
    vertices, triangles, seeds = {}, [], {}
    tags = {}

    def vertex(p):
        if p not in vertices:
            vertices[p] = len(vertices) + 1
        return vertices[p]

    for (i, j, m), k in sorted(label.items()):
        for axis in range(3):
            for step in (-1, 1):
                n = [i, j, m]
                n[axis] += step
                other = label.get(tuple(n), 0)
                if other >= k:
                    continue  # the face is written from the higher side
                # The square between the cells, looking toward OTHER.
                ring = [vertex(p) for p in side_corners((i, j, m), axis, step)]
                if step < 0:
                    ring.reverse()
                tag = tags.setdefault((other, k), len(tags) + 1)
                triangles.append((ring[0], ring[1], ring[2], tag))
                triangles.append((ring[0], ring[2], ring[3], tag))
                # The block lies behind the face: side -1 of its seed.
                seeds.setdefault(k, len(triangles))
    with open(out, "w") as f:
        f.write("MeshVersionFormatted 2\n\nDimension 3\n\nVertices\n%d\n" % len(vertices))
        for p, _ in sorted(vertices.items(), key=lambda e: e[1]):
            f.write("%.17g %.17g %.17g 0\n" % (p[0] * h, p[1] * h, p[2] * h))
        f.write("\nTriangles\n%d\n" % len(triangles))
        for t in triangles:
            f.write("%d %d %d %d\n" % t)
        if records:
            f.write("\nSubDomainFromGeom\n%d\n" % len(seeds))
            for k in sorted(seeds):
                f.write("3 %d -1 %d\n" % (seeds[k], k))
        f.write("\nEnd\n")


if __name__ == "__main__":
    main()
