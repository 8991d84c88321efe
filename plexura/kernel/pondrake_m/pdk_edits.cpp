// The decimation tool's local edits: upkeep of the edge table, the simplex
// normal, the swap of one edge and the removal of a vertex of valence 3.
// They check nothing: the operators calling them do.

#include <cmath>
#include <initializer_list>

#include "common/numerics/vec.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

// Side k of s takes over side e of o: the simplex across it, with its
// back-link, and the tag.
void take_side(pondrake_mesh *m, int s, int k, int o, int e) {
  pdk_simplex *sx = m->sx;
  const int n = sx[o].adj[e];
  const std::uint8_t loc = sx[o].adjloc[e];
  sx[s].adj[k] = n;
  sx[s].adjloc[k] = loc;
  sx[s].etag[k] = sx[o].etag[e];
  // A free side has neighbour 0 and no back-link to mend.
  if (n != 0) {
    sx[n].adj[loc] = s;
    sx[n].adjloc[loc] = static_cast<std::uint8_t>(k);
  }
}

}  // namespace

// The key is the smaller end, so the edge may be given in either direction.
void pdk_edge_remove(pondrake_mesh *m, int a, int b) {
  const std::int32_t key = a < b ? a : b;
  auto table = pdk_edge_table(m);
  qv::slotted_erase(table, pdk_edge_head(m, a, b), &key, m->hfree);
}

// An edge that is not in the table gives 0 in all three results.
void pdk_edge_lookup(const pondrake_mesh *m, int a, int b, int *simplex, int *edge, int *tge) {
  const int e = pdk_edge_find(m, a, b);
  *simplex = e != 0 ? m->hcode[e].simplex : 0;
  *edge = e != 0 ? m->hcode[e].edge : 0;
  *tge = e != 0 ? m->hcode[e].tge : 0;
}

// The first reference stays: with 5 stored, a call with 7 changes nothing and returns 5. A result
// of 0 for a nonzero r means the edge is not in the table.
int pdk_edge_set_tge(pondrake_mesh *m, int a, int b, int r) {
  const int e = pdk_edge_find(m, a, b);
  if (e == 0) return 0;
  if (m->hcode[e].tge == 0) m->hcode[e].tge = r;
  return m->hcode[e].tge;
}

// Returns 0 for an edge newly entered, 1 for one already there and -1 when no entry could be had.
int pdk_edge_claim(pondrake_mesh *m, pondrake_work *w, int a, int b) {
  bool added = false;
  const int e = pdk_edge_entry(m, w, a, b, added);
  if (e == 0) return -1;
  if (!added) return 1;
  pdk_hash_entry &h = m->hcode[e];
  // A head taken again keeps its former simplex and count; a spare starts clear.
  if (e <= m->nv) {
    h.tge = 0;
  } else {
    h.simplex = h.edge = h.tge = h.count = 0;
  }
  return 0;
}

// The area stored is the length of the cross product, twice the triangle's own: corners (0,0),
// (1,0), (0,1) give 1. With interpol set it is the z component, and a triangle running clockwise
// in the plane gets area 0 and result 0. A degenerate triangle gets a zero normal.
int pdk_simplex_normal(pondrake_mesh *m, const pondrake_work *w, int s) {
  pdk_simplex &t = m->sx[s];
  const qv::vec3 A = qv::vec3::of(m->vx[t.v[0]].c), B = qv::vec3::of(m->vx[t.v[1]].c), C = qv::vec3::of(m->vx[t.v[2]].c);
  const qv::vec3 N = qv::cross(B - A, C - A);
  const double l = qv::norm(N);
  const qv::vec3 n = l > 0 ? N / l : qv::vec3{};
  n.store(t.n);
  if (w->interpol != 0) {
    t.area = N.z > 0 ? N.z : 0;
    return N.z > 0 ? 1 : 0;
  }
  t.area = l;
  return l > 0 ? 1 : 0;
}

namespace {

// The swap's topology: the outer sides, the tags, the balls, the normal
// references and the new diagonal (local edge k1 of s, j1 of t).
void swap_topology(pondrake_mesh *m, int s, int k) {
  pdk_simplex *sx = m->sx;
  const std::int32_t *next3 = m->next3;
  // With s = (p0, p1, p2) and t = (q, p2, p1) sharing p1-p2, the swap leaves s = (p0, p1, q) and t
  // = (q, p2, p0), each listed from corner k or j. The new diagonal p0-q then faces p1 in s and p2
  // in t.
  const int t = sx[s].adj[k], j = sx[s].adjloc[k];
  const int k1 = next3[k + 1], k2 = next3[k + 2], j1 = next3[j + 1], j2 = next3[j + 2];
  const int p0 = sx[s].v[k], p1 = sx[s].v[k1], p2 = sx[s].v[k2], q = sx[t].v[j];
  // Read now, because side k of s takes over an outer side's tag below.
  const std::uint8_t swapped_tag = sx[s].etag[k];
  const int nrm_s_k = sx[s].nrm[k];
  // Both outer sides must move before k1 and j1 are overwritten as the diagonal; afterwards their
  // old neighbours would be lost.
  take_side(m, t, j, s, k1);
  take_side(m, s, k, t, j1);
  sx[s].etag[k1] = swapped_tag;
  sx[t].etag[j1] = swapped_tag;
  // p2 is no longer a corner of s, nor p1 of t, so a ball naming the simplex it left moves to the
  // other one.
  if (m->vx[p2].ball == s) m->vx[p2].ball = t;
  sx[s].v[k2] = q;
  sx[s].nrm[k2] = sx[t].nrm[j];
  if (m->vx[p1].ball == t) m->vx[p1].ball = s;
  sx[t].v[j2] = p0;
  sx[t].nrm[j2] = nrm_s_k;
  sx[s].adj[k1] = t;
  sx[s].adjloc[k1] = static_cast<std::uint8_t>(j1);
  sx[t].adj[j1] = s;
  sx[t].adjloc[j1] = static_cast<std::uint8_t>(k1);
}

}  // namespace

void pdk_swap_edge(pondrake_mesh *m, pondrake_work *w, int s, int k, const double ns[3], const double nt[3],
                   double qs, double qt, double ds, double dt, int mark) {
  // Must be read before the swap; afterwards side k of s leads to an outer neighbour.
  const int t = m->sx[s].adj[k];
  pdk_swap_edge_keep_state(m, w, s, k, ns, nt, qs, qt, ds, dt);
  m->sx[s].state = m->sx[t].state = mark;
}

// The edge table is left alone: the caller enters the new diagonal and removes the old edge. qs
// and qt go into the area fields, which from then on hold shape quality, and ds and dt add to the
// deviation gathered so far.
void pdk_swap_edge_keep_state(pondrake_mesh *m, pondrake_work *, int s, int k, const double ns[3], const double nt[3],
                              double qs, double qt, double ds, double dt) {
  pdk_simplex *sx = m->sx;
  const int t = sx[s].adj[k];
  const int p0 = sx[s].v[k], p1 = sx[s].v[m->next3[k + 1]], p2 = sx[s].v[m->next3[k + 2]], q = sx[t].v[sx[s].adjloc[k]];
  swap_topology(m, s, k);
  for (int d = 0; d < 3; ++d) {
    sx[s].n[d] = ns[d];
    sx[t].n[d] = nt[d];
  }
  for (int v : {p0, p1, p2, q}) m->vx[v].mod = 1;
  sx[s].area = qs;
  sx[t].area = qt;
  sx[s].dev += ds;
  sx[t].dev += dt;
}

// 0 covers both an edge already present and a failed entry, so a caller can refuse the swap on
// either.
int pdk_edge_insert(pondrake_mesh *m, pondrake_work *w, int a, int b) { return pdk_edge_claim(m, w, a, b) == 0 ? 1 : 0; }

void pdk_swap_edge_topology(pondrake_mesh *m, pondrake_work *, int s, int k) {
  const int t = m->sx[s].adj[k];
  swap_topology(m, s, k);
  // The diagonal belongs to both simplices; s comes last, so its entry ends up naming s. Sides
  // without an entry are passed over.
  for (int u : {t, s})
    for (int e = 0; e < 3; ++e) {
      const pdk_simplex &x = m->sx[u];
      if (const int entry = pdk_edge_find(m, x.v[m->next3[e + 1]], x.v[m->next3[e + 2]]); entry != 0)
        m->hcode[entry].simplex = u;
    }
}

// v needs a closed fan of exactly three simplices. Its ball s survives as (x, a, b), while s1 =
// (v, b, x) and s2 = (v, a, x), up to order, are dropped.
void pdk_remove_3_vertex(pondrake_mesh *m, pondrake_work *w, int v) {
  pdk_simplex *sx = m->sx;
  const std::int32_t *next3 = m->next3;
  const int s = m->vx[v].ball;
  int L = 0;
  while (L < 2 && sx[s].v[L] != v) ++L;
  const int la = next3[L + 1], lb = next3[L + 2];
  const int a = sx[s].v[la], b = sx[s].v[lb];
  const int s1 = sx[s].adj[la], s2 = sx[s].adj[lb];
  const auto corner_of = [&](int t, int x) {
    int c = 0;
    while (c < 2 && sx[t].v[c] != x) ++c;
    return c;
  };
  // X is the vertex of s1 that is neither v nor B.
  const int x = [&] {
    for (int c = 0; c < 3; ++c)
      if (sx[s1].v[c] != v && sx[s1].v[c] != b) return sx[s1].v[c];
    return 0;
  }();
  // State 0 only marks them dead; their corners, sides and normal references are still read below.
  sx[s1].state = 0;
  sx[s2].state = 0;
  take_side(m, s, la, s1, corner_of(s1, v));
  take_side(m, s, lb, s2, corner_of(s2, v));
  sx[s].v[L] = x;
  sx[s].nrm[L] = sx[s2].nrm[corner_of(s2, x)];
  pdk_simplex_normal(m, w, s);
  const qv::vec3 off = qv::vec3::of(m->vx[v].c) - qv::vec3::of(m->vx[x].c);
  // The deviation grows by v's distance from the new triangle's plane, relative to dbx: 0.02 off
  // with dbx 2 adds 0.01. It needs the normal computed just above.
  if (m->dbx > 0) sx[s].dev += std::fabs(qv::dot(off, qv::vec3::of(sx[s].n))) / m->dbx;
  // Turns the area into the shape measure, area over the sum of squared side lengths: a right
  // triangle with legs 1 gives 1 / (1 + 1 + 2) = 0.25. A nonzero area means distinct corners, so
  // the sum is not 0.
  if (sx[s].area != 0) {
    const bool planar = w->interpol != 0;
    double sum = 0;
    for (int c = 0; c < 3; ++c) {
      const double *p = m->vx[sx[s].v[c]].c, *q = m->vx[sx[s].v[next3[c + 1]]].c;
      const double dx = q[0] - p[0], dy = q[1] - p[1], dz = planar ? 0 : q[2] - p[2];
      sum += dx * dx + dy * dy + dz * dz;
    }
    sx[s].area /= sum;
  }
  for (int u : {x, a, b}) m->vx[u].mod = 1;
  // Ball 0 marks the vertex as removed; pdk_encode_mesh, for one, skips such vertices.
  m->vx[v].ball = 0;
  if (m->vx[x].ball == s1 || m->vx[x].ball == s2) m->vx[x].ball = s;
  // a was never a corner of s1, nor b of s2, so one test each is enough.
  if (m->vx[a].ball == s2) m->vx[a].ball = s;
  if (m->vx[b].ball == s1) m->vx[b].ball = s;
  pdk_edge_remove(m, v, x);
  pdk_edge_remove(m, v, a);
  pdk_edge_remove(m, v, b);
}
