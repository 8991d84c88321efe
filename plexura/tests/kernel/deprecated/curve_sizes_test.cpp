// The sizes at the legacy edge mesher's parameters without a background:
// physical size by hphy_flag, geometric size with or without the curve's
// settings record, the ends limited by the point callback.

#include <gtest/gtest.h>

#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_curve_sizes.h"
#include "plexura/kernel/deprecated/pxr_legacy_tables.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"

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
    pxr_legacy_curve c{line, id, first, last, 3, params, nullptr};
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
  pxr_legacy_curve c{line, 7, 1, 2, 3, params, nullptr};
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

// With a background the ends are also limited by the older core's size at
// their vertices, and the curve ends lower those tables in turn.
struct CurveEndSizes : CurveSizes {
  pxr_legacy_tables tables{};
  dcm edge_mesher{};
  dcm_wire wire{};
  double extrem[5] = {0, 9, 9, 0.3, 0};  // internal points 3 (vertex 1) and 4 (vertex 2)
  xos_patch patches[2]{};
  double aniso[20] = {};
  int iglops[3] = {0, 4, 3};

  void SetUp() override {
    CurveSizes::SetUp();
    tables.point_occurrences = qv::key_multimap_new(4, 4, 4, 2, 1);
    ASSERT_NE(tables.point_occurrences, nullptr);
    for (int id : {1, 2}) {
      const int tuple[2] = {1, id + 2};  // (face 1, internal point)
      ASSERT_NE(qv::key_multimap_insert(tables.point_occurrences, &id, tuple), 0);
    }
    tables.edge_mesher = &edge_mesher;
    edge_mesher.wires = &wire;
    edge_mesher.wire_count = 1;
    wire.vertex_ids[0] = 1, wire.vertex_ids[1] = 2;
    session->legacy = &tables;
    xos_glo_block &g = w->xos_glo;
    g.carte_extrem = extrem, g.npoints = 4, g.nvertices = 4;
    patches[1].backmap_aniso = aniso, patches[1].iglops = iglops, patches[1].nbpoints = 2;
    for (int v : {0, 1}) aniso[10 * v + 8] = aniso[10 * v + 9] = 1;
    g.BACKTC2D = patches, g.ns = 1;
  }
  void TearDown() override {
    xos_glo_block &g = w->xos_glo;
    g.carte_extrem = nullptr, g.BACKTC2D = nullptr, g.ns = 0, g.npoints = g.nvertices = 0;
    session->legacy = nullptr;
    quorvane_free(wire.size_samples);
    qv::key_multimap_free(tables.point_occurrences);
    CurveSizes::TearDown();
  }
};

TEST_F(CurveEndSizes, EndsLimitedByVertexSizesThenLowerThem) {
  w->xos.hphy_flag = 1, w->xos.hgeo_flag = 0;
  pxr_legacy_curve c{line, 4, 1, 2, 3, params, nullptr};
  // First end: callback 0.5 and vertex 0.3 -> 0.3; last: callback 5 and a
  // vertex size of 0 change nothing.
  ASSERT_EQ(set_hphyc_session_curves(session, &c, 1), 0);
  EXPECT_EQ(std::vector<double>(c.sizes, c.sizes + 3), (std::vector<double>{0.3, 0.8, 0.8}));
  quorvane_free(c.sizes);
  c = {line, 4, 7, 8, 3, params, nullptr};  // ends not numbered: no vertex limit
  ASSERT_EQ(set_hphyc_session_curves(session, &c, 1), 0);
  EXPECT_EQ(std::vector<double>(c.sizes, c.sizes + 3), (std::vector<double>{0.8, 0.8, 0.8}));
  quorvane_free(c.sizes);

  // The wires' end sizes 0.25 and 2 lower the per-point table and entries 8
  // and 9 of the patch records (only where larger).
  wire.size_samples = static_cast<double *>(quorvane_malloc(3 * sizeof(double)));
  wire.size_samples[0] = 0.25, wire.size_samples[1] = 0.1, wire.size_samples[2] = 2;
  wire.size_sample_count = 3;
  ASSERT_EQ(pxr_lower_point_sizes_at_curve_ends(session), 0);
  EXPECT_EQ(extrem[3], 0.25);
  EXPECT_EQ(extrem[4], 0);
  ASSERT_EQ(pxr_lower_face_vertex_sizes_at_curve_ends(session), 0);
  EXPECT_EQ(aniso[18], 0.25);  // patch vertex 2 is internal point 3
  EXPECT_EQ(aniso[19], 0.25);
  EXPECT_EQ(aniso[8], 1);      // vertex 1 (point 4): 2 is larger
  // A numbered end past the per-point table is an error.
  w->xos_glo.npoints = w->xos_glo.nvertices = 3;
  EXPECT_EQ(pxr_lower_point_sizes_at_curve_ends(session), -1);
}

TEST_F(CurveEndSizes, SizeStepGradesTwiceAndSkipsRecomputingUnderVolumeGradation) {
  // Two support points 1 apart; sizes 0.1 and 1 with gradation 1.5.
  const double ts[2] = {0, 1}, xyz[6] = {0, 0, 0, 1, 0, 0};
  wire.support_t = const_cast<double *>(ts), wire.support_xyz = const_cast<double *>(xyz), wire.support_count = 2;
  w->xos.background = 1, w->xos.hphy_flag = 1, w->xos.hgeo_flag = 0, w->xos.gradation = 1.5;
  session->params.volume_gradation = 1;  // the sizes are kept, graded only
  wire.size_samples = static_cast<double *>(quorvane_malloc(2 * sizeof(double)));
  wire.size_samples[0] = 0.1, wire.size_samples[1] = 1;
  wire.size_sample_count = 2;
  ASSERT_EQ(pxr_legacy_curve_sizes(session), 0);
  EXPECT_EQ(wire.size_samples[0], 0.1);
  EXPECT_LT(wire.size_samples[1], 1);
  session->params.volume_gradation = -1;  // recomputed: 0.3 and 0.8 at the ends, then graded
  ASSERT_EQ(pxr_legacy_curve_sizes(session), 0);
  EXPECT_EQ(wire.size_samples[0], 0.3);
  EXPECT_LE(wire.size_samples[1], 0.8);
  w->xos.hphy_flag = 7;
  EXPECT_EQ(pxr_legacy_curve_sizes(session), -1);
  EXPECT_STREQ(w->error.text, "set_hphyc: hphy_flag 7\n");
  quorvane_free(wire.size_sample_chord);
  wire.size_sample_chord = nullptr;
}

}  // namespace
