// The contour checks of the patches before meshing and the split of the
// edges they list in the 3D curves.

#include <cmath>
#include <string>
#include <vector>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

struct Contours : OndrelCore {
  struct Side {
    double a[2], b[2];
    int ga, gb;  // global numbers of the ends
    int la, lb;  // local numbers of the ends
  };
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    std::snprintf(w->xos.element, sizeof w->xos.element, "p1");
  }
  // Patch 1 of TC2D with one straight two-point curve per side; 3D curve k for side k.
  void patch(const std::vector<Side> &sides) {
    xos_glo_block &g = w->xos_glo;
    if (g.TC2D) pxr_free_patch_record(w, &g.TC2D[1]), quorvane_free(g.TC2D);
    g.TC2D = qv::alloc_array<xos_patch>(2);
    g.ns = 1;
    xos_patch &r = g.TC2D[1];
    pxr_alloc_curve_table(w, &r, static_cast<int>(sides.size()));
    int corners = 0;
    for (int k = 1; k <= r.nc; ++k) {
      const Side &s = sides[k - 1];
      xos_curve &c = r.TC[k];
      c.n = 2;
      c.refc = k;
      c.uv = qv::alloc_array<double>(4);
      c.uv[0] = s.a[0], c.uv[1] = s.a[1], c.uv[2] = s.b[0], c.uv[3] = s.b[1];
      c.iglopc = qv::alloc_array<std::int32_t>(3);
      c.iglopc[1] = s.ga, c.iglopc[2] = s.gb;
      c.ref2d[0] = s.la, c.ref2d[1] = s.lb;
      corners = std::max({corners, s.la, s.lb});
    }
    r.nvertices = corners;
  }
  // The listed edges as "curve:lo-hi" words.
  std::string listed() const {
    std::string out;
    const xos_glo_block &g = w->xos_glo;
    for (int k = 1; k <= g.nPilAretes; ++k) {
      const std::int32_t *e = g.PilAretes + 3 * (k - 1);
      out += (out.empty() ? "" : " ") + std::to_string(e[0]) + ":" + std::to_string(e[1]) + "-" +
             std::to_string(e[2]);
    }
    return out;
  }
  void close_edges() {
    w->xos_glo.nPilAretes = 0;
    pxr_boundary_edge ta[8] = {};
    CheckCloseEdges(w, 1, ta, 7);
  }
};

TEST_F(Contours, AFlatTriangleContourListsItsLongestEdge) {
  patch({{{0, 0}, {1, 0}, 1, 2, 1, 2}, {{1, 0}, {0.5, 0.1}, 2, 3, 2, 3}, {{0.5, 0.1}, {0, 0}, 3, 1, 3, 1}});
  close_edges();
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(listed(), "1:1-2");
  const double q = 3.464101615137755 * 0.1 / ((1 + 2 * std::hypot(0.5, 0.1)) * 1);
  char line[160];
  std::snprintf(line, sizeof line,
                "CheckCloseEdges: a contour is a flat triangle: vertices 1 2 3 quality %g\n", q);
  EXPECT_TRUE(said(line)) << text();
  EXPECT_NEAR(q, 0.1715, 1e-4);
  clear();
  const double h = std::sqrt(0.75);
  patch({{{0, 0}, {1, 0}, 1, 2, 1, 2}, {{1, 0}, {0.5, h}, 2, 3, 2, 3}, {{0.5, h}, {0, 0}, 3, 1, 3, 1}});
  close_edges();
  EXPECT_EQ(listed(), "");
  // Three edges of which the first two share no end.
  clear();
  patch({{{0, 0}, {1, 0}, 1, 2, 1, 2}, {{0.5, 1}, {0, 1}, 3, 4, 3, 4}, {{1, 0}, {0, 0}, 2, 1, 2, 1}});
  close_edges();
  EXPECT_EQ(status(), 5);
  EXPECT_STREQ(w->error.text, "CheckCloseEdges: no common end 1 1 2 - 2 3 4\n");
}

TEST_F(Contours, RectanglesAroundEdgesDecideWhichAreListed) {
  w->xos.CoefRectangle = 0.25;
  struct Case {
    double b0, b1;
    const char *expected;
  };
  for (const Case c : {Case{0.5, 1.5, "1:1-2 2:3-4"}, Case{0.3, 0.7, "2:3-4"}}) {
    SCOPED_TRACE(c.expected);
    patch({{{0, 0}, {1, 0}, 1, 2, 1, 2}, {{c.b0, 0.01}, {c.b1, 0.01}, 3, 4, 3, 4}});
    close_edges();
    ASSERT_EQ(status(), 0);
    EXPECT_EQ(listed(), c.expected);
  }
  // Two edges closing on themselves: both listed; a neighbour's far end
  // that projects inside an edge narrows its rectangle.
  patch({{{0, 0}, {1, 0}, 1, 2, 1, 2}, {{1, 0}, {0, 0.05}, 2, 1, 2, 1}});
  close_edges();
  EXPECT_EQ(listed(), "1:1-2 2:1-2");
  // No curve at all: nothing listed, no failure.
  patch({});
  close_edges();
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(listed(), "");
}

TEST_F(Contours, AdjacentStepsMoreThanThreeTimesApartAreListed) {
  struct Case {
    double step2;
    const char *expected;
  };
  for (const Case c : {Case{4, "1:2-3"}, Case{3, ""}}) {
    SCOPED_TRACE(c.step2);
    patch({{{0, 0}, {1, 0}, 1, 2, 1, 2}});
    xos_curve &k = w->xos_glo.TC2D[1].TC[1];
    pxr_curve_record_clear(&k);
    k.n = 3;
    k.iglopc = qv::alloc_array<std::int32_t>(4);
    k.iglopc[1] = 1, k.iglopc[2] = 3, k.iglopc[3] = 2;
    k.s2d = qv::alloc_array<double>(4);
    k.s2d[1] = 0, k.s2d[2] = 1, k.s2d[3] = 1 + c.step2;
    w->xos_glo.nrenump = 2;
    w->xos_glo.nPilAretes = 0;
    std::vector<double> tmin(3);
    CheckAdjacentEdges(w, 1, tmin.data());
    ASSERT_EQ(status(), 0) << w->error.text;
    EXPECT_EQ(listed(), c.expected);
  }
  // An end numbered beyond the curve ends is refused.
  w->xos_glo.nrenump = 1;
  std::vector<double> tmin(2);
  CheckAdjacentEdges(w, 1, tmin.data());
  EXPECT_EQ(status(), 4);
}

TEST_F(Contours, WellDefinednessQueuesTheLongerOfTwoOverlappingEdges) {
  auto run = [&](int capacity) {
    w->xos_glo.nPilAretes = 0;
    std::vector<pxr_boundary_edge> ta(capacity + 1);
    CheckWellDefined(w, 1, ta.data(), capacity);
  };
  // Two edges leaving node 1: directions whose cosine reaches 0.999999
  // overlap, a little less does not.
  for (double c : {0.9999991, 0.999998}) {
    SCOPED_TRACE(c);
    const double sn = std::sqrt(1 - c * c);
    patch({{{0, 0}, {1, 0}, 1, 2, 1, 2}, {{0, 0}, {2 * c, 2 * sn}, 1, 3, 1, 3}});
    run(4);
    ASSERT_EQ(status(), 0) << w->error.text;
    EXPECT_EQ(listed(), c > 0.999999 ? "2:1-3" : "");
  }
  // An imposed curve is never queued.
  pxr_alloc_curve_table(w, w->xos_glo.C3D, 2);
  w->xos_glo.C3D->TC[2].imposed = 1;
  patch({{{0, 0}, {1, 0}, 1, 2, 1, 2}, {{0, 0}, {2, 0.000001}, 1, 3, 1, 3}});
  run(4);
  EXPECT_EQ(listed(), "");
  pxr_free_patch_record(w, w->xos_glo.C3D);
  // 2000 edges are checked, a patch of 2001 is passed over.
  w->xo2d.verb = 70;
  for (int n : {2000, 2001}) {
    SCOPED_TRACE(n);
    std::vector<Side> sides;
    for (int k = 1; k < n; ++k)
      sides.push_back({{1.0 * k, 0}, {k + 0.5, 0}, 2 * k - 1, 2 * k, 2 * k - 1, 2 * k});
    sides.push_back({{1.25, -1}, {1.25, 1}, 2 * n - 1, 2 * n, 2 * n - 1, 2 * n});  // crosses the first
    patch(sides);
    run(n);
    ASSERT_EQ(status(), 0) << w->error.text;
    const std::string skipped = "CheckWellDefined: patch 1 contains 2001 > 2000 edges\n";
    EXPECT_EQ(said(skipped), n == 2001);
    EXPECT_EQ(listed(), n == 2000 ? "2000:3999-4000" : "");
  }
}

struct ContourSplit : Contours {
  // C3D curve 1 with the given point numbers along x, s3d = x.
  void c3d(const std::vector<int> &points, int npoints) {
    xos_glo_block &g = w->xos_glo;
    pxr_alloc_curve_table(w, g.C3D, 1);
    g.C3D->npoints = npoints;
    xos_curve &c = g.C3D->TC[1];
    c.n = static_cast<int>(points.size());
    c.iglopc = qv::alloc_array<std::int32_t>(c.n + 1);
    c.s3d = qv::alloc_array<double>(c.n + 1);
    c.xyz = qv::alloc_array<double>(3 * c.n);
    for (int k = 1; k <= c.n; ++k) c.iglopc[k] = points[k - 1], c.s3d[k] = k - 1, c.xyz[3 * (k - 1)] = k - 1;
  }
  std::vector<int> points() const {
    const xos_curve &c = w->xos_glo.C3D->TC[1];
    return std::vector<int>(c.iglopc + 1, c.iglopc + c.n + 1);
  }
  void queue(int a, int b) {
    w->xos_glo.nPilAretes = 0;
    pxr_edge_key_find_or_add(w, 1, a, b);
  }
};

TEST_F(ContourSplit, ListedEdgesAreSplitInTheCurves) {
  c3d({10, 11, 12}, 20);
  queue(11, 12);
  ModifMC3d(w);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(points(), (std::vector<int>{10, 11, 21, 12}));
  const xos_curve &c = w->xos_glo.C3D->TC[1];
  EXPECT_DOUBLE_EQ(c.s3d[3], 1.5);
  EXPECT_DOUBLE_EQ(c.xyz[6], 1.5);
  // Points that are not consecutive on the curve: reported, nothing changed.
  queue(10, 12);
  ModifMC3d(w);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("ModifMC3d: edge not found - curve 1 - points 10 12\n")) << text();
  EXPECT_EQ(points().size(), 4u);
}

TEST_F(ContourSplit, ElementEdgesOfSeveralStepsSplitEveryStep) {
  struct Case {
    const char *element;
    std::vector<int> before, after;
  };
  for (const Case &c :
       {Case{"p2", {1, 5, 2}, {1, 6, 5, 7, 2}}, Case{"q2.1", {1, 5, 6, 7, 2}, {1, 8, 5, 9, 6, 10, 7, 11, 2}},
        Case{"q1.1", {1, 5, 2}, {1, 6, 5, 7, 2}}}) {
    SCOPED_TRACE(c.element);
    std::snprintf(w->xos.element, sizeof w->xos.element, "%s", c.element);
    c3d(c.before, 5 + static_cast<int>(c.before.size()) - 3);
    queue(1, 2);
    ModifMC3d(w);
    ASSERT_EQ(status(), 0) << text();
    EXPECT_EQ(points(), c.after);
    const xos_curve &k = w->xos_glo.C3D->TC[1];
    for (int i = 2; i <= k.n; ++i) EXPECT_GT(k.s3d[i], k.s3d[i - 1]);
    EXPECT_EQ((k.n - 1) % static_cast<int>(c.before.size() - 1), 0);
    pxr_free_patch_record(w, w->xos_glo.C3D);
  }
  // A single step of a two-step element edge gets both new points.
  std::snprintf(w->xos.element, sizeof w->xos.element, "p2");
  c3d({1, 5, 2}, 5);
  queue(5, 2);
  ModifMC3d(w);
  EXPECT_EQ(points(), (std::vector<int>{1, 5, 6, 7, 2}));
}

// Two 5-point 3D curves of one periodic class (CAD edges 11 and 12), each
// the only curve of its patch, with the session's tables answered by hand.
struct PeriodicSplit : ContourSplit {
  static inline int orientation = -1;
  void SetUp() override {
    ContourSplit::SetUp();
    make_patches({1, 1});
    xos_glo_block &g = w->xos_glo;
    pxr_alloc_curve_table(w, g.C3D, 2);
    g.C3D->npoints = 20;
    const int points[2][5] = {{1, 3, 4, 5, 2}, {6, 7, 8, 9, 10}};
    for (int u = 1; u <= 2; ++u) {
      xos_curve &c = g.C3D->TC[u];
      c.n = 5;
      c.igloccad = 10 + u;
      c.iglopc = qv::alloc_array<std::int32_t>(6);
      c.s3d = qv::alloc_array<double>(6);
      for (int k = 1; k <= 5; ++k) c.iglopc[k] = points[u - 1][k - 1], c.s3d[k] = k - 1;
    }
    // 3D curve u is curve 1 of patch u.
    g.curv_head = ondrel_test::filled<std::int32_t>({0, 1, 2});
    g.curv_list = ondrel_test::filled<std::int32_t>({0, 1, 1, 0, 2, 1});
    g.ncurv_head = g.ncurv_list = 2;
    g.has_periodicity = 1;
    g.periodic.curve_classes = 1;
    g.periodic.curve_class = [](xow *, int e) { return e == 11 || e == 12 ? 1 : 0; };
    g.periodic.class_curves = [](xow *, int, int *m, int capacity) {
      for (int k = 0; k < 2 && k < capacity; ++k) m[k] = 11 + k;
      return 2;
    };
    g.periodic.curve_pair_orientation = [](xow *, int, int) { return orientation; };
    g.periodic.curve_on_face = [](xow *, int, int, int *sense) { return *sense = 1, 0; };
  }
  std::vector<int> curve(int u) const {
    const xos_curve &c = w->xos_glo.C3D->TC[u];
    return std::vector<int>(c.iglopc + 1, c.iglopc + c.n + 1);
  }
};

TEST_F(PeriodicSplit, AnOppositePartnerIsSplitOnTheMirroredEdge) {
  // Edge 2 of curve 1, then the same edge listed on the partner: the
  // class's owner (curve 1) carries its split, the partner's own entry is
  // passed over. The partner's new point is numbered first.
  w->xos_glo.nPilAretes = 0;
  pxr_edge_key_find_or_add(w, 1, 3, 4);
  pxr_edge_key_find_or_add(w, 2, 8, 9);
  ModifMC3d(w);
  ASSERT_EQ(status(), 0) << text();
  EXPECT_EQ(curve(1), (std::vector<int>{1, 3, 22, 4, 5, 2}));
  EXPECT_EQ(curve(2), (std::vector<int>{6, 7, 8, 21, 9, 10}));
  // Running the same way: the same edge.
  orientation = 1;
  w->xos_glo.nPilAretes = 0;
  pxr_edge_key_find_or_add(w, 1, 1, 3);
  ModifMC3d(w);
  ASSERT_EQ(status(), 0) << text();
  EXPECT_EQ(curve(1), (std::vector<int>{1, 24, 3, 22, 4, 5, 2}));
  EXPECT_EQ(curve(2), (std::vector<int>{6, 23, 7, 8, 21, 9, 10}));
  orientation = -1;
}

TEST_F(PeriodicSplit, MissingPeriodicDataStopTheRepair) {
  // No stored pair orientation: status 1, nothing split.
  orientation = 0;
  w->xos_glo.nPilAretes = 0;
  pxr_edge_key_find_or_add(w, 1, 3, 4);
  ModifMC3d(w);
  EXPECT_EQ(status(), 1);
  EXPECT_EQ(curve(1).size(), 5u);
  EXPECT_EQ(curve(2).size(), 5u);
  orientation = -1;
  // A curve whose sense on its face is not stored: status 98.
  w->error = {};
  w->xos_glo.periodic.curve_on_face = [](xow *, int, int, int *sense) { return *sense = 0, 98; };
  ModifMC3d(w);
  EXPECT_EQ(status(), 98);
  EXPECT_EQ(curve(1).size(), 5u);
}

}  // namespace
