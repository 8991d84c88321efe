#ifndef QV_CLEANER_TAVREL_REDUCTION_H
#define QV_CLEANER_TAVREL_REDUCTION_H

// The structured reduction (codes 7 and -7): a four-sided patch whose
// sides 1 and 3 differ by an even number of nodes and whose sides 2 and 4
// have IP nodes each is covered by a reduced grid of IP columns (IQ of
// them with S(1) nodes, then reduction columns two nodes shorter each, the
// rest with S(3) nodes), mapped onto the patch by a Coons patch over its
// four sides, split into triangles unless quadrangles are wanted, and
// smoothed with the contour fixed.

#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// The reduction's counts: IP columns, IQMAX the largest IQ, np nodes and
// ne quadrangles; valid 1 when the patch of nc contour points can be
// reduced so.
void pm_reduction_counts(word nc, word s1, word s3, word iq, word &ip, word &iqmax, word &np, word &ne, word &valid);

// The point at parameter t of the polyline of m points (d reals each) with
// increasing parameters; interval (1..m-1) kept while t lies in it, else
// found again (rcpara).
void pm_interpolate_polyline(word d, double t, word &interval, const double *points, const double *parameters, word m,
                             double *point);

// The Coons map of the reference nodes (s, t in [0, 1], 2 reals each):
// side 1 along t at s = 0, side 2 along s at t = 1, sides 3 and 4 given
// reversed (along t at s = 1, along s at t = 0), uniform parameters.
// false when the work memory refused.
bool pm_coons_map_nodes(pm_memory M, word s1, word s3, word ip, word np, const double *side1, const double *side2,
                        const double *side3r, const double *side4r, double *nodes);

void redusx(const pm_algorithm_args &args);

}  // namespace tavrel

#endif
