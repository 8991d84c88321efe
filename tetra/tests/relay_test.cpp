/*
 * Checks what the kernel reports to the outside through a session: relayed message text, progress,
 * interrupt polls and error reports. The tests share one pattern: fill the kernel's lines, words
 * or data, make one call, then read what the fixture's recorder received through the message
 * callback. The slot k ties the two sides together, since kernel calls take the slot and find the
 * session's state by it, while other calls take the session itself. Time comes from
 * tetra_test::test_now, which the tests move by hand, so rate limits are checked without waiting.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tetra/kernel/messages/check_interrupt.h"
#include "tetra/kernel/messages/error_codes.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/tests/tetra_fixture.h"
#include "tetra/src/tetra_relay.h"

namespace {

using tetra_test::SessionTest;

struct RelayTest : SessionTest {
  KernelLines lines;
  std::int64_t integers[6] = {};
  double reals[6] = {};
  std::int64_t line_length = KernelLines::kLineSize;

  void emit(std::int64_t code, std::int64_t warning, std::int64_t text_only, std::int64_t offset = 0) {
    lines.terminate();
    tet_emit_core_message(k, code, warning, text_only, integers, reals, offset, lines.raw(), &line_length);
  }
  std::string line(int i) { return lines.lines[i]; }
};

TEST_F(RelayTest, TextIsTheLeadingLinesInUse) {
  struct Case {
    std::vector<const char *> lines;  // null: a free line
    const char *text;
  } cases[] = {
      {{}, "\n"},
      {{"A", "B"}, "A\nB\n"},
      {{"A", nullptr, "B"}, "A\n\n"},  // two lines in use, the second free: B is not sent
      {{"", "  -- PHASE", ""}, "\n  -- PHASE\n\n"},
  };
  for (const Case &c : cases) {
    lines.reset();
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      if (c.lines[i]) lines.set(static_cast<int>(i), c.lines[i]);
    emit(0, 0, 1);
    EXPECT_EQ(last().code, 0);
    EXPECT_EQ(last().description, c.text);
    EXPECT_EQ(line(0), "VIDE") << "the lines are freed";
  }
  // With debug on, the same text gets the thread number in front.
  session->debug = 1;
  lines.reset();
  lines.set(0, "A");
  emit(0, 0, 1);
  EXPECT_EQ(last().description, "Thread number 1 : A\n");
}

TEST_F(RelayTest, WarningCarriesTranslatedCodeAndCallerVertexNumbers) {
  lines.set(0, " WAR 5210");
  integers[0] = 10;
  integers[1] = 11;
  emit(1001, 1, -1, 8);
  EXPECT_EQ(last().code, 1005210);
  EXPECT_EQ(last().integers, (std::vector<int>{2, 3}));
  EXPECT_EQ(last().description, " WAR 5210\n");
  EXPECT_TRUE(session->warning_issued);
  EXPECT_EQ(line(0), "QVMESSAGE  1005210  2 2 3 0");
  EXPECT_EQ(line_length, static_cast<std::int64_t>(line(0).size()));
  EXPECT_EQ(line(1), "VIDE");
}

// Not every integer is a vertex number: for code 9000 the first one, 7, passes unchanged, while
// 20, 30, 40 and 50 lose the offset 8. Errors carry a negative code and leave warning_issued
// unset. In the record each list follows its own count, here 5 integers and 2 reals.
TEST_F(RelayTest, ErrorDataAndTheMachineReadableRecord) {
  integers[0] = 7;
  integers[1] = 20;
  integers[2] = 30;
  integers[3] = 40;
  integers[4] = 50;
  reals[0] = 0.25;
  reals[1] = -1.5;
  lines.set(0, "x");
  emit(9000, 0, -1, 8);
  EXPECT_EQ(last().code, -1005690);
  EXPECT_EQ(last().integers, (std::vector<int>{7, 12, 22, 32, 42}));
  EXPECT_EQ(last().reals, (std::vector<double>{0.25, -1.5}));
  EXPECT_FALSE(session->warning_issued);
  EXPECT_EQ(line(0), "QVMESSAGE  -1005690  5 7 12 22 32 42 2 2.500000e-01 -1.500000e+00");

  lines.reset();
  lines.set(0, "y");
  emit(25, 0, -1);  // no data for this code
  EXPECT_EQ(last().code, -1002010);
  EXPECT_TRUE(last().integers.empty());
  EXPECT_EQ(line(0), "QVMESSAGE  -1002010  0 0");
}

TEST_F(RelayTest, DeprecatedCodesLeaveTheLinesAlone) {
  kw::OLDERRCODES(k) = 1;
  lines.set(0, " WAR 1001");
  integers[0] = 10;
  integers[1] = 11;
  line_length = 512;
  emit(1001, 1, -1, 8);
  EXPECT_EQ(last().code, 1001001);
  EXPECT_EQ(line(0), " WAR 1001");
  EXPECT_EQ(line_length, 512);
}

// Slot 2 has no session here. The poll must still write its answer: go_on starts at 7 so that the
// 1 for "continue" is seen to be set by the call.
TEST_F(RelayTest, EmptySlotDoesNothing) {
  lines.set(0, "A");
  lines.terminate();
  tet_emit_core_message(2, 0, 0, 1, integers, reals, 0, lines.raw(), &line_length);
  std::int64_t go_on = 7;
  tet_poll_interrupt(2, go_on);
  EXPECT_EQ(go_on, 1);
  tet_report_progress(2, 4, integers, 50.0);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(line(0), "A");
}

struct ProgressTest : SessionTest {
  std::vector<std::pair<std::string, double>> reports() const {
    std::vector<std::pair<std::string, double>> r;
    for (const auto &m : recorder.messages) {
      EXPECT_EQ(m.code, 1009001);
      // at(0) throws if a progress message came without its real value, so the test fails instead
      // of reading past the end.
      r.emplace_back(m.description, m.reals.at(0));
    }
    return r;
  }
};

// Stage 3 covers 20 to 30 percent, so 50, 55 and 60 within it give 25, 25.5 and 26. The middle one
// is silent because its whole part is still 25.
TEST_F(ProgressTest, ReportsEachTimeTheWholePercentageGrows) {
  session->stage_counter = 3;
  tet_update_progress(session, 50.0);
  tet_update_progress(session, 55.0);
  tet_update_progress(session, 60.0);
  using R = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(reports(), (R{{"Progress : 25.00%\n", 25.0}, {"Progress : 26.00%\n", 26.0}}));

  recorder.messages.clear();
  // Progress is reported only when it grows, so the mark left at 26 would hide the 22.5 expected
  // next. The text shows the whole part, 22.00, while the real carries 22.5.
  session->last_progress = 0;
  session->meshp2 = 1;
  tet_update_progress(session, 50.0);
  EXPECT_EQ(reports(), (R{{"Progress : 22.00%\n", 22.5}}));
}

TEST_F(ProgressTest, SilentWhenSwitchedOff) {
  session->stage_counter = 2;
  session->parameters->report_progress = 0;
  tet_update_progress(session, 50.0);
  session->parameters->report_progress = 1;
  session->parameters->verbose = 0;
  tet_update_progress(session, 50.0);
  EXPECT_TRUE(recorder.messages.empty());
}

// Stage 5 starts at 40, so 3 percent of it is 40.3 on every call. The first report is due to
// growth and shows the whole part; the two later ones come from the 5 second heartbeat within the
// 12 seconds and show the exact value.
TEST_F(ProgressTest, HeartbeatRepeatsAStuckPercentage) {
  session->parameters->progress_heartbeat = 5.0;
  session->stage_counter = 5;
  for (int t = 0; t <= 12; ++t) {
    tetra_test::test_now = 1000.0 + t;
    tet_update_progress(session, 3.0);  // p = 40.3
  }
  auto r = reports();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].first, "Progress : 40.00%\n");
  for (const auto &[text, value] : r) EXPECT_DOUBLE_EQ(value, 40.3);
  EXPECT_EQ(r[1].first, "Progress : 40.30%\n");
  EXPECT_EQ(r[2].first, "Progress : 40.30%\n");
}

// The first call has 50 of 200 done, a quarter of a stage worth 10 points, hence 2.5. Code 400
// reports the end of stage 4, hence 40. Code 4 uses the percentage argument: halfway through stage
// 5 is 45. Reporting must not move stage_counter.
TEST_F(ProgressTest, KernelCodesChooseTheStagePercentage) {
  std::int64_t integers[3] = {200, 50, 4};
  tet_report_progress(k, 2, integers, 0.0);  // stage 1 not yet counted: within the first stage
  integers[0] = 0;                            // a total of 0: the stage is done
  tet_report_progress(k, 3, integers, 0.0);
  tet_report_progress(k, 400, integers, 0.0);  // stage 4 complete
  session->stage_counter = 5;
  tet_report_progress(k, 4, integers, 50.0);
  std::vector<double> values;
  for (const auto &[text, value] : reports()) values.push_back(value);
  EXPECT_EQ(values, (std::vector<double>{2.5, 10.0, 40.0, 45.0}));
  EXPECT_EQ(session->stage_counter, 5u);
}

int interrupt_calls = 0;
int interrupt_answer = 0;
int counting_interrupt(int *status, void *) {
  ++interrupt_calls;
  *status = interrupt_answer;
  return 0;
}

TEST_F(SessionTest, InterruptIsPolledAtMostOncePerSecond) {
  interrupt_calls = 0;
  interrupt_answer = 0;
  quorvane_tetra_set_interrupt_callback(session, counting_interrupt, nullptr);
  std::int64_t go_on = 0;
  tet_poll_interrupt(k, go_on);
  EXPECT_EQ(go_on, 1);
  EXPECT_EQ(interrupt_calls, 1);
  // The callback would now answer "stop", but only half a second has passed, so it is not asked
  // and go_on stays 1. At 1.1 seconds it is asked again and the stop is recorded in the session.
  tetra_test::test_now += 0.5;
  interrupt_answer = 1;
  tet_poll_interrupt(k, go_on);
  EXPECT_EQ(go_on, 1);
  EXPECT_EQ(interrupt_calls, 1);
  tetra_test::test_now += 0.6;
  tet_poll_interrupt(k, go_on);
  EXPECT_EQ(go_on, 0);
  EXPECT_EQ(interrupt_calls, 2);
  EXPECT_EQ(session->interrupted, 1);
  EXPECT_EQ(session->error_status, -200);
}

TEST_F(SessionTest, SendersAttachDataAndReturnTheCallbackStatus) {
  recorder.status = 7;
  int integers[2] = {4, 5};
  double real = 2.5;
  EXPECT_EQ(tet_send_message(session, 1000001, integers, 2, &real, 1, "text"), 7);
  EXPECT_EQ(last().integers, (std::vector<int>{4, 5}));
  EXPECT_EQ(last().reals, (std::vector<double>{2.5}));
  EXPECT_EQ(last().sender, "QV-Tetra");
  // A count of 2 with null data cannot be attached, so the sender returns its own -1 instead of
  // the callback's 7.
  EXPECT_EQ(tet_send_message(session, 1, nullptr, 2, nullptr, 0, "bad data"), -1);
  EXPECT_EQ(recorder.messages.size(), 1u) << "a failed attachment never reaches the callback";
  EXPECT_EQ(tet_send_local_progress(session, 12.5), 7);
  EXPECT_EQ(last().code, 1009002);
  EXPECT_EQ(last().description, "Local progress : 12.50%\n");
  tet_clear_progress_mark(k);
  EXPECT_EQ(session->pass_mark, 0.0);
}

}  // namespace

namespace {

int stop_asked(int *status, void *) {
  *status = 1;
  return 0;
}

TEST_F(SessionTest, KernelCheckStopsTheStageOnInterrupt) {
  EXPECT_EQ(tet_check_interrupt(k), 0);
  quorvane_tetra_set_interrupt_callback(session, stop_asked, nullptr);
  // A full second on, the once-per-second limit cannot hold back the new callback.
  tetra_test::test_now += 1.0;
  EXPECT_EQ(tet_check_interrupt(k), 1);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].description, "\n  Interruption sent by the user\n\n");
  // An interrupt is not a kernel error: CODERR stays 0, and the stop shows in the session's
  // error_status.
  EXPECT_EQ(kw::CODERR(k), 0);
  EXPECT_EQ(session->error_status, -200) << "what the stage entry then returns";
  EXPECT_EQ(tet_take_core_status(k), -1);
}

// With a stop count of 2 the first two errors let the stage go on and the third stops it, yet all
// three are reported. The error words are set anew before each check.
TEST_F(SessionTest, KernelCheckToleratesRecoveryErrorsUpToTheStopCount) {
  kw::MAXERR(k) = 16;
  kw::MAXERRSTOP(k) = 2;
  std::vector<std::int64_t> answers;
  for (int i = 0; i < 3; ++i) {
    kw::CODERR(k) = 3104;
    kw::LERROR(k) = 1;
    answers.push_back(tet_check_interrupt(k));
  }
  EXPECT_EQ(answers, (std::vector<std::int64_t>{0, 0, 1}));
  EXPECT_EQ(recorder.messages.size(), 3u);
  EXPECT_EQ(recorder.messages[0].code, -1005120);
  // The numbered line first, then the fault in words.
  const std::string &said = recorder.messages[0].description;
  ASSERT_NE(said.find("\nSurface edge ("), std::string::npos) << said;
  EXPECT_LT(said.find("ERR"), said.find("\nSurface edge (")) << said;
  EXPECT_NE(said.find(") are intersecting\n"), std::string::npos) << said;
  EXPECT_TRUE(kw::LERROR(k));
  // LERROR is still set from the loop. A negative stop count makes the check stop at once, even
  // with the error count back at 0.
  kw::MAXERRSTOP(k) = -1;
  kw::NBERR(k) = 0;
  EXPECT_EQ(tet_check_interrupt(k), 1);
  EXPECT_EQ(recorder.messages.size(), 3u) << "no tolerance: nothing reported";
}

}  // namespace

namespace {

// Two sessions reporting at the same time on two threads: each keeps its
// own record, counters, units and messages.
TEST_F(SessionTest, SessionsOnTwoThreadsShareNothing) {
  quorvane_tetra_session_t *other = add_session();
  ASSERT_NE(other, nullptr);
  qv_test::MessageRecorder other_recorder;
  quorvane_tetra_set_message_callback(other, qv_test::MessageRecorder::callback, &other_recorder);
  std::string other_out;
  other->units->redirect(KernelUnits::kStandardOutput, &other_out);
  const std::int64_t k2 = other->num_sd;
  for (std::int64_t slot : {k, k2}) {
    kw::IMPRIM(slot) = KernelUnits::kStandardOutput;
    // The limit lies above the 200 and 300 reports made below, so it cannot cut either series
    // short.
    kw::MAXERR(slot) = 1000;
  }
  // Each round reports one error on its slot's own vertex. A leak between slots would show as a
  // foreign vertex number or a wrong count, and the differing round counts keep the two apart.
  auto report = [](std::int64_t slot, std::int64_t vertex, int times) {
    for (int i = 0; i < times; ++i) {
      kw::INDERR(slot)[0] = vertex;
      kw::CODERR(slot) = 2012;
      prierr(slot, 2, -1);
      kw::CODERR(slot) = 0;
      seterr(slot, 160);
    }
  };
  std::thread first(report, k, 11, 200);
  std::thread second(report, k2, 22, 300);
  first.join();
  second.join();
  ASSERT_EQ(recorder.messages.size(), 200u);
  ASSERT_EQ(other_recorder.messages.size(), 300u);
  for (const auto &m : recorder.messages) EXPECT_EQ(m.integers, std::vector<int>{11});
  for (const auto &m : other_recorder.messages) EXPECT_EQ(m.integers, std::vector<int>{22});
  EXPECT_EQ(kw::NBERR(k), 200);
  EXPECT_EQ(kw::NBERR(k2), 300);
  // The session holds pointers to other_recorder and other_out, so it goes while both still exist.
  remove_session(other);
}

}  // namespace
