#!/usr/bin/env python3
"""Where a hexahedral mesh's boundary leaves its input's sharp lines.

far_points.py SURFACE.mesh VOLUME.mesh [LIMIT_PERCENT]

Reads both Medit files itself (nothing of the mesher or the checker). For
every input vertex farther than LIMIT_PERCENT (default 1) of the input's
box diagonal from the output's boundary quadrangles (each cut on its 0-2
diagonal, as `qv_hexa_tool check` cuts them), one line: the distance on
that cut, on the other cut, on both (the best a re-cut with the vertices
where they stand can give), on the bilinear face; the nearest quadrangle's
fold across each diagonal (cosine between the halves) and the angle from
the input's nearest sharp line (normals turning by more than 30 degrees)
to that quadrangle's nearest edge and nearest diagonal; and the band of
quadrangles that line crosses near the point (within two edges of it):
how many the line runs across a diagonal, along an edge, and how many of
the diagonal ones meet their band neighbours only at a corner.
Then the whole mesh's largest distance on each cut.
"""
import math
import sys


def read_medit(path):
    sections, key, need, rows = {}, None, 0, []
    with open(path) as f:
        words = f.read().split('\n')
    i = 0
    while i < len(words):
        line = words[i].strip()
        i += 1
        if not line or line.startswith('#'):
            continue
        head = line.split()[0]
        if head in ('Vertices', 'Triangles', 'Quadrilaterals', 'Hexahedra', 'Edges'):
            n = int(words[i].strip()) if len(line.split()) == 1 else int(line.split()[1])
            if len(line.split()) == 1:
                i += 1
            rows = []
            for _ in range(n):
                rows.append(words[i].split())
                i += 1
            sections[head] = rows
    xyz = [tuple(float(v) for v in r[:3]) for r in sections.get('Vertices', [])]
    tri = [tuple(int(v) - 1 for v in r[:3]) for r in sections.get('Triangles', [])]
    quad = [tuple(int(v) - 1 for v in r[:4]) for r in sections.get('Quadrilaterals', [])]
    return xyz, tri, quad


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    return math.sqrt(dot(a, a))


def unit(a):
    n = norm(a)
    return (a[0] / n, a[1] / n, a[2] / n) if n > 0 else (0.0, 0.0, 0.0)


def point_triangle(p, a, b, c):
    """Distance from p to the triangle abc (closest point by regions)."""
    ab, ac, ap = sub(b, a), sub(c, a), sub(p, a)
    d1, d2 = dot(ab, ap), dot(ac, ap)
    if d1 <= 0 and d2 <= 0:
        return norm(ap)
    bp = sub(p, b)
    d3, d4 = dot(ab, bp), dot(ac, bp)
    if d3 >= 0 and d4 <= d3:
        return norm(bp)
    vc = d1 * d4 - d3 * d2
    if vc <= 0 and d1 >= 0 and d3 <= 0:
        v = d1 / (d1 - d3)
        return norm(sub(ap, (ab[0] * v, ab[1] * v, ab[2] * v)))
    cp = sub(p, c)
    d5, d6 = dot(ab, cp), dot(ac, cp)
    if d6 >= 0 and d5 <= d6:
        return norm(cp)
    vb = d5 * d2 - d1 * d6
    if vb <= 0 and d2 >= 0 and d6 <= 0:
        w = d2 / (d2 - d6)
        return norm(sub(ap, (ac[0] * w, ac[1] * w, ac[2] * w)))
    va = d3 * d6 - d5 * d4
    if va <= 0 and (d4 - d3) >= 0 and (d5 - d6) >= 0:
        w = (d4 - d3) / ((d4 - d3) + (d5 - d6))
        bc = sub(c, b)
        return norm(sub(bp, (bc[0] * w, bc[1] * w, bc[2] * w)))
    denom = 1.0 / (va + vb + vc)
    v, w = vb * denom, vc * denom
    q = (a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w, a[2] + ab[2] * v + ac[2] * w)
    return norm(sub(p, q))


class Buckets:
    """Uniform grid of items' boxes, for nearest-item searches."""

    def __init__(self, boxes, cell):
        self.cell, self.grid = cell, {}
        for k, (lo, hi) in enumerate(boxes):
            a = [int(math.floor(lo[i] / cell)) for i in range(3)]
            b = [int(math.floor(hi[i] / cell)) for i in range(3)]
            for x in range(a[0], b[0] + 1):
                for y in range(a[1], b[1] + 1):
                    for z in range(a[2], b[2] + 1):
                        self.grid.setdefault((x, y, z), []).append(k)

    def near(self, p, ring):
        c = [int(math.floor(p[i] / self.cell)) for i in range(3)]
        seen = set()
        for x in range(c[0] - ring, c[0] + ring + 1):
            for y in range(c[1] - ring, c[1] + ring + 1):
                for z in range(c[2] - ring, c[2] + ring + 1):
                    for k in self.grid.get((x, y, z), ()):
                        if k not in seen:
                            seen.add(k)
                            yield k


def box(points):
    return (tuple(min(p[i] for p in points) for i in range(3)), tuple(max(p[i] for p in points) for i in range(3)))


def bilinear(p, c, steps=24):
    best = 1e300
    for i in range(steps + 1):
        u = i / steps
        for j in range(steps + 1):
            v = j / steps
            q = tuple((1 - u) * (1 - v) * c[0][k] + u * (1 - v) * c[1][k] + u * v * c[2][k] + (1 - u) * v * c[3][k]
                      for k in range(3))
            best = min(best, norm(sub(p, q)))
    return best


def fold(c, i):
    """Cosine between the quadrangle's halves cut on diagonal i-(i+2)."""
    a, b, d, e = c[i], c[(i + 1) % 4], c[(i + 2) % 4], c[(i + 3) % 4]
    return dot(unit(cross(sub(b, a), sub(d, a))), unit(cross(sub(d, a), sub(e, a))))


def angle(u, v):
    return math.degrees(math.acos(min(1.0, abs(dot(unit(u), unit(v))))))


def main():
    args = [a for a in sys.argv[1:] if a != '-v']
    if len(args) < 2:
        sys.exit(__doc__)
    s_xyz, s_tri, _ = read_medit(args[0])
    t_xyz, _, t_quad = read_medit(args[1])
    limit = float(args[2]) / 100 if len(args) > 2 else 0.01
    lo, hi = box(s_xyz)
    diag = norm(sub(hi, lo))
    edge = sum(norm(sub(t_xyz[q[0]], t_xyz[q[1]])) for q in t_quad) / len(t_quad)

    corners = [[t_xyz[v] for v in q] for q in t_quad]
    qb = Buckets([box(c) for c in corners], edge)

    def nearest(p, cut):
        """Nearest distance to the quadrangles on cut 0 (0-2), 1 (1-3) or 2 (both); and the quadrangle."""
        ring, best, which = 1, 1e300, -1
        while True:
            for k in qb.near(p, ring):
                c = corners[k]
                ds = []
                if cut in (0, 2):
                    ds += [point_triangle(p, c[0], c[1], c[2]), point_triangle(p, c[0], c[2], c[3])]
                if cut in (1, 2):
                    ds += [point_triangle(p, c[1], c[2], c[3]), point_triangle(p, c[1], c[3], c[0])]
                d = min(ds)
                if d < best:
                    best, which = d, k
            if best <= (ring - 0.5) * edge or ring > 64:
                return best, which
            ring *= 2

    # The input's sharp edges.
    faces = {}
    for k, t in enumerate(s_tri):
        for j in range(3):
            a, b = t[j], t[(j + 1) % 3]
            faces.setdefault((min(a, b), max(a, b)), []).append(k)
    normal = [unit(cross(sub(s_xyz[t[1]], s_xyz[t[0]]), sub(s_xyz[t[2]], s_xyz[t[0]]))) for t in s_tri]
    sharp = [e for e, f in faces.items() if len(f) == 2 and dot(normal[f[0]], normal[f[1]]) < math.cos(math.radians(30))]
    sb = Buckets([box([s_xyz[e[0]], s_xyz[e[1]]]) for e in sharp], edge)

    sharp_at = {}
    for k, e in enumerate(sharp):
        for v in e:
            sharp_at.setdefault(v, []).append(k)

    def to_line(x, own):
        best = 1e300
        for e in own:
            a, b = s_xyz[sharp[e][0]], s_xyz[sharp[e][1]]
            ab = sub(b, a)
            t = max(0.0, min(1.0, dot(sub(x, a), ab) / max(dot(ab, ab), 1e-300)))
            best = min(best, norm(sub(x, (a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t))))
        return best

    quads_at = {}
    for k, q in enumerate(t_quad):
        for v in q:
            quads_at.setdefault(v, []).append(k)

    worst = [0.0, 0.0, 0.0]
    far = []
    for i, p in enumerate(s_xyz):
        d = [nearest(p, cut)[0] for cut in (0, 1, 2)]
        for j in range(3):
            worst[j] = max(worst[j], d[j])
        if d[0] > limit * diag:
            far.append((d[0], i, d))
    far.sort(reverse=True)
    print('# vertex z check other both bilinear fold02 fold13 local_edge other_line_edges nearest_vertex_edges held back_edges ahead_edges hops edge_deg diag_deg')
    for _, i, d in far:
        p = s_xyz[i]
        _, k = nearest(p, 0)
        c = corners[k]
        line = None
        best, first = 1e300, None
        for e in sb.near(p, 2):
            a, b = s_xyz[sharp[e][0]], s_xyz[sharp[e][1]]
            ab = sub(b, a)
            t = max(0.0, min(1.0, dot(sub(p, a), ab) / max(dot(ab, ab), 1e-300)))
            dd = norm(sub(p, (a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t)))
            if dd < best:
                best, line, first = dd, (a, b), e
        cols = [str(i + 1), '%.3f' % p[2], '%.3f' % (100 * d[0] / diag), '%.3f' % (100 * d[1] / diag),
                '%.3f' % (100 * d[2] / diag), '%.3f' % (100 * bilinear(p, c) / diag), '%.2f' % fold(c, 0),
                '%.2f' % fold(c, 1)]
        if line is None or best > 0.1 * edge:  # not on a sharp line
            print(' '.join(cols + ['-'] * 9))
            continue
        a, b = line
        # p's own line: the sharp edges joined to its nearest one within
        # three edges of p (the thread's other crests lie about one edge off).
        own, todo = {first}, [first]
        while todo:
            e = todo.pop()
            for v in sharp[e]:
                for f in sharp_at[v]:
                    if f not in own and min(norm(sub(s_xyz[w], p)) for w in sharp[f]) < 3 * edge:
                        own.add(f)
                        todo.append(f)
        # The nearest other sharp line (the thread's next crest or root).
        other = min((norm(sub(s_xyz[v], p)) for e in sb.near(p, 2) if e not in own for v in sharp[e]), default=1e300)
        local = sum(norm(sub(c[(j + 1) % 4], c[j])) for j in range(4)) / 4
        u = sub(b, a)
        e_deg = min(angle(sub(c[(j + 1) % 4], c[j]), u) for j in range(4))
        g_deg = min(angle(sub(c[2], c[0]), u), angle(sub(c[3], c[1]), u))
        # Boundary vertices near p: the nearest one's distance; those within
        # two edges held on p's line (within a tenth of an edge of it).
        near_v, on_line = 1e300, []
        for kk in qb.near(p, 2):
            for v in t_quad[kk]:
                x = t_xyz[v]
                near_v = min(near_v, norm(sub(x, p)))
        seen = set()
        for kk in qb.near(p, 2):
            for v in t_quad[kk]:
                if v in seen:
                    continue
                seen.add(v)
                x = t_xyz[v]
                if norm(sub(x, p)) > 2 * edge:
                    continue
                t = dot(sub(x, p), unit(u))
                if to_line(x, own) < 0.1 * edge:
                    on_line.append((t, v))
                    if '-v' in sys.argv:
                        print('#   held', v + 1, 't %.3f dist %.3f edges' % (t / edge, norm(sub(x, p)) / edge))
        # The nearest held vertex each side along the line, and how many
        # boundary edges apart the two are.
        before = max((h for h in on_line if h[0] < 0), default=None)
        after = min((h for h in on_line if h[0] >= 0), default=None)
        hops = '-'
        if before and after:
            level, seen_v, k = {before[1]}, {before[1]}, 0
            while level and after[1] not in level and k < 6:
                level = {w for x in level for q in quads_at[x] for j, w in enumerate(t_quad[q])
                         if x in (t_quad[q][(j + 1) % 4], t_quad[q][(j + 3) % 4])} - seen_v
                seen_v |= level
                k += 1
            hops = str(k) if after[1] in level else '>6'
        span = lambda h: '%.2f' % (abs(h[0]) / edge) if h else '-'
        cols += ['%.3f' % local, ('%.2f' % (other / edge) if other < 100 * edge else '-'), '%.3f' % (near_v / edge), str(len(on_line)), span(before), span(after), hops]
        if '-v' in sys.argv:
            print('#   line at %.3f edges, %d sharp edges' % (best / edge, len(own)))
        cols += ['%.0f' % e_deg, '%.0f' % g_deg]
        print(' '.join(cols))
    print('# largest: check %.3f %% other %.3f %% both %.3f %% (edge %.4f, diagonal %.4f)' %
          (100 * worst[0] / diag, 100 * worst[1] / diag, 100 * worst[2] / diag, edge, diag))


if __name__ == '__main__':
    main()
