/*
 * Implements the context: a holder of callbacks for messages and interrupts and of objects that
 * are destroyed along with it. Messages are built, handed to the installed callback and deleted in
 * one call, and the callback's status goes back to the sender. Attaching and detaching take the
 * context's mutex and check a deletion flag under it. Deletion sets that flag first, then lets the
 * attached list run its destructors, so from then on the list can only shrink.
 */
#include <cstdio>
#include <mutex>

#include "core/src/context/attached_list.h"
#include "core/src/context/context_internal.h"
#include "quorvane/context.h"
#include "quorvane/message.h"
#include "common/support/qv_memory.h"

namespace {
constexpr unsigned char kBeingDeleted = 1u;
}

struct quorvane_context_t_ {
  // Guards `attached` and `flags`: threads sharing a context create and
  // delete objects in it concurrently.
  std::mutex *guard;
  qv::AttachedObjectList *attached;
  quorvane_interrupt_callback_t interrupt_callback;
  void *interrupt_user_data;
  quorvane_message_callback_t message_callback;
  void *message_user_data;
  int banner_level;
  unsigned char flags;
};

namespace qv {

// Writes "ERROR %i : %s" for an error, the bare text otherwise; adds nothing
// and does not flush.
int context_default_message_callback(quorvane_message_t *message, void *user_data) {
  // The user data has to be the open stream to print to, which context_create sets to stdout.
  auto *stream = static_cast<std::FILE *>(user_data);
  if (!message || !stream) return QUORVANE_STATUS_ERROR;
  int code = 0;
  const char *text = nullptr;
  quorvane_message_get_code(message, &code);
  quorvane_message_get_description(message, &text);
  if (!text) text = "";
  // Only negative codes count as errors: -5 with the text "no memory" prints "ERROR -5 : no
  // memory", while code 3 prints the text alone.
  if (code < 0)
    std::fprintf(stream, "ERROR %i : %s", code, text);
  else
    std::fputs(text, stream);
  return QUORVANE_STATUS_OK;
}

// Reports success, so that a sender on a silenced context does not see a failure.
int context_silent_message_callback(quorvane_message_t *, void *) { return QUORVANE_STATUS_OK; }

int context_default_interrupt_callback(int *interrupt_status, void *) {
  if (interrupt_status) *interrupt_status = 0;
  return QUORVANE_STATUS_OK;
}

bool context_being_deleted(const quorvane_context_t *context) {
  if (!context) return false;
  std::lock_guard lock(*context->guard);
  return context->flags & kBeingDeleted;
}

int context_attach_object_in_two_steps(quorvane_context_t *context, void *object,
                                       quorvane_destructor_t destructor, quorvane_destructor_t finalizer) {
  if (!context) return QUORVANE_STATUS_ERROR;
  std::lock_guard lock(*context->guard);
  // Tested under the same lock as the attach, so no object can slip into the list once deletion
  // has begun. On failure the caller still owns the object.
  if (context->flags & kBeingDeleted) return QUORVANE_STATUS_ERROR;
  return attached_list_attach(context->attached, object, destructor, finalizer);
}

}  // namespace qv

namespace {

quorvane_context_t *context_create() {
  auto *context = qv::alloc_array<quorvane_context_t>(1);
  if (!context) return nullptr;
  context->guard = qv::create<std::mutex>();
  // Without a guard no list is made, so the one test below catches either allocation failing.
  context->attached = context->guard ? qv::attached_list_create() : nullptr;
  if (!context->attached) {
    qv::destroy(context->guard);
    quorvane_free(context);
    return nullptr;
  }
  context->interrupt_callback = qv::context_default_interrupt_callback;
  context->interrupt_user_data = nullptr;
  context->message_callback = qv::context_default_message_callback;
  context->message_user_data = stdout;
  context->banner_level = 2;
  context->flags = 0;
  return context;
}

// Installs a callback with its user data; NULL installs the fallback with
// no user data.
template <class Callback>
void install(Callback &slot, void *&slot_data, Callback callback, void *user_data, Callback fallback) {
  slot = callback ? callback : fallback;
  // Dropping user_data with a NULL callback keeps the fallback from receiving data meant for
  // another function.
  slot_data = callback ? user_data : nullptr;
}

}  // namespace

extern "C" {

quorvane_context_t *quorvane_context_new(void) { return context_create(); }

// The child copies the parent's callbacks as they are now, and later changes to the parent do not
// reach it. Its banner level stays at the default 2, it has an object list of its own, and the
// parent does not record it, so each is deleted separately.
quorvane_context_t *quorvane_context_new_sub_context(quorvane_context_t *parent) {
  if (!parent) return nullptr;
  quorvane_context_t *context = context_create();
  if (!context) return nullptr;
  context->interrupt_callback = parent->interrupt_callback;
  context->interrupt_user_data = parent->interrupt_user_data;
  context->message_callback = parent->message_callback;
  context->message_user_data = parent->message_user_data;
  return context;
}

void quorvane_context_delete(quorvane_context_t *context) {
  if (!context) return;
  {
    // The lock ends with this block because destroying the list locks the same mutex, which a
    // thread must not lock twice.
    std::lock_guard lock(*context->guard);
    context->flags |= kBeingDeleted;
  }
  // The destructors run without the lock: they detach (a no-op now) and may
  // wait for threads that still use the context.
  qv::attached_list_destroy_all(context->attached, context->guard);
  context->attached = nullptr;
  // Comes after the list is gone, since the list's destruction locks and unlocks this mutex to the
  // end.
  qv::destroy(context->guard);
  quorvane_free(context);
}

quorvane_status_t quorvane_context_set_interrupt_callback(quorvane_context_t *context,
                                                          quorvane_interrupt_callback_t callback,
                                                          void *user_data) {
  if (!context) return QUORVANE_STATUS_ERROR;
  install(context->interrupt_callback, context->interrupt_user_data, callback, user_data,
          qv::context_default_interrupt_callback);
  return QUORVANE_STATUS_OK;
}

// Both output pointers are written without a test, so neither may be NULL.
quorvane_status_t quorvane_context_get_interrupt_callback(quorvane_context_t *context,
                                                          quorvane_interrupt_callback_t *callback,
                                                          void **user_data) {
  if (!context) return QUORVANE_STATUS_ERROR;
  *callback = context->interrupt_callback;
  *user_data = context->interrupt_user_data;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_context_set_message_callback(quorvane_context_t *context,
                                                        quorvane_message_callback_t callback,
                                                        void *user_data) {
  if (!context) return QUORVANE_STATUS_ERROR;
  // A NULL callback silences the context; it does not restore printing.
  install(context->message_callback, context->message_user_data, callback, user_data,
          qv::context_silent_message_callback);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_context_get_message_callback(quorvane_context_t *context,
                                                        quorvane_message_callback_t *callback,
                                                        void **user_data) {
  if (!context) return QUORVANE_STATUS_ERROR;
  *callback = context->message_callback;
  *user_data = context->message_user_data;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_context_set_banner(quorvane_context_t *context, int level) {
  if (!context) return QUORVANE_STATUS_ERROR;
  context->banner_level = level;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_context_get_banner(quorvane_context_t *context, int *level) {
  if (!context) return QUORVANE_STATUS_ERROR;
  if (level) *level = context->banner_level;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_context_send_message_with_data(quorvane_context_t *context, int code,
                                                          const int *integers, int integer_count,
                                                          const double *reals, int real_count,
                                                          const char *text) {
  if (!context || !text) return QUORVANE_STATUS_ERROR;
  quorvane_message_t *message = quorvane_message_new(context, code, text, "Core");
  if (!message) return QUORVANE_STATUS_ERROR;
  int status = QUORVANE_STATUS_OK;
  // An absent array with count 0 is skipped; any other pairing goes to the setter, which rejects a
  // negative count or a NULL array with a positive count.
  if (integer_count != 0 || integers) status = quorvane_message_set_integer_data(message, integers, integer_count);
  if (status == QUORVANE_STATUS_OK && (real_count != 0 || reals))
    status = quorvane_message_set_real_data(message, reals, real_count);
  // Runs without the guard held, so the callback may attach or detach objects. It is not called
  // when storing the data failed.
  if (status == QUORVANE_STATUS_OK) status = context->message_callback(message, context->message_user_data);
  // The message ends here: a callback that wants to keep it must take a copy with
  // quorvane_message_new_copy.
  quorvane_message_delete(message);
  return status;
}

quorvane_status_t quorvane_context_send_message(quorvane_context_t *context, int code, const char *text) {
  return quorvane_context_send_message_with_data(context, code, nullptr, 0, nullptr, 0, text);
}

quorvane_status_t quorvane_context_attach_object(quorvane_context_t *context, void *object,
                                                 quorvane_destructor_t destructor) {
  if (!context) return QUORVANE_STATUS_ERROR;
  std::lock_guard lock(*context->guard);
  if (context->flags & kBeingDeleted) return QUORVANE_STATUS_ERROR;
  return qv::attached_list_attach(context->attached, object, destructor);
}

void quorvane_context_detach_object(quorvane_context_t *context, void *object) {
  if (!context) return;
  std::lock_guard lock(*context->guard);
  // During deletion the list alone decides: an entry still waiting gets its destructor, and one
  // already destroyed keeps its finalizer, even if another destructor asks to detach it.
  if (context->flags & kBeingDeleted) return;
  qv::attached_list_remove(context->attached, object);
}

// Detaches only: the object's destructor is not called, and the object is left to the caller.
void quorvane_context_delete_attached_object(quorvane_context_t *context, void *object) {
  quorvane_context_detach_object(context, object);
}

}  // extern "C"
