// How far the result lies from the surface the run started from: compact
// copies of the mesh before and after the main stages, and for every
// result vertex the largest distance from it and from its triangles'
// centroids to the first copy, found by a grid, a turn and a descent.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/numerics/distance.h"
#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

using qv::vec3;

constexpr int kSide = 64;  // grid cells a side

// A grid coordinate, clamped into the grid: a point outside the box of the
// first copy (the result may move off it) searches from the border.
int cell_index(double x, double lo, const pondrake_mesh *m) {
  const double t = m->cell > 0 ? (x - lo + m->eps) / m->cell : 0;
  if (!(t > 0)) return 0;
  return t >= kSide - 1 ? kSide - 1 : static_cast<int>(t);
}

int cell_of(int ix, int iy, int iz) { return 1 + ix + kSide * iy + kSide * kSide * iz; }

vec3 cpoint(const pdk_encoded_mesh *e, int i) { return vec3::of(e->cvertices[i].c); }

double simplex_dist2(const pdk_encoded_mesh *e, int t, const vec3 &p) {
  const pdk_csimplex &s = e->csimplices[t];
  return qv::point_triangle_dist2(p, cpoint(e, s.v[0]), cpoint(e, s.v[1]), cpoint(e, s.v[2]));
}

// The squared distance from P to the triangles of `before`.
double search(const pondrake_mesh *m, const pondrake_work *w, const pdk_encoded_mesh *b, const vec3 &p, double T) {
  const double Q[3] = {p.x - m->bbox[0] + m->eps, p.y - m->bbox[1] + m->eps, p.z - m->bbox[2] + m->eps};
  double nearest2 = 0;
  const double P[3] = {p.x, p.y, p.z};
  const int n = pdk_nearest_vertex(m, b, P, Q, &nearest2);
  const int t0 = n != 0 ? b->cvertices[n].ball : 0;
  double d = 1e300;
  int best = 0;
  // No vertex of the first copy near enough: every triangle is tried below.
  if (t0 >= 1 && t0 <= b->ncs) {
    best = t0;
    d = simplex_dist2(b, t0, p);
    // Turn round n from t0, one way, up to a free side or back at t0.
    int cur = t0, corner = 0;
    while (corner < 2 && b->csimplices[cur].v[corner] != n) ++corner;
    for (int steps = 0; steps < b->ncs; ++steps) {
      const pdk_csimplex &s = b->csimplices[cur];
      const int cross = m->next3[corner + 1];
      const int next = s.adj[cross];
      if (next == 0 || next == t0) break;
      const int e = s.adjloc[cross];
      cur = next;
      corner = m->next3[e + 1];
      const double dc = simplex_dist2(b, cur, p);
      if (dc < d) d = dc, best = cur;
    }
    // Descent through the neighbours while one is closer.
    for (int steps = 0; steps < b->ncs; ++steps) {
      bool moved = false;
      for (int k = 0; k < 3 && !moved; ++k) {
        const int t = b->csimplices[best].adj[k];
        if (t == 0) continue;
        const double dt = simplex_dist2(b, t, p);
        if (d > 1.00001 * dt) d = dt, best = t, moved = true;
      }
      if (!moved) break;
    }
  }
  // A decimation's result beyond the tolerance, or a point with no vertex
  // of the first copy near it: the whole first copy, up to the first
  // triangle that brings it under.
  if (best == 0 || (w->smooth == 0 && m->dbx > 0 && !(166 * std::sqrt(d) / m->dbx <= T))) {
    for (int t = 1; t <= b->ncs; ++t) {
      d = std::min(d, simplex_dist2(b, t, p));
      if (166 * std::sqrt(d) / m->dbx < T) break;
    }
  }
  return d < 1e300 ? d : 0;
}

}  // namespace

void pdk_free_encoding(pdk_encoded_mesh *e) {
  quorvane_free(e->cvertices);
  quorvane_free(e->csimplices);
  *e = pdk_encoded_mesh{};
}

void pdk_encode_mesh(pondrake_mesh *m, pondrake_work *w, pdk_encoded_mesh *e, int mode) {
  const double start = pdk_now(w);
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< MESH ENCODING >>>>>>>>>>\n");
  pdk_free_encoding(e);
  int ncv = 0;
  for (int i = 1; i <= m->nv; ++i)
    if (m->vx[i].ball != 0) m->vx[i].num = ++ncv;
  if (!pdk_allocate(m, w, e->cvertices, ncv, "cvertices")) return;
  const auto encoded = [&](const pdk_simplex &s) {
    return s.state != 0 && m->vx[s.v[0]].ball != 0 && m->vx[s.v[1]].ball != 0 && m->vx[s.v[2]].ball != 0;
  };
  // The simplices' temporary numbers live in `aux`, so a failure below
  // leaves their states as they were.
  int ncs = 0;
  m->sx[0].aux = 0;
  for (int j = 1; j <= m->ns; ++j) m->sx[j].aux = encoded(m->sx[j]) ? ++ncs : 0;
  if (!pdk_allocate(m, w, e->csimplices, ncs, "csimplices")) return;
  e->ncv = ncv;
  e->ncs = ncs;
  for (int i = 1; i <= m->nv; ++i) {
    const pdk_vertex &v = m->vx[i];
    if (v.ball == 0) continue;
    pdk_cvertex &c = e->cvertices[v.num];
    for (int d = 0; d < 3; ++d) c.c[d] = v.c[d];
    c.ball = v.ball > 0 && v.ball <= m->ns ? m->sx[v.ball].aux : 0;
  }
  for (int j = 1; j <= m->ns; ++j) {
    const pdk_simplex &s = m->sx[j];
    if (s.aux == 0) continue;
    pdk_csimplex &c = e->csimplices[s.aux];
    for (int k = 0; k < 3; ++k) {
      c.v[k] = m->vx[s.v[k]].num;
      c.adj[k] = m->sx[s.adj[k]].aux;
      c.adjloc[k] = s.adjloc[k];
    }
  }
  std::int32_t *grid = mode == 1 ? m->grid1 : m->grid2;
  if (grid) {
    std::fill(grid, grid + kPdkGridCells, 0);
    for (int i = 1; i <= ncv; ++i) {
      pdk_cvertex &c = e->cvertices[i];
      const int cell = cell_of(cell_index(c.c[0], m->bbox[0], m), cell_index(c.c[1], m->bbox[1], m),
                               cell_index(c.c[2], m->bbox[2], m));
      c.cnext = grid[cell];
      grid[cell] = i;
    }
  }
  e->complete = 1;
  m->t_comparison += pdk_now(w) - start;
}

int pdk_nearest_vertex(const pondrake_mesh *m, const pdk_encoded_mesh *b, const double P[3], const double Q[3],
                       double *d2) {
  double best2 = m->dbx * m->dbx;
  int best = 0;
  const auto index = [&](double q) {
    const double t = m->cell > 0 ? q / m->cell : 0;
    if (!(t > 0)) return 0;
    return t >= kSide - 1 ? kSide - 1 : static_cast<int>(t);
  };
  const int cx = index(Q[0]), cy = index(Q[1]), cz = index(Q[2]);
  const vec3 p = vec3::of(P);
  bool found = false;
  const auto visit = [&](int ix, int iy, int iz) {
    for (int i = m->grid1[cell_of(ix, iy, iz)]; i != 0; i = b->cvertices[i].cnext) {
      if (i < 1 || i > b->ncv) break;  // a cell of another copy
      found = true;
      const double d = qv::dist2(p, cpoint(b, i));
      if (d < best2) best2 = d, best = i;
    }
  };
  visit(cx, cy, cz);
  int last = found ? 1 : kSide;
  for (int r = 1; r <= last && r <= kSide; ++r) {
    const bool before = found;
    const int x0 = std::max(cx - r, 0), x1 = std::min(cx + r, kSide - 1);
    const int y0 = std::max(cy - r, 0), y1 = std::min(cy + r, kSide - 1);
    const int z0 = std::max(cz - r, 0), z1 = std::min(cz + r, kSide - 1);
    for (int z : {cz - r, cz + r})
      if (z >= 0 && z < kSide)
        for (int y = y0; y <= y1; ++y)
          for (int x = x0; x <= x1; ++x) visit(x, y, z);
    for (int y : {cy - r, cy + r})
      if (y >= 0 && y < kSide)
        for (int z = z0; z <= z1; ++z)
          for (int x = x0; x <= x1; ++x) visit(x, y, z);
    for (int x : {cx - r, cx + r})
      if (x >= 0 && x < kSide)
        for (int z = z0; z <= z1; ++z)
          for (int y = y0; y <= y1; ++y) visit(x, y, z);
    if (!before && found) last = r + 1;  // one more shell after the first hit
  }
  *d2 = best2;
  return best;
}

void pdk_compare_meshes(pondrake_mesh *m, pondrake_work *w, pdk_encoded_mesh *b, pdk_encoded_mesh *a) {
  // An encoding that failed leaves nothing to compare.
  if (!b->complete || !a->complete || !m->grid1) return;
  const double start = pdk_now(w);
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< MESHES COMPARISON >>>>>>>>>>\n");
  const double T = 50.0 * w->NDEV * w->HDF;
  for (int i = 1; i <= a->ncv; ++i) a->cvertices[i].dist = search(m, w, b, cpoint(a, i), T);
  for (int t = 1; t <= a->ncs; ++t) {
    const pdk_csimplex &s = a->csimplices[t];
    const vec3 g = (cpoint(a, s.v[0]) + cpoint(a, s.v[1]) + cpoint(a, s.v[2])) / 3;
    const double d = search(m, w, b, g, T);
    for (int k = 0; k < 3; ++k) a->cvertices[s.v[k]].dist = std::max(a->cvertices[s.v[k]].dist, d);
  }
  int classes[10] = {}, violated = 0, worst = 0;
  double largest = 0, sum = 0;
  for (int i = 1; i <= a->ncv; ++i) {
    double &D = a->cvertices[i].dist;
    D = m->dbx > 0 ? 100 * std::sqrt(D) / m->dbx : 0;
    if (D >= T) {
      ++violated;
      if (D > T && w->verb > 1.2) pdk_log(w, "            warning --> violated distance (%d) = %lf\n", i, D);
    } else {
      ++classes[std::clamp(static_cast<int>(10 * D / T), 0, 9)];
    }
    if (worst == 0 || D > largest) largest = D, worst = i;
    sum += D;
  }
  if (w->verb > 0.5) {
    pdk_log(w, "   ***** distance histogram *****\n");
    pdk_log(w, "     distance max     --> %lf  %d\n", largest, worst);
    pdk_log(w, "     distance average --> %lf\n", a->ncv > 0 ? sum / a->ncv : 0.0);
    for (int c = 1; c <= 10; ++c) {
      pdk_log(w, "    %6.2f <= DIS < %6.2f --> %10d    %6.3f   ", (c - 1) * T / 10, c * T / 10, classes[c - 1],
              pdk_percent(classes[c - 1], a->ncv));
      pdk_log_bar(w, classes[c - 1], a->ncv);
    }
    pdk_log(w, "    %6.2f <= DIS          --> %10d    %6.3f   ", T, violated, pdk_percent(violated, a->ncv));
    pdk_log_bar(w, violated, a->ncv);
  }
  m->t_comparison += pdk_now(w) - start;
  // The distance file belongs to the standalone mode's outputs.
  if (w->file_mode != 1) return;
  const double file_start = pdk_now(w);
  if (!pdk_output_name(w, ".BB", false)) return;
  if (w->verb > 0.3) pdk_log(w, "   ***** write comparison mesh BB -- %s *****\n", w->path);
  std::FILE *f = pdk_open_output(w);
  if (!f) return;
  std::fprintf(f, "3 1 1 %d 2\n", a->ncv);
  for (int i = 1; i <= a->ncv; ++i) std::fprintf(f, "%lf\n", a->cvertices[i].dist);
  std::fclose(f);
  m->t_writing += pdk_now(w) - file_start;
}
