#!/usr/bin/env python3
"""Writes a closed surface of plain (planar) sides, each side tagged apart
(1, 2, ... in the order below), triangulated as CSG exports do: a side's
triangles join its corners only, with no vertex inside it.

  plain_sided_parts.py NAME OUT.mesh

NAME:
  bar_on_cube   a 30 cube with a 15 x 15 bar standing 5 out of its +x
                side: that side (tag 1) a square ring meeting the cube's
                sides convexly and the bar's concavely;
  recess_block  a 30 x 30 x 15 block with a 4 x 12 recess 12 deep in its
                top, 2 from its +x side; the bottom (tag 1) two triangles;
  polygon24     a prism 20 high over a regular 24-gon of radius 10: its
                first upright side (tag 1) meets the next ones at 165
                degrees, nearly in line;
  two_cubes     two 10 cubes 5 apart, with no region records: each
                cube's first side (tags 1 and 7) its first triangles;
  segment90     a prism 10 high over a 90-degree segment of a disc of
                radius 10 (32 facets and the chord): its bottom (tag 34) a
                fan of slivers from the arc's middle corner;
  segment60     the same, 2 high over a 60-degree segment."""

import math
import sys


def prism(corners, height):
    """A prism over a convex polygon (counter-clockwise seen from +z): its
    upright sides first, then the bottom and the top."""
    n = len(corners)
    points = [(x, y, 0.0) for x, y in corners] + [(x, y, height) for x, y in corners]
    faces = [[(i, (i + 1) % n, n + (i + 1) % n), (i, n + (i + 1) % n, n + i)] for i in range(n)]
    faces.append([(0, j + 1, j) for j in range(1, n - 1)])
    faces.append([(n, n + j, n + j + 1) for j in range(1, n - 1)])
    return points, faces


def ring(outer, inner):
    """The triangles of a ring between two loops of as many corners, both
    in the same turn, each inner corner facing its outer one."""
    n = len(outer)
    out = []
    for i in range(n):
        j = (i + 1) % n
        out += [(outer[i], outer[j], inner[j]), (outer[i], inner[j], inner[i])]
    return out


def box_points(lo, hi):
    """The 8 corners: index 4 z + 2 y + x, each 0 at lo and 1 at hi."""
    return [(hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2]) for i in range(8)]


def bar_on_cube():
    points = box_points((-15, -15, -15), (15, 15, 15))
    inner = [(15, -7.5, -7.5), (15, 7.5, -7.5), (15, 7.5, 7.5), (15, -7.5, 7.5)]
    end = [(20, y, z) for _, y, z in inner]
    points += inner + end
    ring_outer, ring_inner, cap = [1, 3, 7, 5], [8, 9, 10, 11], [12, 13, 14, 15]
    faces = [ring(ring_outer, ring_inner)]
    faces += [[(0, 2, 3), (0, 3, 1)], [(4, 5, 7), (4, 7, 6)], [(0, 1, 5), (0, 5, 4)], [(2, 6, 7), (2, 7, 3)],
              [(0, 4, 6), (0, 6, 2)]]
    for i in range(4):  # the bar's walls, looking out of it
        j = (i + 1) % 4
        faces.append([(ring_inner[i], cap[j], cap[i]), (ring_inner[i], ring_inner[j], cap[j])])
    faces.append([(cap[0], cap[1], cap[2]), (cap[0], cap[2], cap[3])])
    return points, faces


def recess_block():
    points = box_points((-15, -15, 0), (15, 15, 15))
    rim = [(9, -6, 15), (13, -6, 15), (13, 6, 15), (9, 6, 15)]
    floor = [(x, y, 3) for x, y, _ in rim]
    points += rim + floor
    top, rim_i, floor_i = [4, 5, 7, 6], [8, 9, 10, 11], [12, 13, 14, 15]
    faces = [[(0, 2, 3), (0, 3, 1)], ring(top, rim_i), [(0, 1, 5), (0, 5, 4)], [(1, 3, 7), (1, 7, 5)],
             [(3, 2, 6), (3, 6, 7)], [(2, 0, 4), (2, 4, 6)]]
    for i in range(4):  # the recess's walls, looking into it
        j = (i + 1) % 4
        faces.append([(rim_i[i], rim_i[j], floor_i[j]), (rim_i[i], floor_i[j], floor_i[i])])
    faces.append([(floor_i[0], floor_i[1], floor_i[2]), (floor_i[0], floor_i[2], floor_i[3])])
    return points, faces


def two_cubes():
    points, faces = [], []
    for x in (0, 15):
        base = len(points)
        points += box_points((x, 0, 0), (x + 10, 10, 10))
        faces += [[tuple(base + v for v in t) for t in face] for face in
                  ([(0, 2, 3), (0, 3, 1)], [(4, 5, 7), (4, 7, 6)], [(0, 1, 5), (0, 5, 4)], [(1, 3, 7), (1, 7, 5)],
                   [(3, 2, 6), (3, 6, 7)], [(2, 0, 4), (2, 4, 6)])]
    return points, faces


def disc_segment(degrees, height):
    """A prism over a segment of a faceted disc of radius 10 (32 facets
    and its chord), the corners listed from the arc's middle so that the
    bottom fans out from there."""
    arc = [math.radians(degrees) * (i / 32 - 0.5) for i in range(33)]
    corners = [(10 * math.cos(a), 10 * math.sin(a)) for a in arc]
    return prism(corners[16:] + corners[:16], height)


def polygon(n):
    return prism([(10 * math.cos(2 * math.pi * i / n), 10 * math.sin(2 * math.pi * i / n)) for i in range(n)], 20)


SHAPES = {"bar_on_cube": bar_on_cube, "recess_block": recess_block, "polygon24": lambda: polygon(24),
          "two_cubes": two_cubes, "segment90": lambda: disc_segment(90, 10),
          "segment60": lambda: disc_segment(60, 2)}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SHAPES:
        sys.exit(__doc__)
    points, faces = SHAPES[sys.argv[1]]()
    with open(sys.argv[2], "w") as out:
        out.write("MeshVersionFormatted 2\nDimension 3\nVertices\n%d\n" % len(points))
        out.writelines("%.17g %.17g %.17g 0\n" % p for p in points)
        out.write("Triangles\n%d\n" % sum(len(f) for f in faces))
        for tag, face in enumerate(faces, 1):
            out.writelines("%d %d %d %d\n" % (a + 1, b + 1, c + 1, tag) for a, b, c in face)
        out.write("End\n")


if __name__ == "__main__":
    main()
