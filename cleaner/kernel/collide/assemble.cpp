// Re-assembly after the patch remeshing: the replaced triangles freed, the
// free edges and edge checks rebuilt, zone codes cleared around the free
// edges of the new triangles, the zone codes 4, 3 and 1 spread over the
// connected parts of the surface (each family given its own domain
// numbers), coincident points fused and the free edges collected again.

#include "cleaner/kernel/base/pool.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/mesh/edge_checks.h"
#include "cleaner/kernel/mesh/maillage.h"

namespace {

constexpr std::int32_t kQueued = 0x10;         // queued in the current spreading
constexpr std::uintptr_t kEdgeMarkStop = 2;   // an edge slot mark no spreading crosses
constexpr int kClearSteps = 4000, kFanSteps = 3999;

bool valid(const Stl_Triangle *t) { return t && t->real(); }

Stl_Triangle *across(const Stl_Triangle *t, int e, int *entry) {
  const std::uintptr_t link = t->neighbour[e];
  if (link <= 3) return nullptr;
  *entry = cln_link_edge(link);
  return cln_link_triangle(link);
}

void push(cln_pool &list, Stl_Triangle *t) { *static_cast<Stl_Triangle **>(cln_pool_alloc(&list)) = t; }

// Clears the zone code of the triangles round one end of t's edge e: the
// walk leaves t across `first`, then each triangle entered through edge k
// across turn[k], until it returns to t, meets a missing neighbour or runs
// out of steps.
void clear_round(Stl_Triangle *t, int first, const int *turn) {
  t->zoneWord = 0;
  Stl_Triangle *u = t;
  int leave = first;
  for (int step = 0; step < kClearSteps; ++step) {
    int k = 0;
    Stl_Triangle *n = across(u, leave, &k);
    if (!n || n == t || !n->vertex[0]) return;
    n->zoneWord = 0;
    u = n, leave = turn[k];
  }
}

}  // namespace

int Stl_Bool::propagateZoneCode(int a, int b, int c, int offset, int full) {
  if (!mesh || !mesh->triangles.initialised()) return 0;
  Stl_Maillage &m = *mesh;
  if (!workList.initialised()) cln_pool_init(&workList, sizeof(Stl_Triangle *), 1000);
  cln_pool_reset(&workList);
  {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.triangles);
    std::int32_t count = 0;
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      t->number = ++count;
      if (!valid(t)) continue;
      t->flags &= ~kQueued;
      if (cln_tri_link_code(t) == a) push(workList, t);
    }
  }
  const auto take = [&](Stl_Triangle *u) {
    u->zoneWord = 0;
    cln_tri_set_link_code(u, nullptr, a);
    u->flags |= kQueued;
    push(workList, u);
  };
  // The queue grows while it is walked; the iterator reads the pool's live end.
  cln_pool_iter it;
  cln_pool_iter_init(&it, &workList);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (full) {
      t->flags += offset * 128;
    } else if (t->flags & kQueued) {
      continue;  // one layer per call: only the seeds expand
    }
    for (int i = 0, s = 0; s < 3; ++s, i = kNext[i]) {
      int j = 0;
      Stl_Triangle *n = across(t, i, &j);
      if (t->edgeWord[i] == 0 && valid(n) && cln_tri_link_code(n) == 0) take(n);
      // The fan round the vertex the walk turns about, from t across edge i.
      Stl_Triangle *u = t;
      int leave = i;
      for (int step = 0; step < kFanSteps; ++step) {
        Stl_Triangle *v = across(u, leave, &j);
        if (!valid(v) || v == t || v->edgeWord[j] == kEdgeMarkStop) break;
        const int code = cln_tri_link_code(v);
        if (code != a) {
          if (code == b || code == c) break;
          take(v);
        }
        u = v, leave = kNext[j];
      }
    }
  }
  return 0;
}

void Stl_Bool::assembleRemeshed(int) {
  if (!mesh || !mesh->triangles.initialised()) return;
  Stl_Maillage &m = *mesh;
  m.timer.restart();
  const double x = 5 * m.tolerance;
  // The replaced triangles back to the pool, once: one whose second vertex
  // is already gone was taken out by the remeshing itself.
  if (workList.initialised()) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &workList);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
      Stl_Triangle *t = *entry;
      if (!t || !m.triangles.inRange(t) || !t->vertex[1]) continue;
      cln_tri_unlink_neighbours(Stl_Triedge(t, 0));  // no live triangle keeps a link to it
      t->markReleased();
      cln_pool_release(&m.triangles, t);
      --m.triangleCount;
    }
    cln_pool_reset(&workList);
  }
  m.collectFreeEdges(x);
  check_Edges1(&m, -1, 0);
  // Around both ends of each free edge of a new triangle the zone codes go.
  if (m.remeshList.initialised()) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.remeshList);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
      Stl_Triangle *t = *entry;
      if (!valid(t)) continue;
      int e = -1;
      for (int k = 0; k < 3 && e < 0; ++k) {
        const std::uintptr_t link = t->neighbour[k];
        if (link <= 3 || !cln_link_triangle(link)->vertex[0]) e = k;
      }
      if (e < 0) continue;
      // Round the edge's origin the walk turns through prev edges, round its end through next edges.
      clear_round(t, kPrev[e], kPrev);
      clear_round(t, kNext[e], kNext);
    }
  }
  char line[96];
  m.printInfo(m.timer.report("fin remaillage et assemblage: ", line, sizeof line));
  m.clearDomains();
  static constexpr int kSpreads[9][5] = {{4, 3, 1, 0, 0},     {3, 4, 1, 0, 0},     {1, 3, 4, 0, 0},
                                         {4, 3, 1, 0, 0},     {3, 4, 1, 0, 0},     {1, 3, 4, 0, 0},
                                         {4, 3, 1, 10000, 1}, {3, 4, 1, 20000, 1}, {1, 3, 4, 40000, 1}};
  for (const auto &s : kSpreads) propagateZoneCode(s[0], s[1], s[2], s[3], s[4]);
  m.ressoudePoints(true, m.tolerance);
  fixMultipleEdgesUnlinked();
  m.collectFreeEdges(x);
}
