#ifndef QUORVANE_CAD_PERIODICITY_H
#define QUORVANE_CAD_PERIODICITY_H

/* Periodicity of a CAD model: which faces, edges and points are periodic
 * images of one another, and lists of faces or edges mapped onto second
 * lists by one transformation (a callback, or fitted from matching points).
 * The model stores and returns them; it checks neither the geometry nor the
 * consistency of what is declared. Ids are the application's entity ids.
 *
 * Unless a line says otherwise: 0 on success; -1 on a NULL model or output,
 * an index out of range or (pair declarations) an allocation failure; -5
 * when a multiple periodicity cannot be stored. */

#include "quorvane/cad.h"
#include "quorvane/export.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

/* ---- Pairs, stored in both directions ---------------------------------- */

/* A zero id or two equal ids are ignored (0). */
QUORVANE_API quorvane_status_t quorvane_cad_add_face_periodicity(quorvane_cad_t *cad, int face_id1, int face_id2);
/* orientation: 1 same direction, -1 opposite. A zero edge id or two equal
 * (face, edge) pairs are ignored; a zero face id stores both face ids as 0. */
QUORVANE_API quorvane_status_t quorvane_cad_add_edge_periodicity(quorvane_cad_t *cad, int face_id1, int edge_id1,
                                                                 int face_id2, int edge_id2, int orientation);
/* A zero point id or two equal (edge, point) pairs are ignored; a zero edge
 * id stores both edge ids as 0. */
QUORVANE_API quorvane_status_t quorvane_cad_add_point_periodicity(quorvane_cad_t *cad, int edge_id1, int point_id1,
                                                                  int edge_id2, int point_id2);

/* Number of partners recorded under an id (0 for an id never declared). */
QUORVANE_API quorvane_status_t quorvane_cad_get_face_id_periodicity_count(quorvane_cad_t *cad, int face_id, int *n);
QUORVANE_API quorvane_status_t quorvane_cad_get_edge_id_periodicity_count(quorvane_cad_t *cad, int edge_id, int *n);
QUORVANE_API quorvane_status_t quorvane_cad_get_point_id_periodicity_count(quorvane_cad_t *cad, int point_id, int *n);

/* Partner i (from 1). For an unknown id or i outside 1..count: -1 with the
 * partner id (and the edge orientation) set to 0, other outputs untouched. */
QUORVANE_API quorvane_status_t quorvane_cad_get_face_id_periodicity(quorvane_cad_t *cad, int face_id, int i,
                                                                    int *partner_face_id);
QUORVANE_API quorvane_status_t quorvane_cad_get_edge_id_periodicity(quorvane_cad_t *cad, int edge_id, int i,
                                                                    int *face_id, int *partner_face_id,
                                                                    int *partner_edge_id, int *orientation);
QUORVANE_API quorvane_status_t quorvane_cad_get_point_id_periodicity(quorvane_cad_t *cad, int point_id, int i,
                                                                     int *edge_id, int *partner_edge_id,
                                                                     int *partner_point_id);

/* ---- Multiple periodicities -------------------------------------------- */

/* Appends a record with copies of both id lists (counts >= 0); the
 * transformation may be NULL. -1 on a NULL model or list or a negative
 * count; -5 when it cannot be stored. */
QUORVANE_API quorvane_status_t quorvane_cad_add_face_multiple_periodicity_with_transformation_function(
    quorvane_cad_t *cad, const int *ids1, int count1, const int *ids2, int count2,
    quorvane_cad_periodicity_transformation_fn transformation, void *user_data);
QUORVANE_API quorvane_status_t quorvane_cad_add_edge_multiple_periodicity_with_transformation_function(
    quorvane_cad_t *cad, const int *ids1, int count1, const int *ids2, int count2,
    quorvane_cad_periodicity_transformation_fn transformation, void *user_data);

/* As above, the transformation fitted from point_count matching points (3
 * doubles each) of both sides: one point gives a translation, two points a
 * translation when they agree on it, three or more (the first four are
 * used) a linear map plus translation of their unit edge directions. The
 * record is appended first (-5 when that fails); then 0, or -1 when the
 * points define no transformation (the record stays, without one), or -5. */
QUORVANE_API quorvane_status_t quorvane_cad_add_face_multiple_periodicity_with_transformation_function_by_points(
    quorvane_cad_t *cad, const int *ids1, int count1, const int *ids2, int count2, const double *points1,
    int point_count1, const double *points2, int point_count2);
QUORVANE_API quorvane_status_t quorvane_cad_add_edge_multiple_periodicity_with_transformation_function_by_points(
    quorvane_cad_t *cad, const int *ids1, int count1, const int *ids2, int count2, const double *points1,
    int point_count1, const double *points2, int point_count2);

QUORVANE_API quorvane_status_t quorvane_cad_get_face_multiple_periodicity_count(quorvane_cad_t *cad, int *n);
QUORVANE_API quorvane_status_t quorvane_cad_get_edge_multiple_periodicity_count(quorvane_cad_t *cad, int *n);

/* Record i (from 1, in order of declaration): the ids are copied into the
 * arrays *ids1 and *ids2 point to, which the caller sizes (a generic buffer
 * of the model always suffices). -1, nothing written, when i is out of
 * range or any argument is NULL. */
QUORVANE_API quorvane_status_t quorvane_cad_get_face_multiple_periodicity(
    quorvane_cad_t *cad, int i, int **ids1, int *count1, int **ids2, int *count2,
    quorvane_cad_periodicity_transformation_fn *transformation, void **user_data);
QUORVANE_API quorvane_status_t quorvane_cad_get_edge_multiple_periodicity(
    quorvane_cad_t *cad, int i, int **ids1, int *count1, int **ids2, int *count2,
    quorvane_cad_periodicity_transformation_fn *transformation, void **user_data);

QUORVANE_END_DECLS

#endif
