// Enclosed volumes: the two sides of every domain are assembled into volumes
// across the border chains, the volumes grouped, the largest group tested
// for closure (the leak verdict) and, on request, a report written.

#include "cleaner/kernel/mesh/volumes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/explore.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/sharp_links.h"
#include "common/numerics/number_io.h"
#include "common/numerics/vec.h"
#include "quorvane/alloc.h"
#include "common/support/side_file.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Packs a domain's address and a side, 0 or 1, into one word, using the low bit that alignment
// leaves free. Words below 2 carry no address and end a chain.
std::uintptr_t side_word(const Stl_Domain *d, int s) {
  return reinterpret_cast<std::uintptr_t>(d) | static_cast<std::uintptr_t>(s);
}

// Volume numbers start at 1, so 0, the mark of a side without a volume, gives null.
Stl_Volume *volume_at(Stl_Maillage &mesh, int number) {
  if (number < 1 || !mesh.volumes.initialised() || static_cast<std::uint64_t>(number) > mesh.volumes.highWater)
    return nullptr;
  return static_cast<Stl_Volume *>(cln_pool_item(&mesh.volumes, number));
}

// Walks a volume's chain of domain sides, at most `limit` entries.
template <class F>
void each_side(const Stl_Volume *v, int limit, F f) {
  std::uintptr_t side = v->firstSide;
  // Callers pass the volume's sideCount as the limit, so a count that lags behind the chain would
  // cut the walk short.
  for (int n = 0; side >= 2 && n < limit; ++n) {
    Stl_Domain *d = cln_side_domain(side);
    const int s = cln_side_bit(side);
    f(d, s);
    // Read after f, so f must leave this link alone. The two sides of a domain have separate
    // links, which lets them lie in different volumes or twice in one.
    side = static_cast<std::uintptr_t>(d->sideChain[s]);
  }
}

// Domains by area, largest first.
std::vector<Stl_Domain *> domains_by_area(Stl_Maillage &mesh, bool measure) {
  std::vector<Stl_Domain *> list;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) list.push_back(d);
  if (measure) {
    const int n = static_cast<int>(list.size());
    std::vector<float> keys(list.size());
    std::vector<int> order(list.size());
    for (int i = 0; i < n; ++i) keys[i] = static_cast<float>(list[i]->area);
    if (n > 0) cln_heap_sort_index_float(n, keys.data(), order.data());
    std::vector<Stl_Domain *> sorted;
    // The sort is ascending, so it is read from its end: areas 3, 9, 5 give the order 0, 2, 1 and
    // the list 9, 5, 3.
    for (int i = n - 1; i >= 0; --i) sorted.push_back(list[order[i]]);
    return sorted;
  }
  return list;
}

// Distance 0: the same point, or a copy at the same place.
bool same_place(const Stl_Point *a, const Stl_Point *b) {
  if (a == b) return true;
  if (!cln_valid_slot(a) || !cln_valid_slot(b)) return false;
  return a->x == b->x && a->y == b->y && a->z == b->z;
}

// The other side of the sheet the explorer stands on, as the neighbouring
// explorer reaches it: the same side when the two triedges run opposite ways.
// The neighbour's walk starts at its chain's start, which on a chain of
// several edges may be the far end from the explorer's: the two are compared
// on the explorer's edge, found along the neighbour's chain.
int facing_side(const Stl_ExploreEdge &from, const Stl_ExploreEdge &to, int s) {
  const Stl_Triedge a = cln_cursor_triedge(from.cursor);
  Stl_TopoCursor c = to.cursor;
  Stl_Triedge b = cln_cursor_triedge(c);
  // Without a triangle on both sides there is nothing to compare, and the side is kept.
  if (!a.triangle || !b.triangle) return s;
  const auto on_edge = [&](const Stl_Triedge &e) {
    return (same_place(a.origin(), e.origin()) && same_place(a.end(), e.end())) ||
           (same_place(a.origin(), e.end()) && same_place(a.end(), e.origin()));
  };
  for (int walked = 0; !on_edge(b) && walked < 50000; ++walked) {
    // A chain closed on itself ends its walk back at the start.
    if (!cln_cursor_step(c) || (c.record == to.cursor.record && c.side == to.cursor.side)) break;
    const Stl_Triedge e = cln_cursor_triedge(c);
    if (!e.triangle) break;
    b = e;
  }
  // The explorer's edge was not found along the chain, so the comparison falls back to the chain's
  // start.
  if (!on_edge(b)) b = cln_cursor_triedge(to.cursor);
  // With a running from P to Q, a neighbour running Q to P is oriented alike and keeps s; one
  // running P to Q is turned over and gives 1 - s.
  return same_place(a.origin(), b.end()) ? s : 1 - s;
}

// Null when the triangle has no domain or a number beyond the pool, so callers need only test the
// pointer.
Stl_Domain *domain_record(Stl_Maillage &mesh, const Stl_Triangle *t) {
  if (!t) return nullptr;
  const int n = mesh.domainOf(t);
  if (n <= 0 || static_cast<std::uint64_t>(n) > mesh.domains.highWater) return nullptr;
  return static_cast<Stl_Domain *>(cln_pool_item(&mesh.domains, n));
}

// Hangs small's chain on the end of big's and renames its sides. Both must hold sides and differ.
// The sharp chains need no update, since their volumeSide names a domain side and not a volume.
// The emptied record stays in the pool, and its zero firstSide is what later walks skip it by.
void fuse_volumes(Stl_Maillage &mesh, Stl_Volume *big, Stl_Volume *small) {
  // The tail is walked to only when sides were inserted since the last fusion.
  std::uintptr_t *tail = big->sideTail;
  // The cached tail holds only while the count it was taken at equals sideCount and the slot it
  // points to still ends the chain.
  if (big->sideTailCount != big->sideCount || !tail || *tail >= 2) {
    tail = &big->firstSide;
    for (int n = 0; *tail >= 2 && n < big->sideCount + 1; ++n) {
      Stl_Domain *d = cln_side_domain(*tail);
      tail = reinterpret_cast<std::uintptr_t *>(&d->sideChain[cln_side_bit(*tail)]);
    }
  }
  *tail = small->firstSide;
  // Must be read before sideCount grows, or the comparison would be with the new count.
  const bool summed = big->sideAreaCount == big->sideCount;
  std::uintptr_t *end = tail;
  each_side(small, small->sideCount, [&](Stl_Domain *d, int s) {
    d->sideVolume[s] = big->number;
    big->sideArea += d->area;
    end = reinterpret_cast<std::uintptr_t *>(&d->sideChain[s]);
  });
  big->sideCount += small->sideCount;
  // If big's area was current, adding small's sides kept it so: 5 sides and 2 give 7 for both
  // counts. Otherwise the -1 makes volume_area() sum from zero, discarding the partial additions
  // above.
  big->sideAreaCount = summed ? big->sideCount : -1;
  big->sideTail = end, big->sideTailCount = big->sideCount;
  small->number = 0;
  small->firstSide = 0;
  small->nextInGroup = nullptr;
  small->sideCount = 0;
  (void)mesh;
}

// Summed again only when sides were inserted since: a fusion appends the
// small volume's chain at the big one's tail and carries the sum on in the
// same order (each hole's volume fused into the surface's read that whole
// surface's chain once a hole).
double volume_area(Stl_Volume *v) {
  // A side inserted by propagateVolume() raises sideCount alone, and that mismatch is what makes
  // the stored sum stale.
  if (v->sideAreaCount == v->sideCount) return v->sideArea;
  double a = 0;
  each_side(v, v->sideCount, [&](Stl_Domain *d, int) { a += d->area; });
  v->sideArea = a, v->sideAreaCount = v->sideCount;
  return a;
}

}  // namespace

// Grows volume v over the borders of its domain sides. The chain serves as the work list: sides
// found are inserted just after the current entry and so are visited in this same walk. At each
// sharp chain not yet linked, the nearest sheet by angle is sought; its facing side joins v if
// free, or from pass 1 on may cause a fusion if another volume holds it. Returns v's side count,
// or the absorbing volume's when v was absorbed.
int Stl_Maillage::propagateVolume(Stl_Volume *v, int, int pass, double lengthLimit, double angleLimit) {
  if (pass == 0) v->sideCount = 1;
  // Set again below when a chain is passed over as too short.
  v->flags &= ~0x8;
  const double amax = kTwoPi - angleLimit;
  std::uintptr_t entry = v->firstSide;
  std::uintptr_t *lastAppended = nullptr;
  for (int walked = 0; entry >= 2 && walked < 1000000; ++walked) {
    Stl_Domain *d = cln_side_domain(entry);
    const int s = cln_side_bit(entry);
    lastAppended = nullptr;  // the first side found here goes right after this entry
    if (!d->contourHead) v->flags |= 0x10;
    int conflicts = 0;
    for (Stl_BorderRecord *b = d->contourHead; b && v->firstSide; b = b->next) {
      // A contour whose chains all hold this side is walked once: a walk
      // again would change nothing but the count of conflicts.
      if (b->settledSides & (1 << s)) {
        // A walk over chains that are all linked would have reset the conflicts, so skipping it
        // must do the same, provided it met a chain. For side 1 the two bits are 2 (settled) and 8
        // (met a chain).
        if (b->settledSides & (4 << s)) conflicts = 0;
        continue;
      }
      Stl_ExploreEdge x;
      x.init(b->start, this);
      // Side 1 looks at the same contour from behind, so its angles must be taken the other way
      // round.
      if (s == 1) x.reverse();
      int budget = 10000;
      bool settled = true, met = false;
      while (x.active && x.steps <= 19999) {
        const int sheets = x.sheetCount();
        Stl_SharpChain *m = x.chain;
        if (!m) {
          settled = false;
          break;
        }
        met = true;
        bool linkHere = true;
        if (m->volumeSide[s]) {
          conflicts = 0;
          linkHere = false;
        } else {
          if (--budget < 0) {
            settled = false;
            break;
          }
          const double length = x.chainLength();
          // With a single sheet there is nothing to turn to. A chain no longer than the limit
          // gives an unreliable angle and is postponed: the limit shrinks by ten at each pass.
          if (sheets <= 1) linkHere = false;
          else if (length <= lengthLimit) v->flags |= 0x8, linkHere = false;
        }
        if (linkHere) {
          // A copy, because the search leaves bestAngle and secondAngle in the explorer it runs
          // on, and x must go on along the contour.
          Stl_ExploreEdge probe = x;
          const Stl_ExploreEdge next = probe.nextByAngle();
          const double alfa = probe.bestAngle;
          // The margin by which the nearest sheet is the nearest. With alfa 1.0 and a second sheet
          // at 1.2 it is 0.2: below the first limit of pi / 5 (0.63), so refused in pass 0, but
          // above pass 1's 0.063. A secondAngle of 20 or more is no angle, and the gap to a full
          // turn is used instead.
          const double dalfa = probe.secondAngle < 20 ? std::min(alfa, probe.secondAngle - alfa)
                                                       : std::min(alfa, kTwoPi - alfa);
          Stl_Domain *dn = domain_record(*this, cln_cursor_triedge(next.cursor).triangle);
          Stl_Domain *dc = domain_record(*this, cln_cursor_triedge(x.cursor).triangle);
          // Sheets of the same domain are not joined, nor are those nearly folded on to each other
          // or nearly a full turn away, where the order of the sheets is doubtful.
          if (dn && dn != dc && alfa > angleLimit && dalfa > angleLimit && alfa < amax) {
            const int t = facing_side(x, next, s);
            const int u = dn->sideVolume[t];
            if (u == v->number) {
              // The side is already in v by another way; only the chain's link is added.
              m->volumeSide[s] = side_word(dn, t);
            } else if (u == 0) {
              dn->sideVolume[t] = v->number;
              m->volumeSide[s] = side_word(dn, t);
              // Appended after the entry appended last (the current one at first).
              std::uintptr_t *after = lastAppended ? lastAppended : reinterpret_cast<std::uintptr_t *>(&d->sideChain[s]);
              // With A the current entry and B after it, finding C and then D gives A, C, D, B, so
              // the new sides are walked before B.
              dn->sideChain[t] = *after;
              *after = side_word(dn, t);
              lastAppended = reinterpret_cast<std::uintptr_t *>(&dn->sideChain[t]);
              // The change of count also invalidates the cached tail and area of v.
              ++v->sideCount;
            } else if (pass >= 1) {
              ++conflicts;
              Stl_Volume *other = volume_at(*this, u);
              if (other && other->firstSide && v->firstSide) {
                const double av = volume_area(v), ao = volume_area(other);
                Stl_Volume *big = av >= ao ? v : other, *small = av >= ao ? other : v;
                const double areaBig = std::max(av, ao), areaSmall = std::min(av, ao);
                // Passes 2 and 3 fuse ever more readily, and pass 4 returns to the strict size
                // limits of pass 1.
                const int k = pass == 2 ? 3 : pass == 3 ? 20 : 1;
                const double r = pass == 2 ? 0.1 : pass == 3 ? 0.5 : 0.01;
                // A volume of few sides is fused at once; a difference in area counts only from
                // the second conflict in a row. In pass 2, areas 100 and 5 give 0.05, below 0.1,
                // and fuse at that second conflict.
                const bool fuse = big->sideCount == 1 || small->sideCount == 1 || (conflicts > 3 && pass > 2) ||
                                  (conflicts != 1 && areaBig > 0 && areaSmall / areaBig < r) ||
                                  big->sideCount <= k || small->sideCount <= k;
                if (fuse) {
                  // If v is the big one, the sides gained hang at the end of its chain, so this
                  // walk reaches them too.
                  fuse_volumes(*this, big, small);
                  // v is now empty and its entries belong to big, so going on would walk another
                  // volume's chain under v's number.
                  if (small == v) return big->sideCount;
                }
              }
            }
          }
        }
        // One unlinked chain keeps the whole contour open for the next pass.
        if (!m->volumeSide[s]) settled = false;
        if (!x.turnToNextChain()) break;
      }
      if (settled) b->settledSides |= (1 << s) | (met ? 4 << s : 0);
    }
    // Read only now, after the borders were walked, so that sides inserted behind this entry are
    // next.
    entry = static_cast<std::uintptr_t>(d->sideChain[s]);
  }
  return v->sideCount;
}

// Clears old results, measures the domains, gives every domain side a volume in pass 0, then links
// and fuses in four looser passes, and finally sums and orients the volumes. Returns the number of
// volumes created, including those emptied by fusion.
int Stl_Maillage::assembleVolumes() {
  // The debug output is silenced during the assembly and put back before returning.
  std::FILE *trace = debugFile;
  debugFile = nullptr;
  if (volumes.initialised()) cln_pool_reset(&volumes);
  else cln_pool_init(&volumes, sizeof(Stl_Volume), 1024);
  cln_pool_iter it;
  cln_pool_iter_init(&it, &sharpChains);
  while (auto *c = static_cast<Stl_SharpChain *>(cln_pool_iter_next(&it))) c->volumeSide[0] = c->volumeSide[1] = 0;
  totalDomainArea = 0;
  cln_pool_iter_init(&it, &domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
    // Zero means unassigned to propagateVolume(), so results of an earlier run have to go before
    // the first volume grows.
    d->sideVolume[0] = d->sideVolume[1] = 0;
    d->sideChain[0] = d->sideChain[1] = 0;
    for (Stl_BorderRecord *b = d->contourHead; b; b = b->next) b->settledSides = 0;
    cln_box_count box;
    d->volume = cln_triangles_volume(this, &d->triangles, &box);
    d->box[0] = box.xmin, d->box[1] = box.xmax, d->box[2] = box.ymin;
    d->box[3] = box.ymax, d->box[4] = box.zmin, d->box[5] = box.zmax;
    d->boxPointCount = box.count;
    d->boxSet = 1;
    // The areas are needed below for the order of the domains and later for the fusions.
    d->computeArea();
    totalDomainArea += static_cast<float>(d->area);
  }
  const std::vector<Stl_Domain *> order = domains_by_area(*this, true);
  // Pass 0 asks for chains longer than ten mean shortest edges and angles above 36 degrees.
  double lengthLimit = 10 * meanShortestEdge, angleLimit = std::numbers::pi / 5;
  int count = 0;
  for (Stl_Domain *d : order)
    for (int s : {0, 1}) {
      // An earlier volume has already reached this side.
      if (d->sideVolume[s]) continue;
      auto *v = cln_pool_new<Stl_Volume>(&volumes);
      *v = Stl_Volume{};
      // No side count is ever -1, so the first use computes the area and the tail.
      v->sideAreaCount = v->sideTailCount = -1;
      // volume_at() uses the number as the pool index, so it must advance in step with the
      // allocations from the freshly reset pool.
      v->number = ++count;
      v->firstSide = side_word(d, s);
      d->sideVolume[s] = v->number;
      propagateVolume(v, s, 0, lengthLimit, angleLimit);
    }
  for (int pass = 1; pass <= 4; ++pass) {
    // Consistency walk: links still without a side for this volume take one from their ring.
    for (Stl_Domain *d : order)
      for (int s : {0, 1}) {
        const int h = d->sideVolume[s];
        for (Stl_BorderRecord *b = d->contourHead; b; b = b->next) {
          if (b->settledSides & (1 << s)) continue;
          Stl_ExploreEdge x;
          x.init(b->start, this);
          if (s == 1) x.reverse();
          bool settled = true, met = false;
          while (x.active && x.steps <= 19999) {
            Stl_SharpChain *m = cln_cursor_chain(x.cursor);
            met = met || m;
            if (m && !m->volumeSide[s]) {
              int family = 0;
              // The duplicates of a chain lie on the same border. If one of them borders a domain
              // with a side in volume h, that side serves as this chain's link without any angle
              // test.
              for (Stl_SharpChain *c = cln_chain_master(m); c && family <= 1000;
                   c = reinterpret_cast<Stl_SharpChain *>(c->nextDuplicate), ++family) {
                if (c == m) continue;
                const Stl_Triedge e = cln_record_side(cln_link_record(static_cast<std::uintptr_t>(c->first)), 0);
                Stl_Domain *od = domain_record(*this, e.triangle);
                if (!od) continue;
                const int side = od->sideVolume[0] == h ? 0 : od->sideVolume[1] == h ? 1 : -1;
                if (side < 0) continue;
                m->volumeSide[s] = side_word(od, side);
                break;
              }
            }
            if (!m || !m->volumeSide[s]) settled = false;
            if (!x.turnToNextChain()) break;
          }
          // Same bits as in propagateVolume(), which then skips this contour for this side.
          if (settled) b->settledSides |= (1 << s) | (met ? 4 << s : 0);
        }
      }
    // Done before the propagation, so pass 1 works with one mean shortest edge and 3.6 degrees,
    // pass 2 with a tenth of each.
    lengthLimit /= 10, angleLimit /= 10;
    cln_pool_iter_init(&it, &volumes);
    while (auto *v = static_cast<Stl_Volume *>(cln_pool_iter_next(&it)))
      if (v->sideCount != 0 && v->firstSide) propagateVolume(v, cln_side_bit(v->firstSide), pass, lengthLimit, angleLimit);
  }
  largestVolume = 0;
  cln_pool_iter_init(&it, &volumes);
  while (auto *v = static_cast<Stl_Volume *>(cln_pool_iter_next(&it))) {
    if (!v->firstSide) continue;
    double sum = 0, area = 0;
    each_side(v, v->sideCount, [&](Stl_Domain *d, int s) {
      // A domain with volume 2 adds -2 to the volume on its side 0 and 2 to the one on its side 1.
      // If both sides lie in one volume they cancel, as a sheet encloses nothing.
      sum += s == 0 ? -d->volume : d->volume;
      area += d->area;
    });
    v->signedVolume = sum;
    v->area = area;
    // Compared by magnitude but kept with its sign, which decides the flip below.
    if (std::fabs(sum) > std::fabs(largestVolume)) largestVolume = sum;
  }
  // Makes the volume of largest magnitude negative: 8 and -7.5 become -8 and 7.5, while -8 and 7.5
  // stay. largestVolume itself is not flipped, so users of it take its magnitude.
  if (largestVolume > 0) {
    cln_pool_iter_init(&it, &volumes);
    while (auto *v = static_cast<Stl_Volume *>(cln_pool_iter_next(&it)))
      if (v->firstSide) v->signedVolume = -v->signedVolume;
  }
  debugFile = trace;
  return count;
}

// Depth first over the volumes joined through the two sides of shared
// domains, with an explicit stack: a long chain of cells must not recurse.
void Stl_VolumeGroup::collect(Stl_Volume *start, Stl_Maillage *mesh) {
  std::vector<Stl_Volume *> stack{start};
  // Marked when pushed, not when popped, so a volume reached by several domains enters the stack
  // once. The marks must be clear before the first group is collected.
  start->flags |= 0x8;
  while (!stack.empty()) {
    Stl_Volume *v = stack.back();
    stack.pop_back();
    v->nextInGroup = first;
    first = v;
    v->groupNumber = number;
    if (!largestArea || v->area > largestArea->area) largestArea = v;
    each_side(v, v->sideCount, [&](Stl_Domain *d, int s) {
      // The volume behind the same sheet belongs to the same group, being separated from v only by
      // it.
      Stl_Volume *other = volume_at(*mesh, std::abs(d->sideVolume[1 - s]));
      if (other && !(other->flags & 0x8)) {
        other->flags |= 0x8;
        stack.push_back(other);
      }
    });
  }
}

// Works on what assembleVolumes() left: merges the boxes, collects the groups and judges the
// volume of largest area among them. m_ErrVol starts at 1, so the early returns report failure to
// close. Returns the number of groups, 0 when nothing could be judged.
int Stl_Maillage::analyseVolumes() {
  freeBlockList();
  m_ErrVol = 1;
  if (!volumes.initialised()) return 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &volumes);
  while (auto *v = static_cast<Stl_Volume *>(cln_pool_iter_next(&it))) {
    if (!v->firstSide) continue;
    v->box = Stl_VolumeBox{};
    each_side(v, v->sideCount, [&](Stl_Domain *d, int) {
      const cln_box_count b{d->box[0], d->box[1], d->box[2], d->box[3], d->box[4], d->box[5], d->boxPointCount};
      cln_box_merge(&v->box.box, &b);
    });
    v->box.valid = 1;
    // propagateVolume() used this bit for chains too short; from here it means collected into a
    // group.
    v->flags &= ~0x8;
  }
  int groups = 0;
  Stl_VolumeGroup *firstGroup = nullptr, *lastGroup = nullptr;
  cln_pool_iter_init(&it, &volumes);
  while (auto *v = static_cast<Stl_Volume *>(cln_pool_iter_next(&it))) {
    if (!v->firstSide || (v->flags & 0x8)) continue;
    // Zeroed memory gives the group its empty member list and null largestArea, which collect()
    // starts from.
    auto *g = static_cast<Stl_VolumeGroup *>(quorvane_calloc(1, sizeof(Stl_VolumeGroup)));
    if (!g) cln_raise(kClnNoMemory);
    g->number = ++groups;
    g->next = static_cast<Stl_VolumeGroup *>(blockList);
    blockList = g;
    if (!firstGroup) firstGroup = g;
    lastGroup = g;
    g->collect(v, this);
  }
  (void)lastGroup;
  // Creation order is the reverse of the list order.
  Stl_Volume *best = nullptr;
  std::vector<Stl_VolumeGroup *> created;
  for (auto *g = static_cast<Stl_VolumeGroup *>(blockList); g; g = g->next) created.push_back(g);
  // Back in creation order, so that among equal areas the group created first wins the strict
  // comparison below.
  std::reverse(created.data(), created.data() + created.size());
  for (Stl_VolumeGroup *g : created)
    if (g->largestArea && (!best || g->largestArea->area > best->area)) best = g->largestArea;
  if (!best) return 0;
  const double a = best->area, v = best->signedVolume;
  // The edge of a cube with area a, which makes the ratio independent of size. A cube of edge 2
  // has a = 24 and v = 8: 6v/a is 2, the scale is 2 and the ratio 1. A sheet with both sides in
  // one volume has v = 0, ratio 0, and so m_ErrVol 1.
  const double scale = std::sqrt(a / 6);
  const double ratioVol = scale != 0 ? std::fabs(6 * v / a) / scale : 0;
  m_ErrVol = ratioVol > 0.01 ? 0 : 1;
  const double ratioAire = totalDomainArea > 1e-12 ? a / totalDomainArea : 0;
  char line[160];
  std::snprintf(line, sizeof line, "3 ratioVol : %f  ratioAire : %f  m_ErrVol %d", ratioVol, ratioAire, m_ErrVol);
  printInfo(line);
  classifyVolumeGroups();
  return groups;
}

// Picks each group's member of largest volume and shoots a ray from one of its walls, to learn
// from the parity of the crossings which way is out. Groups where this can't be done get flag 0x2,
// and countOuterGroups() passes over them.
void Stl_Maillage::classifyVolumeGroups() {
  for (auto *g = static_cast<Stl_VolumeGroup *>(blockList); g; g = g->next) {
    Stl_Volume *member = nullptr;
    // The comparison is strict, so a group whose volumes are all 0 has no member.
    double most = 0;
    for (Stl_Volume *v = g->first; v; v = v->nextInGroup)
      if (std::fabs(v->signedVolume) > most) most = std::fabs(v->signedVolume), member = v;
    g->largestVolume = member;
    if (!member) {
      g->flags |= 0x2;
      continue;
    }
    g->flags &= ~0x2;
    g->parity = 0;
    Stl_Domain *d = nullptr;
    int s = 0;
    each_side(member, member->sideCount, [&](Stl_Domain *x, int side) {
      // Only a domain with different volumes on its two sides is a wall; one with the same volume
      // on both separates nothing.
      if (!d && x->sideVolume[0] != x->sideVolume[1]) d = x, s = side;
    });
    if (!d || !d->seed || !d->seed->real()) {
      g->flags |= 0x2;
      continue;
    }
    Stl_VolumeRay ray;
    const Stl_Triangle *seed = d->seed;
    for (int i = 0; i < 3; ++i) {
      const double c[3] = {seed->vertex[0]->x, seed->vertex[0]->y, seed->vertex[0]->z};
      const double e[3] = {seed->vertex[1]->x, seed->vertex[1]->y, seed->vertex[1]->z};
      const double f[3] = {seed->vertex[2]->x, seed->vertex[2]->y, seed->vertex[2]->z};
      ray.origin[i] = (c[i] + e[i] + f[i]) / 3;
      // Side 0 shoots along the normal, side 1 against it.
      ray.direction[i] = s == 1 ? -seed->normal[i] : seed->normal[i];
    }
    int hits = 0;
    each_side(member, member->sideCount, [&](Stl_Domain *x, int side) { hits += ray.hitDomainSide(side_word(x, side)); });
    int counted = 0;
    if (ray.hits.initialised()) {
      cln_pool_iter it;
      cln_pool_iter_init(&it, &ray.hits);
      // The ray starts on the seed, whose hit at distance 0 would be accepted, so it is left out
      // of the count. A domain with both sides in the member is tested twice and adds an even
      // number, which leaves the parity as it was.
      while (auto *h = static_cast<Stl_VolumeHit *>(cln_pool_iter_next(&it)))
        if (h->triangle != seed) ++counted;
    }
    g->parity = counted % 2;
    ray.release();
  }
}

// Adds the live triangles that the ray meets in this domain to hits and returns their number. The
// box must have been filled by assembleVolumes(), and the direction must have unit length for the
// distances to hold.
int Stl_VolumeRay::hitDomainSide(std::uintptr_t side) {
  Stl_Domain *d = cln_side_domain(side);
  const qv::vec3 c((d->box[0] + d->box[1]) / 2, (d->box[2] + d->box[3]) / 2, (d->box[4] + d->box[5]) / 2);
  const double g = qv::norm(qv::vec3(d->box[1] - d->box[0], d->box[3] - d->box[2], d->box[5] - d->box[4]));
  const qv::vec3 o = qv::vec3::of(origin), u = qv::vec3::of(direction);
  const double along = qv::dot(c - o, u);
  // A cheap rejection by the box: g is its whole diagonal, twice the radius needed, so no box that
  // the ray meets is lost. A 3 by 4 by 0 box has g = 5 while its corners lie 2.5 from the centre.
  if (qv::norm((c - o) - u * along) > g || along < -g) return 0;
  if (!hits.initialised()) cln_pool_init(&hits, sizeof(Stl_VolumeHit), 100);
  int found = 0;
  if (!d->triangles.initialised()) return 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &d->triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t || !t->real()) continue;
    double dir[3] = {direction[0], direction[1], direction[2]};
    const double s = Stl_Triedge(t, 0).projectOnPlane(dir, origin, meeting);
    // Negative means behind the origin. Zero is accepted, so a triangle holding the origin counts
    // as met.
    if (s < 0 || s >= 1e8) continue;
    if (!cln_point_in_triangle_by_normal(t, meeting)) continue;
    auto *h = cln_pool_new<Stl_VolumeHit>(&hits);
    for (int i = 0; i < 3; ++i) h->point[i] = meeting[i], h->normal[i] = t->normal[i];
    h->triangle = t;
    h->side = side;
    h->sideBit = cln_side_bit(side);
    ++found;
    ++hitCount;
  }
  return found;
}

// Clears the earlier hits first, so one ray can be tried on several volumes; hitDomainSide() by
// itself accumulates.
int Stl_VolumeRay::hitVolume(Stl_Maillage *, const Stl_Volume *v) {
  if (hits.initialised()) cln_pool_reset(&hits);
  hitCount = 0;
  int n = 0;
  each_side(v, v->sideCount, [&](Stl_Domain *d, int s) { n += hitDomainSide(side_word(d, s)); });
  return n;
}

// The same test as in hitDomainSide() for a single triangle, with no hit recorded; meeting is
// overwritten even when the answer is false.
bool Stl_VolumeRay::hitTriangle(Stl_Triangle *t) {
  if (!t || !t->real()) return false;
  double dir[3] = {direction[0], direction[1], direction[2]};
  const double s = Stl_Triedge(t, 0).projectOnPlane(dir, origin, meeting);
  return s >= 0 && s < 1e8 && cln_point_in_triangle_by_normal(t, meeting);
}

void Stl_VolumeRay::release() { cln_pool_free(&hits); }

// Lists the volumes by ascending signed volume, with share, area and mean thickness, and the main
// domains of those not negative. Needs the results of assembleVolumes(); a negative minReference
// asks for no report.
void Stl_Maillage::writeVolumeReport(int minReference) {
  if (minReference < 0) return;
  // Replaces an earlier report whole, under the output rule; a report that
  // cannot be written (over a file of the run, say) ends the run.
  char why[qv::kOutputTextSize];
  std::FILE *f = qv::open_side_file("Vol_fuites.txt", "w", qv::side_file_kind::whole, qv::side_file_links::follow,
                                    why, sizeof why);
  if (!f) cln_raise("cannot write the leak report Vol_fuites.txt: ", why);
  std::fputs("\n *******---------------------------------------------------\n", f);
  std::vector<Stl_Volume *> list;
  cln_pool_iter it;
  if (volumes.initialised()) {
    cln_pool_iter_init(&it, &volumes);
    while (auto *v = static_cast<Stl_Volume *>(cln_pool_iter_next(&it))) list.push_back(v);
  }
  const int n = static_cast<int>(list.size());
  std::vector<float> keys(list.size());
  std::vector<int> order(list.size());
  for (int i = 0; i < n; ++i) keys[i] = static_cast<float>(list[i]->signedVolume);
  if (n > 0) cln_heap_sort_index_float(n, keys.data(), order.data());
  for (int i = 0; i < n; ++i) {
    Stl_Volume *v = list[order[i]];
    double sum = 0, amax = 0;
    each_side(v, v->sideCount, [&](Stl_Domain *d, int) {
      sum += d->area;
      // Only domains whose seed has a tag above 25 set the scale that the others are measured
      // against.
      if (d->seed && d->seed->tag > 25) amax = std::max(amax, d->area);
    });
    const double vol = v->signedVolume;
    // A largest volume of 0 gives 0 per cent, never a division by zero.
    const double percent = largestVolume != 0 ? 100 * vol / std::fabs(largestVolume) : 0;
    // The thickness is that of a plate, volume over half the area: 10 by 10 by 0.5 has volume 50
    // and area 220, giving 0.45.
    qv::print_c(f, "\n vol %3d %3d %12.5g   %f %s   aire %12.5g epaisseur %10.2f ", i, v->number, vol,
                percent, "%", sum, sum != 0 ? 2 * vol / sum : 0.0);
    // After the orientation in assembleVolumes() the volume of largest magnitude is negative
    // unless it is 0, so it gets no list of domains.
    if (vol >= 0) {
      each_side(v, v->sideCount, [&](Stl_Domain *d, int s) {
        const int tag = d->seed ? d->seed->tag : 0;
        // With amax 10 a domain of area 4 is left out and one of 5 is listed with r 0.50. With
        // amax 0 any positive area passes, and r has no finite value.
        if (d->area > 0.4 * amax && tag >= minReference)
          qv::print_c(f, s == 1 ? " Dom %4d+_%d r %5.2f" : " Dom %4d-_%d r %5.2f", d->number, tag,
                      amax != 0 ? d->area / amax : HUGE_VAL);
      });
      char line[96];
      std::snprintf(line, sizeof line, "3 vol%d = %f", v->number - 1, vol);
      printInfo(line);
    }
  }
  // Buffered text may reach the disk only at the close, so a full disk can show up here first.
  if (std::fclose(f) != 0) cln_raise("cannot write the leak report Vol_fuites.txt: ", std::strerror(errno));
}

// A group is outer unless a ray leaving it crosses another group's largest-area volume an odd
// number of times. Needs the parity and largestVolume set by classifyVolumeGroups(), hence
// analyseVolumes() first.
int Stl_Maillage::countOuterGroups() {
  int outer = 0;
  for (auto *g = static_cast<Stl_VolumeGroup *>(blockList); g; g = g->next) {
    if (g->flags & 0x2) continue;
    g->flags |= 0x40;
    Stl_Volume *member = g->largestVolume;
    if (!member) continue;
    Stl_Domain *d = nullptr;
    int s = 0;
    each_side(member, member->sideCount, [&](Stl_Domain *x, int side) {
      if (!d && x->sideVolume[0] != x->sideVolume[1]) d = x, s = side;
    });
    if (!d || !d->seed || !d->seed->real()) continue;
    Stl_VolumeRay ray;
    const Stl_Triangle *seed = d->seed;
    // An odd parity means that the ray of classifyVolumeGroups() set off inwards, so it is turned
    // round: side 0 shoots along the normal for parity 0 and against it for parity 1, side 1 the
    // reverse.
    const bool flip = (s == 1) != (g->parity == 1);
    for (int i = 0; i < 3; ++i) ray.direction[i] = flip ? -seed->normal[i] : seed->normal[i];
    for (int i = 0; i < 3; ++i) ray.origin[i] = 0;
    for (const Stl_Point *p : seed->vertex) {
      ray.origin[0] += p->x / 3.0, ray.origin[1] += p->y / 3.0, ray.origin[2] += p->z / 3.0;
    }
    for (auto *h = static_cast<Stl_VolumeGroup *>(blockList); h; h = h->next) {
      if (h == g || (h->flags & 0x2) || !h->largestArea) continue;
      const Stl_VolumeBox &a = g->largestArea ? g->largestArea->box : member->box, &b = h->largestArea->box;
      // Boxes that merely touch count as overlapping. Groups with separate boxes can't contain one
      // another, which spares the ray.
      const bool overlap = a.box.xmin <= b.box.xmax && b.box.xmin <= a.box.xmax && a.box.ymin <= b.box.ymax &&
                           b.box.ymin <= a.box.ymax && a.box.zmin <= b.box.zmax && b.box.zmin <= a.box.zmax;
      // From inside a closed cube a ray crosses it once, from outside twice or not at all; one odd
      // count is enough to clear the flag for good.
      if (overlap && ray.hitVolume(this, h->largestArea) % 2 == 1) g->flags &= ~0x40;
    }
    ray.release();
    if (g->flags & 0x40) ++outer;
  }
  return outer;
}
