// The pages given back from a block whose contents are dead: whole pages
// inside it read back as zero, and nothing outside them changes (the
// region optimisation drops pages of kernel records, which hold live words
// on the pages around them).

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "common/support/page_release.h"

namespace {

TEST(PageRelease, OnlyWholePagesInsideTheBlockReadBackAsZero) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  struct Case {
    std::size_t offset, bytes;
  } cases[] = {
      {0, 4 * page},             // aligned, whole pages
      {1, 4 * page},             // starts past a boundary: its first page stays
      {page - 1, 2 * page + 2},  // one whole page inside
      {7, page - 7},             // no whole page
      {page, 0},                 // nothing
  };
  for (const Case &c : cases) {
    // Page-aligned storage with a page of margin either side.
    std::vector<unsigned char> storage(8 * page);
    auto base = reinterpret_cast<std::uintptr_t>(storage.data());
    auto *block = reinterpret_cast<unsigned char *>((base + page - 1) / page * page) + page;
    auto *all = storage.data();
    std::fill(storage.begin(), storage.end(), 0xAB);
    EXPECT_TRUE(qv::drop_pages(block + c.offset, c.bytes));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block + c.offset) + page - 1) / page * page;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(block + c.offset + c.bytes) / page * page;
    for (std::size_t i = 0; i < storage.size(); ++i) {
      const auto at = reinterpret_cast<std::uintptr_t>(all + i);
      const unsigned char want = at >= first && at < end ? 0 : 0xAB;
      ASSERT_EQ(all[i], want) << "offset " << c.offset << " bytes " << c.bytes << " at " << i;
    }
  }
}

// Sessions on several threads give freed pages back at once. Where the C
// library's pools are not yet set up (a sanitizer's or a preloaded allocator
// serves malloc) the first of these calls sets them up: made on several
// threads at once it must not trim pools another thread is still setting up.
TEST(PageRelease, FirstReleasesOnManyThreadsAtOnce) {
  std::atomic<int> waiting{8};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&waiting] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      for (int i = 0; i < 4; ++i) qv::release_freed_pages();
    });
  for (std::thread &thread : threads) thread.join();
}

}  // namespace
