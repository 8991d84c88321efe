#ifndef QUORVANE_PLEXURA_H
#define QUORVANE_PLEXURA_H

/* The CAD surface mesher: sessions created in a context and configured by
 * named parameters. Entry points return 0 on success, -1 on an invalid
 * argument or a refused value, -5 when memory ran out, or a status passed
 * through from a callback or from the CAD pre-processor. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/status.h"

/* Size of the answer buffer of quorvane_plexura_get_param: every answer is
 * cut to one less and terminated. */
#define QUORVANE_PLEXURA_PARAM_BUFFER_SIZE 256

QUORVANE_BEGIN_DECLS

typedef struct quorvane_plexura_session_t_ quorvane_plexura_session_t;

/* A session in the context, or NULL. The context owns it: deleting the
 * context deletes the session too. */
QUORVANE_API quorvane_plexura_session_t *quorvane_plexura_session_new(quorvane_context_t *context);
/* Sends the end-of-session banner and frees the session; -1 and nothing done
 * for NULL. */
QUORVANE_API quorvane_status_t quorvane_plexura_session_delete(quorvane_plexura_session_t *session);
/* Banner level of the end-of-session text: 0 none, 1 short, 2 full. */
QUORVANE_API quorvane_status_t quorvane_plexura_session_set_banner(quorvane_plexura_session_t *session,
                                                                   int level);

/* A NULL callback takes the context's current one again. */
QUORVANE_API quorvane_status_t quorvane_plexura_set_message_callback(quorvane_plexura_session_t *session,
                                                                     quorvane_message_callback_t callback,
                                                                     void *user_data);
QUORVANE_API quorvane_status_t quorvane_plexura_set_interrupt_callback(quorvane_plexura_session_t *session,
                                                                       quorvane_interrupt_callback_t callback,
                                                                       void *user_data);

/* Sets a parameter by name; names the surface mesher does not know go to the
 * CAD pre-processor, whose status is returned. Sends no message. */
QUORVANE_API quorvane_status_t quorvane_plexura_set_param(quorvane_plexura_session_t *session,
                                                          const char *name, const char *value);
/* Writes a parameter's value as text into `value`, which must hold
 * QUORVANE_PLEXURA_PARAM_BUFFER_SIZE characters (see the generic buffer
 * below). The buffer holds an empty text when nothing is answered. */
QUORVANE_API quorvane_status_t quorvane_plexura_get_param(quorvane_plexura_session_t *session,
                                                          const char *name, char *value);

/* A zeroed buffer of QUORVANE_PLEXURA_PARAM_BUFFER_SIZE characters, or NULL
 * when memory runs out; release it with quorvane_plexura_free_generic_buffer
 * (NULL is ignored). */
QUORVANE_API char *quorvane_plexura_calloc_generic_buffer(quorvane_plexura_session_t *session);
QUORVANE_API void quorvane_plexura_free_generic_buffer(char *buffer);

QUORVANE_END_DECLS

#endif
