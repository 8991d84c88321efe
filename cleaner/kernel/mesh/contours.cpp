// Every closed free contour: walked once along its ring of ghosts,
// numbered, marked and listed in the detection list as a free-edge defect.

#include <cstdio>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "quorvane/alloc.h"

namespace {

// Finds the free contours by starting at a real triangle with an unvisited ghost across an edge
// and following the ghosts round until one already visited turns up. Visited marks from earlier
// walks are cleared first, or those contours would be missed. Each contour goes into the detection
// list as 5, one link for every edge passed, and 0; a three-edge hole gives 5, link, link, link,
// 0. The same pass numbers the triangles, marks the domains met as open and sorts contours into
// free and shared.
constexpr std::uint32_t kDomainOpen = 4;
// Shared by edges and ghost turns of one contour, as both raise the same counter.
constexpr int kContourStepLimit = 100000;

void append(cln_pool *list, std::uintptr_t value) {
  *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = static_cast<std::uint64_t>(value);
}

}  // namespace

cln_pool *Stl_Maillage::detectionList(bool reset) {
  // A reference, so a list created here is kept in defectLists[2], where the collapse code looks
  // for it. Without reset, an existing list keeps its entries and new ones are added.
  cln_pool *&list = defectLists[2];
  if (!list) {
    list = static_cast<cln_pool *>(quorvane_calloc(1, sizeof(cln_pool)));
    if (!list) cln_raise(kClnNoMemory);
  }
  if (!list->initialised()) cln_pool_init(list, 8, 1024);
  else if (reset) cln_pool_reset(list);
  return list;
}

int Stl_Maillage::find_AllFreeClosedContour(bool reset) {
  freeContourCount = sharedContourCount = 0;
  cln_pool *list = detectionList(reset);
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1] && t->vertex[2] && reinterpret_cast<std::uintptr_t>(t->vertex[2]) != kAllOnes)
      t->flags &= ~kTriVisited;
  long domainsHeld = 0;
  cln_pool_iter_init(&it, &domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
    d->flags &= ~kDomainOpen;
    ++domainsHeld;
  }
  int contours = 0;
  char text[128];
  long position = 0;
  cln_pool_iter_init(&it, &triangles);
  while (auto *b = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    ++position;
    if (!b->vertex[1]) continue;
    // Set before the ghost test, so ghosts get their position as number too.
    b->number = static_cast<std::int32_t>(position);
    if (!b->vertex[0]) continue;
    int start = -1;
    for (int e = 0; e < 3 && start < 0; ++e) {
      const Stl_Triangle *g = cln_link_triangle(b->neighbour[e]);
      if (!g) {
        // No ghost at all: reported and skipped, nothing taken from the pool.
        warningAt("2Tnull", "find_AllFreeClosedContour", b);
        continue;
      }
      if (g->vertex[0] || (g->flags & kTriVisited)) continue;
      start = e;
    }
    if (start < 0) continue;
    append(list, 5);
    const int d = b->domain();
    // Domain numbers start at 1; one outside the pool is ignored.
    if (d >= 1 && d <= domainsHeld) static_cast<Stl_Domain *>(cln_pool_item(&domains, d))->flags |= kDomainOpen;
    const int c = ++contours;
    Stl_Triangle *o = b;
    int w = start;
    Stl_Triangle *g = cln_link_triangle(o->neighbour[w]);
    bool single = false, shared = false, closed = false;
    for (int counter = 0;;) {
      if (!g || g->vertex[0] || (g->flags & kTriVisited) || !triangles.inRange(o) ||
          !points.inRange(o->vertex[kNext[w]]) || !points.inRange(o->vertex[kPrev[w]])) {
        closed = true;
        break;
      }
      if (!o->real()) {
        const long at = cln_pool_index_of(&triangles, o);
        std::snprintf(text, sizeof text, "warning find_AllFreeClosedContour invalid numTri %ld", at);
        warning(at < 0 ? "2Tnull" : "2SymUndef", text);
        closed = true;
        break;
      }
      (Stl_Triedge(o, w).fanCount(0) == 1 ? single : shared) = true;
      // The contour number is stored from bit 7 up, the low seven bits being kept: contour 3 adds
      // 3 << 7 = 384.
      g->flags = (g->flags & 0x7F) | kTriVisited | (c << 7);
      o->flags |= kTriDefect;
      append(list, cln_make_link(o, w));
      // Turn around the ghost ring to the next real triangle.
      Stl_Triangle *u = g;
      int e = cln_link_edge(o->neighbour[w]);
      bool lost = false;
      // Leaves each ghost by the edge before the one it was entered by. The real triangle reached
      // is entered through its own free edge, so u and e are the next contour edge.
      while (!u->vertex[0] || !u->real()) {
        // At 100000 this break leaves u on a ghost; the next test then counts 100001, warns and
        // ends the walk.
        if (++counter > kContourStepLimit - 1) break;
        const std::uintptr_t link = u->neighbour[kPrev[e]];
        if (!cln_link_triangle(link)) {
          lost = true;
          break;
        }
        u = cln_link_triangle(link);
        e = cln_link_edge(link);
      }
      if (lost) {
        std::snprintf(text, sizeof text, " find_AllFreeClosedContour SymUndef numTri %ld", cln_pool_index_of(&triangles, o));
        warning("2Tnull", text);
        break;
      }
      if (++counter > kContourStepLimit) {
        warningAt("2loop", "warning find_AllFreeClosedContour", o);
        closed = true;
        break;
      }
      o = u;
      w = e;
      g = cln_link_triangle(o->neighbour[w]);
    }
    if (!closed) continue;
    append(list, 0);
    // A contour with both kinds of edge raises both counts.
    if (single) ++freeContourCount;
    if (shared) ++sharedContourCount;
  }
  return freeContourCount;
}
