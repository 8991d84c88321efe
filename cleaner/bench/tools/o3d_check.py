#!/usr/bin/env python3
"""Second opinion on a repaired surface from Open3D's topology tests (shares
no code with the cleaner, the repairers or the CGAL checker).

    o3d_check.py SURFACE      (STL, OFF, OBJ, PLY or a Medit .mesh surface)

Prints: o3d=yes|no|self_int edge_manifold=... vertex_manifold=... self_intersecting=... orientable=...
        [flagged=N meeting=M adjacent=A]

Its edge, vertex and orientation tests are combinatorial, hence exact; its
self-intersection test (the rest of its watertight test) is not: it flags
pairs that lie apart. Each flagged pair sharing no point is tested again
here in rational arithmetic on the file's coordinates (an edge of one
triangle through the other, in the plane of the other where it lies in it); a pair
sharing a point is left to the CGAL checker's exact test. o3d=self_int: every
combinatorial test passes and Open3D flags pairs, none of which meets by
that exact test (compare-peers.sh does not count it as a rejection);
o3d=no when a combinatorial test fails or a flagged pair meets."""

import os
import sys

from fractions import Fraction

import numpy as np
import open3d as o3d

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from make_defects import read_medit as medit_surface  # noqa: E402

LARGE = 50000


def read_medit(path):
    pts, tris = medit_surface(path)
    m = o3d.geometry.TriangleMesh()
    m.vertices = o3d.utility.Vector3dVector(np.asarray(pts, float))
    m.triangles = o3d.utility.Vector3iVector(tris)
    return m


def orient(a, b, c, d):
    u, v, w = ([q[i] - a[i] for i in range(3)] for q in (b, c, d))
    x = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0])
    return (x > 0) - (x < 0)


def orient2(a, b, c):
    x = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
    return (x > 0) - (x < 0)


def segments_meet2(p, q, a, b):
    o = (orient2(p, q, a), orient2(p, q, b), orient2(a, b, p), orient2(a, b, q))
    if o[0] * o[1] < 0 and o[2] * o[3] < 0:
        return True
    on = lambda u, v, w: all(min(u[k], v[k]) <= w[k] <= max(u[k], v[k]) for k in (0, 1))
    return any(o[i] == 0 and on(*seg) for i, seg in enumerate(((p, q, a), (p, q, b), (a, b, p), (a, b, q))))


def segment_meets(p, q, a, b, c):
    s, t = orient(a, b, c, p), orient(a, b, c, q)
    if s == t != 0:
        return False
    if s == t == 0:
        # In the triangle's plane: dropped to the two axes the plane does not
        # stand upright on, then an end inside or a side crossed.
        n = [abs((b[(k + 1) % 3] - a[(k + 1) % 3]) * (c[(k + 2) % 3] - a[(k + 2) % 3]) -
                 (b[(k + 2) % 3] - a[(k + 2) % 3]) * (c[(k + 1) % 3] - a[(k + 1) % 3])) for k in range(3)]
        k = n.index(max(n))
        drop = lambda u: (u[(k + 1) % 3], u[(k + 2) % 3])
        p2, q2, t2 = drop(p), drop(q), [drop(u) for u in (a, b, c)]
        inside = lambda u: len({orient2(t2[i], t2[(i + 1) % 3], u) for i in range(3)} - {0}) <= 1
        return inside(p2) or inside(q2) or any(segments_meet2(p2, q2, t2[i], t2[(i + 1) % 3]) for i in range(3))
    o = (orient(p, q, a, b), orient(p, q, b, c), orient(p, q, c, a))
    return min(o) >= 0 or max(o) <= 0


def pairs_meeting(m):
    """Flagged pairs, how many of those sharing no point meet by the exact
    test (two triangles that are not coplanar meet only where an edge of one
    meets the other), and how many share a point (left to the CGAL
    checker's exact test, which tests such pairs beyond their common part)."""
    pairs = np.asarray(m.get_self_intersecting_triangles())
    pts, tris = np.asarray(m.vertices), np.asarray(m.triangles)
    exact = lambda i: tuple(Fraction(float(c)) for c in pts[i])
    meeting = adjacent = 0
    for a, b in pairs:
        if set(tris[a]) & set(tris[b]):
            adjacent += 1
            continue
        ta, tb = ([exact(i) for i in tris[k]] for k in (a, b))
        if any(segment_meets(s[i], s[(i + 1) % 3], *o) for s, o in ((ta, tb), (tb, ta)) for i in range(3)):
            meeting += 1
    return len(pairs), meeting, adjacent


def main():
    path = sys.argv[1]
    m = read_medit(path) if path.endswith(".mesh") else o3d.io.read_triangle_mesh(path)
    m.remove_duplicated_vertices()  # equal coordinates only: an STL has no other connectivity
    em = m.is_edge_manifold(allow_boundary_edges=False)
    vm = m.is_vertex_manifold()
    orientable = m.is_orientable()
    yes = lambda b: "yes" if b else "no"
    # Its self-intersection search costs the square of the triangles:
    # skipped on large surfaces (the CGAL checker's search still runs).
    flagged, meeting, extra = 0, 0, ""
    if len(m.triangles) > LARGE:
        shown = "skipped"
    else:
        shown = yes(m.is_self_intersecting())
        if shown == "yes":
            flagged, meeting, adjacent = pairs_meeting(m)
            extra = f" flagged={flagged} meeting={meeting} adjacent={adjacent}"
    topology = em and vm and orientable
    verdict = "self_int" if topology and flagged and not meeting else yes(topology and not flagged)
    print(f"o3d={verdict} edge_manifold={yes(em)} vertex_manifold={yes(vm)} "
          f"self_intersecting={shown} orientable={yes(orientable)}{extra}")


if __name__ == "__main__":
    main()
