#ifndef QV_CLEANER_SHARP_LINKS_H
#define QV_CLEANER_SHARP_LINKS_H

// Chain links of edge records: 0, the next record (bit 0: stored the other
// way) or a chain pointer with bit 1 where the record ends its chain.

#include <cstdint>

#include "cleaner/kernel/mesh/records.h"

inline constexpr std::uintptr_t kChainEnd = 2;

inline Stl_EdgeRecord *cln_link_record(std::uintptr_t link) {
  return reinterpret_cast<Stl_EdgeRecord *>(link & ~std::uintptr_t(3));
}
inline Stl_SharpChain *cln_link_chain(std::uintptr_t link) {
  return reinterpret_cast<Stl_SharpChain *>(link & ~std::uintptr_t(3));
}
inline bool cln_chain_end(std::uintptr_t link) { return (link & kChainEnd) != 0; }
inline Stl_Triedge cln_record_side(const Stl_EdgeRecord *r, int side) { return Stl_Triedge::fromLink(r->side[side]); }
// An edge word names a record (not 0, not a bare code).
inline bool cln_word_names_record(std::uintptr_t word) { return word >= 24; }

#endif
