#ifndef QV_TETRA_TET_ELEMENT_MEMO_H
#define QV_TETRA_TET_ELEMENT_MEMO_H

#include <cassert>
#include <cstdint>
#include <cstring>

#include "common/support/qv_memory.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The fingerprints of the kept element measures (here and in the quality
// memo): a vertex print mixes its number and its coordinates bit for bit;
// a row's print sums its four vertex prints, each slot with its own odd
// factor (1, 3, 5, 7 modulo 8: two slots exchanged change the sum by the
// prints' difference times at most 4 times an odd number), made odd so
// that 0 never matches.
namespace element_prints {

inline constexpr std::uint64_t kSeed = 0x243F6A8885A308D3ull;
inline constexpr std::uint64_t kSlot[4] = {0x9E3779B97F4A7C11ull, 0xC2B2AE3D27D4EB4Bull, 0x165667B19E3779FDull,
                                           0xD6E8FEB86659FD97ull};
static_assert(kSlot[0] % 8 == 1 && kSlot[1] % 8 == 3 && kSlot[2] % 8 == 5 && kSlot[3] % 8 == 7);

inline std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
inline std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}
// Vertex v at p.
inline std::uint64_t vertex(kint v, const double *p) {
  const std::uint64_t h = mix(mix(mix(mix(kSeed, static_cast<std::uint64_t>(v)), bits(p[0])), bits(p[1])), bits(p[2]));
  return h ^ (h >> 31);
}
// The row from the prints of its vertices (PRINTS[v - 1] for v), SEED added.
inline std::uint64_t row(const std::uint64_t *prints, const kint *r, std::uint64_t seed = 0) {
  return (seed + prints[r[0] - 1] * kSlot[0] + prints[r[1] - 1] * kSlot[1] + prints[r[2] - 1] * kSlot[2] +
          prints[r[3] - 1] * kSlot[3]) |
         1;
}

}  // namespace element_prints

// The element passes of an operator measure every element again, over a mesh
// most of whose elements the previous pass left alone. Each element's
// measures are kept, one table a kind, with a fingerprint of all they are
// computed from (the four vertex numbers in row order and their twelve
// coordinates bit for bit) and computed again only when the fingerprint
// differs: the answers are those of a full evaluation, barring a 63-bit
// collision.
//
// A scan prints each vertex 1 to NP once at its present coordinates, and an
// element's fingerprint is made of its four vertex prints. The prints hold for the coordinates and the points of
// that moment only: a pass that may move or add a point takes a new scan
// before it reads a measure more, and one scan is read at a time.
class ElementMemo {
 public:
  // The edge-length measure of the element passes, the edge ratio of the
  // edge passes.
  enum Kind { measure, edge_ratio, kinds };

 private:
  struct Entry {
    std::uint64_t print;  // 0: nothing kept
    double value;
  };

 public:
  // The measures of one kind over the prints of one moment; an empty scan
  // (no memo, or no memory) computes every measure.
  class Scan {
   public:
    Scan() = default;
    // The measure of element e, row its live row (naming vertices 1 to NP
    // of the scan): the kept one when its fingerprint matches, else COMPUTE()
    // kept. Elements past the table are computed and not kept.
    template <class Compute>
    double value(kint e, const kint *row, Compute &&compute) const {
      if (e > size_) return compute();
      assert(row[0] >= 1 && row[0] <= np_ && row[1] >= 1 && row[1] <= np_ && row[2] >= 1 && row[2] <= np_ &&
             row[3] >= 1 && row[3] <= np_);
      const std::uint64_t h = element_prints::row(prints_, row);
      Entry &m = table_[e - 1];
      if (m.print == h) return m.value;
      m.print = h;
      m.value = compute();
      return m.value;
    }

   private:
    friend class ElementMemo;
    const std::uint64_t *prints_ = nullptr;
    Entry *table_ = nullptr;
    kint size_ = 0;  // elements 1 to size_ have entries
    kint np_ = 0;
  };

  ElementMemo() = default;
  ElementMemo(const ElementMemo &) = delete;
  ElementMemo &operator=(const ElementMemo &) = delete;
  ~ElementMemo() {
    for (Entry *t : tables_) quorvane_free(t);
    quorvane_free(prints_);
  }

  // Prints vertices 1 to np and makes room for elements 1 to ne (and a
  // quarter more) in the table of KIND; a scan of it, empty when the memory
  // is not there. The scan of a null memo is empty.
  static Scan begin(ElementMemo *memo, Kind kind, const double *COOR, kint np, kint ne) {
    Scan s;
    if (memo == nullptr || np < 0 || ne < 0 || !memo->room(kind, ne) || !memo->print_room(np)) return s;
    for (kint v = 1; v <= np; ++v) memo->prints_[v - 1] = element_prints::vertex(v, COOR + 3 * (v - 1));
    s.prints_ = memo->prints_;
    s.table_ = memo->tables_[kind];
    s.size_ = memo->size_[kind];
    s.np_ = np;
    return s;
  }

 private:
  // The new entries cleared as the table grows, never by capacity.
  bool room(Kind kind, kint ne) {
    if (ne <= size_[kind]) return true;
    const kint size = ne + ne / 4 + 16;
    Entry *more = qv::realloc_array(tables_[kind], size);
    if (more == nullptr) return false;
    tables_[kind] = more;
    std::memset(static_cast<void *>(more + size_[kind]), 0,
                static_cast<std::size_t>(size - size_[kind]) * sizeof(Entry));
    size_[kind] = size;
    return true;
  }
  bool print_room(kint np) {
    if (np <= print_size_) return true;
    const kint size = np + np / 4 + 16;
    std::uint64_t *more = qv::realloc_array(prints_, size);
    if (more == nullptr) return false;
    prints_ = more;
    print_size_ = size;
    return true;
  }

  Entry *tables_[kinds] = {};
  kint size_[kinds] = {};
  std::uint64_t *prints_ = nullptr;
  kint print_size_ = 0;
};

}  // namespace qv::tetra

#endif
