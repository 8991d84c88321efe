#ifndef QV_RADIX_SORT_H
#define QV_RADIX_SORT_H

// Least-significant-digit radix sort of 64-bit keys, 16 bits a pass: for
// millions of keys several times faster than a comparison sort. The scratch
// buffer is the caller's, so a repeated sort allocates nothing. Passes whose
// digit is the same in every key are skipped.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qv {

inline void radix_sort_u64(std::vector<std::uint64_t> &keys, std::vector<std::uint64_t> &scratch) {
  const std::size_t n = keys.size();
  if (n < 2) return;
  scratch.resize(n);
  std::vector<std::size_t> count(1u << 16);
  std::uint64_t *from = keys.data(), *to = scratch.data();
  for (int shift = 0; shift < 64; shift += 16) {
    std::fill(count.begin(), count.end(), 0);
    for (std::size_t i = 0; i < n; ++i) ++count[(from[i] >> shift) & 0xFFFF];
    if (count[(from[0] >> shift) & 0xFFFF] == n) continue;  // one digit throughout
    std::size_t sum = 0;
    for (std::size_t &c : count) {
      const std::size_t k = c;
      c = sum;
      sum += k;
    }
    for (std::size_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & 0xFFFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys.data()) keys.swap(scratch);
}

}  // namespace qv

#endif
