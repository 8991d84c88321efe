#ifndef QUORVANE_DCAD_H
#define QUORVANE_DCAD_H

/* A discrete CAD: fixed discretisations laid over the edges and wires of a
 * CAD model, each an ordered list of vertices with curve parameter t, (u, v)
 * in the face's parameter plane (edges only), 3-D point and tag, and a set
 * of property bits for the mesher. Edges and wires are keyed by address: a
 * discrete CAD describes one model instance. It takes no reference on the
 * model, which the application keeps alive meanwhile, and it is not attached
 * to the context: quorvane_dcad_delete frees it, before or after the model.
 *
 * Vertex indices run from 1 to the vertex count; the vertex accessors return
 * -1 on a NULL discretisation or an index out of range. */

#include "quorvane/cad.h"
#include "quorvane/export.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_dcad_t_ quorvane_dcad_t;
typedef struct quorvane_dcad_edge_discretization_t_ quorvane_dcad_edge_discretization_t;
typedef struct quorvane_dcad_wire_discretization_t_ quorvane_dcad_wire_discretization_t;

/* NULL when the model is NULL or memory runs out. */
QUORVANE_API quorvane_dcad_t *quorvane_dcad_new(quorvane_cad_t *cad);
QUORVANE_API void quorvane_dcad_delete(quorvane_dcad_t *dcad);
QUORVANE_API quorvane_status_t quorvane_dcad_get_cad(quorvane_dcad_t *dcad, quorvane_cad_t **cad);

/* The discretisation of an edge (wire) of the model, created empty on the
 * first request: -1 with a NULL output for an entity of no face (wire of no
 * model) or of another model, -5 when memory runs out. */
QUORVANE_API quorvane_status_t quorvane_dcad_get_edge_discretization(quorvane_dcad_t *dcad, quorvane_cad_edge_t *edge,
                                                                     quorvane_dcad_edge_discretization_t **disc);
QUORVANE_API quorvane_status_t quorvane_dcad_get_wire_discretization(quorvane_dcad_t *dcad, quorvane_cad_wire_t *wire,
                                                                     quorvane_dcad_wire_discretization_t **disc);
/* The existing discretisation or NULL; never creates one. */
QUORVANE_API quorvane_status_t quorvane_dcad_query_edge_discretization(quorvane_dcad_t *dcad,
                                                                       quorvane_cad_edge_t *edge,
                                                                       quorvane_dcad_edge_discretization_t **disc);
QUORVANE_API quorvane_status_t quorvane_dcad_query_wire_discretization(quorvane_dcad_t *dcad,
                                                                       quorvane_cad_wire_t *wire,
                                                                       quorvane_dcad_wire_discretization_t **disc);

/* Resizing keeps the first vertices; added ones are zero. -5 when memory
 * runs out (unchanged), -1 for a negative count. */
QUORVANE_API quorvane_status_t quorvane_dcad_edge_discretization_set_vertex_count(
    quorvane_dcad_edge_discretization_t *disc, int n);
QUORVANE_API quorvane_status_t quorvane_dcad_edge_discretization_get_vertex_count(
    quorvane_dcad_edge_discretization_t *disc, int *n);
/* uv and xyz may be NULL: not stored (set) or not requested (get). */
QUORVANE_API quorvane_status_t quorvane_dcad_edge_discretization_set_vertex_coordinates(
    quorvane_dcad_edge_discretization_t *disc, int i, double t, const double uv[2], const double xyz[3]);
QUORVANE_API quorvane_status_t quorvane_dcad_edge_discretization_get_vertex_coordinates(
    quorvane_dcad_edge_discretization_t *disc, int i, double *t, double uv[2], double xyz[3]);
QUORVANE_API quorvane_status_t quorvane_dcad_edge_discretization_set_vertex_tag(
    quorvane_dcad_edge_discretization_t *disc, int i, int tag);
QUORVANE_API quorvane_status_t quorvane_dcad_edge_discretization_get_vertex_tag(
    quorvane_dcad_edge_discretization_t *disc, int i, int *tag);
/* properties |= bits; query: 1 when any of the bits is set, else 0. */
QUORVANE_API quorvane_status_t quorvane_dcad_edge_discretization_set_property(
    quorvane_dcad_edge_discretization_t *disc, int bits);
QUORVANE_API quorvane_status_t quorvane_dcad_edge_discretization_query_property(
    quorvane_dcad_edge_discretization_t *disc, int bits, int *any_set);

QUORVANE_API quorvane_status_t quorvane_dcad_wire_discretization_set_vertex_count(
    quorvane_dcad_wire_discretization_t *disc, int n);
QUORVANE_API quorvane_status_t quorvane_dcad_wire_discretization_get_vertex_count(
    quorvane_dcad_wire_discretization_t *disc, int *n);
QUORVANE_API quorvane_status_t quorvane_dcad_wire_discretization_set_vertex_coordinates(
    quorvane_dcad_wire_discretization_t *disc, int i, double t, const double xyz[3]);
QUORVANE_API quorvane_status_t quorvane_dcad_wire_discretization_get_vertex_coordinates(
    quorvane_dcad_wire_discretization_t *disc, int i, double *t, double xyz[3]);
QUORVANE_API quorvane_status_t quorvane_dcad_wire_discretization_set_vertex_tag(
    quorvane_dcad_wire_discretization_t *disc, int i, int tag);
QUORVANE_API quorvane_status_t quorvane_dcad_wire_discretization_get_vertex_tag(
    quorvane_dcad_wire_discretization_t *disc, int i, int *tag);
QUORVANE_API quorvane_status_t quorvane_dcad_wire_discretization_set_property(
    quorvane_dcad_wire_discretization_t *disc, int bits);
QUORVANE_API quorvane_status_t quorvane_dcad_wire_discretization_query_property(
    quorvane_dcad_wire_discretization_t *disc, int bits, int *any_set);

QUORVANE_END_DECLS

#endif
