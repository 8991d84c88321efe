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

// On the surface: the angles at P2 and P3 are the space angles swept by
// arcs of kPavingArcSamples samples round them (radius the point's size),
// the candidates picked among those samples and refined by bisection.
// No sample within 2.0 radians of a wanted angle: code 4, error code 4
// and the error exit.
inline constexpr word kPavingArcSamples = 24;
void pm_choose_paving_step_surf(pm_memory M, const word front[10], const double *sizes, const double *uv,
                                const double *xyz, word &code, double &theta_a, double &theta_b, double plane[4],
                                double space[6]);

// The sample (1..n) whose accumulated angle is nearest theta among those
// within 2.0 radians, one back when it lies beyond theta (and k > 1); 0
// with the sample copied out when within 0.01; n + 1 when none is near.
word pm_pick_arc_sample(double theta, word n, const double *accumulated, const double *plane, const double *space,
                        double out2[2], double out3[3]);

// The arc point (arc parameters lower..upper, round centre c) whose space
// angle from the reference point is theta within 0.03, by at most 20
// halvings; the last point tried when none is.
void pm_refine_arc_point(pm_memory M, double lower, double upper, double theta, double size, const double reference[2],
                         const double other[2], const double c[2], const double c3[3], const double reference3[3],
                         double out2[2], double out3[3]);

}  // namespace tavrel

#endif
