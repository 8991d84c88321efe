/*
 * Sends the message for a file that could not be written, putting a known reason before its final
 * full stop; the fixed text goes out alone when there is no reason or no memory to join the two.
 */
#include "core/src/files/unwritten_file.h"

#include <cstdio>
#include <cstring>

#include "common/support/qv_memory.h"

namespace qv {

void send_file_message(quorvane_context_t *context, int code, const char *text, const char *failure) {
  if (!failure || !*failure) {
    quorvane_context_send_message(context, code, text);
    return;
  }
  std::size_t head = std::strlen(text);
  // Text without this ending, such as kUnwrittenFileReason, is kept whole.
  if (head >= 2 && std::strcmp(text + head - 2, ".\n") == 0) head -= 2;
  // The 5 covers ": ", ".\n" and the terminating null.
  const std::size_t size = head + std::strlen(failure) + 5;
  char *message = alloc_array<char>(static_cast<long long>(size));
  if (!message) {
    quorvane_context_send_message(context, code, text);
    return;
  }
  std::snprintf(message, size, "%.*s: %s.\n", static_cast<int>(head), text, failure);
  quorvane_context_send_message(context, code, message);
  quorvane_free(message);
}

void report_unwritten_file(quorvane_context_t *context, const char *failure) {
  if (failure && *failure) {
    send_file_message(context, kUnwrittenFileCode, kUnwrittenFileReason, failure);
    return;
  }
  quorvane_context_send_message(context, kUnwrittenFileCode, kUnwrittenFileText);
}

}  // namespace qv
