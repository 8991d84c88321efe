// A long run of each mesher told to stop after one second stops within
// two, with its interrupt status and no mesh.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "quorvane/context.h"
#include "tests/threads/mesher_runs.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The two seconds hold for optimised code; under a sanitizer the work
// between two polls runs several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kBound = 8.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr double kBound = 8.0;
#else
constexpr double kBound = 2.0;
#endif
#else
constexpr double kBound = 2.0;
#endif

struct Timer {
  clock_type::time_point start = clock_type::now(), end{};  // of the run call alone
  clock_type::time_point asked{};  // the first poll answered "stop"
  clock_type::time_point last = start;  // the previous poll
  double widest = 0;                    // the longest time between polls
  bool stopping = false;
  int polls = 0;
};

// Answers "stop" from one second after the run started; never called by
// two threads at once (each mesher promises it).
quorvane_status_t stop_after_a_second(int *stop, void *data) {
  auto *t = static_cast<Timer *>(data);
  ++t->polls;
  const auto now = clock_type::now();
  if (!t->stopping) t->widest = std::max(t->widest, std::chrono::duration<double>(now - t->last).count());
  t->last = now;
  if (!t->stopping && clock_type::now() - t->start >= std::chrono::seconds(1)) {
    t->stopping = true;
    t->asked = clock_type::now();
  }
  *stop = t->stopping ? 1 : 0;
  return 0;
}

// The run's own start and end, without building the input or reading the
// result.
void run_bounds(void *data, void *session) {
  auto *t = static_cast<Timer *>(data);
  if (session)
    t->start = t->last = clock_type::now();
  else
    t->end = clock_type::now();
}

struct Row {
  const char *mesher;
  int size;    // a run of several seconds without the interrupt
  int status;  // the mesher's status for an interrupted run
};

TEST(MeshersInterrupt, AnInterruptAfterOneSecondStopsEveryMesherWithinTwo) {
  const Row rows[] = {{"tetra", 3, -200}, {"hexa", 3, -1},    {"hybrid", 3, -1},
                      {"cleaner", 4, 1},   {"skarven", 3, -1}, {"surface mesher", 3, -1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.mesher);
    const mesher_runs::Mesher *m = nullptr;
    for (const auto &candidate : mesher_runs::meshers())
      if (std::string(candidate.name) == row.mesher) m = &candidate;
    ASSERT_NE(m, nullptr);
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_message_callback(context, nullptr, nullptr);
    Timer timer;
    mesher_runs::Callbacks c;
    c.interrupt = stop_after_a_second;
    c.interrupt_data = &timer;
    c.started = run_bounds;
    c.started_data = &timer;
    const mesher_runs::Result r = m->run(context, row.size, c);
    const auto end = timer.end;
    quorvane_context_delete(context);
    const double run = std::chrono::duration<double>(end - timer.start).count();
    ASSERT_TRUE(timer.stopping) << "the run ended in " << run << " s, before the interrupt: size it up";
    // From the moment the interrupt is raised, not from the poll that saw it.
    const double stopped = run - 1.0;
    std::printf("%-15s stopped %.3f s after the interrupt (seen at %.3f s, %d polls, widest gap before it %.3f s, "
                "status %d)\n",
                row.mesher, stopped, std::chrono::duration<double>(timer.asked - timer.start).count(), timer.polls,
                timer.widest, r.status);
    EXPECT_LE(stopped, kBound);
    EXPECT_EQ(r.status, row.status);
    // No mesher hands out the mesh of an interrupted run.
    EXPECT_FALSE(r.has_mesh);
  }
}

}  // namespace
