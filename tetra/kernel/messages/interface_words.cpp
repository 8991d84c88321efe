/*
 * Gives the interface layer access to the kernel's parameter words and to the outcome of a run,
 * both kept in the record of slot k. After a run, the error report has to come before the status
 * take, because the take clears the flag the report depends on.
 */
#include "tetra/kernel/messages/interface_words.h"

#include <atomic>

#include "tetra/kernel/messages/prierr.h"

using qv::tetra::KernelRecord;
using qv::tetra::tet_sd_record;

// Atomic (relaxed): a run sets these words while another thread may read one
// of its slot, as quorvane_tetra_newcoderr_str does with the error style.
#define TET_DEFINE_ACCESSORS(name, suffix, type)                                                          \
  type tet_get_##suffix(const std::int64_t &k) {                                                          \
    return std::atomic_ref<type>(kw::name(k)).load(std::memory_order_relaxed);                            \
  }                                                                                                       \
  void tet_set_##suffix(const std::int64_t &k, const type &value) {                                       \
    std::atomic_ref<type>(kw::name(k)).store(value, std::memory_order_relaxed);                           \
  }
// The header declares its accessors from the same list, so a word added there gets both
// declaration and definition.
TET_PARAMETER_WORDS(TET_DEFINE_ACCESSORS)
#undef TET_DEFINE_ACCESSORS

std::int64_t tet_take_core_status(const std::int64_t &k) {
  KernelRecord &r = tet_sd_record(k);
  // An error outranks a capacity shortage: with both flags set the answer is -1.
  std::int64_t status = kw::LERROR(r) ? -1 : (kw::LPLMEM(r) ? 1 : 0);
  // Taking the status consumes it, so a second call in a row gives 0.
  kw::LERROR(r) = 0;
  kw::LPLMEM(r) = 0;
  kw::CODERR(r) = 0;
  return status;
}

void tet_report_core_error(const std::int64_t &k) {
  if (kw::LERROR(k)) prierr(k, 3, -1);
}

void tet_allocate_session_records(const std::int64_t &n, std::int64_t &status) {
  qv::tetra::tet_sd_allocate_and_activate(n, status);
}

void tet_free_session_records() { qv::tetra::tet_sd_free(); }
