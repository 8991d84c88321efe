// The anisotropic gradation of the background: every background patch
// point carries an anisotropic size record (ten reals), and along each
// edge the size at one end may not exceed the size M at the other times
// g^L, L the edge's length in the size field. The surface gradation works
// patch by patch on the patch meshes' edges, the volume gradation on the
// edges of a tetrahedral mesh of the background points; both hand the
// graded records back to the background curves' sizes, which drive the
// next pass's curve discretisation.
//
// Records: `backmap_aniso` holds one per patch point (box corners aside);
// `backmap_extrem` two per curve, those of its first and of its last end,
// so that a curve end point has one record per curve ending there (the
// record of a point as curve ic sees it).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_edge_graph.h"
#include "plexura/kernel/ondrel_m/ondrel_patch_mesh.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

namespace {

constexpr int kRecord = 10;         // reals of an anisotropic size record
constexpr int kRecordStride = 5;    // ints of a curve-edge record (tfro)
constexpr double kConverged = 1e-3;  // rates within this of the goal
constexpr int kMostPasses = 500;

bool failed(const xow *w) { return w->error.status != 0; }
int verbosity(const xow *w) { return w->xo2d.verb; }

pxr_aniso_size *record_at(double *table, int k) {
  return table && k >= 1 ? reinterpret_cast<pxr_aniso_size *>(table + kRecord * (k - 1LL)) : nullptr;
}

// A patch curve's points 1..n against its patch's vertex numbers (ends
// ref2d, inner points from `base` + 1 in the order of the curves) and its
// 3D curve's points (the same way when sens is 1, else reversed).
struct curve_points {
  const xos_curve &c;
  int base;
  int local(int j) const { return j == 1 ? c.ref2d[0] : j == c.n ? c.ref2d[1] : base + j - 1; }
  int index3(int j) const { return c.sens == 1 ? j : c.n + 1 - j; }
  int from_index3(int k) const { return c.sens == 1 ? k : c.n + 1 - k; }
};

// Calls f(ic, curve_points) for every curve of patch P with points.
template <class F>
void for_each_curve(const xos_patch &P, F f) {
  int base = P.nvertices;
  for (int ic = 1; ic <= P.nc; ++ic) {
    const xos_curve &c = P.TC[ic];
    if (c.n >= 2) f(ic, curve_points{c, base});
    base += std::max(0, c.n - 2);
  }
}

// The record of patch vertex v at point j of curve ic as that curve sees it.
pxr_aniso_size *seen_from_curve(xos_patch &P, int ic, const curve_points &cp, int j) {
  const int v = cp.local(j);
  if (v > P.nvertices) return record_at(P.backmap_aniso, v);
  if (j != 1 && j != cp.c.n) return nullptr;
  return record_at(P.backmap_extrem, 2 * (ic - 1) + (j == 1 ? 1 : 2));
}

// The 3D curve igloc of BACKC3D, null when it has no sizes.
xos_curve *back_curve(xow *w, int igloc) {
  xos_patch *B = w->xos_glo.BACKC3D;
  if (!B || igloc < 1 || igloc > B->nc) return nullptr;
  xos_curve &c = B->TC[igloc];
  return c.carte && c.n >= 1 ? &c : nullptr;
}

// The polyline giving 3D curve igloc its directions: that of its first
// occurrence among the patches.
const xos_curve *polyline(xow *w, int igloc) {
  int is = 0, ic = 0;
  const xos_curve *p = pxr_first_user(w, igloc, &is, &ic);
  return p && p->xyz && p->s3d && p->n >= 2 ? p : nullptr;
}

// The polyline segment holding arc length s, 0 without a polyline.
int segment_at(const xos_curve *poly, double s) { return poly ? pxr_find_interval(poly->s3d, poly->n, s) : 0; }

// The unit direction of segment k of the polyline; false when it has no length.
bool segment_direction(const xos_curve *poly, int k, double u[3]) {
  if (!poly || k < 1 || k >= poly->n) return false;
  const double *a = poly->xyz + 3 * (k - 1);
  double d[3] = {a[3] - a[0], a[4] - a[1], a[5] - a[2]};
  const double len = std::sqrt(qv::dot3(d, d));
  if (!(len > 0)) return false;
  for (int q = 0; q < 3; ++q) u[q] = d[q] / len;
  return true;
}

double bound_of(const xow *w, int point) {
  const xos_glo_block &g = w->xos_glo;
  return g.backmap && point >= 1 && point <= g.nbackmap ? g.backmap[point] : 1e38;
}

const double *point_xyz(const xow *w, int p) { return w->xos_glo.vertices_xyz + 3LL * (p - 1); }

// Both ends of the curve-edge records 1..count of patch P (they come
// curve by curve): f(edge, side, record as its curve sees it, direction
// there, 3D curve, its point, global point) where that direction exists.
template <class F>
void for_each_record_end(xow *w, xos_patch &P, const std::int32_t *tfro, int count, F f) {
  int counted = 1, base = P.nvertices;  // base: the inner points of curves before `counted`
  for (int e = 1; e <= count; ++e) {
    const std::int32_t *r = tfro + kRecordStride * (e - 1LL);
    const int ic = r[0];
    if (ic < 1 || ic > P.nc || !P.iglops) continue;
    if (ic < counted) counted = 1, base = P.nvertices;
    for (; counted < ic; ++counted) base += std::max(0, P.TC[counted].n - 2);
    const xos_curve &c = P.TC[ic];
    xos_curve *C = back_curve(w, c.refc);
    const xos_curve *poly = polyline(w, c.refc);
    if (!C) continue;
    const curve_points cp{c, base};
    for (int side = 0; side < 2; ++side) {
      const int k = r[1 + side], seg = r[3 + side];
      double u[3];
      if (k < 1 || k > C->n || !segment_direction(poly, seg, u)) continue;
      const int j = cp.from_index3(k), v = cp.local(j);
      if (v < 1 || v > P.ms2d.jmax_P - 4) continue;
      if (pxr_aniso_size *rec = seen_from_curve(P, ic, cp, j)) f(e, side, rec, u, C, k, P.iglops[v]);
    }
  }
}

// The traced patch's records dumped, `format` naming the file by the
// frontal setting.
void aniso_dump(xow *w, int is, const char *format) {
  char what[64];
  std::snprintf(what, sizeof what, format, w->xo2d.frontal);
  traced_dump(w, is, what, 0, [](xow *x, int i, int) { pxr_write_aniso_sizes(x, i); });
}

// The background patch whose face is `refs`, 0 when none (or not traced).
int traced_patch(const xow *w) {
  const xos_glo_block &g = w->xos_glo;
  if (w->xos.intermedfile != 1) return 0;
  for (int is = 1; is <= g.ns; ++is)
    if (pxr_face_of_patch(w, is) == w->xos.refs) return is;
  return 0;
}

// A record and the unit direction it is measured along.
struct end_view {
  pxr_aniso_size *rec;
  double u[3];
};

// backmap_extrem of patch P from its backmap_aniso: the records of each
// curve's two ends.
void copy_end_records(xow *w, xos_patch &P) {
  ondrel_release(P.backmap_extrem);
  if (P.nc <= 0) return;
  if (!(P.backmap_extrem = ondrel_alloc<double>(w, 2LL * kRecord * P.nc, "tc2d[is].backmap_extrem"))) return;
  const int n = P.ms2d.jmax_P - 4;
  for (int ic = 1; ic <= P.nc; ++ic)
    for (int e = 0; e < 2; ++e) {
      const int v = P.TC[ic].ref2d[e];
      double *to = P.backmap_extrem + kRecord * (2 * (ic - 1LL) + e);
      if (P.backmap_aniso && v >= 1 && v <= n)
        std::copy(P.backmap_aniso + kRecord * (v - 1LL), P.backmap_aniso + kRecord * static_cast<long long>(v), to);
      else
        std::fill(to, to + kRecord, 0.0);
    }
}

}  // namespace

int pxr_aniso_patch_edges(xow *w, int is, xos_patch *table, std::int32_t *tfro, int *count) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &P = table[is];
  *count = 0;
  const xo_ms &m = P.ms2d;
  if (std::strcmp(m.element, "p1") != 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "unknown element '%s'\n", m.element);
    return 4;
  }
  const int np = m.jmax_P - 4;
  if (np < 1 || !P.iglops || np >= g.edge_head_capacity) return 0;
  std::fill(g.edge_head, g.edge_head + np + 1, 0);
  g.nedge = 0;
  bool stop = false;
  for_each_curve(P, [&](int ic, const curve_points &cp) {
    const xos_curve *C = back_curve(w, cp.c.refc);
    const xos_curve *poly = polyline(w, cp.c.refc);
    if (stop || !C || C->n != cp.c.n || !C->s3d) return;
    for (int j = 1; j < cp.c.n && !stop; ++j) {
      const int a = cp.local(j), b = cp.local(j + 1);
      if (a < 1 || b < 1 || a > np || b > np || P.iglops[a] == P.iglops[b]) continue;
      const int e = stock_a(w, a, b);
      if (e == 0) {
        stop = true;
        return;
      }
      if (e <= *count) continue;  // two curves on one pair of vertices: the first's record
      const int lo = a < b ? j : j + 1, hi = a < b ? j + 1 : j;
      std::int32_t *r = tfro + kRecordStride * (e - 1LL);
      r[0] = ic;
      r[1] = cp.index3(lo);
      r[2] = cp.index3(hi);
      r[3] = segment_at(poly, C->s3d[r[1]]);
      r[4] = segment_at(poly, C->s3d[r[2]]);
      *count = e;
    }
  });
  if (stop || failed(w)) return w->error.status;
  for (int t = 1; t <= m.jmax_F; ++t) {
    if (!m.FRef || m.FRef[t] < 1 || m.FRef[t] > m.nsubdomains) continue;
    const std::int32_t *f = m.F + 3LL * (t - 1);
    if (f[0] < 1 || f[1] < 1 || f[2] < 1 || f[0] > np || f[1] > np || f[2] > np) continue;
    const int G[3] = {P.iglops[f[0]], P.iglops[f[1]], P.iglops[f[2]]};
    if (G[0] == G[1] || G[1] == G[2] || G[0] == G[2]) continue;
    for (int q = 0; q < 3; ++q)
      if (!stock_a(w, f[q], f[(q + 1) % 3])) return w->error.status;
  }
  return 0;
}

void pxr_aniso_patch_curves_to_records(xow *w, int is, xos_patch *table, const std::int32_t *tfro, int count) {
  for_each_record_end(w, table[is], tfro, count,
                      [&](int, int, pxr_aniso_size *rec, const double *u, xos_curve *C, int k, int p) {
    pxr_aniso_limit_along(w, rec, u, pxr_aniso_size_along(rec, u), C->carte[k], bound_of(w, p));
  });
}

void pxr_aniso_patch_records_to_curves(xow *w, int is, xos_patch *table, const std::int32_t *tfro, int count) {
  for_each_record_end(w, table[is], tfro, count,
                      [](int, int, pxr_aniso_size *rec, const double *u, xos_curve *C, int k, int) {
    C->carte[k] = std::min(C->carte[k], pxr_aniso_size_along(rec, u));
  });
}

namespace {

// The two transfers between the point records of every curve point and the
// 3D curves' sizes, over background patches 1..ns - 1.
template <class F>
void for_each_curve_point_record(xow *w, F f) {
  xos_glo_block &g = w->xos_glo;
  for (int is = 1; is <= g.ns - 1 && g.BACKTC2D; ++is) {
    xos_patch &P = g.BACKTC2D[is];
    if (!P.iglops || !P.backmap_aniso) continue;
    const int np = P.ms2d.jmax_P - 4;
    for_each_curve(P, [&](int ic, const curve_points &cp) {
      xos_curve *C = back_curve(w, cp.c.refc);
      const xos_curve *poly = polyline(w, cp.c.refc);
      if (!C || C->n != cp.c.n || !C->s3d) return;
      for (int j = 1; j <= cp.c.n; ++j) {
        const int k = cp.index3(j), v = cp.local(j);
        double u[3];
        if (v < 1 || v > np || !segment_direction(poly, segment_at(poly, C->s3d[k]), u)) continue;
        if (pxr_aniso_size *rec = seen_from_curve(P, ic, cp, j)) f(rec, u, C, k, P.iglops[v]);
      }
    });
  }
}

}  // namespace

void pxr_aniso_curves_to_records(xow *w) {
  for_each_curve_point_record(w, [w](pxr_aniso_size *rec, const double *u, xos_curve *C, int k, int p) {
    pxr_aniso_limit_along(w, rec, u, pxr_aniso_size_along(rec, u), C->carte[k], bound_of(w, p));
  });
}

void pxr_aniso_records_to_curves(xow *w) {
  for_each_curve_point_record(w, [](pxr_aniso_size *rec, const double *u, xos_curve *C, int k, int) {
    C->carte[k] = std::min(C->carte[k], pxr_aniso_size_along(rec, u));
  });
}

void pxr_aniso_gradate_edge(xow *w, int is, xos_patch *table) {
  xos_patch &P = table[is];
  if (!P.backmap_aniso) return;
  // Each curve end's record, the curve's tangent there and its end size.
  struct end_of {
    pxr_aniso_size *rec;
    double u[3];
    double *size;
    int point;
  };
  auto ends = [&](int ic, end_of out[2]) {
    const xos_curve &c = P.TC[ic];
    xos_curve *C = back_curve(w, c.refc);
    const xos_curve *poly = polyline(w, c.refc);
    int found = 0;
    for (int e = 0; e < 2; ++e) {
      out[e].rec = nullptr;
      // The curve's first 3D point and segment at ref2d[0] when it runs
      // with its 3D curve, else the last ones; the other way at ref2d[1].
      const bool first = C && (C->n == 1 || (c.sens == 1) == (e == 0));
      if (!C || !poly || c.ref2d[e] < 1) continue;
      if (!segment_direction(poly, first ? 1 : poly->n - 1, out[e].u)) continue;
      out[e].rec = record_at(P.backmap_aniso, c.ref2d[e]);
      out[e].size = &C->carte[first ? 1 : C->n];
      out[e].point = c.iglope[e];
      ++found;
    }
    return found;
  };
  const int most = table == w->xos_glo.TSMO ? P.nvertices : P.ms2d.jmax_P - 4;
  for (int pass = 0; pass < 2; ++pass)
    for (int ic = 1; ic <= P.nc; ++ic) {
      end_of e[2];
      if (!ends(ic, e)) continue;
      for (const end_of &x : e) {
        if (!x.rec || P.TC[ic].ref2d[&x - e] > most) continue;
        if (pass == 0)
          pxr_aniso_limit_along(w, x.rec, x.u, pxr_aniso_size_along(x.rec, x.u), *x.size, bound_of(w, x.point));
        else
          *x.size = std::min(*x.size, pxr_aniso_size_along(x.rec, x.u));
      }
    }
}

void set_aniso_backmaps(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.BACKTC2D) return;
  if (g.recompute_backmap_aniso && g.ns > 0) {
    for (int is = 1; is <= g.ns; ++is) {
      xos_patch &P = g.BACKTC2D[is];
      ondrel_release(P.backmap_aniso);
      const int n = P.ms2d.jmax_P;
      if (n < 5 || !P.ms2d.P) continue;
      if (!(P.backmap_aniso = ondrel_alloc<double>(w, kRecord * (n - 4LL), "tc2d[is].backmap_aniso"))) return;
      for (int j = 1; j <= n - 4; ++j) {
        pxr_aniso_geometric_size(w, is, j, P.ms2d.P + 2 * (j - 1), record_at(P.backmap_aniso, j));
        if (failed(w)) return;
      }
    }
  }
  for (int is = 1; is <= g.ns; ++is) {
    copy_end_records(w, g.BACKTC2D[is]);
    if (failed(w)) return;
  }
  // The background curves' sizes raised to the geometric size.
  for (int i = 1; g.BACKC3D && i <= g.BACKC3D->nc; ++i) {
    xos_curve *C = back_curve(w, i);
    int is = 0, ic = 0;
    const xos_curve *T = pxr_first_user(w, i, &is, &ic);
    if (!C || !C->s3d || !T || !T->s3d || !T->t || T->n < 2) continue;
    for (int k = 1; k <= C->n; ++k) {
      const double s = C->s3d[k];
      int j = 1;
      while (j < T->n - 1 && T->s3d[j + 1] < s) ++j;
      const double span = T->s3d[j + 1] - T->s3d[j];
      const double f = span != 0 ? std::clamp((s - T->s3d[j]) / span, 0.0, 1.0) : 0;
      const double t = T->t[j] + f * (T->t[j + 1] - T->t[j]);
      const int ip = k == 1 ? T->ref2d[0] : k == C->n ? T->ref2d[1] : g.TSMO[is].nvertices + 1;
      double h = 1e38;
      set_hgeoc(w, i, &h, ip, t);
      if (failed(w)) return;
      if (h > C->carte[k]) C->carte[k] = h;
    }
  }
}

void gradate_surf_aniso(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const double gradation = w->xo2d.gradation;
  if (verbosity(w) > 9) xo_send(w, "gradate_surf_aniso: gradation %g\n", gradation);
  if (w->xos.gradation_iterations == 0 || !g.BACKTC2D || !g.vertices_xyz) return;
  const double goal = std::log(gradation);
  long long boundary = 0, points = 0;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &P = g.BACKTC2D[is];
    long long b = 0;
    for (int ic = 1; ic <= P.nc; ++ic) b += P.TC[ic].n;
    boundary = std::max(boundary, b - P.nc);
    points = std::max(points, P.ms2d.jmax_P >= 4 ? P.ms2d.jmax_P - 4LL : 0LL);
  }
  pxr_edge_graph graph{w};
  if (!graph.alloc(static_cast<int>(points), 6 * points + 100)) return;
  std::int32_t *tfro = nullptr;
  end_view *ends = nullptr;
  struct holder {
    std::int32_t *&p;
    end_view *&e;
    ~holder() {
      ondrel_release(p);
      ondrel_release(e);
    }
  } keep{tfro, ends};
  if (boundary > 0 && (!(tfro = ondrel_alloc<std::int32_t>(w, kRecordStride * boundary, "tfro")) ||
                       !(ends = ondrel_alloc<end_view>(w, 2 * boundary, "tfro"))))
    return;

  set_aniso_backmaps(w);
  if (failed(w)) return;
  const int traced = traced_patch(w);
  if (traced) aniso_dump(w, traced, "aniso-%da.mesh");

  if (!g.use_deprecated_lineic_mesher && g.wire_end_sizes) {
    if (const int r = g.wire_end_sizes(w)) {
      if (r == -5) xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "wire end sizes", 0);
      return;
    }
    for (int is = 1; is <= g.ns; ++is) {
      copy_end_records(w, g.BACKTC2D[is]);
      if (failed(w)) return;
    }
  }

  double previous = 0;
  int i = 1;
  for (;; ++i) {
    double E = 0;
    for (int is = 1; is <= g.ns; ++is) {
      xos_patch &P = g.BACKTC2D[is];
      if (P.status != 0 || !P.iglops || !P.ms2d.F || P.ms2d.jmax_P <= 4 || !P.backmap_aniso) continue;
      int v = 0;
      if (pxr_aniso_patch_edges(w, is, g.BACKTC2D, tfro, &v) != 0 || failed(w)) return;
      pxr_aniso_patch_curves_to_records(w, is, g.BACKTC2D, tfro, v);
      // Each boundary edge end's record and the curve's direction there.
      std::fill(ends, ends + 2LL * std::max(v, 0), end_view{});
      for_each_record_end(w, P, tfro, v, [&](int e, int side, pxr_aniso_size *rec, const double *u, xos_curve *, int, int) {
        end_view &x = ends[2 * (e - 1) + side];
        x.rec = rec;
        std::copy(u, u + 3, x.u);
      });
      for (int pass = 0; pass < kMostPasses; ++pass) {
        double rate = 0;
        for (int e = 1; e <= g.nedge; ++e) {
          const int a = g.edge_stack[3 * e + 1], b = g.edge_stack[3 * e + 2];
          const int G = P.iglops[a], H = P.iglops[b];
          if (G < 1 || H < 1 || G > g.npoints || H > g.npoints) continue;
          const double *XG = point_xyz(w, G), *XH = point_xyz(w, H);
          const double J = qv::dist3(XG, XH);
          if (!(J > 0)) continue;
          end_view eg{}, eh{};
          if (e <= v) {
            eg = ends[2 * (e - 1)];
            eh = ends[2 * (e - 1) + 1];
            if (!eg.rec || !eh.rec) continue;
          } else {
            eg.rec = record_at(P.backmap_aniso, a);
            eh.rec = record_at(P.backmap_aniso, b);
            for (int q = 0; q < 3; ++q) eg.u[q] = eh.u[q] = (XH[q] - XG[q]) / J;
          }
          rate = std::max(rate, pxr_aniso_grade_edge(w, eg.rec, eg.u, bound_of(w, G), eh.rec, eh.u,
                                                     bound_of(w, H), J, goal));
        }
        E = std::max(E, rate);
        if (rate - goal < kConverged) break;
      }
      pxr_aniso_patch_records_to_curves(w, is, g.BACKTC2D, tfro, v);
    }
    if (verbosity(w) > 19 && E != 0)
      xo_send(w, "%d | goal %g = exp(%g) | current = exp(%g)\n", i, gradation, goal, E);
    if (E - goal < kConverged || (i >= 22 && std::fabs(E - previous) < kConverged) || i >= kMostPasses) break;
    previous = E;
  }
  if (verbosity(w) > 19) xo_send(w, "%d | goal %g = exp(%g) | end of loop\n", i, gradation, goal);
  for (int is = 1; is <= g.ns; ++is) {
    pxr_aniso_gradate_edge(w, is, g.BACKTC2D);
    if (failed(w)) return;
  }
  graph.release();
  ondrel_release(tfro);
  ondrel_release(ends);
  if (traced) aniso_dump(w, traced, "aniso-%db.mesh");
}

int gradate_surf_all(xow *w) {
  xos_settings &s = w->xos;
  const int hgeo = s.hgeo_flag;
  if (hgeo >= 10) s.hgeo_flag = 1;
  gradate_surf(w);
  if (!failed(w) && hgeo >= 10) {
    s.hgeo_flag = hgeo;
    gradate_surf_aniso(w);
  }
  s.hgeo_flag = hgeo;
  return failed(w) ? -1 : 0;
}

int pxr_first_patch_vertex(xow *w, std::int32_t *out) {
  const xos_glo_block &g = w->xos_glo;
  const int n = g.npoints;
  std::fill(out, out + 2LL * std::max(n, 0), 0);
  for (int is = 1; is <= g.ns && g.BACKTC2D; ++is) {
    const xos_patch &P = g.BACKTC2D[is];
    if (P.ms2d.jmax_P <= 4 || !P.iglops) continue;
    for (int j = 1; j <= P.ms2d.jmax_P - 4; ++j) {
      const int p = P.iglops[j];
      if (p < 1 || p > n || out[2 * (p - 1)] != 0) continue;
      out[2 * (p - 1)] = is;
      out[2 * (p - 1) + 1] = j;
    }
  }
  return 0;
}

int gradate_vol_aniso(xow *w, const gradation_volume_record *r, double *change) {
  xos_glo_block &g = w->xos_glo;
  *change = 0;
  if (verbosity(w) > 9) xo_send(w, "gradate_vol_aniso: gradation %g\n", w->xo2d.gradation);
  if (w->xos.gradation_iterations == 0 || !r->volume_edges || r->volume_edges->count == 0 || r->ntet == 0 ||
      !r->vertex_origin || !g.vertices_xyz || !g.BACKTC2D)
    return 0;
  double beta = 0;
  int small = 0;
  if (w->up.gradation_parameters) w->up.gradation_parameters(w, &beta, &small);
  if (!(beta > 1)) return 0;  // no growth to limit
  const double goal = std::log(beta);
  const int traced = traced_patch(w);
  if (traced) aniso_dump(w, traced, "aniso-vol-%da.mesh");

  const int m = r->nsurf;
  pxr_edge_graph graph{w};
  // Room for every volume edge, whatever the tetrahedra's share of them.
  if (!graph.alloc(m, std::max(6LL * r->ntet / 4 + 100, r->volume_edges->count + 1LL))) return -5;
  for (int e = 1; e <= r->volume_edges->count; ++e) {
    const int a = r->volume_edges->keys[e].a, b = r->volume_edges->keys[e].b;
    if (a < 1 || b < 1 || a > m || b > m) continue;
    if (!stock_a(w, a, b)) return failed(w) ? -1 : -5;
  }
  if (g.nedge == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "gradate_vol: no edge\n");
    return -1;
  }
  if (!graph.measure([w](int k, double p[3]) { std::copy(point_xyz(w, k), point_xyz(w, k) + 3, p); })) return -5;
  auto record_of = [&](int p) -> pxr_aniso_size * {
    const int is = r->vertex_origin[2 * (p - 1)], j = r->vertex_origin[2 * (p - 1) + 1];
    if (is < 1 || is > g.ns || j < 1 || j > g.BACKTC2D[is].ms2d.jmax_P - 4) return nullptr;
    return record_at(g.BACKTC2D[is].backmap_aniso, j);
  };
  double previous = 0;
  int cycle = 1;
  for (;; ++cycle) {
    pxr_aniso_curves_to_records(w);
    double most = 0;
    for (int pass = 0; pass < kMostPasses; ++pass) {
      double rate = 0;
      for (int e = 1; e <= g.nedge; ++e) {
        const int a = g.edge_stack[3 * e + 1], b = g.edge_stack[3 * e + 2];
        const double E = graph.lengths[e];
        pxr_aniso_size *ra = record_of(a), *rb = record_of(b);
        if (!(E > 0) || !ra || !rb) continue;
        double u[3];
        for (int q = 0; q < 3; ++q) u[q] = (point_xyz(w, b)[q] - point_xyz(w, a)[q]) / E;
        int lowered = 0;
        const double s = pxr_aniso_grade_edge(w, ra, u, bound_of(w, a), rb, u, bound_of(w, b), E, goal, &lowered);
        if (lowered) rate = std::max(rate, s);
      }
      most = std::max(most, rate);
      if (rate - goal < kConverged) break;
    }
    if (verbosity(w) > 19 && most != 0)
      xo_send(w, "%d | goal %g = exp(%g) | current = exp(%g)\n", cycle, beta, goal, most);
    pxr_aniso_records_to_curves(w);
    if (most - goal < kConverged || (cycle > 21 && std::fabs(most - previous) < kConverged) ||
        cycle >= kMostPasses)
      break;
    previous = most;
  }
  if (verbosity(w) > 19) xo_send(w, "%d | goal %g = exp(%g) | end of loop\n", cycle, beta, goal);
  for (int is = 1; is <= g.ns; ++is) {
    pxr_aniso_gradate_edge(w, is, g.BACKTC2D);
    if (failed(w)) return -1;
  }
  if (traced) aniso_dump(w, traced, "aniso-vol-%db.mesh");
  return 0;
}

void init_backmap_aniso(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TSMO) return;
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &P = g.TSMO[is];
    ondrel_release(P.backmap_aniso);
    const int n = P.nvertices;
    if (n < 1) continue;
    // Each node's (u, v): the first or last point of a curve ending there.
    double *uv = ondrel_alloc<double>(w, 2LL * n, "uv");
    if (!uv) return;
    for (int ic = 1; ic <= P.nc; ++ic) {
      const xos_curve &c = P.TC[ic];
      if (c.n < 1 || !c.uv) continue;
      for (int e = 0; e < 2; ++e)
        if (c.ref2d[e] >= 1 && c.ref2d[e] <= n)
          std::copy(c.uv + (e == 0 ? 0 : 2 * (c.n - 1)), c.uv + (e == 0 ? 2 : 2 * c.n), uv + 2 * (c.ref2d[e] - 1));
    }
    if (!(P.backmap_aniso = ondrel_alloc<double>(w, kRecord * static_cast<long long>(n), "TSMO[is].backmap_aniso"))) {
      quorvane_free(uv);
      return;
    }
    for (int k = 1; k <= n && !failed(w); ++k)
      pxr_aniso_geometric_size(w, is, k, uv + 2 * (k - 1), record_at(P.backmap_aniso, k));
    quorvane_free(uv);
    if (failed(w)) return;
  }
  if (!g.BACKC3D) return;
  pxr_free_patch_record(w, g.BACKC3D);
  pxr_alloc_curve_table(w, g.BACKC3D, g.ncurv_head);
  if (failed(w)) return;
  for (int igloc = 1; igloc <= g.ncurv_head; ++igloc) {
    int is = 0, ic = 0;
    const xos_curve *c = pxr_first_user(w, igloc, &is, &ic);
    xos_curve &B = g.BACKC3D->TC[igloc];
    B.n = 2;
    if (!(B.carte = ondrel_alloc<double>(w, 3, "BACKC3D.TC[igloc].carte"))) return;
    B.carte[1] = B.carte[2] = 1e38;
    if (!c || c->n < 1 || !c->t) continue;
    set_hgeoc(w, igloc, &B.carte[1], c->ref2d[0], c->t[1]);
    if (!failed(w)) set_hgeoc(w, igloc, &B.carte[2], c->ref2d[1], c->t[c->n]);
    if (failed(w)) return;
  }
  // The isotropic end sizes bound the records while the ends are graded.
  double *backmap = g.backmap;
  const int nbackmap = g.nbackmap;
  g.backmap = g.carte_extrem;
  g.nbackmap = std::max(g.nvertices, g.npoints);
  for (int is = 1; is <= g.ns && !failed(w); ++is) pxr_aniso_gradate_edge(w, is, g.TSMO);
  g.backmap = backmap;
  g.nbackmap = nbackmap;
}

void pxr_write_aniso_sizes(xow *w, int is) {
  xos_glo_block &g = w->xos_glo;
  const xos_patch &P = g.BACKTC2D[is];
  const xo_ms &m = P.ms2d;
  const int k = m.jmax_P - 4;
  if (k < 1 || !P.backmap_aniso || !m.P || !g.eval.face_point) return;
  std::FILE *f = ondrel_open(w, "w");
  if (!f) return;
  std::fprintf(f, "MeshVersionFormatted 2\n\nDimension\n3\n\nVertices\n%d\n", 17 * k);
  double *X = ondrel_alloc<double>(w, 3LL * k, "xyz");
  if (!X) return static_cast<void>(std::fclose(f));
  for (int j = 1; j <= k; ++j) {
    g.eval.face_point(w, pxr_face_of_patch(w, is), m.P + 2 * (j - 1), X + 3 * (j - 1));
    std::fprintf(f, "%g %g %g 0\n", X[3 * (j - 1)], X[3 * (j - 1) + 1], X[3 * (j - 1) + 2]);
  }
  for (int j = 1; j <= k; ++j) {
    const pxr_aniso_size *r = record_at(P.backmap_aniso, j);
    for (int q = 0; q < 16; ++q) {
      const double c = r->h1 * std::cos(q * M_PI / 8), s = r->h2 * std::sin(q * M_PI / 8);
      const double *x = X + 3 * (j - 1);
      std::fprintf(f, "%g %g %g 1\n", x[0] + c * r->dir1[0] + s * r->dir2[0], x[1] + c * r->dir1[1] + s * r->dir2[1],
                   x[2] + c * r->dir1[2] + s * r->dir2[2]);
    }
  }
  quorvane_free(X);
  std::fprintf(f, "\nEdges\n%d\n", 16 * k);
  for (int j = 1; j <= k; ++j) {
    const int ref = j <= P.nvertices ? 0 : j <= P.nbpoints ? 1 : 2;
    const int first = k + 16 * (j - 1) + 1;
    for (int q = 0; q < 16; ++q) std::fprintf(f, "%d %d %d\n", first + q, first + (q + 1) % 16, ref);
  }
  if (!std::strcmp(m.element, "p1") && m.F && m.FRef && P.iglops) {
    int count = 0;
    auto kept = [&](int t) {
      const std::int32_t *v = m.F + 3LL * (t - 1);
      const bool in = m.FRef[t] >= 1 && m.FRef[t] <= m.nsubdomains;
      return in && v[0] >= 1 && v[1] >= 1 && v[2] >= 1 && v[0] <= k && v[1] <= k && v[2] <= k &&
             P.iglops[v[0]] != P.iglops[v[1]] && P.iglops[v[1]] != P.iglops[v[2]] && P.iglops[v[0]] != P.iglops[v[2]];
    };
    for (int t = 1; t <= m.jmax_F; ++t) count += kept(t);
    std::fprintf(f, "\nTriangles\n%d\n", count);
    for (int t = 1; t <= m.jmax_F; ++t)
      if (kept(t)) {
        const std::int32_t *v = m.F + 3LL * (t - 1);
        std::fprintf(f, "%d %d %d %d\n", v[0], v[1], v[2], m.FRef[t]);
      }
  }
  std::fprintf(f, "\nEnd\n");
  std::fclose(f);
}
