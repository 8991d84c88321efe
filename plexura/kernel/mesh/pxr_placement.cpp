// Point placement on a CAD face of the surface mesh.

#include "plexura/kernel/mesh/pxr_placement.h"

#include <algorithm>

#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "plexura/kernel/mesh/pxr_insert.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_move.h"
#include "plexura/kernel/mesh/pxr_swap.h"
#include "quorvane/cad_face_check.h"
#include "common/numerics/vec.h"

namespace {

// Makes a given point of a CAD face a mesh vertex in two attempts. The nearest corner of triangle
// m is first offered to snap, which tests its freedom, distance, (u,v) orientation and ball
// quality before keeping the move. If snap refuses and the caller allows it, a vertex is inserted,
// and a split triangle then gets swap attempts. Refusals return 0 with placed left at 0, so
// callers must read both. Lengths here are squared throughout.
double shortest_side2(pxr_mesh *mesh, const pxr_element &e) {
  double s = 1e300;
  for (int c = 0; c < e.corner_count; ++c)
    s = std::min(s, qv::dist2_3(pxr_mesh_vertex(mesh, e.nodes[c]).xyz,
                              pxr_mesh_vertex(mesh, e.nodes[(c + 1) % e.corner_count]).xyz));
  return s;
}

// Moves corner g onto the point when it lies close enough and its ball
// stays acceptable; moved says whether it did.
int snap(pxr_mesh *mesh, int g, double d_g, double s_m, double s_e, quorvane_cad_face_t *face, const double uv[2],
         const double xyz[3], const pxr_mpp_params &params, bool &moved) {
  moved = false;
  pxr_vertex &G = pxr_mesh_vertex(mesh, g);
  if (G.location_count != 1 || mesh->vertex_locations[G.locations[0]].kind != kPxrOnFace ||
      (G.flags & kPxrVertexLevel) > 1)
    return 0;
  // Both limits apply to squared lengths. With step 0.05 and shortest sides of length 1 the bound
  // is min(0.05, 0.5) = 0.05, so the corner may be at most about 0.22 away. A step of 0 drops the
  // distance test.
  if (params.step != 0 && d_g > std::min(s_m * params.step, 0.5 * s_e)) return 0;
  const double now = pxr_mpp_min_ball_quality(mesh, g), recorded = G.min_quality;
  // The ratio shrinks as the ball stands better than a tenth of its recorded quality: recorded 0.8
  // and now 0.4 give 0.08 / 0.4 = 0.2, unless cosine is larger. At or below that tenth it is 1,
  // which also avoids dividing by a zero quality.
  const double ratio = now <= 0.1 * recorded ? 1.0 : std::max(0.1 * recorded / now, params.cosine);
  int ok = 0;
  int status = pxr_mpp_check_ball_uv_orientation(mesh, g, uv, &ok);
  if (status != 0 || !ok) return status;
  int done = 0;
  status = pxr_mpp_try_move_vertex(mesh, g, xyz, &done, ratio, ratio, 0.8, 0);
  if (status != 0 || !done) return status;
  if (mesh->uniform_grid && (status = pxr_mpp_register_ball_in_grids(mesh, g, 0)) != 0) return status;
  // The stored (u,v) must follow the new position, and is written only once the move has been
  // accepted.
  for (int k = 0; k < G.location_count; ++k) {
    pxr_vertex_location &l = mesh->vertex_locations[G.locations[k]];
    if (l.kind == kPxrOnFace && l.cad_entity == face) {
      l.parameters[0] = uv[0], l.parameters[1] = uv[1];
      break;
    }
  }
  moved = true;
  return 0;
}

}  // namespace

int pxr_mpp_place_point(pxr_mesh *mesh, int reference, int e, const double uv[2], const double xyz[3], int m,
                        int allow_insert, const pxr_mpp_params *params, int near_side, int *placed) {
  *placed = 0;
  const pxr_element &E = pxr_mesh_element(mesh, e);
  if ((E.flags & kPxrElementLevel) == 3 || E.location_count == 0) return 0;
  pxr_face_record *record = mesh->element_locations[E.locations[0]].face_record;
  if (!record || m == 0 || pxr_mesh_element(mesh, m).periodic_id != 0) return 0;
  quorvane_cad_face_t *face = record->face;

  // The corner of m nearest to the point (the earlier on a tie).
  const pxr_element &M = pxr_mesh_element(mesh, m);
  int g = M.nodes[0];
  double d_g = qv::dist2_3(pxr_mesh_vertex(mesh, g).xyz, xyz);
  for (int c = 1; c < M.corner_count; ++c) {
    const double d = qv::dist2_3(pxr_mesh_vertex(mesh, M.nodes[c]).xyz, xyz);
    if (d < d_g) g = M.nodes[c], d_g = d;
  }
  // A periodic nearest corner ends the whole attempt: no other corner is tried, and no insertion
  // either.
  if (pxr_mesh_vertex(mesh, g).periodic_id != 0) return 0;
  bool moved = false;
  int status = snap(mesh, g, d_g, shortest_side2(mesh, M), shortest_side2(mesh, E), face, uv, xyz, *params, moved);
  if (status != 0) return status;
  if (moved) {
    *placed = g;
    return 0;
  }
  if (!allow_insert) return 0;

  int inside = 0;
  // A failed check counts as a refusal, not as an error of the pass.
  if (quorvane_cad_face_check_uv(face, uv, 0, &inside) != 0) return 0;
  const int vertices = mesh->vertex_count;
  int inserted = 0, split = 0;
  if (inside) {
    const double h = pxr_distance_to_element_plane(mesh, xyz, m);
    // The height is compared relative to the reference distance: with the reference 10 away, a
    // point less than 1e-9 off the plane of m gets no vertex.
    if (h < 0 || h * h < 1e-20 * qv::dist2_3(xyz, pxr_mesh_vertex(mesh, reference).xyz)) return 0;
    status = pxr_mpp_insert_point_in_triangle(mesh, m, uv, xyz, params->enabled, near_side, &inserted, &split);
  } else {
    status = pxr_mpp_insert_on_nearest_cad_side(mesh, m, uv, xyz, &inserted);
  }
  if (status != 0) return status;
  // Only a grown vertex count means a new vertex (a corner may also have
  // been moved onto the point).
  if (!inserted || mesh->vertex_count == vertices) return 0;
  const int v = mesh->vertex_count;

  if (split) {
    const double good = pxr_mesh_setting(mesh, kPxrAnisotropic) ? 0.5 : 0.91;
    const int n = mesh->element_count;
    // The split keeps number m for one triangle and the other two are the last elements; n is read
    // before the swaps.
    const int triangles[3] = {m, n - 1, n};
    int neighbours[3] = {0, 0, 0}, swapped[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      status = pxr_mpp_try_swap(mesh, triangles[k], 1, 0, 0, &neighbours[k], 0.9, good, 1.01, 1.01, 0.00015,
                                &swapped[k], 0);
      if (status != 0) return status;
    }
    // Registration waits until all three swap attempts are over, because a later swap may change a
    // triangle handled earlier.
    for (int t : triangles)
      if (mesh->uniform_grid && (status = pxr_mpp_register_element_in_grids(mesh, record->uv_grid, face, t)) != 0) return status;
    for (int k = 0; k < 3; ++k)
      if (swapped[k] && mesh->uniform_grid && (status = pxr_mpp_register_element_in_grids(mesh, record->uv_grid, face, neighbours[k])) != 0)
        return status;
  } else if (mesh->uniform_grid && (status = pxr_mpp_register_ball_in_grids(mesh, v, 0)) != 0) {
    return status;
  }
  *placed = v;
  // Recorded after the swaps, this becomes the baseline snap compares with when it is later asked
  // to move this vertex.
  pxr_mesh_vertex(mesh, v).min_quality = static_cast<float>(pxr_mpp_min_ball_quality(mesh, v));
  return 0;
}
