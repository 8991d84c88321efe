/*
 * Decides how the paving front moves on at segment P2-P3 and computes the points A and B it may
 * add. Both entry points go through choose, which settles closing or skipping from the corner
 * quadrangle, and otherwise turns the front angles at P2 and P3 into a code and target angles. The
 * plane version then rotates the segment directions. The surface version reads each angle from a
 * sampled arc, picks the sample nearest the target and bisects between neighbouring samples, so
 * sweep and candidate must be given the same points and radius.
 */
#include "cleaner/tavrel/srcMesh/paving_step.h"

#include <cmath>
#include <numbers>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcMesh/arcs.h"
#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"

namespace tavrel {

namespace {

// The point `size` away from `from` along (to - from) turned by theta;
// false when that direction is (nearly) null.
bool place(const double *uv, word from, word to, double size, double theta, double out[2]) {
  const double *a = uv + 2 * (from - 1), *b = uv + 2 * (to - 1);
  double d[2] = {b[0] - a[0], b[1] - a[1]};
  double length = std::hypot(d[0], d[1]);
  // The division by length below needs this test, and out stays unwritten when it fails. From (0,
  // 0) towards (2, 0) with size 3 and theta pi / 2 the result is (0, 3).
  if (length < 1e-9) return false;
  double c = std::cos(theta), s = std::sin(theta);
  out[0] = a[0] + size * (c * d[0] - s * d[1]) / length;
  out[1] = a[1] + size * (s * d[0] + c * d[1]) / length;
  return true;
}

// The arc round `centre` from `from` counter-clockwise towards `to`.
struct arc {
  // plane and space hold 2 and 3 coordinates per sample, angles the arc parameter of each and
  // accumulated the space angle swept up to it. total becomes the front angle in choose.
  double plane[2 * kPavingArcSamples], space[3 * kPavingArcSamples], angles[kPavingArcSamples],
      accumulated[kPavingArcSamples], total = 0.0;
};

void sweep(pm_memory M, const double *uv, const double *xyz, word from, word centre, word to, double r, arc &out) {
  pm_arc_points(M, uv + 2 * (from - 1), uv + 2 * (centre - 1), uv + 2 * (to - 1), xyz + 3 * (from - 1),
                xyz + 3 * (centre - 1), kPavingArcSamples, r, out.plane, out.space, out.angles, out.accumulated,
                out.total);
}

// The candidate at space angle theta on the arc; false when no sample is
// near it.
bool candidate(pm_memory M, const double *uv, const double *xyz, word from, word centre, word to, double r,
               const arc &a, double theta, double out2[2], double out3[3]) {
  const word n = kPavingArcSamples;
  word k = pm_pick_arc_sample(theta, n, a.accumulated, a.plane, a.space, out2, out3);
  // 0 means the point is already copied out; any k from 1 to n opens the bracket k to k + 1 for
  // the bisection.
  if (k == 0) return true;
  if (k > n) return false;
  // Arc parameters of samples k and k + 1 (sample 0 the start, n + 1 one
  // step past the end).
  const double step = a.angles[0];
  auto parameter = [&](word i) { return i <= 0 ? 0.0 : (i > n ? a.angles[n - 1] + step : a.angles[i - 1]); };
  pm_refine_arc_point(M, parameter(k), parameter(k + 1), theta, r, uv + 2 * (from - 1), uv + 2 * (to - 1),
                      uv + 2 * (centre - 1), xyz + 3 * (centre - 1), xyz + 3 * (from - 1), out2, out3);
  return true;
}

// The choice both members share: false when the code is settled without
// candidates.
bool choose(pm_memory M, const word front[10], const double *sizes, const double *uv, const double *xyz, word &code,
            double &theta_a, double &theta_b, bool surface, arc *arcs) {
  const double *P = pm_paving_params();
  const double close_limit = P[0], small = P[2], large = 2 * std::numbers::pi - P[3], ratio_limit = P[6];
  word p1 = 0, p2 = 0, p3 = 0, p4 = 0;
  pm_front_four_points(M, front, p1, p2, p3, p4);
  // With P1 and P4 the same point the front has only three sides left here, so closing is the one
  // move possible.
  if (p1 == p4) {
    code = kPaveClose;
    return false;
  }
  double d = pm_quad_quality_oriented(p1, p2, p3, p4, uv, xyz), ratio = 0.0;
  pm_element_size_ratio(p1, p2, p3, p4, sizes, xyz, ratio);
  // Lower values are better. If d is 1.2 and passes the limit, a next quadrangle at 1.1 leaves the
  // closing to the following segment; at 1.2 or more this corner closes.
  if (d < close_limit && ratio < ratio_limit) {
    word p5 = pm_front_point_at(M, front, 3);
    double next = pm_quad_quality_oriented(p2, p3, p4, p5, uv, xyz);
    code = next < d ? kPaveNothing : kPaveClose;
    return false;
  }
  double alpha = 0.0, beta = 0.0;
  if (surface) {
    // The angle at P2 is swept from P3 to P1, the one at P3 from P4 to P2: alpha starts on the
    // segment P2-P3, beta ends on it.
    sweep(M, uv, xyz, p3, p2, p1, sizes[p2 - 1], arcs[0]);
    sweep(M, uv, xyz, p4, p3, p2, sizes[p3 - 1], arcs[1]);
    alpha = arcs[0].total, beta = arcs[1].total;
  } else {
    auto vec = [&](word from, word to, double out[2]) {
      out[0] = uv[2 * (to - 1)] - uv[2 * (from - 1)];
      out[1] = uv[2 * (to - 1) + 1] - uv[2 * (from - 1) + 1];
    };
    double u[2], v[2];
    vec(p2, p3, u);
    vec(p2, p1, v);
    alpha = angle2d(u, v);
    vec(p3, p4, u);
    vec(p3, p2, v);
    beta = angle2d(u, v);
  }
  // 0 small, 1 medium, 2 large; the limits themselves are medium (an
  // undefined angle counts as small: nothing is placed off it).
  auto kind = [&](double a) { return !(a >= small) ? 0 : (a > large ? 2 : 1); };
  int ka = kind(alpha), kb = kind(beta);
  if (ka == 0 && kb == 0) {
    code = kPaveNothing;
    return false;
  }
  bool want_a = ka != 0, want_b = kb != 0;
  code = want_a && want_b ? kPaveBoth : (want_b ? kPaveB : kPaveA);
  // A medium angle is halved; a large one gets a side square to P2-P3. With limits 2.3 and about
  // 4.28, alpha = 3 gives 1.5 and alpha = 5 gives 1.57. beta = 5 gives 3.43, because theta_b
  // counts from P3-P4 and the segment lies at the far end of the angle.
  if (want_a) theta_a = ka == 1 ? alpha / 2 : std::numbers::pi / 2;
  if (want_b) theta_b = kb == 1 ? beta / 2 : beta - std::numbers::pi / 2;
  return true;
}

}  // namespace

word pm_pick_arc_sample(double theta, word n, const double *accumulated, const double *plane, const double *space,
                        double out2[2], double out3[3]) {
  word k = 0;
  double best = 2.0;
  for (word i = 1; i <= n; ++i) {
    double gap = std::abs(accumulated[i - 1] - theta);
    // Ties keep the earlier sample, and an undefined gap is passed over.
    if (gap <= best && (k == 0 || gap < best)) k = i, best = gap;
  }
  if (k == 0) return n + 1;
  if (best < 0.01) {
    std::copy(plane + 2 * (k - 1), plane + 2 * k, out2);
    std::copy(space + 3 * (k - 1), space + 3 * k, out3);
    return 0;
  }
  // With accumulated angles 0.5, 1.0, 1.5 and theta 1.3, sample 3 is nearest but beyond theta, so
  // 2 is returned and the bracket 2 to 3 holds theta.
  if (accumulated[k - 1] > theta && k > 1) --k;
  return k;
}

void pm_refine_arc_point(pm_memory M, double lower, double upper, double theta, double size, const double reference[2],
                         const double other[2], const double c[2], const double c3[3], const double reference3[3],
                         double out2[2], double out3[3]) {
  double r[2] = {reference[0] - c[0], reference[1] - c[1]};
  const double lr = std::hypot(r[0], r[1]), lo = std::hypot(other[0] - c[0], other[1] - c[1]);
  // The longer plane radius is cut to the shorter one: lengths 4 and 2 halve r. rp is built
  // afterwards so that it has the same length, a quarter turn on.
  if (lr - lo > 1e-9 && lr > 0.0) r[0] *= lo / lr, r[1] *= lo / lr;
  const double rp[2] = {-r[1], r[0]};
  const double e[3] = {reference3[0] - c3[0], reference3[1] - c3[1], reference3[2] - c3[2]};
  // Before any evaluation succeeds the wanted angle lies further on.
  double phi = lower - 1.0;
  for (int i = 0; i < 20; ++i) {
    const double t = (lower + upper) / 2;
    double x2[2], x3[3];
    bool ok = false;
    pm_arc_point_on_surface(M, t, size, r, rp, c, c3, x2, x3, ok);
    if (ok) {
      std::copy(x2, x2 + 2, out2);
      std::copy(x3, x3 + 3, out3);
      const double f[3] = {x3[0] - c3[0], x3[1] - c3[1], x3[2] - c3[2]};
      phi = pm_angle_3d(e, f);
      if (std::abs(theta - phi) < 0.03) return;
    }
    // The swept angle is taken to grow with the parameter. A failed evaluation leaves phi and the
    // output as they were, so the bracket keeps shrinking towards the same side.
    if (phi <= theta) lower = t;
    else upper = t;
  }
}

void pm_choose_paving_step_surf(pm_memory M, const word front[10], const double *sizes, const double *uv,
                                const double *xyz, word &code, double &theta_a, double &theta_b, double plane[4],
                                double space[6]) {
  arc arcs[2];
  if (!choose(M, front, sizes, uv, xyz, code, theta_a, theta_b, true, arcs)) return;
  word p1 = 0, p2 = 0, p3 = 0, p4 = 0;
  pm_front_four_points(M, front, p1, p2, p3, p4);
  const bool want_a = code == kPaveBoth || code == kPaveA, want_b = code == kPaveBoth || code == kPaveB;
  // Each candidate on its own arc; a wanted angle no sample comes near is
  // a fault of the surface (or its parameters): the run stops.
  if ((want_a && !candidate(M, uv, xyz, p3, p2, p1, sizes[p2 - 1], arcs[0], theta_a, plane, space)) ||
      (want_b && !candidate(M, uv, xyz, p4, p3, p2, sizes[p3 - 1], arcs[1], theta_b, plane + 2, space + 3))) {
    code = kPaveNothing;
    pm_set_error_code(4);
    pm_error_exit();
  }
}

void pm_choose_paving_step_2d(pm_memory M, const word front[10], const double *sizes, const double *uv,
                              const double *xyz, word &code, double &theta_a, double &theta_b, double plane[4],
                              double space[6]) {
  if (!choose(M, front, sizes, uv, xyz, code, theta_a, theta_b, false, nullptr)) return;
  word p1 = 0, p2 = 0, p3 = 0, p4 = 0;
  pm_front_four_points(M, front, p1, p2, p3, p4);
  const bool want_a = code == kPaveBoth || code == kPaveA, want_b = code == kPaveBoth || code == kPaveB;
  // Both points go to locals first: if either direction is too short, plane and space stay
  // untouched even when the other point was found.
  double a[2], b[2];
  if ((want_a && !place(uv, p2, p3, sizes[p2 - 1], theta_a, a)) ||
      (want_b && !place(uv, p3, p4, sizes[p3 - 1], theta_b, b))) {
    code = kPaveNothing;
    return;
  }
  if (want_a) {
    plane[0] = a[0], plane[1] = a[1];
    space[0] = a[0], space[1] = a[1], space[2] = 0.0;
  }
  if (want_b) {
    plane[2] = b[0], plane[3] = b[1];
    space[3] = b[0], space[4] = b[1], space[5] = 0.0;
  }
}

}  // namespace tavrel
