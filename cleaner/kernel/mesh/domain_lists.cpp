// Per-domain lists threaded through the triangles' work links, the domain
// renumbering of the rebuilds and the grouping of domains by seed tag.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "quorvane/alloc.h"

namespace {

void set_domain(Stl_Triangle *t, int d) {
  // The domain sits above the low seven flag bits: domain 3 is stored as 3 << 7 = 384, and the low
  // bits are kept.
  t->flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(d) << 7) | (t->flags & 0x7F);
}

template <class T>
T *zeroed_array(int count) {
  // At least one element is requested, so an empty mesh still gets a usable array.
  auto *p = static_cast<T *>(quorvane_calloc(static_cast<std::size_t>(std::max(count, 1)), sizeof(T)));
  if (!p) cln_raise(kClnNoMemory);
  return p;
}

}  // namespace

// Sizes the per-domain arrays by the highest domain number and then threads the lists. Numbers
// absent from the mesh get an empty list. With no triangle, the count is 0.
int Stl_Maillage::buildDomainLists(unsigned key) {
  int lowest = 1000000, highest = 0;
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->vertex[0]) return;
    t->workLink = nullptr;
    const int d = std::abs(t->domain());
    lowest = std::min(lowest, d);
    highest = std::max(highest, d);
  });
  // Lists are indexed by domain minus 1, so a domain 0 moves all numbers up: 0, 1, 4 become 1, 2,
  // 5 and the count becomes 5.
  if (lowest == 0) {
    forEachNumberedTriangle([&](Stl_Triangle *t) { set_domain(t, t->domain() + 1); });
    ++highest;
  }
  const int count = highest;
  // Arrays are replaced only when too small; otherwise they are reused and cleared below.
  if (partCapacity < count || !partArrays) {
    freePartArrays();
    auto *table = static_cast<cln_partition_table *>(quorvane_calloc(1, sizeof(cln_partition_table)));
    if (!table) cln_raise(kClnNoMemory);
    // Stored before the arrays are allocated, so the mesh already holds the table if one of them
    // raises.
    partArrays = table;
    partChains = zeroed_array<Stl_Triangle *>(count);
    table->flags = zeroed_array<std::int32_t>(count);
    table->values = zeroed_array<double>(count);
    table->extra[0] = zeroed_array<std::uint64_t>(count);
    partCapacity = count;
  }
  std::memset(partChains, 0, sizeof(Stl_Triangle *) * static_cast<std::size_t>(std::max(count, 1)));
  std::memset(partArrays->flags, 0, sizeof(std::int32_t) * static_cast<std::size_t>(std::max(count, 1)));
  std::memset(partArrays->values, 0, sizeof(double) * static_cast<std::size_t>(std::max(count, 1)));
  std::memset(partArrays->extra[0], 0, sizeof(std::uint64_t) * static_cast<std::size_t>(std::max(count, 1)));
  partArrays->count = count;
  partCount = count;
  partKey = key;
  fillDomainLists();
  return count;
}

void Stl_Maillage::fillDomainLists() {
  auto **heads = static_cast<Stl_Triangle **>(partChains);
  if (!heads) return;
  std::fill(heads, heads + partCount, nullptr);
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->vertex[0]) return;
    const int d = t->domain();
    if (d < 1 || d > partCount) return;  // never outside the arrays
    t->workLink = heads[d - 1];
    heads[d - 1] = t;
  });
  // Pushing at the head reversed each list, so a second pass turns it round: triangles met as 5,
  // 8, 9 were chained 9, 8, 5 and end as 5, 8, 9.
  for (int d = 0; d < partCount; ++d) {
    Stl_Triangle *reversed = nullptr;
    Stl_LoopGuard guard(1 << 30, 0);
    for (Stl_Triangle *t = heads[d]; t && guard.step(t);) {
      auto *next = static_cast<Stl_Triangle *>(t->workLink);
      t->workLink = reversed;
      reversed = t;
      t = next;
    }
    heads[d] = reversed;
  }
}

void Stl_Maillage::buildPartition(int mode) { buildDomainLists(static_cast<unsigned>(mode)); }

void Stl_Maillage::renumberDomainTriangles() {
  long position = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
    // Numbers follow the order of the pool, and a domain without a list still uses one up.
    const int c = static_cast<int>(++position);
    d->number = c;
    if (!d->triangles.initialised()) continue;
    cln_pool_iter list;
    cln_pool_iter_init(&list, &d->triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&list)))
      if (*entry && (*entry)->real())
        (*entry)->flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) << 7) | ((*entry)->flags & 0x7F) | kTriInput;
  }
  // The lists were threaded by the old numbers, so they are rebuilt once all triangles carry the
  // new ones.
  buildPartition(2);
  normalizeDomainNumbers();
}

int Stl_Maillage::groupDomainsByTag() {
  if (!domainGroups) {
    auto *pool = static_cast<cln_pool *>(quorvane_calloc(1, sizeof(cln_pool)));
    if (!pool) cln_raise(kClnNoMemory);
    domainGroups = pool;
  }
  if (domainGroups->initialised()) cln_pool_reset(domainGroups);
  else cln_pool_init(domainGroups, sizeof(Stl_TagGroup), 1000);
  qv::value_table *table = cln_value_table_new(1000, qv::value_keys::numbered);
  // Declared outside the try block so that the catch branch can reach them.
  float *keys = nullptr;
  int *order = nullptr;
  Stl_Domain **firsts = nullptr;
  try {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &domains);
    while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
      // Domains without a seed are gathered under tag 0.
      const int key = d->seed ? d->seed->tag : 0;
      auto *g = static_cast<Stl_TagGroup *>(qv::value_table_find(table, static_cast<std::uint32_t>(key)));
      if (!g) {
        g = cln_pool_new<Stl_TagGroup>(domainGroups);
        g->tag = key;
        g->first = nullptr;
        cln_value_table_put(table, static_cast<std::uint32_t>(key), g);
      }
      // Pushed at the head, so a group lists its domains in reverse pool order.
      d->groupLink = g->first;
      g->first = d;
    }
    const int n = static_cast<int>(domainGroups->liveCount);
    if (n > 1) {
      keys = zeroed_array<float>(n);
      order = zeroed_array<int>(n);
      firsts = zeroed_array<Stl_Domain *>(n);
      int *tags = zeroed_array<int>(n);
      int i = 0;
      cln_pool_iter_init(&it, domainGroups);
      while (auto *g = static_cast<Stl_TagGroup *>(cln_pool_iter_next(&it))) {
        // The exact tag is kept beside its float key, since a float holds consecutive whole
        // numbers only up to 16777216.
        tags[i] = g->tag;
        keys[i] = static_cast<float>(g->tag);
        firsts[i++] = g->first;
      }
      cln_heap_sort_index_float(n, keys, order);
      i = 0;
      cln_pool_iter_init(&it, domainGroups);
      while (auto *g = static_cast<Stl_TagGroup *>(cln_pool_iter_next(&it))) {
        // Groups stay in their slots and swap contents: if order is 1, 0, slot 0 takes the second
        // group's tag and list. The table still maps tags to the old slots, so it must not be
        // searched after this.
        g->tag = tags[order[i]];
        g->first = firsts[order[i]];
        ++i;
      }
      quorvane_free(tags);
    }
  } catch (...) {
    quorvane_free(keys);
    quorvane_free(order);
    quorvane_free(firsts);
    qv::value_table_free(table);
    throw;
  }
  quorvane_free(keys);
  quorvane_free(order);
  quorvane_free(firsts);
  qv::value_table_free(table);
  return 0;
}

int Stl_Maillage::keepDomainRange() {
  int kept = 0;
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->vertex[2] || reinterpret_cast<std::uintptr_t>(t->vertex[2]) == kAllOnes) return;
    // In terms of the domain above bit 7 this is 100 to 199: 100 * 128 = 12800 and 200 * 128 =
    // 25600. Everything else in use is released, ghosts included.
    if (t->vertex[0] && t->flags >= 12800 && t->flags < 25600) {
      ++kept;
      return;
    }
    // Detaching and unlinking come before the release, while the triangle's vertices and links can
    // still be followed.
    detachTriangleFromVertices(t);
    cln_tri_unlink_neighbours(Stl_Triedge(t, 0));
    cln_tri_release(*this, t);
  });
  return kept;
}

void Stl_Maillage::setPartitionValue(int value, int index) {
  // A missing table or an index outside it is ignored without notice.
  if (!partArrays || index < 0 || index >= partArrays->count) return;
  // The array is created, zeroed, when a value is first set.
  if (!partArrays->extra[1]) partArrays->extra[1] = zeroed_array<std::int32_t>(partArrays->count);
  static_cast<std::int32_t *>(partArrays->extra[1])[index] = value;
}

// The slots of a domain's list that are no longer real triangles (released,
// wiped or ghost) take one tag when they carry several: the last one tallied.
void Stl_Maillage::unifyStaleTags() {
  struct tally {
    std::int32_t tag, count;
  };
  cln_pool pairs{};
  cln_pool_init(&pairs, sizeof(tally), 100);
  try {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &domains);
    while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
      if (!d->triangles.initialised()) continue;
      // The tallies start afresh for each domain, so tags are not unified across domains.
      cln_pool_reset(&pairs);
      const auto stale = [this](const Stl_Triangle *t) { return t && triangles.inRange(t) && !t->real(); };
      cln_pool_iter list;
      cln_pool_iter_init(&list, &d->triangles);
      while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&list))) {
        if (!stale(*entry)) continue;
        tally *found = nullptr;
        cln_pool_iter p;
        cln_pool_iter_init(&p, &pairs);
        while (auto *x = static_cast<tally *>(cln_pool_iter_next(&p)))
          if (x->tag == (*entry)->tag) found = x;
        if (found) ++found->count;
        else *cln_pool_new<tally>(&pairs) = {(*entry)->tag, 1};
      }
      if (pairs.liveCount < 2) continue;
      // Stale tags 5, 9, 5 tally as 5 twice and 9 once; 9 was added last, so all three slots
      // become 9.
      const int tag = static_cast<tally *>(cln_pool_item(&pairs, static_cast<long>(pairs.highWater)))->tag;
      cln_pool_iter_init(&list, &d->triangles);
      while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&list)))
        if (stale(*entry)) (*entry)->tag = tag;
    }
  } catch (...) {
    cln_pool_free(&pairs);
    throw;
  }
  cln_pool_free(&pairs);
}
