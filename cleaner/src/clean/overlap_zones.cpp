// The cleaning object's overlap-zone steps: the classification of zone
// vertices by their distance to the other sheet, which tells the boundary
// projection what it may move, and the release of the partner links of a
// zone pair that the projection left unchanged.

#include <algorithm>
#include <cstdio>

#include "cleaner/src/base/cln_error.h"
#include "cleaner/src/clean/stl_bool.h"
#include "cleaner/src/collide/pair_lists.h"
#include "cleaner/src/mesh/overlap_zone.h"

namespace {

// Caps the walk in turn_around, so that neighbour links which never lead back to the start cannot
// hold it forever.
constexpr int kFanSteps = 4000;

// How the turn around vertex next(w) of v ended.
enum class turn { inside, border, open };

// Walks from triangle to triangle across edge prev(e), each link giving both the next triangle and
// the edge index to go on from. A missing neighbour ends it as open, a neighbour of another zone
// side as border. Coming back to v, or using up the steps, counts as inside.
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

// Frees the table on every way out of releaseZoneLinks, also when an exception passes through.
struct hash_guard {
  cln_ptr_hash table{};
  ~hash_guard() { cln_ptr_hash_free(&table); }
};

}  // namespace

// Writes a class to the corners of each zone triangle: 0 for a corner inside the zone, otherwise
// one chosen by its distance to the other side. A corner shared by several triangles is written
// again by each, and the last write stays.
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
    // A triangle without a partner starts its search from the last partner met, so the result
    // depends on the pool's order. Triangles before the first partner are skipped.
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
        // The search's distance is dropped here; the class rests on the projection's own.
        d = 1e12;
        cln_project_point_on_triangle_near(o, p, &d, closest, &code);
        // With ratio 2, a distance of 1.7 gives class 0, 2.0 gives 1, and 2.5 gives 3 or 4
        // depending on the projection's code. No triangle found also leaves 4.
        if (d < 0.9 * ratio) zoneClass = 0;
        else if (d < 1.1 * ratio) zoneClass = 1;
        else if (code == -1) zoneClass = 3;
      }
      cln_point_set_zone_class(x, zoneClass);
    }
  }
}

// Clears the link of each zoneX triangle whose list in pairIndex names a triangle of zoneY; zoneY
// itself is only read. Lists and hash both go by triangle number, so the numbers must not change
// between building the index and this call.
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
        // One hit is enough: if triangle 12 lists 40 and 57 and zoneY holds 57, the link of 12 is
        // cleared at 57 and the rest of its list is not read.
        cln_tri_set_link_code(t, nullptr, 0);
        break;
      }
    }
  }
}

// The candidate pairs are the collision search's records (code, A, B, 0);
// a record whose first word is a small code names no triangle.
int Stl_Bool::collectOverlapPairs(cln_index_lists &graph) {
  // Cleared before the early return, so that no domain pairs of an earlier run remain when there
  // are no candidates.
  cln_pair_hash_clear(&domainPairs);
  Stl_Maillage &m = *mesh;
  long pairs = 0, domainPairCount = 0;
  int load = 0;
  if (!m.pPoolTriTest || !m.pPoolTriTest->initialised()) return 0;
  // Tighter than the object's own limits: the cosine is halfway between angleCos and 1, so 0.8
  // becomes 0.9.
  const double distance = 0.8 * ratio, cosine = (angleCos + 1) * 0.5;
  cln_pool_iter it;
  cln_pool_iter_init(&it, m.pPoolTriTest);
  cln_pair_record r{};
  while (cln_pair_record_next(it, r)) {
    if (r.first < 24 || r.second < 24) continue;
    Stl_Triangle *a = cln_link_triangle(r.first), *b = cln_link_triangle(r.second);
    if (!a->real() || !b->real() || a == b) continue;
    if (m.triangleTriangleTest(a, b, nullptr, distance, cosine, 2) != 1) continue;
    ++pairs;
    // Entered under both triangles, so that a walk starting from either one finds the other.
    cln_index_lists_add(&graph, a, reinterpret_cast<std::uint64_t>(b));
    cln_index_lists_add(&graph, b, reinterpret_cast<std::uint64_t>(a));
    const auto da = static_cast<std::uint64_t>(m.domainOf(a)), db = static_cast<std::uint64_t>(m.domainOf(b));
    if (!cln_pair_hash_insert(&domainPairs, da, db, 1)) {
      cln_pair_hash_insert(&domainPairs, da, db, 0);
      ++domainPairCount;
    }
    if (pairs % 1000 == 0) {
      char text[48];
      std::snprintf(text, sizeof text, " items_pairs %ld", pairs);
      m.subStep(6, text);
    }
    // Cost estimate, truncated to an integer: 500,000 pairs over 10 domain pairs give 5, while 30
    // million over 1000 give 30000 and stop the run. Small models return 0, as an empty candidate
    // list does.
    load = static_cast<int>(static_cast<float>(pairs) * 1e-6f * static_cast<float>(domainPairCount));
    if (load > 20000) {
      char text[160];
      std::snprintf(text, sizeof text, "2 ****nb_ov_DomPair %ld items_pairs %ld  nb_items %lu   load %d  ***\n",
                    domainPairCount, pairs, static_cast<unsigned long>(m.pPoolTriTest->liveCount), load);
      m.printInfo(text);
      cln_index_lists_free(&graph);  // the run ends here: nothing will read it
      cln_raise("early ended process : too complex model OVLOAD_LOADMAX");
    }
  }
  return load;
}

// Sets word to 1 on the graph nodes that lead from this zone's triangles to triangles flagged for
// the opposite zone. Nodes of the reverse direction stay as they are. The warnings only report;
// they change no flag.
void Stl_OverlapZone::testFlagZone(cln_index_lists &graph) {
  if (!triangles.initialised()) return;
  const int own = mark(), other = side == 0 ? kTriZoneB : kTriZoneA;
  const bool warn = mesh && mesh->warningLevel() > 2;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t) continue;
    if (warn) {
      if (t->flags & other) mesh->warningAt("3flag", "testFlagZone ", t);
      if (!(t->flags & own)) mesh->warningAt("3flag", "testFlagZone ", t);
    }
    // The range test must come before heads is indexed by number. A triangle without this zone's
    // own flag marks nothing.
    if (t->number <= 0 || t->number >= graph.size || !(t->flags & own) || !graph.heads) continue;
    for (cln_index_node *node = graph.heads[t->number]; node; node = node->next) {
      const auto *u = reinterpret_cast<const Stl_Triangle *>(node->value);
      if (u && (u->flags & other)) node->word = 1;
    }
  }
}
