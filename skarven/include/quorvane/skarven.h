#ifndef QUORVANE_SKARVEN_H
#define QUORVANE_SKARVEN_H

/* The parallel tetrahedral mesher: a closed surface mesh is cut into
 * subdomains, each meshed by its own kernel, and numbered back into one
 * global mesh. Built as libqv-skarven (threads) and libqv-skarven_mpi
 * (message passing), with the same functions. Entry points return 0 on
 * success and -1 on a NULL session, a NULL required pointer or a refused
 * value; nothing is written on -1 unless said. */

/* Threads: sessions may run on different threads at once, each in its own
 * context or in a shared one. Calls on one session: one thread at a time.
 * The threads build meshes subdomains on workers: the message and interrupt
 * callbacks may then run off the caller's thread, each one call at a time
 * per session. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_skarven_session_t_ quorvane_skarven_session_t;

/* A session in the context, or NULL. Deleting the context deletes a
 * session the caller did not delete. */
QUORVANE_API quorvane_skarven_session_t *quorvane_skarven_session_new(quorvane_context_t *context);
/* Sends the closing banner and frees the session and its results; NULL is
 * a no-op. */
QUORVANE_API quorvane_status_t quorvane_skarven_session_delete(quorvane_skarven_session_t *session);

/* The closed surface to fill; borrowed, never freed by the session. */
QUORVANE_API quorvane_status_t quorvane_skarven_set_input_mesh(quorvane_skarven_session_t *session,
                                                              quorvane_mesh_t *mesh);
/* One of the mesher's parameters by name, its value as text. */
QUORVANE_API quorvane_status_t quorvane_skarven_set_param(quorvane_skarven_session_t *session, const char *name,
                                                         const char *value);
/* A size map of type QUORVANE_SIZEMAP_TYPE_ISO_3D or _ANISO_3D; NULL
 * clears both. */
QUORVANE_API quorvane_status_t quorvane_skarven_set_sizemap(quorvane_skarven_session_t *session,
                                                           quorvane_sizemap_t *sizemap);
/* A NULL callback takes the context's current one again. Workers poll it as
   they go: it may be called from any of them, but never by two at once. */
QUORVANE_API quorvane_status_t quorvane_skarven_set_interrupt_callback(quorvane_skarven_session_t *session,
                                                                      quorvane_interrupt_callback_t callback,
                                                                      void *user_data);
/* Workers send messages as they go: the callback may be called from any of
   them, but never by two at once. */
QUORVANE_API quorvane_status_t quorvane_skarven_set_message_callback(quorvane_skarven_session_t *session,
                                                                    quorvane_message_callback_t callback,
                                                                    void *user_data);

/* Runs the mesh generation: 0 success, 1 passed on from the run, -1 any
 * other failure. */
QUORVANE_API quorvane_status_t quorvane_skarven_mesh(quorvane_skarven_session_t *session);

/* The merged volume mesh (NULL when none was built); the session keeps it. */
QUORVANE_API quorvane_status_t quorvane_skarven_get_mesh(quorvane_skarven_session_t *session,
                                                        quorvane_mesh_t **mesh);
QUORVANE_API quorvane_status_t quorvane_skarven_regain_mesh(quorvane_skarven_session_t *session,
                                                           quorvane_mesh_t *mesh);

/* Result slots, numbered from 1, one per subdomain meshed. The threads
 * build discards them by default ("discard_subdomains" yes: the count is 0
 * after a run, the merged mesh being the result); set it to "no" to keep
 * them. A slot outside 1..count writes 0 (or NULL) and gives -1. */
QUORVANE_API quorvane_status_t quorvane_skarven_get_subdomain_count(quorvane_skarven_session_t *session,
                                                                   int *count);
QUORVANE_API quorvane_status_t quorvane_skarven_get_subdomain_index(quorvane_skarven_session_t *session, int slot,
                                                                   int *index);
QUORVANE_API quorvane_status_t quorvane_skarven_get_subdomain_mesh(quorvane_skarven_session_t *session, int slot,
                                                                  quorvane_mesh_t **mesh);
QUORVANE_API quorvane_status_t quorvane_skarven_regain_subdomain_mesh(quorvane_skarven_session_t *session,
                                                                     int slot, quorvane_mesh_t *mesh);
/* The global number of local entity j (1..count) of a slot; j outside
 * 1..count gives -1 and writes nothing. */
QUORVANE_API quorvane_status_t quorvane_skarven_get_subdomain_vertices_global_index_count(
    quorvane_skarven_session_t *session, int slot, int *count);
QUORVANE_API quorvane_status_t quorvane_skarven_get_subdomain_vertices_global_index(
    quorvane_skarven_session_t *session, int slot, int j, int *global);
QUORVANE_API quorvane_status_t quorvane_skarven_get_subdomain_edges_global_index_count(
    quorvane_skarven_session_t *session, int slot, int *count);
QUORVANE_API quorvane_status_t quorvane_skarven_get_subdomain_edges_global_index(
    quorvane_skarven_session_t *session, int slot, int j, int *global);
QUORVANE_API quorvane_status_t quorvane_skarven_get_subdomain_triangles_global_index_count(
    quorvane_skarven_session_t *session, int slot, int *count);
QUORVANE_API quorvane_status_t quorvane_skarven_get_subdomain_triangles_global_index(
    quorvane_skarven_session_t *session, int slot, int j, int *global);
QUORVANE_API quorvane_status_t quorvane_skarven_get_subdomain_tetrahedra_global_index_count(
    quorvane_skarven_session_t *session, int slot, int *count);
QUORVANE_API quorvane_status_t quorvane_skarven_get_subdomain_tetrahedra_global_index(
    quorvane_skarven_session_t *session, int slot, int j, int *global);

QUORVANE_API int quorvane_skarven_get_version_major(void);
QUORVANE_API int quorvane_skarven_get_version_minor(void);
QUORVANE_API int quorvane_skarven_get_version_patch(void);
QUORVANE_API const char *quorvane_skarven_get_version_string(void);
QUORVANE_API const char *quorvane_skarven_get_version_ident_string(void);

QUORVANE_END_DECLS

#endif
