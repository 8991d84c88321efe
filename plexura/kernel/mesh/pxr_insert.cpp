// Point insertion into triangles and onto their sides.

#include "plexura/kernel/mesh/pxr_insert.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_centre_split.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/kernel/mesh/pxr_move.h"
#include "plexura/kernel/mesh/pxr_split.h"
#include "common/numerics/vec.h"

namespace {

// Starting value of the minimum searches, so that any finite distance replaces it.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A CAD edge closer to straight than this between two corners is not split.
constexpr double kStraightCadSide = 1e-15;

// Gate for the public functions here: element numbers are 1-based, and at least one location must
// exist because face_of reads locations[0] without looking.
bool usable_triangle(const pxr_mesh *mesh, int element) {
  if (!mesh || element < 1 || element > mesh->element_count) return false;
  const pxr_element &e = mesh->elements[element - 1];
  return !(e.flags & kPxrElementDeleted) && e.corner_count == 3 && e.location_count >= 1;
}

quorvane_cad_face_t *face_of(const pxr_mesh *mesh, const pxr_element &e) {
  const pxr_face_record *record = mesh->element_locations[e.locations[0]].face_record;
  return record ? record->face : nullptr;
}

// The kind is tested first because cad_entity may be cast to a CAD edge only for that kind. A
// failed CAD query counts as not on the face.
bool edge_on_face(const pxr_edge_location &L, const quorvane_cad_face_t *face) {
  quorvane_cad_face_t *owner = nullptr;
  return L.kind == kPxrEdgeOnEdge &&
         quorvane_cad_edge_get_face(static_cast<quorvane_cad_edge_t *>(L.cad_entity), &owner) == 0 &&
         owner == face;
}

// Returns 0 when the side has no such edge, which callers take to mean a side free of the CAD.
// Side 2 closes the triangle and pairs corners 2 and 0.
int side_edge(const pxr_mesh *mesh, const pxr_element &e, int side) {
  const int pair[2] = {e.nodes[side], e.nodes[(side + 1) % 3]};
  return pxr_mesh_find_cad_edge_edge(mesh, pair);
}

}  // namespace

// The first location of the side's edge that lies on the triangle's face and yields support points
// decides the result; locations whose query fails are passed over. Distances are squared
// throughout, so compare them with squared lengths only.
double pxr_mpp_side_cad_distance(pxr_mesh *mesh, int element, int side, const double *point) {
  if (!usable_triangle(mesh, element) || side < 0 || side > 2) return 0.0;
  const pxr_element &t = pxr_mesh_element(mesh, element);
  quorvane_cad_face_t *face = face_of(mesh, t);
  const int edge = side_edge(mesh, t, side);
  if (!face || edge == 0) return 0.0;
  const pxr_edge &e = pxr_mesh_edge(mesh, edge);
  for (int k = 0; k < e.location_count; ++k) {
    const pxr_edge_location &L = mesh->edge_locations[e.locations[k]];
    if (!edge_on_face(L, face)) continue;
    int count = 0;
    double *ts = nullptr, *uvs = nullptr, *xyzs = nullptr;
    if (quorvane_cad_edge_get_support_vertices(static_cast<quorvane_cad_edge_t *>(L.cad_entity), &count, &ts, &uvs,
                                               &xyzs) != 0 ||
        count <= 0 || !ts || !uvs || !xyzs)
      continue;
    const pxr_vertex_location &la = mesh->vertex_locations[L.end_locations[0]];
    const pxr_vertex_location &lb = mesh->vertex_locations[L.end_locations[1]];
    // The mesh edge may run against the CAD parameter, so its ends are sorted to let the support
    // points be walked in increasing t. Ends at 0.8 and 0.3 give t_lo 0.3 and t_hi 0.8, with x_lo
    // the vertex of the second end.
    const bool ordered = la.parameters[0] <= lb.parameters[0];
    const double t_lo = ordered ? la.parameters[0] : lb.parameters[0];
    const double t_hi = ordered ? lb.parameters[0] : la.parameters[0];
    const double *x_lo = pxr_mesh_vertex(mesh, ordered ? la.vertex : lb.vertex).xyz;
    const double *x_hi = pxr_mesh_vertex(mesh, ordered ? lb.vertex : la.vertex).xyz;
    double f = 0.0;
    if (point) {
      double best = kInfinity;
      // The polyline starts at the mesh vertex, not at a support point. With ts 0, 0.4, 0.6, 0.9,
      // 1 and the range 0.3 to 0.8, the pieces measured are x_lo to 0.4, 0.4 to 0.6 and 0.6 to
      // x_hi; reaching 0.9 ends the walk.
      const double *previous = x_lo;
      for (int j = 0; j < count; ++j) {
        if (ts[j] <= t_lo) continue;
        if (j == count - 1) return best;
        if (ts[j] >= t_hi) return std::min(best, pxr_project_point_on_segment(point, previous, x_hi, &f));
        best = std::min(best, pxr_project_point_on_segment(point, previous, xyzs + 3 * j, &f));
        previous = xyzs + 3 * j;
      }
      return best;
    }
    const double *a = pxr_mesh_vertex(mesh, t.nodes[side]).xyz;
    const double *b = pxr_mesh_vertex(mesh, t.nodes[(side + 1) % 3]).xyz;
    // Without a point this measures how far the CAD edge bulges from the straight side. No support
    // point strictly between the ends leaves 0, which pxr_mpp_insert_point_in_triangle reads as a
    // straight edge.
    double largest = 0.0;
    for (int j = 0; j < count && ts[j] < t_hi; ++j)
      if (ts[j] > t_lo) largest = std::max(largest, pxr_project_point_on_segment(xyzs + 3 * j, a, b, &f));
    return largest;
  }
  return 0.0;
}

int pxr_mpp_split_triangle_side(pxr_mesh *mesh, int element, int side, int on_cad, const double uv[2],
                                const double xyz[3], double ratio, int *inserted) {
  if (!inserted) return -1;
  *inserted = 0;
  if (!usable_triangle(mesh, element) || side < 0 || side > 2 || (!on_cad && (!uv || !xyz))) return -1;
  const pxr_element &t = pxr_mesh_element(mesh, element);
  // The corner numbers are copied before the split, which changes the elements around this side.
  const int a = t.nodes[side], b = t.nodes[(side + 1) % 3];
  int done = 0, rejected = 0;
  // A refused split is not an error: status stays 0 and inserted stays 0.
  int status = pxr_mpp_split_element_edge(mesh, element, a, b, ratio, 0.05, &done, &rejected, 0);
  if (status != 0 || !done) return status;
  if (!on_cad) {
    // The split is relied on to append its vertex last, so the new vertex has the number
    // vertex_count.
    const int n = mesh->vertex_count;
    int ok = 0, moved = 0;
    // The (u,v) ball is checked before the 3D move is tried, and the parameters are written only
    // after the move succeeded. A refused move thus leaves the vertex at the split position with
    // the parameters it got there, and it still counts as inserted.
    status = pxr_mpp_check_ball_uv_orientation(mesh, n, uv, &ok);
    if (status == 0 && ok) status = pxr_mpp_try_move_vertex(mesh, n, xyz, &moved, 0.01, 0.01, 0.05, 0);
    if (status != 0) return status;
    if (moved) {
      pxr_vertex_location &l = mesh->vertex_locations[pxr_mesh_vertex(mesh, n).locations[0]];
      l.parameters[0] = uv[0];
      l.parameters[1] = uv[1];
    }
  }
  *inserted = 1;
  if (mesh->verbosity > 99) pxr_mesh_report_element_count(mesh, "nb triangle(edge) : %d\n");
  return 0;
}

int pxr_mpp_insert_point_in_triangle(pxr_mesh *mesh, int element, const double uv[2], const double xyz[3],
                                     int on_cad_sides, int cad_side_strict, int *inserted, int *inside) {
  if (!inserted || !inside) return -1;
  *inserted = *inside = 0;
  if (!usable_triangle(mesh, element) || !uv || !xyz) return -1;
  const pxr_element &t = pxr_mesh_element(mesh, element);
  // An element with several locations or at level 3 is left alone, with status 0 and nothing
  // inserted.
  if (t.location_count != 1 || (t.flags & kPxrElementLevel) == 3) return 0;
  const double *c[3];
  for (int k = 0; k < 3; ++k) c[k] = pxr_mesh_vertex(mesh, t.nodes[k]).xyz;

  int best = 0, best_edge = 0;
  double best_distance = kInfinity, best_f = 0.0, longest_sq = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double *a = c[k], *b = c[(k + 1) % 3];
    const int edge = side_edge(mesh, t, k);
    double f = 0.0;
    // The fraction f is taken along the straight side even when the distance is measured to the
    // CAD polyline, so best_f is a position on the chord.
    const double straight = pxr_project_point_on_segment(xyz, a, b, &f);
    const double distance = edge ? pxr_mpp_side_cad_distance(mesh, element, k, xyz) : straight;
    longest_sq = std::max(longest_sq, qv::dist2_3(a, b));
    // The strict comparison gives ties to the lower side. Taking side 0 unconditionally makes sure
    // a side is chosen even if no distance is finite.
    if (k == 0 || distance < best_distance) {
      best = k;
      best_distance = distance;
      best_f = f;
      best_edge = edge;
    }
  }
  const double *a = c[best], *b = c[(best + 1) % 3], *w = c[(best + 2) % 3];

  // Both results are set together, so inside can be 1 only when a vertex was really added.
  auto insert_inside = [&] {
    const int status = pxr_mpp_split_triangle_at_point(mesh, element, uv, xyz, inserted);
    *inside = *inserted;
    return status;
  };
  bool near_side = false;
  // The factor compares squared lengths. With a longest side of 10, 0.0064 asks for a squared
  // distance of 0.64, so the point must stand at least 0.8 off the nearest side. On a CAD side
  // 0.05 asks for about 2.24, the seam value for 0.05 and the strict one for about 0.03.
  double factor = 0.0064;
  if (best_edge) {
    double n1[3], n2[3], n3[3];
    // The point would cut the triangle into three. If the piece on the CAD side has no normal, or
    // stands almost square to one of the others, the point is handled as lying on the side
    // whatever its distance.
    const int valid1 = pxr_triangle_unit_normal(a, b, xyz, n1);
    pxr_triangle_unit_normal(b, w, xyz, n2);
    pxr_triangle_unit_normal(w, a, xyz, n3);
    if (!valid1 || std::fabs(qv::dot3(n1, n2)) < 0.001 || std::fabs(qv::dot3(n1, n3)) < 0.001)
      near_side = true;
    else
      factor = cad_side_strict                                          ? 1e-5
               : pxr_mesh_edge_is_seam(mesh, pxr_mesh_edge(mesh, best_edge)) ? 2.5e-5
                                                                         : 0.05;
  }
  if (!near_side && factor * longest_sq <= best_distance) return insert_inside();

  // Near a corner of the side: inside only when the point stands well off
  // the side, else nothing.
  const double *corner = best_f < 0.035 ? a : best_f > 0.965 ? b : nullptr;
  // Close means within a tenth of the shorter of the two sides: for lengths 10 and 4 that is 0.4.
  // There the point goes inside only if its triangle with the side exceeds a tenth of the whole
  // area. Near an end but farther from the corner than that, the side may still be split.
  if (corner) {
    // The two sides at the corner are the side itself and the one to w.
    if (0.01 * std::min(qv::dist2_3(a, b), qv::dist2_3(corner, w)) > qv::dist2_3(corner, xyz)) {
      if (10.0 * pxr_triangle_area(a, b, xyz) > pxr_triangle_area(c[0], c[1], c[2])) return insert_inside();
      return 0;
    }
  }
  // A CAD side is split only if the caller allows it, its edge level is below 2 and the CAD edge
  // bulges from the chord. Otherwise the point is given up, with status 0.
  if (best_edge) {
    if (!on_cad_sides || (pxr_mesh_edge(mesh, best_edge).flags & kPxrEdgeLevel) >= 2 ||
        pxr_mpp_side_cad_distance(mesh, element, best, nullptr) < kStraightCadSide)
      return 0;
  }
  // On a CAD side uv and xyz go unused: the new vertex stays where the split puts it.
  return pxr_mpp_split_triangle_side(mesh, element, best, best_edge != 0, uv, xyz, best_f, inserted);
}

// uv may be null, because the split is made with on_cad set and does not read it. The nearest side
// is chosen by distance to the straight sides, not to the support polylines as in
// pxr_mpp_insert_point_in_triangle.
int pxr_mpp_insert_on_nearest_cad_side(pxr_mesh *mesh, int element, const double uv[2], const double xyz[3],
                                       int *inserted) {
  if (!inserted) return -1;
  *inserted = 0;
  if (!usable_triangle(mesh, element) || !xyz) return -1;
  const pxr_element &t = pxr_mesh_element(mesh, element);
  if ((t.flags & kPxrElementLevel) == 3) return 0;
  quorvane_cad_face_t *face = face_of(mesh, t);
  int best = -1;
  double best_distance = kInfinity, f = 0.0;
  for (int k = 0; k < 3; ++k) {
    const int edge = side_edge(mesh, t, k);
    // Only sides with an edge location on the triangle's own face compete; if there is none,
    // nothing is inserted and the status is 0.
    if (!edge) continue;
    const pxr_edge &e = pxr_mesh_edge(mesh, edge);
    for (int j = 0; j < e.location_count; ++j) {
      if (!edge_on_face(mesh->edge_locations[e.locations[j]], face)) continue;
      const double d = pxr_project_point_on_segment(xyz, pxr_mesh_vertex(mesh, t.nodes[k]).xyz,
                                                    pxr_mesh_vertex(mesh, t.nodes[(k + 1) % 3]).xyz, &f);
      if (d < best_distance) {
        best_distance = d;
        best = k;
      }
    }
  }
  if (best < 0) return 0;
  return pxr_mpp_split_triangle_side(mesh, element, best, 1, uv, xyz, 0.5, inserted);
}
