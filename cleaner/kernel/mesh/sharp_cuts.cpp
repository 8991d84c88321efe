// Chain cuts: a chain is cut where a foreign vertex node lies on it or where
// it parts from a chain it ran along, so that chains meet at nodes only.
// A cut inside an edge splits that edge; the split keeps the edge records,
// the chain, the moved outer edges and the vertex balls in step, so the
// explorations that follow need no rebuild.

#include <algorithm>
#include <cstring>

#include "cleaner/kernel/mesh/explore.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/sharp_links.h"
#include "common/numerics/vec.h"

namespace {

qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

bool edge_usable(const Stl_Triedge &e) {
  return e.triangle && cln_valid_slot(e.origin()) && cln_valid_slot(e.end());
}

Stl_SharpNode *root_of(Stl_SharpNode *n) {
  for (int steps = 0; n && n->merged && steps < 10000; ++steps) n = n->merged;
  return n;
}

Stl_TopoCursor chain_start(const Stl_SharpChain *c) {
  return {cln_link_record(static_cast<std::uintptr_t>(c->first)), static_cast<int>(c->first & 1), 0};
}

// Moves the attributes of edge `from` to edge `to` (a new triangle's) and
// clears `from`: a record naming `from` now names `to`.
void move_edge(Stl_Triangle *from, int fe, Stl_Triangle *to, int te) {
  const std::uintptr_t word = from->edgeWord[fe];
  to->edgeWord[te] = word;
  to->edgeTag[te] = from->edgeTag[fe];
  to->edgeFlags[te] = from->edgeFlags[fe];
  if (cln_word_names_record(word)) {
    const Stl_EdgeRef ref = Stl_EdgeRef::fromWord(word);
    ref.record->side[ref.side] = cln_make_link(to, te);
  }
  from->edgeWord[fe] = 0;
  from->edgeTag[fe] = 0;
  from->edgeFlags[fe] = 0;
}

void copy_split_edge(const Stl_Triangle *from, int fe, Stl_Triangle *to, int te) {
  to->edgeTag[te] = from->edgeTag[fe];
  to->edgeFlags[te] = from->edgeFlags[fe];
}

// What the plain split leaves to its caller on a new triangle: tag, normal.
void copy_body(const Stl_Triangle *from, Stl_Triangle *to) {
  to->tag = from->tag;
  std::memcpy(to->normal, from->normal, sizeof to->normal);
}

}  // namespace

Stl_EdgeRecord *Stl_Maillage::splitChainEdge(const Stl_TopoCursor &cur, Stl_Point *p) {
  Stl_EdgeRecord *r = cur.record;
  const int s = cur.side;
  const Stl_Triedge te = cln_record_side(r, s);
  if (!edge_usable(te) || !cln_valid_slot(p)) return nullptr;
  Stl_Triangle *t = te.triangle;
  const int k = te.edge;
  Stl_Triangle *n = cln_link_triangle(t->neighbour[k]);
  const int m = cln_link_edge(t->neighbour[k]);
  Stl_Point *e = te.end();
  // Balls: t loses its end point E for p, so does n its start point.
  const bool balls = ballNodes.initialised() && e->ball;
  const int tOut = balls ? unlinkVertexTriangle(t, kNext[k]) : 0;
  const int nOut = balls && n ? unlinkVertexTriangle(n, m) : 0;
  splitEdgeAt(t, k, p);
  // The two new triangles: U (A, p, E) and, across, V (B, E, p).
  Stl_Triangle *u = cln_link_triangle(t->neighbour[kNext[k]]);
  Stl_Triangle *v = n ? cln_link_triangle(n->neighbour[kPrev[m]]) : nullptr;
  copy_body(t, u);
  move_edge(t, kNext[k], u, 1);
  copy_split_edge(t, k, u, 0);
  if (v) {
    copy_body(n, v);
    move_edge(n, kPrev[m], v, 2);
    copy_split_edge(n, m, v, 0);
  }
  if (balls) {
    if (tOut) linkEdgeEndVertex(t, k);
    if (nOut) linkEdgeStartVertex(n, m);
    for (Stl_Triangle *x : {u, v})
      if (x)
        for (int i = 0; i < 3; ++i)
          if (cln_valid_slot(x->vertex[i])) linkVertexItem(x->vertex[i], x, i);
  }
  // The half p-E gets a record of its own, stored the way r is, after r.
  auto *h = cln_pool_new<Stl_EdgeRecord>(&edgeRecords);
  std::memset(h, 0, sizeof *h);
  h->status = r->status;
  const Stl_EdgeRef mine{h, s}, theirs{h, 1 - s};
  mine.setSide(u, 0);
  if (v) theirs.setSide(v, 0);
  const std::uintptr_t forward = r->chain[s];
  r->chain[s] = reinterpret_cast<std::uintptr_t>(h);
  h->chain[1 - s] = reinterpret_cast<std::uintptr_t>(r);
  h->chain[s] = forward;
  if (cln_chain_end(forward)) {
    cln_link_chain(forward)->last = reinterpret_cast<std::uintptr_t>(h) | static_cast<std::uintptr_t>(s);
  } else if (forward) {
    Stl_EdgeRecord *q = cln_link_record(forward);
    const int qs = s == 1 ? 1 - static_cast<int>(forward & 1) : static_cast<int>(forward & 1);
    std::uintptr_t &back = q->chain[1 - qs];
    back = reinterpret_cast<std::uintptr_t>(h) | (back & 1);
  }
  return h;
}

Stl_SharpChain *Stl_Maillage::cutChainAtPoint(Stl_SharpChain *chain, Stl_Point *point, double tol) {
  if (!chain || !cln_valid_slot(point)) return nullptr;
  const qv::vec3 x = at(point);
  Stl_TopoCursor cur = chain_start(chain);
  const Stl_TopoCursor lastCursor{cln_link_record(static_cast<std::uintptr_t>(chain->last)),
                                  static_cast<int>(chain->last & 1), 0};
  const Stl_Triedge firstEdge = cln_cursor_triedge(cur), lastEdge = cln_cursor_triedge(lastCursor);
  if (!edge_usable(firstEdge) || !edge_usable(lastEdge)) return nullptr;
  if (qv::norm(at(lastEdge.end()) - x) < tol || qv::norm(at(firstEdge.origin()) - x) < tol) return nullptr;
  // The edge whose start point is nearest.
  Stl_TopoCursor best = cur;
  double c = 1e16;
  bool bestFirst = true, bestLast = false;
  for (int index = 0; index < 1000000; ++index) {
    const Stl_Triedge e = cln_cursor_triedge(cur);
    if (!edge_usable(e)) return nullptr;
    const double d = qv::norm(at(e.origin()) - x);
    const bool atEnd = cln_cursor_at_end(cur);
    if (d < c) c = d, best = cur, bestFirst = index == 0, bestLast = atEnd;
    if (atEnd || !cln_cursor_step(cur)) break;
  }
  const Stl_Triedge se = cln_cursor_triedge(best);
  const qv::vec3 so = at(se.origin()), sn = at(se.end());
  const double margin = std::max(0.1 * qv::norm(sn - so), tol);
  const double w = qv::dot(so - x, sn - x);
  if (bestFirst && (c < margin || w > 0)) return nullptr;
  if (bestLast && margin > qv::norm(sn - x)) return nullptr;
  Stl_TopoCursor reached = best, following{};
  if (c > margin) {
    if (w > 0 && !cln_cursor_back(reached)) return nullptr;
    if (margin < cln_cursor_triedge(reached).distanceToPoint(*point)) return nullptr;
    Stl_EdgeRecord *h = splitChainEdge(reached, point);
    if (!h) return nullptr;
    following = {h, reached.side, 0};
  } else {
    following = best;
    if (!cln_cursor_back(reached)) return nullptr;
  }
  // Cut between `reached` and `following`.
  Stl_TopoCursor oldLast{cln_link_record(static_cast<std::uintptr_t>(chain->last)), static_cast<int>(chain->last & 1), 0};
  Stl_SharpNode *oldEnd = chain->endNode;
  oldLast.record->chain[oldLast.side] = 0;
  reached.record->chain[reached.side] = reinterpret_cast<std::uintptr_t>(chain) | kChainEnd;
  following.record->chain[1 - following.side] = 0;
  chain->last = reinterpret_cast<std::uintptr_t>(reached.record) | static_cast<std::uintptr_t>(reached.side);
  Stl_SharpChain *cut = startSharpChain(following.record, following.side);
  chain->endNode = cut->startNode;
  if (oldEnd) cut->endNode = oldEnd;
  return cut;
}

int Stl_Maillage::gridSharpChains(double tol) {
  grid.reset(tol);
  int entered = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &sharpChains);
  while (auto *c = static_cast<Stl_SharpChain *>(cln_pool_iter_next(&it))) {
    if (c->master || c->checkEnds() != 0) continue;
    grid.addChain(c);
    ++entered;
  }
  return entered;
}

int Stl_Maillage::cutChainsAtNodes(double tol) {
  int count = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &sharpNodes);
  while (auto *node = static_cast<Stl_SharpNode *>(cln_pool_iter_next(&it))) {
    if (node->merged || !node->triangle || !edge_usable(Stl_Triedge(node->triangle, node->edge))) continue;
    Stl_Point *p = node->point();
    const double position[3] = {p->x, p->y, p->z};
    // New chains enter at the head of the cell's list, behind this walk.
    for (std::int32_t e = grid.cells.first(grid.cellAt(position)); e; e = grid.cells.next(e)) {
      auto *c = static_cast<Stl_SharpChain *>(grid.cells.item(e));
      if (!c || root_of(c->startNode) == node || root_of(c->endNode) == node) continue;
      Stl_SharpChain *rest = cutChainAtPoint(c, p, tol);
      if (!rest) continue;
      ++count;
      grid.addChain(rest);
      int guard = 0;
      for (auto *d = reinterpret_cast<Stl_SharpChain *>(c->nextDuplicate); d && guard < 1000;
           d = reinterpret_cast<Stl_SharpChain *>(d->nextDuplicate), ++guard) {
        Stl_SharpChain *dp = cutChainAtPoint(d, p, 2 * tol);
        if (!dp) continue;
        ++count;
        grid.addChain(dp);
      }
    }
  }
  return count;
}

int Stl_Maillage::cutChainsAtSeparations(double tol) {
  int count = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &sharpNodes);
  while (auto *node = static_cast<Stl_SharpNode *>(cln_pool_iter_next(&it))) {
    if (!node->triangle || !edge_usable(Stl_Triedge(node->triangle, node->edge))) continue;
    Stl_Triedge x(node->triangle, node->edge);
    // Bounded: a damaged fan must not turn for ever.
    for (int steps = 0; steps < 10000; ++steps) {
      const std::uintptr_t word = x.triangle->edgeWord[x.edge];
      if (cln_word_names_record(word)) {
        const Stl_TopoCursor hc{cln_link_record(word), static_cast<int>(word & 1), 0};
        Stl_SharpChain *h = edge_usable(cln_cursor_triedge(hc)) ? cln_cursor_chain(hc) : nullptr;
        if (h) {
          // Turn around the same point from this record.
          Stl_ExploreEdge fan;
          fan.reset();
          fan.mesh = this;
          fan.cursor = hc;
          // Done with this fan, the turn goes on round the nodes fused with this one.
          fan.currentNode = fan.startNode = node;
          fan.triangle = x.triangle, fan.edge = x.edge;
          for (int found = 0; found < 10000; ++found) {
            const std::uintptr_t other = fan.nextAroundFan();
            if (!other) break;
            Stl_TopoCursor wc{cln_link_record(other), static_cast<int>(other & 1), 0};
            if (!edge_usable(cln_cursor_triedge(wc))) continue;
            Stl_SharpChain *w = cln_cursor_chain(wc);
            if (!w || w == h) continue;
            Stl_TopoCursor mine = hc, last;
            const int parted = mine.followTogether(wc, last, tol, nullptr);
            if (parted != 1 && parted != 2) continue;
            const Stl_Triedge le = cln_cursor_triedge(last);
            if (!edge_usable(le)) continue;
            ++count;
            Stl_Point *cutAt = le.end();
            cutChainAtPoint(h, cutAt, tol);
            cutChainAtPoint(w, cutAt, tol);
          }
        }
      }
      const Stl_Triedge n = Stl_Triedge::fromLink(x.triangle->neighbour[kPrev[x.edge]]);
      if (!n.triangle || n.triangle == node->triangle) break;
      x = n;
    }
  }
  return count;
}
