#include "tetra/kernel/state/m_global_sd.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace qv::tetra {

constinit detail::SessionRecordStore detail::g_sd{nullptr, 0};

namespace {

// Creation and release are serialised; reading the block address is not,
// since the store never changes while a session uses it.
constinit std::mutex g_store_mutex;
// Worker records in use; guarded by g_store_mutex.
constinit bool g_worker_taken[kWorkerRecords] = {};

// A block fresh from calloc is already zero: only the texts need blanks.
// This keeps the large tables' pages untouched until the kernel uses them.
void blank_texts(KernelRecord &record) {
  auto *base = reinterpret_cast<unsigned char *>(&record);
  for (const ModuleInfo &info : module_table()) blank_module_texts(info, base + info.offset);
}

}  // namespace

void tet_sd_allocate(const std::int64_t &n, std::int64_t &status) {
  if (n < 1) {
    status = -1;
    return;
  }
  std::lock_guard lock(g_store_mutex);
  if (detail::g_sd.records.load(std::memory_order_relaxed) != nullptr) {
    status = kStoreRefused;
    return;
  }
  // The records come straight from the system heap, not the wrappers.
  constexpr auto max_records =
      static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(KernelRecord);
  void *block = nullptr;
  if (static_cast<std::uint64_t>(n) <= max_records - kWorkerRecords)
    block = std::calloc(static_cast<std::size_t>(n + kWorkerRecords), sizeof(KernelRecord));
  if (block == nullptr) {
    status = kStoreRefused;
    return;
  }
  auto *records = static_cast<KernelRecord *>(block);
  for (std::int64_t k = 0; k < n + kWorkerRecords; ++k) blank_texts(records[k]);
  for (bool &taken : g_worker_taken) taken = false;
  detail::g_sd.count.store(n, std::memory_order_relaxed);
  detail::g_sd.records.store(records, std::memory_order_release);
  status = 0;
}

void tet_sd_allocate_and_activate(const std::int64_t &n, std::int64_t &status) {
  tet_sd_allocate(n, status);
  // Bind the views only to a record that exists.
  if (KernelRecord *first = tet_sd_find(1))
    tet_sd_activate(*first);
  else
    clear_module_views();
}

void tet_sd_free() {
  std::lock_guard lock(g_store_mutex);
  KernelRecord *records = detail::g_sd.records.exchange(nullptr, std::memory_order_acq_rel);
  detail::g_sd.count.store(0, std::memory_order_relaxed);
  clear_module_views();
  std::free(records);
}

int tet_sd_take_worker_records(int want, std::int64_t *numbers) {
  std::lock_guard lock(g_store_mutex);
  const std::int64_t n = detail::g_sd.count.load(std::memory_order_relaxed);
  if (detail::g_sd.records.load(std::memory_order_relaxed) == nullptr) return 0;
  int taken = 0;
  for (std::int64_t i = 0; i < kWorkerRecords && taken < want; ++i) {
    if (g_worker_taken[i]) continue;
    g_worker_taken[i] = true;
    numbers[taken++] = n + 1 + i;
  }
  return taken;
}

void tet_sd_return_worker_records(int count, const std::int64_t *numbers) {
  std::lock_guard lock(g_store_mutex);
  const std::int64_t n = detail::g_sd.count.load(std::memory_order_relaxed);
  for (int j = 0; j < count; ++j) {
    const std::int64_t i = numbers[j] - n - 1;
    if (i >= 0 && i < kWorkerRecords) g_worker_taken[i] = false;
  }
}

void tet_sd_init_all(KernelRecord &record) {
#define QV_TETRA_INIT(module, title, words) module##_init(&record.module);
  QV_TETRA_MODULES(QV_TETRA_INIT)
#undef QV_TETRA_INIT
}

void tet_sd_activate(KernelRecord &record) {
#define QV_TETRA_BIND(module, title, words) module##_set_pointers(&record.module);
  QV_TETRA_MODULES(QV_TETRA_BIND)
#undef QV_TETRA_BIND
}

void tet_sd_dump_all(const KernelRecord &record) {
#define QV_TETRA_DUMP(module, title, words) module##_dump(&record.module);
  QV_TETRA_MODULES(QV_TETRA_DUMP)
#undef QV_TETRA_DUMP
}

}  // namespace qv::tetra
