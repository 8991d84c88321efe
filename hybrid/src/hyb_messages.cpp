/*
 * Builds library messages from what the stages report, hands them to the session's message
 * callback, and maps stage progress onto the whole run. The plain, formatted, data-carrying and
 * relayed sends all go through the session's base, and the port table here supplies the function
 * that makes one message and calls the callback. Progress keeps its last value, its step and its
 * text buffer in the session, so it works under the session's message lock.
 */
#include "hybrid/src/hyb_messages.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "common/numerics/number_io.h"

namespace {

constexpr char kDataSender[] = "QV-hybrid";

// Returns the first non-zero status: a failed data call skips the callback, and a null callback
// counts as success. The message is deleted before returning, so a callback that needs its text or
// data later must copy them.
int deliver(void *context, qv::generic_callback callback, void *user_data, const char *sender, int code,
            const char *text, const int *integers, int integer_count, const double *reals, int real_count) {
  quorvane_message_t *message =
      quorvane_message_new(static_cast<quorvane_context_t *>(context), code, text, sender);
  if (!message) return -1;
  int status = 0;
  if (integer_count > 0) status = quorvane_message_set_integer_data(message, integers, integer_count);
  if (status == 0 && real_count > 0) status = quorvane_message_set_real_data(message, reals, real_count);
  if (status == 0 && callback) status = reinterpret_cast<quorvane_message_callback_t>(callback)(message, user_data);
  quorvane_message_delete(message);
  return status;
}

}  // namespace

const qv::session_port kHybSessionPort = {deliver, qv::core_poll, qv::core_context_callbacks};

int hyb_send_message(quorvane_hybrid_session_t *session, int code, const char *text) {
  return session->base.send(code, text);
}

int hyb_send_messagef(quorvane_hybrid_session_t *session, int code, const char *format, ...) {
  // A buffer of the call's own: a message callback may send through the
  // session from inside a send.
  char text[qv::session_base::kTextSize];
  std::va_list args;
  va_start(args, format);
  qv::vformat_c(text, sizeof text, format, args);
  va_end(args);
  return hyb_send_message(session, code, text);
}

int hyb_send_message_with_data(quorvane_hybrid_session_t *session, int code, const int *ints, int int_count,
                               const double *reals, int real_count, const char *text) {
  return session->base.send_as(kDataSender, code, text, ints, int_count, reals, real_count);
}

void hyb_relay_message(quorvane_hybrid_session_t *s, quorvane_message_t *message, int code) {
  const char *text = nullptr, *sender = nullptr;
  quorvane_message_get_description(message, &text);
  quorvane_message_get_sender(message, &sender);
  int ni = 0, nr = 0;
  quorvane_message_get_integer_data_count(message, &ni);
  quorvane_message_get_real_data_count(message, &nr);
  // The counts are clamped at 0 because a negative one cast to size_t would ask for a huge vector.
  // The allocations may throw, which hyb_relay_message_callback catches.
  std::vector<int> ints(static_cast<std::size_t>(ni > 0 ? ni : 0));
  std::vector<double> reals(static_cast<std::size_t>(nr > 0 ? nr : 0));
  if (ni > 0) quorvane_message_get_integer_data(message, 1, ni, ints.data());
  if (nr > 0) quorvane_message_get_real_data(message, 1, nr, reals.data());
  s->base.send_as(sender, code, text ? text : "", ints.data(), ni > 0 ? ni : 0, reals.data(), nr > 0 ? nr : 0);
}

quorvane_status_t hyb_relay_message_callback(quorvane_message_t *message, void *user) {
  try {
    int code = 0;
    quorvane_message_get_number(message, &code);
    hyb_relay_message(static_cast<quorvane_hybrid_session_t *>(user), message, code);
  } catch (...) {
  }
  return 0;
}

void hyb_send_progress(quorvane_hybrid_session_t *session, double x) {
  // The lock is recursive since the callback run by the send below may report progress again on
  // this thread.
  std::lock_guard<std::recursive_mutex> hold(session->message_lock);
  const int n = session->progress_step_count > 0 ? session->progress_step_count : 1;
  const int s = session->progress_step;
  // These are integer divisions: with 3 steps, step 2 covers 33 to 66, so x = 50 gives floor(49.5)
  // = 49.
  const double hi = (s * 100) / n;
  const double w = 100 / n;
  const double lo = (s - 1) * (100 / n);
  const double p = std::floor(x / 100.0 * (hi - lo) + lo);
  if (session->debug) {
    char a[64], b[64], c[64];
    qv::format_c_real(a, sizeof a, hi, 'f');
    qv::format_c_real(b, sizeof b, w, 'f');
    qv::format_c_real(c, sizeof c, x, 'f');
    std::printf("end : %s step : %d step_max ;%d a :%s l:%s\n", a, s, n, b, c);
  }
  // The negated test also drops a NaN. The new value is stored before the send, so a nested call
  // from the callback with the same value sends nothing.
  if (!(p > session->progress_last) || session->verbose <= 0) return;
  session->progress_last = p;
  char number[64];
  qv::format_c_real(number, sizeof number, p, 'f', 2);
  std::snprintf(session->message_buffer, sizeof session->message_buffer, "Progress : %s%%\n", number);
  session->base.send_as(kDataSender, kHybProgressCode, session->message_buffer, nullptr, 0, &p, 1);
}

int hyb_stage_count(const quorvane_hybrid_session_t *session) {
  // A run with layers and no other option has 3 stages; a tetra-dominant one with layers and a
  // hexahedral core has 1 + 3 + 2 = 6.
  int count = 1 + (session->tetra_dominant ? 3 : 2);
  if (session->number_of_layers == 0) count -= 1;
  if (session->hexa_core || session->cartesian_core) count += 2;
  if (session->conformal_transition) count += 1;
  return count;
}
