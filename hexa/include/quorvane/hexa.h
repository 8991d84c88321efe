#ifndef QUORVANE_HEXA_H
#define QUORVANE_HEXA_H

/* The hexahedral mesher: octree-based hexahedra inside a closed surface
 * mesh. Entry points return 0 on success and -1 on failure (a null session
 * included); what failed is said by a message of the session's callback
 * (sender "HEXA", codes in the band -4000000; progress has the code 4009001
 * and the sender "QV-HEXA"). */

/* Threads: sessions may run on different threads at once, each in its own
 * context or in a shared one. Calls on one session: one thread at a time.
 * Progress may be sent from a thread of the run: the message callback may
 * run off the caller's thread, one call at a time per session; the interrupt
 * callback is asked by the run, between stages. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_hexa_session_t_ quorvane_hexa_session_t;

QUORVANE_API int quorvane_hexa_get_version_major(void);
QUORVANE_API int quorvane_hexa_get_version_minor(void);
QUORVANE_API int quorvane_hexa_get_version_patch(void);
/* Static texts: never release or change them. */
QUORVANE_API const char *quorvane_hexa_get_version_string(void);
QUORVANE_API const char *quorvane_hexa_get_version_ident_string(void);

/* A session in the context (attached to it; deleting the context deletes
 * the session without its end banner). NULL for a NULL context or when
 * memory runs out. */
QUORVANE_API quorvane_hexa_session_t *quorvane_hexa_session_new(quorvane_context_t *context);
QUORVANE_API void quorvane_hexa_session_delete(quorvane_hexa_session_t *session);
/* Banner level of the end banner (0 or less: an empty text). */
QUORVANE_API quorvane_status_t quorvane_hexa_session_set_banner(quorvane_hexa_session_t *session, int level);

/* Inputs are borrowed, never copied: keep them alive while the session may
 * read them. The surface and the background mesh can be set once each; the
 * size map (type 4, one size per vertex of its mesh) can be replaced. */
QUORVANE_API quorvane_status_t quorvane_hexa_set_surface_mesh(quorvane_hexa_session_t *session,
                                                              quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_hexa_set_background_mesh(quorvane_hexa_session_t *session,
                                                                 quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_hexa_set_sizemap(quorvane_hexa_session_t *session,
                                                         quorvane_sizemap_t *sizemap);

/* A NULL callback restores the context's. A run asks the interrupt
 * callback before each of its stages (the stages themselves do not poll
 * it); asked to stop, it ends with -1, the message -4005007 and no mesh. */
QUORVANE_API quorvane_status_t quorvane_hexa_set_interrupt_callback(quorvane_hexa_session_t *session,
                                                                    quorvane_interrupt_callback_t callback,
                                                                    void *user_data);
QUORVANE_API quorvane_status_t quorvane_hexa_set_message_callback(quorvane_hexa_session_t *session,
                                                                  quorvane_message_callback_t callback,
                                                                  void *user_data);
QUORVANE_API quorvane_status_t quorvane_hexa_regain_mesh(quorvane_hexa_session_t *session, quorvane_mesh_t *mesh);

/* -1 on failure, after a message: among others an open surface (-4002230,
 * unless fill_holes is on), a triangle with two corners at one place
 * (-4005223) and an octree that cannot fit in memory (-4004300, naming the
 * parameter). Coordinates of any size are meshed (the run works at a power
 * of two of them); a mesh with a vertex at no finite place is never handed
 * out (-4005009). */
QUORVANE_API quorvane_status_t quorvane_hexa_compute_mesh(quorvane_hexa_session_t *session);
/* compute_mesh with triangle_only "0". */
QUORVANE_API quorvane_status_t quorvane_hexa_compute_volume_mesh(quorvane_hexa_session_t *session);
/* compute_mesh with triangle_only "1" and subdomains_mode "3". */
QUORVANE_API quorvane_status_t quorvane_hexa_recover_triangulated_surface(quorvane_hexa_session_t *session);

/* A parameter by exact name. Unknown names: -1 with message -4004000;
 * values that do not read or are out of range, and words out of the
 * parameter's list: -1 with message -4004300, the parameter unchanged. */
QUORVANE_API quorvane_status_t quorvane_hexa_set_param(quorvane_hexa_session_t *session, const char *name,
                                                       const char *value);

/* One boundary-layer group (at most 100) over n surface ids (at most 1000
 * in all groups): 0 to 100 layers, a first height above 0 and a
 * progression above 0 and at most 10; other values: -1 with message
 * -4004300, no group added. */
QUORVANE_API quorvane_status_t quorvane_hexa_set_boundary_layers_parameters(quorvane_hexa_session_t *session,
                                                                            const int *surface_ids, int n,
                                                                            int direction, int layer_count,
                                                                            double first_height,
                                                                            double progression);
/* The same for one id; needs boundary_layer_size_mode "local". */
QUORVANE_API quorvane_status_t quorvane_hexa_set_boundary_layer_parameters_on_tag(
    quorvane_hexa_session_t *session, int surface_id, int direction, int layer_count, double first_height,
    double progression);
/* Surfaces the boundary layers may imprint (at most 1000 in all). */
QUORVANE_API quorvane_status_t quorvane_hexa_set_imprinted_surface_ids(quorvane_hexa_session_t *session,
                                                                       const int *ids, int n);
/* Cut layers between lower and upper along the axis, elements of the given
 * width across and height along it; built only with
 * add_anisotropic_inner_layers "yes". */
QUORVANE_API quorvane_status_t quorvane_hexa_set_anisotropic_layer_sizes_alongX(quorvane_hexa_session_t *session,
                                                                               double lower, double upper,
                                                                               double width, double height);
QUORVANE_API quorvane_status_t quorvane_hexa_set_anisotropic_layer_sizes_alongY(quorvane_hexa_session_t *session,
                                                                               double lower, double upper,
                                                                               double width, double height);
QUORVANE_API quorvane_status_t quorvane_hexa_set_anisotropic_layer_sizes_alongZ(quorvane_hexa_session_t *session,
                                                                               double lower, double upper,
                                                                               double width, double height);
/* A new table of n seeds (all zero), then seed i (1..n) as three
 * integers: triangle, orientation, tag. */
QUORVANE_API quorvane_status_t quorvane_hexa_set_subdomain_from_triangle_count(quorvane_hexa_session_t *session,
                                                                               int n);
QUORVANE_API quorvane_status_t quorvane_hexa_set_subdomain_from_triangle_seed(quorvane_hexa_session_t *session,
                                                                              int i, int triangle,
                                                                              int orientation, int tag);

/* The result of the last successful compute as a core mesh of the
 * session's context: vertices, ridge edges (all with the ridge property),
 * boundary and interface quadrangles tagged by the input faces' references,
 * hexahedra tagged by subdomain, corner vertices, and the input's subdomain
 * descriptions with quadrangle seeds. The same mesh every call; its getters
 * read the session's current result. -1 before any successful compute. Once
 * the session is deleted its counts read 0 and its other getters -1. */
QUORVANE_API quorvane_status_t quorvane_hexa_get_mesh(quorvane_hexa_session_t *session, quorvane_mesh_t **mesh);
/* Hexahedra too coarse for the geometry near them (check_coarse_hexahedra
 * "yes"; -1 otherwise). The list needs room for the count. */
QUORVANE_API quorvane_status_t quorvane_hexa_get_coarse_hexahedron_count(quorvane_hexa_session_t *session, int *n);
QUORVANE_API quorvane_status_t quorvane_hexa_get_coarse_hexahedron_list(quorvane_hexa_session_t *session, int *list);
/* Surface mapping (compute_mapping_surface_info "yes"; otherwise -1, with
 * the message -4004300 except for the first count). Quadrilateral table:
 * one entry per input vertex, the boundary quadrangle it lies on with its
 * parameters u, v (and 0). Triangle table: one entry per boundary vertex,
 * the input triangle it lies on with its area coordinates. Element 0: none
 * found. i is 1-based. */
QUORVANE_API quorvane_status_t quorvane_hexa_get_vertices_on_geometric_quadrilaterals_count(
    quorvane_hexa_session_t *session, int *n);
QUORVANE_API quorvane_status_t quorvane_hexa_get_vertices_on_geometric_quadrilaterals_info(
    quorvane_hexa_session_t *session, int i, int *vertex, int *element, double coordinates[3], double *distance);
QUORVANE_API quorvane_status_t quorvane_hexa_get_vertices_on_geometric_triangles_count(
    quorvane_hexa_session_t *session, int *n);
QUORVANE_API quorvane_status_t quorvane_hexa_get_vertices_on_geometric_triangles_info(
    quorvane_hexa_session_t *session, int i, int *vertex, int *element, double coordinates[3], double *distance);
/* The caller's own input and output work in the reports: the first call
 * starts the I/O clock, the next stops it; a file's size added to the I/O
 * bytes (nothing for a file that cannot be opened). */
QUORVANE_API void quorvane_hexa_io_tictac(quorvane_hexa_session_t *session);
QUORVANE_API void quorvane_hexa_io_count_bytes(quorvane_hexa_session_t *session, const char *path);

QUORVANE_END_DECLS

#endif
