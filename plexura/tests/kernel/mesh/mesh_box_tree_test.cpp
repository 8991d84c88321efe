// The pairs of meeting boxes from the box tree against every pair.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "plexura/kernel/mesh/pxr_box_tree.h"
#include "testing/alloc_hook.h"

namespace {

using Pairs = std::set<std::pair<int, int>>;

// Compares the pairs reported by the box tree with those of a plain test of every pair on the same
// boxes. Corners are stored flat, three numbers per box, so box i starts at 3 * i in both arrays,
// which is also the layout handed to the tree. Pairs are kept as (smaller, larger) in a set; since
// a set hides repeats, the visits are counted separately. Further tests cover no box, a single
// box, stopping early and failing allocations.
struct Boxes {
  std::vector<double> lo, hi;
  int count() const { return static_cast<int>(lo.size() / 3); }
  void add(const double a[3], const double b[3]) {
    lo.insert(lo.end(), a, a + 3);
    hi.insert(hi.end(), b, b + 3);
  }
  Pairs every_pair() const {
    Pairs out;
    for (int i = 0; i < count(); ++i)
      for (int j = i + 1; j < count(); ++j) {
        bool meet = true;
        // The comparisons include equality, so boxes that only touch count as meeting.
        for (int a = 0; a < 3; ++a) meet = meet && lo[3 * i + a] <= hi[3 * j + a] && lo[3 * j + a] <= hi[3 * i + a];
        if (meet) out.emplace(i, j);
      }
    return out;
  }
  Pairs tree_pairs(int *visits) const {
    pxr_box_tree tree;
    EXPECT_TRUE(pxr_box_tree_build(&tree, lo.data(), hi.data(), count()));
    Pairs out;
    *visits = 0;
    pxr_box_tree_pairs(tree, [&](int p, int q) {
      ++*visits;
      // The tree may report a pair in either order; sorting it makes it comparable with the
      // reference, where i < j.
      out.emplace(std::min(p, q), std::max(p, q));
      return true;
    });
    return out;
  }
};

// Small boxes packed on a sheet with a few long ones across it (the spread
// of a surface mesh's triangles), boxes that only touch, and repeats.
Boxes mixed_boxes(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Boxes b;
  for (int i = 0; i < 600; ++i) {
    const double c[3] = {u(random), u(random), 0.01 * u(random)};
    // Every 50th box, 12 in all, may reach 0.4 to each side, the others at most 0.02.
    const double h = i % 50 == 0 ? 0.4 * u(random) : 0.02 * u(random);
    const double lo[3] = {c[0] - h, c[1] - h, c[2]}, hi[3] = {c[0] + h, c[1] + h, c[2] + 0.001};
    b.add(lo, hi);
  }
  // These three become boxes 600, 601 and 602. The random boxes end below 1.5, so these meet only
  // one another.
  const double a0[3] = {2, 2, 2}, a1[3] = {3, 3, 3}, b1[3] = {4, 4, 4};
  b.add(a0, a1);
  b.add(a1, b1);  // meets the last one at a corner only
  b.add(a0, a1);  // the same box twice
  return b;
}

TEST(BoxTree, FindsEveryMeetingPairOnce) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const Boxes b = mixed_boxes(seed);
    int visits = 0;
    const Pairs found = b.tree_pairs(&visits);
    EXPECT_EQ(found, b.every_pair()) << "seed " << seed;
    EXPECT_EQ(visits, static_cast<int>(found.size())) << "a pair visited twice, seed " << seed;
    EXPECT_TRUE(found.count({600, 601}) && found.count({600, 602}) && found.count({601, 602}));
  }
}

TEST(BoxTree, EdgeCases) {
  pxr_box_tree tree;
  ASSERT_TRUE(pxr_box_tree_build(&tree, nullptr, nullptr, 0));
  int calls = 0;
  EXPECT_TRUE(pxr_box_tree_pairs(tree, [&](int, int) { return ++calls, true; }));
  EXPECT_EQ(calls, 0);
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  ASSERT_TRUE(pxr_box_tree_build(&tree, lo, hi, 1));
  EXPECT_TRUE(pxr_box_tree_pairs(tree, [&](int, int) { return ++calls, true; }));
  EXPECT_EQ(calls, 0);
  // Stopping at the first pair.
  const Boxes b = mixed_boxes(4);
  ASSERT_TRUE(pxr_box_tree_build(&tree, b.lo.data(), b.hi.data(), b.count()));
  // The count is still 0 here, so a final 1 proves that no call follows the one that returned
  // false, and the search passes that false on.
  EXPECT_FALSE(pxr_box_tree_pairs(tree, [&](int, int) { return ++calls, false; }));
  EXPECT_EQ(calls, 1);
}

TEST(BoxTree, FailingAllocationGivesFalse) {
  const Boxes b = mixed_boxes(5);
  // Two limits make the build fail at different points, and in both cases neither array may remain
  // in the tree.
  for (long n : {0L, 1L}) {
    pxr_box_tree tree;
    qv_test::fail_allocation_after(n);
    EXPECT_FALSE(pxr_box_tree_build(&tree, b.lo.data(), b.hi.data(), b.count()));
    // The hook is reset before anything else runs, so the forced failure does not reach later
    // code.
    qv_test::fail_allocation_after(-1);
    EXPECT_FALSE(tree.nodes || tree.order);
  }
}

}  // namespace
