#ifndef QUORVANE_TETRA_LIFECYCLE_H
#define QUORVANE_TETRA_LIFECYCLE_H

/* Creation, deletion and parameters of tetra sessions. Included by
 * quorvane/tetra.h. */

#include "quorvane/tetra_types.h"

QUORVANE_BEGIN_DECLS

/* A new session in `context`, in the lowest free slot; NULL for a NULL
 * context, when every slot is taken or when memory runs out. Creation and
 * deletion may be called from several threads. */
QUORVANE_API quorvane_tetra_session_t *quorvane_tetra_session_new(quorvane_context_t *context);
/* Sends the end banner and frees the session and its slot; the last session
 * also frees the library's tables. Returns -1 for a NULL session. A session
 * already released by the deletion of its context must not be passed. */
QUORVANE_API quorvane_status_t quorvane_tetra_session_delete(quorvane_tetra_session_t *session);
/* Creates the tables for *n slots ahead of the first session: -1 when they
 * exist already or *n is below 1, -5 when memory runs out. */
QUORVANE_API quorvane_status_t quorvane_tetra_init_threads(int *n);

/* Sets a parameter by its exact name from a text value: 0 when the name is
 * known and the value accepted, -1 otherwise (an unknown name is also
 * reported to the message callback with code -1). */
QUORVANE_API quorvane_status_t quorvane_tetra_set_param(quorvane_tetra_session_t *session, const char *name,
                                                        const char *value);

QUORVANE_END_DECLS

#endif
