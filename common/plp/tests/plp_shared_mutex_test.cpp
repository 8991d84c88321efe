/*
 * Exercises the shared mutex through its reference counts, the state of the holder and the
 * allocation hook's block count. Each test uses its own local holder, so the tests share no
 * object. The threaded cases check both that the object can come and go under contention and that
 * its mutex really excludes.
 */
#include "common/plp/plp_shared_mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "testing/alloc_hook.h"

namespace {

TEST(PlpSharedMutex, HolderSharesOneObjectUntilTheLastRelease) {
  plp_shared_mutex *holder = nullptr;
  plp_shared_mutex *first = plp_shared_mutex_acquire(&holder);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(holder, first);
  EXPECT_EQ(first->count, 1);
  EXPECT_EQ(plp_shared_mutex_acquire(&holder), first);
  EXPECT_EQ(first->count, 2);

  plp_shared_mutex_release(first);
  EXPECT_EQ(first->count, 1);
  EXPECT_EQ(plp_mutex_lock(first), 0);
  EXPECT_EQ(plp_mutex_unlock(first), 0);

  long before = qv_test::live_blocks();
  // The count falls from 1 to 0, so exactly one block is freed. The holder now dangles and may
  // only be compared, not followed.
  plp_shared_mutex_release(first);
  EXPECT_EQ(qv_test::live_blocks(), before - 1);
  EXPECT_EQ(holder, first) << "the holder is emptied by its owner, not by the release";
}

// Sessions made and deleted on several threads: the last release through
// the holder empties it, so a later acquire makes a fresh object.
TEST(PlpSharedMutex, HeldReleaseEmptiesTheHolderWithTheLastReference) {
  plp_shared_mutex *holder = nullptr;
  plp_shared_mutex *a = plp_shared_mutex_acquire(&holder);
  plp_shared_mutex *b = plp_shared_mutex_acquire(&holder);
  plp_shared_mutex_release_held(&holder, a);
  EXPECT_EQ(holder, b);
  plp_shared_mutex_release_held(&holder, b);
  EXPECT_EQ(holder, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // The count can reach zero many times during these 800 rounds, so threads keep meeting both
      // paths: joining an existing object and making a new one.
      for (int k = 0; k < 200; ++k) {
        plp_shared_mutex *m = plp_shared_mutex_acquire(&holder);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(plp_mutex_lock(m), 0);
        EXPECT_EQ(plp_mutex_unlock(m), 0);
        plp_shared_mutex_release_held(&holder, m);
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(holder, nullptr);
}

TEST(PlpSharedMutex, WithoutHolderEachCallMakesItsOwnObject) {
  plp_shared_mutex *a = plp_shared_mutex_acquire(nullptr);
  plp_shared_mutex *b = plp_shared_mutex_acquire(nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // With no holder nothing counts the reference, so one release takes 0 to -1 and still destroys
  // the object.
  EXPECT_EQ(a->count, 0);
  plp_shared_mutex_release(a);
  plp_shared_mutex_release(b);
}

TEST(PlpSharedMutex, NullObjectAnswersEinval) {
  EXPECT_EQ(plp_mutex_init(nullptr), 22);
  EXPECT_EQ(plp_mutex_lock(nullptr), 22);
  EXPECT_EQ(plp_mutex_unlock(nullptr), 22);
  EXPECT_EQ(plp_mutex_destroy(nullptr), 22);
  plp_shared_mutex_release(nullptr);
}

TEST(PlpSharedMutex, FailedAllocationLeavesTheHolderEmpty) {
  plp_shared_mutex *holder = nullptr;
  // Makes the next allocation fail; the call with -1 below switches the hook off again, before
  // later code allocates.
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(plp_shared_mutex_acquire(&holder), nullptr);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(holder, nullptr);
}

// Threads acquire through one holder and count under the object's mutex.
TEST(PlpSharedMutex, ThreadsShareOneObjectAndSerialiseOnIt) {
  plp_shared_mutex *holder = nullptr;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      plp_shared_mutex *m = plp_shared_mutex_acquire(&holder);
      for (int i = 0; i < 1000; ++i) {
        plp_mutex_lock(m);
        // A plain long on purpose: without the mutex, increments would be lost and the total would
        // miss 8 x 1000.
        ++counter;
        plp_mutex_unlock(m);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 8000);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->count, 8);
  // The threads never released, so eight references remain. The plain release leaves the holder
  // set, which keeps the argument valid up to the eighth call, the one that destroys the object.
  for (int t = 0; t < 8; ++t) plp_shared_mutex_release(holder);
}

}  // namespace
