// Neighbour links across consistently oriented edges, and edge fans: the
// real triangles on an edge, found from the ball of its start vertex (never
// from the links, which an edge of three or more triangles does not carry).

#include "cleaner/kernel/mesh/maillage.h"

Stl_Point *Stl_Triedge::origin() const { return triangle->vertex[kNext[edge]]; }
Stl_Point *Stl_Triedge::end() const { return triangle->vertex[kPrev[edge]]; }

void Stl_Triedge::linkWith(const Stl_Triedge &other) const {
  Stl_Triangle *t = triangle, *u = other.triangle;
  if (!t || !u) return;
  if (t->vertex[kNext[edge]] != u->vertex[kPrev[other.edge]] ||
      t->vertex[kPrev[edge]] != u->vertex[kNext[other.edge]])
    return;
  t->neighbour[edge] = other.tagged();
}

int cln_tri_unlink_neighbours(const Stl_Triedge &te) {
  Stl_Triangle *t = te.triangle;
  if (!t) return 0;
  for (int i = 0, k = te.edge; i < 3; ++i, k = kNext[k]) {
    const std::uintptr_t link = t->neighbour[k];
    t->neighbour[k] = 0;
    if (Stl_Triangle *u = cln_link_triangle(link)) u->neighbour[cln_link_edge(link)] = 0;
  }
  return te.edge;
}

namespace {

// A start vertex the fan scan refuses: null or one of the small reserved values.
bool bad_end(const Stl_Point *p) { return reinterpret_cast<std::uintptr_t>(p) < 20; }

// Walks the ball of the edge's start vertex; calls take(U, j) for every other
// real triangle holding the edge, until take answers false.
// The edge of a ball node's triangle u joining a (the ball's point) to b,
// -1 when u is t, not real, outside the domain or without that edge.
int fan_edge(const Stl_BallNode *n, const Stl_Triangle *t, const Stl_Point *a, const Stl_Point *b, int domain,
             Stl_Triangle *&u) {
  u = n->triangle;
  if (!u || u == t || !u->real()) return -1;
  const int i = static_cast<int>(n->index);
  if (i < 0 || i > 2 || u->vertex[i] != a) return -1;
  if (domain != 0 && u->domain() != domain) return -1;
  if (u->vertex[kNext[i]] == b) return kPrev[i];
  if (u->vertex[kPrev[i]] == b) return kNext[i];
  return -1;
}

template <class Take>
void scan_fan(const Stl_Triedge &te, int domain, Take take) {
  const Stl_Triangle *t = te.triangle;
  Stl_Point *a = t->vertex[kNext[te.edge]], *b = t->vertex[kPrev[te.edge]];
  Stl_LoopGuard guard(3000, 100);
  for (Stl_BallNode *n = a->ball; n && guard.step(n); n = n->next) {
    Stl_Triangle *u;
    const int j = fan_edge(n, t, a, b, domain, u);
    if (j >= 0 && !take(u, j)) return;
  }
}

}  // namespace

int Stl_Triedge::fanCount(int domain) const {
  if (!triangle) return 0;
  const Stl_Point *a = triangle->vertex[kNext[edge]], *b = triangle->vertex[kPrev[edge]];
  // A marker start vertex has no ball to read.
  if (bad_end(a) || bad_end(b) || !cln_valid_slot(a)) return 0;
  if (!a->ball) return 1;
  // Every triangle on the edge is in both end balls: past 32 entries of the
  // start's ball the end's is read alongside, and the first read whole
  // gives the count (a fan at a vertex of high valence costs the other end's).
  const auto holds = [&](const Stl_BallNode *n, const Stl_Point *p, const Stl_Point *q) {
    const Stl_Triangle *u = n->triangle;
    if (!u || u == triangle || !u->real()) return 0;
    const int i = static_cast<int>(n->index);
    if (i < 0 || i > 2 || u->vertex[i] != p) return 0;
    if (domain != 0 && u->domain() != domain) return 0;
    return u->vertex[kNext[i]] == q || u->vertex[kPrev[i]] == q ? 1 : 0;
  };
  Stl_LoopGuard guardA(3000, 100), guardB(3000, 100);
  const Stl_BallNode *na = a->ball, *nb = cln_valid_slot(b) ? b->ball : nullptr;
  int countA = 1, countB = 1, steps = 0;
  bool alongside = false;
  for (;;) {
    if (!na || !guardA.step(na)) return countA;
    countA += holds(na, a, b);
    na = na->next;
    if (++steps == 32 && nb) alongside = true;
    if (!alongside) continue;
    if (!nb) return countB;
    if (!guardB.step(nb)) {
      alongside = false;  // a damaged ball: the start's alone decides
      continue;
    }
    countB += holds(nb, b, a);
    nb = nb->next;
  }
}

int Stl_Triedge::fanCountWithFirst(Stl_Triedge &first) const {
  first = Stl_Triedge(nullptr, -1);
  if (!triangle) return 0;
  const Stl_Point *a = triangle->vertex[kNext[edge]], *b = triangle->vertex[kPrev[edge]];
  if (bad_end(a) || bad_end(b) || !cln_valid_slot(a)) return 0;
  if (!a->ball) return 1;
  // Short balls only: a longer one takes the two walks, whose count reads
  // the end's ball alongside.
  int count = 1, steps = 0;
  for (const Stl_BallNode *n = a->ball; n; n = n->next) {
    if (++steps > 32) {
      Stl_Triedge fan[3] = {Stl_Triedge(nullptr, -1), Stl_Triedge(nullptr, -1), Stl_Triedge(nullptr, -1)};
      const int m = fanCount(0);
      if (collectFan(fan, 3, 0) > 1) first = fan[1];
      return m;
    }
    Stl_Triangle *u;
    const int j = fan_edge(n, triangle, a, b, 0, u);
    if (j < 0) continue;
    if (count == 1) first = Stl_Triedge(u, j);
    ++count;
  }
  return count;
}

std::atomic<std::uint64_t> cln_topology_edits{0};
std::atomic<bool> cln_fan_table_checked{false};
std::atomic<std::uint64_t> cln_fan_table_misses{0}, cln_fan_table_reads{0};

void Stl_Maillage::shareFanCounts() {
  const std::uint64_t now = cln_topology_edits.load(std::memory_order_relaxed);
  if (now == fanStamp) return;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) t->fanKnown = 0;
  fanStamp = now;
}

int Stl_Maillage::edgeFanCount(Stl_Triangle *t, int e) {
  if (fanStamp != cln_topology_edits.load(std::memory_order_relaxed)) return Stl_Triedge(t, e).fanCount(0);
  // Two bits an edge: 0 not yet counted, else the count, 3 standing for
  // three or more (counted again: some passes tell three from four).
  if (const int c = (t->fanKnown >> (2 * e)) & 3; c == 1 || c == 2) {
    if (cln_fan_table_checked.load(std::memory_order_relaxed)) {
      cln_fan_table_reads.fetch_add(1, std::memory_order_relaxed);
      const int n = Stl_Triedge(t, e).fanCount(0);
      if (n != c) {
        cln_fan_table_misses.fetch_add(1, std::memory_order_relaxed);
        return n;
      }
    }
    return c;
  }
  Stl_Triedge first;
  const int n = Stl_Triedge(t, e).fanCountWithFirst(first);
  const int c = n < 3 ? n : 3;
  if (c > 0) t->fanKnown = static_cast<std::uint8_t>((t->fanKnown & ~(3 << (2 * e))) | (c << (2 * e)));
  // The other triangle of an edge of two sees the same fan; a triangle with
  // a repeated corner may meet the edge twice and is counted on its own.
  const auto distinct = [](const Stl_Triangle *u) {
    return u->vertex[0] != u->vertex[1] && u->vertex[1] != u->vertex[2] && u->vertex[0] != u->vertex[2];
  };
  if (n == 2 && first.triangle && triangles.inRange(first.triangle) && distinct(t) &&
      distinct(first.triangle)) {
    Stl_Triangle *u = first.triangle;
    u->fanKnown =
        static_cast<std::uint8_t>((u->fanKnown & ~(3 << (2 * first.edge))) | (2 << (2 * first.edge)));
  }
  return n;
}

int Stl_Triedge::collectFan(Stl_Triedge *out, int capacity, int domain) const {
  if (capacity < 1) return 0;
  out[0] = *this;
  if (!triangle) return 0;
  const Stl_Point *a = triangle->vertex[kNext[edge]], *b = triangle->vertex[kPrev[edge]];
  if (bad_end(a) || bad_end(b) || !cln_valid_slot(a)) return 0;
  int count = 1;
  if (count >= capacity - 1) return count;
  scan_fan(*this, domain, [&](Stl_Triangle *u, int j) {
    out[count++] = Stl_Triedge(u, j);
    return count < capacity - 1;
  });
  return count;
}

double Stl_Triedge::dihedralCos(const Stl_Triedge &other) const {
  const double c = normalCos(other);
  const bool opposite = triangle->vertex[kNext[edge]] == other.triangle->vertex[kPrev[other.edge]];
  return opposite ? c : -c;
}

double Stl_Triedge::normalCos(const Stl_Triedge &other) const {
  cln_tri_update_normal(*this);
  cln_tri_update_normal(other);
  return cln_tri_normal_dot(triangle, other.triangle);
}

int Stl_Maillage::domainOf(const Stl_Triangle *t) const {
  const int d = t->domain();
  if (d > 0 && domainMap && d <= domainMapSize) return domainMap[d - 1];
  return d;
}

Stl_Triangle *Stl_Triedge::findDuplicateTriangle(int &domain, Stl_BallNode **node) const {
  const Stl_Triangle *t = triangle;
  if (!t || !t->real()) return nullptr;
  // Bounded although the ball is short: a damaged ball must not hang the search.
  Stl_LoopGuard guard(3000, 100);
  for (Stl_BallNode *n = t->vertex[kNext[edge]]->ball; n && guard.step(n); n = n->next) {
    Stl_Triangle *u = n->triangle;
    if (!u || u == t || !u->real()) continue;
    const auto has = [u](const Stl_Point *p) {
      return u->vertex[0] == p || u->vertex[1] == p || u->vertex[2] == p;
    };
    if (!has(t->vertex[0]) || !has(t->vertex[1]) || !has(t->vertex[2])) continue;
    if (domain != 0 && u->domain() != domain) continue;
    domain = u->domain();
    if (node) *node = n;
    return u;
  }
  return nullptr;
}

void Stl_Maillage::unlinkNonManifoldEdges() {
  shareFanCounts();
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    // From the real side only: a ghost's edge would count the whole fan and
    // cut the link that closes the free edge.
    if (!t->real()) return;
    for (int k = 0; k < 3; ++k) {
      if (edgeFanCount(t, k) <= 2) continue;
      const std::uintptr_t link = t->neighbour[k];
      Stl_Triangle *u = cln_link_triangle(link);
      if (!u || !u->real()) continue;
      t->neighbour[k] = 0;
      u->neighbour[cln_link_edge(link)] = 0;
    }
  });
}

bool Stl_Maillage::isSharpBorderTurn(const Stl_Triangle *t, int k, Stl_Triangle *u, int j,
                                     double value) const {
  const double measure = Stl_Triedge(const_cast<Stl_Triangle *>(t), k).circleFit(u->vertex, j);
  return measure > 3 * value;  // false for a measure that is not a number
}

int Stl_Triedge::matchNeighbour(Stl_Triedge &out, int anyDomain, int allowFlip, Stl_Maillage *mesh) const {
  const Stl_Triangle *t = triangle;
  Stl_Point *a = t->vertex[kNext[edge]], *b = t->vertex[kPrev[edge]];
  out = Stl_Triedge(nullptr, 0);
  int result = 0, markedCount = 0;
  Stl_Triedge marked(nullptr, 0);
  Stl_LoopGuard guard(3000, 100);
  for (Stl_BallNode *n = a->ball; n && guard.step(n); n = n->next) {
    Stl_Triangle *u = n->triangle;
    if (!u || u == t || !u->real()) continue;
    int m = -1;
    for (int i = 0; i < 3; ++i)
      if (u->vertex[kNext[i]] == b) m = i;
    if (m < 0) continue;
    if (!anyDomain && u->domain() != t->domain()) continue;
    const bool endsAtA = u->vertex[kPrev[m]] == a;
    if (u->flags & kTriVisited) {
      ++markedCount;
      if (endsAtA) marked = Stl_Triedge(u, m);
    }
    if (result != 0) {
      result = 2;
      continue;
    }
    const Stl_Triedge candidate(u, m);
    if (endsAtA) {
      out = candidate;
      if (dihedralCos(candidate) > -0.999) result = 1;
    } else {
      out = candidate;
      if (u->neighbour[0] || u->neighbour[1] || u->neighbour[2])
        result = -2;
      else if (dihedralCos(candidate) > -0.999)
        result = -1;
    }
  }
  if (result == -1 && allowFlip && mesh) {
    // Turned over through the one routine that keeps the balls' indices right.
    Stl_Triangle *u = out.triangle;
    const int m = out.edge;
    Stl_Triedge(u, kPrev[m]).flipOrientation(*mesh);
    out = Stl_Triedge(u, kPrev[m]);
  }
  if (result == 2 && markedCount == 1 && marked.triangle) {
    out = marked;
    result = 1;
  }
  return result;
}

void Stl_Maillage::refreshAllNormals() {
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (t->real()) cln_tri_update_normal(Stl_Triedge(t, 0));
  });
}
