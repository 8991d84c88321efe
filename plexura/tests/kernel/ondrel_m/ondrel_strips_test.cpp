// The direct-curve mode on hand-made 3D curves: straight parallel lines
// joined by rows of triangles, checked by their areas and orientation.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

struct Strips : ondrel_test::OndrelCore {
  // Curve i (from 1) runs along x from 0 to `length` at y = i - 1 with the given point count.
  void lines(const std::vector<int> &counts, double length = 4) {
    make_patches({0});
    xos_glo_block &g = w->xos_glo;
    g.C3D = qv::alloc_array<xos_patch>(1);
    pxr_alloc_curve_table(w, g.C3D, static_cast<int>(counts.size()));
    int next = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      xos_curve &c = g.C3D->TC[i + 1];
      c.n = counts[i];
      c.xyz = qv::alloc_array<double>(3 * c.n);
      c.s3d = qv::alloc_array<double>(c.n + 1);
      c.iglopc = qv::alloc_array<std::int32_t>(c.n + 1);
      for (int k = 1; k <= c.n; ++k) {
        const double x = length * (k - 1) / (c.n - 1);
        c.xyz[3 * k - 3] = x, c.xyz[3 * k - 2] = static_cast<double>(i);
        c.s3d[k] = x;
        c.iglopc[k] = ++next;
      }
    }
  }
  // The signed area in the plane z = 0 of strip triangle t of patch is.
  double area(int is, int t) const {
    const xos_glo_block &g = w->xos_glo;
    const xos_patch &r = g.TC2D[is];
    const xos_curve &A = g.C3D->TC[r.TC[1].iedge], &B = g.C3D->TC[r.TC[2].iedge];
    auto xy = [&](int v) { return v <= A.n ? A.xyz + 3 * (v - 1) : B.xyz + 3 * (v - A.n - 1); };
    const std::int32_t *f = r.ms2d.F + 3 * t;
    const double *p = xy(f[0]), *q = xy(f[1]), *o = xy(f[2]);
    return ((q[0] - p[0]) * (o[1] - p[1]) - (q[1] - p[1]) * (o[0] - p[0])) / 2;
  }
};

// Curves of 5 and 3 points: 6 triangles, one way round, covering the strip.
TEST_F(Strips, RowOfTrianglesBetweenTwoCurves) {
  for (int rule : {1, 2}) {
    SCOPED_TRACE(rule);
    lines({5, 3});
    w->xos.direct_curve = rule;
    pxr_mesh_strip_between_curves(w, 1, 2);
    ASSERT_EQ(status(), 0) << w->error.text;
    ASSERT_EQ(w->xos_glo.ns, 2);
    const xos_patch &r = w->xos_glo.TC2D[2];
    ASSERT_EQ(r.ms2d.jmax_F, 6);
    double total = 0;
    for (int t = 0; t < 6; ++t) {
      EXPECT_GT(area(2, t), 0) << t;
      total += area(2, t);
    }
    EXPECT_NEAR(total, 4.0, 1e-12);
    // The walk alternates: no run of more than two triangles on one curve.
    const std::vector<int> f(r.ms2d.F, r.ms2d.F + 18);
    EXPECT_EQ(f, (std::vector<int>{1, 7, 6, 1, 2, 7, 2, 3, 7, 3, 8, 7, 3, 4, 8, 4, 5, 8}));
    pxr_drop_strips(w, 1);
    TearDown();
    SetUp();
  }
  lines({5, 3});
  w->xos.direct_curve = 7;
  pxr_mesh_strip_between_curves(w, 1, 2);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "direct_curve 7\n");
}

// The mode's step: the curves and four strips written, no patch meshed.
TEST_F(Strips, DirectCurveStepWritesTheCurvesAndTheStrips) {
  lines({5, 3, 4, 2, 6});
  w->xos.direct_curve = 1;
  pxr_direct_curve_step(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(w->xos_glo.ns, 1);  // the strips were only for the dump
  const std::string curves = xoshare_test::read_text("mc3d.mesh");
  EXPECT_NE(curves.find("Vertices\n20\n"), std::string::npos);
  EXPECT_NE(curves.find("Edges\n15\n"), std::string::npos);
  const std::string strips = xoshare_test::read_text("ms3d.mesh");
  // (5 + 3 - 2) + (3 + 4 - 2) + (4 + 2 - 2) + (2 + 6 - 2) triangles.
  EXPECT_NE(strips.find("Triangles\n21\n"), std::string::npos) << strips;
  EXPECT_NE(strips.find("1 7 6 1\n"), std::string::npos) << strips;
  EXPECT_EQ(w->xos_glo.TC2D[2].ms2d.F, nullptr);

  TearDown();
  SetUp();
  lines({5, 3, 4, 2});
  w->xos.direct_curve = 1;
  pxr_direct_curve_step(w);
  EXPECT_EQ(status(), 4);
}

}  // namespace
