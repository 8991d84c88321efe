// The session base delivering through the core: the context's callbacks by
// default, the message's code, sender, text and data as sent.
#include <gtest/gtest.h>

#include <string>

#include "core/port/core_session_port.h"
#include "quorvane/context.h"
#include "quorvane/message.h"

namespace {

// The strings are copies, so the test can compare them after record has returned, whatever becomes
// of the message.
struct Seen {
  int code = 0, integers = 0, reals = 0;
  std::string text, sender;
};

quorvane_status_t record(quorvane_message_t *message, void *user_data) {
  auto *seen = static_cast<Seen *>(user_data);
  const char *text = nullptr, *sender = nullptr;
  quorvane_message_get_code(message, &seen->code);
  quorvane_message_get_description(message, &text);
  quorvane_message_get_sender(message, &sender);
  quorvane_message_get_integer_data_count(message, &seen->integers);
  quorvane_message_get_real_data_count(message, &seen->reals);
  seen->text = text ? text : "";
  seen->sender = sender ? sender : "";
  // A status of its own: seeing 4 come out of send proves that the callback's result is passed
  // back.
  return 4;
}

// The stop is asked for through *status; the returned value just says that the callback itself
// worked.
quorvane_status_t ask_stop(int *status, void *) {
  *status = 1;
  return QUORVANE_STATUS_OK;
}

TEST(SessionPort, DeliversThroughTheContextsCallbacks) {
  quorvane_context_t *context = quorvane_context_new();
  Seen seen;
  ASSERT_EQ(quorvane_context_set_message_callback(context, record, &seen), QUORVANE_STATUS_OK);
  ASSERT_EQ(quorvane_context_set_interrupt_callback(context, ask_stop, nullptr), QUORVANE_STATUS_OK);
  {
    // The inner block ends the session before the context it was given is deleted.
    qv::session_base session(qv::kCoreSessionPort, context, "Probe");
    const int integers[2] = {3, 4};
    const double real = 2.5;
    EXPECT_EQ(session.send(-7001, "broken %d", integers, 2, &real, 1), 4);
    EXPECT_EQ(seen.code, -7001);
    // The %d arrives unexpanded: 3 and 4 travel beside the text as data.
    EXPECT_EQ(seen.text, "broken %d");
    EXPECT_EQ(seen.sender, "Probe");
    EXPECT_EQ(seen.integers, 2);
    EXPECT_EQ(seen.reals, 1);
    EXPECT_TRUE(session.interrupted());
  }
  quorvane_context_delete(context);
}

}  // namespace
