// Hashing of the boundary input and the box face points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/stages/tet_boundary_input.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

struct BoundaryInput : tetra_test::SessionTest {
  static constexpr kint kHeads = 64;
  std::vector<kint> eent, ehead = std::vector<kint>(kHeads), fent, fhead = std::vector<kint>(kHeads),
                          required;
  kint nf = -1, na = -1, nreq = -1;

  void SetUp() override {
    SessionTest::SetUp();
    kw::MAXERR(k) = 100;
  }
  void hash(const std::vector<kint> &items, kint capacity = 100) {
    const kint n = static_cast<kint>(items.size() / 3);
    eent.assign(2 * static_cast<std::size_t>(capacity), -7);
    fent.assign(3 * static_cast<std::size_t>(n), -7);
    required.assign(2 * static_cast<std::size_t>(n), 0);
    tet_check_boundary_input(k, items.data(), n, nf, capacity, na, eent.data(), ehead.data(), kHeads,
                             fent.data(), fhead.data(), kHeads, required.data(), nreq);
  }
  // Warnings 1000 and 1001 reach the application as 5200 and 5210.
  kint warnings(int legacy) const {
    const int code = legacy == 1000 ? 1005200 : 1005210;
    return std::count_if(recorder.messages.begin(), recorder.messages.end(),
                         [code](const auto &m) { return m.code == code; });
  }
  kint face(kint a, kint b, kint c) { return tetra_kit::face_entry(k, fent, fhead, a, b, c); }
  kint edge(kint a, kint b) { return tetra_kit::edge_entry(k, eent, ehead, a, b); }
};

TEST_F(BoundaryInput, TrianglesAndRequiredEdgesEnterTheLookups) {
  hash({1, 2, 3, 3, 1, 2, 2, 3, 4, 5, 6, 0, 1, 3, 0});
  EXPECT_EQ(nf, 2);
  EXPECT_EQ(na, 6);  // five triangle edges and one required edge
  EXPECT_EQ(face(2, 1, 3), 1);
  EXPECT_EQ(face(4, 3, 2), 2);
  EXPECT_EQ(face(1, 2, 4), 0);
  for (auto [a, b] : {std::pair{1, 2}, {2, 3}, {1, 3}, {3, 4}, {2, 4}, {6, 5}}) EXPECT_NE(edge(a, b), 0);
  // The required edge (5, 6) is listed, the edge (1, 3) of a triangle is not.
  ASSERT_EQ(nreq, 1);
  EXPECT_EQ(required[0], edge(5, 6));
  EXPECT_EQ(required[1], 11);
  // One warning each, with the second item's numbers.
  EXPECT_EQ(warnings(1000), 1);
  EXPECT_EQ(warnings(1001), 1);
  EXPECT_NE(recorder.messages[0].description.find(tetra_test::i20(3) + " " + tetra_test::i20(1)),
            std::string::npos);
  EXPECT_TRUE(kw::LWARNI(k));
  EXPECT_EQ(kw::CODERR(k), 0);
}

TEST_F(BoundaryInput, OnlyThirtyOneDuplicatesAreReported) {
  std::vector<kint> items;
  for (int i = 0; i <= 40; ++i) items.insert(items.end(), {1, 2, 3});
  for (int i = 0; i <= 40; ++i) items.insert(items.end(), {7, 8, 0});
  hash(items);
  EXPECT_EQ(nf, 1);
  EXPECT_EQ(nreq, 1);
  EXPECT_EQ(warnings(1000), 31);
  EXPECT_EQ(warnings(1001), 31);
}

TEST_F(BoundaryInput, FullEdgeTableAndBadNumbers) {
  hash({1, 2, 3, 2, 3, 4}, 4);  // five edges for four slots
  EXPECT_TRUE(kw::LPLMEM(k));
  EXPECT_EQ(na, 4);
  EXPECT_TRUE(std::all_of(eent.begin(), eent.end(), [](kint v) { return v >= 0; }));

  kw::LPLMEM(k) = false;
  for (const std::vector<kint> &items : {std::vector<kint>{0, 1, 2}, {1, -2, 3}, {30, 31, 40}, {40, 30, 0}}) {
    kw::LERROR(k) = false;
    hash(items);
    EXPECT_TRUE(kw::LERROR(k)) << items[0];
  }
}

struct BoxPoints : tetra_test::SessionTest {
  std::vector<double> coor;
  kint np = 8, resolution = 0, before = -1;
  void SetUp() override {
    SessionTest::SetUp();
    for (double z : {0.0, 1000.0})
      for (auto [x, y] : {std::pair{0.0, 0.0}, {1000.0, 0.0}, {1000.0, 1000.0}, {0.0, 1000.0}})
        coor.insert(coor.end(), {x, y, z});
    coor.resize(3 * 4000);
    kw::NPOMAX(k) = 4000;
    kw::NPBLIN(k) = 1;
    kw::NPCENT(k) = 0;
  }
  void add(kint budget, kint flag = 0) {
    const double centre[3] = {500.7, 400.2, 300.9};
    tet_add_box_face_points(k, coor.data(), np, resolution, before, budget, centre, flag);
    last_budget = budget;
  }
  kint last_budget = 0;
};

TEST_F(BoxPoints, ResolutionFromTheBudget) {
  const struct {
    kint budget, resolution_in, n;
  } cases[] = {{2000, 0, 7}, {100000, 0, 21}, {-100000, 0, 21}, {20000, 0, 21}, {9000, 0, 15}, {2000, -1, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.budget);
    np = 8;
    resolution = c.resolution_in;
    kw::NPOMAX(k) = 8;  // too small: n comes back, nothing is added
    kw::LPLMEM(k) = false;
    add(c.budget);
    EXPECT_EQ(resolution, c.n);
    EXPECT_EQ(np, 8);
    EXPECT_TRUE(kw::LPLMEM(k));
    EXPECT_EQ(kw::NPOMAX(k), 9 + 6 * c.n * c.n + 12 * c.n);
    EXPECT_EQ(last_budget, std::abs(c.budget));
  }
}

TEST_F(BoxPoints, ShrunkBoxOnWholeCoordinates) {
  add(2000);
  EXPECT_FALSE(kw::LPLMEM(k));
  EXPECT_EQ(before, 8);
  EXPECT_EQ(np, 8 + 378);
  EXPECT_EQ(resolution, np);
  std::set<std::vector<double>> distinct;
  for (kint v = 9; v <= np; ++v) {
    std::vector<double> p(coor.begin() + 3 * (v - 1), coor.begin() + 3 * v);
    distinct.insert(p);
    int on_face = 0;
    for (double x : p) {
      EXPECT_EQ(x, std::trunc(x));
      EXPECT_GE(x, 72);
      EXPECT_LE(x, 927);
      on_face += x == 72 || x == 927;
    }
    EXPECT_GE(on_face, 1);
  }
  EXPECT_EQ(distinct.size(), 378u);
  // The face centres stay at 500.
  EXPECT_TRUE(distinct.count({500, 500, 72}) && distinct.count({500, 500, 927}) &&
              distinct.count({72, 500, 500}));
}

TEST_F(BoxPoints, BudgetZeroAndNoBoxPoints) {
  add(0);
  EXPECT_EQ(resolution, 8);
  EXPECT_EQ(np, 8);
  kw::NPBLIN(k) = 0;
  add(2000);
  EXPECT_EQ(resolution, 8);
  EXPECT_EQ(np, 8);
}

TEST_F(BoxPoints, CentralPoint) {
  kw::NPCENT(k) = 7501;
  add(2000, 1);  // too few vertices for the centre
  EXPECT_EQ(np, 386);
  EXPECT_EQ(kw::CENTRALPOINT(k), 7501);
  np = 8;
  kw::NPCENT(k) = 8;
  kw::IMPRE(k) = -1;
  add(2000, 1);
  ASSERT_EQ(np, 387);
  EXPECT_EQ(resolution, 387);
  EXPECT_EQ(std::vector<double>(coor.begin() + 3 * 386, coor.begin() + 3 * 387),
            (std::vector<double>{500, 400, 300}));
  EXPECT_NE(recorder.text().find("RAFF3D"), std::string::npos);
}

}  // namespace
