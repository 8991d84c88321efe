// Local collisions: triangles that touch through a shared non-manifold edge
// or vertex and collide, recorded for the collision processing; neighbours
// folded onto a further neighbour, recorded and unfolded by edge swaps; and
// the clusters of colliding triangles connected through their vertices.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/pending.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "quorvane/alloc.h"

namespace {

// Link and ball fields can hold marker values instead of addresses; whatever is at or above
// kFirstMarker must not be dereferenced.
bool reserved(const void *p) { return reinterpret_cast<std::uintptr_t>(p) >= kFirstMarker; }

// The order matters: null and marker values are ruled out before real() reads the triangle.
bool live(const Stl_Triangle *t) { return t && !reserved(t) && t->real(); }

void push_word(cln_pool *list, std::uint64_t word) { *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = word; }

cln_pool *mesh_list(Stl_Maillage &m, int k) { return cln_mesh_list(m, k); }

// The set of tested pairs the collision search shares; made here when it has not made it yet.
cln_id_pair_set *tested_pairs(Stl_Maillage &m) {
  cln_id_pair_set *&set = m.testedPairs[0];
  if (!set) {
    set = static_cast<cln_id_pair_set *>(quorvane_calloc(1, sizeof(cln_id_pair_set)));
    if (!set) cln_raise(kClnNoMemory);
    // Room is asked for the live triangles plus 1000, so an empty mesh still gets a positive size.
    cln_id_pair_set_init(set, static_cast<long>(m.triangles.liveCount) + 1000);
  }
  return set;
}

// True when the pair was tested already; records it otherwise.
bool seen_pair(cln_id_pair_set *set, const Stl_Triangle *u, const Stl_Triangle *v) {
  // The larger number goes first, so (5, 9) and (9, 5) give the same key. This relies on triangles
  // having distinct, current numbers.
  const auto a = static_cast<std::uint32_t>(u->number), b = static_cast<std::uint32_t>(v->number);
  return cln_id_pair_set_insert(set, a > b ? a : b, a > b ? b : a) != 0;
}

// Translates a localPairTest code into the kind word stored in a record: 2 becomes 7, 1 becomes 8,
// and 4 stays 4 but only in the vertex phase. Zero means the pair is not recorded.
int kind_of(int code, bool pointPhase) {
  if (code == 2) return 7;
  if (code == 1) return 8;
  if (code == 4 && pointPhase) return 4;
  return 0;
}

}  // namespace

// Tests the pairs of live triangles round one vertex and appends those that collide to mesh list
// 0. It scales both limits itself, so callers pass the unscaled ones: a cosine of 0.5 becomes
// 0.95, nine tenths of the way to 1, and the distance shrinks to a hundredth.
int Stl_Maillage::pointLocalCollisions(Stl_Point *p, cln_id_pair_set *set, double cosine, double distance) {
  const double c = (cosine + 9) / 10, tol = 0.01 * distance;
  cln_pool *list = mesh_list(*this, 0);
  int count = 0;
  Stl_LoopGuard outer(100, 27);
  for (Stl_BallNode *a = p->ball; a; a = a->next) {
    if (!outer.step(a)) {
      warning("loop", "detectLocalCollisions1");
      break;
    }
    Stl_Triangle *u = a->triangle;
    if (!live(u)) continue;
    Stl_LoopGuard inner(100, 27);
    // Starting after a meets each pair of the ball once instead of twice.
    for (Stl_BallNode *b = a->next; b; b = b->next) {
      if (!inner.step(b)) {
        warning("loop", "detectLocalCollisions2");
        break;
      }
      Stl_Triangle *v = b->triangle;
      // seen_pair comes last because it records as well as asks; a pair rejected by the earlier
      // checks must not enter the set. A pair tested in the edge phase is skipped here, whatever
      // that test found.
      if (!live(v) || v == u || seen_pair(set, u, v)) continue;
      const int kind = kind_of(localPairTest(u, v, tol, c), true);
      if (!kind) continue;
      // A record is four words: the kind, the two triangle addresses and a closing zero, which
      // readers use to find its end.
      push_word(list, static_cast<std::uint64_t>(kind));
      push_word(list, reinterpret_cast<std::uintptr_t>(u));
      push_word(list, reinterpret_cast<std::uintptr_t>(v));
      push_word(list, 0);
      ++count;
    }
  }
  return count;
}

// Works in two phases that share one set of tested pairs: first the triangles round the two ends
// of non-manifold edges, then the triangles round each single vertex. The first phase never
// records kind 4.
int Stl_Bool::detectLocalCollisions(int) {
  Stl_Maillage &m = *mesh;
  const long n = static_cast<long>(m.triangles.liveCount);
  const int current = progress.current >= 0 && progress.current < 100 ? progress.current : 0;
  const float w = progress.weights[current];
  // Spacing of the progress steps. With 1000 triangles and weight 5 it is 250, and steps fall at
  // 125, 375, 625 and 875, four in all. With a weight of 1 or less it is 1500, giving a single
  // step at 750.
  long every = w > 1 ? static_cast<long>(static_cast<float>(n) / (w - 1)) : static_cast<long>(1.5 * static_cast<double>(n));
  // Keeps the modulus below from being zero on an empty mesh or with a weight larger than the
  // triangle count.
  if (every < 1) every = 1;
  Stl_Timer watch;
  const double tol = 0.01 * overlapDistance, cosine = (9 + overlapCos) / 10;
  cln_id_pair_set *set = tested_pairs(m);
  cln_pool *list = mesh_list(m, 0);
  int count = 0;
  long counter = 0;
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (++counter % every == every / 2) progress.step();
    if (!live(t)) return;
    for (int k = 0; k < 3; ++k) {
      const Stl_Triangle *across = cln_link_triangle(t->neighbour[k]);
      // Only edges whose link leads to a ghost and whose fan holds more than two triangles start a
      // search.
      if (!across || !across->ghost() || Stl_Triedge(t, k).fanCount(0) <= 2) continue;
      // Edge k lies opposite vertex k, so its ends are the other two vertices. Each live triangle
      // round one end is paired with each round the other, not just those in the edge's own fan.
      Stl_Point *a = t->vertex[kNext[k]], *b = t->vertex[kPrev[k]];
      Stl_LoopGuard outer(100, 27);
      for (Stl_BallNode *x = a->ball; x; x = x->next) {
        if (!outer.step(x)) {
          m.warning("loop", "detectLocalCollisions1");
          break;
        }
        Stl_Triangle *u = x->triangle;
        if (!live(u)) continue;
        Stl_LoopGuard inner(100, 27);
        for (Stl_BallNode *y = b->ball; y; y = y->next) {
          if (!inner.step(y)) {
            m.warning("loop", "detectLocalCollisions2");
            break;
          }
          Stl_Triangle *v = y->triangle;
          if (!live(v) || v == u || seen_pair(set, u, v)) continue;
          const int kind = kind_of(m.localPairTest(u, v, tol, cosine), false);
          if (!kind) continue;
          push_word(list, static_cast<std::uint64_t>(kind));
          push_word(list, reinterpret_cast<std::uintptr_t>(u));
          push_word(list, reinterpret_cast<std::uintptr_t>(v));
          push_word(list, 0);
          ++count;
        }
      }
    }
  });
  char text[120];
  m.printInfo(watch.report("5temps detectLocalCollisions2 ", text, sizeof text));
  counter = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (++counter % every == every / 2) progress.step();
    if (p->freed()) continue;
    // The unscaled limits are passed because the callee tightens them; passing tol and cosine
    // would tighten them twice.
    m.pointLocalCollisions(p, set, overlapCos, overlapDistance);
  }
  m.printInfo(watch.report("5temps detectLocalCollisions1 ", text, sizeof text));
  if (count != 0) m.printInfo("detectLocalCollisions", &count);
  return count;
}

namespace {

// The overlap test of the local collision checks.
bool overlapping(Stl_Maillage &m, Stl_Triangle *t, Stl_Triangle *u, double tol, double cosTol) {
  // Result code 2 is the one taken as an overlap, and the distance tolerance is cut to a tenth.
  return m.triangleTriangleTest(t, u, nullptr, 0.1 * tol, cosTol, 1.0) == 2;
}

}  // namespace

// For each triangle t it looks for a neighbour that is badly shaped or folded back, then tests t
// against the triangles across that neighbour's two other edges. Overlaps are recorded as 13, t,
// the neighbour, the further triangle, 0. The mesh itself is not edited here.
int Stl_Bool::checkLocalCollisions(double x) {
  Stl_Maillage &m = *mesh;
  cln_pool *list = m.detectionList(false);
  int count = 0;
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!live(t)) return;
    for (int e = 0; e < 3; ++e) {
      if (!t->neighbour[e]) {
        m.warningAt("2Tnull", "check_localCollision", t);
        continue;
      }
      Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[e]);
      if (!live(n.triangle)) continue;
      const int i = n.edge;
      const bool bad = n.isBadShape(nullptr, nullptr, nullptr, 0.05, tolerance);
      const double dc = Stl_Triedge(t, e).dihedralCos(Stl_Triedge::fromLink(t->neighbour[e]));
      // With x at 0.9, a dihedral cosine of -0.95 counts as folded and -0.5 does not. A badly
      // shaped neighbour is examined at any angle.
      if (!bad && !(dc < -x)) continue;
      // Edge i is the one shared with t, so the remaining two lead to the further neighbours.
      for (int k : {kNext[i], kPrev[i]}) {
        Stl_Triangle *mt = cln_link_triangle(n.triangle->neighbour[k]);
        if (!live(mt) || mt == t || !overlapping(m, t, mt, tolerance, angleCos)) continue;
        push_word(list, 13);
        push_word(list, reinterpret_cast<std::uintptr_t>(t));
        push_word(list, reinterpret_cast<std::uintptr_t>(n.triangle));
        push_word(list, reinterpret_cast<std::uintptr_t>(mt));
        push_word(list, 0);
        ++count;
      }
    }
  });
  return count;
}

// Reads the kind 13 records and tries edge swaps round each triangle they name. Conditions are
// computed afresh from the mesh, since an earlier swap in the same run may have changed what a
// record described. Returns the number of swaps kept.
int Stl_Bool::fixLocalCollisions(double x, double maxMove) {
  Stl_Maillage &m = *mesh;
  cln_pool *list = m.defectLists[2];
  if (!list || !list->initialised()) return 0;
  int successes = 0, refused = 0;
  double farthest = 0;
  // Swaps the edge and keeps it only when the overlaps named are gone; an
  // edge carrying an edge record is never swapped, nor one whose swap would
  // move the surface farther than maxMove (a fold's new diagonal can stand
  // far out of both triangles).
  const auto try_swap = [&](Stl_Triangle *owner, int edge, const auto &stillOverlaps) {
    // This check comes before the triedge is used, so a refused edge leaves the mesh untouched and
    // is not counted in refused.
    if (owner->edgeWord[edge] >= 24) return false;
    Stl_Triedge s(owner, edge);
    // What earlier repairs moved the four corners counts too.
    const Stl_Triangle *across = cln_link_triangle(owner->neighbour[edge]);
    // The largest carried value among the corners is added to the swap's own deviation, so small
    // moves cannot pile up past the limit. With 0.02 carried and a deviation of 0.03 the sum is
    // 0.05, which a limit of 0.04 refuses.
    double before = std::max({carried(owner->vertex[0]), carried(owner->vertex[1]), carried(owner->vertex[2])});
    if (across && across->real())
      for (const Stl_Point *v : across->vertex) before = std::max(before, carried(v));
    if (const double move = s.swapDeviation() + before; move > maxMove) {
      ++refused;
      farthest = std::max(farthest, move);
      return false;
    }
    s.swapEdge(&m);
    // The test is passed in as a callable because it must read the triangles as they stand after
    // the swap.
    if (stillOverlaps()) {
      s.swapEdge(&m);  // the flipped diagonal, flipped back
      return false;
    }
    m.debugCheckpoint();
    return true;
  };
  bool inRecord = false;
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  while (auto *word = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    // Word 13 opens a record and 0 closes it. Addresses inside records of other kinds are passed
    // over because inRecord is false there, and words up to 22 are never taken for addresses.
    if (*word == 13) {
      inRecord = true;
      continue;
    }
    if (*word == 0) {
      inRecord = false;
      continue;
    }
    if (!inRecord || *word <= 22) continue;
    Stl_Triangle *t = cln_link_triangle(static_cast<std::uintptr_t>(*word));
    if (!live(t)) continue;
    int g = cln_link_edge(static_cast<std::uintptr_t>(*word));
    // Three turns cover all the edges whichever one the link starts on.
    for (int turn = 0; turn < 3; ++turn, g = kNext[g]) {
      Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[g]);
      if (!live(n.triangle)) continue;
      // The shape test runs on a copy, so n still names the shared edge for the dihedral test and
      // for the roles below.
      Stl_Triedge longest = n;
      const bool bad = longest.isBadShape(nullptr, nullptr, nullptr, 0.05, tolerance);
      const double dc = Stl_Triedge(t, g).dihedralCos(n);
      if (!bad && !(dc < -x)) continue;
      struct Role {
        Stl_Triangle *first, *second;
        int edge;
      };
      const int i = n.edge;
      // Each triangle of the folded pair is tested in turn as first, against what lies across the
      // other's two unshared edges. For t that gives the same further triangles
      // checkLocalCollisions looks at; the last two roles swap the sides.
      const Role roles[4] = {{t, n.triangle, kNext[i]}, {t, n.triangle, kPrev[i]}, {n.triangle, t, kNext[g]},
                             {n.triangle, t, kPrev[g]}};
      for (const Role &r : roles) {
        Stl_Triangle *mt = cln_link_triangle(r.second->neighbour[r.edge]);
        if (!live(mt) || !overlapping(m, r.first, mt, tolerance, angleCos)) continue;
        if (bad && r.second->edgeWord[r.edge] < 24) {
          if (r.edge == longest.edge &&
              try_swap(r.second, r.edge, [&] {
                // Swapping an edge of the second triangle reshapes it too, so the swap is kept
                // only if first overlaps neither the further triangle nor second.
                return overlapping(m, r.first, mt, tolerance, angleCos) ||
                       overlapping(m, r.first, r.second, tolerance, angleCos);
              }))
            ++successes;
          continue;
        }
        // The first triangle's edge towards the second.
        int toward = -1;
        // Searched for each time, as a swap made for an earlier role may have changed the links;
        // -1 means the two are no longer neighbours and nothing is swapped.
        for (int k = 0; k < 3; ++k)
          if (cln_link_triangle(r.first->neighbour[k]) == r.second) toward = k;
        if (toward >= 0 && try_swap(r.first, toward, [&] { return overlapping(m, r.first, mt, tolerance, angleCos); }))
          ++successes;
      }
    }
  }
  // Counts attempts, not edges: an edge reached from several records can be refused more than
  // once.
  if (refused) {
    char text[160];
    std::snprintf(text, sizeof text, "3 local collisions: %d edge swaps not made, each would move the surface by up to %g (limit %g)",
                  refused, farthest, maxMove);
    m.printInfo(text);
  }
  return successes;
}

// Goes over the collision list three times: to clear old marks, to mark the listed triangles while
// counting kinds 7 and 8, and to gather marked triangles that share vertices into clusters.
// Returns the number of clusters.
int Stl_Bool::markCollisionClusters() {
  Stl_Maillage &m = *mesh;
  cln_pool *collisions = m.defectLists[0];
  // Reset before the early return, so that a missing list reports zero instead of the counts of an
  // earlier pass.
  counters[0] = counters[1] = 0;
  if (!collisions || !collisions->initialised()) return 0;
  const auto each_reference = [&](auto f) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, collisions);
    std::uint64_t *previous = nullptr;
    while (auto *word = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
      f(word, previous);
      previous = word;
    }
  };
  const auto triangle_of = [](std::uint64_t w) { return w > 22 ? cln_link_triangle(static_cast<std::uintptr_t>(w)) : nullptr; };
  // Clearing finishes for the whole list before marking begins. Listed triangles share vertices,
  // so doing both in one walk could wipe a mark that had just been set.
  each_reference([&](std::uint64_t *w, std::uint64_t *) {
    Stl_Triangle *t = triangle_of(*w);
    if (!live(t)) return;
    for (int k = 0; k < 3; ++k) {
      Stl_VertexFan fan{};
      fan.startAt(cln_make_link(t, kPrev[k]));  // around vertex k
      cln_fan_clear_marks(fan);
      t->vertex[k]->numberWord &= ~0x80000000u;
    }
  });
  each_reference([&](std::uint64_t *w, std::uint64_t *) {
    if (*w == 7) ++counters[0];
    else if (*w == 8) ++counters[1];
    if (Stl_Triangle *t = triangle_of(*w); live(t)) t->flags |= kTriVisited;
  });
  cln_pool *out = m.detectionList(false);
  int clusters = 0;
  // From here the mark means listed but not yet in a cluster. It is dropped as a triangle is
  // appended, so a triangle named by several pairs still lands in one cluster only.
  each_reference([&](std::uint64_t *w, std::uint64_t *) {
    Stl_Triangle *t = triangle_of(*w);
    if (!live(t) || !(t->flags & kTriVisited)) return;
    t->flags &= ~kTriVisited;
    push_word(out, 9);
    // Taken after the 9 is pushed, so it is the zero-based place of the first triangle. In an
    // empty list the 9 makes it 1, and the triangle is fetched below as item 2, because
    // cln_pool_item counts from one.
    const long first = static_cast<long>(out->liveCount);
    push_word(out, reinterpret_cast<std::uintptr_t>(t));
    // Breadth first over the entries appended to this cluster.
    for (long at = first; at < static_cast<long>(out->liveCount); ++at) {
      // The output list doubles as the queue: the loop bound is read again on each turn, so
      // triangles appended below are visited too.
      auto *u = reinterpret_cast<Stl_Triangle *>(*static_cast<std::uint64_t *>(cln_pool_item(out, at + 1)));
      for (int k = 0; k < 3; ++k) {
        Stl_VertexFan fan{};
        fan.startAt(cln_make_link(u, kPrev[k]));
        while (fan.step()) {
          Stl_Triangle *v = fan.current;
          if (!live(v)) break;
          if (v->flags & kTriVisited) {
            v->flags &= ~kTriVisited;
            push_word(out, reinterpret_cast<std::uintptr_t>(v));
          }
        }
      }
    }
    // Closes the cluster; a triangle with no marked neighbours gives 9, t, 0.
    push_word(out, 0);
    ++clusters;
  });
  return clusters;
}

// Looks for a corner where two marked non-manifold edges of a triangle meet and the triangle
// nearly coincides with another in the fan. Such a triangle is deleted or has the edge opposite
// the corner swapped, at most one change per triangle.
int Stl_Bool::removeFoldedCorners(double cosLimit, double sizeLimit) {
  Stl_Maillage &m = *mesh;
  int deleted = 0, swapped = 0;
  const auto qualifies = [](Stl_Triangle *t, int k, int &fan) {
    if (t->edgeWord[k] == 0) return false;
    fan = Stl_Triedge(t, k).fanCount(0);
    // A fan of 2 is an ordinary edge. The upper bound of 89 keeps the fan within the 100 places of
    // the members array.
    return fan != 2 && fan <= 89;
  };
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!live(t)) continue;
    bool previous = false, done = false;
    // Four steps visit edges 0, 1, 2, 0, so that the pair formed by edges 2 and 0 is examined as
    // well.
    for (int step = 0; step < 4 && !done; ++step) {
      const int f = step % 3;
      int fan = 0;
      const bool q = qualifies(t, f, fan);
      if (q && previous) {
        // Two marked non-manifold edges meet at the corner V = vertex next(f).
        Stl_Triedge members[100];
        const int got = Stl_Triedge(t, f).collectFanAll(members, 100);
        // The smaller of the two counts bounds the loop, so only entries that were filled are
        // read.
        const int n = fan < got ? fan : got;
        for (int i = 1; i < n && !done; ++i) {
          Stl_Triangle *u = members[i].triangle;
          // The absolute value accepts both facings: with a limit of 0.9, normals at 0.95 and at
          // -0.95 both pass.
          if (!live(u) || u == t || std::fabs(cln_tri_normal_dot(t, u)) <= cosLimit) continue;
          if (m.triangleTriangleTest(t, u, nullptr, 0.1 * sizeLimit, cosLimit, 0.1) != 1) continue;
          m.debugCheckpoint();
          // The edge opposite V, the one of the three that is not part of the non-manifold pair.
          const int opposite = kNext[f];
          const Stl_Triangle *across = cln_link_triangle(t->neighbour[opposite]);
          Stl_Point *v = t->vertex[kNext[f]];
          const double pv[3] = {v->x, v->y, v->z};
          // A neighbour without a first vertex is no triangle to swap with, so t is removed.
          // Otherwise the swap needs V to lie within sizeLimit of the opposite edge; if it does
          // not, the next fan member is tried.
          if (across && !across->vertex[0]) {
            m.deleteTriangle(t);
            ++deleted;
            done = true;
          } else if (Stl_Triedge(t, opposite).projectPoint(pv, nullptr, nullptr) < sizeLimit) {
            Stl_Triedge flip(t, opposite);
            flip.swapEdge(&m);
            ++swapped;
            done = true;
          }
        }
      }
      previous = q;
    }
  }
  return deleted + swapped;
}
