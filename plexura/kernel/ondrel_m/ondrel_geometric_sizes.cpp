// Geometric sizes: small enough that elements follow the curvature within
// an angle (lambda R) and a chordal deviation, bounded by hgeomin and
// hgeomax; their combination with the physical sizes at the CAD vertices
// (carte_extrem) and along the 3D curves (carte).

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

// A size that constrains nothing: results here are combined with std::min, so an unset
// contribution at 1e38 drops out against a real size.
constexpr double kNoSize = 1e38;

// The local record of a face or edge, null when none.
const xos_local_size *face_record(xow *w, int is, xos_local_size *out) {
  // The hook is optional and fills the caller's storage; the returned pointer is that same
  // storage, so out must outlive the use of the result.
  auto f = w->xos_glo.user.face_record;
  return f && f(w, pxr_face_of_patch(w, is), out) ? out : nullptr;
}
const xos_local_size *edge_record(xow *w, int edge, xos_local_size *out) {
  auto f = w->xos_glo.user.edge_record;
  return f && f(w, edge, out) ? out : nullptr;
}

bool forced(const xow *w) { return w->xos_glo.force_max_geometric_approximation != 0; }
// The lowest size of the forced mode at curvature radius R.
double lowest(const xow *w, double R) { return std::min(w->xos.hgeomin, w->xos_glo.lambdam * R); }

// The lower bound is tested first, so hgeomin wins should it exceed hgeomax.
double global_clamp(const xow *w, double x) {
  if (x < w->xos.hgeomin) return w->xos.hgeomin;
  return x > w->xos.hgeomax ? w->xos.hgeomax : x;
}

// A raw size x at curvature radius R bounded by the rule of the mode, with
// the local bounds of rec (none: 0).
double bounded(const xow *w, double x, double R, const xos_local_size *rec) {
  const double hmin = rec ? rec->hmin : 0, hmax = rec ? rec->hmax : 0;
  // Local bounds come first and the global ones have the last word: with a local hmin of 0.1 and
  // hgeomin 0.5, a raw size of 0.05 becomes 0.1 and then 0.5.
  if (!forced(w)) {
    if (hmin > 0 && x < hmin)
      x = hmin;
    else if (hmax > 0 && x > hmax)
      x = hmax;
    return global_clamp(w, x);
  }
  // In forced mode the floor follows the curvature and may lie below hgeomin. With hgeomin 1,
  // lambdam 0.2 and R 2 it is 0.4, so a raw size of 0.3 gives 0.4 where the normal mode gives 1.
  const double lo = lowest(w, R);
  if (hmin > 0) return x < lo ? lo : std::min(w->xos.hgeomax, std::max(x, hmin));
  // The local hmax is applied before the floor, so the floor wins when hmax is the smaller of the
  // two.
  const double y = hmax > 0 && x > hmax ? hmax : x;
  return y < lo ? lo : std::min(w->xos.hgeomax, y);
}

// The isotropic surface size at curvature radius R on patch is, bounded.
double surface_size(xow *w, int is, double R) {
  xos_local_size record;
  const xos_local_size *rec = face_record(w, is, &record);
  double s;
  // With a record, the angle size lambda * R and the chord size are bounded separately by the
  // local limits before the smaller is taken. Without one, the raw minimum goes straight to the
  // final bounding.
  if (rec)
    s = std::min(bounded(w, rec->lambda * R, R, rec), bounded(w, pxr_chord_size(w, R, rec->d), R, rec));
  else
    s = std::min(w->xos_glo.lambdas * R, pxr_chord_size(w, R, w->eps_mesh));
  return bounded(w, s, R, nullptr);
}

// Unit tangent at t of a patch curve's 3D polyline; false when the segment has no length.
bool curve_tangent(const xos_curve &c, double t, double T[3]) {
  if (!c.xyz || !c.t || c.n < 2) return false;
  // The interval index is 1-based while xyz is addressed from 0, so point k starts at 3 * (k - 1)
  // and point k + 1 follows it. The tangent is constant along a segment, and T stays unwritten
  // when the result is false.
  const int k = pxr_find_interval(c.t, c.n, t);
  const double *a = c.xyz + 3 * (k - 1), *b = a + 3;
  const double len = qv::dist3(a, b);
  if (len == 0) return false;
  for (int d = 0; d < 3; ++d) T[d] = (b[d] - a[d]) / len;
  return true;
}

// The size of the surface of patch is at (u,v), point ip, for a curve
// through it with tangent T (has_tangent false: of zero length).
double curve_surface_size(xow *w, int is, int ip, const double uv[2], const double T[3], bool has_tangent) {
  if (w->xos.hgeo_flag == 11) {
    // Without a direction the anisotropic size cannot be evaluated; hgeomax leaves the decision to
    // the other terms of the caller's minimum.
    if (!has_tangent) return w->xos.hgeomax;
    pxr_aniso_size rec;
    pxr_aniso_geometric_size(w, is, ip, uv, &rec);
    const double s = pxr_aniso_size_along(&rec, T);
    // The forced mode may go below hgeomin at sharp curvature, and the global clamp would undo
    // that, so it is applied in the normal mode only.
    return forced(w) ? s : global_clamp(w, s);
  }
  double R = 0;
  pxr_curvature_radius(w, is, ip, uv, &R);
  return surface_size(w, is, R);
}

// Flag 1 takes isotropic surface sizes from a curvature radius, flag 11 takes directional ones
// along the curve's tangent.
bool curve_flag_known(int flag) { return flag == 1 || flag == 11; }

double fraction_of(const double *s, int j, double e) {
  // Two equal abscissae give fraction 0 instead of a division by zero. Values outside the interval
  // are not clamped: between 2 and 6, e = 3 gives 0.25 and e = 7 gives 1.25.
  const double span = s[j + 1] - s[j];
  return span != 0 ? (e - s[j]) / span : 0;
}
// Forward scan of e along the 1-based abscissae s[1..n] from interval *j.
double scan_forward(const double *s, int n, double e, int *j) {
  while (*j < n - 1 && s[*j + 1] < e) ++*j;
  // The scan stops at n - 1 so that s[*j + 1] exists, which needs n >= 2. Since *j only moves
  // forward, successive calls must pass e in non-decreasing order.
  return fraction_of(s, *j, e);
}

}  // namespace

// The curvature is asked for with point number 0, that is, from (u,v) alone; set_hgeos_kappa is
// the variant for a known point of the patch.
void set_hgeos(xow *w, int is, const double uv[2], double *h) {
  const int flag = w->xos.hgeo_flag;
  if (flag == 0) {
    *h = kNoSize;
    return;
  }
  // hgeo_flag 2 would take its radius from an empty hook (always 0): refused.
  if (flag != 1) {
    // An unsupported flag both raises the error and returns -1, so the output never looks like a
    // usable size.
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "set_hgeos: hgeo_flag %d\n", flag);
    *h = -1;
    return;
  }
  double R = 0;
  pxr_curvature_radius(w, is, 0, uv, &R);
  *h = surface_size(w, is, R);
}

void set_hgeos_kappa(xow *w, int is, int ip, const double uv[2], double *h) {
  const int flag = w->xos.hgeo_flag;
  if (flag == 0) {
    *h = kNoSize;
    return;
  }
  if (flag != 1) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "set_hgeos: hgeo_flag %d\n", flag);
    *h = -1;
    return;
  }
  double R = 0;
  pxr_curvature_radius(w, is, ip, uv, &R);  // the regular-point search at boundary points
  *h = surface_size(w, is, R);
}

// The result is the smallest of the curve's own size and the surface sizes of the patches that use
// it. t is a parameter of the curve as its first user patch holds it, and ip is a point of that
// patch.
void set_hgeoc(xow *w, int igloc, double *h, int ip, double t) {
  const int flag = w->xos.hgeo_flag;
  if (flag == 0) {
    *h = kNoSize;
    return;
  }
  // 2 and 12 rest on empty hooks (radius 0, no metric): refused.
  if (!curve_flag_known(flag)) {
    // Here *h is left as the caller set it, so callers preset it and test w->error.status before
    // using it.
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "set_hgeoc: hgeo_flag=%d\n", flag);
    return;
  }
  int is0 = 0, ic0 = 0;
  const xos_curve *c = pxr_first_user(w, igloc, &is0, &ic0);
  if (!c) {
    *h = w->xos.hgeomax;
    return;
  }
  // The curve's own curvature.
  double Rc = 0;
  pxr_curve_curvature_radius(w, is0, ic0, &Rc, ip, t);
  if (w->error.status) return;
  xos_local_size record;
  const xos_local_size *rec = edge_record(w, c->igloccad, &record);
  // The edge's record replaces both the factor lambdac and the local bounds; without it the global
  // factor is used.
  const double K = rec ? bounded(w, rec->lambda * Rc, Rc, rec) : bounded(w, w->xos_glo.lambdac * Rc, Rc, nullptr);
  // With direct_curve the curve's own curvature decides alone and no surface is evaluated.
  if (w->xos.direct_curve) {
    *h = K;
    return;
  }
  double uv[2];
  smo_edge_uv(w, is0, ic0, uv, t);
  if (w->error.status) return;
  double T[3] = {0, 0, 0};
  // The tangent is computed for flag 11 only; the isotropic branch of curve_surface_size does not
  // read it.
  const bool tangent = flag == 11 && curve_tangent(*c, t, T);
  double size = curve_surface_size(w, is0, ip, uv, T, tangent);
  if (w->error.status) return;

  // Every other patch using the curve, at the same point.
  const xos_glo_block &g = w->xos_glo;
  // When ip is an end of the curve, corner holds that end's global vertex number, which lets the
  // same vertex be found in the neighbouring patches. Zero means an interior point.
  const int corner = ip == c->ref2d[0] ? c->iglope[0] : ip == c->ref2d[1] ? c->iglope[1] : 0;
  // curv_list is a chain of 1-based triples: next entry, patch, curve. Entry 4 occupies places 9,
  // 10 and 11. A link outside 1..ncurv_list ends the walk.
  for (int k = g.curv_head[igloc]; k >= 1 && k <= g.ncurv_list; k = g.curv_list[3 * k - 3]) {
    const int is = g.curv_list[3 * k - 2], ic = g.curv_list[3 * k - 1];
    // The pair (patch, curve) is compared, not the patch alone, so a curve that one patch uses
    // twice is still evaluated on its second side.
    if ((is == is0 && ic == ic0) || is < 1 || is > g.ns || ic < 1 || ic > g.TSMO[is].nc) continue;
    const xos_curve &twin = g.TSMO[is].TC[ic];
    if (twin.n < 1 || !twin.t || !twin.s3d) continue;
    double tk = t;
    // Each use of the curve has its own parameterisation, so t must be converted before (u,v) is
    // taken on the twin.
    pxr_map_param_to_twin_curve(w, is0, ic0, &t, is, ic, &tk);
    smo_edge_uv(w, is, ic, uv, tk);
    if (w->error.status) return;
    // Point numbers are local to a patch: the shared vertex is looked up among the twin's ends,
    // and nvertices + 1 stands for a point that is not one of its vertices.
    const int point = corner && corner == twin.iglope[0]   ? twin.ref2d[0]
                      : corner && corner == twin.iglope[1] ? twin.ref2d[1]
                                                           : g.TSMO[is].nvertices + 1;
    // T is a direction in space, so the first user's tangent serves on the other patches too.
    size = std::min(size, curve_surface_size(w, is, point, uv, T, tangent));
    if (w->error.status) return;
  }
  *h = std::min(size, K);
}

void set_hgeop(xow *w, double *hgeop) {
  xos_glo_block &g = w->xos_glo;
  const int flag = w->xos.hgeo_flag;
  if (flag == 0) {
    for (int i = 1; i <= g.nvertices; ++i) hgeop[i] = kNoSize;
    return;
  }
  if (!curve_flag_known(flag)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "set_hgeop: hgeo_flag %d\n", flag);
    return;
  }
  // Starting from hgeomax gives a vertex that no curve reaches the largest geometric size.
  for (int i = 1; i <= g.nvertices; ++i) hgeop[i] = w->xos.hgeomax;
  for (int igloc = 1; igloc <= g.ncurv_head; ++igloc) {
    int is0 = 0, ic0 = 0;
    const xos_curve *c = pxr_first_user(w, igloc, &is0, &ic0);
    if (!c || c->n < 1 || !c->t) continue;
    // Both ends are evaluated even when they are the same vertex, as on a closed curve; the two
    // sides can give different sizes and the smaller is kept.
    for (int end = 0; end < 2; ++end) {
      const int v = c->iglope[end];
      double h = kNoSize;
      set_hgeoc(w, igloc, &h, c->ref2d[end], end == 0 ? c->t[1] : c->t[c->n]);
      if (w->error.status) return;
      if (v >= 1 && v <= g.nvertices) hgeop[v] = std::min(hgeop[v], h);
    }
  }
}

void pxr_aniso_geometric_size(xow *w, int is, int ip, const double uv[2], pxr_aniso_size *rec) {
  const xos_glo_block &g = w->xos_glo;
  int ic = 0;
  double t = 0, at[2], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], d[2][2] = {{1, 0}, {0, 1}}, kappa[2];
  find_regular_kappa(w, is, ip, uv, &ic, &t, at, Su, Sv, Suu, Suv, Svv, d[0], d[1], kappa);
  // The sharper curvature first, with its direction.
  const int sharp = std::fabs(kappa[1]) > std::fabs(kappa[0]) ? 1 : 0;
  const double K1 = std::fabs(kappa[sharp]), K2 = std::fabs(kappa[1 - sharp]);
  const double *e1 = d[sharp], *e2 = d[1 - sharp];
  // The floors keep the radii finite on flat parts: on a plane gk is kappamin, f is 0.01 *
  // kappamin and m is 0.01. Since K2 <= K1, m does not exceed 1.
  const double gk = std::max(g.kappamin, K1), f = std::max(0.01 * g.kappamin, K2), m = f / gk;

  xos_local_size record;
  const xos_local_size *local = face_record(w, is, &record);
  const double lambda = local ? local->lambda : g.lambdas, s = local ? local->s : g.normal_dev_s;
  // The angle size on the sharper curvature, and across it the chord on
  // the circle of radius 1/f whose sagitta is that of the angle criterion.
  const double l = lambda / gk, v = 2 * std::sqrt(s * m * (2 - s * m)) / f;
  double h1, h2;
  if (!forced(w)) {
    h1 = bounded(w, l, 1 / gk, local);
    h2 = bounded(w, v, 1 / f, local);
  } else {
    const double dm = g.normal_dev_max;
    // The forced floors use the formulas of l and v with lambdam and normal_dev_max, so each
    // direction gets a floor that fits its own curvature.
    const double rho1 = g.lambdam / gk, rho2 = 2 * std::sqrt(dm * m * (2 - dm * m)) / f;
    auto local_bound = [&](double x, double rho) {
      if (!local) return x;
      if (local->hmin > 0) return x < rho ? rho : std::max(x, local->hmin);
      const double y = local->hmax > 0 ? std::min(x, local->hmax) : x;
      return std::max(y, rho);
    };
    auto global_bound = [&](double x, double rho) {
      // The floor drops below hgeomin only where the curvature asks for it, as in lowest().
      const double lo = std::min(w->xos.hgeomin, rho);
      return x < lo ? lo : std::min(w->xos.hgeomax, x);
    };
    h1 = global_bound(local_bound(l, rho1), rho1);
    h2 = global_bound(local_bound(v, rho2), rho2);
  }
  // aspect_ratio is the smallest allowed h1 / h2. With h1 0.2, h2 5 and a ratio of 0.1, h2 is cut
  // to 2. This comes after the bounds, so it sees the final h1.
  if (w->xos.aspect_ratio * h2 > h1) h2 = h1 / w->xos.aspect_ratio;

  for (int k = 0; k < 3; ++k) {
    // The principal directions are given in (u,v); Su and Sv carry them into space, where their
    // length is arbitrary until normalised below. A zero vector stays zero.
    rec->dir1[k] = Su[k] * e1[0] + Sv[k] * e1[1];
    rec->dir2[k] = Su[k] * e2[0] + Sv[k] * e2[1];
  }
  for (double *dir : {rec->dir1, rec->dir2}) {
    const double len = std::sqrt(qv::dot3(dir, dir));
    for (int k = 0; k < 3; ++k) dir[k] = len > 0 ? dir[k] / len : 0;
  }
  rec->radius1 = 1 / gk;
  rec->radius2 = 1 / f;
  rec->h1 = h1;
  rec->h2 = h2;

  // A periodic image takes the sizes of its reference patch at the same
  // vertex; its directions are its own (computed above).
  const int Q = g.user.periodic_reference ? g.user.periodic_reference(w, is) : 0;
  // The master's sizes are used only if its map exists already and ip is one of its points, so the
  // result depends on the reference patch having been processed before its images.
  if (Q >= 1 && Q <= g.ns && Q != is && g.BACKTC2D && g.BACKTC2D[Q].backmap_aniso && ip >= 1 &&
      ip <= g.BACKTC2D[Q].ms2d.jmax_P) {
    // The map holds ten values per point, with h1 at offset 8 and h2 at offset 9.
    const double *master = g.BACKTC2D[Q].backmap_aniso + 10 * (ip - 1);
    rec->h1 = master[8];
    rec->h2 = master[9];
  }
}

void pxr_aniso_geometric_metric(xow *w, int is, int ip, const double uv[2], double M[6]) {
  pxr_aniso_size rec;
  pxr_aniso_geometric_size(w, is, ip, uv, &rec);
  pxr_aniso_metric_tensor(&rec, M);
}

// *h is written on success only; on an error the caller's value remains.
void pxr_combined_curve_size(xow *w, int igloc, double *h, int ip, double t) {
  double p = kNoSize;
  set_hphyc(w, igloc, &p, t);
  if (w->error.status) return;
  if (p <= w->xos.hgeomin) {
    *h = p;  // the geometric size, the costliest part, cannot lower it
    return;
  }
  double g = kNoSize;
  set_hgeoc(w, igloc, &g, ip, t);
  if (w->error.status) return;
  *h = std::min(p, g);
}

void pxr_limit_end_sizes_by_length(xow *w, double *sizes) {
  xos_glo_block &g = w->xos_glo;
  if (!w->relax_size || g.patch_independent) return;
  // The floor keeps a very short curve from forcing a tiny size: for a length of 0.01 and a floor
  // of 0.1, the limit is 0.1.
  const double floor = std::min(w->xos.hgeomin, w->xos.hphymin);
  for (int igloc = 1; igloc <= g.ncurv_head; ++igloc) {
    int is0 = 0, ic0 = 0;
    const xos_curve *c = pxr_first_user(w, igloc, &is0, &ic0);
    if (!c || c->sens == 0 || c->n < 1 || !c->s3d) continue;
    // s3d is cumulative, so its last entry is the curve's length: an end size of 5 on a curve of
    // length 2 becomes 2.
    const double limit = std::max(floor, c->s3d[c->n]);
    for (int v : c->iglope)
      if (v >= 1 && v <= g.nvertices) sizes[v] = std::min(sizes[v], limit);
  }
}

void pxr_set_point_sizes(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const int nv = g.nvertices;
  if (!g.carte_extrem) {
    // The array is indexed from 1, belongs to xow and is reused by later calls without resizing.
    // It is made large enough for all points, not just the vertices.
    g.carte_extrem = xo_alloc<double>(w, kOndrelUnit, std::max(nv, g.npoints) + 1LL, "xow->xos_glo.carte_extrem");
    if (!g.carte_extrem) return;
  }
  double *cartephy = xo_alloc<double>(w, kOndrelUnit, nv + 1LL, "cartephy");
  double *cartegeo = cartephy ? xo_alloc<double>(w, kOndrelUnit, nv + 1LL, "cartegeo") : nullptr;
  if (cartegeo) {
    set_hphyp(w, cartephy);
    if (!w->error.status) set_hgeop(w, cartegeo);
    if (!w->error.status) {
      for (int i = 1; i <= nv; ++i) g.carte_extrem[i] = std::min(cartephy[i], cartegeo[i]);
      // The length limit works on the combined sizes, so it must follow the minimum; the imported
      // sizes come after both.
      pxr_limit_end_sizes_by_length(w, g.carte_extrem);
      set_hp_import(w);
    }
  }
  quorvane_free(cartephy);
  quorvane_free(cartegeo);
}

void pxr_background_geometric_sizes(xow *w, double *cartegeo) {
  xos_glo_block &g = w->xos_glo;
  set_hgeop(w, cartegeo);
  if (w->error.status) return;
  if (g.BACKC3D)
    for (int i = 1; i <= g.BACKC3D->nc; ++i) {
      const xos_curve &b = g.BACKC3D->TC[i];
      int is0 = 0, ic0 = 0;
      // Curves of two points are skipped: their ends are vertices and have their sizes from
      // set_hgeop.
      const xos_curve *c = b.n > 2 && b.s3d && b.iglopc ? pxr_first_user(w, i, &is0, &ic0) : nullptr;
      if (!c || c->n < 2 || !c->t || !c->s3d) continue;
      int j = 1;
      for (int k = 2; k < b.n; ++k) {
        // The background point's arc length is located on the first user's polyline to recover t.
        // With s3d 0, 2, 6 and t 0, 1, 5, an arc length of 3 falls in interval 2 at fraction 0.25
        // and gives t = 2.
        const double f = scan_forward(c->s3d, c->n, b.s3d[k], &j);
        const double t = c->t[j] + f * (c->t[j + 1] - c->t[j]);
        double h = kNoSize;
        set_hgeoc(w, i, &h, g.TSMO[is0].nvertices + 1, t);
        if (w->error.status) return;
        if (b.iglopc[k] >= 1 && b.iglopc[k] <= g.npoints) cartegeo[b.iglopc[k]] = h;
      }
    }
  if (w->xos.hgeo_flag > 9) {
    const int first = g.BACKC3D ? g.BACKC3D->npoints + 1 : 1;
    // With an anisotropic flag the points beyond those of the curves get no isotropic size, so
    // this map does not constrain them.
    for (int p = std::max(first, 1); p <= g.npoints; ++p) cartegeo[p] = kNoSize;
    return;
  }
  if (!g.BACKTC2D) return;
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &r = g.BACKTC2D[is];
    const xo_ms &m = r.ms2d;
    if (!m.P || !r.iglops) continue;
    // The first nbpoints points and the last four of the patch mesh are left out.
    for (int k = r.nbpoints + 1; k <= m.jmax_P - 4; ++k) {
      double h = kNoSize;
      set_hgeos(w, is, m.P + m.dimension * (k - 1), &h);
      if (w->error.status) return;
      if (r.iglops[k] >= 1 && r.iglops[k] <= g.npoints) cartegeo[r.iglops[k]] = h;
    }
  }
}

void pxr_set_curve_carte(xow *w, int is, int ic) {
  xos_glo_block &g = w->xos_glo;
  const xos_curve &P = g.TSMO[is].TC[ic];
  const int igloc = P.refc;
  if (!g.C3D || igloc < 1 || igloc > g.C3D->nc) return;
  xos_curve &C = g.C3D->TC[igloc];
  const xos_curve *B = g.BACKC3D && igloc <= g.BACKC3D->nc ? &g.BACKC3D->TC[igloc] : nullptr;
  const int n = C.n;
  if (n < 0) return;
  // The previous sizes are released first, so the function can be called again after the curve was
  // discretised anew.
  quorvane_free(C.carte);
  C.carte = xo_alloc<double>(w, kOndrelUnit, n + 1LL, "curve->carte");
  if (!C.carte || n < 1) return;
  const bool aniso = w->xos.hgeo_flag > 9;

  if (w->xos.background && B && B->n >= 1) {
    // From the background curve, whose arc lengths the discretisation left in stack_a.
    auto size_at = [&](int j) {
      // Isotropic sizes are kept per global point in backmap, anisotropic ones per curve point in
      // carte; a missing source counts as no size.
      if (!aniso) {
        const int p = B->iglopc ? B->iglopc[j] : 0;
        return g.backmap && p >= 1 && p <= g.npoints ? g.backmap[p] : kNoSize;
      }
      return B->carte ? B->carte[j] : kNoSize;
    };
    // The ends are copied, not interpolated, so that curves meeting at a vertex start from the
    // same size there.
    C.carte[1] = size_at(1);
    C.carte[n] = size_at(B->n);
    const double *s = g.stack_a;
    int j = 1;
    for (int k = 2; k < n && s && B->n >= 2; ++k) {
      const double f = scan_forward(s, B->n, C.s3d[k], &j);
      C.carte[k] = interpolate_size(w, size_at(j), size_at(j + 1), f);
    }
    return;
  }
  if (!aniso) {
    C.carte[1] = g.carte_extrem ? g.carte_extrem[P.iglope[0]] : kNoSize;
    C.carte[n] = g.carte_extrem ? g.carte_extrem[P.iglope[1]] : kNoSize;
  } else {
    C.carte[1] = B && B->carte ? B->carte[1] : kNoSize;
    C.carte[n] = B && B->carte ? B->carte[2] : kNoSize;
  }
  if (!C.s3d || !P.s3d || !P.t || P.n < 2) return;
  int j = 1;
  for (int k = 2; k < n; ++k) {
    // C and P describe the same curve with different points; the arc length is what they share,
    // and it leads to P's parameter t, which the size functions expect.
    const double f = scan_forward(P.s3d, P.n, C.s3d[k], &j);
    const double t = P.t[j] + f * (P.t[j + 1] - P.t[j]);
    pxr_combined_curve_size(w, igloc, &C.carte[k], g.TSMO[is].nvertices + 1, t);
    if (w->error.status) return;
  }
}
