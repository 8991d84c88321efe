// Candidates on long edges and their thinning on the bucket grid.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_candidates.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using Metric = std::array<double, 6>;

Metric iso(double s) { return {s, 0, s, 0, 0, s}; }

// One background tetrahedron (0,0,0), (10,0,0), (0,10,0), (0,0,10), metric
// `bg` at every vertex; edges from vertex 1 at (1,1,1) to vertex 2 along x.
struct Candidates : tetra_test::SessionTest {
  std::vector<double> bg_coor = {0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10}, bg_met;
  std::vector<kint> bg_elem = {1, 2, 3, 4}, bg_neigh = {0, 0, 0, 0};
  std::vector<double> coor = std::vector<double>(3 * 20, 0), met = std::vector<double>(6 * 20, 0);
  std::vector<kint> tdep = std::vector<kint>(20, 0), seeds = std::vector<kint>(20, 0), ttra = std::vector<kint>(4, 0);
  kint stamp = 0, np = 2;

  void edge(double length, const Metric &ma, const Metric &mb, const Metric &bg) {
    coor = std::vector<double>(3 * 20, 0);
    coor[0] = coor[1] = coor[2] = 1.0;
    coor[3] = 1.0 + length, coor[4] = coor[5] = 1.0;
    std::copy(ma.begin(), ma.end(), met.begin());
    std::copy(mb.begin(), mb.end(), met.begin() + 6);
    bg_met.clear();
    for (int v = 0; v < 4; ++v) bg_met.insert(bg_met.end(), bg.begin(), bg.end());
    seeds[0] = seeds[1] = 1;
    np = 2;
  }
  kint run(kint limit = 18) {
    const kint nedge = 1, a = 1, b = 2, npmax = 20, nemax = 1, ntb = 1, nvb = 4;
    const double f = 2.01, ratio = 0;
    tet_aniso_edge_candidates(k, nedge, f, ratio, ttra.data(), stamp, &a, &b, tdep.data(), coor.data(), met.data(),
                              np, npmax, limit, nemax, bg_elem.data(), bg_neigh.data(), ntb, nvb, bg_coor.data(),
                              bg_met.data(), seeds.data());
    return np;
  }
};

TEST_F(Candidates, OnlyLongEdgesGetOneWhereTheMetricsSayAsTable) {
  struct Case {
    const char *name;
    double length;
    Metric ma, mb, bg;
    double x;  // the candidate's x, or 0 for none
  };
  const Case cases[] = {
      {"1.2 long at both ends", 1.2, iso(1), iso(1), iso(1), 0},
      {"La^2 4, Lb^2 0.5", 2.0, iso(1), iso(0.125), iso(1), 0},
      {"La 3, Lb 1: nearer a", 3.0, iso(1), iso(1.0 / 9), iso(1), 1.0 + 0.4 * 3.0},
      {"La 2, Lb 1: the midpoint", 2.0, iso(1), iso(0.25), iso(1), 2.0},
      // 1.5 at both ends and in the middle: Simpson 6 x 1.5 = 9 > 8.49.
      {"long enough in the middle", 1.5, iso(1), iso(1), iso(1), 1.75},
      // The middle's metric makes it short: (1.5 + 4 x 1.05 + 1.5) = 7.2.
      {"short in the middle's metric", 1.5, iso(1), iso(1), iso(0.49), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    edge(c.length, c.ma, c.mb, c.bg);
    run();
    if (c.x == 0) {
      EXPECT_EQ(np, 2);
      continue;
    }
    ASSERT_EQ(np, 3);
    EXPECT_NEAR(coor[6], c.x, 1e-12);
    EXPECT_EQ(tdep[2], -1);
    EXPECT_EQ(seeds[2], 1);
    EXPECT_NEAR(met[12], c.bg[0], 1e-9);
  }
}

TEST_F(Candidates, SeedsAndTheLimit) {
  edge(2.0, iso(1), iso(1), iso(1));
  seeds[0] = seeds[1] = 0;
  EXPECT_EQ(run(), 2);  // no seed at either end: no candidate, no error
  EXPECT_EQ(kw::LWARNI(k), 0);
  edge(2.0, iso(1), iso(1), iso(1));
  EXPECT_EQ(run(2), 3);  // np at the limit: one more
  edge(2.0, iso(1), iso(1), iso(1));
  EXPECT_EQ(run(1), 2);  // past it: 4000 and a warning pending
  EXPECT_EQ(kw::CODERR(k), 4000);
  EXPECT_EQ(kw::LWARNI(k), 1);
  kw::LWARNI(k) = 0;
  kw::CODERR(k) = 0;
}

// A 4 x 4 x 4 grid of unit cells; candidates 3.. filtered against vertex 1.
struct Filter : tetra_test::SessionTest {
  std::vector<double> coor, met;
  std::vector<kint> tdep, seeds, tete = std::vector<kint>(64, 0), link;
  void SetUp() override {
    SessionTest::SetUp();
    auto &r = tet_sd_record(k);
    r.m_contr5.BOXES = 1;
    r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0;
    r.m_grilll.LONG1 = r.m_grilll.LONG2 = r.m_grilll.LONG3 = 3;
  }
  kint point(double x, double y, double z, const Metric &m) {
    coor.insert(coor.end(), {x, y, z});
    met.insert(met.end(), m.begin(), m.end());
    tdep.push_back(-7), seeds.push_back(static_cast<kint>(seeds.size()) + 50);
    link.push_back(0);
    return static_cast<kint>(seeds.size());
  }
  void registered(kint v) {
    const double *x = coor.data() + 3 * (v - 1);
    kint &h = tete[static_cast<kint>(x[0]) + 4 * (static_cast<kint>(x[1]) + 4 * static_cast<kint>(x[2]))];
    link[v - 1] = h;
    h = v;
  }
  kint run(kint first) {
    kint cursor = first;
    const kint last = static_cast<kint>(seeds.size());
    tet_aniso_filter_candidates(k, coor.data(), met.data(), first, last, tdep.data(), seeds.data(), tete.data(),
                                link.data(), cursor);
    return cursor;
  }
};

TEST_F(Filter, CloseInBothMetricsIsDropped) {
  registered(point(1.5, 1.5, 1.5, iso(1)));
  point(1.5 + std::sqrt(0.509796), 1.5, 1.5, iso(1));  // exactly at the bound: dropped
  point(1.5, 1.5 + 0.6, 1.5, iso(0.25));                // 0.3 in its own metric, 0.6 in 1's: dropped
  point(1.5, 1.5, 1.5 + 0.6, iso(4));                   // 1.2 in its own: kept
  point(1.5, 1.5, 1.5 + 0.8, iso(4));                   // 0.4 from the one before in both: dropped
  point(2.9, 2.9, 2.9, iso(1));                         // far enough, next cell: kept
  EXPECT_EQ(run(2), 4);
  EXPECT_DOUBLE_EQ(coor[3 * 1 + 2], 2.1);  // the kept ones packed from 2 on
  EXPECT_EQ(seeds[1], 53);
  EXPECT_EQ(tdep[1], -7);
  EXPECT_DOUBLE_EQ(coor[3 * 2], 2.9);
}

// The window covers the candidate's metric ball, far past the next cells
// when the cells are small for the metric; a candidate refused there names
// its edge, and measured against the next cells alone (an edge listed
// again) it is kept.
TEST_F(Filter, AVertexInTheBallBeyondTheNextCellsRefusesAndNamesTheEdge) {
  registered(point(0.5, 0.5, 0.5, iso(0.04)));
  const kint c = point(3.2, 0.5, 0.5, iso(0.04));  // 2.7 away, three cells: 0.54 in both metrics
  std::vector<kint> other(seeds.size(), 0), refused(2, 0);
  other[c - 1] = 9;
  kint cursor = c, count = 0;
  tet_aniso_filter_candidates(k, coor.data(), met.data(), c, c, tdep.data(), seeds.data(), tete.data(), link.data(),
                              cursor, other.data(), refused.data(), &count, false);
  EXPECT_EQ(cursor, c);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(refused[0], 7);  // its parent
  EXPECT_EQ(refused[1], 9);
  tet_aniso_filter_candidates(k, coor.data(), met.data(), c, c, tdep.data(), seeds.data(), tete.data(), link.data(),
                              cursor, other.data(), nullptr, nullptr, true);
  EXPECT_EQ(cursor, c + 1);
}

TEST_F(Filter, BlockedCellsAndTheChainLimit) {
  tete[0] = -1;
  point(0.5, 0.5, 0.5, iso(1));  // own cell blocked: dropped unseen
  EXPECT_EQ(run(1), 1);
  // 77 registered vertices in one cell, far in the metric from the
  // candidate but the last one: only 76 are searched.
  coor.clear(), met.clear(), tdep.clear(), seeds.clear(), link.clear();
  std::fill(tete.begin(), tete.end(), 0);
  registered(point(2.5, 2.5, 2.5, iso(1)));  // the one close vertex, at the chain's end
  for (int i = 0; i < 76; ++i) registered(point(2.05 + 0.01 * i, 2.05, 2.05, iso(1e6)));
  const kint candidate = point(2.5, 2.5, 2.6, iso(1));
  EXPECT_EQ(run(candidate), candidate + 1);
}

}  // namespace
