#ifndef QUORVANE_CAD_H
#define QUORVANE_CAD_H

/* The CAD model: faces evaluated through the application's surface
 * callback, edges drawn as curves in a face's parameters (with optional 3-D
 * curves), free wires, vertices, points inside faces and polygonal faces.
 *
 * Ownership words used below:
 *   _clone     takes one more reference on the same entity;
 *   _new_copy  makes a new entity of no model or face;
 *   _delete    releases one reference;
 *   _attach    hands an entity of no model or face to one, which owns it.
 * A handle on a face, edge or wire of a model is a reference on the model:
 * such entities live exactly as long as the model. A model whose entities
 * were never deleted is freed with its context. */

/* Threads: a model takes no lock. Build it on one thread, before the
 * sessions that read it run. Several sessions may read one model at once
 * only when its callbacks may run on several threads at once; declare that
 * with quorvane_cad_set_thread_safety, and only when true. Sampling a wire
 * writes it (see below). */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/status.h"
#include "quorvane/tag_system.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_cad_t_ quorvane_cad_t;
typedef struct quorvane_cad_face_t_ quorvane_cad_face_t;
typedef struct quorvane_cad_edge_t_ quorvane_cad_edge_t;
typedef struct quorvane_cad_point_t_ quorvane_cad_point_t;
typedef struct quorvane_cad_wire_t_ quorvane_cad_wire_t;
typedef struct quorvane_cad_vertex_t_ quorvane_cad_vertex_t;
typedef struct quorvane_cad_polygonal_face_t_ quorvane_cad_polygonal_face_t;

/* Callbacks return 0 on success; any other status is passed back unchanged.
 * A NULL output pointer means that output is not requested. */

/* Point of a surface at uv and its first and second derivatives. */
typedef quorvane_status_t (*quorvane_cad_surf_fn)(const double uv[2], double xyz[3], double xyz_u[3],
                                                  double xyz_v[3], double xyz_uu[3], double xyz_uv[3],
                                                  double xyz_vv[3], void *user_data);
/* Point of an edge curve at t in its face's parameter plane, and derivatives. */
typedef quorvane_status_t (*quorvane_cad_curv_fn)(double t, double uv[2], double uv_t[2], double uv_tt[2],
                                                  void *user_data);
/* 3-D point of an edge at t. */
typedef quorvane_status_t (*quorvane_cad_curve3d_fn)(double t, double xyz[3], void *user_data);
/* 3-D point of a wire at t, and derivatives. */
typedef quorvane_status_t (*quorvane_cad_wire_curv_fn)(double t, double xyz[3], double xyz_t[3],
                                                       double xyz_tt[3], void *user_data);
/* Maps a point of the first geometry of a periodicity onto the second. */
typedef quorvane_status_t (*quorvane_cad_periodicity_transformation_fn)(const double xyz[3], double image[3],
                                                                        void *user_data);
/* User data for a copy of the face, edge or wire that carries user_data; NULL for
 * non-NULL user_data means the data could not be copied, and the copy fails. */
typedef void *(*quorvane_cad_clone_fn)(void *user_data);
/* Called with a face's, edge's or wire's user data when it is freed. */
typedef void (*quorvane_cad_delete_fn)(void *user_data);

/* ---- Model ------------------------------------------------------------ */

QUORVANE_API quorvane_cad_t *quorvane_cad_new(quorvane_context_t *context);
QUORVANE_API void quorvane_cad_delete(quorvane_cad_t *cad);
QUORVANE_API quorvane_status_t quorvane_cad_get_context(quorvane_cad_t *cad, quorvane_context_t **context);

/* Entities are numbered from 1 in order of creation or attachment. */
QUORVANE_API quorvane_status_t quorvane_cad_get_face_count(quorvane_cad_t *cad, int *count);
QUORVANE_API quorvane_status_t quorvane_cad_get_face(quorvane_cad_t *cad, int index, quorvane_cad_face_t **face);
QUORVANE_API quorvane_status_t quorvane_cad_get_wire_count(quorvane_cad_t *cad, int *count);
QUORVANE_API quorvane_status_t quorvane_cad_get_wire(quorvane_cad_t *cad, int index, quorvane_cad_wire_t **wire);
QUORVANE_API quorvane_status_t quorvane_cad_get_polygonal_face_count(quorvane_cad_t *cad, int *count);
QUORVANE_API quorvane_status_t quorvane_cad_get_polygonal_face(quorvane_cad_t *cad, int index,
                                                               quorvane_cad_polygonal_face_t **face);

/* Declares whether the evaluation callbacks may run on several threads. */
QUORVANE_API quorvane_status_t quorvane_cad_set_thread_safety(quorvane_cad_t *cad, int thread_safe);
QUORVANE_API quorvane_status_t quorvane_cad_get_thread_safety(quorvane_cad_t *cad, int *thread_safe);

/* 1 once a vertex, edge (or wire) or face tag has been set in the model. */
QUORVANE_API quorvane_status_t quorvane_cad_get_use_vtag(quorvane_cad_t *cad, int *used);
QUORVANE_API quorvane_status_t quorvane_cad_get_use_etag(quorvane_cad_t *cad, int *used);
QUORVANE_API quorvane_status_t quorvane_cad_get_use_ftag(quorvane_cad_t *cad, int *used);

/* The model takes ownership of the tag system (a replaced one is deleted). */
QUORVANE_API quorvane_status_t quorvane_cad_set_tag_system(quorvane_cad_t *cad, quorvane_tag_system_t *tag_system);
QUORVANE_API quorvane_status_t quorvane_cad_get_tag_system(quorvane_cad_t *cad, quorvane_tag_system_t **tag_system);
/* Without a tag system every tag is its own single base tag and there is no
 * composite tag. */
QUORVANE_API quorvane_status_t quorvane_cad_get_composite_tag_definition(quorvane_cad_t *cad, int tag, int *count,
                                                                         int *base_tags);
QUORVANE_API quorvane_status_t quorvane_cad_get_composite_tag_list(quorvane_cad_t *cad, int *count, int *tags);

/* A zeroed buffer large enough for any id list the model hands out. */
QUORVANE_API void *quorvane_cad_calloc_generic_buffer(quorvane_cad_t *cad);
QUORVANE_API void quorvane_cad_free_generic_buffer(void *buffer);

/* Objects destroyed with the model (most recently attached first), before
 * any of its entities is freed. */
QUORVANE_API quorvane_status_t quorvane_cad_attach_object(quorvane_cad_t *cad, void *object,
                                                          quorvane_destructor_t destructor);
QUORVANE_API quorvane_status_t quorvane_cad_merge_edges(quorvane_cad_t *cad);

/* ---- Faces ------------------------------------------------------------ */

QUORVANE_API quorvane_cad_face_t *quorvane_cad_face_new(quorvane_cad_t *cad, int id, quorvane_cad_surf_fn surf,
                                                        void *user_data);
/* A face whose parameter plane is the source's mapped by
 * (u, v) -> (scale[0] u + shift[0], scale[1] v + shift[1]). The new face
 * takes over one reference on the source from the caller. */
QUORVANE_API quorvane_cad_face_t *quorvane_cad_face_new_pafftrans(quorvane_cad_t *cad, quorvane_cad_face_t *source,
                                                                  int id, const double scale[2],
                                                                  const double shift[2], int reserved,
                                                                  int clone_points);
QUORVANE_API quorvane_cad_face_t *quorvane_cad_face_new_copy(quorvane_cad_face_t *face);
QUORVANE_API quorvane_status_t quorvane_cad_face_attach(quorvane_cad_face_t *face, quorvane_cad_t *cad);
QUORVANE_API quorvane_cad_face_t *quorvane_cad_face_clone(quorvane_cad_face_t *face);
QUORVANE_API void quorvane_cad_face_delete(quorvane_cad_face_t *face);

QUORVANE_API quorvane_status_t quorvane_cad_face_set_id(quorvane_cad_face_t *face, int id);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_id(quorvane_cad_face_t *face, int *id);
QUORVANE_API quorvane_status_t quorvane_cad_face_set_tag(quorvane_cad_face_t *face, int tag);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_tag(quorvane_cad_face_t *face, int *tag);
QUORVANE_API quorvane_status_t quorvane_cad_face_set_uid(quorvane_cad_face_t *face, int uid);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_uid(quorvane_cad_face_t *face, int *uid);
QUORVANE_API quorvane_status_t quorvane_cad_face_set_orientation(quorvane_cad_face_t *face, int orientation);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_orientation(quorvane_cad_face_t *face, int *orientation);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_cad(quorvane_cad_face_t *face, quorvane_cad_t **cad);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_surf(quorvane_cad_face_t *face, quorvane_cad_surf_fn *surf,
                                                          void **user_data);
QUORVANE_API quorvane_status_t quorvane_cad_face_set_clone_function(quorvane_cad_face_t *face,
                                                                    quorvane_cad_clone_fn clone);
QUORVANE_API quorvane_status_t quorvane_cad_face_set_delete_function(quorvane_cad_face_t *face,
                                                                     quorvane_cad_delete_fn del);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_edge_count(quorvane_cad_face_t *face, int *count);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_edge(quorvane_cad_face_t *face, int index,
                                                          quorvane_cad_edge_t **edge);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_point_count(quorvane_cad_face_t *face, int *count);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_point(quorvane_cad_face_t *face, int index,
                                                           quorvane_cad_point_t **point);

/* Zeroes every requested output, then calls the surface callback. */
QUORVANE_API quorvane_status_t quorvane_cad_face_surface(quorvane_cad_face_t *face, const double uv[2],
                                                         double xyz[3], double xyz_u[3], double xyz_v[3],
                                                         double xyz_uu[3], double xyz_uv[3], double xyz_vv[3]);

/* The box of the parameter domain; a NULL range unsets it. */
QUORVANE_API quorvane_status_t quorvane_cad_face_set_surface_parametric_range(quorvane_cad_face_t *face,
                                                                              const double urange[2],
                                                                              const double vrange[2]);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_surface_parametric_range(quorvane_cad_face_t *face,
                                                                              double urange[2], double vrange[2]);
/* Computes the box from the edges' support vertices when it is not set. */
QUORVANE_API quorvane_status_t quorvane_cad_face_has_surface_parametric_range(quorvane_cad_face_t *face,
                                                                              int *has_range);
/* Clamps uv into the box along each non-periodic direction; *moves (may be
 * NULL) counts the bounds applied. */
QUORVANE_API quorvane_status_t quorvane_cad_face_check_point_parametric_range(quorvane_cad_face_t *face,
                                                                              double uv[2], int *moves);

QUORVANE_API quorvane_status_t quorvane_cad_face_set_surface_periodicity(quorvane_cad_face_t *face,
                                                                         int u_periodic, int v_periodic,
                                                                         double u_period, double v_period);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_surface_periodicity(quorvane_cad_face_t *face,
                                                                         int *u_periodic, int *v_periodic,
                                                                         double *u_period, double *v_period);
QUORVANE_API quorvane_status_t quorvane_cad_face_has_surface_periodicity(quorvane_cad_face_t *face,
                                                                         int *has_periodicity);

/* Ids of the faces of an earlier model this face stands for; without a list
 * a face stands for its own id. */
QUORVANE_API quorvane_status_t quorvane_cad_face_add_original_id(quorvane_cad_face_t *face, int id);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_original_id_count(quorvane_cad_face_t *face, int *count);
QUORVANE_API quorvane_status_t quorvane_cad_face_get_original_id(quorvane_cad_face_t *face, int index, int *id);
QUORVANE_API quorvane_status_t quorvane_cad_face_reset_original_id(quorvane_cad_face_t *face);
/* The face this one was derived from and the matching parameters. */
QUORVANE_API quorvane_status_t quorvane_cad_face_get_original_geometry(quorvane_cad_face_t *face,
                                                                       const double uv[2],
                                                                       quorvane_cad_face_t **original,
                                                                       double original_uv[2], double *real);

/* ---- Points (vertices a face's mesh must contain) --------------------- */

QUORVANE_API quorvane_cad_point_t *quorvane_cad_point_new(quorvane_cad_face_t *face, int id, const double uv[2]);
/* Moves the face's last point into the deleted point's index. */
QUORVANE_API void quorvane_cad_point_delete(quorvane_cad_point_t *point);
QUORVANE_API quorvane_status_t quorvane_cad_point_get_id(quorvane_cad_point_t *point, int *id);
QUORVANE_API quorvane_status_t quorvane_cad_point_get_tag(quorvane_cad_point_t *point, int *tag);
QUORVANE_API quorvane_status_t quorvane_cad_point_set_tag(quorvane_cad_point_t *point, int tag);
QUORVANE_API quorvane_status_t quorvane_cad_point_get_uv(quorvane_cad_point_t *point, double uv[2]);
QUORVANE_API quorvane_status_t quorvane_cad_face_clone_points(quorvane_cad_face_t *face,
                                                              quorvane_cad_face_t *target);

/* ---- Edges ------------------------------------------------------------ */

QUORVANE_API quorvane_cad_edge_t *quorvane_cad_edge_new(quorvane_cad_face_t *face, int id, double tmin, double tmax,
                                                        quorvane_cad_curv_fn curv, void *user_data);
/* For a callback that gives positions only: derivatives by finite
 * differences inside [tmin, tmax]. */
QUORVANE_API quorvane_cad_edge_t *quorvane_cad_edge_new0(quorvane_cad_face_t *face, int id, double tmin,
                                                         double tmax, quorvane_cad_curv_fn curv, void *user_data);
/* uv0 at t = 0 to uv1 at t = 1; face may be NULL. */
QUORVANE_API quorvane_cad_edge_t *quorvane_cad_edge_new_segment(quorvane_cad_face_t *face, int id,
                                                                const double uv0[2], const double uv1[2]);
/* The source's curve mapped by (u, v) -> (scale[0] u + shift[0],
 * scale[1] v + shift[1]); takes over one reference on the source. */
QUORVANE_API quorvane_cad_edge_t *quorvane_cad_edge_new_afftrans(quorvane_cad_face_t *face,
                                                                 quorvane_cad_edge_t *source, int id,
                                                                 const double scale[2], const double shift[2]);
/* The polyline through n uv points (xyz may be NULL), by chord length. */
QUORVANE_API quorvane_cad_edge_t *quorvane_cad_edge_new_newton1(quorvane_cad_face_t *face, int id, int n,
                                                                const double *uv, const double *xyz);
/* As above, remembering for each point the edge of an earlier model it lies
 * on and its parameter there. */
QUORVANE_API quorvane_cad_edge_t *quorvane_cad_edge_new_newton1_with_ea(quorvane_cad_face_t *face, int id, int n,
                                                                        const double *uv, const double *xyz,
                                                                        quorvane_cad_edge_t *const *original_edges,
                                                                        const double *original_parameters);
QUORVANE_API quorvane_cad_edge_t *quorvane_cad_edge_new_copy(quorvane_cad_edge_t *edge);
QUORVANE_API quorvane_status_t quorvane_cad_edge_attach(quorvane_cad_edge_t *edge, quorvane_cad_face_t *face);
QUORVANE_API quorvane_cad_edge_t *quorvane_cad_edge_clone(quorvane_cad_edge_t *edge);
QUORVANE_API void quorvane_cad_edge_delete(quorvane_cad_edge_t *edge);

QUORVANE_API quorvane_status_t quorvane_cad_edge_set_id(quorvane_cad_edge_t *edge, int id);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_id(quorvane_cad_edge_t *edge, int *id);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_tag(quorvane_cad_edge_t *edge, int tag);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_tag(quorvane_cad_edge_t *edge, int *tag);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_uid(quorvane_cad_edge_t *edge, int uid);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_uid(quorvane_cad_edge_t *edge, int *uid);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_orientation(quorvane_cad_edge_t *edge, int orientation);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_orientation(quorvane_cad_edge_t *edge, int *orientation);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_coorientation(quorvane_cad_edge_t *edge, int coorientation);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_coorientation(quorvane_cad_edge_t *edge, int *coorientation);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_range(quorvane_cad_edge_t *edge, double tmin, double tmax);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_range(quorvane_cad_edge_t *edge, double *tmin, double *tmax);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_extremities(quorvane_cad_edge_t *edge, int id1, int id2);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_extremities(quorvane_cad_edge_t *edge, int *id1, int *id2);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_extremities_tag(quorvane_cad_edge_t *edge, int tag1, int tag2);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_extremities_tag(quorvane_cad_edge_t *edge, int *tag1,
                                                                     int *tag2);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_extremities_required_property(quorvane_cad_edge_t *edge,
                                                                                  int p1, int p2);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_extremities_required_property(quorvane_cad_edge_t *edge,
                                                                                  int *p1, int *p2);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_uv_extremities(quorvane_cad_edge_t *edge, int m1, int m2);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_uv_extremities(quorvane_cad_edge_t *edge, int *m1, int *m2);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_degenerated(quorvane_cad_edge_t *edge, int degenerated);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_degenerated(quorvane_cad_edge_t *edge, int *degenerated);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_property(quorvane_cad_edge_t *edge, int bits);
QUORVANE_API quorvane_status_t quorvane_cad_edge_unset_property(quorvane_cad_edge_t *edge, int bits);
QUORVANE_API quorvane_status_t quorvane_cad_edge_query_property(quorvane_cad_edge_t *edge, int bits, int *any_set);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_face(quorvane_cad_edge_t *edge, quorvane_cad_face_t **face);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_curv(quorvane_cad_edge_t *edge, quorvane_cad_curv_fn *curv,
                                                          void **user_data);
/* 1 when the curve callback gives derivatives, 0 for finite differences. */
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_wdef(quorvane_cad_edge_t *edge, int *with_derivatives);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_clone_function(quorvane_cad_edge_t *edge,
                                                                    quorvane_cad_clone_fn clone);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_delete_function(quorvane_cad_edge_t *edge,
                                                                     quorvane_cad_delete_fn del);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_curve3d(quorvane_cad_edge_t *edge,
                                                             quorvane_cad_curve3d_fn curve3d, void *user_data);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_curve3d(quorvane_cad_edge_t *edge,
                                                             quorvane_cad_curve3d_fn *curve3d, void **user_data);
QUORVANE_API quorvane_status_t quorvane_cad_edge_has_curve3d(quorvane_cad_edge_t *edge, int *has_curve3d);

/* Zero the requested outputs, then call the curve. */
QUORVANE_API quorvane_status_t quorvane_cad_edge_curve(quorvane_cad_edge_t *edge, double t, double uv[2],
                                                       double uv_t[2], double uv_tt[2]);
QUORVANE_API quorvane_status_t quorvane_cad_edge_curve3d(quorvane_cad_edge_t *edge, double t, double xyz[3]);

/* Support vertices: sample points (t, u, v, x, y, z) along the edge, shared
 * with the edge's copies until one of them changes its set. */
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_support_vertex_count(quorvane_cad_edge_t *edge, int count);
QUORVANE_API quorvane_status_t quorvane_cad_edge_set_support_vertex(quorvane_cad_edge_t *edge, int index, double t,
                                                                    const double uv[2], const double xyz[3]);
/* The arrays belong to the edge. */
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_support_vertices(quorvane_cad_edge_t *edge, int *count,
                                                                      double **t, double **uv, double **xyz);

QUORVANE_API quorvane_status_t quorvane_cad_edge_add_original_id(quorvane_cad_edge_t *edge, int id);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_original_id_count(quorvane_cad_edge_t *edge, int *count);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_original_id(quorvane_cad_edge_t *edge, int index, int *id);
QUORVANE_API quorvane_status_t quorvane_cad_edge_reset_original_id(quorvane_cad_edge_t *edge);
QUORVANE_API quorvane_status_t quorvane_cad_edge_get_original_geometry(quorvane_cad_edge_t *edge, double t,
                                                                       quorvane_cad_edge_t **original,
                                                                       double *original_t, double *lower_t,
                                                                       double *upper_t);

/* ---- Wires (free 3-D curves) ------------------------------------------ */

QUORVANE_API quorvane_cad_wire_t *quorvane_cad_wire_new(quorvane_cad_t *cad, int id, double tmin, double tmax,
                                                        quorvane_cad_wire_curv_fn curv, void *user_data);
/* The polyline through n 3-D points, by chord length. */
QUORVANE_API quorvane_cad_wire_t *quorvane_cad_wire_new_newton1(quorvane_cad_t *cad, int id, int n,
                                                                const double *xyz);
QUORVANE_API quorvane_cad_wire_t *quorvane_cad_wire_new_copy(quorvane_cad_wire_t *wire);
QUORVANE_API quorvane_status_t quorvane_cad_wire_attach(quorvane_cad_wire_t *wire, quorvane_cad_t *cad);
QUORVANE_API quorvane_cad_wire_t *quorvane_cad_wire_clone(quorvane_cad_wire_t *wire);
QUORVANE_API void quorvane_cad_wire_delete(quorvane_cad_wire_t *wire);

QUORVANE_API quorvane_status_t quorvane_cad_wire_set_id(quorvane_cad_wire_t *wire, int id);
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_id(quorvane_cad_wire_t *wire, int *id);
QUORVANE_API quorvane_status_t quorvane_cad_wire_set_uid(quorvane_cad_wire_t *wire, int uid);
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_uid(quorvane_cad_wire_t *wire, int *uid);
QUORVANE_API quorvane_status_t quorvane_cad_wire_set_tag(quorvane_cad_wire_t *wire, int tag);
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_tag(quorvane_cad_wire_t *wire, int *tag);
QUORVANE_API quorvane_status_t quorvane_cad_wire_set_extremities(quorvane_cad_wire_t *wire, int id1, int id2);
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_extremities(quorvane_cad_wire_t *wire, int *id1, int *id2);
QUORVANE_API quorvane_status_t quorvane_cad_wire_set_extremities_tag(quorvane_cad_wire_t *wire, int tag1, int tag2);
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_extremities_tag(quorvane_cad_wire_t *wire, int *tag1,
                                                                     int *tag2);
QUORVANE_API quorvane_status_t quorvane_cad_wire_set_extremities_required_property(quorvane_cad_wire_t *wire,
                                                                                  int p1, int p2);
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_extremities_required_property(quorvane_cad_wire_t *wire,
                                                                                  int *p1, int *p2);
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_range(quorvane_cad_wire_t *wire, double *tmin, double *tmax);
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_cad(quorvane_cad_wire_t *wire, quorvane_cad_t **cad);
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_curv(quorvane_cad_wire_t *wire, quorvane_cad_wire_curv_fn *curv,
                                                          void **user_data);
QUORVANE_API quorvane_status_t quorvane_cad_wire_curve(quorvane_cad_wire_t *wire, double t, double xyz[3],
                                                       double xyz_t[3], double xyz_tt[3]);
/* Sampled from the curve on the first call; the arrays belong to the wire.
 * Not thread-safe on a wire not yet sampled. */
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_support_vertices(quorvane_cad_wire_t *wire, int *count,
                                                                      double **t, double **xyz);
QUORVANE_API quorvane_status_t quorvane_cad_wire_add_original_id(quorvane_cad_wire_t *wire, int id);
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_original_id_count(quorvane_cad_wire_t *wire, int *count);
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_original_id(quorvane_cad_wire_t *wire, int index, int *id);
QUORVANE_API quorvane_status_t quorvane_cad_wire_reset_original_id(quorvane_cad_wire_t *wire);
QUORVANE_API quorvane_status_t quorvane_cad_wire_get_original_geometry(quorvane_cad_wire_t *wire, double t,
                                                                       quorvane_cad_wire_t **original,
                                                                       double *original_t, double *lower_t,
                                                                       double *upper_t);

/* ---- Vertices (one per id in a model; freed with it) ------------------ */

/* The model's vertex of that id when it exists, else a new one at xyz. */
QUORVANE_API quorvane_cad_vertex_t *quorvane_cad_vertex_new(quorvane_cad_t *cad, int id, const double xyz[3]);
/* *vertex is NULL when the model has no vertex of that id. */
QUORVANE_API quorvane_status_t quorvane_cad_get_vertex(quorvane_cad_t *cad, int id, quorvane_cad_vertex_t **vertex);
QUORVANE_API quorvane_status_t quorvane_cad_vertex_get_coordinates(quorvane_cad_vertex_t *vertex, double xyz[3]);
QUORVANE_API quorvane_status_t quorvane_cad_vertex_set_uid(quorvane_cad_vertex_t *vertex, int uid);
QUORVANE_API quorvane_status_t quorvane_cad_vertex_get_uid(quorvane_cad_vertex_t *vertex, int *uid);
QUORVANE_API quorvane_status_t quorvane_cad_vertex_get_original_geometry(quorvane_cad_vertex_t *vertex,
                                                                         quorvane_cad_vertex_t **original);

/* ---- Polygonal faces (closed polygons given by their n corners) ------- */

QUORVANE_API quorvane_cad_polygonal_face_t *quorvane_cad_polygonal_face_new(quorvane_cad_t *cad, int id, int n,
                                                                            const double *xyz);
QUORVANE_API void quorvane_cad_polygonal_face_delete(quorvane_cad_polygonal_face_t *face);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_set_id(quorvane_cad_polygonal_face_t *face, int id);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_get_id(quorvane_cad_polygonal_face_t *face, int *id);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_set_tag(quorvane_cad_polygonal_face_t *face, int tag);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_get_tag(quorvane_cad_polygonal_face_t *face, int *tag);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_get_side_count(quorvane_cad_polygonal_face_t *face,
                                                                          int *count);
/* Arrays of n (3n for coordinates) values, n the side count. */
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_get_points_coordinates(quorvane_cad_polygonal_face_t *face,
                                                                                  double *xyz);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_set_points_ids(quorvane_cad_polygonal_face_t *face,
                                                                          const int *values);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_get_points_ids(quorvane_cad_polygonal_face_t *face,
                                                                          int *values);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_set_points_tags(quorvane_cad_polygonal_face_t *face,
                                                                           const int *values);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_get_points_tags(quorvane_cad_polygonal_face_t *face,
                                                                           int *values);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_set_points_required_properties(
    quorvane_cad_polygonal_face_t *face, const int *values);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_get_points_required_properties(
    quorvane_cad_polygonal_face_t *face, int *values);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_set_edges_ids(quorvane_cad_polygonal_face_t *face,
                                                                         const int *values);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_get_edges_ids(quorvane_cad_polygonal_face_t *face,
                                                                         int *values);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_set_edges_tags(quorvane_cad_polygonal_face_t *face,
                                                                          const int *values);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_get_edges_tags(quorvane_cad_polygonal_face_t *face,
                                                                          int *values);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_set_edges_required_properties(
    quorvane_cad_polygonal_face_t *face, const int *values);
QUORVANE_API quorvane_status_t quorvane_cad_polygonal_face_get_edges_required_properties(
    quorvane_cad_polygonal_face_t *face, int *values);

QUORVANE_END_DECLS

#endif
