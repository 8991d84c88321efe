/*
 * Tests straight segments against triangles, fills the mesh's 3D grid with boxes, and checks
 * whether an edge collapse would fold the mesh onto itself. For an element and an edge,
 * pxr_mpp_element_edge_intersect first counts the shared corners: pairs that share one go to a
 * contact test, pairs that share none to the boxed test. Both end in
 * pxr_triangle_segment_intersect, with tolerances scaled to the size of the pair. The grid holds
 * elements under positive numbers and wire edges under negative ones, and its readers depend on
 * that sign. The collapse check uses only the vertex-to-element map, which must exist by then.
 */
#include "plexura/kernel/mesh/pxr_intersect.h"

#include <algorithm>
#include <cmath>

#include "plexura/kernel/mesh/pxr_containers.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

inline bool live_triangle(const pxr_element &e) {
  return !(e.flags & kPxrElementDeleted) && e.corner_count == 3;
}

// Null for an element whose normal is not valid makes the intersection test work out its own from
// the corners.
inline const double *element_normal(const pxr_element &e) {
  return (e.flags & kPxrElementNormalValid) ? e.normal : nullptr;
}

}  // namespace

int pxr_triangle_segment_intersect(const double t1[3], const double t2[3], const double t3[3],
                                   const double *normal, const double s1[3], const double s2[3], double tiny,
                                   double plane_tolerance, int tolerant) {
  double n[3];
  if (normal) {
    std::copy(normal, normal + 3, n);
  } else {
    // Which way this normal points does not matter, since below only the magnitudes and the
    // product of the two plane distances are used.
    double u[3], v[3];
    qv::sub3(t3, t1, u);
    qv::sub3(t2, t1, v);
    qv::cross3(u, v, n);
    const double len = std::sqrt(qv::dot3(n, n));
    // A triangle without area keeps a zero normal. Both distances are then 0, and with a positive
    // plane_tolerance the coplanar branch takes the case.
    if (len > 0.0)
      for (double &x : n) x /= len;
  }
  double w[3];
  qv::sub3(s1, t1, w);
  const double d1 = qv::dot3(w, n);
  qv::sub3(s2, t1, w);
  const double d2 = qv::dot3(w, n);
  // When both ends lie in the plane within tolerance, the side tests below have nothing to work
  // with, so an in-plane contact test answers instead.
  if (std::fabs(d1) < plane_tolerance && std::fabs(d2) < plane_tolerance)
    return pxr_segment_touches_triangle(t1, t2, t3, normal, s1, s2, tiny) != 0 ? 1 : 0;
  const double eps = 1e-5 * tiny;
  // Ends on the same side of the plane cannot cross it: distances 0.5 and 0.2 give a positive
  // product and 0, while 0.5 and -0.2 go on. In tolerant mode an end within eps of the plane goes
  // on as well, so that a touching end is not lost.
  if (d1 * d2 > 0.0 && (!tolerant || (std::fabs(d1) > eps && std::fabs(d2) > eps))) return 0;
  // The plane through the segment and each corner must separate the two
  // other corners for the segment to pass inside.
  const double *corners[3] = {t1, t2, t3};
  // Take corners (0,0), (1,0), (0,1) and a segment piercing the plane at (2,2). The plane through
  // the first corner separates the other two, but the one through (1,0) leaves both others on the
  // same side, so the answer is 0. Piercing at (0.25,0.25) separates them for all three corners.
  for (int x = 0; x < 3; ++x) {
    const double *X = corners[x], *Y = corners[x == 0 ? 1 : 0], *Z = corners[x == 2 ? 1 : 2];
    double m[3], r[3];
    pxr_triangle_normal(X, s1, s2, m);
    qv::sub3(Y, X, r);
    const double sy = qv::dot3(m, r);
    qv::sub3(Z, X, r);
    const double sz = qv::dot3(m, r);
    // A corner lying within eps of the cutting plane gives no verdict, and the remaining corners
    // decide. If none of them rejects, the result is 1, so borderline contacts count as hits.
    if (std::fabs(sy) > eps && std::fabs(sz) > eps) {
      if (sy * sz > 0.0) return 0;
      if (x == 2) return 1;
    }
  }
  return 1;
}

// Discards distant pairs by their boxes, then derives the tolerances from the diagonal of the
// common box. This ties the test to model size: a diagonal of 100 gives a plane tolerance of 1e-4
// and tiny 1e-8.
int pxr_triangle_segment_intersect_boxed(const double t1[3], const double t2[3], const double t3[3],
                                         const double s1[3], const double s2[3], const double *normal,
                                         double margin, int tolerant) {
  double lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    const double t_lo = std::min({t1[a], t2[a], t3[a]}), t_hi = std::max({t1[a], t2[a], t3[a]});
    const double s_lo = std::min(s1[a], s2[a]), s_hi = std::max(s1[a], s2[a]);
    // A gap wider than margin on one axis is enough to reject. With the triangle ending at x = 1
    // and the segment starting at 1.05, a margin of 0.1 lets the pair through and 0.01 stops it.
    // The margin does not enter the exact test.
    if (s_hi < t_lo - margin || t_hi < s_lo - margin) return 0;
    lo[a] = std::min(t_lo, s_lo);
    hi[a] = std::max(t_hi, s_hi);
  }
  double d[3];
  qv::sub3(hi, lo, d);
  const double diagonal = std::sqrt(qv::dot3(d, d));
  return pxr_triangle_segment_intersect(t1, t2, t3, normal, s1, s2, 1e-10 * diagonal, 1e-6 * diagonal,
                                        tolerant);
}

// Handles an edge with exactly one end on the triangle; with both ends or neither on it, crosses
// stays 0. The answer goes through the pointer, and bad arguments also read as no crossing.
void pxr_mpp_element_edge_contact_crosses(pxr_mesh *mesh, int element, int edge, int *crosses,
                                          double margin) {
  if (!crosses) return;
  *crosses = 0;
  if (!mesh || element < 1 || element > mesh->element_count || edge < 1 || edge > mesh->edge_count) return;
  const pxr_element &e = pxr_mesh_element(mesh, element);
  const pxr_edge &g = pxr_mesh_edge(mesh, edge);
  if (e.corner_count != 3) return;
  int shared = 0, other = 0;
  for (int end = 0; end < 2; ++end) {
    const int v = g.vertices[end];
    if (std::find(e.nodes, e.nodes + 3, v) != e.nodes + 3)
      shared = v;
    else
      other = v;
  }
  if (shared == 0 || other == 0) return;
  const double *s = pxr_mesh_vertex(mesh, shared).xyz, *o = pxr_mesh_vertex(mesh, other).xyz;
  double u[3];
  qv::sub3(o, s, u);
  const double len = std::sqrt(qv::dot3(u, u));
  if (len == 0.0) return;
  // An edge leaving the corner above the triangle cannot fold through it.
  if (qv::dot3(u, e.normal) / len >= 0.001) return;
  double t[3];
  // The tested segment starts 0.3 of the way from the shared corner to the other end. Starting at
  // the corner itself would find the contact that is there by construction.
  for (int k = 0; k < 3; ++k) t[k] = s[k] + 0.3 * u[k];
  const double *k1 = pxr_mesh_vertex(mesh, e.nodes[0]).xyz, *k2 = pxr_mesh_vertex(mesh, e.nodes[1]).xyz,
               *k3 = pxr_mesh_vertex(mesh, e.nodes[2]).xyz;
  if (pxr_triangle_segment_intersect_boxed(k1, k2, k3, o, t, element_normal(e), margin, 0) == 1) *crosses = 1;
}

// Returns 0 for no intersection, 1 for a crossing without a shared corner, 3 when both ends are
// corners of the triangle, 4 when an edge from one corner runs back through it, and -1 for bad
// arguments or an element that is not a live triangle. Codes 3 and 4 need with_contacts; without
// it, a pair sharing a corner gives 0.
int pxr_mpp_element_edge_intersect(pxr_mesh *mesh, int element, int edge, int with_contacts, double margin) {
  if (!mesh || element < 1 || element > mesh->element_count || edge < 1 || edge > mesh->edge_count) return -1;
  const pxr_element &e = pxr_mesh_element(mesh, element);
  if (!live_triangle(e)) return -1;
  const pxr_edge &g = pxr_mesh_edge(mesh, edge);
  int shared = 0, other = 0;
  for (int end = 0; end < 2; ++end)
    for (int c = 0; c < 3; ++c)
      if (e.nodes[c] == g.vertices[end]) ++shared;
  for (int end = 0; end < 2; ++end)
    if (std::find(e.nodes, e.nodes + 3, g.vertices[end]) == e.nodes + 3) other = g.vertices[end];
  const double *k1 = pxr_mesh_vertex(mesh, e.nodes[0]).xyz, *k2 = pxr_mesh_vertex(mesh, e.nodes[1]).xyz,
               *k3 = pxr_mesh_vertex(mesh, e.nodes[2]).xyz;
  if (shared > 0) {
    if (!with_contacts) return 0;
    if (shared >= 2) return 3;
    if (other == 0) return 0;
    // The normal is worked out afresh from the current corners, and its length is irrelevant
    // because only the sign is used. An outer end strictly above the plane ends the test; one on
    // or below it goes on to the contact test.
    double u[3], v[3], n[3], w[3];
    qv::sub3(k2, k1, u);
    qv::sub3(k3, k1, v);
    qv::cross3(u, v, n);
    qv::sub3(pxr_mesh_vertex(mesh, other).xyz, k1, w);
    if (qv::dot3(n, w) > 0.0) return 0;
    int crosses = 0;
    pxr_mpp_element_edge_contact_crosses(mesh, element, edge, &crosses, margin);
    return crosses ? 4 : 0;
  }
  if (g.vertices[0] < 1 || g.vertices[0] > mesh->vertex_count || g.vertices[1] < 1 ||
      g.vertices[1] > mesh->vertex_count)
    return -1;
  // Tolerant here, unlike the contact test, so an edge whose end just touches the triangle is
  // still examined.
  return pxr_triangle_segment_intersect_boxed(k1, k2, k3, pxr_mesh_vertex(mesh, g.vertices[0]).xyz,
                                              pxr_mesh_vertex(mesh, g.vertices[1]).xyz, element_normal(e),
                                              margin, 1);
}

// Only adds to the grid: existing entries are not cleared, and a failure leaves the boxes entered
// so far.
int pxr_mpp_fill_element_grid(pxr_mesh *mesh) {
  if (!mesh || !mesh->uniform_grid) return -1;
  pxr_xyz_grid *grid = mesh->uniform_grid;
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    // Skipping elements without corners also protects the box, which is seeded from the first
    // corner.
    if ((e.flags & kPxrElementDeleted) || e.corner_count == 0) continue;
    double lo[3], hi[3];
    std::copy_n(pxr_mesh_vertex(mesh, e.nodes[0]).xyz, 3, lo);
    std::copy_n(lo, 3, hi);
    for (int c = 1; c < e.corner_count; ++c) {
      const double *p = pxr_mesh_vertex(mesh, e.nodes[c]).xyz;
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
    }
    if (pxr_xyz_grid_add_box(grid, lo, hi, i) != 0) return QUORVANE_STATUS_NOMEM;
  }
  for (int i = 1; i <= mesh->edge_count; ++i) {
    const pxr_edge &g = pxr_mesh_edge(mesh, i);
    if ((g.flags & kPxrEdgeDeleted) || g.location_count != 1 ||
        mesh->edge_locations[g.locations[0]].kind != kPxrEdgeOnWire)
      continue;
    const double *p = pxr_mesh_vertex(mesh, g.vertices[0]).xyz, *q = pxr_mesh_vertex(mesh, g.vertices[1]).xyz;
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = std::min(p[a], q[a]), hi[a] = std::max(p[a], q[a]);
    // The minus sign keeps wire edge 5 (stored as -5) apart from element 5 in the same cells, and
    // lets pxr_xyz_grid_drop_dead_entries keep it without looking up an element.
    if (pxr_xyz_grid_add_box(grid, lo, hi, -i) != 0) return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

// Answers whether merging a and b keeps the surface from being glued to itself. With triangles
// (1,2,3) and (2,1,4) on edge 1-2, vertices 3 and 4 may touch both ends. If triangle (1,5,6) also
// exists and 5 is in (2,5,7), the edges 1-5 and 2-5 would fall together, so keeps becomes 0. On an
// error status keeps is not written.
int pxr_mpp_collapse_keeps_link(pxr_mesh *mesh, int a, int b, int *keeps) {
  if (!mesh || !keeps || !mesh->vertex_elements || a < 1 || a > mesh->vertex_count || b < 1 ||
      b > mesh->vertex_count)
    return -1;
  // Frees both sets on every way out, including the early returns. Copying is ruled out because
  // two owners would free the same sets twice.
  struct Sets {
    pxr_int_set *t = pxr_int_set_new(4, 4), *v = pxr_int_set_new(4, 4);
    Sets() = default;
    Sets(const Sets &) = delete;
    Sets &operator=(const Sets &) = delete;
    ~Sets() {
      pxr_int_set_free(t);
      pxr_int_set_free(v);
    }
  } sets;
  if (!sets.t || !sets.v) return QUORVANE_STATUS_NOMEM;
  auto has_corner = [](const pxr_element &e, int v) {
    return std::find(e.nodes, e.nodes + e.corner_count, v) != e.nodes + e.corner_count;
  };
  auto usable = [&](int i) {
    if (i < 1 || i > mesh->element_count) return false;
    const pxr_element &e = pxr_mesh_element(mesh, i);
    return !(e.flags & kPxrElementDeleted) && e.corner_count > 0;
  };
  // The elements on the edge and the vertices around it.
  int status = 0;
  pxr_multimap_for_each(mesh->vertex_elements, a, [&](int i) {
    if (!usable(i) || !has_corner(pxr_mesh_element(mesh, i), b)) return true;
    // An element listed twice for a is taken once. In these sets a find of 0 means absent and an
    // insert of 0 means out of memory.
    if (qv::int_set_find(sets.t, i) != 0) return true;
    if (qv::int_set_insert(sets.t, i) == 0) return status = QUORVANE_STATUS_NOMEM, false;
    const pxr_element &e = pxr_mesh_element(mesh, i);
    for (int c = 0; c < e.corner_count; ++c)
      if (qv::int_set_find(sets.v, e.nodes[c]) == 0 && qv::int_set_insert(sets.v, e.nodes[c]) == 0)
        return status = QUORVANE_STATUS_NOMEM, false;
    return true;
  });
  if (status != 0) return status;
  // Any other neighbour of a that also touches b would be glued to itself.
  int kept = 1;
  pxr_multimap_for_each(mesh->vertex_elements, a, [&](int i) {
    if (!usable(i) || qv::int_set_find(sets.t, i) != 0) return true;
    const pxr_element &e = pxr_mesh_element(mesh, i);
    // Once kept drops to 0, this loop and both map walks stop, since a single shared outside
    // neighbour settles the answer.
    for (int c = 0; c < e.corner_count && kept; ++c) {
      const int w = e.nodes[c];
      if (qv::int_set_find(sets.v, w) != 0) continue;
      pxr_multimap_for_each(mesh->vertex_elements, w, [&](int x) {
        if (usable(x) && has_corner(pxr_mesh_element(mesh, x), b)) kept = 0;
        return kept != 0;
      });
    }
    return kept != 0;
  });
  *keeps = kept;
  return 0;
}
