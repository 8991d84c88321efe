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
//
// A scan opened by begin_scan first prints each vertex once (its number and
// coordinates), and an element's fingerprint is then made of its four
// vertex prints in row order: five mixing steps an element instead of
// seventeen, the element's coordinates no longer read. The prints hold for
// the coordinates of that moment: end_scan before the mesh changes again.
class QualityMemo {
 public:
  QualityMemo(const kint &k, kint nemax) {
    std::int64_t words = 0;
    double *spare = tet_session_element_spare(k, words);
    if (spare != nullptr && words >= 2 * nemax) {
      entries_ = reinterpret_cast<Entry *>(spare);
      room_ = nemax;
      prints_ = reinterpret_cast<std::uint64_t *>(spare + 2 * nemax);
      print_room_ = words - 2 * nemax;
    }
  }
  QualityMemo(const QualityMemo &) = delete;
  QualityMemo &operator=(const QualityMemo &) = delete;
  ~QualityMemo() {
    if (owned_) quorvane_free(entries_);
    if (owned_prints_) quorvane_free(prints_);
  }

  // Prints vertices 1 to np (every vertex a live row may name) at their
  // present coordinates for the quality calls up to end_scan; false (and
  // every call hashing in full) when there is no room for them.
  bool begin_scan(const double *COOR, kint np, double eps) {
    scanning_ = false;
    if (np < 0 || (np > print_room_ && !grow_prints(np))) return false;
    for (kint v = 1; v <= np; ++v) {
      const double *p = COOR + 3 * (v - 1);
      prints_[v - 1] = mix(mix(mix(mix(kSeed, static_cast<std::uint64_t>(v)), bits(p[0])), bits(p[1])), bits(p[2]));
    }
    scan_seed_ = mix(kSeed, bits(eps));
    scan_eps_ = bits(eps);
    scanning_ = true;
    return true;
  }
  void end_scan() { scanning_ = false; }

  double quality(const kint &k, kint e, const kint *row, const double *COOR, double eps) {
    if (e > size_ && !grow(e)) return tet_element_shape_quality(k, row, COOR);
    std::uint64_t h;
    // Live rows name vertices 1 to NP, all printed.
    if (scanning_ && bits(eps) == scan_eps_) {
      h = scan_seed_;
      for (int j = 0; j < 4; ++j) h = mix(h, prints_[row[j] - 1]);
      // Kept apart from the full fingerprints below: an entry written by
      // one kind is never read as the other.
      h = finish(h) | 1;
    } else {
      h = mix(kSeed, bits(eps));
      for (int j = 0; j < 4; ++j) {
        const double *p = COOR + 3 * (row[j] - 1);
        h = mix(h, static_cast<std::uint64_t>(row[j]));
        h = mix(mix(mix(h, bits(p[0])), bits(p[1])), bits(p[2]));
      }
      h = finish(h) & ~std::uint64_t{1};
      if (h == 0) h = 2;
    }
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

  bool grow_prints(kint np) {
    if (!owned_prints_ && prints_ != nullptr) prints_ = nullptr;  // the spare is too small: own them
    std::uint64_t *more = qv::realloc_array(prints_, np + np / 4 + 16);
    if (more == nullptr) return false;
    prints_ = more;
    owned_prints_ = true;
    print_room_ = np + np / 4 + 16;
    return true;
  }

  Entry *entries_ = nullptr;
  kint size_ = 0;  // entries cleared
  kint room_ = 0;  // entries the session's arrays hold; 0: allocated here
  bool owned_ = false;
  std::uint64_t *prints_ = nullptr;  // vertex prints of the open scan
  kint print_room_ = 0;
  bool owned_prints_ = false;
  bool scanning_ = false;
  std::uint64_t scan_seed_ = 0, scan_eps_ = 0;
};

}  // namespace qv::tetra

#endif
