#include "testing/alloc_hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "testing/full_tests.h"

#include "quorvane/alloc.h"

namespace {
std::atomic<long> g_live{0};
std::atomic<long> g_countdown{-1};
std::atomic<bool> g_failed{false};
std::atomic<size_t> g_size_cap{0};

// True when a block of this size is above the cap.
bool too_large(size_t count, size_t size) {
  const size_t cap = g_size_cap.load();
  return cap != 0 && (size != 0 && count > cap / size);
}

// True when this allocation must fail.
bool should_fail() {
  long left = g_countdown.load();
  if (left < 0) return false;
  if (left == 0) {
    g_countdown = -1;
    g_failed = true;
    return true;
  }
  g_countdown = left - 1;
  return false;
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void *quorvane_malloc(size_t size) {
  if (too_large(size, 1) || should_fail()) return nullptr;
  void *p = std::malloc(size);
  if (p) ++g_live;
  return p;
}

__attribute__((visibility("default"))) void *quorvane_calloc(size_t count, size_t size) {
  if (too_large(count, size) || should_fail()) return nullptr;
  void *p = std::calloc(count, size);
  if (p) ++g_live;
  return p;
}

__attribute__((visibility("default"))) void *quorvane_realloc(void *pointer, size_t size) {
  if (too_large(size, 1) || should_fail()) return nullptr;
  void *p = std::realloc(pointer, size);
  if (p && !pointer) ++g_live;
  return p;
}

__attribute__((visibility("default"))) void quorvane_free(void *pointer) {
  if (pointer) --g_live;
  std::free(pointer);
}
}

namespace qv_test {

long live_blocks() { return g_live.load(); }

void fail_allocation_after(long n) {
  if (n >= 0) g_failed = false;  // disarming keeps the answer of allocation_failed()
  g_countdown = n;
}

bool allocation_failed() { return g_failed.load(); }

void fail_allocations_above(size_t bytes) { g_size_cap = bytes; }

allocation_failures_held::allocation_failures_held() : saved_(g_countdown.exchange(-1)) {}
allocation_failures_held::~allocation_failures_held() { g_countdown = saved_; }

namespace {

// The steps of a sampled sweep: the first ones in turn, a sample of the
// middle, the last ones.
constexpr long sweep_first = 32, sweep_middle = 16, sweep_last = 4;

// The step of the sample taken in window `i` of `width` steps: a fixed hash,
// so that a sweep fails the same allocations on every run but does not
// fall in step with a loop that allocates a fixed number of blocks per item.
long sample_offset(long i, long width) {
  unsigned long h = static_cast<unsigned long>(i) * 0x9E3779B97F4A7C15ul + 0x632BE59BD9B4E019ul;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ul;
  h ^= h >> 32;
  return static_cast<long>(h % static_cast<unsigned long>(width));
}

}  // namespace

int for_each_allocation_failure(const std::function<void()> &attempt, const std::function<void()> &cleanup,
                                long stride) {
  if (stride < 1) stride = 1;
  int failures = 0;
  // One run with the allocation after `n` successful ones failing; true
  // when it failed one.
  auto run = [&](long n) {
    const long before = live_blocks();
    fail_allocation_after(n);
    attempt();
    const bool failed = allocation_failed();
    fail_allocation_after(-1);
    cleanup();
    EXPECT_EQ(live_blocks(), before) << "leak when allocation " << n + 1 << " fails";
    if (failed) ++failures;
    return failed;
  };
  const bool full = full_tests();
  long step = 0;  // the failed allocation is step * stride
  for (; full || step < sweep_first; ++step)
    if (!run(step * stride)) return failures;
  // A long sweep: count the allocations of a whole run, with an armed
  // failure too far away to fire.
  constexpr long far = 1l << 60;
  long total = 0;
  {
    const long before = live_blocks();
    fail_allocation_after(far);
    attempt();
    const bool failed = allocation_failed();
    const long left = g_countdown.exchange(-1);
    cleanup();
    EXPECT_EQ(live_blocks(), before) << "leak in a run without failure";
    if (failed || left < 0) return failures;
    total = far - left;
  }
  const long steps = (total + stride - 1) / stride;  // steps that fail an allocation
  std::vector<long> sample;
  const long last = steps - sweep_last > step ? steps - sweep_last : step;
  const long width = (last - step) / sweep_middle;
  if (width <= 1) {
    for (long s = step; s < last; ++s) sample.push_back(s);
  } else {
    for (long i = 0; i < sweep_middle; ++i) sample.push_back(step + i * width + sample_offset(i, width));
  }
  for (long s = last; s < steps; ++s) sample.push_back(s);
  for (const long s : sample)
    if (!run(s * stride)) return failures;  // a run that allocated less than the counted one
  // The run past the last allocation, and any the count missed.
  for (step = steps;; ++step)
    if (!run(step * stride)) return failures;
}

}  // namespace qv_test
