// Diagonal swaps of the surface mesh.

#include "plexura/kernel/mesh/pxr_swap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_intersect.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "plexura/kernel/mesh/pxr_triangle_tests.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

// Upper bound on the passes of pxr_mpp_swap_passes, which also stops at the first pass without a
// swap.
constexpr int kMaxPasses = 111;

inline bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }
// Tested for both triangles in pxr_mpp_try_swap but not in pxr_mpp_swap_diagonal, so a direct
// caller of the latter has to test it itself.
inline bool frozen(const pxr_element &e) { return (e.flags & kPxrElementLevel) == 3; }
// The search ends at corner_count, so second-order nodes, stored from slot 4 on, do not count as
// corners.
inline bool has_corner(const pxr_element &e, int v) {
  return std::find(e.nodes, e.nodes + e.corner_count, v) != e.nodes + e.corner_count;
}
inline const double *xyz(pxr_mesh *mesh, int v) { return pxr_mesh_vertex(mesh, v).xyz; }

// A live element other than a and b in the ball of v that has corner w.
bool another_element_with(pxr_mesh *mesh, int v, int w, int a, int b) {
  bool found = false;
  pxr_multimap_for_each(mesh->vertex_elements, v, [&](int i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    // Assigned rather than accumulated: the result relies on the walk ending at the first hit,
    // which the callback asks for by returning false.
    found = i != a && i != b && live(e) && has_corner(e, w);
    return !found;
  });
  return found;
}

const pxr_element_location *first_location(const pxr_mesh *mesh, const pxr_element &e) {
  return e.location_count > 0 ? &mesh->element_locations[e.locations[0]] : nullptr;
}

// Both elements hold only their own locations, the first on one CAD face,
// and the side (m, o) is no mesh edge on a CAD edge.
bool inside_one_face(const pxr_mesh *mesh, const pxr_element &t, const pxr_element &u, int m, int o) {
  const pxr_element_location *lt = first_location(mesh, t), *lu = first_location(mesh, u);
  if (!lt || !lu || t.location_count != t.own_location_count || u.location_count != u.own_location_count)
    return false;
  if (lt->kind != kPxrElementOnFace || lu->kind != kPxrElementOnFace || lt->face_record != lu->face_record)
    return false;
  const int pair[2] = {m, o};
  return pxr_mesh_find_cad_edge_edge(mesh, pair) == 0;
}

// The corner's index, or -1 when v is no corner of e. Callers use the result directly in index
// arithmetic, so they must pass a vertex the element has.
int position(const pxr_element &e, int v) {
  for (int c = 0; c < e.corner_count; ++c)
    if (e.nodes[c] == v) return c;
  return -1;
}

// The node of the side (a, b) of a triangle in either direction, 0 if none.
int side_node(const pxr_element &e, int a, int b) {
  // Side s runs from corner s to corner (s + 1) % 3 and its node sits in slot 4 + s: slot 4 for
  // corners 0-1, slot 5 for 1-2, slot 6 for 2-0.
  for (int s = 0; s < 3; ++s) {
    const int x = e.nodes[s], y = e.nodes[(s + 1) % 3];
    if ((x == a && y == b) || (x == b && y == a)) return e.nodes[4 + s];
  }
  return 0;
}

// The point of node n, or the middle of (a, b) without one.
void node_point(pxr_mesh *mesh, int n, int a, int b, double out[3]) {
  // Without a node the side counts as straight, so its middle stands in for the missing point.
  if (n > 0) {
    std::copy_n(xyz(mesh, n), 3, out);
    return;
  }
  for (int k = 0; k < 3; ++k) out[k] = 0.5 * (xyz(mesh, a)[k] + xyz(mesh, b)[k]);
}

// Whether the second-order triangle (a, b, c) would be valid, judged from points alone before any
// element is rewritten. The side nodes come in the order ab, bc, ca, and 0 stands for a side
// without a node. The failing, volume and ratio outputs are not used.
bool order2_valid(pxr_mesh *mesh, int a, int b, int c, int nab, int nbc, int nca) {
  double m1[3], m2[3], m3[3], volume = 0.0, ratio = 0.0;
  int failing = 0;
  node_point(mesh, nab, a, b, m1);
  node_point(mesh, nbc, b, c, m2);
  node_point(mesh, nca, c, a, m3);
  return pxr_p2_triangle_validity(mesh, xyz(mesh, a), xyz(mesh, b), xyz(mesh, c), m1, m2, m3, &failing, &volume,
                                  &ratio) == 0;
}

// The unit normal of an element from its corners; false when degenerate.
bool corner_normal(pxr_mesh *mesh, const pxr_element &e, double n[3]) {
  if (e.corner_count == 3) return pxr_triangle_unit_normal(xyz(mesh, e.nodes[0]), xyz(mesh, e.nodes[1]),
                                                           xyz(mesh, e.nodes[2]), n) != 0;
  if (e.corner_count == 4)
    return pxr_quad_unit_normal(xyz(mesh, e.nodes[0]), xyz(mesh, e.nodes[1]), xyz(mesh, e.nodes[2]),
                                xyz(mesh, e.nodes[3]), n) != 0;
  return false;
}

// How well the old diagonal (m, o) and the new one (p, q) follow the surface. The d and l fields
// are squared: the distance of the surface from each diagonal's middle, and the diagonal's length.
// The a fields are cosines between the surface normal at those middles and the triangle normals,
// a_u and a_t for the old pair, a_2 and a_1 for the new one. They stay 1 when no normal was
// computed, which lets the sign and alignment tests on them pass.
struct Deviation {
  bool made = false;
  double d_old = 0, d_new = 0, l_old = 0, l_new = 0;
  double a_u = 1, a_t = 1, a_2 = 1, a_1 = 1;
};

// The surface's distance from the middles of the old and new diagonals;
// false when an evaluation fails.
bool surface_deviation(pxr_mesh *mesh, quorvane_cad_face_t *face, const double *const uv[4], int m, int o, int p,
                       int q, bool with_normals, const double nt[3], const double nu[3], const double n1[3],
                       const double n2[3], Deviation &d) {
  // Same order as uv (m, o, p, q), so entries 2 * which and 2 * which + 1 are the ends of the
  // diagonal at hand.
  const int ends[2][2] = {{m, o}, {p, q}};
  for (int which = 0; which < 2; ++which) {
    const double *a = uv[2 * which], *b = uv[2 * which + 1];
    // The surface is evaluated at the middle of the two parameter points and compared with the
    // middle of the straight 3D chord; the gap between them measures how far the diagonal leaves
    // the surface.
    const double mid_uv[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
    double s[3], su[3], sv[3], mid[3];
    if (quorvane_cad_face_surface(face, mid_uv, s, with_normals ? su : nullptr, with_normals ? sv : nullptr,
                                  nullptr, nullptr, nullptr) != 0)
      return false;
    const double *x = xyz(mesh, ends[which][0]), *y = xyz(mesh, ends[which][1]);
    for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (x[k] + y[k]);
    (which == 0 ? d.d_old : d.d_new) = qv::dist2_3(s, mid);
    (which == 0 ? d.l_old : d.l_new) = qv::dist2_3(x, y);
    double unit[3];
    // Where the surface derivatives give no unit normal, the cosines keep their default of 1.
    if (with_normals && pxr_unit_cross(unit, su, sv)) {
      if (which == 0)
        d.a_u = qv::dot3(unit, nu), d.a_t = qv::dot3(nt, unit);
      else
        d.a_2 = qv::dot3(unit, n2), d.a_1 = qv::dot3(n1, unit);
    }
  }
  d.made = true;
  return true;
}

}  // namespace

// Filters a candidate before the full test in pxr_mpp_swap_diagonal. Side k counts from 1; t is
// read as (m, o, p) with (m, o) the shared side, and q is the corner of u opposite to it. With u =
// 0 the neighbour is looked up. A refusal returns 0 with *swapped still 0; a nonzero return is a
// failure passed up from the swap.
int pxr_mpp_try_swap(pxr_mesh *mesh, int t, int k, int u, int cross, int *neighbour, double flat_cosine,
                     double good_quality, double quality_factor, double deviation_factor, double fold_tolerance,
                     int *swapped, int check_intersections) {
  *swapped = 0;
  const pxr_element &T = pxr_mesh_element(mesh, t);
  if (T.corner_count != 3 || frozen(T)) return 0;
  const int i = k - 1, m = T.nodes[i], o = T.nodes[(i + 1) % 3], p = T.nodes[(i + 2) % 3];
  if (u == 0) u = pxr_mpp_find_triangle_across_side(mesh, t, k);
  if (u == 0) return 0;
  const pxr_element &U = pxr_mesh_element(mesh, u);
  int q = 0;
  for (int c = 0; c < U.corner_count; ++c)
    if (U.nodes[c] != m && U.nodes[c] != o) q = U.nodes[c];
  if (q == 0) return 0;
  const double diagonal2 = qv::dist2_3(xyz(mesh, p), xyz(mesh, q));
  // An overlong new diagonal is refused only when it is also longer than the old one. With a limit
  // of 2, a new diagonal of 3 passes against an old one of 4 (9 > 16 fails) but is refused against
  // 2.5 (9 > 6.25).
  if (mesh->max_edge_length > 0 && diagonal2 > mesh->max_edge_length_squared &&
      diagonal2 > qv::dist2_3(xyz(mesh, m), xyz(mesh, o)))
    return 0;
  if (frozen(U)) return 0;
  // Written before the remaining tests, so the caller learns the neighbour even when the swap is
  // then refused; the earlier returns leave it untouched.
  if (neighbour) *neighbour = u;
  if (!cross && !inside_one_face(mesh, T, U, m, o)) return 0;
  double nt[3], nu[3];
  // A nearly flat pair is left alone once t is good enough. The quality of u does not enter here.
  if (corner_normal(mesh, T, nt) && corner_normal(mesh, U, nu) && qv::dot3(nt, nu) > flat_cosine &&
      T.quality > good_quality)
    return 0;
  // A third element on (m, o) would keep a side that the swap removes from t and u, and an element
  // already holding p and q would share the new diagonal with them.
  if (another_element_with(mesh, m, o, t, u) || another_element_with(mesh, p, q, t, u)) return 0;
  if (T.periodic_id != 0 || U.periodic_id != 0) return 0;
  return pxr_mpp_swap_diagonal(mesh, t, k, u, quality_factor, deviation_factor, fold_tolerance, cross,
                               check_intersections, swapped);
}

// Replaces the diagonal (m, o) of triangles t and u by (p, q): t becomes (m, q, p) and u becomes
// (o, p, q), which keeps their orientation. For the square m (0,0), q (1,0), o (1,1), p (0,1), all
// four triangles run counterclockwise. The geometric tests come first, then the steps that can
// fail, and the corners and the ball map change last. A refusal returns 0 with *swapped 0.
int pxr_mpp_swap_diagonal(pxr_mesh *mesh, int t, int k, int u, double quality_factor, double deviation_factor,
                          double fold_tolerance, int cross, int check_intersections, int *swapped) {
  *swapped = 0;
  // Pointers: the intersection check may move the element table.
  pxr_element *pt = &pxr_mesh_element(mesh, t), *pu = &pxr_mesh_element(mesh, u);
  // These references stay bound to the addresses read here. After the intersection check only pt
  // and pu, fetched again there, may be used.
  const pxr_element &T = *pt, &U = *pu;
  const bool order2 = (T.flags & kPxrElementNodesMade) && pxr_mesh_setting(mesh, kPxrNodesExist);
  if (T.corner_count != 3 || U.corner_count != 3) return 0;
  const int i = k - 1, m = T.nodes[i], o = T.nodes[(i + 1) % 3], p = T.nodes[(i + 2) % 3];
  int j = 0;
  while (j < 3 && (U.nodes[j] == m || U.nodes[j] == o)) ++j;
  // All corners of u lie on m and o, so there is no opposite vertex to connect.
  if (j == 3) return 0;
  const int q = U.nodes[j];
  const int pair[2] = {m, o};
  // The key holds the smaller vertex first, so the side is found whichever way the triangle runs
  // along it.
  if (mesh->pair_hash && qv::key_set_find(mesh->pair_hash, qv::int_pair{std::min(m, o), std::max(m, o)}) != 0)
    return 0;

  // Simple swap: one location each, on one face, and the side seen at the
  // same parametric points from both sides (no seam).
  const pxr_element_location *Lt = first_location(mesh, T), *Lu = first_location(mesh, U);
  int lm = 0, lo = 0, lp = 0, lq = 0;
  if (Lt) lm = Lt->corner_locations[i], lo = Lt->corner_locations[(i + 1) % 3], lp = Lt->corner_locations[(i + 2) % 3];
  if (Lu) lq = Lu->corner_locations[j];
  // On a closed surface, one side can have different parameters seen from t and from u, for
  // example on both borders of a seam, though the face is the same. Comparing the location indices
  // at m and o catches this, since the parametric areas below need all four points in one
  // continuous patch.
  const bool simple = Lt && Lu && T.location_count == 1 && U.location_count == 1 && Lt->face_record &&
                      Lt->face_record == Lu->face_record && Lt->face_record->face &&
                      Lu->corner_locations[position(U, m)] == lm && Lu->corner_locations[position(U, o)] == lo;
  if (!simple && !cross) return 0;

  // Second-order nodes: the old side's node goes to the new diagonal.
  const int n_diagonal = T.nodes[4 + i], n_pm = side_node(T, p, m), n_op = side_node(T, o, p),
            n_mq = side_node(U, m, q), n_qo = side_node(U, q, o);

  // Constraints of tags, CAD edges and required entities.
  if (pxr_mesh_setting(mesh, kPxrRespectTags) && T.tag != U.tag) return 0;
  // Kept for the end as well: a mesh edge found here loses its side when the swap is applied and
  // is then flagged deleted.
  const int curve_edge = pxr_mesh_find_cad_edge_edge(mesh, pair);
  if (pxr_mesh_setting(mesh, kPxrRespectGeometry) && curve_edge != 0 &&
      (pxr_mesh_edge(mesh, curve_edge).flags & kPxrEdgeFreeSide))
    return 0;
  if (pxr_mesh_setting(mesh, kPxrRespectRequired) && pxr_mesh_has_edge_at_level(mesh, pair, 1)) return 0;
  if (pxr_mesh_setting(mesh, kPxrHasHighRequiredLevel) && pxr_mesh_has_edge_at_level(mesh, pair, 2)) return 0;

  // Normals before (t, u) and after (1 = (m, q, p), 2 = (o, p, q)).
  double nt[3], nu[3], n1[3], n2[3];
  const int vt = pxr_triangle_unit_normal(xyz(mesh, m), xyz(mesh, o), xyz(mesh, p), nt);
  const int vu = pxr_triangle_unit_normal(xyz(mesh, U.nodes[0]), xyz(mesh, U.nodes[1]), xyz(mesh, U.nodes[2]), nu);
  const int v1 = pxr_triangle_unit_normal(xyz(mesh, m), xyz(mesh, q), xyz(mesh, p), n1);
  const int v2 = pxr_triangle_unit_normal(xyz(mesh, o), xyz(mesh, p), xyz(mesh, q), n2);
  // The swap may not lower the number of triangles with a usable normal. A degenerate old triangle
  // may be replaced by two valid ones, but not two valid ones by a degenerate and a valid one.
  if (v1 + v2 < vt + vu) return 0;
  double c_t1 = 1, c_t2 = 1, c_u1 = 1, c_u2 = 1, c_tu = 1, c_12 = 1;
  if (!simple) {
    if (vt && v1) c_t1 = qv::dot3(nt, n1);
    if (vt && v2) c_t2 = qv::dot3(nt, n2);
    if (vu && v1) c_u1 = qv::dot3(nu, n1);
    if (vu && v2) c_u2 = qv::dot3(nu, n2);
    // Refuses a new triangle turned more than about 107 degrees from an old one. Cosines that
    // could not be computed stay 1 and do not refuse.
    if (std::min({c_t1, c_t2, c_u1, c_u2}) < -0.3) return 0;
  } else {
    c_t1 = qv::dot3(nt, n1), c_t2 = qv::dot3(nt, n2), c_u1 = qv::dot3(nu, n1), c_u2 = qv::dot3(nu, n2);
    const double *pm = mesh->vertex_locations[lm].parameters, *po = mesh->vertex_locations[lo].parameters,
                 *pp = mesh->vertex_locations[lp].parameters, *pq = mesh->vertex_locations[lq].parameters;
    // All four parametric triangles, old and new, must have nonzero area of the same sign, so the
    // quadrilateral must be strictly convex. With m (0,0), o (2,0), p (1,1) and q (4,-1), the old
    // triangles are positive but (o, p, q) is negative: the new diagonal would pass outside, and
    // the swap is refused.
    const double s0 = pxr_signed_area_2d(pm, po, pp);
    for (double s : {s0, pxr_signed_area_2d(pm, pq, po), pxr_signed_area_2d(po, pp, pq),
                     pxr_signed_area_2d(pm, pq, pp)})
      if (s == 0.0 || (s > 0) != (s0 > 0)) return 0;
  }
  if (vt && vu) c_tu = qv::dot3(nt, nu);
  if (v1 && v2) c_12 = qv::dot3(n1, n2);

  const double q1 = pxr_triangle_quality(xyz(mesh, m), xyz(mesh, q), xyz(mesh, p));
  const double q2 = pxr_triangle_quality(xyz(mesh, o), xyz(mesh, p), xyz(mesh, q));
  const double old_min = std::min(T.quality, U.quality), new_min = std::min(q1, q2);

  // Distance of the surface from both diagonals, on one face only.
  const double a = quality_factor, f = deviation_factor;
  Deviation dev;
  if (f > 0 && vt && vu) {
    const bool one_face = Lt && Lu && T.location_count == 1 && U.location_count == 1 &&
                          Lt->kind == kPxrElementOnFace && Lu->kind == kPxrElementOnFace &&
                          Lt->face_record == Lu->face_record && Lt->face_record && Lt->face_record->face;
    bool made = false;
    if (one_face) {
      const double *uv[4] = {mesh->vertex_locations[lm].parameters, mesh->vertex_locations[lo].parameters,
                             mesh->vertex_locations[lp].parameters, mesh->vertex_locations[lq].parameters};
      // Surface normals are requested only when the new pair would be folded more sharply than the
      // old one.
      made = surface_deviation(mesh, Lt->face_record->face, uv, m, o, p, q, c_tu > c_12, nt, nu, n1, n2, dev);
    }
    if (!made) {
      if (pxr_mesh_setting(mesh, kPxrRespectGeometry)) return 0;
      // An evaluation can fail on the second diagonal after the first has filled its fields, so
      // the half-filled record is reset.
      dev = Deviation{};
    }
  }

  // Acceptance.
  const double tol = std::pow(1e-6 * mesh->bbox_diagonal, 2);
  const double change = std::fabs(dev.d_new - dev.d_old);
  bool accept = false;
  // A factor of 0 switches the surface distance off, and one of at least 1 weighs it against
  // quality below. A factor between 0 and 1 takes the last branch, which needs a measured distance
  // and lets it grow: at 0.5 the new squared distance may reach just under four times the old.
  if (f == 0 || f >= 1) {
    if (!dev.made) {
      // A distance was wanted but could not be measured, so quality decides only if each new
      // normal lies within about 8 degrees of both old ones.
      if (f > 0 && std::min({c_t1, c_t2, c_u1, c_u2}) < 0.99) return 0;
      accept = new_min > a * old_min;
    } else {
      const bool bent = std::min({c_t1, c_t2, c_u1, c_u2, c_tu, c_12}) < 0.9;
      const double threshold = mesh->inverse_anisotropic_ratio;
      // Holds when both worst qualities lie above the threshold, not below it.
      const bool both_stretched =
          pxr_mesh_setting(mesh, kPxrAnisotropic) && old_min > threshold && new_min > threshold;
      if (bent) {
        // On a sharp bend the new triangles must face the surface normal consistently and at least
        // as well as the old, and the surface must come closer, also after weighting by diagonal
        // length. In return the worst quality may drop to just above a tenth.
        accept = dev.a_u * dev.a_t > 0 && dev.a_2 * dev.a_1 > 0 &&
                 std::min(std::fabs(dev.a_2), std::fabs(dev.a_1)) >= std::min(std::fabs(dev.a_u), std::fabs(dev.a_t)) &&
                 dev.d_old > dev.d_new && change > tol && dev.d_old * dev.l_old > dev.d_new * dev.l_new &&
                 new_min > 0.1 * old_min;
      } else if (both_stretched) {
        accept = dev.d_old > f * f * dev.d_new && change > tol && new_min > old_min / 3;
      } else if (f * f * dev.d_new < dev.d_old && change > tol && old_min < a * new_min) {
        // The surface comes clearly closer, so quality may slip a little: with a factor of 1.01,
        // going from 0.500 to 0.496 still passes, as 0.496 * 1.01 = 0.50096.
        accept = true;
      } else {
        // Without a clear gain in distance, the surface must at least not move away and the worst
        // quality must rise by the factor: from 0.50 to above 0.505 at 1.01.
        accept = !(dev.d_old < dev.d_new) && new_min > a * old_min;
      }
    }
  } else {
    accept = dev.made && dev.d_old > f * f * dev.d_new && new_min > a * old_min;
  }
  if (!accept) return 0;

  // Folds with the elements beyond the four outer sides.
  if (fold_tolerance != 0 && vt && vu && v1 && v2) {
    // Each outer side is listed in the direction its old triangle runs along it, with the normals
    // of the triangles that hold it after and before the swap in matching order.
    const int sides[4][2] = {{p, m}, {o, p}, {q, o}, {m, q}};
    const double *after[4] = {n1, n2, n2, n1}, *before[4] = {nt, nt, nu, nu};
    double new_cos = std::numeric_limits<double>::infinity(), old_cos = new_cos;
    for (int s = 0; s < 4; ++s) {
      const int P = sides[s][0], Q = sides[s][1];
      pxr_multimap_for_each(mesh->vertex_elements, P, [&](int x) {
        const pxr_element &e = pxr_mesh_element(mesh, x);
        if (x == t || x == u || !live(e) || !has_corner(e, Q)) return true;
        double ne[3];
        if (!corner_normal(mesh, e, ne)) return true;
        // Consistently oriented neighbours run along a shared side in opposite directions. One
        // that runs the same way as t or u has its normal reversed for the comparison.
        const double sigma = e.nodes[(position(e, Q) + 1) % e.corner_count] == P ? 1.0 : -1.0;
        new_cos = std::min(new_cos, sigma * qv::dot3(ne, after[s]));
        old_cos = std::min(old_cos, sigma * qv::dot3(ne, before[s]));
        return true;
      });
    }
    // Refuses a fold that is both sharp and not an improvement. With a tolerance of 0.1 the limit
    // is -0.9: a new cosine of -0.95 is refused when the old was -0.8, but allowed when it was
    // -0.97. Without outer neighbours both values stay infinite and nothing is refused.
    if (new_cos < fold_tolerance - 1 && new_cos <= old_cos) return 0;
  }

  // The new diagonal must not exist yet.
  bool exists = false;
  // Neither t nor u needs excluding, since each holds just one of p and q at this point.
  pxr_multimap_for_each(mesh->vertex_elements, p, [&](int x) {
    const pxr_element &e = pxr_mesh_element(mesh, x);
    exists = live(e) && has_corner(e, q);
    return !exists;
  });
  if (exists) return 0;

  // The old diagonal's node is tested at its present coordinates; the swap reassigns it without
  // moving it.
  if (order2 && a > 0 &&
      (!order2_valid(mesh, m, q, p, n_mq, n_diagonal, n_pm) || !order2_valid(mesh, o, p, q, n_op, n_diagonal, n_qo)))
    return 0;

  if (check_intersections == 1 && pxr_mesh_setting(mesh, kPxrTinyEdgeAvoidIntersections) && mesh->uniform_grid) {
    const int quadruple[4] = {m, o, p, q};
    int free = 1;
    const int status = pxr_mesh_check_swap_triangles(mesh, quadruple, &free);
    if (status != 0) return status;
    if (!free) return 0;
    // The check may have moved the element table, so both pointers are taken again.
    pt = &pxr_mesh_element(mesh, t), pu = &pxr_mesh_element(mesh, u);
  }

  if (!inside_one_face(mesh, *pt, *pu, m, o)) {
    const int status = pxr_mpp_share_element_locations(mesh, t, u);
    if (status != 0) return status;
  }
  // The ball map gets its two new entries before anything changes.
  if (qv::key_multimap_make_room(mesh->vertex_elements, 2, 2) != 0) return QUORVANE_STATUS_NOMEM;
  int tags[2] = {pt->tag, pu->tag}, tag = pt->tag;
  if (tags[0] != tags[1]) {
    if (tags[0] == 0 || tags[1] == 0) {
      // One of the two is 0, so the sum is the other: 0 and 7 give 7.
      tag = tags[0] + tags[1];
    } else if (pxr_mesh_setting(mesh, kPxrCreateTagOnCollision) && mesh->tag_system) {
      const int status = quorvane_tag_system_get_composite_tag(mesh->tag_system, tags, 2, &tag);
      if (status != 0) return status;
    } else {
      // Here 0 means no common tag, and both triangles then keep their own.
      tag = 0;
    }
  }

  // Apply.
  auto rewrite = [&](pxr_element &e, int a0, int a1, int a2, int l0, int l1, int l2, double quality, int s0, int s1,
                     int s2, int index) {
    e.nodes[0] = a0, e.nodes[1] = a1, e.nodes[2] = a2;
    e.quality = static_cast<float>(quality);
    e.stamp = mesh->pass_stamp;
    if (e.location_count > 0) {
      pxr_element_location &L = mesh->element_locations[e.locations[0]];
      // Location corners follow the same order as the nodes, so each corner keeps its own
      // parametric point.
      L.corner_locations[0] = l0, L.corner_locations[1] = l1, L.corner_locations[2] = l2;
    }
    if (order2) e.nodes[4] = s0, e.nodes[5] = s1, e.nodes[6] = s2;
    pxr_mesh_element_update_normal(mesh, index);
  };
  // The side nodes follow the new corner order: mq, qp, pm for t and op, pq, qo for u. The
  // diagonal's node is therefore in the middle slot of both.
  rewrite(*pt, m, q, p, lm, lq, lp, q1, n_mq, n_diagonal, n_pm, t);
  rewrite(*pu, o, p, q, lo, lp, lq, q2, n_op, n_diagonal, n_qo, u);
  // After the swap m belongs to t but not u, and o to u but not t, while p and q each gain the
  // triangle they lacked. The map must match the new corners, because later neighbour searches and
  // fold tests walk it.
  pxr_multimap_remove(mesh->vertex_elements, m, u);
  pxr_multimap_remove(mesh->vertex_elements, o, t);
  pxr_multimap_add(mesh->vertex_elements, p, u);
  pxr_multimap_add(mesh->vertex_elements, q, t);
  if (curve_edge != 0) pxr_mesh_edge(mesh, curve_edge).flags |= kPxrEdgeDeleted;
  if (tags[0] != tags[1] && tag != 0) pt->tag = pu->tag = tag;
  ++mesh->edge_swapped_count;
  *swapped = 1;
  return 0;
}

// Swaps diagonals over the whole mesh in passes, drawing candidates from a stack. `relaxed` allows
// swaps across faces and, when it is 1, also requests the intersection check. A failure ends the
// run at once, and swaps already made stay.
int pxr_mpp_swap_passes(pxr_mesh *mesh, int relaxed) {
  const double good_quality = pxr_mesh_setting(mesh, kPxrAnisotropic) ? 0.5 : 0.91;
  pxr_int_stack *work = pxr_int_stack_new(std::max(mesh->element_count, 2));
  if (!work) return QUORVANE_STATUS_NOMEM;
  // Frees the stack on every return path; copying is disabled so that it is not freed twice.
  struct Release {
    pxr_int_stack *s;
    explicit Release(pxr_int_stack *stack) : s(stack) {}
    Release(const Release &) = delete;
    Release &operator=(const Release &) = delete;
    ~Release() { pxr_int_stack_free(s); }
  } release{work};

  const int status = pxr_mpp_ensure_element_grid(mesh);
  if (status != 0) return status;

  for (int pass = 0; pass < kMaxPasses;) {
    // Elements stamped since the previous pass began are candidates. If the stamp is 7, elements
    // at 7 or above are collected and this pass stamps its swaps with 8, so the next pass collects
    // from 8.
    const int changed_since = mesh->pass_stamp++;
    for (int i = 1; i <= mesh->element_count; ++i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      if (live(e) && e.stamp >= changed_since && pxr_int_stack_push(work, i) == 0) return QUORVANE_STATUS_NOMEM;
    }
    int swaps = 0;
    while (work->count > 0) {
      const int e = work->items[--work->count];
      // A quadrangle is never swapped.
      for (int s = 1; s <= 3 && pxr_mesh_element(mesh, e).corner_count == 3; ++s) {
        const pxr_element &E = pxr_mesh_element(mesh, e);
        const int g = pxr_mpp_find_triangle_across_side(mesh, e, s);
        if (g == 0) continue;
        // Two triangles both rewritten in this pass wait for the next one, so a fresh diagonal is
        // not swapped straight back. Each swap thus stamps at least one triangle not yet stamped
        // in this pass, which bounds the swaps and lets the stack run empty.
        if (E.stamp == mesh->pass_stamp && pxr_mesh_element(mesh, g).stamp == mesh->pass_stamp) continue;
        int swapped = 0;
        // The deviation factor of 1.01 selects the branch that weighs surface distance against
        // quality, and the fold tolerance of 0 turns the fold test off.
        const int tried = pxr_mpp_try_swap(mesh, e, s, g, relaxed, nullptr, 0.9, good_quality, 1.01, 1.01, 0,
                                           &swapped, relaxed);
        if (tried != 0) return tried;
        if (swapped) {
          // Both triangles have new sides, so both go back on the stack. The loop over s must end
          // here, because side numbers of e no longer mean the sides they meant before.
          if (pxr_int_stack_push(work, e) == 0 || pxr_int_stack_push(work, g) == 0) return QUORVANE_STATUS_NOMEM;
          ++swaps;
          break;
        }
      }
    }
    ++pass;
    if (pxr_mesh_setting(mesh, kPxrSessionDebug)) std::printf("ns(%i) : %i \n", pass, swaps);
    if (swaps == 0) break;
  }
  return 0;
}
