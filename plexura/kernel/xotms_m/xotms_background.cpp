// The background mesh as size field: the crossing of two segments, the
// location of a point in the background, the metric samples of an edge
// through the background triangles it crosses, and the size lookup there.
// A background vertex keeps its size in extra[0], its worst length ratio in
// extra[2] and one triangle using it in `word`.

#include <algorithm>
#include <climits>
#include <cmath>

#include "plexura/kernel/xotms_m/xotms_field.h"

namespace {

// Answers size questions from the background mesh. A grid cell gives a vertex, its `word` gives a
// triangle, and a walk across neighbours leads from there to the triangle holding the point, whose
// vertex values are then blended. For an edge, the crossings with the background triangles are
// followed from one end to the other and stored as samples in `tabm`. Geometric decisions rest
// mainly on the sign of a doubled triangle area, positive when the point lies left of A-B, so
// background triangles must be counterclockwise. Vertices remember their triangle in bg_simplex,
// which spares later searches.
double orient(const double *A, const double *B, double pu, double pv) {
  return (pu - A[0]) * (pv - B[1]) - (pv - A[1]) * (pu - B[0]);
}

// Measures in the first coordinate that differs between A and B, so P must already be on their
// line; coincident A and B give 0.
double along(const double *A, const double *B, const double *P) {
  return B[0] != A[0] ? (P[0] - A[0]) / (B[0] - A[0]) : B[1] != A[1] ? (P[1] - A[1]) / (B[1] - A[1]) : 0;
}

// For points on one line, a value of 0 or less means that X lies between P and Q.
double dot(const double *X, const double *P, const double *Q) {
  return (P[0] - X[0]) * (Q[0] - X[0]) + (P[1] - X[1]) * (Q[1] - X[1]);
}

bool inside(const xoqms_msh &m, int t) { return t > 0 && m.bsx.holds(t) && m.bsx[t].ref >= 1 && m.bsx[t].ref <= m.bnsd; }

xotms_edge_point entry_of(const xotms_bg_vertex &v) { return {0, v.m11, v.m12, v.m22, v.extra[0]}; }

// Appends the crossing at s of the background edge E1-E2, at w along it.
void record(xow *w, int *n, double s, int e1, int e2, double wv) {
  xoqms_msh &m = w->msh;
  // Asks for one entry beyond the one written, so that the closing sample at the second end still
  // fits.
  if (!m.tabm.holds(*n + 2LL)) return;
  xotms_metric_sample &x = m.tabm[++*n];
  x = {};
  x.t = s;
  const xotms_bg_vertex &E1 = m.bvx[e1], &E2 = m.bvx[e2];
  double out[3];
  xotms_interpolate_metric_values(w, out, wv, entry_of(E1), entry_of(E2));
  x.m11 = out[0], x.m12 = out[1], x.m22 = out[2];
  x.h = E1.extra[0] + wv * (E2.extra[0] - E1.extra[0]);
}

// The background cell of a point, clamped to the grid.
int background_cell(const xow *w, double u, double v, int *r, int *c) {
  // Rows count from 0 and columns from 1, so cells run from 1 to Ng * Ng. With Ng = 10 and cells
  // of 0.1, the point (0.25, 0.31) has row 3, column 3, cell 33.
  const xoqms_msh &m = w->msh;
  const int Ng = w->xo2d.Ng;
  const double fr = v / m.cell_dv, fc = u / m.cell_du;
  *r = fr >= 0 ? static_cast<int>(std::min<double>(fr, Ng - 1)) : 0;
  *c = fc >= 0 ? static_cast<int>(std::min<double>(fc, Ng - 1)) + 1 : 1;
  return *r * Ng + *c;
}

}  // namespace

// Blends in two steps: a point on the edge between vertices 1 and 2, then from vertex 0 towards
// it. Weights (2,1,1) give l0 = 0.5, s = 0.5, x = 0.5; sizes 1, 2, 4 then give 3 on the edge and 2
// at the point when blended linearly.
void xotms_interpolate_in_triangle(xow *w, const std::int32_t V[3], const double d[3], bool background,
                                   xotms_edge_point *out, bool metric, bool size) {
  xoqms_msh &m = w->msh;
  const double sum = d[0] + d[1] + d[2];
  const double l0 = sum != 0 ? d[0] / sum : 1, l2 = sum != 0 ? d[2] / sum : 0;
  auto entry = [&](int k) {
    if (background) return entry_of(m.bvx[V[k]]);
    const xotms_vertex &v = m.vx[V[k]];
    return xotms_edge_point{0, v.m11, v.m12, v.m22, v.h};
  };
  const xotms_edge_point e0 = entry(0), e1 = entry(1), e2 = entry(2);
  auto vary = [&](double a, double b, double x) {
    const double rho = b / a;
    // Geometric blending between clearly different sizes: 1 and 4 give 2 halfway, not 2.5. The
    // logarithm needs both sizes positive.
    if (w->xo2d.metric_interpol == 1 && !(rho > 0.83 && rho < 1.2)) return a * std::exp(x * std::log(rho));
    return a + (b - a) * x;
  };
  const double s = std::fabs(1 - l0);
  double M[3] = {e0.m11, e0.m12, e0.m22}, h = e0.h;
  // Next to vertex 0 its own values are kept, since the division by s would lose its meaning.
  if (s > 1e-6) {
    const double x = l2 / s;
    xotms_edge_point mid{0, 0, 0, 0, 0};
    xotms_interpolate_metric_values(w, &mid.m11, x, e1, e2);
    xotms_interpolate_metric_values(w, M, s, e0, mid);
    h = vary(e0.h, vary(e1.h, e2.h, x), s);
  }
  if (metric) out->m11 = M[0], out->m12 = M[1], out->m22 = M[2];
  if (size) out->h = h;
}

// Returns the crossing's position along AB, or -1 when there is none; `wv` is then not written,
// but `side` is. For A (0,0), B (4,0), P (1,-1), Q (1,3) the result is 0.25 with wv = 0.25.
// Touching ends count as crossings.
double xotms_segment_crossing(const double *A, const double *B, const double *P, const double *Q, double *wv,
                              double *side) {
  const double a = orient(P, Q, A[0], A[1]), b = orient(P, Q, B[0], B[1]);
  *side = b;
  if ((a > 0 && b > 0) || (a < 0 && b < 0)) return -1;
  const double g = orient(A, B, P[0], P[1]), d = orient(A, B, Q[0], Q[1]);
  if ((g > 0 && d > 0) || (g < 0 && d < 0)) return -1;
  if (a != 0 || b != 0 || g != 0 || d != 0) {
    const double ag = std::fabs(g), ad = std::fabs(d);
    *wv = ag + ad > 0 ? ag / (ag + ad) : 0;
    return a != b ? a / (a - b) : 0;
  }
  // Collinear: the overlap's end farther along AB.
  const double C = dot(P, B, A), D = dot(Q, A, B);
  const double tP = along(A, B, P), tQ = along(A, B, Q);
  const double wB = Q[0] != P[0] ? (B[0] - P[0]) / (Q[0] - P[0]) : Q[1] != P[1] ? (B[1] - P[1]) / (Q[1] - P[1]) : 0;
  // P and Q both lie on AB. With A, B at 0, 10 and P, Q at 2, 6 the answer is 0.6 at Q.
  if (C <= 0 && D <= 0) {
    if (tQ > tP) {
      *wv = 1;
      return tQ;
    }
    {
      *wv = 0;
      return tP;
    }
  }
  if (C > 0 && D <= 0) {
    // If B is not strictly between P and Q the overlap ends at Q, otherwise at B itself.
    if (dot(B, Q, P) >= 0) {
      *wv = 1;
      return tQ;
    }
    {
      *wv = wB;
      return 1;
    }
  }
  if (C <= 0 && D > 0) {
    if (dot(B, Q, P) >= 0) {
      *wv = 0;
      return tP;
    }
    {
      *wv = wB;
      return 1;
    }
  }
  // Both P and Q are strictly outside AB, which includes the case where PQ covers all of AB.
  return -1;
}

// Gives a nearby triangle to start a walk from, not necessarily the one holding the point. Points
// off the grid use the nearest border cell.
int xotms_background_grid_start(xow *w, double u, double v) {
  xoqms_msh &m = w->msh;
  const int Ng = w->xo2d.Ng;
  int r = 0, c = 0;
  const int cell = background_cell(w, u, v, &r, &c);
  auto simplex_in = [&](int index, int *out) {
    if (!m.bgl.holds(index)) return false;
    const int b = m.bgl[index];
    if (b <= 0 || !m.bvx.holds(b)) return false;
    *out = m.bvx[b].word;
    return true;
  };
  int found = 0;
  if (simplex_in(cell, &found)) return found;
  // Rings bounded by the grid: an empty grid gives the sentinel.
  for (int k = 1; k <= Ng; ++k) {
    // Each ring runs along its lower row, right column, upper row and left column, and the first
    // occupied cell wins.
    for (int cc = c - k; cc <= c + k; ++cc)
      if (r - k >= 0 && cc >= 1 && cc <= Ng && simplex_in((r - k) * Ng + cc, &found)) return found;
    for (int rr = r - k + 1; rr <= r + k; ++rr)
      if (c + k <= Ng && rr >= 0 && rr < Ng && simplex_in(rr * Ng + c + k, &found)) return found;
    for (int cc = c + k - 1; cc >= c - k; --cc)
      if (r + k <= Ng - 1 && cc >= 1 && cc <= Ng && simplex_in((r + k) * Ng + cc, &found)) return found;
    for (int rr = r + k - 1; rr >= r - k + 1; --rr)
      if (c - k >= 1 && rr >= 0 && rr < Ng && simplex_in(rr * Ng + c - k, &found)) return found;
  }
  return 0;
}

// Unlike the plain lookup, a point off the grid gets 0 here rather than a border cell; a NaN
// coordinate does too.
int xotms_background_grid_start_checked(xow *w, double u, double v) {
  const xoqms_msh &m = w->msh;
  const int Ng = w->xo2d.Ng;
  const double fr = v / m.cell_dv, fc = u / m.cell_du;
  if (!(fr >= 0 && fr < Ng) || !(fc >= 0 && fc < Ng)) return 0;
  return xotms_background_grid_start(w, u, v);
}

// Walks to the background triangle holding (u, v) (0 when it steps off the
// mesh or past its bound), its vertex weights in d.
namespace {
int background_walk(xow *w, int T, double u, double v, double d[3], int *steps) {
  xoqms_msh &m = w->msh;
  const long long limit = 7LL * m.bnt + 11;
  for (*steps = 0; T > 0 && m.bsx.holds(T);) {
    if (++*steps > limit) return 0;
    const xotms_bg_simplex &s = m.bsx[T];
    // The sides are tried in a randomly chosen order, so that the walk does not settle into a
    // fixed cycle; the step limit ends it in any case.
    const std::int32_t *row = m.mod3_table[xo_random(w) % 3];
    int next = -1;
    for (int k = 0; k < 3; ++k) {
      const int e = row[k];
      const int a = s.vertices[(e + 1) % 3], b = s.vertices[(e + 2) % 3];
      if (!m.bvx.holds(a) || !m.bvx.holds(b)) return 0;
      // The weight of vertex e is the doubled area facing it, left unnormalised. All three are set
      // only when no side sends the walk on.
      d[e] = orient(&m.bvx[a].u, &m.bvx[b].u, u, v);
      if (d[e] < 0) {
        next = e;
        break;
      }
    }
    if (next < 0) return T;
    T = s.neighbours[next];
  }
  return 0;
}
}  // namespace

int xotms_background_locate(xow *w, const double *point) {
  xoqms_msh &m = w->msh;
  double d[3];
  int steps = 0;
  const int T = background_walk(w, xotms_background_grid_start(w, point[0], point[1]), point[0], point[1], d, &steps);
  m.locate_count += 1;
  m.locate_sum += steps;
  m.locate_max = std::max(m.locate_max, steps);
  return T;
}

// The triangle found replaces the start, ready for a nearby next point. When the walk fails it
// becomes 0, and `out` keeps its values.
void xotms_background_size_at(xow *w, const double *point, int *simplex, xotms_edge_point *out) {
  xoqms_msh &m = w->msh;
  double d[3];
  int steps = 0;
  const int T = background_walk(w, *simplex, point[0], point[1], d, &steps);
  *simplex = T;
  if (!T) return;
  const bool size = w->xo2d.metric_flag != 0 && w->xo2d.bg == 1;
  xotms_interpolate_in_triangle(w, m.bsx[T].vertices, d, true, out, true, size);
}

// Fills tabm with samples of increasing t, from A at 0 to B at 1, and leaves the last index in
// tabm_last.
void xotms_sample_edge_metrics(xow *w, xotms_vertex *A, xotms_vertex *B) {
  xoqms_msh &m = w->msh;
  int n = 0;
  xotms_metric_sample &first = m.tabm[0];
  first = {};
  first.m11 = A->m11, first.m12 = A->m12, first.m22 = A->m22, first.h = A->h;
  auto close = [&] {
    // A crossing that falls exactly on B is overwritten by B's own metric instead of being
    // doubled.
    if (m.tabm[n].t < 1) ++n;
    xotms_metric_sample &last = m.tabm[n];
    last = {};
    last.t = 1, last.m11 = B->m11, last.m12 = B->m12, last.m22 = B->m22, last.h = B->h;
    m.tabm_last = n;
  };
  if (!(m.adapt_index && w->xo2d.bg && m.insert_copy) || !m.tabm.holds(3)) {
    B->bg_simplex = 0;
    return close();
  }
  int T = A->bg_simplex;
  if (T == 0) T = A->bg_simplex = xotms_background_locate(w, &A->u);
  // A first vertex outside the background: the two ends alone.
  if (T <= 0 || !m.bsx.holds(T)) return close();
  const double *a = &A->u, *b = &B->u;
  // Stops two short of the capacity, so the closing sample has room even after the last crossing.
  const long long samples = std::min<long long>(w->xo2d.maxs - 4LL, m.tabm.capacity - 2LL);
  // The first triangle: its exits and whether it holds B.
  int next = 0, entry = -1;
  bool holds = true;
  {
    const xotms_bg_simplex &s = m.bsx[T];
    for (int k = 0; k < 3; ++k) {
      const int e1 = s.vertices[(k + 1) % 3], e2 = s.vertices[(k + 2) % 3];
      double wv = 0, side = 0;
      const double t = xotms_segment_crossing(a, b, &m.bvx[e1].u, &m.bvx[e2].u, &wv, &side);
      if (side < 0) holds = false;
      // Equality lets the path leave through a side that A lies on; the stricter test below then
      // adds no second sample at the same t.
      if (t >= m.tabm[n].t && side <= 0) {
        next = s.neighbours[k], entry = s.neighbour_sides[k];
        if (t > m.tabm[n].t && (inside(m, T) || inside(m, next)) && n < samples) record(w, &n, t, e1, e2, wv);
      }
    }
  }
  if (holds) {
    // B may lie on the side just left, in which case the triangle across it is remembered.
    B->bg_simplex = next ? next : T;
    return close();
  }
  if (!next) return close();
  int C = next;
  for (long long i = 0; n < samples; ++i) {
    if (i > 7LL * m.nt + 11) {
      xo_send(w, "impossible HB : %i %i (%i) \n", static_cast<int>(std::min<long long>(i + 1, INT_MAX)), m.nt,
              w->xo2d.is);
      return close();
    }
    if (C <= 0 || !m.bsx.holds(C) || entry < 0 || entry > 2) return close();
    const xotms_bg_simplex &s = m.bsx[C];
    // X-Y is the side the path came in by and Z the vertex facing it, so only Y-Z and Z-X can be
    // exits.
    const int X = s.vertices[(entry + 1) % 3], Y = s.vertices[(entry + 2) % 3], Z = s.vertices[entry];
    double w1 = 0, side1 = 0, w2 = 0, side2 = 0;
    const double s1 = xotms_segment_crossing(a, b, &m.bvx[Y].u, &m.bvx[Z].u, &w1, &side1);
    const double s2 = xotms_segment_crossing(a, b, &m.bvx[Z].u, &m.bvx[X].u, &w2, &side2);
    if (side1 >= 0 && side2 >= 0) {
      B->bg_simplex = C;
      return close();
    }
    // The crossing farther along the edge is the exit; -1 for a missed side loses the comparison
    // by itself.
    const bool through_yz = s2 < s1;
    const int edge = through_yz ? (entry + 1) % 3 : (entry + 2) % 3;
    const int M = s.neighbours[edge];
    const double t = through_yz ? s1 : s2;
    // Crossings between two triangles outside the domains are passed over without a sample.
    if (t > m.tabm[n].t && (inside(m, C) || inside(m, M)))
      record(w, &n, t, through_yz ? Y : Z, through_yz ? Z : X, through_yz ? w1 : w2);
    entry = s.neighbour_sides[edge];
    C = M;
    // Off the background: the samples so far stand.
    if (C == 0) return close();
  }
  close();
}

void xotms_walk_background(xow *w, const double *point, int *simplex) {
  xoqms_msh &m = w->msh;
  double d[3];
  int steps = 0;
  *simplex = background_walk(w, *simplex, point[0], point[1], d, &steps);
  m.locate_count += 1;
  m.locate_sum += steps;
  m.locate_max = std::max(m.locate_max, steps);
}

// Points on the border count as inside. A clockwise triangle would reject its own interior points.
int xotms_point_in_background_triangle(xow *w, const double *point, int simplex) {
  const xoqms_msh &m = w->msh;
  if (simplex < 1 || !m.bsx.holds(simplex)) return 0;
  const std::int32_t *v = m.bsx[simplex].vertices;
  for (int k = 0; k < 3; ++k)
    if (!m.bvx.holds(v[k])) return 0;
  for (int k = 0; k < 3; ++k)
    if (orient(&m.bvx[v[(k + 1) % 3]].u, &m.bvx[v[(k + 2) % 3]].u, point[0], point[1]) < 0) return 0;
  return 1;
}

int xotms_nearest_background_vertex(xow *w, const double *point) {
  const xoqms_msh &m = w->msh;
  if (m.bnv <= 4) return 0;
  int best = 0;
  double best_d2 = 1e20;
  // The box corners are the last four vertices: with bnv = 104 the search covers 1 to 100.
  for (int b = 1; b <= m.bnv - 4 && m.bvx.holds(b); ++b) {
    const int t = m.bvx[b].word;
    if (t < 1 || !m.bsx.holds(t) || (m.bsx[t].ref >= 1 && m.bsx[t].ref <= m.bnsd)) continue;
    const double du = m.bvx[b].u - point[0], dv = m.bvx[b].v - point[1];
    if (const double d2 = du * du + dv * dv; d2 < best_d2) best_d2 = d2, best = b;
  }
  return best;
}

double xotms_distance2_to_background_segment(xow *w, int a, int b, const double *point) {
  const xoqms_msh &m = w->msh;
  const double *A = &m.bvx[a].u, *B = &m.bvx[b].u;
  const double pa[2] = {point[0] - A[0], point[1] - A[1]}, ab[2] = {B[0] - A[0], B[1] - A[1]};
  const double L = std::hypot(ab[0], ab[1]);
  const double to_a = pa[0] * pa[0] + pa[1] * pa[1];
  // e is the distance along the segment to the foot of the perpendicular. For (0,0)-(4,0) and the
  // point (1,2), to_a = 5 and e = 1, so the result is 4.
  const double e = L > 0 ? (pa[0] * ab[0] + pa[1] * ab[1]) / L : 0;
  if (e < 0 || L == 0) return to_a;
  if (e > L) return (point[0] - B[0]) * (point[0] - B[0]) + (point[1] - B[1]) * (point[1] - B[1]);
  // Rounding could make the difference slightly negative for a point on the segment.
  return std::max(0.0, to_a - e * e);
}
