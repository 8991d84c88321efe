#ifndef QV_PLEXURA_RESULT_CHECK_H
#define QV_PLEXURA_RESULT_CHECK_H

// The last look at a surface before it is handed out: crossings counted
// with exact predicates, sides two triangles run the same way, triangles
// whose corners are collinear, and free sides where the model handed in is
// sewn shut (all of it, or the mesh's closed pieces). A run
// never reports success with any of them left.

#include <algorithm>

#include "plexura/kernel/mesh/pxr_mesh.h"
#include "common/support/qv_memory.h"

struct pxr_result_defects {
  int crossing_pairs = 0;     // triangle pairs that meet beyond their shared corners and side
  int wire_crossings = 0;     // wire edges through a triangle they share no corner with
  int misoriented_sides = 0;  // sides of two triangles that run the same way along it
  int degenerate = 0;         // triangles with collinear corners
  int holes = 0;              // sides of one element where the input model is sewn shut
  int folded_quadrangles = 0;  // quadrangles with a corner at or below 0 (scaled Jacobian)
  int triangles_left = 0;      // triangles of a mesh asked for quadrangles only
  int total() const {
    return crossing_pairs + wire_crossings + misoriented_sides + degenerate + holes + folded_quadrangles +
           triangles_left;
  }
};

// The lists of intersecting faces and wire edges the location queries read,
// made anew from what face(e) and edge(l) say. 0, or -5 (lists unchanged).
template <class Face, class Edge>
int pxr_mpp_relist_intersecting(pxr_mesh *mesh, Face face, Edge edge) {
  int faces = 0, edges = 0;
  for (int e = 1; e <= mesh->element_count; ++e) faces += face(e);
  for (int l = 1; l <= mesh->edge_count; ++l) edges += edge(l);
  auto *face_list = qv::alloc_array<std::int32_t>(std::max(1, faces));
  auto *edge_list = qv::alloc_array<std::int32_t>(std::max(1, edges));
  if (!face_list || !edge_list) {
    quorvane_free(face_list);
    quorvane_free(edge_list);
    return -5;
  }
  int k = 0;
  for (int e = 1; e <= mesh->element_count; ++e)
    if (face(e)) face_list[k++] = e;
  k = 0;
  for (int l = 1; l <= mesh->edge_count; ++l)
    if (edge(l)) edge_list[k++] = l;
  quorvane_free(mesh->intersecting_faces);
  quorvane_free(mesh->intersecting_edges);
  mesh->intersecting_faces = face_list;
  mesh->intersecting_edges = edge_list;
  mesh->intersecting_face_count = faces;
  mesh->intersecting_edge_count = edges;
  return 0;
}

// Counts the defects of the live triangles (for a mesh with quadrangles:
// sides, flat triangles, folded quadrangles and the triangles a full
// quadrangle mesh has left; no crossing test) and rebuilds the lists of intersecting faces and edges from
// the crossings found. A free side is a hole when the mesh's setting says
// the whole input was sewn shut, or when its triangle's tag belongs to one
// of the mesh's closed pieces. 0, or -5 without memory.
int pxr_mpp_count_result_defects(pxr_mesh *mesh, pxr_result_defects *out);

// Makes every connected piece of the surface run one way: across each side
// of two elements (triangles or quadrangles) they run it opposite ways. A closed piece faces outwards
// unless it lies within another closed piece (a cavity); the others keep the
// orientation of most of their area. turned receives the triangles turned
// over. 0, or -5 without memory.
int pxr_mpp_orient_shells(pxr_mesh *mesh, int *turned);

// The orientation repair, the count, then one warning per kind of defect left (the crossing count
// as the intersection warning). 1 when a defect is left, 0 when none, -5.
int pxr_mpp_check_result(pxr_mesh *mesh);

// The worst corner of a quadrangle: the smallest sine of a corner's angle,
// signed by the quadrangle's normal (the cross product of its diagonals);
// -1 for a quadrangle with a repeated corner. At or below 0 the quadrangle
// is folded or not convex.
double pxr_quadrangle_worst_corner(const double *const q[4]);

#endif
