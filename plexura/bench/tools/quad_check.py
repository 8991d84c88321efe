#!/usr/bin/env python3
"""Checks the quadrangles of a surface mesh (.mesh, ASCII), sharing no code
with the meshers.

  python3 quad_check.py FILE.mesh [...]
  python3 quad_check.py --against TRIANGLES.mesh FILE.mesh [...]
  python3 quad_check.py --faces N FILE.mesh [...]

One line a file: triangles, quadrangles, quad share, quadrangles with a
non-positive corner, quadrangles whose scaled Jacobian is below 0.2, the
minimum scaled Jacobian, the median corner deviation from 90 degrees and the
misoriented edges (sides two elements run the same way). With --against,
each face (element reference) is also compared with the same face of another
mesh of the part (the triangle road's): faces whose summed normals point
the same way, the opposite way, and faces left out because their summed
normal vanishes (below 1e-9 of their area: closed faces). With --faces N,
the N faces (element references) holding the most triangles follow, one a
line, with their triangles, quadrangles and quad share: where a share is
lost.

A corner's scaled Jacobian is the sine of its angle signed by the
quadrangle's own normal (the cross product of its diagonals), so a folded
or non-convex quadrangle has a corner at or below 0; the quadrangle's value
is its worst corner's.
"""
import math
import sys


def read_mesh(path, refs=None, kinds=None):
    words = open(path).read().split()
    i, vertices, tris, quads = 0, [], [], []
    while i < len(words):
        w = words[i]
        if w in ("Vertices", "Triangles", "Quadrilaterals"):
            n = int(words[i + 1])
            i += 2
            if w == "Vertices":
                for _ in range(n):
                    vertices.append(tuple(float(x) for x in words[i:i + 3]))
                    i += 4
            else:
                k = 3 if w == "Triangles" else 4
                out = tris if k == 3 else quads
                for _ in range(n):
                    out.append(tuple(int(x) - 1 for x in words[i:i + k]))
                    if refs is not None:
                        refs.append(int(words[i + k]))
                    if kinds is not None:
                        kinds.append(k)
                    i += k + 1
        else:
            i += 1
    return vertices, tris, quads


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def norm(a):
    return math.sqrt(dot(a, a))


def quad_corners(v, q):
    p = [v[k] for k in q]
    n = cross(sub(p[2], p[0]), sub(p[3], p[1]))
    ln = norm(n)
    sj, dev = [], []
    for c in range(4):
        e1 = sub(p[(c + 1) % 4], p[c])
        e2 = sub(p[(c + 3) % 4], p[c])
        l1, l2 = norm(e1), norm(e2)
        if l1 == 0 or l2 == 0 or ln == 0:
            sj.append(-1.0)
            dev.append(90.0)
            continue
        s = dot(cross(e1, e2), n) / (l1 * l2 * ln)
        cosine = max(-1.0, min(1.0, dot(e1, e2) / (l1 * l2)))
        sj.append(s)
        dev.append(abs(math.degrees(math.acos(cosine)) - 90.0))
    return sj, dev


def misoriented(elements):
    uses = {}
    for e in elements:
        for c in range(len(e)):
            a, b = e[c], e[(c + 1) % len(e)]
            uses.setdefault((min(a, b), max(a, b)), []).append(a < b)
    return sum(1 for d in uses.values() if len(d) == 2 and d[0] == d[1])


def check(path):
    v, tris, quads = read_mesh(path)
    worst, bad_corner, below, devs = 1.0, 0, 0, []
    for q in quads:
        sj, dev = quad_corners(v, q)
        m = min(sj)
        worst = min(worst, m)
        bad_corner += m <= 0
        below += m < 0.2
        devs.extend(dev)
    devs.sort()
    median = devs[len(devs) // 2] if devs else 0.0
    total = len(tris) + len(quads)
    share = len(quads) / total if total else 0.0
    return (f"triangles={len(tris)} quads={len(quads)} share={share:.3f} nonpositive_corner={bad_corner} "
            f"below_0.2={below} min_sj={worst if quads else 0:.3f} median_dev={median:.1f} "
            f"misoriented={misoriented(list(tris) + list(quads))}")


def face_normals(path):
    refs = []
    v, tris, quads = read_mesh(path, refs)
    normals, areas = {}, {}
    for e, ref in zip(list(tris) + list(quads), refs):
        n = (0.0, 0.0, 0.0)
        for c in range(1, len(e) - 1):
            x = cross(sub(v[e[c]], v[e[0]]), sub(v[e[c + 1]], v[e[0]]))
            n = (n[0] + x[0], n[1] + x[1], n[2] + x[2])
        s = normals.get(ref, (0.0, 0.0, 0.0))
        normals[ref] = (s[0] + n[0], s[1] + n[1], s[2] + n[2])
        areas[ref] = areas.get(ref, 0.0) + norm(n)
    return normals, areas


def faces_by_triangles(path, count):
    refs, kinds = [], []
    read_mesh(path, refs, kinds)
    per = {}
    for kind, ref in zip(kinds, refs):
        t, q = per.get(ref, (0, 0))
        per[ref] = (t + 1, q) if kind == 3 else (t, q + 1)
    rows = sorted(per.items(), key=lambda r: (-r[1][0], r[0]))[:count]
    return "".join(f"\n  face {ref}: triangles={t} quads={q} share={q / (t + q):.3f}" for ref, (t, q) in rows)


def against(reference, path):
    rn, ra = face_normals(reference)
    qn, qa = face_normals(path)
    same = opposite = closed = 0
    for ref, n in rn.items():
        if ref not in qn:
            continue
        if norm(n) <= 1e-9 * ra[ref] or norm(qn[ref]) <= 1e-9 * qa[ref]:
            closed += 1
        elif dot(n, qn[ref]) > 0:
            same += 1
        else:
            opposite += 1
    return f" faces_as_reference={same} faces_opposite={opposite} faces_closed={closed}"


if __name__ == "__main__":
    args = sys.argv[1:]
    reference, faces = None, 0
    while len(args) >= 2 and args[0] in ("--against", "--faces"):
        if args[0] == "--against":
            reference = args[1]
        else:
            faces = int(args[1])
        args = args[2:]
    for f in args:
        print(f, check(f) + (against(reference, f) if reference else "") +
              (faces_by_triangles(f, faces) if faces else ""))
