/*
 * Implements the message object: a code, a description, a sender and optional arrays of integers
 * and reals. The message owns copies of its text and data, so callers may release theirs at once,
 * while the context is a plain pointer it does not own. The two array kinds share one pair of
 * templates for storing and reading. Replacing the sender or an array builds the new copy before
 * freeing the old value, so a message may be given its own data.
 */
#include <cstring>

#include "quorvane/message.h"
#include "common/support/qv_memory.h"

struct quorvane_message_t_ {
  quorvane_context_t *context;  // stored and copied, never followed
  int code;
  char *description;
  char *sender;
  int integer_count;
  int *integers;
  int real_count;
  double *reals;
};

namespace {

// Replaces an owned array by a copy of count values; on a bad argument the
// message is unchanged, on no memory it holds no data of that kind.
template <class T>
int set_data(T *&array, int &array_count, const T *source, int count) {
  // A count of 0 is valid with or without a source and clears the array.
  if (count < 0 || (count > 0 && !source)) return QUORVANE_STATUS_ERROR;
  // Copy before releasing: the source may be the message's own array.
  T *copy = nullptr;
  if (count > 0) {
    copy = qv::alloc_array<T>(count);
    if (copy) std::memcpy(copy, source, sizeof(T) * static_cast<std::size_t>(count));
  }
  quorvane_free(array);
  array = copy;
  // The count follows the copy actually made, so it never exceeds what array holds.
  array_count = copy ? count : 0;
  return (count > 0 && !copy) ? QUORVANE_STATUS_NOMEM : QUORVANE_STATUS_OK;
}

template <class T>
int get_data(const T *array, int array_count, int first, int last, T *destination) {
  // Positions start at 1 and last is included: first 2 and last 4 copy 3 values from array + 1. On
  // an empty array 1 to 0 is a valid empty range, while 1 to 1 fails.
  if (first < 1 || last > array_count) return QUORVANE_STATUS_ERROR;
  if (first > last) return QUORVANE_STATUS_OK;
  // Only needed when something is copied, so an empty range accepts a NULL destination.
  if (!destination) return QUORVANE_STATUS_ERROR;
  std::memcpy(destination, array + (first - 1), sizeof(T) * static_cast<std::size_t>(last - first + 1));
  return QUORVANE_STATUS_OK;
}

}  // namespace

extern "C" {

quorvane_message_t *quorvane_message_new(quorvane_context_t *context, int code, const char *description,
                                         const char *sender) {
  if (!description || !sender) return nullptr;
  auto *message = qv::alloc_array<quorvane_message_t>(1);
  if (!message) return nullptr;
  message->context = context;
  message->code = code;
  message->description = qv::strdup(description);
  message->sender = qv::strdup(sender);
  // The new block starts zeroed, so delete can release a half-built message whose arrays were not
  // set.
  if (!message->description || !message->sender) {
    quorvane_message_delete(message);
    return nullptr;
  }
  return message;
}

quorvane_message_t *quorvane_message_new_copy(const quorvane_message_t *message) {
  if (!message) return nullptr;
  quorvane_message_t *copy =
      quorvane_message_new(message->context, message->code, message->description, message->sender);
  if (!copy) return nullptr;
  // A copy that lacks part of the data is thrown away, so the caller gets a full duplicate or
  // NULL.
  if (set_data(copy->integers, copy->integer_count, message->integers, message->integer_count) != 0 ||
      set_data(copy->reals, copy->real_count, message->reals, message->real_count) != 0) {
    quorvane_message_delete(copy);
    return nullptr;
  }
  return copy;
}

// The context is not released, as the message does not own it.
void quorvane_message_delete(quorvane_message_t *message) {
  if (!message) return;
  quorvane_free(message->description);
  quorvane_free(message->sender);
  quorvane_free(message->integers);
  quorvane_free(message->reals);
  quorvane_free(message);
}

quorvane_status_t quorvane_message_get_code(const quorvane_message_t *message, int *code) {
  if (!message) return QUORVANE_STATUS_ERROR;
  // A NULL code is accepted and just skips the output, unlike the getters below for text and
  // counts.
  if (code) *code = message->code;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_message_get_number(const quorvane_message_t *message, int *code) {
  return quorvane_message_get_code(message, code);
}

quorvane_status_t quorvane_message_set_code(quorvane_message_t *message, int code) {
  if (!message) return QUORVANE_STATUS_ERROR;
  message->code = code;
  return QUORVANE_STATUS_OK;
}

// Hands out the message's own storage: the pointer is valid until the message is deleted, and the
// caller must not free it.
quorvane_status_t quorvane_message_get_description(const quorvane_message_t *message,
                                                   const char **description) {
  if (!message || !description) return QUORVANE_STATUS_ERROR;
  *description = message->description;
  return QUORVANE_STATUS_OK;
}

// The pointer also goes stale when quorvane_message_set_sender replaces the text.
quorvane_status_t quorvane_message_get_sender(const quorvane_message_t *message, const char **sender) {
  if (!message || !sender) return QUORVANE_STATUS_ERROR;
  *sender = message->sender;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_message_set_sender(quorvane_message_t *message, const char *sender) {
  if (!message || !sender) return QUORVANE_STATUS_ERROR;
  // A fresh copy rather than an in-place resize: the text may be the
  // message's own sender.
  char *storage = qv::strdup(sender);
  if (!storage) return QUORVANE_STATUS_NOMEM;  // old sender kept
  quorvane_free(message->sender);
  message->sender = storage;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_message_get_integer_data_count(const quorvane_message_t *message, int *count) {
  if (!message || !count) return QUORVANE_STATUS_ERROR;
  *count = message->integer_count;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_message_get_real_data_count(const quorvane_message_t *message, int *count) {
  if (!message || !count) return QUORVANE_STATUS_ERROR;
  *count = message->real_count;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_message_get_integer_data(const quorvane_message_t *message, int first, int last,
                                                    int *data) {
  if (!message) return QUORVANE_STATUS_ERROR;
  return get_data(message->integers, message->integer_count, first, last, data);
}

quorvane_status_t quorvane_message_get_real_data(const quorvane_message_t *message, int first, int last,
                                                 double *data) {
  if (!message) return QUORVANE_STATUS_ERROR;
  return get_data(message->reals, message->real_count, first, last, data);
}

// Passing count 0 removes the integers; a failed allocation also leaves none, since the old ones
// are released either way.
quorvane_status_t quorvane_message_set_integer_data(quorvane_message_t *message, const int *data, int count) {
  if (!message) return QUORVANE_STATUS_ERROR;
  return set_data(message->integers, message->integer_count, data, count);
}

quorvane_status_t quorvane_message_set_real_data(quorvane_message_t *message, const double *data, int count) {
  if (!message) return QUORVANE_STATUS_ERROR;
  return set_data(message->reals, message->real_count, data, count);
}

}  // extern "C"
