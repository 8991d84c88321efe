// Sharp topology: the edge records linked along feature lines become chains
// between vertex nodes, cut where the line turns by more than 60 degrees.

#include <cstring>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/sharp_links.h"
#include "quorvane/alloc.h"
#include "common/numerics/vec.h"

namespace {

// These short helpers read links whose two low bits carry data: bit 0 tells that the next record
// is stored the other way, bit 1 that the link names a chain instead of a record. Test is_end
// before record_of, or a chain is read as a record.
Stl_EdgeRecord *record_of(std::uintptr_t link) { return cln_link_record(link); }
Stl_SharpChain *chain_of(std::uintptr_t link) { return cln_link_chain(link); }
bool is_end(std::uintptr_t link) { return cln_chain_end(link); }
bool freed(const Stl_EdgeRecord *r) { return r->status == static_cast<std::int32_t>(kFreedMark); }

Stl_Triedge side_edge(const Stl_EdgeRecord *r, int side) { return Stl_Triedge::fromLink(r->side[side]); }

bool has_ends(const Stl_Triedge &e) { return e.triangle && e.origin() && e.end(); }

qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// One step along a chain: leaving `r` in `state`, the next record and its state.
bool step_record(Stl_EdgeRecord *&r, int &state) {
  // The link at chain[state] leads past the end point of side `state`, and its bit 0 flips the
  // state: leaving in state 0 over a link with bit 0 set gives state 1, so the next step goes out
  // through chain[1]. On an open link or a chain end both arguments stay as they were, which
  // leaves the caller on the last record.
  const std::uintptr_t link = r->chain[state];
  if (!link || is_end(link)) return false;
  r = record_of(link);
  state ^= static_cast<int>(link & 1);
  return true;
}

// Forward cursor walk through link 1 - side to a chain end.
std::uintptr_t walk_to_end(Stl_EdgeRecord *r, int side, int limit, bool backward, Stl_EdgeRecord **stop, int *stopSide) {
  for (int steps = 0; steps < limit; ++steps) {
    const int out = backward ? side : 1 - side;
    const std::uintptr_t link = r->chain[out];
    if (!link) break;
    if (is_end(link)) return link;
    r = record_of(link);
    const int bit = static_cast<int>(link & 1);
    // Both directions reduce to side ^ bit: from side 1 a clear bit keeps side 1 and a set bit
    // gives side 0. The walk so keeps its direction through records stored either way.
    side = backward ? (out == 1 ? 1 - bit : bit) : (out == 0 ? 1 - bit : bit);
    if (stop) *stop = r, *stopSide = side;
  }
  // Zero stands for an open link as well as for a walk that used up its limit, as on a closed loop
  // without an end mark.
  return 0;
}

}  // namespace

void *Stl_TopoCursor::peekNextFeature() const {
  // A failed walk is reported as the value 1, not as null, so test for 1 before using the result
  // as a chain.
  const std::uintptr_t link = walk_to_end(record, side, 10000, false, nullptr, nullptr);
  return link ? static_cast<void *>(chain_of(link)) : reinterpret_cast<void *>(std::uintptr_t(1));
}

Stl_SharpNode *Stl_TopoCursor::peekNextStartNode() const {
  const std::uintptr_t link = walk_to_end(record, side, 10000, false, nullptr, nullptr);
  return link ? chain_of(link)->startNode : nullptr;
}

// Success leaves the cursor in place, but failure moves it, so a caller that needs the old
// position must keep a copy.
Stl_SharpChain *Stl_TopoCursor::peekPrevFeature() {
  Stl_EdgeRecord *r = record;
  int s = side;
  const std::uintptr_t link = walk_to_end(record, side, 50000, true, &r, &s);
  if (!link) {
    record = r, side = s;  // left where the walk stopped
    return nullptr;
  }
  return chain_of(link);
}

Stl_SharpNode *Stl_TopoCursor::peekPrevEndNode() {
  Stl_SharpChain *c = peekPrevFeature();
  return c ? c->endNode : nullptr;
}

// One usable end is enough: -1 comes back only when neither word leads to a record whose edge has
// a triangle and both points. Bit 0 of each word picks the side that is tested.
int Stl_SharpChain::checkEnds() const {
  const auto ok = [](std::uint64_t word) {
    const auto *r = record_of(static_cast<std::uintptr_t>(word));
    return r && has_ends(side_edge(r, static_cast<int>(word & 1)));
  };
  return ok(first) || ok(last) ? 0 : -1;
}

// Returns the node at the start point of `te`. It turns around that point looking for a chain that
// already ends there and shares its node, and makes a new node only when none turns up. Null comes
// back for a triangle outside the pool, an absent point, a fan of more than 10000 steps, or a
// chain found without a valid start node.
Stl_SharpNode *Stl_Maillage::findVertex(const Stl_Triedge &te) {
  Stl_Triangle *t = te.triangle;
  if (!t || !triangles.inRange(t)) return nullptr;
  Stl_Point *p = t->vertex[kNext[te.edge]];
  if (!p) return nullptr;
  // Edge k starts at corner kNext[k], so crossing edge kPrev[k] lands on the neighbour's edge that
  // starts at the same point. The same turn is used in splitChainsAtNodes.
  const Stl_Triedge first = Stl_Triedge::fromLink(t->neighbour[kPrev[te.edge]]);
  if (first.triangle != t) {
    bool open = !first.triangle;
    Stl_Triedge x = first;
    for (int examined = 0; x.triangle && x.triangle != t; ++examined) {
      if (examined >= 10000) return nullptr;
      const std::uintptr_t word = x.triangle->edgeWord[x.edge];
      if (word >= 24) {
        const Stl_EdgeRef ref = Stl_EdgeRef::fromWord(word);
        Stl_EdgeRecord *r = ref.record;
        // Nodes sit at chain ends only, so records from the inside of a chain are passed over.
        if (is_end(r->chain[0]) || is_end(r->chain[1])) {
          const std::uintptr_t start = walk_to_end(r, ref.side, 10000, false, nullptr, nullptr);
          Stl_SharpNode *node = start ? chain_of(start)->startNode : nullptr;
          if (!node || !sharpNodes.inRange(node)) {
            warning("Vnull", "findVertex", &t->number);
            return nullptr;
          }
          // The walk can come out at either end of the chain, so the point decides: the start node
          // is tried first, then the end node through the other link.
          if (node->point() == p) return node;
          const std::uintptr_t other = walk_to_end(r, ref.side, 50000, true, nullptr, nullptr);
          Stl_SharpNode *endNode = other ? chain_of(other)->endNode : nullptr;
          if (!endNode || !endNode->triangle) warningAt("2Tnull", "findVertex", t);
          else if (endNode->point() == p) return endNode;
        }
      }
      const Stl_Triedge n = Stl_Triedge::fromLink(x.triangle->neighbour[kPrev[x.edge]]);
      if (!n.triangle) {
        open = true;
        break;
      }
      x = n;
    }
    // A border stopped the first turn, so edges on the other side of `te` are still unseen. A fan
    // that closed has been examined already.
    if (open) {
      // The other way round, bounded although a sound fan ends by itself.
      Stl_Triedge y = Stl_Triedge::fromLink(t->neighbour[te.edge]);
      for (int steps = 0; y.triangle && y.triangle != t; ++steps) {
        if (steps >= 10000) {
          warning("2loop", "findVertex");
          break;
        }
        // Here y ends at the point, so the next edge of its triangle is the one that starts there.
        const int k = kNext[y.edge];
        const std::uintptr_t word = y.triangle->edgeWord[k];
        if (word >= 24) {
          const Stl_EdgeRef ref = Stl_EdgeRef::fromWord(word);
          Stl_TopoCursor cursor{ref.record, ref.side, 0};
          Stl_SharpNode *node = nullptr;
          if (is_end(ref.record->chain[1 - ref.side])) node = cursor.peekNextStartNode();
          else if (is_end(ref.record->chain[ref.side])) node = cursor.peekPrevEndNode();
          if (node) return node;
        }
        y = Stl_Triedge::fromLink(y.triangle->neighbour[k]);
      }
    }
  }
  auto *node = cln_pool_new<Stl_SharpNode>(&sharpNodes);
  std::memset(node, 0, sizeof *node);
  node->triangle = t;
  node->edge = te.edge;
  return node;
}

// Builds the chain that leaves `r` in `state` and runs on until a link is open. The link before
// `r` is overwritten by the end mark, so a caller must have cut the line there first.
Stl_SharpChain *Stl_Maillage::startSharpChain(Stl_EdgeRecord *r, int state) {
  auto *c = cln_pool_new<Stl_SharpChain>(&sharpChains);
  std::memset(c, 0, sizeof *c);
  c->first = reinterpret_cast<std::uintptr_t>(r) | static_cast<std::uintptr_t>(state);
  c->startNode = findVertex(side_edge(r, state));
  // Set before the end node is looked up: on a closed loop the turn around the last point then
  // meets `r`, reaches this chain and takes its start node, so both ends share one node.
  r->chain[1 - state] = reinterpret_cast<std::uintptr_t>(c) | kChainEnd;
  Stl_EdgeRecord *last = r;
  int s = state;
  for (int steps = 0; steps < 50000 && step_record(last, s); ++steps) {
  }
  const Stl_Triedge e = side_edge(last, s);
  if (e.triangle) {
    // The end point is the start of the edge across. On a border there is none, and the next edge
    // of the same triangle starts at that point instead.
    const Stl_Triedge across = Stl_Triedge::fromLink(e.triangle->neighbour[e.edge]);
    c->endNode = findVertex(across.triangle ? across : Stl_Triedge(e.triangle, kNext[e.edge]));
  }
  last->chain[s] = reinterpret_cast<std::uintptr_t>(c) | kChainEnd;
  c->last = reinterpret_cast<std::uintptr_t>(last) | static_cast<std::uintptr_t>(s);
  return c;
}

// The order of the passes matters. Corners are cut first because chains start at zero links, loops
// can be told only once the open lines are flagged, and the rewrite into chain direction needs
// finished chains.
void Stl_Maillage::createSharpTopo() {
  cln_pool_iter it;
  cln_pool_iter_init(&it, &edgeRecords);
  while (auto *r = static_cast<Stl_EdgeRecord *>(cln_pool_iter_next(&it)))
    if (!freed(r)) r->status = 0;
  // Corners: cut the lines where they turn by more than 60 degrees.
  cln_pool_iter_init(&it, &edgeRecords);
  while (auto *start = static_cast<Stl_EdgeRecord *>(cln_pool_iter_next(&it))) {
    if (start->status != 0 || !has_ends(side_edge(start, 0)) || !start->chain[0]) continue;
    Stl_EdgeRecord *cur = start;
    int s = 0;
    for (int steps = 0; steps < 1000000; ++steps) {
      const std::uintptr_t link = cur->chain[s];
      if (!link || is_end(link)) break;
      Stl_EdgeRecord *next = record_of(link);
      // With s = 0 and bit 0 set, ns is 1: the next record is left through chain[1], and its link
      // back to `cur` is chain[0].
      const int ns = s ^ static_cast<int>(link & 1);
      const Stl_Triedge a = side_edge(cur, s), b = side_edge(next, ns);
      if (!a.triangle || !b.triangle || !a.end() || !b.origin() || !b.end()) break;
      const qv::vec3 e1 = at(a.end()) - at(a.origin()), e2 = at(b.end()) - at(a.end());
      // Tests cosine < 0.5 without dividing: a right angle gives a dot product of 0 and is cut, 45
      // degrees gives about 0.71 times the lengths and stays. An edge of zero length compares 0 >
      // 0 and is not cut.
      if (0.5 * qv::norm(e1) * qv::norm(e2) > qv::dot(e1, e2)) {
        cur->chain[s] = 0;
        next->chain[1 - ns] = 0;
      }
      // Comes after the angle test, so the joint into a record visited earlier is still examined
      // before the walk stops.
      if (next->status != 0) break;
      next->status = 1;
      if (next == start || !next->chain[ns]) break;
      cur = next, s = ns;
    }
  }
  cln_pool_reset(&sharpNodes);
  cln_pool_reset(&sharpChains);
  // State 0 takes records with nothing at chain[1], state 1 those with nothing at chain[0].
  // startSharpChain marks both ends of a line, so a line opened in the first pass shows no zero
  // link in the second.
  for (int state : {0, 1}) {
    cln_pool_iter_init(&it, &edgeRecords);
    while (auto *r = static_cast<Stl_EdgeRecord *>(cln_pool_iter_next(&it)))
      if (!freed(r) && !r->chain[1 - state]) startSharpChain(r, state);
  }
  // Closed loops: every record no chain reaches is opened after itself.
  const long slots = static_cast<long>(edgeRecords.highWater);
  auto *reached = static_cast<std::uint8_t *>(quorvane_calloc(slots > 0 ? slots : 1, 1));
  if (!reached) cln_raise(kClnNoMemory);
  const auto flag_chain = [&](const Stl_SharpChain *c) {
    auto *r = record_of(static_cast<std::uintptr_t>(c->first));
    int s = static_cast<int>(c->first & 1);
    for (int steps = 0; steps < 1000000; ++steps) {
      // Pool indices count from 1, the flags from 0.
      const long at = cln_pool_index_of(&edgeRecords, r);
      if (at >= 1 && at <= slots) reached[at - 1] = 1;
      if (!step_record(r, s)) break;
    }
  };
  cln_pool_iter_init(&it, &sharpChains);
  while (auto *c = static_cast<Stl_SharpChain *>(cln_pool_iter_next(&it))) flag_chain(c);
  long position = 0;
  cln_pool_iter_init(&it, &edgeRecords);
  while (auto *r = static_cast<Stl_EdgeRecord *>(cln_pool_iter_next(&it))) {
    // Advanced before any skip, to stay in step with the pool indices that flag_chain uses.
    ++position;
    if (reached[position - 1] || freed(r) || !r->chain[0] || is_end(r->chain[0])) continue;
    const std::uintptr_t link = r->chain[0];
    Stl_EdgeRecord *next = record_of(link);
    const int state = static_cast<int>(link & 1);
    // Both halves of the joint are cleared, so the new chain runs from `next` once round to `r`.
    // Flagging it at once keeps the loop's other records from being opened again.
    r->chain[0] = 0;
    next->chain[1 - state] = 0;
    flag_chain(startSharpChain(next, state));
  }
  quorvane_free(reached);
  // Normalisation: every record stored in its chain's direction.
  cln_pool_iter_init(&it, &sharpChains);
  while (auto *c = static_cast<Stl_SharpChain *>(cln_pool_iter_next(&it))) {
    auto *r = record_of(static_cast<std::uintptr_t>(c->first));
    int s = static_cast<int>(c->first & 1);
    Stl_EdgeRecord *previous = nullptr;
    const std::uintptr_t mark = reinterpret_cast<std::uintptr_t>(c) | kChainEnd;
    for (int steps = 0; steps < 1000000; ++steps) {
      const Stl_Triedge e = side_edge(r, s);
      const Stl_Triedge across = e.triangle ? Stl_Triedge::fromLink(e.triangle->neighbour[e.edge]) : Stl_Triedge();
      if (!across.triangle) {
        warningAt("Tnull", "Stl_Maillage::createSharpTopo", e.triangle);
        break;
      }
      // The way on is read before the links are overwritten below. Afterwards chain[0] leads
      // forward and chain[1] back, with bit 0 clear, which splitSharpChain relies on.
      const std::uintptr_t leaving = r->chain[s];
      Stl_EdgeRecord *next = is_end(leaving) || !leaving ? nullptr : record_of(leaving);
      const int ns = s ^ static_cast<int>(leaving & 1);
      r->side[0] = e.tagged();
      // The edge words change together with the sides, since findVertex and splitChainsAtNodes go
      // from a triangle to its record side through them. Bit 0 set means side 1.
      e.triangle->edgeWord[e.edge] = reinterpret_cast<std::uintptr_t>(r);
      r->side[1] = across.tagged();
      across.triangle->edgeWord[across.edge] = reinterpret_cast<std::uintptr_t>(r) | 1;
      r->chain[1] = previous ? reinterpret_cast<std::uintptr_t>(previous) : mark;
      r->chain[0] = next ? reinterpret_cast<std::uintptr_t>(next) : mark;
      if (!next) {
        c->last = reinterpret_cast<std::uintptr_t>(r);
        break;
      }
      previous = r, r = next, s = ns;
    }
  }
  // Nodes on real triangles.
  cln_pool_iter_init(&it, &sharpNodes);
  while (auto *node = static_cast<Stl_SharpNode *>(cln_pool_iter_next(&it))) {
    if (!node->triangle || !has_ends(Stl_Triedge(node->triangle, node->edge))) continue;
    for (int steps = 0; steps < 10000 && node->triangle && !node->triangle->vertex[0]; ++steps) {
      if (!triangles.inRange(node->triangle)) {
        warningAt("Tbad", "bad Tri createSharpTopo", node->triangle);
        break;
      }
      // This turn keeps the start point, so the node stays in place and only the triangle that
      // carries it changes.
      const Stl_Triedge n = Stl_Triedge::fromLink(node->triangle->neighbour[kPrev[node->edge]]);
      if (!n.triangle) break;
      node->triangle = n.triangle;
      node->edge = n.edge;
    }
  }
}

// Cuts a chain at the start point of side `side` of `r`. In a chain A, B, C, D both (C, 0) and (B,
// 1) name the joint between B and C: the old chain keeps A and B, the new one gets C and D.
// Returns 1 for a cut and 0 when refused.
int Stl_Maillage::splitSharpChain(Stl_EdgeRecord *r, int side, Stl_SharpNode *node) {
  if (side == 1) {
    const std::uintptr_t link = r->chain[0];
    if (!link || is_end(link)) return 0;
    r = record_of(link);
  }
  // The chain holding r, walking back; its end node, walking forward.
  Stl_EdgeRecord *x = r;
  Stl_SharpChain *k = nullptr;
  for (int steps = 0; steps < 10000 && !k; ++steps) {
    const std::uintptr_t back = x->chain[1];
    if (!back) return 0;
    if (is_end(back)) k = chain_of(back);
    else x = record_of(back);
  }
  // At the chain's first record nothing lies before the cut, so there is nothing to split.
  if (!k || is_end(r->chain[1])) return 0;
  x = r;
  Stl_SharpNode *endNode = nullptr;
  for (int steps = 0; steps < 50000 && !endNode; ++steps) {
    const std::uintptr_t ahead = x->chain[0];
    if (!ahead) return 0;
    if (is_end(ahead)) endNode = chain_of(ahead)->endNode;
    else x = record_of(ahead);
  }
  if (!endNode) return 0;
  Stl_EdgeRecord *q = record_of(r->chain[1]);
  auto *n = cln_pool_new<Stl_SharpChain>(&sharpChains);
  std::memset(n, 0, sizeof *n);
  n->first = reinterpret_cast<std::uintptr_t>(r);
  n->startNode = node;
  Stl_EdgeRecord *last = r;
  // The tail is walked to its end before any link is written, so giving up here leaves the old
  // chain's links as they were.
  for (int steps = 0; !is_end(last->chain[0]); ++steps) {
    if (steps >= 10001 || !last->chain[0]) return 0;
    last = record_of(last->chain[0]);
  }
  r->chain[1] = reinterpret_cast<std::uintptr_t>(n) | kChainEnd;
  last->chain[0] = reinterpret_cast<std::uintptr_t>(n) | kChainEnd;
  n->last = reinterpret_cast<std::uintptr_t>(last);
  n->endNode = endNode;
  q->chain[0] = reinterpret_cast<std::uintptr_t>(k) | kChainEnd;
  k->last = reinterpret_cast<std::uintptr_t>(q);
  // The given node now ends the old chain and starts the new one, which took over the old end
  // node.
  k->endNode = node;
  return 1;
}

int Stl_Maillage::splitChainsAtNodes() {
  int splits = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &sharpNodes);
  while (auto *node = static_cast<Stl_SharpNode *>(cln_pool_iter_next(&it))) {
    Stl_Point *p = node->point();
    if (!cln_valid_slot(p)) continue;
    Stl_LoopGuard ball(1000, 100);
    for (Stl_BallNode *b = p->ball; b && ball.step(b); b = b->next) {
      Stl_Triangle *t = b->triangle;
      int k = -1;
      for (int e = 0; e < 3; ++e)
        if (t && t->vertex[kNext[e]] == p) k = e;
      if (k < 0) continue;
      // Starting from each triangle of the ball also reaches fans that meet at the point without
      // being neighbours. An edge met again after its cut has an end mark and is skipped.
      Stl_Triedge x(t, k);
      // Bounded: a damaged fan must not turn for ever.
      for (int steps = 0; steps < 10000; ++steps) {
        const std::uintptr_t word = x.triangle->edgeWord[x.edge];
        if (word >= 24) {
          const Stl_EdgeRef ref = Stl_EdgeRef::fromWord(word);
          // The link on the point's side of the record, chain[1 - side]; an end mark there means
          // the chain already stops at this point.
          const std::uintptr_t atP = ref.record->chain[ref.side == 0 ? 1 : 0];
          if (!is_end(atP)) splits += splitSharpChain(ref.record, ref.side, node);
        }
        const Stl_Triedge n = Stl_Triedge::fromLink(x.triangle->neighbour[kPrev[x.edge]]);
        if (!n.triangle || n.triangle == t) break;
        x = n;
      }
    }
  }
  return splits;
}

namespace {

// Turns around the vertex of the edge (forward: crossing next edges) while
// the triangles met share the visited state of the start; 1 on the border edge.
int flag_border(Stl_Triedge &te, bool forward) {
  const int state = te.triangle->flags & kTriVisited;
  Stl_Triedge cur = te;
  for (int steps = 0; steps < 10000; ++steps) {
    const int k = forward ? kNext[cur.edge] : kPrev[cur.edge];
    const Stl_Triedge n = Stl_Triedge::fromLink(cur.triangle->neighbour[k]);
    // An open border, a full turn or the step limit gives 0 and leaves `te` unchanged.
    if (!n.triangle) return 0;
    if ((n.triangle->flags & kTriVisited) != state) {
      te = Stl_Triedge(cur.triangle, k);
      return 1;
    }
    cur = n;
    if (cur.triangle == te.triangle && cur.edge == te.edge) return 0;
  }
  return 0;
}

}  // namespace

// Turns about the end point, and the edge found starts there, so repeated calls follow the outline
// of the flagged triangles.
int Stl_Triedge::nextFlagBorder() { return flag_border(*this, true); }
// Turns about the start point, and the edge found ends there.
int Stl_Triedge::prevFlagBorder() { return flag_border(*this, false); }
