// The paving's advancing front: construction, the operations by code, the
// queries; every loop walked both ways after each change.

#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class Front : public Tavrel {
 protected:
  memory m{20000};
  pm_memory M = m.view();
  word f[10] = {};
  void SetUp() override {
    Tavrel::SetUp();
    praldy(M, 20000);
  }
  word at(word e, word w) { return M[f[0] + (w - 1) + f[1] * (e - 1)]; }
  // The points of the loop from entry e, checking the links both ways.
  std::vector<word> loop(word e) {
    std::vector<word> points;
    word x = e;
    do {
      EXPECT_EQ(at(at(x, 2), 1), x) << "entry " << x;
      points.push_back(at(x, 3));
      x = at(x, 2);
    } while (x != e && points.size() < 1000);
    return points;
  }
};

TEST_F(Front, OperationsTable) {
  {
    // Code 2 on a loop of three: one entry left, linked to itself.
    const word points[] = {11, 12, 13}, counts[] = {3};
    ASSERT_TRUE(front_init(M, f, points, counts, 3, 1));
    EXPECT_EQ(loop(1), (std::vector<word>{11, 12, 13}));
    f[3] = 2;
    ASSERT_TRUE(pm_front_dispatch(M, f, 2, 7, 0, 0, 0, 0));
    word e = f[3];
    EXPECT_EQ(e, 1);
    EXPECT_EQ(at(e, 1), e);
    EXPECT_EQ(at(e, 2), e);
    EXPECT_EQ(at(e, 5), 7);
    EXPECT_EQ(f[5], f[3]);
    tuer("LIST", M);
    tuer("COMP", M);
  }
  {
    // Five loops; joining loop 5 (entry 13) into loop 2 (entry 5) numbers
    // every entry of the merged loop 2 and clears slot 5.
    const word points[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, counts[] = {3, 3, 3, 3, 3};
    ASSERT_TRUE(front_init(M, f, points, counts, 15, 5));
    f[3] = 5;
    ASSERT_TRUE(pm_front_dispatch(M, f, 10, 9, 0, 0, 13, 0));
    std::vector<word> merged = loop(5);
    EXPECT_EQ(merged.size(), 6u);
    word x = 5;
    for (std::size_t k = 0; k < merged.size(); ++k, x = at(x, 2)) EXPECT_EQ(at(x, 4), 2);
    EXPECT_EQ(M[f[6] + 4], 0);
    EXPECT_NE(M[f[6] + 1], 0);
    tuer("LIST", M);
    tuer("COMP", M);
  }
}

TEST_F(Front, JoinsOfTwoLoops) {
  // Loops (1, 2, 3) and (4, 5, 6); the current entry holds 1, E holds 4.
  const word points[] = {1, 2, 3, 4, 5, 6}, counts[] = {3, 3};
  struct row {
    word code;
    std::vector<word> expected;  // the merged loop from entry 1
  } rows[] = {{7, {1, 7, 4, 5, 6, 8, 2, 3}}, {9, {1, 4, 5, 6, 7, 8, 2, 3}}, {8, {1, 4, 5, 6, 7, 3}},
              {10, {1, 4, 5, 6, 2, 3}}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.code);
    ASSERT_TRUE(front_init(M, f, points, counts, 6, 2));
    f[3] = 1;
    ASSERT_TRUE(pm_front_dispatch(M, f, r.code, 5, 7, 8, 4, 4));
    EXPECT_EQ(loop(1), r.expected);
    word x = 1;
    for (std::size_t k = 0; k < r.expected.size(); ++k, x = at(x, 2)) EXPECT_EQ(at(x, 4), 1);
    EXPECT_EQ(M[f[6] + 1], 0);
    EXPECT_EQ(f[3], 1);
    tuer("LIST", M);
    tuer("COMP", M);
  }
}

TEST_F(Front, QueriesAndInsertions) {
  const word points[] = {21, 22, 23, 24}, counts[] = {4};
  ASSERT_TRUE(front_init(M, f, points, counts, 4, 1));
  f[3] = 2;
  EXPECT_EQ(pm_front_point_at(M, f, 0), 22);
  EXPECT_EQ(pm_front_point_at(M, f, -1), 21);
  EXPECT_EQ(pm_front_point_at(M, f, 3), 21);
  EXPECT_EQ(f[3], 2);
  word p1 = 0, p2 = 0, p3 = 0, p4 = 0;
  pm_front_four_points(M, f, p1, p2, p3, p4);
  EXPECT_EQ(std::vector<word>({p1, p2, p3, p4}), (std::vector<word>{21, 22, 23, 24}));
  // One loop: the next loop is the same one, at the recorded entry.
  pm_front_next_loop(M, f);
  EXPECT_EQ(f[3], 2);
  word entry = -1;
  pm_front_find_point(M, f, 24, entry);
  EXPECT_EQ(entry, 4);
  entry = -1;
  pm_front_find_point(M, f, 99, entry);
  EXPECT_EQ(entry, -1);
  // Code 6 then 3: two new points after the current entry, then one moved.
  ASSERT_TRUE(pm_front_dispatch(M, f, 6, 1, 31, 32, 0, 0));
  EXPECT_EQ(loop(1), (std::vector<word>{21, 22, 31, 32, 23, 24}));
  EXPECT_EQ(pm_front_point_at(M, f, 0), 23);
  ASSERT_TRUE(pm_front_dispatch(M, f, 3, 2, 0, 33, 0, 0));
  EXPECT_EQ(loop(1), (std::vector<word>{21, 22, 31, 32, 33, 24}));
  // The spare list used up (40 entries for 4 points): code 6 and the
  // error exit, nothing written past the table.
  word before = M[f[0] + f[1] * f[2]];
  int inserted = 0;
  bool left = false;
  while (!left && inserted < 100) {
    left = left_through_exit([&] { pm_front_insert_after(M, f, 40 + inserted, 0); });
    if (!left) ++inserted;
  }
  EXPECT_TRUE(left);
  EXPECT_EQ(inserted, 40 - 6);
  EXPECT_EQ(cln_pm_get_error_code(), 6);
  EXPECT_EQ(M[f[0] + f[1] * f[2]], before);
  EXPECT_EQ(loop(1).size(), 40u);
}

TEST_F(Front, EarClosing) {
  // A loop 1..5 on a pentagon; the current entry holds point 3.
  const word points[] = {1, 2, 3, 4, 5}, counts[] = {5};
  std::vector<word> elements(4 * 4, 0);
  word ne = 0;
  ASSERT_TRUE(front_init(M, f, points, counts, 5, 1));
  f[3] = 3;
  // Mode 0 at the current entry: 3 leaves the loop, the triangle (2, 3, 4).
  ASSERT_TRUE(cretri2d(elements.data(), ne, 2, 3, 4, 0, M, f, nullptr, nullptr));
  EXPECT_EQ(ne, 1);
  EXPECT_EQ(std::vector<word>(elements.begin(), elements.begin() + 4), (std::vector<word>{2, 3, 4, 0}));
  EXPECT_EQ(loop(1), (std::vector<word>{1, 2, 4, 5}));
  EXPECT_EQ(f[3], 4);
  EXPECT_EQ(at(2, 5), 1);
  // Mode 0 with P at the next entry.
  ASSERT_TRUE(cretri2d(elements.data(), ne, 4, 5, 1, 0, M, f, nullptr, nullptr));
  EXPECT_EQ(loop(1), (std::vector<word>{1, 2, 4}));
  // Mode 1 keeps P and puts A after the current entry.
  f[3] = 1;
  ASSERT_TRUE(cretri2d(elements.data(), ne, 9, 1, 2, 1, M, f, nullptr, nullptr));
  EXPECT_EQ(loop(1), (std::vector<word>{1, 9, 2, 4}));
  EXPECT_EQ(ne, 3);
  // P at neither entry: nothing changes.
  print_to_stdout();
  pm_system_value("BAVARD");
  pm_state().debug_level = -1;
  word before = ne;
  EXPECT_FALSE(cretri2d(elements.data(), ne, 2, 4, 1, 0, M, f, nullptr, nullptr));
  EXPECT_EQ(ne, before);
  EXPECT_EQ(loop(1), (std::vector<word>{1, 9, 2, 4}));
}

TEST_F(Front, SizeRatioOfAnElement) {
  // A unit square with sizes 1 everywhere: 1; a triangle twice as long: 2.
  const double xyz[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0};
  const double sizes[] = {1, 1, 1, 1, 1};
  double ratio = -1;
  pm_element_size_ratio(1, 2, 3, 4, sizes, xyz, ratio);
  EXPECT_DOUBLE_EQ(ratio, 1.0);
  pm_element_size_ratio(1, 5, 3, 0, sizes, xyz, ratio);
  EXPECT_DOUBLE_EQ(ratio, 2.0);
}

}  // namespace
}  // namespace tavrel_test
