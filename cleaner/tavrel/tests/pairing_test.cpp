// Pairing triangles into quadrangles: where the traversal starts.

#include <gtest/gtest.h>

#include <vector>

#include "cleaner/tavrel/srcMesh/pairing.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using TavrelPairing = Tavrel;

TEST_F(TavrelPairing, StartPrefersTwoBoundarySidesThenOneThenAny) {
  struct row {
    const char *what;
    std::vector<word> neighbours, marks;
    word start;
  } rows[] = {
      // A strip 1-2-3: the ends have two boundary sides (-1 counts as one).
      {"strip", {2, 0, 0, 3, 1, 0, 2, -1, 0}, {0, 0, 0}, 1},
      {"strip, first end marked", {2, 0, 0, 3, 1, 0, 2, -1, 0}, {-1, 0, 0}, 3},
      {"strip, ends marked: one boundary side", {2, 0, 0, 3, 1, 0, 2, -1, 0}, {-1, 0, 1}, 2},
      // Triangle 1 inside (no boundary side), 2 and 3 with three each.
      {"only three-sided and inner ones", {5, 6, 7, 0, 0, 0, 0, -1, 0}, {0, 0, 0}, 1},
      {"isolated triangles only", {0, 0, 0, 0, 0, 0}, {1, 0}, 2},
      {"every triangle marked", {2, 0, 0, 1, 0, 0}, {-1, 1}, 0},
      {"no triangles", {}, {}, 0},
  };
  for (const row &r : rows) {
    word start = -5;
    tavrel::pm_pick_start_element(static_cast<word>(r.marks.size()), r.marks.data(), r.neighbours.data(), start);
    EXPECT_EQ(start, r.start) << r.what;
  }
}

}  // namespace
}  // namespace tavrel_test
