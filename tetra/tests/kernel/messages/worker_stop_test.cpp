// Kernel failures on parallel-loop workers end the run, not the process.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "tetra/kernel/messages/kernel_stop.h"
#include "common/plp/plp.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

struct TetraWorkerStop : tetra_test::SessionTest {};

struct Pool {
  plp_context *context = plp_init(4);
  ~Pool() { plp_stop(context); }
};

// Kernel work of session k over items; the one holding `failing` stops the
// run (or runs out of memory) while the others take a while.
struct KernelLoop {
  std::int64_t k = 0;
  int failing = 0;
  bool out_of_memory = false;
  std::atomic<int> running{0};
  std::atomic<long> items{0};
  static void run(int first, int last, int, void *user) {
    auto *loop = static_cast<KernelLoop *>(user);
    tet_on_worker(loop->k, [&] {
      ++loop->running;
      struct Leave {
        std::atomic<int> &running;
        ~Leave() { --running; }
      } leave{loop->running};
      if (first <= loop->failing && loop->failing <= last) {
        if (loop->out_of_memory) throw std::bad_alloc();
        tet_abort_run(loop->k);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      loop->items += last - first + 1;
    });
  }
};

TEST_F(TetraWorkerStop, EndsTheRunOnTheCallingThread) {
  Pool pool;
  ASSERT_NE(pool.context, nullptr);
  const int n = 20000;
  const int type = plp_new_type(pool.context, n);
  const int other = plp_new_type(pool.context, 100);
  // A static launch and a dependency launch, each with a stop in the middle
  // while other workers are still busy.
  for (int column : {0, other}) {
    kw::LERROR(k) = 0;
    KernelLoop loop;
    loop.k = k;
    loop.failing = n / 2;
    EXPECT_FALSE(tet_run_kernel([&] { plp_launch(pool.context, type, column, KernelLoop::run, &loop); }));
    EXPECT_EQ(kw::LERROR(k), 1);
    EXPECT_EQ(loop.running.load(), 0) << "no kernel code runs after the stop is reported";
    EXPECT_LT(loop.items.load(), n);
  }
  // The pool serves the next run.
  KernelLoop fine;
  fine.k = k;
  EXPECT_TRUE(tet_run_kernel([&] { plp_launch(pool.context, type, other, KernelLoop::run, &fine); }));
  EXPECT_EQ(fine.items.load(), n);
}

TEST_F(TetraWorkerStop, OutOfMemoryMarksTheRecordAndReportsMinusFive) {
  Pool pool;
  const int type = plp_new_type(pool.context, 4000);
  kw::LERROR(k) = 0;
  KernelLoop loop;
  loop.k = k;
  loop.failing = 1;
  loop.out_of_memory = true;
  EXPECT_EQ(tet_guard_entry([&] {
              tet_run_kernel([&] { plp_launch(pool.context, type, 0, KernelLoop::run, &loop); });
              return 0;
            }),
            -5);
  EXPECT_EQ(kw::LERROR(k), 1);
  EXPECT_EQ(loop.running.load(), 0);
}

TEST_F(TetraWorkerStop, SeveralWorkersMayStopAtOnce) {
  Pool pool;
  const int type = plp_new_type(pool.context, 4);  // one item per worker
  kw::LERROR(k) = 0;
  auto stop_all = [](int, int, int, void *user) {
    const std::int64_t slot = *static_cast<std::int64_t *>(user);
    tet_on_worker(slot, [&] { tet_abort_run(slot); });
  };
  std::int64_t slot = k;
  EXPECT_FALSE(tet_run_kernel([&] { plp_launch(pool.context, type, 0, stop_all, &slot); }));
  EXPECT_EQ(kw::LERROR(k), 1);
}

}  // namespace
