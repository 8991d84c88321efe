// Stand-ins for the parts of the library that the session layer calls but
// that are not built yet: the current pipeline's steps (a placeholder
// process whose initialisation fails) and the deprecated pipeline. The CAD
// pre-processor's session and the internal mesh's queries are the real ones.
//
// The default table of outside entries is built here, in one place.

#include "drv_session.h"
#include "outside_entries.h"
#include "plexura_session.h"
#include "pxr_mesh.h"
#include "qv_memory.h"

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

const pxr_outside_entries *pxr_default_outside_entries() {
  static constexpr pxr_outside_entries kDefault = {
      drv_session_new,
      drv_session_delete,
      drv_session_set_param,
      drv_session_get_param,
      drv_session_set_message_callback,
      drv_session_set_interrupt_callback,
      drv_session_set_cad,
      drv_session_set_dcad,
      drv_session_set_mesh,
      drv_session_compute,
      drv_session_get_result_cad,
      drv_session_get_result_dcad,
      drv_session_transfer_sizemap,
      drv_session_transfer_element_generation_map,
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
      pxr_mesh_delete,
      pxr_mesh_get_location_count_on_face,
      pxr_mesh_get_location_count_on_edge,
      pxr_mesh_get_location_count_on_wire,
      pxr_mesh_get_location_count_on_vertex,
      pxr_mesh_get_location_on_face,
      pxr_mesh_get_location_on_edge,
      pxr_mesh_get_location_on_wire,
      pxr_mesh_get_location_on_vertex,
      pxr_mesh_get_intersecting_face_count,
      pxr_mesh_get_intersecting_edge_count,
      pxr_mesh_get_intersecting_face,
      pxr_mesh_get_intersecting_edge,
  };
  return &kDefault;
}
