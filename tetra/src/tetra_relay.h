#ifndef QV_TETRA_RELAY_H
#define QV_TETRA_RELAY_H

// Messages of a tetra session to its callback: the senders used by the whole
// interface layer, the progress computation and the sender name. The kernel's
// side (the sink, progress reports, interrupt polls) is in kernel_lines.h.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "quorvane/message.h"
#include "tetra/src/tetra_session.h"

constexpr char kTetSender[] = "QV-Tetra";
constexpr int kTetCodeBand = 1000000;
constexpr int kTetProgressCode = 1009001;
constexpr int kTetLocalProgressCode = 1009002;
// A parameter value accepted that changes nothing.
constexpr int kTetParameterWarningCode = 1004300;

// Sends a text message (code, text, sender "QV-Tetra") to the session's
// callback and returns the callback's result; -1 when it cannot be created.
int tet_send_text(quorvane_tetra_session_t *session, int code, const char *text);
// The same with integer and real data; a failing attachment is returned
// without calling the callback.
int tet_send_message(quorvane_tetra_session_t *session, int code, const int *integers, int integer_count,
                     const double *reals, int real_count, const char *text);
int tet_send_local_progress(quorvane_tetra_session_t *session, double percent);
// Asks the session's interrupt callback whether to stop; records the answer
// in session->interrupted.
bool tet_poll_stop(quorvane_tetra_session_t *session);

// Reports the overall progress for `stage_percent` reached within the
// current stage (when the whole percentage grows, or once per heartbeat).
void tet_update_progress(quorvane_tetra_session_t *session, double stage_percent);

// Lends `count` words at `words` to worker record k (a record past the
// session slots) as the element spare the kernel's quality memo asks for;
// null withdraws them. Each worker sets and withdraws only its own record's.
void tet_lend_element_spare(std::int64_t k, double *words, std::int64_t count);

// For as long as it lives, every record the session's kernel writes on its
// standard-output unit reaches the session's callback as a text message
// (code 0) instead of the process's standard output: the size-map meshers
// print their reports there.
class tet_output_relay {
 public:
  explicit tet_output_relay(quorvane_tetra_session_t *session);
  ~tet_output_relay();
  tet_output_relay(const tet_output_relay &) = delete;
  tet_output_relay &operator=(const tet_output_relay &) = delete;

 private:
  quorvane_tetra_session_t *session_;
};

// For as long as it lives, the session's error messages of codes first to
// last (error -(1000000 + code)) are kept back: a run that is tried again
// keeps its first attempt's failure from the caller until the retry tells
// whether it stands. Other messages go on as they come. Whatever is still
// held at the end is sent then, in order.
class tet_error_hold {
 public:
  tet_error_hold(quorvane_tetra_session_t *session, int first, int last);
  ~tet_error_hold();
  tet_error_hold(const tet_error_hold &) = delete;
  tet_error_hold &operator=(const tet_error_hold &) = delete;

  // Stops holding: later errors are sent, what is held waits for one of
  // the two calls below.
  void stop();
  // Drops what is held (the retry mended it) and stops holding.
  void discard();
  // Sends what is held now and stops holding.
  void release();
  // False when the message is not one to hold or could not be kept
  // (memory): the caller sends it.
  bool keep(int code, const int *integers, int integer_count, const double *reals, int real_count,
            const char *text);

 private:
  struct Message {
    int code;
    std::vector<int> integers;
    std::vector<double> reals;
    std::string text;
  };
  quorvane_tetra_session_t *session_;
  int first_, last_;
  std::mutex mutex_;  // workers may send while the caller's thread does
  std::vector<Message> held_;
};

// A message callback that swallows everything (proximity sessions driven by
// a tetra run).
int prox_silent_message_callback(quorvane_message_t *message, void *user_data);

// The kernel's ways up to the sessions (units, reports, interrupt polls,
// point grid), handed to it when the slot table is made.
struct tet_session_hooks;
extern const tet_session_hooks kTetSessionHooks;

#endif
