#ifndef QUORVANE_LISSORA_H
#define QUORVANE_LISSORA_H

/* The surface optimiser's interface. Compute rebuilds the input surface
 * (its triangles and quadrangles) as a discrete CAD, ridges and corners
 * where faces meet at more than "ridge_angle" and along the input's required
 * or tagged edges, its required vertices kept, remeshes it with the surface
 * mesher under the size map (types 4 and 8 on the input's vertices, or each
 * vertex's mean incident edge length when none is set) and hands back the
 * new surface with the map carried onto its vertices. A closed input gives
 * a closed result oriented as the input, or a failure. Every call returns 0
 * on success unless stated. Vertices on no edge, triangle or quadrangle are
 * not part of a surface and are left out of the result. */

/* Threads: calls on one session: one thread at a time; set up the context
 * before its sessions run. The status of the last compute
 * (quorvane_lissora_get_EXE_status) is one value for the whole process:
 * with sessions computing on several threads it holds whichever finished
 * last, so read it only where one session computes at a time. */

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

/* Names and values as texts; non-zero for an unknown name, a value of the
 * wrong form or a value the optimiser cannot honour (each refusal says
 * why). With no "metric" the map's own kind stands; "iso" reads an
 * anisotropic map by its smallest size. "data_parameters" holds test knobs: "exe=N" makes compute fail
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

/* One field of the result, a value (a metric for "eigen_metric") a vertex,
 * as a .bb file: "quality" (worst aspect ratio of the vertex's triangles),
 * "eigen_metric" (the result map as metrics), "proximity" (distance to the
 * nearest triangle facing the vertex outside its ring), "Gaussian_curvatures"
 * (angle defect over a third of the ring's area), "face_coplanarity" (largest
 * angle in degrees between the normals of two triangles sharing an edge at
 * the vertex), "vertex_degree", "average_edge_length", "average_radius" (mean
 * radius of the circles through the vertex's edges tangent to the surface
 * there), "gradation_check" (largest size ratio along the vertex's edges) and
 * "map_check" (mean length of its edges in the map). */
QUORVANE_API quorvane_status_t quorvane_lissora_write_extra_data(quorvane_lissora_session_t *session,
                                                                 const char *kind, const char *file_name);

/* Status of the process's last compute: 0 after success, never 0 after a
 * failure (1000 no input, 2370 unusable surface, 3000 sizes needing more
 * than "max_memory", 4000 bad parameter or map, 5000 the surface mesher
 * failed (its message relayed), 7000 internal failure, 9000 interrupted, or
 * the knob's code). */
QUORVANE_API int quorvane_lissora_get_EXE_status(void);

/* Wall-clock seconds. */
QUORVANE_API double quorvane_lissora_get_double_realtime(void);

QUORVANE_END_DECLS

#endif
