#!/usr/bin/env python3
"""Tags each plain side of a closed triangle surface: the triangles joined
across edges whose corners all lie in one plane (within 1e-9 of the
bounding-box diagonal) become one side, tagged 1, 2, ... in the order of
their first triangle. Writes the surface with those tags and prints a line
per side: "TAG TRIANGLES AREA".

  tag_planar_sides.py SURFACE.mesh OUT.mesh"""

import math
import sys
from collections import defaultdict

from mesh_text import cross, dot, read_sections, sub


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    mesh = read_sections(sys.argv[1], ["Vertices", "Triangles"])
    xyz, tri = mesh["Vertices"], [t[:3] for t in mesh["Triangles"]]
    lo = [min(p[a] for p in xyz) for a in range(3)]
    hi = [max(p[a] for p in xyz) for a in range(3)]
    reach = 1e-9 * math.dist(lo, hi)
    edges = defaultdict(list)
    for i, t in enumerate(tri):
        for j in range(3):
            edges[frozenset((t[j], t[(j + 1) % 3]))].append(i)
    tag = [0] * len(tri)
    sides = []
    for seed in range(len(tri)):
        if tag[seed]:
            continue
        a, b, c = (xyz[v - 1] for v in tri[seed])
        n = cross(sub(b, a), sub(c, a))
        length = math.sqrt(dot(n, n))
        n = (n[0] / length, n[1] / length, n[2] / length) if length > 0 else (0, 0, 0)
        side = len(sides) + 1
        tag[seed] = side
        stack, count, area = [seed], 0, 0.0
        while stack:
            f = stack.pop()
            count += 1
            p, q, r = (xyz[v - 1] for v in tri[f])
            m = cross(sub(q, p), sub(r, p))
            area += 0.5 * math.sqrt(dot(m, m))
            for j in range(3):
                for g in edges[frozenset((tri[f][j], tri[f][(j + 1) % 3]))]:
                    if tag[g] or length == 0:
                        continue
                    if all(abs(dot(sub(xyz[v - 1], a), n)) <= reach for v in tri[g]):
                        tag[g] = side
                        stack.append(g)
        sides.append((side, count, area))
    with open(sys.argv[2], "w") as out:
        out.write("MeshVersionFormatted 2\nDimension 3\nVertices\n%d\n" % len(xyz))
        out.writelines("%.17g %.17g %.17g 0\n" % p for p in xyz)
        out.write("Triangles\n%d\n" % len(tri))
        out.writelines("%d %d %d %d\n" % (t + (tag[i],)) for i, t in enumerate(tri))
        out.write("End\n")
    for s in sides:
        print("%d %d %.9g" % s)


if __name__ == "__main__":
    main()
