// Point fusion: every group of points closer than a tolerance is welded
// into one survivor, keeping the user's corner and required points where it
// can; then the vertex balls are rebuilt. An absorbed point names its
// absorber through workPtr until the next pass.

#include <cmath>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "quorvane/alloc.h"

namespace {

constexpr std::uint8_t kProtected = kPointCorner | kPointRequired;

bool is_protected(const Stl_Point *p) { return p->flags & kProtected; }

// Distance computed in single precision, as the points are stored.
double gap(const Stl_Point *a, const Stl_Point *b) {
  const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void grid_insert(Stl_PointGrid &grid, Stl_Point *p) {
  const double at[3] = {p->x, p->y, p->z};
  grid.insertPoint(p, at);
}

void mark_freed(Stl_Point *p) { p->numberWord = (p->numberWord & 0xF0000000u) | kFreedMark; }

}  // namespace

// The end of p's fusion chain, bounded: a cycle warns and stops where it is.
Stl_Point *Stl_Maillage::fusionChainEnd(Stl_Point *p) {
  Stl_LoopGuard guard(1 << 30, 1000);
  while (p->workPtr && points.inRange(p->workPtr)) {
    if (!guard.step(p)) {
      warning("2loop", "ressoudePoints");
      break;
    }
    p = static_cast<Stl_Point *>(p->workPtr);
  }
  return p;
}

Stl_Point *Stl_Maillage::nearestGridPoint(const Stl_Point *p) const {
  cln_point_copy copy;
  cln_point_copy_init(&copy, p);
  return grid.findNearest(copy, 3);
}

int Stl_Maillage::ressoudePoints(bool compact, double tol) {
  // 1. Numbering and box.
  cln_box_count box = {1e30, -1e30, 1e30, -1e30, 1e30, -1e30, 0};
  long position = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    ++position;
    if (p->freed() || !points.inRange(p)) continue;
    p->flags &= static_cast<std::uint8_t>(~kPointKept);
    cln_note_topology_edit();
    p->ball = nullptr;
    p->workPtr = nullptr;
    p->numberWord = (p->numberWord & 0x70000000u) | (static_cast<std::uint32_t>(position) & kNumberMask);
    box.xmin = std::fmin(box.xmin, p->x), box.xmax = std::fmax(box.xmax, p->x);
    box.ymin = std::fmin(box.ymin, p->y), box.ymax = std::fmax(box.ymax, p->y);
    box.zmin = std::fmin(box.zmin, p->z), box.zmax = std::fmax(box.zmax, p->z);
    ++box.count;
  }
  // 2. Grid.
  if (tol != 0)
    grid.build(box, tol);
  else
    grid.emptyCells();

  bool resolve = false;
  // Points whose own grid entry answered their search and which nothing
  // absorbed since: a later corner on them would find them again and change
  // nothing (a point is a corner of about six triangles).
  std::vector<std::uint8_t> settled(static_cast<std::size_t>(position) + 1, 0);
  const auto settled_slot = [&](const Stl_Point *p) -> std::uint8_t * {
    const std::uint32_t n = p->number();
    return !p->freed() && n <= static_cast<std::uint64_t>(position) ? &settled[n] : nullptr;
  };
  // Absorbs `from` into `into` (tags combined, flags passed on).
  const auto absorb = [&](Stl_Point *from, Stl_Point *into, int tag) {
    if (std::uint8_t *s = settled_slot(from)) *s = 0;
    into->tag = tag;
    into->flags |= from->flags & kProtected;
    from->workPtr = into;
    from->tag = 0;
    from->flags = 0;
  };
  // 3. Triangle vertices.
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->vertex[2] || reinterpret_cast<std::uintptr_t>(t->vertex[2]) == kAllOnes || !triangles.inRange(t))
      return;
    for (int k : {1, 2, 0}) {
      Stl_Point *g = t->vertex[k];
      if (!g) continue;
      if (!points.inRange(g)) {
        warning("2Tinv", "ressoudePoints");
        continue;
      }
      std::uint8_t *mark = settled_slot(g);
      if (mark && *mark) continue;
      Stl_Point *h = nearestGridPoint(g);
      if (!h) {
        grid_insert(grid, g);
        continue;
      }
      if (gap(g, h) > 0.001 * tol) grid_insert(grid, g);
      const bool self = h == g;
      h = fusionChainEnd(h);
      if (self && h == g && mark) *mark = 1;
      const double d = gap(g, h);
      if (h == g || !(d < tol)) continue;
      if (is_protected(g) && is_protected(h)) {
        const int at = static_cast<int>(cln_pool_index_of(&points, g));
        warning("|5310|required", "Fuse required point", &at);
      }
      const int tag = compositeTag(0, 0, g->tag, 0, h->tag);
      if (!is_protected(g) || h->tag != 0 || d < 1e-4 * tol) {
        absorb(g, h, tag);
        cln_note_topology_edit();
        t->vertex[k] = h;
      } else if (!is_protected(h)) {
        absorb(h, g, tag);
        resolve = true;
      }
    }
  });
  // 4. Segment ends.
  if (segments.initialised()) {
    cln_pool_iter_init(&it, &segments);
    while (auto *s = static_cast<Stl_Segment *>(cln_pool_iter_next(&it))) {
      if (s->number == 0 || !s->point[0] || !s->point[1] || s->point[0] == s->point[1]) continue;
      for (Stl_Point *&end : s->point) {
        Stl_Point *e = end;
        Stl_Point *h = nearestGridPoint(e);
        if (!h || gap(e, h) > 0.001 * tol) {
          grid_insert(grid, e);
          e->flags |= kPointKept;
          if (!h) continue;
        }
        h = fusionChainEnd(h);
        const double d = gap(e, h);
        if (h == e || !(d < tol)) continue;
        if (is_protected(e) && is_protected(h)) {
          const int at = static_cast<int>(cln_pool_index_of(&points, e));
          warning("|5310|required", " Fuse required point", &at);
        }
        const int tag = compositeTag(0, 0, e->tag, 0, h->tag);
        if (!is_protected(e) || d < 1e-4 * tol) {
          absorb(e, h, tag);
          end = h;
        } else if (!is_protected(h)) {
          absorb(h, e, tag);
          resolve = true;
        }
      }
    }
  }
  // 5. Link resolution.
  if (resolve) {
    forEachNumberedTriangle([&](Stl_Triangle *t) {
      if (!t->vertex[2] || reinterpret_cast<std::uintptr_t>(t->vertex[2]) == kAllOnes) return;
      for (Stl_Point *&v : t->vertex)
        if (v && points.inRange(v)) v = fusionChainEnd(v);
    });
    if (segments.initialised()) {
      cln_pool_iter_init(&it, &segments);
      while (auto *s = static_cast<Stl_Segment *>(cln_pool_iter_next(&it))) {
        if (s->number == 0 || !s->point[0] || !s->point[1] || s->point[0] == s->point[1]) continue;
        for (Stl_Point *&end : s->point) end = fusionChainEnd(end);
      }
    }
  }
  // 6, 7. Kept points, balls.
  if (compact) relinkRequiredPoints();
  const int released = rebuildVertexBalls(compact);
  // 8. Unused points lying on a reference point are marked freed.
  cln_pool_iter_init(&it, &points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (p->freed() || p->ball || is_protected(p)) continue;
    Stl_Point *h = nearestGridPoint(p);
    if (!h)
      grid_insert(grid, p);
    else if (h != p)
      mark_freed(p);
  }
  // 9.
  countValidSegments();
  markFixedPoints();
  return released;
}

int Stl_Maillage::rebuildVertexBalls(bool compact) {
  cln_pool_iter it;
  cln_pool_iter_init(&it, &points);
  cln_note_topology_edit();
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it)))
    if (!p->freed()) p->ball = nullptr;
  if (ballNodes.initialised())
    cln_pool_reset(&ballNodes);
  else
    cln_pool_init(&ballNodes, sizeof(Stl_BallNode), 40000);
  // Each ball's nodes side by side in the pool, in the order pushing them
  // one by one gives (the newest triangle first): the fan walks then read
  // one run of nodes instead of one node a cache line. Until the links are
  // made, a point's ball word holds a 1-based node place as a number.
  const auto word = [](const Stl_Point *p) { return reinterpret_cast<std::uintptr_t>(p->ball); };
  const auto set_word = [](Stl_Point *p, std::uintptr_t v) { p->ball = reinterpret_cast<Stl_BallNode *>(v); };
  bool freedUsed = false;
  std::uintptr_t total = 0;
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    for (int k : {1, 2, 0}) {
      Stl_Point *p = t->vertex[k];
      if (!points.inRange(p)) continue;
      if (p->freed()) {
        freedUsed = true;
        continue;
      }
      set_word(p, word(p) + 1);
      ++total;
    }
  });
  if (freedUsed || total == 0) {
    // A freed point still in a triangle keeps its old ball word: one node at a time.
    cln_pool_iter_init(&it, &points);
    cln_note_topology_edit();
    while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it)))
      if (!p->freed()) p->ball = nullptr;
    forEachNumberedTriangle([&](Stl_Triangle *t) {
      for (int k : {1, 2, 0})
        if (points.inRange(t->vertex[k])) linkVertexItem(t->vertex[k], t, k);
    });
  } else {
    // One past each block's end, in the points' pool order.
    std::uintptr_t end = 1;
    cln_pool_iter_init(&it, &points);
    while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it)))
      if (!p->freed() && word(p)) set_word(p, end += word(p));
    for (std::uintptr_t i = 0; i < total; ++i) cln_pool_alloc(&ballNodes);
    const cln_pool_items nodes(ballNodes);
    const auto node = [&](std::uintptr_t place) { return static_cast<Stl_BallNode *>(nodes.at(static_cast<long>(place))); };
    // Filled from each block's end: the first triangle seen is the last node.
    cln_note_topology_edit();
    forEachNumberedTriangle([&](Stl_Triangle *t) {
      for (int k : {1, 2, 0}) {
        Stl_Point *p = t->vertex[k];
        if (!points.inRange(p)) continue;
        const std::uintptr_t place = word(p) - 1;
        set_word(p, place);
        Stl_BallNode *n = node(place);
        n->triangle = t;
        n->index = k;
      }
    });
    // Each ball word now holds its block's start; the next block starts where it ends.
    Stl_Point *previous = nullptr;
    std::uintptr_t start = 0;
    const auto close = [&](std::uintptr_t next) {
      if (!previous) return;
      for (std::uintptr_t q = start; q + 1 < next; ++q) node(q)->next = node(q + 1);
      set_word(previous, reinterpret_cast<std::uintptr_t>(node(start)));
    };
    cln_pool_iter_init(&it, &points);
    while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
      if (p->freed() || !p->ball) continue;
      close(word(p));
      previous = p;
      start = word(p);
    }
    close(total + 1);
  }
  if (!compact) return 0;
  int released = 0;
  cln_pool_iter_init(&it, &points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (p->ball || p->freed() || (p->flags & (kPointRequired | kPointFixed | kPointKept))) continue;
    mark_freed(p);
    cln_pool_release(&points, p);
    ++released;
  }
  return released;
}

int Stl_Maillage::fusionPoint(Stl_Triangle *t, int i, Stl_Triangle *s, int j) {
  Stl_Point *a = s->vertex[kNext[j]];
  if (t->vertex[kNext[i]] == a) return 0;
  debugCheckpoint();
  const auto valid = [](const Stl_Triangle *u) {
    return u && u->vertex[1] && u->vertex[2] && reinterpret_cast<std::uintptr_t>(u->vertex[2]) != kAllOnes;
  };
  Stl_Triangle *start = t;
  for (int done = 0; done < 4000; ++done) {
    if (!valid(t)) {
      warning("2Tnull", "2Invalid_fusionPoint");
      return -1;
    }
    unlinkVertexTriangle(t, i);
    t->vertex[kNext[i]] = a;
    linkVertexTriangle(a, t, i);
    const std::uintptr_t link = t->neighbour[kPrev[i]];
    t = cln_link_triangle(link);
    i = cln_link_edge(link);
    if (t == start) return 0;
    if (!t) return -1;
  }
  return -1;
}

void Stl_Maillage::buildUsedPointsGrid(double tol) {
  if (!usedPointsBox) {
    usedPointsBox = static_cast<cln_box_count *>(quorvane_malloc(sizeof(cln_box_count)));
    if (!usedPointsBox) cln_raise(kClnNoMemory);
  }
  cln_box_count &box = *usedPointsBox;
  box = {1e30, -1e30, 1e30, -1e30, 1e30, -1e30, 0};
  cln_pool_iter it;
  cln_pool_iter_init(&it, &points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (p->freed() || !p->ball) continue;
    box.xmin = std::fmin(box.xmin, p->x), box.xmax = std::fmax(box.xmax, p->x);
    box.ymin = std::fmin(box.ymin, p->y), box.ymax = std::fmax(box.ymax, p->y);
    box.zmin = std::fmin(box.zmin, p->z), box.zmax = std::fmax(box.zmax, p->z);
    ++box.count;
  }
  grid.build(box, tol);
  cln_pool_iter_init(&it, &points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it)))
    if (!p->freed() && p->ball) grid_insert(grid, p);
}

double Stl_Point::distanceTo(double px, double py, double pz) const {
  const double dx = double(x) - px, dy = double(y) - py, dz = double(z) - pz;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
