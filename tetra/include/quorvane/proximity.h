#ifndef QUORVANE_PROXIMITY_H
#define QUORVANE_PROXIMITY_H

/* Proximity sizing: for every vertex of a closed triangulated surface, a size
 * that fits a number of element layers across the volume between that
 * surface and the part of it that faces it. Functions return 0 on success
 * and -1 on failure; failures are reported to the message callback with the
 * sender "QV-PROX3D". Included by quorvane/tetra.h. */

#include "quorvane/tetra_types.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_proximity_session_t_ quorvane_proximity_session_t;

/* A session that meshes the surface in a tetra session of its own. */
QUORVANE_API quorvane_proximity_session_t *quorvane_proximity_session_new(quorvane_context_t *context);
/* A session that measures the current mesh of `tetra_session`, which must
 * outlive it and is not deleted with it. */
QUORVANE_API quorvane_proximity_session_t *quorvane_proximity_session_new_from_existing_tetra_session(
    quorvane_context_t *context, quorvane_tetra_session_t *tetra_session);
QUORVANE_API quorvane_status_t quorvane_proximity_session_delete(quorvane_proximity_session_t *session);
/* A NULL callback takes the context's current one. */
QUORVANE_API quorvane_status_t quorvane_proximity_set_message_callback(quorvane_proximity_session_t *session,
                                                                       quorvane_message_callback_t callback,
                                                                       void *user_data);
QUORVANE_API quorvane_status_t quorvane_proximity_set_interrupt_callback(quorvane_proximity_session_t *session,
                                                                         quorvane_interrupt_callback_t callback,
                                                                         void *user_data);
/* Parameters are chosen by the first character of the name: cosangle,
 * debug, gradation, holes, mark_intersections, nb_layers, verbose. */
QUORVANE_API quorvane_status_t quorvane_proximity_set_param(quorvane_proximity_session_t *session, const char *name,
                                                            const char *value);
/* Computes the layer divisor from nb_layers and gradation; 0. */
QUORVANE_API quorvane_status_t quorvane_proximity_check_params(quorvane_proximity_session_t *session);
/* Once per session. */
QUORVANE_API quorvane_status_t quorvane_proximity_set_surface_mesh(quorvane_proximity_session_t *session,
                                                                   quorvane_mesh_t *mesh);
/* Where debug levels above 3 write their meshes; NULL or "" writes none
 * (the default). -1 for a NULL session or a path of 1024 bytes or more. */
QUORVANE_API quorvane_status_t quorvane_proximity_set_debug_directory(quorvane_proximity_session_t *session,
                                                                      const char *directory);
QUORVANE_API quorvane_status_t quorvane_proximity_compute(quorvane_proximity_session_t *session);
/* The size of surface vertex ivtx (1-based): 1e32 when nothing faces it, -1
 * for a vertex of intersecting input triangles. */
QUORVANE_API quorvane_status_t quorvane_proximity_get_vertex_size(quorvane_proximity_session_t *session, int ivtx,
                                                                  double *size);
/* Not available: -1. */
QUORVANE_API quorvane_status_t quorvane_proximity_get_vertex_map(quorvane_proximity_session_t *session);
/* The surface sizes as a text size file (.bb) of one value per vertex. */
QUORVANE_API quorvane_status_t quorvane_proximity_write_vertex_sizes(quorvane_proximity_session_t *session,
                                                                     const char *path);

QUORVANE_END_DECLS

#endif
