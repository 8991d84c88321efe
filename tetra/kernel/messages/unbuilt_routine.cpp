/*
 * Records and prints the failure of an unbuilt routine, filling the record before prierr runs; a
 * slot without a record is skipped silently.
 */
#include "tetra/kernel/messages/unbuilt_routine.h"

#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"

void tet_unbuilt_routine(std::int64_t k, std::string_view name) {
  if (!tet_record_exists(k)) return;
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  r.m_utvor6.NAMERR.assign(name);
  r.m_utvor1.CODERR = 9999;
  prierr(k, 0, -1);
  r.m_utvor4.LERROR = true;
}
