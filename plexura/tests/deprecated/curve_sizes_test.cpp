// The sizes at the legacy edge mesher's parameters without a background:
// physical size by hphy_flag, geometric size with or without the curve's
// settings record, the ends limited by the point callback.

#include <gtest/gtest.h>

#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/src/deprecated/pxr_curve_sizes.h"
#include "plexura/tests/deprecated/legacy_fixture.h"

namespace {

quorvane_status_t point_size(int id, double *h, void *) {
  if (id == 1) return *h = 0.5, 0;
  if (id == 2) return *h = 5, 0;
  return -2;  // fails: no effect
}
quorvane_status_t edge_size(int id, double t, double *h, void *) {
  if (id == 7) return -3;
  *h = 1 + t;
  return 0;
}
bool g_spec_fails = false;
quorvane_status_t curve_spec(int, double *angle, double *chordal, double *minimum, double *maximum, void *) {
  if (g_spec_fails) return -1;
  *angle = 30, *chordal = 0, *minimum = 0.1, *maximum = 2;  // 2 sin 30 degrees = 1
  return 0;
}

struct CurveSizes : legacy_test::LegacySession {
  quorvane_cad_wire_t *line = nullptr;
  const double params[3] = {0, 0.5, 1};

  void SetUp() override {
    LegacySession::SetUp();
    const double ends[6] = {0, 0, 0, 1, 0, 0};
    line = quorvane_cad_wire_new_newton1(cad, 9, 2, ends);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(quorvane_plexura_set_sizemap_iso_cad_point(session, point_size, nullptr), QUORVANE_STATUS_OK);
    ASSERT_EQ(quorvane_plexura_set_sizemap_iso_cad_edge(session, edge_size, nullptr), QUORVANE_STATUS_OK);
    w->xos.hgeomin = 0.05, w->xos.hgeomax = 3, w->xos.hphydef = 0.8;
    w->xos_glo.kappamin = 1e-3, w->xos_glo.lambdac = 0.5;
  }
  // Runs the step on one curve whose previous sizes it must replace.
  int run(int id, int first, int last, std::vector<double> *out) {
    pxr_legacy_curve_sizes c{line, id, first, last, 3, params, nullptr};
    c.sizes = static_cast<double *>(quorvane_malloc(sizeof(double)));
    const int s = pxr_curve_sizes_without_background(session, &c, 1);
    out->assign(c.sizes, c.sizes + 3);
    quorvane_free(c.sizes);
    return s;
  }
};

TEST_F(CurveSizes, PhysicalSizeByFlagAndEndsByPoints) {
  struct Case {
    const char *name;
    int hphy, id, first, last, status;
    std::vector<double> sizes;
  };
  const Case cases[] = {
      {"hphy 0: no size; failing point callbacks lose their effect", 0, 4, 9, 9, 0, {1e38, 1e38, 1e38}},
      {"hphy 1: hphydef; the first end lowered, a larger answer ignored", 1, 4, 1, 2, 0, {0.5, 0.8, 0.8}},
      {"hphy 2: the edge callback at each parameter; the last end lowered", 2, 4, 9, 1, 0, {1, 1.5, 0.5}},
  };
  w->xos.hgeo_flag = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    w->xos.hphy_flag = c.hphy;
    std::vector<double> sizes;
    ASSERT_EQ(run(c.id, c.first, c.last, &sizes), c.status);
    EXPECT_EQ(sizes, c.sizes);
  }
}

TEST_F(CurveSizes, FailuresAreReturned) {
  w->xos.hgeo_flag = 0;
  pxr_legacy_curve_sizes c{line, 7, 1, 2, 3, params, nullptr};
  w->xos.hphy_flag = 2;  // the edge callback fails for curve 7
  EXPECT_EQ(pxr_curve_sizes_without_background(session, &c, 1), -3);
  quorvane_free(c.sizes);
  c.sizes = nullptr;
  w->xos.hphy_flag = 5;
  EXPECT_EQ(pxr_curve_sizes_without_background(session, &c, 1), -1);
  EXPECT_STREQ(w->error.text, "set_hphyc: hphy_flag 5\n");
  quorvane_free(c.sizes);
  c.sizes = nullptr;
  w->xos.hphy_flag = 0, w->xos.hgeo_flag = 5;  // the geometric size's failure
  EXPECT_EQ(pxr_curve_sizes_without_background(session, &c, 1), -1);
  quorvane_free(c.sizes);
}

TEST_F(CurveSizes, GeometricSizeWithTheCurvesSettingsRecord) {
  session->size_callbacks[kPxrCallbackType6] = {reinterpret_cast<quorvane_sizemap_fn>(curve_spec), nullptr};
  w->xos.hphy_flag = 0, w->xos.hgeo_flag = 1;  // a line: b = 1 / kappamin = 1000
  std::vector<double> sizes;
  g_spec_fails = false;  // 1000 x 2 sin 30 degrees, lowered to the record's maximum 2
  ASSERT_EQ(run(4, 9, 9, &sizes), 0);
  EXPECT_EQ(sizes, (std::vector<double>{2, 2, 2}));
  g_spec_fails = true;  // no record: 1000 x the chord factor 0.5, capped at hgeomax
  ASSERT_EQ(run(4, 9, 9, &sizes), 0);
  EXPECT_EQ(sizes, (std::vector<double>{3, 3, 3}));
}

}  // namespace
