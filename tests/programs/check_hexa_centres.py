#!/usr/bin/env python3
"""Checks where the hexahedra of a .mesh lie against the closed shells of
the surface they fill, read and measured here alone (no code of the
meshers): each shell the triangles of one reference, each hexahedron's
centre (the mean of its corners) inside the shell of its own region and
of no other. A region's shell is the one that holds most of its centres.
For solids side by side or touching (no shell inside another).
A point is inside a shell when a ray from it crosses the shell an odd
number of times (a skew ray, taken again along a second one where it
passes within a hair of a triangle's edge).

  check_hexa_centres.py SURFACE.mesh HEXA.mesh

Prints one line; exits 1 when a centre lies outside every shell or in
another region's."""

import sys
from collections import defaultdict

from mesh_text import cross, dot, read_sections, sub

RAYS = ((0.8506508083520399, 0.5257311121191336, 0.0174532925199433),
        (-0.3141592653589793, 0.8090169943749474, 0.4971844555217912))


class Shell:
    """The triangles of one shell, projected across each ray into a grid."""

    def __init__(self, triangles, lo, hi):
        self.rays = []
        for d in RAYS:
            n = dot(d, d) ** 0.5
            d = (d[0] / n, d[1] / n, d[2] / n)
            u = cross(d, (0.0, 0.0, 1.0) if abs(d[2]) < 0.9 else (1.0, 0.0, 0.0))
            n = dot(u, u) ** 0.5
            u = (u[0] / n, u[1] / n, u[2] / n)
            v = cross(d, u)
            flat = [tuple((dot(p, u), dot(p, v), dot(p, d)) for p in t) for t in triangles]
            size = max(sum((hi[k] - lo[k]) ** 2 for k in range(3)) ** 0.5, 1e-300)
            cell = size / max(4, int(len(flat) ** 0.5))
            grid = defaultdict(list)
            for f in flat:
                a = [int(min(q[k] for q in f) // cell) for k in range(2)]
                b = [int(max(q[k] for q in f) // cell) for k in range(2)]
                for i in range(a[0], b[0] + 1):
                    for j in range(a[1], b[1] + 1):
                        grid[(i, j)].append(f)
            self.rays.append((u, v, d, cell, grid, 1e-10 * size))

    def holds(self, p):
        for u, v, d, cell, grid, hair in self.rays:
            x, y, z = dot(p, u), dot(p, v), dot(p, d)
            odd, clear = False, True
            for a, b, c in grid.get((int(x // cell), int(y // cell)), ()):
                area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
                if area == 0:
                    continue
                w0 = ((b[0] - x) * (c[1] - y) - (b[1] - y) * (c[0] - x)) / area
                w1 = ((c[0] - x) * (a[1] - y) - (c[1] - y) * (a[0] - x)) / area
                w2 = 1 - w0 - w1
                if min(w0, w1, w2) < -1e-12:
                    continue
                if min(w0, w1, w2) < 1e-9 * (1 + abs(area)):
                    clear = False
                    break
                if w0 * a[2] + w1 * b[2] + w2 * c[2] > z + hair:
                    odd = not odd
            if clear:
                return odd
        return odd


def main():
    if len(sys.argv) != 3:
        print("usage: check_hexa_centres.py SURFACE.mesh HEXA.mesh")
        sys.exit(2)
    surface = read_sections(sys.argv[1], ("Vertices", "Triangles"))
    mesh = read_sections(sys.argv[2], ("Vertices", "Hexahedra"))
    sxyz, xyz, hexes = surface["Vertices"], mesh["Vertices"], mesh["Hexahedra"]
    if not hexes:
        print("fault: no hexahedra")
        sys.exit(1)
    lo = [min(p[k] for p in sxyz) for k in range(3)]
    hi = [max(p[k] for p in sxyz) for k in range(3)]
    by_ref = defaultdict(list)
    for a, b, c, ref in surface["Triangles"]:
        by_ref[ref].append((sxyz[a - 1], sxyz[b - 1], sxyz[c - 1]))
    shells = {ref: Shell(t, lo, hi) for ref, t in sorted(by_ref.items())}
    held = defaultdict(lambda: defaultdict(int))  # region -> shell -> centres
    inside = []
    for h in hexes:
        corners = [xyz[i - 1] for i in h[:8]]
        c = tuple(sum(q[k] for q in corners) / 8 for k in range(3))
        refs = [ref for ref, s in shells.items() if s.holds(c)]
        inside.append(refs)
        for ref in refs:
            held[h[8]][ref] += 1
    own = {region: max(counts, key=counts.get) for region, counts in held.items()}
    outside = sum(1 for refs in inside if not refs)
    astray = sum(1 for h, refs in zip(hexes, inside) if refs and refs != [own.get(h[8])])
    line = "%d hexahedra, %d with their centre outside every shell, %d in another region's shell" % (
        len(hexes), outside, astray)
    if outside or astray:
        print("fault: " + line)
        sys.exit(1)
    print("ok: " + line)


if __name__ == "__main__":
    main()
