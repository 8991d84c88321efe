#ifndef QV_CLEANER_TAVREL_PAVING_STEP_H
#define QV_CLEANER_TAVREL_PAVING_STEP_H

// The paving's choice at the current front segment P2-P3 (P1 before, P4
// after): close the corner, place nothing, or place A off P2 and/or B off
// P3, by the front angles at P2 and P3 against the small-angle limit (2.3)
// and the large-angle limit (2 pi - 2.0).

#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// Codes of the choice.
inline constexpr word kPaveBoth = 0, kPaveB = 1, kPaveA = 2, kPaveClose = 3, kPaveNothing = 4;

// In the plane: sizes one per point, uv 2 and xyz 3 per point; the
// candidates (A.u, A.v, B.u, B.v) and (A.x, A.y, A.z, B.x, B.y, B.z) at
// (u, v, 0), only those the code names written; theta_a and theta_b the
// angles used.
void pm_choose_paving_step_2d(pm_memory M, const word front[10], const double *sizes, const double *uv,
                              const double *xyz, word &code, double &theta_a, double &theta_b, double plane[4],
                              double space[6]);

}  // namespace tavrel

#endif
