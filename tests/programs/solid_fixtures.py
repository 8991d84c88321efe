#!/usr/bin/env python3
"""Writes the closed surfaces the separate-solids checks mesh (.mesh text,
no records):

  solid_fixtures.py balls OUT.mesh N X,Y,Z,R ...
      geodesic spheres of geodesic_sphere.py N (20 N^2 triangles each),
      each scaled by R and moved to X,Y,Z, the triangles of the k-th tagged
      k: the spheres' vertices all lie on their spheres, as a CAD ball's do;
  solid_fixtures.py heightfield OUT.mesh N LOW AMP
      a block over [-1, 1]^2 whose bottom (z = 0) is two triangles and whose
      top is N x N squares at z = LOW + AMP (1 + sin 3x cos 2y), its sides
      fans from the bottom corners: long thin triangles as a CSG tool
      writes them, and a bottom whose two triangles the tops' vertices come
      close to;
  solid_fixtures.py rod OUT.mesh N TILT
      a rod of radius 0.5 and length 5 (N sides, its axis in the x-z plane
      TILT degrees off z) among two unit cubes at opposite corners of a
      60 x 15 x 50 box, the rod tagged 1, the cubes 2 and 3; each end is a
      fan from its first corner, written first: the first triangle, the
      rod's seed, a sliver at the rim."""

import runpy
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def write(out, vertices, triangles):
    """The surface as text .mesh, triangles 1-based with their tags, by the
    writer of hexa-gap-surfaces.py."""
    writer = runpy.run_path(os.path.join(HERE, "hexa-gap-surfaces.py"), run_name="hexa_gap_surfaces")["write"]
    writer(out, vertices, [(a - 1, b - 1, c - 1, tag) for a, b, c, tag in triangles])


def balls(out, n, centres):
    text = subprocess.run([sys.executable, os.path.join(HERE, "geodesic_sphere.py"), str(n)], check=True,
                          capture_output=True, text=True).stdout.split("\n")

    def section(name):
        i = text.index(name)
        return [line.split() for line in text[i + 2:i + 2 + int(text[i + 1])]]

    sphere_v, sphere_t = section("Vertices"), section("Triangles")
    vertices, triangles = [], []
    for k, centre in enumerate(centres, start=1):
        x, y, z, r = map(float, centre.split(","))
        base = len(vertices)
        vertices += [(x + r * float(v[0]), y + r * float(v[1]), z + r * float(v[2])) for v in sphere_v]
        triangles += [(base + int(t[0]), base + int(t[1]), base + int(t[2]), k) for t in sphere_t]
    write(out, vertices, triangles)


def heightfield(out, n, low, amp):
    vertices, triangles = [], []

    def vertex(p):
        vertices.append(p)
        return len(vertices)

    corner = [vertex((-1, -1, 0)), vertex((1, -1, 0)), vertex((1, 1, 0)), vertex((-1, 1, 0))]
    top = {}
    for i in range(n + 1):
        for j in range(n + 1):
            x, y = -1 + 2 * i / n, -1 + 2 * j / n
            top[i, j] = vertex((x, y, low + amp * (1 + math.sin(3 * x) * math.cos(2 * y))))
    triangles += [(corner[0], corner[2], corner[1], 1), (corner[0], corner[3], corner[2], 1)]
    for i in range(n):
        for j in range(n):
            a, b, c, d = top[i, j], top[i + 1, j], top[i + 1, j + 1], top[i, j + 1]
            triangles += [(a, b, c, 1), (a, c, d, 1)]

    # A side over the bottom edge k0 -> k1, the top's boundary above it
    # from k0's end to k1's: a fan from each corner, met by one triangle.
    def side(k0, k1, above):
        m = len(above) // 2
        triangles.extend((k0, above[s + 1], above[s], 1) for s in range(m))
        triangles.append((k0, k1, above[m], 1))
        triangles.extend((k1, above[s + 1], above[s], 1) for s in range(m, len(above) - 1))

    side(corner[0], corner[1], [top[i, 0] for i in range(n + 1)])
    side(corner[1], corner[2], [top[n, j] for j in range(n + 1)])
    side(corner[2], corner[3], [top[i, n] for i in range(n, -1, -1)])
    side(corner[3], corner[0], [top[0, j] for j in range(n, -1, -1)])
    write(out, vertices, triangles)


def rod(out, n, tilt):
    t = math.radians(tilt)
    axis, across, centre = (math.sin(t), 0.0, -math.cos(t)), (math.cos(t), 0.0, math.sin(t)), (17.5, 0.0, -28.75)
    vertices, ends = [], []
    for end in (2.5, -2.5):
        ends.append(list(range(len(vertices) + 1, len(vertices) + n + 1)))
        for k in range(n):
            a = 2 * math.pi * k / n
            vertices.append(tuple(centre[i] + end * axis[i] + 0.5 * (math.cos(a) * across[i] + math.sin(a) * (i == 1))
                                  for i in range(3)))
    top, bottom = ends
    triangles = [(top[0], top[s + 1], top[s], 1) for s in range(1, n - 1)]
    triangles += [(bottom[0], bottom[s], bottom[s + 1], 1) for s in range(1, n - 1)]
    for k in range(n):
        j = (k + 1) % n
        triangles += [(top[k], bottom[j], bottom[k], 1), (top[k], top[j], bottom[j], 1)]
    for tag, lo in ((2, (-27.5, -7.5, -42.5)), (3, (31.5, 6.5, 6.5))):
        base = len(vertices)
        vertices += [tuple(lo[i] + ((m >> i) & 1) for i in range(3)) for m in range(8)]
        for a, b, c, d in ((0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)):
            triangles += [(base + a + 1, base + b + 1, base + c + 1, tag),
                          (base + a + 1, base + c + 1, base + d + 1, tag)]
    write(out, vertices, triangles)


def main():
    if len(sys.argv) >= 5 and sys.argv[1] == "balls":
        balls(sys.argv[2], int(sys.argv[3]), sys.argv[4:])
    elif len(sys.argv) == 6 and sys.argv[1] == "heightfield":
        heightfield(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]))
    elif len(sys.argv) == 5 and sys.argv[1] == "rod":
        rod(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
