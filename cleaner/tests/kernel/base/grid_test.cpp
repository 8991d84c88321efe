/*
 * Checks a two-dimensional cell grid laid over a bounding box, and small geometry helpers for
 * plane frames, rigid transforms and boxes. A grid is sized from the box, the point count in it
 * and a tolerance; tests then put addresses into cells and read them back by nearest search or by
 * walking a cell's chain. The grid holds addresses of the tests' local objects, so results are
 * compared as pointers. The plane frame needs its calls in a fixed order, while the transforms and
 * boxes work on plain values.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "testing/alloc_hook.h"
#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/grid.h"
#include "cleaner/kernel/mesh/records.h"

namespace {

cln_box_count box(double x0, double x1, double y0, double y1, double z0, double z1, int count) {
  return {x0, x1, y0, y1, z0, z1, count};
}

// Coordinates are narrowed to float here, so 5.04 is stored slightly off. The number word is an
// ordinary value that findNearest accepts; a test that wants a freed point overwrites it with
// kFreedMark.
Stl_Point point_at(double x, double y, double z) {
  Stl_Point p{};
  p.x = static_cast<float>(x), p.y = static_cast<float>(y), p.z = static_cast<float>(z);
  p.numberWord = 7;
  return p;
}

cln_point_copy query_at(double x, double y, double z) {
  cln_point_copy q;
  const Stl_Point p = point_at(x, y, z);
  cln_point_copy_init(&q, &p);
  // Set again in double after the copy from the float point, so that offsets measured against the
  // tolerance carry no float rounding from the query.
  q.x = x, q.y = y, q.z = z;
  return q;
}

TEST(PointGrid, ModesAndCellCounts) {
  // The mode tells which axis is flat: 0 for z, 1 for x, 2 for y. The grid spans the other two.
  // 10000 points over 100 x 100 give 100 x 100 cells of side 1; raising the tolerance to 1 on the
  // same box halves that to 50 x 50 cells of side 2.
  struct Case {
    cln_box_count b;
    double tol;
    int mode, rows, cols;
  } cases[] = {
      {box(0, 100, 0, 100, 0, 0, 10000), 0.1, 0, 100, 100},
      {box(0, 100, 0, 100, 0, 0, 10000), 1, 0, 50, 50},
      {box(5, 5, 0, 100, 0, 100, 10000), 0.1, 1, 100, 100},
      {box(0, 100, 3, 3, 0, 50, 100), 0.1, 2, 10, 10},
  };
  for (const Case &c : cases) {
    Stl_PointGrid g(c.b, c.tol);
    EXPECT_EQ(g.mode, c.mode);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_EQ(g.cols, c.cols);
  }
}

TEST(PointGrid, UpperBoundaryLandsInTheLastCell) {
  Stl_PointGrid g(box(0, 10, 0, 20, 0, 0, 100), 0.01);
  const double corner[3] = {10, 20, 0};
  int r, c;
  // The corner lies exactly on both maxima, where dividing the offset by the cell size gives an
  // index equal to rows or cols, one past the end. The index has to be held to the last cell.
  g.cellOf(corner, r, c, 0);
  EXPECT_EQ(r, g.rows - 1);
  EXPECT_EQ(c, g.cols - 1);
}

TEST(PointGrid, FindNearestUsesTheSumOfOffsets) {
  // The tolerance given here, 0.1, is also the search distance findNearest applies below.
  Stl_PointGrid g(box(0, 10, 0, 10, 0, 1, 100), 0.1);
  Stl_Point p = point_at(5, 5, 0.5), freed = point_at(2, 2, 0.5);
  freed.numberWord = kFreedMark;
  const double at[3] = {5, 5, 0.5}, at2[3] = {2, 2, 0.5};
  g.insertPoint(&p, at);
  g.insertPoint(&freed, at2);
  EXPECT_EQ(g.findNearest(query_at(5.04, 5.04, 0.5), 3), &p);  // 0.08: found
  EXPECT_EQ(g.findNearest(query_at(5.06, 5.06, 0.5), 3), nullptr);  // 0.12 > 0.1, though 0.085 away
  EXPECT_EQ(g.findNearest(query_at(5.06, 5.06, 0.5), 1), &p);  // only x compared
  EXPECT_EQ(g.findNearest(query_at(2, 2, 0.5), 3), nullptr);  // freed points are skipped
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN query must end as not found: comparisons with NaN are false, and a NaN offset cannot be
  // turned into a cell index.
  EXPECT_EQ(g.findNearest(query_at(nan, nan, nan), 3), nullptr);
}

TEST(PointGrid, DegenerateInputsGiveBoundedGrids) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Zero, negative and huge counts, zero, tiny and NaN tolerances, and flat, infinite or NaN boxes
  // must still give at least one cell and a bounded total.
  struct Case {
    cln_box_count b;
    double tol;
  } cases[] = {
      {box(0, 100, 0, 100, 0, 1, 0), 0},          {box(0, 100, 0, 100, 0, 1, 1000000), 1e-300},
      {box(0, 0, 0, 0, 0, 0, 50), 0},              {box(nan, 1, 0, 1, 0, 1, 10), 0.1},
      {box(0, inf, -inf, 1, 0, 1, 10), 0.1},       {box(0, 1e30, 0, 1e30, 0, 1, 2000000000), 1e-30},
      {box(0, 1, 0, 1, 0, 1, -5), nan},
  };
  for (const Case &c : cases) {
    Stl_PointGrid g(c.b, c.tol);
    EXPECT_GE(g.rows, 1);
    EXPECT_GE(g.cols, 1);
    // The product is formed in double, since rows times cols could overflow int if the bound
    // failed.
    EXPECT_LE(static_cast<double>(g.rows) * g.cols, 4.2e6);
    Stl_Point p = point_at(1, 1, 1);
    // Positions with NaN or infinite coordinates must also map to a cell inside the grid, because
    // the index is used to reach the cell's chain.
    for (const std::array<double, 3> &at : {std::array<double, 3>{nan, 1, 1}, {inf, -inf, 0}, {1, 1, 1}}) {
      g.insertPoint(&p, at.data());
      int r, col;
      g.cellOf(at.data(), r, col, 0);
      EXPECT_TRUE(r >= 0 && r < g.rows && col >= 0 && col < g.cols);
    }
  }
}

TEST(PointGrid, InsertInCellOnceChainsLatestFirstAndResetEmpties) {
  // Four points over 10 x 10 give 2 x 2 cells of side 5, so the position (1, 1) falls in cell 0.
  Stl_PointGrid g(box(0, 10, 0, 10, 0, 0, 4), 0.5);
  int a = 0, b = 0;
  const double at[3] = {1, 1, 0};
  g.insertInCell(&a, 0, 0);
  g.insertInCell(&a, 0, 0);
  g.insertInCell(&a, 0, 2);  // outside the 2 x 2 cells: nothing
  // Walks one cell's chain by entry number. Number 0 ends the chain, so it can never name a stored
  // item.
  const auto chain = [&](std::size_t cell) {
    std::vector<void *> items;
    for (std::int32_t e = g.cells.first(cell); e; e = g.cells.next(e)) items.push_back(g.cells.item(e));
    return items;
  };
  EXPECT_EQ(chain(0), std::vector<void *>{&a});
  g.insertPoint(&b, at);
  g.insertPoint(&b, at);
  EXPECT_EQ(g.cellAt(at), 0u);
  // insertInCell refuses an item already in the cell, so two calls left one &a. insertPoint does
  // not look for duplicates, so &b stands twice, ahead of &a. The count of 2 covers the
  // insertPoint calls only.
  EXPECT_EQ(chain(0), (std::vector<void *>{&b, &b, &a}));
  EXPECT_EQ(g.count, 2);
  g.reset(0.25);
  EXPECT_EQ(g.count, 0);
  EXPECT_TRUE(chain(0).empty());
  g.release();
  g.insertPoint(&b, at);  // a released grid takes nothing
  EXPECT_EQ(g.count, 0);
  EXPECT_TRUE(chain(0).empty());
}

TEST(PointGrid, TraceToTheDiagonalNeighbourVisitsOneCell) {
  Stl_PointGrid g(box(0, 4, 0, 4, 0, 0, 16), 0.01);  // 4 x 4 cells of 1
  int item = 0;
  const double start[3] = {0.5, 0.2, 0}, end[3] = {1.5, 1.5, 0};
  g.beginTrace(&item, start);
  // The line rises 1.3 over a run of 1. It meets x = 1 at y = 0.85, still below y = 1, so it
  // passes through row 1, column 0 on its way to row 1, column 1. Rows follow x and columns follow
  // y, hence index row * 4 + column.
  g.traceSegment(&item, end);
  std::vector<int> visited;
  for (int i = 0; i < g.rows * g.cols; ++i)
    if (g.cells.first(static_cast<std::size_t>(i))) visited.push_back(i);
  // The segment crosses x = 1 before y = 1: row 1 first, then column 1.
  EXPECT_EQ(visited, (std::vector<int>{0, 1 * 4 + 0, 1 * 4 + 1}));
  EXPECT_EQ(g.traceRow, 1);
  EXPECT_EQ(g.traceCol, 1);
}

TEST(PointGrid, AllocationFailureRaisesWithoutLeak) {
  qv_test::for_each_allocation_failure(
      [] {
        try {
          // If the constructor raises, the grid's own destructor does not run, so whatever it had
          // already obtained must be released on the way out. A failure in insertPoint is covered
          // by the destructor.
          Stl_PointGrid g(box(0, 100, 0, 100, 0, 0, 10000), 0.1);
          Stl_Point p = point_at(1, 1, 0);
          const double at[3] = {1, 1, 0};
          g.insertPoint(&p, at);
        } catch (const cln_error &e) {
          EXPECT_STREQ(e.text, "not enough memory");
        }
      },
      [] {});
}

// Calls come in phases: add the points, take the centre (state 1), add them again, finish (state
// 3), then add them once more before asking about the box. What an added point contributes depends
// on the state, so the order matters.
TEST(PlaneFrame, AxesFromAFlatContour) {
  cln_plane_frame f;
  cln_plane_frame_init(&f);
  const float pts[4][3] = {{0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2}};
  for (auto &p : pts) cln_plane_frame_add(&f, p);
  cln_plane_frame_centre(&f);
  EXPECT_EQ(f.state, 1);
  for (auto &p : pts) cln_plane_frame_add(&f, p);
  // The first point is repeated to close the contour; otherwise the edge from the last corner back
  // to the first would be missing.
  cln_plane_frame_add(&f, pts[0]);
  cln_plane_frame_finish(&f);
  ASSERT_EQ(f.state, 3);
  // Either direction of the normal is accepted, so only its size along z is compared.
  EXPECT_NEAR(std::fabs(f.w[2]), 1, 1e-12);
  for (auto &p : pts) cln_plane_frame_add(&f, p);
  double local[3];
  const double corner[3] = {2, 2, 2};
  EXPECT_EQ(cln_plane_frame_to_local(&f, corner, local), -1);
  double back[3];
  // Only two local coordinates go back, so the round trip holds for points in the plane, as this
  // corner at z = 2 is. The helpers return -1 for success or yes.
  EXPECT_EQ(cln_plane_frame_from_local(&f, back, local[0], local[1]), -1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], corner[k], 1e-12);
  EXPECT_EQ(cln_point_in_oriented_box(&f, 1, 1, 2, 0.01), -1);
  EXPECT_EQ(cln_point_in_oriented_box(&f, 1, 1, 2.5, 0.01), 0);
}

TEST(RigidTransform, InverseAndComposition) {
  cln_rigid_transform x, y;
  const double t[3] = {1, -2, 3};
  cln_rigid_from_angles(&x, 0.3, -0.7, 1.1, t);
  const double p[3] = {0.5, 4, -1};
  double q[3], back[3];
  cln_rigid_apply(&x, p, q);
  cln_rigid_apply_inverse(&x, q, back);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], p[k], 1e-12);
  y = x;
  cln_rigid_invert(&y);
  // The result replaces x. With y the inverse of x, applying the new x must return p itself.
  cln_rigid_compose(&x, &y);  // y after x: identity
  cln_rigid_apply(&x, p, q);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(q[k], p[k], 1e-12);
}

TEST(Boxes, MergeAndIntersect) {
  cln_box_count a = box(0, 1, 0, 1, 0, 1, 3), b = box(-1, 0.5, 2, 3, 0, 0, 2);
  // The first box grows to cover both, min(0, -1) = -1 and max(1, 3) = 3, and the counts add up, 3
  // + 2 = 5.
  cln_box_merge(&a, &b);
  EXPECT_EQ(a.xmin, -1);
  EXPECT_EQ(a.ymax, 3);
  EXPECT_EQ(a.count, 5);
  cln_box r, u = {0, 1, 0, 1, 0, 1}, v = {0.5, 2, 0.5, 2, 0.5, 2}, w = {2, 3, 0, 1, 0, 1};
  EXPECT_TRUE(cln_box_intersect(&r, &u, &v));
  EXPECT_EQ(r.xmin, 0.5);
  // In x, one box ends at 1 and the other begins at 2, so no common box exists.
  EXPECT_FALSE(cln_box_intersect(&r, &u, &w));
  const double o[2] = {0, 0}, e[2] = {1, 0}, left[2] = {0.5, 1};
  // True when the third point is to the left of the directed line: (1, 0) x (0.5, 1) = 1 is
  // positive. Swapping the ends turns the sign.
  EXPECT_TRUE(cln_orient2d(o, e, left));
  EXPECT_FALSE(cln_orient2d(e, o, left));
}

}  // namespace
