#ifndef QV_TETRA_SIZEMAP_SAA_FASIP2_H
#define QV_TETRA_SIZEMAP_SAA_FASIP2_H

// FASIP2 (faces et aretes, suppression, second form: edge removal in the
// metric): the longest edge of every bad element removed by re-triangulating
// its shell of 3 to 6 elements, the ring of the shell cut into triangles
// each joined to both ends of the edge, when that makes the shell's worst
// element clearly better. A ring triangle (x, y, z), in ring order, gives
// the new elements (x, z, y, A) and (x, y, z, B), A = IEX1 and B = IEX2.
// Arrays are flat and numbered from 1.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The number 1..6 of the element's longest edge, (1,2) (1,3) (1,4) (2,3)
// (2,4) (3,4), each measured in the sum of the four vertex metrics; the
// first edge strictly longer than all before it wins.
kint tet_aniso_longest_edge(const kint &k, const kint *ELEM4, const double *COOR, const double *MET);

// The larger quality of the two elements of the ring triangle (x, y, z);
// 0 when either has a six-fold volume not above EPSVOL or a quality not
// strictly below BOUND.
double tet_aniso_apex_pair_quality(const kint &k, const kint &x, const kint &y, const kint &z, const kint &A,
                                   const kint &B, const double *COOR, const double *MET, const double &BOUND);

// The shell of three of (A, B) replaced by its ring triangle when both new
// elements stay below 1.5 x the shell's worst TRAY (DONE 1; the element
// slots that survive get their TRAY, the third is deleted). BOUND := the
// bound used.
void tet_aniso_swap32(const kint &k, kint *ELEM, kint *NEIG, const double *MET, kint *TDEP, const double *COOR,
                      kint &DONE, double &BOUND, double *TRAY, const kint *SHELL, const kint &A, const kint &B);
// The qualities of the two elements of the ring triangle against BOUND, the
// second only when the first passes; true when both pass.
bool tet_aniso_swap32_quality(const kint &k, const kint &x, const kint &y, const kint &z, const kint &A,
                              const kint &B, const double *COOR, const double *MET, const double &BOUND);

// CHOICE 0, 1 (diagonal r1-r3) or 2 (r2-r4) for the shell of four.
void tet_aniso_swap44_eval(const kint &k, const double *COOR, const double *MET, const double *TRAY, const kint *ELEM,
                           const kint *SHELL, const kint &A, const kint &B, kint &CHOICE);
// CHOICE 0 or the fan 1..5 (from ring vertex CHOICE) for the shell of five.
void tet_aniso_swap56_eval(const kint &k, const double *COOR, const double *MET, const double *TRAY,
                           const kint *SHELL, const kint *RING, const kint &A, const kint &B, kint &CHOICE);

// The shell of six, ring RING(1..6): the geometry relative to A into the
// record (EST68L, EST681..3), REJETT cleared, then the four triangles on
// the ring edge P6-P1 tested for volume with both ends, the configurations
// using a failing one rejected.
void tet_aniso_shell6_setup(const kint &k, const double *COOR, const kint *RING, const kint &A, const kint &B);
// The configurations 1..14 still admitted, their triangles tested the same
// way; the highest one whose triangles all pass, 0 when none.
kint tet_aniso_shell6_next(const kint &k);
// The worst metric quality of the six old elements (Ri, Ri+1, A, B); minus
// the six-fold volume of the first flat one.
double tet_aniso_shell6_quality(const kint &k, const double *COOR, const double *MET, const kint *RING, const kint &A,
                                const kint &B);
// The configuration 1..LAST chosen under BOUND, 0 when none.
void tet_aniso_swap68_eval(const kint &k, const double *COOR, const double *MET, const kint *RING, const kint &A,
                           const kint &B, const kint &LAST, const double &BOUND, kint &CHOICE);

// The removal passes over the elements of TRAY at least T. A negative T is
// made positive in the caller's variable and turns off the relocation
// between passes. NP2S2 := LTCA2 / 2 (vertices up to it are surface
// vertices). FACTOR is restored on return; the value it had is returned.
double fasip2(const kint &k, const kint *TCAR, const kint *TCA2, const kint &LTCA2, kint *ELEM, kint *NEIG,
              const kint &NEMAX, kint &NE, double *COOR, double *MET, double &T, const kint &NPMAX, const kint &NP,
              const kint &NBV, kint *TDEP, double *TRAY, kint *TTRA, kint &STAMP);

}  // namespace qv::tetra

#endif
