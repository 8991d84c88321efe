// The smoothing mode: instead of decimating, every vertex moves toward the
// mean of its neighbours (a ridge vertex toward the middle of its two
// ridge neighbours), a shrinking step followed by an inflating one, the
// connectivity kept.

#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

using qv::vec3;

struct s_vertex {
  double c[3];
};

vec3 at(const pondrake_mesh *m, int v) { return vec3::of(m->vx[v].c); }

// The next vertex after v in simplex s.
int next_of(const pondrake_mesh *m, int s, int v) {
  const int c = pdk_corner_of(m, s, v);
  return m->sx[s].v[m->next3[c + 1]];
}

// The target of vertex v, or false when its fan does not allow one (an
// open fan, or a ridge vertex without a second ridge edge): then it stays.
bool target(const pondrake_mesh *m, int v, vec3 *g) {
  const int s0 = m->vx[v].ball;
  const pdk_vertex &x = m->vx[v];
  if (x.type == 0) {
    vec3 sum = at(m, next_of(m, s0, v));
    int n = 1;
    pdk_turn t = pdk_turn_start(m, v, s0);
    while (pdk_turn_next(&t)) {
      sum = sum + at(m, m->sx[t.simplex].v[m->next3[t.entered_edge + 2]]);
      ++n;
    }
    if (t.at_free_edge || t.steps > m->ns) return false;
    *g = sum / n;
    return true;
  }
  if (x.type == 2) {
    const int a = next_of(m, s0, v);
    // The ball simplex's edge between v and the vertex before it first,
    // then the edges crossed turning round v.
    const int c = pdk_corner_of(m, s0, v);
    int b = 0;
    if (m->sx[s0].etag[m->next3[c + 1]] != 0) {
      b = m->sx[s0].v[m->next3[c + 2]];
    } else {
      pdk_turn t = pdk_turn_start(m, v, s0);
      while (b == 0 && pdk_turn_next(&t)) {
        const pdk_simplex &y = m->sx[t.simplex];
        const int exit = m->next3[t.corner + 1];
        if (y.etag[exit] != 0) b = y.v[m->next3[t.corner + 2]];
      }
    }
    if (b == 0 || b == a) return false;
    *g = (at(m, a) + at(m, b)) / 2;
    return true;
  }
  vec3 sum{};
  int n = 0;
  for (int s = 1; s <= m->ns; ++s) {
    const int c = pdk_corner_of(m, s, v);
    if (c < 0) continue;
    sum = sum + at(m, m->sx[s].v[m->next3[c + 1]]) + at(m, m->sx[s].v[m->next3[c + 2]]);
    n += 2;
  }
  if (n == 0) return false;
  *g = sum / n;
  return true;
}

}  // namespace

double pdk_smooth_step(pondrake_mesh *m, pondrake_work *, double *svertices, double factor) {
  auto *sv = reinterpret_cast<s_vertex *>(svertices);
  double sum = 0;
  int used = 0;
  for (int v = 1; v <= m->nv; ++v) {
    if (m->vx[v].ball == 0) continue;
    ++used;
    const vec3 p = at(m, v);
    vec3 g = p;
    if (!target(m, v, &g)) g = p;
    const vec3 d = g - p;
    (p + d * factor).store(sv[v].c);
    sum += factor * qv::norm(d);
  }
  for (int v = 1; v <= m->nv; ++v)
    if (m->vx[v].ball != 0)
      for (int d = 0; d < 3; ++d) m->vx[v].c[d] = sv[v].c[d];
  // No vertex, or a mesh of no extent: no move.
  return used > 0 && m->dbx > 0 ? 100 * sum / (used * m->dbx) : 0;
}

void pdk_smooth(pondrake_mesh *m, pondrake_work *w) {
  const double start = pdk_now(w);
  if (w->verb > 0.3) pdk_log(w, "   ***** Smoothing (CFM = %lf  --  CFN = %lf) *****\n", w->CFM, w->CFN);
  const long long bytes = 24 * (m->nv + 1LL);
  auto *sv = qv::alloc_array<s_vertex>(m->nv + 1LL);
  if (!sv) {
    pdk_fail(w, 2, __LINE__, "     error --> not enough memory for %d s-vertices (%lld bytes)\n", m->nv, bytes);
    return;
  }
  if (w->verb > 0.5) pdk_log(w, "       %lld bytes allocated for %d s-vertices\n", bytes, m->nv);
  double sum = 0;
  for (int i = 1; i <= w->SMV; ++i) {
    sum += pdk_smooth_step(m, w, sv[0].c, w->CFM) + pdk_smooth_step(m, w, sv[0].c, w->CFN);
    if (i % 10 == 0) {
      if (w->verb > 0.5) pdk_log(w, "     iteration %3d --> %lf\n", i, sum / 10);
      sum = 0;
    }
  }
  quorvane_free(sv);
  m->t_optimization += pdk_now(w) - start;
}
