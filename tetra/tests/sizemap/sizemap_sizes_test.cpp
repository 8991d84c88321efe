// Sizes of the boundary vertices of the size-map mesher.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/tet_sizemap_sizes.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

struct SizemapSizes : tetra_test::SessionTest {
  std::vector<double> sums, counts, sizes;
  // Read as scale and shift pairs for the three axes, as the other size-map tests use them, 1 and
  // 0 leave coordinates unchanged, so the expected sizes can be taken straight from coor.
  double coef[6] = {1, 0, 1, 0, 1, 0};

  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    // Twice 0.5001 is 1.0002, the factor on the edge length that the equilateral test expects, so
    // the two numbers must change together.
    r.m_utvor7.COPOID = 0.5001;
    r.m_contr5.BOXES = 0;  // the doubling must still end
    r.m_contr5.CRECI1 = r.m_contr5.CRECI2 = r.m_contr5.CRECI3 = 100.0;
  }
  void run(const std::vector<kint> &items, const std::vector<double> &coor) {
    // Items are triangles of three 1-based vertex numbers and coor holds three reals per vertex,
    // so twelve items make n = 4.
    const kint n = static_cast<kint>(items.size() / 3), nv = static_cast<kint>(coor.size() / 3), unused = 0;
    sums.assign(static_cast<std::size_t>(nv), 0.0);
    counts.assign(static_cast<std::size_t>(nv), 0.0);
    sizes.assign(static_cast<std::size_t>(nv), 0.0);
    tet_sizemap_boundary_sizes(k, items.data(), n, unused, nv, unused, sums.data(), counts.data(), coor.data(), coef,
                               sizes.data());
  }
};

TEST_F(SizemapSizes, EquilateralTrianglesGiveTheirEdgeTimesOnePointZeroZeroZeroTwo) {
  // A regular tetrahedron's surface: every triangle equilateral, edge 2.
  tetra_kit::TestMesh t = tetra_kit::regular_tetrahedron();
  std::vector<double> coor = t.coor;
  const double l = std::sqrt((coor[0] - coor[3]) * (coor[0] - coor[3]) + (coor[1] - coor[4]) * (coor[1] - coor[4]) +
                             (coor[2] - coor[5]) * (coor[2] - coor[5]));
  // Its size must come out as the tiny 1e-8, since no triangle contributes an edge to it.
  coor.insert(coor.end(), {9, 9, 9});  // a fifth vertex in no item
  run({1, 2, 3, 1, 2, 4, 1, 3, 4, 2, 3, 4}, coor);
  EXPECT_EQ(kw::LERROR(k), 0);
  for (int v = 0; v < 4; ++v) EXPECT_NEAR(sizes[v], 1.0002 * l, 1e-12 * l);
  EXPECT_EQ(sizes[4], 1e-8);
  const KernelRecord &r = tet_sd_record(k);
  EXPECT_GE(static_cast<double>(r.m_contr5.BOXES) / (0.05 * l), 2.0);
  // The cast truncates: LONG1 is the whole number of BOXES lengths that fit in the extent of 100
  // set in SetUp.
  EXPECT_EQ(r.m_grilll.LONG1, static_cast<kint>(100.0 / static_cast<double>(r.m_contr5.BOXES)));
  EXPECT_GE(r.m_volbd.VOLMIN, 0.05);
}

TEST_F(SizemapSizes, NullEdgesAreReportedAndAShortestOfZeroFails) {
  // Vertices 2 and 3 coincide at (1,0,0), so edge 2-3 of the first triangle has length zero while
  // the second triangle is sound.
  std::vector<double> coor = {0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0};
  run({1, 2, 3, 1, 2, 4}, coor);
  EXPECT_GE(recorder.messages.size(), 1u);
  bool reported = false;
  for (const auto &m : recorder.messages) reported = reported || m.code == -(5103 + 1000000);
  EXPECT_TRUE(reported);
  EXPECT_EQ(kw::CODERR(k), 2014);
  EXPECT_EQ(kw::LERROR(k), 1);
  EXPECT_EQ(kw::COOERR(k)[0], 0.0);
  kw::LERROR(k) = 0;
  kw::CODERR(k) = 0;
}

TEST_F(SizemapSizes, NoItemsGiveTinySizesAndTheVolumeFloor) {
  run({}, {0, 0, 0, 1, 1, 1});
  EXPECT_EQ(sizes[0], 1e-8);
  EXPECT_EQ(sizes[1], 1e-8);
  EXPECT_EQ(tet_sd_record(k).m_volbd.VOLMIN, 1e-6);
}

// The values are n / 17 rounded up: 17 gives 1, 18 gives 2, 34 still gives 2 and 35 gives 3.
TEST(SizemapBackgroundAttempts, OneInSeventeen) {
  EXPECT_EQ(tet_sizemap_background_attempts(0), 0);
  EXPECT_EQ(tet_sizemap_background_attempts(1), 1);
  EXPECT_EQ(tet_sizemap_background_attempts(17), 1);
  EXPECT_EQ(tet_sizemap_background_attempts(18), 2);
  EXPECT_EQ(tet_sizemap_background_attempts(34), 2);
  EXPECT_EQ(tet_sizemap_background_attempts(35), 3);
}

}  // namespace
