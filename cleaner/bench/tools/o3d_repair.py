#!/usr/bin/env python3
"""Open3D's mesh clean-up as a timed reference repairer for the side-by-side
bench (it shares no code with the cleaner).

    o3d_repair.py IN OUT      (IN: STL, OFF, OBJ or PLY; OUT: .off)

Welds coincident vertices, then removes duplicated, degenerate and
unreferenced elements and non-manifold edges, and orients the triangles
consistently where it can. It fills no hole and cuts no crossing."""

import sys

import open3d as o3d


def main():
    mesh = o3d.io.read_triangle_mesh(sys.argv[1])
    if len(mesh.triangles) == 0:
        print("o3d_repair.py: no triangle read", file=sys.stderr)
        return 2
    mesh.remove_duplicated_vertices()
    mesh.remove_duplicated_triangles()
    mesh.remove_degenerate_triangles()
    mesh.remove_non_manifold_edges()
    mesh.remove_unreferenced_vertices()
    mesh.orient_triangles()
    if not o3d.io.write_triangle_mesh(sys.argv[2], mesh, write_ascii=True, write_vertex_normals=False):
        print("o3d_repair.py: cannot write " + sys.argv[2], file=sys.stderr)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
