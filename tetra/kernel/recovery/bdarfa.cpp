/*
 * Keeps two hash tables chained through flat arrays, one of triangles and one of edges, and
 * answers whether a given triangle or edge is in them. bdarfa enters a triangle with whichever of
 * its edges are missing, and checks the room in both tables before its first write. The lookups
 * take vertices and head counts from the kernel record, so those fields must be set beforehand,
 * with the same head counts as on entry. Entry numbers start at 1, which leaves 0 free to end a
 * chain.
 */
#include "tetra/kernel/recovery/bdarfa.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/recovery/pcierr.h"

namespace qv::tetra {
namespace {

// Entry n sits in words 4n-4 to 4n-1, so entry 3 is words 8 to 11. Smallest, largest and sum
// together fix the middle vertex. The first word is compared with its sign, hence a negated entry
// does not match.
kint face_chain(const kint *entries, kint n, kint lo, kint hi, kint sum) {
  for (; n != 0; n = entries[4 * n - 1])
    if (entries[4 * n - 4] == lo && entries[4 * n - 3] == hi && entries[4 * n - 2] == sum) return n;
  return 0;
}

// Two words identify an edge: smaller end 4 and sum 11 can only be (4, 7).
kint edge_chain(const kint *entries, kint n, kint lo, kint sum) {
  for (; n != 0; n = entries[3 * n - 1])
    if (entries[3 * n - 3] == lo && entries[3 * n - 2] == sum) return n;
  return 0;
}

void table_full(kint k, kint capacity) {
  KernelRecord &r = tet_sd_record(k);
  kw::CODERR(r) = 23600;
  kw::INDERR(r)[0] = capacity;
  std::memcpy(kw::NAMERR(r), "BDARFA  ", 8);
  pcierr(k, 3, -1);
  kw::LPLMEM(r) = 1;
}

}  // namespace

void bdarfa(kint k, kint a1, kint a2, kint a3, kint face_head_count, kint *face_entries, kint *face_heads,
            kint &face_count, kint face_capacity, kint edge_head_count, kint *edge_entries, kint *edge_heads,
            kint &edge_count, kint edge_capacity, kint &is_new, kint &face_index) {
  face_index = 0;
  if (face_count >= face_capacity) {  // tested before the search, as callers expect
    table_full(k, face_capacity);
    return;
  }
  is_new = 0;
  const kint sum = a1 + a2 + a3;
  const kint lo = std::min({a1, a2, a3}), hi = std::max({a1, a2, a3});
  // The sum does not depend on vertex order: (5, 9, 2) and (2, 5, 9) both give 16, which is slot 2
  // of 7.
  const kint slot = sum % face_head_count;
  for (kint n = face_heads[slot]; n != 0; n = face_entries[4 * n - 1]) {
    // Unlike face_chain this ignores the sign, or a marked face would be entered a second time.
    if (std::abs(face_entries[4 * n - 4]) == lo && face_entries[4 * n - 3] == hi && face_entries[4 * n - 2] == sum) {
      face_index = n;
      return;
    }
  }
  // The new edges must fit too: count them before writing anything.
  const kint ends[3][2] = {{a1, a2}, {a1, a3}, {a2, a3}};
  bool present[3];
  kint missing = 0;
  for (int e = 0; e < 3; ++e) {
    const kint u = ends[e][0], v = ends[e][1];
    present[e] = edge_chain(edge_entries, edge_heads[(u + v) % edge_head_count], std::min(u, v), u + v) != 0;
    missing += !present[e];
  }
  if (edge_count + missing > edge_capacity) {
    table_full(k, edge_capacity);
    return;
  }
  const kint n = face_count + 1;
  face_entries[4 * n - 4] = lo;
  face_entries[4 * n - 3] = hi;
  face_entries[4 * n - 2] = sum;
  // The old head goes into the link before it is overwritten, or the rest of the chain would be
  // lost.
  face_entries[4 * n - 1] = face_heads[slot];
  face_heads[slot] = n;
  face_count = n;
  is_new = 1;
  face_index = n;
  for (int e = 0; e < 3; ++e) {
    if (present[e]) continue;
    const kint u = ends[e][0], v = ends[e][1];
    const kint s2 = u + v, lo2 = std::min(u, v), slot2 = s2 % edge_head_count;
    // (a1,a2),(a1,a3),(a2,a3) are distinct edges, so an earlier one of this
    // call cannot be the same.
    const kint m = edge_count + 1;
    edge_entries[3 * m - 3] = lo2;
    edge_entries[3 * m - 2] = s2;
    edge_entries[3 * m - 1] = edge_heads[slot2];
    edge_heads[slot2] = m;
    edge_count = m;
  }
}

kint tet_lookup_boundary_edge(const kint &k, const kint *edge_entries, const kint *edge_heads) {
  KernelRecord &r = tet_sd_record(k);
  const kint a = r.m_areski.IEX1, b = r.m_areski.IEX2, sum = a + b;
  return edge_chain(edge_entries, edge_heads[sum % r.m_areski.NNP2], std::min(a, b), sum);
}

kint tet_lookup_boundary_face(const kint &k, const kint *face_entries, const kint *face_heads) {
  const mod::m_farski &f = tet_sd_record(k).m_farski;
  const kint sum = f.IF1 + f.IF2 + f.IF3;
  return face_chain(face_entries, face_heads[sum % f.NNP3], std::min({f.IF1, f.IF2, f.IF3}),
                    std::max({f.IF1, f.IF2, f.IF3}), sum);
}

// No hashing here: the caller has already picked the chain.
kint tet_find_face_in_hash(kint k, const kint *face_entries, kint head_slot) {
  const mod::m_farski &f = tet_sd_record(k).m_farski;
  return face_chain(face_entries, head_slot, std::min({f.IF1, f.IF2, f.IF3}), std::max({f.IF1, f.IF2, f.IF3}),
                    f.IF1 + f.IF2 + f.IF3);
}

}  // namespace qv::tetra
