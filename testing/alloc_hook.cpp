#include "testing/alloc_hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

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

int for_each_allocation_failure(const std::function<void()> &attempt, const std::function<void()> &cleanup,
                                long stride) {
  int failures = 0;
  for (long n = 0;; n += stride < 1 ? 1 : stride) {
    const long before = live_blocks();
    fail_allocation_after(n);
    attempt();
    const bool failed = allocation_failed();
    fail_allocation_after(-1);
    cleanup();
    EXPECT_EQ(live_blocks(), before) << "leak when allocation " << n + 1 << " fails";
    if (!failed) break;
    ++failures;
  }
  return failures;
}

}  // namespace qv_test
