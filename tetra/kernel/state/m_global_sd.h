#ifndef QV_TETRA_M_GLOBAL_SD_H
#define QV_TETRA_M_GLOBAL_SD_H

// The store of kernel session records: one record per session slot, record k
// for slot k (1..N). It is created with the first tetra session of the
// process and freed with the last one. Each session works only on the
// record of its own slot, so sessions on different threads share nothing
// through the store; only creating and freeing it are serialised.
//
// Arguments by reference, as every kernel routine takes them.

#include <atomic>
#include <cassert>
#include <cstdint>

#include "tetra/kernel/state/state_modules.h"

namespace qv::tetra {

// Status of an allocation the heap refused, or of a second allocation.
inline constexpr std::int64_t kStoreRefused = 5014;

// Records kept past the session records for work a session hands to other
// threads (the region optimisation): numbers n+1 .. n+kWorkerRecords. They
// come from the same block, untouched (so not resident) until used.
inline constexpr std::int64_t kWorkerRecords = 16;

// Creates the store with n records, each initialised. status: 0 success;
// -1 when n < 1; kStoreRefused when the heap refuses the block or the store
// already holds records (which then stay as they are).
void tet_sd_allocate(const std::int64_t &n, std::int64_t &status);
// tet_sd_allocate, then the module views bound to record 1.
void tet_sd_allocate_and_activate(const std::int64_t &n, std::int64_t &status);
// Releases every record; the store is empty again.
void tet_sd_free();

// Takes up to `want` free worker records: their numbers go to `numbers`,
// the count taken is returned (0 while the store is empty or all are in
// use). Each must be handed back once its work is over.
int tet_sd_take_worker_records(int want, std::int64_t *numbers);
void tet_sd_return_worker_records(int count, const std::int64_t *numbers);

// Every module's init, set-pointers or dump routine on one record, in
// storage order.
void tet_sd_init_all(KernelRecord &record);
void tet_sd_activate(KernelRecord &record);
void tet_sd_dump_all(const KernelRecord &record);

namespace detail {
// The block of records and their count; written only under the store's
// mutex, while no session uses the store.
struct SessionRecordStore {
  std::atomic<KernelRecord *> records;
  std::atomic<std::int64_t> count;
};
extern SessionRecordStore g_sd;
}  // namespace detail

// Number of records the store holds, 0 while it is empty.
inline std::int64_t tet_sd_count() {
  return detail::g_sd.records.load(std::memory_order_acquire) ? detail::g_sd.count.load(std::memory_order_relaxed)
                                                                : 0;
}

// Record k, 1 <= k <= tet_sd_count() (or a worker record). Every kernel routine starts here, so
// it is inline; callers take k from their session, so it is checked in debug
// builds only. Kernel routines bind it once at entry and use the reference
// throughout,
//   KernelRecord &r = tet_sd_record(k);
// rather than looking the record up on every access: the reference stays
// valid for the whole run (the store only changes while no session runs),
// and loops over the record's arrays then vectorise like plain arrays.
inline KernelRecord &tet_sd_record(const std::int64_t &k) {
  KernelRecord *records = detail::g_sd.records.load(std::memory_order_acquire);
  assert(records != nullptr && k >= 1 && k <= detail::g_sd.count.load(std::memory_order_relaxed) + kWorkerRecords);
  return records[k - 1];
}

// Record k, or nullptr when the store holds no such record.
inline KernelRecord *tet_sd_find(std::int64_t k) {
  KernelRecord *records = detail::g_sd.records.load(std::memory_order_acquire);
  if (records == nullptr || k < 1 || k > detail::g_sd.count.load(std::memory_order_relaxed)) return nullptr;
  return records + (k - 1);
}

}  // namespace qv::tetra

#endif
