// Grids kept in a caller's arrays: scaled cells, rings of cells, chains.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

#include "common/numerics/bucket_grid.h"

namespace {

// Lays a frame of cubic cells from the origin, the fixture of most tests here. The check is an
// EXPECT because an ASSERT returns without a value and so compiles only in a void function; a
// refused layout is reported and the frame still returned.
qv::grid_frame<3> frame(int nx, int ny, int nz, double side = 10) {
  qv::grid_frame<3> f;
  const double origin[3] = {0, 0, 0}, sides[3] = {side, side, side};
  const int counts[3] = {nx, ny, nz};
  EXPECT_TRUE(f.lay(origin, sides, counts));
  return f;
}

TEST(ScaledCell, TruncatesByTheInverseAndClampsOutsidePoints) {
  const qv::grid_frame<3> f = frame(4, 4, 4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double p[3];
    bool inside;
    int c[3];
  };
  // With cells of 10 scaled by 0.1, a coordinate counts as inside while its scaled value lies
  // strictly between -1 and 4: 39.9 gives 3.99 and cell 3, while -10 gives exactly -1 and is
  // outside. Outside points still get the nearest border cell, and NaN gets cell 0.
  const Case cases[] = {
      {{15, 0, 39.9}, true, {1, 0, 3}},
      {{-9.9, 5, 5}, true, {0, 0, 0}},  // less than a cell below truncates to 0
      {{-10, 5, 5}, false, {0, 0, 0}},
      {{40, 5, 5}, false, {3, 0, 0}},
      {{1e300, -1e300, 5}, false, {3, 0, 0}},
      {{nan, 5, 5}, false, {0, 0, 0}},
  };
  for (const Case &t : cases) {
    // The -1 is no valid cell, so a coordinate left unwritten shows up, also where the answer is
    // false.
    int c[3] = {-1, -1, -1};
    EXPECT_EQ(qv::grid_cell_scaled(f, 0.1, t.p, c), t.inside) << t.p[0];
    EXPECT_EQ(c[0], t.c[0]) << t.p[0];
    EXPECT_EQ(c[1], t.c[1]) << t.p[0];
    EXPECT_EQ(c[2], t.c[2]) << t.p[0];
  }
  // The caller's rounding is kept: 49 x (1 / 49) is just below 1, where
  // the frame's own division gives cell 1.
  const qv::grid_frame<3> g = frame(4, 4, 4, 49);
  const double p[3] = {49, 0, 0};
  int c[3];
  qv::grid_cell_scaled(g, 1.0 / 49, p, c);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(g.coordinate(0, 49), 1);
}

TEST(ScaledCell, ByAxisKeepsEachAxisScaleAndAFlatAxisInCellZero) {
  qv::grid_frame<3> f;
  const double origin[3] = {0, 0, 0}, sides[3] = {49, 0.5, 0};
  const int counts[3] = {4, 6, 1};
  // A side of 0 is accepted here for the axis that has a single cell.
  ASSERT_TRUE(f.lay(origin, sides, counts, qv::grid_order::last_axis_fastest));
  // The flat axis gets scale 0, so any finite z becomes 0 and stays inside: 7 and -5 both land in
  // cell 0. The second axis scales by 2, so 2.9 gives 5.8 and cell 5, while 3 gives 6, which is
  // outside and clamped to 5.
  const double per_unit[3] = {1.0 / 49, 2, 0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Point, whether inside, expected cell.
  const std::vector<std::tuple<std::array<double, 3>, bool, std::array<int, 3>>> rows = {
      {{49, 1.25, 7}, true, {0, 2, 0}},  // 49 x (1 / 49) stays below 1; z flat
      {{100, 2.9, -5}, true, {2, 5, 0}},
      {{-60, 3, 0}, false, {0, 5, 0}},
      {{1e300, -1, nan}, false, {3, 0, 0}},
  };
  for (const auto &[p, inside, cell] : rows) {
    std::array<int, 3> c{-1, -1, -1};
    EXPECT_EQ(qv::grid_cell_scaled_by_axis(f, per_unit, p.data(), c.data()), inside) << p[0];
    EXPECT_EQ(c, cell) << p[0];
  }
}

TEST(ScaledCell, UniformLayoutIsLaysLayout) {
  const double origin[3] = {1, 2, 3}, sides[3] = {10, 10, 10};
  const int counts[3] = {5, 0, 3};
  qv::grid_frame<3> laid, uniform;
  ASSERT_TRUE(laid.lay(origin, sides, counts));
  // One side for all axes must give exactly the frame that lay() builds from three equal sides, so
  // the fields are compared without tolerance.
  qv::lay_uniform(uniform, origin, 10, counts);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(uniform.lo[a], laid.lo[a]);
    EXPECT_EQ(uniform.step[a], laid.step[a]);
    EXPECT_EQ(uniform.n[a], laid.n[a]);  // a count of 0 is 1
    EXPECT_EQ(uniform.stride[a], laid.stride[a]);
  }
  EXPECT_EQ(uniform.order, laid.order);
}

// Collects the cells of ring r in the order visited, repeats included, so callers can check both
// the order and the coverage.
std::vector<std::size_t> ring(const qv::grid_frame<3> &f, const int *c, int r) {
  std::vector<std::size_t> cells;
  // The comma expression makes the callback answer true after storing, and that answer is what
  // keeps the walk going.
  qv::for_each_ring_cell(f, c, r, [&](std::size_t m) { return cells.push_back(m), true; });
  return cells;
}

TEST(RingCells, EachRingHoldsTheCellsAtItsDistanceInAFixedOrder) {
  const qv::grid_frame<3> f = frame(7, 6, 5);
  auto number = [&](int x, int y, int z) {
    const int q[3] = {x, y, z};
    return f.index(q);
  };
  // The centres are one well inside the grid, one in a corner and one on an edge, so the rings are
  // clipped in different ways.
  for (const auto &c : {std::vector<int>{3, 3, 2}, {0, 0, 0}, {6, 1, 4}}) {
    // Rings start at distance 1, so the centre cell is entered by hand; without it the final count
    // would be one short.
    std::set<std::size_t> seen = {number(c[0], c[1], c[2])};
    // The loop has no bound of its own and relies on ring_covers_grid to end it: at r = 3 for the
    // centre (3, 3, 2), at r = 6 for the other two.
    for (int r = 1;; ++r) {
      const std::vector<std::size_t> cells = ring(f, c.data(), r);
      const std::set<std::size_t> unique(cells.begin(), cells.end());
      std::set<std::size_t> expected;
      for (int x = 0; x < 7; ++x)
        for (int y = 0; y < 6; ++y)
          for (int z = 0; z < 5; ++z)
            if (std::max({std::abs(x - c[0]), std::abs(y - c[1]), std::abs(z - c[2])}) == r)
              expected.insert(number(x, y, z));
      // Clipped layers come again; nothing beyond the ring does.
      for (const std::size_t m : unique) EXPECT_TRUE(expected.count(m) || seen.count(m)) << r;
      for (const std::size_t m : expected) EXPECT_TRUE(unique.count(m)) << r;
      seen.insert(unique.begin(), unique.end());
      if (qv::ring_covers_grid(f, c.data(), r)) break;
    }
    // Had the walk been declared complete too early, fewer than the 7 x 6 x 5 = 210 cells would
    // have been seen.
    EXPECT_EQ(seen.size(), f.cell_count());
  }
  // The order: the low and high layers across the third axis first, then
  // the first axis' and the second's; at distance 1 within c's own layer.
  const int c[3] = {3, 3, 2};
  const std::vector<std::size_t> first = ring(f, c, 1);
  // Unclipped, ring 1 is 27 - 1 = 26 cells. The two z layers take 9 each, alternating low and
  // high, which fills 0 to 17. The x layers then add 3 each, 18 to 23, and the y layers 1 each, 24
  // and 25, since cells already covered by earlier layers are left out.
  ASSERT_EQ(first.size(), 26u);
  EXPECT_EQ(first[0], number(2, 2, 1));
  EXPECT_EQ(first[1], number(2, 2, 3));
  EXPECT_EQ(first[18], number(2, 2, 2));
  EXPECT_EQ(first[19], number(4, 2, 2));
  EXPECT_EQ(first[24], number(3, 2, 2));
  EXPECT_EQ(first[25], number(3, 4, 2));
  // A false answer stops the walk.
  int calls = 0;
  EXPECT_FALSE(qv::for_each_ring_cell(f, c, 2, [&](std::size_t) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);
}

TEST(LinkedCells, ChainsRunLatestFirstThroughMarks) {
  // Items are numbered from 1 because 0 ends a chain, and the link of item v is kept in next[v -
  // 1]. The 99 in the last slot shows that no push writes beyond item 5.
  std::vector<long> head(4, 0), next(6, 99);
  qv::linked_cells<long> chains{head.data(), next.data()};
  for (long v = 1; v <= 5; ++v) chains.push(v == 3 ? 2 : 0, v);
  EXPECT_EQ(head[0], 5);
  // Cell 0 reads 5, 4, 2, 1: item 5 links to 4, 4 to 2, 2 to 1, and 1 to the end. Item 3 is alone
  // in cell 2.
  EXPECT_EQ(next, (std::vector<long>{0, 1, 0, 2, 4, 99}));
  // A mark is the negative sign of the head. Marking twice must leave it set, so it cannot be a
  // plain negation.
  chains.mark(0);
  chains.mark(0);
  EXPECT_EQ(head[0], -5);
  const qv::linked_cells<const long> view{head.data(), next.data()};
  // Reading goes through the mark: the head holds -5, but the first item is 5. A search returns
  // the first match from the latest item back, or 0 when there is none.
  EXPECT_EQ(view.first(0), 5);
  EXPECT_EQ(view.find(0, [](long v) { return v % 2 == 0; }), 4);
  EXPECT_EQ(view.find(0, [](long v) { return v > 5; }), 0);
  EXPECT_EQ(view.find(1, [](long) { return true; }), 0);

  EXPECT_TRUE(chains.unlink(0, 2));  // from the middle
  EXPECT_EQ(next[3], 1);
  EXPECT_FALSE(chains.unlink(0, 2));  // no longer there
  EXPECT_FALSE(chains.unlink(0, 3));  // in another cell
  EXPECT_FALSE(chains.unlink(1, 3));  // an empty cell
  // Removing an item behind the head leaves the head, and so its mark, as it was.
  EXPECT_EQ(head[0], -5);
  EXPECT_TRUE(chains.unlink(0, 5));  // the head: the mark goes with it
  EXPECT_EQ(head[0], 4);
  EXPECT_TRUE(chains.unlink(2, 3));
  EXPECT_EQ(head[2], 0);
}

}  // namespace

// Cells of coordinates in cell units, box-clipped rings, marked pushes.
namespace {

TEST(UnitCells, TheFramesRuleOnCoordinatesTheCallerScaled) {
  const qv::grid_frame<3> f = frame(4, 4, 4);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double u;
    int cell;
    bool inside;
  };
  // The same open range as for scaled points, here -1 to 4 in cell units: -0.5 truncates to cell 0
  // and is inside, while -1 and 4 are not. Infinities clamp to the border on their side.
  const Case cases[] = {{2.7, 2, true},  {-0.5, 0, true}, {-1, 0, false}, {3.99, 3, true},
                        {4, 3, false},   {inf, 3, false}, {-inf, 0, false}, {nan, 0, false}};
  for (const Case &t : cases) {
    EXPECT_EQ(qv::grid_unit_coordinate(f, 1, t.u), t.cell) << t.u;
    // Only the second axis varies; the others stay inside, so the answer depends on t.u alone.
    const double u[3] = {1.5, t.u, 0.5};
    int c[3] = {-1, -1, -1};
    EXPECT_EQ(qv::grid_unit_cell(f, u, c), t.inside) << t.u;
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[1], t.cell) << t.u;
    EXPECT_EQ(c[2], 0);
  }
}

TEST(UnitCells, BoxRingsVisitEachRingCellOfTheBoxOnceInCoordinateOrder) {
  const qv::grid_frame<3> f = frame(7, 6, 5);
  struct Box {
    int c[3], lo[3], hi[3];
  };
  const Box boxes[] = {{{3, 3, 2}, {0, 0, 0}, {6, 5, 4}},  // the whole grid
                       {{3, 3, 2}, {2, 1, 1}, {5, 5, 3}},  // clipped on some sides
                       {{0, 5, 4}, {0, 2, 0}, {6, 5, 4}},  // c in a corner
                       {{1, 1, 1}, {3, 0, 0}, {6, 5, 4}},  // c outside the box
                       {{3, 3, 2}, {0, 0, 0}, {6, 5, 0}}};  // the box below c's ring at distance 1
  // Distances run past the farthest cell of several boxes. In the second box nothing lies more
  // than 2 from c, so rings 3 to 6 must visit nothing and still answer true.
  for (const Box &b : boxes)
    for (int r = 1; r <= 6; ++r) {
      std::vector<std::size_t> expected, got;
      for (int x = b.lo[0]; x <= b.hi[0]; ++x)
        for (int y = b.lo[1]; y <= b.hi[1]; ++y)
          for (int z = b.lo[2]; z <= b.hi[2]; ++z)
            if (std::max({std::abs(x - b.c[0]), std::abs(y - b.c[1]), std::abs(z - b.c[2])}) == r) {
              const int q[3] = {x, y, z};
              expected.push_back(f.index(q));
            }
      EXPECT_TRUE(qv::for_each_ring_cell_in_box(f, b.c, r, b.lo, b.hi, [&](std::size_t m) {
        return got.push_back(m), true;
      }));
      // Comparing the lists rather than sets checks the order, x outermost and z innermost, and
      // that no cell comes twice.
      EXPECT_EQ(got, expected) << b.c[0] << b.c[1] << b.c[2] << " r " << r;
    }
  const int c[3] = {3, 3, 2}, lo[3] = {0, 0, 0}, hi[3] = {6, 5, 4};
  int calls = 0;
  EXPECT_FALSE(qv::for_each_ring_cell_in_box(f, c, 1, lo, hi, [&](std::size_t) { return ++calls < 4; }));
  EXPECT_EQ(calls, 4);
}

TEST(UnitCells, MarkedPushReadsThroughTheOldMark) {
  std::vector<long> head(2, 0), next(4, 99);
  qv::linked_cells<long> chains{head.data(), next.data()};
  qv::push_marking(chains, 0, 1, true);
  qv::push_marking(chains, 0, 2, false);
  qv::push_marking(chains, 0, 3, true);
  EXPECT_EQ(head[0], -3);
  // Each link holds the plain number of the former head, 1 and 2, although head[0] was -1 when
  // item 2 came. A stored sign would leave a negative number inside the chain.
  EXPECT_EQ(next, (std::vector<long>{0, 1, 2, 99}));
}

TEST(UnitWindows, EndsTruncateAndStayInsideTheGrid) {
  const qv::grid_frame<3> f = frame(4, 4, 4);
  struct Case {
    double u, w;
    int lo, hi;
  };
  // Cut at both borders, a window wider than the grid, one from a point just
  // below the grid, and ends that truncate (not round) inside.
  const Case cases[] = {{2.5, 1, 1, 3}, {0.5, 1, 0, 1}, {3.5, 1, 2, 3}, {1.5, 100, 0, 3},
                        {-0.5, 1, 0, 0}, {1.9, 0.95, 0, 2}, {2.0, 0.0, 2, 2}};
  for (const Case &t : cases) {
    // A half-width of 0 on the third axis leaves the single cell that holds the point.
    const double u[3] = {t.u, 1.5, 1.5}, w[3] = {t.w, 1, 0};
    int lo[3], hi[3];
    qv::grid_unit_window(f, u, w, lo, hi);
    EXPECT_EQ(lo[0], t.lo) << t.u << " +- " << t.w;
    EXPECT_EQ(hi[0], t.hi) << t.u << " +- " << t.w;
    EXPECT_EQ(lo[1], 0);
    EXPECT_EQ(hi[1], 2);
    EXPECT_EQ(lo[2], 1);
    EXPECT_EQ(hi[2], 1);
  }
}

}  // namespace
