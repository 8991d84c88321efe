#ifndef QUORVANE_CLEANER_H
#define QUORVANE_CLEANER_H

/* libqv-cleaner: the surface cleaner. A session in a context takes one
 * surface mesh, checks it (quorvane_cleaner_check: 0 when no defect is
 * left, 1 when defects were found) or repairs it (quorvane_cleaner_fix),
 * and hands out the result with its defect lists. Every index is 1-based;
 * statuses are 0 (success), -1 (error) and -5 (no memory). */

/* What a repair leaves: quorvane_cleaner_fix answers 0 once its run went
 * through, whether defects are left or not (1: the run stopped early), and
 * the defect lists after it are empty. A check run on the same session
 * afterwards checks the repaired surface: its status and lists say what is
 * left. */

/* Threads: sessions may run on different threads at once, each in its own
 * context or in a shared one; remeshing a patch takes one process-wide lock,
 * so patches of different sessions are remeshed one at a time. Calls on one
 * session: one thread at a time. Each session enters its message callback one
 * call at a time. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_cleaner_session_s quorvane_cleaner_session_t;

QUORVANE_API quorvane_cleaner_session_t *quorvane_cleaner_session_new(quorvane_context_t *context);
QUORVANE_API void quorvane_cleaner_session_delete(quorvane_cleaner_session_t *session);
QUORVANE_API quorvane_status_t quorvane_cleaner_session_set_banner(quorvane_cleaner_session_t *session, int level);
QUORVANE_API quorvane_status_t quorvane_cleaner_set_message_callback(quorvane_cleaner_session_t *session,
                                                                     quorvane_message_callback_t callback,
                                                                     void *user_data);
/* A check or fix asks the interrupt callback as each of its stages starts
 * (the steps themselves do not poll it); told to stop, the run returns
 * early with 1 and says "the run was interrupted", and
 * quorvane_cleaner_get_mesh refuses (-1) until a later run ends whole. */
QUORVANE_API quorvane_status_t quorvane_cleaner_set_interrupt_callback(quorvane_cleaner_session_t *session,
                                                                       quorvane_interrupt_callback_t callback,
                                                                       void *user_data);
/* Parameters by name and text value, e.g. ("resolution_length", "0.01r"). */
QUORVANE_API quorvane_status_t quorvane_cleaner_set_param(quorvane_cleaner_session_t *session, const char *name,
                                                          const char *value);
/* The surface to clean, read whole by this call: the mesh may be deleted after it. */
QUORVANE_API quorvane_status_t quorvane_cleaner_set_surface_mesh(quorvane_cleaner_session_t *session,
                                                                 quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_cleaner_check(quorvane_cleaner_session_t *session);
QUORVANE_API quorvane_status_t quorvane_cleaner_fix(quorvane_cleaner_session_t *session);

/* The result, owned by the session until it is given back. */
QUORVANE_API quorvane_status_t quorvane_cleaner_get_mesh(quorvane_cleaner_session_t *session, quorvane_mesh_t **mesh);
QUORVANE_API quorvane_status_t quorvane_cleaner_regain_mesh(quorvane_cleaner_session_t *session);

/* Defect lists of the last run when it was a check (every count is 0
 * after a fix), read once quorvane_cleaner_get_mesh has handed out its
 * mesh: counts, then entries 1..count (output triangle numbers, or records
 * of 4 and 5 integers). */
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_SmallTri_count(quorvane_cleaner_session_t *session, int *n);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_BadShape_count(quorvane_cleaner_session_t *session, int *n);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_Overlap_count(quorvane_cleaner_session_t *session, int *n);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_FreeEdge_count(quorvane_cleaner_session_t *session, int *n);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_Inter_count(quorvane_cleaner_session_t *session, int *n);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_NearTri_count(quorvane_cleaner_session_t *session, int *n);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_PointFixable_count(quorvane_cleaner_session_t *session,
                                                                            int *n);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_Inter_1d_count(quorvane_cleaner_session_t *session, int *n);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_SmallTri(quorvane_cleaner_session_t *session, int i, int *t);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_BadShape(quorvane_cleaner_session_t *session, int i, int *t);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_Overlap(quorvane_cleaner_session_t *session, int i, int *t);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_FreeEdge(quorvane_cleaner_session_t *session, int i, int *t);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_Inter(quorvane_cleaner_session_t *session, int i, int *t);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_NearTri(quorvane_cleaner_session_t *session, int i, int *t);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_PointFixable_array(quorvane_cleaner_session_t *session, int i,
                                                                            int values[4]);
QUORVANE_API quorvane_status_t quorvane_cleaner_mesh_get_Inter_1d_array(quorvane_cleaner_session_t *session, int i,
                                                                        int values[5]);

/* User CPU time of the process, and a wall clock (seconds from a shifted origin). */
QUORVANE_API double quorvane_cleaner_get_double_cputime(void);
QUORVANE_API double quorvane_cleaner_get_double_realtime(void);

QUORVANE_END_DECLS

#endif
