// All the meshers at once on threads, as an application that runs them
// side by side does: two sessions of each, one in a context of its own
// and one in a context the twelve share, with message callbacks that are
// slow and call their session back, and one run interrupted. Every result
// is the one a run alone gives.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/message.h"
#include "tests/threads/mesher_runs.h"

namespace {

using mesher_runs::Callbacks;
using mesher_runs::Mesher;
using mesher_runs::Result;

struct Job {
  const Mesher *mesher = nullptr;
  quorvane_context_t *context = nullptr;
  void *session = nullptr;
  int messages = 0;
  int depth = 0, deepest = 0;  // nested calls of the callback
  bool overlapped = false;     // two calls at once
  std::atomic<int> inside{0};
  int stop_at = INT_MAX;  // interrupt polls: the one that asks to stop
  std::atomic<int> polls{0};
  Result result;
};

// Slow (a pause every few messages) and re-entrant (its first message
// makes it set an unknown parameter on its session, whose refusal comes
// back into it on the same thread).
quorvane_status_t on_message(quorvane_message_t *, void *data) {
  auto *job = static_cast<Job *>(data);
  if (job->inside.fetch_add(1) != 0 && job->depth == 0) job->overlapped = true;
  ++job->depth;
  if (job->depth > job->deepest) job->deepest = job->depth;
  const int n = ++job->messages;
  if (n % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (n == 1 && job->session) job->mesher->poke(job->session);
  --job->depth;
  job->inside.fetch_sub(1);
  return 0;
}

quorvane_status_t on_interrupt(int *stop, void *data) {
  auto *job = static_cast<Job *>(data);
  *stop = ++job->polls >= job->stop_at ? 1 : 0;
  return 0;
}

void started(void *data, void *session) { static_cast<Job *>(data)->session = session; }

Callbacks callbacks_of(Job &job) {
  Callbacks c;
  c.message = on_message;
  c.message_data = &job;
  c.interrupt = on_interrupt;
  c.interrupt_data = &job;
  c.started = started;
  c.started_data = &job;
  c.verbose = "1";
  return c;
}

quorvane_context_t *quiet_context() {
  quorvane_context_t *c = quorvane_context_new();
  quorvane_context_set_message_callback(c, nullptr, nullptr);
  return c;
}

TEST(ThreadedMeshers, AllAtOnceGiveTheResultsOfRunsAlone) {
  const auto &meshers = mesher_runs::meshers();
  std::vector<Result> alone;
  for (const Mesher &m : meshers) {
    Job job;
    job.mesher = &m;
    quorvane_context_t *c = quiet_context();
    alone.push_back(m.run(c, 0, callbacks_of(job)));
    quorvane_context_delete(c);
    ASSERT_TRUE(alone.back().has_mesh) << m.name << " " << alone.back().status;
  }
  quorvane_context_t *shared = quiet_context();
  // Two of each mesher, one in its own context, one in the shared one;
  // then a hybrid run in the shared context told to stop at its second poll.
  std::vector<Job> jobs(2 * meshers.size() + 1);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::size_t m = i < 2 * meshers.size() ? i / 2 : 2;
    jobs[i].mesher = &meshers[m];
    jobs[i].context = i % 2 == 0 && i + 1 < jobs.size() ? quiet_context() : shared;
  }
  Job &interrupted = jobs.back();
  interrupted.stop_at = 2;
  {
    std::vector<std::thread> threads;
    for (Job &job : jobs)
      threads.emplace_back([&job] { job.result = job.mesher->run(job.context, 0, callbacks_of(job)); });
    for (auto &t : threads) t.join();
  }
  for (std::size_t i = 0; i + 1 < jobs.size(); ++i) {
    const Job &job = jobs[i];
    SCOPED_TRACE(std::string(job.mesher->name) + (job.context == shared ? ", shared context" : ", own context"));
    const Result &reference = alone[static_cast<std::size_t>(job.mesher - meshers.data())];
    EXPECT_EQ(job.result.status, reference.status);
    EXPECT_TRUE(job.result.has_mesh);
    EXPECT_TRUE(job.result.digest == reference.digest);
    EXPECT_GE(job.deepest, 1);
    EXPECT_FALSE(job.overlapped);
  }
  EXPECT_EQ(interrupted.result.status, -1);
  EXPECT_FALSE(interrupted.result.has_mesh);
  EXPECT_EQ(interrupted.polls, 2);
  for (std::size_t i = 0; i + 1 < jobs.size(); i += 2) quorvane_context_delete(jobs[i].context);
  quorvane_context_delete(shared);
}

}  // namespace
