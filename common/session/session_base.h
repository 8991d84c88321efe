#ifndef QV_SESSION_BASE_H
#define QV_SESSION_BASE_H

// What every mesher session has in common: its context, the message and
// interrupt callbacks (the context's unless the caller sets its own),
// sending numbered messages, polling for an interrupt, and the debug
// directory. Each library keeps its own names, codes and statuses and
// embeds one session_base in its session record.
//
// The core's message object lives above this layer, so the library hands
// in a session_port that builds and delivers messages through the core
// (see core/port/core_session_port.h).

#include <cstdarg>
#include <cstddef>
#include <mutex>

namespace qv {

// A callback of any signature; the port casts it back to the core's type.
using generic_callback = void (*)();

struct session_port {
  // Builds a message and hands it to `callback`; returns the callback's status.
  int (*deliver)(void *context, generic_callback callback, void *user_data, const char *sender, int code,
                 const char *text, const int *integers, int integer_count, const double *reals, int real_count);
  // Asks `callback` whether to stop: fills *stop (non-zero to stop) and
  // returns the callback's status.
  int (*poll)(generic_callback callback, void *user_data, int *stop);
  // The context's own callbacks, restored when a caller sets null.
  void (*context_callbacks)(void *context, generic_callback *message, void **message_user_data,
                            generic_callback *interrupt, void **interrupt_user_data);
};

class session_base {
 public:
  static constexpr std::size_t kTextSize = 512;  // longer texts are cut
  static constexpr std::size_t kPathSize = 4096;

  session_base(const session_port &port, void *context, const char *sender);
  session_base(const session_base &) = delete;
  session_base &operator=(const session_base &) = delete;

  void *context() const { return context_; }
  const char *sender() const { return sender_; }

  // A null callback restores the context's.
  void set_message_callback(generic_callback callback, void *user_data);
  void set_interrupt_callback(generic_callback callback, void *user_data);
  generic_callback message_callback() const { return message_callback_; }
  void *message_user_data() const { return message_user_data_; }
  generic_callback interrupt_callback() const { return interrupt_callback_; }
  void *interrupt_user_data() const { return interrupt_user_data_; }

  // Sends `text` as it stands (never used as a format); returns the
  // callback's status, -1 for a negative count of data. Calls of the callback are serialised per session,
  // so workers and the caller's thread may send at once.
  int send(int code, const char *text, const int *integers = nullptr, int integer_count = 0,
           const double *reals = nullptr, int real_count = 0);
  // The same under another sender name, for libraries whose progress or
  // data messages name a sender of their own.
  int send_as(const char *sender, int code, const char *text, const int *integers = nullptr,
              int integer_count = 0, const double *reals = nullptr, int real_count = 0);
  // send_as without the cut (a null sender is the base's), for a library
  // whose texts were never cut: its banners run past kTextSize.
  int send_uncut(const char *sender, int code, const char *text, const int *integers = nullptr,
                 int integer_count = 0, const double *reals = nullptr, int real_count = 0);
  // Sends a text built from the library's own fixed format in the "C"
  // locale; names, paths and values from outside are arguments, cut at
  // kTextSize - 1.
  int sendf(int code, const char *format, ...) __attribute__((format(printf, 3, 4)));
  int vsendf(int code, const char *format, std::va_list args);
  // Progress: `code` (9001, or 9001 in the library's band) with the
  // percentage as its one real value.
  int progress(int code, double percent);

  // True when the interrupt callback asks to stop (or fails); remembers it
  // until clear_interrupt().
  bool interrupted();
  bool interrupt_seen() const { return interrupted_; }
  // Asks the interrupt callback once and remembers nothing, for callers
  // that read its status their own way: fills *stop and returns the
  // callback's status (0 and no stop without a callback).
  int poll(int *stop) const;
  void clear_interrupt() { interrupted_ = false; }

  // The directory debug files go to: it must exist; empty means none.
  // Returns false (and keeps the old one) for a missing or overlong path.
  bool set_debug_directory(const char *path);
  const char *debug_directory() const { return debug_directory_; }
  // debug directory + '/' + name into out; false without a debug directory,
  // when `name` holds a '/' or "..", or when the result does not fit.
  bool debug_path(const char *name, char *out, std::size_t size) const;

  // The lock deliveries hold, for a library whose own state (a debug copy,
  // the last progress) must change in step with its messages.
  std::recursive_mutex &callback_lock() { return callback_lock_; }
  // poll() one caller at a time, for workers that poll at once.
  int poll_serialised(int *stop);

 private:
  int deliver(const char *sender, int code, const char *text, const int *integers, int integer_count,
              const double *reals, int real_count);

  const session_port &port_;
  void *context_;
  const char *sender_;
  generic_callback message_callback_ = nullptr;
  void *message_user_data_ = nullptr;
  generic_callback interrupt_callback_ = nullptr;
  void *interrupt_user_data_ = nullptr;
  bool interrupted_ = false;
  char debug_directory_[kPathSize] = "";
  // Recursive: a callback may send through its own session (a refused
  // parameter set from inside the callback) on the thread that holds it.
  std::recursive_mutex callback_lock_;
  std::mutex poll_lock_;
};

}  // namespace qv

#endif
