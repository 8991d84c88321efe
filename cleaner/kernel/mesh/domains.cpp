// Domains: connected pieces of the surface, grown by a breadth-first fill
// across edges that are neither marked nor free; the triangle list of the
// domain is the fill's queue.

#include <cstring>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "quorvane/alloc.h"

namespace {

// Numbers the connected pieces of the mesh and keeps for each the list of its triangles.
// buildDomains starts from nothing, while refloodDomains refills existing records and keeps their
// numbers where it can. Both clear kTriVisited and call shareFanCounts before the first flood,
// because the flood relies on that flag to take a triangle once and asks its owner for edge
// counts. A final scan over the triangles starts a flood at whatever is still unvisited.
constexpr std::uint32_t kDomainOpen = 4;
constexpr std::uint32_t kDomainMark = 0x10;

void push_triangle(Stl_Domain *d, Stl_Triangle *t) {
  *static_cast<Stl_Triangle **>(cln_pool_alloc(&d->triangles)) = t;
}

}  // namespace

Stl_Domain *Stl_Maillage::newDomain(int number, int passFlag) {
  auto *d = cln_pool_new<Stl_Domain>(&domains);
  std::memset(d, 0, sizeof *d);
  d->owner = this;
  // Each entry is eight bytes, one triangle pointer. The memset has to come before this, or it
  // would wipe the pool just set up.
  cln_pool_init(&d->triangles, 8, 128);
  d->passFlag = passFlag;
  d->number = number;
  return d;
}

unsigned Stl_Maillage::buildDomains(int crossNonManifold) {
  clearDomains();
  shareFanCounts();
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (t->vertex[0]) t->flags &= ~kTriVisited;
  });
  unsigned made = 0;
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->vertex[0] || (t->flags & kTriVisited) || !t->real()) return;
    Stl_Domain *d = newDomain(static_cast<int>(++made), -1);
    d->flood(t, crossNonManifold);
  });
  return made;
}

std::uint32_t Stl_Domain::flood(Stl_Triangle *seedTriangle, int crossNonManifold) {
  return flood(seedTriangle, 1, crossNonManifold);
}

std::uint32_t Stl_Domain::flood(Stl_Triangle *seedTriangle, int writeNumbers, int crossNonManifold) {
  flags &= ~kDomainOpen;
  triangleCount = 1;
  push_triangle(this, seedTriangle);
  // The flag is set when a triangle is queued, not when it is read, so one reachable through two
  // neighbours is pushed and counted once.
  seedTriangle->flags |= kTriVisited;
  seed = seedTriangle;
  cln_pool_first(&triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_next(&triangles))) {
    // An entry pushed across an edge of two triangles carries that edge
    // (plus one) in its low bits until it is read: the count is the same
    // from both sides, so it is not walked again.
    const auto word = reinterpret_cast<std::uintptr_t>(*entry);
    Stl_Triangle *t = cln_link_triangle(word);
    // A plain pointer has zero low bits and gives -1, which matches no edge; an entry carrying 3
    // gives edge 2.
    const int knownTwo = static_cast<int>(word & 3) - 1;
    *entry = t;
    if (writeNumbers)
      t->flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(number) << 7) + (t->flags & 0x7F);
    for (int k = 0; k < 3; ++k) {
      const bool marked = t->edgeWord[k] != 0;
      // Crossing every unmarked edge, the flood needs no count there.
      const bool counted = !(crossNonManifold && !marked) && k != knownTwo;
      const int m = counted ? owner->edgeFanCount(t, k) : 2;
      // A marked edge stops the flood in either mode, an unmarked one only when its count is not 2
      // and crossNonManifold is 0. A stopping edge with a count of 1 or less makes the domain
      // open.
      if (marked || (m != 2 && !crossNonManifold)) {
        if (m <= 1) flags |= kDomainOpen;
        continue;
      }
      const std::uintptr_t link = t->neighbour[k];
      Stl_Triangle *u = cln_link_triangle(link);
      if (!u || !u->real() || (u->flags & kTriVisited)) continue;
      u->flags |= kTriVisited;
      const int j = cln_link_edge(link);
      const Stl_Point *a = t->vertex[kNext[k]], *b = t->vertex[kPrev[k]];
      const Stl_Point *c = u->vertex[kNext[j]], *d = u->vertex[kPrev[j]];
      // The count may be handed on only if both links name the same two end points, in either
      // direction.
      const bool sameEdge = (a == d && b == c) || (a == c && b == d);
      push_triangle(this, counted && m == 2 && sameEdge ? reinterpret_cast<Stl_Triangle *>(cln_make_link(u, j + 1)) : u);
      ++triangleCount;
    }
  }
  return triangleCount;
}

int Stl_Maillage::refloodDomains(int crossNonManifold) {
  const long n = static_cast<long>(domains.highWater);
  std::uint32_t *keys = nullptr;
  int *order = nullptr;
  Stl_Domain **stack = nullptr;
  if (n > 0) {
    keys = static_cast<std::uint32_t *>(quorvane_malloc(static_cast<int>(n * sizeof(std::uint32_t))));
    order = static_cast<int *>(quorvane_malloc(static_cast<int>(n * sizeof(int))));
    stack = static_cast<Stl_Domain **>(quorvane_malloc(static_cast<int>(n * sizeof(Stl_Domain *))));
    if (!keys || !order || !stack) {
      quorvane_free(keys), quorvane_free(order), quorvane_free(stack);
      cln_raise(kClnNoMemory);
    }
  }
  int highest = 0, added = 0, reusable = 0;
  try {
    long i = 0;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &domains);
    while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
      if (i >= n) break;
      d->flags &= ~kDomainMark;
      keys[i++] = static_cast<std::uint32_t>(d->triangles.initialised() ? d->triangles.liveCount : 0);
      if (d->number > highest) highest = d->number;
    }
    if (n > 0) cln_heap_sort_index_uint(static_cast<int>(n), keys, order);
    forEachNumberedTriangle([&](Stl_Triangle *t) {
      if (t->real()) t->flags &= ~kTriVisited;
    });
    shareFanCounts();
    // The order matters: where two old domains now connect, the one flooded first takes the
    // triangles of both.
    for (long r = n - 1; r >= 0; --r) {
      auto *d = static_cast<Stl_Domain *>(cln_pool_item(&domains, order[r] + 1));
      if (!d->triangles.initialised()) cln_pool_init(&d->triangles, 8, 128);
      Stl_Triangle *seedTriangle = nullptr;
      cln_pool_iter list;
      cln_pool_iter_init(&list, &d->triangles);
      while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&list))) {
        Stl_Triangle *t = *entry;
        // The domain test rejects triangles that now carry another number, so a record restarts
        // only from a piece it still owns.
        if (t && t->real() && !(t->flags & kTriVisited) && t->domain() == d->number) {
          seedTriangle = t;
          break;
        }
      }
      // Emptied only after the search for a seed has read the old list, and before flood uses the
      // same pool as its queue.
      cln_pool_reset(&d->triangles);
      if (seedTriangle) {
        d->flood(seedTriangle, crossNonManifold);
      } else {
        d->triangleCount = 0;
        // A record left without triangles keeps its number and waits here to serve a piece that no
        // old domain reached.
        stack[reusable++] = d;
      }
    }
    forEachNumberedTriangle([&](Stl_Triangle *t) {
      if (!t->real() || (t->flags & kTriVisited)) return;
      Stl_Domain *d;
      if (reusable > 0) {
        d = stack[--reusable];
      } else {
        // A record taken new gets the next number above every one in use.
        d = newDomain(++highest, 0);
        ++added;
      }
      d->flood(t, crossNonManifold);
    });
  } catch (...) {
    quorvane_free(keys), quorvane_free(order), quorvane_free(stack);
    throw;
  }
  quorvane_free(keys), quorvane_free(order), quorvane_free(stack);
  // Counts records, not filled domains: with 5 old records and 2 added the answer is 7, even if
  // some ended empty.
  return static_cast<int>(n) + added;
}
