#ifndef QV_HYB_MESSAGES_H
#define QV_HYB_MESSAGES_H

// The senders every stage reports through, and the progress scale.

#include "hybrid/src/hyb_session.h"

constexpr int kHybProgressCode = 8009001;
constexpr int kHybParameterError = -8004300;
// A parameter value accepted that changes nothing.
constexpr int kHybParameterWarning = 8004300;
// The interrupt callback asked the run to stop.
constexpr int kHybInterrupted = -8008500;
// Fewer boundary layers grown than asked for.
constexpr int kHybLayersStoppedWarning = 8004310;

// Sends `text` as it stands (sender "hybrid"); the callback's status, -1
// when the message cannot be made.
int hyb_send_message(quorvane_hybrid_session_t *session, int code, const char *text);
// The same from a fixed format of the library: outside texts are
// arguments, the result is cut at 511 bytes.
int hyb_send_messagef(quorvane_hybrid_session_t *session, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// With integer and real data, sender "QV-hybrid".
int hyb_send_message_with_data(quorvane_hybrid_session_t *session, int code, const int *ints, int int_count,
                               const double *reals, int real_count, const char *text);
// Another mesher's message sent again through the session under `code`,
// its sender, text and data kept.
void hyb_relay_message(quorvane_hybrid_session_t *session, quorvane_message_t *message, int code);
// A message callback (user data: the hybrid session) relaying each message
// under its own code; always 0.
quorvane_status_t hyb_relay_message_callback(quorvane_message_t *message, void *session);
// Progress x (0..100) of the current stage, mapped onto the run's stages;
// only increases are sent. Safe from several threads at once.
void hyb_send_progress(quorvane_hybrid_session_t *session, double x);
// Progress stages of a run with the session's settings.
int hyb_stage_count(const quorvane_hybrid_session_t *session);

#endif
