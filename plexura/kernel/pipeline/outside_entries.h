#ifndef QV_PLEXURA_OUTSIDE_ENTRIES_H
#define QV_PLEXURA_OUTSIDE_ENTRIES_H

// The routines of other parts of the library that the session layer calls,
// reached through one table per session so tests can give a session fakes.

#include "quorvane/cad.h"
#include "quorvane/context.h"
#include "quorvane/dcad.h"
#include "quorvane/element_generation_map.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"

// The CAD pre-processor's session, the current pipeline's process record and
// the internal surface mesh; opaque here.
struct drv_session;
struct plexura_process;
struct pxr_mesh;
struct quorvane_plexura_session_t_;
struct pxr_process_cad;
struct pxr_face;
struct dcm;
struct xow;
struct pxr_tetra_entries;
struct pxr_legacy_edge_settings;

struct pxr_outside_entries {
  // ---- CAD pre-processor ----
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
  // The one input of a run.
  int (*drv_session_set_cad)(drv_session *session, quorvane_cad_t *cad);
  int (*drv_session_set_dcad)(drv_session *session, quorvane_dcad_t *dcad);
  int (*drv_session_set_mesh)(drv_session *session, quorvane_mesh_t *mesh);
  // 0 success, 1 success with warnings, -1 error, or another failure status.
  int (*drv_session_compute)(drv_session *session);
  // The repaired model, owned by the caller; null on failure.
  quorvane_cad_t *(*drv_session_get_result_cad)(drv_session *session);
  quorvane_dcad_t *(*drv_session_get_result_dcad)(drv_session *session);
  // A new map on the result that answers like the given one on the input;
  // null on failure.
  quorvane_sizemap_t *(*drv_session_transfer_sizemap)(drv_session *session, quorvane_sizemap_t *map);
  quorvane_element_generation_map_t *(*drv_session_transfer_element_generation_map)(
      drv_session *session, quorvane_element_generation_map_t *map);

  // ---- Current pipeline ----
  // A zeroed process in the context, or null.
  plexura_process *(*plexura_process_new)(quorvane_context_t *context);
  // Frees a process; null does nothing.
  void (*plexura_process_delete)(plexura_process *process);
  // -1 when both are null.
  int (*plexura_process_set_cad)(plexura_process *process, quorvane_cad_t *cad, quorvane_dcad_t *dcad);
  // Fills the process the session holds from its parameters and callbacks.
  int (*pxr_process_set_parameters)(quorvane_plexura_session_t_ *session);
  // CAD import, periodicity set-up and absolute sizes.
  int (*plexura_process_init)(plexura_process *process);
  // 0 every face meshed, 1 some face not, or a failure status.
  int (*pxr_generation_loop)(plexura_process *process);
  // Turns the run's result into the session's result mesh and internal
  // mesh and deletes the process (clearing the session's field); 0 or 1 on
  // success.
  int (*pxr_postprocess_and_output)(quorvane_plexura_session_t_ *session);

  // ---- Deprecated pipeline ----
  // Numbers the CAD into tables; leaves the session in state 2.
  int (*pxr_build_legacy_cad_tables)(quorvane_plexura_session_t_ *session);
  // The periodicity tables of the numbered CAD; 0 with none declared.
  int (*pxr_build_periodicity_tables)(quorvane_plexura_session_t_ *session, quorvane_cad_t *cad);
  int (*pxr_run_deprecated_pipeline)(quorvane_plexura_session_t_ *session);
  // The older core's later stages and the legacy edge mesher, each 0 or a
  // failure (-5 for memory); the older core's report in the error record.
  // The legacy edge mesher of the session's CAD and discrete CAD.
  int (*dcm_legacy_create)(quorvane_plexura_session_t_ *session, dcm **edge_mesher);
  void (*dcm_legacy_configure)(dcm *edge_mesher, const pxr_legacy_edge_settings *settings);
  // Loads the CAD into it and gives its bounding box diagonal.
  int (*dcm_legacy_load)(dcm *edge_mesher, double *diagonal);
  int (*dcm_legacy_generate)(dcm *edge_mesher);
  int (*pxr_share_periodic_edge_entries)(quorvane_plexura_session_t_ *session);
  int (*pxr_setup_legacy_curves)(quorvane_plexura_session_t_ *session);
  void (*xos_mesh)(xow *w);
  void (*xos_export)(xow *w);
  int (*pxr_decimated_result_mesh)(quorvane_plexura_session_t_ *session);
  // Numbers the final mesh; the count of patches left unmeshed.
  int (*assign_xos_mesh_num)(xow *w);
  // A new mesh in the session's context from the older core's result; -1
  // before that result exists.
  int (*pxr_older_core_result_mesh)(quorvane_plexura_session_t_ *session, quorvane_mesh_t **mesh);

  // ---- Internal mesh and its location queries ----
  // Every query: 0, or -1 for a null argument, an output vertex or index
  // out of range, or no j-th location of that kind.
  void (*pxr_mesh_delete)(pxr_mesh *mesh);
  int (*pxr_mesh_get_location_count_on_face)(pxr_mesh *mesh, int vertex, int *count);
  int (*pxr_mesh_get_location_count_on_edge)(pxr_mesh *mesh, int vertex, int *count);
  int (*pxr_mesh_get_location_count_on_wire)(pxr_mesh *mesh, int vertex, int *count);
  int (*pxr_mesh_get_location_count_on_vertex)(pxr_mesh *mesh, int vertex, int *count);
  int (*pxr_mesh_get_location_on_face)(pxr_mesh *mesh, int vertex, int j, quorvane_cad_face_t **face,
                                       double uv[2], int *exact);
  int (*pxr_mesh_get_location_on_edge)(pxr_mesh *mesh, int vertex, int j, quorvane_cad_edge_t **edge,
                                       double *t, int *exact);
  int (*pxr_mesh_get_location_on_wire)(pxr_mesh *mesh, int vertex, int j, quorvane_cad_wire_t **wire,
                                       double *t, int *exact);
  int (*pxr_mesh_get_location_on_vertex)(pxr_mesh *mesh, int vertex, int j,
                                         quorvane_cad_vertex_t **cad_vertex, int *exact);
  int (*pxr_mesh_get_intersecting_face_count)(pxr_mesh *mesh, int *count);
  int (*pxr_mesh_get_intersecting_edge_count)(pxr_mesh *mesh, int *count);
  // Output triangle number (0 for a quadrangle), output edge number.
  int (*pxr_mesh_get_intersecting_face)(pxr_mesh *mesh, int i, int *id);
  int (*pxr_mesh_get_intersecting_edge)(pxr_mesh *mesh, int i, int *id);

  // ---- Current pipeline, routines the process set-up calls ----
  // The periodic classes of the imported CAD; 0 also when nothing is
  // periodic.
  int (*pxr_periodicity_build)(pxr_process_cad *cad_state);
  // Frees an edge mesher (never null here).
  void (*dcm_delete)(dcm *edge_mesher);
  // Sizing of a face of the process at (u,v); the third argument is null.
  // A metric is 9 floats (two directions, three sizes).
  int (*pxr_face_metric)(pxr_face *face, const double uv[2], void *unused, float metric[9]);
  void (*pxr_metric_to_tensor)(const float metric[9], float tensor[6]);
  int (*pxr_face_iso_size)(pxr_face *face, const double uv[2], void *unused, float *size);
  int (*pxr_face_physical_size)(pxr_face *face, const double uv[2], void *unused, float *size);
  int (*pxr_uv_metric_from_3d_metric)(pxr_face *face, int boundary, const double uv[2], const float metric[6],
                                      double out[3]);
  int (*pxr_uv_metric_from_iso_size)(pxr_face *face, int boundary, const double uv[2], double out[3],
                                     float size);
  double (*pxr_log_mean_inverse_size)(double h1, double h2);
  // Background elements of the patch mesher working in `w`.
  void (*xotms_add_background_quadrangle)(xow *w, int *count, int a, int b, int c, int d, int reference);
  void (*xotms_add_background_triangle)(xow *w, int *count, int a, int b, int c, int reference);

  // ---- Older core: its answers to the patch meshers (patches from 1) ----
  void (*pxr_aniso_geometric_metric)(xow *w, int patch, int point, const double uv[2], double metric[6]);
  void (*set_hgeos_kappa)(xow *w, int patch, int point, const double uv[2], double *size);
  void (*set_hphys)(xow *w, int patch, const double uv[2], double *size);
  void (*pxr_aniso_metric_in_uv)(xow *w, int patch, int point, const double uv[2], const double metric[6],
                                 double out[3]);
  void (*pxr_iso_metric_in_uv)(xow *w, int patch, int point, const double uv[2], double size, double out[3]);
  double (*set_length2)(xow *w, int patch, int j1, int j2, const double uv1[2], const double uv2[2],
                        double h1, double h2, double *d2);
  double (*set_length2_xyz)(xow *w, int patch, int j1, int j2, const double uv1[2], const double uv2[2],
                            double h1, double h2, const double x1[3], const double x2[3], double *d2);
  double (*pxr_triangle_shape)(xow *w, int patch, const double *uv1, const double *uv2,
                                    const double *uv3, double normal[3]);
  double (*pxr_triangle_shape_xyz)(xow *w, int patch, const double *uv1, const double *uv2,
                                           const double *uv3, double normal[3], const double *x1,
                                           const double *x2, const double *x3, int check);
  void (*pxr_set_patch_boundary_iglopc)(xow *w, int patch, int *map);
  // The point at (u,v) of a patch's face; 0 or the evaluation's status.
  int (*pxr_core_face_point)(xow *w, int patch, const double uv[2], double xyz[3]);

  // ---- Post-processing stage ----
  // One periodic id per global vertex of a periodic model, into the CAD
  // state's periodicity record; 0, -5, or -1 for unreadable classes.
  int (*pxr_periodic_vertex_ids)(pxr_process_cad *cad_state);
  // Debug dump of the process's surface mesh as "<prefix>.mesh"; 0 or -5.
  int (*pxr_dump_model_mesh)(pxr_process_cad *cad_state, const char *prefix);
  // The deprecated pipeline's transfer into the internal mesh.
  int (*pxr_mesh_from_older_core)(quorvane_plexura_session_t_ *session, pxr_mesh *mesh);
  // The four post-processing steps run these in turn: face bounds and
  // vertices on the CAD, projection onto the original geometry, the
  // correction and optimisation driver, the projection again. Each answers
  // 0, 1, or a failure status.
  int (*pxr_mpp_prepare_faces_and_vertices)(pxr_mesh *mesh);
  int (*pxr_mpp_project_original_geometry)(pxr_mesh *mesh);
  int (*pxr_mpp_run)(pxr_mesh *mesh);

  // ---- Tetra library, as the gradation calls it (null: the library's) ----
  const pxr_tetra_entries *tetra;
};

// The table every session made by quorvane_plexura_session_new uses.
const pxr_outside_entries *pxr_default_outside_entries();

#endif
