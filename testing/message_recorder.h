#ifndef QV_TEST_MESSAGE_RECORDER_H
#define QV_TEST_MESSAGE_RECORDER_H

#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/message.h"

namespace qv_test {

// One message as the callback saw it.
struct RecordedMessage {
  int code = 0;
  std::string description;
  std::string sender;
  std::vector<int> integers;
  std::vector<double> reals;
};

// A message callback that keeps copies of every message it receives and
// returns `status`.
struct MessageRecorder {
  std::vector<RecordedMessage> messages;
  int status = 0;

  static int callback(quorvane_message_t *message, void *user_data);
  void install(quorvane_context_t *context) { quorvane_context_set_message_callback(context, callback, this); }
  // All descriptions joined, as a printer would show them.
  std::string text() const;
};

}  // namespace qv_test

#endif
