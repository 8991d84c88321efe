/*
 * Renumbers the finished mesh in place, with MAP as the one table from old to new numbers.
 * Rescaled coordinates and sizes wait in WCOOR and WSIZE while fixed points, then added points met
 * in the elements, get numbers; the last loop copies the values to their new slots.
 */
#include "tetra/kernel/stages/tet_vertex_cancellation.h"

#include <algorithm>
#include <cassert>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {

void tetra7(const kint &k, kint *ELEM, const kint &, const kint &NE, double *WCOOR, double *COOR, double *WSIZE,
            double *SIZE, kint *MAP, const kint *VELEM, kint &NV_FIX, const kint &, kint &NV, const kint &VOFFSET,
            const double *COEF) {
  const KernelRecord &r = tet_sd_record(k);
  const kint nv = NV, o = VOFFSET, old_fix = NV_FIX;
  // Inverts the scaling: with factor 2 and offset 1, a working value of 7 becomes 3.
  for (kint p = 0; p < nv; ++p)
    for (int a = 0; a < 3; ++a) WCOOR[3 * p + a] = (COOR[3 * p + a] - COEF[2 * a + 1]) / COEF[2 * a];

  assert(std::all_of(MAP, MAP + nv, [](kint m) { return m == 0; }) && "the renumbering map must come zeroed");
  // Fixed points keep their order, after the box vertices.
  for (kint p = o + 1; p <= nv; ++p) {
    // With VOFFSET 8 and NV_FIX 10, vertices 9 and 10 become 1 and 2, while 11 stays 0 until an
    // element uses it.
    MAP[p - 1] = p <= old_fix ? p - o : 0;
    WSIZE[p - 1] = SIZE[p - 1] / COEF[0];
  }
  NV_FIX = old_fix - o;

  if (r.m_utvor1.IMPREA < 0) {
    kint lost = 0;
    for (kint p = o + 1; p <= old_fix; ++p) {
      if (VELEM[p - 1] > 0) continue;
      if (++lost <= 6)
        tet_unit_write(k, r.m_utvor1.IMPRIM,
                       KernelLine().text(" %% WARNING : VERTEX").integer(p - o).text(" CANCELLED ").integer(VELEM[p - 1]).view());
    }
    if (lost > 0)
      tet_unit_write(k, r.m_utvor1.IMPRIM,
                     KernelLine().text(" %% WARNING : ").integer(lost).text(" VERTICES CANCELLED ").view());
  }

  // Added points by their first use.
  kint last = NV_FIX;
  for (kint e = 0; e < NE; ++e)
    for (int j = 0; j < 4; ++j) {
      kint &v = ELEM[4 * e + j];
      assert(v > o && v <= nv && "a final element uses a box vertex, a flag or no vertex");
      if (MAP[v - 1] == 0) MAP[v - 1] = ++last;
      v = MAP[v - 1];
    }

  kint moved = 0;
  for (kint p = o + 1; p <= nv; ++p) {
    const kint to = MAP[p - 1];
    if (to == 0) continue;
    // Read from the work copy: a new number can exceed the old one, so moving within COOR could
    // overwrite a vertex not yet moved.
    for (int a = 0; a < 3; ++a) COOR[3 * (to - 1) + a] = WCOOR[3 * (p - 1) + a];
    SIZE[to - 1] = WSIZE[p - 1];
    ++moved;
  }
  NV = moved;
}

}  // namespace qv::tetra
