// A stand-in for the CAD pre-processor's session, so the session layer can
// create its sub-session and pass parameters on before the pre-processor
// itself is part of the library. It accepts the names the surface mesher's
// dispatcher passes on itself and refuses every other.
//
// The default table of outside entries is built here, in one place.

#include <cstring>
#include <string_view>

#include "outside_entries.h"
#include "qv_memory.h"

struct pxr_standin_drv_session {
  quorvane_context_t *context;
  quorvane_message_callback_t message_callback;
  void *message_user_data;
  quorvane_interrupt_callback_t interrupt_callback;
  void *interrupt_user_data;
};

namespace {

pxr_standin_drv_session *standin(drv_session *session) {
  return reinterpret_cast<pxr_standin_drv_session *>(session);
}

constexpr std::string_view kSharedNames[] = {"verbose",
                                             "valid",
                                             "debug",
                                             "debug_directory",
                                             "progress_max",
                                             "tags",
                                             "required_entities",
                                             "periodic_tolerance",
                                             "periodic_tolerance_relative"};

void pxr_standin_drv_session_free(void *object) { quorvane_free(object); }

}  // namespace

drv_session *pxr_standin_drv_session_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  auto *s = qv::alloc_array<pxr_standin_drv_session>(1);
  if (!s) return nullptr;
  s->context = context;
  quorvane_context_get_message_callback(context, &s->message_callback, &s->message_user_data);
  quorvane_context_get_interrupt_callback(context, &s->interrupt_callback, &s->interrupt_user_data);
  if (quorvane_context_attach_object(context, s, pxr_standin_drv_session_free) != 0) {
    quorvane_free(s);
    return nullptr;
  }
  return reinterpret_cast<drv_session *>(s);
}

void pxr_standin_drv_session_delete(drv_session *session) {
  pxr_standin_drv_session *s = standin(session);
  if (!s) return;
  quorvane_context_delete_attached_object(s->context, s);
  pxr_standin_drv_session_free(s);
}

int pxr_standin_drv_session_set_param(drv_session *session, const char *name, const char *value) {
  if (!session || !name || !value) return -1;
  for (std::string_view shared : kSharedNames)
    if (shared == name) return 0;
  return -1;
}

int pxr_standin_drv_session_get_param(drv_session *session, const char *name, char *value) {
  if (value) value[0] = '\0';
  return -1;
}

int pxr_standin_drv_session_set_message_callback(drv_session *session, quorvane_message_callback_t callback,
                                                 void *user_data) {
  pxr_standin_drv_session *s = standin(session);
  if (!s) return -1;
  if (callback) {
    s->message_callback = callback;
    s->message_user_data = user_data;
  } else {
    quorvane_context_get_message_callback(s->context, &s->message_callback, &s->message_user_data);
  }
  return 0;
}

int pxr_standin_drv_session_set_interrupt_callback(drv_session *session,
                                                   quorvane_interrupt_callback_t callback, void *user_data) {
  pxr_standin_drv_session *s = standin(session);
  if (!s) return -1;
  if (callback) {
    s->interrupt_callback = callback;
    s->interrupt_user_data = user_data;
  } else {
    quorvane_context_get_interrupt_callback(s->context, &s->interrupt_callback, &s->interrupt_user_data);
  }
  return 0;
}

const pxr_outside_entries *pxr_default_outside_entries() {
  static constexpr pxr_outside_entries kDefault = {
      pxr_standin_drv_session_new,
      pxr_standin_drv_session_delete,
      pxr_standin_drv_session_set_param,
      pxr_standin_drv_session_get_param,
      pxr_standin_drv_session_set_message_callback,
      pxr_standin_drv_session_set_interrupt_callback,
  };
  return &kDefault;
}
