// The cleaning object's overlap-zone steps: the classification of zone
// vertices by their distance to the other sheet, which tells the boundary
// projection what it may move, and the release of the partner links of a
// zone pair that the projection left unchanged.

#include <algorithm>

#include "cleaner/src/clean/stl_bool.h"
#include "cleaner/src/mesh/overlap_zone.h"

namespace {

constexpr int kFanSteps = 4000;

// How the turn around vertex next(w) of v ended.
enum class turn { inside, border, open };

turn turn_around(const Stl_Triangle *v, int w, int side) {
  const Stl_Triangle *t = v;
  int e = w;
  for (int step = 0; step < kFanSteps; ++step) {
    const std::uintptr_t link = t->neighbour[kPrev[e]];
    const Stl_Triangle *n = cln_link_triangle(link);
    if (!cln_valid_slot(n)) return turn::open;
    if (n == v) return turn::inside;
    if (cln_tri_zone_side(*n) != side) return turn::border;
    t = n;
    e = cln_link_edge(link);
  }
  return turn::inside;
}

struct hash_guard {
  cln_ptr_hash table{};
  ~hash_guard() { cln_ptr_hash_free(&table); }
};

}  // namespace

void Stl_Bool::classifyZoneVertices(Stl_OverlapZone &zone, int) {
  if (!zone.triangles.initialised()) return;
  const int otherSide = 1 - zone.side;
  Stl_Triangle *previous = nullptr;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &zone.triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *v = *entry;
    if (!v) continue;
    Stl_Triangle *g = cln_zone_partner(v);
    if (!g) g = previous;
    if (!g) continue;
    previous = g;
    const int side = cln_tri_zone_side(*v);
    for (int w = 0; w < 3; ++w) {
      Stl_Point *x = v->vertex[kNext[w]];
      const turn how = turn_around(v, w, side);
      if (how == turn::open) break;  // an open edge of the mesh: v says no more
      if (how == turn::inside) {
        cln_point_set_zone_class(x, 0);
        continue;
      }
      double p[3];
      cln_point_position(x, p);
      double d = 1e20;
      Stl_Triangle *o = mesh->findNearestAlignedTriangle(g, p, d, Stl_Triedge(v, w), &otherSide, angleCos);
      int zoneClass = 4;
      if (o) {
        double closest[3];
        int code = 0;
        d = 1e12;
        cln_project_point_on_triangle_near(o, p, &d, closest, &code);
        if (d < 0.9 * ratio) zoneClass = 0;
        else if (d < 1.1 * ratio) zoneClass = 1;
        else if (code == -1) zoneClass = 3;
      }
      cln_point_set_zone_class(x, zoneClass);
    }
  }
}

void Stl_Bool::releaseZoneLinks(cln_index_lists &pairIndex, Stl_OverlapZone &zoneX, Stl_OverlapZone &zoneY) {
  if (!zoneX.triangles.initialised() || !zoneY.triangles.initialised() || !pairIndex.heads) return;
  hash_guard listed;
  cln_ptr_hash_init(&listed.table, std::max<long>(1000, static_cast<long>(zoneY.triangles.liveCount)));
  cln_pool_iter it;
  cln_pool_iter_init(&it, &zoneY.triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it)))
    if (*entry && (*entry)->number > 0) cln_ptr_hash_insert(&listed.table, static_cast<std::uint64_t>((*entry)->number), *entry);
  cln_pool_iter_init(&it, &zoneX.triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t || !t->vertex[1] || !cln_valid_slot(t->vertex[2])) continue;  // not live
    if (t->number < 1 || t->number >= pairIndex.size) continue;
    for (const cln_index_node *node = pairIndex.heads[t->number]; node; node = node->next) {
      const auto *named = reinterpret_cast<const Stl_Triangle *>(node->value);
      if (named && named->number > 0 && cln_ptr_hash_find(&listed.table, static_cast<std::uint64_t>(named->number))) {
        cln_tri_set_link_code(t, nullptr, 0);
        break;
      }
    }
  }
}
