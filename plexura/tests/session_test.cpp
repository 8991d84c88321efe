// Sessions: banners, ownership with the context, creation when memory runs
// out, callbacks, the two message senders and their debug copy.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "plexura/tests/plexura_fixture.h"

namespace {

using plexura_test::FakePreprocessor;
using plexura_test::FakeSessionTest;
// Adds nothing to the shared fixture and exists to give these cases a suite name of their own,
// since gtest refuses TEST and TEST_F in one suite. The TEST_F cases take session, context and
// recorder from the fixture, while the TEST cases build their own context because they check
// creation and deletion themselves.
struct PlexuraSessionTest : FakeSessionTest {};
using plexura_test::kFakeEntries;

// Owns one context whose messages go to its recorder. The destructor body deletes the context
// before the recorder member is destroyed, so a message sent during that deletion still finds a
// live recorder.
struct RecordedContext {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  explicit RecordedContext(int banner) {
    quorvane_context_set_banner(context, banner);
    recorder.install(context);
  }
  ~RecordedContext() { quorvane_context_delete(context); }
};

TEST(PlexuraSession, BannerLevelZeroSendsNothing) {
  RecordedContext c(0);
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(c.context);
  ASSERT_NE(session, nullptr);
  // Deleting is part of the check: with level 0 neither the start nor the end of the session may
  // send anything.
  EXPECT_EQ(quorvane_plexura_session_delete(session), 0);
  EXPECT_TRUE(c.recorder.messages.empty());
}

TEST(PlexuraSession, FullBannerAtStartAndEnd) {
  RecordedContext c(2);
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(c.context);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(c.recorder.messages.size(), 1u);
  // Taken as a copy because the deletion below adds a second message, and growth of the container
  // could invalidate a reference to the first.
  const qv_test::RecordedMessage start = c.recorder.messages[0];
  EXPECT_EQ(start.code, 0);
  EXPECT_EQ(start.sender, "Plexura");
  EXPECT_NE(start.description.find("QV-Plexura"), std::string::npos);
  quorvane_plexura_session_delete(session);
  ASSERT_EQ(c.recorder.messages.size(), 2u);
  // The end text only has to be non-empty and different from the start text, so its wording can
  // change without touching this test.
  EXPECT_NE(c.recorder.messages[1].description, start.description);
  EXPECT_FALSE(c.recorder.messages[1].description.empty());
}

TEST(PlexuraSession, SessionBannerLevelGovernsTheEndText) {
  RecordedContext c(2);
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(c.context);
  ASSERT_NE(session, nullptr);
  // The context stays at level 2 and the start banner has already gone out. Changing the session's
  // own level must therefore be enough to silence the end banner.
  EXPECT_EQ(quorvane_plexura_session_set_banner(session, 0), 0);
  quorvane_plexura_session_delete(session);
  EXPECT_EQ(c.recorder.messages.size(), 1u);  // the start banner only
}

TEST(PlexuraSession, ContextDeletedFirstFreesTheSessionOnceWithoutEndBanner) {
  qv_test::MessageRecorder recorder;
  // Counted before the context exists, so the comparison at the end covers the context and the
  // session it still owned.
  const long before = qv_test::live_blocks();
  quorvane_context_t *context = quorvane_context_new();
  recorder.install(context);
  ASSERT_NE(quorvane_plexura_session_new(context), nullptr);
  ASSERT_EQ(recorder.messages.size(), 1u);
  quorvane_context_delete(context);
  EXPECT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

TEST(PlexuraSession, SessionDeletedFirstIsNotFreedAgainByTheContext) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  // Counted after the context is made, so the check after the deletion measures the session alone
  // while the context is still alive.
  const long before = qv_test::live_blocks();
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  ASSERT_NE(session, nullptr);
  quorvane_plexura_session_delete(session);
  EXPECT_EQ(qv_test::live_blocks(), before);
  quorvane_context_delete(context);  // a second free would trip the sanitizer
}

TEST(PlexuraSession, CreationWhenMemoryRunsOutLeavesNothingBehind) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_plexura_session_t *session = nullptr;
  int refused = 0;
  // A refused creation is checked inside the first function, where nothing of the session may
  // remain. A successful one still holds memory, so it is not compared there; the second function
  // deletes it and clears the pointer, which keeps a later run from deleting it again.
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        const long before = qv_test::live_blocks();
        session = quorvane_plexura_session_new(context);
        if (!session) {
          ++refused;
          EXPECT_EQ(qv_test::live_blocks(), before) << "something stayed attached";
        }
      },
      [&] {
        if (session) quorvane_plexura_session_delete(session);
        session = nullptr;
      });
  // These two guard against an empty pass: if no allocation failed, or no failure made creation
  // return null, the block count above would never have been compared.
  EXPECT_GT(failures, 0);
  EXPECT_GT(refused, 0);
  quorvane_context_delete(context);
}

TEST(PlexuraSession, FailingPreprocessorSubSessionFailsCreation) {
  quorvane_context_t *context = quorvane_context_new();
  const long before = qv_test::live_blocks();
  // The flag is static and so shared with other tests in the process. The check that follows is an
  // EXPECT, not an ASSERT, so that the reset after it is reached even when the check fails.
  FakePreprocessor::fail_creation = true;
  EXPECT_EQ(pxr_session_new_with_entries(context, &kFakeEntries), nullptr);
  FakePreprocessor::fail_creation = false;
  EXPECT_EQ(qv_test::live_blocks(), before);
  quorvane_context_delete(context);
}

TEST(PlexuraSession, NullSessionIsRefused) {
  EXPECT_EQ(quorvane_plexura_session_new(nullptr), nullptr);
  EXPECT_EQ(quorvane_plexura_session_delete(nullptr), -1);
  EXPECT_EQ(quorvane_plexura_session_set_banner(nullptr, 1), -1);
  EXPECT_EQ(quorvane_plexura_set_message_callback(nullptr, qv_test::MessageRecorder::callback, nullptr), -1);
  EXPECT_EQ(quorvane_plexura_set_interrupt_callback(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(pxr_message(nullptr, 0, "x"), -1);
  // Null arrays with a count of 0 are accepted when there is a session, as a later case shows, so
  // the -1 here comes from the null session.
  EXPECT_EQ(pxr_message_data(nullptr, 0, nullptr, 0, nullptr, 0, "x"), -1);
}

// The work structure starts from the settings file's defaults with the
// session's own choices on top.
TEST_F(PlexuraSessionTest, WorkStructureStartsWithTheSessionDefaults) {
  const xow &w = *session->work;
  EXPECT_EQ(w.session, session);
  EXPECT_EQ(w.out, stderr);
  EXPECT_EQ(w.xos.verb, 3);
  EXPECT_EQ(w.xos.CheckWellDefined, 7);
  EXPECT_EQ(w.xos.topo_curves + w.xos.topo_points + w.xos.topo_project + w.xos.surforient, 0);
  EXPECT_EQ(w.xos.hphy_flag, 1);
  EXPECT_EQ(w.xos.memory, 100000);
  EXPECT_DOUBLE_EQ(w.xos.gradation, 1e30);
  EXPECT_STREQ(w.xos.element, "p1");
  EXPECT_STREQ(w.xos.export_option, "surf3d");
  EXPECT_STREQ(w.xos.skeleton, "");
  EXPECT_EQ(w.use_volume_proximity, 0);
  EXPECT_EQ(w.volume_proximity_layers, 1);
  EXPECT_DOUBLE_EQ(w.volume_proximity_ratio, 1.0);
  EXPECT_DOUBLE_EQ(w.periodic_tolerance, 0.0);
  EXPECT_DOUBLE_EQ(w.periodic_tolerance_r, 0.0);
  for (double r : {w.hphydef_r, w.hphymin_r, w.hphymax_r, w.hgeomin_r, w.hgeomax_r, w.eps_mesh_r, w.eps_mesh})
    EXPECT_DOUBLE_EQ(r, -1.0);
  EXPECT_EQ(w.xo2d.subdomains, -1);
  EXPECT_EQ(w.xo2d.maxs, 50000);
  EXPECT_STREQ(w.xo2d.tool, "tool.1");
  EXPECT_EQ(w.error.status, 0);
  EXPECT_EQ(session->state, 1);
  EXPECT_TRUE(session->flags & kPxrRunPreprocessor);
}

// A code as given to pxr_message_data and the code the callback must then receive.
struct CodeShift {
  int code;
  int sent;
};

TEST_F(PlexuraSessionTest, DataMessagesAreShiftedIntoTheBand) {
  // Codes from 0 up gain 3000000 (9001 becomes 3009001) and negative ones move away from zero by
  // as much (-2009 becomes -3002009). A code already in the band, 3008001, is not shifted twice.
  // -1000000 is an exception: it arrives as 3000000, the same as code 0, not as -4000000.
  const CodeShift cases[] = {
      {9001, 3009001},     {0, 3000000},       {-1, -3000001},
      {-1000000, 3000000}, {3008001, 3008001}, {-2009, -3002009},
  };
  const int integers[] = {4, 5};
  const double reals[] = {0.5};
  for (const CodeShift &c : cases) {
    EXPECT_EQ(pxr_message_data(session, c.code, integers, 2, reals, 1, "data\n"), 0);
    ASSERT_FALSE(recorder.messages.empty());
    const qv_test::RecordedMessage &m = recorder.messages.back();
    EXPECT_EQ(m.code, c.sent) << c.code;
    EXPECT_EQ(m.sender, "Plexura");
    EXPECT_EQ(m.description, "data\n");
    EXPECT_EQ(m.integers, (std::vector<int>{4, 5}));
    EXPECT_EQ(m.reals, (std::vector<double>{0.5}));
  }
  // The plain sender keeps the code.
  EXPECT_EQ(pxr_message(session, 9001, "plain"), 0);
  EXPECT_EQ(recorder.messages.back().code, 9001);
  // The loop's messages all carried two integers, so an empty list also shows that this entry came
  // from the plain sender.
  EXPECT_TRUE(recorder.messages.back().integers.empty());
}

TEST_F(PlexuraSessionTest, FailingDataCopyEndsTheCallWithoutTheCallback) {
  const int integers[] = {1, 2, 3};
  const double reals[] = {1.0};
  int out_of_memory = 0;
  int status = 0;
  std::size_t calls = 0;
  qv_test::for_each_allocation_failure(
      [&] {
        // Recounted on each run, because a run that succeeds delivers its message and raises the
        // count.
        calls = recorder.messages.size();
        status = pxr_message_data(session, 1, integers, 3, reals, 1, "x");
      },
      [&] {
        if (status != 0) {
          EXPECT_EQ(recorder.messages.size(), calls) << "callback called after " << status;
        }
        // -5 is the status for exhausted memory; the negative count further down gives -1 instead,
        // so the two failures stay distinct.
        if (status == -5) ++out_of_memory;
      });
  EXPECT_GE(out_of_memory, 2);  // the message itself, then the integer and the real copies
  calls = recorder.messages.size();
  EXPECT_EQ(pxr_message_data(session, 1, integers, -1, nullptr, 0, "x"), -1);
  EXPECT_EQ(recorder.messages.size(), calls);
}

TEST_F(PlexuraSessionTest, CallbackResultIsTheSendersResult) {
  // The recorder's callback now returns 7, and both senders must hand that value back unchanged.
  recorder.status = 7;
  EXPECT_EQ(pxr_message(session, 0, "x"), 7);
  EXPECT_EQ(pxr_message_data(session, 0, nullptr, 0, nullptr, 0, "x"), 7);
}

TEST_F(PlexuraSessionTest, NullCallbackRestoresTheContexts) {
  qv_test::MessageRecorder own;
  ASSERT_EQ(quorvane_plexura_set_message_callback(session, qv_test::MessageRecorder::callback, &own), 0);
  pxr_message(session, 0, "to own");
  EXPECT_EQ(own.messages.size(), 1u);
  EXPECT_TRUE(recorder.messages.empty());
  // The data pointer is deliberately not null. It has to be dropped along with the function: if it
  // were kept and paired with the context's callback, the next message could land in the wrong
  // recorder.
  ASSERT_EQ(quorvane_plexura_set_message_callback(session, nullptr, &own), 0);
  pxr_message(session, 0, "to context");
  EXPECT_EQ(own.messages.size(), 1u);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].description, "to context");
}

// Only the address of this function matters here; the test compares pointers and does not run it.
int stop_now(int *status, void *) {
  *status = 1;
  return 0;
}

TEST_F(PlexuraSessionTest, NullInterruptCallbackRestoresTheContexts) {
  int marker = 0;
  quorvane_interrupt_callback_t context_callback = nullptr;
  void *context_data = nullptr;
  // The context's pair is read first, so the test holds whatever the context starts with, null
  // included.
  quorvane_context_get_interrupt_callback(context, &context_callback, &context_data);
  EXPECT_EQ(pxr_interrupt_callback(*session->base), context_callback);
  ASSERT_EQ(quorvane_plexura_set_interrupt_callback(session, stop_now, &marker), 0);
  EXPECT_EQ(pxr_interrupt_callback(*session->base), stop_now);
  EXPECT_EQ(session->base->interrupt_user_data(), &marker);
  ASSERT_EQ(quorvane_plexura_set_interrupt_callback(session, nullptr, &marker), 0);
  EXPECT_EQ(pxr_interrupt_callback(*session->base), context_callback);
  // Both halves of the pair must come back. A restored function left with the marker as its data
  // would receive a pointer meant for another callback.
  EXPECT_EQ(session->base->interrupt_user_data(), context_data);
}

TEST_F(PlexuraSessionTest, DebugModeCopiesEveryMessageToTheDebugDirectory) {
  // The directory has to exist beforehand, since the session does not create a missing one, as the
  // next test shows.
  std::filesystem::create_directory("dbg");
  ASSERT_EQ(quorvane_plexura_set_param(session, "debug_directory", "dbg"), 0);
  pxr_message(session, 0, "before\n");  // not in debug mode yet
  ASSERT_EQ(quorvane_plexura_set_param(session, "debug", "yes"), 0);
  pxr_message_data(session, 9001, nullptr, 0, nullptr, 0, "text\n");
  pxr_message(session, -2, "plain\n");
  // The file keeps the caller's code, 9001, although the callback receives it shifted to 3009001.
  // The session is still alive at this point, so each message must reach the file as it is sent,
  // not when the session ends.
  EXPECT_EQ(qv_test::read_file("dbg/plexuradbg.txt"), "plexuradbg : 9001 - text\nplexuradbg : -2 - plain\n");
  // All three messages reach the callback, including the one sent before debug mode: the file is
  // an extra copy, not a replacement.
  EXPECT_EQ(recorder.messages.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists("plexuradbg.txt"));
}

TEST_F(PlexuraSessionTest, MissingDebugDirectoryStillDeliversMessages) {
  ASSERT_EQ(quorvane_plexura_set_param(session, "debug_directory", "no_such_dir"), 0);
  ASSERT_EQ(quorvane_plexura_set_param(session, "debug", "1"), 0);
  EXPECT_EQ(pxr_message(session, 0, "one\n"), 0);
  EXPECT_EQ(pxr_message_data(session, 1, nullptr, 0, nullptr, 0, "two\n"), 0);
  EXPECT_EQ(recorder.messages.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists("no_such_dir"));
  // A null file pointer shows that the failed open left nothing for the session to close, while
  // both senders still returned the callback's 0.
  EXPECT_EQ(session->debug_file, nullptr);
}

// Counts the entries of Linux's /proc/self/fd. The directory iterator holds a descriptor of its
// own during the count, which adds the same amount to every result and cancels when two are
// compared.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The debug file is closed with the session even when debug mode was
// switched off after it was opened.
TEST(PlexuraSession, DebugFileIsClosedWhateverTheDebugSwitch) {
  for (const bool switch_off : {false, true}) {
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    qv_test::MessageRecorder recorder;
    recorder.install(context);
    // Taken once the context and recorder are ready, so that any difference at the end comes from
    // the session.
    const std::size_t before = open_descriptors();
    quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(quorvane_plexura_set_param(session, "debug", "yes"), 0);
    pxr_message(session, 0, "opens the file\n");
    // Without an open file the descriptor counts would match trivially and the test would prove
    // nothing.
    ASSERT_NE(session->debug_file, nullptr);
    if (switch_off) {
      ASSERT_EQ(quorvane_plexura_set_param(session, "debug", "no"), 0);
    }
    quorvane_context_delete(context);  // the destructor path
    EXPECT_EQ(open_descriptors(), before) << (switch_off ? "switched off" : "left on");
  }
}

}  // namespace
