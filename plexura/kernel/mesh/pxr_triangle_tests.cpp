// Intersection tests between triangles of the surface mesh.

#include "plexura/kernel/mesh/pxr_triangle_tests.h"

#include <algorithm>
#include <cmath>

#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_intersect.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

// Decides whether triangles of the surface mesh meet, and uses the answer to tell whether the
// triangles of a planned swap or collapse would hit something. Two elements are compared by the
// corners they share: with none in common they pass a box filter and then a plane-side overlap
// test, otherwise only the parts away from the shared corners are tested. Planned triangles are
// appended as temporary elements after the last one, tested in a walk of mesh->uniform_grid, and
// removed again. That walk needs an existing grid and reserved element room, which the swap and
// collapse checks ensure before they call it.
int sign_class(double d, double eps) { return d < -eps ? -1 : (d > eps ? 1 : 0); }

// Signed distances of the corners x to the plane through o with normal n,
// and their classes. True when all three are within coplanar_tol.
bool classify(const double *const x[3], const double o[3], const double n[3], double eps, double coplanar_tol,
              int cls[3]) {
  // Two tolerances work side by side: with eps 1e-10 and coplanar_tol 1e-6, three corners at
  // distance 5e-8 all get class 1 and still count as coplanar. The loop does not stop early,
  // because the caller needs all three classes.
  bool coplanar = true;
  for (int i = 0; i < 3; ++i) {
    double w[3];
    qv::sub3(x[i], o, w);
    const double d = qv::dot3(n, w);
    cls[i] = sign_class(d, eps);
    coplanar = coplanar && std::fabs(d) < coplanar_tol;
  }
  return coplanar;
}

// The corner whose class differs from the two others, or the one of class
// +1 when all three differ; -1 when all three agree.
int lone_corner(const int cls[3]) {
  if (cls[0] == cls[1] && cls[1] == cls[2]) return -1;
  if (cls[1] == cls[2]) return 0;
  if (cls[0] == cls[2]) return 1;
  if (cls[0] == cls[1]) return 2;
  // Three different classes out of -1, 0 and 1 must include a 1, so this loop finds a corner: (-1,
  // 0, 1) gives 2.
  for (int i = 0; i < 3; ++i)
    if (cls[i] == 1) return i;
  return 0;
}

// Coplanar triangles overlap when two sides cross or one triangle holds a
// corner of the other (the sides test alone misses containment).
int coplanar_overlap(const double *const p[3], const double *normal_p, const double *const q[3],
                     const double *normal_q, double eps) {
  if (pxr_triangle_sides_cross(p[0], p[1], p[2], normal_p, q[0], q[1], eps, q[2])) return 1;
  // When no sides cross, a triangle lies wholly inside or wholly outside the other, so one corner
  // settles it. The corner is passed as a segment of no length, once in each direction.
  if (pxr_segment_touches_triangle(p[0], p[1], p[2], normal_p, q[0], q[0], eps)) return 1;
  return pxr_segment_touches_triangle(q[0], q[1], q[2], normal_q, p[0], p[0], eps) ? 1 : 0;
}

// Null stands for a normal not marked valid. The tests then work it out from the corners, except
// in the shared-side case below, which answers 0 without both normals.
const double *stored_normal(const pxr_element &e) {
  return (e.flags & kPxrElementNormalValid) ? e.normal : nullptr;
}

// Whether both ends of [s, t] lie within 1e-6 of the pair's box diagonal of
// the triangle's plane.
bool segment_in_plane(const double *const tri[3], const double *normal, const double s[3], const double t[3]) {
  double n[3], lo[3], hi[3];
  if (normal)
    std::copy(normal, normal + 3, n);
  else
    pxr_triangle_normal(tri[0], tri[1], tri[2], n);
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::min({tri[0][k], tri[1][k], tri[2][k], s[k], t[k]});
    hi[k] = std::max({tri[0][k], tri[1][k], tri[2][k], s[k], t[k]});
  }
  double d[3], w[3];
  qv::sub3(hi, lo, d);
  // The tolerance follows the size of the pair: a box diagonal of 10 gives 1e-5. A pair of no
  // extent gives 0 and the answer false, as the comparisons are strict.
  const double tol = 1e-6 * std::sqrt(qv::dot3(d, d));
  qv::sub3(s, tri[0], w);
  if (std::fabs(qv::dot3(n, w)) >= tol) return false;
  qv::sub3(t, tri[0], w);
  return std::fabs(qv::dot3(n, w)) < tol;
}

}  // namespace

// Each triangle's corners are classed against the other's plane, and three corners on one side
// mean the triangles are apart. Otherwise both triangles cut the line common to the planes, each
// in one stretch that starts and ends on the two sides at its lone corner. Two orientation tests
// then tell whether the stretches overlap, without computing the line itself.
int pxr_triangles_overlap(const double p1[3], const double p2[3], const double p3[3], const double *normal_p,
                          const double q1[3], const double q2[3], const double q3[3], const double *normal_q,
                          double eps, double coplanar_tol) {
  const double *const P[3] = {p1, p2, p3};
  const double *const Q[3] = {q1, q2, q3};
  double nq[3], np[3];
  if (normal_q)
    std::copy(normal_q, normal_q + 3, nq);
  else
    pxr_triangle_normal(q1, q2, q3, nq);
  int cp[3], cq[3];
  if (classify(P, q1, nq, eps, coplanar_tol, cp)) return coplanar_overlap(P, normal_p, Q, normal_q, eps);
  const int lp = lone_corner(cp);
  // Three corners of class 0 would also give -1, but the coplanar branch has taken them already.
  // This relies on eps being smaller than coplanar_tol.
  if (lp < 0) return 0;
  if (normal_p)
    std::copy(normal_p, normal_p + 3, np);
  else
    pxr_triangle_normal(p1, p2, p3, np);
  // The second coplanar test is not redundant: a small Q can lie close to the plane of a large P
  // while P's far corners are well away from Q's plane.
  if (classify(Q, p1, np, eps, coplanar_tol, cq)) return coplanar_overlap(Q, normal_q, P, normal_p, eps);
  const int lq = lone_corner(cq);
  if (lq < 0) return 0;
  // P's lone corner with the corners before and after it; Q's lone corner
  // with the two after it.
  const double *a1 = P[lp], *b1 = P[(lp + 2) % 3], *c1 = P[(lp + 1) % 3];
  const double *a2 = Q[lq], *b2 = Q[(lq + 1) % 3], *c2 = Q[(lq + 2) % 3];
  // The swaps give each triangle a fixed orientation relative to the other's lone corner, without
  // which the signs tested below would have no fixed meaning. A lone corner on the plane takes the
  // side opposite to its two companions: classes (0, -1, -1) count as above and swap, (0, 1, 1)
  // count as below and do not.
  if (cq[lq] == 1 || (cq[lq] == 0 && cq[(lq + 1) % 3] <= 0)) std::swap(b1, c1);
  if (cp[lp] == 1 || (cp[lp] == 0 && cp[(lp + 1) % 3] <= 0)) std::swap(b2, c2);
  double n[3], w[3];
  // Compares sides a1-b1 and a2-c2, then a1-c1 and a2-b2, so that each test sets one end of P's
  // stretch against the opposite end of Q's. Either one beyond eps proves a gap; touching within
  // eps counts as meeting.
  pxr_triangle_normal(a1, b1, a2, n);
  qv::sub3(c2, a1, w);
  if (qv::dot3(n, w) > eps) return 0;
  pxr_triangle_normal(a1, c1, b2, n);
  qv::sub3(a2, a1, w);
  if (qv::dot3(n, w) > eps) return 0;
  return 1;
}

int pxr_triangles_intersect(const double p1[3], const double p2[3], const double p3[3], const double q1[3],
                            const double q2[3], const double q3[3], double slack, const double *normal_p,
                            const double *normal_q) {
  double d2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double p_lo = std::min({p1[k], p2[k], p3[k]}), p_hi = std::max({p1[k], p2[k], p3[k]});
    const double q_lo = std::min({q1[k], q2[k], q3[k]}), q_hi = std::max({q1[k], q2[k], q3[k]});
    // Slack only loosens this filter and does not make near triangles meet. With slack 0.1, spans
    // 0 to 1 and 1.05 to 2 pass here, and the overlap test still decides with its own tolerances.
    if (p_lo - slack > q_hi || p_hi < q_lo - slack) return 0;
    const double extent = std::max(p_hi, q_hi) - std::min(p_lo, q_lo);
    d2 += extent * extent;
  }
  const double l = std::sqrt(d2);
  return pxr_triangles_overlap(p1, p2, p3, normal_p, q1, q2, q3, normal_q, 1e-10 * l, 1e-6 * l);
}

int pxr_mesh_elements_intersect(pxr_mesh *mesh, int a, int b, double tol) {
  const pxr_element &A = pxr_mesh_element(mesh, a), &B = pxr_mesh_element(mesh, b);
  const double *pa[3], *pb[3];
  for (int c = 0; c < 3; ++c) {
    pa[c] = pxr_mesh_vertex(mesh, A.nodes[c]).xyz;
    pb[c] = pxr_mesh_vertex(mesh, B.nodes[c]).xyz;
  }
  const double *na = stored_normal(A), *nb = stored_normal(B);
  // at_a and at_b keep the last match found, so they are meaningful only when exactly one corner
  // is shared.
  int shared = 0, at_a = -1, at_b = -1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (A.nodes[i] == B.nodes[j]) ++shared, at_a = i, at_b = j;
  switch (shared) {
    case 0:
      return pxr_triangles_intersect(pa[0], pa[1], pa[2], pb[0], pb[1], pb[2], tol, na, nb);
    case 1: {
      // The shared corner always touches, so only the side opposite to it is tested against the
      // other triangle, first B's and then A's. Both are needed: A's far side may lie inside B
      // while B's far side is clear of A.
      const double *b1 = pb[(at_b + 1) % 3], *b2 = pb[(at_b + 2) % 3];
      if (pxr_triangle_segment_intersect_boxed(pa[0], pa[1], pa[2], b1, b2, na, tol, 1) != 0) return 1;
      const double *a1 = pa[(at_a + 1) % 3], *a2 = pa[(at_a + 2) % 3];
      if (pxr_triangle_segment_intersect_boxed(pb[0], pb[1], pb[2], a1, a2, nb, tol, 1) == 0) return 0;
      return segment_in_plane(pb, nb, a1, a2) ? 2 : 1;
    }
    case 2: {
      // Only nearly parallel planes can fold onto each other. For unit normals the threshold
      // allows about 1.4e-5 radians, and the absolute value accepts normals pointing either way.
      if (!na || !nb || A.tag == B.tag || std::fabs(qv::dot3(na, nb)) < 0.9999999999) return 0;
      int w = 0;
      while (w < 2 && std::find(A.nodes, A.nodes + 3, B.nodes[w]) != A.nodes + 3) ++w;
      const double *W = pb[w];
      // W is B's corner outside A. Each segment runs from W to a point a tenth of the way from a
      // shared corner S towards W (S at 0 and W at 10 give 1), so that S itself, which always
      // touches A, cannot report a fold. A W lying on S in space gives no direction and is passed
      // over.
      for (const double *S : {pb[(w + 1) % 3], pb[(w + 2) % 3]}) {
        double d[3], x[3];
        qv::sub3(W, S, d);
        if (qv::dot3(d, d) == 0.0) continue;
        for (int k = 0; k < 3; ++k) x[k] = S[k] + 0.1 * d[k];
        if (pxr_segment_touches_triangle(pa[0], pa[1], pa[2], na, W, x, 1e-9) != 0) return 3;
      }
      return 0;
    }
    default:
      return 0;
  }
}

int pxr_mpp_ensure_element_grid(pxr_mesh *mesh) {
  // A return of 0 does not promise a grid: it also covers the settings being off, an empty mesh
  // and a mesh with quadrangles. Callers have to look at mesh->uniform_grid.
  if (!pxr_mesh_setting(mesh, kPxrCorrectIntersections) || !pxr_mesh_setting(mesh, kPxrTinyEdgeAvoidIntersections) ||
      mesh->element_count == 0 || mesh->uniform_grid)
    return 0;
  return pxr_mesh_has_quadrangle(mesh) ? 0 : pxr_mpp_build_element_grid(mesh);
}

bool pxr_mesh_has_quadrangle(const pxr_mesh *mesh) {
  for (int i = 0; i < mesh->element_count; ++i) {
    const pxr_element &e = mesh->elements[i];
    if (!(e.flags & kPxrElementDeleted) && e.corner_count == 4) return true;
  }
  return false;
}

int pxr_mpp_build_element_grid(pxr_mesh *mesh) {
  const int n = mesh->element_count;
  pxr_xyz_grid_free(mesh->uniform_grid);
  mesh->uniform_grid = pxr_xyz_grid_new(mesh->bbox_min, mesh->bbox_max, 10 * n, std::max(2, n));
  // A second, smaller request when the first fails: 1000 elements ask for 10000, then for 1000.
  // The old grid is already freed, so failure of both leaves the pointer null.
  if (!mesh->uniform_grid) mesh->uniform_grid = pxr_xyz_grid_new(mesh->bbox_min, mesh->bbox_max, n, std::max(2, n));
  if (!mesh->uniform_grid) return QUORVANE_STATUS_NOMEM;
  const int status = pxr_mpp_fill_element_grid(mesh);
  if (status != 0) return status;
  pxr_mesh_update_triangle_normals(mesh);
  return 0;
}

bool pxr_mesh_triangles_meet_grid(pxr_mesh *mesh, const int (*corners)[3], int count, const pxr_int_set *skip) {
  if (count < 1) return false;
  const double tol = 1e-10 * mesh->bbox_diagonal;
  const int first = mesh->element_count + 1;
  // Each triangle's box, and the box of them all that the one walk covers.
  constexpr int kMost = 32;
  double lo[kMost][3], hi[kMost][3], all_lo[3], all_hi[3];
  // Triangles past the 32nd would go untested, so a longer list has to be split by the caller, as
  // the collapse check does.
  count = std::min(count, kMost);
  for (int i = 0; i < count; ++i) {
    const int temporary = first + i;
    pxr_mesh_clear_element(mesh, temporary);
    pxr_element &t = pxr_mesh_element(mesh, temporary);
    t.corner_count = 3;
    std::copy(corners[i], corners[i] + 3, t.nodes);
    // The temporary elements are not entered in the grid, so the planned triangles are never
    // tested against each other.
    mesh->element_count = temporary;
    pxr_mesh_element_update_normal(mesh, temporary);
    pxr_element_box(mesh, temporary, lo[i], hi[i]);
    for (int k = 0; k < 3; ++k) {
      all_lo[k] = i == 0 ? lo[i][k] : std::min(all_lo[k], lo[i][k]);
      all_hi[k] = i == 0 ? hi[i][k] : std::max(all_hi[k], hi[i][k]);
    }
  }
  // A pair whose boxes are apart by more than the tests' slack never meets
  // (the tests reject such pairs themselves: a lone triangle needs no box).
  auto near = [&](int i, const double *a, const double *b) {
    if (count == 1) return true;
    for (int k = 0; k < 3; ++k)
      if (a[k] > hi[i][k] + tol || b[k] < lo[i][k] - tol) return false;
    return true;
  };
  auto box_of = [&](const int *v, int n, double *a, double *b) {
    // With a single triangle the box stays unset, which is sound only because near returns before
    // reading it. The two shortcuts belong together.
    if (count == 1) return;
    const double *x = pxr_mesh_vertex(mesh, v[0]).xyz;
    for (int k = 0; k < 3; ++k) a[k] = b[k] = x[k];
    for (int c = 1; c < n; ++c) {
      x = pxr_mesh_vertex(mesh, v[c]).xyz;
      for (int k = 0; k < 3; ++k) a[k] = std::min(a[k], x[k]), b[k] = std::max(b[k], x[k]);
    }
  };
  pxr_xyz_grid *grid = mesh->uniform_grid;
  // The tests have no side effect: each element needs one walk, and the
  // answer does not depend on the order.
  const bool once = pxr_xyz_grid_start_walk(grid, mesh->element_count);
  bool meets = false;
  auto visit = [&](int id) {
    double a[3], b[3];
    if (id <= 0) {
      // A wire edge with its ends in the table is boxed; any other goes to
      // the test, whose refusal counts as meeting.
      const int edge = -id;
      bool boxed = edge >= 1 && edge <= mesh->edge_count;
      if (boxed) {
        const pxr_edge &g = pxr_mesh_edge(mesh, edge);
        for (int v : g.vertices) boxed = boxed && v >= 1 && v <= mesh->vertex_count;
      }
      if (boxed) box_of(pxr_mesh_edge(mesh, edge).vertices, 2, a, b);
      for (int i = 0; i < count && !meets; ++i)
        meets = (!boxed || near(i, a, b)) && pxr_mpp_element_edge_intersect(mesh, first + i, edge, 1, tol) != 0;
    } else if (once && pxr_xyz_grid_met(grid, id)) {
      // An element can be listed in several cells; one already met is passed over and the walk
      // goes on.
      return true;
    } else if (!(pxr_mesh_element(mesh, id).flags & kPxrElementDeleted) && !(skip && qv::int_set_find(skip, id))) {
      const pxr_element &e = pxr_mesh_element(mesh, id);
      box_of(e.nodes, std::min<int>(e.corner_count, 4), a, b);
      for (int i = 0; i < count && !meets; ++i)
        meets = near(i, a, b) && pxr_mesh_elements_intersect(mesh, first + i, id, tol) != 0;
    }
    // False ends the walk at the first hit. The loops above no longer write meets once it is set,
    // so a further visit could not undo it.
    return !meets;
  };
  if (grid->levels.usable) {
    pxr_xyz_levels_walk(grid, all_lo, all_hi, visit);
  } else {
    pxr_xyz_grid_iterator it;
    pxr_xyz_grid_iterator_start(&it, grid, all_lo, all_hi);
    for (int entry; (entry = pxr_xyz_grid_iterator_next(&it)) != 0;)
      if (!visit(grid->cells.item(entry))) break;
  }
  // Every path from the first temporary element must come through here, or the mesh would keep
  // triangles that are not part of it.
  for (int i = count - 1; i >= 0; --i) pxr_mesh_clear_element(mesh, first + i);
  mesh->element_count = first - 1;
  return meets;
}

bool pxr_mesh_triangle_meets_grid(pxr_mesh *mesh, const int corners[3], const pxr_int_set *skip) {
  const int(*one)[3] = reinterpret_cast<const int(*)[3]>(corners);
  return pxr_mesh_triangles_meet_grid(mesh, one, 1, skip);
}

int pxr_mesh_check_swap_triangles(pxr_mesh *mesh, const int q[4], int *free) {
  *free = 1;
  if (!mesh->uniform_grid) return -1;
  const int status = pxr_mesh_reserve(mesh, 0, 0, 1);
  if (status != 0) return status;
  // The new diagonal joins q[2] and q[3]: corners 1, 2, 3, 4 give (1, 4, 3) and (2, 3, 4). The two
  // old triangles need no skip set to keep them from counting as plain crossings, as each shares
  // two corners with each candidate and so meets only the fold test.
  const int candidates[2][3] = {{q[0], q[3], q[2]}, {q[1], q[2], q[3]}};
  for (const auto &corners : candidates)
    if (pxr_mesh_triangle_meets_grid(mesh, corners, nullptr)) {
      *free = 0;
      return 0;
    }
  return 0;
}

int pxr_mpp_collapse_creates_intersection(pxr_mesh *mesh, const int ends[2], int moving, int target, int *free) {
  *free = 1;
  if (!mesh->uniform_grid) return -1;
  const int a = ends[moving], b = ends[target];
  // The triangles the collapse makes, tested together in one walk of the
  // grid over their common box (the ball's triangles overlap: a walk each
  // went over most cells and their entries again), in groups that fit.
  constexpr int kGroup = 16;
  int made[kGroup][3];
  int status = pxr_mesh_reserve(mesh, 0, 0, kGroup);
  if (status != 0) return status;
  pxr_int_set *ball = pxr_int_set_new(5, 5);
  if (!ball) return QUORVANE_STATUS_NOMEM;
  // The whole ball is gathered before any triangle is tested. Otherwise ball elements not yet
  // reached, which the collapse will move or remove, would count as obstacles.
  pxr_multimap_for_each(mesh->vertex_elements, a, [&](int i) {
    if (!(pxr_mesh_element(mesh, i).flags & kPxrElementDeleted) && qv::int_set_insert(ball, i) == 0)
      status = QUORVANE_STATUS_NOMEM;
    return status == 0;
  });
  int count = 0;
  if (status == 0)
    pxr_multimap_for_each(mesh->vertex_elements, a, [&](int i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      // An element holding both ends vanishes in the collapse and makes no triangle. The others
      // get b in place of a: with a 7 and b 9, (7, 3, 5) becomes (9, 3, 5).
      if ((e.flags & kPxrElementDeleted) || std::find(e.nodes, e.nodes + e.corner_count, b) != e.nodes + e.corner_count)
        return true;
      for (int c = 0; c < 3; ++c) made[count][c] = e.nodes[c] == a ? b : e.nodes[c];
      if (++count == kGroup) {
        if (pxr_mesh_triangles_meet_grid(mesh, made, count, ball)) *free = 0;
        count = 0;
      }
      return *free == 1;
    });
  // Tests the last, partly filled group: 20 triangles make one of 16 and one of 4. When memory ran
  // out free is still 1, so the status has to be read first.
  if (status == 0 && *free == 1 && count > 0 && pxr_mesh_triangles_meet_grid(mesh, made, count, ball)) *free = 0;
  pxr_int_set_free(ball);
  return status;
}
