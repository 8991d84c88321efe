#ifndef QUORVANE_LISSORA_H
#define QUORVANE_LISSORA_H

/* The surface optimiser's interface. This build carries a stand-in: it never
 * optimises. Its compute hands back the input surface unchanged, with the
 * input size map's values (or each vertex's mean incident edge length) as
 * the result map, and writes only the extra data that are plain
 * measurements of that surface. Every call returns 0 on success unless
 * stated. Vertices on no edge, triangle or quadrangle are not part of a
 * surface and are left out of the result; the others keep their order. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_lissora_session_t_ quorvane_lissora_session_t;

/* NULL for a NULL context or exhausted memory. */
QUORVANE_API quorvane_lissora_session_t *quorvane_lissora_session_new(quorvane_context_t *context);
QUORVANE_API void quorvane_lissora_session_delete(quorvane_lissora_session_t *session);

/* A NULL callback restores the context's. */
QUORVANE_API quorvane_status_t quorvane_lissora_set_message_callback(quorvane_lissora_session_t *session,
                                                                     quorvane_message_callback_t callback,
                                                                     void *user_data);
QUORVANE_API quorvane_status_t quorvane_lissora_set_interrupt_callback(quorvane_lissora_session_t *session,
                                                                       quorvane_interrupt_callback_t callback,
                                                                       void *user_data);

/* Names and values as texts; non-zero for an unknown name or a value of the
 * wrong form. "data_parameters" holds test knobs: "exe=N" makes compute fail
 * with EXE status N, "delay=S" waits S seconds in compute, polling the
 * interrupt callback. */
QUORVANE_API quorvane_status_t quorvane_lissora_set_param(quorvane_lissora_session_t *session, const char *name,
                                                          const char *value);

/* The caller keeps the mesh alive until compute is done. */
QUORVANE_API quorvane_status_t quorvane_lissora_set_surface_mesh(quorvane_lissora_session_t *session,
                                                                 quorvane_mesh_t *mesh);
/* NULL: none. Types 4 and 8 whose parent mesh has the surface's vertex
 * count; anything else is refused (non-zero). */
QUORVANE_API quorvane_status_t quorvane_lissora_set_sizemap(quorvane_lissora_session_t *session,
                                                            quorvane_sizemap_t *sizemap);

/* 0: a result exists. */
QUORVANE_API quorvane_status_t quorvane_lissora_compute(quorvane_lissora_session_t *session);

/* The result surface and its map (type 4 or 8), objects of the session's
 * context: the caller may delete them (before or after the session). */
QUORVANE_API quorvane_status_t quorvane_lissora_get_mesh(quorvane_lissora_session_t *session,
                                                         quorvane_mesh_t **mesh);
QUORVANE_API quorvane_status_t quorvane_lissora_get_sizemap(quorvane_lissora_session_t *session,
                                                            quorvane_sizemap_t **sizemap);

/* One field of the result as a .bb file: "quality", "vertex_degree",
 * "average_edge_length" and "eigen_metric"; the other kinds are not
 * computed by this build and fail with a message. */
QUORVANE_API quorvane_status_t quorvane_lissora_write_extra_data(quorvane_lissora_session_t *session,
                                                                 const char *kind, const char *file_name);

/* Status of the process's last compute: 0 after success, never 0 after a
 * failure (1000 no input, 2370 unusable surface, 4000 bad parameter or map,
 * 7000 internal failure, 9000 interrupted, or the knob's code). */
QUORVANE_API int quorvane_lissora_get_EXE_status(void);

/* Wall-clock seconds. */
QUORVANE_API double quorvane_lissora_get_double_realtime(void);

QUORVANE_END_DECLS

#endif
