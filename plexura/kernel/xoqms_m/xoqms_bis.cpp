// The all-quadrilateral (bis) mesh: every Q1 complix inside the subdomains
// is cut through the middles of its sides and its centre, a quadrilateral
// into four quadrilaterals and a triangle into three; the triangles outside
// are cut along the side vertices they received so that the mesh stays
// conforming. And the middle nodes of the order-2 meshes, on the Q1 or the
// bis complixes.

#include <algorithm>
#include <cmath>

#include "plexura/kernel/xoqms_m/xoqms.h"

namespace {

int corners(const xoqms_complix &x) { return x.corner_count == 4 ? 4 : 3; }

void metric_of(const xoqms_vertex &p, double m[3]) { m[0] = p.m11, m[1] = p.m12, m[2] = p.m22; }

// Appends a vertex at uv. When sized and sizes drive the metric it takes
// `size` and the metric the size adapter gives there, else the metric given.
int append_vertex(xow *w, const double uv[2], double size, const double metric[3], std::int32_t &out,
                  bool sized = true) {
  if (const int s = xoqms_reserve(w, w->msh.qvx, w->msh.nv + 1LL, "vertices")) return s;
  xoqms_msh &m = w->msh;
  out = ++m.nv;
  xoqms_vertex &p = m.qvx[out];
  p = {};
  p.u = uv[0], p.v = uv[1];
  p.complix = -1;
  double mm[3] = {metric[0], metric[1], metric[2]};
  if (sized && w->xo2d.metric_flag == 1) {
    p.h = size;
    w->up.iso_metric_in_uv(w, w->xo2d.is, 0, uv, size, mm);
  }
  p.m11 = mm[0], p.m12 = mm[1], p.m22 = mm[2];
  return 0;
}

// Stores vertex x in side k of complix c and in the matching side of the
// complix across it; status 6 when that complix lacks the side's end.
int store_side(xow *w, xoqms_array<xoqms_complix> &cx, std::int32_t c, int k, std::int32_t x) {
  xoqms_complix &q = cx[c];
  q.side[k] = x;
  const std::int32_t n = q.neighbour[k];
  if (n <= 0) return 0;
  const int j = Q_SearchVertex(w, cx[n], q.vertex[(k + 1) % corners(q)]);
  if (j < 0) return w->error.status;
  cx[n].side[j] = x;
  return 0;
}

// Stores `node` in the side from a to b found by turning around a from its
// complix `start`; a side that is not found is left alone.
int store_found_side(xow *w, xoqms_array<xoqms_complix> &cx, std::int32_t start, std::int32_t a,
                     std::int32_t b, std::int32_t node) {
  if (node <= 0) return 0;
  std::int32_t c = 0;
  int k = -1;
  if (const int s = xoqms_find_side(w, cx, start, a, b, c, k)) return s;
  return c > 0 ? store_side(w, cx, c, k, node) : 0;
}

// The vertex in the middle of side k of a Q1 complix, made when not there yet.
int side_vertex(xow *w, std::int32_t c, int k) {
  xoqms_msh &m = w->msh;
  if (m.cx[c].side[k] > 0) return 0;
  const xoqms_vertex &p = m.qvx[m.cx[c].vertex[k]], &q = m.qvx[m.cx[c].vertex[(k + 1) % corners(m.cx[c])]];
  const double uv[2] = {0.5 * (p.u + q.u), 0.5 * (p.v + q.v)};
  const double size = w->xo2d.metric_interpol ? std::sqrt(p.h * q.h) : 0.5 * (p.h + q.h);
  double mp[3], mq[3], mid[3];
  metric_of(p, mp);
  metric_of(q, mq);
  Q_InterpolateMetric(w, 0.5, mp, mq, mid);
  std::int32_t x = 0;
  if (const int s = append_vertex(w, uv, size, mid, x)) return s;
  return store_side(w, m.cx, c, k, x);
}

// The centre of an active Q1 complix from its corners and side vertices.
int centre_vertex(xow *w, std::int32_t c, std::int32_t &x) {
  const xoqms_msh &m = w->msh;
  const xoqms_complix &q = m.cx[c];
  const int n = corners(q);
  double corner_sum[2] = {0, 0}, side_sum[2] = {0, 0}, product = 1, sum = 0;
  for (int k = 0; k < n; ++k) {
    const xoqms_vertex &p = m.qvx[q.vertex[k]], &s = m.qvx[q.side[k]];
    corner_sum[0] += p.u, corner_sum[1] += p.v;
    side_sum[0] += s.u, side_sum[1] += s.v;
    product *= p.h;
    sum += p.h;
  }
  double uv[2], metric[3], m0[3], m1[3], m2[3], m3[3], a[3], b[3];
  metric_of(m.qvx[q.vertex[0]], m0);
  metric_of(m.qvx[q.vertex[1]], m1);
  metric_of(m.qvx[q.vertex[2]], m2);
  Q_InterpolateMetric(w, 0.5, m0, m1, a);
  double size;
  if (n == 4) {
    for (int i = 0; i < 2; ++i) uv[i] = 0.5 * side_sum[i] - 0.25 * corner_sum[i];
    size = w->xo2d.metric_interpol ? std::sqrt(std::sqrt(product)) : sum / 4;
    metric_of(m.qvx[q.vertex[3]], m3);
    Q_InterpolateMetric(w, 0.5, m2, m3, b);
    Q_InterpolateMetric(w, 0.5, a, b, metric);
  } else {
    for (int i = 0; i < 2; ++i) uv[i] = (4 * side_sum[i] - corner_sum[i]) / 9;
    size = w->xo2d.metric_interpol ? std::exp(std::log(product) / 3) : sum / 3;
    Q_InterpolateMetric(w, 0.33, a, m2, metric);
  }
  return append_vertex(w, uv, size, metric, x);
}

int append_complix(xow *w, const xoqms_complix &from, int count, const std::int32_t *v, std::int32_t &out) {
  if (const int s = xoqms_reserve(w, w->msh.cbx, w->msh.ncbx + 1LL, "complix")) return s;
  xoqms_msh &m = w->msh;
  out = ++m.ncbx;
  xoqms_complix &x = m.cbx[out];
  x = {};
  x.corner_count = count;
  x.reference = from.reference;
  x.degenerate = from.degenerate;
  for (int k = 0; k < count; ++k) {
    x.vertex[k] = v[k];
    m.qvx[v[k]].complix = out;
  }
  return 0;
}

// The children of an active Q1 complix, one per corner.
int split_active(xow *w, std::int32_t c) {
  xoqms_msh &m = w->msh;
  const int n = corners(m.cx[c]);
  for (int k = 0; k < n; ++k)
    if (const int s = side_vertex(w, c, k)) return s;
  std::int32_t x = 0;
  if (const int s = centre_vertex(w, c, x)) return s;
  for (int k = 0; k < n; ++k) {
    const xoqms_complix q = m.cx[c];
    const std::int32_t v[4] = {q.vertex[k], q.side[k], x, q.side[(k + n - 1) % n]};
    std::int32_t child = 0;
    if (const int s = append_complix(w, q, 4, v, child)) return s;
    m.cx[c].work[k] = child;
  }
  return 0;
}

// A triangle outside the subdomains, cut along the side vertices its
// neighbours gave it into triangles only.
int split_inactive(xow *w, std::int32_t c) {
  const xoqms_complix q = w->msh.cx[c];
  const std::int32_t *p = q.vertex, *s = q.side;
  std::int32_t pieces[4][3];
  int count = 0;
  auto piece = [&](std::int32_t a, std::int32_t b, std::int32_t d) {
    pieces[count][0] = a, pieces[count][1] = b, pieces[count][2] = d;
    ++count;
  };
  const int split = (s[0] > 0) + (s[1] > 0) + (s[2] > 0);
  if (split == 0) piece(p[0], p[1], p[2]);
  for (int k = 0; k < 3 && split == 1; ++k)
    if (s[k] > 0) {
      piece(p[k], s[k], p[(k + 2) % 3]);
      piece(s[k], p[(k + 1) % 3], p[(k + 2) % 3]);
    }
  for (int k = 0; k < 3 && split == 2; ++k) {
    // Sides k and k + 1 cut, the corner between them is k + 1: a
    // quadrilateral in two triangles and the triangle at that corner.
    if (s[k] <= 0 || s[(k + 1) % 3] <= 0) continue;
    const std::int32_t corner = p[(k + 1) % 3], after = p[(k + 2) % 3], before = p[k];
    piece(after, before, s[k]);
    piece(after, s[k], s[(k + 1) % 3]);
    piece(corner, s[(k + 1) % 3], s[k]);
  }
  if (split == 3) {
    for (int k = 0; k < 3; ++k) piece(p[k], s[k], s[(k + 2) % 3]);
    piece(s[0], s[1], s[2]);
  }
  for (int i = 0; i < count; ++i) {
    std::int32_t out = 0;
    if (const int status = append_complix(w, q, 3, pieces[i], out)) return status;
  }
  return 0;
}

// Neighbours of the bis complixes, matched by their shared sides through a
// table of the complixes at each vertex.
int link_bis(xow *w) {
  xoqms_msh &m = w->msh;
  const long long nv = m.nv, slots = 4LL * m.ncbx + 1;
  qv::unique_block<std::int32_t> first(qv::alloc_array<std::int32_t>(nv + 2));
  qv::unique_block<std::int32_t> at(qv::alloc_array<std::int32_t>(slots));
  if (!first || !at)
    return xoqms_fail(w, 70, 2, "     error --> not enough memory for temp-complexes (%ld bytes)\n",
                      static_cast<long>((nv + 2 + slots) * static_cast<long long>(sizeof(std::int32_t))));
  std::int32_t *start = first.get(), *list = at.get();
  for (std::int32_t c = 1; c <= m.ncbx; ++c)
    for (int k = 0; k < corners(m.cbx[c]); ++k) ++start[m.cbx[c].vertex[k] + 1];
  for (long long v = 1; v <= nv + 1; ++v) start[v] += start[v - 1];
  for (std::int32_t c = 1; c <= m.ncbx; ++c)
    for (int k = 0; k < corners(m.cbx[c]); ++k) list[start[m.cbx[c].vertex[k]]++] = c;
  // start[v] now ends the entries of v: they begin at start[v - 1].
  for (std::int32_t c = 1; c <= m.ncbx; ++c) {
    xoqms_complix &x = m.cbx[c];
    const int n = corners(x);
    for (int k = 0; k < n; ++k) {
      const std::int32_t a = x.vertex[k], b = x.vertex[(k + 1) % n];
      x.neighbour[k] = 0;
      for (std::int32_t i = b > 0 ? start[b - 1] : 0; i < start[b] && x.neighbour[k] == 0; ++i) {
        const xoqms_complix &y = m.cbx[list[i]];
        const int j = Q_SearchVertex(w, y, b);
        if (j >= 0 && y.vertex[(j + 1) % corners(y)] == a) x.neighbour[k] = list[i];
      }
    }
  }
  return 0;
}

}  // namespace

int Q_SetComplixBis(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 49, "********** complix bis setting **********\n");
  for (std::int32_t c = 1; c <= m.ncx; ++c) {
    xoqms_complix &q = m.cx[c];
    for (int k = 0; k < corners(q); ++k) m.qvx[q.vertex[k]].search_complix = c;
    std::fill(std::begin(q.side), std::end(q.side), 0);
  }
  // A boundary edge without a middle node gets its middle like any other side.
  for (std::int32_t i = 1; i <= m.nbe; ++i) {
    const xoqms_boundary_edge e = m.ee[i];
    if (const int s = store_found_side(w, m.cx, m.qvx[e.a].search_complix, e.a, e.b, e.m1))
      return s;
  }
  for (std::int32_t c = 1; c <= m.ncx; ++c)
    if (xoqms_in_subdomain_complix(w, m.cx[c].reference))
      if (const int s = split_active(w, c)) return s;
  // The outside triangles once every active neighbour has cut its sides.
  for (std::int32_t c = 1; c <= m.ncx; ++c)
    if (!xoqms_in_subdomain_complix(w, m.cx[c].reference))
      if (const int s = split_inactive(w, c)) return s;
  if (const int s = link_bis(w)) return s;
  int active = 0;
  for (std::int32_t c = 1; c <= m.ncbx; ++c) active += xoqms_in_subdomain_complix(w, m.cbx[c].reference);
  xoqms_say(w, 49, "Quadrilaterals --> %6d\n", active);
  return 0;
}

void Q_EvalComplixBisQuality(xow *w, std::int32_t complix) {
  xoqms_complix &x = w->msh.cbx[complix];
  int nonconvex = 0;
  x.quality = Q_QuadQuality(w, x.vertex[0], x.vertex[1], x.vertex[2], x.vertex[3], nonconvex);
}

void Q_SetComplixBisQuality(xow *w) {
  xoqms_say(w, 49, "********** complix bis quality setting **********\n");
  xoqms_rate_complixes(w, w->msh.cbx, w->msh.ncbx, Q_EvalComplixBisQuality);
}

int Q_Q1MeshBisGeneration(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< Q1 MESH BIS GENERATION >>>>>>>>>>\n");
  const double start = xoqms_clock(w);
  if (const int s = Q_SetComplixBis(w)) return s;
  if (const int s = Q_SetComplixBisDegree(w)) return s;
  Q_SetComplixBisQuality(w);
  Q_ComplixBisQuality(w);
  Q_EdgeLengthReport(w, 1);
  m.time.bis_generation = xoqms_clock(w) - start;
  m.time.total += m.time.bis_generation;
  return 0;
}

int Q_Q1MeshBisOptimization(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< Q1 MESH BIS OPTIMIZATION >>>>>>>>>>\n");
  const double start = xoqms_clock(w);
  Q_ComplixBisOptimization(w);
  Q_ComplixBisQuality(w);
  Q_EdgeLengthReport(w, 2);
  m.time.bis_optimisation = xoqms_clock(w) - start;
  m.time.total += m.time.bis_optimisation;
  return 0;
}

namespace {

// Middle nodes on every side of the active complixes: first the boundary
// nodes that `boundary` places, then a new vertex in the middle of each
// side still empty, shared with the complix across it.
template <class Boundary>
int middle_nodes(xow *w, xoqms_array<xoqms_complix> &cx, std::int32_t count, Boundary boundary) {
  xoqms_msh &m = w->msh;
  for (std::int32_t c = 1; c <= count; ++c) std::fill(std::begin(cx[c].side), std::end(cx[c].side), 0);
  for (std::int32_t i = 1; i <= m.nbe; ++i)
    if (const int s = boundary(m.ee[i])) return s;
  for (std::int32_t c = 1; c <= count; ++c) {
    if (!xoqms_in_subdomain_complix(w, cx[c].reference)) continue;
    for (int k = 0; k < corners(cx[c]); ++k) {
      if (cx[c].side[k] > 0) continue;
      const xoqms_vertex &p = m.qvx[cx[c].vertex[k]], &q = m.qvx[cx[c].vertex[(k + 1) % corners(cx[c])]];
      const double uv[2] = {0.5 * (p.u + q.u), 0.5 * (p.v + q.v)};
      double mp[3], mq[3], mid[3];
      metric_of(p, mp);
      metric_of(q, mq);
      Q_InterpolateMetric(w, 0.5, mp, mq, mid);
      std::int32_t x = 0;
      if (const int s = append_vertex(w, uv, 0, mid, x, false)) return s;
      if (const int s = store_side(w, cx, c, k, x)) return s;
    }
  }
  return 0;
}

}  // namespace

int Q_Q2MeshGeneration(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< Q2 MESH GENERATION >>>>>>>>>>\n");
  const double start = xoqms_clock(w);
  const int status = middle_nodes(w, m.cx, m.ncx, [w, &m](const xoqms_boundary_edge &e) {
    return store_found_side(w, m.cx, m.qvx[e.a].complix, e.a, e.b, e.m1);
  });
  if (status) return status;
  m.time.q2_generation = xoqms_clock(w) - start;
  m.time.total += m.time.q2_generation;
  return 0;
}

int Q_Q2MeshBisGeneration(xow *w) {
  xoqms_msh &m = w->msh;
  xoqms_say(w, 29, "<<<<<<<<<< Q2 MESH BIS GENERATION >>>>>>>>>>\n");
  const double start = xoqms_clock(w);
  // The boundary edge a-b was cut at its middle node: each half takes the
  // node near its own end.
  const int status = middle_nodes(w, m.cbx, m.ncbx, [w, &m](const xoqms_boundary_edge &e) {
    if (e.m1 <= 0) return 0;
    if (const int s = store_found_side(w, m.cbx, m.qvx[e.a].complix, e.a, e.m1, e.m2))
      return s;
    if (e.m3 <= 0) return 0;
    std::int32_t c = 0;
    int k = -1;
    if (const int s = xoqms_find_side(w, m.cbx, m.qvx[e.b].complix, e.b, e.m1, c, k)) return s;
    // With nothing meshed outside the patch, only the inner side m-b exists.
    if (c == 0)
      if (const int s = xoqms_find_side(w, m.cbx, m.qvx[e.m1].complix, e.m1, e.b, c, k)) return s;
    return c > 0 ? store_side(w, m.cbx, c, k, e.m3) : 0;
  });
  if (status) return status;
  m.time.q2_bis_generation = xoqms_clock(w) - start;
  m.time.total += m.time.q2_bis_generation;
  return 0;
}
