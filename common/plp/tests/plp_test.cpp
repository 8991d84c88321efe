/*
 * Tests the worker pool through its public calls: start and stop, item types, static and
 * dependency launches, background tasks, exceptions and the by-reference forms. A typical test
 * starts a context, registers types, optionally fills a dependency table between begin and end,
 * launches a probe callback and then inspects what the probe saw. Item numbers are 1-based in
 * launches and 0-based in plp_for_chunks. Probes are shared by several workers, so they use a
 * mutex or atomics. Many expected figures follow from the thread count, so changing a count
 * changes the numbers below it.
 */
#include "common/plp/plp.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/alloc_hook.h"

namespace {

struct ContextDeleter {
  void operator()(plp_context *c) const { plp_stop(c); }
};
using Context = std::unique_ptr<plp_context, ContextDeleter>;

// Uses EXPECT rather than ASSERT because a fatal gtest assertion can only be used in a function
// returning void. A failed start is recorded and the caller gets an empty pointer.
Context start(int threads) {
  Context c(plp_init(threads));
  EXPECT_NE(c, nullptr);
  return c;
}

int thread_count(plp_context *c) {
  int threads = -1, types = -1;
  plp_get_info(c, &threads, &types);
  return threads;
}

// Ordering by the first item alone is enough, since the ranges of one launch are not expected to
// overlap.
struct Range {
  int first, last, worker;
  bool operator<(const Range &o) const { return first < o.first; }
};

// Records every callback's range, in call order.
struct Recorder {
  std::mutex mutex;
  std::vector<Range> ranges;
  static void record(int first, int last, int worker, void *user) {
    auto *r = static_cast<Recorder *>(user);
    // Callbacks arrive from several workers at once, so the append needs the lock. The order in
    // the vector is the order in which callbacks took it.
    std::lock_guard lock(r->mutex);
    r->ranges.push_back({first, last, worker});
  }
  std::vector<Range> sorted() {
    // Sorts a copy, leaving the recorded call order intact for tests that check it.
    auto v = ranges;
    std::sort(v.begin(), v.end());
    return v;
  }
};

// The ranges cover 1..n exactly once.
void expect_partition(std::vector<Range> v, int n) {
  std::sort(v.begin(), v.end());
  int next = 1;
  for (const Range &r : v) {
    ASSERT_EQ(r.first, next);
    ASSERT_GE(r.last, r.first);
    next = r.last + 1;
  }
  EXPECT_EQ(next, n + 1);
}

// Blocks as a dependency launch without a table hands them out.
std::vector<Range> blocks_of(plp_context *c, int type) {
  // The one-item partner type exists just to select the dependency kind of launch. It is freed
  // afterwards so that repeated calls do not use up type slots.
  int other = plp_new_type(c, 1);
  Recorder rec;
  EXPECT_GT(plp_launch(c, type, other, Recorder::record, &rec), 0.0f);
  plp_free_type(c, other);
  return rec.ranges;
}

TEST(PlpInit, WorkerCounts) {
  const int online = plp_online_processors();
  ASSERT_GE(online, 1);
  // Zero and negative requests select the number of online processors, capped at plp_max_threads;
  // larger requests such as 500 are cut to 128.
  for (int asked : {0, -3}) {
    Context c = start(asked);
    EXPECT_EQ(thread_count(c.get()), std::min(online, plp_max_threads));
  }
  EXPECT_EQ(thread_count(start(500).get()), 128);
  EXPECT_EQ(thread_count(start(1).get()), 1);
}

// Under taskset or a cpuset the usable count is the mask's, not the
// machine's; each mask is set on a thread of its own.
TEST(PlpInit, UsableProcessorsAreTheAffinityMasks) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) cores.push_back(c);
  ASSERT_FALSE(cores.empty());
  EXPECT_EQ(plp_usable_processors(), static_cast<int>(cores.size()));
  EXPECT_LE(plp_usable_processors(), plp_online_processors());
  for (int keep : {1, 2}) {
    if (keep > static_cast<int>(cores.size())) continue;
    // Stays -1 if the mask cannot be set, so the comparison fails instead of passing unnoticed.
    int seen = -1;
    std::thread([&] {
      cpu_set_t mask;
      CPU_ZERO(&mask);
      // The last cores of the mask, so that the count is not the first ids'.
      for (int i = 0; i < keep; ++i) CPU_SET(cores[cores.size() - 1 - i], &mask);
      if (sched_setaffinity(0, sizeof mask, &mask) == 0) seen = plp_usable_processors();
    }).join();
    EXPECT_EQ(seen, keep);
  }
}

TEST(PlpInit, FailedWorkerStartIsReportedNotAwaited) {
  const long before = qv_test::live_blocks();
  // Lets 0, 1 or 3 thread starts succeed before one fails. Even three are not enough for a context
  // of four, so init must return null, and the block count after the loop shows that the partly
  // built pool was given back.
  for (int ok : {0, 1, 3}) {
    plp_fail_thread_start_after(ok);
    EXPECT_EQ(plp_init(4), nullptr) << ok;
    // Switches the failure off again, otherwise later starts in this process would fail too.
    plp_fail_thread_start_after(-1);
  }
  EXPECT_EQ(qv_test::live_blocks(), before);
  EXPECT_EQ(thread_count(start(4).get()), 4);
}

TEST(PlpInit, AllocationFailuresLeakNothing) {
  plp_context *c = nullptr;
  // The first callable builds as much as the failing allocation permits and the second tears it
  // down. Each step is tried only if the ones it depends on succeeded, and teardown also runs with
  // a null context when init itself failed.
  int failures = qv_test::for_each_allocation_failure(
      [&] {
        c = plp_init(3);
        if (!c) return;
        int a = plp_new_type(c, 5000);
        int b = plp_new_type(c, 5000);
        // A dependency is added only when begin has produced a table.
        if (a && b && plp_begin_dependency(c, a, b)) plp_add_dependency(c, 1, 1);
        int task = plp_spawn_task(c, [](void *) {}, nullptr, 0, nullptr);
        if (task) plp_wait_tasks(c);
      },
      [&] {
        plp_stop(c);
        c = nullptr;
      });
  EXPECT_GT(failures, 3);
}

struct ChunkCase {
  int items, threads;
  std::vector<Range> chunks;  // by worker
};

TEST(PlpStatic, ChunkSplitting) {
  // Each worker gets items / threads and the last also takes the remainder: 10 on 4 gives 2, 2, 2
  // and 4. With fewer items than workers, as with 3 on 4, the quotient would be 0 and worker 0
  // takes the whole range.
  const ChunkCase cases[] = {
      {10, 4, {{1, 2, 0}, {3, 4, 1}, {5, 6, 2}, {7, 10, 3}}},
      {3, 4, {{1, 3, 0}}},
      {7, 1, {{1, 7, 0}}},
      {4, 4, {{1, 1, 0}, {2, 2, 1}, {3, 3, 2}, {4, 4, 3}}},
  };
  for (const ChunkCase &k : cases) {
    Context c = start(k.threads);
    int type = plp_new_type(c.get(), k.items);
    ASSERT_EQ(type, 1);
    Recorder rec;
    // The static launch answers with the thread count, even when a single worker had anything to
    // do.
    EXPECT_EQ(plp_launch(c.get(), type, 0, Recorder::record, &rec), static_cast<float>(k.threads));
    auto got = rec.sorted();
    ASSERT_EQ(got.size(), k.chunks.size()) << k.items << " on " << k.threads;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, k.chunks[i].first);
      EXPECT_EQ(got[i].last, k.chunks[i].last);
      EXPECT_EQ(got[i].worker, k.chunks[i].worker);
    }
  }
}

// plp_for_chunks: every item once, 0-based, whatever the count; its type
// goes back after the call; without a context or a free type slot the
// whole range runs on the calling thread.
TEST(PlpStatic, ForChunksVisitsEveryItemOnce) {
  Context c = start(4);
  const auto caller = std::this_thread::get_id();
  for (std::int64_t n : {1, 3, 10, 100000}) {
    // One counter per item, so both a missed and a repeated item show. The count of 1 is smaller
    // than the pool, and 100000 is split over the workers.
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(n));
    plp_for_chunks(c.get(), n, [&](std::int64_t first, std::int64_t last) {
      for (std::int64_t i = first; i <= last; ++i) seen[static_cast<std::size_t>(i)].fetch_add(1);
    });
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const std::atomic<int> &x) { return x.load() == 1; })) << n;
    int types = -1;
    plp_get_info(c.get(), nullptr, &types);
    // Zero registered types after the call shows that the temporary type was returned; a leak
    // would exhaust the slots after enough calls.
    EXPECT_EQ(types, 0) << n;
  }
  // Checks for one call covering 0..999 on the calling thread. The vector and the flag need no
  // lock because a correct fallback involves no other thread.
  auto on_caller = [&](plp_context *context) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    bool here = true;
    plp_for_chunks(context, 1000, [&](std::int64_t first, std::int64_t last) {
      ranges.emplace_back(first, last);
      here = here && std::this_thread::get_id() == caller;
    });
    return here && ranges == std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 999}};
  };
  EXPECT_TRUE(on_caller(nullptr));
  // Uses up the remaining type slots, so plp_for_chunks cannot register its own type and must fall
  // back.
  while (plp_new_type(c.get(), 1) != 0) {
  }
  EXPECT_TRUE(on_caller(c.get()));
}

TEST(PlpDependency, BlockSplitting) {
  {
    Context c = start(4);
    auto blocks = blocks_of(c.get(), plp_new_type(c.get(), 10));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].first, 1);
    EXPECT_EQ(blocks[0].last, 10);
  }
  Context c = start(8);
  auto blocks = blocks_of(c.get(), plp_new_type(c.get(), 1000000));
  // Eight threads give 8 x 64 = 512 blocks of 1000000 / 512 = 1953 items. These cover 999936
  // items, and the remaining 64 form block 513. Ten items on four threads are too few to split
  // that way and stay one block.
  ASSERT_EQ(blocks.size(), 513u);
  expect_partition(blocks, 1000000);
  std::sort(blocks.begin(), blocks.end());
  for (std::size_t k = 0; k + 1 < blocks.size(); ++k) EXPECT_EQ(blocks[k].last - blocks[k].first + 1, 1953);
  EXPECT_EQ(blocks.back().last, 1000000);
}

TEST(PlpTypes, SlotLimitsAndRefusals) {
  Context c = start(2);
  EXPECT_EQ(plp_new_type(c.get(), 0), 0);
  EXPECT_EQ(plp_new_type(c.get(), -5), 0);
  EXPECT_EQ(plp_new_type(nullptr, 5), 0);
  // Slots are handed out from 1 upwards, so the id equals the loop counter until all 100 are
  // taken.
  for (int t = 1; t <= plp_max_types; ++t) ASSERT_EQ(plp_new_type(c.get(), t), t);
  EXPECT_EQ(plp_new_type(c.get(), 5), 0);
  int threads = 0, types = 0;
  plp_get_info(c.get(), &threads, &types);
  EXPECT_EQ(types, 100);
  plp_free_type(c.get(), 42);
  plp_free_type(c.get(), 0);    // ignored
  plp_free_type(c.get(), 101);  // ignored
  // The freed slot 42 is the only one open, so the new type must reuse its number.
  EXPECT_EQ(plp_new_type(c.get(), 5), 42);
}

TEST(PlpTypes, ResizeAppendsBlocksAndRecomputesChunks) {
  Context c = start(4);
  int type = plp_new_type(c.get(), 10);
  EXPECT_EQ(plp_resize_type(c.get(), type, 9), 0);
  // A type can grow to at most twice its registered size: 21 is refused for a type of 10, and 20
  // is accepted. Shrinking to 9 is refused as well.
  EXPECT_EQ(plp_resize_type(c.get(), type, 21), 0);
  EXPECT_EQ(plp_resize_type(c.get(), 7, 12), 0);
  ASSERT_EQ(plp_resize_type(c.get(), type, 20), type);
  auto blocks = blocks_of(c.get(), type);
  std::sort(blocks.begin(), blocks.end());
  // Growth leaves the old block 1..10 alone and appends 11..20. The static chunks are computed
  // afresh instead: 20 / 4 = 5, so the last worker gets 16..20.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].first, 11);
  EXPECT_EQ(blocks[1].last, 20);
  Recorder rec;
  plp_launch(c.get(), type, 0, Recorder::record, &rec);
  auto chunks = rec.sorted();
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[3].first, 16);
  EXPECT_EQ(chunks[3].last, 20);

  // Many one-item resizes outgrow the records set aside at registration.
  Context one = start(1);
  type = plp_new_type(one.get(), 640);  // blocks of 10
  // Ends at 1280, twice the registered 640, so each step stays within the permitted growth.
  for (int m = 641; m <= 1280; ++m) ASSERT_EQ(plp_resize_type(one.get(), type, m), type);
  expect_partition(blocks_of(one.get(), type), 1280);
}

TEST(PlpLaunch, InvalidArgumentsNeverCallBack) {
  Context c = start(2);
  int a = plp_new_type(c.get(), 10);
  int b = plp_new_type(c.get(), 10);
  plp_free_type(c.get(), b);
  Recorder rec;
  // Covers type 0, the same type on both sides, column ids outside 0..100, a type id past the last
  // slot and the freed type b, both alone and with a column type.
  const std::pair<int, int> bad[] = {{0, 0}, {a, a}, {a, -1}, {a, 101}, {101, 0}, {b, 0}, {b, a}};
  for (auto [type, column] : bad) EXPECT_EQ(plp_launch(c.get(), type, column, Recorder::record, &rec), -1.0f);
  EXPECT_EQ(plp_launch(nullptr, a, 0, Recorder::record, &rec), -1.0f);
  EXPECT_EQ(plp_launch(c.get(), a, 0, nullptr, &rec), -1.0f);
  EXPECT_TRUE(rec.ranges.empty());
}

TEST(PlpDependency, WordsPerRowAndRefusals) {
  Context c = start(4);
  int rows = plp_new_type(c.get(), 100);
  int small = plp_new_type(c.get(), 1000);  // below 256 x 4 column items
  int large = plp_new_type(c.get(), 4096);
  EXPECT_EQ(plp_begin_dependency(c.get(), rows, rows), 0);
  EXPECT_EQ(plp_begin_dependency(c.get(), rows, 77), 0);
  // A refused begin leaves no table open, so adding has nothing to write to, and end returns 0
  // while still clearing the figures in `fill`.
  EXPECT_EQ(plp_add_dependency(c.get(), 1, 1), 0);  // no table after a refusal
  double fill[2] = {-1, -1};
  EXPECT_EQ(plp_end_dependency(c.get(), fill), 0);
  EXPECT_EQ(fill[1], 0.0);

  // Four threads ask for 4 x 256 = 1024 column groups. 4096 items make groups of 4, and 1024 bits
  // fill 32 words of 32 bits. A column type with fewer than 1024 items gets a single word instead.
  EXPECT_EQ(plp_begin_dependency(c.get(), rows, large), 32);  // groups of 4 items
  EXPECT_EQ(plp_end_dependency(c.get(), fill), 0);           // empty table
  EXPECT_EQ(plp_begin_dependency(c.get(), rows, small), 1);
  EXPECT_EQ(plp_add_dependency(c.get(), 0, 1), 0);
  EXPECT_EQ(plp_add_dependency(c.get(), 101, 1), 0);
  EXPECT_EQ(plp_add_dependency(c.get(), 1, 1001), 0);
  // One bit for every column item: each block holds at most one dependency.
  EXPECT_EQ(plp_add_dependency(c.get(), 1, 1), 1);
  // With a single shared bit, unrelated items such as 1 and 1000 count as the same column, which
  // is why the fill is 100 percent.
  EXPECT_EQ(plp_add_dependency(c.get(), 100, 1000), 1);
  ASSERT_EQ(plp_end_dependency(c.get(), fill), 1);
  EXPECT_DOUBLE_EQ(fill[0], 100.0);
  EXPECT_DOUBLE_EQ(fill[1], 100.0);
}

// Counts blocks running at once and flags conflicting pairs seen together.
struct OverlapProbe {
  std::atomic<int> active{0};
  std::atomic<int> max_active{0};
  std::atomic<int> conflicts{0};
  std::atomic<long> items{0};
  int block_size = 1;
  std::vector<std::atomic<int>> running;  // by block, for chained tables
  bool chained = false;

  explicit OverlapProbe(int blocks) : running(blocks) {}

  static void run(int first, int last, int worker, void *user) {
    auto *p = static_cast<OverlapProbe *>(user);
    int now = ++p->active;
    int seen = p->max_active.load();
    // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends once
    // this thread stored its value or another thread stored one at least as large.
    while (now > seen && !p->max_active.compare_exchange_weak(seen, now)) {
    }
    int k = (first - 1) / p->block_size;
    if (p->chained) {
      // Marks the block as running before looking at its neighbours, so when two neighbours
      // overlap, the one that marks later sees the other. The indices wrap: with 256 blocks, block
      // 0 looks at 1 and 255.
      ++p->running[k];
      int n = static_cast<int>(p->running.size());
      if (p->running[(k + 1) % n] || p->running[(k + n - 1) % n]) ++p->conflicts;
    }
    // Keeps the block active for a while, so that a wrongly permitted overlap has time to be seen.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (p->chained) --p->running[k];
    p->items += last - first + 1;
    --p->active;
  }
};

TEST(PlpDependency, FullyConflictingLaunchRunsOneBlockAtATime) {
  Context c = start(8);
  int rows = plp_new_type(c.get(), 2048);  // 512 blocks of 4
  int columns = plp_new_type(c.get(), 1000);
  ASSERT_EQ(plp_begin_dependency(c.get(), rows, columns), 1);
  // A step of 3 puts at least one entry in each block of 4. The 1000 column items are fewer than 8
  // x 256, so one bit stands for them all and each block conflicts with each other block.
  for (int a = 1; a <= 2048; a += 3) plp_add_dependency(c.get(), a, 1 + a % 1000);
  double fill[2];
  ASSERT_EQ(plp_end_dependency(c.get(), fill), 1);
  OverlapProbe probe(512);
  float ratio = plp_launch(c.get(), rows, columns, OverlapProbe::run, &probe);
  EXPECT_EQ(probe.max_active.load(), 1);
  EXPECT_EQ(probe.items.load(), 2048);
  EXPECT_GT(ratio, 0.5f);
  EXPECT_LE(ratio, 1.0f);
}

TEST(PlpDependency, NeighbourConflictsHonouredAfterTableRebuild) {
  Context c = start(4);
  const int n = 4096;                       // 256 blocks of 16
  int rows = plp_new_type(c.get(), n);
  int columns = plp_new_type(c.get(), n);  // groups of 4 column items
  // A first table with skewed counts reorders the blocks...
  ASSERT_EQ(plp_begin_dependency(c.get(), rows, columns), 32);
  // Block b receives b % 7 dependencies, from 0 to 6, so the blocks differ enough to be reordered.
  // The second table must then still find the right row for each block.
  for (int a = 1; a <= n; a += 16)
    for (int j = 0; j < (a / 16) % 7; ++j) plp_add_dependency(c.get(), a, 1 + 4 * j);
  double fill[2];
  ASSERT_EQ(plp_end_dependency(c.get(), fill), 1);
  // ...then block k shares a column group with blocks k-1 and k+1 only.
  ASSERT_EQ(plp_begin_dependency(c.get(), rows, columns), 32);
  for (int k = 0; k < 256; ++k) {
    // Varies the item within the block, so the lookup from item to block is tested away from the
    // block's first item. For k = 3 this is 52, inside 49..64.
    int a = 16 * k + 1 + k % 16;
    EXPECT_EQ(plp_add_dependency(c.get(), a, 16 * k + 1), 1);
    // Block k sets groups 4k and 4(k + 1), counted from 0, and the second is the first group of
    // block k + 1. The modulo closes the ring: block 255 shares group 0 with block 0. The returned
    // 2 is the number of groups the block now has.
    EXPECT_EQ(plp_add_dependency(c.get(), a, (16 * (k + 1)) % n + 1), 2);
  }
  ASSERT_EQ(plp_end_dependency(c.get(), fill), 1);
  // Two groups out of 1024 are set for each block.
  EXPECT_NEAR(fill[0], 2 * 100.0 / 1024, 1e-9);
  for (int round = 0; round < 5; ++round) {
    OverlapProbe probe(256);
    probe.block_size = 16;
    probe.chained = true;
    float ratio = plp_launch(c.get(), rows, columns, OverlapProbe::run, &probe);
    EXPECT_EQ(probe.conflicts.load(), 0);
    EXPECT_EQ(probe.items.load(), n);
    EXPECT_GT(ratio, 0.0f);
  }
}

TEST(PlpDependency, MostConstrainedBlocksComeFirst) {
  // With one worker the recorded call order is the order in which the pool picks blocks.
  Context c = start(1);
  int rows = plp_new_type(c.get(), 640);        // 64 blocks of 10
  int columns = plp_new_type(c.get(), 2560);    // 256 groups of 10
  ASSERT_EQ(plp_begin_dependency(c.get(), rows, columns), 8);
  std::map<int, int> count;  // by block first item
  for (int k = 0; k < 64; ++k) {
    count[10 * k + 1] = k % 5;
    // Each j uses another column group, so the block ends with exactly k % 5 of them. For k = 7,
    // items 71 and 72 take columns 71 and 81, which are groups 7 and 8 counted from 0.
    for (int j = 0; j < k % 5; ++j) plp_add_dependency(c.get(), 10 * k + 1 + j, 1 + 10 * (k + j));
  }
  double fill[2];
  ASSERT_EQ(plp_end_dependency(c.get(), fill), 1);
  // The second figure follows the fullest block, here 4 groups out of 256.
  EXPECT_DOUBLE_EQ(fill[1], 4 * 100.0 / 256);
  Recorder rec;
  plp_launch(c.get(), rows, columns, Recorder::record, &rec);
  ASSERT_EQ(rec.ranges.size(), 64u);
  for (std::size_t i = 0; i + 1 < rec.ranges.size(); ++i)
    EXPECT_GE(count[rec.ranges[i].first], count[rec.ranges[i + 1].first]);
}

// Many launches of both kinds on one pool: the TSan build checks them.
TEST(PlpLaunch, RepeatedLaunchesReuseTheWorkers) {
  Context c = start(6);
  int a = plp_new_type(c.get(), 50000);
  int b = plp_new_type(c.get(), 777);
  std::vector<int> hits(50001);
  for (int round = 0; round < 60; ++round) {
    // No per-block counters are needed, because `chained` stays false and the empty vector is
    // never indexed.
    OverlapProbe probe(0);
    // Alternates the two types and makes each third round a dependency launch without a table:
    // round 0 launches b against a, round 1 a alone, round 3 a against b.
    float r = plp_launch(c.get(), round % 2 ? a : b, round % 3 ? 0 : (round % 2 ? b : a), OverlapProbe::run, &probe);
    EXPECT_GT(r, 0.0f);
    EXPECT_EQ(probe.items.load(), round % 2 ? 50000 : 777);
  }
  // Workers write their own chunk of a shared array without locks.
  plp_launch(
      c.get(), a, 0,
      [](int first, int last, int, void *user) {
        auto &h = *static_cast<std::vector<int> *>(user);
        for (int i = first; i <= last; ++i) h[i] += i;
      },
      &hits);
  for (int i = 1; i <= 50000; ++i) ASSERT_EQ(hits[i], i);
}

TEST(PlpClear, ZeroesEveryByteIncludingTheRemainder) {
  Context c = start(3);
  // One byte more than is cleared; it must keep 0xAB, which shows that the last worker stops at
  // the end. 1000 does not divide by 3, so a remainder has to be handled.
  std::vector<unsigned char> bytes(1001, 0xAB);
  // A length of 2 is refused for three workers, and the untouched first byte shows that nothing
  // was written.
  EXPECT_EQ(plp_parallel_clear(c.get(), bytes.data(), 2), 0);
  EXPECT_EQ(plp_parallel_clear(c.get(), nullptr, 100), 0);
  EXPECT_EQ(bytes[0], 0xAB);
  ASSERT_EQ(plp_parallel_clear(c.get(), bytes.data(), 1000), 1);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end() - 1, 0), 1000);
  EXPECT_EQ(bytes.back(), 0xAB);
}

// State shared by the tasks of one test. `order` is guarded by the mutex; the other fields are
// atomics.
struct Gate {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<bool> open{false};
  std::atomic<int> running{0};
  std::atomic<int> max_running{0};
};
struct TaskArg {
  Gate *gate;
  int id;
};
void task_body(void *p) {
  auto *arg = static_cast<TaskArg *>(p);
  Gate &g = *arg->gate;
  // Counted before the wait on the gate, so a task 1 that is being held still counts as running.
  int now = ++g.running;
  int seen = g.max_running.load();
  while (now > seen && !g.max_running.compare_exchange_weak(seen, now)) {
  }
  while (arg->id == 1 && !g.open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  {
    std::lock_guard lock(g.mutex);
    g.order.push_back(arg->id);
  }
  --g.running;
}

TEST(PlpTasks, PrerequisitesOrderTheTasks) {
  Context c = start(2);
  Gate gate;
  std::vector<TaskArg> args;
  // The vector is filled before any task starts, because the tasks keep pointers into it and
  // growth would move the elements.
  for (int i = 1; i <= 12; ++i) args.push_back({&gate, i});
  ASSERT_EQ(plp_spawn_task(c.get(), task_body, &args[0], 0, nullptr), 1);
  int first[] = {1};
  ASSERT_EQ(plp_spawn_task(c.get(), task_body, &args[1], 1, first), 2);
  // Gives task 2 time to run if its prerequisite were ignored. Task 1 is still held at the gate,
  // so nothing may have finished.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_TRUE(gate.order.empty());  // task 2 waits for task 1
  }
  gate.open = true;
  for (int i = 3; i <= 12; ++i) {
    int prior[] = {i - 1, 1};
    // Odd tasks wait for their predecessor and for task 1; even ones pass a count of 0, so their
    // array is ignored. The checks below therefore compare only odd tasks with the one before
    // them.
    ASSERT_EQ(plp_spawn_task(c.get(), task_body, &args[i - 1], i % 2 ? 2 : 0, prior), i);
  }
  plp_wait_tasks(c.get());
  ASSERT_EQ(gate.order.size(), 12u);
  auto pos = [&](int id) { return std::find(gate.order.begin(), gate.order.end(), id) - gate.order.begin(); };
  EXPECT_LT(pos(1), pos(2));
  for (int i = 3; i <= 12; i += 2) EXPECT_LT(pos(i - 1), pos(i));
  EXPECT_LE(gate.max_running.load(), 2);
}

TEST(PlpTasks, Refusals) {
  Context c = start(2);
  std::vector<int> many(101, 1);
  auto nothing = [](void *) {};
  // The prerequisite list may hold at most 100 ids: 101 are refused here, and 100 are accepted
  // further down even though they all name task 1.
  EXPECT_EQ(plp_spawn_task(c.get(), nothing, nullptr, 101, many.data()), 0);
  EXPECT_EQ(plp_spawn_task(c.get(), nothing, nullptr, -1, nullptr), 0);
  EXPECT_EQ(plp_spawn_task(c.get(), nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(plp_spawn_task(nullptr, nothing, nullptr, 0, nullptr), 0);
  // Waiting for a task that does not exist yet, or never can, would hang.
  for (int bad : {0, -2, 1, 70000}) EXPECT_EQ(plp_spawn_task(c.get(), nothing, nullptr, 1, &bad), 0);
  ASSERT_EQ(plp_spawn_task(c.get(), nothing, nullptr, 0, nullptr), 1);
  EXPECT_EQ(plp_spawn_task(c.get(), nothing, nullptr, 100, many.data()), 2);
  plp_fail_thread_start_after(0);
  EXPECT_EQ(plp_spawn_task(c.get(), nothing, nullptr, 0, nullptr), 0);
  plp_fail_thread_start_after(-1);
  // Refused spawns and failed thread starts use up no number, so the next task after 2 is 3.
  EXPECT_EQ(plp_spawn_task(c.get(), nothing, nullptr, 0, nullptr), 3);
}

TEST(PlpTasks, StopWaitsForLiveTasks) {
  std::atomic<bool> done{false};
  // A raw pointer instead of Context, because the stop has to happen before the flag is read.
  // `done` lives on this stack, so a task outliving the stop would write to a dead variable.
  plp_context *c = plp_init(2);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(plp_spawn_task(
                c,
                [](void *p) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(30));
                  *static_cast<std::atomic<bool> *>(p) = true;
                },
                &done, 0, nullptr),
            1);
  plp_stop(c);
  EXPECT_TRUE(done.load());
}

// A callback that throws on the block or chunk holding item `bad`, while the
// others take a while; counts callbacks running and those that start after
// the throw.
struct Thrower {
  int bad = 1;
  bool out_of_memory = false;
  std::atomic<int> running{0};
  std::atomic<bool> thrown{false};
  std::atomic<int> started_after{0};
  std::atomic<long> items{0};
  static void run(int first, int last, int, void *user) {
    auto *t = static_cast<Thrower *>(user);
    if (t->thrown) ++t->started_after;
    ++t->running;
    if (first <= t->bad && t->bad <= last) {
      // Decremented by hand before the throw, which skips the decrement at the end. `thrown` is
      // set next, so callbacks that begin from then on are counted as late.
      --t->running;
      t->thrown = true;
      if (t->out_of_memory) throw std::bad_alloc();
      throw std::runtime_error("stopped");
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    t->items += last - first + 1;
    --t->running;
  }
};

struct FailureCase {
  const char *name;
  bool dependency, table, out_of_memory;
};
// gtest uses this to print the parameter by name; without it the failure message would show raw
// bytes.
void PrintTo(const FailureCase &c, std::ostream *out) { *out << c.name; }

class PlpFailure : public ::testing::TestWithParam<FailureCase> {};

// The exception reaches the launching thread once no callback runs any more,
// the rest of the launch is cancelled, and the pool serves the next launch.
TEST_P(PlpFailure, CallbackExceptionReachesTheLauncher) {
  const FailureCase &k = GetParam();
  // On one worker the cancellation is exact: nothing starts after the throw.
  for (int threads : {4, 1}) {
    Context c = start(threads);
    const int n = 40000;
    int rows = plp_new_type(c.get(), n);
    int columns = plp_new_type(c.get(), 5000);
    if (k.table) {
      ASSERT_GT(plp_begin_dependency(c.get(), rows, columns), 0);
      for (int a = 1; a <= n; a += 97) plp_add_dependency(c.get(), a, 1 + a % 5000);
      double fill[2];
      ASSERT_EQ(plp_end_dependency(c.get(), fill), 1);
    }
    // Puts the failure in the first, a middle and the last part of the range.
    for (int bad : {1, n / 2, n}) {
      Thrower t;
      t.bad = bad;
      t.out_of_memory = k.out_of_memory;
      bool caught = false;
      try {
        plp_launch(c.get(), rows, k.dependency ? columns : 0, Thrower::run, &t);
      } catch (const std::bad_alloc &) {
        // The type and the text are both checked, so an exception replaced by another on its way
        // between threads does not pass.
        caught = k.out_of_memory;
      } catch (const std::runtime_error &e) {
        caught = !k.out_of_memory && std::string(e.what()) == "stopped";
      }
      EXPECT_TRUE(caught) << bad;
      // The probe lives on this stack, so a callback still running after the launch has thrown
      // would use a destroyed object.
      EXPECT_EQ(t.running.load(), 0) << "a callback outlived the launch";
      if (threads == 1) {
        EXPECT_EQ(t.started_after.load(), 0) << "the rest of the launch is cancelled";
      }
      Thrower fine;
      // Items start at 1, so a `bad` of 0 is never reached and the launch must complete all n
      // items.
      fine.bad = 0;
      EXPECT_GT(plp_launch(c.get(), rows, k.dependency ? columns : 0, Thrower::run, &fine), 0.0f);
      EXPECT_EQ(fine.items.load(), n);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Plp, PlpFailure,
                         ::testing::Values(FailureCase{"static", false, false, false},
                                           FailureCase{"static_out_of_memory", false, false, true},
                                           FailureCase{"dependency", true, false, false},
                                           FailureCase{"dependency_with_table", true, true, false},
                                           FailureCase{"dependency_out_of_memory", true, true, true}),
                         [](const ::testing::TestParamInfo<FailureCase> &param) { return param.param.name; });

TEST(PlpTasks, FailingTaskIsReportedByTheWait) {
  Context c = start(2);
  std::atomic<int> ran{0};
  auto fail = [](void *) { throw std::runtime_error("task failed"); };
  auto count = [](void *p) { ++*static_cast<std::atomic<int> *>(p); };
  ASSERT_EQ(plp_spawn_task(c.get(), fail, nullptr, 0, nullptr), 1);
  int first[] = {1};
  // Task 2 is accepted whether or not task 1 has already failed, and it must be skipped in both
  // cases.
  ASSERT_EQ(plp_spawn_task(c.get(), count, &ran, 1, first), 2);
  EXPECT_THROW(plp_wait_tasks(c.get()), std::runtime_error);
  EXPECT_EQ(ran.load(), 0) << "a task waiting for a failed one is skipped";
  ASSERT_EQ(plp_spawn_task(c.get(), count, &ran, 0, nullptr), 3);
  // The earlier wait handed the failure over and cleared it, so new tasks run normally and the old
  // exception does not return.
  EXPECT_NO_THROW(plp_wait_tasks(c.get()));
  EXPECT_EQ(ran.load(), 1);
}

// The forms naming both types: checks against capacities and the table's
// room, statistics without reordering.
TEST(PlpDependency, TypeFormsCheckCapacitiesAndKeepTheOrder) {
  Context c = start(1);
  int rows = plp_new_type(c.get(), 640);      // 64 blocks of 10, capacity 1280
  int columns = plp_new_type(c.get(), 2560);  // 256 groups of 10, capacity 5120
  int spare = plp_new_type(c.get(), 10);
  EXPECT_EQ(plp_add_type_dependency(c.get(), rows, columns, 1, 1), 0) << "no table yet";
  ASSERT_EQ(plp_begin_dependency(c.get(), rows, columns), 8);
  // The rows run in order on one table, and `count` is the number of groups the block has after
  // the call, or 0 for a refusal. Items 1, 2 and 3 share block 0; column 11 is its second group,
  // so repeating it leaves the count at 2. Column 2561 gives group (2561 - 1) / 10 = 256, one past
  // the last bit, 255.
  struct {
    int row, column, a, b, count;
  } cases[] = {
      {rows, columns, 1, 1, 1},      {rows, columns, 2, 11, 2},   {rows, columns, 3, 11, 2},
      {rows, columns, 0, 1, 0},      {rows, columns, 1281, 1, 0}, {rows, columns, 1, 5121, 0},
      {rows, columns, 1, 2561, 0},  // a group past the row's 256 bits
      {rows, columns, 641, 1, 0},   // within capacity, but no row for it
      {rows, rows, 1, 1, 0},         {spare, columns, 1, 1, 0},   {rows, 77, 1, 1, 0},
      {rows, columns, 640, 2560, 1},
  };
  for (const auto &k : cases)
    EXPECT_EQ(plp_add_type_dependency(c.get(), k.row, k.column, k.a, k.b), k.count)
        << k.row << " " << k.column << " " << k.a << " " << k.b;
  // Each valid row is combined with each valid column, and the out-of-range 0 and 99999 are
  // skipped. Rows 31 and 32 both lie in block 3, and columns 1 and 21 are groups 0 and 2, so the
  // block ends with two groups.
  const int list_rows[] = {31, 0, 32}, list_columns[] = {1, 99999, 21};
  plp_add_type_dependency_lists(c.get(), rows, columns, 3, list_rows, 3, list_columns);
  EXPECT_EQ(plp_add_type_dependency(c.get(), rows, columns, 33, 21), 2) << "the lists set both groups";

  double stats[2] = {-1, -1}, fill[2] = {-1, -1};
  EXPECT_EQ(plp_type_dependency_stats(c.get(), rows, rows, stats), 0);
  EXPECT_EQ(stats[1], 0.0);
  ASSERT_EQ(plp_type_dependency_stats(c.get(), rows, columns, stats), 1);
  // The fullest blocks have two of the 256 groups.
  EXPECT_DOUBLE_EQ(stats[1], 2 * 100.0 / 256);
  // Unlike the end of the table, the statistics leave the blocks in order.
  Recorder rec;
  plp_launch(c.get(), rows, columns, Recorder::record, &rec);
  ASSERT_EQ(rec.ranges.size(), 64u);
  EXPECT_EQ(rec.ranges[0].first, 1);
  ASSERT_EQ(plp_end_dependency(c.get(), fill), 1);
  EXPECT_DOUBLE_EQ(fill[0], stats[0]);
  EXPECT_DOUBLE_EQ(fill[1], stats[1]);
}

TEST(PlpByReference, FormsUseTheSlotTables) {
  const plp_handle none = 0;
  const int two = 2, zero = 0, ten = 10;
  plp_handle h = plp_init_from_core(two);
  ASSERT_NE(h, 0);
  int threads = 0, types = -1;
  plp_get_info_from_core(h, threads, types);
  EXPECT_EQ(threads, 2);
  EXPECT_EQ(types, 0);
  const int type = plp_new_type_from_core(h, ten);
  ASSERT_EQ(type, 1);

  Recorder rec;
  // Slots are numbered from 1 on the calling side: index 2 here is callback slot 3, and index 4
  // below is user slot 5.
  plp_core_callbacks[2].loop = Recorder::record;
  plp_core_user_data[4] = &rec;
  const int callback_slot = 3, user_slot = 5, empty_slot = 7, outside = 13;
  // An empty slot, a slot outside the table and a null handle each give -1 without a callback, as
  // the plain launch does for bad arguments.
  EXPECT_EQ(plp_launch_from_core(h, type, zero, empty_slot, user_slot), -1.0f);
  EXPECT_EQ(plp_launch_from_core(h, type, zero, outside, user_slot), -1.0f);
  EXPECT_EQ(plp_launch_from_core(h, type, zero, callback_slot, outside), -1.0f);
  EXPECT_EQ(plp_launch_from_core(none, type, zero, callback_slot, user_slot), -1.0f);
  EXPECT_TRUE(rec.ranges.empty());
  EXPECT_EQ(plp_launch_from_core(h, type, zero, callback_slot, user_slot), 2.0f);
  expect_partition(rec.ranges, 10);

  const int other = plp_new_type_from_core(h, ten);
  const int a = 3, b = 4;
  EXPECT_EQ(plp_begin_dependency_from_core(h, type, other), 1);
  EXPECT_EQ(plp_add_dependency_from_core(h, a, b), 1);
  double fill[2];
  EXPECT_EQ(plp_end_dependency_from_core(h, fill), 1);
  plp_free_type_from_core(h, other);

  std::atomic<int> ran{0};
  plp_core_callbacks[0].task = [](void *p) { ++*static_cast<std::atomic<int> *>(p); };
  plp_core_user_data[0] = &ran;
  const int task_slot = 1, argument_slot = 1;
  EXPECT_EQ(plp_spawn_task_from_core(h, task_slot, argument_slot, zero, nullptr), 1);
  // Slot 3 holds a loop callback but no task, and the two kinds are not interchangeable.
  EXPECT_EQ(plp_spawn_task_from_core(h, callback_slot, argument_slot, zero, nullptr), 0) << "no task there";
  plp_wait_tasks_from_core(h);
  EXPECT_EQ(ran.load(), 1);

  std::vector<unsigned char> bytes(100, 0xFF);
  plp_core_user_data[1] = bytes.data();
  const int start_slot = 2;
  const std::int64_t length = 100, negative = -1;
  // A negative length is refused before the valid call clears the 100 bytes found through user
  // slot 2.
  EXPECT_EQ(plp_parallel_clear_from_core(h, start_slot, negative), 0);
  EXPECT_EQ(plp_parallel_clear_from_core(h, start_slot, length), 1);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 100);
  plp_stop_from_core(h);
  // The slot tables outlive this test, so they are emptied to keep later code from following
  // pointers to its local variables.
  for (auto &slot : plp_core_callbacks) slot.loop = nullptr, slot.task = nullptr;
  for (auto &slot : plp_core_user_data) slot = nullptr;
}

}  // namespace
