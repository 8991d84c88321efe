// Consolidation of the sharp topology: coincident vertex nodes fused into
// one, chains repeating another point for point attached to it as duplicates.

#include <algorithm>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/explore.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/sharp_links.h"
#include "common/numerics/vec.h"
#include "quorvane/alloc.h"

namespace {

// Reduces repeated sharp topology by linking records to a master instead of deleting them. Nodes
// closer than a tolerance are fused first: the absorbed node points to its master, and the
// triangles around it take the master's point. Chains are then compared through those masters, so
// the chain passes find more once the nodes have been fused. A repeated chain stores its master
// and joins that chain's list of duplicates. Cursors on a chain's edges do the geometric
// comparison, either point for point or within a tolerance when the edges are divided differently.
qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// Both ends must be valid slots because the callers go on to read the node's point and to walk the
// triangles around it.
bool node_usable(const Stl_SharpNode *n) {
  if (!n || !n->triangle) return false;
  const Stl_Triedge e(n->triangle, n->edge);
  return cln_valid_slot(e.origin()) && cln_valid_slot(e.end());
}

// Follows the merged links up to the node that stands for the group; null gives null. The step
// limit ends a circular chain of links.
Stl_SharpNode *root_of(Stl_SharpNode *n) {
  for (int steps = 0; n && n->merged && steps < 10000; ++steps) n = n->merged;
  return n;
}

// The next node of a fused list, kept in the node's first spare word.
Stl_SharpNode *next_fused(const Stl_SharpNode *n) { return reinterpret_cast<Stl_SharpNode *>(n->spare[0]); }
void set_next_fused(Stl_SharpNode *n, Stl_SharpNode *next) { n->spare[0] = reinterpret_cast<std::uintptr_t>(next); }

bool far_apart(const Stl_Point *a, const Stl_Point *b) { return qv::norm(at(a) - at(b)) > 1e-8; }

}  // namespace

// Absorbs other into the root of keep. Returns -1 after a merge and 0 when refused: other must not
// be merged already, must not be that root, and both must be usable.
int Stl_Maillage::mergeSharpNode(Stl_SharpNode *keep, Stl_SharpNode *other) {
  Stl_SharpNode *k = root_of(keep);
  if (!k || other == k || other->merged || !node_usable(other) || !node_usable(k)) return 0;
  Stl_Point *target = k->point();
  // Both points are fetched before the walk, which rewrites the vertices that refer to the moving
  // one.
  Stl_Point *moving = other->point();
  // Every triangle around the other node's point takes the master's point.
  Stl_Triedge x(other->triangle, other->edge);
  for (int steps = 0; x.triangle && steps < 10000; ++steps) {
    if (x.triangle->vertex[kNext[x.edge]] == moving) x.triangle->vertex[kNext[x.edge]] = target;
    // Crossing the previous edge keeps the walk about the same corner. It ends at a border or on
    // return to the first triangle.
    const Stl_Triedge n = Stl_Triedge::fromLink(x.triangle->neighbour[kPrev[x.edge]]);
    if (!n.triangle || n.triangle == other->triangle) break;
    x = n;
  }
  Stl_SharpNode *tail = other;
  other->merged = k;
  // Nodes absorbed earlier by other come along and are pointed straight at k, which keeps the path
  // to the root short.
  for (int steps = 0; next_fused(tail) && steps < 100000; ++steps) {
    tail = next_fused(tail);
    tail->merged = k;
  }
  // The whole list is spliced in behind k: k, A joined with other, B becomes k, other, B, A. The
  // tail must take k's old successor before k is redirected, or A would be lost.
  set_next_fused(tail, next_fused(k));
  set_next_fused(k, other);
  return -1;
}

// Sorting by x limits the comparisons to a window: with tolerance 0.1, a node at x = 2 meets only
// those from 1.9 to 2.1. Returns the number of merges made.
int Stl_Maillage::fuseSharpNodes(double tol) {
  std::vector<Stl_SharpNode *> nodes;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &sharpNodes);
  while (auto *n = static_cast<Stl_SharpNode *>(cln_pool_iter_next(&it)))
    if (node_usable(n)) nodes.push_back(n);
  std::vector<Stl_SharpNode *> byX = nodes;
  std::sort(byX.data(), byX.data() + byX.size(), [](const Stl_SharpNode *a, const Stl_SharpNode *b) {
    return a->point()->x < b->point()->x;
  });
  int count = 0;
  for (Stl_SharpNode *r : nodes) {
    if (r->merged) continue;
    const double x = r->point()->x;
    Stl_SharpNode **end = byX.data() + byX.size();
    Stl_SharpNode **first = std::lower_bound(byX.data(), end, x - tol,
                                             [](const Stl_SharpNode *n, double v) { return n->point()->x < v; });
    for (Stl_SharpNode **i = first; i != end && (*i)->point()->x <= x + tol; ++i) {
      Stl_SharpNode *p = *i;
      // The window bounds x alone, so the full distance is still checked. A distance equal to the
      // tolerance does not merge.
      if (p == r || qv::norm(at(p->point()) - at(r->point())) >= tol) continue;
      Stl_SharpNode *k = root_of(r);
      if (p == k || p->merged) continue;
      if (mergeSharpNode(k, p)) ++count;
    }
  }
  return count;
}

// Attaches to a chain the other chains that join the same two nodes and match it point for point.
// A chain that already has a master is not used as a master itself.
int Stl_Maillage::linkDuplicateChains() {
  int count = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &sharpChains);
  while (auto *p = static_cast<Stl_SharpChain *>(cln_pool_iter_next(&it))) {
    if (p->master || !p->startNode || !p->endNode) continue;
    if (!sharpNodes.inRange(p->startNode) || !sharpNodes.inRange(p->endNode)) continue;
    // The low bit of the stored word selects the side of the record; the rest leads to the record.
    const Stl_TopoCursor start{cln_link_record(static_cast<std::uintptr_t>(p->first)), static_cast<int>(p->first & 1), 0};
    const Stl_Triedge se = cln_cursor_triedge(start);
    if (!se.triangle || !cln_valid_slot(se.origin()) || !cln_valid_slot(se.end())) continue;
    Stl_SharpNode *a = root_of(p->startNode), *b = root_of(p->endNode);
    Stl_ExploreEdge x;
    x.init(static_cast<std::uintptr_t>(p->first), this);
    x.startAtBall();
    for (int found = 0; found < 100000; ++found) {
      const std::uintptr_t word = x.nextAtNode();
      if (!word) break;
      const Stl_TopoCursor dc{cln_link_record(word), static_cast<int>(word & 1), 0};
      const Stl_Triedge de = cln_cursor_triedge(dc);
      if (!de.triangle || !cln_valid_slot(de.origin()) || !cln_valid_slot(de.end())) continue;
      Stl_SharpChain *d = cln_cursor_chain(dc);
      if (!d || d == p || d->master == reinterpret_cast<std::uintptr_t>(p) || cln_pool_index_of(&sharpChains, d) < 1) continue;
      Stl_SharpNode *da = root_of(d->startNode), *db = root_of(d->endNode);
      // The roots are compared in either order, since a duplicate may have been stored in the
      // opposite direction.
      if (!((da == a && db == b) || (da == b && db == a))) continue;
      // Two comparisons: D's cursor as found, then on its other side.
      Stl_TopoCursor pc = start, other = dc;
      bool duplicate = false;
      for (int attempt = 0; attempt < 2 && !duplicate; ++attempt) {
        if (attempt == 1) other.side = 1 - other.side;
        const Stl_Triedge pe = cln_cursor_triedge(pc), oe = cln_cursor_triedge(other);
        if (!pe.triangle || !oe.triangle) break;
        // When the starting points differ, the cursor on p is walked back as far as it will go
        // before the comparison.
        if (far_apart(pe.origin(), oe.origin()))
          for (int s = 0; s < 50000 && cln_cursor_back(pc); ++s) {
          }
        for (int steps = 0; steps < 100000; ++steps) {
          const Stl_Triedge a1 = cln_cursor_triedge(pc), b1 = cln_cursor_triedge(other);
          if (!a1.triangle || !b1.triangle || !cln_valid_slot(a1.end()) || !cln_valid_slot(b1.end())) break;
          if (far_apart(a1.end(), b1.end())) break;
          if (cln_chain_end(pc.record->chain[pc.side])) {
            // Both chains have to end on the same edge count: three matching edges against a chain
            // of four is no duplicate.
            duplicate = cln_chain_end(other.record->chain[other.side]);
            break;
          }
          if (cln_chain_end(other.record->chain[other.side])) break;
          cln_cursor_step(pc);
          cln_cursor_step(other);
        }
      }
      if (!duplicate) continue;
      // The duplicate goes to the head of p's list. Its master is now set, so the outer loop
      // passes over it later, and p does not attach it twice.
      d->master = reinterpret_cast<std::uintptr_t>(p);
      d->nextDuplicate = p->nextDuplicate;
      p->nextDuplicate = reinterpret_cast<std::uintptr_t>(d);
      ++count;
    }
  }
  return count;
}

// Runs the forward and backward peeks from both ends of a chain and discards the answers. The
// backward ones work on a fresh copy of the cursor.
void Stl_Maillage::checkSharpTopology() {
  cln_pool_iter it;
  cln_pool_iter_init(&it, &sharpChains);
  while (auto *c = static_cast<Stl_SharpChain *>(cln_pool_iter_next(&it))) {
    for (const std::uint64_t end : {c->first, c->last}) {
      auto *r = cln_link_record(static_cast<std::uintptr_t>(end));
      if (!r) continue;
      Stl_TopoCursor cursor{r, static_cast<int>(end & 1), 0};
      (void)cursor.peekNextFeature();
      (void)cursor.peekNextStartNode();
      Stl_TopoCursor back = cursor;
      (void)back.peekPrevFeature();
      back = cursor;
      (void)back.peekPrevEndNode();
    }
  }
}

namespace {

// Half the distance of point p from the line through a and b; 0 when the
// segment is shorter than 1e-6.
double half_line_distance(const qv::vec3 &p, const qv::vec3 &a, const qv::vec3 &b, bool &tooShort) {
  const qv::vec3 d = b - a;
  const double l = qv::norm(d);
  tooShort = l < 1e-6;
  if (tooShort) return 0;
  // The cross product's length divided by l is the distance to the infinite line. A point 2 away
  // from a segment of length 4 gives 0.5 * 8 / 4 = 1.
  return 0.5 * qv::norm(qv::cross(p - a, d)) / l;
}

}  // namespace

// Advances two cursors side by side along chains whose edges may be divided differently. Returns 0
// when one chain runs out while still within tolerance, 3 when the walk cannot start or nothing
// was stepped, otherwise 1 or 2 for the cursor that moved last. Both cursors are left where they
// stopped, so callers pass copies if they need the start.
int Stl_TopoCursor::followTogether(Stl_TopoCursor &other, Stl_TopoCursor &last, double tolerance, double *edgeLength) {
  const auto ends = [](const Stl_TopoCursor &c, qv::vec3 &s, qv::vec3 &e) {
    const Stl_Triedge t = cln_cursor_triedge(c);
    if (!t.triangle || !cln_valid_slot(t.origin()) || !cln_valid_slot(t.end())) return false;
    s = at(t.origin()), e = at(t.end());
    return true;
  };
  qv::vec3 as, ae, bs, be;
  if (!ends(*this, as, ae) || !ends(other, bs, be)) return 3;
  if (qv::dot(ae - as, be - bs) < 0) return 3;
  int mark = 0;
  double length = 0;
  for (int walked = 0; walked < 100000; ++walked) {
    if (!ends(*this, as, ae) || !ends(other, bs, be)) break;
    const qv::vec3 dir = ae - as;
    bool tooShort = false;
    // The cursor whose edge ends first moves, so a long edge on one chain is checked against
    // several short ones on the other.
    if (qv::dot(be - ae, dir) > 0) {
      const double h = half_line_distance(ae, bs, be, tooShort);
      // The measure is half the distance, so a tolerance of 0.1 lets points lie up to 0.2 from the
      // line. Against a too short edge, only a negative tolerance stops the walk.
      if (tooShort ? tolerance < 0 : h > tolerance) break;
      // Saved before stepping, so last holds the edge from which the final step was tried.
      last = *this;
      length = qv::norm(dir);
      if (edgeLength) *edgeLength = length;
      if (!cln_cursor_step(*this)) return 0;
      mark = 1;
    } else {
      const double h = half_line_distance(be, as, ae, tooShort);
      if (tooShort ? tolerance < 0 : h > tolerance) break;
      last = other;
      length = qv::norm(be - bs);
      if (edgeLength) *edgeLength = length;
      if (!cln_cursor_step(other)) return 0;
      mark = 2;
    }
  }
  if (edgeLength) *edgeLength = length;
  return mark == 0 ? 3 : mark;
}

// Stricter than following together: the edge ends must agree pairwise and both chains must finish
// on the same step. Both cursors are local copies, so the caller's stay in place.
int Stl_TopoCursor::sameChainAs(Stl_TopoCursor other, double tolerance) const {
  Stl_TopoCursor self = *this;
  const Stl_Triedge a = cln_cursor_triedge(self), b = cln_cursor_triedge(other);
  if (!a.triangle || !b.triangle || !cln_valid_slot(a.origin()) || !cln_valid_slot(b.origin())) return 0;
  if (qv::norm(at(a.origin()) - at(b.origin())) > tolerance)
    for (int s = 0; s < 50000 && cln_cursor_back(other); ++s) {
    }
  for (int walked = 0; walked < 100000; ++walked) {
    const Stl_Triedge x = cln_cursor_triedge(self), y = cln_cursor_triedge(other);
    if (!x.triangle || !y.triangle || !cln_valid_slot(x.end()) || !cln_valid_slot(y.end())) return 0;
    if (qv::norm(at(x.end()) - at(y.end())) > tolerance) return 0;
    // Both steps are taken before either result is tested; stopping after the first would hide
    // whether the other chain ended too.
    const bool otherEnds = !cln_cursor_step(other), selfEnds = !cln_cursor_step(self);
    if (otherEnds) return selfEnds ? 1 : 0;
    if (selfEnds) return 0;
  }
  return 0;
}

Stl_SharpNode *Stl_TopoCursor::otherEndNode() const {
  Stl_SharpChain *c = cln_cursor_chain(*this);
  if (!c) return nullptr;
  const Stl_Triedge t = cln_cursor_triedge(*this);
  Stl_SharpNode *start = c->startNode ? root_of(c->startNode) : nullptr;
  // The far end of the cursor's chain, seen from the cursor's direction.
  const bool startsHere = start && t.triangle && start->point() == t.origin();
  // If the cursor's origin is the start node's point, the far end is the end node. In other cases,
  // including a missing start node, the start node is taken.
  Stl_SharpNode *far = startsHere ? c->endNode : c->startNode;
  return far ? root_of(far) : nullptr;
}

// Finds duplicates among the chains in the fan of p's first edge. Only the far node has to agree
// by root; the path between is checked by tolerance, so the edges need not match one to one.
int Stl_Maillage::linkDuplicateChainsFromEnds(double tol) {
  int count = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &sharpChains);
  while (auto *p = static_cast<Stl_SharpChain *>(cln_pool_iter_next(&it))) {
    if (p->master || !p->endNode) continue;
    const Stl_TopoCursor start{cln_link_record(static_cast<std::uintptr_t>(p->first)), static_cast<int>(p->first & 1), 0};
    const Stl_Triedge se = cln_cursor_triedge(start);
    if (!se.triangle || !cln_valid_slot(se.origin()) || !cln_valid_slot(se.end())) continue;
    Stl_SharpNode *e = root_of(p->endNode);
    Stl_ExploreEdge x;
    x.init(static_cast<std::uintptr_t>(p->first), this);
    for (int found = 0; found < 100000; ++found) {
      const std::uintptr_t word = x.nextAroundFan();
      if (!word) break;
      Stl_TopoCursor dc{cln_link_record(word), static_cast<int>(word & 1), 0};
      Stl_SharpChain *d = cln_cursor_chain(dc);
      if (!d || d == p || d->master == reinterpret_cast<std::uintptr_t>(p)) continue;
      if (dc.otherEndNode() != e) continue;
      // The following moves both cursors, so each candidate is compared with a new copy of the
      // start.
      Stl_TopoCursor mine = start, last;
      // Only 0 counts, meaning one chain was followed to its end; a walk that drifted apart on the
      // way is rejected.
      if (dc.followTogether(mine, last, tol, nullptr) != 0) continue;
      d->master = reinterpret_cast<std::uintptr_t>(p);
      d->nextDuplicate = p->nextDuplicate;
      p->nextDuplicate = reinterpret_cast<std::uintptr_t>(d);
      ++count;
    }
  }
  return count;
}
