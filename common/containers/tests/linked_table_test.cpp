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

TEST(SlottedTable, HeadsInPlaceSparesAtTheChainsEnd) {
  // Entries {key, payload, link}: heads 1..3, spares 4..5.
  std::vector<long> words(3 * 5, 7);
  qv::slotted_table<3, 1, long> table{words.data()};
  long spares = table.reset(3, 5);
  EXPECT_EQ(spares, 4);
  EXPECT_EQ(words, (std::vector<long>{0, 7, 0, 0, 7, 0, 0, 7, 0, 7, 7, 5, 7, 7, 0}));

  bool added = false;
  const long k1 = 10, k2 = 20, k3 = 30, k4 = 40;
  EXPECT_EQ(table.find_or_add(2, &k1, spares, added), 2);  // an empty head takes it
  EXPECT_TRUE(added);
  words[3 * 1 + 1] = 100;
  EXPECT_EQ(table.find_or_add(2, &k2, spares, added), 4);
  EXPECT_TRUE(added);
  EXPECT_EQ(table.find_or_add(2, &k3, spares, added), 5);  // appended after 4, not at the head
  EXPECT_EQ(words[3 * 1 + 2], 4);
  EXPECT_EQ(words[3 * 3 + 2], 5);
  EXPECT_EQ(words[3 * 4 + 2], 0);
  EXPECT_EQ(spares, 0);

  EXPECT_EQ(table.find_or_add(2, &k1, spares, added), 2);  // found, payload kept
  EXPECT_FALSE(added);
  EXPECT_EQ(words[3 * 1 + 1], 100);
  EXPECT_EQ(table.find_or_add(2, &k3, spares, added), 5);
  EXPECT_FALSE(added);
  EXPECT_EQ(table.find_or_add(1, &k4, spares, added), 1);  // another head needs no spare

  const std::vector<long> before = words;
  EXPECT_EQ(table.find_or_add(2, &k4, spares, added), 0);  // none left: nothing changes
  EXPECT_EQ(words, before);
}

TEST(SlottedTable, TwoWordKeysAndAResetTable) {
  std::vector<long> words(4 * 3, 0);
  qv::slotted_table<4, 2, long> table{words.data()};
  long spares = table.reset(1, 3);
  bool added = false;
  const long a[2] = {1, 2}, b[2] = {1, 3};
  EXPECT_EQ(table.find_or_add(1, a, spares, added), 1);
  EXPECT_EQ(table.find_or_add(1, b, spares, added), 2);  // one word alike is not the key
  EXPECT_TRUE(added);
  EXPECT_EQ(table.find_or_add(1, b, spares, added), 2);
  EXPECT_FALSE(added);
  // A reset forgets every key and lists every spare again.
  spares = table.reset(1, 3);
  EXPECT_EQ(spares, 2);
  EXPECT_EQ(table.find_or_add(1, b, spares, added), 1);
  EXPECT_TRUE(added);
  EXPECT_EQ(table.reset(0, 0), 0);  // no room at all
}

// Records with their key, payload and link in one place, the link not last.
struct side_record {
  int a, b;
  int next;
  int uses;
};

TEST(RecordChain, WalksTheCallersRecordsLatestFirst) {
  std::vector<side_record> records(4, side_record{-1, -1, -1, 0});
  std::vector<int> heads(5, 0);
  const qv::record_chain<side_record, int, &side_record::next> chain{records.data()};
  const int keys[4][2] = {{1, 2}, {3, 4}, {2, 1}, {5, 6}};
  const int head[4] = {3, 2, 3, 1};
  for (int n = 1; n <= 4; ++n) {
    records[n - 1].a = keys[n - 1][0];
    records[n - 1].b = keys[n - 1][1];
    chain.push(heads[head[n - 1]], n);
  }
  EXPECT_EQ(heads[3], 3);
  EXPECT_EQ(records[2].next, 1);
  EXPECT_EQ(records[0].next, 0);
  EXPECT_EQ(records[1].next, 0);

  auto either_way = [](int a, int b) {
    return [a, b](const side_record &r) { return (r.a == a && r.b == b) || (r.a == b && r.b == a); };
  };
  EXPECT_EQ(chain.find(heads[3], either_way(1, 2)), 3);  // the later record, reversed, first
  EXPECT_EQ(chain.find(1, either_way(2, 1)), 1);         // from a record on
  EXPECT_EQ(chain.find(heads[3], either_way(1, 3)), 0);  // one vertex alike is not the side
  EXPECT_EQ(chain.find(heads[3], either_way(3, 4)), 0);  // another chain's record is not met
  EXPECT_EQ(chain.find(heads[2], either_way(4, 3)), 2);
  EXPECT_EQ(chain.find(heads[4], either_way(5, 6)), 0);  // an empty chain
  // The predicate sees the whole record: the first with a payload.
  records[0].uses = 2;
  EXPECT_EQ(chain.find(heads[3], [](const side_record &r) { return r.uses == 2; }), 1);
}

// The same walk over records: arrival order and removal touch the record's own link.
TEST(RecordChain, KeepsArrivalOrderAndUnlinks) {
  std::vector<side_record> records{{1, 2, -1, 0}, {3, 4, -1, 0}, {2, 1, -1, 0}};
  const qv::record_chain<side_record, int, &side_record::next> chain{records.data()};
  const auto side = [](int a, int b) { return [a, b](const side_record &r) { return r.a == a && r.b == b; }; };
  int head = 0, last = -1;
  for (int n = 1; n <= 3; ++n) {
    const side_record &r = records[n - 1];
    ASSERT_EQ(chain.find_last(head, side(r.a, r.b), last), 0);
    EXPECT_EQ(last, n - 1);
    chain.link_after(head, last, n);
  }
  EXPECT_EQ(head, 1);
  EXPECT_EQ(records[0].next, 2);
  EXPECT_EQ(records[2].next, 0);
  EXPECT_EQ(chain.find_last(head, side(2, 1), last), 3);
  EXPECT_TRUE(chain.unlink(head, side(3, 4)));  // the middle: its predecessor skips it
  EXPECT_EQ(records[0].next, 3);
  EXPECT_TRUE(chain.unlink(head, side(1, 2)));  // the head
  EXPECT_EQ(head, 3);
  EXPECT_FALSE(chain.unlink(head, side(1, 2)));
  EXPECT_EQ(records[1].uses, 0);  // payloads untouched
}

TEST(SlottedTable, KeysLeaveAndSparesGrow) {
  // Entries {key, payload, link}: head 1, spares 2..3, then room for 4..5.
  std::vector<long> words(3 * 5, 0);
  qv::slotted_table<3, 1, long> table{words.data()};
  long spares = table.reset(1, 3);
  bool added = false;
  const long k1 = 10, k2 = 20, k3 = 30, k4 = 40;
  for (long k : {k1, k2, k3}) words[3 * (table.find_or_add(1, &k, spares, added) - 1) + 1] = k + 1;
  EXPECT_EQ(qv::slotted_find(table, 1, &k3), 3);
  EXPECT_EQ(qv::slotted_find(table, 1, &k4), 0);

  // Out of the middle: unlinked, then the first spare again.
  EXPECT_TRUE(qv::slotted_erase(table, 1, &k2, spares));
  EXPECT_EQ(spares, 2);
  EXPECT_EQ(qv::slotted_find(table, 1, &k2), 0);
  EXPECT_EQ(qv::slotted_find(table, 1, &k3), 3);
  EXPECT_FALSE(qv::slotted_erase(table, 1, &k2, spares));

  // Out of the head: the next entry moves in with its payload.
  EXPECT_TRUE(qv::slotted_erase(table, 1, &k1, spares));
  EXPECT_EQ(qv::slotted_find(table, 1, &k3), 1);
  EXPECT_EQ(words[1], k3 + 1);
  EXPECT_EQ(spares, 3);
  EXPECT_EQ(words[3 * 2 + 2], 2);  // still ahead of the spare freed before
  // The last key of a chain leaves an empty head.
  EXPECT_TRUE(qv::slotted_erase(table, 1, &k3, spares));
  EXPECT_EQ(qv::slotted_find(table, 1, &k3), 0);
  EXPECT_EQ(spares, 3);
  EXPECT_EQ(table.find_or_add(1, &k4, spares, added), 1);

  // Grown room goes first, the spares still free after it.
  EXPECT_EQ(qv::slotted_add_spares(table, 4, 5, spares), 4);
  EXPECT_EQ(words[3 * 3 + 2], 5);
  EXPECT_EQ(words[3 * 4 + 2], 3);
  EXPECT_EQ(qv::slotted_add_spares(table, 6, 5, 3), 3);  // no room added
}

// Links apart from the entries, keys matched as sets, both chain orders.
TEST(LinkChain, KeepsArrivalOrLatestFirstAndUnlinks) {
  std::vector<int> next(7, -1), heads(2, 0);
  const int keys[7][2] = {{0, 0}, {1, 2}, {3, 4}, {5, 6}, {2, 1}, {7, 8}, {9, 9}};
  auto holds = [&keys](int a, int b) {
    return [&keys, a, b](int n) { return (keys[n][0] == a && keys[n][1] == b) || (keys[n][0] == b && keys[n][1] == a); };
  };
  const qv::link_chain<int> chain{next.data()};
  int last = -1;
  for (int n = 1; n <= 3; ++n) {  // arrival order in chain 0
    ASSERT_EQ(chain.find_last(heads[0], holds(keys[n][0], keys[n][1]), last), 0);
    EXPECT_EQ(last, n - 1);
    chain.link_after(heads[0], last, n);
  }
  EXPECT_EQ(chain.find_last(heads[0], holds(2, 1), last), 1);  // the key either way round, found first
  EXPECT_EQ(chain.find_last(heads[1], holds(2, 1), last), 0);
  EXPECT_EQ(last, 0);  // an empty chain
  for (int n = 4; n <= 6; ++n) chain.push(heads[1], n);  // latest first in chain 1
  EXPECT_EQ(heads[1], 6);
  EXPECT_EQ(chain.find(heads[1], holds(1, 2)), 4);
  EXPECT_EQ(chain.find(heads[1], holds(3, 4)), 0);  // another chain's entry is not met
  EXPECT_EQ(chain.find(next[heads[1]], holds(9, 9)), 0);  // from an entry on, past it

  EXPECT_TRUE(chain.unlink(heads[0], holds(3, 4)));  // the middle
  EXPECT_EQ(next[1], 3);
  EXPECT_TRUE(chain.unlink(heads[0], holds(1, 2)));  // the head
  EXPECT_EQ(heads[0], 3);
  EXPECT_FALSE(chain.unlink(heads[0], holds(3, 4)));
  EXPECT_TRUE(chain.unlink(heads[0], holds(6, 5)));  // the last
  EXPECT_EQ(heads[0], 0);
  chain.link_after(heads[0], 0, 2);
  EXPECT_EQ(heads[0], 2);
  EXPECT_EQ(next[2], 0);
}

TEST(LinkedTable, WalksEveryEntryOfAChainLatestFirst) {
  // Twins of one key and other keys share the chain; a walk meets them all.
  std::vector<long> words(3 * 5, -1), heads(4, 0);
  qv::linked_table<3, long> table{words.data()};
  const long keys[5][2] = {{1, 2}, {3, 4}, {1, 2}, {5, 6}, {7, 8}};
  const int slot[5] = {1, 1, 1, 2, 1};
  for (long n = 1; n <= 5; ++n) table.push(heads[slot[n - 1]], n, keys[n - 1]);
  const qv::linked_table<3, const long> view{words.data()};
  std::vector<long> met;
  for (long n = heads[1]; n != 0; n = qv::linked_next(view, n)) met.push_back(n);
  EXPECT_EQ(met, (std::vector<long>{5, 3, 2, 1}));
  EXPECT_EQ(qv::linked_next(view, heads[2]), 0);  // a chain of one
  EXPECT_EQ(qv::linked_next(table, 3), 2);        // from an entry inside
}

TEST(LinkChain, DenseLinksStartWithTheFirstEntrys) {
  // Entry n's link at next[n - 1]: the whole array is the chain's, none unused.
  std::vector<int> next(4, -1);
  int head = 0;
  const qv::dense_link_chain<int> chain{next.data()};
  for (int n = 1; n <= 4; ++n) chain.push(head, n);
  EXPECT_EQ(next, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(chain.find(head, [](int n) { return n % 2 == 1; }), 3);
  EXPECT_TRUE(chain.unlink(head, [](int n) { return n == 4; }));
  EXPECT_EQ(head, 3);
  int last = -1;
  EXPECT_EQ(chain.find_last(head, [](int) { return false; }, last), 0);
  EXPECT_EQ(last, 1);
}

}  // namespace
