// The older core's pass on hand-built tables: the discretisation of a 3D
// curve by its inverse-size integral, the degenerate-element examination,
// the counts of the final mesh, and the refusals of the pass's settings.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

struct Discretize : ondrel_test::OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    ASSERT_EQ(status(), 0);
    w->xos.hphy_flag = 1, w->xos.hphydef = 1, w->xos.hgeo_flag = 0;
  }
  // One patch whose one curve runs straight over `length` with ends a and
  // b (the same for a closed curve); sizes at the ends `end_size`.
  xos_curve &curve(double length, int a, int b, double end_size = 1) {
    make_patches({1});
    xos_glo_block &g = w->xos_glo;
    xos_curve &c = table[1].TC[1];
    c.n = 2;
    c.t = qv::alloc_array<double>(3);
    c.s3d = qv::alloc_array<double>(3);
    c.t[1] = 0, c.t[2] = length;
    c.s3d[1] = 0, c.s3d[2] = length;
    c.refc = 1, c.iglope[0] = a, c.iglope[1] = b, c.sens = 1, c.iedge = 1;
    g.carte_extrem = qv::alloc_array<double>(3);
    g.carte_extrem[1] = g.carte_extrem[2] = end_size;
    pxr_alloc_curve_table(w, g.C3D, 1);
    return c;
  }
  const xos_curve &result() const { return w->xos_glo.C3D->TC[1]; }
};

TEST_F(Discretize, EdgeCountsOfTheRule) {
  struct row {
    const char *element;
    double length;
    bool closed, null, edgesizemax;
    int points;
    int degree = 0;
  };
  const row rows[] = {
      {"p1", 10, false, false, false, 11},  // L = 10: ten edges
      {"p1", 10, false, false, true, 12},   // edgesizemax set: trunc(L) + 1
      {"p1", 0.4, true, false, false, 4},   // closed: at least three edges
      {"p1", 0.4, true, true, false, 2},    // closed and null: one
      {"q2.1", 3, false, false, false, 13},
      {"q1.1", 3, false, false, false, 7},
      {"p1", 0.3, false, false, false, 2},     // below one: a single edge
      {"p1", 0.3, false, false, false, 3, 1},  // degree 1: at least two
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.element) + " " + std::to_string(r.length));
    std::snprintf(w->xos.element, sizeof w->xos.element, "%s", r.element);
    w->xos.edgesizemax = r.edgesizemax ? 100 : 1e38;
    xos_curve &c = curve(r.length, 1, r.closed ? 1 : 2);
    if (r.null) c.sens = 0;
    w->xos_glo.C3D->TC[1].degree = r.degree;
    discretize1(w, 1, 1);
    ASSERT_EQ(status(), 0) << w->error.text;
    const xos_curve &C = result();
    EXPECT_EQ(C.n, r.points);
    EXPECT_EQ(C.s3d[1], 0);
    EXPECT_NEAR(C.s3d[C.n], r.null ? 0 : r.length, 1e-12);
    for (int k = 2; k <= C.n; ++k) EXPECT_GT(C.s3d[k], C.s3d[k - 1] - 1e-15) << k;
    if (!std::strcmp(r.element, "p1") && r.length == 10 && !r.edgesizemax) {
      for (int k = 1; k <= C.n; ++k) EXPECT_NEAR(C.s3d[k], k - 1, 1e-9);
    }
    if (!std::strcmp(r.element, "q2.1")) {  // mid-edge points halfway in arc length
      for (int k = 2; k < C.n; k += 2) EXPECT_NEAR(C.s3d[k], (C.s3d[k - 1] + C.s3d[k + 1]) / 2, 1e-12);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(Discretize, UnknownElementAndUnusableSizesAreDataErrors) {
  std::snprintf(w->xos.element, sizeof w->xos.element, "t4");
  curve(10, 1, 2);
  discretize1(w, 1, 1);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "discretize1: element t4\n");
  // A size of zero or NaN would halve the integral without end.
  for (double h : {0.0, std::nan("")}) {
    TearDown();
    SetUp();
    curve(10, 1, 2, h);
    discretize1(w, 1, 1);
    EXPECT_EQ(status(), 4) << h;
  }
}

// A periodic member of length 10.5 copies a reference of length 10 with
// points at 0, 4 and 10: scaled by 1.05, reversed for -1, said beyond the
// tolerance 0.1; a reference of length 0 is refused.
TEST_F(Discretize, PeriodicCopyScalesTheReferencesPoints) {
  struct row {
    int orientation;
    double tolerance;
    std::vector<double> s3d;
    bool warned;
  };
  const row rows[] = {{1, 0.1, {0, 4.2, 10.5}, true}, {-1, 0.1, {0, 6.3, 10.5}, true}, {1, 1, {0, 4.2, 10.5}, false}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.orientation);
    curve(10.5, 1, 2);
    xos_glo_block &g = w->xos_glo;
    pxr_free_patch_record(w, g.C3D);
    pxr_alloc_curve_table(w, g.C3D, 2);
    xos_curve &R = g.C3D->TC[2];
    R.n = 3;
    R.s3d = ondrel_test::filled<double>({0, 0, 4, 10});
    w->periodic_tolerance = r.tolerance;
    copy_periodic_discretization(w, 1, 1, 2, r.orientation);
    ASSERT_EQ(status(), 0) << w->error.text;
    const xos_curve &C = result();
    ASSERT_EQ(C.n, 3);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(C.s3d[k], r.s3d[k - 1], 1e-12) << k;
    EXPECT_EQ(said("Warning : periodic edge sizes too different. Ratio : 1.050000\n"), r.warned) << text();
    R.s3d[3] = 0;  // no length to scale from
    copy_periodic_discretization(w, 1, 1, 2, 1);
    EXPECT_EQ(status(), 1);
    TearDown();
    SetUp();
  }
}

// A 3D curve whose first occurrence names another curve: the tables were
// not built for this discretisation.
TEST_F(Discretize, HeaderMismatchStopsTheBuild) {
  xos_curve &c = curve(10, 1, 2);
  c.refc = 2;
  xos_glo_block &g = w->xos_glo;
  g.ncurv_head = 1, g.ncurv_list = 1;
  g.curv_head = ondrel_test::filled<std::int32_t>({0, 1});
  g.curv_list = ondrel_test::filled<std::int32_t>({0, 1, 1});  // (next, patch, curve)
  create_mc3d(w);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "create_mc3d: bad call to discretize1 and setcurvemap (igloc 2 != 1/1)\n");
}

TEST_F(Discretize, RefinementSplitsAnEdgeTooLongForItsSizes) {
  xos_curve &c = curve(3, 1, 2);
  (void)c;
  w->xos.hphy_flag = 2;  // not uniform: the refinement looks
  xos_curve &C = w->xos_glo.C3D->TC[1];
  C.n = 2;
  C.s3d = qv::alloc_array<double>(3);
  C.carte = qv::alloc_array<double>(3);
  C.s3d[1] = 0, C.s3d[2] = 3, C.carte[1] = C.carte[2] = 1;  // metric length 3 > 2.05
  w->xos.hphymax = 1;
  refine_mc3d_curve(w, 1, 1);
  ASSERT_EQ(status(), 0) << w->error.text;
  ASSERT_EQ(C.n, 3);
  EXPECT_DOUBLE_EQ(C.s3d[2], 1.5);
}

struct Numbering : ondrel_test::OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    make_patches({0});
    w->xos_glo.TC2D = qv::alloc_array<xos_patch>(2);
    pxr_alloc_curve_table(w, &w->xos_glo.TC2D[1], 0);
  }
  xo_ms &mesh(const std::vector<int> &quads, int vertices) {
    xo_ms &ms = w->xos_glo.TC2D[1].ms2d;
    ms.jmax_P = vertices;
    ms.jmax_F = static_cast<int>(quads.size() / 4);
    ms.F = qv::alloc_array<std::int32_t>(quads.size());
    ms.FRef = qv::alloc_array<std::int32_t>(ms.jmax_F + 1);
    for (std::size_t k = 0; k < quads.size(); ++k) ms.F[k] = quads[k];
    for (int t = 1; t <= ms.jmax_F; ++t) ms.FRef[t] = 1;
    ms.nsubdomains = 1;
    return ms;
  }
};

TEST_F(Numbering, DegenerateElementsShareOneVertex) {
  mesh({1, 2, 3, 4, 1, 4, 5, 6, 1, 6, 7, 2, 1, 6, 7, 8}, 12);
  w->xos_glo.TC2D[1].nbpoints = 0;  // every neighbour inside the patch
  int out[4] = {}, kind[3] = {};
  pxr_check_degenerate_element(w, 1, 1, 2, 3, out, kind);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{1, 2, 4, 6}));
  EXPECT_EQ(std::vector<int>(kind, kind + 3), (std::vector<int>{1, 1, 1}));
  pxr_check_degenerate_element(w, 1, 1, 2, 4, out, kind);  // not a fan about one vertex
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "is 1 degelem 1 2 4\n");
}

TEST_F(Numbering, FewVerticesGetNoNumbersAndCountsFollowTheElementKind) {
  xos_patch &r = w->xos_glo.TC2D[1];
  mesh({}, 4);
  SetIglops(w, 1);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(r.iglops, nullptr);

  // Quadrilaterals in surface numbers: (5,5,7,9) a triangle, (5,6,7,8) a
  // quadrilateral, (5,5,7,7) nothing.
  free_ms(&r.ms2d);
  xo_ms &ms = mesh({1, 1, 2, 3, 1, 4, 2, 5, 1, 1, 2, 2}, 9);
  std::snprintf(ms.element, sizeof ms.element, "q1.0");
  r.iglops = qv::alloc_array<std::int32_t>(6);
  const int numbers[] = {0, 5, 7, 9, 6, 8};
  for (int k = 1; k <= 5; ++k) r.iglops[k] = numbers[k];
  w->xos_glo.npoints = 9;
  EXPECT_EQ(assign_xos_mesh_num(w), 0);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(w->xos_glo.counts.triangles, 1);
  EXPECT_EQ(w->xos_glo.counts.quadrilaterals, 1);
  std::snprintf(ms.element, sizeof ms.element, "t4");
  assign_xos_mesh_num(w);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "assign_xos_mesh_num: unknown element t4\n");
}

struct Pass : ondrel_test::OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
  }
};

TEST_F(Pass, SizeFlagsAndAnEmptyTableAreRefused) {
  struct row {
    int phy, geo;
    const char *text;
  };
  const row rows[] = {{0, 0, "generate_mesh: hphy_flag = hgeo_flag = 0\n"},
                      {1, 11, "generate_mesh: hphy_flag 1 != 0 and hgeo_flag 11 aniso\n"},
                      {1, 0, "init_mesh_cont: no surface must be meshed\n"}};
  for (const row &r : rows) {
    clear();
    w->xos.hphy_flag = r.phy, w->xos.hgeo_flag = r.geo;
    generate_mesh(w);
    EXPECT_EQ(status(), 4);
    EXPECT_STREQ(w->error.text, r.text);
    EXPECT_EQ(w->xos_glo.TC2D, nullptr);
  }
}

}  // namespace
