#ifndef QV_TEST_ALLOC_HOOK_H
#define QV_TEST_ALLOC_HOOK_H

// Available in test executables built without NO_ALLOC_HOOK.

#include <cstddef>
#include <functional>

namespace qv_test {

// Blocks handed out by the wrappers and not yet released.
long live_blocks();

// The allocation after `n` successful ones fails (n = 0: the next one);
// a negative n disarms the hook (allocation_failed() keeps its answer).
void fail_allocation_after(long n);
// True once an armed failure has fired.
bool allocation_failed();

// Every block of more than `bytes` bytes fails, as on a machine short of
// memory; 0 lifts the cap.
void fail_allocations_above(std::size_t bytes);

// Runs `attempt` with the 1st, 2nd, ... allocation failing until a run
// meets no failure. After every run, `cleanup` releases what it returned and
// the test checks that no block leaked. Returns the number of runs that
// failed an allocation. With a stride above 1, only every stride-th
// allocation is failed: for runs long enough that failing each in turn
// would cost minutes.
// Unless QUORVANE_FULL_TESTS=1 (full_tests.h), a sweep of more than 52
// steps fails the first 32 in turn, then (after one run without failure
// that counts the allocations) a fixed pseudo-random sample of 16 among the
// rest and the last 4, and ends with a run that meets no failure.
// While it lives, allocations neither fail nor count towards the armed
// failure: the set-up of an attempt that is not the code under test.
class allocation_failures_held {
 public:
  allocation_failures_held();
  ~allocation_failures_held();
  allocation_failures_held(const allocation_failures_held &) = delete;
  allocation_failures_held &operator=(const allocation_failures_held &) = delete;

 private:
  long saved_;
};

int for_each_allocation_failure(const std::function<void()> &attempt, const std::function<void()> &cleanup,
                                long stride = 1);

}  // namespace qv_test

#endif
