// Required segments at points: the points no triangle uses, and the
// segments split where points lie on them (their validation against the
// mesh edges is in kernel/mesh/segment_validation.cpp).

#include <algorithm>
#include <vector>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

int Stl_Maillage::collectUnusedPoints(int switches) {
  constexpr int kDeleteIsolated = 0x20000;
  if (keptPoints.initialised()) cln_pool_reset(&keptPoints);
  // Marked freed, the slot left to the next compacting rebuild: a slot
  // given back at once would be reused by the next new point and renumber
  // the output.
  const auto release = [](Stl_Point *p) { p->numberWord = (p->numberWord & 0xF0000000u) | kFreedMark; };
  int kept = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (p->freed() || p->ball || (p->flags & kPointKept)) continue;
    if (p->workPtr && points.inRange(p->workPtr)) {  // fused into its twin
      release(p);
      continue;
    }
    const Stl_Point *near = nearestGridPoint(p);
    const bool onUsed =
        near && near != p && !near->freed() && (near->ball || (near->flags & (kPointRequired | kPointFixed | kPointKept)));
    if (onUsed || (switches & kDeleteIsolated)) {
      release(p);
      continue;
    }
    p->flags |= kPointKept;
    if (!keptPoints.initialised()) cln_pool_init(&keptPoints, sizeof(Stl_Point *), 1000);
    *static_cast<Stl_Point **>(cln_pool_alloc(&keptPoints)) = p;
    ++kept;
  }
  return kept;
}

void Stl_Bool::splitSegmentsAtPoints() {
  cln_pool &pool = mesh->segments;
  if (!pool.initialised()) return;
  const auto list_of = [](const Stl_Segment *s) { return reinterpret_cast<Stl_PntIntersection *>(s->work2); };
  // New pieces join the pool while it is walked: only the records there at the start are split.
  std::vector<Stl_Segment *> todo;
  std::size_t longest = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &pool);
  while (auto *s = static_cast<Stl_Segment *>(cln_pool_iter_next(&it))) {
    if (s->number == 0 || !s->point[0] || !s->point[1] || s->point[0] == s->point[1] || (s->flags & 2) ||
        !list_of(s))
      continue;
    std::size_t n = 0;
    Stl_LoopGuard guard(1000000, 100);
    for (Stl_PntIntersection *r = list_of(s); r && guard.step(r); r = r->next) ++n;
    longest = std::max(longest, n);
    todo.push_back(s);
  }
  std::vector<Stl_Point *> pts(longest);
  std::vector<float> alfa(longest);
  std::vector<int> order(longest);
  for (Stl_Segment *s : todo) {
    Stl_Point *a = s->point[0], *b = s->point[1];
    const qv::vec3 pa{a->x, a->y, a->z}, ab = qv::vec3{b->x, b->y, b->z} - pa;
    const double len2 = qv::dot(ab, ab);
    int n = 0;
    Stl_LoopGuard guard(1000000, 100);
    for (Stl_PntIntersection *r = list_of(s); r && guard.step(r) && n < static_cast<int>(longest); r = r->next) {
      Stl_Point *p = r->point;
      if (!p) continue;
      const double t = len2 > 0 ? qv::dot(qv::vec3{p->x, p->y, p->z} - pa, ab) / len2 : -1;
      if (t > 0 && t < 1) {
        pts[static_cast<std::size_t>(n)] = p;
        alfa[static_cast<std::size_t>(n++)] = static_cast<float>(t);
      } else {
        mesh->warning(" alfa", " point out of segment");
      }
    }
    if (n == 0) continue;
    cln_heap_sort_index_float(n, alfa.data(), order.data());
    Stl_Point *start = a;
    for (int k = 0; k < n; ++k) {
      Stl_Point *c = pts[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
      if (c == start || c == b) continue;
      auto *piece = static_cast<Stl_Segment *>(cln_pool_alloc(&pool));
      *piece = Stl_Segment{};
      piece->point[0] = start, piece->point[1] = c;
      piece->tag = s->tag, piece->flags = s->flags;
      piece->number = static_cast<std::int32_t>(cln_pool_index_of(&pool, piece));
      start = c;
    }
    s->point[0] = start;
  }
}
