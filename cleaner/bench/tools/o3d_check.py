#!/usr/bin/env python3
"""Second opinion on a repaired surface from Open3D's topology tests (shares
no code with the cleaner, the repairers or the CGAL checker).

    o3d_check.py SURFACE      (STL, OFF, OBJ, PLY or a Medit .mesh surface)

Prints: o3d=yes|no edge_manifold=... vertex_manifold=... watertight=... orientable=..."""

import sys

import numpy as np
import open3d as o3d

LARGE = 50000


def read_medit(path):
    words = open(path).read().split()
    pts, tris, i = [], [], 0
    while i < len(words):
        w = words[i]
        if w == "Vertices":
            n = int(words[i + 1])
            v = np.array(words[i + 2:i + 2 + 4 * n], float).reshape(n, 4)
            pts, i = v[:, :3], i + 2 + 4 * n
        elif w in ("Triangles", "Quadrilaterals"):
            k = 3 if w == "Triangles" else 4
            n = int(words[i + 1])
            e = np.array(words[i + 2:i + 2 + (k + 1) * n], np.int64).reshape(n, k + 1)[:, :k] - 1
            tris += [e] if k == 3 else [e[:, [0, 1, 2]], e[:, [2, 3, 0]]]
            i += 2 + (k + 1) * n
        else:
            i += 1
    m = o3d.geometry.TriangleMesh()
    m.vertices = o3d.utility.Vector3dVector(np.asarray(pts, float))
    m.triangles = o3d.utility.Vector3iVector(np.concatenate(tris) if tris else np.zeros((0, 3), np.int64))
    return m


def main():
    path = sys.argv[1]
    m = read_medit(path) if path.endswith(".mesh") else o3d.io.read_triangle_mesh(path)
    m.remove_duplicated_vertices()  # equal coordinates only: an STL has no other connectivity
    em = m.is_edge_manifold(allow_boundary_edges=False)
    vm = m.is_vertex_manifold()
    orient = m.is_orientable()
    yes = lambda b: "yes" if b else "no"
    # Its watertight test includes a self-intersection search whose cost grows
    # with the square of the triangles: skipped on large surfaces (the CGAL
    # checker's search still runs).
    if len(m.triangles) > LARGE:
        wt, shown = em and vm, "skipped"
    else:
        wt = m.is_watertight()
        shown = yes(wt)
    print(f"o3d={yes(em and vm and wt and orient)} edge_manifold={yes(em)} vertex_manifold={yes(vm)} "
          f"watertight={shown} orientable={yes(orient)}")


if __name__ == "__main__":
    main()
