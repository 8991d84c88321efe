// FIELD POINTS INSERTION V1: in iterations, every edge of the triangles
// made since the last iteration is measured in the size field and gets
// candidates at unit spacing; those the distance filter keeps are inserted
// in a random order. Triangle states: 0 not visited yet, > 0 the iteration
// that visited it, -1 outside or free. Edge flag 3: treated here.

#include <algorithm>

#include "plexura/kernel/xotms_m/xotms_field.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"
#include "plexura/kernel/xotms_m/xotms_length.h"

namespace {

// Correction passes after the iterations: bounded, as in the front stage.
constexpr int kMostCorrections = 40;

void set_current(xoqms_msh &m, xotms_vertex *X) {
  m.cur_index = m.nv + 1;
  m.cur_vertex = X;
  m.cur_u = X->u, m.cur_v = X->v;
}

// The candidate at fraction t of start-end, rounded as the kernels expect.
void place(xoqms_msh &m, xotms_vertex *X, const xotms_vertex &S, const xotms_vertex &E, const xotms_edge_point &p) {
  *X = {};
  X->u = static_cast<int>((E.u - S.u) * p.t + (S.u + 0.5));
  X->v = static_cast<int>((E.v - S.v) * p.t + (S.v + 0.5));
  X->m11 = p.m11, X->m12 = p.m12, X->m22 = p.m22, X->h = p.h;
  set_current(m, X);
}

// Makes the accepted candidate vertex nv + 1; false (and *stop) on a full
// vertex array or an interruption.
bool create(xow *w, xotms_vertex *X, int cell, double mdet, int *stop) {
  xoqms_msh &m = w->msh;
  if (m.nv + 1 > m.vertex_capacity) {
    xotms_fail(w, __LINE__, 2, "      error insufficient memory!\n");
    *stop = 1;
    return false;
  }
  if (xotms_check_interrupt(w)) {
    xotms_fail(w, __LINE__, 8, "      interruption initiated by a user.\n");
    *stop = 2;
    return false;
  }
  ++m.nv;
  X->bg_simplex = 0;
  X->mdet = mdet, X->coef = 1.0;
  X->pass = m.field_pass;
  X->p2_node = m.filter_stamp;
  if (m.gln.holds(cell)) {
    X->cell_next = m.gln[cell];
    m.gln[cell] = m.nv;
  }
  return true;
}

// The record of the next candidate, or null after the memory failure.
xotms_vertex *slot(xow *w, int *stop) {
  xoqms_msh &m = w->msh;
  if (m.vx.holds(m.nv + 1LL)) return &m.vx[m.nv + 1];
  xotms_fail(w, __LINE__, 2, "      error insufficient memory!\n");
  *stop = 1;
  return nullptr;
}

}  // namespace

void xotms_edge_background_crossings(xow *w, int start, int end) {
  xoqms_msh &m = w->msh;
  xotms_sample_edge_metrics(w, &m.vx[start], &m.vx[end]);
  ++m.cross_edges;
  m.cross_sum += m.tabm_last;
  m.cross_max = std::max(m.cross_max, m.tabm_last);
}

void xotms_subdivide_triangle_edges(xow *w, int triangle, int *stop, int *rejected) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  xotms_simplex &T = m.sx[triangle];
  T.state = m.field_pass;
  // Each edge's walk starts where the previous one ended, the first at a
  // vertex whose background triangle is known where one is.
  const int *V = T.vertices;
  const int first = m.vx[V[1]].bg_simplex ? 0 : m.vx[V[2]].bg_simplex ? 1 : !m.vx[V[0]].bg_simplex ? 0 : 2;
  const bool adapting = m.adapt_index != 0 && s.bg != 0;
  for (int k = 0; k < 3; ++k) {
    const int i = (first + k) % 3;
    if (T.edge_flags[i] != 0) continue;
    T.edge_flags[i] = 3;
    const int N = T.neighbours[i], j = T.neighbour_sides[i];
    if (N > 0 && m.sx.holds(N) && j >= 0 && j < 3) m.sx[N].edge_flags[j] = 3;
    const int a = V[(i + 1) % 3], b = V[(i + 2) % 3];
    const int lo = std::min(a, b), hi = std::max(a, b);
    // A piece of an edge already subdivided here.
    if (m.vx[hi].new_number == lo || m.vx[hi].edge_next == lo) continue;
    xotms_vertex &A = m.vx[a], &B = m.vx[b];
    xotms_edge_background_crossings(w, a, b);
    const double pa[2] = {A.u, A.v}, pb[2] = {B.u, B.v};
    xotms_subdivide_edge(w, pa, pb, A.h, B.h);
    const int n = m.edge_segments;
    bool full = false, two = false;
    if (adapting) {
      full = s.bg == 1 && n > 1;
    } else {
      full = n > 1 && n <= m.max_edge_pieces;
      two = n > m.max_edge_pieces;
    }
    if (!full && !two) continue;
    A.p2_node = B.p2_node = ++m.filter_stamp;
    int cell = 0;
    double mdet = 0;
    if (full) {
      int previous = 0;
      for (int p = 1; p < m.edge_segments && m.tabm1.holds(p); ++p) {
        xotms_vertex *X = slot(w, stop);
        if (!X) break;
        place(m, X, A, B, m.tabm1[p]);
        if (!xotms_distance_filter(w, &cell, &mdet)) {
          ++*rejected;
          continue;
        }
        if (!create(w, X, cell, mdet, stop)) break;
        X->new_number = previous ? previous : a;
        X->edge_next = 0;
        if (previous) m.vx[previous].edge_next = m.nv;
        previous = m.nv;
      }
      if (previous) m.vx[previous].edge_next = b;
      if (*stop) return;
      continue;
    }
    for (int p : {1, n - 1}) {
      if (!m.tabm1.holds(p)) break;
      xotms_vertex *X = slot(w, stop);
      if (!X) return;
      xotms_edge_point &e = m.tabm1[p];
      xotms_interpolate_edge_metric(w, &A, &B, &e, e.t);
      place(m, X, A, B, e);
      if (!xotms_distance_filter(w, &cell, &mdet)) {
        ++*rejected;
        continue;
      }
      if (!create(w, X, cell, mdet, stop)) return;
      X->new_number = X->edge_next = 0;
    }
  }
}

void xotms_field_points_insertion(xow *w) {
  xoqms_msh &m = w->msh;
  xo2d_settings &s = w->xo2d;
  const int verb = s.verb;
  if (verb > 29) xo_send(w, "<<<<<<<<<< FIELD POINTS INSERTION V1 >>>>>>>>>>\n");
  const double started = xotms_clock(w);
  if (s.metric_flag == 0) s.edgesizemax = 1e38;
  int stop = 0, correction = 0;
  xo_error_record saved = w->error;
  saved.status = 0;
  for (;;) {
    ++m.field_pass;
    int rejected = 0;
    const int first = m.nv + 1;
    for (int t = 1; t <= m.nt; ++t) {
      if (m.sx[t].state == 0) xotms_subdivide_triangle_edges(w, t, &stop, &rejected);
      if (stop) break;
    }
    const int created = m.nv - first + 1;
    if (verb > 49) xo_send(w, "      iteration %3d  --> %7d   %7d\n", m.field_pass - 1, created, rejected);
    saved = w->error;
    w->error.status = 0;
    if (created > 0 && m.alea.holds(m.nv)) {
      for (int k = first; k <= m.nv; ++k) m.alea[k] = k;
      for (int swap = 0; swap < created / 2; ++swap) {
        const unsigned r1 = xo_random(w), r2 = xo_random(w);
        std::swap(m.alea[first + static_cast<int>(r1 % created)], m.alea[first + static_cast<int>(r2 % created)]);
      }
      // The count is read again after each insertion; only this sweep's points are listed.
      for (int k = first; k <= m.nv && k < first + created; ++k) {
        const int p = m.alea[k];
        m.cur_index = p;
        m.cur_vertex = &m.vx[p];
        m.cur_u = m.vx[p].u, m.cur_v = m.vx[p].v;
        xotms_insert_field_point(w);
        w->error.status = 0;
        m.last_index = p;
      }
    }
    if (saved.status) break;
    if (m.field_pass < s.coiter && created > 0) continue;
    if (m.rigid_copy) {
      for (int pass = 0; pass < kMostCorrections; ++pass) {
        correction = xotms_split_boundary_chords(w);
        w->error.status = 0;
        if (correction == 0) break;
        if (verb > 49) xo_send(w, "      Correction %d points A %d\n", correction, s.is);
      }
    }
    break;
  }
  if (verb > 49) {
    if (m.rigid_copy) xo_send(w, "      Correction %d points B %d\n", saved.status ? 0 : correction, s.is);
    xo_send(w, "      number of points    --> %8d\n", m.nv);
    xo_send(w, "      number of triangles --> %8d\n", m.nt);
    if (m.adapt_index && s.bg == 1) {
      auto average = [](int total, int count) { return count ? total / count : 0; };
      xo_send(w, "      number of localizations   average = %5d     max = %5d\n",
              average(m.locate_sum, m.locate_count), m.locate_max);
      xo_send(w, "      number of intersections   average = %5d     max = %5d\n",
              average(m.cross_sum, m.cross_edges), m.cross_max);
      xo_send(w, "      number of subdivisions    average = %5d     max = %5d\n",
              average(m.subdiv_sum, m.subdiv_edges), m.subdiv_max);
      xo_send(w, "      number of points/edge     average = %5d     max = %5d\n",
              average(m.points_sum, m.points_edges), m.points_max);
    }
  }
  xotms_field_stage_end(w, started, saved);
}
