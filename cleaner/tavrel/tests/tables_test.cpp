// Neighbour tables, the search by vertex, point-element lists and cosang.

#include <gtest/gtest.h>

#include <vector>

#include "cleaner/tavrel/srcMesh/tables.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using TavrelTables = Tavrel;

TEST_F(TavrelTables, TriangleNeighboursAcrossSharedAndTripleEdges) {
  // Triangles 1 and 2 share (2, 3); 3, 4 and 5 share (5, 6); 1 and 3 share
  // nothing although 1 + 4 = 2 + 3 puts their sides in one bucket.
  std::vector<word> t = {1, 2, 3, 3, 2, 4, 5, 6, 7, 6, 5, 8, 5, 6, 9};
  std::vector<word> heads(4), links(15), nb(15, 77);
  tavrel::tabvoi(5, t.data(), 4, heads.data(), links.data(), nb.data());
  // Slot k faces corner k: triangle 1 meets triangle 2 across (2, 3), opposite its corner 1, and
  // triangle 2 = (3, 2, 4) names it back in slot 3, opposite point 4.
  EXPECT_EQ((std::vector<word>{2, 0, 0, 0, 0, 1}), std::vector<word>(nb.begin(), nb.begin() + 6));
  EXPECT_EQ(-1, nb[6 + 2]);   // e1's side (5, 6)
  EXPECT_EQ(-1, nb[9 + 2]);   // e2's
  // On a side with three triangles the links are not mutual: the first two hold -1, while the last
  // one names the first, triangle 3.
  EXPECT_EQ(3, nb[12 + 2]);   // e3 keeps e1
  std::vector<word> untouched(15, 77);
  // With no elements the neighbour table is not written at all, so the 77s survive.
  tavrel::tabvoi(0, t.data(), 4, heads.data(), links.data(), untouched.data());
  EXPECT_EQ(std::vector<word>(15, 77), untouched);
}

TEST_F(TavrelTables, QuadrangleGridSlotsFaceTheirSides) {
  // 2 x 2 grid of points 1..9 (row by row), quadrangles counter-clockwise.
  std::vector<word> q = {1, 2, 5, 4, 2, 3, 6, 5, 4, 5, 8, 7, 5, 6, 9, 8};
  std::vector<word> heads(7), links(16), nb(16);
  tavrel::tabvqu(4, q.data(), 7, heads.data(), links.data(), nb.data());
  // Slot s lies across corners (s+1, s+2): slot 1 of quad 1 is (2, 5) -> 2.
  EXPECT_EQ((std::vector<word>{2, 3, 0, 0}), std::vector<word>(nb.begin(), nb.begin() + 4));
  // Quad 2 is (2, 3, 6, 5): slot 2 lies across (6, 5), shared with quad 4, and slot 3 across (5,
  // 2), shared with quad 1.
  EXPECT_EQ((std::vector<word>{0, 4, 1, 0}), std::vector<word>(nb.begin() + 4, nb.begin() + 8));
  EXPECT_EQ((std::vector<word>{4, 0, 0, 1}), std::vector<word>(nb.begin() + 8, nb.begin() + 12));
  EXPECT_EQ((std::vector<word>{0, 0, 3, 2}), std::vector<word>(nb.begin() + 12, nb.begin() + 16));
}

TEST_F(TavrelTables, BouleAndBackSlots) {
  std::vector<word> t = {1, 2, 3, 3, 2, 4};
  word start = 2, status = 9;
  tavrel::boule(2, start, 3, t.data(), status);
  EXPECT_EQ(2, start);  // the start holds it: no scan
  EXPECT_EQ(0, status);
  start = 2;
  // Triangle 2 lacks point 1, so the search moves on and start is changed to triangle 1.
  tavrel::boule(2, start, 1, t.data(), status);
  EXPECT_EQ(1, start);
  start = 2;
  // No triangle holds point 7: status is -1 and start keeps its old value, so callers must test
  // status.
  tavrel::boule(2, start, 7, t.data(), status);
  EXPECT_EQ(-1, status);
  EXPECT_EQ(2, start);
  std::vector<word> nb = {2, 0, 0, 0, 0, 1}, back(6);
  tavrel::pm_neighbour_back_slots(2, t.data(), nb.data(), back.data());
  // Each entry is the slot in which the neighbour names this triangle. Triangle 2 holds 1 in its
  // slot 3, hence the leading 3; border sides stay 0.
  EXPECT_EQ((std::vector<word>{3, 0, 0, 0, 0, 1}), back);
}

TEST_F(TavrelTables, PointListsRefuseATenthElement) {
  // Each point has a row of ten words in lists, with its elements from offset 1 on, so nine fit.
  std::vector<word> elements(4 * 12, -5), records(2 * 4), lists(10 * 4);
  word q3[4] = {1, 2, 3, 0};
  word w[8] = {11, 12, 21, 22, 31, 32, 41, 42};
  tavrel::pm_store_element(1, 3, q3, w, elements.data(), records.data(), lists.data());
  EXPECT_EQ((std::vector<word>{1, 2, 3, 0}), std::vector<word>(elements.begin(), elements.begin() + 4));
  EXPECT_EQ(0, lists[30]);  // point 4 untouched
  // Two words of w are kept for each corner's point: point 3 gets the third pair, which starts
  // with 31.
  EXPECT_EQ(31, records[4]);
  for (word e = 2; e <= 9; ++e) tavrel::pm_store_element(e, 3, q3, w, elements.data(), records.data(), lists.data());
  std::vector<word> before = lists;
  // Points 1, 2 and 3 now hold nine elements each. The tenth is refused through the exit with code
  // 6 before anything is written: the lists are unchanged and row 10 of elements still holds -5.
  bool left = left_through_exit(
      [&] { tavrel::pm_store_element(10, 3, q3, w, elements.data(), records.data(), lists.data()); });
  EXPECT_TRUE(left);
  EXPECT_EQ(6, cln_pm_get_error_code());
  EXPECT_EQ(before, lists);
  EXPECT_EQ(-5, elements[36]);
  tavrel::pm_replace_point_element(lists.data(), 2, 5, 50);
  // Element 5 was the fifth one stored at point 2, so it stood at offset 5 of that point's row.
  EXPECT_EQ(50, lists[10 + 5]);
}

TEST_F(TavrelTables, CosineAndListBound) {
  // The first point is the apex: (1, 0) and (0, 2) seen from (0, 0) are at a right angle.
  EXPECT_DOUBLE_EQ(0.0, tavrel::cosang(0, 0, 1, 0, 0, 2));
  EXPECT_DOUBLE_EQ(-1.0, tavrel::cosang(0, 0, 1, 0, -3, 0));
  testing::internal::CaptureStdout();
  // The second point coincides with the apex, so no angle exists; the cosine is given as 1 and a
  // message is printed.
  EXPECT_DOUBLE_EQ(1.0, tavrel::cosang(1, 1, 1, 1, 0, 2));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("ERREUR (COSANG) : 2 POINTS CONFONDUS !"));
  word list[4] = {3, 9, 0, 50};
  // The zero ends the list, so the 50 behind it is not compared with the bound of 10.
  EXPECT_EQ(1, tavrel::pm_list_within_bound(list, 4, 10));
  word over[2] = {3, 11};
  EXPECT_EQ(0, tavrel::pm_list_within_bound(over, 2, 10));
}

}  // namespace
}  // namespace tavrel_test

namespace tavrel_test {
namespace {

TEST_F(TavrelTables, Conto2FindsBrokenLinks) {
  print_to_stdout();
  {
    qv_test::StdoutCapture out;
    // With no elements neither table is read, so null pointers will do.
    tavrel::conto2(0, nullptr, nullptr);
    EXPECT_EQ(out.finish(), " CONTO2 : DEBUT VERIFICATION POUR      0 ELEMENTS\n CONTO2 : FERMETURE COMPLETE OK POUR      0 ELEMENTS\n");
  }
  // Two triangles over the square (1, 2, 3, 4): sound links pass.
  std::vector<word> t = {1, 2, 3, 1, 3, 4};
  // The shared side (3, 1) is opposite point 2 in the first triangle and opposite point 4 in the
  // second, hence slots 2 and 3.
  std::vector<word> nb = {0, 2, 0, 0, 0, 1};
  {
    qv_test::StdoutCapture out;
    EXPECT_FALSE(left_through_exit([&] { tavrel::conto2(2, t.data(), nb.data()); }));
    EXPECT_EQ(out.finish().find("%%"), std::string::npos);
  }
  // Two ways to break the links, each ending in an exit: a neighbour made of the same three
  // points, and a neighbour that does not name the element back.
  struct row {
    std::vector<word> t, nb;
    std::string line;
  } rows[] = {
      {{1, 2, 3, 3, 1, 2}, {0, 2, 0, 0, 0, 1}, " %% CONTO2 : ELEMENT      1  =      2 SON VOISIN"},
      {{1, 2, 3, 1, 3, 4}, {0, 2, 0, 0, 0, 0}, " CONTO2(1) : ELEMENTS      1 ET      2"},
  };
  for (const row &r : rows) {
    qv_test::StdoutCapture out;
    EXPECT_TRUE(left_through_exit([&] { tavrel::conto2(2, r.t.data(), r.nb.data()); }));
    EXPECT_NE(out.finish().find(r.line), std::string::npos) << r.line;
  }
}

}  // namespace
}  // namespace tavrel_test
