#ifndef QUORVANE_CAD_FACE_CHECK_H
#define QUORVANE_CAD_FACE_CHECK_H

/* Whether a point of a face's parameter plane lies in the face's trimmed
 * domain: the region bounded by its edges (their support vertices in the
 * face's parameter plane), holes excluded. Edge ends with the same
 * extremity id are joined where they lie within 1% of the boundary box's
 * diagonal of each other (ends of one id farther apart, as across a seam,
 * stay apart); ends with id 0 are joined only where they coincide. Edges
 * with property bit 1 (internal edges) do not separate inside from
 * outside.
 *
 * The edges' support polylines are simplified to within 0.001 of the
 * boundary box's diagonal, but a loop of edges is never simplified below a
 * proper polygon: a loop whose simplified polygon would lose its
 * orientation or half its area (a thin face, a small hole) is simplified
 * again with a tenth of the tolerance, down to keeping every support
 * vertex. The answer is exact for the simplified boundary, up to the
 * rounding of the parameters into the domain's normalised square (about
 * 1e-12 of the box); nearer the support polylines than the tolerance used,
 * a point may answer either way. */

#include "quorvane/cad.h"
#include "quorvane/export.h"
#include "quorvane/status.h"

QUORVANE_BEGIN_DECLS

/* *inside = 1 when uv lies in the domain, its boundary included, else 0;
 * reserved is not read. The domain is built on the first check of the face
 * and kept until the face is freed; later changes of its edges are not
 * seen. -1 on a NULL face or output, or when the domain cannot be built
 * (an edge without support vertices, a boundary collapsed to a point,
 * distinct ends at one place, crossing boundaries): then every later check
 * of the face fails at once. -5 when memory runs out. */
QUORVANE_API quorvane_status_t quorvane_cad_face_check_uv(quorvane_cad_face_t *face, const double uv[2],
                                                          double reserved, int *inside);

QUORVANE_END_DECLS

#endif
