#ifndef QV_TETRA_TET_QUALITY_MEMO_H
#define QV_TETRA_TET_QUALITY_MEMO_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/support/qv_memory.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/messages/kernel_lines.h"

namespace qv::tetra {

// The worst-quality scans follow every pass, over a mesh most of whose
// elements the pass left alone. Each element's quality is kept with a
// 64-bit fingerprint of all it is computed from (the four vertex numbers,
// their twelve coordinates bit for bit, the volume threshold) and computed
// again only when the fingerprint differs: the scan's answer is the one a
// full evaluation gives, barring a 64-bit collision. The entries live in
// the session's circumsphere arrays, idle during the optimisation, so the
// peak memory does not grow; without a session they are allocated.
class QualityMemo {
 public:
  QualityMemo(const kint &k, kint nemax) {
    std::int64_t words = 0;
    double *spare = tet_session_element_spare(k, words);
    if (spare != nullptr && words >= 2 * nemax) {
      entries_ = reinterpret_cast<Entry *>(spare);
      room_ = nemax;
    }
  }
  QualityMemo(const QualityMemo &) = delete;
  QualityMemo &operator=(const QualityMemo &) = delete;
  ~QualityMemo() {
    if (owned_) quorvane_free(entries_);
  }

  double quality(const kint &k, kint e, const kint *row, const double *COOR, double eps) {
    if (e > size_ && !grow(e)) return tet_element_shape_quality(k, row, COOR);
    std::uint64_t h = mix(kSeed, bits(eps));
    for (int j = 0; j < 4; ++j) {
      const double *p = COOR + 3 * (row[j] - 1);
      h = mix(h, static_cast<std::uint64_t>(row[j]));
      h = mix(mix(mix(h, bits(p[0])), bits(p[1])), bits(p[2]));
    }
    h = finish(h);
    Entry &m = entries_[e - 1];
    if (m.print == h) return m.quality;
    m.print = h;
    m.quality = tet_element_shape_quality(k, row, COOR);
    return m.quality;
  }

  // Entries for elements 1 to n cleared beforehand, so that scans on
  // several threads (each element's entry touched by one of them) never
  // grow the table; false when it cannot hold them.
  bool reserve(kint n) { return n <= size_ || grow(n); }

 private:
  struct Entry {
    std::uint64_t print;  // 0: nothing kept
    double quality;
  };
  static_assert(sizeof(Entry) == 2 * sizeof(double));
  static constexpr std::uint64_t kSeed = 0x243F6A8885A308D3ull;
  static std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  }
  static std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  }
  static std::uint64_t finish(std::uint64_t h) {
    h = (h ^ (h >> 32)) * 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h == 0 ? 1 : h;
  }
  // Entries up to element e and a quarter more, the new ones holding
  // nothing: cleared as the elements come, never by capacity.
  bool grow(kint e) {
    kint size = e + e / 4 + 16;
    if (room_ > 0) {
      if (e > room_) return false;
      size = std::min(size, room_);
    } else {
      Entry *more = qv::realloc_array(entries_, size);
      if (more == nullptr) return false;
      entries_ = more;
      owned_ = true;
    }
    std::memset(static_cast<void *>(entries_ + size_), 0, static_cast<std::size_t>(size - size_) * sizeof(Entry));
    size_ = size;
    return true;
  }

  Entry *entries_ = nullptr;
  kint size_ = 0;  // entries cleared
  kint room_ = 0;  // entries the session's arrays hold; 0: allocated here
  bool owned_ = false;
};

}  // namespace qv::tetra

#endif
