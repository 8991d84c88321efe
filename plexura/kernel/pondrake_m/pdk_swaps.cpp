// The decimation tool's edge swaps: the criterion (nearly coplanar pair,
// deviation within the tolerance, new simplices close to the corner
// normals and better shaped), the passes over the whole mesh and the local
// swaps around what a vertex removal created.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

using qv::vec3;

constexpr double kCoplanar = 0.999961923;  // about half a degree
// How far a new normal's cosine may fall below the gap stored with a corner normal.
constexpr double kGapSlack = 0.025;

vec3 at(const pondrake_mesh *m, int v) { return vec3::of(m->vx[v].c); }

// The squared plain length of (a, b), as the host's size field measures it
// (or directly without a host).
double plain_length2(const pondrake_mesh *m, const pondrake_work *w, xow *host, int a, int b) {
  const pdk_vertex &x = m->vx[a], &y = m->vx[b];
  double len2 = qv::dist2(vec3::of(x.c), vec3::of(y.c));
  if (w->sized_length2 && host) w->sized_length2(host, x.c, y.c, &x.h, &y.h, &len2);
  return len2;
}

// With a gap of 0.9, a cosine of 0.88 passes (0.905) and 0.87 does not (0.895). The caller must
// first check that the mesh has normals.
bool gap_holds(const pondrake_mesh *m, int g, const double n[3]) {
  const pdk_normal &r = m->gy[g];
  return !(r.gap > qv::dot(vec3::of(r.n), vec3::of(n)) + kGapSlack);
}

// Swaps edge k of s when the criterion accepts and the new diagonal can be
// claimed; the states are the caller's.
bool try_swap(pondrake_mesh *m, pondrake_work *w, xow *host, int s, int k, double tol, int *other) {
  pdk_simplex &x = m->sx[s];
  // Tagged edges (ridges and fixed ones) stay, and a free edge has no second simplex to swap with.
  if (x.etag[k] != 0 || x.adj[k] == 0) return false;
  double ns[3], nt[3], qs, qt, ds, dt;
  if (!pdk_swap_criterion(m, w, s, k, ns, nt, tol, &qs, &qt, &ds, &dt, host)) return false;
  const int t = x.adj[k];
  const int p0 = x.v[k], p1 = x.v[m->next3[k + 1]], p2 = x.v[m->next3[k + 2]], q = m->sx[t].v[x.adjloc[k]];
  // Claimed before anything is changed, so a refusal leaves both mesh and edge table as they were.
  // Swapping onto a diagonal that is already an edge would give two edges between the same
  // vertices.
  const int claimed = pdk_edge_claim(m, w, p0, q);
  if (claimed != 0) return false;
  pdk_edge_remove(m, p1, p2);
  // Callers use the states as marks, so they are put back whatever pdk_swap_edge does to them.
  const int state_s = x.state, state_t = m->sx[t].state;
  pdk_swap_edge(m, w, s, k, ns, nt, qs, qt, ds, dt, 0);
  x.state = state_s;
  m->sx[t].state = state_t;
  *other = t;
  return true;
}

}  // namespace

// Judges replacing edge (p1, p2) by (p0, q): ns and qs belong to the new simplex (p0, p1, q), nt
// and qt to (p0, q, p2). Edge k must have a neighbour. The results are complete only when it
// returns 1, as a rejection can come before they are all set.
int pdk_swap_criterion(pondrake_mesh *m, pondrake_work *w, int s, int k, double ns[3], double nt[3], double tol,
                       double *qs, double *qt, double *ds, double *dt, xow *host) {
  const pdk_simplex &x = m->sx[s];
  const int t = x.adj[k];
  const pdk_simplex &y = m->sx[t];
  const int p0 = x.v[k], p1 = x.v[m->next3[k + 1]], p2 = x.v[m->next3[k + 2]];
  const int jq = x.adjloc[k], q = y.v[jq];
  const int g0 = x.nrm[k], g1 = x.nrm[m->next3[k + 1]], g2 = x.nrm[m->next3[k + 2]], gq = y.nrm[jq];
  if (w->ondrel > 1 && w->edgesizemax != kPdkUnset && plain_length2(m, w, host, p0, q) > m->lmax2) return 0;
  if (qv::dot(vec3::of(x.n), vec3::of(y.n)) < kCoplanar) return 0;
  double as, at_;
  const double *c0 = m->vx[p0].c, *c1 = m->vx[p1].c, *c2 = m->vx[p2].c, *cq = m->vx[q].c;
  if (!pdk_triangle_normal(m, w, c0, c1, cq, ns, &as) || !pdk_triangle_normal(m, w, c0, cq, c2, nt, &at_)) return 0;
  // Deviations are relative to the mesh's extent; 1 avoids dividing by zero when it has none.
  const double diagonal = m->dbx > 0 ? m->dbx : 1;
  *ds = std::fabs(qv::dot(at(m, p2) - at(m, q), vec3::of(ns))) / diagonal;
  // The new distance is added to the deviation already recorded, so error cannot build up unseen
  // over many swaps: with tol 0.01, a recorded 0.008 and a new 0.003 are rejected.
  if (*ds + x.dev > tol) return 0;
  *dt = std::fabs(qv::dot(at(m, p1) - at(m, p0), vec3::of(nt))) / diagonal;
  if (*dt + y.dev > tol) return 0;
  if (m->gy) {
    if (!gap_holds(m, g0, ns) || !gap_holds(m, g1, ns) || !gap_holds(m, gq, ns)) return 0;
    if (!gap_holds(m, g0, nt) || !gap_holds(m, gq, nt) || !gap_holds(m, g2, nt)) return 0;
  }
  // The area fields are compared with shape qualities here. Both new simplices must beat the worse
  // old one by 1 percent: old values 0.5 and 0.8 require 0.505 from each.
  const double qmin = 1.01 * std::min(x.area, y.area);
  *qs = pdk_shape_quality(m, w, c0, c1, cq, as);
  if (*qs < qmin) return 0;
  *qt = pdk_shape_quality(m, w, c0, cq, c2, at_);
  return *qt >= qmin ? 1 : 0;
}

int pdk_swap_pass(pondrake_mesh *m, pondrake_work *w, xow *host, double tol) {
  int total = 0, previous = 0;
  for (int p = 1;; ++p) {
    const int mark = p + 1;
    int swaps = 0;
    for (int s = 1; s <= m->ns; ++s) {
      pdk_simplex &x = m->sx[s];
      if (x.state == 0) continue;
      // A swap in pass p sets state p + 1, so after the first pass only simplices changed in the
      // previous or current pass are tried. Their own edges include those shared with unchanged
      // neighbours.
      if (x.state < p) {
        if (x.state != mark) x.state = 1;
        continue;
      }
      bool swapped = false;
      for (int k = 0; k < 3 && !swapped; ++k) {
        int t = 0;
        if (!try_swap(m, w, host, s, k, tol, &t)) continue;
        m->sx[s].state = m->sx[t].state = mark;
        swapped = true;
      }
      if (swapped) {
        ++swaps;
      } else if (x.state != mark) {
        x.state = 1;
      }
    }
    total += swaps;
    // From the second pass on, the number of swaps must keep falling: 120, 40, 40 stops after the
    // third. This rules out an endless exchange.
    if (swaps == 0 || (p > 1 && swaps >= previous)) return total;
    previous = swaps;
  }
}

bool pdk_stack_reserve(pondrake_mesh *m, pondrake_work *w, int entries) {
  if (entries <= m->stack_capacity) return true;
  // Doubling keeps repeated pushes cheap; a larger request is met exactly, so 200 entries asked of
  // a capacity of 64 give 200.
  const int grown = std::max({64, m->stack_capacity * 2, entries});
  auto *bigger = qv::realloc_array(m->stack, grown);
  if (!bigger) {
    pdk_fail(w, 2, __LINE__, "     error --> not enough memory for the simplex stack (%d entries)\n", grown);
    return false;
  }
  m->stack = bigger;
  m->stack_capacity = grown;
  return true;
}

bool pdk_stack_push(pondrake_mesh *m, pondrake_work *w, int s) {
  // top is the index of the last entry, -1 when empty, so the stack holds top + 2 entries after
  // the push.
  if (!pdk_stack_reserve(m, w, m->top + 2)) return false;
  m->stack[++m->top] = s;
  return true;
}

int pdk_swap_around(pondrake_mesh *m, pondrake_work *w, int mark, xow *host, double tol) {
  int total = 0;
  // Starting at 11 forces the first round; another follows only after more than 10 swaps.
  for (int last = 11; last > 10;) {
    last = 0;
    if (m->top < 0) break;
    // Neighbours pushed during a round lie above its starting point and wait for the next one.
    // Entries already on the stack should carry mark, which is what keeps a simplex from being
    // pushed twice.
    for (int e = m->top; e >= 0; --e) {
      const int s = m->stack[e];
      for (int k = 0; k < 3; ++k) {
        int t = 0;
        if (!try_swap(m, w, host, s, k, tol, &t)) continue;
        ++last;
        if (m->sx[t].state != mark) {
          // The swap is already made at this point, so it is included in the count returned.
          if (!pdk_stack_push(m, w, t)) return total + last;
          m->sx[t].state = mark;
        }
        break;
      }
    }
    total += last;
  }
  return total;
}
