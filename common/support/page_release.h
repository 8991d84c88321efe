#ifndef QV_PAGE_RELEASE_H
#define QV_PAGE_RELEASE_H

// Giving memory back to the system while a run goes on: pages of blocks
// whose contents are dead, freed blocks the C library keeps in its pools,
// and clearing by capacity that leaves untouched pages untouched.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qv {

// Sets count items to zero, writing only those that are not: the pages of a
// fresh block that were never written stay untouched, so a work array sized
// by capacity costs memory only as far as it is used.
template <class T>
void clear_unwritten(T *items, long long count) {
  static_assert(std::is_arithmetic_v<T>, "numbers only");
  for (long long i = 0; i < count; ++i)
    if (items[i] != T{}) items[i] = T{};
}

// Gives the pages wholly inside a block whose contents are no longer needed
// back to the system (private anonymous memory: the heap and large blocks):
// they read back as zero and cost nothing until written again. False (and
// nothing done) where that is not available.
inline bool drop_pages(void *block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  const long page_size = sysconf(_SC_PAGESIZE);
  if (!block || page_size <= 0) return false;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
  return end <= first || madvise(reinterpret_cast<void *>(first), end - first, MADV_DONTNEED) == 0;
#else
  (void)block;
  (void)bytes;
  return false;
#endif
}

// Hands the pages of freed blocks back to the system. The C library keeps
// what a worker thread frees in that thread's pool, where the next round of
// work on other threads does not reuse it: without this a run's peak grows
// with each round and with the thread count.
//
// The C library sets its pools up on their first use. Where another
// allocator serves malloc (a sanitizer's, one the application preloads) that
// first use can be this call, and two threads making it at once race inside
// the library (one trims pools the other has not set up yet): the first call
// is made once.
inline void release_freed_pages() {
#if defined(__GLIBC__)
  static std::once_flag first;
  bool trimmed = false;
  std::call_once(first, [&trimmed] {
    malloc_trim(0);
    trimmed = true;
  });
  if (!trimmed) malloc_trim(0);
#endif
}

}  // namespace qv

#endif
