// Search grids over the supports and curves, and the nearest-entity searches.

#include <cmath>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::filled;
using ondrel_test::OndrelCore;

// Hand-built patches with a support or curves small enough to check on paper are put through the
// grid builders, then the nearest-entity searches are compared with worked answers. Each test
// fills the patch table first, builds the grid from it and only then searches, since the searches
// run on the grid left in the shared workspace. Support and grid arrays hung on the table are
// released before the base teardown, and their pointers cleared so that nothing there refers to
// freed memory.
struct Grids : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
  }
  // Patch 1's P1 support: the unit square in z = 0 cut by its diagonal,
  // (u,v) = 2 (x,y).
  void square_support() {
    // Coordinates are stored from index 0, but patches and the vertex numbers in the triangles
    // count from 1.
    make_patches({0});
    xos_support &s = table[1].support;
    s.degree = 1;
    s.np = 4, s.nt = 2;
    s.xyz = filled<double>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    s.uv = filled<double>({0, 0, 2, 0, 2, 2, 0, 2});
    s.tt = filled<std::int32_t>({1, 2, 3, 1, 3, 4});
  }
  void TearDown() override {
    for (int is = 1; is <= ntable; ++is) {
      xos_support &s = table[is].support;
      quorvane_free(s.xyz), quorvane_free(s.uv), quorvane_free(s.tt);
      s = {};
      quorvane_free(table[is].grid_head), quorvane_free(table[is].grid_list);
      table[is].grid_head = table[is].grid_list = nullptr;
    }
    OndrelCore::TearDown();
  }
};

TEST_F(Grids, AFlatSetGetsOneLayerAndAPointOutsideStillFindsItsTriangle) {
  square_support();
  build_support_grid(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  const auto &G = w->xos_glo.support_grid;
  EXPECT_EQ(G.cells[0], 64);
  EXPECT_EQ(G.cells[1], 64);
  EXPECT_EQ(G.cells[2], 1);
  // P lies over the triangle below the diagonal, so it projects to (0.9, 0.2, 0): (u,v) is doubled
  // to (1.8, 0.4) and the squared distance is 0.5 * 0.5.
  const double P[3] = {0.9, 0.2, 0.5};
  int is = 0;
  double uv[2], d2 = 0;
  find_nearest_surface(w, P, &is, uv, &d2);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(is, 1);
  EXPECT_NEAR(uv[0], 1.8, 1e-12);
  EXPECT_NEAR(uv[1], 0.4, 1e-12);
  EXPECT_NEAR(d2, 0.25, 1e-12);
  const double outside[3] = {1.5, -0.2, 0.1};
  find_nearest_surface(w, outside, &is, uv, &d2);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_NEAR(uv[0], 2, 1e-12);  // the corner (1, 0)
  EXPECT_NEAR(uv[1], 0, 1e-12);
  EXPECT_NEAR(d2, 0.25 + 0.04 + 0.01, 1e-12);
  EXPECT_GT(table[1].support.tt[0], 0);  // the marks are gone
  // Far away the layers to scan outgrow the stacks (50,000 cells: level 46).
  const double far[3] = {5, -3, 2};
  find_nearest_surface(w, far, &is, uv, &d2);
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.text, "set_cube_layer: level 46 is too high\n");
  // The first vertex number must be positive again after a failed search too, or the support would
  // stay altered for later users.
  EXPECT_GT(table[1].support.tt[0], 0);
}

TEST_F(Grids, APointSetOfNoExtentGetsOneCell) {
  make_patches({0});
  xos_support &s = table[1].support;
  s.np = 3, s.nt = 1;
  // All three vertices coincide, so the extent is zero on each axis and cannot be divided into
  // steps.
  s.xyz = filled<double>({2, 2, 2, 2, 2, 2, 2, 2, 2});
  s.uv = filled<double>({0, 0, 0, 0, 0, 0});
  s.tt = filled<std::int32_t>({1, 2, 3});
  build_support_grid(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  const auto &G = w->xos_glo.support_grid;
  EXPECT_EQ(G.cells[0] * G.cells[1] * G.cells[2], 1);
  EXPECT_EQ(w->xos_glo.support_grid_head[1], 1);
}

TEST_F(Grids, CurvesAreFoundInSpaceAndListedInTheirPlanes) {
  make_patches({1});
  set_points(1, 1, {0, 0, 1, 0, 2, 0}, {0, 0, 0, 1, 0, 0, 2, 0, 0});
  // Parameters count from 1, hence the leading filler; the points x = 0, 1, 2 have t = 0, 0.5, 1.
  table[1].TC[1].t = filled<double>({0, 0, 0.5, 1});
  table[1].umax = 2, table[1].vmax = 1;
  w->xos_glo.bbmax[0] = 2, w->xos_glo.bbmax[1] = 1, w->xos_glo.bbmax[2] = 1;
  build_smo3d_grid(w);
  // Halfway along the second segment, t = 0.5 + 0.5 * 0.5 = 0.75, and the squared distance is 0.3
  // * 0.3.
  const double P[3] = {1.5, 0.3, 0};
  int is = 0, ic = 0;
  double t = 0, d2 = 0;
  find_nearest_curve(w, P, &is, &ic, &t, &d2);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(ic, 1);
  EXPECT_NEAR(t, 0.75, 1e-12);
  EXPECT_NEAR(d2, 0.09, 1e-12);
  build_smo2d_grid(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(table[1].grid_nu, 64);
  // With a step of 2.4 / 64 = 0.0375, 1.2 / 0.0375 = 32, and one more makes 33.
  EXPECT_EQ(table[1].grid_nv, 33);  // trunc(1.2 / delta) + 1 on the shorter axis
  const int n = table[1].grid_nu * table[1].grid_nv;
  EXPECT_GE(table[1].grid_head[n], 2);
}

TEST(TriangleProjection, AFlatTriangleProjectsOnItsSidesBCFirst) {
  // Collinear corners leave no normal to project along. B is the nearest point; reaching it
  // through side AC would give weights 0.5, 0, 0.5 instead.
  const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0}, C[3] = {2, 0, 0}, P[3] = {1, 1, 0};
  double d2 = 0, w[3];
  pxr_project_point_triangle_3d(P, A, B, C, &d2, w);
  EXPECT_DOUBLE_EQ(d2, 1);
  EXPECT_DOUBLE_EQ(w[0], 0);  // side BC, at B
  EXPECT_DOUBLE_EQ(w[1], 1);
}

TEST_F(Grids, ACurveFoundFromTwoPointsAndTheEndAtTheFirst) {
  // Patch 1: curve 1 from point 1 (origin) along x, curve 2 from point 1
  // along y to point 3; patch 2: curve 1 from point 3 along z.
  make_patches({2, 1});
  set_points(1, 1, {0, 0, 1, 0, 2, 0}, {0, 0, 0, 1, 0, 0, 2, 0, 0});
  set_points(1, 2, {0, 0, 0, 1, 0, 2}, {0, 0, 0, 0, 1, 0, 0, 2, 0});
  set_points(2, 1, {0, 0, 0, 1}, {0, 2, 0, 0, 2, 2});
  // Global end numbers tie the curves together: point 3 ends curve 2 of patch 1 and starts patch
  // 2's curve, so a search from it can change patch.
  const int ends[3][2] = {{1, 2}, {1, 3}, {3, 4}};
  xos_curve *curves[3] = {&table[1].TC[1], &table[1].TC[2], &table[2].TC[1]};
  for (int k = 0; k < 3; ++k) {
    xos_curve &c = *curves[k];
    c.iglope[0] = ends[k][0], c.iglope[1] = ends[k][1];
    c.s3d = qv::alloc_array<double>(c.n + 1);
    for (int j = 1; j <= c.n; ++j) c.s3d[j] = j - 1.0;
  }
  struct Case {
    double P[3], Q[3];
    int is, ic, side;
  };
  // P only selects the shared end and Q the curve leaving it: in the first case P lies on curve 1,
  // yet Q is nearer curve 2. The side is 1 when that end is the curve's first, -1 when it is the
  // second.
  for (const Case &c : {Case{{0.1, 0, 0}, {0.05, 1, 0}, 1, 2, 1},      // from the origin up curve 2
                        Case{{0.1, 0, 0}, {1.5, 0.1, 0}, 1, 1, 1},     // from the origin along curve 1
                        Case{{0, 1.9, 0}, {0, 1, 0.01}, 1, 2, -1},     // from point 3 down curve 2
                        Case{{0, 1.9, 0.1}, {0, 2, 1.5}, 2, 1, 1}}) {  // from point 3 up patch 2's curve
    int is = 0, ic = 0, side = 0;
    pxr_oriented_curve_from_points(w, c.P, c.Q, &is, &ic, &side);
    EXPECT_EQ(is, c.is);
    EXPECT_EQ(ic, c.ic);
    EXPECT_EQ(side, c.side);
  }
}

}  // namespace
