/*
 * Checks the point, segment and vector predicates of the triangle kernel against values that can
 * be worked out by hand. Most tests start from a fixture holding one unit right triangle and one
 * flat triangle, and run a table of inputs through a predicate. The projection calls take a bound
 * in the distance argument and replace it by the distance found. The walk test instead repeats its
 * call on a grid, each call resuming from the triangle the last one reached.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cleaner/tests/kit/fixtures.h"

using namespace cln_test;

namespace {

// T = (V0, V1, V2) = ((0,0,0), (1,0,0), (0,1,0)), its normal +z stored.
struct Unit : ::testing::Test {
  Stl_Maillage mesh;
  Stl_Triangle *t = nullptr;
  void SetUp() override {
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}}, {{1, 2, 3}, {1, 4, 5}});
    t = real_triangles(mesh)[0];
    cln_tri_update_normal(Stl_Triedge(t, 0));
  }
  Stl_Triangle *flat() { return real_triangles(mesh)[1]; }  // three collinear points
};

// The codes name the nearest feature: -1 the inside, 0 to 2 an edge, 3 + e the origin of edge e.
// Edge 0 starts at V1, hence 3 beyond V1 and 4 beyond V2.
TEST_F(Unit, ProjectionTable) {
  struct row {
    const char *what;
    point3 p;
    double bound;
    bool degenerate;
    int result, code;
    double distance;
    point3 closest;
  };
  const double r2 = std::sqrt(0.5);
  const row rows[] = {
      {"inside, on the plane, bound 0", {0.2, 0.2, 0}, 0, false, -1, -1, 0, {0.2, 0.2, 0}},
      {"inside, above", {0.2, 0.3, 2}, 5, false, -1, -1, 2, {0.2, 0.3, 0}},
      {"farther from the plane than the bound", {0.2, 0.2, 1}, 0.5, false, 0, 99, 0.5, {9, 9, 9}},
      {"beyond V1 on the line of edge 0", {1.5, -0.5, 0}, 10, false, -1, 3, r2, {1, 0, 0}},
      {"outside edge 2", {0.5, -0.3, 0}, 10, false, -1, 2, 0.3, {0.5, 0, 0}},
      {"beyond V2", {-0.5, 1.5, 0}, 10, false, -1, 4, r2, {0, 1, 0}},
      {"degenerate triangle: its edges", {1.5, 0.5, 0}, 10, true, -1, 0, 0.5, {1.5, 0, 0}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    // The 9s and 99 are sentinels: the row beyond its bound expects them back, so a refused
    // projection must leave the outputs and the bound as they were.
    double d = r.bound, closest[3] = {9, 9, 9}, normal[3] = {0, 0, 0};
    int code = 99;
    const Stl_Triangle *target = r.degenerate ? flat() : t;
    EXPECT_EQ(cln_project_point_on_triangle(target, r.p.data(), &d, closest, normal, &code), r.result);
    EXPECT_EQ(code, r.code);
    EXPECT_NEAR(d, r.distance, 1e-7);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(closest[k], r.closest[k], 1e-7);
    double d2 = r.bound, closest2[3] = {9, 9, 9};
    int code2 = 99;
    EXPECT_EQ(cln_project_point_on_triangle_near(target, r.p.data(), &d2, closest2, &code2), r.result);
    EXPECT_EQ(code2, code);
    EXPECT_EQ(d2, d);
  }
  double d = 1e20;
  // Value-initialised, so its vertices are null: the projection has to answer 0 and keep the
  // bound.
  Stl_Triangle ghost{};
  const double p[3] = {0, 0, 0};
  EXPECT_EQ(cln_project_point_on_triangle(&ghost, p, &d, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(d, 1e20);
}

TEST_F(Unit, ToleranceVariant) {
  struct row {
    const char *what;
    point3 p;
    double bound;
    int result, code;
  };
  // With tolerance 0.1, a point 0.05 inside edge 2 gets the edge's code, not -1. The last two rows
  // share a point about 0.051 from V0: bound 1 accepts the vertex, bound 0.03 does not, and here a
  // refusal does write a code.
  const row rows[] = {
      {"inside but within tolerance of edge 2", {0.5, 0.05, 0}, 1, -1, 2},
      {"deep inside", {0.3, 0.3, 0}, 1, -1, -1},
      {"near V0 along edge 1, V0 closer than the bound", {0.05, -0.01, 0}, 1, -1, 5},
      {"near an edge end, no vertex closer than the bound", {0.05, -0.01, 0}, 0.03, 0, -12},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    double d = r.bound, closest[3];
    int code = 99;
    EXPECT_EQ(cln_project_point_on_triangle_tol(t, r.p.data(), &d, closest, &code, 0.1), r.result);
    EXPECT_EQ(code, r.code);
  }
}

TEST(Walk, ReachesTheNearestTriangleOfAGrid) {
  Stl_Maillage mesh;
  grid(mesh, 100);
  mesh.refreshAllNormals();
  const double p[3] = {87.3, 42.6, 0.5}, up[3] = {0, 0, 1};
  Stl_Triedge at(real_triangles(mesh)[0], 0);
  // previous starts above d so that the first call runs; the loop then stops at the first call
  // that brings no improvement.
  double d = 1e20, previous = 2e20;
  int code = 0;
  // Each call makes at most 10 moves and always answers the best triangle seen.
  for (int call = 0; call < 100 && d < previous; ++call) {
    previous = d;
    d = cln_walk_to_nearest_triangle(at, p, up, nullptr, &code, 0.5);
    EXPECT_LE(d, previous);
  }
  EXPECT_NEAR(d, 0.5, 1e-6);
  EXPECT_EQ(code, -1);
  double closest[3];
  // The bound must be opened again: with the walk's own distance left in d, a rounding difference
  // could refuse the very triangle it found.
  d = 1e20;
  ASSERT_EQ(cln_project_point_on_triangle(at.triangle, p, &d, closest, nullptr, &code), -1);
  EXPECT_NEAR(closest[0], 87.3, 1e-5);
  EXPECT_NEAR(closest[1], 42.6, 1e-5);
  // A direction no normal follows: nothing qualifies, the start stays best.
  const double side[3] = {1, 0, 0};
  Stl_Triedge start(real_triangles(mesh)[0], 0);
  cln_walk_to_nearest_triangle(start, p, side, nullptr, &code, 0.5);
  EXPECT_EQ(start.triangle, real_triangles(mesh)[0]);
}

TEST_F(Unit, SegmentsAgainstTheTriangle) {
  const Stl_Triedge te(t, 0);
  struct row {
    const char *what;
    point3 a, b;
    int crosses;
  };
  // The guard compares the height change with the length: over a length of about 1, 1e-7 counts as
  // parallel and 1e-5 as a crossing.
  const row rows[] = {
      {"through the face", {0.2, 0.2, -1}, {0.2, 0.2, 1}, -1},
      {"through a point of edge 2", {0.5, 0, -1}, {0.5, 0, 1}, -1},
      {"beside the triangle", {1, 1, -1}, {1, 1, 1}, 0},
      {"one side only", {0.2, 0.2, 0.5}, {0.2, 0.2, 1}, 0},
      {"in the plane", {0.2, 0.2, 0}, {0.3, 0.2, 0}, 0},
      {"crossing within 1e-6 of its length of parallel", {0.2, 0.2, -5e-8}, {1.2, 0.2, 5e-8}, 0},
      {"crossing just above the guard", {0.2, 0.2, -5e-6}, {1.2, 0.2, 5e-6}, -1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(cln_segment_crosses_triangle(te, r.a.data(), r.b.data()), r.crosses);
  }
  // x + y grows from 0.4 to 6 and reaches edge 0 at 1, a fraction 0.6 / 5.6 of the way, while z
  // rises by 2. The 7 in the point tested below shows that height along the normal is ignored.
  const double a[3] = {0.2, 0.2, 1}, b[3] = {3, 3, 3}, in[3] = {0.1, 0.1, 7}, out[3] = {1, 1, 0};
  EXPECT_NEAR(cln_segment_triangle_max_height(te, a, b), 1 + 0.6 / 5.6 * 2, 1e-6);  // where it leaves over edge 0
  EXPECT_TRUE(cln_point_in_triangle_by_normal(t, in));
  EXPECT_FALSE(cln_point_in_triangle_by_normal(t, out));
  EXPECT_DOUBLE_EQ(cln_tri_double_area(t), 1);
}

TEST_F(Unit, DistancesToEdges) {
  const Stl_Triedge edge2(t, 2);  // V0 -> V1
  // The distance is to the segment, so to its end V1: sqrt(2² + 1²). The foot and s still describe
  // the unbounded line, at x = 3.
  const double beyond[3] = {3, 1, 0};
  Stl_Point foot{};
  double s = 0;
  EXPECT_NEAR(cln_point_segment_distance(edge2, beyond, &foot, &s), std::sqrt(5.0), 1e-12);
  EXPECT_DOUBLE_EQ(s, 3);  // not clamped
  EXPECT_FLOAT_EQ(foot.x, 3);
  Stl_Point q{};
  q.x = 0.5, q.y = -2;
  EXPECT_NEAR(cln_point_edge_distance(edge2, q), 2, 1e-7);
  q.x = -3, q.y = 4;
  EXPECT_NEAR(cln_point_edge_distance(edge2, q), 5, 1e-6);
  // The line of edge 2 against a line above it, crossing at right angles.
  Stl_Point c{}, d{};
  c.x = 0.5, c.y = -1, c.z = 2, d.x = 0.5, d.y = 1, d.z = 2;
  Stl_Point *other[3] = {nullptr, &c, &d};  // edge 0 runs from vertex 1 to vertex 2
  EXPECT_NEAR(cln_edge_line_distance(edge2, other, 0), 2, 1e-7);
  // other points at c and d, so this moves the line too. Parallel directions have a zero cross
  // product, which leaves no common perpendicular to divide by.
  c.x = 0, c.y = 3, c.z = 0, d.x = 1, d.y = 3, d.z = 0;  // parallel: from an end point
  EXPECT_NEAR(cln_edge_line_distance(edge2, other, 0), 3, 1e-7);
}

// Dividing by a zero length would give NaN, which the comparison with 0 would catch.
TEST(Vector, NormalizeGuardsTheZeroVector) {
  double zero[3] = {0, 0, 0}, v[3] = {3, 4, 0};
  EXPECT_EQ(cln_vec_normalize(zero), 0);
  for (double x : zero) EXPECT_EQ(x, 0);
  EXPECT_DOUBLE_EQ(cln_vec_normalize(v), 5);
  EXPECT_DOUBLE_EQ(v[0], 0.6);
}

}  // namespace
