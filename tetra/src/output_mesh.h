#ifndef QV_TETRA_OUTPUT_MESH_H
#define QV_TETRA_OUTPUT_MESH_H

// The result handed to the caller: a view of the input mesh whose vertices,
// tetrahedra and subdomains read the session arrays, and a size map over it.
// Both may outlive the session; they reach it through a shared anchor that
// the session clears when it goes, after which they answer -1 and counts 0.

#include "tetra/src/tetra_session.h"

struct tet_output_anchor;

// Builds the view once (nothing when one is held). 0; -1 without an input
// mesh; -5 when memory runs out.
int tet_build_output_view(quorvane_tetra_session_t *session);
// Size map function: the size of view vertex i.
quorvane_status_t tet_output_vertex_size(int i, double *size, void *anchor);
// Installs on `mesh` the subdomain count and description getters of the
// view, reading the session for as long as it lives. 0, or -5.
int tet_attach_subdomain_getters(quorvane_tetra_session_t *session, quorvane_mesh_t *mesh);
// Cuts the session loose from its view and size map (session deletion).
void tet_output_detach(quorvane_tetra_session_t *session);

#endif
