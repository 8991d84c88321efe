#ifndef QUORVANE_MESH_ITERATOR_H
#define QUORVANE_MESH_ITERATOR_H

/* Iterators over the elements touching the entities that carry a tag:
 *   triangle_using_edge_with_tag      triangles with a side on a tagged edge;
 *   tetra_using_edge_with_tag         tetrahedra with an edge on a tagged edge;
 *   tetra_using_triangle_with_tag     tetrahedra with a face on a tagged triangle.
 * Sides are matched to entities whatever the order of their vertices.
 *
 * An iterator is a snapshot: the constructor reads the whole mesh and
 * records, for every tag, the elements touching an entity that carries it.
 * An entity counts for each base tag of its tag's definition (see
 * quorvane_mesh_get_composite_tag_definition), and for the composite tag
 * itself when there are several. The constructor gives NULL when the mesh is
 * NULL, any mesh accessor fails (a tag unknown to the mesh's tag system
 * included) or memory runs out; the mesh is not read again afterwards.
 *
 * Use: _initialize(it, tag), then _next(it) and _get(it) until _next returns
 * 0. _next returns a non-zero entry number (not the element number) when it
 * has moved to an element; _get gives the 1-based element number of the
 * current element, 0 when there is none. Each element comes once per walk.
 * _initialize may be called again at any time to start a new walk. */

#include "quorvane/export.h"
#include "quorvane/mesh.h"

QUORVANE_BEGIN_DECLS

typedef struct quorvane_mesh_iterator_t_ quorvane_mesh_iterator_t;

QUORVANE_API quorvane_mesh_iterator_t *quorvane_mesh_iterator_triangle_using_edge_with_tag_new(
    quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_mesh_iterator_triangle_using_edge_with_tag_initialize(
    quorvane_mesh_iterator_t *iterator, int tag);
QUORVANE_API int quorvane_mesh_iterator_triangle_using_edge_with_tag_next(quorvane_mesh_iterator_t *iterator);
QUORVANE_API int quorvane_mesh_iterator_triangle_using_edge_with_tag_get(quorvane_mesh_iterator_t *iterator);
QUORVANE_API void quorvane_mesh_iterator_triangle_using_edge_with_tag_delete(quorvane_mesh_iterator_t *iterator);

QUORVANE_API quorvane_mesh_iterator_t *quorvane_mesh_iterator_tetra_using_edge_with_tag_new(quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_mesh_iterator_tetra_using_edge_with_tag_initialize(
    quorvane_mesh_iterator_t *iterator, int tag);
QUORVANE_API int quorvane_mesh_iterator_tetra_using_edge_with_tag_next(quorvane_mesh_iterator_t *iterator);
QUORVANE_API int quorvane_mesh_iterator_tetra_using_edge_with_tag_get(quorvane_mesh_iterator_t *iterator);
QUORVANE_API void quorvane_mesh_iterator_tetra_using_edge_with_tag_delete(quorvane_mesh_iterator_t *iterator);

QUORVANE_API quorvane_mesh_iterator_t *quorvane_mesh_iterator_tetra_using_triangle_with_tag_new(
    quorvane_mesh_t *mesh);
QUORVANE_API quorvane_status_t quorvane_mesh_iterator_tetra_using_triangle_with_tag_initialize(
    quorvane_mesh_iterator_t *iterator, int tag);
QUORVANE_API int quorvane_mesh_iterator_tetra_using_triangle_with_tag_next(quorvane_mesh_iterator_t *iterator);
QUORVANE_API int quorvane_mesh_iterator_tetra_using_triangle_with_tag_get(quorvane_mesh_iterator_t *iterator);
QUORVANE_API void quorvane_mesh_iterator_tetra_using_triangle_with_tag_delete(quorvane_mesh_iterator_t *iterator);

QUORVANE_END_DECLS

#endif
