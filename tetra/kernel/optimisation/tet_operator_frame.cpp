/*
 * Opens and closes one run of an optimisation operator and offers the steps its passes share. The
 * constructor sets the kernel record's factors and flatness threshold, so it must come before any
 * pass, and finish() ends the timing it began. In between, the steps work on the one mesh view and
 * pass the same marks and stamp along.
 */
#include "tetra/kernel/optimisation/tet_operator_frame.h"

#include <algorithm>

#include "tetra/kernel/messages/check_interrupt.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/operators/tet_self_centre.h"
#include "tetra/kernel/optimisation/tet_vertex_passes.h"
#include "tetra/kernel/messages/timer_control.h"

namespace qv::tetra {

OperatorFrame::OperatorFrame(const kint &slot, const kint *EENT, const kint *EHEAD, kint NV2, kint NEDGE,
                             const kint *FENT, const kint *FHEAD, kint NV3, kint NFACE, kint *ELEM, kint *NEIG,
                             kint NEMAX, kint &NE, double *COOR, double *SIZE, kint NPMAX, kint &NP, kint NPFIX,
                             kint *VELEM, kint *MARK)
    : k(slot),
      first_new(NP + 1),
      mesh{EENT, EHEAD, NV2, NEDGE, FENT, FHEAD, NV3, NFACE, ELEM, NEIG, NEMAX, NE, COOR, SIZE, NPMAX, NP, NPFIX,
           VELEM, MARK, stamp} {
  KernelRecord &r = tet_sd_record(k);
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_FOSIP2.data);
  r.m_compte.REFUS = 0.1;
  r.m_compte.FACTOR = 0.95;
  if (r.m_utvor1.IMPREA > 4) prierr(k, 5, 5006);
  r.m_volbd.EPSVOL = r.m_qhxpre.PRI8R8 * 0.001;
  // The sign of the count carries the restricted mode: -1200 becomes 1200 with restricted set, and
  // the caller's own variable changes too.
  if (NE < 0) {
    NE = -NE;
    restricted = true;
  }
}

void OperatorFrame::reset_new_sizes() {
  // The range is an estimate of the growth, capped by the array: NP = 2005 clears sizes 2006 to
  // 2205, or only to 2100 when NPMAX is 2100.
  const kint last = std::min<kint>(mesh.NPMAX, static_cast<kint>(1.1 * static_cast<double>(mesh.NP)));
  for (kint i = mesh.NP + 1; i <= last; ++i) mesh.SIZE[i - 1] = 0;
}

void OperatorFrame::clear_marks() {
  const kint last = std::min<kint>(mesh.NEMAX, static_cast<kint>(1.5 * static_cast<double>(mesh.NE)));
  // Entry 0 is left alone and the last index is included, so MARK needs NEMAX + 1 words. Marks and
  // stamp must be reset together, or old marks could equal a reused stamp.
  std::fill(mesh.MARK + 1, mesh.MARK + last + 1, 0);
  stamp = 1;
}

void OperatorFrame::relax() {
  const kint first = mesh.NPFIX + 1;
  tet_nudge_vertices(k, mesh.ELEM, mesh.NEIG, mesh.COOR, first, mesh.NP, mesh.VELEM, mesh.MARK, stamp);
}

bool OperatorFrame::interrupted() const { return tet_check_interrupt(k) != 0; }

bool OperatorFrame::finish() {
  KernelRecord &r = tet_sd_record(k);
  if (r.m_trava1.IMPRE < 0) {
    calvmi(k, mesh.NE, mesh.ELEM, mesh.COOR);
    conto3(k, mesh.NE, mesh.ELEM, mesh.NEIG);
    if (r.m_utvor4.LERROR != 0) return false;
  }
  if (r.m_utvor1.IMPREA > 4) prierr(k, 5, 5011);
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_FOSIP2.data);
  return true;
}

void OperatorFrame::self_centre() {
  tet_self_centre_boundary_elements(k, mesh.FENT, mesh.FHEAD, mesh.ELEM, mesh.NEIG, mesh.NE, mesh.COOR, mesh.MARK,
                                    stamp);
}

void OperatorFrame::self_centre_report() {
  if (tet_sd_record(k).m_trava1.IMPRE >= 0) return;
  kint count = 0;
  couaut(k, mesh.FENT, mesh.FHEAD, mesh.ELEM, mesh.NE, mesh.COOR, count);
  prierr(k, 5, 5110);
}

}  // namespace qv::tetra
