#ifndef QV_PLEXURA_OUTSIDE_ENTRIES_H
#define QV_PLEXURA_OUTSIDE_ENTRIES_H

// The routines of other parts of the library that the session layer calls,
// reached through one table per session so tests can give a session fakes.

#include "quorvane/context.h"

// The CAD pre-processor's session; opaque here.
struct drv_session;

struct pxr_outside_entries {
  // A sub-session attached to the context (it takes the context's
  // callbacks), or null.
  drv_session *(*drv_session_new)(quorvane_context_t *context);
  // Detaches the sub-session from its context and frees it.
  void (*drv_session_delete)(drv_session *session);
  // 0 when the name is known and the value accepted, else non-zero.
  int (*drv_session_set_param)(drv_session *session, const char *name, const char *value);
  // Writes the value into a buffer of 256 characters; 0, or non-zero for a
  // name it does not answer.
  int (*drv_session_get_param)(drv_session *session, const char *name, char *value);
  // A null callback takes the context's again.
  int (*drv_session_set_message_callback)(drv_session *session, quorvane_message_callback_t callback,
                                          void *user_data);
  int (*drv_session_set_interrupt_callback)(drv_session *session, quorvane_interrupt_callback_t callback,
                                            void *user_data);
};

// The table every session made by quorvane_plexura_session_new uses.
const pxr_outside_entries *pxr_default_outside_entries();

#endif
