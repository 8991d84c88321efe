// Slit sewing: every free contour of the defect list is searched once for a
// crack whose two lips meet at an apex, and such a crack is sewn from the
// apex outward.

#include <cstdio>
#include <new>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"

namespace {

// Addresses from kFirstMarker upward are markers and not objects, so this test has to come before
// anything is read through the pointer.
bool reserved(const void *p) { return reinterpret_cast<std::uintptr_t>(p) >= kFirstMarker; }

bool valid(const Stl_Triangle *t) { return t && !reserved(t) && t->real(); }

// Looser than valid(): vertex[0] is not looked at, so a ghost, which has none, passes as well.
bool in_use(const Stl_Triangle *t) {
  return t && !reserved(t) && t->vertex[1] && t->vertex[2] && reinterpret_cast<std::uintptr_t>(t->vertex[2]) != kAllOnes;
}

}  // namespace

int Stl_Bool::coutureSimpleFente(double snapLength, double sewingSize) {
  Stl_Maillage &m = *mesh;
  cln_pool *list = m.defectLists[2];
  freeContourCount = 0;
  if (!list || !list->initialised()) return 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it)))
    if (*w > 22) {
      // Marks are cleared over the whole list before the search starts, since a mark left set
      // would make the loop below skip its triangle. Words up to 22 are codes and not links, and
      // must not be decoded.
      Stl_Triangle *t = cln_link_triangle(static_cast<std::uintptr_t>(*w));
      if (in_use(t)) t->flags &= ~kTriVisited;
    }
  int count = 0, state = 0;
  bool recordStart = true;
  // Settles the previous contour: state 0 means none met yet, 1 an open contour, 2 one just sewn,
  // which is then left out of freeContourCount.
  const auto account = [&] {
    if (state == 1) ++freeContourCount;
    if (state == 2) ++count;
  };
  cln_pool_iter_init(&it, list);
  while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    const std::uint64_t word = *w;
    if (word == 0) {
      recordStart = true;
      continue;
    }
    if (word <= 22) continue;
    Stl_Triangle *t = cln_link_triangle(static_cast<std::uintptr_t>(word));
    const int e = cln_link_edge(static_cast<std::uintptr_t>(word));
    if (!valid(t) || (t->flags & kTriVisited)) continue;
    try {
      bool found = false;
      // The listed edge is tried first, then the other two. One missing neighbour, or a ghost
      // across an edge whose fan holds one triangle, is enough to go on.
      for (int k : {e, kNext[e], kPrev[e]}) {
        const Stl_Triangle *across = cln_link_triangle(t->neighbour[k]);
        if (!across) {
          m.warningAt("2Tnull", "coutureSimpleFente", t);
          found = true;
          break;
        }
        if (across->ghost() && Stl_Triedge(t, k).fanCount(0) == 1) {
          found = true;
          break;
        }
      }
      if (!found) continue;
      // The previous contour is settled only once the new record yields a usable triangle, so a
      // record whose words are all skipped is neither counted nor makes its predecessor count
      // twice.
      if (recordStart) {
        account();
        recordStart = false;
      }
      state = 1;
      // The edge search may have succeeded on another edge; the zip starts from this one and is
      // not tried without a neighbour here.
      if (!cln_link_triangle(t->neighbour[e])) {
        char text[80];
        std::snprintf(text, sizeof text, "warning coutureSimpleFente tri  %ld", cln_pool_index_of(&m.triangles, t));
        m.warning("2Tnull", text);
        continue;
      }
      Stl_ZipCouture zip(m, static_cast<std::uintptr_t>(word), snapLength, sewingSize);
      if (zip.active) {
        m.debugCheckpoint();
        if (zip.coudreLaFente()) state = 2;
      }
    } catch (const cln_error &) {
      m.printInfo("throw debug return");
      throw;
    } catch (const std::bad_alloc &) {
      m.printInfo("throw debug return");
      cln_raise(kClnNoMemory);
    } catch (...) {
      // Other exceptions cost only this word: a warning is placed and the loop goes on, while
      // kernel errors and memory shortage end the pass.
      const Stl_Triangle *across = cln_link_triangle(t->neighbour[e]);
      m.warningAt("1!warning", "!Stl_Bool::coutureSimpleFente", across ? across : t);
    }
  }
  // No later record follows to settle the last contour, so it is settled here.
  account();
  if (count != 0) m.printInfo("3sewing simple gap number:", &count);
  return count;
}
