#ifndef QV_TETRA_KERNEL_RECORD_H
#define QV_TETRA_KERNEL_RECORD_H

// Record 1 of the kernel's store, printing nothing; the store is made when
// none exists (benchmarks, fuzz harnesses and kernel tests run without a
// session). A store made here belongs to no slot table: while it stands no
// session can make one, so a test run frees it after each test
// (free_quiet_store). The record is looked up on each call, as the store
// may have been made afresh since the last.

#include <cstdint>

#include "tetra/kernel/state/m_global_sd.h"

namespace tetra_kit {

// True while the store is the one quiet_record_one made.
inline bool quiet_store_made = false;

inline qv::tetra::KernelRecord &quiet_record_one() {
  if (qv::tetra::tet_sd_count() == 0) {
    std::int64_t status = 0;
    qv::tetra::tet_sd_allocate(1, status);
    quiet_store_made = status == 0;
    qv::tetra::KernelRecord &one = qv::tetra::tet_sd_record(1);
    one.m_utvor1.IMPRE = 0;
    one.m_utvor1.IMPREA = 0;
    one.m_utvor1.IMPRIM = 99;  // no such unit: lines are dropped
  }
  return qv::tetra::tet_sd_record(1);
}

// Frees the store quiet_record_one made, if it still stands.
inline void free_quiet_store() {
  if (quiet_store_made && qv::tetra::tet_sd_count() != 0) qv::tetra::tet_sd_free();
  quiet_store_made = false;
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
