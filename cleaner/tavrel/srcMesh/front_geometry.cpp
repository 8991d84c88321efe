#include "cleaner/tavrel/srcMesh/front_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/front_checks.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcMesh/size_field.h"

namespace tavrel {

namespace {

constexpr word kNearCapacity = 100;  // the fixed local lists of the searches

const double *X(const double *xyz, word p) { return xyz + 3 * (p - 1); }

// Row w (1 previous, 2 next, 3 point, 4 loop) of front entry e.
word row(pm_memory M, const word front[10], word e, word w) { return M[front[0] + (w - 1) + front[1] * (e - 1)]; }

double dot3(const double *a, const double *o, const double *b) {
  return (a[0] - o[0]) * (b[0] - o[0]) + (a[1] - o[1]) * (b[1] - o[1]) + (a[2] - o[2]) * (b[2] - o[2]);
}

// The height of k over the segment (o, u) of length `base`.
double height(const double *xyz, word o, word u, word k, double base) {
  return 2 * pm_tri_area_3d(X(xyz, o), X(xyz, u), X(xyz, k)) / base;
}

void factors(double &clearance, double &merge) {
  double reals[6];
  pm_get_mesher_reals(reals);
  clearance = reals[3];
  merge = reals[4];
}

// The front points two back and `ahead` forward of the cursor (unless they
// are `back_skip` / `ahead_skip`) and the listed points other than the
// element's must lie outside the element (pu 0: a triangle).
bool no_point_inside(pm_memory M, const word front[10], word p1, word p2, word p3, word p4, word back_skip,
                     word ahead, word ahead_skip, word point_count, const word *points, const double *uv) {
  word back = pm_front_point_at(M, front, -2), forward = pm_front_point_at(M, front, ahead);
  if (back != back_skip && pm_point_in_element_2d(p1, p2, p3, p4, back, uv) == 1) return false;
  if (forward != ahead_skip && pm_point_in_element_2d(p1, p2, p3, p4, forward, uv) == 1) return false;
  for (word i = 0; i < point_count; ++i) {
    word q = points[i];
    if (q == 0 || q == p1 || q == p2 || q == p3 || (p4 > 0 && q == p4)) continue;
    if (pm_point_in_element_2d(p1, p2, p3, p4, q, uv) == 1) return false;
  }
  return true;
}

// The grid points within r of point q, the centre cell's twice.
word near_points(pm_memory M, const word grid[5], const double *uv, word q, double r, word list[kNearCapacity]) {
  word count = kNearCapacity, nearest = 0;
  double distance = 0.0;
  pm_grid_find_near_2d(M, grid, uv, q, r, list, count, nearest, distance);
  return count;
}

}  // namespace

void pm_front_place_point_2d(pm_memory M, const double w[2], const double xw[3], word *size_record, word &np,
                             double *uv, double *xyz, double *sizes, word stride, const word front[10],
                             const word grid[5], word list_count, const word *list, pm_placement &out) {
  out = pm_placement{};
  double h = 0.0;
  word status = 0;
  pm_size_at_point_2d(M, size_record, w, &h, status);
  if (status != 0) return;
  double clearance = 0.0, merge = 0.0;
  factors(clearance, merge);
  // The search reads its query as a point: w stands in the next slot.
  const word q = np + 1;
  std::memcpy(uv + 2 * (q - 1), w, 2 * sizeof(double));
  word found[kNearCapacity];
  word count = kNearCapacity, nearest = 0;
  double dn = 0.0;
  pm_grid_find_near_2d(M, grid, uv, q, h, found, count, nearest, dn);
  auto create = [&] {
    np = q;
    sizes[(q - 1) * stride] = h;
    std::memcpy(xyz + 3 * (q - 1), xw, 3 * sizeof(double));
    out.chosen = 1;
    out.point = q;
  };
  if (count == 0 || nearest == 0) return create();
  const word *listed = std::find(list, list + std::max<word>(list_count, 0), nearest);
  if (listed != list + std::max<word>(list_count, 0)) {
    if (!(dn < merge * h)) return create();
    out.chosen = 1;
    out.list_position = static_cast<word>(listed - list) + 1;
    out.point = nearest;
    return;
  }
  word e = -1;
  pm_front_find_point(M, front, nearest, e);
  if (e <= 0) return;
  out.entry = e;
  bool close = dn < merge * h;
  for (word side : {word{1}, word{2}}) {
    if (close) break;
    word p = row(M, front, row(M, front, e, side), 3);
    double base = std::sqrt(dot3(X(xyz, p), X(xyz, nearest), X(xyz, p)));
    if (!(base > 0.0) || !(dot3(xw, X(xyz, nearest), X(xyz, p)) > 0.0)) continue;
    close = 2 * pm_tri_area_3d(X(xyz, nearest), X(xyz, p), xw) / base < merge * h;
  }
  if (!close) return create();
  out.too_close = 1;
  out.point = nearest;
  const word cursor = front[3];
  if (row(M, front, e, 4) != row(M, front, cursor, 4)) {
    out.chosen = 1;  // the paving joins the two loops there
    return;
  }
  if (nearest == pm_front_point_at(M, front, -1) || nearest == pm_front_point_at(M, front, 2)) return;
  out.too_close = 0;
  out.point = 0;
}

bool pm_front_check_element_2d(pm_memory M, word code, const word front[10], const word grid[5], word po, word pd,
                               word pa, word pu, word n, word *segments, const double *uv, const double *xyz,
                               const double *sizes, word stride, word &np, word point_count, const word *points,
                               word &accepted) {
  accepted = 0;
  word crossing = 0;
  if (n >= 1) {
    pm_front_check_crossing(code, po, pd, pa, pu, n, segments, np, uv, crossing);
    if (crossing != 0) return true;
  }
  if (!pm_front_check_all_segments(M, code, crossing, front, po, pd, pa, pu, uv, np)) return false;
  if (crossing != 0) return true;
  if (!no_point_inside(M, front, po, pd, pa, pu, pu, 3, po, point_count, points, uv)) return true;
  if (pu > 0) {
    double clearance = 0.0, merge = 0.0;
    factors(clearance, merge);
    const double side = std::sqrt(dot3(X(xyz, pu), X(xyz, po), X(xyz, pu)));
    auto own = [&](word k) { return k == po || k == pd || k == pa || k == pu; };
    word near[kNearCapacity];
    word count = near_points(M, grid, uv, po, side, near);
    const double limit_o = clearance * sizes[(po - 1) * stride];
    for (word i = 0; i < count; ++i) {
      word k = near[i];
      if (own(k)) continue;
      if (dot3(X(xyz, k), X(xyz, po), X(xyz, pu)) > 0.0 && height(xyz, po, pu, k, side) < limit_o) return true;
      if (code >= 5 && code <= 10 && dot3(X(xyz, k), X(xyz, po), X(xyz, pd)) > 0.0 &&
          2 * pm_tri_area_3d(X(xyz, po), X(xyz, k), X(xyz, pd)) / side < limit_o)
        return true;
    }
    if (code == 3 || code == 4 || code == 6 || code == 7 || code == 9 || code == 10) {
      count = near_points(M, grid, uv, pu, side, near);
      const double limit_u = clearance * sizes[(pu - 1) * stride];
      for (word i = 0; i < count; ++i) {
        word k = near[i];
        if (own(k)) continue;
        if (dot3(X(xyz, k), X(xyz, pu), X(xyz, pa)) > 0.0 && height(xyz, pu, pa, k, side) < limit_u) return true;
      }
    }
  }
  accepted = 1;
  return true;
}

bool pm_front_check_candidate_2d(pm_memory M, const word front[10], const word grid[5], word po, word pa, word pu,
                                 word n, word *segments, const double *uv, const double *xyz, const double *sizes,
                                 word stride, word &np, word point_count, const word *points, word &accepted) {
  accepted = 0;
  word crossing = 0;
  if (n >= 1) {
    pm_front_check_crossing(0, po, pa, pu, 0, n, segments, np, uv, crossing);
    if (crossing != 0) return true;
  }
  if (!pm_front_check_segment(M, po, pu, uv, front, crossing)) return false;
  if (crossing != 0) return true;
  if (!no_point_inside(M, front, po, pa, pu, 0, pu, 2, po, point_count, points, uv)) return true;
  double clearance = 0.0, merge = 0.0;
  factors(clearance, merge);
  const double side = std::sqrt(dot3(X(xyz, pu), X(xyz, po), X(xyz, pu)));
  word near[kNearCapacity];
  word count = near_points(M, grid, uv, po, side, near);
  for (word i = 0; i < count; ++i) {
    word k = near[i];
    if (k == po || k == pa || k == pu) continue;
    if (dot3(X(xyz, k), X(xyz, po), X(xyz, pu)) > 0.0 &&
        height(xyz, po, pu, k, side) < clearance * sizes[(k - 1) * stride])
      return true;
  }
  accepted = 1;
  return true;
}

word pm_front_component_angle_test(const double *uv, pm_memory M, const word front[10], word loop, word g) {
  const word first = M[front[6] + loop - 1];
  if (first <= 0) return 0;
  const double *pg = uv + 2 * (g - 1);
  double sum = 0.0;
  word e = first;
  for (word steps = 0; steps < front[2]; ++steps) {
    word next = row(M, front, e, 2);
    word d = row(M, front, e, 3), f = row(M, front, next, 3);
    if (f != g && d != g) {
      const double *pf = uv + 2 * (f - 1), *pd = uv + 2 * (d - 1);
      double a[2] = {pf[0] - pg[0], pf[1] - pg[1]}, b[2] = {pd[0] - pg[0], pd[1] - pg[1]};
      sum += angle2d(a, b);
    }
    if (next == first || next <= 0) break;
    e = next;
  }
  return std::abs(sum) > std::numbers::pi ? 1 : 0;
}

}  // namespace tavrel
