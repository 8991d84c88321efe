#ifndef QV_TETRA_HASH_TABLES_H
#define QV_TETRA_HASH_TABLES_H

// Edge and face hash tables filled as their owners fill them: a new entry
// goes to the head of its chain (heads of `heads` slots, keyed by the sum
// of the vertex numbers).

#include <algorithm>
#include <vector>

#include "state_fields.h"

namespace tetra_kit {

using qv::tetra::kint;

struct HashTables {
  std::vector<kint> ehead, eent, fhead, fent;
  explicit HashTables(std::size_t heads = 40) : ehead(heads, 0), fhead(2 * heads, 0) {}
  kint add_edge(kint a, kint b) {
    const kint n = static_cast<kint>(eent.size() / 2) + 1;
    eent.insert(eent.end(), {std::min(a, b), ehead[a + b - 1]});
    ehead[a + b - 1] = n;
    return n;
  }
  kint add_face(kint a, kint b, kint c) {
    const kint n = static_cast<kint>(fent.size() / 3) + 1;
    fent.insert(fent.end(), {std::min({a, b, c}), std::max({a, b, c}), fhead[a + b + c - 1]});
    fhead[a + b + c - 1] = n;
    return n;
  }
  kint na() const { return static_cast<kint>(eent.size() / 2); }
  kint nf() const { return static_cast<kint>(fent.size() / 3); }
};

}  // namespace tetra_kit

#endif
