// Removal of triangles, of duplicated domains and of stray one-triangle
// domains; the quad-pair check and the removal of degenerate and flat
// triangles.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"
#include "quorvane/alloc.h"

namespace {

// Set by deleteDuplicatedDomains on the domain that stays when its copy is emptied. The same
// method clears the bit on every domain before it starts, so the bit tells of the last run only.
constexpr std::uint32_t kDomainKept = 0x10;

// Looser than valid(): vertex[0] isn't looked at, so a triangle whose first vertex is null still
// counts as in use. deleteTriangle relies on this to find such neighbours and release them too.
bool slot_in_use(const Stl_Triangle *t) {
  return t && t->vertex[1] && t->vertex[2] && reinterpret_cast<std::uintptr_t>(t->vertex[2]) != kAllOnes;
}

// Valid here: three vertices set, none a marker.
bool valid(const Stl_Triangle *t) { return t && t->real(); }

qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// The mark is written while the slot still belongs to the caller, since the pool may hand it out
// again afterwards. Vertices and neighbour links aren't touched here, so callers must deal with
// them first.
void release(cln_pool &pool, Stl_Triangle *t) {
  t->markReleased();
  cln_pool_release(&pool, t);
}

void free_edge_record(std::uintptr_t word) {
  // Words up to 20 aren't taken as addresses and are left alone. In larger words the lowest bit is
  // a tag and is masked off before the record is read.
  if (word <= 20) return;
  auto *r = reinterpret_cast<Stl_EdgeRecord *>(word & ~std::uintptr_t(1));
  // A record already marked is left as it is, so two triangles holding the same word may both pass
  // it here. The record is only emptied and marked; its memory isn't given back.
  if (r->status == static_cast<std::int32_t>(kFreedMark)) return;
  r->chain[0] = r->chain[1] = r->side[0] = r->side[1] = 0;
  r->status = static_cast<std::int32_t>(kFreedMark);
}

void sub_step_count(Stl_Maillage &mesh, int count) {
  // Only every tenth removal is announced: counts 10 and 20 send a sub-step, 11 to 19 send
  // nothing.
  if (count % 10 != 0) return;
  char text[16];
  std::snprintf(text, sizeof text, "%d", count);
  mesh.subStep(6, text);
}

// The edges a domain's real triangles use once, each with whether it runs
// from its lower point to its higher; sorted.
using RimEdge = std::tuple<const Stl_Point *, const Stl_Point *, bool>;
std::vector<RimEdge> rim_of(Stl_Domain *d) {
  std::vector<RimEdge> edges;
  if (!d->triangles.initialised()) return edges;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &d->triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    if (!valid(*entry)) continue;
    for (int k = 0; k < 3; ++k) {
      const Stl_Point *a = (*entry)->vertex[k], *b = (*entry)->vertex[(k + 1) % 3];
      // Ordering the two points makes an edge compare equal from either triangle; the flag keeps
      // the direction that the ordering loses. The order is by address, so rims of two domains
      // match only if both use the same point objects.
      edges.emplace_back(std::min(a, b), std::max(a, b), a < b);
    }
  }
  std::sort(edges.begin(), edges.end());
  std::vector<RimEdge> rim;
  // Equal point pairs now stand next to each other, and only a run of length one is rim. For
  // triangles A,B,C and A,C,D the pair A,C occurs twice and drops out, which leaves AB, BC, CD and
  // AD.
  for (std::size_t i = 0; i < edges.size();) {
    std::size_t j = i + 1;
    while (j < edges.size() && std::get<0>(edges[j]) == std::get<0>(edges[i]) &&
           std::get<1>(edges[j]) == std::get<1>(edges[i]))
      ++j;
    if (j == i + 1) rim.push_back(edges[i]);
    i = j;
  }
  return rim;
}

// Two copies of an open face that share their rim and run it opposite ways:
// the face written once from each side.
bool written_from_both_sides(Stl_Domain *kept, Stl_Domain *other) {
  const std::vector<RimEdge> a = rim_of(kept), b = rim_of(other);
  // A closed surface has no rim, so it is answered with false here, whatever its orientation.
  // Otherwise both lists are sorted and hold a point pair once, so entries at the same index can
  // be compared directly.
  if (a.empty() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::get<0>(a[i]) != std::get<0>(b[i]) || std::get<1>(a[i]) != std::get<1>(b[i]) ||
        std::get<2>(a[i]) == std::get<2>(b[i]))
      return false;
  return true;
}

}  // namespace

// Takes a triangle out of the mesh: off its vertices, its edge records emptied, links cut on both
// sides, then the slot released. A neighbour that has lost its first vertex goes with it. Slots
// not in use are ignored, so a repeated call on a slot that reads as unused does nothing.
void Stl_Maillage::deleteTriangle(Stl_Triangle *t) {
  if (!slot_in_use(t)) return;
  detachTriangleFromVertices(t);
  for (int k = 0; k < 3; ++k) {
    free_edge_record(t->edgeWord[k]);
    const std::uintptr_t link = t->neighbour[k];
    Stl_Triangle *g = cln_link_triangle(link);
    t->neighbour[k] = 0;
    if (!g) continue;
    // A real neighbour must not keep a link to the slot, which the pool hands out again.
    if (g->neighbour[cln_link_edge(link)] == cln_make_link(t, k)) g->neighbour[cln_link_edge(link)] = 0;
    // A neighbour with vertices 1 and 2 but no vertex 0 isn't a real triangle, so it is released
    // here as well. It is unlinked first, because its other neighbours may still point at it.
    if (slot_in_use(g) && !g->vertex[0]) {
      detachTriangleFromVertices(g);
      cln_tri_unlink_neighbours(Stl_Triedge(g, 0));
      release(triangles, g);
    }
  }
  release(triangles, t);
}

// Empties the domain and also deletes its triangles from the owning mesh, not just from this list.
void Stl_Domain::deleteTriangles() {
  if (owner) owner->debugCheckpoint();
  if (triangles.initialised()) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it)))
      if (slot_in_use(*entry)) owner->deleteTriangle(*entry);
    // The entries are dropped after the loop because the iterator walks this same pool. The zero
    // count then makes deleteDuplicatedDomains pass over the domain and ends the edge loop in
    // deleteOvniDomaines.
    cln_pool_reset(&triangles);
  }
  triangleCount = 0;
}

// Looks for pairs of domains where one reports the other as its copy and both have equally many
// real triangles. With fix the partner is emptied and the reporting domain stays; without it pairs
// are only counted, and two domains that name each other count once from each side. If halves is
// given, it receives the points of kept domains whose partner was the same open face seen from the
// other side.
int Stl_Maillage::deleteDuplicatedDomains(bool fix, std::vector<Stl_FoldedHalf> *halves) {
  cln_pool_iter it;
  cln_pool_iter_init(&it, &domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
    // Counts are renewed for all domains before any comparison, since the partner test below
    // depends on both being current.
    d->flags &= ~kDomainKept;
    d->triangleCount = static_cast<std::uint32_t>(d->countRealTriangles());
  }
  // A record's first real triangle, which the partner is known by.
  const auto first_of = [](Stl_Domain *p) -> const Stl_Triangle * {
    if (!p->triangles.initialised()) return nullptr;
    cln_pool_iter list;
    cln_pool_iter_init(&list, &p->triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&list)))
      if (valid(*entry)) return *entry;
    return nullptr;
  };
  // The records by the domain number of their first real triangle, each
  // number's in pool order: the partner search reads one number's only. A
  // record's first triangle changes only when its own triangles go (the
  // lists share no triangle), and then it has none.
  std::vector<std::pair<int, Stl_Domain *>> byNumber;
  cln_pool_iter_init(&it, &domains);
  while (auto *p = static_cast<Stl_Domain *>(cln_pool_iter_next(&it)))
    if (const Stl_Triangle *first = first_of(p)) byNumber.emplace_back(first->domain(), p);
  std::stable_sort(byNumber.begin(), byNumber.end(),
                   [](const auto &x, const auto &y) { return x.first < y.first; });
  int count = 0;
  cln_pool_iter outer;
  cln_pool_iter_init(&outer, &domains);
  while (auto *q = static_cast<Stl_Domain *>(cln_pool_iter_next(&outer))) {
    if (q->triangleCount == 0) continue;
    const int copyNumber = q->duplicateDomain();
    if (copyNumber == 0) continue;
    Stl_Domain *partner = nullptr;
    // Jumps to the first record with the wanted number. With numbers 2, 5, 5, 9 and copyNumber 5
    // the loop starts at the second record, tries both fives and stops at 9. The stable sort makes
    // the earlier one in the pool win.
    auto match = std::lower_bound(byNumber.begin(), byNumber.end(), copyNumber,
                               [](const auto &x, int number) { return x.first < number; });
    for (; match != byNumber.end() && match->first == copyNumber && !partner; ++match) {
      Stl_Domain *p = match->second;
      // Read again rather than taken from byNumber: a partner emptied earlier in this loop is
      // still listed there, but now has no first triangle.
      const Stl_Triangle *first = first_of(p);
      if (first && p != q && first->domain() == copyNumber && p->triangleCount == q->triangleCount) partner = p;
    }
    if (!partner) continue;
    ++count;
    if (fix) {
      // This must come before the partner is emptied, because its rim is read from its triangles.
      // The corners are stored as coordinates beside the pointers, so they keep the positions of
      // this moment even if the points move later.
      if (halves && written_from_both_sides(q, partner)) {
        Stl_FoldedHalf half;
        cln_pool_iter list;
        cln_pool_iter_init(&list, &q->triangles);
        while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&list)))
          if (valid(*entry))
            for (const Stl_Point *p : (*entry)->vertex) {
              half.points.push_back(p);
              half.corners.push_back({p->x, p->y, p->z});
            }
        halves->push_back(std::move(half));
      }
      partner->deleteTriangles();
      q->flags |= kDomainKept;
      sub_step_count(*this, count);
    }
  }
  return count;
}

// Removes a domain of a single triangle when that triangle folds back sharply on another one in
// the fan around one of its edges. It trusts triangleCount as it stands and doesn't recount.
// Without fix nothing is deleted and the result is 0.
int Stl_Maillage::deleteOvniDomaines(bool fix, double cosLimit) {
  int count = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
    if (d->triangleCount != 1 || !d->triangles.initialised()) continue;
    auto *entry = static_cast<Stl_Triangle **>(cln_pool_item(&d->triangles, 1));
    if (!entry || !*entry) continue;
    Stl_Triangle *t = *entry;
    // Once the domain is deleted its count is 0, which ends this loop before the released triangle
    // is looked at again.
    for (int e = 0; e < 3 && d->triangleCount == 1; ++e) {
      if (!valid(t)) break;
      int m = Stl_Triedge(t, e).fanCountAll();
      // Edges with a fan count of 2 or less are passed over; only a fan of three or more is
      // examined.
      if (m <= 2) continue;
      if (m > 98) {
        warning("multi", "deleteOvniDomaines");
        m = 98;
      }
      // Both branches leave five entries beyond m: 10 gives 15, and the upper limit 98 gives 103.
      const int capacity = m > 97 ? 103 : m + 5;
      auto *fan = static_cast<Stl_Triedge *>(quorvane_malloc(sizeof(Stl_Triedge) * static_cast<std::size_t>(capacity)));
      if (!fan) cln_raise(kClnNoMemory);
      const int got = Stl_Triedge(t, e).collectFanAll(fan, capacity);
      // Starts at 1 to leave out the first entry of the fan, and stops at the number collected,
      // since entries beyond it were never filled.
      for (int i = 1; i < std::min(m, got); ++i) {
        const Stl_Triedge u = fan[i];
        if (!u.triangle) {
          warning("2Tnull", "Tnull deleteOvniDomaines");
          continue;
        }
        if (!valid(u.triangle)) continue;
        const double c = Stl_Triedge(t, e).dihedralCos(u);
        // With cosLimit 0.9 a cosine of -0.95 deletes the domain and -0.5 doesn't. The break
        // leaves only the inner loop, so the fan buffer is still freed below.
        if (fix && c < -cosLimit) {
          d->deleteTriangles();
          ++count;
          sub_step_count(*this, count);
          break;
        }
      }
      quorvane_free(fan);
    }
  }
  return count;
}

// Checks the pairing of triangles into quads. A quad value of 1 to 3 says that the partner lies
// across edge value-1, and the partner itself must carry 4. The first pass marks the fours as
// unclaimed, the second lets claimants take them and reports mismatches, the third picks up fours
// still marked. With fix the quad bits of a faulty triangle are cleared. The visited flag is used
// as scratch, so earlier marks on real triangles are lost.
int Stl_Maillage::checkQuads(bool fix) {
  int count = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!valid(t)) continue;
    if ((t->flags & kTriQuadMask) == 4) t->flags |= kTriVisited;
    else t->flags &= ~kTriVisited;
  }
  cln_pool_iter_init(&it, &triangles);
  while (auto *r = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!valid(r)) continue;
    const int c = r->flags & kTriQuadMask;
    if (c == 0) continue;
    const char *message = nullptr;
    Stl_Triangle *partner = nullptr;
    if (c == 4) {
      bool claimed = false;
      for (const std::uintptr_t link : r->neighbour) {
        const Stl_Triangle *u = cln_link_triangle(link);
        // The link gives the edge on the neighbour's side. A neighbour reached through its edge 1
        // claims this triangle only if its own value is 2.
        if (u && (u->flags & kTriQuadMask) == cln_link_edge(link) + 1) claimed = true;
      }
      if (!claimed) message = "Quad T4 !=4";
    } else if (c <= 3) {
      Stl_Triangle *u = cln_link_triangle(r->neighbour[c - 1]);
      if (!u || !valid(u)) {
        message = "Quad T4 Invalid";
      } else if ((u->flags & kTriQuadMask) == 4) {
        // The first claimant clears the mark. A second one pointing at the same four finds it
        // cleared and is reported as a clash, so pool order decides which of them keeps the pair.
        if (u->flags & kTriVisited) u->flags &= ~kTriVisited;
        else message = "Quad T4 already in use", partner = u;
      } else {
        message = "Quad T4 !=4", partner = u;
      }
    } else {
      message = "Quad T4 !=4";
    }
    if (!message) continue;
    if (fix) {
      debugCheckpoint();
      r->flags &= ~kTriQuadMask;
    }
    warningAt("3quad", message, r, partner);
    ++count;
  }
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    // The mark is still set, so no triangle took this four in the second pass. It is counted
    // without a warning line.
    if (!valid(t) || (t->flags & kTriQuadMask) != 4 || !(t->flags & kTriVisited)) continue;
    if (fix) {
      debugCheckpoint();
      t->flags &= ~kTriQuadMask;
    }
    t->flags &= ~kTriVisited;
    ++count;
  }
  return count;
}

// Removes triangles with two equal vertices and hands their edge tags on to what remains. Edge k
// lies opposite vertex k, so d names the edge of zero length and a and b the two edges that
// coincide.
int Stl_Maillage::removeDegenerateTriangles() {
  int count = 0;
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!slot_in_use(t) || !t->vertex[0]) return;
    int d;
    if (t->vertex[1] == t->vertex[2]) d = 0;
    else if (t->vertex[2] == t->vertex[0]) d = 1;
    else if (t->vertex[1] == t->vertex[0]) d = 2;
    else return;
    const int a = kNext[d], b = kPrev[d];
    // For vertices P,Q,Q d is 0, and edges 1 and 2 both join P and Q. Their tags are merged,
    // written to both and spread from edge a before the release, as the tags would otherwise go
    // with the triangle.
    const int tag = compositeTag(1, 2, t->edgeTag[a], 2, t->edgeTag[b]);
    t->edgeTag[a] = t->edgeTag[b] = tag;
    Stl_Triedge(t, a).propagateEdgeProperties();
    detachTriangleFromVertices(t);
    detachTriangleFromVertices(t);
    release(triangles, t);
    ++count;
  });
  return count;
}

// Removes triangles with repeated vertices and those whose smallest height is below the limit.
// Repeated vertices are tested first, so the height is measured only on triangles with three
// different points.
int Stl_Maillage::removeFlatTriangles(double height) {
  int count = 0;
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!valid(t)) return;
    bool remove = t->vertex[0] == t->vertex[1] || t->vertex[1] == t->vertex[2] || t->vertex[2] == t->vertex[0];
    if (!remove) {
      double len[3];
      for (int k = 0; k < 3; ++k) len[k] = qv::norm(at(t->vertex[kPrev[k]]) - at(t->vertex[kNext[k]]));
      // The height over the longest edge is the smallest of the three. Sides 3, 4, 5 give 2.4 over
      // the 5, so a limit of 2.5 removes the triangle and 2.4 doesn't. On equal lengths the lower
      // index is chosen.
      const int k = len[2] > len[0] && len[2] > len[1] ? 2 : len[1] > len[0] ? 1 : 0;
      remove = Stl_Triedge(t, k).distanceToPoint(*t->vertex[k]) < height;
    }
    if (!remove) return;
    detachTriangleFromVertices(t);
    detachTriangleFromVertices(t);
    cln_tri_unlink_neighbours(Stl_Triedge(t, 0));
    release(triangles, t);
    ++count;
  });
  return count;
}

// Needs three point pointers in p. The slot is reset to defaults before it is filled, so nothing
// of a former triangle remains. No neighbour is linked here and no point is told about the
// triangle.
Stl_Triangle *Stl_Maillage::newTriangle(Stl_Point *const *p) {
  auto *t = cln_pool_new<Stl_Triangle>(&triangles);
  *t = Stl_Triangle{};
  cln_note_topology_edit();
  for (int k = 0; k < 3; ++k) t->vertex[k] = p[k];
  const long position = cln_pool_index_of(&triangles, t);
  t->number = static_cast<std::int32_t>(position > 0 ? position : -1);
  return t;
}

// Sets the lowest bit in the part flags for the domains met while turning around both ends of edge
// k. A turn ends back at t or at an open edge. It reads the links as they are, so the scans below
// call it before they collapse or swap anything.
void Stl_Maillage::markDomainsAroundEdge(Stl_Triangle *t, int k) {
  cln_debug_hook();
  if (!t || !partArrays || !partArrays->flags) return;
  const auto mark = [&](const Stl_Triangle *u) {
    if (!valid(u)) return;
    const int d = cln_tri_domain(u);
    // Domain numbers start at 1 while the flags start at 0: domain 3 sets flags[2], and domain 0
    // is left out by the test.
    if (d - 1 >= 0 && d - 1 < partArrays->count) partArrays->flags[d - 1] |= 1;
  };
  // Around the start point, then the end point; each turn bounded.
  for (int first : {kPrev[k], k}) {
    Stl_Triedge x = Stl_Triedge::fromLink(t->neighbour[first]);
    for (int steps = 0; x.triangle && x.triangle != t; ++steps) {
      // Links that form a ring without t would keep the turn going forever, so it is given up
      // after 10000 steps.
      if (steps >= 10000) {
        warning("2loop", "markDomainsAroundEdge");
        break;
      }
      mark(x.triangle);
      x = Stl_Triedge::fromLink(x.triangle->neighbour[kPrev[x.edge]]);
    }
  }
}

// Removes the triangle and its neighbour across edge kNext[k], then joins the outer neighbours
// over the gap. Returns 0 only if the slot isn't in use.
int Stl_Maillage::removeDegenerateEdge(const Stl_Triedge &te) {
  Stl_Triangle *t = te.triangle;
  if (!slot_in_use(t)) return 0;
  const int k = te.edge;
  Stl_Triangle *across = cln_link_triangle(t->neighbour[kNext[k]]);
  // The outer links are saved before anything is dropped, because drop() unlinks the neighbours
  // and they couldn't be found afterwards.
  const std::uintptr_t outer1 = t->neighbour[k], outer2 = t->neighbour[kPrev[k]];
  std::uintptr_t outer3 = 0, outer4 = 0;
  const auto drop = [&](Stl_Triangle *u) {
    detachTriangleFromVertices(u);
    detachTriangleFromVertices(u);
    cln_tri_unlink_neighbours(Stl_Triedge(u, 0));
    release(triangles, u);
  };
  if (across && across->real() && across != t) {
    const int j = cln_link_edge(t->neighbour[kNext[k]]);
    outer3 = across->neighbour[kNext[j]], outer4 = across->neighbour[kPrev[j]];
    drop(across);
  }
  drop(t);
  // The two outer neighbours that join the same two points are linked.
  std::uintptr_t candidates[4] = {outer1, outer2, outer3, outer4};
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const Stl_Triedge a = Stl_Triedge::fromLink(candidates[i]), b = Stl_Triedge::fromLink(candidates[j]);
      if (!valid(a.triangle) || !valid(b.triangle) || a.triangle == b.triangle) continue;
      // Only edges that are still open are joined. Once a pair is linked, both edges fail this
      // test for later candidates, so an existing link isn't overwritten.
      if (a.triangle->neighbour[a.edge] || b.triangle->neighbour[b.edge]) continue;
      // Both directions are accepted, so neighbours that run the shared edge the same way are
      // linked too.
      const bool same = (a.origin() == b.end() && a.end() == b.origin()) || (a.origin() == b.origin() && a.end() == b.end());
      if (same) {
        a.triangle->neighbour[a.edge] = b.tagged();
        b.triangle->neighbour[b.edge] = a.tagged();
      }
    }
  return 1;
}

// Recounts the triangles and takes the mean over all edges, over the longest and over the shortest
// edge per triangle. One triangle with sides 3, 4, 5 gives 4, 5 and 3. An empty mesh gives zeros
// instead of a division by zero.
void Stl_Maillage::computeEdgeLengthStats() {
  triangleCount = 0;
  double sum = 0, sumLongest = 0, sumShortest = 0;
  forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!t->vertex[0]) return;
    // This pass also changes the mesh: a triangle whose third vertex lies outside the point pool
    // loses vertices 1 and 2, so slot_in_use no longer accepts it.
    if (!points.inRange(t->vertex[2])) {
      cln_note_topology_edit();
      t->vertex[1] = t->vertex[2] = nullptr;
      return;
    }
    if (!cln_valid_slot(t->vertex[1])) return;
    const auto length = [](const Stl_Point *a, const Stl_Point *b) {
      const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
      return std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz));
    };
    const double l0 = length(t->vertex[2], t->vertex[1]), l1 = length(t->vertex[0], t->vertex[2]),
                 l2 = length(t->vertex[1], t->vertex[0]);
    sum += l0 + l1 + l2;
    sumLongest += std::max({l0, l1, l2});
    sumShortest += std::min({l0, l1, l2, 1e20});
    ++triangleCount;
  });
  if (triangleCount > 0) {
    meanEdge = sum / (3.0 * triangleCount);
    meanLongestEdge = sumLongest / triangleCount;
    meanShortestEdge = sumShortest / triangleCount;
  } else {
    meanEdge = meanLongestEdge = meanShortestEdge = 0;
  }
}

// Sums signed prisms between each triangle and the plane z = 0, and grows the box on the way. The
// sum is an enclosed volume only for a closed, evenly oriented surface. With no valid triangle the
// box stays inverted, its minimum at 1e30 and maximum at -1e30. The count is three per triangle,
// so shared points count repeatedly.
double cln_triangles_volume(Stl_Maillage *, cln_pool *list, cln_box_count *box) {
  box->xmin = box->ymin = box->zmin = 1e30;
  box->xmax = box->ymax = box->zmax = -1e30;
  box->count = 0;
  double volume = 0;
  if (!list || !list->initialised()) return 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    const Stl_Triangle *t = *entry;
    if (!valid(t)) continue;
    double x[3], y[3], z[3];
    for (int k = 0; k < 3; ++k) {
      x[k] = t->vertex[k]->x, y[k] = t->vertex[k]->y, z[k] = t->vertex[k]->z;
      box->xmin = std::min(box->xmin, x[k]), box->xmax = std::max(box->xmax, x[k]);
      box->ymin = std::min(box->ymin, y[k]), box->ymax = std::max(box->ymax, y[k]);
      box->zmin = std::min(box->zmin, z[k]), box->zmax = std::max(box->zmax, z[k]);
    }
    box->count += 3;
    // For (0,0,1), (1,0,1), (0,1,1) the bracket is 1 and the z sum is 3, giving 0.5: base one
    // half, height 1. The reverse vertex order gives -0.5.
    volume += ((x[2] - x[1]) * (y[0] - y[2]) - (y[2] - y[1]) * (x[0] - x[2])) * (z[0] + z[1] + z[2]) / 6.0;
  }
  return volume;
}

namespace {

// The defect list is a flat run of words. A record starts with a code and ends with 0: three words
// from scanSmallTriangles, four from the other two scans.
void push_old(Stl_Maillage &m, std::uintptr_t word) { *static_cast<std::uint64_t *>(cln_pool_alloc(&m.oldDefects)) = word; }

double length_of(const Stl_Point *a, const Stl_Point *b) { return qv::norm(at(a) - at(b)); }

}  // namespace

// Tries to collapse the shortest edge of triangles that have one below minEdge. Returns only the
// repairs made, so 0 without fix. Unlike the other two scans it appends to oldDefects without
// resetting it.
int Stl_Maillage::scanSmallTriangles(bool fix, double minEdge, double cosLimit) {
  int repaired = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!valid(t)) continue;
    const double l = std::min(length_of(t->vertex[2], t->vertex[1]), 1e10), m = length_of(t->vertex[0], t->vertex[2]),
                 o = length_of(t->vertex[1], t->vertex[0]);
    if (!(std::min({l, m, o}) < minEdge)) continue;
    // Picks the shortest edge. Lengths 2, 0.1 and 3 for edges 0, 1 and 2 give k = 1.
    const int k = o < l && o < m ? 2 : l > m ? 1 : 0;
    markDomainsAroundEdge(t, k);
    if (collapseEdge(t, k, fix ? 1 : 0, 0, cosLimit) && fix) {
      ++repaired;
      continue;
    }
    push_old(*this, 3);
    push_old(*this, reinterpret_cast<std::uintptr_t>(t));
    push_old(*this, 0);
  }
  return repaired;
}

// Judges triangles by their shape quality and by the height over edge 0. The result counts bad
// triangles whether they were swapped or only recorded. Records of earlier scans are dropped at
// the start.
int Stl_Maillage::scanBadShapes(bool fix, double ratio, double minHeight) {
  cln_pool_reset(&oldDefects);
  int found = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!valid(t)) continue;
    Stl_Triedge te(t, 0);
    // The ratio is turned into a lower bound on quality: 20 means that anything below 0.05 is bad.
    const bool bad = te.shapeQuality() < 1 / ratio || te.distanceToPoint(*t->vertex[0]) < minHeight;
    if (!bad) continue;
    ++found;
    int code = 2;
    if (te.isSwapUseful()) {
      if (fix) {
        markDomainsAroundEdge(t, 0);
        te.swapEdge(this);
        continue;
      }
      // 254 records a swap that would help but wasn't asked for; 2 records a bad triangle that a
      // swap wouldn't help.
      code = 254;
    }
    push_old(*this, static_cast<std::uintptr_t>(code));
    push_old(*this, te.tagged());
    push_old(*this, t->neighbour[0]);
    push_old(*this, 0);
  }
  return found;
}

int Stl_Maillage::scanFoldedPairs(bool fix, double cosLimit) {
  cln_pool_reset(&oldDefects);
  int found = 0;
  // Each pair once, from the triangle later in the pool.
  const cln_pool_positions place(triangles);
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *q = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    // Validity is tested again for each edge, because a swap in the body may have changed q and
    // its links.
    for (int e = 0; e < 3 && valid(q); ++e) {
      Stl_Triangle *r = cln_link_triangle(q->neighbour[e]);
      if (!valid(r) || !place.before(r, q)) continue;
      const auto normal = [](const Stl_Triangle *t) {
        return qv::cross(at(t->vertex[1]) - at(t->vertex[0]), at(t->vertex[2]) - at(t->vertex[0]));
      };
      const qv::vec3 nq = normal(q), nr = normal(r);
      // The normals must point nearly opposite ways: at cosLimit 0.9 a cosine of -1 is a fold and
      // -0.8 isn't. Multiplying by the lengths avoids a division, and a triangle without area
      // gives 0 on both sides and fails the strict test.
      if (!(qv::dot(nq, nr) < -qv::norm(nq) * qv::norm(nr) * cosLimit)) continue;
      ++found;
      Stl_Triedge te(q, e);
      Stl_Triedge across = Stl_Triedge::fromLink(q->neighbour[e]);
      // The swap is considered from the triangle of lower quality, although the record always
      // names both sides starting from q.
      Stl_Triedge worse = te.shapeQuality() <= across.shapeQuality() ? te : across;
      int code = 1;
      if (worse.isSwapUseful()) {
        if (fix) {
          markDomainsAroundEdge(worse.triangle, worse.edge);
          worse.swapEdge(this);
          continue;
        }
        code = 255;
      }
      push_old(*this, static_cast<std::uintptr_t>(code));
      push_old(*this, te.tagged());
      push_old(*this, q->neighbour[e]);
      push_old(*this, 0);
    }
  }
  return found;
}
