// Optimisation of the patch triangulation: edge swaps at five improvement
// levels, vertex moves towards the apexes of ideal triangles on their ring,
// P1-MESH OPTIMIZATION and EMPTY-MESH OPTIMIZATION.
//
// Shapes are measured in the vertex metrics of the parameter plane, or on
// the surface by the owner's measures when metric_flag is 1 and it gives
// them.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/xotms_m/xotms_field.h"
#include "plexura/kernel/xotms_m/xotms_length.h"

namespace {

// A normalised quality below 0.8: the double nearest to 0.8 / 3.464102.
constexpr double kSwapThreshold = 0.23094008201837013;

// Edges with these flags are passed over by the swap pass and keep their flag when a neighbouring
// swap reopens the edges around it.
bool hard(int flag) { return flag == 1 || flag == 2 || flag == -1; }

// Twice the signed area of (O, A, B) in the parameter plane.
double cross(const xotms_vertex &O, const xotms_vertex &A, const xotms_vertex &B) {
  const qv::point2 o{O.u, O.v};
  return qv::cross(qv::point2{A.u, A.v} - o, qv::point2{B.u, B.v} - o);
}

// The measure of (a, b, c) under the metrics of `order`, refused (-1) as
// soon as one falls below target; else the smallest.
double measure(const xoqms_msh &m, int a, int b, int c, const int order[3], double target) {
  const double *P[3] = {&m.vx[a].u, &m.vx[b].u, &m.vx[c].u};
  double q = 1e300;
  for (int k = 0; k < 3; ++k) {
    const xotms_vertex &v = m.vx[order[k]];
    const double x = xotms_metric_shape(P, &v.m11, v.mdet);
    // Written as a negated comparison so that a NaN shape is refused too; a plain x < target would
    // let it through.
    if (!(x >= target)) return -1;
    q = std::min(q, x);
  }
  return q;
}

// Whether {x, y} are the two ends of the edge vertex v was created on.
bool ends_of(const xoqms_msh &m, int v, int x, int y) {
  // A zero in either field means no such edge is recorded, so the vertex never matches.
  const xotms_vertex &p = m.vx[v];
  if (p.new_number == 0 || p.edge_next == 0) return false;
  return (p.new_number == x && p.edge_next == y) || (p.new_number == y && p.edge_next == x);
}

// An edge is stored once in each of its two triangles, so both copies have to change together, or
// the sweep would treat the same edge differently depending on the side it comes from.
void mark_both(xoqms_msh &m, int t, int e, int flag) {
  xotms_simplex &s = m.sx[t];
  s.edge_flags[e] = flag;
  const int n = s.neighbours[e], j = s.neighbour_sides[e];
  if (n != 0 && j >= 0 && j < 3) m.sx[n].edge_flags[j] = flag;
}

double seconds(const xow *w) { return xotms_clock(w); }

// The surface measures of the swap of P-Q into A-B: false when the new edge
// is too long in 3D, a new triangle falls below target or the two face
// opposite ways; else the two measures.
bool surface_measures(xow *w, int P, int Q, int A, int B, int check_size, double target, double *q1,
                      double *q2) {
  const xoqms_msh &m = w->msh;
  // An edgesizemax of 1e38 stands for no limit. The length comes back squared and is compared with
  // smax2, so no root is taken.
  if (check_size == 1 && w->xo2d.edgesizemax != 1e38 && w->up.length2) {
    double p[2], q[2], d2 = 0;
    xotms_parameter_point(m, P, p), xotms_parameter_point(m, Q, q);
    w->up.length2(w, w->xo2d.is, P, Q, p, q, m.vx[P].h, m.vx[Q].h, &d2);
    if (d2 > m.smax2) return false;
  }
  double n1[3], n2[3];
  *q1 = xotms_surface_shape(w, P, A, Q, n1, check_size);
  if (!(*q1 >= target)) return false;
  *q2 = xotms_surface_shape(w, P, Q, B, n2, check_size);
  if (!(*q2 >= target)) return false;
  // Both triangles are passed with the same turning sense, so a negative product of their normals
  // means the surface folds along the new edge P-Q.
  return n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2] >= 0;
}

}  // namespace

// Gives the (u,v) of vertex v in the owner's parameters. The first nbv vertices are read from
// bound, which is indexed from 1 (vertex 3 uses entries 5 and 6), so they avoid the rounding of
// the scaled plane; the others are scaled back.
void xotms_parameter_point(const xoqms_msh &m, int v, double uv[2]) {
  if (v >= 1 && v <= m.nbv && m.bound.holds(2LL * v)) {
    uv[0] = m.bound[2 * v - 1], uv[1] = m.bound[2 * v];
    return;
  }
  uv[0] = (m.vx[v].u - 10000.5) / m.scale + m.umin, uv[1] = (m.vx[v].v - 10000.5) / m.scale + m.vmin;
}

bool xotms_surface_mode(const xow *w) { return w->xo2d.metric_flag == 1 && w->up.triangle_shape; }

// Uses the stored 3D points while surface_point_flag says they are current, otherwise only the
// parameters, in which case check has no effect. The last call relies on xotms_surface_mode having
// been true, since triangle_shape is not tested here.
double xotms_surface_shape(xow *w, int a, int b, int c, double normal[3], int check) {
  const xoqms_msh &m = w->msh;
  double pa[2], pb[2], pc[2];
  xotms_parameter_point(m, a, pa), xotms_parameter_point(m, b, pb), xotms_parameter_point(m, c, pc);
  if (m.surface_point_flag && w->up.triangle_shape_metric)
    return w->up.triangle_shape_metric(w, w->xo2d.is, pa, pb, pc, normal, m.vx[a].xyz, m.vx[b].xyz, m.vx[c].xyz,
                                       check);
  return w->up.triangle_shape(w, w->xo2d.is, pa, pb, pc, normal);
}

// Replaces edge e of triangle t, shared by A and B, with the edge joining the opposite vertices P
// and Q. Returns the new edge's local index in t, or 100 when refused, after marking the edge so
// that this level does not try it again. Hard edges are not tested here: the caller must filter
// them out.
int xotms_optimize_swap_edge(xow *w, int t, int e, int mark, int check_size, double factor) {
  xoqms_msh &m = w->msh;
  xotms_simplex &s = m.sx[t];
  const int t2 = s.neighbours[e], e2 = s.neighbour_sides[e];
  auto refuse = [&] {
    mark_both(m, t, e, mark);
    return 100;
  };
  if (t2 <= 0 || !m.sx.holds(t2) || e2 < 0 || e2 > 2) {
    s.edge_flags[e] = mark;
    return 100;
  }
  xotms_simplex &s2 = m.sx[t2];
  const int ea = (e + 1) % 3, eb = (e + 2) % 3, fa = (e2 + 1) % 3, fb = (e2 + 2) % 3;
  const int P = s.vertices[e], A = s.vertices[ea], B = s.vertices[eb], Q = s2.vertices[e2];
  // The edge separates two sub-domains, and swapping it would move their common border.
  if (s.ref != s2.ref) return refuse();
  // With rigid_copy set, no new edge may join two of the first nbv vertices.
  if (m.rigid_copy && P <= m.nbv && Q <= m.nbv) return refuse();
  // A triangle made of an edge's two ends and the vertex created on that edge could be flat on the
  // real boundary. The six tests cover each vertex of P-A-Q and P-Q-B against the other two.
  if (ends_of(m, A, P, Q) || ends_of(m, B, P, Q) || ends_of(m, P, A, Q) || ends_of(m, P, B, Q) ||
      ends_of(m, Q, P, A) || ends_of(m, Q, P, B))
    return refuse();
  const xotms_vertex &vP = m.vx[P], &vA = m.vx[A], &vB = m.vx[B], &vQ = m.vx[Q];
  // Both new triangles need a strictly positive area, so the quadrilateral must be convex at A and
  // B; three aligned points are refused.
  if (!(cross(vP, vA, vQ) > 0) || !(cross(vP, vQ, vB) > 0)) return refuse();
  // The worse of the two new triangles must beat the worse of the old ones by the factor: with
  // qualities 0.10 and 0.18 and a factor of 2.01, both new ones must reach 0.201.
  const double target = factor * std::min(s.quality, s2.quality);
  double q1 = 0, q2 = 0;
  if (xotms_surface_mode(w)) {
    if (!surface_measures(w, P, Q, A, B, check_size, target, &q1, &q2)) return refuse();
  } else {
    const int o1[3] = {P, Q, A}, o2[3] = {P, Q, B};
    q1 = measure(m, P, A, Q, o1, target);
    if (q1 < 0) return refuse();
    q2 = measure(m, P, Q, B, o2, target);
    if (q2 < 0) return refuse();
  }
  // The outer edges A-Q (in t2) and B-P (in t) change triangles.
  const int nAQ = s2.neighbours[fa], sAQ = s2.neighbour_sides[fa], fAQ = s2.edge_flags[fa];
  // Both outer links are copied out before any write, because the slots they come from are reused
  // below.
  const int nBP = s.neighbours[ea], sBP = s.neighbour_sides[ea], fBP = s.edge_flags[ea];
  // From here t is P, A, Q and t2 is Q, B, P, each vertex but the replaced one keeping its slot.
  // Edges P-A and Q-B therefore stay where they are and need no relinking.
  s.vertices[eb] = Q;
  s2.vertices[fb] = P;
  s.neighbours[e] = nAQ, s.neighbour_sides[e] = sAQ, s.edge_flags[e] = fAQ;
  if (nAQ) m.sx[nAQ].neighbours[sAQ] = t, m.sx[nAQ].neighbour_sides[sAQ] = e;
  s2.neighbours[e2] = nBP, s2.neighbour_sides[e2] = sBP, s2.edge_flags[e2] = fBP;
  if (nBP) m.sx[nBP].neighbours[sBP] = t2, m.sx[nBP].neighbour_sides[sBP] = e2;
  s.neighbours[ea] = t2, s.neighbour_sides[ea] = fa;
  s2.neighbours[fa] = t, s2.neighbour_sides[fa] = ea;
  // A has left t2 and B has left t, so their starting triangles may be out of date. P and Q now
  // belong to both triangles, so theirs still hold.
  m.vx[A].simplex = t;
  m.vx[B].simplex = t2;
  s.quality = q1, s2.quality = q2;
  s.edge_flags[ea] = s2.edge_flags[fa] = mark;
  // The four outer edges now face a different vertex, so an earlier refusal no longer counts. Flag
  // 3 differs from the level marks 100 to 140 and makes them candidates again.
  for (const auto &[x, i] : {std::pair{t, e}, std::pair{t, eb}, std::pair{t2, e2}, std::pair{t2, fb}})
    if (!hard(m.sx[x].edge_flags[i])) mark_both(m, x, i, 3);
  return ea;
}

// Runs one improvement level in up to nine rounds of sweeps. The mark must differ from that of the
// level before, so that edges refused under a stricter factor are tried again under this one.
void xotms_optimize_swap_pass(xow *w, int mark, int check_size, double factor) {
  xoqms_msh &m = w->msh;
  for (int pass = 0; pass <= 8; ++pass) {
    int previous = 33554431, count = 0;
    for (;;) {
      count = 0;
      for (int t = 1; t <= m.nt; ++t) {
        const xotms_simplex &s = m.sx[t];
        // Only poor triangles start a swap; a good triangle can still be changed as the neighbour
        // of a poor one.
        if (s.ref < 1 || s.ref > m.nsd || !(s.quality < kSwapThreshold)) continue;
        for (int e = 0; e < 3; ++e) {
          const int f = m.sx[t].edge_flags[e];
          if (hard(f) || f == mark) continue;
          if (xotms_optimize_swap_edge(w, t, e, mark, check_size, factor) != 100) {
            ++count;
            // The swap has changed the vertices and edges of t, so its other edges wait for the
            // next sweep.
            break;
          }
        }
      }
      if (w->xo2d.verb > 49) xo_send(w, "      Optimize swap (%i) --> %10d%10d%7.2f\n", pass, m.nt, count, factor);
      // Sweeps go on while the count falls. Counts of 40, 12, 15 end the round at 15, and the next
      // round starts with a fresh bound, which stops two groups of swaps from feeding each other
      // without end.
      if (count > 0 && count < previous) {
        previous = count;
        continue;
      }
      break;
    }
    // With the size check on, a single round is made whatever the count.
    if (count == 0 || check_size == 1) return;
  }
}

// Gives 2.01, 1.76, 1.51, 1.26 and 1.01. The last still asks for a gain of 1 %, so a swap cannot
// be undone at once by its reverse.
void xotms_swap_schedule_factors(double factors[5]) {
  double factor = 2.01;
  for (int level = 0; level < 5; ++level, factor -= 0.25) factors[level] = factor;
}

// Large gains are taken first, with marks 140, 130, 120, 110 and 100 from the strictest level to
// the loosest.
void xotms_optimize_swap_schedule(xow *w, int check_size) {
  double factors[5];
  xotms_swap_schedule_factors(factors);
  for (int level = 0; level < 5; ++level) xotms_optimize_swap_pass(w, 140 - 10 * level, check_size, factors[level]);
}

// Moves each free vertex part of the way to the mean of the ideal apexes over its ring, and keeps
// the first position that is valid and does not spoil the ring's worst triangle. Vertices are
// treated in turn, so later ones see the earlier moves.
void xotms_move_points(xow *w) {
  xoqms_msh &m = w->msh;
  // Both arrays are used from index 1, hence the extra entry: a ring of exactly maxc triangles
  // fits, and a vertex with a larger ring is left where it is.
  const int cap = std::max(1, w->xo2d.maxc) + 1;
  double *quality = static_cast<double *>(quorvane_calloc(static_cast<std::size_t>(cap), sizeof(double)));
  std::int32_t *ring = static_cast<std::int32_t *>(quorvane_calloc(static_cast<std::size_t>(cap), sizeof(std::int32_t)));
  if (!quality || !ring) {
    quorvane_free(quality);
    quorvane_free(ring);
    return;
  }
  int failed = 0;
  double moved = 0;
  // On the surface the candidate is evaluated and the ring measured there.
  const bool surface =
      xotms_surface_mode(w) && m.surface_point_flag && w->up.face_point && w->up.triangle_shape_metric;
  const bool check_size = surface && w->xo2d.edgesizemax != 1e38 && w->up.length2;
  const int is = w->xo2d.is;
  // Vertices up to nbv + 4 stay fixed.
  for (int v = m.nbv + 5; v <= m.nv; ++v) {
    xotms_vertex &p = m.vx[v];
    const int t0 = p.simplex;
    if (t0 <= 0 || !m.sx.holds(t0)) continue;
    // The ring: each triangle's local index of v, triangles in turn.
    int n = 0, t = t0;
    bool closed = false, skip = false;
    for (int steps = 0; steps <= m.nv && !skip; ++steps) {
      const xotms_simplex &s = m.sx[t];
      const int k = s.vertices[0] == v ? 0 : s.vertices[1] == v ? 1 : s.vertices[2] == v ? 2 : -1;
      if (k < 0 || n + 1 >= cap) {
        skip = true;
        break;
      }
      ring[++n] = t;
      // Edge k + 1 passes through v, so crossing it turns around v. A missing neighbour means the
      // ring is open, and the vertex is skipped without counting as failed.
      t = s.neighbours[(k + 1) % 3];
      if (t == t0) {
        closed = true;
        break;
      }
      if (t <= 0) skip = true;
    }
    if (!closed || skip) continue;
    double tu = 0, tv = 0;
    bool jump = false;
    for (int i = 1; i <= n && !jump; ++i) {
      const xotms_simplex &s = m.sx[ring[i]];
      const int k = s.vertices[0] == v ? 0 : s.vertices[1] == v ? 1 : 2;
      const xotms_vertex &R = m.vx[s.vertices[(k + 1) % 3]], &R2 = m.vx[s.vertices[(k + 2) % 3]];
      // Where the metric changes more than a thousandfold between successive ring vertices, an
      // averaged metric says little about the ideal shape, so v is not moved.
      if (R.m11 > 1000 * R2.m11 || R2.m11 > 1000 * R.m11 || R.m22 > 1000 * R2.m22 || R2.m22 > 1000 * R.m22)
        jump = true;
      double N11 = 0, N12 = 0, N22 = 0;
      for (const xotms_vertex *x : {static_cast<const xotms_vertex *>(&p), &R, &R2}) {
        N11 += x->m11 / x->mdet, N12 += x->m12 / x->mdet, N22 += x->m22 / x->mdet;
      }
      // A third of sqrt(3)/2, the height of a unit equilateral triangle, because N sums three
      // metrics instead of averaging them. With unit metrics, R = (0,0) and R2 = (2,0), the apex
      // is (1, 1.732).
      constexpr double c = 0.28867513;
      const double du = R2.u - R.u, dv = R2.v - R.v;
      tu += R.u + du / 2 - c * (N12 * du + N22 * dv);
      tv += R.v + dv / 2 + c * (N11 * du + N12 * dv);
    }
    if (jump) continue;
    tu /= n, tv /= n;
    // The step shrinks from half the way by 0.05 per try; at the eleventh it is about 0 and the
    // candidate is practically the present position.
    double J = 0.5;
    bool done = false;
    for (int attempt = 0; attempt < 11 && !done; ++attempt, J -= 0.05) {
      const double cu = p.u + J * (tu - p.u) + 0.5, cv = p.v + J * (tv - p.v) + 0.5;
      // The half added above makes the later cast round to nearest: 12345.6 becomes 12346.1, then
      // 12346. The test is negated so that NaN is rejected before the cast to int, which would be
      // undefined for it.
      if (!(cu <= m.box_width - 10001 && cv <= m.box_height - 10001 && cu >= 10001 && cv >= 10001)) continue;
      // The copy keeps the metric of the old position, and the vertex still carries it after the
      // move.
      xotms_vertex moved_to = p;
      moved_to.u = static_cast<int>(cu), moved_to.v = static_cast<int>(cv);
      bool ok = true;
      for (int i = 1; i <= n && ok; ++i) {
        const xotms_simplex &s = m.sx[ring[i]];
        const int k = s.vertices[0] == v ? 0 : s.vertices[1] == v ? 1 : 2;
        ok = cross(moved_to, m.vx[s.vertices[(k + 1) % 3]], m.vx[s.vertices[(k + 2) % 3]]) >= 0;
      }
      if (!ok) continue;
      double uvP[2] = {(moved_to.u - 10000.5) / m.scale + m.umin, (moved_to.v - 10000.5) / m.scale + m.vmin};
      if (surface && w->up.face_point(w, is, uvP, moved_to.xyz) != 0) continue;
      double old_min = 1e300, new_min = 1e300;
      for (int i = 1; i <= n && ok; ++i) {
        const xotms_simplex &s = m.sx[ring[i]];
        const int k = s.vertices[0] == v ? 0 : s.vertices[1] == v ? 1 : 2;
        const int r = s.vertices[(k + 1) % 3], r2 = s.vertices[(k + 2) % 3];
        const xotms_vertex &R = m.vx[r], &R2 = m.vx[r2];
        double q = 1e300;
        if (surface) {
          // A move that turns the triangle over on the surface scores 0.
          double before[3], after[3], uvR[2], uvR2[2], normal[3];
          xotms_triangle_normal(p.xyz, R.xyz, R2.xyz, before);
          xotms_triangle_normal(moved_to.xyz, R.xyz, R2.xyz, after);
          xotms_parameter_point(m, r, uvR), xotms_parameter_point(m, r2, uvR2);
          q = before[0] * after[0] + before[1] * after[1] + before[2] * after[2] <= 0
                  ? 0
                  : w->up.triangle_shape_metric(w, is, uvP, uvR, uvR2, normal, moved_to.xyz, R.xyz, R2.xyz, 0);
          if (check_size) {
            double d2 = 0;
            w->up.length2(w, is, v, r, uvP, uvR, p.h, R.h, &d2);
            // An overlong edge ends the loop with quality only partly filled; the test on ok below
            // then drops the candidate before those values are used.
            ok = !(d2 > m.smax2);
            w->up.length2(w, is, v, r2, uvP, uvR2, p.h, R2.h, &d2);
            ok = ok && !(d2 > m.smax2);
          }
        } else {
          const double *P3[3] = {&moved_to.u, &R.u, &R2.u};
          for (const xotms_vertex *x : {static_cast<const xotms_vertex *>(&p), &R, &R2})
            q = std::min(q, xotms_metric_shape(P3, &x->m11, x->mdet));
        }
        quality[i] = q;
        new_min = std::min(new_min, q);
        old_min = std::min(old_min, s.quality);
      }
      // A loss of up to 1 % on the ring's worst triangle is accepted: from 0.200 down to 0.198.
      if (!ok || 0.99 * old_min > new_min || !(new_min == new_min)) continue;
      const double d = std::hypot(moved_to.u - p.u, moved_to.v - p.v);
      if (d > 0) moved += d;
      p.u = moved_to.u, p.v = moved_to.v;
      if (surface) std::copy(moved_to.xyz, moved_to.xyz + 3, p.xyz);
      // Later swaps and moves compare against these stored qualities, so they must follow the
      // vertex.
      for (int i = 1; i <= n; ++i) m.sx[ring[i]].quality = quality[i];
      done = true;
    }
    if (!done) ++failed;
  }
  quorvane_free(quality);
  quorvane_free(ring);
  if (w->xo2d.verb > 49) xo_send(w, "      move --> %7d   %7d  %20.2f\n", m.nv - m.nbv - 4, failed, moved);
}

// Fills xyz for the vertices and sets surface_point_flag only if every evaluation succeeded, since
// the surface measures use the points of a triangle without checking them one by one.
void xotms_compute_surface_points(xow *w) {
  xoqms_msh &m = w->msh;
  // Without the owner's evaluation the points stay stale and the surface
  // measures evaluate their own.
  if (!w->up.face_point) {
    m.surface_point_flag = 0;
    return;
  }
  // A point the surface cannot give leaves the points stale.
  int failed = 0;
  for (int v = 1; v <= m.nv && m.vx.holds(v); ++v) {
    xotms_vertex &p = m.vx[v];
    if (p.u == 0 || p.u == m.box_width || p.v == 0 || p.v == m.box_height) continue;  // a box corner
    double uv[2];
    xotms_parameter_point(m, v, uv);
    failed += w->up.face_point(w, w->xo2d.is, uv, p.xyz) != 0;
  }
  m.surface_point_flag = failed ? 0 : 1;
}

// The side to p3 is the first factor, so swapping two points reverses the normal. The vertex move
// compares two normals built in the same order, which makes the sign cancel out.
void xotms_triangle_normal(const double p1[3], const double p2[3], const double p3[3], double n[3]) {
  const double a[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
  const double b[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  qv::cross3(a, b, n);
  qv::normalize3(n);
}

// Alternates swap schedules with vertex moves, then splits boundary chords if rigid_copy is set.
// Vertices move only when the element name starts with 'p'.
void xotms_p1_mesh_optimization(xow *w) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  const int verb = s.verb;
  const bool p = s.element[0] == 'p';
  const int check_size = s.edgesizemax != 1e38 ? 1 : 0;
  if (verb > 29) xo_send(w, "<<<<<<<<<< P1-MESH OPTIMIZATION >>>>>>>>>>\n");
  double t0 = seconds(w);
  // Has to precede the swaps, which choose their surface measure by the flag set here.
  xotms_compute_surface_points(w);
  xotms_p1_mesh_quality(w, 0);
  xotms_optimize_swap_schedule(w, check_size);
  double dt = seconds(w) - t0;
  m.time_optimization = dt;
  m.time_total += dt;
  if (verb > 49) xo_send(w, "      1 -- Optimize --> %20.6f s\n", m.time_optimization);
  auto move = [&](int step, bool first) {
    const double a = seconds(w);
    xotms_move_points(w);
    const double d = seconds(w) - a;
    // The first move restarts the smoothing time and later ones add to it, so the line printed
    // shows the running total, not the step alone.
    m.time_smoothing = first ? d : m.time_smoothing + d;
    m.time_total += d;
    if (verb > 49) xo_send(w, "      %d -- MovePoints --> %20.6f s\n", step, m.time_smoothing);
  };
  if (p) move(1, true);
  if (w->intermediate_pass == 0) {
    for (int step = 2; step <= 3; ++step) {
      t0 = seconds(w);
      xotms_optimize_swap_schedule(w, check_size);
      dt = seconds(w) - t0;
      m.time_optimization += dt;
      m.time_total += dt;
      if (verb > 49) xo_send(w, "      %d -- Optimize --> %20.6f s\n", step, m.time_optimization);
      if (p) move(step, false);
    }
  }
  t0 = seconds(w);
  // The stored points serve only the swaps and moves above; from here on the surface shape is
  // computed from parameters.
  m.surface_point_flag = 0;
  bool added = false;
  if (m.rigid_copy) {
    int n = 0;
    // Splitting is repeated until a pass adds no point, an error is raised or ten passes are done;
    // the last count is reported.
    for (int pass = 0; pass < 10; ++pass) {
      n = xotms_split_boundary_chords(w);
      if (n == 0) break;
      added = true;
      if (verb > 49) xo_send(w, "      Correction %d points E %d\n", n, s.is);
      if (w->error.status) break;
    }
    if (verb > 49) xo_send(w, "      Correction %d points F %d\n", n, s.is);
  }
  dt = seconds(w) - t0;
  m.time_field += dt;
  m.time_total += dt;
  xotms_p1_mesh_quality(w, added ? 0 : 1);
  if (s.length_file) {
    xotms_report_edges_length(w, 4, 1);
  } else if (verb > 49) {
    xotms_report_edges_length(w, 4, 0);
  }
}

// Makes a single swap schedule without a size limit and moves no vertex.
void xotms_empty_mesh_optimization(xow *w) {
  xoqms_msh &m = w->msh;
  if (w->xo2d.verb > 29) xo_send(w, "<<<<<<<<<< EMPTY-MESH OPTIMIZATION >>>>>>>>>>\n");
  const double t0 = seconds(w);
  xotms_compute_surface_points(w);
  xotms_p1_mesh_quality(w, 0);
  xotms_optimize_swap_schedule(w, 0);
  for (int t = 1; t <= m.nt; ++t) {
    xotms_simplex &s = m.sx[t];
    if (s.state == -1) continue;
    // Clears the level marks and the reopening flag 3, so that nothing left by these swaps bars an
    // edge later; hard flags remain.
    for (std::int32_t &f : s.edge_flags)
      if (!hard(f)) f = 0;
  }
  const double dt = seconds(w) - t0;
  m.time_optimization = dt;
  m.time_total += dt;
  if (w->xo2d.verb > 49) xo_send(w, "      0 -- Optimize --> %20.6f s\n", dt);
  m.surface_point_flag = 0;
}
