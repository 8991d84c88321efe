#ifndef QV_TETRA_HASH_TABLES_H
#define QV_TETRA_HASH_TABLES_H

// Edge and face hash tables filled as their owners fill them: a new entry
// goes to the head of its chain (heads of `heads` slots, keyed by the sum
// of the vertex numbers).

#include <algorithm>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/state/state_fields.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"

namespace tetra_kit {

using qv::tetra::kint;

struct HashTables {
  std::vector<kint> ehead, eent, fhead, fent;
  explicit HashTables(std::size_t heads = 40) : ehead(heads, 0), fhead(2 * heads, 0) {}
  kint add_edge(kint a, kint b) {
    const kint n = static_cast<kint>(eent.size() / 2) + 1;
    eent.resize(eent.size() + 2);
    qv::tetra::tet_edge_chain_push(eent.data(), ehead[a + b - 1], n, std::min(a, b));
    return n;
  }
  kint add_face(kint a, kint b, kint c) {
    const kint n = static_cast<kint>(fent.size() / 3) + 1;
    fent.resize(fent.size() + 3);
    qv::tetra::tet_face_chain_push(fent.data(), fhead[a + b + c - 1], n, std::min({a, b, c}),
                                   std::max({a, b, c}));
    return n;
  }
  kint na() const { return static_cast<kint>(eent.size() / 2); }
  kint nf() const { return static_cast<kint>(fent.size() / 3); }
};

// The entry of the triangle (a, b, c), or of the edge (a, b), in tables
// filled by a kernel routine; 0 when absent. IF1..IF3 or IEX1, IEX2 of
// record k are left holding the key.
inline kint face_entry(kint k, const std::vector<kint> &fent, const std::vector<kint> &fhead, kint a, kint b,
                       kint c) {
  auto &f = qv::tetra::tet_sd_record(k).m_farski;
  f.IF1 = a, f.IF2 = b, f.IF3 = c;
  return qv::tetra::tet_face_hash_lookup(k, fent.data(), fhead.data());
}
inline kint edge_entry(kint k, const std::vector<kint> &eent, const std::vector<kint> &ehead, kint a, kint b) {
  auto &e = qv::tetra::tet_sd_record(k).m_areski;
  e.IEX1 = a, e.IEX2 = b;
  return qv::tetra::tet_edge_hash_lookup(k, eent.data(), ehead.data());
}

}  // namespace tetra_kit

#endif
