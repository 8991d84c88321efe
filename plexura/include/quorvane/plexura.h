#ifndef QUORVANE_PLEXURA_H
#define QUORVANE_PLEXURA_H

/* The CAD surface mesher: sessions created in a context and configured by
 * named parameters. Entry points return 0 on success, -1 on an invalid
 * argument or a refused value, -5 when memory ran out, or a status passed
 * through from a callback or from the CAD pre-processor. */

/* Threads: sessions may run on different threads at once, each in its own
 * context or in a shared one. Calls on one session: one thread at a time.
 * Each session enters its message callback one call at a time. Sessions
 * sharing one model need callbacks that may run on several threads at once
 * (quorvane_cad_set_thread_safety). */

#include "quorvane/cad.h"
#include "quorvane/context.h"
#include "quorvane/dcad.h"
#include "quorvane/element_generation_map.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "quorvane/status.h"

/* Size of the answer buffer of quorvane_plexura_get_param: every answer is
 * cut to one less and terminated. */
#define QUORVANE_PLEXURA_PARAM_BUFFER_SIZE 256

QUORVANE_BEGIN_DECLS

typedef struct quorvane_plexura_session_t_ quorvane_plexura_session_t;

/* A session in the context, or NULL. The context owns it: deleting the
 * context deletes the session too. */
QUORVANE_API quorvane_plexura_session_t *quorvane_plexura_session_new(quorvane_context_t *context);
/* Sends the end-of-session banner and frees the session; -1 and nothing done
 * for NULL. */
QUORVANE_API quorvane_status_t quorvane_plexura_session_delete(quorvane_plexura_session_t *session);
/* Banner level of the end-of-session text: 0 none, 1 short, 2 full. */
QUORVANE_API quorvane_status_t quorvane_plexura_session_set_banner(quorvane_plexura_session_t *session,
                                                                   int level);

/* A NULL callback takes the context's current one again. */
QUORVANE_API quorvane_status_t quorvane_plexura_set_message_callback(quorvane_plexura_session_t *session,
                                                                     quorvane_message_callback_t callback,
                                                                     void *user_data);
QUORVANE_API quorvane_status_t quorvane_plexura_set_interrupt_callback(quorvane_plexura_session_t *session,
                                                                       quorvane_interrupt_callback_t callback,
                                                                       void *user_data);

/* Sets a parameter by name; names the surface mesher does not know go to the
 * CAD pre-processor, whose status is returned. Sends no message. */
QUORVANE_API quorvane_status_t quorvane_plexura_set_param(quorvane_plexura_session_t *session,
                                                          const char *name, const char *value);
/* Writes a parameter's value as text into `value`, which must hold
 * QUORVANE_PLEXURA_PARAM_BUFFER_SIZE characters (see the generic buffer
 * below). The buffer holds an empty text when nothing is answered. */
QUORVANE_API quorvane_status_t quorvane_plexura_get_param(quorvane_plexura_session_t *session,
                                                          const char *name, char *value);

/* A zeroed buffer of QUORVANE_PLEXURA_PARAM_BUFFER_SIZE characters, or NULL
 * when memory runs out; release it with quorvane_plexura_free_generic_buffer
 * (NULL is ignored). */
QUORVANE_API char *quorvane_plexura_calloc_generic_buffer(quorvane_plexura_session_t *session);
QUORVANE_API void quorvane_plexura_free_generic_buffer(char *buffer);

/* ---- Inputs ------------------------------------------------------------
 * The session borrows every object handed to it: the application keeps
 * each alive until the session is deleted. A second CAD, discrete CAD or
 * mesh is refused with -1 and the first stays. */

/* A NULL CAD is accepted and leaves the slot empty. */
QUORVANE_API quorvane_status_t quorvane_plexura_set_cad(quorvane_plexura_session_t *session,
                                                        quorvane_cad_t *cad);
/* The discrete CAD and its CAD; -1 for NULL or when a CAD is already set. */
QUORVANE_API quorvane_status_t quorvane_plexura_set_dcad(quorvane_plexura_session_t *session,
                                                         quorvane_dcad_t *dcad);
/* A surface mesh to mesh instead of a CAD; the CAD pre-processor
 * (parameter use_dravik, on by default) builds the model from it. */
QUORVANE_API quorvane_status_t quorvane_plexura_set_mesh(quorvane_plexura_session_t *session,
                                                         quorvane_mesh_t *mesh);

/* The forms of the size functions of the map types the surface mesher
 * reads (create a map with one of them cast to quorvane_sizemap_fn). Each
 * returns 0 when its answer is valid; a failure or a size of 0 or less only
 * loses its effect. Types 7 and 9 take quorvane_sizemap_3d_fn. */
/* Type 1: isotropic size at a CAD point. */
typedef quorvane_status_t (*quorvane_plexura_iso_cad_point_fn)(int point_id, double *size, void *user_data);
/* Type 2: isotropic size at parameter t of a CAD edge. */
typedef quorvane_status_t (*quorvane_plexura_iso_cad_edge_fn)(int edge_id, double t, double *size,
                                                              void *user_data);
/* Type 3: isotropic size at (u,v) of a CAD face. */
typedef quorvane_status_t (*quorvane_plexura_iso_cad_face_fn)(int face_id, const double uv[2], double *size,
                                                              void *user_data);
/* Types 5 (CAD faces) and 6 (CAD edges or wires): geometric approximation
 * angle in degrees, chordal error, minimum and maximum sizes. */
typedef quorvane_status_t (*quorvane_plexura_geometric_spec_fn)(int id, double *angle, double *chordal_error,
                                                                double *min_size, double *max_size,
                                                                void *user_data);
/* Type 10: the number of points required on a CAD edge or wire. */
typedef quorvane_status_t (*quorvane_plexura_edge_points_fn)(int id, int *count, void *user_data);
/* Type 11: tangential and normal sizes along a CAD edge or wire. */
typedef quorvane_status_t (*quorvane_plexura_edge_aniso_size_fn)(int id, double *tangential, double *normal,
                                                                 void *user_data);
/* Type 12: geometric size at a CAD point (only `size` is read). */
typedef quorvane_status_t (*quorvane_plexura_point_geometric_size_fn)(int point_id, double *first,
                                                                      double *size, void *user_data);

/* The size functions on CAD faces, edges and points; a later call, or a
 * size map of the same type, replaces the function. */
QUORVANE_API quorvane_status_t quorvane_plexura_set_sizemap_iso_cad_face(
    quorvane_plexura_session_t *session, quorvane_plexura_iso_cad_face_fn function, void *user_data);
QUORVANE_API quorvane_status_t quorvane_plexura_set_sizemap_iso_cad_edge(
    quorvane_plexura_session_t *session, quorvane_plexura_iso_cad_edge_fn function, void *user_data);
QUORVANE_API quorvane_status_t quorvane_plexura_set_sizemap_iso_cad_point(
    quorvane_plexura_session_t *session, quorvane_plexura_iso_cad_point_fn function, void *user_data);
/* A size map of type 1 to 7 or 9 to 14; a later map of one type replaces
 * the earlier one. -1 for NULL and for other types. With a surface mesh
 * as input (quorvane_plexura_set_mesh), a map on that mesh (sizes at its
 * vertices, type 4, or by face tag, types 13 and 14 with tags "respect")
 * is restated on the CAD faces built from it; the restated map calls the
 * given map's function with its user data, so the map must outlive the
 * session's run. */
QUORVANE_API quorvane_status_t quorvane_plexura_set_sizemap(quorvane_plexura_session_t *session,
                                                            quorvane_sizemap_t *map);
/* A map of type 2 (by CAD face); -1 for other types. */
QUORVANE_API quorvane_status_t quorvane_plexura_set_element_generation_map(
    quorvane_plexura_session_t *session, quorvane_element_generation_map_t *map);

/* The same calls under their other names. */
QUORVANE_API quorvane_status_t quorvane_plexura_data_set_cad(quorvane_plexura_session_t *session,
                                                             quorvane_cad_t *cad);
QUORVANE_API quorvane_status_t quorvane_plexura_data_set_dcad(quorvane_plexura_session_t *session,
                                                              quorvane_dcad_t *dcad);
QUORVANE_API quorvane_status_t quorvane_plexura_data_set_sizemap(quorvane_plexura_session_t *session,
                                                                 quorvane_sizemap_t *map);
QUORVANE_API quorvane_status_t quorvane_plexura_data_set_sizemap_iso_cad_face(
    quorvane_plexura_session_t *session, quorvane_plexura_iso_cad_face_fn function, void *user_data);
QUORVANE_API quorvane_status_t quorvane_plexura_data_set_sizemap_iso_cad_edge(
    quorvane_plexura_session_t *session, quorvane_plexura_iso_cad_edge_fn function, void *user_data);
QUORVANE_API quorvane_status_t quorvane_plexura_data_set_sizemap_iso_cad_point(
    quorvane_plexura_session_t *session, quorvane_plexura_iso_cad_point_fn function, void *user_data);

/* ---- Meshing ------------------------------------------------------------ */

/* Meshes the input: 0 success, 1 success with warnings, -1 invalid input or
 * failure, -5 no memory, or a status passed through from a callback or the
 * CAD pre-processor. A run with the pre-processor uses it up: a second run
 * needs use_dravik off. */
QUORVANE_API quorvane_status_t quorvane_plexura_compute_mesh(quorvane_plexura_session_t *session);

/* ---- Result ------------------------------------------------------------- */

/* Lends the result mesh (NULL is written first); the session keeps owning
 * it. Lending again while lent hands out the same mesh. */
QUORVANE_API quorvane_status_t quorvane_plexura_get_mesh(quorvane_plexura_session_t *session,
                                                         quorvane_mesh_t **mesh);
/* Gives the lent mesh back; -1 when it is not lent. */
QUORVANE_API quorvane_status_t quorvane_plexura_regain_mesh(quorvane_plexura_session_t *session);
QUORVANE_API quorvane_status_t quorvane_plexura_data_get_mesh(quorvane_plexura_session_t *session,
                                                              quorvane_mesh_t **mesh);
QUORVANE_API quorvane_status_t quorvane_plexura_data_regain_mesh(quorvane_plexura_session_t *session);

/* Where result vertex `vertex` (from 1) lies on the application's CAD: the
 * number of its locations on CAD faces, edges, wires and vertices, and the
 * j-th (from 1) of each kind with the entity's id, its parameters and a
 * flag (1: exactly on the geometry). -1 before a run, for a NULL argument or
 * an index out of range. */
QUORVANE_API quorvane_status_t quorvane_plexura_get_vertex_location_on_face_count(
    quorvane_plexura_session_t *session, int vertex, int *count);
QUORVANE_API quorvane_status_t quorvane_plexura_get_vertex_location_on_edge_count(
    quorvane_plexura_session_t *session, int vertex, int *count);
QUORVANE_API quorvane_status_t quorvane_plexura_get_vertex_location_on_wire_count(
    quorvane_plexura_session_t *session, int vertex, int *count);
QUORVANE_API quorvane_status_t quorvane_plexura_get_vertex_location_on_vertex_count(
    quorvane_plexura_session_t *session, int vertex, int *count);
QUORVANE_API quorvane_status_t quorvane_plexura_get_vertex_location_on_face(
    quorvane_plexura_session_t *session, int vertex, int j, int *face_id, double uv[2], int *flag);
QUORVANE_API quorvane_status_t quorvane_plexura_get_vertex_location_on_edge(
    quorvane_plexura_session_t *session, int vertex, int j, int *edge_id, double *t, int *flag);
QUORVANE_API quorvane_status_t quorvane_plexura_get_vertex_location_on_wire(
    quorvane_plexura_session_t *session, int vertex, int j, int *wire_id, double *t, int *flag);
QUORVANE_API quorvane_status_t quorvane_plexura_get_vertex_location_on_vertex(
    quorvane_plexura_session_t *session, int vertex, int j, int *vertex_id, int *flag);

/* The elements and edges left with surface intersections: their number, and
 * the i-th (from 1) as a result triangle number (0 for a quadrangle) or a
 * result edge number. */
QUORVANE_API quorvane_status_t
quorvane_plexura_get_intersecting_face_count(quorvane_plexura_session_t *session, int *count);
QUORVANE_API quorvane_status_t
quorvane_plexura_get_intersecting_edge_count(quorvane_plexura_session_t *session, int *count);
QUORVANE_API quorvane_status_t quorvane_plexura_get_intersecting_face(quorvane_plexura_session_t *session,
                                                                      int i, int *id);
QUORVANE_API quorvane_status_t quorvane_plexura_get_intersecting_edge(quorvane_plexura_session_t *session,
                                                                      int i, int *id);

/* ---- Version ------------------------------------------------------------ */

QUORVANE_API int quorvane_plexura_get_version_major(void);
QUORVANE_API int quorvane_plexura_get_version_minor(void);
QUORVANE_API int quorvane_plexura_get_version_patch(void);
/* Static texts. */
QUORVANE_API const char *quorvane_plexura_get_version_string(void);
QUORVANE_API const char *quorvane_plexura_get_version_ident_string(void);

QUORVANE_END_DECLS

#endif
