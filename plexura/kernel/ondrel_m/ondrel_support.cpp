// Support triangulations of the patches, their boundary polygon: one edge
// per curve, refined until it follows the curves, and the vertex sizes the
// 2D patch mesher triangulates it with. Vertex i of the support is entry i
// of the 2D mesher's vertices; its 3D position is xyz[3(i - 1)]. Support
// edge e is entry e of the mesher's boundary edges; its curve and done flag
// are the first two ints of triple e of stack2_ijk, its curve parameters at
// its two ends entry e of stack2_a and stack2_b. No step allocates: a step
// that runs out of room fails and leaves the patch's counts as they were.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_support.h"
#include "plexura/kernel/xoqms_m/xoqms_data.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

namespace {

// The working state of one patch's polygon: the counts reached and the
// capacities, written back into the patch only by a step that succeeds.
struct polygon {
  xow *w;
  int is;
  double *xyz;
  int np, ne;
  // Highest usable numbers rather than array sizes: vertices and edges are counted from 1, so the
  // count may reach the limit itself.
  int max_vertices, max_edges;
};

// Edge numbers start at 1 and entry 0 stays unused, so an edge table of capacity 101 holds 100
// edges; with a jmax_stack of 80 the limit is 80. A null table gives 0, which makes the first call
// of room fail instead of writing through it.
int edge_capacity(const xow *w) {
  const int ee = w->msh.ee.data ? w->msh.ee.capacity - 1 : 0;
  return std::min(ee, w->xos_glo.jmax_stack);
}

// Follows the rule of edge_capacity, for vertices: one less than the table's capacity, also
// bounded by xo2d.memory, and 0 when there is no table.
int vertex_capacity(const xow *w) {
  const int vx = w->msh.vx.data ? w->msh.vx.capacity - 1 : 0;
  return std::min(vx, w->xo2d.memory);
}

// Takes a snapshot of the counts. Later changes to support.np or support.ne are not seen by the
// copy, so it has to be opened after whatever step last changed them.
polygon open_polygon(xow *w, int is, double *xyz) {
  const xos_support &s = w->xos_glo.TSMO[is].support;
  return {w, is, xyz, s.np, s.ne, vertex_capacity(w), edge_capacity(w)};
}

// Does nothing once an error is raised, so a caller may end with it without testing the status
// after refine.
void close_polygon(const polygon &p) {
  if (p.w->error.status) return;
  xos_support &s = p.w->xos_glo.TSMO[p.is].support;
  s.np = p.np, s.ne = p.ne;
}

// The triples are packed from offset 0, so edge 1 owns ints 0 to 2, while the two parameter stacks
// below are indexed by the edge number directly. Mixing the two conventions would shift the data
// by one edge.
std::int32_t &edge_curve(xow *w, int e) { return w->xos_glo.stack2_ijk[3 * (e - 1)]; }
std::int32_t &edge_done(xow *w, int e) { return w->xos_glo.stack2_ijk[3 * (e - 1) + 1]; }
double &t_start(xow *w, int e) { return w->xos_glo.stack2_a[e]; }
double &t_end(xow *w, int e) { return w->xos_glo.stack2_b[e]; }

// The CAD face of patch is: its renumbered reference, else the record's.
int support_face(const xow *w, int is) {
  const xos_glo_block &g = w->xos_glo;
  // A patch number outside 1..nrenums must not index the renumbering table and falls back to the
  // record.
  return g.renums && is >= 1 && is <= g.nrenums ? g.renums[is] : g.TSMO[is].refs;
}

void vertex_uv(const xow *w, int i, double uv[2]) { uv[0] = w->msh.vx[i].u, uv[1] = w->msh.vx[i].v; }

// Vertex i placed at uv with its surface point.
void place_vertex(const polygon &p, int i, const double uv[2]) {
  xotms_vertex &v = p.w->msh.vx[i];
  v.u = uv[0], v.v = uv[1];
  double *x = p.xyz + 3 * (i - 1);
  // Cleared first so that the position is defined even when no surface evaluator is set: the
  // vertex then sits at the origin.
  x[0] = x[1] = x[2] = 0;
  if (p.w->xos_glo.eval.face_point) p.w->xos_glo.eval.face_point(p.w, support_face(p.w, p.is), uv, x);
}

// Room for one more vertex and one more edge, else status 2.
bool room(polygon &p) {
  // A split takes one vertex and one edge, and both limits are tested before either count moves,
  // so a refusal leaves the polygon unchanged.
  if (p.np + 1 > p.max_vertices) {
    xo_raise_error(p.w, kOndrelUnit, __LINE__, 2, "np %d > max %d\n", p.np + 1, p.max_vertices);
    return false;
  }
  if (p.ne + 1 > p.max_edges) {
    xo_raise_error(p.w, kOndrelUnit, __LINE__, 2, "ne %d > max %d\n", p.ne + 1, p.max_edges);
    return false;
  }
  return true;
}

// Edge e split at parameter t at vertex m, placed at uv: e keeps [t_start, t],
// the appended edge takes [t, t_end] with e's curve and reference.
void split_edge_at(polygon &p, int e, double t, int m, const double uv[2]) {
  // Checks no limit: the caller has called room before. With 5 edges, splitting edge 3 (vertices 1
  // to 2, parameters 0 to 1) at t = 0.4 at vertex 9 leaves edge 3 as 1 to 9 over [0, 0.4] and
  // makes edge 6 as 9 to 2 over [0.4, 1].
  xow *w = p.w;
  const int f = ++p.ne;
  w->msh.vx[m].u = uv[0], w->msh.vx[m].v = uv[1];
  xotms_edge &a = w->msh.ee[e], &b = w->msh.ee[f];
  // The whole record is copied while edge e still has its old end; the joint m is written into
  // both halves afterwards. The copy also carries the m1 mark, which the crossing step has to
  // clear.
  b = a;
  b.a = m, a.b = m;
  // The old end parameter must pass to the new edge before t_end of e is overwritten with t.
  t_end(w, f) = t_end(w, e);
  t_start(w, f) = t, t_end(w, e) = t;
  edge_curve(w, f) = edge_curve(w, e);
  // The new half is untested, so refine has to visit it in its next pass.
  edge_done(w, f) = 0;
}

// The same at a new vertex.
void split_edge_uv(polygon &p, int e, double t, const double uv[2]) { split_edge_at(p, e, t, ++p.np, uv); }

// Needs a polygon with a valid xyz, because the new vertex gets its surface point at once. The
// triangle splitters open theirs with a null xyz and therefore call split_edge_uv or split_edge_at
// instead.
void split_edge(polygon &p, int e, double t, const double uv[2]) {
  split_edge_uv(p, e, t, uv);
  place_vertex(p, p.np, uv);
}

// Split at the midpoint of the edge's curve arc.
bool split_at_arc_midpoint(polygon &p, int e) {
  // Asked before the curve is evaluated, since split_edge itself does not test the limits.
  if (!room(p)) return false;
  xow *w = p.w;
  double A[2], B[2], P[2], t;
  vertex_uv(w, w->msh.ee[e].a, A);
  vertex_uv(w, w->msh.ee[e].b, B);
  pxr_curve_arc_midpoint(w, p.is, edge_curve(w, e), A, B, &t, t_start(w, e), t_end(w, e), P);
  if (w->error.status) return false;
  split_edge(p, e, t, P);
  return true;
}

// Sampling fractions of an edge: echantil entries 1 to 19.
int samples(const xow *w) { return std::min(19, w->xos_glo.nechantil - 1); }

// The shared refinement scheme: every edge not done, edges appended during
// a pass visited in the next, until a pass appends none. split_needed(e,
// &t, uv) says whether edge e must be split, and where.
template <class Test>
void refine(polygon &p, Test split_needed) {
  xow *w = p.w;
  // Each refinement has its own criterion, so a flag left by an earlier step must not make an edge
  // pass here.
  for (int e = 1; e <= p.ne; ++e) edge_done(w, e) = 0;
  for (bool split = true; split;) {
    split = false;
    // Fixed for the pass: edges appended by it have numbers above n and wait for the next one.
    const int n = p.ne;
    for (int e = 1; e <= n; ++e) {
      if (edge_done(w, e)) continue;
      double t = 0, uv[2] = {0, 0};
      const bool needed = split_needed(e, &t, uv);
      // The test evaluates curves and may raise an error; its answer and its split point are then
      // not to be used.
      if (w->error.status) return;
      if (!needed) {
        // A done edge is not split again in this refinement, so the verdict remains true to the
        // end.
        edge_done(w, e) = 1;
        continue;
      }
      if (!room(p)) return;
      // Edge e keeps its flag at 0, so both halves are tested in the next pass. The loop therefore
      // ends when every edge passes the test, or when room or the test fails.
      split_edge(p, e, t, uv);
      split = true;
    }
  }
}

}  // namespace

// Approximates the curve in (u,v) by eight chords over equal parameter steps, finds by linear
// interpolation the parameter at half their total length, and accepts the curve point there if it
// lies about as far from A as from B. Both t and P are set on either path out.
void pxr_curve_arc_midpoint(xow *w, int is, int ic, const double A[2], const double B[2], double *t, double t0,
                            double t1, double P[2]) {
  const double h = (t1 - t0) / 8;
  double pts[9][2], L[9];
  // The end points come from the caller rather than from the curve, so the measured arc starts and
  // ends at the polygon's actual vertices.
  pts[0][0] = A[0], pts[0][1] = A[1], pts[8][0] = B[0], pts[8][1] = B[1];
  for (int k = 1; k <= 7; ++k) smo_edge_uv(w, is, ic, pts[k], t0 + k * h);
  L[0] = 0;
  for (int k = 1; k <= 8; ++k) L[k] = L[k - 1] + std::hypot(pts[k][0] - pts[k - 1][0], pts[k][1] - pts[k - 1][1]);
  if (L[8] > 0) {
    // Finds the chord holding the half length. With a first chord of 3 and seven of 1, the total
    // is 10 and the half 5; the running lengths 3, 4, 5 stop at k = 2, and t = t0 + 3h. The chord
    // found has a length above 0, because L[k] is below the half and L[k + 1] is not, so the
    // division is defined.
    const double half = L[8] / 2;
    int k = 0;
    while (k < 7 && L[k + 1] < half) ++k;
    *t = t0 + h * (k + (half - L[k]) / (L[k + 1] - L[k]));
    smo_edge_uv(w, is, ic, P, *t);
    const double a = std::hypot(A[0] - P[0], A[1] - P[1]), b = std::hypot(B[0] - P[0], B[1] - P[1]);
    // The straight distances to both ends may differ by a factor of about 1.41 at most: 3 against
    // 4 gives 0.75 and is accepted, 1 against 2 gives 0.5 and is not. On a closed curve A equals
    // B, so the ratio is 1 and the curve point is kept unless it falls on A itself.
    if (b != 0 && a / b > 0.707 && a / b < 1.414) return;
  }
  // No balanced point on the arc: the straight midpoint, off the curve maybe.
  *t = (t0 + t1) / 2;
  P[0] = (A[0] + B[0]) / 2, P[1] = (A[1] + B[1]) / 2;
}

// Rebuilds the polygon from nothing: the counts left by an earlier run are ignored. The new counts
// are stored only at the end, so an early return leaves the old ones.
void support_initial(xow *w, int is, double *xyz) {
  xos_patch &patch = w->xos_glo.TSMO[is];
  const int nb = patch.nbpoints, nc = patch.nc;
  polygon p = open_polygon(w, is, xyz);
  // All nb points must fit even when fewer are counted as vertices, since the curves' end numbers
  // are checked against nb alone before they index the vertex table.
  if (nb > p.max_vertices) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "np %d > max %d\n", nb, p.max_vertices);
    return;
  }
  // A curve gives at most one edge, so this single test covers each append in the loop below.
  if (nc > p.max_edges) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "nc %d > max %d\n", nc, p.max_edges);
    return;
  }
  // The polygon's vertices are the curve ends (1..nvertices): the inner
  // points of the curves' polylines are no vertices of it, and counted as
  // such they would reach the mesher unplaced and unjoined.
  p.np = patch.nvertices >= 1 && patch.nvertices <= nb ? patch.nvertices : nb, p.ne = 0;
  for (int ic = 1; ic <= nc; ++ic) {
    const xos_curve &c = patch.TC[ic];
    const int i0 = c.ref2d[0], i1 = c.ref2d[1];
    if (i0 < 1 || i1 < 1 || i0 > nb || i1 > nb) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 5, "i0 %d or i1 %d > np %d\n", i0, i1, nb);
      return;
    }
    const double t0 = c.tend[0], t1 = c.tend[1];
    double a[2], b[2];
    smo_edge_uv(w, is, ic, a, t0);
    smo_edge_uv(w, is, ic, b, t1);
    if (w->error.status) return;
    // Written before the null curve test, so the ends of a skipped curve still get their (u,v);
    // their surface points are then left to the other curves that meet there.
    w->msh.vx[i0].u = a[0], w->msh.vx[i0].v = a[1];
    w->msh.vx[i1].u = b[0], w->msh.vx[i1].v = b[1];
    // Equal ends alone do not make a curve null: a closed curve has them too. The point at the
    // middle parameter tells them apart, and a closed curve stays as one edge whose ends coincide,
    // for pxr_support_refine_curves to cut.
    if (a[0] == b[0] && a[1] == b[1]) {
      double m[2];
      smo_edge_uv(w, is, ic, m, (t0 + t1) / 2);
      if (m[0] == a[0] && m[1] == a[1]) {
        if (w->xos.verb > 9) xo_send(w, "Warning: null curve, is %d ic %d (in support_initial)\n", is, ic);
        continue;
      }
    }
    place_vertex(p, i0, a);
    place_vertex(p, i1, b);
    // Edge and curve numbers drift apart after a skipped curve: if curve 2 of 3 is null, curve 3
    // becomes edge 2. That is why the curve number is stored per edge and has to be read back
    // through edge_curve.
    const int e = ++p.ne;
    xotms_edge &edge = w->msh.ee[e];
    edge = {};
    edge.a = i0, edge.b = i1, edge.ref = c.typc;
    t_start(w, e) = t0, t_end(w, e) = t1;
    edge_curve(w, e) = ic, edge_done(w, e) = 0;
  }
  close_polygon(p);
  // Triangles of an earlier support no longer match the new polygon.
  patch.support.nt = 0;
}

void pxr_support_refine_curves(xow *w, int is, double *xyz) {
  polygon p = open_polygon(w, is, xyz);
  const xos_patch &patch = w->xos_glo.TSMO[is];
  // Visits the edges present on entry, not the pieces it appends. A second call would cut each of
  // those pieces in four again, so it belongs right after the one edge per curve of
  // support_initial.
  const int ne = p.ne;
  for (int e = 1; e <= ne; ++e) {
    const xos_curve &c = patch.TC[edge_curve(w, e)];
    if (c.iglope[0] != c.iglope[1] || c.sens == 0) continue;
    // A closed curve in four pieces: its half, then each half's half.
    if (!split_at_arc_midpoint(p, e)) return;
    // The appended half must be remembered before the next split moves p.ne. With 3 edges and e =
    // 2, the first split appends 4, the next two append 5 and 6, and the curve runs along edges 2,
    // 5, 4, 6.
    const int second = p.ne;
    if (!split_at_arc_midpoint(p, e) || !split_at_arc_midpoint(p, second)) return;
  }
  close_polygon(p);
}

void pxr_support_refine_uv_chord(xow *w, int is, double *xyz) {
  const xos_glo_block &g = w->xos_glo;
  const xos_patch &patch = g.TSMO[is];
  const double e2 = w->xos.eps_support_o * w->xos.eps_support_o;
  // Distances are measured as fractions of the patch's (u,v) box: over a u range of 50, a gap of
  // 0.5 counts as 0.01. An empty range leaves that direction unscaled instead of dividing by zero.
  const double su = patch.umax > patch.umin ? 1 / (patch.umax - patch.umin) : 1;
  const double sv = patch.vmax > patch.vmin ? 1 / (patch.vmax - patch.vmin) : 1;
  polygon p = open_polygon(w, is, xyz);
  refine(p, [&](int e, double *t_split, double uv[2]) {
    const int ic = edge_curve(w, e);
    const double ta = t_start(w, e), tb = t_end(w, e);
    double A[2], B[2];
    // The chord's ends are taken from the curve and not from the vertices, which may lie off it
    // when pxr_curve_arc_midpoint fell back to the straight midpoint.
    smo_edge_uv(w, is, ic, A, ta);
    smo_edge_uv(w, is, ic, B, tb);
    // Below any squared distance, so the first sample always sets the split point. With no samples
    // at all it stays at -1 and the edge is accepted.
    double worst = -1;
    for (int k = 1; k <= samples(w); ++k) {
      const double s = g.echantil[k], t = (1 - s) * ta + s * tb;
      double C[2], q, d2;
      smo_edge_uv(w, is, ic, C, t);
      pxr_project_point_segment_2d(C, A, B, &q, &d2);
      // Clamped so that a curve point lying beyond an end of the chord is measured to that end and
      // not to the chord's extension.
      q = std::clamp(q, 0.0, 1.0);
      // The distance is computed again in scaled units; of the projection, only the position q is
      // used.
      const double du = (A[0] + q * (B[0] - A[0]) - C[0]) * su, dv = (A[1] + q * (B[1] - A[1]) - C[1]) * sv;
      d2 = du * du + dv * dv;
      if (d2 > worst) worst = d2, *t_split = t, uv[0] = C[0], uv[1] = C[1];
    }
    // The edge is split at its farthest sample, also when the deviation just equals the tolerance.
    // A straight edge has a worst value of 0, so the tolerance must be positive for the refinement
    // to settle.
    return !(e2 > worst);
  });
  close_polygon(p);
}

// The same scheme as the (u,v) refinement, measured in space. An edge longer than eps_sup3d_l
// passes only if its deviation stays within eps_sup3d_d and also within eps_sup3d_r times its own
// length.
void pxr_support_refine_chord(xow *w, int is, double *xyz) {
  const xos_glo_block &g = w->xos_glo;
  const double d2max = w->xos.eps_sup3d_d * w->xos.eps_sup3d_d, l2 = w->xos.eps_sup3d_l * w->xos.eps_sup3d_l;
  const double r2 = w->xos.eps_sup3d_r * w->xos.eps_sup3d_r;
  const int face = support_face(w, is);
  polygon p = open_polygon(w, is, xyz);
  refine(p, [&](int e, double *t_split, double uv[2]) {
    const int ic = edge_curve(w, e);
    // Here the chord joins the vertices' stored surface points, so each vertex must have been
    // placed before; split_edge does it for the new ones.
    const double *A = xyz + 3 * (w->msh.ee[e].a - 1), *B = xyz + 3 * (w->msh.ee[e].b - 1);
    const double L2 = qv::dist2_3(A, B);
    if (l2 >= L2) return false;  // short in space: whatever its curvature
    const double ta = t_start(w, e), tb = t_end(w, e);
    double worst = -1;
    for (int k = 1; k <= samples(w); ++k) {
      const double s = g.echantil[k], t = (1 - s) * ta + s * tb;
      double C[2], X[3] = {0, 0, 0}, q, d2;
      smo_edge_uv(w, is, ic, C, t);
      if (g.eval.face_point) g.eval.face_point(w, face, C, X);
      pxr_project_point_segment_3d(X, A, B, &q, &d2);
      if (d2 > worst) worst = d2, *t_split = t, uv[0] = C[0], uv[1] = C[1];
    }
    // Compared in squares. With eps_sup3d_d = 0.1, eps_sup3d_r = 0.05, a chord of length 1 and a
    // deviation of 0.08, the first test passes (0.0064 against 0.01) but the second fails (0.0064
    // against 0.0025), so the edge is split. L2 cannot be 0 here: the short edge test above has
    // returned already.
    return !(worst <= d2max && r2 >= worst / L2);
  });
  close_polygon(p);
}

// Alternates between testing each pair of edges and halving the marked ones, until no pair
// crosses. Halving brings the polygon closer to its curves, which is what removes crossings caused
// by chords that are too coarse.
void pxr_support_refine_crossings(xow *w, int is, double *xyz) {
  xoqms_msh &m = w->msh;
  polygon p = open_polygon(w, is, xyz);
  for (int e = 1; e <= p.ne; ++e) m.ee[e].m1 = 0;  // the crossing mark
  for (;;) {
    bool crossed = false;
    for (int i = 1; i <= p.ne; ++i)
      for (int k = i + 1; k <= p.ne; ++k) {
        const xotms_edge &a = m.ee[i], &b = m.ee[k];
        // Edges with a common vertex meet there by construction and must not count as crossing.
        if (a.a == b.a || a.a == b.b || a.b == b.a || a.b == b.b) continue;
        double P[2], Q[2], R[2], S[2];
        vertex_uv(w, a.a, P), vertex_uv(w, a.b, Q), vertex_uv(w, b.a, R), vertex_uv(w, b.b, S);
        if (AreteCoupe(w, P, Q, R, S)) m.ee[i].m1 = m.ee[k].m1 = 1, crossed = true;
      }
    // Also left when the crossing test raises an error; close_polygon then keeps the patch's old
    // counts.
    if (!crossed || w->error.status) break;
    // A marked edge stays marked: it is halved again while any pair crosses.
    const int n = p.ne;
    for (int e = 1; e <= n; ++e)
      if (m.ee[e].m1) {
        if (!split_at_arc_midpoint(p, e)) return;
        // The new half inherited the mark with the copied record. It is cleared so that this half
        // is cut again only if a later scan finds it in a crossing pair.
        m.ee[p.ne].m1 = 0;
      }
  }
  close_polygon(p);
}

// Grades the polygon: an edge at least twice as long as the shortest edge at one of its ends is
// halved, pass after pass, until none is. The field m11 is scratch here, and
// build_support_one_patch writes the metric into it afterwards, so it has to run later.
void support_ratiomax(xow *w, int is, double *xyz) {
  xoqms_msh &m = w->msh;
  // A squared length, like those it is compared with. Ends touched by an edge shorter than this
  // are left out of the grading, or one tiny edge would cause a long cascade of halvings around
  // it.
  const double e = std::pow(1e-6 * w->xos_glo.diagonal, 2);
  polygon p = open_polygon(w, is, xyz);
  for (bool split = true; split && !w->error.status;) {
    split = false;
    // Each vertex's shortest incident squared length, kept in m11.
    for (int i = 1; i <= p.np; ++i) m.vx[i].m11 = 1e38;
    auto length2 = [&](int k) {
      const xotms_vertex &a = m.vx[m.ee[k].a], &b = m.vx[m.ee[k].b];
      return (a.u - b.u) * (a.u - b.u) + (a.v - b.v) * (a.v - b.v);
    };
    // The minima are taken for the whole pass before the first split. They stay usable during the
    // pass, because the edges up to n still have their old ends until they are split themselves.
    for (int k = 1; k <= p.ne; ++k) {
      const double L2 = length2(k);
      m.vx[m.ee[k].a].m11 = std::min(m.vx[m.ee[k].a].m11, L2);
      m.vx[m.ee[k].b].m11 = std::min(m.vx[m.ee[k].b].m11, L2);
    }
    const int n = p.ne;
    for (int k = 1; k <= n; ++k) {
      const double L2 = length2(k), h = m.vx[m.ee[k].a].m11, o = m.vx[m.ee[k].b].m11;
      // Both ends must have their shortest edge above half this edge's length for it to be kept.
      // For a length of 10, shortest edges of 6 and 7 keep it (36 and 49 against 25), while a 4 at
      // either end splits it (16 against 25).
      if (h < e || o < e || (h > L2 / 4 && o > L2 / 4)) continue;
      // Tested here so that split_at_arc_midpoint does not raise its error: lack of room only ends
      // the grading early.
      if (p.np + 1 > p.max_vertices || p.ne + 1 > p.max_edges) {
        // Full: keep the polygon reached, no failure.
        if (w->xos.verb > 9) {
          if (p.np + 1 > p.max_vertices)
            xo_send(w, "support_ratiomax: is %d np %d > max %d\n", is, p.np + 1, p.max_vertices);
          else
            xo_send(w, "support_ratiomax: is %d ne %d > max %d\n", is, p.ne + 1, p.max_edges);
        }
        close_polygon(p);
        return;
      }
      if (!split_at_arc_midpoint(p, k)) return;
      split = true;
    }
  }
  close_polygon(p);
}

// Gives each vertex the mean length of its incident edges as its size h, and the matching
// isotropic metric. Lengths are those in (u,v), the plane the mesher works in.
void build_support_one_patch(xow *w, int is) {
  const xos_support &s = w->xos_glo.TSMO[is].support;
  xoqms_msh &m = w->msh;
  // Accumulators: the sum of incident lengths in h, their count in coef.
  for (int i = 1; i <= s.np; ++i) m.vx[i].h = 0, m.vx[i].coef = 0;
  double shortest = 1e38, longest = 0;
  for (int e = 1; e <= s.ne; ++e) {
    xotms_vertex &a = m.vx[m.ee[e].a], &b = m.vx[m.ee[e].b];
    const double g = std::hypot(a.u - b.u, a.v - b.v);
    a.h += g, b.h += g, a.coef += 1, b.coef += 1;
    shortest = std::min(shortest, g), longest = std::max(longest, g);
  }
  if (w->xos.verb > 49)
    xo_send(w, "build_support_one_patch: shortest edge %g - longest edge %g\n", shortest, longest);
  // Refused before the sizes are written; h and coef still hold the accumulators at this point.
  if (shortest == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 6, "at least one boundary edge is of length 0\n");
    return;
  }
  for (int i = 1; i <= s.np; ++i) {
    xotms_vertex &v = m.vx[i];
    // A vertex that no edge touches, such as an end of a skipped null curve, has no mean and takes
    // the shortest edge's length.
    const double h = v.coef != 0 ? v.h / v.coef : shortest;
    // Edges of length 2 and 4 give h = 3 and m11 = m22 = 1/9, so that a length of 3 measures 1 in
    // the metric.
    v.m11 = v.m22 = v.mdet = 1 / (h * h), v.m12 = 0;
    v.h = h, v.coef = 0;
  }
}

// Turns the mesher's output into the patch's support: drops the triangles outside the kept
// subdomains, converts the neighbours to the support's convention, places the inner vertices on
// the surface and ties boundary sides to support edges. The support.ne edges must still be those
// the mesher was given.
void pxr_renumber_support(xow *w, int is, double *xyz) {
  xoqms_msh &m = w->msh;
  xos_support &s = w->xos_glo.TSMO[is].support;
  // One entry more than there are triangles, because they are numbered from 1 and entry 0 stands
  // for no neighbour.
  std::int32_t *renum = ondrel_alloc<std::int32_t>(w, static_cast<long long>(m.nt) + 1, "renum");
  if (!renum) return;
  int kept = 0;
  renum[0] = 0;
  // Triangles with references 1, 0 and 2 and nsd = 2 get the numbers 1, 0 and 2. The table must be
  // complete before the next loop, which also looks up neighbours with higher numbers.
  for (int i = 1; i <= m.nt; ++i) renum[i] = m.sx[i].ref >= 1 && m.sx[i].ref <= m.nsd ? ++kept : 0;
  // In place: a kept triangle never moves up. The mesher lists the
  // neighbour opposite each vertex; the support the one across edge k.
  for (int i = 1; i <= m.nt; ++i) {
    if (!renum[i]) continue;
    // Copied by value, because the target slot may be this very one and the neighbours are read
    // after it is written.
    const xotms_simplex old = m.sx[i];
    xotms_simplex &t = m.sx[renum[i]];
    t = old;
    for (int k = 0; k < 3; ++k) {
      // Side k joins vertices k and k + 1, so the vertex opposite it is k + 2. The neighbour
      // across side 0 is thus the mesher's entry 2.
      const int n = old.neighbours[(k + 2) % 3];
      t.neighbours[k] = n >= 1 && n <= m.nt ? renum[n] : 0;
      t.neighbour_sides[k] = t.neighbours[k];  // the second half's neighbour
      t.edge_flags[k] = 0;
      t.p2_nodes[k] = 0;
    }
    t.ball_mark = 0;  // split mark
    t.recovery = 0;   // level
  }
  ondrel_release(renum);
  polygon p = open_polygon(w, is, xyz);
  // The first nbv vertices are the polygon's own and already have their surface points.
  for (int i = m.nbv + 1; i <= std::min(m.nv, p.max_vertices); ++i) {
    const double uv[2] = {m.vx[i].u, m.vx[i].v};
    place_vertex(p, i, uv);
  }
  // Boundary edges signed by the support edge they run along.
  for (int i = 1; i <= kept; ++i) {
    xotms_simplex &t = m.sx[i];
    for (int k = 0; k < 3; ++k) {
      const int a = t.vertices[k], b = t.vertices[(k + 1) % 3];
      // A vertex above nbv is an inner one, so the side cannot lie on the boundary. An inner side
      // joining two boundary vertices gets past this test but matches no support edge and keeps
      // its flag at 0.
      if (a > m.nbv || b > m.nbv) continue;
      for (int e = 1; e <= s.ne; ++e) {
        const xotms_edge &edge = m.ee[e];
        if (edge.a == a && edge.b == b) {
          t.edge_flags[k] = e;
          break;
        }
        // The side runs against the edge: for support edge 7 from vertex 4 to 5, a side from 5 to
        // 4 gets -7. The splitters read the sign to know which half of the edge lies at which
        // corner.
        if (edge.a == b && edge.b == a) {
          t.edge_flags[k] = -e;
          break;
        }
      }
    }
  }
  s.np = m.nv, s.nt = kept;
}

// Signed: positive when a, b, c turn counterclockwise in (u,v), and 0.5 for (0,0), (1,0), (0,1).
// The validity tests rely on the sign, so the order of the vertices matters.
double pxr_support_triangle_area(const xow *w, int a, int b, int c) {
  const xotms_vertex &A = w->msh.vx[a], &B = w->msh.vx[b], &C = w->msh.vx[c];
  return ((B.u - A.u) * (C.v - A.v) - (B.v - A.v) * (C.u - A.u)) / 2;
}

namespace {
// Room for one split into four: new_points more vertices, two more triangles.
bool split_has_room(xow *w, const xos_support &s, int new_points, int *memory) {
  *memory = vertex_capacity(w);
  const xoqms_msh &m = w->msh;
  const int max_triangles = std::min(2 * *memory, m.sx.data ? m.sx.capacity - 1 : 0);
  // The strict comparison leaves room for one more than new_points: 2 covers the three midpoints
  // of a P1 split, and 8 the six quarter nodes and three inner nodes of a P2 one.
  if (!(s.np + new_points < *memory)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "np %d > max %d\n", s.np, *memory);
    return false;
  }
  // In whole numbers this means nt + 3 <= max_triangles, which is what a split appends.
  if (!(s.nt + 2 < max_triangles)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "nt %d > max %d\n", s.nt, max_triangles);
    return false;
  }
  return true;
}

}  // namespace

// Cuts triangle it at its side midpoints: the slot keeps the central piece and the three corner
// pieces are appended. With share set, a side the neighbour has already cut reuses its midpoint;
// with share 0 each triangle makes its own, so two neighbours split in turn hold separate vertices
// at the same place. The pieces copy the parent's neighbours, and relinking them is up to the
// caller.
void make_4_subtriangles_p1(xow *w, int is, int it, int share) {
  xoqms_msh &m = w->msh;
  xos_support &s = w->xos_glo.TSMO[is].support;
  int memory = 0;
  if (!split_has_room(w, s, 2, &memory)) return;
  // Opened with a null xyz: the new vertices get their (u,v) only, and the caller must place them
  // on the surface.
  polygon p{w, is, nullptr, s.np, s.ne, memory, edge_capacity(w)};
  // The slot is overwritten below, yet the parent is still needed to build the corner pieces and
  // to put it back on failure.
  const xotms_simplex saved = m.sx[it];
  const std::int32_t *V = saved.vertices;
  int mid[3], half[3][2] = {{0, 0}, {0, 0}, {0, 0}};  // support edge of each half: at V(k), at V(k+1)
  for (int k = 0; k < 3; ++k) {
    const int a = V[k], b = V[(k + 1) % 3], be = saved.edge_flags[k];
    if (share && saved.neighbours[k] != saved.neighbour_sides[k]) {
      // The neighbour's side is split already: its midpoint is the neighbour's vertex.
      const xotms_simplex &N = m.sx[saved.neighbours[k]];
      int slot = -1;
      for (int q = 0; q < 3; ++q)
        if (N.neighbours[q] == it) slot = q;
      if (slot < 0) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 5, "is %d it %d\n", is, it);
        return;
      }
      // The neighbour runs the common side the other way, from the midpoint to V(k), so the vertex
      // at the start of its slot is the midpoint.
      mid[k] = N.vertices[slot];
    } else if (be != 0) {
      const int e = std::abs(be);
      if (!room(p)) return;
      double A[2], B[2], P[2], t;
      vertex_uv(w, m.ee[e].a, A);
      vertex_uv(w, m.ee[e].b, B);
      pxr_curve_arc_midpoint(w, is, edge_curve(w, e), A, B, &t, t_start(w, e), t_end(w, e), P);
      if (w->error.status) return;
      split_edge_uv(p, e, t, P);
      mid[k] = p.np;
    } else {
      const xotms_vertex &A = m.vx[a], &B = m.vx[b];
      if (A.u == B.u && A.v == B.v) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 6, "flat triangle is %d it %d\n", is, it);
        return;
      }
      mid[k] = ++p.np;
      m.vx[p.np].u = (A.u + B.u) / 2, m.vx[p.np].v = (A.v + B.v) / 2;
    }
    // With be = 7 and a new edge 12, the half at V(k) is 7 and the one at V(k+1) is 12. With be =
    // -7 the curve runs backwards along the side, so the appended half lies at V(k): -12, then -7.
    if (be > 0) half[k][0] = be, half[k][1] = p.ne;
    if (be < 0) half[k][0] = -p.ne, half[k][1] = be;
    if (be != 0 && share && saved.neighbours[k] != saved.neighbour_sides[k]) half[k][0] = half[k][1] = 0;
  }
  const int nt = s.nt;
  // Side 1 of a corner piece always faces the central piece, so its flag is 0; sides 0 and 2 lie
  // on the parent's sides and take their halves' flags.
  auto set = [&](int t, int a, int b, int c, int e0, int e2) {
    xotms_simplex &T = m.sx[t];
    if (t != it) T = saved;
    T.vertices[0] = a, T.vertices[1] = b, T.vertices[2] = c;
    T.edge_flags[0] = e0, T.edge_flags[1] = 0, T.edge_flags[2] = e2;
  };
  set(it, mid[0], mid[1], mid[2], 0, 0);
  set(nt + 1, V[0], mid[0], mid[2], half[0][0], half[2][1]);
  set(nt + 2, V[1], mid[1], mid[0], half[1][0], half[0][1]);
  set(nt + 3, V[2], mid[2], mid[1], half[2][0], half[1][1]);
  // A midpoint moved onto a curve can fold a piece even when the parent is valid, so the area of
  // all four is checked, and an area of exactly 0 fails too.
  for (int t : {nt + 3, nt + 2, nt + 1, it}) {
    const std::int32_t *v = m.sx[t].vertices;
    if (pxr_support_triangle_area(w, v[0], v[1], v[2]) <= 0) {
      // The numbers are copied first, because v may point into the slot that the next line
      // restores.
      const int a = v[0], b = v[1], c = v[2];
      m.sx[it] = saved;
      xo_raise_error(w, kOndrelUnit, __LINE__, 6,
                     "make_4_subtriangles_p1: triangle is not P1-valid -- is %d it %d vertices %d %d %d\n", is, t, a,
                     b, c);
      return;
    }
  }
  // The counts are published last: until here the appended vertices, edges and triangles do not
  // belong to the support.
  s.np = p.np, s.ne = p.ne, s.nt = nt + 3;
}

void pxr_barycentric_2d(const double P[2], const double A[2], const double B[2], const double C[2], double *d2,
                        double weights[3]) {
  auto cross = [](const double *o, const double *x, const double *y) {
    return (x[0] - o[0]) * (y[1] - o[1]) - (x[1] - o[1]) * (y[0] - o[0]);
  };
  const double D = cross(A, B, C);
  const double a = cross(P, B, C), b = cross(P, C, A), c = cross(P, A, B);
  // Each cross product is twice the area of P with one side. All must be at least 0, which takes a
  // counterclockwise triangle; a clockwise one is handled as if P were outside.
  if (D != 0 && a >= 0 && b >= 0 && c >= 0) {
    // Dividing by the sum makes the weights add up to 1. For (0,0), (1,0), (0,1) and P = (0.25,
    // 0.25) the products are 0.5, 0.25 and 0.25, which are the weights as well.
    const double sum = a + b + c;
    weights[0] = a / sum, weights[1] = b / sum, weights[2] = c / sum;
    *d2 = 0;
    return;
  }
  // Outside (or flat): the nearest point of the sides.
  const double *sides[3][2] = {{B, C}, {A, C}, {A, B}};
  double best = 1e38;
  weights[0] = weights[1] = weights[2] = 0;
  *d2 = best;
  for (int k = 0; k < 3; ++k) {
    double t, dk;
    pxr_project_point_segment_2d(P, sides[k][0], sides[k][1], &t, &dk);
    t = std::clamp(t, 0.0, 1.0);
    if (dk >= 1e38 || !(dk < best)) continue;
    best = dk, *d2 = dk;
    // One row per side, with 0 for the corner that is not on it. A nearest point a quarter of the
    // way from A to C is k = 1, t = 0.25, and gives 0.75, 0, 0.25.
    const double w0[3][3] = {{0, 1 - t, t}, {1 - t, 0, t}, {1 - t, t, 0}};
    weights[0] = w0[k][0], weights[1] = w0[k][1], weights[2] = w0[k][2];
  }
}

// Fills two tables of 46 samples: their barycentric weights in order_d (138 doubles) and, in
// order_c, the number each sample has in a three-level split of one triangle. It overwrites the
// first vertices and triangles and the counts of patch 1, so it must run before that patch's
// support is built.
void pxr_build_support_samples(xow *w, double *order_d, std::int32_t *order_c) {
  xoqms_msh &m = w->msh;
  const double h = std::sqrt(3.0) / 2, R[3][2] = {{0, 0}, {1, 0}, {0.5, h}};
  const double centre[2] = {0.5, h / 3};
  // The grid of step 1/8 without the edge midpoints, nearest the centroid first.
  struct point {
    double a, b, d2;
  } grid[42];
  int n = 0;
  for (int k = 0; k <= 8; ++k)
    for (int l = 0; l <= 8 - k; ++l) {
      const double a = k / 8.0, b = l / 8.0, c = 1 - a - b;
      // The three edge midpoints are left out because they are placed by hand among the first
      // samples, which leaves 45 - 3 = 42 grid points.
      if ((k == 0 && l == 4) || (k == 4 && l == 0) || (k == 4 && l == 4)) continue;
      const double x = b * R[1][0] + c * R[2][0], y = c * R[2][1];
      grid[n++] = {a, b, (x - centre[0]) * (x - centre[0]) + (y - centre[1]) * (y - centre[1])};
    }
  // Central samples come first, as deviations tend to show there and the caller stops at the first
  // one too large. The stable sort keeps points at equal distance in grid order. The three
  // corners, farthest away, end up as the last three of the 46 entries.
  std::stable_sort(grid, grid + n, [](const point &p, const point &q) { return p.d2 < q.d2; });
  const double fixed[4][3] = {{1 / 3.0, 1 / 3.0, 1 / 3.0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  for (int l = 0; l < 4; ++l)
    for (int k = 0; k < 3; ++k) order_d[3 * l + k] = fixed[l][k];
  for (int l = 0; l < n; ++l)
    order_d[3 * (l + 4)] = grid[l].a, order_d[3 * (l + 4) + 1] = grid[l].b,
                      order_d[3 * (l + 4) + 2] = 1 - grid[l].a - grid[l].b;
  // The reference subdivision in patch 1's working data: three levels of splits.
  xos_support &s = w->xos_glo.TSMO[1].support;
  for (int i = 1; i <= 3; ++i) m.vx[i].u = R[i - 1][0], m.vx[i].v = R[i - 1][1];
  s.np = 3, s.ne = 0, s.nt = 1;
  m.sx[1] = {};
  m.sx[1].vertices[0] = 1, m.sx[1].vertices[1] = 2, m.sx[1].vertices[2] = 3;
  // Goes from 1 triangle to 4, 16 and 64. The 21 splits add 63 vertices to the 3 corners, in an
  // order that subdivide_support_triangle repeats exactly on real triangles.
  for (int level = 0; level < 3 && !w->error.status; ++level) {
    const int count = s.nt;
    for (int t = 1; t <= count && !w->error.status; ++t) make_4_subtriangles_p1(w, 1, t, 0);
  }
  if (w->error.status) return;
  // The centroid has weights of 1/3, which no halving of the sides reaches, so it is added by
  // hand, as vertex 67.
  const int centroid = ++s.np;
  m.vx[centroid].u = centre[0], m.vx[centroid].v = centre[1];
  for (int l = 0; l < 46; ++l) {
    const double x = order_d[3 * l + 1] + order_d[3 * l + 2] * 0.5, y = order_d[3 * l + 2] * h;
    order_c[l] = 0;
    // The tolerance is a distance of 0.001, far below the grid step of 1/8. Several vertices can
    // share a place, since the triangles were split without sharing, and the lowest number is
    // taken.
    for (int i = 1; i <= s.np && !order_c[l]; ++i)
      if ((m.vx[i].u - x) * (m.vx[i].u - x) + (m.vx[i].v - y) * (m.vx[i].v - y) < 1e-6) order_c[l] = i;
    if (!order_c[l]) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 6, "point %d not found\n", l);
      return;
    }
  }
}

namespace {

// The P2 shape functions as sums over r^2, rs, s^2, r, s, 1 (t = 1 - r - s):
// the corners V0, V1, V2, then the nodes of edges 0, 1, 2.
constexpr double kP2Basis[6][6] = {{2, 0, 0, -1, 0, 0},   {0, 0, 2, 0, -1, 0}, {2, 4, 2, -3, -3, 1},
                                   {0, 4, 0, 0, 0, 0},    {0, -4, -4, 0, 4, 0}, {-4, -4, 0, 4, 0, 0}};

// Weights of the six points of a P2 triangle at barycentric (l0, l1, l2).
void p2_weights(const double l[3], double out[6]) {
  // Each function is 1 at its own point and 0 at the other five: at the middle of edge 0, weights
  // (0.5, 0.5, 0), the corners get 0 and the first node 4 * 0.5 * 0.5 = 1.
  out[0] = l[0] * (2 * l[0] - 1), out[1] = l[1] * (2 * l[1] - 1), out[2] = l[2] * (2 * l[2] - 1);
  out[3] = 4 * l[0] * l[1], out[4] = 4 * l[1] * l[2], out[5] = 4 * l[2] * l[0];
}

}  // namespace

void subdivide_support_triangle_p1(xow *w, int is, int it, double *xyz, const double *order_d,
                                   const std::int32_t *order_c, int n) {
  // Conforming 0 splits at once and recurses, without marking the triangle for a later pass.
  subdivide_support_triangle(w, is, it, xyz, order_d, order_c, n, 0, 1);
}

// Compares the surface with the flat or P2 triangle at the sample points and stops at the first
// one farther away than eps_sup3d_d. The triangle is then either marked for
// split_marked_support_triangles (conforming) or split here with recursion into its four pieces.
// Its corners, and its nodes for degree 2, must already have their surface points in xyz.
void subdivide_support_triangle(xow *w, int is, int it, double *xyz, const double *order_d,
                                const std::int32_t *order_c, int n, int conforming, int degree) {
  xoqms_msh &m = w->msh;
  xos_support &s = w->xos_glo.TSMO[is].support;
  const double d2max = w->xos.eps_sup3d_d * w->xos.eps_sup3d_d;
  const int face = support_face(w, is);
  const xotms_simplex saved = m.sx[it];
  const std::int32_t *V = saved.vertices;
  const double *X[3] = {xyz + 3 * (V[0] - 1), xyz + 3 * (V[1] - 1), xyz + 3 * (V[2] - 1)};
  double corner[3][2];
  for (int k = 0; k < 3; ++k) vertex_uv(w, V[k], corner[k]);
  const int samples = n - 2;
  const bool boundary = saved.edge_flags[0] || saved.edge_flags[1] || saved.edge_flags[2];
  const bool p2 = degree == 2;
  const std::int32_t *N = saved.p2_nodes;
  const double *Y[6] = {X[0], X[1], X[2], nullptr, nullptr, nullptr};
  double uv_map[6][2] = {};
  // Gathers the (u,v) positions of the six points into polynomial coefficients, the form
  // pxr_p2_reference_coordinates needs to invert the curved map.
  if (p2) {
    const int points[6] = {V[0], V[1], V[2], N[0], N[1], N[2]};
    for (int j = 0; j < 6; ++j) {
      Y[j] = xyz + 3 * (points[j] - 1);
      for (int b = 0; b < 6; ++b)
        uv_map[b][0] += kP2Basis[j][b] * m.vx[points[j]].u, uv_map[b][1] += kP2Basis[j][b] * m.vx[points[j]].v;
    }
  }
  // Against the corners' plane (P1) or the P2 map in space at the weights.
  auto deviates = [&](const double uv[2], const double *weights) {
    // The distance runs from the surface point at uv to the triangle's point with the same
    // weights, so it also counts a shift along the triangle and can exceed the distance to its
    // plane.
    double P[3] = {0, 0, 0};
    if (w->xos_glo.eval.face_point) w->xos_glo.eval.face_point(w, face, uv, P);
    double f[6] = {weights[0], weights[1], weights[2], 0, 0, 0};
    if (p2) p2_weights(weights, f);
    double d2 = 0;
    for (int c = 0; c < 3; ++c) {
      double q = P[c];
      for (int j = 0; j < (p2 ? 6 : 3); ++j) q -= f[j] * Y[j][c];
      d2 += q * q;
    }
    return d2 > d2max;
  };
  bool split = false;
  if (!boundary) {
    for (int i = 0; i < samples && !split; ++i) {
      const double *b = order_d + 3 * i;
      const double uv[2] = {b[0] * corner[0][0] + b[1] * corner[1][0] + b[2] * corner[2][0],
                            b[0] * corner[0][1] + b[1] * corner[1][1] + b[2] * corner[2][1]};
      split = deviates(uv, b);
    }
  } else {
    // Samples that follow the curves: a temporary three-level split, undone after.
    const int np = s.np, ne = s.ne, nt = s.nt;
    // The trial split moves the end vertex and end parameter of the support edges it cuts.
    // Resetting the counts would not undo that, so both are kept here for each boundary side.
    int last_end[3] = {0, 0, 0};
    double last_t[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
      if (const int e = std::abs(saved.edge_flags[k])) last_end[k] = m.ee[e].b, last_t[k] = t_end(w, e);
    // The count is read before the first split of the level, so pieces made in a level wait for
    // the next. Splitting it first and then the appended ones repeats the order used by
    // pxr_build_support_samples, on which the numbers in order_c depend.
    for (int level = 0; level < 3 && !w->error.status; ++level) {
      const int count = s.nt;
      make_4_subtriangles_p1(w, is, it, 0);
      for (int t = nt + 1; t <= count && !w->error.status; ++t) make_4_subtriangles_p1(w, is, t, 0);
    }
    // Reference vertex i, from 4 on, is vertex np - 3 + i here: the first three there were the
    // corners. The centroid, 67, becomes np + 64, one past the 63 vertices of the trial split.
    const int centroid = np - 3 + order_c[0];
    if (!w->error.status && !m.vx.holds(centroid))
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "np %d > max %d\n", centroid, vertex_capacity(w));
    const bool sampled = !w->error.status;
    if (sampled) {
      xotms_vertex &g = m.vx[centroid];
      g.u = g.v = 0;
      // Samples 4 to 6 are the grid points nearest the centroid, with weights 3/8, 3/8, 2/8 in
      // some order. Their mean has weights of 1/3 and follows the curved sides, which the mean of
      // the corners would not.
      for (int i = 4; i <= 6; ++i) g.u += m.vx[np - 3 + order_c[i]].u / 3, g.v += m.vx[np - 3 + order_c[i]].v / 3;
    }
    // The trial vertices now lie above the count, but their entries still hold the (u,v) that the
    // loop below reads. Nothing may add a vertex before that loop ends.
    s.np = np, s.ne = ne, s.nt = nt;
    m.sx[it] = saved;
    for (int k = 0; k < 3; ++k)
      if (const int e = std::abs(saved.edge_flags[k])) m.ee[e].b = last_end[k], t_end(w, e) = last_t[k];
    // A trial that fails is no failure of the patch: the error is cleared, and the triangle stays
    // as it is with a warning.
    if (!sampled) {
      w->error = {};
      xo_send(w, "Warning: cannot make 4 subtriangles - case 5 is %d it %d\n", is, it);
      return;
    }
    for (int i = 0; i < samples && !split; ++i) {
      double uv[2], d2, weights[3];
      // The shift holds for vertices made by the split, not for the corners, which are the last
      // three samples. On a boundary triangle n must therefore be at most 45.
      vertex_uv(w, np - 3 + order_c[i], uv);
      // A sample that followed a curve out of the straight triangle gets the weights of the
      // nearest point on its sides.
      pxr_barycentric_2d(uv, corner[0], corner[1], corner[2], &d2, weights);
      if (p2) {
        // The sample's place under the curved (u,v) map, from its straight weights.
        const double start[2] = {weights[0], weights[1]};
        pxr_p2_reference_coordinates(uv, uv_map, start, weights);
      }
      split = deviates(uv, weights);
    }
  }
  if (!split || w->error.status) return;
  // The mark alone changes here, so that neighbours can first be brought within one level; the
  // split itself is left to split_marked_support_triangles.
  if (conforming) {
    m.sx[it].ball_mark = 1;  // split mark
    ++m.sx[it].recovery;     // level
    return;
  }
  const int np = s.np;
  if (p2) make_4_subtriangles_p2(w, is, it, 0);
  else make_4_subtriangles_p1(w, is, it, 0);
  if (w->error.status) {
    // The error is set aside while the diagnostic mesh is written, because the writer needs a
    // clear status. The first failure is put back afterwards unless writing raised one of its own.
    const xo_error_record failure = w->error;
    w->error = {};
    const xos_glo_block &g = w->xos_glo;
    const int ref = g.renums && is >= 1 && is <= g.nrenums ? g.renums[is] : g.TSMO[is].refs;
    char name[64];
    std::snprintf(name, sizeof name, "intermed-%d-support%d%d-err-2d.mesh", ref, 0, degree);
    if (xo_dir_file_name(w, name)) pxr_write_intermed_support(w, is, degree, 2, xyz);
    if (!w->error.status) w->error = failure;
    return;
  }
  // The new vertices have (u,v) only. They must be on the surface before the recursion, which
  // reads the pieces' corners from xyz.
  polygon p = open_polygon(w, is, xyz);
  for (int i = np + 1; i <= s.np; ++i) {
    const double uv[2] = {m.vx[i].u, m.vx[i].v};
    place_vertex(p, i, uv);
  }
  // Read before the recursion, which raises the count further: the three appended pieces are nt -
  // 2 to nt.
  const int nt = s.nt;
  for (int t : {it, nt - 2, nt - 1, nt}) {
    subdivide_support_triangle(w, is, t, xyz, order_d, order_c, n, conforming, degree);
    if (w->error.status) return;
  }
}

// Checks the four straight triangles spanned by the corners and the nodes. A node pushed across
// the triangle makes one of these areas 0 or negative, and the result is then 0.
int pxr_triangle_p2_valid(const xow *w, int it) {
  const xotms_simplex &t = w->msh.sx[it];
  const std::int32_t *V = t.vertices, *N = t.p2_nodes;
  return pxr_support_triangle_area(w, V[0], N[0], N[2]) > 0 && pxr_support_triangle_area(w, V[1], N[1], N[0]) > 0 &&
         pxr_support_triangle_area(w, V[2], N[2], N[1]) > 0 && pxr_support_triangle_area(w, N[0], N[1], N[2]) > 0;
}

// Gives each side a middle node shared by the two triangles along it, on the curve for boundary
// sides. Triangles that the nodes fold are then removed, without a failure, and the rest
// renumbered.
void support_p2(xow *w, int is, double *xyz) {
  xoqms_msh &m = w->msh;
  xos_support &s = w->xos_glo.TSMO[is].support;
  polygon p = open_polygon(w, is, xyz);
  // A zero means that the side has no node yet, so leftovers of an earlier pass would be taken for
  // nodes.
  for (int i = 1; i <= s.nt; ++i) m.sx[i].p2_nodes[0] = m.sx[i].p2_nodes[1] = m.sx[i].p2_nodes[2] = 0;
  for (int i = 1; i <= s.nt; ++i)
    for (int k = 0; k < 3; ++k) {
      xotms_simplex &t = m.sx[i];
      if (t.p2_nodes[k]) continue;
      if (p.np + 1 > p.max_vertices) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 2, "np %d > max %d\n", p.np + 1, p.max_vertices);
        return;
      }
      const int node = ++p.np;
      t.p2_nodes[k] = node;
      if (const int n = t.neighbours[k]) {
        int slot = -1;
        for (int q = 0; q < 3; ++q)
          if (m.sx[n].neighbours[q] == i) slot = q;
        if (slot < 0) {
          xo_raise_error(w, kOndrelUnit, __LINE__, 5, "is %d it %d\n", is, i);
          return;
        }
        // Stored on the neighbour's side too, so that its own turn skips the side and both
        // triangles use one node.
        m.sx[n].p2_nodes[slot] = node;
      }
      double uv[2];
      if (const int e = std::abs(t.edge_flags[k])) {
        double A[2], B[2], tm;
        vertex_uv(w, m.ee[e].a, A);
        vertex_uv(w, m.ee[e].b, B);
        // The support edge is only read: it keeps its ends and parameters, and is cut at this node
        // only if the triangle is split later.
        pxr_curve_arc_midpoint(w, is, edge_curve(w, e), A, B, &tm, t_start(w, e), t_end(w, e), uv);
      } else {
        const xotms_vertex &a = m.vx[t.vertices[k]], &b = m.vx[t.vertices[(k + 1) % 3]];
        uv[0] = (a.u + b.u) / 2, uv[1] = (a.v + b.v) / 2;
      }
      place_vertex(p, node, uv);
      if (w->error.status) return;
    }
  // Set before the folded triangles are dropped, so their nodes stay among the vertices and no
  // node has to be renumbered.
  s.np = p.np;
  // Triangles the nodes fold dropped; the new numbers kept in ball_index.
  int kept = 0;
  for (int i = 1; i <= s.nt; ++i) m.sx[i].ball_index = pxr_triangle_p2_valid(w, i) ? ++kept : 0;
  if (kept == s.nt) return;
  if (w->xos.verb > 9)
    xo_send(w, "support_p2:  on patch %d, %d/%d triangles are not P2-valid\n", is, s.nt - kept, s.nt);
  // Neighbours that were dropped become 0, just like a boundary side.
  auto renumbered = [&](int n) { return n >= 1 && n <= s.nt ? m.sx[n].ball_index : 0; };
  // Must be complete before the records move, since the new numbers are looked up by the old
  // positions.
  for (int i = 1; i <= s.nt; ++i)
    for (int k = 0; k < 3; ++k) {
      m.sx[i].neighbours[k] = renumbered(m.sx[i].neighbours[k]);
      m.sx[i].neighbour_sides[k] = renumbered(m.sx[i].neighbour_sides[k]);
    }
  // A new number is never above the old one, so each copy lands on a slot that was moved or
  // dropped already.
  for (int i = 1; i <= s.nt; ++i)
    if (const int j = m.sx[i].ball_index; j && j != i) m.sx[j] = m.sx[i];
  s.nt = kept;
}

namespace {

// The pieces of the closure of a triangle (vertices V) with j hanging
// midpoints mid[k] (0 on a whole edge): the triangle's own first, then the
// new ones. With two, the quadrilateral is cut along the diagonal of smaller
// area in space (area3), mc-Vq on equal areas.
template <class Area>
void closure_pieces(const std::int32_t *V, const int mid[3], int j, Area area3, std::array<int, 3> pieces[4]) {
  // The caller passes j from 1 to 3 and gets j + 1 pieces, all turning the same way as V, so a
  // valid split keeps positive areas.
  if (j == 1) {
    const int k = mid[0] ? 0 : mid[1] ? 1 : 2;
    const int a = V[k], b = V[(k + 1) % 3], c = V[(k + 2) % 3];
    pieces[0] = {mid[k], b, c}, pieces[1] = {mid[k], c, a};
  } else if (j == 2) {
    const int k = !mid[0] ? 0 : !mid[1] ? 1 : 2;  // the whole edge, from Vp to Vq
    const int p = V[k], q = V[(k + 1) % 3], c = V[(k + 2) % 3];
    // With the whole side from p to q, mq lies between q and c, and mc between c and p. The corner
    // at c is cut off first and leaves the quadrilateral p, q, mq, mc.
    const int mq = mid[(k + 1) % 3], mc = mid[(k + 2) % 3];
    pieces[0] = {mq, c, mc};
    // If the cut along mc-q gives 1.0 + 1.2 = 2.2 and the one along mq-p gives 0.9 + 1.1 = 2.0,
    // the second is taken.
    if (area3(mc, p, q) + area3(mc, q, mq) > area3(mq, mc, p) + area3(mq, p, q))
      pieces[1] = {mq, mc, p}, pieces[2] = {mq, p, q};
    else
      pieces[1] = {mc, p, q}, pieces[2] = {mc, q, mq};
  } else {
    pieces[0] = {mid[0], mid[1], mid[2]}, pieces[1] = {V[0], mid[0], mid[2]};
    pieces[2] = {V[1], mid[1], mid[0]}, pieces[3] = {V[2], mid[2], mid[1]};
  }
}

}  // namespace

// Closes the gaps left by one-sided splits: a triangle with j sides cut by its neighbours is
// replaced by j + 1 pieces. The pieces keep the parent's neighbour fields and lose their edge
// flags, so steps that follow neighbours or support edges have to come before it. The midpoints
// need their surface points in xyz, because the diagonal is chosen by areas in space.
void subdivide_support_rule11_p1(xow *w, int is, double *xyz) {
  xoqms_msh &m = w->msh;
  xos_support &s = w->xos_glo.TSMO[is].support;
  const int max_triangles = std::min(2 * vertex_capacity(w), m.sx.data ? m.sx.capacity - 1 : 0);
  // Only the triangles present on entry are visited; the appended pieces have no hanging midpoint
  // to close.
  const int n = s.nt;
  int nt = s.nt;
  auto area3 = [&](int a, int b, int c) {
    return std::abs(pxr_triangle_area_3d(xyz + 3 * (a - 1), xyz + 3 * (b - 1), xyz + 3 * (c - 1)));
  };
  for (int it = 1; it <= n; ++it) {
    const xotms_simplex old = m.sx[it];
    const std::int32_t *V = old.vertices;
    int j = 0, mid[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      // Two equal entries mean that the side is whole; different ones name the neighbours along
      // its first and second half.
      if (old.neighbours[k] == old.neighbour_sides[k]) continue;
      ++j;
      const int N = old.neighbours[k];
      for (int q = 0; N && q < 3; ++q)
        if (m.sx[N].neighbours[q] == it) mid[k] = m.sx[N].vertices[q];
      if (!mid[k]) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 5, "is %d it %d ita %d\n", is, it, N);
        return;
      }
    }
    if (j == 0) continue;
    if (nt + j > max_triangles) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "nt %d > max %d\n", nt + j, max_triangles);
      return;
    }
    int made[4] = {it, 0, 0, 0}, count = 1;
    std::array<int, 3> pieces[4];
    closure_pieces(V, mid, j, area3, pieces);
    for (int i = 0; i <= j; ++i) {
      const int t = i == 0 ? it : nt + i;
      xotms_simplex &T = m.sx[t];
      if (t != it) T = old, made[count++] = t;
      for (int k = 0; k < 3; ++k) T.vertices[k] = pieces[i][k], T.edge_flags[k] = 0;
    }
    nt += j;
    for (int i = 0; i < count; ++i) {
      const std::int32_t *v = m.sx[made[i]].vertices;
      if (pxr_support_triangle_area(w, v[0], v[1], v[2]) > 0) continue;
      const int bad = made[i], a = v[0], b = v[1], c = v[2];
      const xos_glo_block &g = w->xos_glo;
      const int ref = g.renums && is >= 1 && is <= g.nrenums ? g.renums[is] : g.TSMO[is].refs;
      char name[64];
      std::snprintf(name, sizeof name, "intermed-%d-support%d%d-err-2d.mesh", ref, 1, 1);
      if (!xo_dir_file_name(w, name)) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 3, "file name too long: %s\n", name);
        return;
      }
      // The count is published here so that the diagnostic mesh contains the pieces, the bad one
      // included.
      s.nt = nt;
      pxr_write_intermed_support(w, is, 1, 2, xyz);
      if (w->error.status) return;
      xo_raise_error(w, kOndrelUnit, __LINE__, 6,
                     "subdivide_support_rule11_p1: triangle is not P1-valid -- is %d it %d vertices %d %d %d -- see %s\n",
                     is, bad, a, b, c, w->file_name);
      return;
    }
  }
  s.nt = nt;
}

namespace {

// Slot of triangle n whose neighbour is it; -1 when none points back.
int slot_back(const xow *w, int n, int it) {
  if (n < 1) return -1;
  for (int q = 0; q < 3; ++q)
    if (w->msh.sx[n].neighbours[q] == it) return q;
  return -1;
}

// Arc midpoint of support edge e (between its ends' parameters) into uv.
void support_edge_midpoint(xow *w, int is, int e, double *t, double uv[2]) {
  // Ends and parameters are read at the time of the call, so after a split the same edge number
  // gives the middle of its remaining half.
  double A[2], B[2];
  vertex_uv(w, w->msh.ee[e].a, A);
  vertex_uv(w, w->msh.ee[e].b, B);
  pxr_curve_arc_midpoint(w, is, edge_curve(w, e), A, B, t, t_start(w, e), t_end(w, e), uv);
}

}  // namespace

// The P2 form of the split: the parent's three nodes become vertices of the pieces, and nine new
// nodes are made, two on each side and three inside. New nodes get their (u,v) only, so the caller
// has to place them on the surface.
void make_4_subtriangles_p2(xow *w, int is, int it, int share) {
  xoqms_msh &m = w->msh;
  xos_support &s = w->xos_glo.TSMO[is].support;
  int memory = 0;
  if (!split_has_room(w, s, 8, &memory)) return;
  polygon p{w, is, nullptr, s.np, s.ne, memory, edge_capacity(w)};
  const xotms_simplex saved = m.sx[it];
  const std::int32_t *V = saved.vertices, *N = saved.p2_nodes;
  // Quarter nodes of each edge: q[k][0] at V(k)'s side, q[k][1] at V(k+1)'s.
  int q[3][2], half[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  auto new_node = [&](const double uv[2]) {
    const int n = ++p.np;
    m.vx[n].u = uv[0], m.vx[n].v = uv[1];
    return n;
  };
  auto mid = [&](int a, int b, double uv[2]) {
    uv[0] = (m.vx[a].u + m.vx[b].u) / 2, uv[1] = (m.vx[a].v + m.vx[b].v) / 2;
  };
  for (int k = 0; k < 3; ++k) {
    const int a = V[k], b = V[(k + 1) % 3], be = saved.edge_flags[k];
    if (share && saved.neighbours[k] != saved.neighbour_sides[k]) {
      const int first = saved.neighbours[k], second = saved.neighbour_sides[k];
      const int sa = slot_back(w, first, it), sb = slot_back(w, second, it);
      if (sa < 0 || sb < 0) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 5, "is %d it %d\n", is, it);
        return;
      }
      // Each half of the side belongs to a different neighbour: first lies at V(k), second at
      // V(k+1). Their nodes on this side are the quarter nodes needed here.
      q[k][0] = m.sx[first].p2_nodes[sa], q[k][1] = m.sx[second].p2_nodes[sb];
    } else if (be != 0) {
      const int e = std::abs(be);
      if (!room(p)) return;
      double t, uv[2];
      support_edge_midpoint(w, is, e, &t, uv);
      if (w->error.status) return;
      // The cut is made at the existing node, so no vertex is added for the middle. Its (u,v) is
      // written again from the arc midpoint, to agree with the parameter t stored for both halves.
      split_edge_at(p, e, t, N[k], uv);
      const int f = p.ne;
      // The half at V(k) is e when the edge runs along e, e' otherwise.
      const int at_a = be > 0 ? e : f, at_b = be > 0 ? f : e;
      for (int side = 0; side < 2; ++side) {
        support_edge_midpoint(w, is, side == 0 ? at_a : at_b, &t, uv);
        if (w->error.status) return;
        q[k][side] = new_node(uv);
      }
      // With be = -7 and a new edge 12, the half at V(k) is -12 and the one at V(k+1) is -7.
      half[k][0] = be > 0 ? e : -f, half[k][1] = be > 0 ? f : -e;
    } else {
      if (m.vx[a].u == m.vx[b].u && m.vx[a].v == m.vx[b].v) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 6, "flat triangle is %d it %d\n", is, it);
        return;
      }
      double uv[2];
      mid(a, N[k], uv);
      q[k][0] = new_node(uv);
      mid(N[k], b, uv);
      q[k][1] = new_node(uv);
    }
  }
  double uv[2];
  // The nodes of the central piece's sides, each shared with one corner piece, lie at straight
  // midpoints because these sides are inner.
  mid(N[0], N[1], uv);
  const int p01 = new_node(uv);
  mid(N[1], N[2], uv);
  const int p12 = new_node(uv);
  mid(N[2], N[0], uv);
  const int p20 = new_node(uv);
  const int nt = s.nt;
  auto set = [&](int t, std::array<int, 3> v, std::array<int, 3> nodes, int e0, int e2) {
    xotms_simplex &T = m.sx[t];
    if (t != it) T = saved;
    for (int k = 0; k < 3; ++k) T.vertices[k] = v[k], T.p2_nodes[k] = nodes[k];
    T.edge_flags[0] = e0, T.edge_flags[1] = 0, T.edge_flags[2] = e2;
  };
  set(it, {N[0], N[1], N[2]}, {p01, p12, p20}, 0, 0);
  set(nt + 1, {V[0], N[0], N[2]}, {q[0][0], p20, q[2][1]}, half[0][0], half[2][1]);
  set(nt + 2, {V[1], N[1], N[0]}, {q[1][0], p01, q[0][1]}, half[1][0], half[0][1]);
  set(nt + 3, {V[2], N[2], N[1]}, {q[2][0], p12, q[1][1]}, half[2][0], half[1][1]);
  for (int t : {nt + 3, nt + 2, nt + 1, it}) {
    if (pxr_triangle_p2_valid(w, t)) continue;
    // Copied before the parent is restored, as the failing piece may be in that same slot.
    const xotms_simplex bad = m.sx[t];
    m.sx[it] = saved;
    xo_raise_error(w, kOndrelUnit, __LINE__, 6,
                   "make_4_subtriangles_p2: triangle is not P2-valid -- is %d it %d vertices %d %d %d nodes %d %d %d\n",
                   is, t, bad.vertices[0], bad.vertices[1], bad.vertices[2], bad.p2_nodes[0], bad.p2_nodes[1],
                   bad.p2_nodes[2]);
    return;
  }
  s.np = p.np, s.ne = p.ne, s.nt = nt + 3;
}

// Newton's method for the weights whose image under the P2 map is P, starting from the weights in
// the straight triangle. It works on the first two weights and derives the third.
void pxr_p2_reference_coordinates(const double P[2], const double map[6][2], const double initial[2],
                                  double weights[3]) {
  double r = initial[0], t = initial[1];
  for (int k = 0; k < 100; ++k) {
    double f[2], dr[2], ds[2];
    for (int c = 0; c < 2; ++c) {
      f[c] = map[0][c] * r * r + map[1][c] * r * t + map[2][c] * t * t + map[3][c] * r + map[4][c] * t + map[5][c] -
             P[c];
      dr[c] = 2 * map[0][c] * r + map[1][c] * t + map[3][c];
      ds[c] = map[1][c] * r + 2 * map[2][c] * t + map[4][c];
    }
    if (f[0] == 0 && f[1] == 0) break;
    const double det = dr[0] * ds[1] - dr[1] * ds[0];
    // Where the map is singular no step can be computed, and the last estimate is returned as it
    // is.
    if (det == 0) break;
    // The solution of the 2 by 2 linear system by Cramer's rule. If the map has no quadratic
    // terms, the first step already reaches the answer up to rounding.
    const double du = (f[0] * ds[1] - f[1] * ds[0]) / det, dv = (dr[0] * f[1] - dr[1] * f[0]) / det;
    r -= du, t -= dv;
    if (std::abs(du) < 1e-6 && std::abs(dv) < 1e-6) break;
  }
  // The weights add up to 1 but are not clamped, so a point outside the curved triangle gives a
  // negative one.
  weights[0] = r, weights[1] = t, weights[2] = 1 - r - t;
}

// Splits the triangles marked by subdivide_support_triangle, after marking neighbours that would
// end up more than one level coarser, and keeps both neighbour fields up to date for the closure.
// New vertices get no surface point here: pxr_support_place_vertices must run before a step that
// reads xyz.
void split_marked_support_triangles(xow *w, int is, int level, int degree) {
  xoqms_msh &m = w->msh;
  xos_support &s = w->xos_glo.TSMO[is].support;
  const int n = s.nt;
  // ball_mark is the split mark, recovery the level.
  int lmin = level;
  // Repeated until nothing changes, because a neighbour marked here can force its own neighbours.
  // A triangle going to level 3 beside one at level 1 marks it and raises it to 2, so no side is
  // cut more than once on either side.
  if (level > 1)
    for (bool changed = true; changed;) {
      changed = false;
      for (int i = 1; i <= n; ++i) {
        const xotms_simplex &T = m.sx[i];
        if (!T.ball_mark) continue;
        for (int k = 0; k < 3; ++k) {
          const int nb = T.neighbours[k];
          // A boundary side has no neighbour, and a side with two different neighbours is already
          // cut on the other side.
          if (nb == 0 || nb != T.neighbour_sides[k]) continue;
          xotms_simplex &N = m.sx[nb];
          if (N.recovery + 1 < T.recovery) {
            N.ball_mark = 1, ++N.recovery, changed = true;
            // Lowered so that the splitting loop below also covers the levels of the newly marked
            // triangles.
            lmin = std::min(lmin, static_cast<int>(N.recovery));
          }
        }
      }
    }
  // The slot of triangle nb pointing to it, or status 5 with the side's text.
  auto back = [&](int nb, int it, const char *side) {
    const int q = slot_back(w, nb, it);
    if (q < 0) xo_raise_error(w, kOndrelUnit, __LINE__, 5, "is %d it %d %s %d nt %d\n", is, it, side, nb, s.nt);
    return q;
  };
  // Coarse levels go first. By the time a finer triangle is split, its coarser neighbour has been
  // cut and faces it with a child of nearly the same level, so each side has at most one hanging
  // midpoint.
  for (int l = lmin; l <= level; ++l)
    for (int i = 1; i <= n; ++i) {
      if (!m.sx[i].ball_mark || m.sx[i].recovery != l) continue;
      // The split overwrites slot i, while the old neighbours are still needed to relink both
      // sides.
      const xotms_simplex T = m.sx[i];
      const int nt = s.nt;
      if (degree == 2) make_4_subtriangles_p2(w, is, i, 1);
      else make_4_subtriangles_p1(w, is, i, 1);
      if (w->error.status) {
        const xo_error_record failure = w->error;
        w->error = {};
        char name[64];
        std::snprintf(name, sizeof name, "intermed-%d-support%d%d-err-2d.mesh", is, 1, degree);
        // No positions are passed, since this step works in (u,v) alone.
        if (xo_dir_file_name(w, name)) pxr_write_intermed_support(w, is, degree, 2, nullptr);
        if (!w->error.status) w->error = failure;
        return;
      }
      const int A = nt + 1, B = nt + 2, C = nt + 3;
      // Children at V(k)'s and at V(k+1)'s side of edge k.
      const int at_start[3] = {A, B, C}, at_end[3] = {B, C, A};
      for (int k = 0; k < 3; ++k) {
        const int first = T.neighbours[k], second = T.neighbour_sides[k];
        if (first == 0) continue;
        if (first == second) {
          const int q = back(first, i, "ita");
          if (q < 0) return;
          // The neighbour's side is still whole and now faces two children. It runs the other way,
          // so its first half touches the child at the end of edge k and its second half the one
          // at the start.
          m.sx[first].neighbours[q] = at_end[k], m.sx[first].neighbour_sides[q] = at_start[k];
        } else {
          const int q1 = back(first, i, "ita");
          if (q1 < 0) return;
          const int q2 = back(second, i, "itc");
          if (q2 < 0) return;
          // The other side was cut before, so each half now meets exactly one child and both
          // entries name it.
          m.sx[first].neighbours[q1] = m.sx[first].neighbour_sides[q1] = at_start[k];
          m.sx[second].neighbours[q2] = m.sx[second].neighbour_sides[q2] = at_end[k];
        }
      }
      // Writes both entries alike, as the sides of a new piece are whole. The mark is cleared so
      // that no later level splits the piece again, and the level is the one the parent got when
      // it was marked.
      auto link = [&](int t, int a, int b, int c) {
        xotms_simplex &X = m.sx[t];
        X.neighbours[0] = X.neighbour_sides[0] = a;
        X.neighbours[1] = X.neighbour_sides[1] = b;
        X.neighbours[2] = X.neighbour_sides[2] = c;
        X.ball_mark = 0, X.recovery = T.recovery;
      };
      link(A, T.neighbours[0], i, T.neighbour_sides[2]);
      link(B, T.neighbours[1], i, T.neighbour_sides[0]);
      link(C, T.neighbours[2], i, T.neighbour_sides[1]);
      link(i, B, C, A);
    }
}

// The P2 counterpart of subdivide_support_rule11_p1, with a node to find or make for each side of
// each piece. It has the same needs: up-to-date neighbour fields, and surface points for the
// midpoints, which the choice of the diagonal reads.
void subdivide_support_rule11_p2(xow *w, int is, double *xyz) {
  xoqms_msh &m = w->msh;
  xos_support &s = w->xos_glo.TSMO[is].support;
  const int memory = vertex_capacity(w);
  const int max_triangles = std::min(2 * memory, m.sx.data ? m.sx.capacity - 1 : 0);
  const int n = s.nt, np0 = s.np;
  int nt = s.nt, np = s.np;
  auto area3 = [&](int a, int b, int c) {
    return std::abs(pxr_triangle_area_3d(xyz + 3 * (a - 1), xyz + 3 * (b - 1), xyz + 3 * (c - 1)));
  };
  for (int it = 1; it <= n; ++it) {
    const xotms_simplex old = m.sx[it];
    const std::int32_t *V = old.vertices;
    // Per edge: the midpoint (0 when whole) and the nodes of its halves.
    int j = 0, mid[3] = {0, 0, 0}, half[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    for (int k = 0; k < 3; ++k) {
      const int first = old.neighbours[k], second = old.neighbour_sides[k];
      if (first == second) continue;
      ++j;
      const int qa = slot_back(w, first, it);
      if (qa < 0) return void(xo_raise_error(w, kOndrelUnit, __LINE__, 5, "is %d it %d ita %d\n", is, it, first));
      const int qc = slot_back(w, second, it);
      if (qc < 0) return void(xo_raise_error(w, kOndrelUnit, __LINE__, 5, "is %d it %d itc %d\n", is, it, second));
      // The midpoint starts the first neighbour's slot, as in the P1 split, and the nodes of the
      // two halves are those the neighbours carry on their sides.
      mid[k] = m.sx[first].vertices[qa];
      half[k][0] = m.sx[first].p2_nodes[qa], half[k][1] = m.sx[second].p2_nodes[qc];
    }
    if (j == 0) continue;
    // A closure of j cut sides has exactly j inner edges, each with one new node, and j more
    // triangles, so both tests are exact.
    if (np + j > memory) return void(xo_raise_error(w, kOndrelUnit, __LINE__, 2, "np %d > max %d\n", np + j, memory));
    if (nt + j > max_triangles)
      return void(xo_raise_error(w, kOndrelUnit, __LINE__, 2, "nt %d > max %d\n", nt + j, max_triangles));
    std::array<int, 3> pieces[4];
    closure_pieces(V, mid, j, area3, pieces);
    // The node of edge (a, b): the triangle's own, a half's, or a new one
    // at the straight midpoint for the inner edges of the closure.
    int inner[3][3], ninner = 0;
    auto node_of = [&](int a, int b) {
      for (int k = 0; k < 3; ++k) {
        const int p = V[k], q = V[(k + 1) % 3];
        auto same = [&](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
        if (!mid[k] && same(p, q)) return static_cast<int>(old.p2_nodes[k]);
        if (mid[k] && same(p, mid[k])) return half[k][0];
        if (mid[k] && same(mid[k], q)) return half[k][1];
      }
      // An inner edge belongs to two pieces that list it in opposite directions. The second one
      // must find the first one's node, or the pieces would not be joined.
      for (int i = 0; i < ninner; ++i)
        if ((inner[i][0] == a && inner[i][1] == b) || (inner[i][0] == b && inner[i][1] == a)) return inner[i][2];
      const int node = ++np;
      m.vx[node].u = (m.vx[a].u + m.vx[b].u) / 2, m.vx[node].v = (m.vx[a].v + m.vx[b].v) / 2;
      inner[ninner][0] = a, inner[ninner][1] = b, inner[ninner++][2] = node;
      return node;
    };
    for (int i = 0; i <= j; ++i) {
      const int t = i == 0 ? it : nt + i;
      xotms_simplex &T = m.sx[t];
      if (t != it) T = old;
      for (int k = 0; k < 3; ++k) T.vertices[k] = pieces[i][k], T.edge_flags[k] = 0;
      for (int k = 0; k < 3; ++k) T.p2_nodes[k] = node_of(pieces[i][k], pieces[i][(k + 1) % 3]);
    }
    nt += j;
    for (int i = 0; i <= j; ++i) {
      // The count has moved on already, so the appended pieces are nt - j + 1 to nt.
      const int t = i == 0 ? it : nt - j + i;
      if (pxr_triangle_p2_valid(w, t)) continue;
      const xotms_simplex bad = m.sx[t];
      const xos_glo_block &g = w->xos_glo;
      const int ref = g.renums && is >= 1 && is <= g.nrenums ? g.renums[is] : g.TSMO[is].refs;
      char name[64];
      std::snprintf(name, sizeof name, "intermed-%d-support%d%d-err-2d.mesh", ref, 1, 2);
      if (!xo_dir_file_name(w, name)) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 3, "file name too long: %s\n", name);
        return;
      }
      s.nt = nt, s.np = np;
      pxr_write_intermed_support(w, is, 2, 2, xyz);
      if (w->error.status) return;
      xo_raise_error(w, kOndrelUnit, __LINE__, 6,
                     "subdivide_support_rule11_p2: triangle is not P2-valid -- is %d it %d vertices %d %d %d nodes %d "
                     "%d %d -- see %s\n",
                     is, t, bad.vertices[0], bad.vertices[1], bad.vertices[2], bad.p2_nodes[0], bad.p2_nodes[1],
                     bad.p2_nodes[2], w->file_name);
      return;
    }
  }
  polygon p = open_polygon(w, is, xyz);
  // Nodes made for the closure get their surface points once all triangles are done. The diagonals
  // read only the corners and midpoints, which were there before.
  for (int i = np0 + 1; i <= np && !w->error.status; ++i) {
    const double uv[2] = {m.vx[i].u, m.vx[i].v};
    place_vertex(p, i, uv);
  }
  s.np = np, s.nt = nt;
}

// Supplies the surface points that the split steps leave out, from vertex first up to the patch's
// count. Passing the old count plus one places just the new vertices; a value below 1 is taken as
// 1, since numbering starts there.
void pxr_support_place_vertices(xow *w, int is, double *xyz, int first) {
  const polygon p = open_polygon(w, is, xyz);
  for (int i = std::max(first, 1); i <= p.np; ++i) {
    const double uv[2] = {w->msh.vx[i].u, w->msh.vx[i].v};
    place_vertex(p, i, uv);
  }
}
