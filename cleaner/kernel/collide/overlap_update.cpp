// The overlap zones after the remeshing of overlapping sheets: the replaced
// triangles freed, the cut-line boundaries of the new triangles closed and
// classified, the region codes spread, the tangent triangles gathered into
// zones A and B (one side each), the zones trimmed and, when the run asks
// for it, the zone with fewer required marks deleted.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/bounds.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/overlap_zone.h"

namespace {

constexpr unsigned kDeleteZoneBit = 0x800000;
constexpr int kVisited = kTriVisited;
constexpr int kZoneMarks = kTriZoneA | kTriZoneB;

bool valid(const Stl_Triangle *t) { return t && t->real(); }
bool in_zone(const Stl_Triangle *t) { return (t->flags & kZoneMarks) != 0; }
Stl_Triangle *partner_of(const Stl_Triangle *t) {
  return reinterpret_cast<Stl_Triangle *>(t->zoneWord & ~std::uintptr_t(3));
}
void set_domain(Stl_Triangle *t, int d) { t->flags = (t->flags & 0x7f) | (d << 7); }

void free_triangle(Stl_Maillage &m, Stl_Triangle *t) {
  t->markReleased();
  cln_pool_release(&m.triangles, t);
  --m.triangleCount;
}

// Reads zone `z` from its first entry, entries added meanwhile included:
// across unmarked edges neighbours with an accepted code join z, across
// marked edges a code-1 partner joins `other`.
void grow_zone(Stl_Maillage &m, Stl_OverlapZone &z, Stl_OverlapZone &other, bool acceptUnclassified) {
  cln_pool_iter it;
  cln_pool_iter_init(&it, &z.triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *x = *entry;
    if (!valid(x)) continue;
    for (int e = 0; e < 3; ++e) {
      if (x->edgeWord[e] == 0) {
        Stl_Triangle *n = cln_link_triangle(x->neighbour[e]);
        const int code = valid(n) ? cln_tri_link_code(n) : -1;
        if (valid(n) && !in_zone(n) && (code == 1 || (acceptUnclassified && code == 0))) {
          z.addTriangle(n);
          n->flags |= kVisited;
        }
      } else if (cln_tri_link_code(x) == 1) {
        Stl_Triangle *p = partner_of(x);
        if (m.triangles.inRange(p) && valid(p) && !in_zone(p) && cln_tri_link_code(p) == 1) {
          p->flags |= kVisited;
          other.addTriangle(p);
        }
      }
    }
  }
}

}  // namespace

void updateOverlapZone(Stl_Bool &cleaner, int, unsigned switches) {
  if (!cleaner.mesh) return;
  Stl_Maillage &m = *cleaner.mesh;
  // 1. The replaced triangles back to the pool.
  if (cleaner.workList.initialised()) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &cleaner.workList);
    while (auto *entry = static_cast<std::uintptr_t *>(cln_pool_iter_next(&it))) {
      Stl_Triangle *t = cln_link_triangle(*entry);
      if (!t) continue;
      if (!m.triangles.inRange(t)) {
        m.warningAt("Tfree", "updateOverlapZone free T", t);
        continue;
      }
      if (t->vertex[1]) free_triangle(m, t);
    }
  }
  // 2, 3. The new triangles with a cut edge chained by domain.
  m.setStep(4, "updateOverlapZone_1");
  const auto each_new = [&](auto f) {
    if (!m.remeshList.initialised()) return;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.remeshList);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it)))
      if (m.triangles.inRange(*entry) && valid(*entry)) f(*entry);
  };
  int D = 0;
  each_new([&](Stl_Triangle *t) { D = std::max(D, t->domain()); });
  std::vector<Stl_Triangle *> chains(static_cast<std::size_t>(D) + 1, nullptr);
  m.setStep(4, "updateOverlapZone_2");
  each_new([&](Stl_Triangle *t) {
    cln_tri_set_link_code(t, nullptr, 0);
    bool cut = false;
    for (std::uintptr_t w : t->edgeWord) cut = cut || (w >= 1 && w <= 22);
    if (!cut) return;
    Stl_Triangle *&head = chains[static_cast<std::size_t>(t->domain())];
    t->freeLink = reinterpret_cast<std::uint64_t>(head);
    head = t;
  });
  // 4, 5. Ghosts across the new triangles' free edges; cut lines closed.
  m.setStep(4, "updateOverlapZone_4");
  if (m.remeshList.initialised()) m.createFreeEdge1(&m.remeshList);
  m.setStep(4, "closeEdgeBoundaries");
  for (int d = 1; d <= D; ++d) {
    Stl_Triangle *head = chains[static_cast<std::size_t>(d)];
    if (m.triangles.inRange(head) && valid(head)) closeEdgeBoundaries(m, head);
  }
  // 6, 7. Classification along the boundaries, then the votes.
  m.clearVisitMarks();
  m.setStep(4, "updateOverlapZone_5");
  traverseAllBounds(cleaner, chains.data(), D, 0);
  traverseAllBounds(cleaner, chains.data(), D, 1);
  // 8, 9. The region codes spread, one layer twice, then whole.
  m.setStep(4, "updateOverlapZone_6");
  for (int pass = 0; pass < 2; ++pass) {
    cleaner.propagateZoneCode(4, 1, 1, 0, 0);
    cleaner.propagateZoneCode(3, 1, 1, 0, 0);
    cleaner.propagateZoneCode(1, 3, 4, 0, 0);
  }
  m.setStep(4, "updateOverlapZone_7");
  cleaner.propagateZoneCode(4, 1, 1, 0, 1);
  cleaner.propagateZoneCode(3, 1, 1, 0, 1);
  cleaner.propagateZoneCode(1, 3, 4, 400, 1);
  // 10. The tangent triangles listed; both zones started empty.
  m.setStep(4, "updateOverlapZone_8");
  if (!cleaner.workList.initialised()) cln_pool_init(&cleaner.workList, sizeof(Stl_Triangle *), 1000);
  cln_pool_reset(&cleaner.workList);
  {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.triangles);
    std::int32_t position = 0;
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      ++position;
      if (!t->vertex[1]) continue;
      t->number = position;
      t->flags &= ~(kVisited | kZoneMarks);
      if (valid(t) && cln_tri_link_code(t) == 1)
        *static_cast<Stl_Triangle **>(cln_pool_alloc(&cleaner.workList)) = t;
    }
  }
  Stl_OverlapZone *zoneA = m.overlapZones[0], *zoneB = m.overlapZones[1];
  if (!zoneA || !zoneB) return;
  zoneA->start(nullptr, &m, 0, 1.0);
  zoneB->start(nullptr, &m, 1, 1.0);
  // 11. Zones from the tangent components that meet a partner.
  cln_pool component{};
  cln_pool_init(&component, sizeof(Stl_Triangle *), 1024);
  struct release {
    cln_pool &p;
    ~release() { cln_pool_free(&p); }
  } releaseComponent{component};
  Stl_OverlapZone *lastT = nullptr, *lastU = nullptr;
  int components = 0;
  {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &cleaner.workList);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
      Stl_Triangle *t = *entry;
      if (!valid(t) || in_zone(t) || (t->flags & kVisited)) continue;
      t->flags |= kVisited;
      const int dT = t->domain();
      cln_pool_reset(&component);
      *static_cast<Stl_Triangle **>(cln_pool_alloc(&component)) = t;
      Stl_Triangle *partner = nullptr;
      cln_pool_iter walk;
      cln_pool_iter_init(&walk, &component);
      while (auto *c = static_cast<Stl_Triangle **>(cln_pool_iter_next(&walk))) {
        Stl_Triangle *x = *c;
        for (int e = 0; e < 3; ++e) {
          if (x->edgeWord[e] == 0) {
            Stl_Triangle *n = cln_link_triangle(x->neighbour[e]);
            if (valid(n) && !(n->flags & kVisited) && cln_tri_link_code(n) == 1) {
              n->flags |= kVisited;
              *static_cast<Stl_Triangle **>(cln_pool_alloc(&component)) = n;
            }
          } else if (!partner) {
            Stl_Triangle *p = partner_of(x);
            if (m.triangles.inRange(p) && valid(p) && cln_tri_link_code(x) == 1 && cln_tri_link_code(p) == 1 &&
                partner_of(p) == x)
              partner = p;
          }
        }
      }
      if (!partner) continue;  // its triangles stay visited: none is taken again
      Stl_OverlapZone &zt = dT < partner->domain() ? *zoneA : *zoneB;
      Stl_OverlapZone &zu = &zt == zoneA ? *zoneB : *zoneA;
      cln_pool_iter_init(&walk, &component);
      while (auto *c = static_cast<Stl_Triangle **>(cln_pool_iter_next(&walk))) (*c)->flags &= ~kVisited;
      if (++components % 10 == 0) {
        char text[32];
        std::snprintf(text, sizeof text, "pool%d", components);
        m.subStep(6, text);
      }
      t->flags |= kVisited;
      zt.addTriangle(t);
      grow_zone(m, zt, zu, false);
      grow_zone(m, zu, zt, true);
      lastT = &zt, lastU = &zu;
    }
  }
  // 12. Trimming: a zone triangle next to a triangle outside the zone
  // across an unmarked edge leaves it and takes that triangle's code and domain.
  for (Stl_OverlapZone *z : {lastT, lastU}) {
    if (!z) continue;
    const int mark = z->mark();
    cln_pool_iter it;
    cln_pool_iter_init(&it, &z->triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
      Stl_Triangle *x = *entry;
      if (!valid(x)) continue;
      for (int e = 0; e < 3; ++e) {
        Stl_Triangle *n = cln_link_triangle(x->neighbour[e]);
        if (x->edgeWord[e] != 0 || !valid(n) || (n->flags & mark)) continue;
        x->flags &= ~mark;
        cln_tri_set_link_code(x, nullptr, cln_tri_link_code(n));
        *entry = nullptr;
        set_domain(x, n->domain());
        break;
      }
    }
  }
  // 13, 14. The zone with fewer required marks deleted, when asked.
  if (switches & kDeleteZoneBit) {
    m.propagateAllEdgeProperties();
    const auto score = [](Stl_OverlapZone &z) {
      int s = 0;
      cln_pool_iter it;
      cln_pool_iter_init(&it, &z.triangles);
      while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
        const Stl_Triangle *x = *entry;
        if (!valid(x)) continue;
        if (x->edgeFlags[0] & 0x04) s += 4;
        for (std::uint8_t f : x->edgeFlags) s += ((f & 0x02) ? 1 : 0) + ((f & 0x10) ? 2 : 0);
      }
      return s;
    };
    const int a = score(*zoneA), b = score(*zoneB);
    Stl_OverlapZone &doomed = a <= b ? *zoneA : *zoneB;
    if ((a <= b ? a : b) != 0) m.warning("required", "0required Tri overlap area");
    cln_pool_iter it;
    cln_pool_iter_init(&it, &doomed.triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
      Stl_Triangle *x = *entry;
      if (!valid(x)) continue;
      cln_tri_unlink_neighbours(Stl_Triedge(x, 0));
      for (int e = 0; e < 3; ++e) m.unlinkVertexTriangle(x, e);
      free_triangle(m, x);
      *entry = nullptr;
    }
    m.setStep(4, "updateOverlapZone_9");
    m.ressoudePoints(true, m.tolerance);
    cleaner.fixMultipleEdges(1);
  }
  // 15.
  m.setStep(4, "updateOverlapZone_10");
  m.collectFreeEdges(m.tolerance);
}
