// Corrections of triangles crossed by wire edges.

#include "plexura/kernel/mesh/pxr_wire_corrections.h"

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "plexura/kernel/mesh/pxr_intersect.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_placement.h"
#include "plexura/kernel/mesh/pxr_projection.h"
#include "plexura/kernel/mesh/pxr_swap.h"

namespace {

// Repairs a triangle crossed by a wire edge, either by adding face vertices that stand for the
// wire's ends or by swapping the triangle's most deviating side. Both ways take the CAD face from
// the triangle's first location. New vertices are placed first and then linked to the wire
// vertex's class, while a swap is followed by entering both changed triangles in the search grids
// when the mesh has a 3D grid.
const pxr_element_location *first_location(const pxr_mesh *mesh, const pxr_element &e) {
  return e.location_count > 0 ? &mesh->element_locations[e.locations[0]] : nullptr;
}

// Places the point and links a new vertex with `stands_for`.
int place_and_link(pxr_mesh *mesh, int stands_for, int t, const double uv[2], const double xyz[3], int m, int allow,
                   const pxr_mpp_params *params, int *done) {
  // The count is taken before placing, to tell a new vertex from a placement that made none. Done
  // is only ever raised here, so a second end without a new vertex does not erase the first one's
  // success.
  const int vertices = mesh->vertex_count;
  int placed = 0;
  int status = pxr_mpp_place_point(mesh, stands_for, t, uv, xyz, m, allow, params, 0, &placed);
  if (status != 0) return status;
  // A new vertex only when the count grew.
  if (placed == 0 || mesh->vertex_count == vertices) return 0;
  if ((status = pxr_mpp_move_element_to_class(mesh, placed, stands_for)) != 0) return status;
  *done = 1;
  return 0;
}

}  // namespace

int pxr_mpp_imprint_wire_ends(pxr_mesh *mesh, int t, int negated_edge, const pxr_mpp_params *params, int *done) {
  *done = 0;
  int allow = params->every_third;
  const pxr_edge &w = pxr_mesh_edge(mesh, -negated_edge);
  const int ends[2] = {w.vertices[0], w.vertices[1]};
  const pxr_element_location *L = first_location(mesh, pxr_mesh_element(mesh, t));
  pxr_face_record *record = L ? L->face_record : nullptr;
  if (params->sixth_iteration && record && (record->flags & 1u)) {
    double uv[2] = {0, 0}, xyz[3];
    // The centroid is the mean of the corners' parameters: (0,0), (3,0) and (0,3) give (1,1). It
    // lies in t, so t is passed on as the containing element, and the vertex stands for the wire's
    // first end only.
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 2; ++k) uv[k] += mesh->vertex_locations[L->corner_locations[c]].parameters[k] / 3.0;
    int found = 0;
    int status = pxr_mesh_locate_uv_on_element_face(mesh, t, uv, &found);  // builds the face's grid
    if (status != 0) return status;
    if ((status = quorvane_cad_face_surface(record->face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr)) != 0)
      return status;
    return place_and_link(mesh, ends[0], t, uv, xyz, t, allow, params, done);
  }
  for (int d : ends) {
    // Once cleared, allow stays 0 for the second end too.
    if (record && mesh->element_classes && pxr_mpp_neighbour_on_face(mesh, d, record->face)) allow = 0;
    double uv[2], xyz[3];
    int improved = 0;
    int status = pxr_mpp_project_vertex_on_element_face(mesh, d, &pxr_mesh_element(mesh, t), uv, xyz, &improved);
    if (status != 0) return status;
    if (!improved) continue;
    int m = 0;
    // Without a location, or with one of the polygon kind, no lookup in the parameter plane is
    // made and m stays 0.
    if (L && L->kind != kPxrElementOnPolygon && (status = pxr_mesh_locate_uv_on_element_face(mesh, t, uv, &m)) != 0)
      return status;
    if ((status = place_and_link(mesh, d, t, uv, xyz, m, allow, params, done)) != 0) return status;
  }
  return 0;
}

int pxr_mpp_swap_deviating_side(pxr_mesh *mesh, int t, int negated_edge, const pxr_mpp_params *params) {
  if (pxr_mpp_element_edge_intersect(mesh, t, -negated_edge, 1, params->test_tolerance) == 0) return 0;
  const pxr_element &T = pxr_mesh_element(mesh, t);
  const pxr_element_location *L = first_location(mesh, T);
  if (!L) return 0;
  int best = -1;
  double deviation = 0.0;
  for (int i = 0; i < 3; ++i) {
    const int a = T.nodes[i], b = T.nodes[(i + 1) % 3];
    const int pair[2] = {a, b};
    if (pxr_mesh_find_cad_edge_edge(mesh, pair) != 0) continue;
    double d = 0.0;
    const int status = pxr_face_chord_deviation(mesh, a, L->corner_locations[i], b, L->corner_locations[(i + 1) % 3], &d);
    if (status != 0) return status;
    // Starting from 0 with a strict comparison, a side without deviation is never chosen and the
    // first of equals wins: 0, 0.2, 0.2 picks index 1.
    if (d > deviation) deviation = d, best = i;
  }
  if (best < 0) return 0;
  int neighbour = 0, swapped = 0;
  // Sides count from 1, so index 1 becomes side 2. The two limits of 1 keep a flat, good pair from
  // being refused for unit normals, and the final 0 leaves out the 3D grid check.
  int status = pxr_mpp_try_swap(mesh, t, best + 1, 0, 0, &neighbour, 1, 1, params->quality_ratio, params->weight,
                                0.00015, &swapped, 0);
  if (status != 0 || !swapped || !mesh->uniform_grid) return status;
  // Both triangles have new corners after the swap, so each is registered again, with its location
  // read afresh.
  for (int e : {neighbour, t}) {
    const pxr_element_location *El = first_location(mesh, pxr_mesh_element(mesh, e));
    pxr_face_record *r = El ? El->face_record : nullptr;
    if ((status = pxr_mpp_register_element_in_grids(mesh, r ? r->uv_grid : nullptr, r ? r->face : nullptr, e)) != 0)
      return status;
  }
  return 0;
}
