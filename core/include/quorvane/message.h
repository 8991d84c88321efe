#ifndef QUORVANE_MESSAGE_H
#define QUORVANE_MESSAGE_H

/* Numbered messages: negative code error, positive warning, 0 information.
 * The core's codes group by thousands of their absolute value; each mesher
 * library shifts its codes into a band of millions of its own. */

/* Threads: a message belongs to the thread that sent it and lives for the
 * callback that receives it: read it there and keep no pointer to it. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/status.h"

#define QUORVANE_MESSAGE_CLASS_FILE 1
#define QUORVANE_MESSAGE_CLASS_DATA 2
#define QUORVANE_MESSAGE_CLASS_MEMORY 3
#define QUORVANE_MESSAGE_CLASS_INTERNAL 7

QUORVANE_BEGIN_DECLS

QUORVANE_API quorvane_message_t *quorvane_message_new(quorvane_context_t *context, int code,
                                                      const char *description, const char *sender);
QUORVANE_API quorvane_message_t *quorvane_message_new_copy(const quorvane_message_t *message);
QUORVANE_API void quorvane_message_delete(quorvane_message_t *message);

QUORVANE_API quorvane_status_t quorvane_message_get_code(const quorvane_message_t *message, int *code);
QUORVANE_API quorvane_status_t quorvane_message_get_number(const quorvane_message_t *message, int *code);
QUORVANE_API quorvane_status_t quorvane_message_set_code(quorvane_message_t *message, int code);
QUORVANE_API quorvane_status_t quorvane_message_get_description(const quorvane_message_t *message,
                                                                const char **description);
QUORVANE_API quorvane_status_t quorvane_message_get_sender(const quorvane_message_t *message,
                                                           const char **sender);
QUORVANE_API quorvane_status_t quorvane_message_set_sender(quorvane_message_t *message, const char *sender);

QUORVANE_API quorvane_status_t quorvane_message_get_integer_data_count(const quorvane_message_t *message,
                                                                       int *count);
QUORVANE_API quorvane_status_t quorvane_message_get_real_data_count(const quorvane_message_t *message,
                                                                    int *count);
/* Copies items first..last (1-based, inclusive) to the start of data. */
QUORVANE_API quorvane_status_t quorvane_message_get_integer_data(const quorvane_message_t *message, int first,
                                                                 int last, int *data);
QUORVANE_API quorvane_status_t quorvane_message_get_real_data(const quorvane_message_t *message, int first,
                                                              int last, double *data);
QUORVANE_API quorvane_status_t quorvane_message_set_integer_data(quorvane_message_t *message,
                                                                 const int *data, int count);
QUORVANE_API quorvane_status_t quorvane_message_set_real_data(quorvane_message_t *message,
                                                              const double *data, int count);

QUORVANE_END_DECLS

#endif
