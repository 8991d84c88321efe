#ifndef QV_PLEXURA_POSTPROCESS_H
#define QV_PLEXURA_POSTPROCESS_H

// The last stage of a meshing run: the pipeline's result becomes the
// internal surface mesh, the post-processing passes run on it, and the
// session records the result mesh it lends and the internal mesh its
// location queries read.

#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/kernel/mesh/pxr_mesh.h"
#include "common/containers/qv_containers.h"

// Fills `mesh` from the session's process: vertices, edges along CAD edges
// and free wires, face and polygonal-face elements, tags, periodic ids,
// required levels, CAD locations, the tag system (which the mesh holds but
// does not own), the callbacks and the post-processing settings. 0, -5 on
// allocation failure, -1 for inconsistent process data or an invalid
// setting, or the status of a failing core call. The working data are freed
// in every case; the mesh is the caller's.
int pxr_mesh_from_process(quorvane_plexura_session_t *session, pxr_mesh *mesh);

// The result's tag system on `mesh`: the CAD's cloned, or without one a new
// system holding every tag of `tags`. 0, -5, or a failing core call's status.
int pxr_mesh_set_result_tag_system(quorvane_cad_t *cad, const qv::int_set *tags, pxr_mesh *mesh);

// The session's post-processing settings on the internal mesh; the model
// size scales the relative tiny-edge lengths, the progress starts at the
// integer part of `progress_start`. 0, or -1 (after its message) for an
// over-constrained angle outside 0 to 90 degrees.
int pxr_mesh_apply_session_settings(quorvane_plexura_session_t *session, pxr_mesh *mesh, double model_size,
                                    double progress_start);

// The intersection-processing budget: the meshing seconds (at least one)
// times the session's maximal cost.
double pxr_intersection_cost_budget(const quorvane_plexura_session_t *session);

// 1 when every piece of the CAD (faces joined through shared edges) is sewn
// shut, 0 when not or when the model cannot be read, -5 without memory;
// with closed_pieces, each face of a piece sewn shut maps its tag there to
// the piece's number (1 and up).
int pxr_input_cad_closed(quorvane_cad_t *cad, qv::int_map *closed_pieces);

// Transfer, release of the run's structures, the four post-processing
// steps, the exact defect count, the result mesh and the reports of unkept
// discretisations. 0 with the result and internal meshes recorded in the
// session, 1 the same with defects left (each warned about); otherwise the
// failing status with nothing recorded.
int pxr_postprocess_and_output(quorvane_plexura_session_t *session);

#endif
