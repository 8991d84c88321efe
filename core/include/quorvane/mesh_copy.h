#ifndef QUORVANE_MESH_COPY_H
#define QUORVANE_MESH_COPY_H

/* Copies of a mesh, both made in the source's context. Neither sends a
 * message; both return NULL for a NULL source or on any failure. */

#include "quorvane/export.h"
#include "quorvane/mesh.h"

QUORVANE_BEGIN_DECLS

/* A view: a new mesh sharing the source's callbacks and user data, with a
 * copy of its tag system. Counts and setters are the source's own, so items
 * set through the view change the source and counts follow it. Item getters
 * are frozen at the counts of the moment of copying: an index above that
 * bound reads as zeros (an extra-vertex code of 0, the vertex list left
 * untouched), an index within it is answered by the source. Callbacks
 * installed on the view leave the source alone. The source, and whatever
 * its callbacks read, must outlive every use of the view. */
QUORVANE_API quorvane_mesh_t *quorvane_mesh_new_copy(quorvane_mesh_t *mesh);

/* A deep copy: a new in-memory mesh holding every attribute the source
 * offers (an attribute left at the default getter of a new mesh, or an
 * in-memory attribute never set, stays absent and reads as zeros), its
 * subdomains (none when the source's subdomain count cannot be read), a
 * copy of its tag system and its dimension. Independent of the source
 * afterwards. Any failing read or write gives NULL with nothing left. */
QUORVANE_API quorvane_mesh_t *quorvane_mesh_new_in_memory_copy(quorvane_mesh_t *mesh);

QUORVANE_END_DECLS

#endif
