// The guarded vertex move.

#include "plexura/kernel/mesh/pxr_move.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "common/numerics/vec.h"

namespace {

// Qualities kept from the test for the move itself; the rest are recomputed.
constexpr int kKeptQualities = 21;
// Below this dot of old and new normals an element counts as flipped.
constexpr double kFlipDot = 0.3;

inline bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }

// The index found here also addresses the point array, since corner c of an element has its point
// in x[c]. A vertex that is not among the corners gives 0.
int corner_index(const pxr_element &e, int vertex) {
  for (int c = 0; c < e.corner_count; ++c)
    if (e.nodes[c] == vertex) return c;
  return 0;
}

// Whether the element with its node points x is a valid quadratic element.
bool valid(const pxr_mesh *mesh, const pxr_element &e, const double (*x)[3]) {
  int failing = 0;
  // Required outputs of the validity calls; only their return value decides here.
  double volume = 0.0, ratio = 0.0;
  // Slots 0 to 3 are corners, 4 + k is the node of side k and 8 is the centre. A triangle
  // therefore leaves slot 3 unused and has its side nodes in 4, 5 and 6.
  if (e.corner_count == 3)
    return pxr_p2_triangle_validity(mesh, x[0], x[1], x[2], x[4], x[5], x[6], &failing, &volume, &ratio) == 0;
  return pxr_p2_quad_validity(mesh, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], &failing, &volume,
                              &ratio) == 0;
}

// The element's quality and unit normal with the corners' points x.
double quality_of(const pxr_element &e, const double (*x)[3]) {
  return e.corner_count == 3 ? pxr_triangle_quality(x[0], x[1], x[2]) : pxr_quad_quality(x[0], x[1], x[2], x[3]);
}
bool normal_of(const pxr_element &e, const double (*x)[3], double n[3]) {
  return e.corner_count == 3 ? pxr_triangle_unit_normal(x[0], x[1], x[2], n) != 0
                             : pxr_quad_unit_normal(x[0], x[1], x[2], x[3], n) != 0;
}

// The validity and distance tests. -1 for a bad element, else 1 when the
// move may go on.
int validity_and_distance(pxr_mesh *mesh, int vertex, const double xyz[3], double move_factor) {
  // Infinity means no side measured yet, so a vertex without live elements passes the distance
  // test at the end.
  double shortest_sq = std::numeric_limits<double>::infinity();
  int result = 1;
  double x[10][3];
  // The callback returns true to go on and false to end the walk early, after storing the outcome
  // in result: -1 for a bad element, 0 for a refused move.
  pxr_multimap_for_each(mesh->vertex_elements, vertex, [&](int i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (!live(e)) return true;
    if (e.corner_count != 3 && e.corner_count != 4) return (result = -1), false;
    const int d = corner_index(e, vertex);
    pxr_mesh_element_points(mesh, e, x);
    // Both sides are measured before x[d] is overwritten below, so the limit depends on the old
    // shape. For corner 0 of a quadrangle, after is 1 and before is (0 + 4 - 1) % 4 = 3.
    if (move_factor != 0.0) {
      const int after = (d + 1) % e.corner_count, before = (d + e.corner_count - 1) % e.corner_count;
      shortest_sq = std::min({shortest_sq, qv::dist2_3(x[d], x[after]), qv::dist2_3(x[d], x[before])});
    }
    if (e.flags & kPxrElementNodesMade) {
      std::copy(xyz, xyz + 3, x[d]);
      if (!valid(mesh, e, x)) return (result = 0), false;
    }
    return true;
  });
  if (result != 1) return result;
  // A second-order node is not a corner, so the elements it belongs to come from node_elements
  // instead. Without that map these elements go untested.
  if ((pxr_mesh_vertex(mesh, vertex).flags & kPxrVertexNode) && mesh->node_elements) {
    pxr_multimap_for_each(mesh->node_elements, vertex, [&](int i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      if (!live(e)) return true;
      if (e.corner_count != 3 && e.corner_count != 4) return (result = -1), false;
      pxr_mesh_element_points(mesh, e, x);
      // Slot 8, the centre, stands unless one of the side nodes matches.
      int slot = 8;
      for (int k = 0; k < e.corner_count; ++k)
        if (e.nodes[4 + k] == vertex) slot = 4 + k;
      if (slot < 8) {
        const int k = slot - 4;
        // A side node is measured against its own side: slot 7 of a quadrangle gives k = 3, the
        // side from corner 3 to corner 0. A centre node is measured against the two diagonals.
        shortest_sq = std::min(shortest_sq, qv::dist2_3(x[k], x[(k + 1) % e.corner_count]));
      } else {
        shortest_sq = std::min({shortest_sq, qv::dist2_3(x[0], x[2]), qv::dist2_3(x[1], x[3])});
      }
      std::copy(xyz, xyz + 3, x[slot]);
      if (!valid(mesh, e, x)) return (result = 0), false;
      return true;
    });
    if (result != 1) return result;
  }
  // Squares are compared to avoid roots. With a factor of 0.5 and a shortest side of 2 the limit
  // is 0.25 * 4 = 1, and a move of exactly 1 still passes.
  if (move_factor != 0.0 &&
      qv::dist2_3(xyz, pxr_mesh_vertex(mesh, vertex).xyz) > move_factor * move_factor * shortest_sq)
    return 0;
  return 1;
}

}  // namespace

int pxr_mpp_try_move_vertex(pxr_mesh *mesh, int vertex, const double xyz[3], int *moved,
                            double min_quality_factor, double max_quality_factor, double min_normal_dot,
                            double move_factor) {
  // Checked before the other arguments because moved is cleared first, so that every later refusal
  // or error leaves it 0.
  if (!moved) return -1;
  *moved = 0;
  if (!mesh || !xyz || !mesh->vertex_elements || vertex < 1 || vertex > mesh->vertex_count) return -1;
  if (move_factor != 0.0 || mesh->element_order == 2) {
    const int go_on = validity_and_distance(mesh, vertex, xyz, move_factor);
    if (go_on != 1) return go_on < 0 ? -1 : 0;
  }

  // These starting values let a vertex without live elements move when the factors and
  // min_normal_dot are at most 1: 2 * 0.95 is not above 2, and 0 is not below 0.
  double min_old = 2.0, max_old = 0.0, min_new = 2.0, max_new = 0.0, smallest_dot = 1.0;
  float kept[kKeptQualities];
  int seen = 0;
  bool refused = false, bad = false;
  pxr_multimap_for_each(mesh->vertex_elements, vertex, [&](int i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (!live(e)) return true;
    if (e.corner_count != 3 && e.corner_count != 4) return (bad = true), false;
    double x[4][3], y[4][3];
    // x takes the old corners and y the same corners with the vertex at xyz. The mesh stays
    // untouched until every test has passed.
    for (int c = 0; c < e.corner_count; ++c) {
      const double *p = e.nodes[c] == vertex ? xyz : pxr_mesh_vertex(mesh, e.nodes[c]).xyz;
      std::copy(pxr_mesh_vertex(mesh, e.nodes[c]).xyz, pxr_mesh_vertex(mesh, e.nodes[c]).xyz + 3, x[c]);
      std::copy(p, p + 3, y[c]);
    }
    // The old quality is the stored one, so it must be up to date for the comparison to mean
    // anything.
    const double q_old = e.quality, q_new = quality_of(e, y);
    min_old = std::min(min_old, q_old);
    max_old = std::max(max_old, q_old);
    min_new = std::min(min_new, q_new);
    max_new = std::max(max_new, q_new);
    double n_old[3], n_new[3];
    // An element that has no normal yet is left out of the flip test, but one that would lose its
    // normal refuses the move.
    if (normal_of(e, x, n_old)) {
      if (!normal_of(e, y, n_new)) return (refused = true), false;
      smallest_dot = std::min(smallest_dot, qv::dot3(n_old, n_new));
    }
    if (seen < kKeptQualities) kept[seen] = static_cast<float>(q_new);
    ++seen;
    return true;
  });
  if (bad) return -1;
  // A min_normal_dot under 0.3 has no effect, as the flip limit is stricter. With both factors
  // 0.95, an old worst of 0.4 needs a new worst of at least 0.38, and an old best of 0.8 a new
  // best of at least 0.76.
  if (refused || smallest_dot < kFlipDot || smallest_dot < min_normal_dot || min_old * min_quality_factor > min_new ||
      max_new < max_quality_factor * max_old)
    return 0;

  std::copy(xyz, xyz + 3, pxr_mesh_vertex(mesh, vertex).xyz);
  int k = 0;
  // This walk must skip the same elements in the same order as the one above, because kept is
  // matched to them by position alone.
  pxr_multimap_for_each(mesh->vertex_elements, vertex, [&](int i) {
    pxr_element &e = pxr_mesh_element(mesh, i);
    if (!live(e)) return true;
    e.stamp = mesh->pass_stamp;
    // Elements past the first 21 are computed from the mesh, which is why the vertex has to be
    // moved beforehand.
    if (k < kKeptQualities)
      e.quality = kept[k];
    else
      pxr_mesh_element_quality(mesh, i);
    ++k;
    return true;
  });
  // The vertex may have left the original geometry, so a later projection must treat it again.
  pxr_mesh_vertex(mesh, vertex).flags &= static_cast<std::uint8_t>(~kPxrVertexConverted);
  *moved = 1;
  return 0;
}
