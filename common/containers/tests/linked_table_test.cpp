// Chained tables kept in a caller's arrays.

#include <gtest/gtest.h>

#include <vector>

#include "common/containers/linked_table.h"

namespace {

TEST(LinkedTable, FindsLatestFirstAlongTheChain) {
  // Faces keyed by (smallest, largest) vertex, heads by the vertex sum.
  std::vector<long> words(3 * 4, -1), heads(20, 0);
  qv::linked_table<3, long> table{words.data()};
  const long keys[4][2] = {{1, 5}, {2, 4}, {1, 5}, {1, 6}};
  const int slot[4] = {9, 9, 9, 11};
  for (long n = 1; n <= 4; ++n) table.push(heads[slot[n - 1]], n, keys[n - 1]);
  EXPECT_EQ(heads[9], 3);
  EXPECT_EQ(words, (std::vector<long>{1, 5, 0, 2, 4, 1, 1, 5, 2, 1, 6, 0}));

  const qv::linked_table<3, const long> view{words.data()};
  EXPECT_EQ(view.find(heads[9], keys[0]), 3);  // the later twin first
  EXPECT_EQ(view.find(1, keys[0]), 1);         // from an entry on
  EXPECT_EQ(view.find(heads[9], keys[1]), 2);
  const long other[2] = {1, 4}, half[2] = {2, 5};
  EXPECT_EQ(view.find(heads[9], other), 0);  // both key words must agree
  EXPECT_EQ(view.find(heads[9], half), 0);
  EXPECT_EQ(view.find(heads[11], keys[3]), 4);
  EXPECT_EQ(view.find(0, keys[3]), 0);
}

TEST(LinkedTable, OneWordKeys) {
  std::vector<long> words(2 * 3, 0), heads(8, 0);
  qv::linked_table<2, long> table{words.data()};
  for (long n = 1; n <= 3; ++n) table.push(heads[5], n, &n);
  const long absent = 7, first = 1;
  EXPECT_EQ(table.find(heads[5], &first), 1);
  EXPECT_EQ(table.find(heads[5], &absent), 0);
  EXPECT_EQ(words, (std::vector<long>{1, 0, 2, 1, 3, 2}));
}

}  // namespace
