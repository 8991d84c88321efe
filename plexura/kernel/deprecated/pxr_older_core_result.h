#ifndef QV_PLEXURA_PXR_OLDER_CORE_RESULT_H
#define QV_PLEXURA_PXR_OLDER_CORE_RESULT_H

// The deprecated pipeline's edge mesher object and the meshes it builds
// from the older core's final mesh.

#include "plexura/kernel/deprecated/pxr_legacy_tables.h"

// A new core mesh in the session's context (not detached) from the older
// core's final mesh: 0; -1 for a null output, a run not meshed yet (state 3
// or below), an error in the work structure or an element kind other than
// "p1", "q1.0", "q1.1"; -5 for memory; a failing setter's status (the mesh
// is then deleted). Numbers the final mesh first when the run left it at state 4.
int pxr_older_core_result_mesh(quorvane_plexura_session_t *session, quorvane_mesh_t **mesh);
// That mesh written to `name` ("/..." appended to the debug directory) for
// a debug run: 0 or the conversion's status.
int pxr_dump_older_core_result(quorvane_plexura_session_t *session, const char *name);

// The result mesh through the decimation tool (every face meshed on its
// own, linear triangles), recorded in the session, which then holds no
// internal mesh: 0; -1 when a conversion fails or the tool reports an
// error (its text sent with the code -|status|); -5 for memory; a failing
// setter's status.
int pxr_decimated_result_mesh(quorvane_plexura_session_t *session);

// The internal mesh of the post-processing from the older core's final
// mesh: 0, -1 for an error left by the numbering or inconsistent tables,
// -5 for memory, or a failing call's status.
int pxr_mesh_from_older_core(quorvane_plexura_session_t *session, pxr_mesh *mesh);

// The legacy edge mesher of the session's CAD and discrete CAD: 0 or -5.
int pxr_dcm_legacy_create(quorvane_plexura_session_t *session, dcm **edge_mesher);
// Its settings from the session.
void pxr_dcm_legacy_configure(dcm *edge_mesher, const pxr_legacy_edge_settings *settings);

#endif
