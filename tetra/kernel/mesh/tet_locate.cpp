/*
 * Maps a caller's point into the spare vertex slot after the last one, so that the ordinary walk
 * for stored points can find its element, and turns the walk's outcome into a signed element
 * number.
 */
#include "tetra/kernel/mesh/tet_locate.h"

#include <algorithm>

#include "tetra/kernel/mesh/tet_walks.h"

namespace qv::tetra {

void tet_locate_query_point(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NTMAX, const kint &NT,
                            double *COOR, const double *COEF, const kint &NV, kint *MARK, const double *POINT,
                            kint &RESULT) {
  RESULT = 0;
  double *q = COOR + 3 * NV;
  for (int j = 0; j < 3; ++j) q[j] = COEF[2 * j] * POINT[j] + COEF[2 * j + 1];
  // With all marks cleared, stamp 1 cannot match one left by an earlier call.
  std::fill(MARK, MARK + NTMAX + 1, kint{0});
  kint stamp = 1;
  // A step through the boundary (neighbour 0) counts as a return.
  MARK[0] = stamp;
  kint start = NT;
  while (start >= 1 && ELEM[4 * (start - 1)] <= 0) --start;
  if (start < 1) return;
  kint status = -1;
  const kint target = NV + 1;
  tet_walk_locate_stored_point(k, COOR, target, ELEM, NEIG, start, status, MARK, stamp);
  if (status != 0 || start < 1) return;
  RESULT = ELEM[4 * (start - 1)] < 0 ? -start : start;
}

}  // namespace qv::tetra
