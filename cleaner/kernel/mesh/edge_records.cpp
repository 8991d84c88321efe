// Edge records: the lines the cleaner keeps (free edges, domain and tag
// borders, sharp edges). Both triangle edges of a marked edge name the
// record through their edge word, bit 0 telling which side they are; the
// records of a free contour are chained in contour order.

#include <cstring>

#include "cleaner/kernel/mesh/maillage.h"

namespace {

// Words 1 and 2 are bare codes, the ones clearEdgeCodes wipes, and must not be followed as
// pointers. A word of 2 fails the test against this bound, while 0x1001 passes and names the
// record at 0x1000 seen from side 1.
constexpr std::uintptr_t kFirstRecordWord = 24;  // below: null or a bare code

Stl_EdgeRecord *new_record(cln_pool *pool) {
  auto *r = cln_pool_new<Stl_EdgeRecord>(pool);
  std::memset(r, 0, sizeof *r);
  return r;
}

// The freed mark lets the record loops below skip the slot. Edge words that name r are not touched
// here.
void free_record(cln_pool *pool, Stl_EdgeRecord *r) {
  r->chain[0] = r->chain[1] = r->side[0] = r->side[1] = 0;
  r->status = static_cast<std::int32_t>(kFreedMark);
  cln_pool_release(pool, r);
}

// Side 0 = (t, e), side 1 = t's neighbour across e, both edge words set.
void hang(Stl_EdgeRecord *r, Stl_Triangle *t, int e) {
  r->chain[0] = r->chain[1] = 0;
  r->status = 0;
  r->side[0] = cln_make_link(t, e);
  t->edgeWord[e] = reinterpret_cast<std::uintptr_t>(r);
  const std::uintptr_t link = t->neighbour[e];
  r->side[1] = 0;
  if (Stl_Triangle *u = cln_link_triangle(link)) {
    r->side[1] = link;
    // With a record at 0x1000, t's word becomes 0x1000 and the neighbour's 0x1001, so either
    // triangle can tell its side from its own word.
    u->edgeWord[cln_link_edge(link)] = reinterpret_cast<std::uintptr_t>(r) | 1;
  }
}

Stl_Point *side_start(const Stl_EdgeRecord *r, int side) {
  const Stl_Triedge s = Stl_Triedge::fromLink(r->side[side]);
  return s.triangle ? s.origin() : nullptr;
}

// The chain word naming the record of `word`, with bit 0 set when that
// record's side 0 does not start at b.
std::uintptr_t chain_word(std::uintptr_t word, const Stl_Point *b) {
  auto *next = Stl_EdgeRef::fromWord(word).record;
  return reinterpret_cast<std::uintptr_t>(next) | (side_start(next, 0) != b ? 1 : 0);
}

// The record of the next free edge around the end b of (t, d): the only
// record edge met turning forward around b, or, on an open turn, the
// record at the null link reached turning backward. 0 when ambiguous or none.
std::uintptr_t find_next(Stl_Maillage *mesh, Stl_Triangle *t, int d) {
  Stl_Point *b = t->vertex[kPrev[d]];
  std::uintptr_t link = t->neighbour[d];
  std::uintptr_t candidate = 0;
  Stl_LoopGuard guard(10000, 1000);
  for (;;) {
    Stl_Triangle *w = cln_link_triangle(link);
    if (!w) break;  // an open turn
    if (w == t) return candidate;
    if (!guard.step(w)) {
      if (mesh) mesh->warning("2loop", "chainFreeEdgeRecords");
      return 0;
    }
    // Keeps b as the end of the edge crossed next: arriving through edge 0, which starts at b =
    // vertex 1, the turn leaves by edge 2, which runs from vertex 0 to vertex 1.
    const int m = kPrev[cln_link_edge(link)];
    if (w->edgeWord[m] != 0) {
      // Two marked edges around b leave no single successor, so the chain stops here instead of
      // picking one.
      if (candidate) return 0;
      candidate = chain_word(w->edgeWord[m], b);
    }
    link = w->neighbour[m];
  }
  // The turn met a marked edge and then an open border; that counts as ambiguous too, and the
  // backward turn is not tried.
  if (candidate) return 0;
  link = t->neighbour[kNext[d]];
  guard.init(10000, 1000);
  for (;;) {
    Stl_Triangle *w = cln_link_triangle(link);
    if (!w) return 0;
    if (!guard.step(w)) {
      if (mesh) mesh->warning("2loop", "chainFreeEdgeRecords");
      return 0;
    }
    const int arrival = cln_link_edge(link);
    if (w->edgeWord[arrival] != 0) return 0;
    const int m = kNext[arrival];
    link = w->neighbour[m];
    if (!cln_link_triangle(link)) {
      const std::uintptr_t word = w->edgeWord[m];
      return word >= kFirstRecordWord ? chain_word(word, b) : 0;
    }
  }
}

}  // namespace

Stl_EdgeRecord *Stl_Maillage::createEdgeRecord(Stl_Triangle *t, int e) {
  Stl_EdgeRecord *r = new_record(&edgeRecords);
  hang(r, t, e);
  return r;
}

Stl_EdgeRecord *Stl_EdgeRef::attach(Stl_Triangle *t, int e) const {
  hang(record, t, e);
  return record;
}

// Takes the record off both triangles and marks it freed, but does not give the slot back to the
// pool. A reference holding null or a bare code is ignored.
void Stl_EdgeRef::detach() const {
  if (reinterpret_cast<std::uintptr_t>(record) < kFirstRecordWord) return;
  // Both sides are copied first because the record is zeroed before the loop that clears the
  // triangles' words.
  const Stl_Triedge sides[2] = {Stl_Triedge::fromLink(record->side[0]),
                                Stl_Triedge::fromLink(record->side[1])};
  record->chain[0] = record->chain[1] = record->side[0] = record->side[1] = 0;
  record->status = static_cast<std::int32_t>(kFreedMark);
  for (const Stl_Triedge &s : sides)
    if (s.triangle) s.triangle->edgeWord[s.edge] = 0;
}

void Stl_EdgeRef::setSide(Stl_Triangle *t, int e) const {
  record->side[side] = cln_make_link(t, e);
  t->edgeWord[e] = reinterpret_cast<std::uintptr_t>(record) | static_cast<std::uintptr_t>(side);
}

// Stores what find_next yields in chain[side], side bit included, and returns the bare pointer.
// The null mesh keeps find_next from warning when its loop guard trips. Null means either that
// this side has no triangle, with the chain word untouched, or that no clear successor exists,
// with the chain word set to 0.
Stl_EdgeRecord *Stl_EdgeRef::findNextAround() const {
  const Stl_Triedge s = Stl_Triedge::fromLink(record->side[side]);
  if (!s.triangle) return nullptr;
  record->chain[side] = find_next(nullptr, s.triangle, s.edge);
  return reinterpret_cast<Stl_EdgeRecord *>(record->chain[side] & ~std::uintptr_t(1));
}

// More than a read: it writes the return link into the next record and sets side to the one on
// which that record is entered. The member record itself does not advance; the next one is just
// returned.
Stl_EdgeRecord *Stl_EdgeRef::followChain() {
  auto *next = reinterpret_cast<Stl_EdgeRecord *>(record->chain[side] & ~std::uintptr_t(1));
  if (!next) return nullptr;
  const Stl_Triedge mine = Stl_Triedge::fromLink(record->side[side]);
  const Stl_Point *end = mine.triangle ? mine.end() : nullptr;
  if (side_start(next, side) == end) {
    next->chain[1] = reinterpret_cast<std::uintptr_t>(record);
    side = 0;
  } else {
    next->chain[0] = reinterpret_cast<std::uintptr_t>(record) | 1;
    side = 1;
  }
  return next;
}

void Stl_Maillage::clearEdgeCodes() {
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!t->real()) continue;
    for (std::uintptr_t &w : t->edgeWord)
      if (w == 1 || w == 2) w = 0;
  }
}

// The first of the two triangles visited becomes side 0. createEdgeRecord writes the words of
// both, so when the second is visited its word is no longer 0 and the border does not get a second
// record. For tags 3 and 5 meeting across e, one record results, provided the fan count is 2.
void Stl_Maillage::markTagBorders() {
  shareFanCounts();
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    for (int e = 0; e < 3; ++e) {
      if (t->edgeWord[e] != 0) continue;
      const Stl_Triangle *u = cln_link_triangle(t->neighbour[e]);
      if (!u || !u->real() || u->tag == t->tag) continue;
      if (edgeFanCount(t, e) == 2) createEdgeRecord(t, e);
    }
  });
}

// Rebuilds the free edges from nothing; the double argument is ignored. Edge words must be cleared
// along with the pool reset, or they would go on naming records that the reset dropped.
void Stl_Maillage::collectFreeEdges(double) {
  if (!triangles.initialised()) return;
  cln_pool_reset(&edgeRecords);
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real()) {
      detachTriangleFromVertices(t);
      return;
    }
    for (int k = 0; k < 3; ++k) {
      const std::uintptr_t link = t->neighbour[k];
      Stl_Triangle *u = cln_link_triangle(link);
      if (u && u->vertex[0] == nullptr) {
        t->neighbour[k] = 0;
        u->neighbour[cln_link_edge(link)] = 0;
      }
      t->edgeWord[k] = 0;
    }
  });
  // Ghosts are released in a second pass because the first still reads vertex[0] of neighbours
  // through their links, and those may be ghosts.
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (t->vertex[0] == nullptr) {
      t->markReleased();
      cln_pool_release(&triangles, t);
    }
  });
  createFreeEdge(1e6);
}

void Stl_Maillage::chainFreeEdgeRecords() {
  cln_pool_iter it;
  cln_pool_iter_init(&it, &edgeRecords);
  while (auto *r = static_cast<Stl_EdgeRecord *>(cln_pool_iter_next(&it))) {
    // A chain[0] that is already set is kept, so links made earlier survive this call.
    if (r->status == static_cast<std::int32_t>(kFreedMark) || r->chain[0] || !r->side[0]) continue;
    const Stl_Triedge s = Stl_Triedge::fromLink(r->side[0]);
    r->chain[0] = find_next(this, s.triangle, s.edge);
  }
  // Return links need the forward links of the first pass. Records whose status is not 0 do not
  // write one.
  cln_pool_iter_init(&it, &edgeRecords);
  while (auto *q = static_cast<Stl_EdgeRecord *>(cln_pool_iter_next(&it))) {
    if (q->status != 0) continue;
    auto *n = reinterpret_cast<Stl_EdgeRecord *>(q->chain[0] & ~std::uintptr_t(1));
    if (!n) continue;
    const Stl_Triedge qs = Stl_Triedge::fromLink(q->side[0]);
    // The bit follows the rule of cln_cursor_step and cln_cursor_back. If n is entered on side 0,
    // moving back uses chain[1], where bit 0 means side 0 of q. If n is entered on side 1, moving
    // back uses chain[0], where bit 1 means side 0 of q again.
    if (side_start(n, 0) == qs.end())
      n->chain[1] = reinterpret_cast<std::uintptr_t>(q);
    else
      n->chain[0] = reinterpret_cast<std::uintptr_t>(q) | 1;
  }
}

// Keeps record objects where the triangles still name them and hangs them afresh. Chain links are
// cleared and not rebuilt here, so chainFreeEdgeRecords has to follow when they are needed.
void Stl_Maillage::rebuildEdgeRecords() {
  if (!triangles.initialised()) return;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &edgeRecords);
  while (auto *r = static_cast<Stl_EdgeRecord *>(cln_pool_iter_next(&it))) {
    if (r->status == static_cast<std::int32_t>(kFreedMark)) continue;
    const Stl_Triedge s = Stl_Triedge::fromLink(r->side[0]);
    if (!s.triangle || !s.origin() || !s.end()) {
      free_record(&edgeRecords, r);
      continue;
    }
    r->chain[0] = r->chain[1] = 0;
    // A provisional mark: hang sets status back to 0 for a record that some triangle still names,
    // and the others stay marked as freed.
    r->status = static_cast<std::int32_t>(kFreedMark);
  }
  const auto record_on = [](const Stl_Triangle *t, int e) -> Stl_EdgeRecord * {
    return t->edgeWord[e] >= kFirstRecordWord ? Stl_EdgeRef::fromWord(t->edgeWord[e]).record : nullptr;
  };
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    for (int e = 0; e < 3; ++e) {
      Stl_EdgeRecord *r = record_on(t, e);
      const std::uintptr_t link = t->neighbour[e];
      Stl_Triangle *u = cln_link_triangle(link);
      Stl_EdgeRecord *other = u ? record_on(u, cln_link_edge(link)) : nullptr;
      // Two records on one edge: t's wins. The hang below rewrites the neighbour's word, so it
      // stops naming the freed one.
      if (r && other && r != other)
        free_record(&edgeRecords, other);
      else if (!r)
        r = other;
      if (!r && u && u->domain() != t->domain()) r = new_record(&edgeRecords);
      // Runs again when the neighbour is visited, so the triangle visited last ends up as side 0.
      if (r) hang(r, t, e);
    }
  });
}

// Closes a free contour with a ring of ghost triangles, one per contour edge, starting at (t, e).
// The contour is walked twice: the first walk runs freeBord on its edges and proves that it
// closes, so an open one is given up before a ghost exists.
void Stl_Maillage::fillContourCorner(Stl_Triangle *t, int e) {
  if (!t || !t->vertex[1] || !t->vertex[2] || reinterpret_cast<std::uintptr_t>(t->vertex[2]) == kAllOnes)
    return;
  const Stl_Triangle *across = cln_link_triangle(t->neighbour[e]);
  if (across && across->real()) return;
  Stl_DirEdge cursor;
  cursor.set(cln_make_link(t, e));
  // The edge is compared as well, since one triangle can have two edges on the contour.
  const auto back_at_start = [&] { return cursor.triangle == t && cursor.edge == e; };
  Stl_LoopGuard guard(10000, 1000);
  do {
    freeBord(cursor);
    if (!cursor.nextBoundEdge() || !guard.step(cursor.triangle)) {
      warning("2loop", "fillContourCorner");
      return;
    }
  } while (!back_at_start());
  Stl_Triedge previous, first;
  guard.init(10000, 1000);
  int i = 0;
  do {
    auto *n = cln_pool_new<Stl_Triangle>(&triangles);
    // Zeroing leaves vertex[0] null, which is what makes n a ghost. The two other vertices are the
    // contour edge's end and origin, so the ghost's edge 0 runs against it.
    std::memset(n, 0, sizeof *n);
    cln_note_topology_edit();
    n->vertex[1] = cursor.triangle->vertex[kPrev[cursor.edge]];
    n->vertex[2] = cursor.triangle->vertex[kNext[cursor.edge]];
    const Stl_Triedge contour(cursor.triangle, cursor.edge), base(n, 0);
    contour.linkWith(base), base.linkWith(contour);
    if (i > 0) {
      const Stl_Triedge side(n, 1);
      // For a contour of three edges with ghosts g0, g1, g2: edge 1 of g1 joins edge 2 of g0, edge
      // 1 of g2 joins edge 2 of g1, and after the loop edge 1 of g0 joins edge 2 of g2.
      side.linkWith(previous), previous.linkWith(side);
    } else {
      first = Stl_Triedge(n, 1);
    }
    previous = Stl_Triedge(n, 2);
    ++i;
    if (!cursor.nextBoundEdge() || !guard.step(cursor.triangle)) {
      warning("2loop", "fillContourCorner");
      return;
    }
  } while (!back_at_start());
  first.linkWith(previous), previous.linkWith(first);
}

void Stl_Maillage::rebuildEdgeRecordsByAngle(int enabled, double value, double cosSharp,
                                             double cosSharpLarge) {
  if (!enabled || !triangles.initialised()) return;
  cln_pool_reset(&edgeRecords);
  int highest = 0;
  cln_pool_iter it;
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (t->vertex[0]) {
      t->edgeWord[0] = t->edgeWord[1] = t->edgeWord[2] = 0;
      const int d = t->domain();
      // Domains outside 1 to 19999 do not count towards the table size; a highest domain of 40
      // asks for 180.
      if (d >= 1 && d <= 19999 && d > highest) highest = d;
      return;
    }
    detachTriangleFromVertices(t);  // no ball entry may outlive the ghost
    cln_tri_unlink_neighbours(Stl_Triedge(t, 0));
    t->markReleased();
    cln_pool_release(&triangles, t);
  });
  // Domain pairs met across sharp edges, for a mesh whose STL header set the tolerance.
  const bool byPairs = stlParamsFlag != 0;
  qv::pair_table *pairs = byPairs ? cln_domain_pairs_new(2L * highest + 100) : nullptr;
  try {
    cln_pool_iter_init(&it, &triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      if (!t->real()) continue;
      for (int e = 0; e < 3; ++e) {
        if (t->edgeWord[e] != 0) continue;
        const std::uintptr_t link = t->neighbour[e];
        Stl_Triangle *u = cln_link_triangle(link);
        if (!u) {
          createEdgeRecord(t, e);
          continue;
        }
        double cosine = 1;
        const double measure = Stl_Triedge(t, e).circleFitAcross(&cosine, value);
        // Two thresholds: with cosSharp 0.5 and cosSharpLarge 0.9, a cosine of 0.4 is sharp
        // whatever the measure, while 0.7 is sharp just when the measure exceeds value.
        if (!((measure > value && cosine < cosSharpLarge) || cosine < cosSharp)) continue;
        if (!byPairs) {
          createEdgeRecord(t, e);
          continue;
        }
        const int d1 = t->domain(), d2 = u->domain();
        // In pair mode a sharp edge inside one domain gets no record.
        if (d1 == d2) continue;
        createEdgeRecord(t, e);
        const Stl_Triangle *lower = d1 < d2 ? t : u;
        if (d1 <= 19999 && d2 <= 19999 && lower->flags >= 0)
          cln_domain_pairs_add(pairs, d1, d2);
      }
    }
    // Extends borders along their smooth stretches: if domains 3 and 7 met across one sharp edge,
    // their other shared edges get records too. It needs the complete pair table, hence the
    // separate pass.
    if (byPairs) {
      cln_pool_iter_init(&it, &triangles);
      while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
        if (!t->real()) continue;
        for (int e = 0; e < 3; ++e) {
          const Stl_Triangle *u = cln_link_triangle(t->neighbour[e]);
          if (t->edgeWord[e] != 0 || !u || u->domain() == t->domain()) continue;
          if (cln_domain_pairs_has(pairs, t->domain(), u->domain()))
            createEdgeRecord(t, e);
        }
      }
    }
  } catch (...) {
    // The table is a raw allocation, so it has to be freed before the exception goes on.
    qv::pair_table_free(pairs);
    throw;
  }
  qv::pair_table_free(pairs);
}
