#!/usr/bin/env python3
"""Checks that no hexahedron of a .mesh folds anywhere inside, read and
measured here alone (no code of the meshers):

- the Jacobian determinant of each hexahedron's trilinear map, a
  polynomial of degree 2 in each of u, v, w, is written by its 27 Bezier
  coefficients; all of them positive prove it positive everywhere. A
  hexahedron with one that is not is sampled on an N^3 lattice (21 unless
  told; faces, edges and corners included), its values taken from those
  at the 27 points of {0, 1/2, 1}^3, and one whose sample is 0 or less
  folds;
- no boundary face (a hexahedron's side with no hexahedron of its own
  region behind it) folded on itself: under one of its two splits into
  triangles along a diagonal, the two triangles in one plane (to rounding)
  and on the same side of the diagonal, overlapping (a planar quadrangle
  with a reflex corner, a dart, or with crossing sides).

  check_hexa_folds.py HEXA.mesh [N]

Prints one line (a folded hexahedron's worst sample against its largest);
exits 1 on the faults found."""

import sys
from collections import defaultdict

from mesh_text import cross, det, dot, read_sections, sub

# Sides of a hexahedron (corners 0-3 below, 4-7 above), outward.
SIDES = ((0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7))
# Corner k at (u, v, w).
AT = ((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1))
# A Bernstein coefficient's weight by power: a middle power takes two terms.
HALF = (1.0, 0.5, 1.0)


def lattice_values(p):
    """J at (i/2, j/2, k/2), i, j, k in 0..2, as f[i][j][k]: the three
    partial derivatives are bilinear in the two other variables, the mean
    of their edges on the half lattice."""
    def at(i, j, k):
        return p[AT.index((i, j, k))]

    def edges(axis):
        g = {}
        for a in (0, 1):
            for b in (0, 1):
                lo, hi = [a, b], [a, b]
                lo.insert(axis, 0)
                hi.insert(axis, 1)
                g[(2 * a, 2 * b)] = sub(at(*hi), at(*lo))
        for a in range(3):
            for b in range(3):
                if (a, b) not in g:
                    around = [g[(x, y)] for x in ((0, 2) if a == 1 else (a,)) for y in ((0, 2) if b == 1 else (b,))]
                    g[(a, b)] = tuple(sum(e[d] for e in around) / len(around) for d in range(3))
        return g
    du, dv, dw = edges(0), edges(1), edges(2)
    return [[[det(du[(j, k)], dv[(i, k)], dw[(i, j)]) for k in range(3)] for j in range(3)] for i in range(3)]


def net_minimum(p):
    """The smallest Bezier coefficient of J, straight from the corners:
    det(Xu, Xv, Xw) with each derivative linear in each of the two other
    variables, the 64 products of their edges each landing on one
    coefficient, at half weight for a middle power of each variable."""
    (x0, y0, z0), (x1, y1, z1), (x2, y2, z2), (x3, y3, z3), (x4, y4, z4), (x5, y5, z5), (x6, y6, z6), \
        (x7, y7, z7) = p
    # Edges along u at (v, w), along v at (u, w), along w at (u, v).
    eu = (((x1 - x0, y1 - y0, z1 - z0), (x5 - x4, y5 - y4, z5 - z4)),
          ((x2 - x3, y2 - y3, z2 - z3), (x6 - x7, y6 - y7, z6 - z7)))
    ev = (((x3 - x0, y3 - y0, z3 - z0), (x7 - x4, y7 - y4, z7 - z4)),
          ((x2 - x1, y2 - y1, z2 - z1), (x6 - x5, y6 - y5, z6 - z5)))
    ew = (((x4 - x0, y4 - y0, z4 - z0), (x7 - x3, y7 - y3, z7 - z3)),
          ((x5 - x1, y5 - y1, z5 - z1), (x6 - x2, y6 - y2, z6 - z2)))
    net = [0.0] * 27
    for i1 in (0, 1):
        for k2 in (0, 1):
            ax, ay, az = ev[i1][k2]
            for i2 in (0, 1):
                for j2 in (0, 1):
                    bx, by, bz = ew[i2][j2]
                    cx, cy, cz = ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx
                    a = i1 + i2
                    for j1 in (0, 1):
                        b = j1 + j2
                        for k1 in (0, 1):
                            ux, uy, uz = eu[j1][k1]
                            c = k1 + k2
                            net[9 * a + 3 * b + c] += (ux * cx + uy * cy + uz * cz) * HALF[a] * HALF[b] * HALF[c]
    return min(net)


def samples(f, n):
    """The smallest and largest of J on the n^3 lattice, from its lattice
    values (J is its quadratic interpolant along each axis)."""
    def weights(t):
        return (2 * (t - 0.5) * (t - 1), -4 * t * (t - 1), 2 * t * (t - 0.5))
    w = [weights(s / (n - 1)) for s in range(n)]
    # Contract one axis at a time.
    a = [[[sum(w[s][i] * f[i][j][k] for i in range(3)) for k in range(3)] for j in range(3)] for s in range(n)]
    b = [[[sum(w[t][j] * a[s][j][k] for j in range(3)) for k in range(3)] for t in range(n)] for s in range(n)]
    low, high = float("inf"), float("-inf")
    for s in range(n):
        for t in range(n):
            c0, c1, c2 = b[s][t]
            for r in range(n):
                x = w[r][0] * c0 + w[r][1] * c1 + w[r][2] * c2
                low, high = min(low, x), max(high, x)
    return low, high


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    mesh = read_sections(sys.argv[1], ("Vertices", "Hexahedra"))
    xyz, hexes = mesh["Vertices"], mesh["Hexahedra"]
    if not hexes:
        print("fault: no hexahedra")
        sys.exit(1)
    faults = []
    folded, worst, first, doubtful = 0, 1.0, None, 0
    for e, h in enumerate(hexes, 1):
        p = [xyz[i - 1] for i in h[:8]]
        if net_minimum(p) > 0:
            continue
        doubtful += 1
        f = lattice_values(p)
        low, high = samples(f, n)
        if low <= 0:
            folded += 1
            ratio = low / high if high > 0 else -1.0
            if ratio < worst:
                worst, first = ratio, e
    if folded:
        faults.append("%d hexahedra fold inside (the worst, hexahedron %d, down to %.3g of its largest "
                      "Jacobian)" % (folded, first, worst))

    seen = defaultdict(list)
    for h in hexes:
        for s in SIDES:
            corners = tuple(h[i] for i in s)
            seen[(frozenset(corners), h[8])].append(corners)
    faces = [found[0] for found in seen.values() if len(found) == 1]
    darts = 0
    for f in faces:
        q = [xyz[i - 1] for i in f]
        size = max(abs(q[i][d] - q[j][d]) for i in range(4) for j in range(4) for d in range(3))
        for a, c, b, d in ((0, 1, 2, 3), (1, 2, 3, 0)):
            ab = sub(q[b], q[a])
            nc, nd = cross(ab, sub(q[c], q[a])), cross(ab, sub(q[d], q[a]))
            # In one plane (to rounding), c and d on the same side of a-b.
            if abs(dot(nc, sub(q[d], q[a]))) <= 1e-12 * size ** 3 and dot(nc, nd) > 1e-12 * size ** 4:
                darts += 1
                break
    if darts:
        faults.append("%d boundary faces folded on themselves" % darts)

    if faults:
        print("fault: " + "; ".join(faults))
        sys.exit(1)
    print("ok: %d hexahedra (%d sampled on %d^3 points), %d boundary faces, none folded" %
          (len(hexes), doubtful, n, len(faces)))


if __name__ == "__main__":
    main()
