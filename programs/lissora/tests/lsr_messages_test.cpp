// qv-lissora's message printer and option actions called in process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/lissora/lsr_program.h"
#include "quorvane/context.h"
#include "quorvane/message.h"
#include "testing/capture.h"

namespace {

// The context is new for each test, but lsr_settings and the printer's count of repeats belong to
// the process: what one test sets there lasts into the next one run in the same process.
struct Printer : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  void TearDown() override { quorvane_context_delete(context); }

  // Sends one message through lsr_message_callback and returns what it printed. Data is attached
  // only when given, so a message without any shows two zero counts on its QVMESSAGE line.
  std::string print(int code, const char *text, std::vector<int> ints = {}, std::vector<double> reals = {}) {
    quorvane_message_t *m = quorvane_message_new(context, code, text, "QV-Lissora");
    if (!ints.empty()) quorvane_message_set_integer_data(m, ints.data(), static_cast<int>(ints.size()));
    if (!reals.empty()) quorvane_message_set_real_data(m, reals.data(), static_cast<int>(reals.size()));
    qv_test::OutputCapture capture;
    EXPECT_EQ(lsr_message_callback(m, reinterpret_cast<void *>(1)), 0);
    std::fflush(stdout);
    quorvane_message_delete(m);
    return capture.finish();
  }
};

TEST_F(Printer, DataLinesInTheirExactLayout) {
  // The script line holds the code, the count of integers, the integers, the count of reals, the
  // reals. Here "0 1 42.5" is no integer and one real; in the next check "2 3 7 0" is two
  // integers, 3 and 7, and no real.
  EXPECT_EQ(print(6009001, "Progress : 42.50%\n", {}, {42.5}), "Progress : 42.50%\nQVMESSAGE   6009001 0 1 42.5\n");
  EXPECT_EQ(print(-6004000, "bad\n", {3, 7}), "\n %%\n %% ERROR 4000 : bad\nQVMESSAGE  -6004000 2 3 7 0\n");
  EXPECT_EQ(print(6000012, "note\n"), " .. INFO    12 : note\nQVMESSAGE   6000012 0 0\n");
  EXPECT_EQ(print(6003001, "careful\n"), " --\n ## WARN  3001 : careful\nQVMESSAGE   6003001 0 0\n");
  // Code 0 is text alone: no heading and no QVMESSAGE line.
  EXPECT_EQ(print(0, "plain text\n"), "plain text\n");
  EXPECT_EQ(lsr_message_callback(nullptr, nullptr), -1);
}

TEST_F(Printer, RepeatsAreCutAfterFiveUntilAnotherCode) {
  std::string all;
  // Each call makes its own message, so the count of repeats goes by the code and not by the
  // message object.
  for (int i = 0; i < 7; ++i) all += print(6003100, "again\n");
  std::size_t shown = 0;
  for (std::size_t at = all.find("WARN  3100"); at != std::string::npos; at = all.find("WARN  3100", at + 1)) ++shown;
  EXPECT_EQ(shown, 5u);
  EXPECT_NE(all.find("\nMessage   # 6003100 occured more than 5 times in a row.\nFollowing identical messages "
                     "withheld.\n\n"),
            std::string::npos);
  // The eighth in a row prints nothing at all, not even the notice again.
  EXPECT_EQ(print(6003100, "again\n"), "");
  // A message of code 0 counts as another code and ends the row, so 6003100 is printed again after
  // it.
  EXPECT_EQ(print(0, "reset\n"), "reset\n");
  EXPECT_NE(print(6003100, "again\n"), "");
  EXPECT_NE(print(6003200, "other\n"), "");
}

// The remainder is the code less 6000000: 6002341 gives 2341 and 6000001 gives 1. Verbosity 3
// hides both, 5 shows 2341.
TEST_F(Printer, RemaindersOneAnd2341HiddenAtLowVerbosity) {
  lsr_settings.verbosity = 3;
  EXPECT_EQ(print(6002341, "chatter\n"), "");
  EXPECT_EQ(print(6000001, "note\n"), "");
  lsr_settings.verbosity = 5;
  EXPECT_EQ(print(6002341, "chatter\n"), " --\n ## WARN  2341 : chatter\nQVMESSAGE   6002341 0 0\n");
  // With the deprecated form even an error is its bare text, without heading or script line.
  lsr_settings.deprecated_messages = true;
  EXPECT_EQ(print(-6004000, "old style\n"), "old style\n");
}

TEST(LissoraOptions, VerboseAndBackwardCompatibilityAct) {
  // Set before any option is applied: lsr_ensure_session makes the session from this context and
  // fails without one.
  lsr_state.context = quorvane_context_new();
  // Results are checked after the capture: a failure is printed to stdout.
  qv_test::OutputCapture capture;
  std::vector<bool> ok;
  // A negative level turns debug on and keeps its size as the verbosity: -2 gives debug and 2.
  ok.push_back(lsr_apply_option("verbose", "-2"));
  const bool debug = lsr_settings.debug;
  const int negative = lsr_settings.verbosity;
  ok.push_back(lsr_apply_option("verbose", "7"));
  const int positive = lsr_settings.verbosity;
  // Even "no" turns overwrite on; only legacy follows the value.
  ok.push_back(lsr_apply_option("backward_compatibility", "no"));
  const bool overwrite = lsr_settings.overwrite, legacy_after_no = lsr_settings.legacy;
  ok.push_back(lsr_apply_option("save_quality", nullptr));
  ok.push_back(lsr_apply_option("B_prefix", "W"));  // keeps the save flags
  ok.push_back(lsr_apply_option("out", "a.mesh"));
  ok.push_back(lsr_apply_option("out", "b.mesh"));  // the later value wins
  // Twenty digits do not fit an int, so the value is refused with errno 34 (out of range) and the
  // exit code becomes 40.
  const bool refused = !lsr_apply_option("verbose", "99999999999999999999");
  const std::string out = capture.finish();
  for (std::size_t i = 0; i < ok.size(); ++i) EXPECT_TRUE(ok[i]) << i << "\n" << out;
  EXPECT_TRUE(debug);
  EXPECT_EQ(negative, 2);
  EXPECT_EQ(positive, 7);
  EXPECT_TRUE(overwrite);
  EXPECT_FALSE(legacy_after_no);
  EXPECT_TRUE(lsr_settings.save[2]);
  EXPECT_TRUE(lsr_settings.legacy);
  EXPECT_STREQ(lsr_settings.output[0], "b.mesh");
  EXPECT_TRUE(refused);
  EXPECT_EQ(lsr_state.exit_code, 40);
  EXPECT_NE(out.find("[debug exe] verbose := -2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("verbose invalid value '99999999999999999999' (errno=34: "), std::string::npos) << out;
  quorvane_lissora_session_delete(lsr_state.session);
  quorvane_context_delete(lsr_state.context);
}

}  // namespace
