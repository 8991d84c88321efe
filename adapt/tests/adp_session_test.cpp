#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapt/src/adp_session.h"
#include "quorvane/message.h"
#include "testing/capture.h"
#include "testing/message_recorder.h"

namespace {

struct AdaptSession : ::testing::Test {
  void SetUp() override {
    context = quorvane_context_new();
    recorder.install(context);
    session = quorvane_adapt_session_new(context);
    ASSERT_NE(session, nullptr);
    recorder.messages.clear();
  }
  void TearDown() override {
    quorvane_adapt_session_delete(session);
    quorvane_context_delete(context);
  }
  const qv_test::RecordedMessage *last() const { return recorder.messages.empty() ? nullptr : &recorder.messages.back(); }

  quorvane_context_t *context = nullptr;
  qv_test::MessageRecorder recorder;
  quorvane_adapt_session_t *session = nullptr;
};

// The parameter rows as one table: each step is a call, its status, and
// what it leaves (the class, the message, the stored values).
TEST_F(AdaptSession, Parameters) {
  struct Step {
    const char *name, *value;
    int status;
    int exe_class;          // after the call; -1: not looked at
    int message;            // code of the last message, 0: none expected
    const char *text;       // that message's text, or nullptr
  } steps[] = {
      {"verbose", "0x10", 0, 0, 0, nullptr},
      {"verbose", "3x", -1, 42, -7004200, "adapt_set_param: verbose invalid value '3x' (errno=22: Invalid argument)\n"},
      {"verbose", "", -1, 42, -7004200, "adapt_set_param: verbose invalid value '' (errno=22: Invalid argument)\n"},
      {"verbose", "99999999999999999999", -1, 42, -7004200, nullptr},
      {"nonsense", "1", -1, 40, -7004000, "adapt_set_param: unknown parameter 'nonsense'\n"},
      {nullptr, "1", -1, 40, -7004000, nullptr},
      {"adaptation", "Volume", -1, 42, -7004200, "adapt_set_param: parameter 'adaptation': bad value 'Volume'\n"},
      {"adaptation", "surface", 0, -1, 0, nullptr},
      {"debug", "maybe", -1, 42, -7004200, nullptr},
      {"debug", "Yes", -1, 42, -7004200, nullptr},  // words and booleans in exact case
      {"adaptation", "both2", -1, 42, -7004200, nullptr},
      {"dump", nullptr, -1, 42, -7004200, nullptr},
      {"max_memory", "1000", 0, -1, 0, nullptr},
      {"file_io_time", " 0.5 ", 0, -1, 0, nullptr},  // the real trimmed
      {"file_io_time", "0,5", -1, 42, -7004200, nullptr},
      {"components", "outside_components", 0, -1, 0, nullptr},
      {"components", "some", -1, 42, -7004200, nullptr},
      {"max_number_of_points_per_sizemap", "100", 0, -1, 0, nullptr},
      {"allow_background_vertex_use", "false", 0, -1, 0, nullptr},
      {"in", "case.mesh", 0, -1, 0, nullptr},
  };
  for (const Step &step : steps) {
    recorder.messages.clear();
    const std::string where = std::string(step.name ? step.name : "(null)") + "=" + (step.value ? step.value : "(null)");
    EXPECT_EQ(quorvane_adapt_set_param(session, step.name, step.value), step.status) << where;
    if (step.exe_class >= 0) {
      EXPECT_EQ(quorvane_adapt_get_EXE_status(session), step.exe_class) << where;
    }
    if (step.message == 0) {
      EXPECT_TRUE(recorder.messages.empty()) << where;
      continue;
    }
    ASSERT_NE(last(), nullptr) << where;
    EXPECT_EQ(last()->code, step.message) << where;
    EXPECT_EQ(last()->sender, "QV-Vozir") << where;
    if (step.text) {
      EXPECT_EQ(last()->description, step.text) << where;
    }
  }
  const adp_params &p = session->data.params;
  EXPECT_EQ(p.verbose, 16);  // the refusals after "0x10" kept it
  EXPECT_STREQ(p.adaptation, "surface");
  EXPECT_EQ(p.max_memory, 1000);
  EXPECT_EQ(p.file_io_time, 0.5);
  EXPECT_STREQ(p.components, "outside_components");  // stored before it is judged; the refusal keeps the word check
  EXPECT_EQ(p.max_points, 100);
  EXPECT_EQ(p.allow_background, 0);
  EXPECT_STREQ(p.in, "case.mesh");
  EXPECT_EQ(quorvane_adapt_set_param(nullptr, "debug", "yes"), -1);
}

TEST_F(AdaptSession, NegativeVerbosityIsDebugModeAndDebugSetsDump) {
  EXPECT_EQ(quorvane_adapt_set_param(session, "verbose", "-5"), 0);  // the tetra session took "-5" as well
  EXPECT_EQ(session->data.params.debug, 1);
  EXPECT_EQ(session->data.params.verbose, 5);
  EXPECT_EQ(quorvane_adapt_set_param(session, "debug", "yes"), 0);
  EXPECT_EQ(session->data.params.dump, 1);
  EXPECT_EQ(quorvane_adapt_set_param(session, "dump", "no"), 0);
  EXPECT_EQ(session->data.params.debug, 1);
  EXPECT_EQ(session->data.params.dump, 0);
}

TEST_F(AdaptSession, OnlyFileIoTimeStaysSettableOnceFrozen) {
  ASSERT_EQ(quorvane_adapt_set_param(session, "verbose", "3"), 0);
  ASSERT_EQ(adp_check_parameters(session), 0);
  EXPECT_EQ(adp_check_parameters(session), -1);  // a second run does not check again
  recorder.messages.clear();
  EXPECT_EQ(quorvane_adapt_set_param(session, "file_io_time", "2"), 0);
  EXPECT_EQ(quorvane_adapt_set_param(session, "verbose", "4"), -1);
  EXPECT_EQ(quorvane_adapt_set_param(session, "nonsense", "4"), -1);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(quorvane_adapt_get_EXE_status(session), 0);

  // A handed-out mesh freezes them too, until it is given back.
  session->data.checked = 0;
  session->data.adapted_mesh = quorvane_mesh_new_in_memory(session->private_context);
  quorvane_mesh_t *a = nullptr, *b = nullptr;
  ASSERT_EQ(quorvane_adapt_get_mesh(session, &a), 0);
  ASSERT_EQ(quorvane_adapt_get_mesh(session, &b), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(quorvane_adapt_set_param(session, "verbose", "4"), -1);
  EXPECT_EQ(quorvane_adapt_set_param(session, "file_io_time", "3"), 0);
  EXPECT_EQ(quorvane_adapt_regain_mesh(session, nullptr), -1);
  EXPECT_EQ(quorvane_adapt_regain_mesh(session, a), 0);
  EXPECT_EQ(session->data.adapted_mesh, a);  // two gets need two regains
  EXPECT_EQ(quorvane_adapt_regain_mesh(session, a), 0);
  EXPECT_EQ(session->data.adapted_mesh, nullptr);
  EXPECT_EQ(quorvane_adapt_regain_mesh(session, a), -1);
  EXPECT_EQ(quorvane_adapt_set_param(session, "verbose", "4"), 0);
}

TEST_F(AdaptSession, HandOutsBeforeARun) {
  quorvane_mesh_t *mesh = reinterpret_cast<quorvane_mesh_t *>(1);
  quorvane_sizemap_t *map = nullptr;
  EXPECT_EQ(quorvane_adapt_get_mesh(session, &mesh), 0);
  EXPECT_EQ(mesh, nullptr);
  EXPECT_EQ(quorvane_adapt_get_sizemap(session, &map), -1);  // no adapted mesh
  // A null hand-out freezes nothing.
  EXPECT_EQ(quorvane_adapt_set_param(session, "verbose", "4"), 0);
  quorvane_mesh_t *input = quorvane_mesh_new_in_memory(context);
  EXPECT_EQ(quorvane_adapt_set_surface_mesh(session, input), 0);
  EXPECT_EQ(quorvane_adapt_set_surface_mesh(session, input), -1);  // already set
  EXPECT_EQ(quorvane_adapt_set_sizemap(session, nullptr), -1);
  int level = -1;
  EXPECT_EQ(quorvane_adapt_session_set_banner(session, -1), -1);
  EXPECT_EQ(quorvane_adapt_session_set_banner(session, 3), -1);
  EXPECT_EQ(quorvane_adapt_session_set_banner(session, 2), 0);
  EXPECT_EQ(quorvane_adapt_session_get_banner(session, &level), 0);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(quorvane_adapt_get_EXE_status(nullptr), -1);
  EXPECT_STREQ(quorvane_adapt_get_version_string(), "QV-Vozir 1.0-0");
  EXPECT_GT(quorvane_adapt_get_double_realtime(), 0.0);
}

TEST_F(AdaptSession, DebugEchoInOrderAndItsDebugFileLine) {
  ASSERT_EQ(quorvane_adapt_set_param(session, "debug", "yes"), 0);
  recorder.messages.clear();
  ASSERT_EQ(quorvane_adapt_set_param(session, "verbose", "4"), 0);
  ASSERT_GE(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[0].description,
            "adapt_set_param: [debug3] asking for parameter 'verbose' to be set to '4'\n");
  EXPECT_EQ(recorder.messages[1].description, "QV-Vozir: [debug3] verbose == 3\n");
  recorder.messages.clear();
  ASSERT_EQ(adp_check_parameters(session), 0);
  adp_echo_parameters(session);
  std::vector<std::string> got;
  for (const auto &m : recorder.messages) got.push_back(m.description);
  const std::vector<std::string> want = {
      "QV-Vozir: [debug] checking parameters\n",
      "QV-Vozir: [debug] debug == yes\n",
      "QV-Vozir: [debug] dump == yes\n",
      "QV-Vozir: [debug] verbose == 4\n",
      "QV-Vozir: [debug] in == (unset --> default)\n",
      "QV-Vozir: [debug] max_memory == -2\n",
      "QV-Vozir: [debug] components == (unset --> default)\n",
      "QV-Vozir: [debug] adaptation == (unset --> default)\n",
      "QV-Vozir: [debug] max_number_of_points_per_sizemap == 1\n",
      "QV-Vozir: [debug] allow_background_vertex_use == yes\n",
  };
  EXPECT_EQ(got, want);
  std::fflush(session->data.debug_file);
  const std::string file = qv_test::read_file("QV-Adaptdbg.txt");
  EXPECT_NE(file.find("QV-Vozir:dbg: II - verbose == 3\n"), std::string::npos) << file;
}

TEST(AdaptLog, WithoutCallbackGoesToStandardError) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(adp_log(nullptr, -7004000, "adapt_set_param: unknown parameter 'x'\n"), 0);
  EXPECT_EQ(adp_log(nullptr, 7007000, "w"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "QV-Vozir: [no message callback yet] ERROR -7004000: adapt_set_param: unknown parameter 'x'\n\n"
            "QV-Vozir: [no message callback yet] WARNING 7007000: w\n");
}

TEST_F(AdaptSession, NullUserDataStillGetsOwnMessagesAndPositiveCodesAreWarnings) {
  static int calls = 0;
  auto callback = [](quorvane_message_t *m, void *user_data) -> quorvane_status_t {
    const char *text = nullptr;
    quorvane_message_get_description(m, &text);
    if (!user_data && std::string(text) == "Warning  7007000 : x") ++calls;
    return 0;
  };
  quorvane_adapt_set_message_callback(session, callback, nullptr);
  adp_log(session, 7007000, "x");
  EXPECT_EQ(calls, 1);
}

// The relay: codes into the band, sender renamed, progress on one scale.
TEST_F(AdaptSession, Relay) {
  struct Case {
    int number;
    double p;
    const char *adaptation;  // nullptr: unset
    bool delivered;
    int code;
    double p_out;
    const char *text;
  } cases[] = {
      {-1000123, 0, nullptr, true, -7000123, 0, nullptr},
      {1000123, 0, nullptr, true, 7000123, 0, nullptr},
      {-3000000, 0, nullptr, true, 7000000, 0, nullptr},
      {0, 0, nullptr, true, 7000000, 0, nullptr},
      {6002120, 0, nullptr, false, 0, 0, nullptr},
      {6009001, 50, "both", true, 7009001, 17.5, "Progress : 17.50%"},
      {6009001, 50, "surface", true, 7009001, 50, "Progress : 50.00%"},
      {1009001, 0, nullptr, true, 7009001, 36, "Progress : 36.00%"},
      {1009001, 100, nullptr, true, 7009001, 100, "Progress : 100.00%"},
  };
  for (const Case &c : cases) {
    adp_params_free(session->data.params);
    if (c.adaptation) {
      ASSERT_EQ(quorvane_adapt_set_param(session, "adaptation", c.adaptation), 0);
    }
    recorder.messages.clear();
    quorvane_message_t *m = quorvane_message_new(context, c.number, "text", "Tetra");
    if (c.number % 1000000 == 9001) quorvane_message_set_real_data(m, &c.p, 1);
    EXPECT_EQ(adp_message_relay(m, session), 0);
    quorvane_message_delete(m);
    if (!c.delivered) {
      EXPECT_TRUE(recorder.messages.empty()) << c.number;
      continue;
    }
    ASSERT_EQ(recorder.messages.size(), 1u) << c.number;
    const auto &got = recorder.messages[0];
    EXPECT_EQ(got.code, c.code) << c.number;
    EXPECT_EQ(got.sender, "Vozir") << c.number;
    if (c.text) {
      EXPECT_EQ(got.description, c.text) << c.number;
      ASSERT_EQ(got.reals.size(), 1u);
      EXPECT_DOUBLE_EQ(got.reals[0], c.p_out) << c.number;
    } else {
      EXPECT_EQ(got.description, "text");
    }
  }
}

}  // namespace
