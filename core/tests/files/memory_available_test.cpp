#include <gtest/gtest.h>

#include "common/support/memory_ceiling.h"

namespace {

constexpr const char *kMeminfo =
    "MemTotal:       16000000 kB\n"
    "MemFree:          300000 kB\n"
    "MemAvailable:    9700000 kB\n"
    "Buffers:           10000 kB\n";

// What the system can give: MemAvailable, not the free memory (a machine
// that has just built a project holds most of it in the page cache), and
// the room under a cgroup's limit where that is smaller.
TEST(MemoryAvailable, ReadsMemAvailableAndTheCgroupsLimit) {
  struct Case {
    const char *what;
    qv::memory_files files;
    double bytes;
  };
  const Case cases[] = {
      {"page cache counted", {kMeminfo, nullptr, nullptr, nullptr, nullptr}, 9700000.0 * 1024},
      {"v2 without a limit", {kMeminfo, "max\n", "5000000000\n", nullptr, nullptr}, 9700000.0 * 1024},
      {"v2 limit above", {kMeminfo, "20000000000\n", "1000000000\n", nullptr, nullptr}, 9700000.0 * 1024},
      {"v2 room below", {kMeminfo, "4000000000\n", "1000000000\n", nullptr, nullptr}, 3e9},
      {"v2 at its limit", {kMeminfo, "4000000000\n", "4000000000\n", nullptr, nullptr}, 0.0},
      // A group at its limit with its page cache: the inactive cache counts as room.
      {"v2 cache given back",
       {kMeminfo, "4000000000\n", "4000000000\n",
        "anon 1000000000\nactive_file 500000000\n"
        "inactive_file 2500000000\n",
        nullptr},
       2.5e9},
      {"v2 limit, no usage", {kMeminfo, "2000000000\n", nullptr, nullptr, nullptr}, 2e9},
      {"v1 unlimited", {kMeminfo, nullptr, nullptr, nullptr, "9223372036854771712\n"}, 9700000.0 * 1024},
      {"v1 limit below", {kMeminfo, nullptr, nullptr, nullptr, "1073741824\n"}, 1073741824.0},
      {"no MemAvailable, a limit", {"MemTotal: 8 kB\n", "1000\n", "10\n", nullptr, nullptr}, 990.0},
      {"nothing said", {nullptr, nullptr, nullptr, nullptr, nullptr}, 0.0},
  };
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(qv::memory_available_from(c.files), c.bytes) << c.what;
}

TEST(MemoryAvailable, ThisMachineSaysSomething) { EXPECT_GT(qv::memory_available(), 0.0); }

}  // namespace
