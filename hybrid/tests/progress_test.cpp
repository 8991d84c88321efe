// Messages and progress: the global percentage, its senders and threads.

#include <thread>
#include <vector>

#include "hybrid/src/hyb_driver.h"
#include "hybrid/src/hyb_messages.h"
#include "hybrid/tests/hyb_fixture.h"
#include "testing/alloc_hook.h"

namespace {

// Puts the session in the first of the given number of stages without running the mesher, so that
// the progress arithmetic can be tested alone.
struct ProgressTest : HybridSessionTest {
  void start(int verbose, int stages) {
    session->verbose = verbose;
    session->progress_step = 1;
    session->progress_step_count = stages;
    // Lies below every percentage, so even a first report of 0 counts as an increase.
    session->progress_last = -1.0;
  }
};

TEST_F(ProgressTest, StageOneHalfOfThreeIsSixteen) {
  start(1, 3);
  hyb_send_progress(session, 50);
  ASSERT_EQ(recorder.messages.size(), 1u);
  const auto &m = recorder.messages[0];
  EXPECT_EQ(m.code, 8009001);
  EXPECT_EQ(m.sender, "QV-hybrid");
  // Half of a third is about 16.67. The fraction is dropped, both in the text and in the real
  // number sent along.
  EXPECT_EQ(m.description, "Progress : 16.00%\n");
  EXPECT_TRUE(m.integers.empty());
  ASSERT_EQ(m.reals.size(), 1u);
  EXPECT_EQ(m.reals[0], 16.0);
}

TEST_F(ProgressTest, OnlyIncreasesAreSent) {
  start(1, 7);
  session->progress_step = 7;
  hyb_send_progress(session, 100);
  hyb_send_progress(session, 100);
  // In the span 84..100 a stage value of 10 lies near 85, below the 100 already sent, so it is
  // dropped like the repeated 100.
  hyb_send_progress(session, 10);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].reals[0], 100.0);  // stage 7 of 7 spans 84..100
}

TEST_F(ProgressTest, SilentAtVerboseZero) {
  start(0, 3);
  hyb_send_progress(session, 90);
  EXPECT_TRUE(recorder.messages.empty());
}

// The settings carry over from one count to the next. Layers add one stage (5 against 4), and the
// hexa core adds two to the 4 without layers.
TEST_F(ProgressTest, StageCounts) {
  session->number_of_layers = 3;
  EXPECT_EQ(hyb_stage_count(session), 5);
  session->number_of_layers = 0;
  EXPECT_EQ(hyb_stage_count(session), 4);
  session->hexa_core = 1;
  EXPECT_EQ(hyb_stage_count(session), 6);
  // Switched off again so that the last count is that of the cartesian core alone.
  session->hexa_core = 0;
  session->cartesian_core = 1;
  session->tetra_dominant = 0;
  session->conformal_transition = 0;
  EXPECT_EQ(hyb_stage_count(session), 4);
}

TEST_F(ProgressTest, SendersHandBackTheCallbackStatus) {
  recorder.status = 7;
  EXPECT_EQ(hyb_send_message(session, 0, "x\n"), 7);
  const int ints[2] = {1, 2};
  const double reals[1] = {0.5};
  EXPECT_EQ(hyb_send_message_with_data(session, 5, ints, 2, reals, 1, "data\n"), 7);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[1].sender, "QV-hybrid");
  EXPECT_EQ(recorder.messages[1].integers, std::vector<int>({1, 2}));
  EXPECT_EQ(recorder.messages[1].reals, std::vector<double>({0.5}));
}

TEST_F(ProgressTest, AMessageThatCannotBeMadeAnswersMinusOne) {
  recorder.status = -5;
  EXPECT_EQ(hyb_send_message(session, 0, "x\n"), -5);
  qv_test::fail_allocation_after(0);
  // The -1 differs from the callback's -5, which shows that the callback was not asked. The
  // recorder still holding one message confirms it.
  EXPECT_EQ(hyb_send_message(session, 0, "x\n"), -1);
  // Turns the failures off before the checks, which may allocate themselves.
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(recorder.messages.size(), 1u);
}

TEST_F(ProgressTest, WorkersReportingAtOnceSendStrictlyIncreasingValues) {
  start(1, 1);
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([this, t] {
      // Each worker reports all of 0..100 but starts at its own t and wraps: worker 7 sends
      // 7..100, then 0..6. Late low values thus compete with high ones already sent.
      for (int i = 0; i <= 100; ++i) hyb_send_progress(session, (i + t) % 101);
    });
  for (auto &w : workers) w.join();
  ASSERT_FALSE(recorder.messages.empty());
  // Comparing with the last value and sending must act as one step across threads, or a lower
  // value could be recorded after a higher one.
  for (std::size_t i = 1; i < recorder.messages.size(); ++i)
    EXPECT_LT(recorder.messages[i - 1].reals[0], recorder.messages[i].reals[0]);
  EXPECT_EQ(recorder.messages.back().reals[0], 100.0);
}

// The tetra filling's own progress is the filling stage's, between its 10
// and 50: with one stage of one, the tetra run's 50 % is the run's 30 %.
TEST_F(ProgressTest, TheTetraFillingsProgressIsItsStages) {
  start(1, 1);
  const double half = 50;
  quorvane_message_t *progress = quorvane_message_new(context, 1009001, "Progress : 50.00%\n", "QV-Tetra");
  ASSERT_NE(progress, nullptr);
  ASSERT_EQ(quorvane_message_set_real_data(progress, &half, 1), 0);
  EXPECT_EQ(hyb_tetra_message_forward(progress, session), 0);
  quorvane_message_delete(progress);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].code, 8009001);
  // The filling's span is 40 wide, so half of it gives 10 + 0.5 * 40 = 30.
  EXPECT_EQ(recorder.messages[0].reals, std::vector<double>({30.0}));
}

}  // namespace
