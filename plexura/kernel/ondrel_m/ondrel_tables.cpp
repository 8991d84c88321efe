// The tables built from the patches: 3D curve coordinates, the per-patch 2D
// curve tables (TC2D) with their copied numbers, parameters and sizes, the
// patch table copy TS, and the lookup of a patch's boundary point.

#include <algorithm>
#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

// Interval k of x in the 1-based abscissae s[1..m] and the fraction within
// it; 0 over an interval of zero length.
struct located {
  int k;
  double f;
};
// With s = 0, 2, 6 and x = 3 the interval is 2 and the fraction 0.25. The zero-span test avoids a
// division by zero where two points coincide, and then picks the start of the interval.
located locate(const double *s, int m, double x) {
  if (m < 2) return {1, 0};
  const int k = pxr_find_interval(s, m, x);
  const double span = s[k + 1] - s[k];
  return {k, span != 0 ? (x - s[k]) / span : 0};
}

// Point at `at` of a polyline packed from 0 with `dims` values a point.
void lerp_point(const double *points, int dims, located at, double *out) {
  // Interval numbers count from 1 while the points are packed from 0, hence k - 1.
  const double *a = points + dims * (at.k - 1);
  const double *b = a + dims;
  for (int d = 0; d < dims; ++d) out[d] = a[d] + at.f * (b[d] - a[d]);
}

// The 3D curve of a patch curve, or null when its reference is out of range.
xos_curve *curve_3d(xow *w, const xos_curve &patch_curve) {
  xos_patch *c3d = w->xos_glo.C3D;
  // A curve made by splitting carries refc 0 and so has no 3D curve; callers must test for null.
  if (!c3d || patch_curve.refc < 1 || patch_curve.refc > c3d->nc) return nullptr;
  return &c3d->TC[patch_curve.refc];
}

// Tells whether values along the 3D curve must be read backwards for this patch curve. Only sens 1
// counts as running with it; any other value, or a curve that cannot be looked up, gives true. The
// lookup goes through refs of the TC2D record, which must therefore be set first.
bool reversed(xow *w, int is, int ic) {
  const xos_glo_block &g = w->xos_glo;
  const int owner = g.TC2D[is].refs;
  if (!g.TSMO || owner < 1 || owner > g.ns || ic > g.TSMO[owner].nc) return true;
  return g.TSMO[owner].TC[ic].sens != 1;
}

// Copies a 3D curve's per-point values into a 2D curve, reversed unless the
// patch curve runs with its 3D curve.
template <class T>
void copy_along(xow *w, int is, T *(xos_curve::*field), const char *name) {
  xos_patch &r = w->xos_glo.TC2D[is];
  for (int ic = 1; ic <= r.nc; ++ic) {
    xos_curve &c = r.TC[ic];
    const xos_curve *c3 = curve_3d(w, c);
    if (!c3 || !(c3->*field) || c3->n < 1) continue;
    const int n = c3->n;
    ondrel_release(c.*field);
    // Values sit in slots 1 to n and slot 0 is spare, hence n + 1. The length comes from the 3D
    // curve, so c.n must already equal it for the copy to match the other arrays.
    c.*field = ondrel_alloc<T>(w, n + 1LL, name);
    if (!(c.*field)) return;
    const bool back = reversed(w, is, ic);
    // Read backwards with n = 4, slot 1 receives value 4 and slot 2 value 3.
    for (int k = 1; k <= n; ++k) (c.*field)[k] = (c3->*field)[back ? n + 1 - k : k];
  }
}

}  // namespace

// Gives each 3D curve its coordinates from the first patch curve listed for it, found through
// curv_head and curv_list. There is no test of sens, so the abscissae of the 3D curve must run in
// the direction of that occurrence. Curves with no valid occurrence are passed over and keep what
// they had.
void pxr_build_c3d_xyz(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.C3D || !g.TSMO || !g.curv_head || !g.curv_list) return;
  const int count = std::min(g.nrenumc, g.C3D->nc);
  for (int igloc = 1; igloc <= count; ++igloc) {
    xos_curve &c = g.C3D->TC[igloc];
    if (c.n < 1 || igloc > g.ncurv_head) continue;
    const int entry = g.curv_head[igloc];
    if (entry < 1 || entry > g.ncurv_list) continue;
    // Entries are triples counted from 1: entry 1 has its patch in slot 1 and its curve in slot 2,
    // entry 2 in slots 4 and 5.
    const int is = g.curv_list[3 * entry - 2], ic = g.curv_list[3 * entry - 1];
    if (is < 1 || is > g.ns || ic < 1 || ic > g.TSMO[is].nc) continue;
    const xos_curve &p = g.TSMO[is].TC[ic];
    if (p.n < 1 || !p.xyz) continue;
    const int n = c.n, m = p.n;
    ondrel_release(c.xyz);
    c.xyz = ondrel_alloc<double>(w, 3LL * n, "C3D.TC[igloc].xyz");
    if (!c.xyz) return;
    // The ends are copied rather than interpolated, so they match the patch curve's ends exactly,
    // free of rounding.
    std::memcpy(c.xyz, p.xyz, 3 * sizeof(double));
    std::memcpy(c.xyz + 3 * (n - 1), p.xyz + 3 * (m - 1), 3 * sizeof(double));
    if (n > 2 && (!c.s3d || !p.s3d)) continue;
    for (int l = 2; l <= n - 1; ++l) lerp_point(p.xyz, 3, locate(p.s3d, m, c.s3d[l]), c.xyz + 3 * (l - 1));
  }
}

void pxr_tc2d_copy_iglopc(xow *w, int is) { copy_along(w, is, &xos_curve::iglopc, "TC2D[is].TC[ic].iglopc"); }

void pxr_tc2d_copy_carte(xow *w, int is) { copy_along(w, is, &xos_curve::carte, "TC2D[is].TC[ic].carte"); }

// Places the points of the 2D curves on the patch curves by 2D arc length. The new s2d must be
// filled before this runs, and the TC2D record must have the same curves in the same order as the
// TSMO one, since both are indexed by ic.
void pxr_tc2d_interpolate_uv(xow *w, int is) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &r = g.TC2D[is];
  for (int ic = 1; ic <= r.nc; ++ic) {
    xos_curve &c = r.TC[ic];
    const xos_curve &p = g.TSMO[is].TC[ic];
    const int n = c.n, m = p.n;
    if (n < 1 || m < 1 || !p.uv) continue;
    ondrel_release(c.uv);
    c.uv = ondrel_alloc<double>(w, 2LL * n, "TC2D[is].TC[ic].uv");
    if (!c.uv) return;
    c.uv[0] = p.uv[0];
    c.uv[1] = p.uv[1];
    c.uv[2 * n - 2] = p.uv[2 * m - 2];
    c.uv[2 * n - 1] = p.uv[2 * m - 1];
    if (!c.s2d || !p.s2d) continue;
    for (int k = 2; k <= n - 1; ++k) lerp_point(p.uv, 2, locate(p.s2d, m, c.s2d[k]), c.uv + 2 * (k - 1));
  }
}

// Rebuilds the 2D curve tables so that each patch curve has as many points as its 3D curve. C3D
// must be final in point counts and abscissae; after points are inserted there, the tables match
// again only once this has run. It stops at the first error and leaves the remaining patches
// unfilled.
void pxr_build_tc2d(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.C3D || !g.TSMO) return;
  g.npoints = g.C3D->npoints;
  if (g.TC2D) {  // a table left by a previous pass
    // The old table is walked with the present ns, so the patch count must not change between
    // passes.
    for (int is = 1; is <= g.ns; ++is) pxr_free_patch_record(w, &g.TC2D[is]);
    ondrel_release(g.TC2D);
  }
  g.TC2D = ondrel_alloc<xos_patch>(w, g.ns + 1LL, "TC2D");
  if (!g.TC2D) return;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &s = g.TSMO[is];
    xos_patch &r = g.TC2D[is];
    pxr_alloc_curve_table(w, &r, s.nc);
    if (w->error.status) return;
    // Must be set before the copies below, which find the direction of each curve through it.
    r.refs = is;
    r.npoints = g.C3D->npoints;
    // The boundary count starts from the vertices and each curve adds its n - 2 inner points: 4
    // vertices and 4 curves of 5 points give 16.
    r.nvertices = r.nbpoints = s.nvertices;
    for (int ic = 1; ic <= r.nc; ++ic) {
      const xos_curve &p = s.TC[ic];
      xos_curve &c = r.TC[ic];
      c.typc = p.typc;
      c.refc = p.refc;
      c.ref2d[0] = p.ref2d[0];
      c.ref2d[1] = p.ref2d[1];
      c.iglope[0] = p.iglope[0];
      c.iglope[1] = p.iglope[1];
      c.sens = p.sens;
      c.tend[0] = p.tend[0];
      c.tend[1] = p.tend[1];
      const xos_curve *c3 = curve_3d(w, p);
      if (!c3 || c3->n < 1) continue;
      const int n = c3->n;
      r.nbpoints += n - 2;
      c.n = n;
      c.s2d = ondrel_alloc<double>(w, n + 1LL, "TC2D[is].TC[ic].s2d");
      if (!c.s2d) return;
      const double total = p.n >= 1 && p.s2d ? p.s2d[p.n] : 0;
      c.s2d[1] = 0;
      c.s2d[n] = total;
      for (int l = 2; l <= n - 1; ++l) {
        // Without usable 3D abscissae or a direction the points are spread evenly: n = 5 and total
        // 2 put point 2 at 0.5. The loop body runs only from n = 3 on, so n - 1 is never zero.
        if (p.sens == 0 || !c3->s3d || !p.s3d || p.n < 2) {
          c.s2d[l] = (l - 1.0) / (n - 1) * total;
          continue;
        }
        // An opposed curve measures from its far end and fills its slots from the back. With 3D
        // abscissae 0, 1, 3, 6, point 2 gives 5 for slot 3 and point 3 gives 3 for slot 2, so s2d
        // still increases.
        const double f = p.sens == -1 ? c3->s3d[n] - c3->s3d[l] : c3->s3d[l];
        const located at = locate(p.s3d, p.n, f);
        const double v = p.s2d[at.k] + at.f * (p.s2d[at.k + 1] - p.s2d[at.k]);
        c.s2d[p.sens == 1 ? l : n + 1 - l] = v;
      }
    }
    pxr_tc2d_copy_iglopc(w, is);
    if (w->error.status) return;
    // Comes after the s2d loop because it reads those abscissae.
    pxr_tc2d_interpolate_uv(w, is);
    if (w->error.status) return;
    pxr_tc2d_copy_carte(w, is);
    if (w->error.status) return;
  }
}

// Copies the patch table into a table the caller supplies, with room for slots 1 to ns. Each array
// gets its own memory, so the copy stays valid when the original curves are changed or released.
void pxr_build_ts(xow *w, xos_patch *TS) {
  const xos_glo_block &g = w->xos_glo;
  if (!g.TSMO || !TS) return;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &s = g.TSMO[is];
    xos_patch &r = TS[is];
    pxr_alloc_curve_table(w, &r, s.nc);
    if (w->error.status) return;
    r.refs = s.refs;
    r.npoints = s.npoints;
    r.nvertices = s.nvertices;
    r.nbpoints = s.nbpoints;
    r.side = s.side;
    r.umin = s.umin;
    r.vmin = s.vmin;
    r.umax = s.umax;
    r.vmax = s.vmax;
    for (int ic = 1; ic <= r.nc; ++ic) {
      const xos_curve &p = s.TC[ic];
      xos_curve &c = r.TC[ic];
      c.n = p.n;
      c.refc = p.refc;
      c.typc = p.typc;
      c.iglope[0] = p.iglope[0];
      c.iglope[1] = p.iglope[1];
      c.igloccad = p.igloccad;
      c.iedge = p.iedge;
      c.ref2d[0] = p.ref2d[0];
      c.ref2d[1] = p.ref2d[1];
      c.tend[0] = p.tend[0];
      c.tend[1] = p.tend[1];
      struct field {
        double *const *from;
        double **to;
        long long count;
        const char *name;
      };
      // t, s2d and s3d use slots 1 to n and need n + 1; uv and xyz are packed from 0. The count -1
      // marks a curve without points, whose packed arrays are skipped.
      const long long n = p.n;
      const field fields[] = {{&p.t, &c.t, n + 1, "TS[is].TC[ic].t"},
                              {&p.s2d, &c.s2d, n + 1, "TS[is].TC[ic].s2d"},
                              {&p.s3d, &c.s3d, n + 1, "TS[is].TC[ic].s3d"},
                              {&p.uv, &c.uv, n >= 1 ? 2 * n : -1, "TS[is].TC[ic].uv"},
                              {&p.xyz, &c.xyz, n >= 1 ? 3 * n : -1, "TS[is].TC[ic].xyz"}};
      for (const field &f : fields) {
        if (n < 0 || f.count < 0 || !*f.from) continue;
        *f.to = ondrel_alloc<double>(w, f.count, f.name);
        if (!*f.to) return;
        std::memcpy(*f.to, *f.from, f.count * sizeof(double));
      }
    }
  }
}

// Cuts the 3D curve of a patch curve down to its two ends, keeping the first and last abscissae of
// that patch curve. The other arrays of the 3D curve are not touched here.
void pxr_c3d_reduce_s3d(xow *w, int is, int ic) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TSMO || is < 1 || is > g.ns || ic < 1 || ic > g.TSMO[is].nc) return;
  const xos_curve &p = g.TSMO[is].TC[ic];
  xos_curve *c = curve_3d(w, p);
  if (!c || p.n < 1 || !p.s3d) return;
  // Allocated before the old array is freed, so a failure leaves the curve as it was.
  double *s = ondrel_alloc<double>(w, 3, "C3D.TC[igloc].s3d");
  if (!s) return;
  s[1] = p.s3d[1];
  s[2] = p.s3d[p.n];
  quorvane_free(c->s3d);
  c->s3d = s;
  c->n = 2;
}

void get_xyz_from_disc_curve(xow *w, int is, int ip, double xyz[3]) {
  const xos_glo_block &g = w->xos_glo;
  const xos_patch *c3d = g.C3D;
  if (g.TC2D && c3d && is >= 1 && is <= g.ns) {
    const xos_patch &r = g.TC2D[is];
    // Local numbers run over the vertices first, then over the inner points of curve 1, curve 2
    // and so on. With 4 vertices and curves of 5 points, curve 1 holds 5 to 7 and curve 2 holds 8
    // to 10.
    if (ip > r.nvertices) {
      int base = r.nvertices;
      for (int ic = 1; ic <= r.nc; ++ic) {
        const xos_curve &c = r.TC[ic];
        const int n = c.n;
        if (base + n - 2 < ip) {
          base += n - 2;
          continue;
        }
        const xos_curve *c3 = curve_3d(w, c);
        // Inner points start at point 2 of their curve. In that example number 8 has base 7 and l
        // = 2, which on an opposed curve is point 4 of the 3D curve.
        const int l = ip - base + 1;
        const bool same = g.TSMO && ic <= g.TSMO[is].nc && g.TSMO[is].TC[ic].sens == 1;
        const int k = same ? l : n + 1 - l;
        if (c3 && c3->xyz && k >= 1 && k <= c3->n) {
          std::memcpy(xyz, c3->xyz + 3 * (k - 1), 3 * sizeof(double));
          return;
        }
        break;
      }
    } else {
      // A vertex is reached through its global end number: the patch curve ending at ip supplies
      // it, and the first 3D curve with coordinates and an end of that number supplies the point.
      int global = 0;
      for (int ic = 1; ic <= r.nc && !global; ++ic) {
        if (r.TC[ic].ref2d[0] == ip) global = r.TC[ic].iglope[0];
        else if (r.TC[ic].ref2d[1] == ip) global = r.TC[ic].iglope[1];
      }
      if (global)
        for (int ic = 1; ic <= c3d->nc; ++ic) {
          const xos_curve &c = c3d->TC[ic];
          if (!c.xyz || c.n < 1) continue;
          if (c.iglope[0] == global) {
            std::memcpy(xyz, c.xyz, 3 * sizeof(double));
            return;
          }
          if (c.iglope[1] == global) {
            std::memcpy(xyz, c.xyz + 3 * (c.n - 1), 3 * sizeof(double));
            return;
          }
        }
    }
  }
  xo_raise_error(w, kOndrelUnit, __LINE__, 4, "get_xyz_from_disc_curve\n");
}

// Adds count points inside one segment of a 3D curve. The new arrays are all built first and
// swapped in at the end, so a failed allocation leaves the curve unchanged. The TC2D tables are
// not updated here.
void pxr_c3d_insert_points(xow *w, int g3, int position, int direction, int count) {
  xos_glo_block &g = w->xos_glo;
  xos_patch *c3d = g.C3D;
  if (!c3d || g3 < 1 || g3 > c3d->nc || count < 1) return;
  xos_curve &c = c3d->TC[g3];
  // position counts segments along the patch curve. With n = 5 and direction -1, position 1 is
  // segment 4 of the 3D curve.
  const int n = c.n, e = direction == -1 ? n - position : position;
  if (e < 1 || e >= n || !c.s3d) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "pxr_c3d_insert_points: segment %d of curve %d\n", e, g3);
    return;
  }
  const int m = n + count;
  // The new index of old point k.
  auto moved = [&](int k) { return k <= e ? k : k + count; };
  const double step = 1.0 / (count + 1);

  double *s = ondrel_alloc<double>(w, m + 1LL, "new_s");
  if (!s) return;
  for (int k = 1; k <= n; ++k) s[moved(k)] = c.s3d[k];
  for (int k = 1; k <= count; ++k) s[e + k] = c.s3d[e] + (c.s3d[e + 1] - c.s3d[e]) * k * step;

  double *carte = nullptr;
  if (c.carte) {
    if (!(carte = ondrel_alloc<double>(w, m + 1LL, "new_carte"))) return quorvane_free(s);
    for (int k = 1; k <= n; ++k) carte[moved(k)] = c.carte[k];
    for (int k = 1; k <= count; ++k) carte[e + k] = interpolate_size(w, c.carte[e], c.carte[e + 1], k * step);
  }

  std::int32_t *iglopc = nullptr;
  if (c.iglopc) {
    if (!(iglopc = ondrel_alloc<std::int32_t>(w, m + 1LL, "new_iglopc"))) {
      quorvane_free(s);
      quorvane_free(carte);
      return;
    }
    for (int k = 1; k <= n; ++k) iglopc[moved(k)] = c.iglopc[k];
  }

  double *xyz = nullptr;
  if (c.xyz) {
    if (!(xyz = ondrel_alloc<double>(w, 3LL * m, "new_coor"))) {
      quorvane_free(s);
      quorvane_free(carte);
      quorvane_free(iglopc);
      return;
    }
    for (int k = 1; k <= n; ++k) std::memcpy(xyz + 3 * (moved(k) - 1), c.xyz + 3 * (k - 1), 3 * sizeof(double));
    // The inserted points lie on the curve's first occurrence, at their arc length.
    const xos_curve *first = nullptr;
    if (g.curv_head && g3 <= g.ncurv_head) {
      const int entry = g.curv_head[g3];
      if (entry >= 1 && entry <= g.ncurv_list) {
        const int is = g.curv_list[3 * entry - 2], ic = g.curv_list[3 * entry - 1];
        if (g.TSMO && is >= 1 && is <= g.ns && ic >= 1 && ic <= g.TSMO[is].nc) first = &g.TSMO[is].TC[ic];
      }
    }
    for (int k = 1; k <= count; ++k) {
      double *p = xyz + 3 * (e + k - 1);
      if (first && first->xyz && first->s3d && first->n >= 1)
        lerp_point(first->xyz, 3, locate(first->s3d, first->n, s[e + k]), p);
      else  // no occurrence to follow: along the segment
        for (int d = 0; d < 3; ++d)
          p[d] = c.xyz[3 * (e - 1) + d] + k * step * (c.xyz[3 * e + d] - c.xyz[3 * (e - 1) + d]);
    }
  }
  if (iglopc)
    for (int k = 1; k <= count; ++k) iglopc[e + k] = ++c3d->npoints;

  quorvane_free(c.s3d);
  c.s3d = s;
  if (carte) quorvane_free(c.carte), c.carte = carte;
  if (iglopc) quorvane_free(c.iglopc), c.iglopc = iglopc;
  if (xyz) quorvane_free(c.xyz), c.xyz = xyz;
  c.n = m;
}
