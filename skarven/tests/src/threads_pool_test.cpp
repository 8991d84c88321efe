// The threads build's worker pool: order, deletion with work pending, a
// worker's failure reaching the waiting driver, many pushes on many workers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "skarven/src/skv_pool.h"
#include "testing/alloc_hook.h"

namespace {

// The pool gets the address of a Call, so the vector holding it must neither reallocate nor die
// before the pool is done with it. A null lock or runs switches that kind of recording off; a set
// lock needs order set too, since record_call checks only lock.
struct Call {
  int number = 0;
  std::vector<int> *order = nullptr;
  std::mutex *lock = nullptr;
  std::atomic<int> *runs = nullptr;
};

int record_call(void *argument) {
  auto *call = static_cast<Call *>(argument);
  if (call->lock) {
    std::lock_guard<std::mutex> hold(*call->lock);
    call->order->push_back(call->number);
  }
  if (call->runs) ++*call->runs;
  return 0;
}

// The pool passes the user pointer as const, so the cast restores the std::atomic<int> that the
// tests handed to skv_pool_delete; it must point to nothing else.
void count_released(skv_task_callback, void *, const void *user) {
  ++*static_cast<std::atomic<int> *>(const_cast<void *>(user));
}

TEST(SkarvenPool, OneWorkerRunsAndReturnsInPushOrder) {
  skv_worker_pool *pool = skv_pool_new(1);
  ASSERT_NE(pool, nullptr);
  std::vector<int> order;
  std::mutex lock;
  std::vector<Call> calls(40);
  for (int i = 0; i < 40; ++i) {
    calls[i] = Call{i, &order, &lock, nullptr};
    ASSERT_EQ(skv_pool_push_task(pool, record_call, &calls[i]), 0);
  }
  for (int i = 0; i < 40; ++i) {
    skv_task_callback callback = nullptr;
    void *argument = nullptr;
    ASSERT_EQ(skv_pool_wait_done(pool, &callback, &argument), 0);
    EXPECT_EQ(callback, record_call);
    EXPECT_EQ(argument, &calls[i]);
  }
  // Read without the lock: all 40 calls have been collected by now, so no worker still appends.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(order[i], i);
  skv_pool_delete(pool, nullptr, nullptr);
}

TEST(SkarvenPool, DeletionRunsPendingCallsAndHandsBackTheUncollected) {
  std::atomic<int> runs{0}, released{0};
  std::vector<Call> calls(200);
  skv_worker_pool *pool = skv_pool_new(4);
  ASSERT_NE(pool, nullptr);
  for (auto &call : calls) {
    call.runs = &runs;
    ASSERT_EQ(skv_pool_push_task(pool, record_call, &call), 0);
  }
  // Nothing was collected with skv_pool_wait_done, so all 200 calls must come back here, whether
  // they ran before the deletion began or during it.
  skv_pool_delete(pool, count_released, &released);
  EXPECT_EQ(runs.load(), 200);
  EXPECT_EQ(released.load(), 200);

  // Without workers nothing runs; the deletion still hands every call back.
  runs = released = 0;
  pool = skv_pool_new(0);
  ASSERT_NE(pool, nullptr);
  // These calls still point at runs from the loop above, so one that ran by mistake would show in
  // the count.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(skv_pool_push_task(pool, record_call, &calls[i]), 0);
  skv_pool_delete(pool, count_released, &released);
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(released.load(), 3);
}

// Arming the failure inside the task, on the worker, spares the allocations of skv_pool_new and
// the push, which come earlier.
int fail_next_allocation(void *) {
  qv_test::fail_allocation_after(0);  // the worker's report of this call
  return 0;
}

TEST(SkarvenPool, AWorkerFailureWakesTheWaitingDriver) {
  // Taken before the pool exists, so the final comparison covers the pool and the task whose
  // report failed.
  const long blocks = qv_test::live_blocks();
  skv_worker_pool *pool = skv_pool_new(1);
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(skv_pool_push_task(pool, fail_next_allocation, nullptr), 0);
  const auto start = std::chrono::steady_clock::now();
  skv_task_callback callback = nullptr;
  void *argument = nullptr;
  EXPECT_EQ(skv_pool_wait_done(pool, &callback, &argument), -5);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(qv_test::allocation_failed());
  std::atomic<int> released{0};
  skv_pool_delete(pool, count_released, &released);
  EXPECT_EQ(released.load(), 1);  // the call whose report was lost
  EXPECT_EQ(qv_test::live_blocks(), blocks);
}

TEST(SkarvenPool, ThousandPushesOnEightWorkers) {
  std::atomic<int> runs{0};
  std::vector<Call> calls(1000);
  skv_worker_pool *pool = skv_pool_new(8);
  ASSERT_NE(pool, nullptr);
  for (auto &call : calls) {
    call.runs = &runs;
    ASSERT_EQ(skv_pool_push_task(pool, record_call, &call), 0);
  }
  std::vector<bool> seen(1000, false);
  for (int i = 0; i < 1000; ++i) {
    skv_task_callback callback = nullptr;
    void *argument = nullptr;
    ASSERT_EQ(skv_pool_wait_done(pool, &callback, &argument), 0);
    // Eight workers may finish in any order, so the call is known by its offset in the array:
    // &calls[7] gives 7. A thousand returns without a repeat mean each call came back once.
    const auto index = static_cast<std::size_t>(static_cast<Call *>(argument) - calls.data());
    EXPECT_FALSE(seen[index]);
    seen[index] = true;
  }
  EXPECT_EQ(runs.load(), 1000);
  skv_pool_delete(pool, nullptr, nullptr);
}

}  // namespace
