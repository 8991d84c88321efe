/*
 * Finds edges and faces in the chained tables, and flags the table edges that exist in the mesh.
 * The vertex sum picks a chain and the extreme vertices pick the entry within it. Keys travel
 * through the kernel record rather than as arguments, so a caller fills them in first, and lookups
 * that try several pairs overwrite them.
 */
#include "tetra/kernel/mesh/tet_hash_lookup.h"

#include <cstdlib>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/tet_walks.h"

namespace qv::tetra {
namespace {

// Edges of one chain share their sum, so the smaller vertex settles the larger: in chain 11, the
// entry with 3 is edge (3, 8) and the one with 5 is (5, 6).
kint edge_chain(const kint *eent, kint n, kint a, kint b) {
  return tet_edge_chain_find(eent, n, a < b ? a : b);
}

// With the sum fixed by the chain, smallest and largest leave one possible middle vertex.
kint face_chain(const kint *fent, kint n, kint a, kint b, kint c) {
  kint lo = a < b ? a : b, hi = a < b ? b : a;
  lo = c < lo ? c : lo;
  hi = c > hi ? c : hi;
  return tet_face_chain_find(fent, n, lo, hi);
}

// The bound is tested before EHEAD is read, which keeps the index below 2 NP2S2.
kint edge_checked(const mod::m_areski &r, const kint *eent, const kint *ehead) {
  if (r.IEX1 > r.NP2S2 || r.IEX2 > r.NP2S2) return 0;
  return edge_chain(eent, ehead[r.IEX1 + r.IEX2 - 1], r.IEX1, r.IEX2);
}

}  // namespace

// No bound test: the caller must ensure that the sum lies within EHEAD.
kint tet_edge_hash_lookup(const kint &k, const kint *EENT, const kint *EHEAD) {
  const mod::m_areski &r = tet_sd_record(k).m_areski;
  return edge_chain(EENT, EHEAD[r.IEX1 + r.IEX2 - 1], r.IEX1, r.IEX2);
}

kint tet_edge_hash_lookup_checked(const kint &k, const kint *EENT, const kint *EHEAD) {
  return edge_checked(tet_sd_record(k).m_areski, EENT, EHEAD);
}

kint tet_edge_hash_lookup_either(const kint &k, const kint *EENT, const kint *EHEAD, const kint &a,
                                 const kint &b) {
  mod::m_areski &r = tet_sd_record(k).m_areski;
  // On a hit here the record still holds the caller's pair, so IEX1 and IEX2 tell which pair
  // matched.
  if (kint n = edge_checked(r, EENT, EHEAD)) return n;
  r.IEX1 = a;
  r.IEX2 = b;
  return edge_checked(r, EENT, EHEAD);
}

kint tet_edge_hash_lookup_any3(const kint &k, const kint *EENT, const kint *EHEAD, const kint &a,
                               const kint &b, const kint &c, const kint &d) {
  mod::m_areski &r = tet_sd_record(k).m_areski;
  if (kint n = edge_checked(r, EENT, EHEAD)) return n;
  r.IEX1 = a;
  r.IEX2 = b;
  if (kint n = edge_checked(r, EENT, EHEAD)) return n;
  r.IEX1 = c;
  r.IEX2 = d;
  return edge_checked(r, EENT, EHEAD);
}

kint tet_face_hash_lookup(const kint &k, const kint *FENT, const kint *FHEAD) {
  const mod::m_farski &r = tet_sd_record(k).m_farski;
  return face_chain(FENT, FHEAD[r.IF1 + r.IF2 + r.IF3 - 1], r.IF1, r.IF2, r.IF3);
}

kint tet_face_hash_lookup_checked(const kint &k, const kint *FENT, const kint *FHEAD) {
  KernelRecord &record = tet_sd_record(k);
  const mod::m_farski &r = record.m_farski;
  const kint bound = record.m_areski.NP2S2;
  if (r.IF1 > bound || r.IF2 > bound || r.IF3 > bound) return 0;
  const kint sum = r.IF1 + r.IF2 + r.IF3;
  // Three vertices within the bound can still sum past NNP3, so the sum needs its own test before
  // it indexes FHEAD.
  if (sum > r.NNP3) return 0;
  return face_chain(FENT, FHEAD[sum - 1], r.IF1, r.IF2, r.IF3);
}

// To look for a further entry with the same key after a hit n, pass its next word FENT(3n), if not
// 0.
kint tet_face_hash_next_match(const kint &k, const kint *FENT, const kint &LINK) {
  const mod::m_farski &r = tet_sd_record(k).m_farski;
  return face_chain(FENT, LINK, r.IF1, r.IF2, r.IF3);
}

void tet_mark_present_edges(const kint &k, const kint *EENT, const kint *EHEAD, const kint *ELEM,
                            const kint *NEIG, const kint *VELEM, kint &COUNT, kint *FLAG, const kint *EDGES,
                            const kint *LIST, kint *MARK, kint &STAMP) {
  mod::m_areski &r = tet_sd_record(k).m_areski;
  constexpr kint kBall = 1024;
  kint ball[kBall];
  kint missing = 0;
  for (kint i = 1; i <= COUNT; ++i) {
    const kint b = LIST[i - 1];
    // A zero is skipped and does not count as missing.
    if (b == 0) continue;
    const kint edge = std::llabs(b);
    // Edge 4, for example, is read from EDGES[6] and EDGES[7], whichever sign the list gives it.
    r.IEX1 = EDGES[2 * edge - 2], r.IEX2 = EDGES[2 * edge - 1];
    bool present = b < 0;
    // Must precede the ball search, which indexes VELEM by this vertex; it applies to edges marked
    // as known too.
    if (r.IEX1 < 1) {
      ++missing;
      continue;
    }
    if (!present) {
      kint n = 0, found = 0;
      tet_find_edge_in_ball(k, r.IEX1, r.IEX2, ELEM, nullptr, NEIG, ball, n, kBall, VELEM[r.IEX1 - 1], found, MARK,
                            STAMP);
      present = found > 0;
    }
    if (!present) {
      ++missing;
      continue;
    }
    // An edge outside the table has no flag to set.
    if (const kint entry = tet_edge_hash_lookup_checked(k, EENT, EHEAD)) FLAG[entry - 1] = 1;
  }
  // Stored only now because COUNT is also the loop's upper limit.
  COUNT = missing;
}

}  // namespace qv::tetra
