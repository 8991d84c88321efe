#include "cleaner/tavrel/srcMesh/paving_step.h"

#include <cmath>
#include <numbers>

#include "cleaner/tavrel/srcC/pm_glue.h"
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
  if (length < 1e-9) return false;
  double c = std::cos(theta), s = std::sin(theta);
  out[0] = a[0] + size * (c * d[0] - s * d[1]) / length;
  out[1] = a[1] + size * (s * d[0] + c * d[1]) / length;
  return true;
}

}  // namespace

void pm_choose_paving_step_2d(pm_memory M, const word front[10], const double *sizes, const double *uv,
                              const double *xyz, word &code, double &theta_a, double &theta_b, double plane[4],
                              double space[6]) {
  double reals[6];
  pm_get_mesher_reals(reals);
  const double close_limit = reals[0], small = reals[1], large = 2 * std::numbers::pi - reals[2], ratio_limit = reals[5];
  word p1 = 0, p2 = 0, p3 = 0, p4 = 0;
  pm_front_four_points(M, front, p1, p2, p3, p4);
  if (p1 == p4) {
    code = kPaveClose;
    return;
  }
  double d = pm_quad_quality_oriented(p1, p2, p3, p4, uv, xyz), ratio = 0.0;
  pm_element_size_ratio(p1, p2, p3, p4, sizes, xyz, ratio);
  if (d < close_limit && ratio < ratio_limit) {
    word p5 = pm_front_point_at(M, front, 3);
    double next = pm_quad_quality_oriented(p2, p3, p4, p5, uv, xyz);
    code = next < d ? kPaveNothing : kPaveClose;
    return;
  }
  auto vec = [&](word from, word to, double out[2]) {
    out[0] = uv[2 * (to - 1)] - uv[2 * (from - 1)];
    out[1] = uv[2 * (to - 1) + 1] - uv[2 * (from - 1) + 1];
  };
  double u[2], v[2];
  vec(p2, p3, u);
  vec(p2, p1, v);
  double alpha = angle2d(u, v);
  vec(p3, p4, u);
  vec(p3, p2, v);
  double beta = angle2d(u, v);
  // 0 small, 1 medium, 2 large; the limits themselves are medium.
  auto kind = [&](double a) { return a < small ? 0 : (a > large ? 2 : 1); };
  int ka = kind(alpha), kb = kind(beta);
  if (ka == 0 && kb == 0) {
    code = kPaveNothing;
    return;
  }
  bool want_a = ka != 0, want_b = kb != 0;
  code = want_a && want_b ? kPaveBoth : (want_b ? kPaveB : kPaveA);
  if (want_a) theta_a = ka == 1 ? alpha / 2 : std::numbers::pi / 2;
  if (want_b) theta_b = kb == 1 ? beta / 2 : beta - std::numbers::pi / 2;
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
