// The decimation tool's null-surface elimination: swaps that unfold null
// simplices, removal of free vertices of valence 3 beside a zero-length
// edge, and collapse of every edge whose ends coincide. No vertex moves.

#include <cmath>

#include "common/numerics/vec.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

using qv::vec3;

constexpr double kNull = 0.01;

vec3 at(const pondrake_mesh *m, int v) { return vec3::of(m->vx[v].c); }

bool coincide(const pondrake_mesh *m, int a, int b) { return qv::dist2(at(m, a), at(m, b)) <= 0; }

// Collapses the zero-length edge from w (corner k of s) to E, removing w;
// false when refused.
bool collapse(pondrake_mesh *m, pondrake_work *w, int s, int k, int *mark) {
  pdk_simplex *sx = m->sx;
  const std::int32_t *next3 = m->next3;
  const int vw = sx[s].v[k], e = sx[s].v[next3[k + 1]], x = sx[s].v[next3[k + 2]];
  const int ke = next3[k + 1];  // E's corner in s
  const int p = sx[s].adj[next3[k + 2]];
  static thread_local pdk_walked fan[kPdkFanRoom];
  int count = 0;
  // The walk from s across (X, w): round to p for an interior edge; for a
  // free one, on while the edges crossed are untagged.
  pdk_turn t = pdk_turn_start(m, vw, s);
  bool tagged_seen = false;
  while (pdk_turn_next(&t)) {
    if (p != 0 && t.simplex == p) break;
    if (p == 0 && count > 0 && t.tagged) break;
    if (count == kPdkFanRoom) return false;
    pdk_walked &f = fan[count++];
    tagged_seen = tagged_seen || t.tagged;
    f = pdk_walked{t.simplex, t.corner, t.entered_edge, tagged_seen, {0, 0, 0}, 0, 0};
    pdk_future_shape(m, w, &f, e);
  }
  // An interior edge whose walk does not come round to p (an open fan, or p
  // next to s across (X, w)) is refused; so is a free edge whose walk stops
  // at a ridge, since w would stay in the simplices beyond it.
  if (p != 0 ? (t.simplex != p || count == 0) : !t.at_free_edge) return false;
  // Through exactly one simplex (w the corner of a tetrahedron), the one
  // left would be a simplex already: the surface would fold onto itself.
  if (p != 0 && count == 1) {
    const pdk_walked &f = fan[0];
    const int link = m->next3[f.entry + 1];
    const int across = sx[f.simplex].adj[link];
    if (across != 0 && sx[across].v[sx[f.simplex].adjloc[link]] == e) return false;
  }
  // Edges (E, far vertex) must not exist yet; the last walked simplex's
  // far vertex is p's third vertex when the edge is interior.
  for (int i = 0; i < count; ++i) {
    if (p != 0 && i == count - 1) continue;
    const pdk_walked &f = fan[i];
    if (pdk_edge_find(m, e, sx[f.simplex].v[f.entry]) != 0) return false;
  }
  if (!pdk_reserve_rewrites(m, w, count)) return false;
  const int stamp = (*mark)++;
  m->top = -1;
  const int across_ex = sx[s].adj[k];  // across (E, X)
  const int across_ex_loc = sx[s].adjloc[k];
  const int normal_s = sx[s].nrm[ke];
  sx[s].state = 0;
  if (p == 0) {
    if (count > 0) {
      pdk_glue(m, fan[0].simplex, fan[0].entry, across_ex, across_ex_loc, sx[s].etag[k]);
      for (int i = 0; i < count; ++i)
        if (!pdk_rewrite_walked(m, w, fan[i], vw, e, normal_s, stamp)) return true;
    } else if (across_ex != 0) {
      sx[across_ex].adj[across_ex_loc] = 0;
      sx[across_ex].etag[across_ex_loc] = 1;
      pdk_edge_remove(m, vw, x);
    }
    pdk_edge_remove(m, e, vw);
    m->vx[vw].ball = 0;
    const int live = count > 0 ? fan[0].simplex : across_ex;
    pdk_rehome(m, e, s, s, live);
    pdk_rehome(m, x, s, s, live);
    return true;
  }
  // Interior edge: s and p go, the fan closes over E.
  const int cwp = pdk_corner_of(m, p, vw);
  const int fp = sx[p].v[next3[cwp + 2]] == e ? sx[p].v[next3[cwp + 1]] : sx[p].v[next3[cwp + 2]];
  const int cep = pdk_corner_of(m, p, e);
  const int normal_p = sx[p].nrm[cep];
  const int across_p = sx[p].adj[cwp], across_p_loc = sx[p].adjloc[cwp];
  sx[p].state = 0;
  const pdk_walked &last = fan[count - 1];
  const int last_exit = next3[last.corner + 1];
  pdk_glue(m, fan[0].simplex, fan[0].entry, across_ex, across_ex_loc, sx[s].etag[k]);
  pdk_glue(m, last.simplex, last_exit, across_p, across_p_loc, sx[p].etag[cwp]);
  for (int i = 0; i < count; ++i)
    if (!pdk_rewrite_walked(m, w, fan[i], vw, e, fan[i].after_tag ? normal_p : normal_s, stamp)) return true;
  pdk_edge_remove(m, vw, e);
  pdk_edge_remove(m, vw, fp);
  m->vx[vw].ball = 0;
  pdk_rehome(m, e, s, p, fan[0].simplex);
  pdk_rehome(m, x, s, p, fan[0].simplex);
  pdk_rehome(m, fp, s, p, last.simplex);
  return true;
}

}  // namespace

int pdk_null_swap_criterion(pondrake_mesh *m, pondrake_work *w, int s, int k, double ns[3], double nt[3], double *qs,
                            double *qt) {
  const pdk_simplex &x = m->sx[s];
  const int t = x.adj[k];
  const pdk_simplex &y = m->sx[t];
  const int p0 = x.v[k], p1 = x.v[m->next3[k + 1]], p2 = x.v[m->next3[k + 2]], q = y.v[x.adjloc[k]];
  const double *c0 = m->vx[p0].c, *c1 = m->vx[p1].c, *c2 = m->vx[p2].c, *cq = m->vx[q].c;
  double as = 0, at_ = 0;
  if (!pdk_triangle_normal(m, w, c0, c1, cq, ns, &as) || !pdk_triangle_normal(m, w, c0, cq, c2, nt, &at_)) return 0;
  const double qmin = 1.01 * std::fmin(x.area, y.area);
  const vec3 u = qv::normalized(at(m, p1) - at(m, p0)), v = qv::normalized(at(m, p2) - at(m, p0));
  if (!(qv::dot(u, v) < 0)) return 0;
  *qs = pdk_shape_quality(m, w, c0, c1, cq, as);
  if (*qs == 0 || !(*qs > qmin)) return 0;
  *qt = pdk_shape_quality(m, w, c0, cq, c2, at_);
  return *qt != 0 && *qt > qmin ? 1 : 0;
}

int pdk_swap_null_simplices(pondrake_mesh *m, pondrake_work *w) {
  int total = 0, previous = 0;
  for (int pass = 1;; ++pass) {
    const int mark = pass + 1;
    int swaps = 0;
    for (int s = 1; s <= m->ns; ++s) {
      pdk_simplex &x = m->sx[s];
      if (x.state == 0 || x.area > kNull) continue;
      bool swapped = false;
      for (int k = 0; k < 3 && x.state >= pass && !swapped; ++k) {
        if (x.etag[k] != 0 || x.adj[k] == 0) continue;
        double ns[3], nt[3], qs = 0, qt = 0;
        if (!pdk_null_swap_criterion(m, w, s, k, ns, nt, &qs, &qt)) continue;
        const int t = x.adj[k];
        const int p0 = x.v[k], q = m->sx[t].v[x.adjloc[k]];
        const int claimed = pdk_edge_claim(m, w, p0, q);
        if (claimed < 0) return total + swaps;
        if (claimed == 1) continue;
        pdk_edge_remove(m, x.v[m->next3[k + 1]], x.v[m->next3[k + 2]]);
        pdk_swap_edge(m, w, s, k, ns, nt, qs, qt, 0, 0, mark);
        ++swaps;
        swapped = true;
      }
      if (!swapped && x.state != mark) x.state = 1;
    }
    total += swaps;
    if (swaps == 0 || (pass > 1 && swaps >= previous)) return total;
    previous = swaps;
  }
}

void pdk_remove_null_3_vertices(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0.3) pdk_log(w, "   ***** null 3-vertices elimination *****\n");
  for (;;) {
    int removed = 0;
    for (int j = 1; j <= m->nv; ++j) {
      const pdk_vertex &v = m->vx[j];
      if (v.ball == 0 || v.type != 0) continue;
      const int s = v.ball;
      pdk_turn t = pdk_turn_start(m, j, s);
      if (t.corner < 0 || m->sx[s].adj[m->next3[t.corner + 1]] == s) continue;
      int fan[3] = {s, 0, 0}, count = 1;
      bool closed = true;
      while (pdk_turn_next(&t)) {
        if (count == 3) {
          closed = false;
          break;
        }
        fan[count++] = t.simplex;
      }
      if (!closed || count != 3 || t.at_free_edge) continue;
      bool zero_edge = false;
      for (int f : fan) {
        const int c = pdk_corner_of(m, f, j);
        zero_edge = zero_edge || coincide(m, m->sx[f].v[m->next3[c + 1]], m->sx[f].v[m->next3[c + 2]]);
      }
      if (!zero_edge) continue;
      pdk_remove_3_vertex(m, w, j);
      ++removed;
    }
    if (w->verb > 0.5) pdk_log(w, "     %7d 3-vertices remove\n", removed);
    if (removed == 0) return;
  }
}

int pdk_collapse_null_edges(pondrake_mesh *m, pondrake_work *w) {
  const double start = pdk_now(w);
  int attempts = 0, refusals = 0, mark = 1001;
  for (int s = 1; s <= m->ns; ++s)
    for (int k = 0; k < 3 && m->sx[s].state != 0; ++k) {
      const int vw = m->sx[s].v[k], e = m->sx[s].v[m->next3[k + 1]];
      if (!coincide(m, vw, e)) continue;
      ++attempts;
      if (collapse(m, w, s, k, &mark)) break;
      ++refusals;
      if (w->status != 0) return attempts - refusals;
    }
  const int collapses = attempts - refusals;
  if (w->verb > 0.5) pdk_log(w, "     %7d collapses\n", collapses);
  m->t_removal += pdk_now(w) - start;
  return collapses;
}

void pdk_eliminate_null_surfaces(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< NULL SURFACES ELIMINATION >>>>>>>>>>\n");
  for (;;) {
    pdk_swap_null_simplices(m, w);
    pdk_remove_null_3_vertices(m, w);
    if (pdk_collapse_null_edges(m, w) == 0 || w->status != 0) return;
  }
}
