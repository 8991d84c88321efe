// Stand-ins for the parts of the library that the session layer calls but
// that are not built yet: the CAD pre-processor's session (it accepts the
// names the surface mesher's dispatcher passes on itself, refuses every
// other, and its run fails as an error of the pre-processor), the current
// pipeline's steps (a placeholder process whose initialisation fails), the
// deprecated pipeline and the internal mesh's queries (they find nothing).
//
// The default table of outside entries is built here, in one place.

#include <cstring>
#include <string_view>

#include "outside_entries.h"
#include "plexura_session.h"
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

int pxr_standin_drv_session_set_cad(drv_session *session, quorvane_cad_t *) { return session ? 0 : -1; }

int pxr_standin_drv_session_set_dcad(drv_session *session, quorvane_dcad_t *dcad) {
  return session && dcad ? 0 : -1;
}

int pxr_standin_drv_session_set_mesh(drv_session *session, quorvane_mesh_t *) { return session ? 0 : -1; }

// No repair is available: the run ends as a pre-processor error.
int pxr_standin_drv_session_compute(drv_session *) { return -1; }

quorvane_cad_t *pxr_standin_drv_session_get_result_cad(drv_session *) { return nullptr; }

quorvane_dcad_t *pxr_standin_drv_session_get_result_dcad(drv_session *) { return nullptr; }

quorvane_sizemap_t *pxr_standin_drv_session_transfer_sizemap(drv_session *, quorvane_sizemap_t *) {
  return nullptr;
}

quorvane_element_generation_map_t *pxr_standin_drv_session_transfer_element_generation_map(
    drv_session *, quorvane_element_generation_map_t *) {
  return nullptr;
}

// The placeholder process: a record that holds nothing.
struct pxr_standin_process {
  quorvane_context_t *context;
};

plexura_process *pxr_standin_process_new(quorvane_context_t *context) {
  auto *p = qv::alloc_array<pxr_standin_process>(1);
  if (!p) return nullptr;
  p->context = context;
  return reinterpret_cast<plexura_process *>(p);
}

void pxr_standin_process_delete(plexura_process *process) { quorvane_free(process); }

int pxr_standin_process_set_cad(plexura_process *process, quorvane_cad_t *cad, quorvane_dcad_t *dcad) {
  return process && (cad || dcad) ? 0 : -1;
}

int pxr_standin_process_set_parameters(quorvane_plexura_session_t *session) {
  return session && session->process ? 0 : -1;
}

// The CAD cannot be imported yet.
int pxr_standin_process_init(plexura_process *) { return -1; }

int pxr_standin_generation_loop(plexura_process *) { return -1; }

int pxr_standin_postprocess_and_output(quorvane_plexura_session_t *) { return -1; }

int pxr_standin_build_legacy_cad_tables(quorvane_plexura_session_t *) { return -1; }

int pxr_standin_run_deprecated_pipeline(quorvane_plexura_session_t *) { return -1; }

// The older core never reaches a result here.
int pxr_standin_older_core_result_mesh(quorvane_plexura_session_t *, quorvane_mesh_t **mesh) {
  if (mesh) *mesh = nullptr;
  return -1;
}

// No internal mesh is ever made, so none is deleted and none is queried.
void pxr_standin_mesh_delete(pxr_mesh *) {}

int pxr_standin_mesh_count(pxr_mesh *, int, int *) { return -1; }

int pxr_standin_mesh_location_on_face(pxr_mesh *, int, int, quorvane_cad_face_t **, double *, int *) {
  return -1;
}

int pxr_standin_mesh_location_on_edge(pxr_mesh *, int, int, quorvane_cad_edge_t **, double *, int *) {
  return -1;
}

int pxr_standin_mesh_location_on_wire(pxr_mesh *, int, int, quorvane_cad_wire_t **, double *, int *) {
  return -1;
}

int pxr_standin_mesh_location_on_vertex(pxr_mesh *, int, int, quorvane_cad_vertex_t **, int *) { return -1; }

int pxr_standin_mesh_intersecting_count(pxr_mesh *, int *) { return -1; }

const pxr_outside_entries *pxr_default_outside_entries() {
  static constexpr pxr_outside_entries kDefault = {
      pxr_standin_drv_session_new,
      pxr_standin_drv_session_delete,
      pxr_standin_drv_session_set_param,
      pxr_standin_drv_session_get_param,
      pxr_standin_drv_session_set_message_callback,
      pxr_standin_drv_session_set_interrupt_callback,
      pxr_standin_drv_session_set_cad,
      pxr_standin_drv_session_set_dcad,
      pxr_standin_drv_session_set_mesh,
      pxr_standin_drv_session_compute,
      pxr_standin_drv_session_get_result_cad,
      pxr_standin_drv_session_get_result_dcad,
      pxr_standin_drv_session_transfer_sizemap,
      pxr_standin_drv_session_transfer_element_generation_map,
      pxr_standin_process_new,
      pxr_standin_process_delete,
      pxr_standin_process_set_cad,
      pxr_standin_process_set_parameters,
      pxr_standin_process_init,
      pxr_standin_generation_loop,
      pxr_standin_postprocess_and_output,
      pxr_standin_build_legacy_cad_tables,
      pxr_standin_run_deprecated_pipeline,
      pxr_standin_older_core_result_mesh,
      pxr_standin_mesh_delete,
      pxr_standin_mesh_count,
      pxr_standin_mesh_count,
      pxr_standin_mesh_count,
      pxr_standin_mesh_count,
      pxr_standin_mesh_location_on_face,
      pxr_standin_mesh_location_on_edge,
      pxr_standin_mesh_location_on_wire,
      pxr_standin_mesh_location_on_vertex,
      pxr_standin_mesh_intersecting_count,
      pxr_standin_mesh_intersecting_count,
      pxr_standin_mesh_count,
      pxr_standin_mesh_count,
  };
  return &kDefault;
}
