#ifndef QUORVANE_BDF_H
#define QUORVANE_BDF_H

/* NASTRAN bulk-data output: one large-field GRID card per vertex, then
 * CBAR, CTRIA3, CQUAD4, CTETRA, CHEXA, CPYRAM and CPENTA cards with the
 * element tag as property id and element ids running over all kinds. The
 * element cards are in fixed format: the name in columns 1 to 8, 8-column
 * fields, no line over 80 columns; a hexahedron's last two vertices go on
 * a continuation card ("+" in column 73, then "+" in column 1). */

#include "quorvane/export.h"
#include "quorvane/mesh.h"

QUORVANE_BEGIN_DECLS

/* Writes (creates or replaces whole) file_name as given. 0 when the whole
 * file was written; -1 for a NULL mesh or a failure, reported as a message
 * to the mesh's context (a failing element-vertices getter gives its own
 * status), which leaves the name with what it held. Element ids, tags and
 * vertex numbers must fit in 8 characters. Quadratic edges, triangles and
 * tetrahedra are written as CBEAM3, CTRIA6 and ten-node CTETRA cards; a
 * quadratic quadrangle is refused. */
QUORVANE_API int quorvane_mesh_write_bdf(quorvane_mesh_t *mesh, const char *file_name);

QUORVANE_END_DECLS

#endif
