/*
 * Grows one row of quadrangles along a zone of the advancing front. crecou walks the zone's edges:
 * for the edge at the cursor it reads the neighbouring points, lets zpret2d work out where new
 * corners belong, and has pm_place_layer_point create or refuse them. A quadrangle that passes
 * pm_check_new_quad goes through pm_append_layer_quad, which updates grid, element list and front.
 * The steps share the run's counts np and ne and the cursor front[3], so their order within an
 * edge matters. Point, entry and element numbers start at 1.
 */
#include "cleaner/tavrel/srcMesh/zone_layers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/front_checks.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcMesh/zones.h"
#include "common/numerics/vec.h"

namespace tavrel {

namespace {

constexpr double kTiny = 1e-6;  // cross products and line tests
constexpr word kNearCandidates = 100;

// Point numbers start at 1, so point p has its pair at 2 * (p - 1); number 0 would read before the
// array.
const double *P(const double *uv, word p) { return uv + 2 * (p - 1); }
// Twice the signed area of triangle o, a, b, positive when the three run anticlockwise. The
// convexity and area tests below rely on that sign.
double cross(const double *o, const double *a, const double *b) {
  return qv::cross(qv::point2::of(a) - qv::point2::of(o), qv::point2::of(b) - qv::point2::of(o));
}
double dist(const double *a, const double *b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

word entry_word(pm_memory M, const word front[10], word e, word w) { return pm_front_word(M, front, e, w); }
word next_of(pm_memory M, const word front[10], word e) { return entry_word(M, front, e, 2); }
word prev_of(pm_memory M, const word front[10], word e) { return entry_word(M, front, e, 1); }
word point_of(pm_memory M, const word front[10], word e) { return entry_word(M, front, e, 3); }
// Sixth word of a front entry, returned by reference so that crecou can clear it. It exists only
// when an entry has at least 6 words (front[1]), which pm_front_read_stencil tests before reading.
word &zone_word(pm_memory M, const word front[10], word e) { return M[front[0] + 5 + front[1] * (e - 1)]; }

// The corner, side and reversal limits of the end angles and the merge
// factor, from the glue's paving values.
struct layer_limits {
  double corner, reversal, merge, ratio;
};
layer_limits limits() {
  const double *P = pm_paving_params();
  // 1.1 is the value passed in; pm_get_real_option gets its address and may replace it.
  double ratio = 1.1;
  pm_get_real_option(&ratio);
  // The reversal limit is stored as its distance from a full turn: a stored value of pi / 2 gives
  // a limit of 3 * pi / 2.
  return {P[2], 2 * std::numbers::pi - P[3], P[5], ratio};
}

// The point where the line through a and b meets the line through c and
// d; false when they are (nearly) parallel or both vertical.
bool meet(const double *a, const double *b, const double *c, const double *d, double out[2]) {
  // A vertical line has no slope, so the other line is evaluated at its x. The lines count as
  // endless, and the answer may lie outside both segments. For (0,0)-(2,2) and (0,2)-(2,0) the
  // slopes are 1 and -1 and the meeting point is (1, 1).
  bool v1 = std::abs(b[0] - a[0]) < kTiny, v2 = std::abs(d[0] - c[0]) < kTiny;
  if (v1 && v2) return false;
  if (v1 || v2) {
    const double *p = v1 ? c : a, *q = v1 ? d : b;
    double x = v1 ? a[0] : c[0];
    double slope = (q[1] - p[1]) / (q[0] - p[0]);
    out[0] = x;
    out[1] = p[1] + slope * (x - p[0]);
    return true;
  }
  double m1 = (b[1] - a[1]) / (b[0] - a[0]), m2 = (d[1] - c[1]) / (d[0] - c[0]);
  if (std::abs(m1 - m2) < kTiny) return false;
  out[0] = (c[1] - a[1] + m1 * a[0] - m2 * c[0]) / (m1 - m2);
  out[1] = a[1] + m1 * (out[0] - a[0]);
  return true;
}

// Makes x the next point, with z 0 as the run works in the plane. It does not look at npmax;
// pm_place_layer_point does so before it gets here.
void create(pm_layer_run &run, const double x[2], pm_placed &out) {
  ++run.np;
  double *u = run.uv + 2 * (run.np - 1), *w = run.xyz + 3 * (run.np - 1);
  u[0] = x[0], u[1] = x[1];
  w[0] = x[0], w[1] = x[1], w[2] = 0.0;
  out.accepted = 1;
  out.merged = 0;
  out.point = run.np;
  out.created = true;
}

// Keeping X beside the front point `keep`: the area the new point would
// leave against the corner's, by the placement ratio. The tests are those
// of the point before the edge (beside_p1) or the one after the next edge.
bool worth_a_new_point(const double *x, const double *p2, const double *p3, const double *keep, const double *other,
                       bool beside_p1, double ratio, bool &at_once) {
  at_once = false;
  // i is where the two sides of the future quadrangle would meet if they were extended. Parallel
  // sides never close into a triangle, so the new point is kept without further tests.
  double i[2];
  if (!meet(beside_p1 ? p2 : other, keep, x, p3, i)) {
    at_once = true;
    return true;
  }
  if (dist(beside_p1 ? keep : other, x) <= kTiny) return false;
  double c1 = 0.0, c3 = 0.0, s = 0.0;
  if (beside_p1) {
    c1 = cross(p2, p3, keep);
    if (c1 < kTiny || cross(p3, x, p2) < kTiny) return false;
    c3 = cross(x, keep, p3);
    if (c3 < kTiny || cross(keep, p2, x) < kTiny) return false;
    // Area of the triangle up to the meeting point i. When the sides spread apart, i lies on the
    // far side of the edge, the area is negative and the test below gives false.
    s = cross(p3, i, p2) / 2;
  } else {
    // other = p4, keep = p5.
    c1 = cross(x, p3, keep);
    if (c1 < kTiny || cross(p3, other, x) < kTiny) return false;
    c3 = cross(other, keep, p3);
    if (c3 < kTiny || cross(keep, x, other) < kTiny) return false;
    s = cross(p3, other, i) / 2;
  }
  if (s < kTiny) return false;
  // Compares that triangle with the quadrangle cut from it. For p2 (0,0), p3 (1,0), p1 (0,1) and X
  // (0.5,1) the areas are 1 and 0.75, so 1.33 passes a ratio of 1.1. With X at (0.05,1) the ratio
  // falls to about 1.003: the quadrangle is almost a triangle and the new point is not worth it.
  return s / ((c1 + c3) / 2) >= ratio;
}

// A later refusal in the same row overwrites the cause, so the caller sees the last one.
void refusal(word incomplete_cause, word &cause, word &incomplete) {
  incomplete = 1;
  cause = incomplete_cause;
}

}  // namespace

// Slots 1 to 4 are the low u, low v, high u and high v. A point exactly on the border counts as
// inside.
bool pm_outside_patch_box(const double x[2]) {
  const double *box = pm_state().patch_box;
  return x[0] < box[1] || x[1] < box[2] || x[0] > box[3] || x[1] > box[4];
}

void pm_front_read_stencil(pm_memory M, const word front[10], pm_stencil &st) {
  // The cursor entry holds p2, so the edge being worked on runs from the cursor to its next entry.
  // In a loop of three entries, the one before and the one two ahead coincide, and p1 equals p4.
  word cur = front[3], n = next_of(M, front, cur), nn = next_of(M, front, n), pr = prev_of(M, front, cur);
  const word e[4] = {pr, cur, n, nn};
  for (int k = 0; k < 4; ++k) {
    st.p[k] = point_of(M, front, e[k]);
    st.zone[k] = front[1] >= 6 ? zone_word(M, front, e[k]) : 0;
  }
  st.s2 = pm_front_size(M, front, cur);
  st.s3 = pm_front_size(M, front, n);
}

void zpret2d(const double *uv, const pm_stencil &st, pm_layer_points &out) {
  out = pm_layer_points{};
  const word p1 = st.p[0], p2 = st.p[1], p3 = st.p[2], p4 = st.p[3];
  if (p1 == p4) return;  // the front round the edge is a triangle: case 3
  const double *x1 = P(uv, p1), *x2 = P(uv, p2), *x3 = P(uv, p3), *x4 = P(uv, p4);
  const double e[2] = {x3[0] - x2[0], x3[1] - x2[1]}, w[2] = {x1[0] - x2[0], x1[1] - x2[1]};
  const double f[2] = {x4[0] - x3[0], x4[1] - x3[1]}, g[2] = {x2[0] - x3[0], x2[1] - x3[1]};
  // Both angles open on the side where the row grows: at p2 from the edge round to p1, at p3 from
  // the following edge back round to p2.
  const double alpha = angle2d(e, w), beta = angle2d(f, g);
  const layer_limits lim = limits();
  // 0 corner, 1 side, 2 reversal.
  auto kind = [&](double angle) { return angle < lim.corner ? 0 : (angle > lim.reversal ? 2 : 1); };
  const int at2 = kind(alpha), at3 = kind(beta);
  const bool want_a = at2 != 0, want_b = at3 != 0;
  // A corner needs no new point because the neighbouring front point already serves: a corner at
  // p2 leaves just B (case 1), one at p3 just A (case 2).
  out.kase = want_a ? (want_b ? 0 : 2) : (want_b ? 1 : 3);
  // Below the reversal limit the new point goes on the bisector. Past it the point goes square to
  // the edge, since the bisector would lean away from the quadrangle.
  out.theta_a = at2 == 2 ? std::numbers::pi / 2 : alpha / 2;
  // theta_b is measured from the following edge, so the edge's own normal is beta - pi / 2. With
  // beta at 300 degrees that is 210, a quarter turn short of the direction back to p2.
  out.theta_b = at3 == 2 ? beta - std::numbers::pi / 2 : beta / 2;
  if (!want_a) out.theta_a = 0.0;
  if (!want_b) out.theta_b = 0.0;
  const double le = std::hypot(e[0], e[1]), lf = std::hypot(f[0], f[1]);
  // place divides by these lengths. A length is tested only where its point is wanted, so a short
  // edge after a corner at p3 does no harm.
  if ((want_a && le < 1e-9) || (want_b && lf < 1e-9)) {
    out.kase = 4;
    pm_write_list(pm_system_value("IMPRIMANTE"), {"ZPRE2D ERROR :", " 2 POINTS DU FRONT CONFONDUS"});
    pm_set_error_code(16);
    pm_error_exit();
    return;
  }
  // Scales dir to unit length, turns it anticlockwise by theta and steps size along it from the
  // front point.
  auto place = [](const double *from, const double *dir, double length, double size, double theta, double *to) {
    double c = std::cos(theta), s = std::sin(theta), ux = dir[0] / length, uy = dir[1] / length;
    to[0] = from[0] + size * (ux * c - uy * s);
    to[1] = from[1] + size * (ux * s + uy * c);
  };
  if (want_a) place(x2, e, le, st.s2, out.theta_a, out.a);
  if (want_b) place(x3, f, lf, st.s3, out.theta_b, out.b);
}

// Decides what becomes of a wanted corner. accepted turns 1 only through create; the other ways
// out leave it 0, with merged and point telling crecou what stood in the way.
void pm_place_layer_point(pm_layer_run &run, const double x[2], double size, pm_placed &out) {
  out = pm_placed{};
  pm_memory M = run.M;
  const word *front = run.front;
  if (run.np + 1 > run.npmax) {
    pm_set_error_code(6);
    pm_error_exit();
    return;
  }
  // The candidate stands in the next free slot for the grid search.
  double *probe = run.uv + 2 * run.np;
  // np is not raised yet, so a refused candidate leaves no trace in the counts and the next one
  // overwrites the slot. The search is told np + 1 points so that it can see the candidate.
  probe[0] = x[0], probe[1] = x[1];
  word list[kNearCandidates];
  word count = kNearCandidates, nearest = 0;
  double dn = size;
  pm_grid_find_near_2d(M, *run.grid, run.uv, run.np + 1, size, list, count, nearest, dn);
  if (count == 0 || nearest == 0) {
    create(run, x, out);
    return;
  }
  pm_front_find_point(M, front, nearest, out.entry);
  // The near point is no longer on the front, so it lies in the part already meshed; the candidate
  // is refused.
  if (out.entry == -1) return;
  const layer_limits lim = limits();
  const double reach = lim.merge * size;
  const double *n = P(run.uv, nearest);
  if (dn < reach) {
    out.merged = 1;
  } else {
    // A candidate can be clear of the near point and still hug one of the two front segments that
    // meet there, which would leave a sliver.
    for (word side : {prev_of(M, front, out.entry), next_of(M, front, out.entry)}) {
      const double *m = P(run.uv, point_of(M, front, side));
      // A positive value puts x on the side of n where m lies; the cross product over the base is
      // the height above the segment. For n (0,0), m (2,0) and x (1,0.1) the height is 0.2 / 2 =
      // 0.1, which merges when reach is 0.3.
      double along = (x[0] - n[0]) * (m[0] - n[0]) + (x[1] - n[1]) * (m[1] - n[1]);
      double base = dist(n, m);
      if (along > 0 && base > 0 && std::abs(cross(n, m, x)) / base < reach) {
        out.merged = 1;
        break;
      }
    }
  }
  if (out.merged == 0) {
    create(run, x, out);
    return;
  }
  const word cur = front[3];
  if (entry_word(M, front, out.entry, 4) != entry_word(M, front, cur, 4)) {
    // A point of another loop: taking it would join the two loops through
    // it, leaving it twice on the front, and the paving that closes the
    // rest cannot take a contour through one point twice. Refused: the
    // row stops there and the paving fills the gap.
    out.point = nearest;
    out.other_loop = true;
    return;
  }
  const word e3 = next_of(M, front, cur), e4 = next_of(M, front, e3);
  const word p1 = point_of(M, front, prev_of(M, front, cur)), p2 = point_of(M, front, cur), p3 = point_of(M, front, e3),
             p4 = point_of(M, front, e4), p5 = point_of(M, front, next_of(M, front, e4));
  // Only p1, p4 and p5 lie close enough along the loop to have a say in this quadrangle; another
  // point of the same loop refuses the candidate with merged back at 0.
  if (nearest != p1 && nearest != p4 && nearest != p5) {
    out.merged = 0;
    return;
  }
  if (nearest == p4 && nearest != p1 && nearest != p5) {
    out.point = p4;
    return;
  }
  const bool beside_p1 = nearest == p1;
  const word keep = beside_p1 ? p1 : p5;
  bool at_once = false;
  // Beside p1 or p5 the area ratio decides: a candidate that still leaves a well-shaped quadrangle
  // is created despite its close neighbour.
  if (worth_a_new_point(x, P(run.uv, p2), P(run.uv, p3), P(run.uv, keep), P(run.uv, p4), beside_p1, lim.ratio,
                        at_once)) {
    create(run, x, out);
    return;
  }
  out.point = keep;
}

void pm_check_new_quad(pm_layer_run &run, word code, word a, word p2, word p3, word d, word &accepted) {
  accepted = 0;
  pm_memory M = run.M;
  const double *xa = P(run.uv, a), *x2 = P(run.uv, p2), *x3 = P(run.uv, p3), *xd = P(run.uv, d);
  // One test per corner: a value above kTiny at all four means a strictly convex, anticlockwise
  // quadrangle. For a unit square each product is 1; three corners in line give 0 and refuse it.
  if (cross(x2, x3, xa) < kTiny || cross(x3, xd, x2) < kTiny || cross(xd, xa, x3) < kTiny ||
      cross(xa, x2, xd) < kTiny)
    return;
  word result = 0;
  if (!pm_front_check_all_segments(M, code, result, run.front, a, p2, p3, d, run.uv, run.np) || result != 0) return;
  const word cur = run.front[3];
  // The points just beyond the stencil, one before p1 and one after p4, can lie inside the
  // quadrangle without a crossing segment. When such a point is itself a corner, its test is
  // skipped.
  word back = point_of(M, run.front, prev_of(M, run.front, prev_of(M, run.front, cur)));
  if (back != d && pm_point_in_element_2d(a, p2, p3, d, back, run.uv) == 1) return;
  word ahead = point_of(M, run.front, next_of(M, run.front, next_of(M, run.front, next_of(M, run.front, cur))));
  if (ahead != a && pm_point_in_element_2d(a, p2, p3, d, ahead, run.uv) == 1) return;
  accepted = 1;
}

bool pm_append_layer_quad(pm_layer_run &run, word code, word a, word p2, word p3, word d, word ea, word ed) {
  // Tested before the grid, the list or the front is touched, so running out of room leaves the
  // three in step.
  if (run.ne + 1 > run.nemax) {
    pm_set_error_code(6);
    pm_error_exit();
    return false;
  }
  pm_front_update_grid_2d(run.M, *run.grid, code, a, p2, p3, d, run.uv);
  word *row = run.elements + 4 * run.ne;
  row[0] = a, row[1] = p2, row[2] = p3, row[3] = d;
  // Raised before the dispatch, because the front is given the element's number counted from 1.
  ++run.ne;
  return pm_front_dispatch(run.M, run.front, code, run.ne, a, d, ea, ed);
}

void crecou(pm_layer_run &run, word z, word &cause, word &incomplete) {
  cause = 0;
  incomplete = 0;
  pm_memory M = run.M;
  word *front = run.front;
  const word unit = pm_system_value("IMPRIMANTE");
  word error = 0;
  front_pos(M, front, z, error);
  if (error != 0) {
    cause = 1;
    return;
  }
  word mark = 0, last_case = 3;
  bool finished = false;
  const word edges = gprnbarez(z);
  // The count bounds the walk, because a refused edge can leave the cursor where it was; an edge
  // with another zone word ends it early.
  for (word k = 1; k <= edges && !finished; ++k) {
    pm_stencil st;
    pm_front_read_stencil(M, front, st);
    if (k == 1) mark = st.zone[1];
    else if (st.zone[1] != mark) {
      finished = true;
      break;
    }
    const word p1 = st.p[0], p2 = st.p[1], p3 = st.p[2], p4 = st.p[3];
    pm_layer_points pts;
    zpret2d(run.uv, st, pts);
    last_case = pts.kase;
    word a = 0, d = 0, code = 0, ea = -1, ed = -1;
    // An accepted quadrangle has its front update done in pm_append_layer_quad; a refused one
    // leaves the front alone, so the cursor is moved on by hand.
    auto skip_edge = [&] { front[3] = next_of(M, front, front[3]); };
    switch (pts.kase) {
      case 0: {
        // A point outside the patch box refuses the row; one the placement
        // refuses also skips the edge.
        const auto place = [&](const double *x, double size, pm_placed &placed) {
          if (pm_outside_patch_box(x)) {
            refusal(1, cause, incomplete);
            return false;
          }
          pm_place_layer_point(run, x, size, placed);
          if (placed.accepted != 0) return true;
          refusal(2, cause, incomplete);
          skip_edge();
          return false;
        };
        pm_placed pa, pb;
        if (!place(pts.a, st.s2, pa) || !place(pts.b, st.s3, pb)) break;
        a = pa.point, d = pb.point;
        if (!pa.created) ea = pa.entry;
        if (!pb.created) ed = pb.entry;
        if (pa.created) code = pb.created ? 6 : 7;
        else code = pb.created ? 9 : 10;
        if (code == 10 && point_of(M, front, prev_of(M, front, pa.entry)) != d) {
          refusal(2, cause, incomplete);
          a = d = 0;
        }
        break;
      }
      case 1: {
        if (pm_outside_patch_box(pts.b)) {
          refusal(1, cause, incomplete);
          break;
        }
        const double *x2 = run.xyz + 3 * (p2 - 1), *x3 = run.xyz + 3 * (p3 - 1);
        const double edge = qv::dist3(x2, x3);
        pm_placed pb;
        // The side at p3 is kept no longer than the edge itself: a wanted size of 2 on an edge of
        // 1.5 places the point at 1.5.
        pm_place_layer_point(run, pts.b, std::min(st.s3, edge), pb);
        if (pb.accepted == 0) {
          // Falling on a point of the same loop would give an element with three distinct corners,
          // hence the separate cause.
          refusal(pb.merged == 1 && !pb.other_loop ? 3 : 2, cause, incomplete);
          break;
        }
        a = p1, d = pb.point, code = pb.created ? 3 : 4;
        if (!pb.created) ed = pb.entry;
        break;
      }
      case 2: {
        if (pm_outside_patch_box(pts.a)) {
          refusal(1, cause, incomplete);
          break;
        }
        pm_placed pa;
        pm_place_layer_point(run, pts.a, st.s2, pa);
        if (pa.accepted == 0) {
          refusal(2, cause, incomplete);
          break;
        }
        a = pa.point, d = p4, code = pa.created ? 5 : 8;
        if (!pa.created) ea = pa.entry;
        break;
      }
      case 3:
        // Both ends are corners, so p1, p2, p3 and p4 close a quadrangle without new points. When
        // the front is a triangle there is no fourth point and d stays 0, which builds nothing.
        a = p1, d = p1 == p4 ? 0 : p4, code = 2;
        break;
      default:
        break;
    }
    if (a == d) d = 0;
    if (a > 0 && d > 0) {
      word accepted = 0;
      pm_check_new_quad(run, code, a, p2, p3, d, accepted);
      if (accepted == 0) {
        refusal(4, cause, incomplete);
        skip_edge();
        continue;
      }
      // Without element room the row stops at once, and the incomplete message below is not
      // written.
      if (!pm_append_layer_quad(run, code, a, p2, p3, d, ea, ed)) return;
      if (code == 2) {
        // The front turned a corner: the sizes there follow the new edge.
        word cur = front[3], nx = next_of(M, front, cur);
        const double *p = P(run.uv, point_of(M, front, cur)), *q = P(run.uv, point_of(M, front, prev_of(M, front, cur))),
                     *n = P(run.uv, point_of(M, front, nx));
        const double u[2] = {n[0] - p[0], n[1] - p[1]}, v[2] = {q[0] - p[0], q[1] - p[1]};
        // The height of the previous point above the line to the next one. With a distance of 2, a
        // right angle gives 2 and an angle of 150 degrees gives 1. The next entry gets the mean of
        // this and its old size, which softens the jump.
        double w = std::sin(angle2d(u, v)) * dist(p, q);
        pm_front_set_size(M, front, nx, (w + pm_front_size(M, front, nx)) / 2);
        pm_front_set_size(M, front, cur, w);
      }
    }
  }
  if (!finished) {
    // Reached when the edge count ran out first. The entry just behind the cursor may still carry
    // this zone's mark negated, and that is cleared.
    word before = prev_of(M, front, front[3]);
    if (zone_word(M, front, before) == -mark) zone_word(M, front, before) = 0;
  }
  if (incomplete == 0) return;
  pm_write(unit, "('WARNING : CREATION INCOMPLETE DE LA COUCHE',I4,'SUR LA ZONE ',I4)", {gprnbcouc(z), z});
  pm_write(unit, "('          LA ZONE ',I4,' PERD SON CARACTERE PRIORITAIRE')", {z});
  if (cause == 1) pm_write(unit, "('        : CAUSE : POINT HORS DOMAINE')");
  else if (cause == 2) pm_write(unit, "('        : CAUSE : POINT REFUSE (QUALITE)')");
  else if (cause == 3) pm_write(unit, "('        : CAUSE : CREATION D''UN TRIANGLE')");
  // The kind of step during which the layer failed, by the last case.
  switch (last_case) {
    case 0: pm_write(unit, "('                  LORS DE LA CREATION DE 2 POINTS')"); break;
    case 1: pm_write(unit, "('                  LORS DE LA CREATION D''UN POINT A',' DROITE')"); break;
    case 2: pm_write(unit, "('                  LORS DE LA CREATION D''UN POINT A',' GAUCHE')"); break;
    default: pm_write(unit, "('                  SANS CREATION DE POINT',' DROITE')"); break;
  }
}

}  // namespace tavrel
