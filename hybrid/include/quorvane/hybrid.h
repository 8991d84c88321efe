#ifndef QUORVANE_HYBRID_H
#define QUORVANE_HYBRID_H

/* The hybrid mesher: prism layers grown from a closed surface, the rest of
 * the volume filled. Entry points return 0 on success, -1 on failure (a
 * NULL session included) and -5 when memory runs out; what failed is said
 * by a message of the session's callback (sender "hybrid", codes in the
 * band 8000000; progress has the code 8009001 and the sender "QV-hybrid").
 *
 * Threads: sessions may run on different threads at once, each in its own
 * context or in a shared one; each run takes a tetra slot (see
 * quorvane_hybrid_session_new). Calls on one session: one thread at a time.
 * Progress may be reported from worker threads: the message callback may
 * then run off the caller's thread; it and the interrupt callback are each
 * entered one call at a time per session. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_hybrid_session_t_ quorvane_hybrid_session_t;

/* Height of the next boundary layer: (layer counter, &next height, user
 * data, previous height). The default multiplies the previous height by the
 * current "boundary_layer_geometric_progression". */
typedef int (*quorvane_hybrid_layer_height_callback_t)(int layer, double *next_height, void *user_data,
                                                         double previous_height);

QUORVANE_API int quorvane_hybrid_get_version_major(void);
QUORVANE_API int quorvane_hybrid_get_version_minor(void);
QUORVANE_API int quorvane_hybrid_get_version_patch(void);
/* A static text: never release or change it. */
QUORVANE_API const char *quorvane_hybrid_get_version_ident_string(void);

/* A session in the context (attached to it; deleting the context deletes
 * the session without its end banner). NULL for a NULL context or when
 * memory runs out. A run meshes its volume in a tetra session, which takes
 * one of the tetra library's slots (8 by default; more with
 * quorvane_tetra_init_num_threads before the first tetra session): with no
 * slot free the run fails, the tetra library's message naming the limit. */
QUORVANE_API quorvane_hybrid_session_t *quorvane_hybrid_session_new(quorvane_context_t *context);
QUORVANE_API void quorvane_hybrid_session_delete(quorvane_hybrid_session_t *session);
QUORVANE_API quorvane_status_t quorvane_hybrid_session_set_banner(quorvane_hybrid_session_t *session, int level);

/* The input is borrowed and can be set once: a surface or a volume mesh. */
QUORVANE_API quorvane_status_t quorvane_hybrid_set_surface_mesh(quorvane_hybrid_session_t *session,
                                                                quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_hybrid_set_volume_mesh(quorvane_hybrid_session_t *session,
                                                               quorvane_mesh_t *mesh);
/* Accepts anything: the output mesh belongs to the context. */
QUORVANE_API quorvane_status_t quorvane_hybrid_regain_mesh(quorvane_hybrid_session_t *session,
                                                           quorvane_mesh_t *mesh);

/* Runs the hybrid mesher on the surface set with
 * quorvane_hybrid_set_surface_mesh: prism layers grown along the faces'
 * normals (the faces must look into the volume; "normal_direction" -1
 * turns them), the rest filled with tetrahedra. Once a session: -1 for a
 * second call or a volume input; -1 with "orientation problems detected"
 * for layers grown out of the volume; -2 when the filling failed and the
 * input surface's own diagnosis was sent. The meshers it calls (tetra,
 * hexa, surface mesher) run in a context of the session's own, print no
 * banner and send their messages through the session; the application's
 * context is only read, so runs of several sessions in one context may go
 * on at once on different threads. With imprinting, the surface mesher
 * session that remeshes the imprinted faces lives until this session is
 * deleted; its failing status is returned. The interrupt callback is asked
 * before each stage and each boundary layer, and the meshers it calls ask
 * it too; asked to stop, the run ends with -1, the message -8008500 and no
 * mesh (quorvane_hybrid_get_mesh then answers -1). */
QUORVANE_API quorvane_status_t quorvane_hybrid_compute_mesh(quorvane_hybrid_session_t *session);
/* The result: a mesh that reads the session's working mesh (vertices,
 * input triangles and quadrangles with their tags, tetrahedra, pyramids,
 * prisms, hexahedra; the input's tag system copied). Owned by the session
 * and valid while it lives (a compute run again after a failed one replaces
 * it); the same mesh on every call. -1 before a run or for a NULL argument
 * (the mesh is then NULL). */
QUORVANE_API quorvane_status_t quorvane_hybrid_get_mesh(quorvane_hybrid_session_t *session, quorvane_mesh_t **mesh);
/* Smooths the volume mesh of a computed session (or a volume input), its
 * boundary and layer vertices kept. -1 for a surface session never
 * computed; -5 when the smoother cannot run (memory or worker threads
 * short, message -8003010), the mesh then left as it was. */
QUORVANE_API quorvane_status_t quorvane_hybrid_optimise_volume(quorvane_hybrid_session_t *session);

/* A NULL callback restores the context's. The interrupt callback is
 * called by one thread at a time. */
QUORVANE_API quorvane_status_t quorvane_hybrid_set_interrupt_callback(quorvane_hybrid_session_t *session,
                                                                      quorvane_interrupt_callback_t callback,
                                                                      void *user_data);
QUORVANE_API quorvane_status_t quorvane_hybrid_set_message_callback(quorvane_hybrid_session_t *session,
                                                                    quorvane_message_callback_t callback,
                                                                    void *user_data);
/* -1 for a NULL session or a NULL callback. */
QUORVANE_API quorvane_status_t quorvane_hybrid_set_boundary_layers_height(
    quorvane_hybrid_session_t *session, quorvane_hybrid_layer_height_callback_t callback, void *user_data);

/* Tag lists: each call appends one value. -1 for a NULL session, -5 when
 * the list cannot grow (the list is then unchanged). */
QUORVANE_API quorvane_status_t quorvane_hybrid_set_boundary_layers_surface_id(quorvane_hybrid_session_t *session,
                                                                              int id);
QUORVANE_API quorvane_status_t quorvane_hybrid_set_boundary_layers_imprint_tags(quorvane_hybrid_session_t *session,
                                                                                int tag);
QUORVANE_API quorvane_status_t quorvane_hybrid_set_boundary_layers_imprint_id(quorvane_hybrid_session_t *session,
                                                                              int id);
QUORVANE_API quorvane_status_t quorvane_hybrid_set_boundary_layer_imprinting_tag(quorvane_hybrid_session_t *session,
                                                                                 int tag);
QUORVANE_API quorvane_status_t quorvane_hybrid_set_boundary_layer_snapping_tag(quorvane_hybrid_session_t *session,
                                                                               int tag);
/* The initial layer height on a surface tag. direction, layers and
 * progression are accepted and ignored (the global parameters rule them);
 * they stand where the hexa mesher's per-tag setter has them. */
QUORVANE_API quorvane_status_t quorvane_hybrid_set_boundary_layers_parameter_onref(
    quorvane_hybrid_session_t *session, int tag, int direction, int layers, double height, double progression);
/* The same with direction 0, layers 1 and progression 1.0. */
QUORVANE_API quorvane_status_t quorvane_hybrid_set_initial_height_on_surface_tag(quorvane_hybrid_session_t *session,
                                                                                 int tag, double height);

/* Where the debug files of a run with "debug" on go: an existing
 * directory (copied; "" for none, the default, when no debug file is
 * written at all). -1 for a NULL session or path, a missing directory or
 * an overlong path (the previous directory is kept). */
QUORVANE_API quorvane_status_t quorvane_hybrid_set_debug_directory(quorvane_hybrid_session_t *session,
                                                                   const char *directory);

/* One named parameter, both as texts; -1 for an unknown name or a refused
 * value (with a message, except for values that are no number or boolean). */
QUORVANE_API quorvane_status_t quorvane_hybrid_set_param(quorvane_hybrid_session_t *session, const char *name,
                                                         const char *value);

QUORVANE_END_DECLS

#endif
