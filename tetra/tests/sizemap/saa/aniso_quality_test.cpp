// The element quality in the metric and the closing of element holes.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

struct AnisoQuality : tetra_test::SessionTest {
  // A regular tetrahedron of edge 2 (vertices 1..4), a flat one (1, 2, 3, 5)
  // and the regular one listed again.
  std::vector<double> coor, met;
  std::vector<kint> elem = {1, 2, 3, 4, 1, 2, 3, 5, 1, 2, 3, 4};
  void SetUp() override {
    SessionTest::SetUp();
    const double h = std::sqrt(3.0), z = std::sqrt(8.0 / 3.0);
    coor = {0, 0, 0, 2, 0, 0, 1, h, 0, 1, h / 3, z, 0.5, 0.5, 0};
    for (int v = 0; v < 5; ++v) met.insert(met.end(), {1, 0, 1, 0, 0, 1});
    tet_sd_record(k).m_volbd.EPSVOL = 0.001;
  }
};

TEST_F(AnisoQuality, RegularFlatAndScaled) {
  double q = 0;
  tet_aniso_element_quality(k, elem.data(), coor.data(), met.data(), q);
  EXPECT_NEAR(q, 1.0, 1e-12);
  // Every metric times 7: the shape, and the quality, stay.
  for (double &m : met) m *= 7.0;
  tet_aniso_element_quality(k, elem.data(), coor.data(), met.data(), q);
  EXPECT_NEAR(q, 1.0, 1e-12);
  tet_aniso_element_quality(k, elem.data() + 4, coor.data(), met.data(), q);
  EXPECT_EQ(q, -1234.0);
  // Stretched along x by 2 with diag(1/4, 1, 1): regular in its metric.
  std::vector<double> stretched = coor;
  for (int v = 0; v < 5; ++v) stretched[3 * v] *= 2.0, met[6 * v] = 0.25, met[6 * v + 2] = met[6 * v + 5] = 1.0;
  tet_aniso_element_quality(k, elem.data(), stretched.data(), met.data(), q);
  EXPECT_NEAR(q, 1.0, 1e-12);
}

TEST_F(AnisoQuality, AllAndListStopAtTheFirstFlatElement) {
  std::vector<double> tray = {-7, -7, -7};
  const kint ne = 3;
  tet_aniso_quality_all(k, ne, elem.data(), coor.data(), met.data(), tray.data());
  EXPECT_NEAR(tray[0], 1.0, 1e-12);
  EXPECT_EQ(tray[1], -0.0);  // minus the absolute six-fold volume, 0 here
  EXPECT_EQ(tray[2], -7.0);  // untouched after the stop
  const std::vector<kint> list = {1, 1, 3};
  std::vector<double> got(3, -7);
  const kint n = 3;
  tet_aniso_quality_list(k, list.data(), n, elem.data(), coor.data(), met.data(), got.data());
  EXPECT_NEAR(got[0], 1.0, 1e-12);
  EXPECT_EQ(got[0], got[1]);  // listed twice, evaluated twice
  EXPECT_EQ(got[1], got[2]);
}

TEST_F(AnisoQuality, HolesAreFilledWithTheLastLiveElement) {
  // Four elements in a chain 1-2-3-4 by their first neighbour slot; slot 2
  // a hole, slot 4 a trailing hole.
  std::vector<kint> el = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0};
  std::vector<kint> ng = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  std::vector<kint> tdep(8, 0);
  kint ne = 4;
  const kint mode = 0;
  tet_aniso_compact_elements(k, el.data(), ng.data(), tdep.data(), ne, mode);
  ASSERT_EQ(ne, 2);
  EXPECT_EQ(std::vector<kint>(el.begin() + 4, el.begin() + 8), (std::vector<kint>{5, 6, 7, 8}));
  EXPECT_EQ(ng[0], 2);  // element 1 now points at the moved element
  EXPECT_EQ(ng[4 + 3], 1);
  EXPECT_EQ(tdep[4], 2);
  // Holes at the end only shrink the count.
  std::vector<kint> tail = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  kint n2 = 3;
  const kint m = 2;
  tet_aniso_fill_element_hole(k, tail.data(), ng.data(), tdep.data(), n2, m);
  EXPECT_EQ(n2, 1);
  // Mode 1 deletes a flagged element in the middle.
  std::vector<kint> fl = {1, 2, 3, 4, -5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<kint> fn(12, 0), td(12, 0);
  kint n3 = 3;
  const kint mode1 = 1;
  tet_aniso_compact_elements(k, fl.data(), fn.data(), td.data(), n3, mode1);
  EXPECT_EQ(n3, 2);
  EXPECT_EQ(fl[4], 9);
}

}  // namespace
