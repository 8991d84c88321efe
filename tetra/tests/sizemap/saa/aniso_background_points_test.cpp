// Background vertices turned into volume points: the interior listing and
// the closeness filter in both metrics through the bucket grid; the
// body-centred lattice laid in the background's elements.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_background_points.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using Metric = std::array<double, 6>;  // m11, m12, m22, m13, m23, m33

Metric diag(double x, double y, double z) { return {x, 0, y, 0, 0, z}; }

using BackgroundList = tetra_test::SessionTest;

TEST_F(BackgroundList, InteriorBackgroundVerticesAreListed) {
  // Two tetrahedra sharing the face 2-3-4, and a fifth vertex used by none.
  const std::vector<kint> elem = {1, 2, 3, 4, 5, 3, 2, 4}, neigh = {2, 0, 0, 0, 1, 0, 0, 0};
  std::vector<kint> marks(6, 7), list(6, 0);
  kint count = -1;
  const kint ntb = 2, nvb = 6, unused = 0;
  tet_aniso_list_interior_bg_vertices(k, elem.data(), neigh.data(), ntb, unused, nvb, unused, marks.data(),
                                      list.data(), count);
  // Every used vertex lies on a face without neighbour; vertex 6 on none.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list[0], 6);
  EXPECT_EQ(marks, (std::vector<kint>{1, 1, 1, 1, 1, 0}));
}

// A 10 x 10 x 10 grid of unit cells; point 1 at (5.5, 5.5, 5.5) with metric I.
struct AddBackground : tetra_test::SessionTest {
  std::vector<double> coor = std::vector<double>(3 * 20, 0.0), met = std::vector<double>(6 * 20, 0.0);
  std::vector<double> bg_coor, bg_met;
  std::vector<kint> tnew, seeds = std::vector<kint>(20, 0), tete = std::vector<kint>(1000, 0),
                          link = std::vector<kint>(20, 0), list;
  kint next = 2;

  void SetUp() override {
    SessionTest::SetUp();
    auto &r = tet_sd_record(k);
    r.m_contr5.BOXES = 1;
    r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0.0;
    r.m_grilll.LONG1 = r.m_grilll.LONG2 = r.m_grilll.LONG3 = 9;
    coor[0] = coor[1] = coor[2] = 5.5;
    const Metric id = diag(1, 1, 1);
    std::copy(id.begin(), id.end(), met.begin());
    tete[5 + 10 * (5 + 10 * 5)] = 1;
  }
  void candidate(double x, double y, double z, const Metric &m) {
    bg_coor.insert(bg_coor.end(), {x, y, z});
    bg_met.insert(bg_met.end(), m.begin(), m.end());
    tnew.push_back(static_cast<kint>(tnew.size()) + 100);
    list.push_back(static_cast<kint>(list.size()) + 1);
  }
  void run(kint npmax = 20) {
    const kint count = static_cast<kint>(list.size());
    tet_aniso_add_background_points(k, coor.data(), bg_coor.data(), met.data(), bg_met.data(), tnew.data(),
                                    seeds.data(), count, list.data(), tete.data(), link.data(), next, npmax);
  }
};

TEST_F(AddBackground, ClosenessInBothMetricsDecides) {
  candidate(5.5 + 0.6, 5.5, 5.5, diag(1, 1, 1));              // 1: 0.6 in both: close, left out
  candidate(5.5, 5.5 + 0.6, 5.5, diag(2.56, 2.56, 2.56));     // 2: 0.96 in its own: added
  candidate(5.5, 5.5, 5.5 + 0.6, diag(1, 1, 1));              // 3: 0.6 from point 1 again: left out
  candidate(5.5, 5.5 + 0.6 + 0.3, 5.5, diag(1, 1, 1));        // 4: 0.3 from point 2 in both: left out
  run();
  ASSERT_EQ(next, 3);  // only candidate 2 became point 2
  EXPECT_DOUBLE_EQ(coor[3 + 1], 6.1);
  EXPECT_EQ(seeds[1], 101);
  EXPECT_DOUBLE_EQ(met[6], 2.56);
  EXPECT_EQ(tete[5 + 10 * (6 + 10 * 5)], 2);  // registered in its cell
  EXPECT_EQ(kw::LPLMEM(k), 0);
}

TEST_F(AddBackground, AStretchedMetricLooksFarAlongItsLongAxis) {
  // 1/16 in x^2: the second candidate, 2.4 along x and two cells from the
  // first, is 0.6 from it in both metrics: the window, 4.4 cells wide along
  // x instead of 1.85, finds it.
  candidate(1.5, 1.5, 1.5, diag(1.0 / 16, 1, 1));
  candidate(3.9, 1.5, 1.5, diag(1.0 / 16, 1, 1));
  candidate(1.5, 3.9, 1.5, diag(1.0 / 16, 1, 1));  // 2.4 along y: 2.4 in the metric, added
  run();
  EXPECT_EQ(next, 4);
  EXPECT_DOUBLE_EQ(coor[3 * 2 + 1], 3.9);
}

TEST_F(AddBackground, BlockedCellsOutsidePointsAndTheCapacity) {
  tete[1 + 10 * (1 + 10 * 1)] = -1;
  candidate(1.5, 1.5, 1.5, diag(1, 1, 1));   // blocked cell
  candidate(-3, 1.5, 1.5, diag(1, 1, 1));    // outside the grid
  candidate(1.5, 8.5, 1.5, diag(1, -1, 1));  // no inverse
  candidate(8.5, 8.5, 8.5, diag(1, 1, 1));
  candidate(1.5, 8.5, 8.5, diag(1, 1, 1));
  run(2);
  EXPECT_EQ(next, 3);  // one point fitted below the capacity of 2
  EXPECT_EQ(kw::LPLMEM(k), 1);
  EXPECT_EQ(kw::CODERR(k), 2000);
  kw::LPLMEM(k) = 0;
  kw::CODERR(k) = 0;
}

// A 6 x 6 x 6 grid of unit cubes, six tetrahedra each around its
// diagonal, one metric everywhere, an empty bucket grid of unit cells.
struct Lattice : tetra_test::SessionTest {
  static constexpr kint kCapacity = 1000, kCubes = 6, kElements = 6 * kCubes * kCubes * kCubes;
  static constexpr double kSide = 2.1, kTop = kSide * 2.8 / 2.3;
  std::vector<double> coor = std::vector<double>(3 * kCapacity, 0.0), met = std::vector<double>(6 * kCapacity, 0.0);
  std::vector<double> bg_coor, bg_met;
  std::vector<kint> bg_elem, seeds = std::vector<kint>(kCapacity, 0), tete = std::vector<kint>(216, 0),
                          link = std::vector<kint>(kCapacity, 0), taken = std::vector<kint>(kElements, -1);
  kint next = 1;

  static kint vertex(int i, int j, int l) { return 1 + i + 7 * (j + 7 * l); }
  void SetUp() override {
    SessionTest::SetUp();
    auto &r = tet_sd_record(k);
    r.m_contr5.BOXES = 1;
    r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0.0;
    r.m_grilll.LONG1 = r.m_grilll.LONG2 = r.m_grilll.LONG3 = 5;
    for (int l = 0; l <= kCubes; ++l)
      for (int j = 0; j <= kCubes; ++j)
        for (int i = 0; i <= kCubes; ++i) bg_coor.insert(bg_coor.end(), {1.0 * i, 1.0 * j, 1.0 * l});
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int l = 0; l < kCubes; ++l)
      for (int j = 0; j < kCubes; ++j)
        for (int i = 0; i < kCubes; ++i)
          for (const auto &o : orders) {
            int c[3] = {i, j, l};
            bg_elem.push_back(vertex(c[0], c[1], c[2]));
            for (int a : o) {
              ++c[a];
              bg_elem.push_back(vertex(c[0], c[1], c[2]));
            }
          }
  }
  void run(const Metric &m) {
    std::fill(tete.begin(), tete.end(), 0);
    next = 1;
    bg_met.clear();
    for (int v = 0; v < 343; ++v) bg_met.insert(bg_met.end(), m.begin(), m.end());
    const kint ntb = kElements;
    const double side = kSide;
    tet_aniso_add_lattice_points(k, coor.data(), met.data(), bg_elem.data(), ntb, bg_coor.data(), bg_met.data(),
                                 side, seeds.data(), tete.data(), link.data(), next, kCapacity, taken.data());
  }
  double metric_distance(kint a, kint b, const Metric &m) const {
    const double d[3] = {coor[3 * a] - coor[3 * b], coor[3 * a + 1] - coor[3 * b + 1], coor[3 * a + 2] - coor[3 * b + 2]};
    return std::sqrt(m[0] * d[0] * d[0] + m[2] * d[1] * d[1] + m[5] * d[2] * d[2]);
  }
};

TEST_F(Lattice, NodesSpanTheElementsAsOneLatticeNearTheSideAsked) {
  // Unit cubes 1.5-1.9 long in the metric, isotropic and stretched: every
  // node's nearest neighbour is half a body diagonal of a side within
  // [kSide, kTop] on both sides of every shared face (no seam, no double),
  // and the count is two nodes a cube of that side over the metric volume.
  for (const Metric &m : {diag(2.89, 2.89, 2.89), diag(2.25, 3.61, 2.89)}) {
    SCOPED_TRACE(m[2]);
    run(m);
    const kint n = next - 1;
    const double volume = 216.0 * std::sqrt(m[0] * m[2] * m[5]);
    EXPECT_GE(n, 2.0 * volume / std::pow(kTop, 3) * 0.8);
    EXPECT_LE(n, 2.0 * volume / std::pow(kSide, 3) * 1.25);
    EXPECT_EQ(taken, std::vector<kint>(kElements, 1));
    for (kint a = 0; a < n; ++a) {
      double nearest = HUGE_VAL;
      for (kint b = 0; b < n; ++b)
        if (b != a) nearest = std::min(nearest, metric_distance(a, b, m));
      EXPECT_GE(nearest, 0.866 * kSide) << a;
      EXPECT_LE(nearest, 0.867 * kTop) << a;
      for (int c = 0; c < 6; ++c) EXPECT_NEAR(met[6 * a + c], m[c], 1e-9);
      const kint e = seeds[a];
      ASSERT_GE(e, 1);
      ASSERT_LE(e, kElements);
      for (int c = 0; c < 3; ++c) {
        // Within the seed's cube.
        const double x = coor[3 * a + c], corner = bg_coor[3 * (bg_elem[4 * (e - 1)] - 1) + c];
        EXPECT_GE(x, corner - 1e-12);
        EXPECT_LE(x, corner + 1.0 + 1e-12);
      }
    }
  }
}

TEST_F(Lattice, OnlyCoarseAxisAlignedBackgroundsTakeIt) {
  // Turned, so fine that its vertices serve (1 in the metric), so coarse
  // that its halves do (2.4): no element takes the lattice.
  for (const Metric &m : {Metric{2.89, 1.0, 2.89, 0, 0, 2.89}, diag(1, 1, 1), diag(5.76, 5.76, 5.76)}) {
    SCOPED_TRACE(m[0] + m[1]);
    run(m);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(taken, std::vector<kint>(kElements, 0));
  }
}

}  // namespace
