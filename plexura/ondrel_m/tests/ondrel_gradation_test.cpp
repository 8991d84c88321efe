// The size map of a gradation pass on the previous pass's mesh and its
// gradation along the background's edges.

#include <cmath>
#include <string>

#include "plexura/ondrel_m/tests/ondrel_fixture.h"

namespace {

using ondrel_test::filled;
using ondrel_test::OndrelCore;

struct BackgroundSizes : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    std::snprintf(w->file_dir, sizeof w->file_dir, "%s", "");
    w->xos.gradation_iterations = 2;
    w->xo2d.gradation = 1.2;
    w->xo2d.verb = 10;
  }
  // One background patch of two triangles on the points 1..4 of the unit
  // square, sizes h.
  bool built = false;
  void square(const char *element, std::vector<double> h) {
    if (built) {  // a fresh run for each background
      const xos_settings kept = w->xos;
      TearDown();
      SetUp();
      w->xos = kept;
    }
    built = true;
    xos_glo_block &g = w->xos_glo;
    make_patches({0});
    g.BACKTC2D = qv::alloc_array<xos_patch>(2);
    pxr_alloc_curve_table(w, &g.BACKTC2D[1], 0);
    xos_patch &r = g.BACKTC2D[1];
    std::snprintf(r.ms2d.element, sizeof r.ms2d.element, "%s", element);
    r.ms2d.F = filled<std::int32_t>({1, 2, 3, 1, 3, 4});
    r.ms2d.FRef = filled<std::int32_t>({0, 1, 1});
    r.ms2d.jmax_F = 2;
    r.ms2d.nsubdomains = 1;
    r.iglops = filled<std::int32_t>({0, 1, 2, 3, 4});
    g.npoints = 4;
    g.vertices_xyz = filled<double>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    g.backmap = qv::alloc_array<double>(5);
    for (int p = 1; p <= 4; ++p) g.backmap[p] = h[p - 1];
    g.backflags = qv::alloc_array<std::int32_t>(5);
    g.nbackmap = 4;
  }
};

TEST_F(BackgroundSizes, SurfaceGradationLowersSizesAlongTheBackgroundEdges) {
  square("p1", {0.1, 10, 10, 10});
  gradate_surf(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_TRUE(said("gradate_surf: 5 edges\n")) << text();
  const double *h = w->xos_glo.backmap;
  EXPECT_EQ(h[1], 0.1);
  for (int p = 2; p <= 4; ++p) {
    EXPECT_LT(h[p], 2) << p;  // within reach of the small size at one edge
    EXPECT_GT(h[p], 0.1) << p;
  }
  // No iteration: nothing changes.
  square("p1", {0.1, 10, 10, 10});
  w->xos.gradation_iterations = 0;
  gradate_surf(w);
  EXPECT_EQ(w->xos_glo.backmap[2], 10);
}

TEST_F(BackgroundSizes, SurfaceGradationRefusesUnknownElementsAndOtherCounts) {
  square("q2.0", {1, 1, 1, 1});
  gradate_surf(w);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "gradate_surf: unknown element 'q2.0'\n");
  clear();
  square("p1", {1, 1, 1, 1});
  w->xos_glo.nbackmap = 3;
  gradate_surf(w);
  EXPECT_STREQ(w->error.text, "number of points in mesh different from sizemap: 4 != 3\n");
}

TEST_F(BackgroundSizes, SizeFilesOfTheBackgroundAreCheckedAndClamped) {
  struct Case {
    std::string content;
    const char *message;  // null: accepted
  };
  const std::vector<Case> cases = {
      {"3 1 3 2\n1\n2\n3\n", "init_mesh_disc: number of points in x.back.bb = 3 < 4\n"},
      {"3 1 4 1\n1\n2\n3\n4\n", "typec 1 != 2\n"},
      {"3 1 5 2\n0.001\n2\n300\n4\n5\n", nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    square("p1", {1, 1, 1, 1});
    ondrel_release(w->xos_glo.backmap);
    xoshare_test::write_text("x.back.bb", c.content);
    w->xos.hphy_flag = 3;
    w->xos.hgeo_flag = 0;
    w->xos.hphymin = 0.01, w->xos.hphymax = 100;
    w->xos.gradation_iterations = 0;
    init_mesh_disc(w);
    if (c.message) {
      EXPECT_EQ(status(), 4);
      EXPECT_STREQ(w->error.text, c.message);
    } else {
      ASSERT_EQ(status(), 0) << w->error.text;
      EXPECT_EQ(w->xos_glo.nbackmap, 5);
      EXPECT_EQ(w->xos_glo.backmap[1], 0.01);
      EXPECT_EQ(w->xos_glo.backmap[3], 100);
      EXPECT_NE(w->xos_glo.backflags, nullptr);  // also for the size files
    }
    clear();
  }
  // Sizes per point (hphy_flag 5): type 1, bounded, a missing size defaulted.
  for (const char *content : {"3 1 4 2\n1\n2\n3\n4\n", "3 1 5 1\n0.001\n0\n300\n4\n5\n"}) {
    SCOPED_TRACE(content);
    square("p1", {1, 1, 1, 1});
    ondrel_release(w->xos_glo.backmap);
    xoshare_test::write_text("x.bb", content);
    w->xos.hphy_flag = 5;
    w->xos.hgeo_flag = 0;
    w->xos.hphymin = 0.01, w->xos.hphymax = 100, w->xos.hphydef = 7;
    w->xos.gradation_iterations = 0;
    init_mesh_disc(w);
    if (content[6] == '2') {
      EXPECT_EQ(status(), 4);
      EXPECT_STREQ(w->error.text, "typec 2 != 1\n");
    } else {
      ASSERT_EQ(status(), 0) << w->error.text;
      const double *h = w->xos_glo.backmap;
      EXPECT_EQ(h[1], 0.01);
      EXPECT_EQ(h[2], 7);
      EXPECT_EQ(h[3], 100);
      EXPECT_EQ(h[4], 4);
    }
    clear();
  }
  // No physical size: every point unconstrained.
  square("p1", {1, 1, 1, 1});
  w->xos.hphy_flag = 0;
  w->xos.hgeo_flag = 0;
  init_mesh_disc(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  for (int p = 1; p <= 4; ++p) EXPECT_EQ(w->xos_glo.backmap[p], 1e38);
  w->xos.hphy_flag = 7;
  init_mesh_disc(w);
  EXPECT_STREQ(w->error.text, "init_mesh_disc: hphy_flag 7\n");
}

// The proximity sizes handed back by the session, answered by hand.
struct ProximitySizes : BackgroundSizes {
  static inline double answer[5] = {};
  static inline int result = 0;
  void SetUp() override {
    BackgroundSizes::SetUp();
    square("p1", {1, 1, 1, 1});
    w->use_volume_proximity = 1;
    w->volume_proximity_ratio = 1;
    w->xos.hgeomin = 0.4;
    w->xos_glo.volume_proximity = [](xow *, double *sizes) {
      for (int i = 1; i <= 4; ++i) sizes[i] = answer[i];
      return result;
    };
  }
};

TEST_F(ProximitySizes, SizesComeDownToTheProximity) {
  const double nan = std::nan("");
  struct Case {
    int intermediate;
    double p[4], want[4];
  };
  // Final pass: down to the proximity, never below hgeomin, never up; a
  // point without an answer keeps its size. Before the last pass a
  // proximity of 0 halves the size.
  for (const Case &c :
       {Case{0, {0.6, 0.1, 2, nan}, {0.6, 0.4, 1, 1}}, Case{1, {0, 0.6, nan, 0}, {0.5, 0.6, 1, 0.5}}}) {
    SCOPED_TRACE(c.intermediate);
    for (int i = 1; i <= 4; ++i) answer[i] = c.p[i - 1], w->xos_glo.backmap[i] = 1;
    result = 0;
    w->intermediate_pass = c.intermediate;
    pxr_apply_volume_proximity(w);
    ASSERT_EQ(status(), 0) << text();
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(w->xos_glo.backmap[i], c.want[i - 1]) << i;
  }
  // A failed computation is no error: the sizes stay.
  result = 1;
  answer[1] = 0.1;
  pxr_apply_volume_proximity(w);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("fail in the proximity process, keep meshing\n")) << text();
  EXPECT_EQ(w->xos_glo.backmap[1], 0.5);
  // Memory short in the session: status 2.
  result = -5;
  pxr_apply_volume_proximity(w);
  EXPECT_EQ(status(), 2);
}

TEST(AnisoRecords, LimitAlongScalesOrBendsTheRecordAsTheBackgroundAllows) {
  // Both sizes scaled when the background size allows it.
  pxr_aniso_size r{{1, 0, 0}, {0, 1, 0}, 0, 0, 2, 4};
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  pxr_aniso_limit_along(nullptr, &r, x, 2, 1, 0.5);
  EXPECT_DOUBLE_EQ(r.h1, 1);
  EXPECT_DOUBLE_EQ(r.h2, 2);
  // Otherwise h1 takes hb and h2 gives the target along u.
  pxr_aniso_size q{{1, 0, 0}, {0, 1, 0}, 0, 0, 2, 4};
  pxr_aniso_limit_along(nullptr, &q, y, 4, 3, 2.5);
  EXPECT_DOUBLE_EQ(q.h1, 2.5);
  EXPECT_NEAR(pxr_aniso_size_along(&q, y), 3, 1e-12);
  // Nothing when the background size is above h2 or no lowering is asked.
  pxr_aniso_size p{{1, 0, 0}, {0, 1, 0}, 0, 0, 2, 4};
  pxr_aniso_limit_along(nullptr, &p, x, 2, 1, 5);
  pxr_aniso_limit_along(nullptr, &p, x, 1, 2, 0.1);
  EXPECT_EQ(p.h1, 2);
  EXPECT_EQ(p.h2, 4);
  // The bisection keeps the shock within the goal.
  const double f = pxr_aniso_bisect_size(0.5, 1, 2, 1, std::log(1.2));
  EXPECT_GE(f, 0.5);
  EXPECT_LE(f, 1);
}

}  // namespace
