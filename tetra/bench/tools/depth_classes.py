#!/usr/bin/env python3
"""Where a layer-metric mesh's elements stand: by depth below the surface.

usage: depth_classes.py OUT.mesh H0 G HMAX D   (the numbers `qv_surface_tool field SURFACE layer` prints)

Reads the written mesh alone (nothing of the mesher's code): interior edges' metric lengths and elements against
the asked count (metric volume over the unit regular element's) in three classes, an element or edge taking the
class of its shallowest vertex: touching the surface, one layer in, deep. Then the deep vertices that sit on the
background grid's nodes (24 cells along the longest side of the box grown by 5 % of its diagonal) and the deep
edges joining two of them, by axis and zone (the slab |z - D| < (HMAX - H0) / G, where the size across is below
HMAX, and the isotropic rest).
"""
import math
import sys

path = sys.argv[1]
h0, g, hmax, d = map(float, sys.argv[2:6])
tok = open(path).read().split()
xyz, tris, tets = [], [], []
i = 0
while i < len(tok):
    if tok[i] in ('Vertices', 'Triangles', 'Tetrahedra'):
        kind, n, i = tok[i], int(tok[i + 1]), i + 2
        for _ in range(n):
            if kind == 'Vertices':
                xyz.append(tuple(float(t) for t in tok[i:i + 3])); i += 4
            elif kind == 'Triangles':
                tris.append(tuple(int(t) - 1 for t in tok[i:i + 3])); i += 4
            else:
                tets.append(tuple(int(t) - 1 for t in tok[i:i + 4])); i += 5
    else:
        i += 1


def across(z):
    return min(hmax, h0 + g * abs(z - d))


def length(p, q):  # Simpson on 16 intervals, the bench checker's rule
    e = [q[c] - p[c] for c in range(3)]
    s = 0.0
    for j in range(17):
        h = across(p[2] + j / 16 * e[2])
        s += math.sqrt((e[0] ** 2 + e[1] ** 2) / hmax ** 2 + e[2] ** 2 / h ** 2) * (1 if j in (0, 16) else 4 if j % 2 else 2)
    return s / 48


surf = {v for t in tris for v in t}
bedges = {tuple(sorted((t[a], t[(a + 1) % 3]))) for t in tris for a in range(3)}
edges = {tuple(sorted((t[a], t[b]))) for t in tets for a in range(4) for b in range(a + 1, 4)}
depth = [2] * len(xyz)
for v in surf:
    depth[v] = 0
for a, b in edges:
    if depth[a] == 0 and depth[b] == 2: depth[b] = 1
    if depth[b] == 0 and depth[a] == 2: depth[a] = 1

bins = [0.5, 1 / math.sqrt(2), 0.9, 1.1, math.sqrt(2), 2.0]
names = ['touching', 'one layer in', 'deep']
hist = [[0] * 7 for _ in range(3)]
total = [0.0] * 3
for a, b in edges:
    if (a, b) in bedges: continue
    c, L = min(depth[a], depth[b]), length(xyz[a], xyz[b])
    hist[c][sum(L >= x for x in bins)] += 1
    total[c] += L
unit = math.sqrt(2) / 12
count, asked = [0] * 3, [0.0] * 3
for t in tets:
    p = [xyz[v] for v in t]
    u = [[p[j][c] - p[0][c] for c in range(3)] for j in (1, 2, 3)]
    vol = abs(u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) - u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0])
              + u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0])) / 6
    c = min(depth[v] for v in t)
    count[c] += 1
    asked[c] += vol / (hmax * hmax * across(sum(q[2] for q in p) / 4)) / unit
surface_mean = sum(length(xyz[a], xyz[b]) for a, b in bedges) / len(bedges)
print(f"{path}: {len(tets)} elements / {sum(asked):.0f} asked ({len(tets) / sum(asked):.3f}); surface edges {surface_mean:.3f}")
print("  edges % in <0.5, 0.5-0.71, 0.71-0.9, 0.9-1.1, 1.1-1.41, 1.41-2, >=2; mean; elements / asked")
for c in range(3):
    n = max(sum(hist[c]), 1)
    print(f"  {names[c]}: {'/'.join(f'{100 * x / n:.1f}' for x in hist[c])}, {total[c] / n:.3f}; "
          f"{count[c]} / {asked[c]:.0f} ({count[c] / max(asked[c], 1e-300):.3f}, {100 * asked[c] / sum(asked):.1f} % of asked)")

sv = [xyz[v] for v in surf]
lo = [min(p[c] for p in sv) for c in range(3)]
hi = [max(p[c] for p in sv) for c in range(3)]
diag = math.dist(lo, hi)
glo = [lo[c] - 0.05 * diag for c in range(3)]
side = [hi[c] - lo[c] + 0.1 * diag for c in range(3)]
step = [side[c] / max(2, round(24 * side[c] / max(side))) for c in range(3)]
on_grid = [depth[v] == 2 and all(abs((p[c] - glo[c]) / step[c] - round((p[c] - glo[c]) / step[c])) < 1e-6 for c in range(3))
           for v, p in enumerate(xyz)]
slab = (hmax - h0) / g
zone = lambda z: 'slab' if abs(z - d) < slab else 'isotropic'
deep = [v for v in range(len(xyz)) if depth[v] == 2]


def halves(p):  # coordinates at half a step, or -1 off the half-step grid
    f = [(p[c] - glo[c]) / step[c] * 2 for c in range(3)]
    return sum(round(x) % 2 for x in f) if all(abs(x - round(x)) < 1e-6 for x in f) else -1


for zn in ('slab', 'isotropic'):
    vs = [v for v in deep if zone(xyz[v][2]) == zn]
    h = [sum(halves(xyz[v]) == k for v in vs) for k in (0, 1, 2, 3)]
    print(f"  deep vertices, {zn}: {len(vs)}: on grid nodes {h[0]}, edge midpoints {h[1]}, face centres {h[2]}, "
          f"cell centres {h[3]}, elsewhere {len(vs) - sum(h)}")
pairs = {}
for a, b in edges:
    if not (on_grid[a] and on_grid[b]): continue
    o = tuple(abs(round((xyz[a][c] - xyz[b][c]) / step[c])) for c in range(3))
    key = ('z' if o == (0, 0, 1) else 'x/y' if sorted(o) == [0, 0, 1] else 'diagonal ' + ''.join(map(str, sorted(o))),
           zone((xyz[a][2] + xyz[b][2]) / 2))
    r = pairs.setdefault(key, [0, 0.0])
    r[0] += 1
    r[1] += length(xyz[a], xyz[b])
print(f"  grid step {step[0]:.4f} ({step[0] / hmax:.3f} of HMAX); deep edges between grid nodes (count, mean length):")
for k in sorted(pairs, key=lambda k: -pairs[k][0]):
    print(f"    {k[0]} {k[1]}: {pairs[k][0]}, {pairs[k][1] / pairs[k][0]:.3f}")
