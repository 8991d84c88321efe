#ifndef QV_HUGE_PAGES_H
#define QV_HUGE_PAGES_H

// Large working arrays walked at random (cavities, balls, shells, hash
// tables): on 2 MB pages they take far fewer page faults when first written
// and far fewer TLB misses afterwards. Advice only: nothing changes when the
// system declines it.

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qv {

inline void advise_huge_pages(void *block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (!block || bytes < 2 * kHuge) return;
  // Only the whole 2 MB pages inside the block: the advice must not reach
  // memory the allocator hands to others.
  const auto first = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kHuge - 1);
  if (end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace qv

#endif
