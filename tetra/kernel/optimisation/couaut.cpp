// The count of boundary elements still not self-centred, a debug report of
// the optimisation operators.

#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/operators/tet_self_centre.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

// Counts an element once when at least one of its faces is in the face hash and its circumcentre
// is not strictly inside it. The result is printed even when it is zero.
void couaut(const kint &k, const kint *FENT, const kint *FHEAD, const kint *ELEM, const kint &NE,
            const double *COOR, kint &COUNT) {
  KernelRecord &r = tet_sd_record(k);
  COUNT = 0;
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] <= 0) continue;
    for (const auto &f : kFaceOpposite) {
      const kint a = row[f[0]], b = row[f[1]], c = row[f[2]];
      const kint bound = r.m_areski.NP2S2;
      // A face with a vertex above NP2S2 is passed over without a search; for the others the
      // lookup reads its query from IF1 to IF3.
      if (a > bound || b > bound || c > bound) continue;
      r.m_farski.IF1 = a, r.m_farski.IF2 = b, r.m_farski.IF3 = c;
      if (tet_face_hash_lookup(k, FENT, FHEAD) == 0) continue;
      double centre[3], radius = 0, sub[4];
      tet_circumsphere_sorted(k, COOR, row, centre, radius);
      // One sub-volume per face: all four positive puts the centre strictly inside, so a centre
      // lying exactly on a face is counted.
      tet_point_sub_volumes(k, COOR, centre, row, sub);
      // The circumcentre does not depend on the face: one test per element.
      if (!(sub[0] > 0 && sub[1] > 0 && sub[2] > 0 && sub[3] > 0)) ++COUNT;
      break;
    }
  }
  const std::int64_t unit = KernelUnits::kStandardOutput;
  tet_unit_write(k, unit, "   ");
  tet_unit_write(k, unit, KernelLine().text(" COUAUT : ONLY ").integer(COUNT).text(" NOT SELF-CENT. ").view());
  tet_unit_write(k, unit, "   ");
}

}  // namespace qv::tetra
