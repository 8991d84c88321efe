// The chained table of the caller's entries and its block allocator.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "common/containers/chain_table.h"
#include "testing/alloc_hook.h"

using namespace qv;

namespace {

struct pair_entry {
  int a, b;
  std::uint32_t next;
};

// Blocks counted as a tracked allocator counts them; refuses the block
// that would pass `limit` bytes.
struct counted {
  std::set<void *> live;
  std::size_t bytes = 0, limit = SIZE_MAX;
  std::vector<std::size_t> sizes;
  int refused = 0;
  static void *take(void *owner, std::size_t n) {
    auto *c = static_cast<counted *>(owner);
    if (c->bytes + n > c->limit) return ++c->refused, nullptr;
    void *block = wrapper_take(nullptr, n);
    c->live.insert(block);
    c->bytes += n;
    c->sizes.push_back(n);
    return block;
  }
  static void give(void *owner, void *block) {
    auto *c = static_cast<counted *>(owner);
    ASSERT_EQ(c->live.erase(block), 1u);  // only blocks it gave out, once each
    wrapper_give(nullptr, block);
  }
  block_allocator blocks() { return {take, give, this}; }
};

// Finds {a, b} in bucket (a + b) % buckets or appends it; its entry number.
std::uint32_t find_or_add(chain_table<pair_entry> *t, int a, int b, bool *added = nullptr) {
  std::uint32_t *link = chain_table_seek(t, static_cast<std::uint64_t>(a + b) % t->bucket_count,
                                         [&](const pair_entry &e) { return e.a == a && e.b == b; });
  if (added) *added = *link == 0;
  if (*link) return *link;
  const std::uint32_t n = chain_table_add(t, link);
  if (n) chain_table_at(t, n).a = a, chain_table_at(t, n).b = b;
  return n;
}

}  // namespace

// Entries numbered from 1 in order of arrival across many chunks of two
// (the chunk table grows past its first 16 places); a chain lists its
// entries first to last; entries never move; the first match wins.
TEST(ChainTable, NumbersChainsAndStableEntries) {
  chain_table<pair_entry> t;
  ASSERT_EQ(chain_table_init(&t, 7, 1), 0);
  std::vector<const pair_entry *> places;
  for (int i = 0; i < 100; ++i) {
    bool added = false;
    ASSERT_EQ(find_or_add(&t, i, 3 * i, &added), static_cast<std::uint32_t>(i + 1));
    EXPECT_TRUE(added);
    places.push_back(&chain_table_at(&t, i + 1));
  }
  EXPECT_EQ(t.chunk_count, 50u);
  EXPECT_EQ(t.chunk_room, 64u);
  for (int i = 0; i < 100; ++i) {
    bool added = true;
    EXPECT_EQ(find_or_add(&t, i, 3 * i, &added), static_cast<std::uint32_t>(i + 1));
    EXPECT_FALSE(added);
    EXPECT_EQ(&chain_table_at(&t, i + 1), places[static_cast<std::size_t>(i)]);
  }
  // Bucket 0 holds the pairs whose sum 4i is a multiple of 7: i = 0, 7, 14...
  std::vector<int> chain;
  for (std::uint32_t n = t.heads[0]; n; n = chain_table_at(&t, n).next) chain.push_back(chain_table_at(&t, n).a);
  EXPECT_EQ(chain, (std::vector<int>{0, 7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, 84, 91, 98}));
  // A link inside a chain: the new entry goes between, in its place.
  std::uint32_t *second = &chain_table_at(&t, t.heads[0]).next;
  const std::uint32_t n = chain_table_add(&t, second);
  ASSERT_EQ(n, 101u);
  EXPECT_EQ(chain_table_at(&t, n).next, 8u);
  EXPECT_EQ(chain_table_at(&t, n).a, 0);  // zeroed
  // The first entry the caller accepts, not the last.
  std::uint32_t *link = chain_table_seek(&t, 0, [](const pair_entry &e) { return e.a >= 14; });
  EXPECT_EQ(*link, 15u);
  chain_table_release(&t);
  EXPECT_EQ(t.heads, nullptr);
  EXPECT_EQ(t.used, 0u);
}

// Every block goes through the allocator the table carries, and all come
// back at release; sizes as the layout says (buckets, a table of 16
// chunks, then chunks of 2^shift entries).
TEST(ChainTable, BlocksComeFromItsAllocator) {
  counted c;
  {
    chain_table<pair_entry> t;
    ASSERT_EQ(chain_table_init(&t, 5, 2, c.blocks()), 0);
    for (int i = 0; i < 9; ++i) ASSERT_NE(find_or_add(&t, i, i), 0u);
    EXPECT_EQ(c.sizes, (std::vector<std::size_t>{5 * sizeof(std::uint32_t), 16 * sizeof(pair_entry *),
                                                 4 * sizeof(pair_entry), 4 * sizeof(pair_entry),
                                                 4 * sizeof(pair_entry)}));
    chain_table_release(&t);
  }
  EXPECT_TRUE(c.live.empty());
  // The default: the quorvane wrappers, none left behind.
  const long before = qv_test::live_blocks();
  chain_table<pair_entry> t;
  ASSERT_EQ(chain_table_init(&t, 3, 0), 0);
  for (int i = 0; i < 40; ++i) ASSERT_NE(find_or_add(&t, i, 1), 0u);
  EXPECT_GT(qv_test::live_blocks(), before);
  chain_table_release(&t);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

// A refused block: creation gives -5 and a zeroed record; an addition
// gives 0 and leaves the entries and links as they were, whether the
// chunk or the chunk table was refused; a full table refuses without
// asking for a block; sizes out of range are refused.
TEST(ChainTable, RefusalsLeaveTheTableAsItWas) {
  counted c;
  c.limit = 10;
  chain_table<pair_entry> t;
  EXPECT_EQ(chain_table_init(&t, 4, 0, c.blocks()), -5);
  EXPECT_EQ(t.heads, nullptr);
  EXPECT_EQ(t.bucket_count, 0u);
  EXPECT_EQ(chain_table_init(&t, 0, 0), -5);
  EXPECT_EQ(chain_table_init(&t, 4, 32), -5);
  EXPECT_EQ(chain_table_init(&t, 4, -1), -5);

  for (const std::size_t room : {4 * sizeof(std::uint32_t) + 8, 4 * sizeof(std::uint32_t) + 16 * sizeof(pair_entry *) + 4}) {
    SCOPED_TRACE(room);
    counted d;
    d.limit = room;
    ASSERT_EQ(chain_table_init(&t, 4, 0, d.blocks()), 0);
    std::uint32_t *link = chain_table_seek(&t, 1, [](const pair_entry &) { return true; });
    EXPECT_EQ(chain_table_add(&t, link), 0u);
    EXPECT_EQ(d.refused, 1);
    EXPECT_EQ(t.used, 0u);
    EXPECT_EQ(*link, 0u);
    d.limit = SIZE_MAX;
    EXPECT_EQ(chain_table_add(&t, link), 1u);  // the next try succeeds
    EXPECT_EQ(t.heads[1], 1u);
    chain_table_release(&t);
    EXPECT_TRUE(d.live.empty());
  }

  counted e;
  ASSERT_EQ(chain_table_init(&t, 1, 0, e.blocks()), 0);
  t.used = UINT32_MAX;  // as if full: numbers are 32 bits
  EXPECT_EQ(chain_table_add(&t, &t.heads[0]), 0u);
  EXPECT_EQ(e.sizes.size(), 1u);
  EXPECT_EQ(t.heads[0], 0u);
  t.used = 0;
  chain_table_release(&t);
}

TEST(ChainTable, ShiftWithin) {
  struct Case {
    std::uint64_t entries;
    int shift;
  };
  for (const Case &c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 1}, Case{409, 8}, Case{1024, 10},
                        Case{(1ull << 31) / 10, 27}, Case{~0ull, 31}}) {
    EXPECT_EQ(chain_table_shift_within(c.entries), c.shift) << c.entries;
  }
}

// Numbered tables in the caller's storage: entry n is item n.
struct link_entry {
  std::uint32_t next;
};

TEST(ChainTableNumbered, ChainsInArrivalOrderWithinTheCallersStorage) {
  // 5 items take a chunk of 8 entries; the heads and entries are zeroed.
  std::vector<std::uint32_t> heads(3, 7);
  std::vector<link_entry> entries(8, link_entry{9});
  link_entry *slot = nullptr;
  chain_table<link_entry> t;
  ASSERT_EQ(chain_table_init_numbered(&t, heads.data(), 3, entries.data(), 5, &slot), 0);
  EXPECT_EQ(slot, entries.data());
  EXPECT_EQ(t.used, 5u);
  for (std::uint32_t h : heads) EXPECT_EQ(h, 0u);
  for (const link_entry &e : entries) EXPECT_EQ(e.next, 0u);
  auto tail = [&](std::uint64_t bucket) {
    return chain_table_seek_within(&t, bucket, t.used, [](const link_entry &) { return false; });
  };
  for (std::uint32_t n : {4u, 1u, 5u}) chain_table_link(&t, tail(1), n);
  std::vector<std::uint32_t> order;
  for (std::uint32_t n = t.heads[1]; n; n = chain_table_at(&t, n).next) order.push_back(n);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 1, 5}));
  // The link holding item 1, taken out by it.
  std::uint32_t *at = chain_table_seek_within(&t, 1, t.used, [&](const link_entry &e) { return &e == &entries[0]; });
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(*at, 1u);
  *at = chain_table_at(&t, 1).next;
  EXPECT_EQ(chain_table_at(&t, 4).next, 5u);
  // Room left in the chunk is used; past it nothing is taken.
  EXPECT_EQ(chain_table_add(&t, tail(2)), 6u);
  EXPECT_EQ(chain_table_add(&t, tail(2)), 7u);
  EXPECT_EQ(chain_table_add(&t, tail(2)), 8u);
  EXPECT_EQ(chain_table_add(&t, tail(2)), 0u);
  chain_table_release(&t);
  EXPECT_EQ(t.heads, nullptr);
}

TEST(ChainTableNumbered, BoundedWalkStopsOnALoop) {
  std::vector<std::uint32_t> heads(1);
  std::vector<link_entry> entries(4);
  link_entry *slot = nullptr;
  chain_table<link_entry> t;
  ASSERT_EQ(chain_table_init_numbered(&t, heads.data(), 1, entries.data(), 4, &slot), 0);
  chain_table_link(&t, &t.heads[0], 2);
  chain_table_link(&t, &chain_table_at(&t, 2).next, 3);
  int visits = 0;
  auto count = [&](const link_entry &) { return ++visits, false; };
  EXPECT_EQ(chain_table_seek_within(&t, 0, 2, count), &chain_table_at(&t, 3).next);
  chain_table_at(&t, 3).next = 2;  // 2 -> 3 -> 2
  visits = 0;
  EXPECT_EQ(chain_table_seek_within(&t, 0, 4, count), nullptr);
  EXPECT_EQ(visits, 4);
}

TEST(ChainTableNumbered, RefusedArguments) {
  std::vector<std::uint32_t> heads(1);
  std::vector<link_entry> entries(1);
  link_entry *slot = nullptr;
  chain_table<link_entry> t;
  EXPECT_EQ(chain_table_init_numbered(&t, heads.data(), 0, entries.data(), 1, &slot), -5);
  EXPECT_EQ(chain_table_init_numbered(&t, heads.data(), 1, entries.data(), 0, &slot), -5);
  EXPECT_EQ(chain_table_init_numbered(&t, heads.data(), 1, entries.data(), 1ull << 32, &slot), -5);
  EXPECT_EQ(chain_table_init_numbered(&t, nullptr, 1, entries.data(), 1, &slot), -5);
  EXPECT_EQ(t.heads, nullptr);
  for (auto [count, shift] : {std::pair{1ull, 0}, {2ull, 1}, {5ull, 3}, {1024ull, 10}, {1025ull, 11}})
    EXPECT_EQ(chain_table_shift_over(count), shift) << count;
}
