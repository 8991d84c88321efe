/*
 * Copies a message's code, texts and numbers into a record during the callback, so tests can
 * inspect them afterwards. The user data pointer leads the static callback back to its recorder.
 */
#include "testing/message_recorder.h"

namespace qv_test {

int MessageRecorder::callback(quorvane_message_t *message, void *user_data) {
  auto *self = static_cast<MessageRecorder *>(user_data);
  RecordedMessage m;
  const char *text = nullptr;
  quorvane_message_get_code(message, &m.code);
  // A failed call or null text leaves the field empty.
  if (quorvane_message_get_description(message, &text) == 0 && text) m.description = text;
  if (quorvane_message_get_sender(message, &text) == 0 && text) m.sender = text;
  int n = 0;
  quorvane_message_get_integer_data_count(message, &n);
  m.integers.resize(static_cast<size_t>(n));
  // Items count from 1: with n = 3, items 1 to 3 fill integers[0] to integers[2].
  if (n > 0) quorvane_message_get_integer_data(message, 1, n, m.integers.data());
  quorvane_message_get_real_data_count(message, &n);
  m.reals.resize(static_cast<size_t>(n));
  if (n > 0) quorvane_message_get_real_data(message, 1, n, m.reals.data());
  self->messages.push_back(std::move(m));
  return self->status;
}

std::string MessageRecorder::text() const {
  std::string all;
  for (const auto &m : messages) all += m.description;
  return all;
}

}  // namespace qv_test
