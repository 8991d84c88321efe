#include "cleaner/kernel/mesh/maillage.h"

// Collects the triangles reached from the start link through neighbours of
// the start's tag (only the start with onlyStart set), using the visited
// mark, which is cleared again on every collected triangle.
long cln_pool_collect_tag_region(cln_pool *pool, std::uintptr_t start, int onlyStart) {
  if (start <= 22) return 0;
  cln_pool_reset(pool);
  Stl_Triangle *seed = cln_link_triangle(start);
  *static_cast<std::uintptr_t *>(cln_pool_alloc(pool)) = start;
  seed->flags |= kTriVisited;
  const int tag = onlyStart ? 0 : seed->tag;
  cln_pool_first(pool);
  while (auto *entry = static_cast<std::uintptr_t *>(cln_pool_next(pool))) {
    Stl_Triangle *t = cln_link_triangle(*entry);
    const int e = cln_link_edge(*entry);
    for (int k : {e, kNext[e], kNext[kNext[e]]}) {
      const std::uintptr_t link = t->neighbour[k];
      Stl_Triangle *u = cln_link_triangle(link);
      if (!u || !u->real() || (u->flags & kTriVisited) || onlyStart || u->tag != tag) continue;
      *static_cast<std::uintptr_t *>(cln_pool_alloc(pool)) = link;
      u->flags |= kTriVisited;
    }
  }
  cln_pool_first(pool);
  while (auto *entry = static_cast<std::uintptr_t *>(cln_pool_next(pool)))
    cln_link_triangle(*entry)->flags &= ~kTriVisited;
  return static_cast<long>(pool->liveCount);
}
