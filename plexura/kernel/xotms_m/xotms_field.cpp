// Field points: the insertion of one interior point into the Delaunay
// triangulation, the correction pass on chords between boundary vertices,
// the metric distance filter, the edge samples, the size lookup in the
// patch triangulation and FIELD POINTS INSERTION (ADVANCING FRONT).
//
// The background mesh and the size operations asked point by point are not
// wired into this unit: sizes come from the triangulation's vertices.

#include <algorithm>
#include <climits>
#include <cmath>

#include "plexura/kernel/xotms_m/xotms_field.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"
#include "plexura/kernel/xotms_m/xotms_length.h"

namespace {

double orient(const xotms_vertex &A, const xotms_vertex &B, double pu, double pv) {
  return (pu - A.u) * (pv - B.v) - (pv - A.v) * (pu - B.u);
}

// Row r, column c (from 1) of a point in the Ng x Ng grid; false outside.
bool cell_rc(const xow *w, double u, double v, int *r, int *c) {
  const xoqms_msh &m = w->msh;
  const int Ng = w->xo2d.Ng;
  const double fr = v / m.cell_dv, fc = u / m.cell_du;
  if (!(fr >= 0 && fr < Ng) || !(fc >= 0 && fc < Ng)) return false;
  *r = static_cast<int>(fr), *c = static_cast<int>(fc) + 1;
  return true;
}

// Visits the cells of ring k around (r, c), clipped to the grid, in the
// order bottom row, right column, top row, left column; stops when f says so.
template <class F>
bool ring(const xow *w, int r, int c, int k, F f) {
  const int Ng = w->xo2d.Ng;
  auto at = [&](int rr, int cc) { return rr >= 0 && rr < Ng && cc >= 1 && cc <= Ng && f(rr * Ng + cc); };
  for (int cc = c - k; cc <= c + k; ++cc)
    if (at(r - k, cc)) return true;
  for (int rr = r - k + 1; rr <= r + k; ++rr)
    if (at(rr, c + k)) return true;
  for (int cc = c + k - 1; cc >= c - k; --cc)
    if (at(r + k, cc)) return true;
  for (int rr = r + k - 1; rr >= r - k + 1; --rr)
    if (at(rr, c - k)) return true;
  return false;
}

double quad_form(const double *metric, double x, double y) {
  return metric[0] * x * x + metric[1] * 2 * x * y + metric[2] * y * y;
}

// Trims the ball by visibility from the current point: a non-seed entry
// with an outer edge it does not see leaves; then the first entry left with
// an outer edge (or no neighbour) and that edge.
void correct_field_ball(xow *w, int *simplex, int *edge) {
  xoqms_msh &m = w->msh;
  for (bool removed = true; removed;) {
    removed = false;
    for (int k = m.ncl_seed + 1; k <= m.ncl; ++k) {
      xotms_simplex &t = m.sx[m.cl[k].words[0]];
      if (t.ball_mark != 0) continue;
      for (int i = 0; i < 3; ++i) {
        const int n = t.neighbours[i];
        if (n == 0 || m.sx[n].ball_mark == 0) continue;
        const xotms_vertex &a = m.vx[t.vertices[m.next3[i + 1]]], &b = m.vx[t.vertices[m.next3[i + 2]]];
        if (orient(a, b, m.cur_u, m.cur_v) <= 0) {
          t.ball_mark = 1;
          removed = true;
        }
      }
    }
  }
  *simplex = 0, *edge = -1;
  for (int k = 1; k <= m.ncl; ++k) {
    const int s = m.cl[k].words[0];
    const xotms_simplex &t = m.sx[s];
    if (t.ball_mark != 0) continue;
    for (int i = 0; i < 3; ++i) {
      const int n = t.neighbours[i];
      if (n == 0 || m.sx[n].ball_mark != 0) {
        *simplex = s, *edge = i;
        return;
      }
    }
  }
  xotms_fail(w, __LINE__, 4, "      Internal error : empty Delaunay ball!\n");
}

}  // namespace

void xotms_correct_field_ball(xow *w, int *simplex, int *edge) { correct_field_ball(w, simplex, edge); }

void xotms_insert_field_point(xow *w) {
  xoqms_msh &m = w->msh;
  xotms_vertex &p = *m.cur_vertex;
  // Not in the triangulation until the fan is built: never output otherwise.
  p.simplex = -1;
  int s = 0, count = 0, edges[3] = {};
  xotms_locate_for_insertion(w, &s, &count, edges);
  if (w->error.status) return;
  m.ncl = 0;
  if (count >= 2) {
    const int twin = m.sx[s].vertices[m.third3[edges[0] + edges[1]]];
    ++m.n_multiple;
    const int cell = xotms_cell_of(w, m.cur_u, m.cur_v);
    if (m.gl.holds(cell)) m.gl[cell] = 0;
    p.cell_next = twin;
    return;
  }
  xotms_insert_in_ball(w, s, count, edges, correct_field_ball);
}

int xotms_split_boundary_chords(xow *w) {
  xoqms_msh &m = w->msh;
  int c = 0;
  for (int t = 1; t <= m.nt; ++t) {
    if (m.sx[t].state == -1) continue;
    for (int i = 0; i < 3; ++i) {
      const xotms_simplex &s = m.sx[t];
      const int f = s.edge_flags[i];
      if (f == 1 || f == 2 || f == -1) continue;
      const int a = s.vertices[(i + 1) % 3], b = s.vertices[(i + 2) % 3];
      if (a > m.nbv || b > m.nbv || a < 1 || b < 1) continue;
      const xotms_vertex &A = m.vx[a], &B = m.vx[b];
      const double mu = static_cast<int>((A.u + B.u) * 0.5), mv = static_cast<int>((A.v + B.v) * 0.5);
      const xotms_vertex &O = m.vx[s.vertices[i]];
      if (O.u == mu && O.v == mv) continue;
      const int n = s.neighbours[i];
      if (n != 0) {
        const xotms_vertex &N = m.vx[m.sx[n].vertices[s.neighbour_sides[i]]];
        if (N.u == mu && N.v == mv) continue;
      }
      if (m.nv >= m.vertex_capacity || !m.vx.holds(m.nv + 1LL)) {
        xotms_fail(w, __LINE__, 2, "      error insufficient memory!\n");
        return c;
      }
      double metric[3];
      xotms_midpoint_metric(w, &A, &B, metric);
      const double h = (A.h + B.h) / 2;
      xotms_vertex &P = m.vx[++m.nv];
      P = {};
      P.u = mu, P.v = mv;
      P.m11 = metric[0], P.m12 = metric[1], P.m22 = metric[2];
      const double det = P.m11 * P.m22 - P.m12 * P.m12;
      P.mdet = det > 0 ? std::sqrt(det) : 0;
      P.h = h, P.coef = 1.0;
      m.cur_index = m.nv, m.cur_vertex = &P, m.cur_u = mu, m.cur_v = mv;
      const int before = m.n_multiple;
      xotms_insert_field_point(w);
      // A failed insertion ends the pass: later splits could not be inserted either.
      if (w->error.status) return c;
      if (m.n_multiple == before) ++c;
      m.last_index = m.cur_index;
      break;
    }
  }
  return c;
}

int xotms_distance_filter(xow *w, int *cell, double *mdet) {
  xoqms_msh &m = w->msh;
  const xotms_vertex &P = *m.cur_vertex;
  const double *M = &P.m11;
  int r = 0, col = 0;
  const int Ng = w->xo2d.Ng;
  if (!cell_rc(w, m.cur_u, m.cur_v, &r, &col)) {
    // Clamped: the caller's candidates are inside the box.
    r = std::clamp(static_cast<int>(m.cur_v / m.cell_dv), 0, Ng - 1);
    col = std::clamp(static_cast<int>(m.cur_u / m.cell_du) + 1, 1, Ng);
  }
  *cell = r * Ng + col;
  const long long limit = m.nv + 2LL;
  auto close_in = [&](int index) {
    if (!m.gln.holds(index)) return false;
    long long steps = 0;
    for (int v = m.gln[index]; v > 0 && m.vx.holds(v) && steps <= limit; v = m.vx[v].cell_next, ++steps) {
      const xotms_vertex &W = m.vx[v];
      if (W.p2_node == m.filter_stamp) continue;
      const double x = W.u - m.cur_u, y = W.v - m.cur_v;
      if (quad_form(M, x, y) < 0.5 && quad_form(&W.m11, x, y) < 0.5) return true;
    }
    return false;
  };
  if (close_in(*cell)) return 0;
  const double D = M[0] * M[2] - M[1] * M[1];
  double x = 0, y = 0;
  if (D > 0 && M[2] / D > 0) x = std::sqrt(M[2] / D) * 0.7071067811865476 / m.cell_du;
  if (D > 0 && M[0] / D > 0) y = std::sqrt(M[0] / D) * 0.7071067811865476 / m.cell_dv;
  const int Bc = !(x <= Ng) ? Ng : static_cast<int>(x) + 1, Br = !(y <= Ng) ? Ng : static_cast<int>(y) + 1;
  const int rings = std::max(Bc, Br);
  for (int k = 1; k <= rings; ++k) {
    bool hit = ring(w, r, col, k, [&](int index) {
      const int rr = index / Ng, cc = index - rr * Ng;
      return std::abs(rr - r) <= Br && std::abs(cc - col) <= Bc && close_in(index);
    });
    if (hit) return 0;
  }
  *mdet = D > 0 ? std::sqrt(D) : 0;
  return 1;
}

int xotms_mesh_grid_start(xow *w) {
  xoqms_msh &m = w->msh;
  int r = 0, c = 0;
  if (!cell_rc(w, m.cur_u, m.cur_v, &r, &c)) return 0;
  const int Ng = w->xo2d.Ng;
  auto simplex_in = [&](int index, int *out) {
    if (!m.gl.holds(index)) return false;
    const int v = m.gl[index];
    if (v <= 0 || !m.vx.holds(v) || m.vx[v].simplex <= 0) return false;
    *out = m.vx[v].simplex;
    return true;
  };
  int found = 0;
  if (simplex_in(r * Ng + c, &found)) return found;
  for (int k = 1; k <= 3; ++k)
    if (ring(w, r, c, k, [&](int index) { return simplex_in(index, &found); })) return found;
  return m.vx.holds(m.last_index) ? std::max(0, m.vx[m.last_index].simplex) : 0;
}

void xotms_mesh_size_at(xow *w, int *simplex, xotms_edge_point *out) {
  xoqms_msh &m = w->msh;
  int T = *simplex;
  const long long limit = 7LL * m.nt + 1;
  double d[3] = {};
  for (long long step = 0;; ++step) {
    if (step >= limit) {
      xo_send(w, "impossible HB : %i %i (%i) \n", static_cast<int>(std::min<long long>(limit + 1, INT_MAX)), m.nt,
              w->xo2d.is);
      *simplex = 0;
      return;
    }
    if (T <= 0 || !m.sx.holds(T)) {
      *simplex = 0;
      return;
    }
    const xotms_simplex &s = m.sx[T];
    const std::int32_t *row = m.mod3_table[xo_random(w) % 3];
    int next = -1;
    for (int k = 0; k < 3; ++k) {
      const int e = row[k];
      d[e] = orient(m.vx[s.vertices[(e + 1) % 3]], m.vx[s.vertices[(e + 2) % 3]], m.cur_u, m.cur_v);
      if (d[e] < 0) {
        next = e;
        break;
      }
    }
    if (next < 0) break;
    T = s.neighbours[next];
    if (T == 0) {
      *simplex = 0;
      return;
    }
  }
  *simplex = T;
  const xotms_simplex &s = m.sx[T];
  if (s.state == -1) return;
  // Without the size operations the stored field answers in every mode:
  // the metric and the size both interpolated.
  xotms_interpolate_in_triangle(w, s.vertices, d, false, out, true, true);
}

void xotms_field_stage_end(xow *w, double started, const xo_error_record &saved) {
  xoqms_msh &m = w->msh;
  m.time_field = xotms_clock(w) - started;
  m.time_total += m.time_field;
  if (w->xo2d.verb > 49) {
    xo_send(w, "      FieldPointsInsertion --> %20.6f s\n", m.time_field);
    if (m.time_field != 0) xo_send(w, "      triangles / second --> %10d\n", static_cast<int>(m.nt / m.time_field));
    xotms_report_edges_length(w, 3, 0);
  }
  if (saved.status) {
    w->error = saved;
  } else {
    w->error.status = 0;
  }
}
