#ifndef QV_PLEXURA_TEST_FIXTURE_H
#define QV_PLEXURA_TEST_FIXTURE_H

// A fake CAD pre-processor that records what the session passes on, and a
// session that uses it, its messages recorded.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "message_recorder.h"
#include "outside_entries.h"
#include "plexura_session.h"
#include "quorvane/context.h"

namespace plexura_test {

struct FakePreprocessor {
  quorvane_context_t *context = nullptr;
  std::vector<std::pair<std::string, std::string>> set_calls;
  std::vector<std::string> get_calls;
  int set_status = 0;
  int get_status = 0;
  std::string answer;         // written by get_param, terminator included
  bool unterminated = false;  // fill the whole buffer, no terminator

  static inline bool fail_creation = false;

  static FakePreprocessor *of(quorvane_plexura_session_t *session) {
    return reinterpret_cast<FakePreprocessor *>(session->preprocessor);
  }

  static void destroy(void *object) { delete static_cast<FakePreprocessor *>(object); }

  static drv_session *create(quorvane_context_t *context) {
    if (fail_creation) return nullptr;
    auto *fake = new FakePreprocessor;
    fake->context = context;
    if (quorvane_context_attach_object(context, fake, destroy) != 0) {
      delete fake;
      return nullptr;
    }
    return reinterpret_cast<drv_session *>(fake);
  }
  static void remove(drv_session *session) {
    auto *fake = reinterpret_cast<FakePreprocessor *>(session);
    quorvane_context_detach_object(fake->context, fake);
    delete fake;
  }
  static int set_param(drv_session *session, const char *name, const char *value) {
    auto *fake = reinterpret_cast<FakePreprocessor *>(session);
    fake->set_calls.emplace_back(name, value);
    return fake->set_status;
  }
  static int get_param(drv_session *session, const char *name, char *value) {
    auto *fake = reinterpret_cast<FakePreprocessor *>(session);
    fake->get_calls.emplace_back(name);
    if (fake->unterminated)
      std::fill(value, value + QUORVANE_PLEXURA_PARAM_BUFFER_SIZE, 'x');
    else
      std::copy(fake->answer.c_str(), fake->answer.c_str() + fake->answer.size() + 1, value);
    return fake->get_status;
  }
  static int set_message_callback(drv_session *, quorvane_message_callback_t, void *) { return 0; }
  static int set_interrupt_callback(drv_session *, quorvane_interrupt_callback_t, void *) { return 0; }
};

inline const pxr_outside_entries kFakeEntries = {
    FakePreprocessor::create,
    FakePreprocessor::remove,
    FakePreprocessor::set_param,
    FakePreprocessor::get_param,
    FakePreprocessor::set_message_callback,
    FakePreprocessor::set_interrupt_callback,
};

// A session on the fake pre-processor in a silent context (banner 0).
struct FakeSessionTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_plexura_session_t *session = nullptr;
  qv_test::MessageRecorder recorder;

  void SetUp() override {
    FakePreprocessor::fail_creation = false;
    context = quorvane_context_new();
    ASSERT_NE(context, nullptr);
    quorvane_context_set_banner(context, 0);
    recorder.install(context);
    session = pxr_session_new_with_entries(context, &kFakeEntries);
    ASSERT_NE(session, nullptr);
  }
  void TearDown() override { quorvane_context_delete(context); }

  FakePreprocessor &fake() { return *FakePreprocessor::of(session); }

  // What a run does when it has used the pre-processor.
  void delete_preprocessor() {
    session->entries->drv_session_delete(session->preprocessor);
    session->preprocessor = nullptr;
  }

  std::string get(const char *name, int expected_status = 0) {
    char buffer[QUORVANE_PLEXURA_PARAM_BUFFER_SIZE];
    EXPECT_EQ(quorvane_plexura_get_param(session, name, buffer), expected_status) << name;
    return buffer;
  }
};

}  // namespace plexura_test

#endif
