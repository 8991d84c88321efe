#ifndef QV_TETRA_TET_STEINER_POINTS_H
#define QV_TETRA_TET_STEINER_POINTS_H

// Where the pipe recovery puts a Steiner point on a missing edge (A, B):
// on the side A-B of a triangle where a segment crosses it, or on an
// element's face where the edge crosses it. Parameters are truncated to
// sixteen fractional bits so that runs repeat bit for bit.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The largest multiple of 2^-16 strictly below x (0 when x <= 2^-16).
double tet_truncate16(double x);

// TRIANGLE (A, B, C), SEGMENT (D, E): POINT's coordinates at A + T (B - A),
// T the crossing's distance from A over |B - A|, truncated and clamped to
// [0.01, 0.99]; POINT becomes A or B when within 0.01 of it, 0 when the
// segment does not cross the triangle.
void tet_point_on_edge_at_crossing(const kint &k, const kint *TRIANGLE, const kint *SEGMENT, kint &POINT,
                                   double *COOR, double &T);
// POINT's coordinates where EDGE (A, B) crosses the face opposite local
// vertex FACE of the element LIST(POSITION - 1), moved inwards until no
// barycentric coordinate exceeds 0.95; a coordinate in which A and B agree
// is copied exactly. LERROR for FACE outside 1..4.
void tet_point_on_face_at_crossing(const kint &k, const kint *LIST, const kint &POSITION, const kint *ELEM,
                                   const kint &FACE, const kint *EDGE, const kint &POINT, double *COOR);

// h S / D for the element of the four vertices V: D six times its volume,
// h its longest edge, S twice its total face area (2 sqrt 6 for the
// regular element); 10 PENALTY when D is not positive.
double tet_shape_measure(const kint &k, const kint *V, const double *COOR, const double &PENALTY);

// POSIAB ("positions on A-B"): the run FIRST..LAST of Steiner points on
// EDGE (A, B), numbered in order from A and at the top of the numbering:
// neighbours joined by a mesh edge merged (tuecoq, bound MERGE_BOUND), the
// survivors renumbered from FIRST without a gap (NP and LAST lowered,
// INTERVALS := points + 1 whenever the run shrank), then spaced evenly
// along A-B by small moves that never make their ball's worst element
// worse, and points off the line pulled back onto it when every ball
// element stays above EPSVOL. POSIAB01 (a living point whose element is
// deleted) and POSIAB02 (a ball element without the point) set LERROR.
void posiab(const kint &k, kint &INTERVALS, kint *ELEM, kint *NEIG, const kint &NEMAX, const kint &NE, double *COOR,
            const kint &NPMAX, kint &NP, const kint *EDGE, const kint &FIRST, kint &LAST, const kint &MERGE_BOUND,
            kint *VELEM, kint *MARK, kint &STAMP);

// The Steiner point POINT of the run from FIRST merged into OTHER by
// tuecoq (bound OTHER, tolerance an eighth of its element's shape):
// OUTCOME 0 removed (ADDED lowered; FIRST raised when it was the first,
// NP lowered when it was the last), 1 kept.
void tet_collapse_added_point(const kint &k, kint &FIRST, kint &ADDED, kint *ELEM, kint *NEIG, double *COOR,
                              kint &NP, const kint &POINT, const kint &OTHER, kint *VELEM, kint *MARK, kint &STAMP,
                              kint &OUTCOME);

}  // namespace qv::tetra

#endif
