#ifndef QV_TETRA_SESSION_TRACE_H
#define QV_TETRA_SESSION_TRACE_H

// Trace lines of a session (debug traces and the threaded pass's warnings):
// formatted like printf and written, one record per line, on the session's
// standard-output unit, so a test or an application can redirect them.

#include "tetra/src/tetra_session.h"

void tet_trace(quorvane_tetra_session_t *session, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void tet_trace_flush(quorvane_tetra_session_t *session);
// The same on the session's standard-error unit, flushed.
void tet_error_trace(quorvane_tetra_session_t *session, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

#endif
