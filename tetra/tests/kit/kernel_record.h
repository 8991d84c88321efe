#ifndef QV_TETRA_KERNEL_RECORD_H
#define QV_TETRA_KERNEL_RECORD_H

// Record 1 of a store made for the process when none exists (benchmarks
// and fuzz harnesses, which run without a session), printing nothing.

#include <cstdint>

#include "tetra/kernel/state/m_global_sd.h"

namespace tetra_kit {

inline qv::tetra::KernelRecord &quiet_record_one() {
  static qv::tetra::KernelRecord &r = []() -> qv::tetra::KernelRecord & {
    std::int64_t status = 0;
    if (qv::tetra::tet_sd_count() == 0) qv::tetra::tet_sd_allocate(1, status);
    qv::tetra::KernelRecord &one = qv::tetra::tet_sd_record(1);
    one.m_utvor1.IMPRE = 0;
    one.m_utvor1.IMPREA = 0;
    one.m_utvor1.IMPRIM = 99;  // no such unit: lines are dropped
    return one;
  }();
  return r;
}

// The quiet record with the tight volume tolerances and no wanted edges of
// the shell benchmarks.
inline qv::tetra::KernelRecord &quiet_shell_record_one() {
  qv::tetra::KernelRecord &r = quiet_record_one();
  r.m_volbd.EPSVOL = 1e-12;
  r.m_voltes.EPS = 1e-12;
  r.m_compte.REFUS = 1;
  r.m_contr4.ABSOLU = 0;
  r.m_contr4.FLOUE = 5;
  r.m_areski.NP2S2 = 0;  // no wanted edges
  return r;
}

}  // namespace tetra_kit

#endif
