#ifndef QV_TETRA_TEST_FIXTURE_H
#define QV_TETRA_TEST_FIXTURE_H

// A tetra session in slot 1 of a two-slot table, its messages recorded and
// its standard-output unit captured, and a test clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tetra/kernel/state/kernel_words.h"
#include "testing/message_recorder.h"
#include "quorvane/context.h"
#include "tetra/src/tetra_session.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/tests/kit/kernel_record.h"

namespace tetra_test {

inline double test_now = 1000.0;
inline double test_clock() { return test_now; }
// A processor clock for the timer tests, installed with tet_set_cpu_clock.
inline double test_cpu = 0.0;
inline double test_cpu_clock() { return test_cpu; }

struct SessionTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_tetra_session_t *session = nullptr;
  qv_test::MessageRecorder recorder;
  std::string out;  // unit 6
  std::int64_t k = 0;

  int saved_slots = 0;  // the process-wide slot count, given back at the end

  void SetUp() override {
    saved_slots = quorvane_tetra_init_num_threads(nullptr);
    int slots = 2;
    quorvane_tetra_init_num_threads(&slots);
    context = quorvane_context_new();
    ASSERT_NE(context, nullptr);
    session = add_session();
    ASSERT_NE(session, nullptr);
    k = session->num_sd;
    quorvane_tetra_set_message_callback(session, qv_test::MessageRecorder::callback, &recorder);
    session->units->redirect(KernelUnits::kStandardOutput, &out);
    test_now = 1000.0;
    session->clock = test_clock;
    kw::IMPRIM(k) = KernelUnits::kStandardOutput;
  }

  void TearDown() override {
    tet_set_cpu_clock(nullptr);
    remove_session(session);
    quorvane_context_delete(context);
    quorvane_tetra_init_num_threads(&saved_slots);
  }

  quorvane_tetra_session_t *add_session() {
    quorvane_tetra_session_t *s = tet_session_construct(context);
    if (!s) return nullptr;
    std::lock_guard lock(tet_slots_mutex());
    if (tet_slot_take(s) != 0) {
      tet_session_destruct(s);
      return nullptr;
    }
    return s;
  }

  static void remove_session(quorvane_tetra_session_t *s) {
    if (!s) return;
    {
      std::lock_guard lock(tet_slots_mutex());
      tet_slot_release(s);
    }
    tet_session_destruct(s);
  }

  const qv_test::RecordedMessage &last() const { return recorder.messages.back(); }
};

// An integer in list layout: right-aligned in 20 columns.
inline std::string i20(long long v) {
  std::string s = std::to_string(v);
  return std::string(20 - s.size(), ' ') + s;
}

// A session whose kernel record has the shell operators' tolerances, with
// wanted edges possible on vertices up to WantedEdges.
template <std::int64_t WantedEdges>
struct ShellTest : SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    tetra_kit::set_shell_tolerances(qv::tetra::tet_sd_record(k), WantedEdges);
  }
};

}  // namespace tetra_test

#endif
