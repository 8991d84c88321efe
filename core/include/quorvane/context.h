#ifndef QUORVANE_CONTEXT_H
#define QUORVANE_CONTEXT_H

/* The context: root object in which every object and session is created.
 * It holds the message and interrupt callbacks, the banner level, and the
 * objects to destroy with it (most recently attached first). */

/* Threads: objects and sessions may be created and deleted in one context
 * from several threads at once (a lock guards its list). Setting its
 * callbacks or banner takes no lock: do it before creating its sessions,
 * which copy them when created. A context's callback used by several
 * sessions may be entered by them at once; each session enters its message
 * callback one call at a time. Delete a context once no thread uses it or
 * its objects. */

#include "quorvane/export.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_context_t_ quorvane_context_t;
typedef struct quorvane_message_t_ quorvane_message_t;

/* Stores a non-zero value in *interrupt_status to ask a running operation to
 * stop; the caller sets it to 0 before the call. */
typedef quorvane_status_t (*quorvane_interrupt_callback_t)(int *interrupt_status, void *user_data);

/* Receives every message sent in the context; its result becomes the status
 * of the call that sent it. The message is deleted when the callback returns. */
typedef quorvane_status_t (*quorvane_message_callback_t)(quorvane_message_t *message, void *user_data);

/* Destroys an attached object without touching its context. */
typedef void (*quorvane_destructor_t)(void *object);

QUORVANE_API quorvane_context_t *quorvane_context_new(void);
QUORVANE_API quorvane_context_t *quorvane_context_new_sub_context(quorvane_context_t *parent);
QUORVANE_API void quorvane_context_delete(quorvane_context_t *context);

QUORVANE_API quorvane_status_t quorvane_context_set_interrupt_callback(
    quorvane_context_t *context, quorvane_interrupt_callback_t callback, void *user_data);
QUORVANE_API quorvane_status_t quorvane_context_get_interrupt_callback(
    quorvane_context_t *context, quorvane_interrupt_callback_t *callback, void **user_data);
QUORVANE_API quorvane_status_t quorvane_context_set_message_callback(
    quorvane_context_t *context, quorvane_message_callback_t callback, void *user_data);
QUORVANE_API quorvane_status_t quorvane_context_get_message_callback(
    quorvane_context_t *context, quorvane_message_callback_t *callback, void **user_data);

/* Banner level of the sessions created in this context: 0 or less none,
 * 1 short, 2 or more full. */
QUORVANE_API quorvane_status_t quorvane_context_set_banner(quorvane_context_t *context, int level);
QUORVANE_API quorvane_status_t quorvane_context_get_banner(quorvane_context_t *context, int *level);

QUORVANE_API quorvane_status_t quorvane_context_send_message(quorvane_context_t *context, int code,
                                                             const char *text);
QUORVANE_API quorvane_status_t quorvane_context_send_message_with_data(
    quorvane_context_t *context, int code, const int *integers, int integer_count,
    const double *reals, int real_count, const char *text);

QUORVANE_API quorvane_status_t quorvane_context_attach_object(quorvane_context_t *context, void *object,
                                                              quorvane_destructor_t destructor);
QUORVANE_API void quorvane_context_detach_object(quorvane_context_t *context, void *object);
QUORVANE_API void quorvane_context_delete_attached_object(quorvane_context_t *context, void *object);

QUORVANE_END_DECLS

#endif
