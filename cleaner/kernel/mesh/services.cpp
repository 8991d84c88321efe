// Small mesh services: the domain of a triangle, visit marks, the axis
// rotation of the collision set-up and the domain renumbering table.

#include <algorithm>
#include <utility>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "quorvane/alloc.h"

// Pool-wide upkeep of triangle flags, axis order and domain numbers. A triangle's flags word keeps
// its domain above the low seven bits, so the renumbering rewrites the upper part and carries
// those seven bits over. The domain table is rebuilt after that shift, because it is indexed by
// the shifted numbers. The remaining helpers create a mesh list on first request and turn through
// the triangles about one corner.
int cln_tri_domain(const Stl_Triangle *t) { return t->flags >> 7; }

// Marks a debugging point of the topology code; nothing to do.
void cln_debug_hook() {}

void Stl_Maillage::clearVisitMarks() {
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1] && t->vertex[2] && reinterpret_cast<std::uintptr_t>(t->vertex[2]) != kAllOnes)
      t->flags &= ~kTriVisited;
}

namespace {

// (x, y, z) becomes (z, x, y): values moved, never recomputed.
template <class T>
void rotate3(T &x, T &y, T &z) {
  // The old values are copied first because y needs x after x is overwritten: (1, 2, 3) becomes
  // (3, 1, 2).
  const T oldX = x, oldY = y, oldZ = z;
  x = oldZ, y = oldX, z = oldY;
}

}  // namespace

// Points, normals and boxes must turn together or the grid no longer matches the coordinates.
// Three calls restore the starting order.
void Stl_Maillage::rotateAxes() {
  cln_pool_iter it;
  cln_pool_iter_init(&it, &points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it)))
    if (!p->freed()) rotate3(p->x, p->y, p->z);
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1]) rotate3(t->normal[0], t->normal[1], t->normal[2]);
  rotate3(grid.xmin, grid.ymin, grid.zmin);
  rotate3(grid.xmax, grid.ymax, grid.zmax);
  rotate3(grid.xext, grid.yext, grid.zext);
  if (usedPointsBox) {
    rotate3(usedPointsBox->xmin, usedPointsBox->ymin, usedPointsBox->zmin);
    rotate3(usedPointsBox->xmax, usedPointsBox->ymax, usedPointsBox->zmax);
  }
}

void Stl_Maillage::normalizeDomainNumbers() {
  int lowest = 0, highest = 0;
  bool any = false;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!t->real()) continue;
    const int d = t->domain();
    lowest = any ? std::min(lowest, d) : d;
    highest = any ? std::max(highest, d) : d;
    any = true;
  }
  // Numbers from -2 to 5 give a shift of 3 and become 1 to 8, so the table gets 1008 entries. When
  // the lowest is already 1 or more, nothing moves and gaps stay.
  if (any && lowest < 1) {
    const int shift = 1 - lowest;
    cln_pool_iter_init(&it, &triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
      if (t->real()) t->flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(t->domain() + shift) << 7) + (t->flags & 0x7F);
    highest += shift;
  }
  quorvane_free(domainMap);
  domainMap = nullptr;
  domainMapSize = std::max(highest, 0) + 1000;
  domainMap = static_cast<std::int32_t *>(quorvane_malloc(static_cast<int>(sizeof(std::int32_t)) * domainMapSize));
  if (!domainMap) {
    domainMapSize = 0;
    cln_raise(kClnNoMemory);
  }
  std::fill(domainMap, domainMap + domainMapSize, 0);
  long position = 0;
  cln_pool_iter_init(&it, &domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
    // Counted before the skip below, so the position stays the domain's rank in the pool walk even
    // when its list was never set up.
    ++position;
    if (!d->triangles.initialised()) continue;
    cln_pool_iter list;
    cln_pool_iter_init(&list, &d->triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&list))) {
      const Stl_Triangle *t = *entry;
      if (!t || !t->real()) continue;
      const int number = t->domain();
      // The table is indexed from number 1. If several domains hold triangles of one number, the
      // last domain walked wins.
      if (number >= 1 && number <= domainMapSize) domainMap[number - 1] = static_cast<std::int32_t>(position);
    }
  }
}

cln_pool *cln_mesh_list(Stl_Maillage &mesh, int k) {
  cln_pool *&list = mesh.defectLists[k];
  if (!list) {
    list = static_cast<cln_pool *>(quorvane_calloc(1, sizeof(cln_pool)));
    if (!list) cln_raise(kClnNoMemory);
  }
  if (!list->initialised()) cln_pool_init(list, 8, 1024);
  return list;
}

// Turns from t across the previous edge each time. True at once when u is t; false at a border, an
// invalid slot, a full turn or after 4000 steps.
bool cln_fan_meets(Stl_Triangle *t, int e, const Stl_Triangle *u) {
  Stl_Triangle *x = t;
  int k = e;
  for (int step = 0; step < 4000; ++step) {
    if (x == u) return true;
    const std::uintptr_t link = x->neighbour[kPrev[k]];
    Stl_Triangle *n = cln_link_triangle(link);
    if (!cln_valid_slot(n) || n == t) return false;
    x = n;
    k = cln_link_edge(link);
  }
  return false;
}
