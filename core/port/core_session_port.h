/*
 * Connects the session base, which knows only untyped contexts and callbacks, to the core's typed
 * ones. Each adapter casts back to the core's type before use, and the table at the end hands all
 * three to the session base. A message exists only for the length of one delivery.
 */
#ifndef QV_CORE_SESSION_PORT_H
#define QV_CORE_SESSION_PORT_H

// The session base's way to the core: messages are the core's message
// objects handed to the core's callback types. Header only, compiled into
// each mesher library; it uses nothing but the core's exported functions.

#include "quorvane/context.h"
#include "quorvane/message.h"
#include "common/session/session_base.h"

namespace qv {

inline int core_deliver(void *context, generic_callback callback, void *user_data, const char *sender, int code,
                        const char *text, const int *integers, int integer_count, const double *reals,
                        int real_count) {
  auto *ctx = static_cast<quorvane_context_t *>(context);
  // The message is built even when there is no callback, so a failed allocation or data copy is
  // reported either way. An error while filling in the data skips the callback.
  quorvane_message_t *message = quorvane_message_new(ctx, code, text, sender);
  if (!message) return QUORVANE_STATUS_NOMEM;
  int status = QUORVANE_STATUS_OK;
  if (integer_count > 0) status = quorvane_message_set_integer_data(message, integers, integer_count);
  if (status == QUORVANE_STATUS_OK && real_count > 0) status = quorvane_message_set_real_data(message, reals, real_count);
  if (status == QUORVANE_STATUS_OK && callback)
    status = reinterpret_cast<quorvane_message_callback_t>(callback)(message, user_data);
  quorvane_message_delete(message);
  return status;
}

// The callback must not be null here. Clearing stop first means a callback that leaves it alone
// lets the work go on.
inline int core_poll(generic_callback callback, void *user_data, int *stop) {
  *stop = 0;
  return reinterpret_cast<quorvane_interrupt_callback_t>(callback)(stop, user_data);
}

inline void core_context_callbacks(void *context, generic_callback *message, void **message_user_data,
                                   generic_callback *interrupt, void **interrupt_user_data) {
  auto *ctx = static_cast<quorvane_context_t *>(context);
  quorvane_message_callback_t m = nullptr;
  quorvane_interrupt_callback_t i = nullptr;
  *message_user_data = *interrupt_user_data = nullptr;
  // A null context is accepted and gives null for both callbacks and their data.
  if (ctx) {
    quorvane_context_get_message_callback(ctx, &m, message_user_data);
    quorvane_context_get_interrupt_callback(ctx, &i, interrupt_user_data);
  }
  *message = reinterpret_cast<generic_callback>(m);
  *interrupt = reinterpret_cast<generic_callback>(i);
}

// The entries are matched by position, so their order has to follow the members of session_port.
inline constexpr session_port kCoreSessionPort = {core_deliver, core_poll, core_context_callbacks};

}  // namespace qv

#endif
