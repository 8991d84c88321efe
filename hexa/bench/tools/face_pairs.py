#!/usr/bin/env python3
"""A reading of a hexahedral mesh file round an input point, beside the mesher:
the hexahedra whose centre lies within RADIUS of it, worst scaled Jacobian first,
with their boundary faces and, for two boundary faces sharing an edge, the angle
between their outward normals and whether the worst corner lies on that edge
(two faces on one flank, normals a few degrees apart, leave that corner flat
whatever the other vertices do).

face_pairs.py SURFACE.mesh VOLUME.mesh VERTEX RADIUS [ROWS [FIRST_NEW [EACH]]]

VERTEX is 1-based in SURFACE. With FIRST_NEW (the mesh's hexahedron count
before an experiment added some), the hexahedra with a corner at or below zero
are counted by new or old, boundary faces and whether the worst corner is a
boundary vertex; with EACH, each of them is listed with its corners at or below
zero and how many of each corner's four vertices lie on the boundary. Shares nothing with the mesher or its checker.
"""
import collections
import math
import os
import sys
sys.dont_write_bytecode = True  # no cache folder beside the tools
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import far_points as F

FACES = [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [1, 2, 6, 5], [2, 3, 7, 6], [3, 0, 4, 7]]
CORNERS = [(0, 1, 3, 4), (1, 2, 0, 5), (2, 3, 1, 6), (3, 0, 2, 7), (4, 7, 5, 0), (5, 4, 6, 1), (6, 5, 7, 2), (7, 6, 4, 3)]


def read_hexahedra(path):
    lines = open(path).read().split('\n'); i = 0; xyz = []; hexes = []
    while i < len(lines):
        w = lines[i].split(); i += 1
        if not w: continue
        if w[0] == 'Vertices':
            n = int(lines[i]); i += 1
            xyz = [list(map(float, lines[i + k].split()[:3])) for k in range(n)]; i += n
        elif w[0] == 'Hexahedra':
            n = int(lines[i]); i += 1
            hexes = [[int(v) - 1 for v in lines[i + k].split()[:8]] for k in range(n)]; i += n
    return xyz, hexes


def corner_jacobians(x, h):
    out = []
    for c, a, b, d in CORNERS:
        e = [F.sub(x[h[a]], x[h[c]]), F.sub(x[h[b]], x[h[c]]), F.sub(x[h[d]], x[h[c]])]
        n = F.norm(e[0]) * F.norm(e[1]) * F.norm(e[2])
        # a collapsed edge counts as the worst
        out.append(F.dot(F.cross(e[0], e[1]), e[2]) / n if n > 0 else -1.0)
    return out


def main(surface, volume, vertex, radius, rows_shown, first_new, each):
    s_xyz, _, _ = F.read_medit(surface)
    x, hexes = read_hexahedra(volume)
    p = s_xyz[vertex - 1]
    count = {}
    for k, h in enumerate(hexes):
        for fi, f in enumerate(FACES): count.setdefault(frozenset(h[j] for j in f), []).append(k)
    boundary = set()
    for key, owners in count.items():
        if len(owners) == 1: boundary |= key

    def normal(h, fi):
        f = [x[h[j]] for j in FACES[fi]]
        return F.unit(F.cross(F.sub(f[2], f[0]), F.sub(f[3], f[1])))

    rows = []
    for k, h in enumerate(hexes):
        centre = [sum(x[v][i] for v in h) / 8 for i in range(3)]
        if F.norm(F.sub(centre, p)) > radius: continue
        faces = [fi for fi, f in enumerate(FACES) if len(count[frozenset(h[j] for j in f)]) == 1]
        js = corner_jacobians(x, h); worst = min(range(8), key=lambda i: js[i])
        pairs = []
        for a in range(len(faces)):
            for b in range(a + 1, len(faces)):
                shared = set(FACES[faces[a]]) & set(FACES[faces[b]])
                if len(shared) == 2:
                    angle = math.degrees(math.acos(max(-1.0, min(1.0, F.dot(normal(h, faces[a]), normal(h, faces[b]))))))
                    pairs.append((round(angle, 1), worst in shared))
        rows.append((min(js), k + 1, len(faces), pairs, js, worst))
    rows.sort()
    for sj, k, nb, pairs, _, _ in rows[:rows_shown]:
        print('hexahedron %d  SJ %.4f  boundary faces %d  sharing an edge (normals apart, deg; worst corner on it) %s'
              % (k, sj, nb, pairs))
    if first_new is None: return
    bad = [r for r in rows if r[0] <= 0]
    kinds = collections.Counter()
    for sj, k, nb, _, js, worst in bad:
        h = hexes[k - 1]
        kinds[('new' if k > first_new else 'old', nb, 'worst corner on the boundary' if h[worst] in boundary else 'inside')] += 1
    print('at or below zero: %d of %d' % (len(bad), len(rows)))
    for key, n in sorted(kinds.items()): print('  %s, %d boundary faces, %s: %d' % (key[0], key[1], key[2], n))
    if not each: return
    for sj, k, nb, _, js, _ in bad:
        h = hexes[k - 1]; low = [i for i in range(8) if js[i] <= 0]
        # a corner whose four vertices all lie on the boundary is fixed by the boundary alone
        print('  hexahedron %d %s SJ %.3f  corners on the boundary %d  corners at or below zero %s (of their four vertices on the boundary %s)'
              % (k, 'new' if k > first_new else 'old', sj, sum(v in boundary for v in h), low,
                 [sum(h[j] in boundary for j in CORNERS[i]) for i in low]))


if len(sys.argv) < 5:
    sys.exit(__doc__)
main(sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]) if len(sys.argv) > 5 else 12,
     int(sys.argv[6]) if len(sys.argv) > 6 else None, len(sys.argv) > 7)
