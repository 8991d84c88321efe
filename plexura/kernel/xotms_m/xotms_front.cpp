// FIELD POINTS INSERTION (ADVANCING FRONT): passes that close the open
// triangles already small in the size field, place on every front edge the
// apex of the ideal triangle (equilateral, or right-angled isosceles for
// quadrilateral elements), move it to unit length from both ends, filter
// it against the existing vertices and insert the survivors in creation
// order. Triangle states: 0 open, > 0 closed in that pass, -2 generator of
// the current pass, -1 outside or free.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "plexura/kernel/xotms_m/xotms_field.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"
#include "plexura/kernel/xotms_m/xotms_length.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kQuadShort = 1.189207115002721;  // 2^(1/4)
constexpr double kQuadLong = 1.681792830507429;   // 2^(3/4)
constexpr double kClamp = 47453131;


// The length of local edge i of S in the size field, cached in S and in the
// neighbour across it.
double edge_length(xow *w, int S, int i) {
  xoqms_msh &m = w->msh;
  xotms_simplex &s = m.sx[S];
  if (s.edge_len[i] >= 0) return s.edge_len[i];
  const int N = s.neighbours[i], j = s.neighbour_sides[i];
  if (N != 0 && j >= 0 && j < 3 && m.sx[N].edge_len[j] >= 0) return m.sx[N].edge_len[j];
  xotms_vertex &A = m.vx[s.vertices[(i + 1) % 3]], &B = m.vx[s.vertices[(i + 2) % 3]];
  xotms_sample_edge_metrics(w, &A, &B);
  const double b[2] = {B.u, B.v};
  const double L = xotms_sampled_length(w, &A, b);
  s.edge_len[i] = L;
  if (N != 0 && j >= 0 && j < 3) m.sx[N].edge_len[j] = L;
  return L;
}

template <class Rule>
void close_listed(xow *w, int *closed, Rule rule) {
  xoqms_msh &m = w->msh;
  for (int g = 1; g <= m.gsx_count; ++g) {
    const int S = m.gsx[g];
    if (m.sx[S].state != 0) continue;
    if (!rule(S)) continue;
    m.sx[S].state = m.field_pass;
    ++*closed;
  }
}

void set_current(xoqms_msh &m, xotms_vertex *X) {
  m.cur_index = m.nv + 1;
  m.cur_vertex = X;
  m.cur_u = X->u, m.cur_v = X->v;
}

constexpr double kQuadFaceGrowth = 1.3;

// The surface mode: the size operations answer at the candidate, the
// looked-up size standing in for the physical one when interpol_flag is 1.
// False (the looked-up values stand) when an operation the mode needs is
// missing.
bool surface_size(xow *w, xotms_vertex *X) {
  const xo2d_settings &s = w->xo2d;
  const xoqms_msh &m = w->msh;
  const xow_upcalls &up = w->up;
  if (s.metric_flag == 0 || s.bg != 0 || !up.size) return false;
  const bool aniso = s.geom_flag == 3, hinted = s.geom_flag == 1 || s.geom_flag == 2;
  if (aniso ? !up.metric || !up.aniso_metric_in_uv : !up.iso_metric_in_uv || (hinted && !up.size_hinted))
    return false;
  const double uv[2] = {(m.cur_u - 10000.5) / m.scale + m.umin, (m.cur_v - 10000.5) / m.scale + m.vmin};
  double h = X->h, out[3] = {X->m11 * m.scale2, X->m12 * m.scale2, X->m22 * m.scale2};
  if ((s.geom_flag == 0 || s.geom_flag == 1) && s.interpol_flag != 1) up.size(w, s.is, uv, &h);
  if (hinted) {
    double face = h;
    up.size_hinted(w, s.is, 0, uv, &face);
    if (s.geom_flag == 2 || face <= h) h = face;  // on a tie the hinted value
  }
  if (aniso) {
    double metric[6] = {};
    up.metric(w, s.is, 0, uv, metric);
    h = 1.0;
    up.aniso_metric_in_uv(w, s.is, 0, uv, metric, out);
  } else {
    if (!(h > 0) || !std::isfinite(h)) return false;  // no usable size: the lookup stands
    // A quad-dominant face grows from its lines' sizes at the gradation (1.3
    // when none is set: 0 or from 1e20 up): beside a line finer than the face,
    // triangles of the face's size fan over several line points, and every
    // pair across such a fan has a flat corner on the line, so the fan stays
    // triangles.
    if (s.element[0] == 'q' && s.element[3] == '0' && X->h > 0 && std::isfinite(X->h)) {
      const double growth = s.gradation > 1 && s.gradation < 1e20 ? s.gradation : kQuadFaceGrowth;
      h = std::min(h, X->h * growth);
    }
    up.iso_metric_in_uv(w, s.is, 0, uv, h, out);
  }
  X->m11 = out[0] / m.scale2, X->m12 = out[1] / m.scale2, X->m22 = out[2] / m.scale2, X->h = h;
  return true;
}

struct Candidate {
  int S, P0, P1, P2;
  double L1, L2;  // target lengths from P1, from P2
  bool apex;      // the equilateral pass: centroid retry and box test
};

enum class Outcome { kNext, kStop };

Outcome place(xow *w, const Candidate &c, double bu, double bv, double dx, double dy, int *stop, int *rejected) {
  xoqms_msh &m = w->msh;
  auto memory_failure = [&] {
    xotms_fail(w, __LINE__, 2, "      error insufficient memory!\n");
    *stop = 1;
    return Outcome::kStop;
  };
  // No record to try the candidate in: the same failure as at acceptance.
  if (!m.vx.holds(m.nv + 1LL)) return memory_failure();
  xotms_vertex *X = &m.vx[m.nv + 1];
  *X = {};
  dx = std::clamp(dx, -kClamp, kClamp), dy = std::clamp(dy, -kClamp, kClamp);
  X->u = static_cast<int>(bu + dx + 0.5), X->v = static_cast<int>(bv + dy + 0.5);
  set_current(m, X);
  const xotms_vertex &P0 = m.vx[c.P0];
  xotms_vertex &P1 = m.vx[c.P1], &P2 = m.vx[c.P2];
  for (int step = 0; step < 50; ++step) {
    if (!xotms_size_at_candidate(w, X)) {
      if (!c.apex) return Outcome::kNext;
      X->u = static_cast<int>((P0.u + P1.u + P2.u) / 3 + 0.5);
      X->v = static_cast<int>((P0.v + P1.v + P2.v) / 3 + 0.5);
      set_current(m, X);
      if (!xotms_size_at_candidate(w, X)) return Outcome::kNext;
    }
    const double x[2] = {X->u, X->v};
    double q1[2], q2[2];
    xotms_sample_edge_metrics(w, &P1, X);
    xotms_point_at_length(w, &P1, x, q1, c.L1);
    xotms_sample_edge_metrics(w, &P2, X);
    xotms_point_at_length(w, &P2, x, q2, c.L2);
    const double tu = (q1[0] + q2[0]) / 2, tv = (q1[1] + q2[1]) / 2;
    if (c.apex && !(tu >= 10001 && tu <= 33544430 && tv >= 10001 && tv <= 33544430)) return Outcome::kNext;
    if (!(std::fabs(tu) < INT_MAX / 2 && std::fabs(tv) < INT_MAX / 2)) return Outcome::kNext;
    const double m2 = (tu - x[0]) * (tu - x[0]) + (tv - x[1]) * (tv - x[1]);
    X->u = static_cast<int>(tu + 0.5), X->v = static_cast<int>(tv + 0.5);
    set_current(m, X);
    const double d1 = (P1.u - x[0]) * (P1.u - x[0]) + (P1.v - x[1]) * (P1.v - x[1]);
    const double d2 = (P2.u - x[0]) * (P2.u - x[0]) + (P2.v - x[1]) * (P2.v - x[1]);
    if (m2 < 0.001 * d1 && m2 < 0.001 * d2) break;
  }
  if (!xotms_size_at_candidate(w, X)) return Outcome::kNext;
  // Acceptance: inside, on no vertex, on no hard boundary edge, far enough.
  int start = xotms_grid_start(w);
  if (!start && m.vx.holds(m.nbv + 1LL)) start = m.vx[m.nbv + 1].simplex;
  int count = 0, edges[3] = {};
  const int saved = w->error.status;
  xotms_walk_locate(w, &start, &count, edges);
  if (w->error.status != saved) {
    // The walk ran out of steps: the candidate is dropped, the status stays.
    ++*rejected;
    return Outcome::kNext;
  }
  bool reject = start <= 0 || !m.sx.holds(start) || m.sx[start].state == -1 || count >= 2;
  if (!reject && count == 1) {
    const int f = m.sx[start].edge_flags[edges[0]];
    reject = f == 1 || f == -1;
  }
  int cell = 0;
  double mdet = 0;
  if (!reject) reject = !xotms_distance_filter(w, &cell, &mdet);
  if (reject) {
    ++*rejected;
    return Outcome::kNext;
  }
  if (m.nv + 1 > m.vertex_capacity) return memory_failure();
  if (xotms_check_interrupt(w)) {
    xotms_fail(w, __LINE__, 8, "      interruption initiated by a user.\n");
    *stop = 2;
    return Outcome::kStop;
  }
  ++m.nv;
  X->mdet = mdet, X->coef = 1.0;
  X->p2_node = X->pass = m.field_pass;
  X->new_number = X->edge_next = 0;
  if (m.gln.holds(cell)) {
    X->cell_next = m.gln[cell];
    m.gln[cell] = m.nv;
  }
  return Outcome::kNext;
}

// The front edges of the listed open triangles and their candidates.
void front_pass(xow *w, int *stop, int *rejected, bool quad) {
  xoqms_msh &m = w->msh;
  *stop = 0;
  for (int g = 1; g <= m.gsx_count; ++g) {
    const int S = m.gsx[g];
    if (m.sx[S].state != 0) continue;
    for (int i = 0; i < 3; ++i) {
      xotms_simplex &s = m.sx[S];
      const int nb = s.neighbours[i];
      const int W = nb ? m.sx[nb].state : -1;
      if (!((W != 0 && W != -2) || (W == 0 && s.edge_flags[i] != 0))) continue;
      s.state = -2;
      Candidate c{S, s.vertices[i], s.vertices[(i + 1) % 3], s.vertices[(i + 2) % 3], 1, 1, !quad};
      const xotms_vertex &P1 = m.vx[c.P1], &P2 = m.vx[c.P2];
      const double dx = P2.u - P1.u, dy = P2.v - P1.v;
      const double Sa = P1.m11 / P1.mdet + P2.m11 / P2.mdet, Sb = P1.m12 / P1.mdet + P2.m12 / P2.mdet,
                   Sc = P1.m22 / P1.mdet + P2.m22 / P2.mdet;
      const double nx = -Sb * dx - Sc * dy, ny = Sa * dx + Sb * dy;
      Outcome o;
      if (!quad) {
        constexpr double h = 0.4330127018922193;  // sqrt(3) / 4
        o = place(w, c, P1.u, P1.v, 0.5 * dx + h * nx, 0.5 * dy + h * ny, stop, rejected);
      } else if (s.edge_flags[i] == 0 && xotms_edge_length(w, c.P1, c.P2) > kQuadShort) {
        o = place(w, c, P1.u, P1.v, 0.5 * dx + 0.25 * nx, 0.5 * dy + 0.25 * ny, stop, rejected);
      } else {
        Candidate first = c, second = c;
        first.L2 = kSqrt2, second.L1 = kSqrt2;
        o = place(w, first, P1.u, P1.v, 0.5 * nx, 0.5 * ny, stop, rejected);
        if (o == Outcome::kNext) o = place(w, second, P2.u, P2.v, 0.5 * nx, 0.5 * ny, stop, rejected);
      }
      if (o == Outcome::kStop) return;
    }
  }
}

}  // namespace

// The metric and size at the candidate from the triangle holding it.
bool xotms_size_at_candidate(xow *w, xotms_vertex *X) {
  xoqms_msh &m = w->msh;
  X->bg_simplex = 0;
  if (m.adapt_index && w->xo2d.bg) {
    int b = xotms_background_grid_start_checked(w, X->u, X->v);
    if (!b) return false;
    xotms_edge_point e{0, X->m11, X->m12, X->m22, X->h};
    xotms_background_size_at(w, &X->u, &b, &e);
    if (!b || m.bsx[b].ref < 1 || m.bsx[b].ref > m.bnsd) return false;
    X->bg_simplex = b;
    X->m11 = e.m11, X->m12 = e.m12, X->m22 = e.m22, X->h = e.h;
    return true;
  }
  int t = xotms_mesh_grid_start(w);
  if (!t) return false;
  xotms_edge_point e{0, X->m11, X->m12, X->m22, X->h};
  xotms_mesh_size_at(w, &t, &e);
  if (!t || m.sx[t].state == -1) return false;
  X->m11 = e.m11, X->m12 = e.m12, X->m22 = e.m22, X->h = e.h;
  surface_size(w, X);
  return true;
}

int xotms_check_interrupt(xow *w) {
  if (!w->base) return 0;
  int stop = 0;
  w->base->poll(&stop);
  w->interrupted = stop != 0;
  return stop;
}

void xotms_close_triangles(xow *w, int *closed) {
  close_listed(w, closed, [&](int S) {
    for (int i = 0; i < 3; ++i)
      if (!(edge_length(w, S, i) <= kSqrt2)) return false;
    return true;
  });
}

void xotms_close_triangles_strict(xow *w, int *closed) {
  close_listed(w, closed, [&](int S) {
    for (int i = 0; i < 3; ++i)
      if (!(edge_length(w, S, i) <= 1.01)) return false;
    return true;
  });
}

void xotms_close_triangles_quad(xow *w, int *closed) {
  close_listed(w, closed, [&](int S) {
    const double L[3] = {edge_length(w, S, 0), edge_length(w, S, 1), edge_length(w, S, 2)};
    for (int k = 0; k < 3; ++k)
      if (L[(k + 1) % 3] <= kQuadShort && L[(k + 2) % 3] <= kQuadShort && L[k] <= kQuadLong) return true;
    return false;
  });
}

void xotms_front_points(xow *w, int *stop, int *rejected) { front_pass(w, stop, rejected, false); }

void xotms_front_points_quad(xow *w, int *stop, int *rejected) { front_pass(w, stop, rejected, true); }

void xotms_field_points_advancing_front(xow *w) {
  xoqms_msh &m = w->msh;
  xo2d_settings &s = w->xo2d;
  const int verb = s.verb;
  if (verb > 29) xo_send(w, "<<<<<<<<<< FIELD POINTS INSERTION (ADVANCING FRONT) >>>>>>>>>>\n");
  const double start = xotms_clock(w);
  if (s.metric_flag == 0) s.edgesizemax = 1e38;
  m.filter_stamp = -2;
  const bool p_element = s.element[0] == 'p';
  const bool strict = s.edgesizemax != 1e38;
  xo_error_record saved = w->error;
  saved.status = 0;
  for (;;) {
    m.gsx_count = 0;
    for (int t = 1; t <= m.nt; ++t) {
      xotms_simplex &x = m.sx[t];
      if (x.state > 0) continue;
      for (double &l : x.edge_len) l = -1.0;
      if (x.state == 0 && m.gsx.holds(m.gsx_count + 1LL)) m.gsx[++m.gsx_count] = t;
    }
    ++m.field_pass;
    int closed = 0;
    if (strict) {
      xotms_close_triangles_strict(w, &closed);
    } else if (p_element) {
      xotms_close_triangles(w, &closed);
    } else {
      xotms_close_triangles_quad(w, &closed);
    }
    const int first = m.nv + 1;
    int stop = 0, rejected = 0;
    if (p_element) {
      xotms_front_points(w, &stop, &rejected);
    } else {
      xotms_front_points_quad(w, &stop, &rejected);
    }
    saved = w->error;
    w->error.status = 0;
    for (int k = first; k <= m.nv && m.alea.holds(k); ++k) m.alea[k] = k;
    for (int k = first; k <= m.nv && m.alea.holds(k); ++k) {
      const int v = m.alea[k];
      m.cur_index = v;
      m.cur_vertex = &m.vx[v];
      m.cur_u = m.vx[v].u, m.cur_v = m.vx[v].v;
      xotms_insert_field_point(w);
      w->error.status = 0;
      m.last_index = v;
    }
    int generators = 0;
    if (!strict || closed == 0)
      for (int t = 1; t <= m.nt; ++t)
        if (m.sx[t].state == -2) m.sx[t].state = m.field_pass, ++generators;
    const int created = m.nv - first + 1;
    if (verb > 49)
      xo_send(w, "      iteration %3d  --> %7d   %7d   %6d\n", m.field_pass - 1, created, rejected, generators);
    if (saved.status) break;
    if ((closed == 0 && generators == 0 && created == 0) || m.field_pass >= s.coiter) {
      if (m.rigid_copy) {
        int c = 0;
        for (int pass = 0; pass < 40; ++pass) {
          c = xotms_split_boundary_chords(w);
          if (c == 0 || w->error.status) break;
          if (verb > 49) xo_send(w, "      Correction %d points C %d\n", c, s.is);
        }
        if (verb > 49) xo_send(w, "      Correction %d points D %d\n", c, s.is);
      }
      break;
    }
  }
  if (verb > 49 && m.rigid_copy && saved.status) xo_send(w, "      Correction %d points D %d\n", 0, s.is);
  if (verb > 49) {
    xo_send(w, "      number of points    --> %8d\n", m.nv);
    xo_send(w, "      number of triangles --> %8d\n", m.nt);
  }
  xotms_field_stage_end(w, start, saved);
}
