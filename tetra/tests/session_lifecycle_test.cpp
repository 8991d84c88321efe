/*
 * Exercises the table of slots that sessions of different contexts and threads share. A new
 * session takes the lowest free slot, with the tables made first if there are none, and its num_sd
 * then selects its kernel record; deleting the last session frees the tables. A slot count applies
 * when the tables are next made, so a test sets it up front and must leave no session behind for
 * the next test. Later tests cover banners, allocation failures, activation and concurrent use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "tetra/kernel/messages/interface_words.h"
#include "testing/message_recorder.h"
#include "quorvane/tetra.h"
#include "tetra/src/session.h"
#include "tetra/src/tetra_relay.h"

namespace {

using qv::tetra::tet_sd_count;

// The count outlives a test because it belongs to the process, so a test that depends on it sets
// its own.
void set_slot_count(int n) { quorvane_tetra_init_num_threads(&n); }

// Owns a context and records its messages. The destructor body runs before the members are
// destroyed, so the recorder still exists while the context is deleted and can take messages sent
// then.
struct Context {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  explicit Context(int banner = 0) {
    quorvane_context_set_banner(context, banner);
    recorder.install(context);
  }
  ~Context() {
    if (context) quorvane_context_delete(context);
  }
  void drop() {
    quorvane_context_delete(context);
    // Clearing the pointer keeps the destructor from deleting the context a second time.
    context = nullptr;
  }
};

TEST(TetraSessionLifecycle, SlotsAreTakenLowestFirstAndReused) {
  set_slot_count(8);
  Context c;
  EXPECT_EQ(quorvane_tetra_session_new(nullptr), nullptr);
  quorvane_tetra_session_t *a = quorvane_tetra_session_new(c.context);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->num_sd, 1);
  EXPECT_EQ(tet_sd_count(), 8);
  EXPECT_EQ(a->parameters->slot_index, 1);
  quorvane_tetra_session_t *b = quorvane_tetra_session_new(c.context);
  EXPECT_EQ(b->num_sd, 2);
  EXPECT_EQ(tet_highest_slot(), 2);
  EXPECT_EQ(quorvane_tetra_session_delete(a), 0);
  // Slot 1 is free now, but the highest slot in use is still 2. It falls to 1 once b goes,
  // although the session that reused slot 1 was created later.
  EXPECT_EQ(tet_highest_slot(), 2);
  quorvane_tetra_session_t *again = quorvane_tetra_session_new(c.context);
  EXPECT_EQ(again->num_sd, 1);
  EXPECT_EQ(tet_session_in_slot(1), again);
  EXPECT_EQ(quorvane_tetra_session_delete(b), 0);
  EXPECT_EQ(tet_highest_slot(), 1);
  EXPECT_EQ(quorvane_tetra_session_delete(again), 0);
  EXPECT_EQ(quorvane_tetra_session_delete(nullptr), -1);
}

TEST(TetraSessionLifecycle, FullTableRefusesAndLeavesTheOthers) {
  set_slot_count(8);
  Context c;
  std::vector<quorvane_tetra_session_t *> live;
  for (int i = 0; i < 8; ++i) live.push_back(quorvane_tetra_session_new(c.context));
  // Drops what the eight creations may have reported, so that the single message counted below is
  // the refusal.
  c.recorder.messages.clear();
  EXPECT_EQ(quorvane_tetra_session_new(c.context), nullptr);
  // The refusal names the limit and how to raise it.
  ASSERT_EQ(c.recorder.messages.size(), 1u);
  EXPECT_EQ(c.recorder.messages[0].code, -1);
  EXPECT_NE(c.recorder.messages[0].description.find("all 8 are in use"), std::string::npos);
  EXPECT_NE(c.recorder.messages[0].description.find("quorvane_tetra_init_num_threads"), std::string::npos);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(live[i]->num_sd, i + 1);
    EXPECT_EQ(tet_session_in_slot(i + 1), live[i]);
  }
  for (auto *s : live) quorvane_tetra_session_delete(s);
  EXPECT_EQ(tet_sd_count(), 0);
}

TEST(TetraSessionLifecycle, SlotCountSetBeforeTheFirstSessionHolds) {
  set_slot_count(2);
  Context c;
  quorvane_tetra_session_t *a = quorvane_tetra_session_new(c.context);
  quorvane_tetra_session_t *b = quorvane_tetra_session_new(c.context);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(tet_sd_count(), 2);
  EXPECT_EQ(quorvane_tetra_session_new(c.context), nullptr);
  // A larger count while the table lives waits for the next table.
  set_slot_count(4);
  EXPECT_EQ(quorvane_tetra_session_new(c.context), nullptr);
  // A slot number beyond the table gives null instead of reading past its end.
  EXPECT_EQ(tet_session_in_slot(3), nullptr);
  quorvane_tetra_session_delete(a);
  quorvane_tetra_session_delete(b);
  quorvane_tetra_session_t *next = quorvane_tetra_session_new(c.context);
  EXPECT_EQ(tet_sd_count(), 4);
  quorvane_tetra_session_delete(next);
}

TEST(TetraSessionLifecycle, LastDeletionFreesTheTables) {
  set_slot_count(8);
  Context c;
  quorvane_tetra_session_t *s = quorvane_tetra_session_new(c.context);
  quorvane_tetra_session_delete(s);
  EXPECT_EQ(tet_sd_count(), 0);
  EXPECT_EQ(tet_highest_slot(), 0);
  // With the tables gone, a lookup answers null and the counts answer 0, so callers need not check
  // first whether a table exists.
  EXPECT_EQ(tet_session_in_slot(1), nullptr);
  s = quorvane_tetra_session_new(c.context);
  EXPECT_EQ(s->num_sd, 1);
  EXPECT_EQ(tet_sd_count(), 8);
  quorvane_tetra_session_delete(s);
}

TEST(TetraSessionLifecycle, DeletedContextReleasesItsSessionsSlot) {
  set_slot_count(8);
  Context keep, drop;
  quorvane_tetra_session_t *kept = quorvane_tetra_session_new(keep.context);
  quorvane_tetra_session_t *dropped = quorvane_tetra_session_new(drop.context);
  ASSERT_EQ(dropped->num_sd, 2);
  long before = qv_test::live_blocks();
  // Deleting the context also deletes its session, so the number of live blocks must fall even
  // though quorvane_tetra_session_delete is not called for it.
  drop.drop();
  EXPECT_LT(qv_test::live_blocks(), before);
  EXPECT_EQ(tet_session_in_slot(2), nullptr);
  EXPECT_EQ(tet_sd_count(), 8) << "another session still uses the records";
  quorvane_tetra_session_t *other = quorvane_tetra_session_new(keep.context);
  EXPECT_EQ(other->num_sd, 2);
  // After this, kept is the one remaining session, and it is left to its context so that the
  // tables are freed by that route too.
  quorvane_tetra_session_delete(other);
  // The context of the last session goes: the tables go with it.
  keep.drop();
  EXPECT_EQ(tet_sd_count(), 0);
  EXPECT_EQ(tet_highest_slot(), 0);
  (void)kept;
}

TEST(TetraSessionLifecycle, BannersGoToTheMessageCallback) {
  set_slot_count(8);
  // A banner setting of 2 yields one message at creation and one at deletion, with different
  // texts. The quiet context below, set to 0, yields neither.
  Context c(2);
  quorvane_tetra_session_t *s = quorvane_tetra_session_new(c.context);
  ASSERT_EQ(c.recorder.messages.size(), 1u);
  EXPECT_EQ(c.recorder.messages[0].code, 0);
  EXPECT_EQ(c.recorder.messages[0].sender, "QV-Tetra");
  EXPECT_NE(c.recorder.messages[0].description.find("QV-TETRA"), std::string::npos);
  quorvane_tetra_session_delete(s);
  ASSERT_EQ(c.recorder.messages.size(), 2u);
  EXPECT_EQ(c.recorder.messages[1].code, 0);
  EXPECT_NE(c.recorder.messages[1].description, c.recorder.messages[0].description);

  Context quiet(0);
  s = quorvane_tetra_session_new(quiet.context);
  quorvane_tetra_session_delete(s);
  EXPECT_TRUE(quiet.recorder.messages.empty());
}

TEST(TetraSessionLifecycle, CreationResetsTheParameterWordsOfItsRecord) {
  set_slot_count(2);
  Context c;
  // Holds slot 1 so that the tables survive the deletion of s. Without it they would be freed, and
  // the words written below could not be found again in the same record.
  quorvane_tetra_session_t *keep = quorvane_tetra_session_new(c.context);
  quorvane_tetra_session_t *s = quorvane_tetra_session_new(c.context);
  const std::int64_t k = s->num_sd;
  // These words get values other than their defaults, so that the second creation has something to
  // reset. STEP and NBERR are changed as well, to show that creation leaves them alone.
  tet_set_hmin(k, 3.0);
  tet_set_maxerrprint(k, 7);
  tet_set_femcut(k, 1);
  tet_set_step(k, 9);
  kw::NBERR(k) = 4;
  quorvane_tetra_session_delete(s);
  s = quorvane_tetra_session_new(c.context);
  ASSERT_EQ(s->num_sd, k);
  EXPECT_EQ(tet_get_hmin(k), -1.0);
  EXPECT_EQ(tet_get_maxerrprint(k), -1);
  EXPECT_EQ(tet_get_femcut(k), 0);
  EXPECT_EQ(tet_get_centralpoint(k), -1);
  EXPECT_EQ(tet_get_step(k), 9) << "STEP is not a parameter word";
  EXPECT_EQ(kw::NBERR(k), 4) << "the run state waits for the next run";
  quorvane_tetra_session_delete(s);
  quorvane_tetra_session_delete(keep);
}

TEST(TetraSessionLifecycle, CreationSurvivesEveryAllocationFailure) {
  set_slot_count(8);
  Context c(2);
  // The mutex is fetched before allocations start to fail, so that whatever it may need on first
  // use stays out of the count.
  ASSERT_NE(tet_session_mutex(), nullptr);
  quorvane_tetra_session_t *s = nullptr;
  int failures = qv_test::for_each_allocation_failure([&] { s = quorvane_tetra_session_new(c.context); },
                                                      [&] {
                                                        // Creation may still return a session in some
                                                        // rounds, so it is deleted before the checks. Slot 1
                                                        // and the tables must then be gone, whichever
                                                        // allocation failed.
                                                        if (s) quorvane_tetra_session_delete(s);
                                                        s = nullptr;
                                                        EXPECT_EQ(tet_session_in_slot(1), nullptr);
                                                        EXPECT_EQ(tet_sd_count(), 0);
                                                      });
  // A lower bound on the failures met, which guards against a hook that no longer reaches the
  // allocations of a creation.
  EXPECT_GT(failures, 3);
}

// Null and zero counts are refused before anything is made. The tables then exist without a
// session, and a second call is refused; the first session uses them, and its deletion frees them
// like tables made on demand.
TEST(TetraSessionLifecycle, InitThreadsMakesTheTablesOnce) {
  int n = 3;
  EXPECT_EQ(quorvane_tetra_init_threads(nullptr), -1);
  int zero = 0;
  EXPECT_EQ(quorvane_tetra_init_threads(&zero), -1);
  EXPECT_EQ(quorvane_tetra_init_threads(&n), 0);
  EXPECT_EQ(tet_sd_count(), 3);
  EXPECT_EQ(quorvane_tetra_init_threads(&n), -1) << "the tables exist";
  Context c;
  quorvane_tetra_session_t *s = quorvane_tetra_session_new(c.context);
  EXPECT_EQ(s->num_sd, 1);
  quorvane_tetra_session_delete(s);
  EXPECT_EQ(tet_sd_count(), 0);
}

// Activation resets the run state of the record, here NBERR from 3 to 0 and IMPRIM from 12 to 6.
// It announces the slot once a second session is in play.
TEST(TetraSessionLifecycle, ActivationAnnouncesSharedSlotsAndResetsTheRun) {
  set_slot_count(8);
  Context c;
  quorvane_tetra_session_t *alone = quorvane_tetra_session_new(c.context);
  const std::int64_t k = alone->num_sd;
  kw::NBERR(k) = 3;
  kw::IMPRIM(k) = 12;
  EXPECT_EQ(tet_activate_session(nullptr), -1);
  EXPECT_EQ(tet_activate_session(alone), 0);
  EXPECT_TRUE(c.recorder.messages.empty()) << "a session alone in slot 1 is not announced";
  EXPECT_EQ(kw::NBERR(k), 0);
  EXPECT_EQ(kw::IMPRIM(k), 6);
  EXPECT_EQ(kw::IMPRE(k), 5);

  quorvane_tetra_session_t *second = quorvane_tetra_session_new(c.context);
  tet_activate_session(second);
  ASSERT_EQ(c.recorder.messages.size(), 1u);
  EXPECT_EQ(c.recorder.messages[0].description, "Set thread session number 2\n");
  // With verbose at 9, activating the same session again adds no message.
  second->parameters->verbose = 9;
  tet_activate_session(second);
  EXPECT_EQ(c.recorder.messages.size(), 1u);

  // A session whose slot was taken over is warned about, not stopped.
  quorvane_tetra_session_t stray = *alone;
  // This warning is printed to standard output and not sent to the message callback, so the output
  // is captured before the activation.
  qv_test::StdoutCapture capture;
  tet_activate_session(&stray);
  EXPECT_EQ(capture.finish(),
            "%% Warning Another tetra_session is active\n"
            "   Inactivate session thread number 1 (activate session thread number 1)\n");
  quorvane_tetra_session_delete(second);
  quorvane_tetra_session_delete(alone);
}

// Sixteen threads create and delete sessions at once, some through their
// contexts; every slot holds at most one session and each session finds
// itself in its own slot.
TEST(TetraSessionLifecycle, ConcurrentCreationAndDeletionKeepSlotsConsistent) {
  set_slot_count(8);
  // Atomic because the worker threads update them at the same time; they are judged after the
  // threads have been joined.
  std::atomic<int> inconsistent{0}, created{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        quorvane_context_t *context = quorvane_context_new();
        quorvane_context_set_banner(context, 0);
        quorvane_tetra_session_t *s = quorvane_tetra_session_new(context);
        // Sixteen threads compete for eight slots, so a refused creation is normal here and not
        // counted as an error.
        if (s) {
          ++created;
          if (s->num_sd < 1 || s->num_sd > 8 || s->parameters->slot_index != s->num_sd) ++inconsistent;
          quorvane_tetra_session_t *found = nullptr;
          // The lookup runs while this thread still owns s, so the slot must give back exactly
          // this session, whatever the other threads do.
          if (quorvane_tetra_get_current_session(static_cast<int>(s->num_sd), &found) != 0 || found != s)
            ++inconsistent;
          // About a third of the rounds delete the context alone, which takes the session with it.
          // The continue skips both deletions below, which would otherwise run on freed objects.
          if ((t + round) % 3 == 0) {
            quorvane_context_delete(context);
            continue;
          }
          quorvane_tetra_session_delete(s);
        }
        quorvane_context_delete(context);
      }
    });
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(inconsistent.load(), 0);
  // The exact number depends on scheduling, so the check asks for more than one creation per
  // thread on average.
  EXPECT_GT(created.load(), 16);
  EXPECT_EQ(tet_highest_slot(), 0);
  EXPECT_EQ(tet_sd_count(), 0);
  for (std::int64_t k = 1; k <= 8; ++k) EXPECT_EQ(tet_session_in_slot(k), nullptr);
}

// Runs body on a thread and fails (ending the process) when it has not
// returned within the limit: a deadlock shows as a failure, not a hang.
template <class Body>
void finishes_in_time(Body body) {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread worker([&] {
    body();
    std::lock_guard lock(mutex);
    done = true;
    done_changed.notify_one();
  });
  std::unique_lock lock(mutex);
  // The predicate covers spurious wake-ups and a body that finished before the wait began.
  if (!done_changed.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
    ADD_FAILURE() << "deadlocked";
    // A blocked worker cannot be joined, and destroying a thread that is still joinable would call
    // std::terminate, so the process ends at once without running destructors.
    std::_Exit(1);
  }
  lock.unlock();
  worker.join();
}

// A message callback that creates a session of another context on the
// start banner and deletes it on the end banner.
struct BannerReactor {
  quorvane_context_t *other = quorvane_context_new();
  quorvane_tetra_session_t *made = nullptr;
  int banners = 0;
  static int callback(quorvane_message_t *, void *user) {
    auto *r = static_cast<BannerReactor *>(user);
    ++r->banners;
    // The made pointer tells the two banners apart: null means the start banner. The test sets the
    // banner of other to 0, so the creation and deletion made here do not call back into this
    // function.
    if (!r->made) {
      r->made = quorvane_tetra_session_new(r->other);
    } else {
      quorvane_tetra_session_delete(r->made);
      r->made = nullptr;
    }
    return 0;
  }
  ~BannerReactor() { quorvane_context_delete(other); }
};

// The callback enters session creation and deletion while an outer call is still running. If that
// outer call held the session lock during its banner, the inner call would wait for it for good,
// which finishes_in_time turns into a failure.
TEST(TetraSessionLifecycle, BannerCallbacksMayCreateAndDeleteSessions) {
  set_slot_count(8);
  // Declared before the context that uses it, because its address is the callback's user pointer
  // and must stay valid until that context is deleted.
  BannerReactor reactor;
  quorvane_context_set_banner(reactor.other, 0);
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 2);
  quorvane_context_set_message_callback(context, BannerReactor::callback, &reactor);
  quorvane_tetra_session_t *s = nullptr;
  finishes_in_time([&] { s = quorvane_tetra_session_new(context); });
  ASSERT_NE(s, nullptr);
  ASSERT_NE(reactor.made, nullptr) << "the start banner reached the callback";
  // Slot 2 shows that the outer session had already taken slot 1 when its start banner was sent.
  EXPECT_EQ(reactor.made->num_sd, 2);
  finishes_in_time([&] { EXPECT_EQ(quorvane_tetra_session_delete(s), 0); });
  // One start and one end banner; a higher count would mean that the inner session had sent
  // banners as well.
  EXPECT_EQ(reactor.banners, 2);
  EXPECT_EQ(reactor.made, nullptr) << "the end banner reached the callback";
  EXPECT_EQ(tet_highest_slot(), 0);
  quorvane_context_delete(context);
}

// One thread keeps creating and deleting the only session, which frees and
// remakes the slot table; another looks slot 1 up meanwhile.
TEST(TetraSessionLifecycle, LookupRacesWithDeletionOfTheLastSession) {
  set_slot_count(8);
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::thread reader([&] {
    while (!stop.load()) {
      quorvane_tetra_session_t *s = nullptr;
      // The pointer is compared but not followed, since the other thread may delete the session as
      // soon as the lookup returns. How often it succeeds depends on timing, so found is not
      // checked.
      if (quorvane_tetra_get_current_session(1, &s) == 0 && s) ++found;
      std::this_thread::yield();  // a spinning reader would starve the creator of the lock
    }
  });
  Context c;
  // No other session is alive, so each round frees the tables on deletion and makes them again on
  // the next creation, which is the moment the reader has to survive.
  for (int round = 0; round < 100; ++round) {
    quorvane_tetra_session_t *s = quorvane_tetra_session_new(c.context);
    ASSERT_NE(s, nullptr);
    quorvane_tetra_session_delete(s);
  }
  // Must be set before the join, since the reader loops until it sees it.
  stop = true;
  reader.join();
  EXPECT_EQ(tet_highest_slot(), 0);
}

}  // namespace
