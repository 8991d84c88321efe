// Double-contour sewing: two free contours whose borders run side by side
// nearer than the sewing size are zipped into one seam.

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"

namespace {

// Values from kFirstMarker up are markers stored in place of an address, so this has to be tested
// before the pointer is followed.
bool reserved(const void *p) { return reinterpret_cast<std::uintptr_t>(p) >= kFirstMarker; }

bool valid(const Stl_Triangle *t) { return t && !reserved(t) && t->real(); }

// The contour number kept in a ghost triangle's domain bits.
int contour_of(const Stl_Triangle *g) { return g->flags >> 7; }
void set_contour(Stl_Triangle *g, int n) {
  // The low 7 bits of the flags survive and the number fills the bits above: number 3 over low
  // bits 5 gives 3 * 128 + 5 = 389, and 389 >> 7 reads back 3. The shift is done unsigned so that
  // -1 can be stored too.
  g->flags = static_cast<std::int32_t>((static_cast<std::uint32_t>(n) << 7) | static_cast<std::uint32_t>(g->flags & 0x7F));
}

// The item's free edge: -1 none, -2 an empty link met first.
int free_edge(const Stl_Triangle *t, int e, bool needSingle) {
  // The search starts at the edge the list item names, so that edge wins when the triangle has
  // several free ones.
  for (int k : {e, kNext[e], kPrev[e]}) {
    const std::uintptr_t link = t->neighbour[k];
    // The edge is encoded in the result: an empty link on edge 0, 1 or 2 returns -2, -3 or -4, and
    // -2 - result gives the edge back. Callers must therefore test for any value below -1, not for
    // -2 alone.
    if (link < 4) return -2 - k;
    if (valid(cln_link_triangle(link))) continue;
    if (needSingle && Stl_Triedge(const_cast<Stl_Triangle *>(t), k).fanCount(0) != 1) continue;
    return k;
  }
  return -1;
}

}  // namespace

int Stl_Bool::coutureDoubleContour(double snapLength, double sewingSize, double angle) {
  Stl_Maillage &m = *mesh;
  cln_pool *list = m.defectLists[2];
  if (!list || !list->initialised()) return 0;
  // The tolerance is twice the given angle, in degrees: 15 gives cos 30, about 0.866.
  const double cosMin = std::cos(2 * 3.141592653589793 * angle / 180);
  // Each pass rereads the list and tests every triangle again, since sewing one item can retire
  // triangles that later items name. A return inside the callback ends that item only.
  const auto for_items = [&](auto f) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, list);
    while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
      if (*w <= 22) continue;
      Stl_Triangle *t = cln_link_triangle(static_cast<std::uintptr_t>(*w));
      if (!valid(t)) continue;
      f(t, cln_link_edge(static_cast<std::uintptr_t>(*w)));
    }
  };
  // Cells for the edges to come (none smaller than twice the sewing size):
  // one cell for them all made every look-up read every free edge.
  std::int32_t items = 0;
  for_items([&](Stl_Triangle *, int) { ++items; });
  cln_box_count box{m.grid.xmin, m.grid.xmax, m.grid.ymin, m.grid.ymax, m.grid.zmin, m.grid.zmax, items};
  Stl_PointGrid edges(box, sewingSize);
  // The registration order of each edge (its latest): partners at one
  // distance are taken latest first, as from a single cell's chain.
  std::unordered_map<std::uintptr_t, std::int32_t> registered;
  std::int32_t registrations = 0;
  // Registration, ghosts not numbered.
  for_items([&](Stl_Triangle *t, int e) {
    // The partner search skips triangles carrying this flag, so a mark left by earlier work would
    // hide usable edges.
    t->flags &= ~kTriRepaired;
    const int k = free_edge(t, e, true);
    if (k == -1) return;
    const int edge = k >= 0 ? k : -2 - k;
    edges.addEdge(cln_make_link(t, edge));
    // An edge listed twice is added to the grid twice but keeps one number, which lets the search
    // drop the repeats.
    registered[cln_make_link(t, edge)] = ++registrations;
    if (k < 0) {
      m.warningAt("2Tnull", "coutureDoubleContour1", t);
      return;
    }
    // A positive number left in the ghost would make the next pass take its contour as already
    // walked.
    set_contour(cln_link_triangle(t->neighbour[edge]), -1);
  });
  // Contour numbers.
  int number = 0;
  for_items([&](Stl_Triangle *t, int e) {
    const int k = free_edge(t, e, false);
    if (k == -1) return;
    if (k < -1) {
      m.warningAt("2Tnull", "coutureDoubleContour2", t);
      return;
    }
    Stl_Triangle *g = cln_link_triangle(t->neighbour[k]);
    // A positive number means a walk begun from another item has already covered this contour.
    if (Stl_Triedge(t, k).fanCount(0) != 1 || contour_of(g) > 0) return;
    ++number;
    Stl_DirEdge d;
    d.set(cln_make_link(t, k));
    int moves = 0;
    // The walk ends on returning to the starting edge, at an open end, or at the move limit; edges
    // passed before an early stop keep their number.
    for (;; ++moves) {
      Stl_Triangle *ghost = cln_link_triangle(d.triangle->neighbour[d.edge]);
      if (ghost) set_contour(ghost, number);
      else m.warningAt("2Tnull", "coutureDoubleContour3", t);
      if (moves >= 10000) {
        m.warningAt("2loop", "coutureDoubleContour", t);
        break;
      }
      if (d.nextBoundEdge() == 0) {
        m.warningAt("2seew", "open contour2", t);
        if (moves > 9990) m.warningAt("2loop", "coutureDoubleContour", t);
        break;
      }
      // The edge is compared as well as the triangle, because one triangle can have two edges on
      // the contour.
      if (d.triangle == t && d.edge == k) break;
    }
  });
  // Sewing.
  int count = 0;
  std::vector<std::pair<std::int32_t, std::uintptr_t>> near;
  for_items([&](Stl_Triangle *t, int e) {
    const int k = free_edge(t, e, false);
    if (k == -1) return;
    if (k < -1) {
      m.warningAt("2Tnull", "coutureDoubleContour", t);
      return;
    }
    if (Stl_Triedge(t, k).fanCount(0) != 1) return;
    try {
      Stl_DirEdge d;
      d.set(cln_make_link(t, k));
      if (Stl_DirEdge::contourEdgeCount(d) <= 3) return;
      const Stl_Triangle *ghost = cln_link_triangle(t->neighbour[k]);
      const int n = ghost ? contour_of(ghost) : 0;
      // Distance is measured from this one end of the edge, not from its whole length.
      Stl_Point *p = t->vertex[kNext[k]];
      const double position[3] = {p->x, p->y, p->z};
      double best = 1e20;
      std::uintptr_t partner = 0;
      // Every edge nearer than the sewing size crosses a cell of the box
      // that far round the point.
      int r0, c0, r1, c1;
      edges.cellOf(position, r0, c0, -sewingSize);
      edges.cellOf(position, r1, c1, sewingSize);
      near.clear();
      for (int r = std::max(r0, 0); r <= std::min(r1, edges.rows - 1); ++r)
        for (int q = std::max(c0, 0); q <= std::min(c1, edges.cols - 1); ++q) {
          const std::size_t cell = static_cast<std::size_t>(r) * static_cast<std::size_t>(edges.cols) + q;
          for (std::int32_t c = edges.cells.first(cell); c; c = edges.cells.next(c)) {
            const auto link = reinterpret_cast<std::uintptr_t>(edges.cells.item(c));
            const auto at = registered.find(link);
            near.emplace_back(at == registered.end() ? 0 : at->second, link);
          }
        }
      // The distance test below is strict, so of two partners equally far away the first one read
      // wins: registration 7 is taken before 4. Sorting also brings repeats of one edge together
      // for the unique call.
      std::sort(near.begin(), near.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
      near.erase(std::unique(near.begin(), near.end()), near.end());
      for (const auto &candidate : near) {
        const std::uintptr_t link = candidate.second;
        const Stl_Triedge ce = Stl_Triedge::fromLink(link);
        if (!valid(ce.triangle) || (ce.triangle->flags & kTriRepaired) || ce.fanCount(0) != 1) continue;
        const Stl_Triangle *g = cln_link_triangle(ce.triangle->neighbour[ce.edge]);
        // A ghost has no vertex 0, so a neighbour with one means the edge is not free. Equal
        // contour numbers are refused because a contour is not sewn to itself.
        if (!g || g->vertex[0] || contour_of(g) == n) continue;
        const double dist = cln_point_segment_distance(ce, position, nullptr, nullptr);
        const double c2 = cln_edge_direction_cos(Stl_Triedge(t, k), ce);
        // The absolute value accepts borders running in the same or in opposite directions.
        if (dist < best && std::fabs(c2) > cosMin) best = dist, partner = link;
      }
      // With no partner found, best is still 1e20 and the item ends here; a distance equal to the
      // sewing size is refused as well.
      if (!(sewingSize > best)) return;
      Stl_DirEdge other;
      other.set(partner);
      if (Stl_DirEdge::contourEdgeCount(other) <= 3) return;
      Stl_ZipCouture zip(m, cln_make_link(t, k), partner, snapLength, sewingSize);
      if (!zip.active) return;
      zip.stopPoint = zip.sideA.origin();
      if (zip.Assemble() == 0) {
        // When the first run returns 0, both sides are reversed and moved on one edge, so the
        // second run works the other way from the starting pair. The direction must change before
        // the step.
        zip.sideA.dir = -zip.sideA.dir, zip.sideB.dir = -zip.sideB.dir;
        zip.sideA.nextBoundEdge();
        zip.sideB.nextBoundEdge();
        if (zip.sideA.triangle && zip.sideB.triangle && zip.sideA.origin() != zip.sideA.extremity() &&
            zip.sideB.origin() != zip.sideB.extremity())
          zip.Assemble();
      }
      // Counted once per zip that was started, whatever Assemble returned.
      ++count;
    } catch (const cln_error &) {
      m.printInfo("throw debug return");
      throw;
    } catch (const std::bad_alloc &) {
      m.printInfo("throw debug return");
      cln_raise(kClnNoMemory);
    } catch (...) {
      // Any other exception costs only this item, and the pass goes on with the next.
      m.warningAt("!warning", "Stl_Bool::coutureDoubleContour", t);
    }
  });
  // Each seam takes two contours off the total, held at zero: 5 contours and 3 seams give 0, not
  // -1.
  freeContourCount = std::max(0, freeContourCount - 2 * count);
  if (count != 0) m.printInfo("3sewing double gap:", &count);
  return count;
}
