#ifndef QUORVANE_MSH2_H
#define QUORVANE_MSH2_H

/* Surface meshes as a pair of text files sharing one base name:
 *
 *   <name>.points   the vertex count n, then one line "x y z tag" per
 *                   vertex; vertex lines beyond the n-th are read as
 *                   required vertices;
 *   <name>.faces    the element count m, then m lines "2 a b tag 0 0" (edge),
 *                   "3 a b c tag s1 s2 s3" (triangle) or
 *                   "4 a b c d tag s1 s2 s3 s4" (quadrangle), where s1 tags the
 *                   side from the first vertex to the second and so on round
 *                   the element, 0 meaning no tagged edge.
 *
 * Errors are reported as messages of the context, as "quorvane_mesh_..." texts
 * with negative codes. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"

QUORVANE_BEGIN_DECLS

/* Writes the vertices, edges, triangles and quadrangles of any mesh, with
 * their tags (a count or tag that cannot be read counts as 0; side tags are
 * written as 0). 0 when both files were written in full; -1 for a NULL mesh,
 * a file that cannot be opened or written, or an element whose vertices
 * cannot be read (its line then holds vertex numbers 0, and writing goes on);
 * the status of the coordinate getter when vertex coordinates cannot be read
 * (writing stops there); -5 when memory runs out. */
QUORVANE_API quorvane_status_t quorvane_mesh_write_msh2(quorvane_mesh_t *mesh, const char *name);

/* A new in-memory mesh of ctx holding the pair's vertices, triangles and
 * quadrangles with their tags, and one edge per distinct vertex pair met on
 * an edge line or on a tagged side, numbered in the order first met. An edge
 * met with several tags takes the largest (for tags of either sign: the
 * first whose absolute value exceeds the choice so far) and is reported by
 * the warning 2341 carrying its two vertex numbers. NULL on any failure, the
 * reason sent to ctx. */
QUORVANE_API quorvane_mesh_t *quorvane_mesh_new_read_msh2(quorvane_context_t *ctx, const char *name);

QUORVANE_END_DECLS

#endif
