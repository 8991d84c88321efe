/*
 * Runs the recovery mode's three optimisation phases in a fixed order on one mesh, then compacts
 * the element array and verifies volumes and links. Errors travel through the session record,
 * while optity and fosip2 also share the running stamp of the mark array. The session's volume
 * tolerance is replaced while the phases run and is put back before the closing checks or an early
 * return.
 */
#include "tetra/kernel/recovery/tet_recovery_optimise.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/recovery/fosip2.h"
#include "tetra/kernel/recovery/optfro.h"
#include "tetra/kernel/recovery/optity.h"
#include "tetra/kernel/recovery/wolqua.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

void tet_recovery_optimise(const kint &k, kint extra_sweeps, kint *EENT, kint *EHEAD, kint NV2, kint, kint *FENT,
                           kint *FHEAD, kint, kint, kint *VELEM, kint NPFIX, kint *ELEM, kint *NEIG, kint NEMAX,
                           kint &NE, double *COOR, double *, kint NPMAX, kint &NP, kint *MARK, double worst_quality,
                           double *QUAL, kint *LIST) {
  KernelRecord &r = tet_sd_record(k);
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_FOSIP2.data);
  r.m_compte.FACTOR = 0.99;
  r.m_compte.REFUS = 0.1;
  if (r.m_utvor1.IMPREA > 4) prierr(k, 5, 5006);
  const double epsvol = r.m_volbd.EPSVOL;
  r.m_volbd.EPSVOL = 1.0;
  // The sign of NE is a flag, so it is saved before the count is made positive; NE is a reference,
  // so the caller gets the positive count back.
  const kint sign = NE < 0 ? -1 : 0;
  NE = std::abs(NE);
  std::fill(MARK + 1, MARK + std::min(NEMAX, 2 * NE) + 1, 0);
  // Marks are cleared to 0 and the stamp starts at 1, so no element looks visited at the start.
  kint stamp = 1;
  const bool debug = r.m_utvor1.IMPRE < 0;
  if (debug) prierr(k, 5, 5007);
  optfro(k, EENT, EHEAD, NV2, ELEM, NEIG, NEMAX, NE, COOR, VELEM, MARK);
  if (debug) prierr(k, 5, 5008);
  double worst = 0;
  optity(k, EENT, EHEAD, NV2, FENT, FHEAD, ELEM, NEIG, NEMAX, NE, COOR, NPMAX, NP, NPFIX, sign, VELEM,
         tet_worst_element_factor(worst_quality, 2.0), MARK, stamp, worst);
  // The volume tolerance goes back before an early return too.
  const auto stopped = [&] {
    if (!(r.m_utvor4.LERROR || r.m_utvor4.LPLMEM)) return false;
    r.m_volbd.EPSVOL = epsvol;
    return true;
  };
  if (stopped()) return;
  if (worst > 5.0) {
    optity(k, EENT, EHEAD, NV2, FENT, FHEAD, ELEM, NEIG, NEMAX, NE, COOR, NPMAX, NP, NPFIX, sign, VELEM, 5.0, MARK,
           stamp, worst);
    if (stopped()) return;
  }
  if (debug) prierr(k, 5, 5009);
  // An extra_sweeps of 0 gives 1 sweep, 7 is clamped to 3 and gives 4, and a negative value still
  // gives 1.
  const kint sweeps = 1 + std::clamp<kint>(extra_sweeps, 0, 3);
  for (kint i = 0; i < sweeps; ++i)
    fosip2(k, EENT, EHEAD, NV2, FENT, FHEAD, ELEM, NEIG, NEMAX, NE, COOR, NPMAX, NP, NPFIX, VELEM, worst_quality,
           QUAL, MARK, stamp);
  r.m_volbd.EPSVOL = epsvol;
  // Holes closed before the checks read the whole array.
  tet_compact_tetra_array_plain(k, ELEM, NEIG, VELEM, NE);
  kint nlist = 0, nnull = 0, nneg = 0;
  wolqua(k, ELEM, NE, COOR, LIST, nlist, nnull, nneg);
  // Negative volumes become error 9002, which also skips the link check below; the count nnull
  // raises nothing here.
  if (nneg > 0) {
    r.m_utvor1.CODERR = 9002;
    r.m_utvor5.INDERR(1) = nneg;
    r.m_utvor4.LERROR = true;
  }
  if (!r.m_utvor4.LERROR) conto3(k, NE, ELEM, NEIG);
  if (r.m_utvor4.LERROR) {
    prierr(k, 5, 0);
    r.m_utvor1.CODERR = 0;
    return;
  }
  if (debug) prierr(k, 5, 5010);
  if (r.m_utvor1.IMPREA > 4) prierr(k, 5, 5011);
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_FOSIP2.data);
}

}  // namespace qv::tetra
