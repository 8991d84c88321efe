// The recovery optimisation's first phase on kit meshes, its measure
// computed here from the coordinates, the mesh checker after each pass.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tetra/kernel/recovery/optfro.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/recovery_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_test::RecoveryTest;

// S sqrt(S) / D of element e: S the sum of its squared edge lengths, D six
// times its signed volume.
double measure(const tetra_kit::TestMesh &m, kint e) {
  const kint *r = m.elem.data() + 4 * (e - 1);
  const double *p[4];
  for (int i = 0; i < 4; ++i) p[i] = m.coor.data() + 3 * (r[i] - 1);
  double s = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      for (int c = 0; c < 3; ++c) s += (p[i][c] - p[j][c]) * (p[i][c] - p[j][c]);
  double u[3], v[3], w[3];
  for (int c = 0; c < 3; ++c) u[c] = p[1][c] - p[0][c], v[c] = p[2][c] - p[0][c], w[c] = p[3][c] - p[0][c];
  const double d = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                   u[2] * (v[0] * w[1] - v[1] * w[0]);
  return s * std::sqrt(s) / d;
}

// The half height of the three-element bipyramid whose elements measure q
// (the measure grows with the height beyond 1).
double height_for(double q) {
  double lo = 1.0, hi = 10.0;
  for (int i = 0; i < 200; ++i) {
    const double h = 0.5 * (lo + hi);
    (measure(tetra_kit::bipyramid(3, h), 1) < q ? lo : hi) = h;
  }
  return 0.5 * (lo + hi);
}

struct Optfro : RecoveryTest {
  tetra_kit::HashTables hash;
  void run() {
    optfro(k, hash.eent.data(), hash.ehead.data(), static_cast<kint>(hash.ehead.size()), m.elem.data(),
           m.neig.data(), nemax, ne, m.coor.data(), m.velem.data(), mark.data());
  }
};

TEST_F(Optfro, RegularElementIsNeitherTreatedNorMarked) {
  use(tetra_kit::regular_tetrahedron());
  const auto before = m.elem;
  run();
  EXPECT_EQ(m.elem, before);
  EXPECT_EQ(mark[1], 0);
  auto &r = tet_sd_record(k);
  EXPECT_EQ(r.m_compte.FACTOR, 0.99);
  EXPECT_EQ(r.m_compte.REFUS, 0.024);
  EXPECT_EQ(r.m_areski.NP2S2, 20);
}

TEST_F(Optfro, InvertedElementIsMarkedAndLeft) {
  tetra_kit::TestMesh t = tetra_kit::unit_right_tetrahedron();
  std::swap(t.elem[2], t.elem[3]);
  use(t);
  ASSERT_LT(measure(m, 1), 0);
  const auto before = m.elem;
  run();
  EXPECT_EQ(m.elem, before);
  EXPECT_EQ(mark[1], -100);
}

// The bar is 250 / 3: a shell of three measuring 83 stays, one measuring 84
// loses its inner edge (two elements on the ring triangle).
TEST_F(Optfro, BarBetween83And84) {
  for (const double q : {83.0, 84.0}) {
    SCOPED_TRACE(q);
    use(tetra_kit::bipyramid(3, height_for(q)));
    ASSERT_NEAR(measure(m, 1), q, 1e-9);
    run();
    EXPECT_EQ(check(), "");
    EXPECT_EQ(has_edge(1, 2), q < 83.5);
    EXPECT_EQ(live(), q < 83.5 ? 3 : 2);
    for (kint e = 1; e <= ne; ++e) {
      if (m.elem[4 * (e - 1)] > 0) {
        EXPECT_EQ(mark[e], 0);
      }
    }
  }
}

TEST_F(Optfro, RequiredEdgeStays) {
  use(tetra_kit::bipyramid(3, height_for(200.0)));
  hash.add_edge(1, 2);
  const auto before = m.elem;
  run();
  EXPECT_EQ(m.elem, before);
  // Beyond NP2S2 the same edge is free.
  hash = tetra_kit::HashTables(3);
  hash.add_edge(1, 2);
  run();
  EXPECT_FALSE(has_edge(1, 2));
  EXPECT_EQ(check(), "");
}

TEST_F(Optfro, NoRoomWritesNothing) {
  use(tetra_kit::bipyramid(3, height_for(200.0)), 10);
  auto &r = tet_sd_record(k);
  r.m_compte.FACTOR = 0.5;
  r.m_areski.NP2S2 = 7;
  const auto before = m.elem;
  run();
  EXPECT_EQ(m.elem, before);
  EXPECT_EQ(r.m_compte.FACTOR, 0.5);
  EXPECT_EQ(r.m_areski.NP2S2, 7);
}

// A jittered grid: the very bad elements become fewer, nothing moves, the
// checker stays clean.
TEST_F(Optfro, JitteredGridImproves) {
  use(tetra_kit::jittered_grid(7, 1.0, 0.3, 3), 2000);
  ASSERT_EQ(check(), "");
  auto bad = [&] {
    kint n = 0;
    for (kint e = 1; e <= ne; ++e)
      if (m.elem[4 * (e - 1)] > 0 && measure(m, e) >= 250.0 / 3) ++n;
    return n;
  };
  const kint before = bad();
  ASSERT_GT(before, 0);
  const auto coor = m.coor;
  run();
  EXPECT_EQ(check(), "");
  EXPECT_EQ(m.coor, coor);
  EXPECT_LT(bad(), before);
}

}  // namespace
