// P2-MESH GENERATION: one node per edge of every sub-domain triangle; a
// boundary edge brings its own middle node, an interior edge gets a new one
// at its (u,v) middle, shared by the slots of its two triangles.

#include <cmath>

#include "plexura/xotms_m/xotms.h"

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
