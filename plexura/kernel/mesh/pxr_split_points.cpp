// Split points on CAD edges and wires by distance-ratio bisection.

#include "plexura/kernel/mesh/pxr_split_points.h"

#include <cmath>
#include <limits>

#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "quorvane/status.h"

namespace {

enum class hit { none, exact, approximate };

// A search outcome: the hit, the curve parameter and the point.
struct ratio_result {
  hit kind = hit::none;
  double t = 0.0;
  double xyz[3] = {0, 0, 0};
  int status = 0;  // a failed evaluation
};

// Bisects s in [0, 1] for P = K(t0 + s (t1 - t0)) with |P - A| / (|P - A| +
// |P - B|) within tolerance x ratio; a second pass with the orientation
// flipped covers ends named against the curve's direction. Without
// `approximate`, a miss fails; with it the evaluated point nearest the
// target ratio stands when within 0.17 of it (the last point of the
// second pass lies at an end of the curve, whatever the target).
template <class Curve>
ratio_result ratio_search(Curve curve, double t0, double t1, const double A[3], const double B[3],
                          double ratio, double tolerance, bool approximate) {
  ratio_result out, nearest;
  double nearest_gap = std::numeric_limits<double>::infinity();
  const double low = (1.0 - tolerance) * ratio, high = (1.0 + tolerance) * ratio;
  for (int pass = 0; pass < 2; ++pass) {
    const bool flipped = pass == 1;
    double lo = 0.0, hi = 1.0;
    do {
      const double s = 0.5 * (lo + hi);
      out.t = t0 + s * (t1 - t0);
      if ((out.status = curve(out.t, out.xyz)) != 0) return out;
      const double da = pxr_distance(out.xyz, A), db = pxr_distance(out.xyz, B);
      if (da + db <= 0.0) return out;
      const double r = da / (da + db);
      if (r >= low && r <= high) {
        out.kind = hit::exact;
        return out;
      }
      if (std::fabs(r - ratio) < nearest_gap) {
        nearest_gap = std::fabs(r - ratio);
        nearest = out;
      }
      if ((r < low) != flipped)
        lo = s;
      else
        hi = s;
    } while (hi - lo > 1e-4);
  }
  if (approximate && nearest_gap <= 0.17) {
    nearest.kind = hit::approximate;
    return nearest;
  }
  return out;
}

// The CAD edge's point at t through its (u,v) curve and its face.
int edge_point(quorvane_cad_edge_t *edge, quorvane_cad_face_t *face, double t, double uv[2], double xyz[3]) {
  const int status = quorvane_cad_edge_curve(edge, t, uv, nullptr, nullptr);
  return status != 0 ? status
                     : quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
}

double squared(double x) { return x * x; }

// n takes the point found on the curve whose ends match the mesh edge's
// best so far; the kind of hit.
hit keep_best_match(pxr_mesh *mesh, int n, const ratio_result &found, double mismatch, double *best) {
  if (mismatch < *best) {
    pxr_mesh_vertex_set_xyz(mesh, n, found.xyz);
    *best = mismatch;
  }
  return found.kind;
}

// The smaller squared mismatch of the curve's ends k0, k1 against A, B in
// either pairing.
double end_mismatch(const double k0[3], const double k1[3], const double A[3], const double B[3]) {
  return std::min(squared(pxr_distance(k0, A)) + squared(pxr_distance(k1, B)),
                  squared(pxr_distance(k0, B)) + squared(pxr_distance(k1, A)));
}

// Places n's point and locations from `count` CAD-edge locations of the
// edge starting at `first`. `grouped`: the ends are the vertices' own
// coordinates and no approximation is taken. placed 1 on success; n stays
// appended only then.
int place_on_cad_edge_locations(pxr_mesh *mesh, int edge, int a, int b, int first, int count, bool grouped,
                                double ratio, double tolerance, int *placed) {
  *placed = 0;
  const int n = pxr_mesh_append_cleared_vertex(mesh);
  if (n == 0) return -1;
  auto give_up = [&](int status) {
    pxr_mesh_drop_last_vertex(mesh);
    return status;
  };
  const double *A = pxr_mesh_vertex(mesh, a).xyz, *B = pxr_mesh_vertex(mesh, b).xyz;
  double best = std::numeric_limits<double>::infinity();
  hit last = hit::none;
  for (int k = first; k < first + count; ++k) {
    const pxr_edge_location L = mesh->edge_locations[pxr_mesh_edge(mesh, edge).locations[k]];
    if (L.kind != kPxrEdgeOnEdge) continue;
    auto *cad_edge = static_cast<quorvane_cad_edge_t *>(L.cad_entity);
    const double t0 = mesh->vertex_locations[L.end_locations[0]].parameters[0];
    const double t1 = mesh->vertex_locations[L.end_locations[1]].parameters[0];
    int has_curve3d = 0;
    quorvane_cad_face_t *face = nullptr;
    if (quorvane_cad_edge_has_curve3d(cad_edge, &has_curve3d) != 0 ||
        quorvane_cad_edge_get_face(cad_edge, &face) != 0 || !face)
      return give_up(-1);
    double mismatch = 0.0, uv[2];
    if (!grouped) {
      double k0[3], k1[3];
      int status = edge_point(cad_edge, face, t0, uv, k0);
      if (status == 0) status = edge_point(cad_edge, face, t1, uv, k1);
      if (status != 0) return give_up(status);
      mismatch = end_mismatch(k0, k1, A, B);
    }
    const ratio_result found = ratio_search(
        [&](double t, double xyz[3]) {
          return has_curve3d ? quorvane_cad_edge_curve3d(cad_edge, t, xyz)
                             : edge_point(cad_edge, face, t, uv, xyz);
        },
        t0, t1, A, B, ratio, tolerance, !grouped);
    if (found.status != 0 || found.kind == hit::none) return give_up(found.status);
    last = keep_best_match(mesh, n, found, mismatch, &best);
    const int status = quorvane_cad_edge_curve(cad_edge, found.t, uv, nullptr, nullptr);
    if (status != 0) return give_up(status);
    if (pxr_mesh_vertex_add_location_on_edge(mesh, n, cad_edge, found.t) != 0 ||
        pxr_mesh_vertex_add_location_on_face(mesh, n, face, uv) != 0)
      return give_up(QUORVANE_STATUS_NOMEM);
  }
  // An approximate point is kept only when a later location was exact.
  if (last != hit::exact) return give_up(0);
  *placed = 1;
  return 0;
}

}  // namespace

int pxr_mesh_split_location_ends(const pxr_mesh *mesh, int location, int q, int at_n, int ends[2]) {
  const pxr_edge_location &L = mesh->edge_locations[location];
  // The location may run against the edge.
  const int at_q = mesh->vertex_locations[L.end_locations[0]].vertex == q ? 0 : 1;
  ends[at_q] = L.end_locations[at_q];
  ends[1 - at_q] = at_n;
  return at_q;
}

int pxr_mpp_place_point_on_cad_edges(pxr_mesh *mesh, int edge, int a, int b, double ratio, double tolerance,
                                     int *placed) {
  return place_on_cad_edge_locations(mesh, edge, a, b, 0, pxr_mesh_edge(mesh, edge).location_count, false,
                                     ratio, tolerance, placed);
}

int pxr_mpp_place_point_on_location_group(pxr_mesh *mesh, int edge, int a, int b, int *placed, double ratio,
                                          double tolerance) {
  *placed = 0;
  const pxr_edge &e = pxr_mesh_edge(mesh, edge);
  for (int g = 0, start = 0; g < e.group_count; start += e.group_sizes[g++]) {
    const int size = std::min(e.group_sizes[g], e.location_count - start);
    const int status =
        place_on_cad_edge_locations(mesh, edge, a, b, start, size, true, ratio, tolerance, placed);
    if (status != 0 || *placed) return status;
  }
  return 0;
}

int pxr_mpp_place_point_on_wire(pxr_mesh *mesh, int edge, int split, int *placed, double ratio,
                                double tolerance) {
  *placed = 0;
  if (pxr_mesh_edge(mesh, edge).location_count < 1) return -1;
  int status = pxr_mesh_reserve(mesh, 1, 1, 1);
  // The pool entries and the map entries a split needs, before any change.
  if (status == 0) status = pxr_mesh_reserve_locations(mesh, 0, 1, 0);
  if (status == 0 && split && mesh->vertex_edges)
    status = qv::key_multimap_make_room(mesh->vertex_edges, 1, 4);
  if (status != 0) return status;
  const int n = pxr_mesh_append_cleared_vertex(mesh);
  auto give_up = [&](int s) {
    pxr_mesh_drop_last_vertex(mesh);
    return s;
  };
  const int p = pxr_mesh_edge(mesh, edge).vertices[0], q = pxr_mesh_edge(mesh, edge).vertices[1];
  const double *A = pxr_mesh_vertex(mesh, p).xyz, *B = pxr_mesh_vertex(mesh, q).xyz;
  double best = std::numeric_limits<double>::infinity();
  hit last = hit::none;
  quorvane_cad_wire_t *wire = nullptr;
  for (int k = 0; k < pxr_mesh_edge(mesh, edge).location_count; ++k) {
    const pxr_edge_location L = mesh->edge_locations[pxr_mesh_edge(mesh, edge).locations[k]];
    wire = static_cast<quorvane_cad_wire_t *>(L.cad_entity);
    const double t0 = mesh->vertex_locations[L.end_locations[0]].parameters[0];
    const double t1 = mesh->vertex_locations[L.end_locations[1]].parameters[0];
    auto curve = [&](double t, double xyz[3]) {
      return quorvane_cad_wire_curve(wire, t, xyz, nullptr, nullptr);
    };
    double k0[3], k1[3];
    status = curve(t0, k0);
    if (status == 0) status = curve(t1, k1);
    if (status != 0) return give_up(status);
    const double mismatch = end_mismatch(k0, k1, A, B);
    const ratio_result found = ratio_search(curve, t0, t1, A, B, ratio, tolerance, true);
    if (found.status != 0 || found.kind == hit::none) return give_up(found.status);
    last = keep_best_match(mesh, n, found, mismatch, &best);
    if (pxr_mesh_vertex_add_location_on_wire(mesh, n, wire, found.t) != 0)
      return give_up(QUORVANE_STATUS_NOMEM);
  }
  if (last != hit::exact) return give_up(0);
  if (!split) {
    pxr_mesh_edge(mesh, edge).middle_node = n;
    *placed = 1;
    return 0;
  }
  const int added = ++mesh->edge_count;
  pxr_mesh_free_edge_locations(&pxr_mesh_edge(mesh, added));
  pxr_mesh_clear_edge(mesh, added);
  const int at_n = pxr_mesh_vertex(mesh, n).locations[0];
  int ends[2];
  const int at_q = pxr_mesh_split_location_ends(mesh, pxr_mesh_edge(mesh, edge).locations[0], q, at_n, ends);
  if (pxr_mesh_edge_add_location_on_wire(mesh, added, wire, ends[0], ends[1]) != 0) {
    pxr_mesh_free_edge_locations(&pxr_mesh_edge(mesh, added));
    --mesh->edge_count;
    return give_up(QUORVANE_STATUS_NOMEM);
  }
  pxr_edge &e = pxr_mesh_edge(mesh, edge), &f = pxr_mesh_edge(mesh, added);
  mesh->edge_locations[e.locations[0]].end_locations[at_q] = at_n;
  f.vertices[0] = n;
  f.vertices[1] = q;
  f.tag = e.tag;
  f.stamp = mesh->pass_stamp;
  f.own_location_count = f.location_count;
  e.vertices[1] = n;
  if (mesh->vertex_edges) {
    // Room was made above: these cannot fail.
    pxr_multimap_remove(mesh->vertex_edges, q, edge);
    pxr_multimap_add(mesh->vertex_edges, q, added);
    pxr_multimap_add(mesh->vertex_edges, n, added);
    pxr_multimap_add(mesh->vertex_edges, n, edge);
  }
  *placed = 1;
  return 0;
}

int pxr_mpp_split_wire_edge(pxr_mesh *mesh, int edge, int split, int *placed, double tolerance) {
  return pxr_mpp_place_point_on_wire(mesh, edge, split, placed, 0.5, tolerance);
}

int pxr_mpp_relocate_vertex_on_edge(pxr_mesh *mesh, int edge, int a, int b, int vertex, int *placed,
                                    double ratio, double tolerance, int skip) {
  *placed = 0;
  int status = pxr_mesh_reserve(mesh, 1, 1, 1);
  if (status != 0) return status;
  if (edge == 0 || skip || (pxr_mesh_edge(mesh, edge).flags & kPxrEdgeDeleted)) return 0;
  const pxr_edge &e = pxr_mesh_edge(mesh, edge);
  status = e.own_location_count == e.location_count
               ? pxr_mpp_place_point_on_cad_edges(mesh, edge, a, b, ratio, tolerance, placed)
               : pxr_mpp_place_point_on_location_group(mesh, edge, a, b, placed, ratio, tolerance);
  if (status != 0 || !*placed) return status;
  const int n = mesh->vertex_count;
  if (pxr_mesh_copy_vertex(mesh, n, vertex) != 0) {
    pxr_mesh_drop_last_vertex(mesh);
    *placed = 0;
    return QUORVANE_STATUS_NOMEM;
  }
  // The locations now describe the moved vertex.
  const pxr_vertex &v = pxr_mesh_vertex(mesh, vertex);
  for (int k = 0; k < v.location_count; ++k) mesh->vertex_locations[v.locations[k]].vertex = vertex;
  pxr_mesh_drop_last_vertex(mesh);
  return 0;
}
