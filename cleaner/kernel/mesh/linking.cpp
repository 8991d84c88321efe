// The link build: grows oriented domains from seeds and makes the neighbour
// links as it goes, turning over triangles whose orientation disagrees,
// resolving duplicated triangles and back-to-back sheets on non-manifold
// edges and refusing links across folds.

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"

namespace {

// Caps the records ever made, not those kept: linkDomains adds one for each new domain over both
// passes, and dissolving a domain does not take it back.
constexpr int kMaxDomainRecords = 150000;

void push(cln_pool &list, Stl_Triangle *t) { *static_cast<Stl_Triangle **>(cln_pool_alloc(&list)) = t; }

bool has_link(const Stl_Triangle *u) { return u->neighbour[0] || u->neighbour[1] || u->neighbour[2]; }

// (u, j) runs opposite to (t, k): the only way two triangles may be linked.
bool opposite(const Stl_Triangle *t, int k, const Stl_Triangle *u, int j) {
  // Comparing one end is enough because callers pass edges that already lie on the same two
  // points. If t runs from A to B along k, u must start at B; a u starting at A has to be turned
  // over first.
  return u->vertex[kNext[j]] == t->vertex[kPrev[k]];
}

void link_both(const Stl_Triedge &a, const Stl_Triedge &b) {
  a.linkWith(b);
  b.linkWith(a);
}

// Turns u over about its edge j; its quad code keeps naming the same edge.
void turn_over(Stl_Maillage &mesh, Stl_Triangle *u, int j) {
  // Callers make sure that u has no links yet. Turning a linked triangle would leave it running
  // the same way as its neighbour along their shared edge.
  Stl_Triedge(u, j).flipOrientation(mesh);
  const int q = u->flags & kTriQuadMask;
  if (q >= 1 && q <= 3) {
    int e = q - 1;
    // The turn swaps the two edges other than j. With j = 0, code 2 (edge 1) becomes 3 and code 3
    // becomes 2, while code 1 names edge 0 itself and stays.
    if (e == kNext[j])
      e = kPrev[j];
    else if (e == kPrev[j])
      e = kNext[j];
    u->flags = (u->flags & ~kTriQuadMask) | (e + 1);
  }
}

Stl_Triedge fan_entry(const Stl_Triedge &te, int index, Stl_Triedge *fan, int capacity) {
  for (int i = 0; i < capacity; ++i) fan[i] = Stl_Triedge(nullptr, -1);
  const int n = te.collectFanAll(fan, capacity);
  return index < n ? fan[index] : Stl_Triedge(nullptr, -1);
}

}  // namespace

// Grows one domain breadth first from a seed, or, with a null seed, walks the existing list again
// to try its open edges under looser settings. Returns the number of triangles listed so far;
// leftOpen receives the edges this walk could not link, true borders included.
std::uint32_t Stl_Domain::linkFlood(Stl_Triangle *seedTriangle, int fillNumber, int allowFlip,
                                    int sameDomainOnly, int manifoldOnly, std::uint32_t *leftOpen) {
  Stl_Maillage &mesh = *owner;
  if (seedTriangle) {
    cln_pool_reset(&triangles);
    push(triangles, seedTriangle);
    seedTriangle->zoneWord = static_cast<std::uintptr_t>(fillNumber);
    seedTriangle->flags |= kTriVisited;
    triangleCount = 1;
    number = fillNumber;
  }
  int seedDomain = 0;
  if (seedTriangle) {
    seedDomain = seedTriangle->domain();
  } else {
    cln_pool_iter first;
    cln_pool_iter_init(&first, &triangles);
    if (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&first)); entry && *entry)
      seedDomain = (*entry)->domain();
  }
  // The visited flag keeps a triangle from being listed twice; one already visited gets just the
  // link and the number.
  const auto accept = [&](Stl_Triangle *t, int k, Stl_Triangle *u, int j) {
    if (!(u->flags & kTriVisited)) {
      push(triangles, u);
      u->flags |= kTriVisited;
      ++triangleCount;
    }
    link_both(Stl_Triedge(t, k), Stl_Triedge(u, j));
    u->zoneWord = static_cast<std::uintptr_t>(fillNumber);
  };
  Stl_Triedge fan[100];
  std::uint32_t open = 0;
  // The walk also reaches entries that accept appends on the way, which is what makes the fill
  // spread. It ends when the last listed triangle adds nothing.
  cln_pool_first(&triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_next(&triangles))) {
    Stl_Triangle *t = *entry;
    if (!t) continue;
    for (int k = 0; k < 3; ++k) {
      if (t->neighbour[k]) continue;
      // Links are only ever added here, so an edge linked when its triangle
      // is reached stays linked; only the edges left open can change later.
      ++open;
      const Stl_Triedge te(t, k);
      Stl_Triedge other;
      const int m = te.fanCountWithFirst(other);
      if (m == 2) {
        Stl_Triangle *u = other.triangle;
        const int j = other.edge;
        if (!u || (sameDomainOnly && u->domain() != seedDomain) || u->neighbour[j]) continue;
        const double c = te.dihedralCos(other);
        // A cosine near -1 means that the two triangles fold back on each other. With foldCos at
        // 0, any negative cosine is refused; at 0.9, -0.5 passes and -0.95 does not.
        if (c < -mesh.foldCos) continue;
        if (!opposite(t, k, u, j)) {
          if (!allowFlip || c < -0.8) continue;
          // A triangle that already has links cannot be turned without breaking them, so the
          // disagreement is counted and the edge stays open.
          if (has_link(u)) {
            ++conflictCount;
            continue;
          }
          turn_over(mesh, u, j);
          ++flippedCount;
        }
        accept(t, k, u, j);
        if (t->neighbour[k]) --open;
        continue;
      }
      if (manifoldOnly) continue;
      for (int i = 0; i < 100; ++i) fan[i] = Stl_Triedge(nullptr, -1);
      const int n = te.collectFanAll(fan, 100);
      if (n <= 1) continue;
      // On a crowded edge a link is made only if the fan consists of copies of t and copies of one
      // other triangle, told apart by the point facing the edge. Two different facing points
      // besides t's own make the choice ambiguous, and the edge is left open.
      int duplicates = 0;
      Stl_Triangle *candidate = nullptr;
      int candidateEdge = -1;
      const Stl_Point *partner = nullptr;
      bool skip = false;
      for (int i = 1; i < n && !skip; ++i) {
        Stl_Triangle *u = fan[i].triangle;
        const int j = fan[i].edge;
        const Stl_Point *o = u->vertex[j];
        if (o == t->vertex[k]) {
          ++duplicates;
          continue;
        }
        if (sameDomainOnly && u->domain() != seedDomain) continue;
        if (partner && partner != o) {
          skip = true;
          break;
        }
        partner = o;
        if (u->neighbour[j]) continue;
        // Among unlinked copies the first is held, then replaced by one that runs the right way if
        // the held one does not, or if the new one shares t's domain.
        if (!has_link(u)) {
          if (!candidate) {
            candidate = u, candidateEdge = j;
          } else if (!has_link(candidate) && opposite(t, k, u, j)) {
            const bool candidateOpposite = opposite(t, k, candidate, candidateEdge);
            if (!candidateOpposite || u->domain() == t->domain()) candidate = u, candidateEdge = j;
          }
          continue;
        }
        if (!opposite(t, k, u, j)) {
          ++conflictCount;
          skip = true;
          break;
        }
        // A copy that is already linked and runs the right way beats any unlinked one, since it
        // needs no turning; later unlinked copies cannot displace it.
        candidate = u, candidateEdge = j;
      }
      // The copies must balance. With n = 4, t needs exactly one duplicate (4 / 2 - 1), leaving
      // two for the partner; with n = 3 it must have none.
      if (skip || !candidate || duplicates != n / 2 - 1) continue;
      if (!opposite(t, k, candidate, candidateEdge)) {
        if (has_link(candidate)) {
          ++conflictCount;
          continue;
        }
        turn_over(mesh, candidate, candidateEdge);
        ++flippedCount;
      }
      accept(t, k, candidate, candidateEdge);
      if (t->neighbour[k]) --open;
    }
  }
  if (leftOpen) *leftOpen = open;
  return triangleCount;
}

// Builds domains in two passes and returns how many were kept. The first pass drops small fills so
// that their triangles do not settle into fragments early; the second keeps whatever size it gets.
int Stl_Maillage::linkDomains(int allowFlip, int sameDomainOnly, int manifoldOnly) {
  clearDomains();
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1] && t->vertex[2] && reinterpret_cast<std::uintptr_t>(t->vertex[2]) != kAllOnes)
      t->flags &= ~kTriVisited;
  int kept = 0, made = 0;
  for (int pass = 0; pass < 2; ++pass) {
    forEachNumberedTriangle([&](Stl_Triangle *t) {
      if (!t->real() || (t->flags & kTriVisited)) return;
      Stl_Domain *d = newDomain(0, 0);
      // Three fills share one domain: the first without turning and with foldCos at 0, the second
      // with turning if allowed, the third with the mesh's own foldCos. Sure links thus come
      // before doubtful ones. Every way out must restore foldCos, the raise included.
      const double saved = foldCos;
      foldCos = 0;
      if (++made > kMaxDomainRecords) {
        foldCos = saved;
        printInfo("3j  nb_Domains", &kept);
        cln_raise("early ended process : too complex model OVLOAD_DOMMAX");
      }
      ++kept;
      std::uint32_t open = 0;
      const std::uint32_t size = d->linkFlood(t, kept, 0, sameDomainOnly, manifoldOnly, &open);
      // The size is that of the first, strictest fill. In pass 0 a fill of 4 triangles is
      // dissolved and one of 5 is kept; in pass 1 even a single triangle stays.
      if (size > 4 || pass == 1) {
        // The two fills after one that left no edge open would read every
        // triangle of the list and change nothing.
        if (open != 0) d->linkFlood(nullptr, kept, allowFlip, sameDomainOnly, manifoldOnly, &open);
        foldCos = saved;
        if (open != 0) d->linkFlood(nullptr, kept, allowFlip, sameDomainOnly, manifoldOnly);
        return;
      }
      d->dissolve();
      cln_pool_release(&domains, d);
      // Gives the number back so that kept domains stay numbered without gaps; linkDomainsAll uses
      // these numbers as indices into the domains pool.
      --kept;
      foldCos = saved;
    });
    printInfo("4j  nb_Domains", &pass, &kept);
  }
  return kept;
}

// The list is a snapshot: later steps link some of these edges without removing entries, so its
// readers test each neighbour again.
void Stl_Maillage::collectBorderTriangles() {
  if (selection.initialised())
    cln_pool_reset(&selection);
  else
    cln_pool_init(&selection, 8, 1000);
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (t->real() && (!t->neighbour[0] || !t->neighbour[1] || !t->neighbour[2])) push(selection, t);
  });
}

int Stl_Maillage::linkDomainsManifold(int allowFlip, int sameDomainOnly) {
  clearDomains();
  linkDomains(allowFlip, sameDomainOnly, 1);
  collectBorderTriangles();
  return buildDomainsByLinks();
}

// Links an open edge to the one open, opposite triangle of the same zone, if there is exactly one.
// Each link removes a candidate, so an edge that had two may have one on a later call. The zone
// numbers must be current, hence the rebuilds between calls.
int Stl_Maillage::relinkBorderEdges(double minCos) {
  int accepted = 0;
  Stl_Triedge fan[100];
  cln_pool_iter it;
  cln_pool_iter_init(&it, &selection);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t) continue;
    const auto zone = static_cast<std::uint32_t>(t->zoneWord);
    for (int k = 0; k < 3; ++k) {
      if (t->neighbour[k]) continue;
      const Stl_Triedge te(t, k);
      const int m = te.fanCountAll();
      if (m >= 100 || m <= 1) continue;
      const int n = te.collectFanAll(fan, 100);
      Stl_Triedge only(nullptr, -1);
      int candidates = 0;
      for (int i = 1; i < n; ++i) {
        const Stl_Triangle *u = fan[i].triangle;
        const int j = fan[i].edge;
        if (u->neighbour[j] || !opposite(t, k, u, j) || static_cast<std::uint32_t>(u->zoneWord) != zone)
          continue;
        ++candidates;
        only = fan[i];
      }
      if (candidates != 1 || !(te.dihedralCos(only) > minCos)) continue;
      ++accepted;
      link_both(only, te);
    }
  }
  return accepted;
}

// Handles edges where four open triangles meet, two running each way. It finds a pair folded back
// to back and links each of the other two to the member of that pair which runs opposite to it.
int Stl_Maillage::pairFourSheetEdges() {
  int pairings = 0;
  Stl_Triedge fan[100];
  cln_pool_iter it;
  cln_pool_iter_init(&it, &selection);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t) continue;
    for (int k = 0; k < 3; ++k) {
      if (t->neighbour[k]) continue;
      const Stl_Triedge te(t, k);
      if (te.fanCountAll() != 4) continue;
      if (te.collectFanAll(fan, 100) != 4) continue;
      int opposites = 0;
      bool unlinked = true;
      for (int i = 1; i < 4; ++i) {
        unlinked = unlinked && !fan[i].triangle->neighbour[fan[i].edge];
        if (opposite(t, k, fan[i].triangle, fan[i].edge)) ++opposites;
      }
      if (!unlinked || opposites != 2) continue;
      double smallest = 1;
      int p = -1, q = -1;
      bool found = false;
      for (int i = 0; i < 4 && !found; ++i) {
        for (int j = i + 1; j < 4; ++j) {
          if (fan[i].triangle->neighbour[fan[i].edge] || fan[j].triangle->neighbour[fan[j].edge]) continue;
          const double c = fan[i].dihedralCos(fan[j]);
          if (c < smallest) smallest = c, p = i, q = j;
        }
        found = smallest < -0.99;
      }
      if (!found) continue;
      const Stl_Triedge P = fan[p], Q = fan[q];
      for (int r = 0; r < 4; ++r) {
        if (r == p || r == q) continue;
        const Stl_Triedge R = fan[r];
        // Say P runs A to B and Q runs B to A. The remaining triangle starting at B is linked to
        // P, the one starting at A to Q. If P and Q run the same way, neither test holds and
        // nothing is linked.
        if (R.origin() == P.end() && R.origin() == Q.origin()) {
          link_both(R, P);
          ++pairings;
        } else if (R.origin() == Q.end() && R.origin() == P.origin()) {
          link_both(Q, R);
          ++pairings;
        }
      }
    }
  }
  return pairings;
}

int Stl_Maillage::linkDomainsAll(int allowFlip, int sameDomainOnly) {
  clearDomains();
  int count = linkDomains(allowFlip, sameDomainOnly, 0);
  collectBorderTriangles();
  if (selection.liveCount > 0) {
    const int a = relinkBorderEdges(-0.9);
    const int b = pairFourSheetEdges();
    if (a + b > 0) count = buildDomainsByLinks();
    // Runs after the rebuild because domains merged by the first links now share a number, which
    // gives relinkBorderEdges pairs it had to refuse before.
    if (relinkBorderEdges(-0.99) > 0) count = buildDomainsByLinks();
    const int r = relinkBorderEdges(-0.99);
    int joins = 0;
    Stl_Triedge fan[10];
    const long records = static_cast<long>(domains.highWater);
    // Turns a zone number into its domain record, or null when the number is outside the pool.
    const auto record = [&](const Stl_Triangle *t) -> Stl_Domain * {
      const long at = static_cast<std::uint32_t>(t->zoneWord);
      return at >= 1 && at <= records ? static_cast<Stl_Domain *>(cln_pool_item(&domains, at)) : nullptr;
    };
    cln_pool_iter it;
    cln_pool_iter_init(&it, &selection);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
      Stl_Triangle *t = *entry;
      if (!t) continue;
      for (int k = 0; k < 3; ++k) {
        const Stl_Triedge te(t, k);
        if (t->neighbour[k] || te.fanCountAll() != 2) continue;
        const Stl_Triedge other = fan_entry(te, 1, fan, 10);
        Stl_Triangle *u = other.triangle;
        if (!u || u->neighbour[other.edge] || !opposite(t, k, u, other.edge)) continue;
        Stl_Domain *dt = record(t), *du = record(u);
        if (!dt || !du) continue;
        // No join across a fold, whatever the size of the domains.
        if (te.dihedralCos(other) < -foldCos) continue;
        // Two different domains are joined only if one has at most 4 triangles: 4 and 300 are
        // linked, 5 and 300 stay apart. Sizes are not updated during this loop.
        if (dt->triangleCount <= 4 || dt == du || du->triangleCount <= 4) {
          link_both(te, other);
          ++joins;
        }
      }
    }
    if (joins + r > 0) {
      count = buildDomainsByLinks();
      relinkBorderEdges(0.99);
    }
  }
  count = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
    if (!d->triangles.initialised()) continue;
    ++count;
    cln_pool_iter list;
    cln_pool_iter_init(&list, &d->triangles);
    // From here zoneWord holds the domain's address instead of its number, so this must follow
    // every step that compares numbers or looks records up by them.
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&list)))
      if (*entry && (*entry)->real()) (*entry)->zoneWord = reinterpret_cast<std::uintptr_t>(d);
    d->computeBox();
  }
  return count;
}
