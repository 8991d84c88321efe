// Coincident inner edges of two patch meshes split with the edges around
// them, the curves cut at the new points.

#include <array>
#include <cmath>
#include <set>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

void plane_point(xow *, int, const double uv[2], double xyz[3]) { xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0; }

using ondrel_test::filled;

struct Coincident : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    w->xos_glo.eval.face_point = plane_point;
    w->xo2d.verb = 10;
  }
  // Patch is: the square of boundary points g[0..3] (counter-clockwise from
  // (0,0)) cut by its diagonal from g[0] to g[2].
  void square(int is, std::array<int, 4> g, const char *element = "p1") {
    xos_patch &r = w->xos_glo.TC2D[is];
    xo_ms &m = r.ms2d;
    std::snprintf(m.element, sizeof m.element, "%s", element);
    m.P = filled<double>({0, 0, 1, 0, 1, 1, 0, 1, -1, -1, 2, -1, 2, 2, -1, 2});
    m.jmax_P = 8;
    m.F = filled<std::int32_t>({1, 2, 3, 1, 3, 4});
    m.FRef = filled<std::int32_t>({0, 1, 1});
    m.jmax_F = 2;
    m.nsubdomains = 1;
    r.iglops = filled<std::int32_t>({0, g[0], g[1], g[2], g[3], 0, 0, 0, 0});
    r.nbpoints = 4;
    r.refs = is;
  }
  // C3D curve k through the points p placed at xyz (x, y, 0).
  void curve(int k, std::vector<int> p, std::vector<std::array<double, 2>> at) {
    xos_curve &c = w->xos_glo.C3D->TC[k];
    c.n = static_cast<int>(p.size());
    c.refc = k;
    c.iglopc = qv::alloc_array<std::int32_t>(c.n + 1);
    c.s3d = qv::alloc_array<double>(c.n + 1);
    c.xyz = qv::alloc_array<double>(3 * c.n);
    for (int i = 1; i <= c.n; ++i) {
      c.iglopc[i] = p[i - 1];
      c.xyz[3 * i - 3] = at[i - 1][0], c.xyz[3 * i - 2] = at[i - 1][1];
      c.s3d[i] = i == 1 ? 0 : c.s3d[i - 1] + std::hypot(at[i - 1][0] - at[i - 2][0], at[i - 1][1] - at[i - 2][1]);
    }
  }
  // Two patches both holding the inner edge (1, 3): the squares 1-2-3-4
  // and 1-5-3-6 on four curves.
  void model(const char *element = "p1") {
    xos_glo_block &g = w->xos_glo;
    g.ns = 2;
    g.TC2D = qv::alloc_array<xos_patch>(3);
    square(1, {1, 2, 3, 4}, element);
    square(2, {1, 5, 3, 6}, element);
    pxr_alloc_curve_table(w, g.C3D, 4);
    curve(1, {1, 2, 3}, {{0, 0}, {1, 0}, {1, 1}});
    curve(2, {3, 4, 1}, {{1, 1}, {0, 1}, {0, 0}});
    curve(3, {1, 5, 3}, {{0, 0}, {0, 1}, {1, 1}});
    curve(4, {3, 6, 1}, {{1, 1}, {1, 0}, {0, 0}});
    g.C3D->npoints = 6;
    g.npoints = 6;
  }
};

TEST_F(Coincident, OneEdgeInTheFirstPassNoneInTheSecond) {
  model();
  repair_coincident(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_TRUE(said("-- iteration 1: 1 coincident edges\n")) << text();
  EXPECT_TRUE(said("-- iteration 2: 0 coincident edges\n")) << text();
  const xos_glo_block &g = w->xos_glo;
  // Every curve segment cut once: eight new curve points, then one new
  // interior point per patch on the split diagonal.
  EXPECT_EQ(g.C3D->npoints, 14);
  EXPECT_EQ(g.npoints, 16);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(g.C3D->TC[k].n, 5) << k;
  for (int is = 1; is <= 2; ++is) {
    SCOPED_TRACE(is);
    const xos_patch &r = g.TC2D[is];
    const xo_ms &m = r.ms2d;
    EXPECT_EQ(r.nbpoints, 8);
    EXPECT_EQ(m.jmax_P, 13);
    ASSERT_EQ(m.jmax_F, 8);
    // Triangles of positive area covering the unit square, all on distinct vertices.
    double area = 0;
    for (int t = 1; t <= 8; ++t) {
      const std::int32_t *f = m.F + 3 * (t - 1);
      const double *a = m.P + 2 * (f[0] - 1), *b = m.P + 2 * (f[1] - 1), *c = m.P + 2 * (f[2] - 1);
      const double s = ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
      EXPECT_GT(s, 0) << t;
      area += s;
      EXPECT_EQ(std::set<int>({r.iglops[f[0]], r.iglops[f[1]], r.iglops[f[2]]}).size(), 3u);
    }
    EXPECT_NEAR(area, 1, 1e-12);
    // The new boundary vertices are the cut points of the curves.
    std::set<int> curve_points;
    for (int k = 1; k <= 4; ++k)
      for (int i = 1; i <= 5; ++i) curve_points.insert(g.C3D->TC[k].iglopc[i]);
    for (int v = 1; v <= 8; ++v) EXPECT_TRUE(curve_points.count(r.iglops[v])) << v;
    EXPECT_GT(r.iglops[9], 14);  // the diagonal's middle: an interior point
  }
}

TEST_F(Coincident, QuadrilateralsAreLeftAloneAndNoRepairSaysSo) {
  model("q1.0");
  repair_coincident(w);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("repair_coincident: element type q1.0 (not p1) is ignored\n"));
  EXPECT_EQ(w->xos_glo.C3D->npoints, 6);
  TearDown();
  SetUp();
  // Patch 2 without its diagonal's twin: nothing coincides, nothing changes.
  model();
  std::int32_t *F = w->xos_glo.TC2D[2].ms2d.F;
  F[2] = 4, F[3] = 2, F[4] = 3, F[5] = 4;  // its other diagonal
  repair_coincident(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_TRUE(said("-- iteration 1: 0 coincident edges\n")) << text();
  EXPECT_EQ(w->xos_glo.C3D->npoints, 6);
  EXPECT_EQ(w->xos_glo.TC2D[1].ms2d.jmax_F, 2);
}

TEST_F(Coincident, APlaneTakesTheFirstSplit) {
  model();
  const double uv[12] = {0, 0, 1, 0, 0, 1, 0.5, 0, 0.5, 0.5, 0, 0.5};
  const int corners[3] = {1, 2, 3}, mids[3] = {4, 5, 6};
  EXPECT_EQ(pxr_best_four_split(w, 1, uv, corners, mids), 1);
}

}  // namespace
