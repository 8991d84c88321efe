/*
 * Keeps one session's callbacks and passes its messages and interrupt polls to the port's
 * functions. The formatted senders go through send and send_as, and the cut and uncut paths meet
 * in deliver, which holds callback_lock_ around the port's call. A null callback is replaced by
 * the context's, together with its user data. interrupted() remembers a stop, while poll() leaves
 * no trace in the session.
 */
#include "common/session/session_base.h"

#include "common/numerics/number_io.h"
#include "common/session/debug_file.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace qv {

// The port is kept by reference and the sender by pointer, so both must outlive the session.
session_base::session_base(const session_port &port, void *context, const char *sender)
    : port_(port), context_(context), sender_(sender ? sender : "") {
  // Not shared yet: no lock, so a session made while its table is locked
  // never orders the table's lock before a base's.
  generic_callback ignored;
  void *ignored_data;
  port_.context_callbacks(context_, &message_callback_, &message_user_data_, &ignored, &ignored_data);
  set_interrupt_callback(nullptr, nullptr);
}

void session_base::set_message_callback(generic_callback callback, void *user_data) {
  if (!callback) {
    generic_callback ignored;
    void *ignored_data;
    // Runs before the lock is taken and overwrites both arguments, so user data passed with a null
    // callback is dropped.
    port_.context_callbacks(context_, &callback, &user_data, &ignored, &ignored_data);
  }
  std::lock_guard<std::recursive_mutex> hold(callback_lock_);
  message_callback_ = callback;
  message_user_data_ = user_data;
}

void session_base::set_interrupt_callback(generic_callback callback, void *user_data) {
  if (!callback) {
    generic_callback ignored;
    void *ignored_data;
    port_.context_callbacks(context_, &ignored, &ignored_data, &callback, &user_data);
  }
  interrupt_callback_ = callback;
  interrupt_user_data_ = user_data;
}

int session_base::send(int code, const char *text, const int *integers, int integer_count, const double *reals,
                       int real_count) {
  return send_as(sender_, code, text, integers, integer_count, reals, real_count);
}

int session_base::send_as(const char *sender, int code, const char *text, const int *integers, int integer_count,
                          const double *reals, int real_count) {
  char cut[kTextSize];
  // The "%s" keeps percent signs in the text as data. A text of 2000 characters leaves here as its
  // first 511.
  std::snprintf(cut, sizeof cut, "%s", text ? text : "");
  return deliver(sender, code, cut, integers, integer_count, reals, real_count);
}

int session_base::send_uncut(const char *sender, int code, const char *text, const int *integers,
                             int integer_count, const double *reals, int real_count) {
  return deliver(sender, code, text ? text : "", integers, integer_count, reals, real_count);
}

int session_base::deliver(const char *sender, int code, const char *text, const int *integers, int integer_count,
                          const double *reals, int real_count) {
  // Refused before the port is reached, so a callback is not called for a negative count.
  if (integer_count < 0 || real_count < 0) return -1;
  // Deliveries are serialised: a callback is never entered twice at once.
  std::lock_guard<std::recursive_mutex> hold(callback_lock_);
  return port_.deliver(context_, message_callback_, message_user_data_, sender ? sender : sender_, code, text,
                       integers, integer_count, reals, real_count);
}

int session_base::vsendf(int code, const char *format, std::va_list args) {
  char text[kTextSize];
  // The buffer has the size send_as cuts to, so the second copy there loses nothing more.
  vformat_c(text, sizeof text, format, args);
  return send(code, text);
}

int session_base::sendf(int code, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const int status = vsendf(code, format, args);
  va_end(args);
  return status;
}

int session_base::progress(int code, double percent) {
  char text[64];
  format_c(text, sizeof text, "Progress : %.2f%%", percent);
  // The real value is the address of this parameter, valid only until send returns.
  return send(code, text, nullptr, 0, &percent, 1);
}

bool session_base::interrupted() {
  if (interrupted_) return true;
  if (!interrupt_callback_) return false;
  int stop = 0;
  const int status = port_.poll(interrupt_callback_, interrupt_user_data_, &stop);
  // A failing callback counts as a stop: status 1 with stop 0 still sets the flag.
  if (status != 0 || stop != 0) interrupted_ = true;
  return interrupted_;
}

int session_base::poll(int *stop) const {
  *stop = 0;
  if (!interrupt_callback_) return 0;
  return port_.poll(interrupt_callback_, interrupt_user_data_, stop);
}

int session_base::poll_serialised(int *stop) {
  // A lock apart from callback_lock_, so a slow poll does not hold up messages.
  std::lock_guard<std::mutex> hold(poll_lock_);
  return poll(stop);
}

bool session_base::set_debug_directory(const char *path) {
  if (!path) return false;
  const std::size_t length = std::strlen(path);
  if (length >= kPathSize) return false;
  // An empty path skips the check and clears the directory, which turns debug files off.
  if (length > 0) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  }
  // Reached only after every check, so a refused path leaves the old one. The extra byte is the
  // terminator.
  std::memcpy(debug_directory_, path, length + 1);
  return true;
}

bool session_base::debug_path(const char *name, char *out, std::size_t size) const {
  return join_debug_path(debug_directory_, name, out, size);
}

}  // namespace qv
