// Ghost triangles: every free edge of a real triangle is closed by a ghost
// (vertex 0 null, vertex 1 the free edge's end, vertex 2 its start, edge 0
// on the free edge), and the ghosts of one free contour form a ring around
// their missing vertex: edge 2 of each linked to edge 1 of the ghost of the
// free edge that starts where its own ends.

#include <cstring>

#include "cleaner/kernel/mesh/maillage.h"

namespace {

void link_both(const Stl_Triedge &a, const Stl_Triedge &b) {
  a.linkWith(b);
  b.linkWith(a);
}

bool live_slots(const Stl_Triangle *t) {
  return t && t->vertex[1] && t->vertex[2] && reinterpret_cast<std::uintptr_t>(t->vertex[2]) != kAllOnes;
}

// The ring-building step shared by both passes: a ghost on the free edge
// (t, e), in the balls of its two points and linked to the edge both ways.
Stl_Triangle *make_ghost(Stl_Maillage &mesh, const Stl_Triedge &free, std::int32_t flags) {
  auto *g = cln_pool_new<Stl_Triangle>(&mesh.triangles);
  std::memset(g, 0, sizeof *g);
  g->flags = flags;
  cln_note_topology_edit();
  g->vertex[1] = free.end();
  g->vertex[2] = free.origin();
  mesh.linkEdgeStartVertex(g, 0);
  mesh.linkEdgeEndVertex(g, 0);
  link_both(free, Stl_Triedge(g, 0));
  return g;
}

// Ghost-to-ghost record between edge 2 of `later` and edge 1 of `earlier`.
void ghost_record(cln_pool *pool, Stl_Triangle *later, Stl_Triangle *earlier) {
  auto *r = cln_pool_new<Stl_EdgeRecord>(pool);
  std::memset(r, 0, sizeof *r);
  const Stl_EdgeRef side0{r, 0}, side1{r, 1};
  side0.setSide(later, 2);
  side1.setSide(earlier, 1);
}

// From the free edge `current`, turns around its start point to the free
// edge that ends there; false after 1000 crossings or back at the start triangle.
bool turn_to_previous_free(Stl_Triedge &current) {
  Stl_Triangle *from = current.triangle;
  Stl_Triedge x(from, kPrev[current.edge]);
  for (int crossings = 0; crossings < 1000; ++crossings) {
    const std::uintptr_t link = x.triangle->neighbour[x.edge];
    if (!cln_link_triangle(link)) {
      current = x;
      return true;
    }
    x = Stl_Triedge(cln_link_triangle(link), kPrev[cln_link_edge(link)]);
    if (x.triangle == from) return false;
  }
  return false;
}

constexpr std::int32_t kGhostFlags = -128;  // domain -1, low bits clear

}  // namespace

void Stl_Maillage::createFreeEdge(double value) {
  cln_pool_iter it;
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real()) return;
    for (int k = 0; k < 3; ++k)
      if (!t->neighbour[k] && t->edgeWord[k] <= 1) createEdgeRecord(t, k);
  });
  Stl_LoopGuard guard(50000, 1000);
  cln_pool_iter_init(&it, &edgeRecords);
  while (auto *r = static_cast<Stl_EdgeRecord *>(cln_pool_iter_next(&it))) {
    if (r->status != 0) continue;
    const Stl_Triedge start = Stl_Triedge::fromLink(r->side[0]);
    if (!live_slots(start.triangle) || start.triangle->neighbour[start.edge]) continue;
    guard.init(50000, 1000);
    Stl_Triedge current = start, firstFree, previousFree;
    Stl_Triangle *previous = nullptr, *first = nullptr;
    for (;;) {
      if (!turn_to_previous_free(current)) break;
      if (!guard.step(reinterpret_cast<void *>(current.tagged()))) {
        warning("2loop", "createFreeEdge");
        break;
      }
      if (!current.triangle->real()) break;
      Stl_Triangle *g = make_ghost(*this, current, kGhostFlags);
      const std::uintptr_t word = current.triangle->edgeWord[current.edge];
      if (word >= 24) Stl_EdgeRef{Stl_EdgeRef::fromWord(word).record, 1}.setSide(g, 0);
      if (previous) {
        link_both(Stl_Triedge(g, 2), Stl_Triedge(previous, 1));
        if (isSharpBorderTurn(current.triangle, current.edge, previousFree.triangle, previousFree.edge,
                              value))
          ghost_record(&edgeRecords, g, previous);
      } else {
        first = g;
        firstFree = current;
      }
      previous = g;
      previousFree = current;
      if (current.triangle == start.triangle && current.edge == start.edge) {
        link_both(Stl_Triedge(first, 2), Stl_Triedge(previous, 1));
        if (isSharpBorderTurn(firstFree.triangle, firstFree.edge, start.triangle, start.edge, value))
          ghost_record(&edgeRecords, first, previous);
        break;
      }
    }
  }
}

void Stl_Maillage::createFreeEdge1(cln_pool *list) {
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  Stl_LoopGuard guard;
  while (auto *entry = static_cast<std::uintptr_t *>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = cln_link_triangle(*entry);
    if (!live_slots(t)) continue;
    for (int i = 0, e = cln_link_edge(*entry); i < 3; ++i, e = kNext[e]) {
      if (t->neighbour[e]) continue;
      Stl_DirEdge d;
      d.set(cln_make_link(t, e));
      d.prevBoundEdge();
      Stl_Triedge previous = Stl_Triedge::fromLink(d.triangle->neighbour[d.edge]);
      d.nextBoundEdge();
      guard.init(10000, 1000);
      for (;;) {
        if (!guard.step(reinterpret_cast<void *>(cln_make_link(d.triangle, d.edge)))) {
          warning("2loop", "loop createFreeEdge1");
          break;
        }
        const Stl_Triedge here(d.triangle, d.edge);
        const Stl_Triedge across = Stl_Triedge::fromLink(here.triangle->neighbour[here.edge]);
        if (across.triangle) {
          if (previous.triangle)
            link_both(Stl_Triedge(across.triangle, kNext[across.edge]),
                      Stl_Triedge(previous.triangle, kPrev[previous.edge]));
          break;
        }
        Stl_Triangle *g = make_ghost(*this, here, 0);
        if (previous.triangle)
          link_both(Stl_Triedge(g, 1), Stl_Triedge(previous.triangle, kPrev[previous.edge]));
        previous = Stl_Triedge(g, 0);
        if (!d.nextBoundEdge()) break;
      }
    }
  }
}

int Stl_Maillage::relinkTriangles(int releaseGhosts) {
  long position = 0;
  cln_pool_iter it;
  if (releaseGhosts) {
    cln_pool_iter_init(&it, &triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      if (!t->vertex[1]) continue;
      t->number = static_cast<std::int32_t>(++position);
      if (t->vertex[0]) continue;
      detachTriangleFromVertices(t);  // the ball entries must not outlive the ghost
      cln_tri_unlink_neighbours(Stl_Triedge(t, 0));
      t->markReleased();
      cln_pool_release(&triangles, t);
    }
  }
  int count = 0;
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real() || t->neighbour[0]) return;
    Stl_Triedge out;
    const Stl_Triedge te(t, 0);
    int result = te.matchNeighbour(out, 0, 0, this);
    if (result == 0) result = te.matchNeighbour(out, -1, 0, this), result = 0;
    if (result == 1) {
      link_both(te, out);
      ++count;
    }
  });
  return count;
}
