// The cleaning object's overlap-zone steps: the classification of zone
// vertices by their distance to the other sheet, which tells the boundary
// projection what it may move, and the release of the partner links of a
// zone pair that the projection left unchanged.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "cleaner/kernel/mesh/projection.h"

namespace {

// Looks for pairs of nearly coincident triangles, grows each accepted pair into two facing zones
// and passes their borders to the boundary projection. extractOverlapZones drives the run: it
// numbers the triangles, has collectOverlapPairs fill a graph of candidate partners, and then
// starts, grows, flags, classifies and projects one pair of zones at a time. Triangle numbers
// index the graph's heads, so they must be set before it is filled and stay unchanged until the
// final sweep. Flag marks, link codes and point classes carry the state between the steps. The
// last functions find a zone's domain and export or measure its triangles.
constexpr int kFanSteps = 4000;

// How the turn around vertex next(w) of v ended.
enum class turn { inside, border, open };

// Crosses one edge after another about the same vertex; the link also names the edge of the next
// triangle from which the walk goes on. The caller passes v's own side, so border means that a
// triangle of another side, or of no zone, touches the vertex.
turn turn_around(const Stl_Triangle *v, int w, int side) {
  const Stl_Triangle *t = v;
  int e = w;
  for (int step = 0; step < kFanSteps; ++step) {
    const std::uintptr_t link = t->neighbour[kPrev[e]];
    const Stl_Triangle *n = cln_link_triangle(link);
    // This test must come first, since the side of n is read below.
    if (!cln_valid_slot(n)) return turn::open;
    if (n == v) return turn::inside;
    if (cln_tri_zone_side(*n) != side) return turn::border;
    t = n;
    e = cln_link_edge(link);
  }
  // A turn that has not closed after kFanSteps triangles counts as inside, which bounds the walk
  // on damaged links.
  return turn::inside;
}

// Owns the table and frees it on each way out of the scope.
struct hash_guard {
  qv::value_table *table;
  ~hash_guard() { qv::value_table_free(table); }
};

}  // namespace

// Gives class 0 to a vertex surrounded by its own zone. A border vertex is classed by its distance
// to the other sheet: 0 when near, 1 around the limit, 3 or 4 beyond it, and 4 also when no
// triangle is found there.
void Stl_Bool::classifyZoneVertices(Stl_OverlapZone &zone, int) {
  if (!zone.triangles.initialised()) return;
  const int otherSide = 1 - zone.side;
  Stl_Triangle *previous = nullptr;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &zone.triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *v = *entry;
    if (!v) continue;
    // The partner is only the place where the search starts. A triangle without one borrows the
    // last partner used, and entries ahead of the first partner are skipped.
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
        // Reset so that the value left by the search does not enter the projection's measurement.
        d = 1e12;
        cln_project_point_on_triangle_near(o, p, &d, closest, &code);
        // With ratio 1.0, a distance of 0.85 gives class 0 and 1.05 gives class 1; 1.3 gives class
        // 3 if the projection reports code -1, otherwise 4.
        if (d < 0.9 * ratio) zoneClass = 0;
        else if (d < 1.1 * ratio) zoneClass = 1;
        else if (code == -1) zoneClass = 3;
      }
      cln_point_set_zone_class(x, zoneClass);
    }
  }
}

// Works in one direction: it clears links of zoneX triangles whose graph list names a member of
// zoneY, and leaves zoneY's links alone. The caller therefore runs it twice with the zones
// swapped.
void Stl_Bool::releaseZoneLinks(cln_index_lists &pairIndex, Stl_OverlapZone &zoneX, Stl_OverlapZone &zoneY) {
  if (!zoneX.triangles.initialised() || !zoneY.triangles.initialised() || !pairIndex.heads) return;
  // Membership in zoneY is looked up by triangle number, so the zone is not searched again for
  // each graph node.
  const hash_guard listed{cln_value_table_new(std::max<long>(1000, static_cast<long>(zoneY.triangles.liveCount)), qv::value_keys::numbered)};
  cln_pool_iter it;
  cln_pool_iter_init(&it, &zoneY.triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it)))
    if (*entry && (*entry)->number > 0) cln_value_table_put(listed.table, static_cast<std::uint64_t>((*entry)->number), *entry);
  cln_pool_iter_init(&it, &zoneX.triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t || !t->vertex[1] || !cln_valid_slot(t->vertex[2])) continue;  // not live
    // Numbers from 1 to size - 1 are valid indices into heads; anything else has no list here.
    if (t->number < 1 || t->number >= pairIndex.size) continue;
    for (const cln_index_node *node = pairIndex.heads[t->number]; node; node = node->next) {
      const auto *named = reinterpret_cast<const Stl_Triangle *>(node->value);
      if (named && named->number > 0 && qv::value_table_find(listed.table, static_cast<std::uint64_t>(named->number))) {
        // One partner in zoneY is enough, because the triangle has a single link to clear.
        cln_tri_set_link_code(t, nullptr, 0);
        break;
      }
    }
  }
}

// The candidate pairs are the collision search's records (code, A, B, 0);
// a record whose first word is a small code names no triangle.
int Stl_Bool::collectOverlapPairs(cln_index_lists &graph) {
  if (domainPairs) qv::pair_table_clear(domainPairs);
  Stl_Maillage &m = *mesh;
  long pairs = 0, domainPairCount = 0;
  int load = 0;
  if (!m.pPoolTriTest || !m.pPoolTriTest->initialised()) return 0;
  // Stricter than the members themselves: ratio 1.0 gives distance 0.8, and angleCos 0.9 gives
  // cosine 0.95, halfway to parallel.
  const double distance = 0.8 * ratio, cosine = (angleCos + 1) * 0.5;
  cln_pool_iter it;
  cln_pool_iter_init(&it, m.pPoolTriTest);
  cln_pair_record r{};
  while (cln_pair_record_next(it, r)) {
    // Words this small are not triangle pointers and must be dropped before real() follows them.
    if (r.first < 24 || r.second < 24) continue;
    Stl_Triangle *a = cln_link_triangle(r.first), *b = cln_link_triangle(r.second);
    if (!a->real() || !b->real() || a == b) continue;
    if (m.triangleTriangleTest(a, b, nullptr, distance, cosine, 2) != 1) continue;
    ++pairs;
    // Stored both ways, so that each triangle's list names its partners whichever of the two is
    // looked up.
    cln_index_lists_add(&graph, a, reinterpret_cast<std::uint64_t>(b));
    cln_index_lists_add(&graph, b, reinterpret_cast<std::uint64_t>(a));
    if (cln_domain_pairs_add(domainPairs, m.domainOf(a), m.domainOf(b))) ++domainPairCount;
    if (pairs % 1000 == 0) {
      char text[48];
      std::snprintf(text, sizeof text, " items_pairs %ld", pairs);
      m.subStep(6, text);
    }
    // The load grows with the pairs times the domain pairs: 3,000,000 pairs over 10,000 domain
    // pairs give about 30000 and end the run, while 100,000 pairs over 50 give about 5. Testing it
    // inside the loop stops a hopeless model before the graph is complete.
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

namespace {

constexpr int kListSteps = 1000, kListPeriod = 100, kFanSteps2 = 4000;  // list walks, fan turns

// The tests of one record p of A (or of A's fans) against B: 0 when they
// join A and B, -1 otherwise; the cut walks warn with their texts.
int joined_through(Stl_Maillage &m, const Stl_PntIntersection *p, const Stl_Triangle *b, const char *cutB,
                   const char *cutOther) {
  Stl_LoopGuard gb(kListSteps, kListPeriod);
  for (const Stl_PntIntersection *q = static_cast<const Stl_PntIntersection *>(b->workLink); q; q = q->next) {
    if (!gb.step(q)) {
      m.warning("loop", cutB);
      break;
    }
    // An intersection with the same number on both triangles already joins them.
    if (q->number == p->number) return 0;
  }
  Stl_Triangle *x = cln_link_triangle(p->where);
  if (x == b) return 0;
  if (!cln_valid_slot(x) || !x->real()) return -1;
  Stl_LoopGuard gx(kListSteps, kListPeriod);
  for (const Stl_PntIntersection *r = static_cast<const Stl_PntIntersection *>(x->workLink); r; r = r->next) {
    if (!gx.step(r)) {
      m.warning("loop", cutOther);
      break;
    }
    // Codes 3 to 5 become 0 to 2 for cln_fan_meets, so code 4 passes 1. The range is tested first
    // to keep other codes from reaching that call.
    if (r->number == p->number && p->code > 2 && p->code < 6 && cln_fan_meets(x, p->code - 3, b)) return 0;
  }
  return -1;
}

}  // namespace

// Returns 0 when recorded intersections already join a and b, and -1 when the couple is new. It
// reads a's own records and then those of the triangles around a's three vertices. The fans are
// turned around a only, so the caller also asks with the arguments exchanged.
int cln_is_new_couple(Stl_Triangle *a, Stl_Triangle *b, Stl_Maillage &mesh) {
  Stl_LoopGuard ga(kListSteps, kListPeriod);
  for (const Stl_PntIntersection *p = static_cast<const Stl_PntIntersection *>(a->workLink); p; p = p->next) {
    if (!ga.step(p)) {
      mesh.warning("loop", "newCouple1");
      break;
    }
    if (joined_through(mesh, p, b, "newCouple2", "newCouple3") == 0) return 0;
  }
  for (const int j : {0, 1, 2}) {  // round vertices 1, 2 and 0
    Stl_Triangle *t = a;
    int e = j;
    for (int step = 0; step < kFanSteps2; ++step) {
      // Each triangle has its own record list, so each walk needs a fresh guard.
      Stl_LoopGuard gt(kListSteps, kListPeriod);
      for (const Stl_PntIntersection *q = static_cast<const Stl_PntIntersection *>(t->workLink); q; q = q->next) {
        if (!gt.step(q)) {
          mesh.warning("loop", "newCouple4");
          break;
        }
        if (joined_through(mesh, q, b, "newCouple5", "newCouple6") == 0) return 0;
      }
      const std::uintptr_t link = t->neighbour[kPrev[e]];
      Stl_Triangle *n = cln_link_triangle(link);
      // The turn ends at an open edge, back at a, or at a triangle that is not real. The slot is
      // checked before n is followed.
      if (!cln_valid_slot(n) || n == a || !n->real()) break;
      t = n;
      e = cln_link_edge(link);
    }
  }
  return -1;
}

// Finds the triangle that two edges have in common: the same triangle in both rows, one lying
// across both edges, or one row's triangle lying across the other's edge. If a and b both have c
// across their given edges, the result is c; with nothing in common it is null.
Stl_Triangle *cln_common_triangle(const Stl_Triedge row[2]) {
  Stl_Triangle *a = row[0].triangle, *b = row[1].triangle;
  if (!a || !b) return nullptr;
  if (a == b) return a;
  Stl_Triangle *na = cln_link_triangle(a->neighbour[row[0].edge]), *nb = cln_link_triangle(b->neighbour[row[1].edge]);
  if (na && na == nb) return na;
  if (na == b) return b;
  if (nb == a) return a;
  return nullptr;
}

// Sets word to 1 on the graph nodes that lead from this zone into the opposite one. The final
// sweep of extractOverlapZones keeps a link only on the strength of such a node, so this must run
// while both zones still carry their marks.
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
    // A triangle without its own mark is only warned about, and its nodes stay as they are.
    if (t->number <= 0 || t->number >= graph.size || !(t->flags & own) || !graph.heads) continue;
    for (cln_index_node *node = graph.heads[t->number]; node; node = node->next) {
      const auto *u = reinterpret_cast<const Stl_Triangle *>(node->value);
      if (u && (u->flags & other)) node->word = 1;
    }
  }
}

namespace {

struct graph_guard {
  cln_index_lists graph{};
  ~graph_guard() { cln_index_lists_free(&graph); }
};

// Second vertex set, third neither null nor the released marker.
bool live_slot(const Stl_Triangle *t) {
  return t->vertex[1] && t->vertex[2] && reinterpret_cast<std::uintptr_t>(t->vertex[2]) != kAllOnes;
}

// The zone marks are the bits that other passes use as their repaired and
// defect marks (kTriRepaired, kTriDefect): a triangle so marked would read
// as already in a zone. They are put aside for the zone work and given back
// to the triangles still live afterwards, however the work ends.
struct kept_marks {
  std::vector<std::pair<Stl_Triangle *, int>> marked;
  // Has to run before the first zone starts, or it would take away marks that belong to the zone
  // work. A triangle with neither bit is not recorded.
  void take(Stl_Triangle *t) {
    if (const int bits = t->flags & (kTriZoneA | kTriZoneB)) {
      marked.push_back({t, bits});
      t->flags &= ~(kTriZoneA | kTriZoneB);
    }
  }
  // A triangle may have been released in the meantime, so the slot is tested before its flags are
  // written.
  ~kept_marks() {
    for (const auto &[t, bits] : marked)
      if (live_slot(t)) t->flags = (t->flags & ~(kTriZoneA | kTriZoneB)) | bits;
  }
};

}  // namespace

// Returns the number of zone pairs started, or 0 when there are no candidates. With extractBorders
// zero the zones are grown and flagged, but nothing is classified or projected.
int Stl_Bool::extractOverlapZones(int extractBorders) {
  Stl_Maillage &m = *mesh;
  if (!m.projection) {
    m.projection = new Stl_Projection();
    m.projection->mesh = &m;
  }
  Stl_Projection &walk = *m.projection;
  walk.tolerance = tolerance;
  walk.vertexRadius = 1.5 * tolerance;
  // The projection holds its own copies of these two values, so this must follow each change of
  // ratio or angleCos.
  const auto follow = [&] {
    walk.searchDistance = ratio;
    walk.cosTolerance = angleCos;
  };
  const double r0 = ratio, c0 = angleCos;
  // An angleCos of 0.5 means 60 degrees; a third is 20 degrees, a cosine of about 0.94. The clamp
  // keeps rounding from pushing acos outside its domain.
  const double c1 = std::cos(std::acos(std::fmax(-1.0, std::fmin(1.0, c0))) / 3), r1 = r0 / 3;
  if (workList.initialised()) cln_pool_reset(&workList);
  else cln_pool_init(&workList, sizeof(std::uint64_t), 1000);

  kept_marks kept;
  // Number every slot, so numbers survive releases in between.
  long position = 0;
  for (void *slot = cln_pool_first(&m.triangles); slot; slot = cln_pool_next(&m.triangles)) {
    ++position;
    auto *t = static_cast<Stl_Triangle *>(slot);
    if (!live_slot(t)) continue;
    t->number = static_cast<std::int32_t>(position);
    // cln_is_new_couple walks workLink as a list of intersections, so a leftover from earlier work
    // must not remain.
    t->workLink = nullptr;
    t->flags &= ~kTriVisited;
    kept.take(t);
  }

  graph_guard g;
  cln_index_lists_init(&g.graph, static_cast<long>(m.triangles.highWater));
  collectOverlapPairs(g.graph);
  // Class 7 stays on the points that no zone classifies.
  for (void *slot = cln_pool_first(&m.points); slot; slot = cln_pool_next(&m.points)) {
    auto *p = static_cast<Stl_Point *>(slot);
    if (!p->freed()) cln_point_set_zone_class(p, 7);
  }
  progress.step();
  // Up to here the set held the domains of candidates; from now on it collects those of pairs that
  // start a zone.
  if (domainPairs) qv::pair_table_clear(domainPairs);
  if (g.graph.nodes.liveCount == 0) return 0;

  for (Stl_OverlapZone *&zone : m.overlapZones)
    if (!zone) zone = cln_overlap_zone_new(&m);
  Stl_OverlapZone &zoneA = *m.overlapZones[0], &zoneB = *m.overlapZones[1];
  int zoneCount = 0;
  std::int64_t stamps = 0;  // the projection's stamps carry over from zone to zone
  for (int n = 1; n < g.graph.size; ++n) {
    for (cln_index_node *node = g.graph.heads[n]; node; node = node->next) {
      Stl_Triangle *u = node->triangle, *t = reinterpret_cast<Stl_Triangle *>(node->value);
      // Work on an earlier pair may have released either triangle since the graph was filled.
      if (!u->real() || !t->real()) continue;
      const int du = m.domainOf(u), dt = m.domainOf(t);
      if (du == dt) angleCos = c1, ratio = r1;  // inside one domain: a third of the angle and ratio
      follow();
      // The distance test is repeated because the limits may have shrunk since the pair was
      // collected. The walks through the intersection records come last, reached only by pairs
      // that pass the rest.
      if (m.triangleTriangleTest(u, t, nullptr, 0.8 * ratio, (1 + angleCos) * 0.5, 2) == 1 &&
          cln_index_lists_find(&g.graph, u, reinterpret_cast<std::uint64_t>(t)) == 0 &&
          cln_index_lists_find(&g.graph, t, reinterpret_cast<std::uint64_t>(u)) == 0 &&
          cln_is_new_couple(u, t, m) == -1 && cln_is_new_couple(t, u, m) == -1) {
        cln_domain_pairs_add(domainPairs, du, dt);
        // 1 when the normals point the same way, -1 when they are opposed or perpendicular.
        const double sign = cln_tri_normal_dot(u, t) > 0 ? 1.0 : -1.0;
        cln_tri_set_link_code(u, t, 1);
        cln_tri_set_link_code(t, u, 1);
        zoneA.start(u, &m, 0, sign);
        zoneA.addTriangle(u);
        zoneB.start(t, &m, 1, sign);
        zoneB.addTriangle(t);
        ++zoneCount;
        char text[80];
        std::snprintf(text, sizeof text, "overlap Zone %d   obj %d  obj %d", zoneCount, du, dt);
        m.subStep(4, text);
        zoneA.grow(zoneB, 1, tolerance, ratio, angleCos);
        zoneB.grow(zoneA, 0, tolerance, ratio, angleCos);
        zoneA.absorbSlivers(ratio, angleCos);
        zoneB.absorbSlivers(ratio, angleCos);
        zoneA.testFlagZone(g.graph);
        zoneB.testFlagZone(g.graph);
        if (extractBorders) {
          zoneA.computeArea(1.2 * ratio, angleCos);
          zoneB.computeArea(1.2 * ratio, angleCos);
          // The zone with fewer triangles goes first, and zone B on a tie: with 40 in A and 25 in
          // B, B is classified first. A point classified in both passes keeps the class from the
          // second.
          const bool aFirst = zoneB.triangles.liveCount > zoneA.triangles.liveCount;
          classifyZoneVertices(aFirst ? zoneA : zoneB, 0);
          classifyZoneVertices(aFirst ? zoneB : zoneA, 0);
          cln_pool_reset(&workList);
          *static_cast<std::uint64_t *>(cln_pool_alloc(&workList)) = 2;
          for (Stl_OverlapZone *zone : {&zoneA, &zoneB}) {
            if (m.debugFile) std::fprintf(m.debugFile, "\n extrac ftontière zone A%d", zoneCount);
            testFrontieres(*zone, workList, ratio, angleCos);
          }
          // Nothing projected: the pair is released and not taken again.
          if (m.projectFreeBoundaries(workList, 1, zoneCount == 1, &stamps) == 0) {
            releaseZoneLinks(g.graph, zoneA, zoneB);
            releaseZoneLinks(g.graph, zoneB, zoneA);
          }
        }
        // The next pair must not find these marks, which would make its triangles look as if they
        // were already in a zone.
        zoneA.clearMarks();
        zoneB.clearMarks();
      }
      // Restored for each node, including pairs that failed the tests, so the reduced limits never
      // reach the next pair.
      ratio = r0, angleCos = c0;
      follow();
    }
  }
  progress.step();

  // A code-1 link stays only where the graph marked a pair joining two zones.
  for (void *slot = cln_pool_first(&m.triangles); slot; slot = cln_pool_next(&m.triangles)) {
    auto *t = static_cast<Stl_Triangle *>(slot);
    if (!t->vertex[1] || cln_tri_link_code(t) != 1) continue;
    bool marked = false;
    if (t->number > 0 && t->number < g.graph.size)
      for (const cln_index_node *node = g.graph.heads[t->number]; node && !marked; node = node->next)
        marked = node->word != 0;
    if (!marked) cln_tri_set_link_code(t, nullptr, 0);
  }
  if (m.debugFile) {
    std::fclose(m.debugFile);
    m.debugFile = nullptr;
  }
  return zoneCount;
}

// Appends the real triangles to out without emptying it, and returns how many this call added. A
// positive target replaces the flag bits from bit 7 upward and keeps the low seven: flags 0x85
// with target 3 become 0x185.
int cln_export_triangle_list(cln_pool *list, cln_pool *out, int target) {
  if (!list || !list->initialised() || !out) return 0;
  if (!out->initialised()) cln_pool_init(out, sizeof(Stl_Triangle *), 128);
  int n = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t || !t->real()) continue;
    if (target > 0) t->flags = (t->flags & 0x7f) | (target << 7);
    *static_cast<Stl_Triangle **>(cln_pool_alloc(out)) = t;
    ++n;
  }
  return n;
}

double cln_triangle_list_measure(Stl_Maillage *mesh, cln_pool *list, int *count, cln_box_count *box) {
  cln_box_count local;
  cln_box_count *b = box ? box : &local;
  const double volume = cln_triangles_volume(mesh, list, b);
  // The box counts three corners per triangle, so 36 points mean 12 triangles; this is why a local
  // box stands in when the caller gives none.
  if (count) *count = b->count / 3;
  return volume;
}

// The first domain matching both numbers wins; a zoneIndex of 0 or less matches none.
Stl_Domain *Stl_Bool::findZoneDomain(int sourceDomain, int zoneIndex) {
  if (!mesh || !mesh->domains.initialised()) return nullptr;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh->domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it)))
    if (zoneIndex > 0 && d->zoneIndex == zoneIndex && d->sourceDomain == sourceDomain) return d;
  return nullptr;
}

// The result tells whether the domain exists, not whether it held triangles: 1 with a count of 0
// is possible. On 0, out and count are untouched.
int Stl_Bool::findZoneDomainList(int sourceDomain, int zoneIndex, cln_pool *out, int target, int *count) {
  Stl_Domain *d = findZoneDomain(sourceDomain, zoneIndex);
  if (!d) return 0;
  const int n = cln_export_triangle_list(&d->triangles, out, target);
  if (count) *count = n;
  return 1;
}

int Stl_Bool::findZoneDomainBox(int sourceDomain, int zoneIndex, cln_box_count *box, int *count, double *volume) {
  Stl_Domain *d = findZoneDomain(sourceDomain, zoneIndex);
  if (!d) return 0;
  const double v = cln_triangle_list_measure(mesh, &d->triangles, count, box);
  if (volume) *volume = v;
  return 1;
}
