// The size-map mesher's point bucket grid and its candidate filters.

#include <gtest/gtest.h>

#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/tet_sizemap_grid.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// Cells of width 1 from the origin, 10 a side; sizes scaled by 0.725.
struct SizemapGrid : tetra_test::SessionTest {
  static constexpr kint kSlots = 2000;
  // Highest cell index on an axis, so indices run 0 to 9 and a cell is x + 10y + 100z in the 1000
  // entries of tete.
  kint l = 9;
  std::vector<double> coor = std::vector<double>(3 * kSlots, 0.0), sizes = std::vector<double>(kSlots, 0.0);
  // An entry of tete is 0 for an empty cell, otherwise the number of the first point in its chain,
  // negated once the cell is closed. link[p - 1] gives the point after p.
  std::vector<kint> tete = std::vector<kint>(1000, 0), link = std::vector<kint>(kSlots, 0),
                    tdep = std::vector<kint>(kSlots, 0), seeds = std::vector<kint>(kSlots, 0);
  kint n = 0;

  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_contr5.BOXES = 1;
    r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0.0;
    r.m_grilll.LONG1 = r.m_grilll.LONG2 = r.m_grilll.LONG3 = l;
    // Enters both ways: a filter candidate's size is divided by it to get a width in cells, and a
    // background size is multiplied by it.
    r.m_contr4.ALPMJS = 0.725;
  }
  // Numbers start at 1, so point p lies at 3 * (p - 1). The point is stored but not entered in the
  // grid. Its seed, 100 + p, shows later which point ended up in a slot.
  kint point(double x, double y, double z, double size) {
    ++n;
    coor[3 * (n - 1)] = x, coor[3 * (n - 1) + 1] = y, coor[3 * (n - 1) + 2] = z;
    sizes[n - 1] = size;
    seeds[n - 1] = 100 + n;
    return n;
  }
  // Enters points 1 to n, so candidates for a filter must be added after this call.
  void register_all() {
    const kint first = 1, last = n, unused = 0;
    tet_sizemap_grid_add_range(k, coor.data(), first, last, tete.data(), l, l, l, link.data(), unused);
  }
  // Filters the candidates first..n; how many were kept.
  kint filter(kint first) {
    // Moves on by one for each candidate kept. n is not lowered afterwards, so slots of discarded
    // candidates stay counted.
    kint next = first;
    const kint last = n;
    tet_sizemap_filter_candidates(k, coor.data(), sizes.data(), first, last, tdep.data(), seeds.data(), tete.data(),
                                  link.data(), next);
    return next - first;
  }
};

TEST_F(SizemapGrid, OwnCellIsStrictNeighbourhoodInclusiveAgainstBothSizes) {
  struct Case {
    const char *what;
    double mx, cx, msize, csize;
    kint kept;
  };
  // A candidate goes when its distance lies within both sizes. The limit cases sit at exactly 0.5,
  // which doubles hold exactly, and the sizes count unscaled: at 0.5 * 0.725 = 0.3625 the
  // neighbour at 0.5 would be kept.
  const Case cases[] = {
      {"own cell at both sizes", 0.25, 0.75, 0.5, 0.5, 1},
      {"own cell inside both", 0.25, 0.5, 0.5, 0.5, 0},
      {"neighbour cell at both sizes", 0.75, 1.25, 0.5, 0.5, 0},
      {"neighbour cell beyond the registered size", 0.75, 1.25, 0.25, 0.5, 1},
      {"neighbour cell beyond the candidate's size", 0.75, 1.25, 0.5, 0.25, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Heads and links of the previous case would otherwise still name points that are numbered
    // anew from 1.
    std::fill(tete.begin(), tete.end(), 0);
    std::fill(link.begin(), link.end(), 0);
    n = 0;
    point(c.mx, 0.5, 0.5, c.msize);
    register_all();
    point(c.cx, 0.5, 0.5, c.csize);
    EXPECT_EQ(filter(2), c.kept);
  }
}

TEST_F(SizemapGrid, ALargeCandidateClosesItsCell) {
  point(5.1, 5.1, 5.1, 0.8);  // 0.8 / 0.725 = 1.10 cells
  // About 1.39 from the first point, beyond both sizes, so distance alone would keep it.
  point(5.9, 5.9, 5.9, 0.01);
  EXPECT_EQ(filter(1), 1);
  EXPECT_EQ(tete[5 + 50 + 500], -1);
  // A closed cell discards at once, whatever the distance.
  point(5.95, 5.95, 5.95, 0.001);
  EXPECT_EQ(filter(3), 0);
}

TEST_F(SizemapGrid, ACrowdedCellDiscardsEveryOtherCandidate) {
  // x runs from 0.01 to 0.9991, all in cell 0. The tiny size rules out rejection by distance,
  // which leaves the crowding as the cause.
  for (int i = 0; i < 1100; ++i) point(0.01 + 0.0009 * i, 0.5, 0.5, 1e-7);
  register_all();
  const kint first = n + 1;
  for (int i = 0; i < 4; ++i) point(0.5, 0.1 + 0.2 * i, 0.9, 1e-7);
  EXPECT_EQ(filter(first), 2);
  // The second and fourth were kept, packed from the first slot on.
  EXPECT_DOUBLE_EQ(coor[3 * (first - 1) + 1], 0.3);
  EXPECT_DOUBLE_EQ(coor[3 * first + 1], 0.7);
  // The seed moved along with the coordinates: slot 1101 now holds 1202, the seed of point 1102.
  EXPECT_EQ(seeds[first - 1], 100 + first + 1);
}

TEST_F(SizemapGrid, BackgroundFilterRejectsAtEitherSize) {
  std::vector<double> bg = {0.5, 0.5, 0.5, 0.5, 0.5, 0.9, 7.5, 7.5, 7.5};
  std::vector<double> bg_sizes = {0.5, 0.1, 0.1};  // scaled: 0.3625, 0.0725
  point(0.5, 0.5, 0.8, 0.01);                       // 0.3 from the first, 0.1 from the second
  // It lies in the next cell up, so neighbours are searched too. Its size counts unscaled: 0.15 is
  // within 0.2 but not within 0.145.
  point(0.5, 0.5, 1.05, 0.2);                       // 0.15 from the second
  register_all();
  std::vector<kint> list = {1, 2, 3};
  kint next = 0;
  const kint count = 3;
  tet_sizemap_filter_background_points(k, coor.data(), bg.data(), sizes.data(), bg_sizes.data(), count,
                                       list.data(), tete.data(), link.data(), next);
  EXPECT_EQ(next, 1);
  EXPECT_EQ(list[0], 3);
  // An empty list changes nothing.
  const kint none = 0;
  tet_sizemap_filter_background_points(k, coor.data(), bg.data(), sizes.data(), bg_sizes.data(), none,
                                       list.data(), tete.data(), link.data(), next);
  EXPECT_EQ(next, 1);
}

TEST_F(SizemapGrid, UnlinkTakesOutOneOtherPointOfTheSameElement) {
  const kint a = point(2.1, 2.1, 2.1, 0.1), b = point(2.2, 2.2, 2.2, 0.1), v = point(2.3, 2.3, 2.3, 0.1);
  tdep[a - 1] = tdep[b - 1] = tdep[v - 1] = 7;
  register_all();
  const kint cell = 2 + 20 + 200;
  tete[cell] = -tete[cell];  // closed: stays closed
  ASSERT_EQ(tete[cell], -v);
  // The coordinates of v select the cell, and v itself is spared although its element matches.
  tet_sizemap_grid_unlink_same_element(k, coor[3 * (v - 1)], coor[3 * (v - 1) + 1], coor[3 * (v - 1) + 2],
                                       tdep.data(), v, tete.data(), l, l, l, link.data());
  // b (the first other in the chain v, b, a) is gone; v and a stay.
  EXPECT_EQ(tete[cell], -v);
  EXPECT_EQ(link[v - 1], a);
  // With v alone left with its element, nothing more goes.
  tdep[a - 1] = 8;
  tet_sizemap_grid_unlink_same_element(k, coor[3 * (v - 1)], coor[3 * (v - 1) + 1], coor[3 * (v - 1) + 2],
                                       tdep.data(), v, tete.data(), l, l, l, link.data());
  EXPECT_EQ(tete[cell], -v);
  EXPECT_EQ(link[v - 1], a);
}

TEST_F(SizemapGrid, WhatDoesNotFitIsSkippedWithOneWarning) {
  point(1.5, 1.5, 1.5, 0.1);
  point(-3.0, 1.5, 1.5, 0.1);   // outside the grid
  point(1.5, 1.5, 12.0, 0.1);   // outside the grid
  // Cleared first, so that the code checked below can come only from this registration.
  kw::CODERR(k) = 0;
  register_all();
  EXPECT_EQ(kw::LWARNI(k), 1);
  EXPECT_EQ(kw::CODERR(k), kSizemapSkippedWarning);
  // The points outside did not keep the valid one from being entered.
  EXPECT_EQ(tete[1 + 10 + 100], 1);
  kw::LWARNI(k) = 0;
  kw::CODERR(k) = 0;
  // Background candidates past the vertex capacity are not written.
  const kint capacity = 5;
  std::vector<double> c(3 * capacity, 0.0), s(capacity, 0.0);
  std::vector<kint> d(capacity, 1), sd(capacity, 0), lk(capacity, 0), tt(1000, 0);
  std::vector<double> bg = {1.5, 1.5, 1.5, 2.5, 2.5, 2.5, 3.5, 3.5, 3.5};
  std::vector<double> bg_sizes = {0.5, 2.0, 0.5};
  std::vector<kint> bg_velem = {11, 12, 13}, list = {1, 2, 3};
  // Slots 4 and 5 are free for three candidates, so the third is dropped and next ends at 6, one
  // past the capacity.
  kint next = 4;
  const kint count = 3;
  tet_sizemap_background_candidates(k, c.data(), bg.data(), s.data(), bg_sizes.data(), count, list.data(), d.data(),
                                    sd.data(), bg_velem.data(), tt.data(), lk.data(), next, capacity);
  EXPECT_EQ(next, 6);
  EXPECT_EQ(sd[3], 11);
  EXPECT_EQ(sd[4], 12);
  EXPECT_DOUBLE_EQ(s[3], 0.5 * 0.725);
  EXPECT_EQ(tt[2 + 20 + 200], -5);  // two cells wide: closed
  EXPECT_EQ(kw::LWARNI(k), 1);
  EXPECT_EQ(kw::CODERR(k), kSizemapSkippedWarning);
  kw::LWARNI(k) = 0;
  kw::CODERR(k) = 0;
}

}  // namespace
