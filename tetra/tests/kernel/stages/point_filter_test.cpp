// Candidate filtering through the bucket grid, the densest cluster and the
// empty-sphere check.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/stages/tet_point_filter.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// A grid of 10 x 10 x 10 cells of width 10 from the origin.
struct PointFilter : tetra_test::SessionTest {
  std::vector<double> coor, size;
  std::vector<kint> head = std::vector<kint>(1000, 0), chain, iarr;
  kint e = 1;

  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_contr5.BOXES = 10;
    r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0;
    r.m_grilll.LONG1 = r.m_grilll.LONG2 = r.m_grilll.LONG3 = 9;
  }
  void candidate(double x, double y, double z, double s) {
    coor.insert(coor.end(), {x, y, z});
    size.push_back(s);
  }
  // Filters the candidates from `first` on.
  void filter(kint first, double factor = 1.0) {
    const kint last = static_cast<kint>(size.size());
    chain.resize(size.size(), -1);
    iarr.resize(size.size(), 7);
    tet_filter_points_by_grid(k, coor.data(), size.data(), first, last, factor, iarr.data(), head.data(),
                              chain.data(), e);
  }
  std::array<double, 3> vertex(kint v) const { return {coor[3 * v - 3], coor[3 * v - 2], coor[3 * v - 1]}; }
};

TEST_F(PointFilter, KeepsFarCandidatesInOrder) {
  candidate(5, 5, 5, 1);
  candidate(5, 5, 5, 1);  // the same place: dropped by the first
  candidate(50, 50, 50, 1);
  candidate(50.5, 50, 50, 1);  // 0.25 < 1 / 1.015: dropped
  candidate(59.5, 50, 50, 4);  // next cell, too close to 50.5? no: 9.5^2 > 4
  candidate(61, 50, 50, 4);    // next cell, 1.5^2 < 4 x 4 / 1.015: dropped
  candidate(95, 95, 95, 1);
  filter(1);
  EXPECT_EQ(e, 5);
  EXPECT_EQ(vertex(1), (std::array<double, 3>{5, 5, 5}));
  EXPECT_EQ(vertex(2), (std::array<double, 3>{50, 50, 50}));
  EXPECT_EQ(vertex(3), (std::array<double, 3>{59.5, 50, 50}));
  EXPECT_EQ(vertex(4), (std::array<double, 3>{95, 95, 95}));
  EXPECT_EQ(size[2], 4);
  for (kint v = 1; v <= 4; ++v) EXPECT_EQ(iarr[v - 1], 0);
}

TEST_F(PointFilter, CellWithALargeRadiusRejectsEverything) {
  candidate(55, 55, 55, 20);  // radius 1.97 cells: its head turns negative
  filter(1);
  ASSERT_EQ(e, 2);
  EXPECT_EQ(head[5 + 50 + 500], -1);
  candidate(58, 58, 58, 1e-6);
  candidate(5, 5, 5, 1e-6);
  filter(2);
  EXPECT_EQ(e, 3);
  EXPECT_EQ(vertex(2), (std::array<double, 3>{5, 5, 5}));
}

TEST_F(PointFilter, CandidatesOutsideTheGridUseItsBorderCells) {
  candidate(-30, 50, 50, 1);
  candidate(-29.5, 50, 50, 1);
  candidate(150, 250, -1e9, 1);
  candidate(1e300, 5, 5, 1);
  filter(1);
  EXPECT_EQ(e, 4);
  EXPECT_EQ(chain[0], 0);
}

TEST_F(PointFilter, CrowdedCellDropsAndKeepsInTurn) {
  // 1100 tiny vertices chained in cell 0, then four candidates there,
  // apart from all of them.
  for (int i = 0; i < 1100; ++i) {
    candidate(0.001 * i, 0, 0, 1e-9);
    chain.push_back(i);
  }
  head[0] = 1100;
  e = 1101;
  for (int i = 0; i < 4; ++i) candidate(9, 9, 2 * i + 0.5, 1e-9);
  filter(1101);
  EXPECT_EQ(e, 1103);
  EXPECT_EQ(vertex(1101), (std::array<double, 3>{9, 9, 2.5}));
  EXPECT_EQ(vertex(1102), (std::array<double, 3>{9, 9, 6.5}));
}

struct DensestCluster : tetra_test::SessionTest {
  std::vector<double> coor;
  std::vector<kint> counts;
  kint b[6] = {};
  void SetUp() override {
    SessionTest::SetUp();
    tet_sd_record(k).m_contr7.PRECIS = 65535;
  }
  void run(kint n) {
    counts.assign(static_cast<std::size_t>((n + 1) * (n + 1) * (n + 1)), -1);
    tet_densest_point_cluster(k, coor.data(), 0, static_cast<kint>(coor.size() / 3), counts.data(), n, b[0],
                              b[1], b[2], b[3], b[4], b[5]);
  }
  std::vector<kint> bounds() const { return {b, b + 6}; }
};

TEST_F(DensestCluster, CellRangesAroundTheDensestCell) {
  // 64 cells per axis, 1024 units a cell.
  coor = {1500, 2500, 3500, 1600, 2600, 3600};
  run(64);
  EXPECT_EQ(bounds(), (std::vector<kint>{1, 1, 2, 2, 3, 3}));
  // Two equally full cells: the later in x-y-z order; a cell within 10
  // cells widens the range, one further away does not.
  coor = {1500, 2500, 3500, 1500, 2500, 3500, 1500, 2500, 9000, 1500, 2500, 9000, 20000, 2500, 3500};
  run(64);
  EXPECT_EQ(bounds(), (std::vector<kint>{1, 1, 2, 2, 3, 8}));
  EXPECT_DOUBLE_EQ(tet_sd_record(k).m_contr8.RBOXES, 64.0 / 65536);
  // No vertex: cell (n, n, n); a vertex beyond the box counts in its last cell.
  coor.clear();
  run(8);
  EXPECT_EQ(bounds(), (std::vector<kint>{8, 8, 8, 8, 8, 8}));
  coor = {70000, -5, 1e12};
  run(8);
  EXPECT_EQ(bounds(), (std::vector<kint>{8, 8, 0, 0, 8, 8}));
}

struct SphereCheck : tetra_test::SessionTest {
  std::vector<double> cent, rad;
  std::vector<kint> list;
  kint n = -1;
  void run(tetra_kit::TestMesh &m) {
    cent.assign(3 * static_cast<std::size_t>(m.ne()), 0);
    rad.assign(static_cast<std::size_t>(m.ne()), 0);
    list.assign(4 * static_cast<std::size_t>(m.ne()), 0);
    tet_all_circumspheres(k, m.elem.data(), nullptr, m.ne(), nullptr, m.coor.data(), cent.data(), rad.data());
    tet_collect_sphere_violations(k, m.elem.data(), m.neig.data(), cent.data(), rad.data(), list.data(),
                                  m.ne(), nullptr, m.coor.data(), 0, nullptr, n);
  }
};

TEST_F(SphereCheck, DelaunayMeshHasNoViolation) {
  // Every cube of the grid has its eight corners on one sphere.
  const double a[3] = {0, 0, 0}, b[3] = {3, 3, 3};
  tetra_kit::TestMesh grid = tetra_kit::box_grid(a, b, 4, 4, 4);
  run(grid);
  EXPECT_EQ(n, 0);
}

TEST_F(SphereCheck, FlatPairReportsTheApex) {
  tetra_kit::TestMesh m;
  m.add_vertex(0, 0, 0);
  m.add_vertex(1, 0, 0);
  m.add_vertex(0, 1, 0);
  m.add_vertex(0.3, 0.3, 0.05);
  m.add_vertex(0.3, 0.3, -0.05);
  m.add_positive(1, 2, 3, 4);
  m.add_positive(1, 2, 3, 5);
  tetra_kit::link_mesh(m);
  run(m);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(list[0], -4);
  // A neighbour that does not name the element back is no shared face.
  m.neig[4 * 1 + 0] = m.neig[4 * 1 + 1] = m.neig[4 * 1 + 2] = m.neig[4 * 1 + 3] = 0;
  run(m);
  EXPECT_EQ(n, 0);
}

}  // namespace
