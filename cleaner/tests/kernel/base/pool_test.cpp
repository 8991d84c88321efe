/*
 * Checks a pool that hands out fixed-size elements from linked chunks, along with the lookup
 * helpers built on it and a guard that stops endless list walks. Elements have places counted from
 * 1 in hand-out order, and a place survives the release of its element. Released elements go on a
 * free list threaded through their own first word, while a reset keeps the chunks for reuse. Tests
 * arm an allocation hook to show when the allocator is called, and disarm it with -1 afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testing/alloc_hook.h"
#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/base/pool.h"

namespace {

// Ties the pool's chunks to a scope, so they are freed even when a failed ASSERT returns early
// from a test.
struct Pool {
  cln_pool pool{};
  Pool(int bytes, int perChunk) { cln_pool_init(&pool, bytes, perChunk); }
  ~Pool() { cln_pool_free(&pool); }
};

// Gives the text of the error raised by one allocation, or an empty string when the allocation
// succeeds; a successful call does use up an element.
std::string raised_text(cln_pool *pool) {
  try {
    cln_pool_alloc(pool);
  } catch (const cln_error &e) {
    return e.text;
  }
  return "";
}

TEST(Pool, ElementSizesRoundUpToWords) {
  // Sizes go up to a multiple of 8, so an element can hold the free list's link: 1028 becomes 129
  // words, 1032 bytes. The chunk adds a 24-byte header, so ten such elements take 10344 bytes.
  for (auto [bytes, used] : {std::pair{1, 8}, {56, 56}, {1028, 1032}}) {
    Pool p(bytes, 10);
    EXPECT_EQ(p.pool.elementBytes, used) << bytes;
    EXPECT_EQ(p.pool.chunkBytes, static_cast<std::size_t>(used) * 10 + 24);
  }
}

TEST(Pool, SecondChunkIndexAndReuseAfterReset) {
  Pool p(120, 50000);
  std::vector<void *> first;
  // One more element than a chunk holds, so the last one opens the second chunk and gets place
  // 50001. The vector is filled before the hook is armed, so the later loop only compares.
  for (int i = 0; i < 50001; ++i) first.push_back(cln_pool_alloc(&p.pool));
  EXPECT_NE(p.pool.firstChunk->next, nullptr);
  EXPECT_EQ(p.pool.currentChunk, p.pool.firstChunk->next);
  EXPECT_EQ(cln_pool_index_of(&p.pool, first[50000]), 50001);
  EXPECT_EQ(cln_pool_index_of(&p.pool, first[49999]), 50000);
  EXPECT_EQ(cln_pool_item(&p.pool, 50001), first[50000]);
  EXPECT_EQ(cln_pool_item(&p.pool, 50002), nullptr);

  cln_pool_reset(&p.pool);
  qv_test::fail_allocation_after(0);  // any allocator call now fails
  // After a reset the same addresses must come back in the same order, across both chunks, without
  // asking the allocator for memory.
  for (int i = 0; i < 50001; ++i) ASSERT_EQ(cln_pool_alloc(&p.pool), first[i]) << i;
  qv_test::fail_allocation_after(-1);
  EXPECT_FALSE(qv_test::allocation_failed());
}

TEST(Pool, ReleasedElementComesBackZeroFilled) {
  Pool p(40, 8);
  auto *a = static_cast<unsigned char *>(cln_pool_alloc(&p.pool));
  std::memset(a, 0xAB, 40);
  cln_pool_release(&p.pool, a);
  auto *b = static_cast<unsigned char *>(cln_pool_alloc(&p.pool));
  EXPECT_EQ(a, b);
  // The release wrote a link into the element and the rest still held 0xAB, so all 40 bytes have
  // to be cleared before it is handed out again.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST(Pool, IterationYieldsHandedOutPositionsAcrossChunks) {
  // Three elements a chunk, so seven fill two chunks and start a third.
  Pool p(16, 3);
  std::vector<void *> items;
  for (int i = 0; i < 7; ++i) items.push_back(cln_pool_alloc(&p.pool));
  cln_pool_release(&p.pool, items[2]);
  std::vector<void *> seen;
  // Only rewinds the pool's own cursor here: the next call to cln_pool_next still yields the first
  // element.
  cln_pool_first(&p.pool);
  while (void *e = cln_pool_next(&p.pool)) seen.push_back(e);
  EXPECT_EQ(seen, items);  // released positions included
  EXPECT_EQ(p.pool.iterCount, 7);

  cln_pool_iter it;
  // This iterator keeps its cursor outside the pool, apart from the one that cln_pool_first and
  // cln_pool_next move.
  cln_pool_iter_init(&it, &p.pool);
  seen.clear();
  while (void *e = cln_pool_iter_next(&it)) seen.push_back(e);
  EXPECT_EQ(seen, items);

  // Places start at 1, so seeking 5 makes items[4] the next one returned.
  cln_pool_seek(&p.pool, 5);
  EXPECT_EQ(cln_pool_next(&p.pool), items[4]);
  EXPECT_EQ(p.pool.iterCount, 6);

  // items[2] is left out because it was released above, and releasing it twice would put it on the
  // free list twice. With no element in use, iteration yields nothing, although seven places were
  // handed out.
  for (void *e : items)
    if (e != items[2]) cln_pool_release(&p.pool, e);
  EXPECT_EQ(cln_pool_first(&p.pool), nullptr);
  EXPECT_EQ(cln_pool_next(&p.pool), nullptr);
}

// Places by the chunk search: those of the chunk walk, in hand-out order
// whatever the chunks' addresses, following the pool as it grows; an
// address outside every chunk has none.
TEST(Pool, PositionsFollowHandOutOrderAndGrowth) {
  Pool p(24, 4);
  std::vector<void *> items;
  for (int i = 0; i < 9; ++i) items.push_back(cln_pool_alloc(&p.pool));
  const cln_pool_positions at(p.pool);
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(at.of(items[i]), cln_pool_index_of(&p.pool, items[i])) << i;
    if (i > 0) {
      EXPECT_TRUE(at.before(items[i - 1], items[i])) << i;
    }
  }
  // Places 10 to 12 fill the third chunk; place 13 opens a fourth, which the search had not seen
  // when it was built and must pick up by itself.
  for (int i = 0; i < 9; ++i) items.push_back(cln_pool_alloc(&p.pool));  // new chunks after the search was built
  for (std::size_t i = 9; i < items.size(); ++i) EXPECT_EQ(at.of(items[i]), cln_pool_index_of(&p.pool, items[i])) << i;
  EXPECT_TRUE(at.before(items[3], items[17]));
  EXPECT_FALSE(at.before(items[17], items[3]));
  int outside = 0;
  EXPECT_EQ(at.of(&outside), -1);
  EXPECT_EQ(at.of(nullptr), -1);
  EXPECT_EQ(at.of(static_cast<char *>(items[0]) - 8), -1);  // the chunk's header
}

TEST(Pool, ItemsByPlaceMatchTheChunkWalk) {
  Pool p(24, 4);
  std::vector<void *> items;
  for (int i = 0; i < 11; ++i) items.push_back(cln_pool_alloc(&p.pool));
  cln_pool_release(&p.pool, items[5]);  // a released place still names its element
  const cln_pool_items at(p.pool);
  // Eleven elements leave one slot of the third chunk unused. The range covers places below 1,
  // place 12, which has memory but was never handed out, and 13 and 14, beyond the last chunk;
  // these all give null.
  for (long position = -1; position <= 14; ++position)
    EXPECT_EQ(at.at(position), cln_pool_item(&p.pool, position)) << position;
  EXPECT_EQ(at.at(6), items[5]);
  EXPECT_EQ(at.at(11), items[10]);
  EXPECT_EQ(at.at(12), nullptr);
}

TEST(Pool, FailedChunkRaisesAndRefusesToGrowUntilReset) {
  Pool p(64, 4);
  for (int i = 0; i < 4; ++i) cln_pool_alloc(&p.pool);
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(raised_text(&p.pool), "not enough memory");
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(p.pool.state, -1);
  // The second attempt must fail from the stored state alone, so the number of live blocks may not
  // change.
  const long before = qv_test::live_blocks();
  EXPECT_EQ(raised_text(&p.pool), "not enough memory");  // memory is back, the pool still refuses
  EXPECT_EQ(qv_test::live_blocks(), before);
  cln_pool_reset(&p.pool);
  // The reset makes the first chunk's four elements available again, so this call needs no new
  // chunk.
  EXPECT_NE(cln_pool_alloc(&p.pool), nullptr);
  EXPECT_EQ(p.pool.state, 0);
}

TEST(Pool, ChunkAboveIntMaxIsRefusedAsOutOfMemory) {
  // 1032 bytes times 3000000, plus the header, is 3096000024, above the int maximum of 2147483647.
  // The size must be computed in a wider type for the refusal to work.
  Pool p(1028, 3000000);  // about 3.1e9 bytes a chunk
  EXPECT_GT(p.pool.chunkBytes, static_cast<std::size_t>(2147483647));
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(raised_text(&p.pool), "not enough memory");
  qv_test::fail_allocation_after(-1);
  EXPECT_FALSE(qv_test::allocation_failed());  // refused before asking the allocator
  EXPECT_EQ(p.pool.state, -1);
}

TEST(Pool, CheckFindsBadFreeLists) {
  Pool p(24, 10);
  std::vector<void *> items;
  for (int i = 0; i < 5; ++i) items.push_back(cln_pool_alloc(&p.pool));
  // Both released elements now carry links in their first words, which the test overwrites below
  // to damage the list.
  cln_pool_release(&p.pool, items[1]);
  cln_pool_release(&p.pool, items[3]);
  EXPECT_EQ(cln_pool_check(&p.pool), 0);
  // A free entry linked to itself.
  *static_cast<std::uint64_t *>(items[3]) = reinterpret_cast<std::uint64_t>(items[3]);
  EXPECT_NE(cln_pool_check(&p.pool), 0);
  // An entry off an element boundary.
  *static_cast<std::uint64_t *>(items[3]) = reinterpret_cast<std::uint64_t>(static_cast<char *>(items[1]) + 8);
  *reinterpret_cast<std::uint64_t *>(static_cast<char *>(items[1]) + 8) = 0;
  // Elements are 24 bytes apart, so an address 8 bytes into one cannot be an entry. The word there
  // was set to zero to end the chain, leaving the misplaced entry as the only fault to find.
  EXPECT_EQ(cln_pool_check(&p.pool), 1);
  cln_pool pristine{};
  EXPECT_EQ(cln_pool_check(&pristine), -1);
}

TEST(Pool, CopyFirstWords) {
  // The target's elements are half as large, so only the first 8 bytes of each element are carried
  // over. Six elements at four a chunk make the copy cross a chunk boundary.
  Pool source(16, 4), copy(8, 4);
  for (std::uint64_t v = 1; v <= 6; ++v) *static_cast<std::uint64_t *>(cln_pool_alloc(&source.pool)) = v * 11;
  EXPECT_EQ(cln_pool_copy_first_words(&copy.pool, &source.pool), 6);
  EXPECT_EQ(*static_cast<std::uint64_t *>(cln_pool_item(&copy.pool, 6)), 66u);
}

TEST(LoopGuard, BudgetAndShortCycles) {
  // A long chain: at most 2999 elements pass a guard of 3000.
  std::vector<int> chain(5000);
  // No address repeats in this chain, so only the budget can stop the walk: the 3000th step is
  // refused.
  Stl_LoopGuard guard(3000, 100);
  int walked = 0;
  for (int &e : chain) {
    if (!guard.step(&e)) break;
    ++walked;
  }
  EXPECT_EQ(walked, 2999);

  // A cycle of 100 elements is stopped on the recorded element.
  for (int length : {7, 100}) {
    std::vector<int> ring(length);
    guard.init(3000, 100);
    int steps = 0;
    for (int i = 0; guard.step(&ring[i % length]); ++i) ++steps;
    // The limit is 114 steps for a ring of 7 and 300 for one of 100, far below the budget of 3000,
    // so the stop must come from meeting the recorded element again.
    EXPECT_LT(steps, 100 + 2 * length) << length;
    // The loop ends on the call that was refused, whose index equals steps, so this is the element
    // the guard stopped at.
    EXPECT_EQ(guard.recorded, reinterpret_cast<std::uintptr_t>(&ring[(steps) % length])) << length;
  }
}

TEST(Pool, FreeingAnUninitialisedPoolIsHarmless) {
  // A plain zero-filled pool is used because the Pool wrapper would initialise it.
  cln_pool pool{};
  cln_pool_free(&pool);
  cln_pool_reset(&pool);
  EXPECT_FALSE(pool.initialised());
}

}  // namespace
