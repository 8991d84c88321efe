// p2sw23: the cascade's two-to-three swap stage. Swapping ten-node elements
// is not done within the conversion (it cannot follow sub-domains), so the
// stage declines and reports no change.

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {

void p2sw23(const kint &k, const kint *, const kint *, const kint &, const double *, const double *, const kint &,
            const kint &, const kint &, const kint *, const char *, const kint *, const kint &, const double &,
            const kint &, const kint &, const kint &, kint &CHANGES, kint &STATUS) {
  const KernelRecord &r = tet_sd_record(k);
  if (r.m_utvor1.IMPRE < 0) {
    tet_unit_write(k, r.m_utvor1.IMPRIM, KernelLine().text("DO NOT MAKE SWAP 2-3").view());
    tet_unit_write(k, r.m_utvor1.IMPRIM, KernelLine().text("DO not work from multi-sub-domain").view());
  }
  CHANGES = 0;
  STATUS = 0;
}

}  // namespace qv::tetra
