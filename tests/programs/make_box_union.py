#!/usr/bin/env python3
"""Writes the surface of the union of axis-aligned boxes, one closed solid,
as a .mesh: the boxes' coordinates cut space into a grid of cells, and the
sides between a cell inside some box and one inside none are written as
two triangles each, looking out of the solid, tag 1. Boxes may overlap and
stand on each other; their corners need not lie on any grid.

  make_box_union.py OUT.mesh X0,Y0,Z0,X1,Y1,Z1 ..."""

import sys

from make_blocks import side_corners


def main():
    out = sys.argv[1]
    boxes = [tuple(float(x) for x in b.split(",")) for b in sys.argv[2:]]
    cuts = [sorted({b[a] for b in boxes} | {b[a + 3] for b in boxes}) for a in range(3)]
    n = [len(c) - 1 for c in cuts]

    def inside(cell):
        middle = [(cuts[a][cell[a]] + cuts[a][cell[a] + 1]) / 2 for a in range(3)]
        return any(all(b[a] < middle[a] < b[a + 3] for a in range(3)) for b in boxes)

    solid = {(i, j, k) for i in range(n[0]) for j in range(n[1]) for k in range(n[2]) if inside((i, j, k))}
    vertices, triangles = {}, []

    def vertex(index):
        p = tuple(cuts[a][index[a]] for a in range(3))
        if p not in vertices:
            vertices[p] = len(vertices) + 1
        return vertices[p]

    for cell in sorted(solid):
        for axis in range(3):
            for step in (-1, 1):
                other = list(cell)
                other[axis] += step
                if tuple(other) in solid:
                    continue
                # The side between the cells, looking out of the solid.
                ring = [vertex(p) for p in side_corners(cell, axis, step)]
                if step < 0:
                    ring.reverse()
                triangles.append((ring[0], ring[1], ring[2]))
                triangles.append((ring[0], ring[2], ring[3]))
    with open(out, "w") as f:
        f.write("MeshVersionFormatted 2\n\nDimension 3\n\nVertices\n%d\n" % len(vertices))
        for p, _ in sorted(vertices.items(), key=lambda e: e[1]):
            f.write("%.17g %.17g %.17g 0\n" % p)
        f.write("\nTriangles\n%d\n" % len(triangles))
        for t in triangles:
            f.write("%d %d %d 1\n" % t)
        f.write("\nEnd\n")


if __name__ == "__main__":
    main()
