// Refinement passes by edge splitting.

#include "plexura/kernel/mesh/pxr_refine.h"

#include <algorithm>
#include <cmath>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_centre_split.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_projection.h"
#include "plexura/kernel/mesh/pxr_split.h"
#include "plexura/kernel/mesh/pxr_split_points.h"
#include "common/support/qv_memory.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

// Measures triangles and wire edges and hands those that need it to the split routines, stopping
// at the first nonzero status. Elements, vertices and edges are numbered from 1, and the code
// takes the last number after a successful split to be the vertex or edge just added. A split can
// change the mesh under a loop, so element data is read again, or copied beforehand, instead of
// being reused across one. The overconstrained pass leaves its new vertices and edges in sets
// owned by the mesh, and the wire-edge functions also update the search grids.
constexpr int kLongEdgePasses = 5;
constexpr int kChordalSweeps = 2;

inline bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }

// Smaller index first, so two triangles running a shared side in opposite directions get the same
// key: (7,3) and (3,7) both give (3,7).
qv::int_pair ordered(int a, int b) { return {std::min(a, b), std::max(a, b)}; }

int split_middle(pxr_mesh *mesh, int element, int a, int b, double tolerance, int *done) {
  int rejected = 0;
  *done = 0;
  // The rejection result is dropped here; callers learn only through done whether the split took
  // place, and a refused split is not an error status.
  return pxr_mpp_split_element_edge(mesh, element, a, b, 0.5, tolerance, done, &rejected, 0);
}

// Whether a CAD-edge mesh edge with a tag joins a and b.
bool tagged_cad_side(const pxr_mesh *mesh, int a, int b) {
  const int pair[2] = {a, b};
  const int edge = pxr_mesh_find_cad_edge_edge(mesh, pair);
  // The lookup gives a number counted from 1, with 0 for no edge, hence the shift by one. An edge
  // with tag 0 does not count as a CAD side.
  return edge != 0 && mesh->edges[edge - 1].tag != 0;
}

}  // namespace

int pxr_mpp_split_long_edges(pxr_mesh *mesh) {
  if (!mesh) return -1;
  const int n = mesh->element_count;
  if (n == 0) return 0;
  // Remembers sides already found short enough, across all passes, so a side shared by two
  // triangles is measured once. It must be released on each way out, which is why failures below
  // end the loops through status instead of returning.
  pxr_pair_hash *short_enough = qv::key_set_new<qv::pair_key>(2 * n, 2 * n);
  if (!short_enough) return QUORVANE_STATUS_NOMEM;
  int status = 0;
  bool changed = true;
  for (int pass = 0; status == 0 && changed && pass < kLongEdgePasses; ++pass) {
    changed = false;
    // The count is frozen for the pass: elements added by its splits wait for the next one. On
    // flat geometry a side 10 times the limit needs four halvings: 5, 2.5, 1.25, 0.625.
    const int m = mesh->element_count;
    for (int i = 1; status == 0 && i <= m; ++i) {
      for (int j = 0; status == 0 && j < 3; ++j) {
        // Fetched anew for each side, because the split of the previous side may have changed this
        // element's corners or deleted it.
        const pxr_element &e = pxr_mesh_element(mesh, i);
        if (!live(e) || e.corner_count < 3) break;
        const int a = e.nodes[j], b = e.nodes[(j + 1) % 3];
        if (qv::key_set_find(short_enough, ordered(a, b)) != 0) continue;
        if (qv::dist2_3(pxr_mesh_vertex(mesh, a).xyz, pxr_mesh_vertex(mesh, b).xyz) <= mesh->max_edge_length_squared) {
          if (pxr_pair_hash_insert(short_enough, {a, b}) == 0) status = QUORVANE_STATUS_NOMEM;
          continue;
        }
        int done = 0;
        status = split_middle(mesh, i, a, b, 0.1, &done);
        // Set even when the split was refused, so the pass limit is what ends the loop if a long
        // side cannot be split.
        changed = true;
      }
    }
  }
  pxr_key_hash_free(short_enough);
  return status;
}

int pxr_mpp_split_chordal_triangles(pxr_mesh *mesh) {
  if (!mesh) return -1;
  const double tolerance_sq = mesh->chordal_tolerance * mesh->chordal_tolerance;
  int marked_count = mesh->element_count;
  auto *marked = qv::alloc_array<unsigned char>(marked_count + 1);
  if (!marked) return QUORVANE_STATUS_NOMEM;
  int status = 0;
  bool changed = true;
  for (int sweep = 0; status == 0 && changed && sweep < kChordalSweeps; ++sweep) {
    changed = false;
    if (sweep > 0) {
      // The new elements come unmarked.
      auto *grown = qv::realloc_array(marked, mesh->element_count + 1);
      // The old block stays in marked until the growth succeeds, so the release at the end is
      // right in both cases.
      if (!grown) {
        status = QUORVANE_STATUS_NOMEM;
        break;
      }
      marked = grown;
      // Going from 100 to 130 elements clears entries 101 to 130 and keeps the earlier marks.
      std::fill(marked + marked_count + 1, marked + mesh->element_count + 1, 0);
      marked_count = mesh->element_count;
    }
    const int count = mesh->element_count;
    for (int i = 1; status == 0 && i <= count; ++i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      // A marked triangle was within tolerance in an earlier sweep and is not projected again; no
      // code here withdraws a mark.
      if (!live(e) || marked[i] || e.corner_count != 3 || e.location_count == 0) continue;
      const pxr_element_location &L = mesh->element_locations[e.locations[0]];
      if (!L.face_record) continue;
      const double *corner_uv[3];
      double centre[3] = {0, 0, 0}, uv[2] = {0, 0};
      for (int c = 0; c < 3; ++c) {
        corner_uv[c] = mesh->vertex_locations[L.corner_locations[c]].parameters;
        for (int k = 0; k < 3; ++k) centre[k] += pxr_mesh_vertex(mesh, e.nodes[c]).xyz[k] / 3.0;
        // The mean of the corners' parameters goes with the spatial centroid into the projection,
        // as its (u,v) on the face.
        for (int k = 0; k < 2; ++k) uv[k] += corner_uv[c][k] / 3.0;
      }
      quorvane_cad_face_t *face = L.face_record->face;
      double xyz[3], distance_sq = 0.0;
      // A centroid that cannot be projected is left as it is.
      if (pxr_mpp_project_point_robust(corner_uv[0], corner_uv[1], corner_uv[2], uv, face, tolerance_sq, centre,
                                       xyz, &distance_sq) != 0)
        continue;
      if (distance_sq < tolerance_sq) {
        marked[i] = 1;
        continue;
      }
      // Exactly at the tolerance the triangle is neither split nor marked, so a second sweep would
      // measure it again.
      if (distance_sq == tolerance_sq) continue;
      status = quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (status != 0) break;
      int longest = 0;
      double longest_sq = -1.0;
      for (int j = 0; j < 3; ++j) {
        const double l = qv::dist2_3(pxr_mesh_vertex(mesh, e.nodes[j]).xyz, pxr_mesh_vertex(mesh, e.nodes[(j + 1) % 3]).xyz);
        if (l > longest_sq) {
          longest_sq = l;
          longest = j;
        }
      }
      if (longest_sq <= 0.0) continue;  // a point: no side to split
      int done = 0;
      status = split_middle(mesh, i, e.nodes[longest], e.nodes[(longest + 1) % 3], 0.1, &done);
      changed = true;
    }
  }
  quorvane_free(marked);
  return status;
}

int pxr_mpp_split_overconstrained_triangles(pxr_mesh *mesh) {
  if (!mesh) return -1;
  // One percent of the edge count, but at least 11: 300 edges would give 3 and so get 11.
  const int buckets = std::max(11, static_cast<int>(0.01 * mesh->edge_count));
  // Existing sets are reused with their contents; the mesh owns them, so the early returns below
  // leave nothing to free.
  if (!mesh->int_set && !(mesh->int_set = qv::key_set_new<qv::int_key>(buckets, buckets))) return QUORVANE_STATUS_NOMEM;
  if (!mesh->pair_hash && !(mesh->pair_hash = qv::key_set_new<qv::pair_key>(buckets, buckets))) return QUORVANE_STATUS_NOMEM;
  const double gamma = std::cos(mesh->overconstrained_angle);
  // The count is read again at each step, so elements added by the splits are examined in this
  // same loop.
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (!live(e) || e.corner_count != 3) continue;
    const int w[3] = {e.nodes[0], e.nodes[1], e.nodes[2]};
    bool cad[3];
    int k = 0;
    for (int j = 0; j < 3; ++j) k += (cad[j] = tagged_cad_side(mesh, w[j], w[(j + 1) % 3]));
    if (k == 3) {
      int split = 0;
      const int status = pxr_mpp_split_triangle_at_centre(mesh, i, &split);
      if (status != 0) return status;
      if (!split) continue;
      const int n = mesh->vertex_count;
      if (qv::key_set_insert(mesh->int_set, n) == 0) return QUORVANE_STATUS_NOMEM;
      const pxr_element &t = pxr_mesh_element(mesh, i);
      for (int c = 0; c < 3; ++c)
        if (t.nodes[c] != n && pxr_pair_hash_insert(mesh->pair_hash, {t.nodes[c], n}) == 0) return QUORVANE_STATUS_NOMEM;
    } else if (k == 2) {
      // h is the corner between the two CAD sides, g and r the others.
      const int at = !cad[2] ? 1 : !cad[0] ? 2 : 0;
      const int h = w[at], g = w[(at + 1) % 3], r = w[(at + 2) % 3];
      const double *ph = pxr_mesh_vertex(mesh, h).xyz, *pg = pxr_mesh_vertex(mesh, g).xyz,
                   *pr = pxr_mesh_vertex(mesh, r).xyz;
      double u[3], v[3];
      for (int c = 0; c < 3; ++c) {
        u[c] = pg[c] - ph[c];
        v[c] = pr[c] - ph[c];
      }
      const double lu = qv::norm3(u), lv = qv::norm3(v);
      if (lu == 0.0 || lv == 0.0) continue;
      // The absolute value rejects both extremes. With an angle of 30 degrees gamma is about
      // 0.866: corners of 20 degrees (0.94) and 170 degrees (0.985) are skipped, one of 90 degrees
      // (0) is split.
      if (std::fabs((u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * lv)) > gamma) continue;
      int done = 0;
      const int status = split_middle(mesh, i, g, r, 0.2, &done);
      if (status != 0) return status;
      if (!done) continue;
      const int n = mesh->vertex_count;
      // Only the edge from the CAD corner to the new vertex is recorded, not the two halves of the
      // split side.
      if (qv::key_set_insert(mesh->int_set, n) == 0 || pxr_pair_hash_insert(mesh->pair_hash, {h, n}) == 0)
        return QUORVANE_STATUS_NOMEM;
    }
  }
  return 0;
}

int pxr_mpp_split_wire_edge_in_grid(pxr_mesh *mesh, int wire_edge, int *split_done) {
  int status = pxr_mpp_split_wire_edge(mesh, wire_edge, 1, split_done, 0.1);
  if (status != 0 || !*split_done || !mesh->uniform_grid) return status;
  // One half keeps the old number and the other is the last edge: splitting edge 12 of 40 adds
  // boxes under -12 and -41. If adding a box fails, split_done still reports the split.
  for (const int half : {wire_edge, mesh->edge_count}) {
    double low[3], high[3];
    pxr_edge_box(mesh, half, low, high);
    if ((status = pxr_xyz_grid_add_box(mesh->uniform_grid, low, high, -half)) != 0) return status;
  }
  return 0;
}

int pxr_mpp_split_near_wire_edge(pxr_mesh *mesh, int element, int wire_edge, int *split_done) {
  if (!split_done) return -1;
  *split_done = 0;
  if (!mesh || element < 1 || element > mesh->element_count || wire_edge < 1 || wire_edge > mesh->edge_count)
    return -1;
  const pxr_element &t = pxr_mesh_element(mesh, element);
  if (!live(t) || t.corner_count != 3 || t.location_count == 0) return -1;
  const pxr_edge &wire = pxr_mesh_edge(mesh, wire_edge);
  const double wire_deviation = pxr_mpp_wire_edge_deviation(mesh, wire_edge);
  const pxr_element_location &L = mesh->element_locations[t.locations[0]];
  int g = -1;
  double side_deviation = 0.0;
  for (int c = 0; c < 3; ++c) {
    if (t.nodes[c] == wire.vertices[0] || t.nodes[c] == wire.vertices[1]) continue;
    const int p = (c + 1) % 3, q = (c + 2) % 3;
    const pxr_vertex_location &lp = mesh->vertex_locations[L.corner_locations[p]];
    const pxr_vertex_location &lq = mesh->vertex_locations[L.corner_locations[q]];
    // Averaging parameters makes sense because both locations come from one element location,
    // hence the same face. The surface point there is compared with the middle of the straight
    // side.
    const double m[2] = {(lp.parameters[0] + lq.parameters[0]) / 2, (lp.parameters[1] + lq.parameters[1]) / 2};
    double on_face[3];
    const int status = quorvane_cad_face_surface(static_cast<quorvane_cad_face_t *>(lp.cad_entity), m, on_face,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
    if (status != 0) return status;
    double middle[3];
    for (int k = 0; k < 3; ++k)
      middle[k] = (pxr_mesh_vertex(mesh, t.nodes[p]).xyz[k] + pxr_mesh_vertex(mesh, t.nodes[q]).xyz[k]) / 2;
    g = c;
    // A squared distance: a gap of 0.1 gives 0.01.
    side_deviation = qv::dist2_3(on_face, middle);
  }
  // Neither one departs from its geometry, so nothing is split and split_done stays 0.
  if (wire_deviation == 0.0 && side_deviation == 0.0) return 0;
  const int level = wire.flags & kPxrEdgeLevel;
  // Equal deviations favour the wire edge. Levels 2 and 3 exclude it, and the triangle's side is
  // then tried even if it deviates less.
  if (wire_deviation >= side_deviation && level != 2 && level != 3) {
    return pxr_mpp_split_wire_edge_in_grid(mesh, wire_edge, split_done);
  }
  if (g < 0) return 0;
  const int status =
      split_middle(mesh, element, t.nodes[(g + 1) % 3], t.nodes[(g + 2) % 3], 0.1, split_done);
  if (status != 0 || !*split_done) return status;
  // The vertex just added is the last one; it is registered only after a split that took place.
  return pxr_mpp_register_ball_in_grids(mesh, mesh->vertex_count, 0);
}
