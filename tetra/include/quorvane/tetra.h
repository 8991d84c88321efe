#ifndef QUORVANE_TETRA_H
#define QUORVANE_TETRA_H

/* The tetrahedral volume mesher: sessions that fill a closed surface mesh
 * with tetrahedra. Entry points return 0 on success, 1 on success with
 * warnings, -1 on an invalid request or a meshing error, -5 when memory ran
 * out and -200 when the interrupt callback stopped the run. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_tetra_session_t_ quorvane_tetra_session_t;

QUORVANE_API int quorvane_tetra_get_version_major(void);
QUORVANE_API int quorvane_tetra_get_version_minor(void);
QUORVANE_API int quorvane_tetra_get_version_patch(void);
/* Static texts: never release or change them. */
QUORVANE_API const char *quorvane_tetra_get_version_string(void);
QUORVANE_API const char *quorvane_tetra_get_version_ident_string(void);

/* Number of session slots (8 by default); takes effect when the slot table
 * is next created, that is while no session exists. Returns *n. */
QUORVANE_API int quorvane_tetra_init_num_threads(int *n);
/* The session in slot k (1-based); -1 with *session NULL for an empty or
 * unknown slot. */
QUORVANE_API quorvane_status_t quorvane_tetra_get_current_session(int k, quorvane_tetra_session_t **session);

/* The inputs are referenced, not copied; each can be set once. */
QUORVANE_API quorvane_status_t quorvane_tetra_set_surface_mesh(quorvane_tetra_session_t *session,
                                                               quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_tetra_set_volume_mesh(quorvane_tetra_session_t *session,
                                                              quorvane_mesh_t *mesh);
/* A NULL callback takes the context's current one. */
QUORVANE_API quorvane_status_t quorvane_tetra_set_message_callback(quorvane_tetra_session_t *session,
                                                                   quorvane_message_callback_t callback,
                                                                   void *user_data);
QUORVANE_API quorvane_status_t quorvane_tetra_set_interrupt_callback(quorvane_tetra_session_t *session,
                                                                     quorvane_interrupt_callback_t callback,
                                                                     void *user_data);

/* Action flags of the boundary-recovery entry, by exact name:
 * "required_vertices_inserted", "required_faces_recovered",
 * "volume_vertices_inserted", "volume_optimised", "volume_overconstrained",
 * "volume_del_topo_slivers", "subdomains_identified". */
QUORVANE_API void quorvane_tetra_default_actions(quorvane_tetra_session_t *session);
QUORVANE_API void quorvane_tetra_reset_actions(quorvane_tetra_session_t *session);
QUORVANE_API void quorvane_tetra_set_actions(quorvane_tetra_session_t *session, const char *name);
QUORVANE_API void quorvane_tetra_unset_actions(quorvane_tetra_session_t *session, const char *name);

/* The error code as session k's messages show it: four digits in the current
 * numbering, five in the legacy one. The text lives in a static buffer of
 * this thread, overwritten by the next call. */
QUORVANE_API const char *quorvane_tetra_newcoderr_str(int k, int code);

QUORVANE_END_DECLS

#include "quorvane/tetra_lifecycle.h"

#endif
