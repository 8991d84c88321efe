// The hybrid intersection tests: a table of the cases that matter, then
// random triangles and segments against the exact predicates of common/.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "common/predicates/robust_predicates.h"
#include "hybrid/kernel/geometry/hyb_predicates.h"

namespace {

using Tri = std::array<double, 9>;

const Tri kUnit = {0, 0, 0, 1, 0, 0, 0, 1, 0};
// In the plane x + y + z = 1 (slanted, so that a parallel copy's box
// still overlaps), and a smaller triangle inside it.
const Tri kSlanted = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const Tri kSlantedInner = {0.6, 0.2, 0.2, 0.2, 0.6, 0.2, 0.2, 0.2, 0.6};

Tri shifted(Tri t, double distance) {
  const double step = distance / std::sqrt(3.0);
  for (double &x : t) x += step;
  return t;
}

TEST(Predicates, SegmentAgainstTriangle) {
  struct Case {
    std::array<double, 3> from, to;
    int hit;
    std::array<double, 4> point;  // x, y, z, s
  };
  const Case cases[] = {
      {{0, 0, -1}, {0, 0, 1}, 1, {0, 0, 0, 0.5}},                   // through a vertex: the test is closed
      {{0.25, 0.25, -1}, {0.25, 0.25, 1}, 1, {0.25, 0.25, 0, 0.5}},  // inside
      {{0.2, 0.2, 1}, {0.2, 0.2, 3}, 1, {0.2, 0.2, 0, -0.5}},       // the line, not the segment
      {{-1, 0.2, 0}, {2, 0.2, 0}, 0, {0, 0, 0, 0}},                 // in the plane
      {{0.8, 0.8, -1}, {0.8, 0.8, 1}, 0, {0, 0, 0, 0}},             // past the hypotenuse
  };
  for (const Case &c : cases) {
    hyb_intersection out{};
    hyb_segment_triangle_intersection(&out, c.from.data(), c.from.data(), c.to.data(), kUnit.data(), kUnit.data() + 3,
                                      kUnit.data() + 6);
    EXPECT_EQ(out.hit, c.hit) << c.from[0] << " " << c.from[1];
    EXPECT_DOUBLE_EQ(out.x, c.point[0]);
    EXPECT_DOUBLE_EQ(out.y, c.point[1]);
    EXPECT_DOUBLE_EQ(out.z, c.point[2]);
    EXPECT_DOUBLE_EQ(out.s, c.point[3]);
  }
}

TEST(Predicates, TriangleAgainstTriangle) {
  const double s3 = std::sqrt(3.0);
  struct Case {
    const char *name;
    Tri a, b;
    int hit;
  };
  const Case cases[] = {
      {"parallel 1e-13 apart", kSlanted, shifted(kSlantedInner, 1e-13), 1},
      {"parallel 1e-9 apart", kSlanted, shifted(kSlantedInner, 1e-9), 0},
      {"six-pointed star", {0, 1, 0, -s3 / 2, -0.5, 0, s3 / 2, -0.5, 0}, {0, -1, 0, s3 / 2, 0.5, 0, -s3 / 2, 0.5, 0}, 1},
      {"coplanar, one inside", kUnit, {0.1, 0.1, 0, 0.2, 0.1, 0, 0.1, 0.2, 0}, 1},
      {"coplanar disjoint, boxes overlap", kUnit, {1, 1, 0, 0.6, 0.6, 0, 1, 0.2, 0}, 0},
      {"sharing an edge", kUnit, {1, 0, 0, 0, 1, 0, 1, 1, 0}, 1},
      {"sharing an edge, bent", kUnit, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1},
      {"touching at a vertex", kUnit, {1, 0, 0, 2, 0, 1, 2, 1, -1}, 1},
      {"piercing", kUnit, {0.2, 0.2, -1, 0.3, 0.2, 1, 0.2, 0.3, 1}, 1},
      {"plane cut outside", kUnit, {2, 2, -1, 3, 2, 1, 2, 3, 1}, 0},
      {"crossing lines, disjoint intervals", kUnit, {0.6, 0.6, -1, 0.6, 0.6, 1, 1.5, 1.5, 0}, 0},
      // One vertex of b on a's plane, the other two on either side.
      {"a vertex on the plane, the others straddling", {0, -1, 0, 0, 1, 0, 0, 1, 2},
       {-3, -3, 1, 3, -3, 1, 0, 3, 1}, 1},
  };
  for (const Case &c : cases) {
    hyb_intersection out{7, 1, 1, 1, 1};
    EXPECT_EQ(hyb_triangle_triangle_intersection(&out, c.a.data(), c.b.data()), c.hit) << c.name;
    EXPECT_EQ(out.hit, c.hit) << c.name;
    EXPECT_EQ(out.x, 0.0);
    EXPECT_EQ(out.s, 0.0);
  }
  const Tri touching = {1, 0, 0, 2, 0, 0, 2, 1, 0};
  EXPECT_EQ(hyb_triangle_boxes_overlap(kUnit.data(), touching.data()), 1);
  const Tri apart = {1.01, 0, 0, 2, 0, 0, 2, 1, 0};
  EXPECT_EQ(hyb_triangle_boxes_overlap(kUnit.data(), apart.data()), 0);
}

TEST(Predicates, PlaneIntervalZeroAndAxisRules) {
  const double v0[3] = {0, 0, 0}, v1[3] = {2, 0, 0}, v2[3] = {0, 4, 0};
  const double x_axis[3] = {1, 1, 0}, y_axis[3] = {0.5, -1, 1};
  struct Case {
    std::array<double, 3> d;
    const double *axis;
    double lo, hi;
  };
  // (1, -1, -1): vertex 0 alone, ends halfway along 0-1 and 0-2.
  // Two zeros: the non-zero vertex (2) is alone: the ends are vertices 0 and 1.
  // Three zeros: vertex 1, its neighbours' projections divided 0/0.
  const Case cases[] = {
      {{1, -1, -1}, x_axis, 1, 0},
      {{1, -1, -1}, y_axis, 0, 2},
      {{0, 0, 1}, x_axis, 0, 2},
      {{2, 1, -1}, y_axis, 8.0 / 3, 2},  // y and z tie: y
      // One zero with the others straddling: from vertex 0 to edge 1-2.
      {{0, 1, -1}, x_axis, 1, 0},
      {{0, 1, 1}, x_axis, 0, 0},  // the others on one side: vertex 0 alone
  };
  for (const Case &c : cases) {
    double out[2];
    hyb_triangle_plane_interval(c.axis, c.d.data(), out, v0, v1, v2);
    EXPECT_DOUBLE_EQ(out[0], c.lo);
    EXPECT_DOUBLE_EQ(out[1], c.hi);
  }
  double out[2];
  const double zero[3] = {0, 0, 0};
  hyb_triangle_plane_interval(x_axis, zero, out, v0, v1, v2);
  EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1])) << "vertex 1 alone with no distance to divide";
}

TEST(Predicates, RandomTrianglesAgreeWithTheExactTests) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> u(0, 1);
  int hits = 0, segment_hits = 0;
  for (int n = 0; n < 20000; ++n) {
    Tri a, b;
    for (double &x : a) x = u(rng);
    for (double &x : b) x = u(rng);
    const double *ta[3] = {a.data(), a.data() + 3, a.data() + 6}, *tb[3] = {b.data(), b.data() + 3, b.data() + 6};
    hyb_intersection out{};
    const int got = hyb_triangle_triangle_intersection(&out, a.data(), b.data());
    const bool exact = qv::triangles_meet(ta, tb);
    ASSERT_EQ(got, exact ? 1 : 0) << "pair " << n;
    hits += got;
    // The segment from b's first point to its second, inside its range (0, 1).
    hyb_segment_triangle_intersection(&out, b.data(), b.data(), b.data() + 3, ta[0], ta[1], ta[2]);
    const bool in_range = out.hit && out.s >= 0 && out.s <= 1;
    ASSERT_EQ(in_range, qv::segment_meets_triangle(b.data(), b.data() + 3, ta[0], ta[1], ta[2])) << "segment " << n;
    if (in_range) {
      const double *p = b.data(), *q = b.data() + 3;
      for (int i = 0; i < 3; ++i) EXPECT_NEAR((&out.x)[i], p[i] + out.s * (q[i] - p[i]), 1e-12);
      ++segment_hits;
    }
  }
  EXPECT_GT(hits, 1000);
  EXPECT_GT(segment_hits, 500);
}

// The box as twelve triangles: a triangle meets the closed box when it
// meets its boundary or lies inside it.
bool meets_box_exactly(const Tri &t, const double lo[3], const double hi[3]) {
  bool inside = true;
  for (int a = 0; a < 3; ++a) inside = inside && t[a] >= lo[a] && t[a] <= hi[a];
  if (inside) return true;
  double c[8][3];
  for (int m = 0; m < 8; ++m)
    for (int a = 0; a < 3; ++a) c[m][a] = (m >> a) & 1 ? hi[a] : lo[a];
  const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  const double *tt[3] = {t.data(), t.data() + 3, t.data() + 6};
  for (const auto &f : faces) {
    const double *u[3] = {c[f[0]], c[f[1]], c[f[2]]}, *v[3] = {c[f[0]], c[f[2]], c[f[3]]};
    if (qv::triangles_meet(tt, u) || qv::triangles_meet(tt, v)) return true;
  }
  return false;
}

TEST(Predicates, TriangleAgainstBox) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  struct Case {
    Tri t;
    int meets;
  } cases[] = {
      {{0.2, 0.2, 0.5, 0.4, 0.2, 0.5, 0.2, 0.4, 0.5}, 1},    // inside
      {{-5, -5, 0.5, 5, -5, 0.5, 0, 5, 0.5}, 1},              // cuts it with no corner inside
      {{2, 0, 0, 3, 0, 0, 2, 1, 0}, 0},                       // beside it on x
      // Its box holds the cube's corner, its edge passes beyond it: only
      // an edge-by-axis product separates them.
      {{2.2, 0, 0.5, 0, 2.2, 0.5, 2.2, 2.2, 0.5}, 0},
      {{1.8, 0, 0.5, 0, 1.8, 0.5, 1.8, 1.8, 0.5}, 1},
      // Its plane passes beside the corner (1, 1, 1), its box holds it.
      {{3.2, 0, 0, 0, 3.2, 0, 0, 0, 3.2}, 0},
      {{2.8, 0, 0, 0, 2.8, 0, 0, 0, 2.8}, 1},
      {{1, 0, 0, 1, 1, 0, 1, 0, 1}, 1},  // on a face: touching counts
  };
  for (const Case &c : cases) {
    EXPECT_EQ(hyb_triangle_meets_box(c.t.data(), lo, hi), c.meets) << c.t[0] << " " << c.t[1];
    EXPECT_EQ(meets_box_exactly(c.t, lo, hi), c.meets != 0);
  }
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-1, 2), s(0.01, 0.6);
  int met = 0;
  for (int n = 0; n < 20000; ++n) {
    Tri t;
    for (double &x : t) x = u(rng);
    double blo[3], bhi[3];
    for (int a = 0; a < 3; ++a) blo[a] = u(rng), bhi[a] = blo[a] + s(rng);
    const bool exact = meets_box_exactly(t, blo, bhi);
    ASSERT_EQ(hyb_triangle_meets_box(t.data(), blo, bhi), exact ? 1 : 0) << "case " << n;
    met += exact;
  }
  EXPECT_GT(met, 500);
  EXPECT_LT(met, 19500);
}

}  // namespace
