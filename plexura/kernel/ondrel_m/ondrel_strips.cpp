// The direct-curve mode: consecutive 3D curves joined by one row of
// triangles each, appended to TC2D as strip patches, and the mode's driver
// step with its two dumps.

#include <algorithm>
#include <cstring>

#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"

namespace {

bool failed(const xow *w) { return w->error.status != 0; }

void unit(double v[3]) {
  const double n = qv::norm3(v);
  if (n > 0)
    for (int c = 0; c < 3; ++c) v[c] /= n;
}

// Parallel or zero inputs give a zero vector, because unit leaves a zero length undivided.
void cross_unit(const double a[3], const double b[3], double out[3]) {
  qv::cross3(a, b, out);
  unit(out);
}

const double *point(const xos_curve &c, int k) { return c.xyz + 3 * (k - 1); }

double polyline_length(const xos_curve &c) {
  double L = 0;
  for (int k = 2; k <= c.n; ++k) L += qv::dist3(point(c, k - 1), point(c, k));
  return L;
}

// The first derivative in u of patch 1's face at (start of its curve ic, ic):
// the direct-curve surface runs along its curves in u and across them in v.
void curve_tangent(xow *w, int ic, double su[3]) {
  // Cleared first, so a missing evaluator or a curve outside patch 1 yields a zero tangent.
  su[0] = su[1] = su[2] = 0;
  const xos_glo_block &g = w->xos_glo;
  if (!g.eval.face_first_derivatives || !g.TSMO || ic < 1 || ic > g.TSMO[1].nc) return;
  const double uv[2] = {g.TSMO[1].TC[ic].tend[0], static_cast<double>(ic)};
  double sv[3];
  g.eval.face_first_derivatives(w, pxr_face_of_patch(w, 1), uv, su, sv);
}

// The parameter of patch 1's curve ic at arc length s (interval search
// forward from *at); tmin and tmax its range.
double parameter_at(const xos_glo_block &g, int ic, double s, int *at, double *tmin, double *tmax) {
  *tmin = *tmax = 0;
  if (!g.TSMO || ic < 1 || ic > g.TSMO[1].nc) return 0;
  const xos_curve &c = g.TSMO[1].TC[ic];
  if (c.n < 1 || !c.s3d || !c.t) return 0;
  *tmin = c.t[1], *tmax = c.t[c.n];
  int &i = *at;
  // The position is kept between calls and only moves forward, so successive s values must not
  // decrease. Stopping at n - 1 keeps i + 1 on the curve.
  i = std::max(i, 1);
  while (i < c.n - 1 && c.s3d[i + 1] < s) ++i;
  if (c.n == 1) return c.t[1];
  const double span = c.s3d[i + 1] - c.s3d[i];
  // A zero-length interval answers its start, and an s outside the interval is held to its nearer
  // end.
  const double f = span > 0 ? std::clamp((s - c.s3d[i]) / span, 0.0, 1.0) : 0.0;
  return c.t[i] + f * (c.t[i + 1] - c.t[i]);
}

}  // namespace

// Walks both curves from their starts, keeping a front edge between point k of A and point j of B
// and advancing one side per triangle. Points 1 to na are A's and na + 1 to na + nb are B's.
void pxr_mesh_strip_between_curves(xow *w, int a, int b) {
  xos_glo_block &g = w->xos_glo;
  const int rule = w->xos.direct_curve;
  if (rule < 1 || rule > 3) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "direct_curve %d\n", rule);
    return;
  }
  const int nc = g.C3D ? g.C3D->nc : 0;
  if (a < 1 || b < 1 || a > nc || b > nc) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "pxr_mesh_strip_between_curves: curves %d %d of %d\n", a, b, nc);
    return;
  }
  const xos_curve &A = g.C3D->TC[a], &B = g.C3D->TC[b];
  const int na = A.n, nb = B.n;
  if (na < 2 || nb < 2 || !A.xyz || !B.xyz) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "pxr_mesh_strip_between_curves: curve %d or %d without points\n", a,
                   b);
    return;
  }
  // The table grows by one record; the earlier ones move over as they are.
  const int s = g.ns + 1;
  xos_patch *grown = ondrel_alloc<xos_patch>(w, s + 1LL, "TC2Dnew");
  if (!grown) return;
  if (g.TC2D) std::copy(g.TC2D + 1, g.TC2D + s, grown + 1);
  // Only the old table goes. The arrays its records point to now belong to the copies in the new
  // one.
  ondrel_release(g.TC2D);
  g.TC2D = grown;
  // Counted before its arrays are allocated, so after a failure below pxr_drop_strips still
  // reaches this record.
  g.ns = s;
  xos_patch &r = g.TC2D[s];
  r.refs = s;
  pxr_alloc_curve_table(w, &r, 2);
  if (failed(w)) return;
  r.TC[1].iedge = a, r.TC[2].iedge = b;
  xo_ms &ms = r.ms2d;
  // Each triangle uses up one segment of either curve: 4 and 3 points have 3 + 2 segments, hence 5
  // triangles.
  const int nt = na + nb - 2;
  if (!(ms.F = ondrel_alloc<std::int32_t>(w, 3LL * nt, "TC2D[ns].ms2d.F"))) return;
  ms.jmax_F = nt;
  std::snprintf(ms.element, sizeof ms.element, "p1");
  int t = 0;
  auto emit = [&](int p, int q, int o) {
    ms.F[3 * t] = p, ms.F[3 * t + 1] = q, ms.F[3 * t + 2] = o;
    ++t;
  };

  // The first triangle takes the diagonal whose normal agrees best with the surface's.
  const double *a1 = point(A, 1), *a2 = point(A, 2), *b1 = point(B, 1), *b2 = point(B, 2);
  double v[3], da[3], db[3], N1[3], N2[3], N3[3], N4[3], su[3];
  qv::sub3(b1, a1, v);
  qv::sub3(a2, a1, da);
  qv::sub3(b2, a1, db);
  cross_unit(da, v, N1);
  cross_unit(db, v, N2);
  curve_tangent(w, a, su);
  cross_unit(su, v, N3);
  curve_tangent(w, b, su);
  cross_unit(su, v, N4);
  int k = 1, j = 1;
  double walked_a = 0, walked_b = 0;
  // Each diagonal is judged by its worse agreement with the two surface normals. Agreements of 0.9
  // and 0.2 lose to 0.5 and 0.6, so B advances, as it also does on a tie.
  if (std::min(qv::dot3(N3, N1), qv::dot3(N4, N1)) > std::min(qv::dot3(N3, N2), qv::dot3(N4, N2))) {
    emit(1, 2, na + 1);
    k = 2;
    walked_a = qv::dist3(a1, a2);
  } else {
    emit(1, na + 2, na + 1);
    j = 2;
    walked_b = qv::dist3(b1, b2);
  }

  const double La = polyline_length(A), Lb = polyline_length(B);
  int at_a = 1, at_b = 1;
  while (k < na && j < nb) {
    bool on_a = false;
    if (rule == 1) {
      // A advances while the fraction of its length walked is behind B's. With lengths 10 and 5
      // and 3 and 2 walked, 3 < 4 picks A.
      on_a = Lb > 0 ? walked_a < (La / Lb) * walked_b : true;
    } else if (rule == 2) {
      const double Sa = A.s3d ? A.s3d[na] : 0, Sb = B.s3d ? B.s3d[nb] : 0;
      // The same comparison on the stored arc lengths; A advances when they are missing or B's
      // total is not positive.
      on_a = A.s3d && B.s3d && Sb > 0 ? (Sa / Sb) * B.s3d[j] > A.s3d[k] : true;
    } else {
      double amin, amax, bmin, bmax;
      const double ta = parameter_at(g, a, A.s3d ? A.s3d[k] : 0, &at_a, &amin, &amax);
      const double tb = parameter_at(g, b, B.s3d ? B.s3d[j] : 0, &at_b, &bmin, &bmax);
      // Compares progress through the parameter ranges. With A on 0 to 1 at 0.4 and B on 0 to 2 at
      // 1, 0.5 > 0.4 picks A.
      on_a = bmax != bmin ? (amax - amin) / (bmax - bmin) * (tb - bmin) > ta - amin : true;
    }
    if (on_a) {
      emit(k, k + 1, na + j);
      walked_a += qv::dist3(point(A, k), point(A, k + 1));
      ++k;
    } else {
      emit(k, na + j + 1, na + j);
      walked_b += qv::dist3(point(B, j), point(B, j + 1));
      ++j;
    }
  }
  // One curve is now used up, so at most one of these loops runs, fanning the other's remaining
  // segments to the last point of the finished curve.
  for (; k < na; ++k) emit(k, k + 1, na + nb);
  for (; j < nb; ++j) emit(na, na + j + 1, na + j);
}

// Joins the first five 3D curves by four strips, which exist only until they are written out.
void pxr_direct_curve_step(xow *w) {
  xos_glo_block &g = w->xos_glo;
  constexpr int kCurves = 5;
  const int nc = g.C3D ? g.C3D->nc : 0;
  if (nc < kCurves) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "direct_curve: %d 3D curves, %d needed\n", nc, kCurves);
    return;
  }
  if (!xo_dir_file_name(w, "mc3d.mesh")) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %smc3d.mesh (mode %s)\n", w->file_dir, "w");
    return;
  }
  pxr_write_curves_mesh(w, g.C3D->TC, nc);
  if (failed(w)) return;
  // The patch count before the strips is kept so that the last call can remove them, even when a
  // strip or the dump failed.
  const int ns = g.ns;
  for (int a = 1; a < kCurves && !failed(w); ++a) pxr_mesh_strip_between_curves(w, a, a + 1);
  if (!failed(w)) pxr_write_ms3d_strips(w);
  pxr_drop_strips(w, ns);
}

// Releases the records past ns and lowers the count, but leaves the table at its allocated size.
// The minimum keeps a larger ns from raising the count.
void pxr_drop_strips(xow *w, int ns) {
  xos_glo_block &g = w->xos_glo;
  for (int is = ns + 1; g.TC2D && is <= g.ns; ++is) pxr_free_patch_record(w, &g.TC2D[is]);
  g.ns = std::min(g.ns, ns);
}
