#ifndef QV_TETRA_TET_BOX_MESH_H
#define QV_TETRA_TET_BOX_MESH_H

// The working frame and the enclosing box: the input is mapped into a cube
// spanning 0..PRECIS, the cube is split into five elements, and a lattice of
// box points can be laid just inside it.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The five elements of the box on its corners 1..8 (1 at the low corner,
// 2, 3, 4 turning about z, 5..8 above them), element 3 the central one,
// and their neighbours (0: the box's hull).
inline constexpr kint kBoxElements[20] = {1, 2, 3, 6, 1, 3, 4, 8, 1, 6, 3, 8, 1, 5, 6, 8, 3, 6, 7, 8};
inline constexpr kint kBoxNeighbours[20] = {0, 3, 0, 0, 0, 0, 3, 0, 5, 2, 4, 1, 0, 3, 0, 0, 0, 0, 3, 0};

// Cube of half-side F x max(H) about CTR: its corners become vertices 1..8
// and, unless MODE is 1, all NP vertices are mapped so that the cube spans
// 0..65535. STEP (6 reals: sx, bx, sy, by, sz, bz) := this call's mapping,
// composed into XFORM; HMIN/HMAX scaled; the input box X1MIN.. mapped and
// rounded outward; the bucket grid (BOXES, LONG1..3) sized for about INT64
// cells a side; CTR mapped. A degenerate cube: CODERR 9999.
void echel3(const kint &k, const kint &MODE, double *XFORM, double *STEP, double *COOR, const kint &NP,
            double *CTR, const double *H, const double &F);

// Scales the input through echel3 and, for MODE other than 1 and 2, writes
// the five box elements with their neighbours and circumspheres (NE := 5),
// then has tet_add_box_face_points lay the box points (RESOLUTION, NBEFORE,
// BUDGET and CFLAG are its arguments). MODE 2 keeps the caller's vertices
// 1..8 (mapped); MODE 1 maps nothing and RESOLUTION := NP.
void tet_init_box_mesh(const kint &k, kint &NP, kint &NE, double *COOR, double *SIZE, kint *ELEM, kint *NEIG,
                       double *CENT, double *RAD, const double &F, const double *H, double *CTR,
                       kint &RESOLUTION, kint &NBEFORE, kint &BUDGET, double *XFORM, const kint &MODE,
                       const kint &CFLAG);

// Writes 6 n^2 + 12 n points after vertex NP (n odd, 5..21, from the input
// size M) on the faces of the cube of half-side F x max(H) about CTR,
// shrunk to 85.5 %; ORDER(1..NADD) := their insertion order. Too few slots
// below NPOMAX: LPLMEM, NPOMAX := the slots needed, nothing written.
void tet_box_surface_points(const kint &k, const kint &NP, kint &NADD, kint *ORDER, double *COOR,
                            const double &F, const double *H, const double *CTR, const kint &M);

}  // namespace qv::tetra

#endif
