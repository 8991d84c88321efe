// Sewing of seams: free edges on the same two points as another free edge
// are linked (slits zipped, manifold pairs joined, whole contours sewn onto
// the coincident contour of another piece) and the domains they joined fused.

#include <unordered_set>
#include <vector>

#include "cleaner/kernel/mesh/maillage.h"

namespace {

// Joins free edges by writing mutual links between triangles, in several passes that share the
// same border walk. A border edge has either no link or a link to a ghost, a triangle without a
// first vertex, and a ghost is released before its edge is linked for real. The contour pass
// rehearses a whole walk before it changes anything, then fuses the two domains by moving the
// shorter triangle list into the longer. The visited flag is shared scratch state, so the passes
// that rely on it clear it first. The domain routines at the end link open edges inside one domain
// and may turn over a triangle that has no links yet.
constexpr int kTurnSteps = 10001;

bool is_ghost(const Stl_Triangle *g) { return g && !g->vertex[0]; }

// Free: no link, or a link to a ghost.
bool free_edge(const Stl_Triedge &e) {
  const Stl_Triangle *g = cln_link_triangle(e.triangle->neighbour[e.edge]);
  return !g || is_ghost(g);
}

// Compares point pointers, not coordinates: two edges match only when they already share both
// points and run in opposite directions.
bool opposite(const Stl_Triedge &a, const Stl_Triedge &b) {
  return b.origin() == a.end() && b.end() == a.origin();
}

// Links are stored per side, so both calls are needed; with one alone, a walk could cross the edge
// in one direction only.
void link_both(const Stl_Triedge &a, const Stl_Triedge &b) {
  a.linkWith(b);
  b.linkWith(a);
}

// From `start`, crosses linked edges into real triangles, taking the next
// (forward) or previous edge each time, to the first free edge; false when
// the turn comes back to its start triangle or runs 10001 steps.
bool turn_from(Stl_Triedge start, bool forward, Stl_Triedge &out) {
  Stl_Triedge x = start;
  for (int steps = 0; steps < kTurnSteps; ++steps) {
    const Stl_Triedge n = Stl_Triedge::fromLink(x.triangle->neighbour[x.edge]);
    if (!n.triangle || is_ghost(n.triangle)) {
      out = x;
      return true;
    }
    x = Stl_Triedge(n.triangle, forward ? kNext[n.edge] : kPrev[n.edge]);
    // Only the triangle is compared, so coming back through another of its edges also ends the
    // turn.
    if (x.triangle == start.triangle) return false;
  }
  return false;
}

// The next free edge along the border: around the end vertex (forward) or the start vertex.
bool next_free(const Stl_Triedge &cur, bool forward, Stl_Triedge &out) {
  // Starting on the neighbouring edge of the same triangle, not on cur itself, keeps a free cur
  // from being returned as its own successor straight away.
  return turn_from(Stl_Triedge(cur.triangle, forward ? kNext[cur.edge] : kPrev[cur.edge]), forward, out);
}

}  // namespace

// Releases the ghost across the edge with its record, out of the balls and links.
void Stl_Maillage::releaseGhostOf(const Stl_Triedge &e) {
  Stl_Triangle *g = cln_link_triangle(e.triangle->neighbour[e.edge]);
  if (!is_ghost(g)) return;
  // The word is read while the edge still refers to the ghost. Values below 24 are not taken as
  // record references.
  const std::uintptr_t word = e.triangle->edgeWord[e.edge];
  if (word >= 24) {
    const Stl_EdgeRef ref = Stl_EdgeRef::fromWord(word);
    // The reference is detached before its record goes back to the pool, and the ghost likewise
    // leaves the balls and its neighbours before its slot is released.
    ref.detach();
    cln_pool_release(&edgeRecords, ref.record);
  }
  detachTriangleFromVertices(g);
  cln_tri_unlink_neighbours(Stl_Triedge(g, 0));
  g->markReleased();
  cln_pool_release(&triangles, g);
}

// Zips slits inside a border. From an unlinked edge it walks forward until the next free edge runs
// back over the current one, then links pairs away from that closed end. The result is always 0.
int Stl_Maillage::couture1Domaines() {
  const auto number_and_clear = [&] {
    forEachNumberedTriangle([&](Stl_Triangle *t) { t->flags &= ~kTriVisited; });
  };
  number_and_clear();
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->real()) return;
    for (int e = 0; e < 3; ++e) {
      // Only an edge without any link starts a walk; a ghost link, which counts as free elsewhere,
      // is passed over here.
      if ((t->flags & kTriVisited) || t->neighbour[e]) continue;
      Stl_Triedge cur(t, e), w;
      bool zip = false;
      for (int steps = 0;; ++steps) {
        if (steps >= 32000) {
          warningAt("2loop", "couture1Domaines", t);
          break;
        }
        // The walk gives up when the turn finds no free edge or the border returns to the starting
        // triangle.
        if (!next_free(cur, true, w) || w.triangle == t) break;
        cur.triangle->flags |= kTriVisited;
        // Sharing both points is not enough: the positive cosine also has to hold before the pair
        // counts as a slit.
        if (opposite(cur, w) && cur.dihedralCos(w) > 0) {
          zip = true;
          break;
        }
        cur = w;
      }
      if (!zip) continue;
      // Zip the pairs on both sides of the slit from its closed end.
      const Stl_Triangle *firstW = w.triangle;
      // The first partner is remembered so that the zipping stops if it comes round to that edge
      // again.
      const int firstWEdge = w.edge;
      Stl_Triedge c = cur;
      for (int pairs = 0;; ++pairs) {
        if (pairs >= 10000) {
          warningAt("2loop", "autoCouture", c.triangle, w.triangle);
          break;
        }
        if (c.triangle->neighbour[c.edge] || w.triangle->neighbour[w.edge] || !opposite(c, w)) break;
        c.triangle->flags |= kTriVisited;
        w.triangle->flags |= kTriVisited;
        link_both(c, w);
        Stl_Triedge w2, c2;
        // The two sides move apart from the closed end. With c running p to q and w running q to
        // p, the next pair is w2 from p to r and c2 from r to p, hence one forward and one
        // backward turn.
        if (!turn_from(Stl_Triedge(w.triangle, kNext[w.edge]), true, w2)) break;
        if (!turn_from(Stl_Triedge(c.triangle, kPrev[c.edge]), false, c2)) break;
        if (!opposite(c2, w2) || (w2.triangle == firstW && w2.edge == firstWEdge)) break;
        c = c2, w = w2;
      }
    }
  });
  return 0;
}

int Stl_Maillage::sewManifoldFreeEdges() {
  int count = 0;
  Stl_Triedge fan[5];
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!t->real()) continue;
    for (int k = 0; k < 3; ++k) {
      Stl_Triangle *g = cln_link_triangle(t->neighbour[k]);
      if (g && !is_ghost(g)) continue;
      const Stl_Triedge te(t, k);
      if (te.fanCountAll() != 2) continue;
      // Counted before the tests below, so the returned number covers two-edge fans met, including
      // those that are then refused.
      ++count;
      if (te.collectFanAll(fan, 5) < 2) continue;
      const Stl_Triedge u = fan[1];
      Stl_Triangle *h = cln_link_triangle(u.triangle->neighbour[u.edge]);
      if ((h && !is_ghost(h)) || !opposite(te, u)) {
        warningAt("sym", "bad sym", t, g);
        continue;
      }
      // Written as a negated comparison, so a cosine that is not a number is refused too.
      if (!(te.dihedralCos(u) > foldCos)) continue;
      // Both ghosts go before the linking, since they are found through the neighbour words that
      // the linking overwrites.
      releaseGhostOf(te);
      releaseGhostOf(u);
      link_both(te, u);
    }
  }
  if (count > 0) collectFreeEdges(tolerance);
  return count;
}

int Stl_Triedge::findSewingPartner(Stl_Triedge &out) const {
  const int m = fanCountAll();
  // The fan buffer holds 200 edges; a larger fan is refused instead of being judged on a part of
  // it.
  if (m > 200) return 0;
  Stl_Triedge fan[200];
  collectFanAll(fan, 200);
  if (m <= 1) return 0;
  double best = -1;
  bool chosen = false;
  for (int i = 1; i < m; ++i) {
    const Stl_Triedge u = fan[i];
    if (!u.triangle || !is_ghost(cln_link_triangle(u.triangle->neighbour[u.edge])) || !opposite(*this, u))
      continue;
    const double c = dihedralCos(u);
    if (c > best) best = c, out = u, chosen = true;
  }
  return chosen && best > -0.9 ? 1 : 0;
}

// Walks the border from edge k, requiring a sewing partner at each step. Mode 0 only tests, 1
// links the pairs, -1 marks triangles visited going forward and -2 does so going backward. It
// returns 1 when the walk closes on the starting edge.
int Stl_Maillage::coutureSameVoisin(Stl_Triangle *t, int k, int mode) {
  Stl_Triedge first;
  if (!Stl_Triedge(t, k).findSewingPartner(first)) return 0;
  const int contourDomain = t->domain(), partnerDomain = first.triangle->domain();
  Stl_Triedge cur(t, k);
  for (int steps = 0;;) {
    Stl_Triedge p;
    if (!cur.findSewingPartner(p)) return 0;
    // The domains of the first pair are binding for the whole walk, so a contour that changes
    // domain on either side is refused.
    if (!free_edge(p) || !free_edge(cur) || !opposite(cur, p) || cur.triangle->domain() != contourDomain ||
        p.triangle->domain() != partnerDomain)
      return 0;
    if (mode == 1) {
      debugCheckpoint();
      releaseGhostOf(cur);
      releaseGhostOf(p);
      link_both(cur, p);
    }
    if (mode == -1 || mode == -2) cur.triangle->flags |= kTriVisited;
    Stl_Triedge next;
    if (!next_free(cur, mode != -2, next)) return 0;
    cur = next;
    if (cur.triangle == t && cur.edge == k) return 1;
    if (!cur.triangle->real()) {
      warning("bord", "coutureSameVoisin");
      return 0;
    }
    if (++steps >= 10000) {
      warning("2loop", "coutureSameVoisin");
      return 0;
    }
  }
}

// Rehearses the contour of a ghost edge, sews it only if the rehearsal closes, then fuses the two
// domains. Returns the number of starting edges that ended up linked to a real triangle.
int Stl_Maillage::fuseDomainsAlongContours() {
  numberTriangles();
  // The zone word holds a domain only when it is one of the pool's records:
  // other passes leave tagged pointers and numbers there, and an address
  // between the pool's first and last chunks passed for a domain (a crash in
  // a test whose allocations moved the pools).
  std::unordered_set<const Stl_Domain *> live;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) live.insert(d);
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1]) t->flags &= ~kTriVisited;
  int count = 0;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!t->vertex[1] || !t->vertex[0] || (t->flags & kTriVisited)) continue;
    for (int k = 0; k < 3; ++k) {
      if (!is_ghost(cln_link_triangle(t->neighbour[k]))) continue;
      if (!coutureSameVoisin(t, k, 0)) {
        // The contour cannot be sewn. Marking its matched stretch in both directions spares the
        // outer loop from starting again on those triangles.
        coutureSameVoisin(t, k, -1);
        coutureSameVoisin(t, k, -2);
        continue;
      }
      coutureSameVoisin(t, k, 1);
      // The sewing call's result is not used; whether edge k now leads to a real triangle decides.
      Stl_Triangle *n = cln_link_triangle(t->neighbour[k]);
      if (!n || is_ghost(n)) continue;
      ++count;
      int a = t->domain(), b = n->domain();
      if (a == b) continue;
      printInfo("5  fusion Dom", &a, &b);
      auto *dt = reinterpret_cast<Stl_Domain *>(t->zoneWord),
           *dn = reinterpret_cast<Stl_Domain *>(n->zoneWord);
      // The order matters: the words are only compared until both are found among the live
      // records, and the lists are read after that.
      if (t->zoneWord <= 99 || n->zoneWord <= 99 || !live.count(dt) || !live.count(dn) || dt == dn) continue;
      // The shorter list moves: with 40 and 900 entries, 40 are copied. On a tie, t's domain is
      // the target.
      const bool tSource = dt->triangles.liveCount < dn->triangles.liveCount;
      Stl_Domain *source = tSource ? dt : dn, *target = tSource ? dn : dt;
      const int targetNumber = tSource ? b : a;
      cln_pool_iter list;
      cln_pool_iter_init(&list, &source->triangles);
      while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&list))) {
        Stl_Triangle *u = *entry;
        if (!u || !u->real()) continue;
        // Only the domain part changes. For target 5 and low bits 3 the word becomes 5 * 128 + 3 =
        // 643.
        u->flags =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(targetNumber) << 7) + (u->flags & 0x7F);
        *static_cast<Stl_Triangle **>(cln_pool_alloc(&target->triangles)) = u;
        ++target->triangleCount;
      }
      source->triangleCount = 0;
      cln_pool_reset(&source->triangles);
    }
  }
  return count;
}

// Looks around the origin's ball for a triangle on the same two points. Returns 0 for none, 1 for
// an open edge running the opposite way, -1 for a triangle that has to be or was turned over, and
// 2 in place of either when the edge has two or four triangles, this one included.
int Stl_Triedge::findOpenEdgePartner(Stl_Triedge &out, int allowFlip, Stl_Maillage *mesh) const {
  out = Stl_Triedge(nullptr, 0);
  Stl_Point *a = origin(), *b = end();
  if (!a->ball) return 0;
  int result = 0, met = 1;
  Stl_LoopGuard guard(3000, 100);
  for (Stl_BallNode *n = a->ball; n && guard.step(n); n = n->next) {
    Stl_Triangle *u = n->triangle;
    if (!u || u == triangle || !u->real()) continue;
    int i = -1;
    for (int e : {0, 1, 2})
      if (u->vertex[kNext[e]] == b) i = e;
    if (i < 0) continue;
    ++met;
    cln_tri_update_normal(Stl_Triedge(u, 0));
    cln_tri_update_normal(*this);
    if (u->vertex[kPrev[i]] == a) {
      if (!u->neighbour[i]) result = 1, out = Stl_Triedge(u, i);
    } else if (result == 0 && allowFlip && !u->neighbour[0] && !u->neighbour[1] && !u->neighbour[2]) {
      // Only a triangle without links qualifies, since turning it cannot disturb a neighbour. An
      // opposite edge found later replaces this choice, but not the reverse.
      result = -1, out = Stl_Triedge(u, i);
    }
  }
  if (result == -1 && allowFlip && mesh) {
    Stl_Triangle *u = out.triangle;
    if (!u->neighbour[0] && !u->neighbour[1] && !u->neighbour[2]) {
      // Turned over through the routine that keeps the balls' indices right.
      const int i = out.edge;
      // Here u runs the edge in the same direction, so the shared edge is kPrev[i]: with b at
      // vertex 1 and a at vertex 0, i is 0 and the edge is 2.
      Stl_Triedge(u, kPrev[i]).flipOrientation(*mesh);
      out = Stl_Triedge(u, kPrev[i]);
    }
  }
  if ((met == 2 || met == 4) && (result == 1 || result == -1)) return 2;
  return result;
}

namespace {

// The open edges of t linked to their partners; a partner with no link at
// all joins the domain's list through `listed`.
template <class Listed>
void link_open_edges_of(Stl_Domain &d, Stl_Triangle *t, bool &failed, int &added, Listed listed) {
  if (!t || !d.owner->triangles.inRange(t) || !t->real()) return;
  for (int e = 0; e < 3; ++e) {
    if (t->neighbour[e]) continue;
    const Stl_Triedge te(t, e);
    Stl_Triedge u;
    // The pass flag doubles as the permission to turn a partner over: 0 forbids it, -1 allows it.
    if (!te.findOpenEdgePartner(u, d.passFlag, d.owner)) {
      failed = true;
      continue;
    }
    if (!opposite(te, u)) {
      failed = true;
      continue;
    }
    // Tested before the linking below, which would fill one of these words. A triangle with no
    // links is taken as new to the domain's list.
    if (!u.triangle->neighbour[0] && !u.triangle->neighbour[1] && !u.triangle->neighbour[2]) {
      *static_cast<Stl_Triangle **>(cln_pool_alloc(&d.triangles)) = u.triangle;
      listed(u.triangle);
      ++added;
    }
    if (u.triangle->neighbour[u.edge]) {
      failed = true;
      continue;
    }
    link_both(u, te);
  }
}

}  // namespace

// The first pass accepts partners as they are oriented, the second may turn them over. Returns 0
// if no edge failed in either pass, 1 if some failed and no triangle joined, 2 if some failed and
// others joined.
int Stl_Domain::linkOpenEdges() {
  passFlag = 0;
  int added = 0;
  bool failed = false;
  for (int pass = 0; pass < 2; ++pass) {
    cln_pool_first(&triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_next(&triangles)))
      link_open_edges_of(*this, *entry, failed, added, [](Stl_Triangle *) {});
    passFlag = -1;
  }
  if (!failed) return 0;
  return added == 0 ? 1 : 2;
}

// Same passes and results, but driven by the caller's vector, which grows too. The triangle
// pointer is handed over by value, so a reallocation during push_back does not affect the call in
// progress.
int Stl_Domain::linkOpenEdgesFrom(std::vector<Stl_Triangle *> &from) {
  passFlag = 0;
  int added = 0;
  bool failed = false;
  for (int pass = 0; pass < 2; ++pass) {
    // Indexed: the list grows as partners join it.
    for (std::size_t i = 0; i < from.size(); ++i)
      link_open_edges_of(*this, from[i], failed, added, [&](Stl_Triangle *u) { from.push_back(u); });
    passFlag = -1;
  }
  if (!failed) return 0;
  return added == 0 ? 1 : 2;
}
