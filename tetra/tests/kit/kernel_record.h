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

// The shell operators' tolerances of the tests and benchmarks: tight volume
// tests, refusals counted, relative fuzz, and the vertices below
// `wanted_edges` (NP2S2) the only ones that can carry wanted edges.
inline void set_shell_tolerances(qv::tetra::KernelRecord &r, std::int64_t wanted_edges) {
  r.m_volbd.EPSVOL = 1e-12;
  r.m_voltes.EPS = 1e-12;
  r.m_compte.REFUS = 1;
  r.m_contr4.ABSOLU = 0;
  r.m_contr4.FLOUE = 5;
  r.m_areski.NP2S2 = wanted_edges;
}

// The quiet record with the shell tolerances and no wanted edges of the
// shell benchmarks.
inline qv::tetra::KernelRecord &quiet_shell_record_one() {
  qv::tetra::KernelRecord &r = quiet_record_one();
  set_shell_tolerances(r, 0);
  return r;
}

}  // namespace tetra_kit

#endif
