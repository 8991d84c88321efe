/*
 * Answers a paving front's geometric questions by working on the front and point grid held in the
 * work memory M. Each question has one shared body for plane and surface meshes: a null `ref`
 * picks the plane grid and size lookup, a reference record picks the surface ones, and the public
 * functions at the end only choose between them. The checks reject in stages, first crossings,
 * then points inside, then grid points too near a new side. Much of the code reads the front at
 * its cursor, front[3], so the cursor must stand on the right entry before a call. The pinch
 * elimination combines these pieces to cut triangles or close corners where a loop meets a point
 * again.
 */
#include "cleaner/tavrel/srcMesh/front_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/front_checks.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcMesh/size_field.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "common/numerics/vec.h"

namespace tavrel {

namespace {

constexpr word kNearCapacity = 100;  // the fixed local lists of the searches

// Point numbers start at 1, so point 1 is at offset 0 and point 4 at offset 9. Point 0 means
// "none" in this code and must not get here.
const double *X(const double *xyz, word p) { return xyz + 3 * (p - 1); }

// The product (a - o).(b - o). Its sign tells whether a lies ahead of o in the direction of b, and
// with a equal to b it is the squared length of [o, b], which is how the side lengths below are
// taken.
double dot3(const double *a, const double *o, const double *b) {
  return qv::dot(qv::vec3::of(a) - qv::vec3::of(o), qv::vec3::of(b) - qv::vec3::of(o));
}

// The height of k over the segment (o, u) of length `base`.
double height(const double *xyz, word o, word u, word k, double base) {
  // Twice the triangle's area over its base: an area of 6 on a base of 4 gives 3. `base` must not
  // be zero, and the result carries no side, so callers test the direction with dot3 first.
  return 2 * pm_tri_area_3d(X(xyz, o), X(xyz, u), X(xyz, k)) / base;
}

// Both are factors, not lengths: callers multiply them by a local size before comparing. They are
// read again on each call, so a changed parameter table takes effect at the next check.
void factors(double &clearance, double &merge) {
  clearance = pm_paving_params()[4];
  merge = pm_paving_params()[5];
}

// The front points two back and `ahead` forward of the cursor (unless they
// are `back_skip` / `ahead_skip`) and the listed points other than the
// element's must lie outside the element (pu 0: a triangle).
bool no_point_inside(pm_memory M, const word front[10], word p1, word p2, word p3, word p4, word back_skip,
                     word ahead, word ahead_skip, word point_count, const word *points, const double *uv) {
  // On a short loop these two walks can come round to a corner of the element itself. The inside
  // test counts a point on the boundary as inside, so without the two skip arguments such a corner
  // would reject its own element.
  word back = pm_front_point_at(M, front, -2), forward = pm_front_point_at(M, front, ahead);
  if (back != back_skip && pm_point_in_element_2d(p1, p2, p3, p4, back, uv) == 1) return false;
  if (forward != ahead_skip && pm_point_in_element_2d(p1, p2, p3, p4, forward, uv) == 1) return false;
  for (word i = 0; i < point_count; ++i) {
    word q = points[i];
    // A 0 in the list is a void place, and the corners are left out because they lie on the
    // boundary. p4 is compared only when there is a fourth corner.
    if (q == 0 || q == p1 || q == p2 || q == p3 || (p4 > 0 && q == p4)) continue;
    if (pm_point_in_element_2d(p1, p2, p3, p4, q, uv) == 1) return false;
  }
  return true;
}

// Every member below serves the plane grid (ref null) and the surface
// grid (ref its reference record): searches, sizes and grid updates go to
// the matching twin.

// The grid points within r of point q (the plane search lists the centre
// cell's twice).
void find_near(pm_memory M, const pm_paving_grid &grid, const double *ref, const double *uv, word q, double r, word *list,
               word &count, word &nearest, double &distance) {
  if (ref != nullptr) pm_grid_find_near(M, grid, ref, uv, q, r, list, count, nearest, distance);
  else pm_grid_find_near_2d(M, grid, uv, q, r, list, count, nearest, distance);
}

// The list comes back unfiltered: it can hold the element's own corners, which callers must skip,
// and repeated points, which do no harm because each point is judged alone.
word near_points(pm_memory M, const pm_paving_grid &grid, const double *ref, const double *uv, word q, double r,
                 word list[kNearCapacity]) {
  word count = kNearCapacity, nearest = 0;
  double distance = 0.0;
  find_near(M, grid, ref, uv, q, r, list, count, nearest, distance);
  return count;
}

void size_at(pm_memory M, word *record, const double *ref, const double w[2], double &h, word &status) {
  if (ref != nullptr) pm_size_at_point_surf(M, record, w, &h, status);
  else pm_size_at_point_2d(M, record, w, &h, status);
}

// Decides in this order: nearest point in the caller's list, nearest point on the front, then the
// front sides next to that point. `out` is reset first, so an early return reads as a rejection.
void place_point(pm_memory M, const double w[2], const double xw[3], word *size_record, word &np, double *uv,
                 double *xyz, double *sizes, word stride, const word front[10], const pm_paving_grid &grid, const double *ref,
                 word list_count, const word *list, pm_placement &out) {
  out = pm_placement{};
  double h = 0.0;
  word status = 0;
  size_at(M, size_record, ref, w, h, status);
  if (status != 0) return;
  double clearance = 0.0, merge = 0.0;
  factors(clearance, merge);
  // The search reads its query as a point: w stands in the next slot.
  const word q = np + 1;
  // The slot after np is overwritten even when no point is created, so uv needs room for np + 1 on
  // each call that gets this far. np itself moves only in `create`, which therefore need not copy
  // w again.
  std::memcpy(uv + 2 * (q - 1), w, 2 * sizeof(double));
  word found[kNearCapacity];
  word count = kNearCapacity, nearest = 0;
  double dn = 0.0;
  find_near(M, grid, ref, uv, q, h, found, count, nearest, dn);
  auto create = [&] {
    np = q;
    sizes[(q - 1) * stride] = h;
    std::memcpy(xyz + 3 * (q - 1), xw, 3 * sizeof(double));
    out.chosen = 1;
    out.point = q;
  };
  // With nothing within the local size h there is nothing to merge with or keep clear of, so the
  // position becomes a new point.
  if (count == 0 || nearest == 0) return create();
  // The caller's list is asked before the front, so a point in both is treated as listed. A
  // negative count is taken as an empty list.
  const word *listed = std::find(list, list + std::max<word>(list_count, 0), nearest);
  if (listed != list + std::max<word>(list_count, 0)) {
    // With a merge factor of 5/7 and h = 1.4 the limit is 1.0: a listed point at 0.9 is taken in
    // place of the candidate, one at 1.2 leaves room for a new point.
    if (!(dn < merge * h)) return create();
    out.chosen = 1;
    out.list_position = static_cast<word>(listed - list) + 1;
    out.point = nearest;
    return;
  }
  word e = -1;
  pm_front_find_point(M, front, nearest, e);
  // The nearest point is neither listed nor on the front: the candidate is dropped, with `entry`
  // still -1.
  if (e <= 0) return;
  out.entry = e;
  bool close = dn < merge * h;
  // The nearest point may be far enough while a front side leaving it is not. Both neighbours are
  // tried (link 1 the previous entry, link 2 the next), and the candidate's height over each side
  // is held to the same limit. A side of zero length, or one pointing away from the candidate, is
  // passed over.
  for (word side : {word{1}, word{2}}) {
    if (close) break;
    word p = pm_front_word(M, front, pm_front_word(M, front, e, side), 3);
    double base = std::sqrt(dot3(X(xyz, p), X(xyz, nearest), X(xyz, p)));
    if (!(base > 0.0) || !(dot3(xw, X(xyz, nearest), X(xyz, p)) > 0.0)) continue;
    close = 2 * pm_tri_area_3d(X(xyz, nearest), X(xyz, p), xw) / base < merge * h;
  }
  if (!close) return create();
  out.too_close = 1;
  out.point = nearest;
  const word cursor = front[3];
  // Word 4 of an entry is its loop. In this case `chosen` and `too_close` are both 1 and
  // `list_position` stays 0, which tells a joining of loops from a merge with a listed point.
  if (pm_front_word(M, front, e, 4) != pm_front_word(M, front, cursor, 4)) {
    out.chosen = 1;  // the paving joins the two loops there
    return;
  }
  // These two points are reported with `chosen` 0 and `too_close` 1, so the caller can tell them
  // from a plain rejection.
  if (nearest == pm_front_point_at(M, front, -1) || nearest == pm_front_point_at(M, front, 2)) return;
  // Any other close point of the same loop rejects the candidate. Only `entry` keeps its value, so
  // a caller must not read a valid `entry` as success.
  out.too_close = 0;
  out.point = 0;
}

// The return value and `accepted` say different things: false means the work memory refused, while
// a rejected element returns true with `accepted` 0. Only the crossing checks are given np, so a
// rejection for a point inside or too near leaves np as it stands.
bool check_element(pm_memory M, word code, const word front[10], const pm_paving_grid &grid, const double *ref, word po,
                   word pd, word pa, word pu, word n, word *segments, const double *uv, const double *xyz,
                   const double *sizes, word stride, word &np, word point_count, const word *points, word &accepted) {
  accepted = 0;
  word crossing = 0;
  if (n >= 1) {
    pm_front_check_crossing(code, po, pd, pa, pu, n, segments, np, uv, crossing);
    if (crossing != 0) return true;
  }
  if (!pm_front_check_all_segments(M, code, crossing, front, po, pd, pa, pu, uv, np)) return false;
  if (crossing != 0) return true;
  if (!no_point_inside(M, front, po, pd, pa, pu, pu, 3, po, point_count, points, uv)) return true;
  // A triangle is accepted here without the distance tests, which apply to quadrangles only.
  if (pu > 0) {
    double clearance = 0.0, merge = 0.0;
    factors(clearance, merge);
    const double side = std::sqrt(dot3(X(xyz, pu), X(xyz, po), X(xyz, pu)));
    auto own = [&](word k) { return k == po || k == pd || k == pa || k == pu; };
    word near[kNearCapacity];
    word count = near_points(M, grid, ref, uv, po, side, near);
    const double limit_o = clearance * sizes[(po - 1) * stride];
    for (word i = 0; i < count; ++i) {
      word k = near[i];
      if (own(k)) continue;
      // The search is centred on po with the side's length as radius, so only the po end needs a
      // direction test. With a size of 2 at po and a clearance factor of 0.6, a point at height
      // 1.0 over [po, pu] rejects the element, as 1.0 is below 1.2.
      if (dot3(X(xyz, k), X(xyz, po), X(xyz, pu)) > 0.0 && height(xyz, po, pu, k, side) < limit_o) return true;
      // For codes 5 to 10 the side [po, pd] is tested as well, against the same limit taken from
      // po's size.
      if (code >= 5 && code <= 10 && dot3(X(xyz, k), X(xyz, po), X(xyz, pd)) > 0.0 &&
          2 * pm_tri_area_3d(X(xyz, po), X(xyz, k), X(xyz, pd)) / side < limit_o)
        return true;
    }
    // For these codes [pu, pa] is tested too. The search is made again round pu, reusing the same
    // buffer, and the limit now comes from pu's size.
    if (code == 3 || code == 4 || code == 6 || code == 7 || code == 9 || code == 10) {
      count = near_points(M, grid, ref, uv, pu, side, near);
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

// The same stages for a triangle whose only new side is [po, pu], hence a single segment against
// the front. Here too a rejection returns true with `accepted` 0.
bool check_candidate(pm_memory M, const word front[10], const pm_paving_grid &grid, const double *ref, word po, word pa,
                     word pu, word n, word *segments, const double *uv, const double *xyz, const double *sizes,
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
  word count = near_points(M, grid, ref, uv, po, side, near);
  for (word i = 0; i < count; ++i) {
    word k = near[i];
    if (k == po || k == pa || k == pu) continue;
    // The limit follows the size at the nearby point k, whereas the element check above uses the
    // size at the side's own end.
    if (dot3(X(xyz, k), X(xyz, po), X(xyz, pu)) > 0.0 &&
        height(xyz, po, pu, k, side) < clearance * sizes[(k - 1) * stride])
      return true;
  }
  accepted = 1;
  return true;
}

word close_corner(pm_memory M, word &np, word &ne, word front[10], word pg, word pj, word ph, double *uv, double *xyz,
                  double *sizes, word stride, word *size_record, const pm_paving_grid &grid, const double *ref,
                  word *elements) {
  const double *g = uv + 2 * (pg - 1), *j = uv + 2 * (pj - 1), *h = uv + 2 * (ph - 1);
  // The first try is halfway between pj and the middle of pg-ph: for pg (0, 0), ph (2, 0) and pj
  // (1, -2) it is (1, -1). Later tries go to (1, -1.5), (1, -1.75) and so on, nearing pj without
  // reaching it.
  double w[2] = {((g[0] + h[0]) / 2 + j[0]) / 2, ((g[1] + h[1]) / 2 + j[1]) / 2};
  // np is raised for each try and handed to the front check, which may lower it on a rejection.
  // This saved value puts it right on both failing exits.
  const word before = np;
  bool accepted = false;
  for (int attempt = 0; attempt < 10 && !accepted; ++attempt) {
    double size = 0.0, x[3] = {w[0], w[1], 0.0};
    word status = 0;
    // On the surface the try's 3D position comes first; a failed
    // evaluation fails the try.
    if (ref != nullptr) pm_eval_surface_points(M, pm_sticky_value(0), 1, w, x, status);
    if (status == 0) size_at(M, size_record, ref, w, size, status);
    if (status == 0) {
      // The try must be stored as a real point before the check, because the crossing test reads
      // its coordinates by number.
      const word q = np + 1;
      np = q;
      sizes[(q - 1) * stride] = size;
      uv[2 * (q - 1)] = w[0], uv[2 * q - 1] = w[1];
      std::memcpy(xyz + 3 * (q - 1), x, sizeof x);
      // In the paving's order (new, pg, pj, ph): code 5 tests the new sides.
      word crossing = 0;
      if (!pm_front_check_all_segments(M, 5, crossing, front, q, pg, pj, ph, uv, np)) {
        // A refusal of the work memory also gives 0, so the caller cannot tell it from ten
        // rejected tries.
        np = before;
        return 0;
      }
      accepted = crossing == 0;
    }
    w[0] = (w[0] + j[0]) / 2, w[1] = (w[1] + j[1]) / 2;
  }
  // A point the front refused is not used.
  if (!accepted) {
    np = before;
    return 0;
  }
  const word q = np;
  // The grid is updated before the front operation, as the update requires. Both must happen, or
  // later searches would miss the new point or still find one that has left the front.
  if (ref != nullptr) pm_front_update_grid(M, grid, ref, 5, q, pg, pj, ph, uv);
  else pm_front_update_grid_2d(M, grid, 5, q, pg, pj, ph, uv);
  word *element = elements + 4 * ne;
  element[0] = pg, element[1] = pj, element[2] = ph, element[3] = q;
  // ne is raised before the dispatch, so the number passed on is the new element's, counted from
  // 1.
  ++ne;
  const word cursor = front[3];
  // The loop table keeps one entry for each loop, from which the angle test below starts its walk.
  // If it names the cursor, it is moved to the previous entry before operation 5 changes the front
  // there.
  word &slot = M[front[6] + pm_front_word(M, front, cursor, 4) - 1];
  if (slot == cursor) slot = pm_front_word(M, front, cursor, 1);
  pm_front_dispatch(M, front, 5, ne, q, 0, -1, -1);
  return 1;
}

// Works on each loop in two passes. The first walks the loop, records each point's first entry and
// cuts at once the good ears found at a second visit. The second returns to the pairs put off and
// tries harder, at either entry. The checks may void pairs in `edges`, and later ears see the list
// so changed.
void eliminate_pinches(pm_memory M, word front[10], const pm_paving_grid &grid, const double *ref, word *size_record,
                       double *uv, double *xyz, double *sizes, word stride, word &np, word &ne, word *elements,
                       word interior_count, const word *interior, word edge_count, word *edges) {
  const word unit = pm_system_value("IMPRIMANTE");
  const bool talk = pm_system_value("BAVARD") < 0;
  const word capacity = front[2];
  word lili = 0, eche = 0, unchanged = 0;
  // Each array holds 2 * capacity pairs: `met` keeps (point, first entry), `deferred` keeps (first
  // entry, later entry).
  readre(1, "LILI", lili, 4 * capacity, M, unchanged);
  readre(1, "ECHE", eche, 4 * capacity, M, unchanged);
  // An address of 1 or less means the array was not obtained, so this also serves when only one of
  // the two was.
  auto release = [&] {
    if (lili > 1) tuer("LILI", M);
    if (eche > 1) tuer("ECHE", M);
  };
  if (lili <= 1 || eche <= 1) {
    release();
    pm_set_error_code(6);
    pm_error_exit();
    return;
  }
  word *met = M.at(lili), *deferred = M.at(eche);
  word loops = 0;
  // A 0 in the loop table is a void place. The count is taken once, before any cut, and fixes how
  // many loops are visited.
  for (word m = 1; m <= front[7]; ++m)
    if (M[front[6] + m - 1] != 0) ++loops;
  auto point = [&](word e) { return pm_front_word(M, front, e, 3); };
  // True for a strict left turn at p: (0, 0), (1, 0), (1, 1) gives -1, which is below 0. Three
  // points in line give 0 and count as no ear.
  auto ccw = [&](word a, word p, word b) {
    const double *x = uv + 2 * (a - 1), *y = uv + 2 * (p - 1), *z = uv + 2 * (b - 1);
    return (x[0] - y[0]) * (z[1] - y[1]) - (x[1] - y[1]) * (z[0] - y[0]) < 0.0;
  };
  // The ear (A, P, B) at entry e, e made current.
  auto at = [&](word e, word &a, word &p, word &b) {
    // Moving the cursor is a needed side effect: the triangle test and the cut that follow both
    // work from the front's current entry.
    front[3] = e;
    a = point(pm_front_word(M, front, e, 1)), p = point(e), b = point(pm_front_word(M, front, e, 2));
  };
  // False both when the side crosses the front and when the work memory refused, so in doubt
  // nothing is cut.
  auto free_side = [&](word a, word b) {
    word crossing = 0;
    return pm_front_check_segment(M, a, b, uv, front, crossing) && crossing == 0;
  };
  auto store = [&](word a, word p, word b) { cretrian(elements, ne, a, p, b, 0, M, front, &grid, ref, uv); };
  // The check's return value is dropped: `allowed` starts at 0, so a refusal counts as "not
  // allowed".
  auto allows = [&](word a, word p, word b) {
    word allowed = 0;
    check_candidate(M, front, grid, ref, a, p, b, edge_count, edges, uv, xyz, sizes, stride, np, interior_count,
                    interior, allowed);
    return allowed == 1;
  };
  for (word l = 0; l < loops; ++l) {
    const word start = front[3];
    met[0] = point(start), met[1] = start;
    word n_met = 1, n_deferred = 0;
    word e = pm_front_word(M, front, start, 2);
    // The capacity bounds the walk, which therefore ends even if cuts have changed the links so
    // that they no longer lead back to `start`.
    for (word steps = 0; e != start && e > 0 && steps < capacity; ++steps) {
      front[3] = e;
      const word p = point(e);
      word k = 0;
      while (k < n_met && met[2 * k] != p) ++k;
      // For a loop of points 4, 7, 9, 7, 2 the second 7 is found at the fourth entry. Its ear is
      // (9, 7, 2), and if it is put off, the second and fourth entries are stored as a pair.
      if (k == n_met) {
        met[2 * n_met] = p, met[2 * n_met + 1] = e;
        // The count stops one short of the array's end, so a full array has its last pair
        // overwritten and is never overrun.
        if (n_met < 2 * capacity - 1) ++n_met;
      } else {
        word a = point(pm_front_word(M, front, e, 1)), b = point(pm_front_word(M, front, e, 2));
        word allowed = allows(a, p, b) ? 1 : 0;
        double ratio = 0.0;
        if (allowed == 1 && ccw(a, p, b)) pm_element_size_ratio(a, p, b, 0, sizes, xyz, ratio);
        // Only an ear with a size ratio under 1.7 is cut in the first pass. The others wait for
        // the second pass, which no longer asks for the ratio.
        if (allowed == 1 && ccw(a, p, b) && ratio < 1.7) {
          store(a, p, b);
        } else if (n_deferred < 2 * capacity) {
          deferred[2 * n_deferred] = met[2 * k + 1], deferred[2 * n_deferred + 1] = e;
          ++n_deferred;
        }
      }
      e = pm_front_word(M, front, e, 2);  // a removed entry keeps its next link
    }
    // These entries were recorded during the walk, and neighbours can change with each cut, so
    // `at` reads the ear afresh before each decision.
    for (word i = 0; i < n_deferred; ++i) {
      const word e1 = deferred[2 * i], e2 = deferred[2 * i + 1];
      word a = 0, p = 0, b = 0;
      at(e1, a, p, b);
      // The plane member asks the ear's closing side only, the surface one
      // the whole triangle test.
      if (ref != nullptr ? allows(a, p, b) : free_side(a, b)) {
        if (ccw(a, p, b)) {
          store(a, p, b);
          continue;
        }
        // The first ear passed its test but turns the wrong way. The surface version leaves the
        // point on the front; the plane one still tries the ear at the second visit.
        if (ref != nullptr) continue;
        at(e2, a, p, b);
        if (!free_side(a, b)) {
          if (talk) pm_write_list(unit, {"PAS DE BOL"});
        } else if (ccw(a, p, b)) {
          store(a, p, b);
        }
        continue;
      }
      // The first ear failed its test: the second visit's ear is preferred if it turns left,
      // otherwise the first is taken again. If neither turns left, the point stays on the front.
      at(e2, a, p, b);
      if (!ccw(a, p, b)) {
        at(e1, a, p, b);
        if (!ccw(a, p, b)) {
          if (ref != nullptr) pm_write_list(unit, {"ELIMPC PROBLEME !!!!"});
          else if (talk) pm_write_list(unit, {" ELIMPC2D PROBLEME!!!!!"});
          continue;
        }
      }
      // On the surface the first ear may have failed for a point inside or too near, so this test
      // of the closing side alone can still let it be cut.
      if (free_side(a, b)) {
        store(a, p, b);
        continue;
      }
      // `at` left the cursor on P's entry, but closing a corner expects it on the entry before.
      // The result is not read: on 0 the corner simply stays on the front.
      front[3] = pm_front_word(M, front, front[3], 1);  // the corner closes from A's entry
      close_corner(M, np, ne, front, a, p, b, uv, xyz, sizes, stride, size_record, grid, ref, elements);
    }
    pm_front_next_loop(M, front);
  }
  release();
}

}  // namespace

// Passing a null reference is what selects the plane grid and the plane size lookup in the shared
// body.
void pm_front_place_point_2d(pm_memory M, const double w[2], const double xw[3], word *size_record, word &np,
                             double *uv, double *xyz, double *sizes, word stride, const word front[10],
                             const pm_paving_grid &grid, word list_count, const word *list, pm_placement &out) {
  place_point(M, w, xw, size_record, np, uv, xyz, sizes, stride, front, grid, nullptr, list_count, list, out);
}

void pm_front_place_point(pm_memory M, const double w[2], const double xw[3], word *size_record, word &np, double *uv,
                          double *xyz, double *sizes, word stride, const word front[10], const pm_paving_grid &grid,
                          const double reference[5], word list_count, const word *list, pm_placement &out) {
  place_point(M, w, xw, size_record, np, uv, xyz, sizes, stride, front, grid, reference, list_count, list, out);
}

bool pm_front_check_element_2d(pm_memory M, word code, const word front[10], const pm_paving_grid &grid, word po, word pd,
                               word pa, word pu, word n, word *segments, const double *uv, const double *xyz,
                               const double *sizes, word stride, word &np, word point_count, const word *points,
                               word &accepted) {
  return check_element(M, code, front, grid, nullptr, po, pd, pa, pu, n, segments, uv, xyz, sizes, stride, np,
                       point_count, points, accepted);
}

bool pm_front_check_element(pm_memory M, word code, const word front[10], const pm_paving_grid &grid,
                            const double reference[5], word po, word pd, word pa, word pu, word n, word *segments,
                            const double *uv, const double *xyz, const double *sizes, word stride, word &np,
                            word point_count, const word *points, word &accepted) {
  return check_element(M, code, front, grid, reference, po, pd, pa, pu, n, segments, uv, xyz, sizes, stride, np,
                       point_count, points, accepted);
}

bool pm_front_check_candidate_2d(pm_memory M, const word front[10], const pm_paving_grid &grid, word po, word pa, word pu,
                                 word n, word *segments, const double *uv, const double *xyz, const double *sizes,
                                 word stride, word &np, word point_count, const word *points, word &accepted) {
  return check_candidate(M, front, grid, nullptr, po, pa, pu, n, segments, uv, xyz, sizes, stride, np, point_count,
                         points, accepted);
}

// `reference` must not be null here: a null would send the shared body to the plane search without
// a word.
bool pm_front_check_candidate(pm_memory M, const word front[10], const pm_paving_grid &grid, const double reference[5],
                              word po, word pa, word pu, word n, word *segments, const double *uv, const double *xyz,
                              const double *sizes, word stride, word &np, word point_count, const word *points,
                              word &accepted) {
  return check_candidate(M, front, grid, reference, po, pa, pu, n, segments, uv, xyz, sizes, stride, np, point_count,
                         points, accepted);
}

word pm_front_close_corner_2d(pm_memory M, word &np, word &ne, word front[10], word pg, word pj, word ph, double *uv,
                              double *xyz, double *sizes, word stride, word *size_record, const pm_paving_grid &grid,
                              word *elements) {
  return close_corner(M, np, ne, front, pg, pj, ph, uv, xyz, sizes, stride, size_record, grid, nullptr, elements);
}

word pm_front_close_corner(pm_memory M, word &np, word &ne, word front[10], word pg, word pj, word ph, double *uv,
                           double *xyz, double *sizes, word stride, word *size_record, const pm_paving_grid &grid,
                           const double reference[5], word *elements) {
  return close_corner(M, np, ne, front, pg, pj, ph, uv, xyz, sizes, stride, size_record, grid, reference, elements);
}

void elimpc2d(pm_memory M, word front[10], const pm_paving_grid &grid, word *size_record, double *uv, double *xyz,
              double *sizes, word stride, word &np, word &ne, word *elements, word interior_count,
              const word *interior, word edge_count, word *edges) {
  eliminate_pinches(M, front, grid, nullptr, size_record, uv, xyz, sizes, stride, np, ne, elements, interior_count,
                    interior, edge_count, edges);
}

void elimpc(pm_memory M, word front[10], const pm_paving_grid &grid, const double reference[5], word *size_record,
            double *uv, double *xyz, double *sizes, word stride, word &np, word &ne, word *elements,
            word interior_count, const word *interior, word edge_count, word *edges) {
  eliminate_pinches(M, front, grid, reference, size_record, uv, xyz, sizes, stride, np, ne, elements, interior_count,
                    interior, edge_count, edges);
}

// `loop` is a place in the loop table counted from 1, and a void place answers 0. Seen from the
// middle of a square, the four sides give quarter turns adding up to 2 pi in absolute value, which
// is above pi, so the answer is 1.
word pm_front_component_angle_test(const double *uv, pm_memory M, const word front[10], word loop, word g) {
  const word first = M[front[6] + loop - 1];
  if (first <= 0) return 0;
  const double *pg = uv + 2 * (g - 1);
  double sum = 0.0;
  word e = first;
  for (word steps = 0; steps < front[2]; ++steps) {
    word next = pm_front_word(M, front, e, 2);
    word d = pm_front_word(M, front, e, 3), f = pm_front_word(M, front, next, 3);
    // A pair holding g would give a zero vector, which has no direction to measure.
    if (f != g && d != g) {
      const double *pf = uv + 2 * (f - 1), *pd = uv + 2 * (d - 1);
      double a[2] = {pf[0] - pg[0], pf[1] - pg[1]}, b[2] = {pd[0] - pg[0], pd[1] - pg[1]};
      sum += angle2d(a, b);
    }
    // The end is tested after the angle is added, so the closing side from the last point back to
    // the first is counted as well.
    if (next == first || next <= 0) break;
    e = next;
  }
  return std::abs(sum) > std::numbers::pi ? 1 : 0;
}

}  // namespace tavrel
