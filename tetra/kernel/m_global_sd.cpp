#include "m_global_sd.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace qv::tetra {

namespace {

// Creation and release are serialised; reading the block address is not,
// since the store never changes while a session uses it.
constinit std::mutex g_store_mutex;
constinit std::atomic<KernelRecord *> g_records{nullptr};
constinit std::atomic<std::int64_t> g_count{0};

template <class Routine>
void for_each_module(KernelRecord &record, Routine routine) {
  auto *base = reinterpret_cast<unsigned char *>(&record);
  for (const ModuleInfo &info : module_table()) routine(info, base + info.offset);
}

// A block fresh from calloc is already zero: only the texts need blanks.
// This keeps the large tables' pages untouched until the kernel uses them.
void blank_texts(KernelRecord &record) {
  for_each_module(record, [](const ModuleInfo &info, unsigned char *block) { blank_module_texts(info, block); });
}

}  // namespace

void tet_sd_allocate(const std::int64_t &n, std::int64_t &status) {
  if (n < 1) {
    status = -1;
    return;
  }
  std::lock_guard lock(g_store_mutex);
  if (g_records.load(std::memory_order_relaxed) != nullptr) {
    status = kStoreRefused;
    return;
  }
  // The records come straight from the system heap, not the wrappers.
  constexpr auto max_records =
      static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(KernelRecord);
  void *block = nullptr;
  if (static_cast<std::uint64_t>(n) <= max_records)
    block = std::calloc(static_cast<std::size_t>(n), sizeof(KernelRecord));
  if (block == nullptr) {
    status = kStoreRefused;
    return;
  }
  auto *records = static_cast<KernelRecord *>(block);
  for (std::int64_t k = 0; k < n; ++k) blank_texts(records[k]);
  g_count.store(n, std::memory_order_relaxed);
  g_records.store(records, std::memory_order_release);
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
  KernelRecord *records = g_records.exchange(nullptr, std::memory_order_acq_rel);
  g_count.store(0, std::memory_order_relaxed);
  clear_module_views();
  std::free(records);
}

void tet_sd_init_all(KernelRecord &record) {
  for_each_module(record, [](const ModuleInfo &info, unsigned char *block) { init_module(info, block); });
}

void tet_sd_activate(KernelRecord &record) {
#define QV_TETRA_BIND(module, title, words) module##_set_pointers(&record.module);
  QV_TETRA_MODULES(QV_TETRA_BIND)
#undef QV_TETRA_BIND
}

void tet_sd_dump_all(const KernelRecord &record) {
  const auto *base = reinterpret_cast<const unsigned char *>(&record);
  for (const ModuleInfo &info : module_table()) dump_module(info, base + info.offset);
}

std::int64_t tet_sd_count() {
  return g_records.load(std::memory_order_acquire) ? g_count.load(std::memory_order_relaxed) : 0;
}

KernelRecord &tet_sd_record(const std::int64_t &k) {
  KernelRecord *records = g_records.load(std::memory_order_acquire);
  assert(records != nullptr && k >= 1 && k <= g_count.load(std::memory_order_relaxed));
  return records[k - 1];
}

KernelRecord *tet_sd_find(std::int64_t k) {
  KernelRecord *records = g_records.load(std::memory_order_acquire);
  if (records == nullptr || k < 1 || k > g_count.load(std::memory_order_relaxed)) return nullptr;
  return records + (k - 1);
}

}  // namespace qv::tetra
