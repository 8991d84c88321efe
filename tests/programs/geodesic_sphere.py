#!/usr/bin/env python3
"""Prints a closed, outward unit sphere (.mesh text): each face of an
icosahedron cut into N * N triangles, its points pushed onto the sphere;
20 * N * N triangles of nearly even size (N = 52: 54,080).
  geodesic_sphere.py N"""
import math
import sys

n = int(sys.argv[1])
g = (1 + 5 ** 0.5) / 2
corners = [(-1, g, 0), (1, g, 0), (-1, -g, 0), (1, -g, 0), (0, -1, g), (0, 1, g),
           (0, -1, -g), (0, 1, -g), (g, 0, -1), (g, 0, 1), (-g, 0, -1), (-g, 0, 1)]
faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
         (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
         (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
points, index = [], {}


def point(a, b, c, i, j):
    """The point of weights i, j and n - i - j on a, b and c, on the sphere;
    one number per place, whichever face reaches it."""
    k = n - i - j
    p = [(i * a[d] + j * b[d] + k * c[d]) / n for d in range(3)]
    r = math.sqrt(sum(x * x for x in p))
    p = tuple(x / r for x in p)
    key = tuple(round(x, 9) for x in p)
    if key not in index:
        index[key] = len(points) + 1
        points.append(p)
    return index[key]


triangles = []
for fa, fb, fc in faces:
    a, b, c = corners[fa], corners[fb], corners[fc]
    at = {(i, j): point(a, b, c, i, j) for i in range(n + 1) for j in range(n + 1 - i)}
    for i in range(n):
        for j in range(n - i):
            triangles.append((at[i, j], at[i + 1, j], at[i, j + 1]))
            if i + j < n - 1:
                triangles.append((at[i + 1, j], at[i + 1, j + 1], at[i, j + 1]))
out = ["MeshVersionFormatted 2", "Dimension 3", "Vertices", str(len(points))]
out += ["%.12g %.12g %.12g 0" % p for p in points]
out += ["Triangles", str(len(triangles))]
out += ["%d %d %d 0" % t for t in triangles]
out.append("End")
print("\n".join(out))
