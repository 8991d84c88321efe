// The decimation tool's vertex removal by edge collapse: every simplex of
// V moves onto A when the result keeps to the surface it started from, to
// its ridges and boundary, to its vertex normals and to the shape of its
// simplices. Every check runs before the first write.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

using qv::vec3;

constexpr double kSlack = 0.025;
constexpr double kSizedLength2 = 2.0;  // squared, over the size
constexpr int kCollapsed = 1001;  // mark of the simplices a collapse made
constexpr std::uint8_t kNoTarget = 255;

vec3 at(const pondrake_mesh *m, int v) { return vec3::of(m->vx[v].c); }

double diagonal(const pondrake_mesh *m) { return m->dbx > 0 ? m->dbx : 1; }

// The normal record g: its gap, and its vector's cosine with n. Without
// normals every gap reads as none.
double gap_of(const pondrake_mesh *m, int g) { return m->gy && g > 0 ? m->gy[g].gap : -2; }
double cosine_with(const pondrake_mesh *m, int g, const double n[3]) {
  return m->gy && g > 0 ? qv::dot(vec3::of(m->gy[g].n), vec3::of(n)) : 1;
}
// Refused by the normal record g when its gap is positive and the new
// normal n leaves its cone.
bool leaves_cone(const pondrake_mesh *m, int g, const double n[3]) {
  const double gap = gap_of(m, g);
  return gap > 0 && gap > cosine_with(m, g, n) + kSlack;
}

// The fold test of the operators: the far vertex on opposite sides of the
// old and of the new plane, far enough apart.
bool folds(double x1, double x2, double cos_flat) { return x1 * x2 < 0 && std::fabs(x1 - x2) > cos_flat; }

// Signed height of x over the plane through o with normal n, along unit(x - o).
double rise(const pondrake_mesh *m, int x, int o, const double n[3]) {
  return qv::dot(qv::normalized(at(m, x) - at(m, o)), vec3::of(n));
}

double plain_length2(const pondrake_mesh *m, const pondrake_work *w, xow *host, int a, int b) {
  const pdk_vertex &x = m->vx[a], &y = m->vx[b];
  double len2 = qv::dist2(vec3::of(x.c), vec3::of(y.c));
  if (w->sized_length2 && host) w->sized_length2(host, x.c, y.c, &x.h, &y.h, &len2);
  return len2;
}

// The length checks of a new edge (A, Q).
bool edge_too_long(const pondrake_mesh *m, const pondrake_work *w, xow *host, int a, int q, double hmax2) {
  const double d2 = qv::dist2(at(m, a), at(m, q));
  if (d2 >= hmax2) return true;
  if (w->ondrel > 1) {
    // An edge may reach sqrt 2 of its end's size, the upper end of a mesh
    // that follows its sizes: a limit of 0.707 (the removal's threshold)
    // left a mesh made at its sizes unchanged. A vertex without a size sets
    // no limit.
    if (pdk_has_size(m->vx[q]) && d2 > kSizedLength2 * m->vx[q].h * m->vx[q].h) return true;
    if (w->edgesizemax != kPdkUnset && plain_length2(m, w, host, a, q) > m->lmax2) return true;
  }
  return false;
}

// The far vertex across local edge k of s; 0 without a neighbour.
int far_across(const pondrake_mesh *m, int s, int k) {
  const int n = m->sx[s].adj[k];
  return n != 0 ? m->sx[n].v[m->sx[s].adjloc[k]] : 0;
}

// Distance of V from the line through J and A, over the diagonal; dir is
// unit(A - J), d = A - V.
double off_line(const pondrake_mesh *m, const vec3 &d, const vec3 &dir) {
  const double along = qv::dot(d, dir);
  return std::sqrt(std::fabs(qv::dot(d, d) - along * along)) / diagonal(m);
}

// With ondrel > 1 the caller's edge records follow the ridge: (V, J) is
// no longer handed back; (V, A)'s record now runs from J and labels (J, A).
void carry_edge_records(pondrake_mesh *m, const pondrake_work *w, int v, int a, int j, int r_vj, int r_va) {
  if (w->ondrel <= 1 || j == 0) return;
  if (r_vj > 0 && r_vj <= m->tg.ne) m->tg.e[r_vj].keep = 0;
  if (r_va > 0 && r_va <= m->tg.ne) {
    pdk_edge_tag &e = m->tg.e[r_va];
    if (e.v1 == v) e.v1 = j;
    if (e.v2 == v) e.v2 = j;
    pdk_edge_set_tge(m, j, a, r_va);
  }
}

int tge_of(const pondrake_mesh *m, int a, int b) {
  int s = 0, e = 0, r = 0;
  pdk_edge_lookup(m, a, b, &s, &e, &r);
  return r;
}

// Free edge case: the walk from t across (X, V) up to the first tagged
// edge, which must be free (the vertex stays in the simplices beyond an
// interior one). count and B out; false refuses.
bool walk_to_tag(const pondrake_mesh *m, int t, int v, pdk_walked *fan, int *count, int *last, int *b, double *qmin) {
  int cur = t, c = pdk_corner_of(m, t, v);
  *count = 0;
  *qmin = m->sx[t].area;
  for (int steps = 0; steps <= m->ns; ++steps) {
    const pdk_simplex &x = m->sx[cur];
    const int cross = m->next3[c + 1];
    if (x.etag[cross] != 0) {
      *b = x.v[m->next3[c + 2]];
      *last = cur;
      return x.adj[cross] == 0;
    }
    const int n = x.adj[cross];
    if (n == 0 || n == t || *count == kPdkFanRoom) return false;
    const int e = x.adjloc[cross];
    cur = n;
    c = m->next3[e + 1];
    fan[(*count)++] = pdk_walked{n, c, e, false, {0, 0, 0}, 0, 0};
    *qmin = std::min(*qmin, m->sx[n].area);
  }
  return false;
}

}  // namespace

void pdk_future_shape(const pondrake_mesh *m, const pondrake_work *w, pdk_walked *x, int e) {
  const pdk_simplex &s = m->sx[x->simplex];
  const double *p[3];
  for (int c = 0; c < 3; ++c) p[c] = m->vx[c == x->corner ? e : s.v[c]].c;
  double area = 0;
  const int valid = pdk_triangle_normal(m, w, p[0], p[1], p[2], x->n, &area);
  x->quality = valid ? pdk_shape_quality(m, w, p[0], p[1], p[2], area) : 0;
}

void pdk_glue(pondrake_mesh *m, int a, int side, int b, int bside, std::uint8_t fallback) {
  pdk_simplex *sx = m->sx;
  const std::uint8_t tag = sx[a].etag[side] != 0 ? sx[a].etag[side] : fallback;
  sx[a].adj[side] = b;
  sx[a].adjloc[side] = static_cast<std::uint8_t>(bside);
  sx[a].etag[side] = tag;
  if (b != 0) {
    sx[b].adj[bside] = a;
    sx[b].adjloc[bside] = static_cast<std::uint8_t>(side);
    sx[b].etag[bside] = tag;
  }
}

bool pdk_rewrite_walked(pondrake_mesh *m, pondrake_work *w, const pdk_walked &x, int vw, int e, int normal,
                        int mark) {
  pdk_simplex &s = m->sx[x.simplex];
  for (int c = 0; c < 3; ++c) {
    if (c == x.corner) continue;
    pdk_edge_remove(m, vw, s.v[c]);
    if (pdk_edge_claim(m, w, e, s.v[c]) < 0) return false;
  }
  s.v[x.corner] = e;
  s.nrm[x.corner] = normal;
  for (int d = 0; d < 3; ++d) s.n[d] = x.n[d];
  s.area = x.quality;
  s.dev += x.dev;
  s.state = mark;
  for (int c = 0; c < 3; ++c) m->vx[s.v[c]].mod = 1;
  return pdk_stack_push(m, w, x.simplex);
}

bool pdk_reserve_rewrites(pondrake_mesh *m, pondrake_work *w, int count) {
  if (!pdk_stack_reserve(m, w, count)) return false;
  const int need = 2 * count;
  for (;;) {
    int free = 0;
    for (int e = m->hfree; e != 0 && free < need; e = m->hcode[e].next) ++free;
    if (free >= need) return true;
    if (!pdk_grow_table(m, w)) return false;
  }
}

void pdk_rehome(pondrake_mesh *m, int v, int dead1, int dead2, int live) {
  const int b = m->vx[v].ball;
  if (b != dead1 && b != dead2) return;
  if (live == 0)
    for (int s = 1; s <= m->ns && live == 0; ++s)
      if (m->sx[s].state != 0 && pdk_corner_of(m, s, v) >= 0) live = s;
  m->vx[v].ball = live;
}

void pdk_ridge_tangents(const pondrake_mesh *m, const pondrake_work *, int s, int k, double tp[3], double tr[3],
                        double *cp, double *cr) {
  const pdk_simplex &x = m->sx[s];
  const int p = x.v[m->next3[k + 1]], r = x.v[m->next3[k + 2]];
  const vec3 P = at(m, p), R = at(m, r);
  const vec3 e = qv::norm(R - P) > 0 ? qv::normalized(R - P) : R - P;
  const bool ridge_p = m->vx[p].type == 2, ridge_r = m->vx[r].type == 2;
  vec3 TP = e, TR = e;
  *cp = *cr = 1;
  if (ridge_p || ridge_r) {
    const int pp = ridge_p ? pdk_ridge_neighbour(m, s, m->next3[k + 2], 2, p) : 0;
    const int rr = ridge_r ? pdk_ridge_neighbour(m, s, m->next3[k + 1], 1, r) : 0;
    const double third = qv::norm(R - P) / 3;
    // A walk that found no second ridge edge leaves that end on the chord.
    if (pp != 0 && rr != 0) {
      TP = qv::normalized(R - at(m, pp));
      TR = qv::normalized(at(m, rr) - P);
    } else if (pp != 0) {
      const vec3 T = qv::normalized(R - at(m, pp)) * third;
      TP = qv::normalized(T);
      TR = qv::normalized(R - (P + T));
    } else if (rr != 0) {
      const vec3 T = qv::normalized(at(m, rr) - P) * third;
      TR = qv::normalized(T);
      TP = qv::normalized(R - T - P);
    }
    *cp = qv::dot(TP, e);
    *cr = qv::dot(TR, e);
  }
  TP.store(tp);
  TR.store(tr);
}

int pdk_collapse_vertex(pondrake_mesh *m, pondrake_work *w, int t, int v, int mode, xow *host, double b,
                        double hmax2) {
  pdk_simplex *sx = m->sx;
  const std::int32_t *next3 = m->next3;
  const int cv = pdk_corner_of(m, t, v);
  if (cv < 0 || sx[t].state == 0) return 0;
  const int ca = next3[cv + 1], cx = next3[cv + 2];
  const int a = sx[t].v[ca], x = sx[t].v[cx];
  const bool checks = mode != 0;
  if (mode == 1 && w->ondrel == 0 && m->vx[v].type == 0 &&
      gap_of(m, sx[t].nrm[cv]) > gap_of(m, sx[t].nrm[ca]) + kSlack)
    return 0;
  if (m->vx[a].type == kNoTarget || sx[t].adj[cx] == t) return 0;
  const int p = sx[t].adj[cx];
  const vec3 V = at(m, v), A = at(m, a), D = A - V;
  const double dbx = diagonal(m);
  static thread_local pdk_walked fan[kPdkFanRoom];

  if (p == 0) {
    // A free edge: V moves along the boundary, under the tighter tolerance.
    const double bb = std::min(0.5 * w->HDF * w->NDEV, b);
    double tp[3], ta[3], c1 = 1, c2 = 1;
    pdk_ridge_tangents(m, w, t, cx, tp, ta, &c1, &c2);
    double cmin = std::min(c2, w->cos_geom);
    int count = 0, last = t, bv = 0;
    double qmin = 0;
    if (!walk_to_tag(m, t, v, fan, &count, &last, &bv, &qmin)) return 0;
    const vec3 dir = qv::normalized(A - at(m, bv));
    if (checks && cmin > qv::dot(vec3::of(ta), dir) + kSlack) return 0;
    if (last != t) {
      const int cl = pdk_corner_of(m, last, v);
      double tb[3], tv[3], cb = 1, cvv = 1;
      pdk_ridge_tangents(m, w, last, next3[cl + 1], tb, tv, &cb, &cvv);
      const double cmin2 = std::min(cb, w->cos_geom);
      if (checks && cmin2 > qv::dot(vec3::of(tb), dir) + kSlack) return 0;
    }
    const double bdev = off_line(m, D, dir);
    const double qfloor = qmin * w->QLC;
    const int ga = sx[t].nrm[ca];
    for (int i = 0; i < count; ++i) {
      pdk_walked &f = fan[i];
      const pdk_simplex &y = sx[f.simplex];
      const int cq = next3[f.entry + 2], cf = f.entry;
      const int q = y.v[cq], fv = y.v[cf];
      if (checks && edge_too_long(m, w, host, a, q, hmax2)) return 0;
      pdk_future_shape(m, w, &f, a);
      if (f.quality == 0 && checks) return 0;
      if (checks && (gap_of(m, ga) > cosine_with(m, ga, f.n) + kSlack ||
                     gap_of(m, y.nrm[cq]) > cosine_with(m, y.nrm[cq], f.n) + kSlack ||
                     gap_of(m, y.nrm[cf]) > cosine_with(m, y.nrm[cf], f.n) + kSlack))
        return 0;
      if (checks && f.quality < qfloor) return 0;
      if (pdk_edge_find(m, a, fv) != 0) return 0;
      f.dev = std::fabs(qv::dot(V - A, vec3::of(f.n))) / dbx + bdev;
      if (checks && y.dev + f.dev > bb) return 0;
      if (mode == 1) {
        const int exit = next3[f.corner + 1];
        const int f2 = y.etag[exit] == 0 ? far_across(m, f.simplex, exit) : 0;
        if (f2 != 0 && folds(rise(m, f2, q, y.n), rise(m, f2, a, f.n), m->cos_flat)) return 0;
        const int link = next3[f.entry + 1];
        const int f3 = y.etag[link] == 0 ? far_across(m, f.simplex, link) : 0;
        if (f3 != 0 && folds(rise(m, f3, v, y.n), rise(m, f3, a, f.n), m->cos_flat)) return 0;
      }
    }
    // Every check passed: t goes, the walked simplices take A.
    if (!pdk_reserve_rewrites(m, w, count)) return 0;
    const int r_vb = tge_of(m, v, bv), r_va = tge_of(m, v, a);
    const int across_xv = sx[t].adj[ca];
    const int across_ax = sx[t].adj[cv], across_ax_loc = sx[t].adjloc[cv];
    sx[t].state = 0;
    m->top = -1;
    if (across_xv != 0) {
      pdk_glue(m, fan[0].simplex, fan[0].entry, across_ax, across_ax_loc, sx[t].etag[cv]);
      for (int i = 0; i < count; ++i)
        if (!pdk_rewrite_walked(m, w, fan[i], v, a, ga, kCollapsed)) return 1;
    } else {
      if (across_ax != 0) {
        sx[across_ax].adj[across_ax_loc] = 0;
        sx[across_ax].etag[across_ax_loc] = 1;
      }
      pdk_edge_remove(m, v, x);
      m->vx[a].mod = m->vx[x].mod = 1;
    }
    carry_edge_records(m, w, v, a, bv, r_vb, r_va);
    pdk_edge_remove(m, a, v);
    pdk_edge_remove(m, v, bv);
    m->vx[v].ball = 0;
    const int live = across_xv != 0 ? across_xv : across_ax;
    pdk_rehome(m, a, t, t, live);
    pdk_rehome(m, x, t, t, live);
    if (across_xv != 0) pdk_swap_around(m, w, kCollapsed, host, b);
    return 1;
  }

  // An interior edge: the first walk round V checks the ridges through it.
  // When (V, A) is itself no ridge edge while V is on a ridge, the new
  // ridge edges (J, A) are held to the chord V -> A: within the level angle
  // of it, so a ridge vertex is not dragged sideways off its line.
  double cmin = w->cos_geom;
  vec3 ta = qv::normalized(D);
  int r_va = 0, j_ridge = 0, r_vj = 0;
  if (sx[t].etag[cx] != 0) {
    double tp[3], tr[3], c1 = 1, c2 = 1;
    pdk_ridge_tangents(m, w, t, cx, tp, tr, &c1, &c2);
    cmin = std::min(c2, w->cos_geom);
    ta = vec3::of(tr);
    r_va = tge_of(m, v, a);
  }
  double qmin = sx[t].area, rdev = 0;
  {
    pdk_turn turn = pdk_turn_start(m, v, t);
    while (pdk_turn_next(&turn)) {
      qmin = std::min(qmin, sx[turn.simplex].area);
      if (!turn.tagged) continue;
      const int e = turn.entered_edge;
      const int j = sx[turn.simplex].v[next3[e + 2]];
      const vec3 dir = qv::normalized(A - at(m, j));
      if (checks && cmin > qv::dot(ta, dir) + kSlack) return 0;
      double tp[3], tr[3], c1 = 1, c2 = 1;
      pdk_ridge_tangents(m, w, turn.simplex, e, tp, tr, &c1, &c2);
      cmin = std::min(c2, w->cos_geom);
      if (checks && qv::dot(vec3::of(tr), dir) - kSlack > -cmin) return 0;
      rdev += off_line(m, D, dir);
      j_ridge = j;
    }
    // A fan that does not close round V (or loops) is not collapsed.
    if (turn.at_free_edge || turn.steps > m->ns) return 0;
  }
  if (j_ridge != 0) r_vj = tge_of(m, v, j_ridge);
  const double qfloor = qmin * w->QLC;
  const int cap = pdk_corner_of(m, p, a);
  int ga = sx[t].nrm[ca];
  double L = gap_of(m, ga);
  if (L > 0 && mode == 1 && sx[t].adj[cv] != 0) {
    const int f1 = far_across(m, t, ca);
    const int n = sx[t].adj[cv];
    if (f1 != 0 && folds(rise(m, f1, a, sx[n].n), rise(m, v, a, sx[n].n), m->cos_flat)) return 0;
  }
  int count = 0;
  pdk_turn turn = pdk_turn_start(m, v, t);
  bool after_tag = false;
  while (pdk_turn_next(&turn)) {
    if (turn.simplex == p) break;
    if (count == kPdkFanRoom) return 0;
    pdk_walked &f = fan[count++];
    f = pdk_walked{turn.simplex, turn.corner, turn.entered_edge, false, {0, 0, 0}, 0, 0};
    if (turn.tagged) {
      after_tag = true;
      ga = sx[p].nrm[cap];
      L = gap_of(m, ga);
    }
    f.after_tag = after_tag;
    const pdk_simplex &y = sx[f.simplex];
    const int cq = next3[f.entry + 2], cf = f.entry;
    const int q = y.v[cq], fv = y.v[cf];
    if (checks && edge_too_long(m, w, host, a, q, hmax2)) return 0;
    pdk_future_shape(m, w, &f, a);
    if (f.quality == 0 && checks) return 0;
    if (checks && f.quality != 0) {
      if (L > 0 && L > cosine_with(m, ga, f.n) + kSlack) return 0;
      if (leaves_cone(m, y.nrm[cq], f.n) || leaves_cone(m, y.nrm[cf], f.n)) return 0;
    }
    if (f.quality < qfloor && L > 0 && checks) return 0;
    f.dev = std::fabs(qv::dot(V - A, vec3::of(f.n))) / dbx + rdev;
    if (f.dev + y.dev > b) {
      if (L > 0 && checks) return 0;
      if (L <= 0) f.dev = 0;
    }
    const int exit = next3[f.corner + 1];
    if (mode == 1 && L > 0) {
      const int f2 = far_across(m, f.simplex, exit);
      if (f2 != 0 && folds(rise(m, f2, q, y.n), rise(m, f2, a, f.n), m->cos_flat)) return 0;
      const int link = next3[f.entry + 1];
      const int f3 = y.etag[link] == 0 ? far_across(m, f.simplex, link) : 0;
      if (f3 != 0 && folds(rise(m, f3, v, y.n), rise(m, f3, a, f.n), m->cos_flat)) return 0;
    }
    if (y.adj[exit] != p && pdk_edge_find(m, a, fv) != 0) return 0;
  }
  // The walk must come round to p through at least one simplex. Through
  // exactly one, (A, X, Fp) must not be a simplex already (V the corner of
  // a tetrahedron): the surface would fold onto itself.
  if (turn.simplex != p || count == 0) return 0;
  if (count == 1) {
    const int link = next3[fan[0].entry + 1];
    if (far_across(m, fan[0].simplex, link) == a) return 0;
  }
  const int cvp = pdk_corner_of(m, p, v);
  const int fp = sx[p].v[next3[cvp + 1]] == a ? sx[p].v[next3[cvp + 2]] : sx[p].v[next3[cvp + 1]];
  // p's edge (Fp, A) is opposite V in p.
  const int across_p = sx[p].adj[cvp], across_p_loc = sx[p].adjloc[cvp];
  const pdk_walked &last = fan[count - 1];
  if (L > 0 && mode == 1 && sx[p].adj[cvp] != 0) {
    const double *n = sx[sx[p].adj[cvp]].n;
    const int ql = sx[last.simplex].v[next3[last.entry + 2]];
    if (folds(rise(m, ql, a, n), rise(m, v, a, n), m->cos_flat)) return 0;
  }
  // Every check passed: t and p go, the fan closes over A.
  if (!pdk_reserve_rewrites(m, w, count)) return 0;
  const int across_ax = sx[t].adj[cv], across_ax_loc = sx[t].adjloc[cv];
  const int normal_t = sx[t].nrm[ca], normal_p = sx[p].nrm[cap];
  sx[t].state = 0;
  sx[p].state = 0;
  m->top = -1;
  pdk_glue(m, fan[0].simplex, fan[0].entry, across_ax, across_ax_loc, sx[t].etag[cv]);
  pdk_glue(m, last.simplex, next3[last.corner + 1], across_p, across_p_loc, sx[p].etag[cvp]);
  for (int i = 0; i < count; ++i)
    if (!pdk_rewrite_walked(m, w, fan[i], v, a, fan[i].after_tag ? normal_p : normal_t, kCollapsed)) return 1;
  if (sx[t].etag[cx] != 0) carry_edge_records(m, w, v, a, j_ridge, r_vj, r_va);
  pdk_edge_remove(m, v, a);
  pdk_edge_remove(m, v, fp);
  m->vx[v].ball = 0;
  pdk_rehome(m, a, t, p, fan[0].simplex);
  pdk_rehome(m, x, t, p, fan[0].simplex);
  pdk_rehome(m, fp, t, p, last.simplex);
  pdk_swap_around(m, w, kCollapsed, host, b);
  return 1;
}
