// The decimation tool's vertex removal passes: which vertices a pass
// tries and onto which neighbour, the valence 3 and 4 sweep after the
// decimation levels and the closing valence-3 sweep.

#include <cmath>

#include "common/numerics/vec.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

using qv::vec3;

vec3 at(const pondrake_mesh *m, int v) { return vec3::of(m->vx[v].c); }

bool removable(const pondrake_mesh *m, int v) {
  const pdk_vertex &x = m->vx[v];
  if (x.ball == 0 || x.fix != 0) return false;
  return !(m->tg.nv > 0 && m->tg.v && v <= m->tg.nv && m->tg.v[v].tag < 0);
}

// The vertex after v in simplex s.
int next_of(const pondrake_mesh *m, int s, int v) { return m->sx[s].v[m->next3[pdk_corner_of(m, s, v) + 1]]; }

// Simplices round v from its ball when the fan closes; 0 when it does not
// (or v's ball is its own first neighbour).
int closed_valence(const pondrake_mesh *m, int v) {
  const int s = m->vx[v].ball;
  pdk_turn t = pdk_turn_start(m, v, s);
  if (t.corner < 0 || m->sx[s].adj[m->next3[t.corner + 1]] == s) return 0;
  int count = 1;
  while (pdk_turn_next(&t)) ++count;
  return t.at_free_edge || t.steps > m->ns ? 0 : count;
}

// A vertex of valence 3 whose link triangle is already a simplex (a
// tetrahedron's corner): removing it would fold the surface onto itself.
bool link_face_exists(const pondrake_mesh *m, int v) {
  const int s = m->vx[v].ball, c = pdk_corner_of(m, s, v);
  const pdk_simplex &x = m->sx[s];
  const int side = m->next3[c + 1];  // towards the third link vertex
  if (x.adj[c] == 0 || x.adj[side] == 0) return false;
  const int far = m->sx[x.adj[c]].v[x.adjloc[c]], third = m->sx[x.adj[side]].v[x.adjloc[side]];
  return far == third;
}

// A vertex the valence-3 removal may take.
bool removable_3(const pondrake_mesh *m, int v) { return closed_valence(m, v) == 3 && !link_face_exists(m, v); }

// One candidate of a pass: the collapse of v onto the next vertex of s,
// tried when the pass's conditions for its length hold; stamps its target.
bool try_candidate(pondrake_mesh *m, pondrake_work *w, int i, int v, int s, double s2, xow *host, double b,
                   double hmax2) {
  const int a = next_of(m, s, v);
  const double d2 = qv::dist2(at(m, a), at(m, v));
  if (d2 == 0) return pdk_collapse_vertex(m, w, s, v, 0, host, b, hmax2) == 1;
  const int mode = d2 < 0.05 * s2 ? 2 : 1;
  bool tried;
  // A vertex without a size (the caller's run had no size map) is judged
  // by its fan's mean length, as at level 1.
  if (w->ondrel > 1 && pdk_has_size(m->vx[v]))
    tried = d2 < 0.5 * m->vx[v].h * m->vx[v].h;
  else if (w->ondrel >= 1)
    tried = d2 < s2;
  else
    tried = d2 < hmax2 && m->vx[a].num != i;
  if (!tried || pdk_collapse_vertex(m, w, s, v, mode, host, b, hmax2) != 1) return false;
  m->vx[a].num = i;
  return true;
}

}  // namespace

int pdk_removal_pass(pondrake_mesh *m, pondrake_work *w, int i, xow *host, double b) {
  const double start = pdk_now(w);
  const double hmax2 = w->hmax * w->hmax;
  int removed = 0;
  for (int v = 1; v <= m->nv && w->status == 0; ++v) {
    pdk_vertex &x = m->vx[v];
    if (!removable(m, v) || x.mod == 0 || (x.type != 0 && x.type != 2)) continue;
    const int t = x.ball;
    const int cv = pdk_corner_of(m, t, v);
    if (cv < 0) continue;
    bool done = false;
    if (x.type == 0) {
      double sum = 0;
      int count = 0;
      pdk_turn turn = pdk_turn_start(m, v, t);
      do {
        sum += qv::dist(at(m, v), at(m, next_of(m, turn.simplex, v)));
        ++count;
      } while (pdk_turn_next(&turn));
      const double l = sum / count, s2 = l * l / 4;
      turn = pdk_turn_start(m, v, t);
      do {
        done = try_candidate(m, w, i, v, turn.simplex, s2, host, b, hmax2);
      } while (!done && pdk_turn_next(&turn));
    } else {
      // Along the ridge: the first tagged edge met turning from t away from
      // (V, A) ends at B.
      const int a = m->sx[t].v[m->next3[cv + 1]];
      int cur = t, c = cv, bv = 0;
      for (int steps = 0; steps <= m->ns && bv == 0; ++steps) {
        const pdk_simplex &y = m->sx[cur];
        const int cross = m->next3[c + 1];
        if (y.etag[cross] != 0) {
          bv = y.v[m->next3[c + 2]];
          break;
        }
        if (y.adj[cross] == 0 || y.adj[cross] == t) break;
        const int e = y.adjloc[cross];
        cur = y.adj[cross];
        c = m->next3[e + 1];
      }
      if (bv != 0) {
        const double r = (qv::dist(at(m, bv), at(m, v)) + qv::dist(at(m, a), at(m, v))) / 4;
        done = try_candidate(m, w, i, v, t, r * r, host, b, hmax2);
      }
    }
    if (done)
      ++removed;
    else
      x.mod = 0;
  }
  m->t_removal += pdk_now(w) - start;
  return removed;
}

int pdk_removal_passes(pondrake_mesh *m, pondrake_work *w, xow *host, double b) {
  int total = 0;
  for (int i = 1;; ++i) {
    const int r = pdk_removal_pass(m, w, i, host, b);
    if (r == 0 || w->status != 0) return total + r;
    total += r;
  }
}

int pdk_remove_low_valence_vertices(pondrake_mesh *m, pondrake_work *w, xow *host) {
  const double start = pdk_now(w);
  const double b = w->NDEV * w->HDF, hmax2 = w->hmax * w->hmax;
  int total = 0;
  for (int swept = 1; swept != 0 && w->status == 0;) {
    swept = 0;
    for (int v = 1; v <= m->nv; ++v) {
      if (!removable(m, v) || m->vx[v].type != 0) continue;
      const int valence = closed_valence(m, v);
      if (valence == 3) {
        if (link_face_exists(m, v)) continue;
        pdk_remove_3_vertex(m, w, v);
        ++swept;
      } else if (valence == 4) {
        pdk_turn turn = pdk_turn_start(m, v, m->vx[v].ball);
        bool done = false;
        do {
          done = pdk_collapse_vertex(m, w, turn.simplex, v, 1, host, b, hmax2) == 1;
        } while (!done && pdk_turn_next(&turn));
        swept += done;
      }
    }
    total += swept;
  }
  m->t_removal += pdk_now(w) - start;
  return total;
}

int pdk_remove_3_vertices(pondrake_mesh *m, pondrake_work *w) {
  const double start = pdk_now(w);
  int total = 0;
  for (int swept = 1; swept != 0;) {
    swept = 0;
    for (int v = 1; v <= m->nv; ++v) {
      const pdk_vertex &x = m->vx[v];
      if (x.ball == 0 || x.type != 0 || x.fix != 0 || !removable_3(m, v)) continue;
      pdk_remove_3_vertex(m, w, v);
      ++swept;
    }
    total += swept;
  }
  m->t_removal += pdk_now(w) - start;
  return total;
}
