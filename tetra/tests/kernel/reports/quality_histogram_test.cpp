// Quality reports by decades and the tolerances the scans leave.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// One histogram line as the report prints it.
std::string fine_line(int lower, int percent, long long count, int stars) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, " %5d. < Q <%5d.  %3d%%  %12lld %s", lower, lower + 1, percent, count,
                std::string(static_cast<std::size_t>(stars), '*').c_str());
  return buffer;
}
std::string decade_line(int lower, int percent, long long count, int stars) {
  char buffer[128];
  if (lower <= 2)
    std::snprintf(buffer, sizeof buffer, " %5d. < Q <%5d.  %3d%%  %12lld %s", int(std::pow(10, lower)),
                  int(std::pow(10, lower + 1)), percent, count,
                  std::string(static_cast<std::size_t>(stars), '*').c_str());
  else
    std::snprintf(buffer, sizeof buffer, "  10^%2d < Q < 10^%2d  %3d%%  %12lld %s", lower, lower + 1, percent,
                  count, std::string(static_cast<std::size_t>(stars), '*').c_str());
  return buffer;
}

// An element on the equilateral unit triangle with its apex at height h
// over the centroid: quality about 0.41 / h.
TestMesh flat_element(double h) {
  TestMesh m;
  const double s = std::sqrt(3.0) / 2;
  m.add_vertex(0, 0, 0);
  m.add_vertex(1, 0, 0);
  m.add_vertex(0.5, s, 0);
  m.add_vertex(0.5, s / 3, h);
  m.add_element(1, 2, 3, 4);
  return m;
}

struct HistogramTest : tetra_test::SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_volbd.EPSVOL = 1e-300;
    r.m_qhxpre.PRI8R8 = 0.001;
    r.m_utvor1.IMPREA = 5;
    r.m_utvor1.IMPRE = 5;
  }
  double quality(TestMesh &m, kint e) {
    return 0.2041242 * tet_element_shape_quality(k, m.row(e), m.coor.data());
  }
  // The lines the report writes itself (its numbered messages go to the
  // message sink).
  const std::string &histogram() const { return out; }
  std::string messages() const { return recorder.text(); }
};

TEST_F(HistogramTest, AllInTheFirstClass) {
  TestMesh m = tetra_kit::box_five();
  tet_quality_histogram_all(k, m.elem.data(), m.ne(), m.coor.data(), 0.5);
  EXPECT_EQ(histogram(), fine_line(1, 100, 5, 36) + "\n\n");
  EXPECT_NE(messages().find("WORST ELEMENT QUALITY     1.366"), std::string::npos) << messages();
  const std::string text = messages();
  const std::size_t at = text.find("WORSE THAN TARGET VALUE");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.substr(text.find_first_not_of(' ', at + 23), 2), "5\n");
}

TEST_F(HistogramTest, OneElementOfQuality2500) {
  TestMesh m = flat_element(1.63e-4);
  const double q = quality(m, 1);
  ASSERT_GE(q, 1000);
  ASSERT_LT(q, 10000);
  tet_quality_histogram_all(k, m.elem.data(), m.ne(), m.coor.data(), 0.5);
  std::string expected;
  for (int c = 1; c <= 9; ++c) expected += fine_line(c, 0, 0, 0) + "\n";
  expected += "\n" + decade_line(1, 0, 0, 0) + "\n" + decade_line(2, 0, 0, 0) + "\n" +
              decade_line(3, 100, 1, 36) + "\n\n";
  EXPECT_EQ(histogram(), expected);
  EXPECT_EQ(tet_sd_record(k).m_utvor5.COOERR(1), q);  // the worst, as reported
}

TEST_F(HistogramTest, PercentagesRoundHalvesUp) {
  TestMesh m = tetra_kit::box_five();
  // 199 right corner elements (class 1) and one stretched element (class 2).
  const kint corner[4] = {1, 2, 3, 6};
  m.elem.clear();
  for (int i = 0; i < 199; ++i) m.elem.insert(m.elem.end(), corner, corner + 4);
  const kint v = m.add_vertex(1, 0, 3);
  m.elem.insert(m.elem.end(), {1, 2, 3, v});
  ASSERT_GE(quality(m, 200), 2);
  ASSERT_LT(quality(m, 200), 3);
  tet_quality_histogram_all(k, m.elem.data(), m.ne(), m.coor.data(), 0.5);
  EXPECT_EQ(histogram(), fine_line(1, 100, 199, 36) + "\n" + fine_line(2, 1, 1, 0) + "\n\n");
}

TEST_F(HistogramTest, QualitiesPastTheLastClassAreNotCounted) {
  TestMesh m = flat_element(3.4e-18);
  const double q = quality(m, 1);
  ASSERT_GE(q, 1e17);
  ASSERT_LT(q, 1.7e17);
  tet_quality_histogram_all(k, m.elem.data(), m.ne(), m.coor.data(), 0.5);
  std::string expected;
  for (int c = 1; c <= 9; ++c) expected += fine_line(c, 0, 0, 0) + "\n";
  EXPECT_EQ(histogram(), expected + "\n");
  EXPECT_EQ(tet_sd_record(k).m_utvor5.COOERR(1), q);
}

TEST_F(HistogramTest, QuietBelowLevelFive) {
  tet_sd_record(k).m_utvor1.IMPREA = 4;
  TestMesh m = tetra_kit::box_five();
  tet_quality_histogram_all(k, m.elem.data(), m.ne(), m.coor.data(), 0.5);
  EXPECT_EQ(histogram(), "");
  EXPECT_NE(messages().find("WORST ELEMENT QUALITY"), std::string::npos);
  EXPECT_EQ(messages().find("HISTOGRAM"), std::string::npos);
}

TEST_F(HistogramTest, StageScanPassesAGoodMeshAndFailsAnEmptyOne) {
  KernelRecord &r = tet_sd_record(k);
  TestMesh m = tetra_kit::box_five();
  tet_quality_histogram_stage(k, m.elem.data(), m.ne(), m.coor.data(), 10.0);
  EXPECT_FALSE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_volbd.INFINI, 0.01);
  EXPECT_DOUBLE_EQ(r.m_contr4.ABSOLU, 0.20412421 / (128 * 10.0));

  // Elements worse than the target set ABSOLU from the worst of them.
  tet_quality_histogram_stage(k, m.elem.data(), m.ne(), m.coor.data(), 1.1);
  EXPECT_DOUBLE_EQ(r.m_contr4.ABSOLU, 0.20412421 / (128 * quality(m, 1)));

  for (kint e = 1; e <= m.ne(); ++e) m.row(e)[0] = 0;
  tet_quality_histogram_stage(k, m.elem.data(), m.ne(), m.coor.data(), 10.0);
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_NE(messages().find("TET NOT FOUND"), std::string::npos);
}

TEST_F(HistogramTest, WorstQualityScanAndSurfaceTarget) {
  KernelRecord &r = tet_sd_record(k);
  TestMesh m = tetra_kit::box_five();
  tet_worst_quality_scan(k, m.elem.data(), m.ne(), m.coor.data());
  EXPECT_DOUBLE_EQ(r.m_contr4.ABSOLU,
                   0.20412421 / (128 * tet_element_shape_quality(k, m.row(1), m.coor.data())));
  tet_worst_quality_scan(k, m.elem.data(), 0, m.coor.data());
  EXPECT_DOUBLE_EQ(r.m_contr4.ABSOLU, 0.001 / 256000);

  tetra_kit::TestSurface cube = tetra_kit::cube_surface();
  const double box[6] = {0, 1, 0, 1, 0, 1};
  double target = 0;
  tet_surface_quality_histogram(k, cube.tria.data(), cube.nt(), 0, cube.coor.data(), box, target);
  // Right isosceles triangles: quality 0.2887 sqrt 2 / (1 / (2 + sqrt 2)).
  const double worst = 0.28867513459481287 * std::sqrt(2.0) * (2 + std::sqrt(2.0));
  EXPECT_NEAR(target, 1 + (worst - 1) * 0.7071067811865476, 1e-12);
  EXPECT_FALSE(r.m_utvor4.LERROR);
  tet_surface_quality_histogram(k, cube.tria.data(), 0, 0, cube.coor.data(), box, target);
  EXPECT_EQ(target, 1.0);

  // A triangle with a repeated vertex has no inradius.
  cube.tria[2] = cube.tria[0];
  tet_surface_quality_histogram(k, cube.tria.data(), cube.nt(), 0, cube.coor.data(), box, target);
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_NE(messages().find("SMALL INRADIUS"), std::string::npos);
  EXPECT_EQ(r.m_utvor1.CODERR, 9112);  // still there after the report's own lines
}

}  // namespace
