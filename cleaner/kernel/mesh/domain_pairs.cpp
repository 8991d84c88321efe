// The domains that touch each other, remembered once per pair of domains.

#include "cleaner/kernel/mesh/domain_pairs.h"

#include <cstring>
#include <utility>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "quorvane/alloc.h"

// Records each contact between two domains once, on a list headed by the lower domain's index; the
// head array grows on demand. Triangle flags hold the domain number from bit 7 up, so flags 389
// give domain 3 and index 2, while a triangle below 128 shares index 0 with domain 1. Clearing
// resets the pool and zeroes the heads together, since the heads point into the pool.
int cln_domain_pair_index(const Stl_Triangle *t) { return t->flags < 128 ? 0 : (t->flags >> 7) - 1; }

void Stl_Maillage::addDomainPair(Stl_Triangle *a, Stl_Triangle *b) {
  int da = cln_domain_pair_index(a), db = cln_domain_pair_index(b);
  if (da > db) std::swap(a, b), std::swap(da, db);
  if (da >= domainPairHeadCount) {
    const int n = da + 64;
    auto *heads = static_cast<Stl_DomainPair **>(
        quorvane_realloc(domainPairHeads, static_cast<std::size_t>(n) * sizeof(Stl_DomainPair *)));
    if (!heads) cln_raise(kClnNoMemory);
    std::memset(heads + domainPairHeadCount, 0,
                static_cast<std::size_t>(n - domainPairHeadCount) * sizeof(Stl_DomainPair *));
    domainPairHeads = heads, domainPairHeadCount = n;
  }
  // Bound only after the growth above, because realloc may move the array this reference points
  // into.
  Stl_DomainPair *&head = domainPairHeads[da];
  Stl_LoopGuard guard(1000000, 100);
  for (Stl_DomainPair *e = head; e && guard.step(e); e = e->next)
    if (e->high && cln_domain_pair_index(e->high) == db) return;
  if (!domainPairs.initialised()) cln_pool_init(&domainPairs, sizeof(Stl_DomainPair), 1000);
  auto *e = static_cast<Stl_DomainPair *>(cln_pool_alloc(&domainPairs));
  *e = Stl_DomainPair{head, 0, a, b, 1};
  head = e;
}

void Stl_Maillage::clearDomainPairs() {
  if (domainPairs.initialised()) cln_pool_reset(&domainPairs);
  if (domainPairHeads)
    std::memset(domainPairHeads, 0, static_cast<std::size_t>(domainPairHeadCount) * sizeof(Stl_DomainPair *));
}
