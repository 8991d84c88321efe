// Vertex balls: every point lists the triangles that use it, newest first.
// Removed nodes stay in the node pool until the balls are rebuilt.

#include "cleaner/kernel/mesh/maillage.h"

// Keeps, for each point, a singly linked list of nodes holding a triangle and the corner at which
// it uses the point, headed by p->ball. The link methods push at the head without looking for
// duplicates, so linking a corner twice gives two nodes. The unlink methods search the list by
// triangle, or by triangle and corner, under a loop guard. The two umbrella methods do the same
// for a whole fan and find their way by the neighbour links, which must therefore describe the fan
// at the time of the call.
void Stl_Maillage::pushBall(Stl_Point *p, Stl_Triangle *t, int index) {
  cln_note_topology_edit();
  auto *node = cln_pool_new<Stl_BallNode>(&ballNodes);
  node->triangle = t;
  node->index = index;
  node->next = p->ball;
  p->ball = node;
}

// A released slot is refused with a warning. In a valid one, a corner that is null or outside the
// point pool is passed over and the others are still linked.
void Stl_Maillage::linkTriangleVertices(Stl_Triangle *t) {
  if (!triangles.inRange(t) || !t->vertex[1] || !t->vertex[2] || t->vertex[2] == reinterpret_cast<Stl_Point *>(kAllOnes)) {
    warningAt("2Tvalid", "queueV_all T invalid", t);
    return;
  }
  for (int k = 0; k < 3; ++k)
    if (t->vertex[k] && points.inRange(t->vertex[k])) pushBall(t->vertex[k], t, k);
}

// e is an edge and the stored corner is its origin: e = 0 stores 1. Whether p really is that
// vertex of t is not checked.
void Stl_Maillage::linkVertexTriangle(Stl_Point *p, Stl_Triangle *t, int e) {
  if (points.inRange(p)) pushBall(p, t, kNext[e]);
}

// Takes the corner itself, so i = 1 stores what linkVertexTriangle stores for e = 0.
void Stl_Maillage::linkVertexItem(Stl_Point *p, Stl_Triangle *t, int i) {
  if (points.inRange(p)) pushBall(p, t, i);
}

void Stl_Maillage::linkEdgeStartVertex(Stl_Triangle *t, int e) {
  Stl_Point *p = t->vertex[kNext[e]];
  if (points.inRange(p)) pushBall(p, t, kNext[e]);
}

void Stl_Maillage::linkEdgeEndVertex(Stl_Triangle *t, int e) {
  Stl_Point *p = t->vertex[kPrev[e]];
  if (points.inRange(p)) pushBall(p, t, kPrev[e]);
}

void Stl_Maillage::detachTriangleFromVertices(Stl_Triangle *t) {
  if (!t) return;
  cln_note_topology_edit();
  Stl_LoopGuard guard;
  for (int k : {1, 2, 0}) {
    Stl_Point *p = t->vertex[k];
    if (!p || !points.inRange(p)) continue;
    // Restarted for each corner, so a long ball does not use up the steps of the next.
    guard.init(1000, 100);
    Stl_BallNode *node = p->ball;
    if (!node || !ballNodes.inRange(node)) continue;
    Stl_BallNode *previous = nullptr;
    while (guard.step(node)) {
      // Only the first node found for t is removed from each ball.
      if (node->triangle == t) {
        if (previous) previous->next = node->next;
        else p->ball = node->next;
        node->next = nullptr;
        break;
      }
      Stl_BallNode *next = node->next;
      if (!next || !ballNodes.inRange(next)) break;
      previous = node;
      node = next;
    }
  }
}

// Returns 1 once p is a vertex of t and has a list to search, even if the list held no node for t.
// At most one node is removed, whatever its corner index.
int Stl_Maillage::unlinkTriangleFromPoint(Stl_Triangle *t, Stl_Point *p) {
  if (!t || !points.inRange(p) || p->freed()) return 0;
  if (p != t->vertex[0] && p != t->vertex[1] && p != t->vertex[2]) return 0;
  if (reinterpret_cast<std::uintptr_t>(p->ball) < 10) return 0;
  cln_note_topology_edit();
  Stl_LoopGuard guard(1000, 100);
  Stl_BallNode *previous = nullptr;
  for (Stl_BallNode *node = p->ball; node && guard.step(node); previous = node, node = node->next) {
    if (node->triangle != t) continue;
    if (previous) previous->next = node->next;
    else p->ball = node->next;
    node->next = nullptr;
    break;
  }
  return 1;
}

// Unlinks the nodes (t, index) from p's ball; the node following a removed
// one becomes the previous node without being tested.
static int unlink_nodes(Stl_Point *p, const Stl_Triangle *t, int index) {
  cln_note_topology_edit();
  int removed = 0;
  Stl_LoopGuard guard(1000, 100);
  Stl_BallNode *previous = nullptr;
  Stl_BallNode *node = p->ball;
  while (node && guard.step(node)) {
    // Saved before the node is unlinked, because unlinking clears node->next.
    Stl_BallNode *next = node->next;
    if (node->triangle == t && node->index == index) {
      if (previous) previous->next = next;
      else p->ball = next;
      node->next = nullptr;
      ++removed;
      // Must come before next->next is read: a removed last node has no successor.
      if (!next) break;
      previous = next;
      node = next->next;
      continue;
    }
    previous = node;
    node = next;
  }
  return removed;
}

int Stl_Maillage::unlinkVertexTriangle(Stl_Triangle *t, int e) {
  if (!t) return 0;
  Stl_Point *p = t->vertex[kNext[e]];
  if (!points.inRange(p) || p->freed() || !p->ball) return 0;
  return unlink_nodes(p, t, kNext[e]);
}

static bool reserved_pointer(const void *p) {
  return reinterpret_cast<std::uintptr_t>(p) >= kFirstMarker;
}

// Adds every triangle reached to the pivot's ball. With edge e = 0 the pivot is vertex 1, and the
// walk leaves through edge 2, which joins vertices 0 and 1 and so keeps the pivot. It turns one
// way only: at an open border it stops, without trying the other side of the start.
void Stl_Maillage::linkVertexUmbrella(Stl_VertexFan &fan) {
  fan.current = fan.start;
  fan.edge = fan.startEdge;
  fan.active = -1;
  fan.budget = 10000;
  if (!fan.start) return;
  Stl_Point *pivot = fan.start->vertex[kNext[fan.startEdge]];
  if (!points.inRange(pivot)) return;
  for (;;) {
    Stl_Triangle *u = fan.current;
    const int e = fan.edge;
    if (!u || !u->vertex[1] || !u->vertex[2] || u->vertex[2] == reinterpret_cast<Stl_Point *>(kAllOnes)) {
      warning("2Tvalid", "queueV_all T invalid");
      break;
    }
    pushBall(pivot, u, kNext[e]);
    u->flags &= ~kTriVisited;
    const std::uintptr_t link = u->neighbour[kPrev[e]];
    fan.current = cln_link_triangle(link);
    fan.edge = cln_link_edge(link);
    // Ends at a closed fan, at a border, or after 10000 triangles if the links never lead back to
    // the start.
    if (fan.current == fan.start || !fan.current || --fan.budget <= 0) break;
  }
  fan.active = 0;
}

void Stl_Maillage::unlinkVertexUmbrella(Stl_VertexFan &fan) {
  fan.current = fan.start;
  fan.edge = fan.startEdge;
  fan.active = -1;
  fan.budget = 10000;
  while (fan.active) {
    Stl_Triangle *u = fan.current;
    const int e = fan.edge;
    // Tested before any field is read, since a marker is no address; the fan is put back on its
    // start.
    if (!u || reserved_pointer(u)) {
      fan.current = fan.start;
      fan.edge = fan.startEdge;
      break;
    }
    if (u->vertex[1] && u->vertex[2] && u->vertex[2] != reinterpret_cast<Stl_Point *>(kAllOnes)) {
      // The point is read from each triangle instead of once from the start, so corners that name
      // different points are each unlinked from their own ball.
      Stl_Point *p = u->vertex[kNext[e]];
      if (points.inRange(p) && !p->freed()) unlink_nodes(p, u, kNext[e]);
    }
    const std::uintptr_t link = u->neighbour[kPrev[e]];
    fan.current = cln_link_triangle(link);
    fan.edge = cln_link_edge(link);
    if (fan.current == fan.start || !fan.current || --fan.budget <= 0) break;
  }
  fan.active = 0;
}
