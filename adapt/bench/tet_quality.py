#!/usr/bin/env python3
"""Dihedral angles and edge lengths of a tetrahedral .mesh, read and measured
here alone (no code of the meshers): the worst dihedral, the shares of
tetrahedra below a floor, all and those with three or four vertices on the
boundary (vertices of faces that one tetrahedron holds), and the edge
lengths against a uniform size.

  tet_quality.py MESH [--size H] [--floor DEG] [--min-dihedral DEG]
                 [--max-share-boundary PCT] [--length-band LO HI PCT]

Prints key = value lines; with a limit given, exits 1 when it is missed."""

import argparse
import math
import sys


def read_mesh(path):
    with open(path) as f:
        words = f.read().split()
    vertices, tets = [], []
    i = 0
    n = len(words)
    while i < n:
        w = words[i]
        if w == "Vertices":
            count = int(words[i + 1])
            i += 2
            for _ in range(count):
                vertices.append((float(words[i]), float(words[i + 1]), float(words[i + 2])))
                i += 4
        elif w == "Tetrahedra":
            count = int(words[i + 1])
            i += 2
            for _ in range(count):
                tets.append((int(words[i]) - 1, int(words[i + 1]) - 1, int(words[i + 2]) - 1, int(words[i + 3]) - 1))
                i += 5
        elif w in ("Triangles", "Edges", "Corners", "Ridges", "RequiredVertices", "RequiredEdges",
                   "RequiredTriangles", "Quadrilaterals", "Hexahedra", "Prisms", "Pyramids", "Normals",
                   "NormalAtVertices", "Tangents", "TangentAtVertices", "SubDomainFromMesh"):
            per = {"Triangles": 4, "Edges": 3, "Corners": 1, "Ridges": 1, "RequiredVertices": 1,
                   "RequiredEdges": 1, "RequiredTriangles": 1, "Quadrilaterals": 5, "Hexahedra": 9,
                   "Prisms": 7, "Pyramids": 6, "Normals": 3, "NormalAtVertices": 2, "Tangents": 3,
                   "TangentAtVertices": 2, "SubDomainFromMesh": 4}[w]
            count = int(words[i + 1])
            i += 2 + per * count
        else:
            i += 1
    return vertices, tets


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return tuple(a[(i + 1) % 3] * b[(i + 2) % 3] - a[(i + 2) % 3] * b[(i + 1) % 3] for i in range(3))


def dihedrals(p):
    """The six interior dihedral angles of a tetrahedron, in degrees."""
    # Normal of the face opposite each vertex, turned away from it.
    normals = []
    for i in range(4):
        a, b, c = [p[j] for j in range(4) if j != i]
        nrm = cross(sub(b, a), sub(c, a))
        if dot(nrm, sub(p[i], a)) > 0:
            nrm = (-nrm[0], -nrm[1], -nrm[2])
        length = math.sqrt(dot(nrm, nrm))
        normals.append(None if length == 0 else (nrm[0] / length, nrm[1] / length, nrm[2] / length))
    angles = []
    for i in range(4):
        for j in range(i + 1, 4):
            if normals[i] is None or normals[j] is None:
                angles.append(0.0)
                continue
            c = max(-1.0, min(1.0, -dot(normals[i], normals[j])))
            angles.append(math.degrees(math.acos(c)))
    return angles


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mesh")
    ap.add_argument("--size", type=float, help="uniform size the edges are measured against")
    ap.add_argument("--floor", type=float, default=10.0)
    ap.add_argument("--min-dihedral", type=float)
    ap.add_argument("--max-share-boundary", type=float)
    ap.add_argument("--length-band", type=float, nargs=3, metavar=("LO", "HI", "PCT"))
    args = ap.parse_args()

    vertices, tets = read_mesh(args.mesh)
    if not tets:
        print("tetrahedra = 0")
        return 1
    faces = {}
    for t in tets:
        for i in range(4):
            key = tuple(sorted(t[j] for j in range(4) if j != i))
            faces[key] = faces.get(key, 0) + 1
    boundary = set()
    for key, count in faces.items():
        if count == 1:
            boundary.update(key)
    shared_thrice = sum(1 for c in faces.values() if c > 2)

    signs = [0, 0]
    worst = 180.0
    below = 0
    near, near_below = 0, 0
    for t in tets:
        p = [vertices[v] for v in t]
        six_v = dot(cross(sub(p[1], p[0]), sub(p[2], p[0])), sub(p[3], p[0]))
        signs[0 if six_v > 0 else 1] += 1
        m = min(dihedrals(p))
        worst = min(worst, m)
        low = m < args.floor
        below += low
        if sum(1 for v in t if v in boundary) >= 3:
            near += 1
            near_below += low
    # Every element of one orientation, no face held by three.
    valid = shared_thrice == 0 and min(signs) == 0 and (signs[0] > 0 or signs[1] > 0)
    flat = sum(1 for t in tets if dot(cross(sub(vertices[t[1]], vertices[t[0]]), sub(vertices[t[2]], vertices[t[0]])),
                                      sub(vertices[t[3]], vertices[t[0]])) == 0)
    valid = valid and flat == 0
    share = 100.0 * below / len(tets)
    share_near = 100.0 * near_below / near if near else 0.0
    print("tetrahedra = %d" % len(tets))
    print("vertices = %d" % len(vertices))
    print("boundary_vertices = %d" % len(boundary))
    print("valid = %s" % ("yes" if valid else "no"))
    print("min_dihedral = %.2f" % worst)
    print("share_below_floor = %.2f" % share)
    print("boundary3_tetrahedra = %d" % near)
    print("boundary3_share_below_floor = %.2f" % share_near)

    failed = not valid
    if args.size:
        seen = set()
        ratios = []
        for t in tets:
            for i in range(4):
                for j in range(i + 1, 4):
                    e = (min(t[i], t[j]), max(t[i], t[j]))
                    if e in seen:
                        continue
                    seen.add(e)
                    d = sub(vertices[e[0]], vertices[e[1]])
                    ratios.append(math.sqrt(dot(d, d)) / args.size)
        ratios.sort()
        inside = sum(1 for r in ratios if 1 / math.sqrt(2) <= r <= math.sqrt(2))
        print("edges = %d" % len(ratios))
        print("length_ratio_mean = %.3f" % (sum(ratios) / len(ratios)))
        print("length_ratio_min = %.3f" % ratios[0])
        print("length_ratio_median = %.3f" % ratios[len(ratios) // 2])
        print("length_ratio_max = %.3f" % ratios[-1])
        print("length_share_in_band = %.2f" % (100.0 * inside / len(ratios)))
        if args.length_band:
            lo, hi, pct = args.length_band
            band = 100.0 * sum(1 for r in ratios if lo <= r <= hi) / len(ratios)
            if band < pct:
                print("FAILED: %.2f %% of the edges within [%g, %g] of the size, %g asked" % (band, lo, hi, pct))
                failed = True
    if args.min_dihedral is not None and worst < args.min_dihedral:
        print("FAILED: worst dihedral %.2f below %g" % (worst, args.min_dihedral))
        failed = True
    if args.max_share_boundary is not None and share_near > args.max_share_boundary:
        print("FAILED: %.2f %% of the tetrahedra with three boundary vertices below %g degrees" %
              (share_near, args.floor))
        failed = True
    if not valid:
        print("FAILED: invalid mesh (%d and %d of each orientation, %d flat, %d faces held by three)" %
              (signs[0], signs[1], flat, shared_thrice))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
