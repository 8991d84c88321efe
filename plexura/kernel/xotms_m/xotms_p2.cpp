// P2-MESH GENERATION: one node per edge of every sub-domain triangle; a
// boundary edge brings its own middle node, an interior edge gets a new one
// at its (u,v) middle, shared by the slots of its two triangles.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "plexura/kernel/xotms_m/xotms.h"
#include "plexura/kernel/xotms_m/xotms_length.h"

namespace {

// The triangle left of a -> b found by turning around a from a's triangle,
// with the edge's index there; 0 when the turn comes back, meets no
// neighbour or runs past one step per triangle.
int left_of(const xoqms_msh &m, int a, int b, int *edge, int *stopped) {
  const int T0 = m.vx[a].simplex;
  *stopped = T0;
  if (T0 <= 0 || !m.sx.holds(T0)) return 0;
  int T = T0;
  int i = m.sx[T].vertices[0] == a ? 0 : m.sx[T].vertices[1] == a ? 1 : 2;
  for (long long steps = 0; steps <= m.nt; ++steps) {
    const xotms_simplex &s = m.sx[T];
    if (s.vertices[(i + 1) % 3] == b) {
      *edge = (i + 2) % 3;
      *stopped = T;
      return s.ref >= 0 ? T : 0;
    }
    const int N = s.neighbours[(i + 1) % 3], k = s.neighbour_sides[(i + 1) % 3];
    if (N == T0 || N <= 0 || !m.sx.holds(N) || k < 0 || k > 2) {
      *stopped = N == T0 ? 0 : N;
      return 0;
    }
    T = N;
    i = (k + 1) % 3;
    *stopped = T;
  }
  return 0;
}

}  // namespace

void xotms_p2_mesh_generation(xow *w) {
  xoqms_msh &m = w->msh;
  const int verb = w->xo2d.verb;
  if (verb > 29) xo_send(w, "<<<<<<<<<< P2-MESH GENERATION >>>>>>>>>>\n");
  const double started = xotms_clock(w);
  auto finish = [&] {
    const double elapsed = xotms_clock(w) - started;
    m.time_p2 = elapsed;
    m.time_total += elapsed;
    if (verb > 49) xo_send(w, "      mesh p2 --> %f s\n", elapsed);
  };
  for (int t = 1; t <= m.nt; ++t)
    if (m.sx[t].ref != -1) m.sx[t].p2_nodes[0] = m.sx[t].p2_nodes[1] = m.sx[t].p2_nodes[2] = 0;
  for (int j = 1; j <= m.ne; ++j) {
    const xotms_edge &x = m.ee[j];
    int e = 0, stopped = 0;
    const int T = m.vx.holds(x.a) && m.vx.holds(x.b) ? left_of(m, x.a, x.b, &e, &stopped) : 0;
    if (!T) {
      xo_send(w, "      %d %d\n", stopped, m.sx.holds(stopped) ? m.sx[stopped].ref : 0);
      xotms_fail(w, __LINE__, 6, "      edge %d is not found (%d %d)\n", j, x.a, x.b);
      return finish();
    }
    xotms_simplex &s = m.sx[T];
    s.p2_nodes[e] = x.m1;
    const int N = s.neighbours[e], k = s.neighbour_sides[e];
    if (N >= 0 && m.sx.holds(N) && k >= 0 && k < 3) m.sx[N].p2_nodes[k] = x.m1;
  }
  // One node per interior edge at most: counted before any is made.
  long long needed = 0;
  for (int t = 1; t <= m.nt; ++t) {
    const xotms_simplex &s = m.sx[t];
    if (s.ref < 1 || s.ref > m.nsd) continue;
    for (int i = 0; i < 3; ++i) needed += s.p2_nodes[i] == 0;
  }
  if (!m.vx.holds(m.nv + needed)) {
    xotms_fail(w, __LINE__, 2, "      error insufficient memory!\n");
    return finish();
  }
  m.nv_p1 = m.nv;
  for (int l = 1; l <= m.nt; ++l) {
    xotms_simplex &s = m.sx[l];
    if (s.ref < 1 || s.ref > m.nsd) continue;
    for (int i = 0; i < 3; ++i) {
      if (s.p2_nodes[i] != 0) continue;
      const int z = ++m.nv;
      s.p2_nodes[i] = z;
      const int N = s.neighbours[i], k = s.neighbour_sides[i];
      if (N >= 0 && m.sx.holds(N) && k >= 0 && k < 3) m.sx[N].p2_nodes[k] = z;
      const xotms_vertex &A = m.vx[s.vertices[(i + 1) % 3]], &B = m.vx[s.vertices[(i + 2) % 3]];
      xotms_vertex &Z = m.vx[z];
      Z.p2_node = -1;
      Z.simplex = l;
      Z.u = 0.5 * (A.u + B.u), Z.v = 0.5 * (A.v + B.v);
      xotms_edge_point mid{0.5, 0, 0, 0, 0};
      xotms_interpolate_edge_metric(w, &A, &B, &mid, 0.5);
      Z.m11 = mid.m11, Z.m12 = mid.m12, Z.m22 = mid.m22;
      const double d = Z.m11 * Z.m22 - Z.m12 * Z.m12;
      Z.mdet = d > 0 ? std::sqrt(d) : 0;
    }
  }
  // The sentinel takes the writes of edges without a neighbour.
  m.sx[0].p2_nodes[0] = m.sx[0].p2_nodes[1] = m.sx[0].p2_nodes[2] = 0;
  finish();
}

namespace {

// A node's (u,v), or the trial position of the node being moved.
struct Positions {
  const xoqms_msh &m;
  int moved = 0;
  double at[2] = {};
  void get(int n, double out[2]) const {
    if (n == moved) out[0] = at[0], out[1] = at[1];
    else out[0] = m.vx[n].u, out[1] = m.vx[n].v;
  }
};

double cross2(const double o[2], const double a[2], const double b[2]) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Control point of edge i of s: 2 Mi - (the edge's ends) / 2.
void control_point(const Positions &p, const xotms_simplex &s, int i, double c[2]) {
  double mi[2], a[2], b[2];
  p.get(s.p2_nodes[i], mi), p.get(s.vertices[(i + 1) % 3], a), p.get(s.vertices[(i + 2) % 3], b);
  for (int d = 0; d < 2; ++d) c[d] = 2 * mi[d] - (a[d] + b[d]) / 2;
}

// The corner Jacobian test at vertex i of s: negative where the curved
// element folds.
double corner_test(const Positions &p, const xotms_simplex &s, int i) {
  double v[2], c1[2], c2[2];
  p.get(s.vertices[i], v), control_point(p, s, (i + 2) % 3, c2), control_point(p, s, (i + 1) % 3, c1);
  return cross2(v, c2, c1);
}

double sub_value(xow *w, const Positions &p, int a, int b, int c) {
  double P[3][2];
  p.get(a, P[0]), p.get(b, P[1]), p.get(c, P[2]);
  const int nodes[3] = {a, b, c};
  return xotms_p2_sub_value(w, P, nodes);
}

// The ring of an interior mid node: its edge's two triangles T (local edge
// a) and N (local edge b) and the six nodes counter-clockwise around it.
struct Ring {
  int T, a, N, b;
  int R[6];
};

bool ring_of(const xoqms_msh &m, int K, Ring *r) {
  const int T = m.vx[K].simplex;
  if (T < 1 || !m.sx.holds(T)) return false;
  const xotms_simplex &t = m.sx[T];
  const int a = t.p2_nodes[0] == K ? 0 : t.p2_nodes[1] == K ? 1 : 2;
  const int N = t.neighbours[a], b = t.neighbour_sides[a];
  if (N < 1 || !m.sx.holds(N) || b < 0 || b > 2) return false;
  const xotms_simplex &n = m.sx[N];
  *r = {T, a, N, b,
        {t.vertices[(a + 2) % 3], t.p2_nodes[(a + 1) % 3], t.p2_nodes[(a + 2) % 3], t.vertices[(a + 1) % 3],
         n.p2_nodes[(b + 1) % 3], n.p2_nodes[(b + 2) % 3]}};
  for (int n6 : r->R)
    if (n6 < 1 || !m.vx.holds(n6)) return false;
  return true;
}

// The four corners of a ring's sub-triangles j = 0, 2, 3, 5: triangle and
// local vertex.
void ring_corners(const Ring &r, int tri[4], int local[4]) {
  tri[0] = r.T, local[0] = (r.a + 2) % 3;
  tri[1] = r.T, local[1] = (r.a + 1) % 3;
  tri[2] = r.N, local[2] = (r.b + 2) % 3;
  tri[3] = r.N, local[3] = (r.b + 1) % 3;
}

// The triangles around field vertex v with v's local number in each; false
// when the turn meets no neighbour or does not come back within nv steps.
bool ball_of(const xoqms_msh &m, int v, std::vector<std::pair<int, int>> &ball) {
  ball.clear();
  const int T0 = m.vx[v].simplex;
  if (T0 < 1 || !m.sx.holds(T0)) return false;
  int T = T0, entered = -1;
  for (long long steps = 0; steps <= m.nv; ++steps) {
    const xotms_simplex &s = m.sx[T];
    const int j = s.vertices[0] == v ? 0 : s.vertices[1] == v ? 1 : s.vertices[2] == v ? 2 : -1;
    if (j < 0) return false;
    ball.push_back({T, j});
    // Leave across the other edge through v.
    const int e = (j + 1) % 3 == entered ? (j + 2) % 3 : (j + 1) % 3;
    const int N = s.neighbours[e], k = s.neighbour_sides[e];
    if (N < 1 || !m.sx.holds(N) || k < 0 || k > 2) return false;
    if (N == T0) return true;
    T = N, entered = k;
  }
  return false;
}

// Metric-equilateral apex on the left of A -> B for the nodes n[3].
void apex(const xoqms_msh &m, const double A[2], const double B[2], const int n[3], double out[2]) {
  double sa = 0, sb = 0, sc = 0;
  for (int k = 0; k < 3; ++k) {
    const xotms_vertex &x = m.vx[n[k]];
    sa += x.m11 / x.mdet, sb += x.m12 / x.mdet, sc += x.m22 / x.mdet;
  }
  const double du = B[0] - A[0], dv = B[1] - A[1];
  out[0] = (A[0] + B[0]) / 2 - 0.28867513 * (sb * du + sc * dv);
  out[1] = (A[1] + B[1]) / 2 + 0.28867513 * (sa * du + sb * dv);
}

struct Mover {
  xow *w;
  xoqms_msh &m;
  int failures = 0;
  double moved = 0;
  // The integer trial node at factor f towards X; false outside the box or
  // not a number.
  bool trial(int K, const double X[2], double f, double out[2]) const {
    const double x = m.vx[K].u + f * (X[0] - m.vx[K].u) + 0.5, y = m.vx[K].v + f * (X[1] - m.vx[K].v) + 0.5;
    if (!(x >= 10001 && x <= m.box_width - 10001 && y >= 10001 && y <= m.box_height - 10001)) return false;
    out[0] = std::trunc(x), out[1] = std::trunc(y);
    return true;
  }
  void move(int K, const double at[2]) {
    moved += std::hypot(at[0] - m.vx[K].u, at[1] - m.vx[K].v);
    m.vx[K].u = at[0], m.vx[K].v = at[1];
  }
  // Tries f = first, first - step, ... (count tries); `accept` judges an
  // admissible trial node. A node with no accepted try is a failure.
  template <class Accept>
  void try_factors(int K, const double X[2], double first, double step, int count, Accept &&accept) {
    double f = first;
    for (int n = 0; n < count; ++n, f -= step) {
      double at[2];
      if (trial(K, X, f, at) && accept(at)) {
        move(K, at);
        return;
      }
    }
    ++failures;
  }
  void report(int type, int pass, int value) const {
    if (w->xo2d.verb <= 49) return;
    if (type == 0) xo_send(w, "      move type 0 %2d --> %7d   %7d  %20.2f\n", pass, value, failures, moved);
    else xo_send(w, "      move type %d %d --> %7d   %7d  %20.2f\n", type, pass, value, failures, moved);
  }
};

// The smallest of the six sub-triangle values around K; with `folds`, a
// corner sub-triangle whose corner folds counts -|value|.
double ring_value(xow *w, const Positions &p, int K, const Ring &r, bool folds) {
  const xoqms_msh &m = w->msh;
  int tri[4], local[4];
  ring_corners(r, tri, local);
  double q = 1e300;
  for (int j = 0, c = 0; j < 6; ++j) {
    double value = sub_value(w, p, K, r.R[j], r.R[(j + 1) % 6]);
    if (j != 1 && j != 4) {
      if (folds && corner_test(p, m.sx[tri[c]], local[c]) < 0) value = -std::fabs(value);
      ++c;
    }
    q = std::min(q, value);
  }
  return q;
}

// First stage: interior mid nodes with clockwise sub-triangles reflected
// across the offending sides (first only sides of boundary nodes).
void reflect_inverted(Mover &mv) {
  xoqms_msh &m = mv.m;
  Positions p{m};
  const int value = m.nv + 1 - m.nbv - 5;
  for (int pass = 1; pass <= 49; ++pass) {
    bool found = false;
    mv.failures = 0, mv.moved = 0;
    for (int sweep = 0; sweep < 2; ++sweep)
      for (int K = m.nv_p1 + 1; K <= m.nv; ++K) {
        Ring r;
        if (m.vx[K].simplex < 1 || !ring_of(m, K, &r)) continue;
        double k[2] = {m.vx[K].u, m.vx[K].v}, X[2] = {0, 0};
        int images = 0;
        for (int j = 0; j < 6; ++j) {
          const int A = r.R[j], B = r.R[(j + 1) % 6];
          double a[2], b[2];
          p.get(A, a), p.get(B, b);
          if (cross2(k, a, b) >= 0) continue;
          if (sweep == 0 && (A > m.nbv + 4 || B > m.nbv + 4)) continue;
          found = true;
          const double len = std::hypot(a[0] - b[0], a[1] - b[1]);
          const double d[2] = {(a[0] - b[0]) / len, (a[1] - b[1]) / len};
          const double proj = (k[0] - a[0]) * d[0] + (k[1] - a[1]) * d[1];
          X[0] += k[0] - 2 * ((k[0] - a[0]) - proj * d[0]);
          X[1] += k[1] - 2 * ((k[1] - a[1]) - proj * d[1]);
          ++images;
        }
        if (!images) continue;
        X[0] /= images, X[1] /= images;
        const double old_value = ring_value(mv.w, p, K, r, false);
        mv.try_factors(K, X, 0.99, 0.01, 99, [&](const double at[2]) {
          Positions q{m, K, {at[0], at[1]}};
          return ring_value(mv.w, q, K, r, false) >= 0.99 * old_value;
        });
      }
    mv.report(0, pass, value);
    if (!found) break;
  }
}

// Second stage: mid nodes whose edge folds a corner pushed so that the
// edge's control point reaches the fold line, 9 % beyond.
void unfold_corners(Mover &mv) {
  xoqms_msh &m = mv.m;
  Positions p{m};
  const int value = m.nv + 1 - m.nbv - 5;
  for (int pass = 1; pass <= 49; ++pass) {
    bool found = false;
    mv.failures = 0, mv.moved = 0;
    for (int K = m.nv_p1 + 1; K <= m.nv; ++K) {
      Ring r;
      if (m.vx[K].simplex < 1 || !ring_of(m, K, &r)) continue;
      double A[2], B[2], k[2] = {m.vx[K].u, m.vx[K].v}, c[2], X[2] = {0, 0};
      p.get(r.R[3], A), p.get(r.R[0], B);
      for (int d = 0; d < 2; ++d) c[d] = 2 * k[d] - (A[d] + B[d]) / 2;
      int tri[4], local[4], corrected = 0;
      ring_corners(r, tri, local);
      // The other edge at each corner: T's a+1, a+2, N's b+1, b+2.
      const int other[4] = {(r.a + 1) % 3, (r.a + 2) % 3, (r.b + 1) % 3, (r.b + 2) % 3};
      for (int q = 0; q < 4; ++q) {
        const xotms_simplex &s = m.sx[tri[q]];
        if (corner_test(p, s, local[q]) >= 0) continue;
        found = true;
        double P[2], cp[2], F[2];
        p.get(s.vertices[local[q]], P), control_point(p, s, other[q], cp);
        const double d1[2] = {c[0] - k[0], c[1] - k[1]}, d2[2] = {cp[0] - P[0], cp[1] - P[1]};
        const double denom = d1[0] * d2[1] - d1[1] * d2[0];
        if (denom != 0) {
          const double t = ((P[0] - k[0]) * d2[1] - (P[1] - k[1]) * d2[0]) / denom;
          F[0] = k[0] + t * d1[0], F[1] = k[1] + t * d1[1];
        } else {
          const double len2 = d2[0] * d2[0] + d2[1] * d2[1];
          const double t = len2 > 0 ? ((k[0] - P[0]) * d2[0] + (k[1] - P[1]) * d2[1]) / len2 : 0;
          F[0] = P[0] + t * d2[0], F[1] = P[1] + t * d2[1];
        }
        X[0] += F[0] / 2 + (A[0] + B[0]) / 4, X[1] += F[1] / 2 + (A[1] + B[1]) / 4;
        ++corrected;
      }
      if (!corrected) continue;
      X[0] /= corrected, X[1] /= corrected;
      mv.try_factors(K, X, 1.09, 0.01, 109, [](const double *) { return true; });
    }
    mv.report(0, pass, value);
    if (!found) break;
  }
}

// Third stage: five passes moving field vertices, then interior mid nodes,
// towards the mean of metric-equilateral apexes when the shape holds.
void smooth_nodes(Mover &mv) {
  xoqms_msh &m = mv.m;
  Positions p{m};
  std::vector<std::pair<int, int>> ball;
  for (int pass = 1; pass <= 5; ++pass) {
    mv.failures = 0, mv.moved = 0;
    for (int v = m.nbv + 5; v <= m.nv_p1; ++v) {
      if (m.vx[v].simplex < 1 || !ball_of(m, v, ball)) continue;
      double X[2] = {0, 0};
      for (const auto &[T, j] : ball) {
        const xotms_simplex &s = m.sx[T];
        const int a = s.p2_nodes[(j + 2) % 3], b = s.p2_nodes[(j + 1) % 3];
        double A[2], B[2], out[2];
        const int nodes[3] = {a, v, b};
        p.get(a, A), p.get(b, B), apex(m, A, B, nodes, out);
        X[0] += out[0], X[1] += out[1];
      }
      X[0] /= ball.size(), X[1] /= ball.size();
      auto corners = [&](const Positions &q, bool *folded) {
        double value = 1e300;
        for (const auto &[T, j] : ball) {
          const xotms_simplex &s = m.sx[T];
          if (folded && corner_test(q, s, j) < 0) *folded = true;
          value = std::min(value, sub_value(mv.w, q, v, s.p2_nodes[(j + 2) % 3], s.p2_nodes[(j + 1) % 3]));
        }
        return value;
      };
      const double old_value = corners(p, nullptr);
      mv.try_factors(v, X, 0.27, 0.03, 10, [&](const double at[2]) {
        Positions q{m, v, {at[0], at[1]}};
        bool folded = false;
        const double new_value = corners(q, &folded);
        return !folded && new_value >= 0.99 * old_value;
      });
    }
    mv.report(1, pass, m.nv_p1 + 1 - m.nbv - 5);
    for (int K = m.nv_p1 + 1; K <= m.nv; ++K) {
      Ring r;
      if (m.vx[K].simplex < 1 || !ring_of(m, K, &r)) continue;
      double X[2] = {0, 0};
      for (int j = 0; j < 6; ++j) {
        double A[2], B[2], out[2];
        const int nodes[3] = {r.R[j], K, r.R[(j + 1) % 6]};
        p.get(nodes[0], A), p.get(nodes[2], B), apex(m, A, B, nodes, out);
        X[0] += out[0] / 6, X[1] += out[1] / 6;
      }
      const double old_value = ring_value(mv.w, p, K, r, true);
      mv.try_factors(K, X, 0.27, 0.03, 10, [&](const double at[2]) {
        Positions q{m, K, {at[0], at[1]}};
        const double new_value = ring_value(mv.w, q, K, r, true);
        return new_value > 0 ? new_value >= 0.99 * old_value : new_value >= 1.01 * old_value;
      });
    }
    mv.report(2, pass, m.nv + 1 - m.nbv - 5);
  }
}

}  // namespace

void xotms_p2_move_points(xow *w) {
  xoqms_msh &m = w->msh;
  if (w->xo2d.verb > 29) xo_send(w, "<<<<<<<<<< P2-MESH OPTIMIZATION >>>>>>>>>>\n");
  const double started = xotms_clock(w);
  Mover mv{w, m};
  xotms_p2_mesh_quality(w, 0);
  xotms_p2_extended_mesh_quality(w);
  reflect_inverted(mv);
  xotms_p2_mesh_quality(w, 0);
  xotms_p2_mesh_quality(w, 1);
  xotms_p2_extended_mesh_quality(w);
  unfold_corners(mv);
  xotms_p2_mesh_quality(w, 1);
  xotms_p2_extended_mesh_quality(w);
  smooth_nodes(mv);
  xotms_p2_mesh_quality(w, 1);
  xotms_p2_extended_mesh_quality(w);
  const double elapsed = xotms_clock(w) - started;
  m.time_smoothing += elapsed;
  m.time_total += elapsed;
  if (w->xo2d.verb > 49) xo_send(w, "      * -- MovePoints --> %20.6f s\n", m.time_smoothing);
}
