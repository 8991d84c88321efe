#!/usr/bin/env python3
"""Checks a surface a mesher wrote in place of a volume mesh (the hexa
mesher's triangle_only) against the surface it was made from, read and
measured here alone (no code of the meshers):

- its triangles close up: no side of one triangle only;
- each of its vertices within REACH (a share of the input's
  bounding-box diagonal) of an input triangle, and each input
  triangle's centroid within REACH of one of its triangles;
- where both are manifold (every side of two triangles: no face
  between two regions, written once), the volume its triangles enclose
  within BOUND per cent of the input's.

  check_surface_result.py SURFACE.mesh RESULT.mesh [REACH [BOUND]]

Prints one line; exits 1 on the first fault found."""

import math
import sys
from collections import Counter

from check_volume_mesh import Near
from mesh_text import det, read_sections


def fail(text):
    print("fault: " + text)
    sys.exit(1)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    reach = float(sys.argv[3]) if len(sys.argv) > 3 else 0.01
    bound = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    keys = ("Vertices", "Triangles", "Quadrilaterals", "Tetrahedra", "Pyramids", "Prisms", "Hexahedra")
    surface = read_sections(sys.argv[1], keys[:2])
    result = read_sections(sys.argv[2], keys)
    elements = sum(len(result[k]) for k in keys[3:])
    if elements:
        fail("%d volume elements in a surface result" % elements)
    xyz, triangles = result["Vertices"], result["Triangles"]
    if not triangles:
        fail("no triangles")
    sides = Counter()
    for t in triangles:
        for j in range(3):
            a, b = t[j], t[(j + 1) % 3]
            sides[(min(a, b), max(a, b))] += 1
    single = sum(1 for n in sides.values() if n == 1)
    if single:
        fail("%d sides of one triangle only: the surface is not closed" % single)
    ins = surface["Vertices"]
    lo = [min(p[a] for p in ins) for a in range(3)]
    hi = [max(p[a] for p in ins) for a in range(3)]
    far = reach * math.dist(lo, hi)
    input_triangles = [tuple(ins[j - 1] for j in t[:3]) for t in surface["Triangles"]]
    on_input = Near(input_triangles, far)
    used = sorted({j for t in triangles for j in t[:3]})
    off = sum(1 for j in used if not on_input.near(xyz[j - 1]))
    if off:
        fail("%d of its %d vertices lie farther than %.3g from the input" % (off, len(used), far))
    written = Near([tuple(xyz[j - 1] for j in t[:3]) for t in triangles], far)
    missed = [n + 1 for n, tri in enumerate(input_triangles)
              if not written.near(tuple(sum(p[a] for p in tri) / 3 for a in range(3)))]
    if missed:
        fail("%d input triangles (the first %d) farther than %.3g from it" % (len(missed), missed[0], far))
    line = "ok: %d triangles, %d vertices" % (len(triangles), len(used))
    input_sides = Counter()
    for t in surface["Triangles"]:
        for j in range(3):
            a, b = t[j], t[(j + 1) % 3]
            input_sides[(min(a, b), max(a, b))] += 1
    if all(n == 2 for n in sides.values()) and all(n == 2 for n in input_sides.values()):
        enclosed = abs(sum(det(ins[a - 1], ins[b - 1], ins[c - 1]) for a, b, c, _ in surface["Triangles"]) / 6)
        got = abs(sum(det(xyz[a - 1], xyz[b - 1], xyz[c - 1]) for a, b, c, _ in triangles) / 6)
        if abs(got / enclosed - 1) * 100 > bound:
            fail("it encloses %.9g, not the input's %.9g within %g %%" % (got, enclosed, bound))
        line += ", enclosing %.6g of %.6g" % (got, enclosed)
    print(line)


if __name__ == "__main__":
    main()
