// The model's boxes and the size environment derived from its diagonal:
// every size or tolerance the user left unset (negative) gets its default
// from the first call, later calls keep it.

#include <cmath>

#include "plexura/kernel/ondrel_m/ondrel.h"

namespace {

// Measures the patches and the whole model, then turns the model's diagonal into sizes, tolerances
// and angle limits. compute_bb has to run first, because compute_env and fprintf_lengths read the
// diagonal it stores in the shared block. compute_env writes its defaults over the unset settings
// themselves, and fprintf_lengths reports against the resulting topo_eps1. The constant here
// starts boxes inverted, with low above high, so the first point sets both sides, and it also
// starts the search for the shortest curve.
constexpr double kNone = 1e38;
constexpr double kPi = 3.14159265358979323846;

int verbosity(const xow *w) { return w->xo2d.verb; }

// fmin and fmax ignore a NaN operand, so a NaN coordinate leaves the box as it was.
void widen(double lo[], double hi[], const double *p, int dims) {
  for (int k = 0; k < dims; ++k) {
    lo[k] = std::fmin(lo[k], p[k]);
    hi[k] = std::fmax(hi[k], p[k]);
  }
}

// An unset value: the relative form times d when that is positive, else d times `fraction`.
void derive(double &value, double relative, double d, double fraction) {
  if (value >= 0) return;
  value = relative > 0 ? relative * d : d * fraction;
}

}  // namespace

void compute_bb(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (g.ns < 1 || !g.TSMO) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "compute_bb: number of patches %d\n", g.ns);
    return;
  }
  for (int k = 0; k < 3; ++k) {
    g.bbmin[k] = kNone;
    g.bbmax[k] = -kNone;
  }
  for (int is = 1; is <= g.ns; ++is) {
    xos_patch &p = g.TSMO[is];
    if (p.nc < 1 || !p.TC) {
      p.umin = p.vmin = p.umax = p.vmax = 0;
      p.du = p.dv = kNone;
      for (int k = 0; k < 3; ++k) p.xyzmin[k] = p.xyzmax[k] = 0;
      continue;
    }
    double uvmin[2] = {kNone, kNone}, uvmax[2] = {-kNone, -kNone};
    for (int k = 0; k < 3; ++k) {
      p.xyzmin[k] = kNone;
      p.xyzmax[k] = -kNone;
    }
    for (int ic = 1; ic <= p.nc; ++ic) {
      const xos_curve &c = p.TC[ic];
      if (c.n < 1) continue;
      if (c.uv)
        for (int i = 0; i < c.n; ++i) widen(uvmin, uvmax, c.uv + 2 * i, 2);
      if (c.xyz)
        for (int i = 0; i < c.n; ++i) widen(p.xyzmin, p.xyzmax, c.xyz + 3 * i, 3);
    }
    p.umin = uvmin[0];
    p.vmin = uvmin[1];
    p.umax = uvmax[0];
    p.vmax = uvmax[1];
    // Without uv points the box is still inverted and the extent negative; that case and a flat
    // box both use 1, which avoids dividing by zero. An extent of 4 gives a factor of 0.25.
    const double eu = p.umax - p.umin, ev = p.vmax - p.vmin;
    p.du = 1 / (eu > 0 ? eu : 1);
    p.dv = 1 / (ev > 0 ? ev : 1);
    // A patch whose curves carry no 3D point leaves the model's box alone.
    if (p.xyzmin[0] <= p.xyzmax[0]) {
      widen(g.bbmin, g.bbmax, p.xyzmin, 3);
      widen(g.bbmin, g.bbmax, p.xyzmax, 3);
    }
  }
  double d2 = 0;
  for (int k = 0; k < 3; ++k) {
    // An axis that no point widened counts as 0, so a model without 3D points gets diagonal 0
    // instead of a huge one. Extents 3, 4 and 12 give 13.
    const double e = g.bbmax[k] >= g.bbmin[k] ? g.bbmax[k] - g.bbmin[k] : 0;
    d2 += e * e;
  }
  g.diagonal = std::sqrt(d2);
}

void compute_env(xow *w) {
  xos_glo_block &g = w->xos_glo;
  xos_settings &s = w->xos;
  const double d = g.diagonal;

  // With d = 200 and no relative forms, the defaults are hphymin 0.2, hphymax 40 and hphydef 2. A
  // relative hphymin_r of 0.01 would give 2 instead of 0.2.
  derive(s.hphymin, w->hphymin_r, d, 1e-3);
  derive(s.hphymax, w->hphymax_r, d, 0.2);
  // A hgeo_flag above 9 lowers the default minimum a hundredfold: 0.002 instead of 0.2 for d =
  // 200.
  derive(s.hgeomin, w->hgeomin_r, d, s.hgeo_flag > 9 ? 1e-5 : 1e-3);
  derive(s.hgeomax, w->hgeomax_r, d, 0.2);
  derive(s.hphydef, w->hphydef_r, d, 1e-2);

  // The hook is optional and runs after both geometric limits have their final values, since it
  // receives them.
  if (g.clamp_local_geometric_sizes) g.clamp_local_geometric_sizes(w, s.hgeomin, s.hgeomax);

  if (s.hphydef < s.hphymin) {
    if (verbosity(w) > 19)
      xo_send(w, "compute_env: hphydef < hphymin => hphydef will be corrected %g %g\n", s.hphydef, s.hphymin);
    s.hphydef = s.hphymin;
  } else if (s.hphydef > s.hphymax) {
    if (verbosity(w) > 19)
      xo_send(w, "compute_env: hphydef > hphymax => hphydef will be corrected %g %g\n", s.hphydef, s.hphymax);
    s.hphydef = s.hphymax;
  }

  // Unlike the sizes above, a tolerance of exactly 0 also counts as unset here.
  if (w->periodic_tolerance <= 0) w->periodic_tolerance = w->periodic_tolerance_r > 0 ? w->periodic_tolerance_r * d : d * 1e-5;
  // Comes after the clamp to hphymin and hphymax, so edgesizemax wins even when it lies below
  // hphymin.
  if (s.hphydef > s.edgesizemax) s.hphydef = s.edgesizemax;

  // Only negative tolerances are derived: a user's 0 stays.
  if (s.topo_eps1 < 0) s.topo_eps1 = d * 1e-4;
  // topo_eps1 must be settled first, because this tolerance and the next two copy it. A value the
  // user gave for topo_eps1 therefore carries over to whichever of them are unset.
  if (s.topo_eps2 < 0) s.topo_eps2 = s.topo_eps1;
  if (s.eps_collapse < 0) s.eps_collapse = s.topo_eps1;
  if (s.eps_ends < 0) s.eps_ends = s.topo_eps1;
  if (s.eps_importc < 0) s.eps_importc = d * 1e-3;
  if (s.eps_imports < 0) s.eps_imports = d * 1e-2;
  if (s.eps_sup3d_d < 0) s.eps_sup3d_d = d * 1e-2;
  if (s.eps_sup3d_l < 0) s.eps_sup3d_l = d * 1e-5;

  // Angles are in degrees; 30 gives 2 * sin(30°) = 1. These limits are recomputed on each call,
  // unlike the sizes, which keep their first value.
  g.lambdac = 2 * std::sin(s.angle_meshc * kPi / 180);
  g.lambdas = 2 * std::sin(s.angle_meshs * kPi / 180);
  if (g.force_max_geometric_approximation) {
    const double a = g.max_geometric_approximation * kPi / 180;
    // lambdam and normal_dev_max are set only in this branch; the other one leaves their earlier
    // values in place.
    g.lambdam = 2 * std::sin(a);
    g.kappamin = 2 * std::sin(a) / d;
    g.normal_dev_max = 1 - std::cos(a);
  } else {
    g.kappamin = std::fmin(g.lambdac, g.lambdas) / d;
  }
  if (w->eps_mesh < 0) w->eps_mesh = w->eps_mesh_r > 0 ? w->eps_mesh_r * d : d;
  // One minus the cosine of the angle: 0 for parallel normals, 0.5 at 60 degrees.
  g.normal_dev_s = 1 - std::cos(s.angle_meshs * kPi / 180);

  if (verbosity(w) > 9) {
    xo_send(w, "  min point                 = %6.3f %6.3f %6.3f\n", g.bbmin[0], g.bbmin[1], g.bbmin[2]);
    xo_send(w, "  max point                 = %6.3f %6.3f %6.3f\n", g.bbmax[0], g.bbmax[1], g.bbmax[2]);
    xo_send(w, "  (max point) - (min point) = %6.3f %6.3f %6.3f\n", g.bbmax[0] - g.bbmin[0], g.bbmax[1] - g.bbmin[1],
            g.bbmax[2] - g.bbmin[2]);
    xo_send(w, "  diagonal length = %g\n", d);
    xo_send(w, "  hphymin %g   hphymax %g   hphydef %g\n", s.hphymin, s.hphymax, s.hphydef);
    xo_send(w, "  hgeomin %g   hgeomax %g   lambdac %g   lambdas %g\n", s.hgeomin, s.hgeomax, g.lambdac, g.lambdas);
    xo_send(w, "  topo_eps1 %g   topo_eps2 %g\n", s.topo_eps1, s.topo_eps2);
    if (s.topo_eps1 > s.topo_eps2) xo_send(w, "  warning: topo_eps1 > xosenv.topo_eps2\n");
  }
}

void fprintf_lengths(xow *w) {
  const xos_glo_block &g = w->xos_glo;
  const xos_settings &s = w->xos;
  xo_send(w, "fprintf_lengths: diagonal length diag = %g   topo_eps1 = %g   topo_eps2 = %g\n", g.diagonal, s.topo_eps1,
          s.topo_eps2);
  double shortest = kNone;
  int best_is = 0, best_ic = 0;
  if (g.TSMO)
    for (int is = 1; is <= g.ns; ++is)
      for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
        const xos_curve &c = g.TSMO[is].TC[ic];
        if (c.n < 1 || !c.s3d) continue;
        // s3d is read from 1, and its entry at n is taken as the curve's whole length.
        const double length = c.s3d[c.n];
        // Curves no longer than topo_eps1 are skipped, and among equal lengths the first one met
        // is kept.
        if (length > s.topo_eps1 && length < shortest) {
          shortest = length;
          best_is = is;
          best_ic = ic;
        }
      }
  // best_is stays 0 when no curve qualifies, and TSMO may then be null, so the table must not be
  // read; the report shows zeros and the starting value 1e38.
  const int refs = best_is ? g.TSMO[best_is].refs : 0;
  const int nc = best_is ? g.TSMO[best_is].nc : 0;
  xo_send(w,
          "fprintf_lengths: length of the shortest curve greater than topo_eps1: short = %g - patch %d/%d (refs %d) - "
          "curve %d/%d\n",
          shortest, best_is, g.ns, refs, best_ic, nc);
  xo_send(w, "fprintf_lengths: hints for choosing topo_eps2: diag/10000 = %g   short/2 = %g\n", g.diagonal / 10000,
          shortest / 2);
}
