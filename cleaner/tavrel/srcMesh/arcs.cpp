/*
 * Places points along an arc around a centre on a surface, and averages the lengths of the
 * segments meeting at each point. pm_arc_points sweeps the angle in the (u, v) plane and calls
 * pm_arc_point_on_surface for each step, which adjusts the plane radius until the distance in
 * space is close to the wanted one. The two averaging functions share one routine and differ only
 * in measuring lengths in the plane or on the surface.
 */
#include "cleaner/tavrel/srcMesh/arcs.h"

#include <algorithm>
#include <cmath>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcMesh/mesh_utilities.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/transform.h"

namespace tavrel {

namespace {

double distance3(const double *a, const double *b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

bool mean_lengths(pm_memory M, const double *uv, word np, const word *segments, word ns, double *records, word w,
                  bool surface) {
  word address = 0, unchanged = 0;
  readre(1, "NBAR", address, std::max<word>(np, 1), M, unchanged);
  if (address <= 1) {
    pm_set_error_code(6);
    pm_error_exit();
    return false;
  }
  word *count = M.at(address);
  // Counts the segments at each point while the last double of its record gathers their lengths.
  // That double must start at 0 for a true mean: lengths 2 and 4 then give 3. Points without a
  // segment keep their value.
  std::fill(count, count + np, 0);
  const word width = std::max<word>(w, 0);
  if (width == 0) {
    tuer("NBAR", M);
    return true;
  }
  double su[12], sx[18];
  for (word s = 0; s < ns; ++s) {
    word a = segments[2 * s], b = segments[2 * s + 1];
    if (a < 1 || a > np || b < 1 || b > np) continue;
    double length = 0.0;
    if (surface) pm_eval_segment_points(M, uv + 2 * (a - 1), uv + 2 * (b - 1), su, sx, length, 6);
    else length = std::hypot(uv[2 * (b - 1)] - uv[2 * (a - 1)], uv[2 * (b - 1) + 1] - uv[2 * (a - 1) + 1]);
    ++count[a - 1];
    ++count[b - 1];
    records[width * (a - 1) + width - 1] += length;
    records[width * (b - 1) + width - 1] += length;
  }
  for (word p = 0; p < np; ++p)
    if (count[p] > 0) records[width * p + width - 1] /= static_cast<double>(count[p]);
  tuer("NBAR", M);
  return true;
}

}  // namespace

void pm_arc_point_on_surface(pm_memory M, double angle, double r, const double t[2], const double tp[2],
                             const double c[2], const double c3[3], double out2[2], double out3[3], bool &ok) {
  ok = false;
  word handle = pm_sticky_value(0);
  const double dx = t[0] * std::cos(angle) + tp[0] * std::sin(angle), dy = t[1] * std::cos(angle) + tp[1] * std::sin(angle);
  auto eval = [&](double f, double p2[2], double p3[3]) {
    p2[0] = c[0] + f * dx;
    p2[1] = c[1] + f * dy;
    // Preset to failure, so only an explicit 0 from the evaluator counts as success.
    word status = 1;
    pm_eval_surface_points(M, handle, 1, p2, p3, status);
    return status == 0;
  };
  double p2[2], p3[3];
  if (!eval(1.0, p2, p3)) return;
  double l = distance3(p3, c3);
  if (l < 1e-9 || r < 1e-9) return;
  ok = true;
  double ratio = l / r;
  if (!(ratio > 0.99 && ratio < 1.01)) {
    // One proportional step is enough here: at twice the wanted distance the factor is 0.5, exact
    // where distance grows linearly with the factor.
    if (ratio > 0.3 && ratio < 4.5) {
      eval(r / l, p2, p3);
    } else {
      // Search the radial factor; none within 10 of the target keeps 1.
      double d = l > r ? -0.02 : 0.2, best = 10.0, factor = 1.0;
      bool found = false;
      for (word k = 2; k <= 50 && !found; ++k) {
        double f = 1.0 + static_cast<double>(k - 1) * d;
        double q2[2], q3[3];
        eval(f, q2, q3);
        double trial = distance3(q3, c3) / r;
        if (trial > 0.94 && trial < 1.06) {
          std::copy(q2, q2 + 2, p2);
          std::copy(q3, q3 + 3, p3);
          found = true;
        } else if (std::abs(trial - 1.0) < best) {
          best = std::abs(trial - 1.0);
          factor = f;
        }
      }
      if (!found) eval(factor, p2, p3);
    }
  }
  std::copy(p2, p2 + 2, out2);
  std::copy(p3, p3 + 3, out3);
}

void pm_arc_points(pm_memory M, const double a[2], const double c[2], const double b[2], const double a3[3],
                   const double c3[3], word n, double r, double *plane, double *space, double *angles,
                   double *accumulated, double &total) {
  double u[2] = {a[0] - c[0], a[1] - c[1]}, v[2] = {b[0] - c[0], b[1] - c[1]};
  // The arc uses the shorter of the two plane radii, so t is the direction to a cut to that
  // length, and tp is t turned by a quarter turn.
  double lu = std::hypot(u[0], u[1]), rho = std::min(lu, std::hypot(v[0], v[1]));
  double swept = angle2d(u, v);
  double t[2] = {u[0], u[1]};
  if (!(std::abs(rho - lu) < 1e-9) && lu > 0.0) t[0] = u[0] * rho / lu, t[1] = u[1] * rho / lu;
  double tp[2] = {-t[1], t[0]};
  total = 0.0;
  for (word i = 1; i <= n; ++i) {
    double *p2 = plane + 2 * (i - 1), *p3 = space + 3 * (i - 1);
    // The start a is not written out: with n = 4 and a sweep of 2.0 the angles are 0.5, 1.0, 1.5
    // and 2.0, the last one pointing towards b.
    angles[i - 1] = static_cast<double>(i) * swept / static_cast<double>(n);
    bool ok = false;
    pm_arc_point_on_surface(M, angles[i - 1], r, t, tp, c, c3, p2, p3, ok);
    const double *prev3 = i == 1 ? a3 : space + 3 * (i - 2);
    double before = i == 1 ? 0.0 : accumulated[i - 2];
    if (ok) {
      double e[3] = {prev3[0] - c3[0], prev3[1] - c3[1], prev3[2] - c3[2]};
      double f[3] = {p3[0] - c3[0], p3[1] - c3[1], p3[2] - c3[2]};
      // Sums the angles seen from c3 between successive space points, so the total can differ from
      // the angle swept in the plane.
      accumulated[i - 1] = before + pm_angle_3d(e, f);
    } else {
      // The point repeats the previous one; the angle does not grow.
      const double *prev2 = i == 1 ? a : plane + 2 * (i - 2);
      // Copying keeps a valid predecessor for the next step, whose angle is then measured from the
      // last point actually placed, or from a.
      std::copy(prev2, prev2 + 2, p2);
      std::copy(prev3, prev3 + 3, p3);
      accumulated[i - 1] = before;
    }
  }
  total = n >= 1 ? accumulated[n - 1] : 0.0;
}

bool pm_mean_incident_length_2d(pm_memory M, const double *uv, word np, const word *segments, word ns,
                                double *records, word w) {
  return mean_lengths(M, uv, np, segments, ns, records, w, false);
}

bool pm_mean_incident_length_3d(pm_memory M, const double *uv, word np, const word *segments, word ns,
                                double *records, word w) {
  return mean_lengths(M, uv, np, segments, ns, records, w, true);
}

}  // namespace tavrel
