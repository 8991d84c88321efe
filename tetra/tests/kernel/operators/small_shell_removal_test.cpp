// Edge removal through shells of three and five elements: three become two
// in place on a wrapped shell (checker after the change), the strict
// volume and quality bars, and the fan choice of five-element rings.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/operators/tet_small_shell_removal.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

struct SmallShellRemoval : tetra_test::SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_volbd.EPSVOL = 1e-9;
    r.m_compte.FACTOR = 1;
    r.m_compte.REFUS = 1;
  }
};

TEST_F(SmallShellRemoval, ThreeBecomeTwoInPlace) {
  TestMesh m = tetra_kit::wrapped_bipyramid(3, 1.5);
  const kint shell[3] = {1, 2, 3};
  const std::vector<kint> before = m.elem;
  kint chosen = -1;
  tet_remove_shell3_edge(k, m.elem.data(), m.neig.data(), m.velem.data(), m.coor.data(), chosen, shell, 1, 2);
  ASSERT_EQ(chosen, 1);
  // One of elements 2 and 3 is deleted with only its first id cleared.
  int deleted = 0;
  for (kint e : {2, 3})
    if (m.elem[4 * e - 4] == 0) {
      ++deleted;
      EXPECT_TRUE(std::equal(m.elem.begin() + 4 * e - 3, m.elem.begin() + 4 * e, before.begin() + 4 * e - 3));
    }
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");

  // A short axis: the two new elements would be worse, nothing changes.
  TestMesh flat = tetra_kit::wrapped_bipyramid(3, 0.2);
  const TestMesh kept = flat;
  tet_remove_shell3_edge(k, flat.elem.data(), flat.neig.data(), flat.velem.data(), flat.coor.data(), chosen, shell,
                         1, 2);
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(flat.elem, kept.elem);
  EXPECT_EQ(flat.neig, kept.neig);
}

TEST_F(SmallShellRemoval, ThreeElementVolumeBound) {
  // Ring on the unit circle at z = 0, E below; F on the ring plane makes a
  // new element of volume exactly 0, F just above it one below EPSVOL.
  const double c = std::cos(2 * std::numbers::pi / 3), s = std::sin(2 * std::numbers::pi / 3);
  const double r1[3] = {1, 0, 0}, r2[3] = {c, s, 0}, r3[3] = {c, -s, 0}, e[3] = {0, 0, -1.5};
  struct Case {
    double fz, factor;
    kint out;
  };
  for (const Case &t : {Case{0.0, 1e30, 0}, Case{1e-12, 1e30, 1}, Case{1e-12, 1, 0}, Case{1.5, 1, 1}}) {
    tet_sd_record(k).m_compte.FACTOR = t.factor;
    const double f[3] = {0, 0, t.fz};
    kint chosen = -1;
    tet_eval_shell3_removal(k, r1, r2, r3, e, f, chosen);
    EXPECT_EQ(chosen, t.out) << t.fz << " " << t.factor;
  }
}

std::vector<kint> ring5() { return {3, 4, 5, 6, 7}; }

TEST_F(SmallShellRemoval, FiveElementFans) {
  // A regular pentagon around a long axis: some fan passes; with REFUS
  // below the old worst nothing is chosen.
  TestMesh m = tetra_kit::wrapped_bipyramid(5, 1.5);
  const std::vector<kint> ring = ring5();
  kint chosen = -1;
  tet_eval_shell5_removal(k, m.coor.data(), ring.data(), 1, 2, chosen);
  EXPECT_GE(chosen, 1);
  EXPECT_LE(chosen, 5);
  tet_sd_record(k).m_compte.REFUS = 1e-6;
  tet_eval_shell5_removal(k, m.coor.data(), ring.data(), 1, 2, chosen);
  EXPECT_EQ(chosen, 0);
}

}  // namespace
