#ifndef QUORVANE_ADAPT_H
#define QUORVANE_ADAPT_H

/* The adaptation library: remeshes a surface or volume mesh to a size map.
 * An application creates a session on a context, gives it one input mesh
 * and one size map, sets parameters by name, runs the adaptation and takes
 * the adapted mesh and size map, which it gives back before deleting the
 * session. Every call returns 0 on success and -1 for a NULL session or
 * argument unless stated. The surface step remeshes the surface to the
 * size map with the surface optimiser (quorvane/lissora.h), so the adapted
 * surface has its own vertices and triangles. */

/* Threads: sessions may run on different threads at once, each in a
 * context of its own; the surface step of every session of the
 * process takes one process-wide lock, so those steps run one at a time.
 * Calls on one session: one thread at a time. Each session enters its
 * message callback one call at a time. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_adapt_session_t_ quorvane_adapt_session_t;

QUORVANE_API int quorvane_adapt_get_version_major(void);
QUORVANE_API int quorvane_adapt_get_version_minor(void);
QUORVANE_API int quorvane_adapt_get_version_patch(void);
QUORVANE_API const char *quorvane_adapt_get_version_string(void);
QUORVANE_API const char *quorvane_adapt_get_version_ident_string(void);

/* NULL for a NULL context, exhausted memory or a failing creation step (its
 * status is then reported to the context's message callback). The session
 * is attached to the context, which releases it if it outlives it. */
QUORVANE_API quorvane_adapt_session_t *quorvane_adapt_session_new(quorvane_context_t *context);
/* NULL is a no-op. */
QUORVANE_API void quorvane_adapt_session_delete(quorvane_adapt_session_t *session);

/* Level 0, 1 or 2. */
QUORVANE_API quorvane_status_t quorvane_adapt_session_set_banner(quorvane_adapt_session_t *session, int level);
QUORVANE_API quorvane_status_t quorvane_adapt_session_get_banner(quorvane_adapt_session_t *session, int *level);

/* A NULL callback restores the context's callback and its user data. */
QUORVANE_API quorvane_status_t quorvane_adapt_set_interrupt_callback(quorvane_adapt_session_t *session,
                                                                     quorvane_interrupt_callback_t callback,
                                                                     void *user_data);
QUORVANE_API quorvane_status_t quorvane_adapt_set_message_callback(quorvane_adapt_session_t *session,
                                                                   quorvane_message_callback_t callback,
                                                                   void *user_data);

/* Borrowed: the caller keeps them alive until the session is deleted. -1
 * when already set, while a result is handed out or once a run has checked
 * the parameters. */
QUORVANE_API quorvane_status_t quorvane_adapt_set_surface_mesh(quorvane_adapt_session_t *session,
                                                               quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_adapt_set_sizemap(quorvane_adapt_session_t *session,
                                                          quorvane_sizemap_t *sizemap);

/* One of: debug, dump, verbose, in, max_memory, components, adaptation,
 * max_number_of_points_per_sizemap, allow_background_vertex_use,
 * file_io_time. -1 with a message and a status for an unknown name or a
 * refused value; -1 without a message once frozen (only file_io_time stays
 * settable). */
QUORVANE_API quorvane_status_t quorvane_adapt_set_param(quorvane_adapt_session_t *session, const char *name,
                                                        const char *value);

/* Runs the steps chosen by "adaptation": "volume" meshes the input's volume
 * to the size map, "surface" hands the surface to the surface optimiser,
 * "both" (the default) does the surface and then the volume. 0 on success;
 * -1 for a refused start (no input, a result handed out) or an unusable size
 * map (class 43); -5 when memory runs out; otherwise the failing step's
 * status. Every failure after the start records its status. */
QUORVANE_API quorvane_status_t quorvane_adapt_compute(quorvane_adapt_session_t *session);

/* Hands out the adapted mesh (NULL before a successful run); every non-NULL
 * hand-out must be given back with regain before the session is deleted,
 * and the mesh is deleted with the last regain. */
QUORVANE_API quorvane_status_t quorvane_adapt_get_mesh(quorvane_adapt_session_t *session, quorvane_mesh_t **mesh);
/* -1 also while there is no adapted mesh; the map may be NULL. */
QUORVANE_API quorvane_status_t quorvane_adapt_get_sizemap(quorvane_adapt_session_t *session,
                                                          quorvane_sizemap_t **sizemap);
QUORVANE_API quorvane_status_t quorvane_adapt_regain_mesh(quorvane_adapt_session_t *session, quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_adapt_regain_sizemap(quorvane_adapt_session_t *session,
                                                             quorvane_sizemap_t *sizemap);

/* The background tetrahedron adapted vertex i (1-based) was located in,
 * after a volume step on a mesh-vertex map (type 4 or 8); -1 otherwise. */
QUORVANE_API quorvane_status_t quorvane_adapt_get_vertex_seed(quorvane_adapt_session_t *session, int i, int *seed);

/* The class of the last recorded failure, 0 when none; -1 for NULL. */
QUORVANE_API int quorvane_adapt_get_EXE_status(quorvane_adapt_session_t *session);

/* Wall-clock seconds, counted from 2013-01-01 00:00 (UTC+1); 0 when the
 * clock cannot be read. */
QUORVANE_API double quorvane_adapt_get_double_realtime(void);

QUORVANE_END_DECLS

#endif
