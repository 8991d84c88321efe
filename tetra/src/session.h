#ifndef QV_TETRA_SESSION_LIFECYCLE_H
#define QV_TETRA_SESSION_LIFECYCLE_H

// Creation, deletion and activation of tetra sessions. One process-wide
// mutex serialises creation and deletion; the slot table inside them is
// changed under tet_slots_mutex() as everywhere else.

#include "common/plp/plp_shared_mutex.h"
#include "tetra/src/tetra_session.h"

// The mutex of session creation and deletion, made on first use; null only
// when it could not be made.
plp_shared_mutex *tet_session_mutex();

// The destructor attached to the context: frees the session and its slot
// (the last session also frees the tables).
void tet_session_destroy(void *session);
// Stage 0 of a run: warns when the slot holds another session, announces the
// session and resets the run state of its kernel record. Returns 0, or -1
// for a null session.
int tet_activate_session(quorvane_tetra_session_t *session);
// "Set thread session number" while several slots are in use and the
// session is verbose.
void tet_announce_session(quorvane_tetra_session_t *session);

#endif
