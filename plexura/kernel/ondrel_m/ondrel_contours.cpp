// The patches' discretised contours checked before meshing: boundary edges
// that cross or leave a node in the same direction are queued, and the
// queued edges split in the 3D curves.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

constexpr double kSameDirection = 0.999999;
constexpr int kMaxCheckedEdges = 2000;

int verbosity(const xow *w) { return w->xo2d.verb; }

// Steps between the two ends of an element edge along a curve.
int edge_step(xow *w) {
  const char *e = w->xos.element;
  int s = edge_node_count(w, e) - 1;
  if (!std::strcmp(e, "q1.1") || !std::strcmp(e, "q2.1")) s *= 2;
  return s;
}

// Unit vector from a to b; false when they coincide.
bool unit(const double a[2], const double b[2], double out[2]) {
  const double dx = b[0] - a[0], dy = b[1] - a[1], l = std::hypot(dx, dy);
  if (l == 0) return false;
  out[0] = dx / l, out[1] = dy / l;
  return true;
}

bool same_direction(const double from[2], const double a[2], const double b[2]) {
  double u[2], v[2];
  return unit(from, a, u) && unit(from, b, v) && u[0] * v[0] + u[1] * v[1] >= kSameDirection;
}

const double *uv_of(const pxr_boundary_edge &e, int end) { return e.uv + 2 * end; }

bool imposed_curve(const xow *w, int igloc) {
  const xos_patch *c3d = w->xos_glo.C3D;
  return c3d && igloc >= 1 && igloc <= c3d->nc && c3d->TC[igloc].imposed;
}

// The first point k of an element edge of curve c (s steps long) joining a
// and b either way, 0 when none.
int find_element_edge(const xos_curve &c, int a, int b, int s) {
  const std::int32_t *p = c.iglopc;
  if (!p) return 0;
  for (int k = 1; k + s <= c.n; k += s)
    if ((p[k] == a && p[k + s] == b) || (p[k] == b && p[k + s] == a)) return k;
  return 0;
}

// Whether segment P-Q leaving node `from` conflicts with edge o: by
// direction when o leaves the same node, ignored at node `skip`, else by crossing.
bool half_conflicts(xow *w, const double P[2], const double Q[2], int from, int skip, const pxr_boundary_edge &o) {
  for (int end = 0; end < 2; ++end) {
    if (o.local[end] == skip) return false;
    if (o.local[end] == from) return same_direction(P, Q, uv_of(o, 1 - end));
  }
  return AreteCoupe(w, P, Q, uv_of(o, 0), uv_of(o, 1));
}


// The (u,v) of the patch's curve ends under their local numbers in stack_uv
// (a point shared by several curves keeps the last curve's value); false
// with status 2 when the patch has more of them than the stack holds.
bool stack_end_uv(xow *w, const xos_patch &r) {
  xos_glo_block &g = w->xos_glo;
  if (r.nvertices > g.jmax_stack) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow (too many points) %d\n", g.jmax_stack);
    return false;
  }
  for (int ic = 1; ic <= r.nc; ++ic) {
    const xos_curve &c = r.TC[ic];
    if (c.n < 1 || !c.uv) continue;
    for (int end = 0; end < 2; ++end) {
      const int node = c.ref2d[end];
      if (node < 1 || node > g.jmax_stack) continue;
      const double *uv = c.uv + (end == 0 ? 0 : 2 * (c.n - 1));
      g.stack_uv[2 * (node - 1)] = uv[0];
      g.stack_uv[2 * (node - 1) + 1] = uv[1];
    }
  }
  return true;
}

// The element edges of patch is's contour into ta[1..]: curve, 3D curve,
// global and local end numbers (inner points numbered after the corners),
// (u,v) (the corners' from stack_uv when `corners_from_stack`) and squared
// length. Their count; status 2 past `capacity`.
int boundary_edges(xow *w, int is, pxr_boundary_edge *ta, int capacity, bool corners_from_stack) {
  xos_glo_block &g = w->xos_glo;
  const xos_patch &r = g.TC2D[is];
  if (!stack_end_uv(w, r)) return 0;
  const int s = edge_step(w);
  int count = 0, base = r.nvertices;
  auto corner = [&](int node, const double *own, double *out) {
    const double *uv = corners_from_stack && node >= 1 && node <= g.jmax_stack ? g.stack_uv + 2 * (node - 1) : own;
    out[0] = uv[0], out[1] = uv[1];
  };
  for (int ic = 1; ic <= r.nc; ++ic) {
    const xos_curve &c = r.TC[ic];
    const int n = c.n;
    for (int m = 1; m + s <= n && c.uv && c.iglopc; m += s) {
      if (count >= capacity) {
        if (corners_from_stack)
          xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d\n", capacity);
        else
          xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow (too many points) %d\n", capacity);
        return count;
      }
      pxr_boundary_edge &e = ta[++count];
      e = {};
      e.curve = ic;
      e.refc = c.refc;
      e.global[0] = c.iglopc[m];
      e.global[1] = c.iglopc[m + s];
      e.local[0] = m == 1 ? c.ref2d[0] : base + m - 1;
      e.local[1] = m + s == n ? c.ref2d[1] : base + m + s - 1;
      if (m == 1)
        corner(c.ref2d[0], c.uv, e.uv);
      else
        std::copy(c.uv + 2 * (m - 1), c.uv + 2 * m, e.uv);
      if (m + s == n)
        corner(c.ref2d[1], c.uv + 2 * (n - 1), e.uv + 2);
      else
        std::copy(c.uv + 2 * (m + s - 1), c.uv + 2 * (m + s), e.uv + 2);
      const double du = e.uv[2] - e.uv[0], dv = e.uv[3] - e.uv[1];
      e.length2 = du * du + dv * dv;
    }
    base += std::max(0, n - 2);
  }
  return count;
}

}  // namespace

int pxr_find_curve_segment(const xos_curve &c, int a, int b) {
  const int n = c.n;
  const std::int32_t *p = c.iglopc;
  if (!p || n < 2) return 0;
  if (p[1] == a && p[2] == b) return 1;
  if (p[n - 1] == b && p[n] == a) return n - 1;
  const int k = b - p[2] + 1;
  if (k > 0 && k < n && p[k] == a && p[k + 1] == b) return k;
  for (int j = 1; j < n; ++j)
    if ((p[j] == a && p[j + 1] == b) || (p[j] == b && p[j + 1] == a)) return j;
  return 0;
}

int pxr_edge_key_find_or_add(xow *w, int igloc, int a, int b) {
  xos_glo_block &g = w->xos_glo;
  const int lo = std::min(a, b), hi = std::max(a, b);
  for (int k = 1; k <= g.nPilAretes; ++k) {
    const std::int32_t *e = g.PilAretes + 3 * (k - 1);
    if (e[0] == igloc && e[1] == lo && e[2] == hi) return k;
  }
  if (g.nPilAretes >= g.jmax_stack || !g.PilAretes) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow (too many edges) %d\n", g.jmax_stack);
    return 0;
  }
  std::int32_t *e = g.PilAretes + 3 * g.nPilAretes;
  e[0] = igloc, e[1] = lo, e[2] = hi;
  return ++g.nPilAretes;
}

void EmpilerAreteSpe(xow *w, int igloc, int g0, int g1, int is, int nsa) {
  if (verbosity(w) > 99) xo_send(w, "EmpilerAreteSpe: igloc %d iglopc %d %d is %d nsa %d\n", igloc, g0, g1, is, nsa);
  if (nsa <= 1) {
    pxr_edge_key_find_or_add(w, igloc, g0, g1);
    return;
  }
  const xos_patch &r = w->xos_glo.TC2D[is];
  for (int ic = 1; ic <= r.nc; ++ic) {
    const xos_curve &c = r.TC[ic];
    if (c.refc != igloc || !c.iglopc) continue;
    for (int h = 1; h + nsa <= c.n; h += nsa) {
      if (c.iglopc[h] != g0 || c.iglopc[h + nsa] != g1) continue;
      for (int i = h; i < h + nsa; ++i) {
        pxr_edge_key_find_or_add(w, igloc, c.iglopc[i], c.iglopc[i + 1]);
        if (w->error.status) return;
      }
      return;
    }
  }
}

int is_interesting_edge(xow *w, const pxr_boundary_edge *ta, int e, int is, int count) {
  const xos_glo_block &g = w->xos_glo;
  const pxr_boundary_edge &E = ta[e];
  if (imposed_curve(w, E.refc) || !g.C3D || E.refc < 1 || E.refc > g.C3D->nc) return 0;
  const xos_curve &C = g.C3D->TC[E.refc];
  const int a = std::min(E.global[0], E.global[1]), b = std::max(E.global[0], E.global[1]);
  const int k = pxr_find_curve_segment(C, a, b);
  if (k == 0 || !C.s3d) {
    xo_send(w, "is_interesting_edge: edge not found - curve %d - points %d %d\n", E.refc, a, b);
    return 0;
  }
  double h = (C.s3d[k] + C.s3d[k + 1]) / 2;
  const xos_curve &P = g.TSMO[is].TC[E.curve];
  if (P.sens == -1) h = C.s3d[C.n] - h;
  if (!P.s3d || !P.uv || P.n < 2) return 0;
  const int i = pxr_find_interval(P.s3d, P.n, h);
  const double span = P.s3d[i + 1] - P.s3d[i];
  const double f = span != 0 ? (h - P.s3d[i]) / span : 0;
  const double M[2] = {P.uv[2 * (i - 1)] + f * (P.uv[2 * i] - P.uv[2 * (i - 1)]),
                       P.uv[2 * i - 1] + f * (P.uv[2 * i + 1] - P.uv[2 * i - 1])};
  const int S = E.local[0], T = E.local[1];
  for (int o = 1; o <= count; ++o) {
    if (o == e || ta[o].global[0] == ta[o].global[1]) continue;
    if (half_conflicts(w, uv_of(E, 0), M, S, T, ta[o])) return 0;
    if (half_conflicts(w, uv_of(E, 1), M, T, S, ta[o])) return 0;
  }
  return 1;
}

int pxr_max_patch_edges(xow *w) {
  const xos_glo_block &g = w->xos_glo;
  const int s = edge_step(w);
  if (w->error.status || s < 1) return 0;
  int most = 0;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &r = g.TC2D[is];
    int edges = 0;
    for (int ic = 1; ic <= r.nc; ++ic) {
      const int n = r.TC[ic].n;
      if (n >= 1 && (n - 1) % s != 0) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 4, "wrong number of points is %d ic %d np %d nsa %d\n", is, ic, n, s);
        return 0;
      }
      edges += std::max(0, (n - 1) / s);
    }
    most = std::max(most, edges);
  }
  return most;
}

void CheckWellDefined(xow *w, int is, pxr_boundary_edge *ta, int capacity) {
  const int s = edge_step(w);
  if (w->error.status || s < 1) return;
  const int count = boundary_edges(w, is, ta, capacity, false);
  if (w->error.status) return;
  if (count > kMaxCheckedEdges) {
    if (verbosity(w) > 69) xo_send(w, "CheckWellDefined: patch %d contains %d > 2000 edges\n", is, count);
    return;
  }
  auto length = [](const pxr_boundary_edge &e) { return std::hypot(e.uv[2] - e.uv[0], e.uv[3] - e.uv[1]); };
  for (int a = 1; a <= count; ++a) {
    const pxr_boundary_edge &A = ta[a];
    if (A.global[0] == A.global[1]) continue;
    for (int b = a + 1; b <= count; ++b) {
      const pxr_boundary_edge &B = ta[b];
      if (B.global[0] == B.global[1]) continue;
      bool conflict = false, shared = false;
      for (int x = 0; x < 2 && !shared; ++x)
        for (int y = 0; y < 2 && !shared; ++y)
          if (A.local[x] == B.local[y]) {
            shared = true;
            conflict = same_direction(uv_of(A, x), uv_of(A, 1 - x), uv_of(B, 1 - y));
          }
      if (!shared) conflict = AreteCoupe(w, uv_of(A, 0), uv_of(A, 1), uv_of(B, 0), uv_of(B, 1));
      if (!conflict) continue;
      const int G = length(A) > length(B) ? a : b, F = G == a ? b : a;
      int queued = 0, nsa = s;
      if (s == 1 && is_interesting_edge(w, ta, G, is, count)) {
        queued = G, nsa = 1;
      } else if (s == 1 && is_interesting_edge(w, ta, F, is, count)) {
        queued = F, nsa = 1;
      } else if (!imposed_curve(w, ta[G].refc)) {
        queued = G;
      }
      if (!queued) continue;
      const pxr_boundary_edge &Q = ta[queued];
      if (verbosity(w) > 29)
        xo_send(w, "CheckWellDefined: in patch %d, edge %d (%d-%d) will be subdivided\n", is, queued, Q.local[0],
                Q.local[1]);
      EmpilerAreteSpe(w, Q.refc, Q.global[0], Q.global[1], is, nsa);
      if (w->error.status) return;
    }
  }
}

namespace {

// The sense of C3D curve u on the face of its support patch; 0 with the
// status set when it is not stored.
int support_sense(xow *w, int u) {
  const xos_glo_block &g = w->xos_glo;
  int is = 0, ic = 0, sense = 0;
  if (!pxr_first_user(w, u, &is, &ic)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
    return 0;
  }
  if (g.periodic.curve_on_face(w, pxr_face_of_patch(w, is), g.C3D->TC[u].igloccad, &sense) != 0 || sense == 0) {
    if (!w->error.status) xo_raise_error(w, kOndrelUnit, __LINE__, 98, "error %d\n", 98);
    return 0;
  }
  return sense;
}

// The periodic state of one ModifMC3d: the C3D curve of each CAD edge and
// the curve whose splits are carried to each class (periodic_split_owner).
struct periodic_splits {
  std::vector<int> curve_of_edge, owner;
  std::vector<int> members;

  bool active(const xow *w) const { return !owner.empty() && w->xos_glo.periodic.curve_class; }
  void prepare(xow *w) {
    const xos_glo_block &g = w->xos_glo;
    if (!g.has_periodicity || !g.periodic.curve_class || !g.periodic.class_curves) return;
    int most = 0;
    for (int u = 1; u <= g.C3D->nc; ++u) most = std::max(most, g.C3D->TC[u].igloccad);
    curve_of_edge.assign(most + 1, 0);
    for (int u = 1; u <= g.C3D->nc; ++u)
      if (g.C3D->TC[u].igloccad >= 1 && !curve_of_edge[g.C3D->TC[u].igloccad]) curve_of_edge[g.C3D->TC[u].igloccad] = u;
    owner.assign(std::max(1, g.periodic.curve_classes) + 1, 0);
  }
  // The class of curve u, 0 when none; -1 when an owner other than u
  // carries its splits.
  int claim(xow *w, int u) {
    const int e = w->xos_glo.C3D->TC[u].igloccad;
    const int Q = e >= 1 ? w->xos_glo.periodic.curve_class(w, e) : 0;
    if (Q < 1) return 0;
    if (Q >= static_cast<int>(owner.size())) {
      std::vector<int> grown(static_cast<std::size_t>(Q) + 1, 0);
      std::copy(owner.begin(), owner.end(), grown.begin());
      owner.swap(grown);
    }
    if (owner[Q] && owner[Q] != u) return -1;
    owner[Q] = u;
    return Q;
  }
  // Splits every other curve of class Q as the split of edge j of u
  // (counted from the curve's start) with `count` points: on edge j of a
  // partner running the same way, on edge np - j otherwise. The partners
  // take their new point numbers before u.
  void carry(xow *w, int Q, int u, int j, int count) {
    const xos_glo_block &g = w->xos_glo;
    const int n = g.periodic.class_curves(w, Q, nullptr, 0);
    members.assign(std::max(n, 1), 0);
    g.periodic.class_curves(w, Q, members.data(), n);
    const int eu = g.C3D->TC[u].igloccad;
    int su = 0;
    for (int k = 0; k < n && !w->error.status; ++k) {
      const int e = members[k];
      if (e == eu) continue;
      const int p = e >= 1 && e < static_cast<int>(curve_of_edge.size()) ? curve_of_edge[e] : 0;
      const int L = g.periodic.curve_pair_orientation ? g.periodic.curve_pair_orientation(w, eu, e) : 0;
      if (p == 0 || L == 0) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
        return;
      }
      if (su == 0 && !(su = support_sense(w, u))) return;
      const int sp = support_sense(w, p);
      if (!sp) return;
      pxr_c3d_insert_points(w, p, j, L * su * sp, count);
    }
  }
};

}  // namespace

void ModifMC3d(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const int s = edge_step(w);
  if (w->error.status || !g.C3D || s < 1) return;
  periodic_splits periodic;
  periodic.prepare(w);
  for (int q = 1; q <= g.nPilAretes; ++q) {
    const std::int32_t *e = g.PilAretes + 3 * (q - 1);
    const int u = e[0], a = e[1], b = e[2];
    const bool known = u >= 1 && u <= g.C3D->nc;
    const int Q = known && periodic.active(w) ? periodic.claim(w, u) : 0;
    if (Q < 0) continue;  // the class's owner splits u with itself
    // One step split into a whole element edge's steps; a whole element
    // edge (the contour checks list them by their end nodes) gets a point
    // in the middle of each of its steps, so that it becomes two.
    if (const int j = known ? pxr_find_curve_segment(g.C3D->TC[u], a, b) : 0) {
      if (Q > 0) periodic.carry(w, Q, u, j, s);
      if (!w->error.status) pxr_c3d_insert_points(w, u, j, 1, s);
    } else if (const int k = known && s > 1 ? find_element_edge(g.C3D->TC[u], a, b, s) : 0) {
      for (int m = 0; m < s && !w->error.status; ++m) {
        if (Q > 0) periodic.carry(w, Q, u, k + 2 * m, 1);
        if (!w->error.status) pxr_c3d_insert_points(w, u, k + 2 * m, 1, 1);
      }
    } else {
      xo_send(w, "ModifMC3d: edge not found - curve %d - points %d %d\n", u, a, b);
      continue;
    }
    if (w->error.status) return;
  }
}

void CheckCloseEdges(xow *w, int is, pxr_boundary_edge *ta, int capacity) {
  if (verbosity(w) > 99) xo_send(w, "CheckCloseEdges: is %d\n", is);
  if (w->xos_glo.TC2D[is].nc == 0) {
    stack_end_uv(w, w->xos_glo.TC2D[is]);
    return;
  }
  const int count = boundary_edges(w, is, ta, capacity, true);
  if (w->error.status || count == 0) return;
  auto add = [&](const pxr_boundary_edge &e) {
    pxr_edge_key_find_or_add(w, e.refc, e.global[0], e.global[1]);
    return w->error.status == 0;
  };
  // Which ends a and b share by local number: x of a, y of b; false when none.
  auto shared_end = [](const pxr_boundary_edge &a, const pxr_boundary_edge &b, int *x, int *y) {
    for (*x = 0; *x < 2; ++*x)
      for (*y = 0; *y < 2; ++*y)
        if (a.local[*x] == b.local[*y]) return true;
    return false;
  };
  if (count == 3) {
    int x = 0, y = 0;
    if (!shared_end(ta[1], ta[2], &x, &y)) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 5, "CheckCloseEdges: no common end %d %d %d - %d %d %d\n", ta[1].refc,
                     ta[1].global[0], ta[1].global[1], ta[2].refc, ta[2].global[0], ta[2].global[1]);
      return;
    }
    const double *o = uv_of(ta[1], x), *a = uv_of(ta[1], 1 - x), *b = uv_of(ta[2], 1 - y);
    const double e1[2] = {a[0] - o[0], a[1] - o[1]}, e2[2] = {b[0] - o[0], b[1] - o[1]};
    double l[3], longest = 0;
    int at = 1;
    for (int k = 1; k <= 3; ++k) {
      l[k - 1] = std::sqrt(ta[k].length2);
      if (l[k - 1] > longest) longest = l[k - 1], at = k;
    }
    const double perimeter = l[0] + l[1] + l[2];
    const double q = perimeter * longest > 0
                         ? 3.464101615137755 * std::fabs(e1[0] * e2[1] - e1[1] * e2[0]) / (perimeter * longest)
                         : 0;
    if (q < 0.5) {
      xo_send(w, "CheckCloseEdges: a contour is a flat triangle: vertices %d %d %d quality %g\n",
              ta[1].global[1 - x], ta[1].global[x], ta[2].global[1 - y], q);
      add(ta[at]);
    }
    return;
  }
  const double coef = w->xos.CoefRectangle;
  for (int k = 1; k <= count; ++k) ta[k].clearance2 = coef * coef * ta[k].length2;
  // A neighbour's far end over an edge narrows that edge's rectangle.
  auto narrow = [](pxr_boundary_edge &e, const double *P) {
    double t = 0, d2 = 0;
    pxr_project_point_segment_2d(P, uv_of(e, 0), uv_of(e, 1), &t, &d2);
    if (t > 0 && t < 1) e.clearance2 = std::min(e.clearance2, d2);
  };
  for (int a = 1; a <= count; ++a)
    for (int b = a + 1; b <= count; ++b) {
      int x = 0, y = 0;
      if (!shared_end(ta[a], ta[b], &x, &y) || ta[a].global[1 - x] == ta[b].global[1 - y]) continue;
      narrow(ta[a], uv_of(ta[b], 1 - y));
      narrow(ta[b], uv_of(ta[a], 1 - x));
    }
  for (int k = 1; k <= count; ++k)
    ta[k].tolerance = ta[k].length2 > 0 ? std::max(0.1, 0.99 * std::sqrt(ta[k].clearance2 / ta[k].length2)) : 0.1;
  for (int a = 1; a <= count; ++a)
    for (int b = a + 1; b <= count; ++b) {
      const pxr_boundary_edge &A = ta[a], &B = ta[b];
      int x = 0, y = 0;
      if (shared_end(A, B, &x, &y)) {
        if (A.global[1 - x] == B.global[1 - y] && (!add(A) || !add(B))) return;
        continue;
      }
      if (pxr_segment_crosses_band(uv_of(A, 0), uv_of(A, 1), uv_of(B, 0), uv_of(B, 1), A.tolerance) && !add(A))
        return;
      if (pxr_segment_crosses_band(uv_of(B, 0), uv_of(B, 1), uv_of(A, 0), uv_of(A, 1), B.tolerance) && !add(B))
        return;
    }
}

void CheckAdjacentEdges(xow *w, int is, double *tmin) {
  const xos_glo_block &g = w->xos_glo;
  const xos_patch &r = g.TC2D[is];
  const int np = g.nrenump;
  for (int p = 0; p <= np; ++p) tmin[p] = 1e38;
  auto end_point = [&](const xos_curve &c, int k) {
    const int p = c.iglopc[k];
    if (p >= 1 && p <= np) return p;
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "CheckAdjacentEdges: point %d of patch %d is not a curve end\n", p, is);
    return 0;
  };
  auto usable = [](const xos_curve &c) { return c.n >= 2 && c.s2d && c.iglopc; };
  for (int ic = 1; ic <= r.nc; ++ic) {
    const xos_curve &c = r.TC[ic];
    if (!usable(c)) continue;
    const int a = end_point(c, 1), b = end_point(c, c.n);
    if (!a || !b) return;
    tmin[a] = std::min(tmin[a], c.s2d[2]);
    tmin[b] = std::min(tmin[b], c.s2d[c.n] - c.s2d[c.n - 1]);
  }
  for (int ic = 1; ic <= r.nc; ++ic) {
    const xos_curve &c = r.TC[ic];
    if (!usable(c)) continue;
    const double *s = c.s2d;
    const std::int32_t *p = c.iglopc;
    const int n = c.n;
    auto add = [&](int i) {  // the step from point i to point i + 1
      pxr_edge_key_find_or_add(w, c.refc, p[i], p[i + 1]);
      return w->error.status == 0;
    };
    if (s[2] > 3 * tmin[p[1]] && !add(1)) return;
    for (int i = 2; i <= n - 1; ++i) {
      const double d1 = s[i] - s[i - 1], d2 = s[i + 1] - s[i];
      if (d1 > 3 * d2) {
        if (!add(i - 1)) return;
      } else if (d2 / 3 > d1) {
        if (!add(i)) return;
      }
    }
    if (s[n] - s[n - 1] > 3 * tmin[p[n]] && !add(n - 1)) return;
  }
}
