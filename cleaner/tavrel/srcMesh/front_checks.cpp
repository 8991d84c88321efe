/*
 * Decides whether the sides of a candidate element, or one lone segment, cross the front, and
 * keeps the point grid in step with a front operation. The operation code selects, through small
 * tables, the sides to test, the amount a rejection takes off the point count, and the points
 * entering or leaving the grid. Two checks work on a caller's segment list; the two that take the
 * front itself ask its segment index first and go through the loops when there is none. Verdicts
 * come back in `result`, 1 meaning a crossing.
 */
#include "cleaner/tavrel/srcMesh/front_checks.h"

#include <algorithm>
#include <cassert>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcMesh/contour_edges.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/point_grid.h"

namespace tavrel {

namespace {

// Point numbers start at 1 and take two reals each, so point 3 is at uv + 4. Number 0 means no
// point and must be filtered out before the coordinates are read.
const double *P(const double *uv, word p) { return uv + 2 * (p - 1); }

bool crosses(const double *uv, word a, word b, word s1, word s2) {
  return pm_segments_cross_2d(P(uv, a), P(uv, b), P(uv, s1), P(uv, s2)) == 1;
}

bool touches(word s1, word s2, word x, word y) { return s1 == x || s1 == y || s2 == x || s2 == y; }
bool same(word s1, word s2, word x, word y) { return (s1 == x && s2 == y) || (s1 == y && s2 == x); }

// The front's segments of its live loops into `list` (2 words each);
// their count.
word list_front_segments(pm_memory M, const word front[10], word *list) {
  word n = 0;
  // Entries count from 1 as well: with the table at 100 and 5 words per entry, word 2 of entry 3
  // is M[100 + 1 + 10] = M[111].
  auto at = [&](word e, word w) { return M[front[0] + (w - 1) + front[1] * (e - 1)]; };
  for (word m = 1; m <= front[7]; ++m) {
    word e0 = M[front[6] + m - 1];
    if (e0 <= 0) continue;
    word e = e0;
    // The test comes last because e equals e0 at the start. The bound on n stops a chain that
    // never gets back to e0.
    do {
      word next = at(e, 2);
      list[2 * n] = at(e, 3);
      list[2 * n + 1] = at(next, 3);
      ++n;
      e = next;
    } while (e != e0 && e > 0 && n < front[2]);
  }
  return n;
}

word *reserve(pm_memory M, std::string_view name, word length) {
  word address = 0, unchanged = 0;
  readre(1, name, address, length, M, unchanged);
  // A start of 1 or less counts as a refusal. On success the caller owns the array and releases it
  // with tuer under the same name.
  if (address > 1) return M.at(address);
  pm_set_error_code(6);
  pm_error_exit();
  return nullptr;
}

}  // namespace

// The list is also output: a pair set to 0 is settled and gets skipped if the same list is passed
// again, so callers must not expect it back intact.
void pm_front_check_crossing(word code, word a, word b, word c, word d, word n, word *segments, word &count,
                             const double *uv, word &result) {
  result = 0;
  for (word k = 0; k < n; ++k) {
    word &s1 = segments[2 * k], &s2 = segments[2 * k + 1];
    if (s1 == 0) continue;
    // Without d the candidate is a triangle whose one new side is (a, c). A segment that has an
    // end on that side is dropped from the list.
    if (d == 0) {
      if (touches(s1, s2, a, c)) {
        s1 = s2 = 0;
        continue;
      }
      result = crosses(uv, a, c, s1, s2) ? 1 : 0;
      return;
    }
    // (a, c) and (b, d) are the diagonals of the quadrilateral; a front segment joining either
    // pair would run through its inside.
    if (same(s1, s2, a, c) || same(s1, s2, b, d)) {
      result = 1;
      return;
    }
    if (same(s1, s2, a, b) || same(s1, s2, a, d) || same(s1, s2, c, d)) {
      s1 = s2 = 0;
      return;
    }
    // A shared end exempts a segment from that side only. A segment leaving a is skipped for (a,
    // b) and (a, d) but is still tested against (c, d).
    bool hit = (!touches(s1, s2, a, b) && crosses(uv, a, b, s1, s2)) ||
               (!touches(s1, s2, a, d) && crosses(uv, a, d, s1, s2)) ||
               (!touches(s1, s2, c, d) && crosses(uv, c, d, s1, s2));
    if (hit) {
      result = 1;
      if (code == 3 || code == 5 || code == 7 || code == 9 || code == 27 || code == 28) count -= 1;
      else if (code == 6) count -= 2;
      return;
    }
  }
}

namespace {

// The sides an element of `code` adds to the front ([x, y] pairs in
// order) and by how much a rejection lowers the point count.
struct code_sides {
  word side[3][2] = {};
  int many = 0;
  word lower = 0;
};

// Side (b, c) is in no case listed. Codes 23, 25 and 26 test the same sides as 3, 5 and 6 but
// lower the count by 0 instead of 1, 1 and 2. An unlisted code gives no sides, hence no crossing.
code_sides sides_of(word code, word a, word b, word c, word d) {
  code_sides r;
  auto add = [&](word x, word y) {
    r.side[r.many][0] = x;
    r.side[r.many][1] = y;
    ++r.many;
  };
  switch (code) {
    case 2: add(a, d); break;
    case 3: case 4: case 23: add(a, d), add(c, d), r.lower = code == 3 ? 1 : 0; break;
    case 5: case 8: case 25: add(a, d), add(a, b), r.lower = code == 5 ? 1 : 0; break;
    case 6: case 7: case 9: case 26: case 27: case 28: case 29: case 30:
      add(a, d), add(a, b), add(c, d);
      r.lower = code == 6 ? 2 : (code == 7 || code == 9 || code == 27 || code == 28 ? 1 : 0);
      break;
    case 10: add(a, b), add(c, d); break;
    default: break;
  }
  return r;
}

// Whether the segment (s1, s2) crosses one of the sides it shares no end
// with.
bool crosses_a_side(const code_sides &sides, word s1, word s2, const double *uv) {
  for (int i = 0; i < sides.many; ++i) {
    if (touches(s1, s2, sides.side[i][0], sides.side[i][1])) continue;
    if (crosses(uv, sides.side[i][0], sides.side[i][1], s1, s2)) return true;
  }
  return false;
}

}  // namespace

// Leaves the list untouched and stops at the first crossing, so the count drops once at most,
// however many segments cross.
void pm_check_sides_by_code(word code, word a, word b, word c, word d, word n, const word *segments, word &count,
                            const double *uv, word &result) {
  result = 0;
  const code_sides sides = sides_of(code, a, b, c, d);
  for (word k = 0; k < n; ++k) {
    word s1 = segments[2 * k], s2 = segments[2 * k + 1];
    if (s1 == 0) continue;
    if (crosses_a_side(sides, s1, s2, uv)) {
      result = 1;
      count -= sides.lower;
      return;
    }
  }
}

namespace {

// A segment of the front against the candidate's sides, once its box meets
// theirs.
struct side_test {
  const code_sides &sides;
  const double *uv;
  double lo[2], hi[2];
  bool operator()(word s1, word s2) const {
    if (s1 == 0 || s2 == 0) return false;
    const double *x = P(uv, s1), *y = P(uv, s2);
    // Strict comparisons keep boxes that merely touch: with lo 0 and hi 1, a segment spanning 1 to
    // 2 goes on to the exact test, one spanning 1.1 to 2 does not.
    if (std::max(x[0], y[0]) < lo[0] || std::min(x[0], y[0]) > hi[0] || std::max(x[1], y[1]) < lo[1] ||
        std::min(x[1], y[1]) > hi[1])
      return false;
    return crosses_a_side(sides, s1, s2, uv);
  }
  // Plain function form of the test for the index search, which takes a function pointer and a
  // context; `self` must point to a live side_test.
  static bool call(void *self, word s1, word s2) { return (*static_cast<const side_test *>(self))(s1, s2); }
};

// The front's segments in the order of their list, walked in place.
template <class Test>
bool walk_hits(pm_memory M, const word front[10], const Test &test) {
  auto at = [&](word e, word w) { return M[front[0] + (w - 1) + front[1] * (e - 1)]; };
  word n = 0;
  for (word m = 1; m <= front[7]; ++m) {
    word e0 = M[front[6] + m - 1];
    if (e0 <= 0) continue;
    word e = e0;
    do {
      word next = at(e, 2);
      word s1 = at(e, 3), s2 = at(next, 3);
      ++n;
      e = next;
      if (test(s1, s2)) return true;
    } while (e != e0 && e > 0 && n < front[2]);
  }
  return false;
}

}  // namespace

bool pm_front_check_all_segments(pm_memory M, word code, word &result, const word front[10], word a, word b, word c,
                                 word d, const double *uv, word &count) {
  // Only a segment whose box meets the box of the sides can cross one: the
  // front's segment index gives those near it; a front without one is
  // walked. Any crossing rejects, so the order does not matter.
  result = 0;
  const code_sides sides = sides_of(code, a, b, c, d);
  if (sides.many == 0) return true;
  // The box starts inverted so that the first point sets both bounds.
  side_test test{sides, uv, {1e300, 1e300}, {-1e300, -1e300}};
  for (int i = 0; i < sides.many; ++i)
    for (word p : sides.side[i])
      for (int k = 0; k < 2; ++k) {
        test.lo[k] = std::min(test.lo[k], P(uv, p)[k]);
        test.hi[k] = std::max(test.hi[k], P(uv, p)[k]);
      }
  side_test *self = &test;
  const int near = pm_front_segments_near(M, front, test.lo, test.hi, side_test::call, self);
  // Builds with assertions repeat the full walk and compare it with the index's answer, which
  // makes them much slower on large fronts.
  assert(near < 0 || (near == 1) == walk_hits(M, front, test));
  if (near == 1 || (near < 0 && walk_hits(M, front, test))) {
    result = 1;
    count -= sides.lower;
  }
  return true;
}

namespace {

// One segment [A, B] against a segment of the front sharing no end with it.
struct segment_test {
  word a, b;
  const double *uv;
  bool operator()(word s1, word s2) const {
    return s1 != 0 && s2 != 0 && !touches(s1, s2, a, b) && crosses(uv, a, b, s1, s2);
  }
  static bool call(void *self, word s1, word s2) { return (*static_cast<const segment_test *>(self))(s1, s2); }
};

}  // namespace

// The return value tells whether the check could be made, the verdict is in `result`. On false,
// `result` is still 0 and must not be read as no crossing.
bool pm_front_check_segment(pm_memory M, word a, word b, const double *uv, const word front[10], word &result) {
  result = 0;
  segment_test test{a, b, uv};
  // The front's segments listed and tested in turn: 1 at a crossing, 0
  // none, -1 when the work memory refused the list.
  auto listed = [&]() -> word {
    // Each entry starts one segment of two words, hence twice the entry capacity.
    word *list = reserve(M, "SEGM", 2 * front[2]);
    if (list == nullptr) return -1;
    word n = list_front_segments(M, front, list), verdict = 0;
    for (word k = 0; k < n && verdict == 0; ++k)
      if (segment_test::call(&test, list[2 * k], list[2 * k + 1])) verdict = 1;
    // Released on a crossing too, since the loop above ends without returning.
    tuer("SEGM", M);
    return verdict;
  };
  double lo[2], hi[2];
  for (int k = 0; k < 2; ++k) {
    lo[k] = std::min(P(uv, a)[k], P(uv, b)[k]);
    hi[k] = std::max(P(uv, a)[k], P(uv, b)[k]);
  }
  const int near = pm_front_segments_near(M, front, lo, hi, segment_test::call, &test);
  if (near >= 0) {
    result = near;
    assert((near == 1) == walk_hits(M, front, test));
    return true;
  }
  const word verdict = listed();
  if (verdict < 0) return false;
  result = verdict;
  return true;
}

word pm_point_in_element_2d(word p1, word p2, word p3, word p4, word q, const double *uv) {
  const word v[4] = {p1, p2, p3, p4};
  word n = p4 <= 0 ? 3 : 4;
  const double *x = P(uv, q);
  for (word k = 0; k < n; ++k) {
    const double *a = P(uv, v[k]), *b = P(uv, v[(k + 1) % n]);
    if ((b[0] - a[0]) * (x[1] - a[1]) - (b[1] - a[1]) * (x[0] - a[0]) < 0) return 0;
  }
  return 1;
}

namespace {

// The points leaving the grid and those coming in, by the code.
void grid_changes(word code, word p1, word p2, word p3, word p4, word out[2], word in[2]) {
  // Slots left at 0 mean no change. Code 3, for example, takes p2 out and brings p4 in; codes such
  // as 10 or 26 leave the grid as it is.
  switch (code) {
    case 2: out[0] = p2, out[1] = p3; break;
    case 3: out[0] = p2, in[0] = p4; break;
    case 4: case 23: out[0] = p2; break;
    case 5: out[0] = p3, in[0] = p1; break;
    case 6: in[0] = p1, in[1] = p4; break;
    case 7: case 29: in[0] = p1; break;
    case 8: case 25: out[0] = p3; break;
    case 9: case 30: in[0] = p4; break;
    default: break;
  }
}

}  // namespace

void pm_front_update_grid_2d(pm_memory M, const pm_paving_grid &grid, word code, word p1, word p2, word p3, word p4,
                             const double *uv) {
  word out[2] = {}, in[2] = {};
  grid_changes(code, p1, p2, p3, p4, out, in);
  for (word k : out)
    if (k > 0) voisin_eff2d(M, grid, k, P(uv, k));
  for (word k : in)
    if (k > 0) pm_grid_insert_2d(M, grid, k, P(uv, k));
}

// Same changes as the plane version, but both calls also need the grid's reference record, which
// must be the one belonging to this grid.
void pm_front_update_grid(pm_memory M, const pm_paving_grid &grid, const double reference[5], word code, word p1, word p2,
                          word p3, word p4, const double *uv) {
  word out[2] = {}, in[2] = {}, outside = 0;
  grid_changes(code, p1, p2, p3, p4, out, in);
  for (word k : out)
    if (k > 0) voisin_efface(M, grid, reference, k, P(uv, k));
  for (word k : in)
    if (k > 0) pm_grid_insert(M, grid, reference, k, P(uv, k), outside);
}

}  // namespace tavrel
