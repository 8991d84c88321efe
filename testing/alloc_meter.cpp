/*
 * Implements the four allocation wrappers over the C allocator and tracks two process-wide atomic
 * figures, the bytes held and their peak. The wrappers report changes in usable size to one
 * helper, which updates both.
 */
#include "testing/alloc_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "quorvane/alloc.h"

namespace {

std::atomic<long long> g_bytes{0}, g_peak{0};

void held(long long change) {
  const long long now = g_bytes += change;
  // Holding 100 with a peak of 120, a change of +50 lifts the peak to 150. A failed exchange
  // reloads `peak`, so the loop ends once another thread has stored a higher one.
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

long long usable(void *p) { return p ? static_cast<long long>(malloc_usable_size(p)) : 0; }

}  // namespace

extern "C" {
__attribute__((visibility("default"))) void *quorvane_malloc(size_t size) {
  void *p = std::malloc(size);
  held(usable(p));
  return p;
}
__attribute__((visibility("default"))) void *quorvane_calloc(size_t count, size_t size) {
  void *p = std::calloc(count, size);
  held(usable(p));
  return p;
}
__attribute__((visibility("default"))) void *quorvane_realloc(void *pointer, size_t size) {
  // Measured first, since realloc may release the old block.
  const long long before = usable(pointer);
  void *p = std::realloc(pointer, size);
  if (p) held(usable(p) - before);
  return p;
}
__attribute__((visibility("default"))) void quorvane_free(void *pointer) {
  held(-usable(pointer));
  std::free(pointer);
}
}

namespace qv_bench {

long long bytes_held() { return g_bytes.load(); }
long long peak_bytes() { return g_peak.load(); }
void reset_peak() { g_peak = g_bytes.load(); }

}  // namespace qv_bench
