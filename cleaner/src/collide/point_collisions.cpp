// Point collisions of the collision search's list: a vertex lying on an
// edge of another triangle is inserted into that edge.

#include "cleaner/src/clean/stl_bool.h"
#include "cleaner/src/collide/pair_lists.h"
#include "cleaner/src/mesh/maillage.h"

namespace {

constexpr int kPointOnEdge = 4;  // the collision list's code of a vertex on an edge

bool live(const Stl_Triangle *t) { return cln_valid_slot(t) && t->real(); }

}  // namespace

int Stl_Maillage::pointOnEdgeTest(const Stl_Triedge &a, const Stl_Triedge &b, int) {
  if (!live(a.triangle) || !live(b.triangle) || a.triangle == b.triangle) return 0;
  Stl_Point *v = a.triangle->vertex[kNext[a.edge]];
  Stl_Point *s = b.triangle->vertex[kNext[b.edge]], *x = b.triangle->vertex[kPrev[b.edge]];
  if (v == s || v == x || v == b.triangle->vertex[b.edge]) return 0;
  return pointNearSegment(s, x, v) == 3 ? 3 : 0;
}

int Stl_Bool::fixPointsOnEdges(int fix) {
  Stl_Maillage &m = *mesh;
  if (!m.pPoolTriTest || !m.pPoolTriTest->initialised()) return 0;
  int found = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, m.pPoolTriTest);
  cln_pair_record r{};
  while (cln_pair_record_next(it, r)) {
    if (r.code != kPointOnEdge) continue;
    Stl_Triedge first = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(r.first));
    Stl_Triedge second = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(r.second));
    if (!m.triangles.inRange(first.triangle) || !m.triangles.inRange(second.triangle)) continue;
    if (!live(first.triangle) || !live(second.triangle) || first.triangle == second.triangle) continue;
    // The vertex of the asking reference lies on the other's edge.
    Stl_Triedge vertexOf = first, edgeOf = second;
    if (m.pointOnEdgeTest(first, second, -1) != 3) {
      if (m.pointOnEdgeTest(second, first, -1) != 3) continue;
      vertexOf = second, edgeOf = first;
    }
    Stl_Triangle *t = edgeOf.triangle;
    const int k = edgeOf.edge;
    ++found;  // once a pair, with or without the fix
    if (!fix || (t->edgeFlags[k] & (kEdgeRequired | kEdgeInputRequired))) continue;
    m.addPointOnTriedge(t, k, vertexOf.triangle->vertex[kNext[vertexOf.edge]]);
  }
  return found;
}
