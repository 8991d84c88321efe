#!/usr/bin/env python3
"""Checks a hexahedral .mesh against the closed surface it fills, read and
measured here alone (no code of the meshers):

- no two faces of the regions' boundaries (a hexahedron's side with no
  hexahedron of its own region behind it) cross: the faces, each split
  into two triangles along both diagonals, taken in pairs that share no
  vertex, through a grid of their boxes, and pairs whose splits cross
  taken again as bilinear faces, finely split;
- no vertex lies strictly inside a hexahedron it is not a corner of (the
  hexahedron as the six tetrahedra round its diagonal 1-7, a
  barycentric margin of 1e-9, and a vertex found so taken again in the
  trilinear hexahedron's own coordinates);
- as many regions as the surface has closed shells (triangle references),
  each region's volume within BOUND percent of one shell's;
- no face shared by two regions: the shells are taken as solids apart
  (none inside another, sharing no vertex), so two regions meeting join
  solids across the gap between them;
- each region one piece: its hexahedra joined through shared faces, with
  no island cut off from the rest (a shell is one solid).

  check_hexa_overlaps.py SURFACE.mesh HEXA.mesh [BOUND]

Prints one line; exits 1 on the faults found."""

import sys
from collections import defaultdict

from mesh_text import det, read_sections, sub


def read(path):
    return read_sections(path, ("Vertices", "Triangles", "Hexahedra"))


def orient(a, b, c, d):
    return det(sub(b, a), sub(c, a), sub(d, a))


def segment_crosses(p, q, a, b, c, eps):
    """The open segment pq passes through the inside of triangle abc."""
    s, t = orient(a, b, c, p), orient(a, b, c, q)
    if not ((s > eps and t < -eps) or (s < -eps and t > eps)):
        return False
    u, v, w = orient(p, q, a, b), orient(p, q, b, c), orient(p, q, c, a)
    return (u > eps and v > eps and w > eps) or (u < -eps and v < -eps and w < -eps)


def triangles_cross(t, r, eps):
    return any(segment_crosses(t[i], t[(i + 1) % 3], r[0], r[1], r[2], eps) for i in range(3)) or \
        any(segment_crosses(r[i], r[(i + 1) % 3], t[0], t[1], t[2], eps) for i in range(3))


def patch(q, n):
    """The bilinear face through corners q, as 2 n^2 triangles."""
    def at(u, v):
        return tuple((1 - u) * (1 - v) * q[0][d] + u * (1 - v) * q[1][d] + u * v * q[2][d] + (1 - u) * v * q[3][d]
                     for d in range(3))
    g = [[at(i / n, j / n) for j in range(n + 1)] for i in range(n + 1)]
    return [t for i in range(n) for j in range(n)
            for t in ((g[i][j], g[i + 1][j], g[i + 1][j + 1]), (g[i][j], g[i + 1][j + 1], g[i][j + 1]))]


def patches_cross(q, r, eps, n=6):
    """Two faces met by their splits, taken as the bilinear faces they are:
    faces nearly touching can cross under one split and not the other."""
    a, b = patch(q, n), patch(r, n)
    return any(triangles_cross(t, u, eps) for t in a for u in b)


def trilinear(p, u, v, w):
    weights = ((1 - u) * (1 - v) * (1 - w), u * (1 - v) * (1 - w), u * v * (1 - w), (1 - u) * v * (1 - w),
               (1 - u) * (1 - v) * w, u * (1 - v) * w, u * v * w, (1 - u) * v * w)
    return [sum(weights[k] * p[k][d] for k in range(8)) for d in range(3)]


def trilinear_inverse(p, q):
    """The (u, v, w) the hexahedron with corners p maps onto q, by Newton's
    steps; None where they do not settle. A hexahedron bent out of shape
    holds less than the tetrahedra round one diagonal."""
    x = [0.5, 0.5, 0.5]
    size = max(max(c[d] for c in p) - min(c[d] for c in p) for d in range(3))
    for _ in range(60):
        f = trilinear(p, *x)
        r = [f[d] - q[d] for d in range(3)]
        if max(abs(e) for e in r) < 1e-13 * size:
            return x
        h = 1e-7
        cols = []
        for j in range(3):
            y = list(x)
            y[j] += h
            g = trilinear(p, *y)
            cols.append(tuple((g[d] - f[d]) / h for d in range(3)))
        jac = det(*cols)
        if jac == 0:
            return None
        x = [x[j] - det(*[tuple(r) if k == j else cols[k] for k in range(3)]) / jac for j in range(3)]
    return None


# Sides of a hexahedron (corners 0-3 below, 4-7 above), outward.
SIDES = ((0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7))
# The six tetrahedra round the diagonal 0-6, each positive for a valid hexahedron.
FANS = ((1, 2), (2, 3), (3, 7), (7, 4), (4, 5), (5, 1))


def main():
    if len(sys.argv) < 3:
        print("usage: check_hexa_overlaps.py SURFACE.mesh HEXA.mesh [BOUND]")
        sys.exit(2)
    bound = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
    surface, mesh = read(sys.argv[1]), read(sys.argv[2])
    xyz, hexes = mesh["Vertices"], mesh["Hexahedra"]
    faults = []
    if not hexes:
        print("fault: no hexahedra")
        sys.exit(1)
    lo = [min(p[d] for p in xyz) for d in range(3)]
    hi = [max(p[d] for p in xyz) for d in range(3)]
    diagonal = sum((hi[d] - lo[d]) ** 2 for d in range(3)) ** 0.5
    eps = 1e-12 * diagonal ** 3

    # Region boundaries.
    seen = defaultdict(list)
    for h in hexes:
        for side in SIDES:
            corners = tuple(h[i] for i in side)
            seen[(frozenset(corners), h[8])].append(corners)
    faces = {}
    for (key, _), found in seen.items():
        if len(found) == 1:
            faces[key] = found[0]
    faces = list(faces.values())
    pieces = []
    for f in faces:
        p = [xyz[i - 1] for i in f]
        pieces.append((set(f), [(p[0], p[1], p[2]), (p[0], p[2], p[3]), (p[1], p[2], p[3]), (p[1], p[3], p[0])]))
    cell = max(diagonal / 200, 1e-300)
    grid = defaultdict(list)

    def cells(points):
        a = [int((min(p[d] for p in points) - lo[d]) / cell) for d in range(3)]
        b = [int((max(p[d] for p in points) - lo[d]) / cell) for d in range(3)]
        return [(i, j, k) for i in range(a[0], b[0] + 1) for j in range(a[1], b[1] + 1) for k in range(a[2], b[2] + 1)]

    for n, f in enumerate(faces):
        for c in cells([xyz[i - 1] for i in f]):
            grid[c].append(n)
    crossing = set()
    for members in grid.values():
        for x in range(len(members)):
            for y in range(x + 1, len(members)):
                m, n = members[x], members[y]
                key = (min(m, n), max(m, n))
                if key in crossing or pieces[m][0] & pieces[n][0]:
                    continue
                if any(triangles_cross(t, r, eps) for t in pieces[m][1] for r in pieces[n][1]) and \
                        patches_cross([xyz[i - 1] for i in faces[m]], [xyz[i - 1] for i in faces[n]], eps):
                    crossing.add(key)
    if crossing:
        faults.append("%d pairs of boundary faces cross" % len(crossing))

    # Vertices inside hexahedra they are not corners of.
    vgrid = defaultdict(list)
    for i, p in enumerate(xyz, 1):
        vgrid[tuple(int((p[d] - lo[d]) / cell) for d in range(3))].append(i)
    inside = 0
    for h in hexes:
        p = [xyz[i - 1] for i in h[:8]]
        corners = set(h[:8])
        for c in cells(p):
            for i in vgrid.get(c, ()):
                if i in corners:
                    continue
                q = xyz[i - 1]
                for a, b in FANS:
                    tet = (p[0], p[a], p[b], p[6])
                    six = orient(*tet)
                    if six <= 0:
                        continue
                    t0, t1, t2, t3 = tet
                    if min(orient(q, t1, t2, t3), orient(t0, q, t2, t3), orient(t0, t1, q, t3),
                           orient(t0, t1, t2, q)) > 1e-9 * six:
                        uvw = trilinear_inverse(p, q)
                        if uvw is None or min(uvw) > 1e-9 and max(uvw) < 1 - 1e-9:
                            inside += 1
                        break
    if inside:
        faults.append("%d vertices lie inside hexahedra they are not corners of" % inside)

    # Faces two regions share.
    regions_of = defaultdict(set)
    for (key, region) in seen:
        regions_of[key].add(region)
    joined = sum(1 for rs in regions_of.values() if len(rs) > 1)
    if joined:
        faults.append("%d faces shared by two regions" % joined)

    # Islands: pieces of a region joined through shared faces, past its first.
    parent = list(range(len(hexes)))

    def root(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    owners = defaultdict(list)
    for n, h in enumerate(hexes):
        for side in SIDES:
            owners[(frozenset(h[i] for i in side), h[8])].append(n)
    for found in owners.values():
        for n in found[1:]:
            parent[root(n)] = root(found[0])
    pieces_of = defaultdict(lambda: defaultdict(int))
    for n, h in enumerate(hexes):
        pieces_of[h[8]][root(n)] += 1
    islands = [size for counts in pieces_of.values() for size in sorted(counts.values())[:-1]]
    if islands:
        faults.append("%d islands of %d hexahedra apart from their region's main piece" %
                      (len(islands), sum(islands)))

    # Region volumes against the shells'.
    volume = defaultdict(float)
    for h in hexes:
        p = [xyz[i - 1] for i in h[:8]]
        volume[h[8]] += sum(orient(p[0], p[a], p[b], p[6]) for a, b in FANS) / 6
    sxyz = surface["Vertices"]
    shell = defaultdict(float)
    for a, b, c, ref in surface["Triangles"]:
        shell[ref] += det(sxyz[a - 1], sxyz[b - 1], sxyz[c - 1]) / 6
    got, want = sorted(volume.values()), sorted(abs(v) for v in shell.values())
    if len(got) != len(want):
        faults.append("%d regions for %d shells" % (len(got), len(want)))
    else:
        for g, w in zip(got, want):
            if abs(g - w) > bound / 100 * w:
                faults.append("a region of %.6g for a shell of %.6g (%+.2f %%)" % (g, w, 100 * (g / w - 1)))
    if faults:
        print("fault: " + "; ".join(faults))
        sys.exit(1)
    print("ok: %d hexahedra, %d boundary faces, regions %s" % (len(hexes), len(faces),
                                                              " ".join("%.6g" % v for v in got)))


if __name__ == "__main__":
    main()
