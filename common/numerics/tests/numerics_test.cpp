#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/distance.h"
#include "common/numerics/vec.h"

namespace {

using qv::point2;
using qv::vec3;

TEST(Vec, ProductsOnVectorsAndArraysAgree) {
  const vec3 a{1, 2, 3}, b{-4, 5, 0.5};
  double pa[3], pb[3], c[3];
  a.store(pa), b.store(pb);
  qv::cross3(pa, pb, c);
  EXPECT_EQ(qv::dot(a, b), qv::dot3(pa, pb));
  EXPECT_EQ(qv::cross(a, b), vec3::of(c));
  EXPECT_DOUBLE_EQ(qv::dot(qv::cross(a, b), a), 0);
  EXPECT_EQ(qv::dist2(a, b), qv::dist2_3(pa, pb));
  qv::cross3(pa, pb, pa);  // the output may alias an input
  EXPECT_EQ(vec3::of(pa), qv::cross(a, b));
  EXPECT_EQ(qv::cross(point2{1, 0}, point2{0, 1}), 1);
  EXPECT_EQ(qv::normalized(vec3{}), vec3{});
}

// Distances against a brute-force sampling of the second entity.
TEST(Distance, MatchesSampling) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(-1, 1);
  auto point = [&] { return vec3{u(random), u(random), u(random)}; };
  for (int trial = 0; trial < 200; ++trial) {
    const vec3 p = point(), a = point(), b = point(), c = point(), d = point();
    double best_tri = 1e300, best_seg = 1e300, best_pair = 1e300;
    const int n = 60;
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) {
        const double s = double(i) / n, t = double(j) / n;
        if (s + t <= 1) best_tri = std::min(best_tri, qv::dist2(p, a + (b - a) * s + (c - a) * t));
        best_pair = std::min(best_pair, qv::dist2(a + (b - a) * s, c + (d - c) * t));
      }
    for (int i = 0; i <= 1000; ++i) best_seg = std::min(best_seg, qv::dist2(p, a + (b - a) * (i / 1000.0)));
    double w[3];
    const double tri = qv::point_triangle_dist2(p, a, b, c, w);
    EXPECT_LE(tri, best_tri + 1e-12);
    EXPECT_GE(tri, best_tri - 0.05 * (best_tri + 0.01));
    EXPECT_NEAR(w[0] + w[1] + w[2], 1, 1e-12);
    EXPECT_NEAR(tri, qv::dist2(p, a * w[0] + b * w[1] + c * w[2]), 1e-12);
    EXPECT_LE(qv::point_segment_dist2(p, a, b), best_seg + 1e-12);
    double s, t;
    const double pair = qv::segment_segment_dist2(a, b, c, d, &s, &t);
    EXPECT_LE(pair, best_pair + 1e-12);
    EXPECT_NEAR(pair, qv::dist2(a + (b - a) * s, c + (d - c) * t), 1e-12);
  }
}

TEST(Distance, DegenerateEntities) {
  const vec3 o{0, 0, 0}, x{1, 0, 0}, p{2, 1, 0};
  double t = -1;
  EXPECT_EQ(qv::point_segment_dist2(p, o, o, &t), 5);  // a point-like segment
  EXPECT_EQ(t, 0);
  // A flat triangle (three points on a line) falls back to its edges.
  EXPECT_DOUBLE_EQ(qv::point_triangle_dist2(p, o, x, vec3{0.5, 0, 0}), 2);
  // Parallel segments.
  EXPECT_DOUBLE_EQ(qv::segment_segment_dist2(o, x, vec3{0.5, 1, 0}, vec3{3, 1, 0}), 1);
  EXPECT_DOUBLE_EQ(qv::point_segment_dist2(point2{0.5, 2}, point2{0, 0}, point2{1, 0}), 4);
}

// Triangles apart: their distance against a sampling of both (the second
// lifted clear of the first so that they never cross), reached by two
// points of theirs; away from shared
// corners, two triangles folded onto each other about a common corner come
// as close as their far parts, two meeting square along a side as the
// sides from its ends, and one triangle given twice is no pair.
TEST(Distance, TrianglesApart) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> u(-1, 1);
  auto point = [&] { return vec3{u(random), u(random), u(random)}; };
  const int ia[3] = {1, 2, 3}, ib[3] = {4, 5, 6};
  for (int trial = 0; trial < 40; ++trial) {
    const vec3 a[3] = {point(), point(), point()};
    const vec3 lift{0, 0, 3.0 + u(random)};
    const vec3 b[3] = {point() + lift, point() + lift, point() + lift};
    double best = 1e300;
    const int n = 12;
    for (int i = 0; i <= n; ++i)
      for (int j = 0; i + j <= n; ++j)
        for (int k = 0; k <= n; ++k)
          for (int l = 0; k + l <= n; ++l) {
            const vec3 p = a[0] + (a[1] - a[0]) * (double(i) / n) + (a[2] - a[0]) * (double(j) / n);
            const vec3 q = b[0] + (b[1] - b[0]) * (double(k) / n) + (b[2] - b[0]) * (double(l) / n);
            best = std::min(best, qv::dist2(p, q));
          }
    vec3 pa, pb;
    const double d = qv::triangles_apart_dist2(ia, a, ib, b, &pa, &pb);
    // Never above a sampled pair, and the distance of two points of the
    // triangles: so never below the least either.
    EXPECT_LE(d, best + 1e-12);
    EXPECT_NEAR(d, qv::dist2(pa, pb), 1e-12);
    EXPECT_NEAR(qv::point_triangle_dist2(pa, a[0], a[1], a[2]), 0, 1e-12);
    EXPECT_NEAR(qv::point_triangle_dist2(pb, b[0], b[1], b[2]), 0, 1e-12);
  }
  // A common corner (vertex 1 at the origin): the second triangle turned
  // 30 degrees about z and lifted by h at its far side only.
  const double h = 1e-6;
  const vec3 fan_a[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  const vec3 fan_b[3] = {{0, 0, 0}, {1, 0.5, h}, {0.5, 1, h}};
  const int corner_b[3] = {1, 7, 8};
  EXPECT_NEAR(std::sqrt(qv::triangles_apart_dist2(ia, fan_a, corner_b, fan_b)), h, 1e-12);
  // A common side (1, 2) with the triangles square to each other: the
  // nearest are the sides from its two ends, (3, 1) and (2, 9), 2/3 apart.
  const vec3 wall[3] = {{0, 0, 0}, {1, 0, 0}, {0.5, 0, 1}};
  const int side_b[3] = {1, 2, 9};
  EXPECT_NEAR(qv::triangles_apart_dist2(ia, fan_a, side_b, wall), 4.0 / 9.0, 1e-12);
  EXPECT_EQ(qv::triangles_apart_dist2(ia, fan_a, ia, fan_a), std::numeric_limits<double>::infinity());
}

TEST(BucketGrid, FindsEveryPointInABox) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> u(0, 10);
  std::vector<vec3> points(5000);
  for (vec3 &p : points) p = {u(random), u(random), 0.001 * u(random)};  // nearly flat
  const double lo[3] = {0, 0, 0}, hi[3] = {10, 10, 0.01};
  qv::bucket_grid<3> grid;
  ASSERT_TRUE(grid.reset(lo, hi, points.size()));
  for (int i = 0; i < int(points.size()); ++i) {
    double c[3];
    points[i].store(c);
    ASSERT_TRUE(grid.insert(i, c));
  }
  const double qlo[3] = {2, 3, -1}, qhi[3] = {4.5, 3.5, 1};
  std::set<int> found;
  grid.for_each_in_box(qlo, qhi, [&](int i) { return found.insert(i), true; });
  for (int i = 0; i < int(points.size()); ++i) {
    const vec3 &p = points[i];
    if (p.x >= 2 && p.x <= 4.5 && p.y >= 3 && p.y <= 3.5) {
      EXPECT_TRUE(found.count(i)) << i;
    }
  }
  // Stopping early.
  int seen = 0;
  EXPECT_FALSE(grid.for_each_in_box(qlo, qhi, [&](int) { return ++seen < 3; }));
  EXPECT_EQ(seen, 3);
}

TEST(BucketGrid, BoundedOnHostileBoxesAndCoordinates) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double lo[2], hi[2];
    std::size_t items;
  } cases[] = {
      {{0, 0}, {0, 0}, 0},            // a point, no items
      {{0, 0}, {1e-300, 1}, 1000000},  // flat in u
      {{0, 0}, {1, 1}, std::size_t(1) << 40},
      {{nan, 0}, {1, inf}, 100},
      {{5, 5}, {-5, -5}, 10},  // reversed
  };
  for (const Case &c : cases) {
    qv::bucket_grid<2> grid;
    ASSERT_TRUE(grid.reset(c.lo, c.hi, c.items));
    EXPECT_GE(grid.frame().cell_count(), 1u);
    EXPECT_LE(grid.frame().cell_count(), qv::grid_frame<2>::kMaxCells);
    const double odd[][2] = {{nan, nan}, {inf, -inf}, {1e308, -1e308}, {0.5, 0.5}};
    for (const auto &p : odd) {
      EXPECT_LT(grid.frame().cell_of(p), grid.frame().cell_count());
      EXPECT_TRUE(grid.insert(7, p));
    }
  }
}

TEST(BucketGrid, BoxesEnterEveryOverlappedCell) {
  const double lo[2] = {0, 0}, hi[2] = {4, 4};
  qv::bucket_grid<2> grid;
  ASSERT_TRUE(grid.reset(lo, hi, 16, 1));  // 4 x 4 cells
  EXPECT_EQ(grid.frame().n[0], 4);
  const double blo[2] = {0.5, 0.5}, bhi[2] = {2.5, 1.5};
  ASSERT_TRUE(grid.insert_box(1, blo, bhi));
  EXPECT_EQ(grid.entry_count(), 6u);  // 3 x 2 cells
  const double q[2] = {3.5, 3.5};
  int hits = 0;
  grid.for_each_near(q, 0.1, [&](int) { return ++hits, true; });
  EXPECT_EQ(hits, 0);
}

TEST(BucketGrid, LaidOutFrameVisitsCellsInStorageOrder) {
  // 3 x 2 x 2 cells of side 1, 0.5, 2 from (1, 0, 0), the last axis fastest.
  const double origin[3] = {1, 0, 0}, side[3] = {1, 0.5, 2};
  const int counts[3] = {3, 2, 2};
  qv::grid_frame<3> frame;
  ASSERT_TRUE(frame.lay(origin, side, counts, qv::grid_order::last_axis_fastest));
  const int c[3] = {2, 1, 0};
  EXPECT_EQ(frame.index(c), std::size_t(0 + 2 * (1 + 2 * 2)));
  // Cells by division, as callers laying their own cells compute them:
  // 0.3 / 0.1 is just under 3 (0.3 times 1 / 0.1 would be 3).
  const double zero[3] = {0, 0, 0}, tenth[3] = {0.1, 0.1, 0.1};
  const int ten[3] = {10, 10, 10};
  ASSERT_TRUE(frame.lay(zero, tenth, ten));
  EXPECT_EQ(frame.coordinate(0, 0.3), static_cast<int>(0.3 / 0.1));
  const int too_many[3] = {1 << 16, 1 << 16, 1};
  EXPECT_FALSE(frame.lay(origin, side, too_many));
  EXPECT_EQ(frame.n[1], 10);  // unchanged

  ASSERT_TRUE(frame.lay(origin, side, counts, qv::grid_order::last_axis_fastest));
  qv::bucket_grid<3> grid;
  ASSERT_TRUE(grid.reset(frame));
  int value = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        const double p[3] = {1.5 + i, 0.25 + 0.5 * j, 1.0 + 2 * k};
        ASSERT_TRUE(grid.insert(value++, p));
      }
  const double lo[3] = {-10, -10, -10}, hi[3] = {10, 10, 10};
  std::vector<int> walked, pulled;
  grid.for_each_in_box(lo, hi, [&](int v) { return walked.push_back(v), true; });
  qv::bucket_grid<3>::cursor k;
  grid.start(k, lo, hi);
  while (const int e = grid.advance(k)) pulled.push_back(grid.item(e));
  std::vector<int> expected(12);
  for (int v = 0; v < 12; ++v) expected[v] = v;
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(pulled, expected);
  EXPECT_EQ(grid.advance(k), 0);
}

TEST(BucketGrid, ChainsRemovalNearestCellAndGrowth) {
  const double origin[2] = {0, 0}, side[2] = {1, 1};
  const int counts[2] = {8, 8};
  qv::grid_frame<2> frame;
  ASSERT_TRUE(frame.lay(origin, side, counts, qv::grid_order::last_axis_fastest));
  qv::bucket_grid<2> grid;
  grid.grow_by(1.2, 21);
  ASSERT_TRUE(grid.reset(frame));
  ASSERT_TRUE(grid.reserve(10));
  const double a[2] = {2.5, 2.5}, far[2] = {7.5, 0.5};
  for (int v = 1; v <= 10; ++v) ASSERT_TRUE(grid.insert(v, a));
  EXPECT_EQ(grid.capacity(), 10u);
  ASSERT_TRUE(grid.insert(11, far));
  EXPECT_EQ(grid.capacity(), 31u);  // max(1.2 x 10, 10 + 21)

  // A chain runs from the latest entry back; removal unlinks the latest
  // entry of the item only.
  const std::size_t cell = frame.cell_of(a);
  ASSERT_TRUE(grid.insert_in_cell(cell, 4));
  EXPECT_TRUE(grid.remove(cell, 4));
  EXPECT_TRUE(grid.remove(cell, 10));
  EXPECT_FALSE(grid.remove(cell, 11));
  std::vector<int> chain;
  for (std::int32_t e = grid.first(cell); e != 0; e = grid.next(e)) chain.push_back(grid.item(e));
  EXPECT_EQ(chain, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(grid.entry_count(), 12u);

  // The nearest nonempty cell: growing boxes around the cell, whole.
  const int at_a[2] = {2, 2}, next_to_a[2] = {3, 3}, corner[2] = {0, 7}, beside_far[2] = {6, 0};
  EXPECT_EQ(grid.item(grid.latest_near(at_a, 0)), 9);
  EXPECT_EQ(grid.item(grid.latest_near(next_to_a, 1)), 9);
  EXPECT_EQ(grid.latest_near(corner, 2), 0);
  EXPECT_EQ(grid.item(grid.latest_near(corner, 5)), 9);  // the first box reaching (2, 2)
  EXPECT_EQ(grid.item(grid.latest_near(beside_far, 1)), 11);
}

// Single-precision frames: cells as float arithmetic gives them.
TEST(BucketGrid, SingleFrameSortsPointsAsFloatArithmetic) {
  const float origin[3] = {0, 0, 0}, per_unit[3] = {10, 10, 10};
  const int counts[3] = {10, 10, 10};
  qv::grid_frame_single<3> frame;
  ASSERT_TRUE(frame.lay(origin, per_unit, counts, qv::grid_order::last_axis_fastest));
  // 0.2999999999 rounds to 0.3f, ten times which is 3 in float; in double it
  // stays in cell 2, where the double frame of the same cells puts it.
  EXPECT_EQ(frame.coordinate(0, 0.2999999999), 3);
  qv::grid_frame<3> twin;
  const double zero[3] = {0, 0, 0}, tenth[3] = {0.1, 0.1, 0.1};
  ASSERT_TRUE(twin.lay(zero, tenth, counts));
  EXPECT_EQ(twin.coordinate(0, 0.2999999999), 2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x;
    int cell;
  } cases[] = {{-1, 0}, {nan, 0}, {0, 0}, {0.99999, 9}, {1, 9}, {1e300, 9}, {0.55, 5}};
  for (const Case &c : cases) EXPECT_EQ(frame.coordinate(1, c.x), c.cell) << c.x;
  const int too_many[3] = {1 << 16, 1 << 16, 1};
  EXPECT_FALSE(frame.lay(origin, per_unit, too_many));
  EXPECT_EQ(frame.n[1], 10);

  // A grid over the frame meets its cells in storage order, the last axis
  // fastest, whatever order the items came in.
  qv::bucket_grid<3, int, qv::grid_frame_single<3>> grid;
  ASSERT_TRUE(grid.reset(frame));
  const double points[][3] = {{0.15, 0.05, 0.05}, {0.05, 0.15, 0.05}, {0.05, 0.05, 0.15}, {0.2999999999, 0.05, 0.05}};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(grid.insert(i, points[i]));
  const double lo[3] = {0, 0, 0}, hi[3] = {0.35, 0.2, 0.2};
  std::vector<int> walked;
  grid.for_each_in_box(lo, hi, [&](int v) { return walked.push_back(v), true; });
  EXPECT_EQ(walked, (std::vector<int>{2, 1, 0, 3}));
  // The point is found in the cell float arithmetic gives it.
  int at_three = -1;
  const int three[3] = {3, 0, 0};
  grid.for_each_in_cell(grid.frame().index(three), [&](int v) { return at_three = v, true; });
  EXPECT_EQ(at_three, 3);
}

}  // namespace
