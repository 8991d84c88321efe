#ifndef QUORVANE_VORTEL_H
#define QUORVANE_VORTEL_H

/* Size-map meshing: fills the surface of a tetra session with elements that
 * follow a background size map given on a tetrahedral mesh, isotropic (one
 * size per vertex, type 4) or anisotropic (a 6-value metric, type 8). The
 * result is read through the tetra session. Returns 0, -1 for a missing or
 * invalid argument, -5 when memory runs out. Included by quorvane/tetra.h. */

/* Threads: the rules of the tetra session hold: calls on one session one
 * thread at a time; sessions on different threads may mesh at once. Keep
 * the background mesh and map unchanged and alive during the call. */

#include "quorvane/tetra_types.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_vortel_session_t_ quorvane_vortel_session_t;

/* Not attached to the context: the owner deletes it. */
QUORVANE_API quorvane_vortel_session_t *quorvane_vortel_session_new(quorvane_context_t *context);
QUORVANE_API quorvane_status_t quorvane_vortel_session_delete(quorvane_vortel_session_t *session);
/* The tetra session whose surface mesh is meshed; once. */
QUORVANE_API quorvane_status_t quorvane_vortel_set_surface_mesh(quorvane_vortel_session_t *session,
                                                                quorvane_tetra_session_t *tetra_session);
/* A size map of type 4 or 8 on a tetrahedral mesh; once. */
QUORVANE_API quorvane_status_t quorvane_vortel_set_backgrd_sizemap(quorvane_vortel_session_t *session,
                                                                   quorvane_sizemap_t *sizemap);
/* "debug" and "use_npback", yes/true/1 or no/false/0; other names ignored. */
QUORVANE_API quorvane_status_t quorvane_vortel_set_param(quorvane_vortel_session_t *session, const char *name,
                                                         const char *value);
QUORVANE_API int quorvane_tetra_mesh_vortel3d(quorvane_vortel_session_t *session);
QUORVANE_API quorvane_status_t quorvane_vortel_get_mesh(quorvane_vortel_session_t *session, quorvane_mesh_t **mesh);
QUORVANE_API quorvane_status_t quorvane_vortel_get_sizemap(quorvane_vortel_session_t *session,
                                                           quorvane_sizemap_t **sizemap);
/* The background tetrahedron output vertex i (1-based) was located in. */
QUORVANE_API quorvane_status_t quorvane_vortel_get_vertex_seed(quorvane_vortel_session_t *session, int i, int *seed);
QUORVANE_API quorvane_status_t quorvane_vortel_regain_mesh(quorvane_vortel_session_t *session, quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_vortel_regain_sizemap(quorvane_vortel_session_t *session,
                                                              quorvane_sizemap_t *sizemap);

QUORVANE_END_DECLS

#endif
