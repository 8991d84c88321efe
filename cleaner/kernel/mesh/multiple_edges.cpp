// Multiple edges (shared by more than two triangles) where a second sheet
// leaves along an almost collinear border: the two borders are zipped by
// fusing their far ends or inserting the shorter one's end on the longer.

#include <cmath>
#include <new>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/edge_checks.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

namespace {

// Finds edges shared by more than two triangles and follows the chain of marked edges from each,
// once in each direction, until it turns back on itself. At the turn it looks for a second sheet
// leaving along nearly the same line, then fuses the two far ends or splits the longer edge. The
// visited flag is shared between the walk and the outer scan, so a triangle already passed is not
// used as a new start. Flags must therefore be cleared over the whole mesh before the scan begins.
bool reserved(const void *p) { return reinterpret_cast<std::uintptr_t>(p) >= kFirstMarker; }

// The marker test has to precede real(), which reads the triangle and must not be given a reserved
// value.
bool valid(const Stl_Triangle *t) { return t && !reserved(t) && t->real(); }

double length_of(const Stl_DirEdge &d) {
  const Stl_Point *a = d.origin(), *b = d.extremity();
  return qv::dist(qv::vec3(a->x, a->y, a->z), qv::vec3(b->x, b->y, b->z));
}

// One pass from the start edge in the given direction; 1 when a repair was made.
int zip_pass(Stl_Maillage &mesh, Stl_Triangle *start, int edge, int dir, double snapDistance, Stl_LoopGuard &guard,
             Stl_DirEdge &d2, Stl_Point *&s) {
  Stl_DirEdge d1;
  d1.triangle = start, d1.edge = edge, d1.dir = dir;
  d2 = d1;
  d2.nextMarkedEdgeManifold();
  s = d2.origin();
  int revisits = 0;
  // d1 trails d2 by one edge, so on leaving the loop d1 is the last edge forward and d2 the one
  // that heads back. Meeting an already visited triangle is tolerated five times, since chains may
  // cross; the sixth ends the pass.
  while (d2.extremity() != d1.origin()) {
    if ((d2.triangle->flags & kTriVisited) && ++revisits > 5) return 0;
    d2.triangle->flags |= kTriVisited;
    if (!guard.step(reinterpret_cast<const void *>(cln_make_link(d2.triangle, d2.edge)))) {
      mesh.warningAt("2loop", "loop check_Edges2", start);
      return 0;
    }
    d1 = d2;
    d2.nextMarkedEdgeManifold();
    // Back at the origin of the chain's second edge: the chain is closed and has no free end to
    // zip. The caller recognises this by comparing d2's origin with s.
    if (d2.origin() == s) return 0;
  }
  // A turn-back: d2 leaves d1's extremity back towards its origin. Look for
  // a second sheet whose border leaves the edge.
  Stl_Triedge fan[200];
  for (Stl_Triedge &f : fan) f = Stl_Triedge(nullptr, -1);
  const int n = Stl_Triedge(d1.triangle, d1.edge).collectFanAll(fan, 200);
  int chosen = -1;
  for (int i = 1; i < n && chosen < 0; ++i) {
    const Stl_Triangle *u = fan[i].triangle;
    if (!u || u == d1.triangle || u == d2.triangle) continue;
    // A ghost across the edge shows that this sheet has its border here. The first such sheet is
    // taken.
    const Stl_Triangle *across = cln_link_triangle(u->neighbour[fan[i].edge]);
    if (across && across->ghost()) chosen = i;
  }
  if (n < 2 || chosen < 0) {
    mesh.snapAroundOrigin(d2);
    mesh.warningAt("3edge2", "fix multiplicité", d1.triangle);
    return 0;
  }
  Stl_DirEdge d3;
  d3.set(fan[chosen].tagged());
  // d3 has to arrive at the turning point, so that the following step leaves from it just as d2
  // does.
  if (d3.extremity() != d1.extremity()) d3.dir = -1;
  d3.nextMarkedEdgeManifold();
  if (d3.extremity() == d1.origin()) return 0;
  // The edge around d2's origin most aligned with d3.
  double best = -2;
  Stl_DirEdge bestEdge = d2, cur = d2;
  // Turns about d2's origin until the triangle of d1 is reached. The link crossed depends on dir,
  // which keeps the pivot at the origin; best starts below any cosine, so the first edge examined
  // is accepted.
  for (int budget = 1001; cur.triangle && cur.triangle != d1.triangle && valid(cur.triangle) && --budget != 0;) {
    const double c = Stl_DirEdge::directionCos(cur, d3);
    if (c > best) best = c, bestEdge = cur;
    const std::uintptr_t link = cur.triangle->neighbour[cur.dir >= 0 ? kPrev[cur.edge] : kNext[cur.edge]];
    cur.triangle = cln_link_triangle(link);
    cur.edge = cln_link_edge(link);
  }
  // A cosine of 0.8 allows about 37 degrees between the borders. This also catches a turn that
  // examined no edge, where best is still -2.
  if (best < 0.8) {
    mesh.warning("4bout", "cosZmax < .8");
    return 0;
  }
  d2 = bestEdge;
  if (d2.origin() != d3.origin()) {
    mesh.warningAt("3bout", "Zorg not correct", d2.triangle, d3.triangle);
    return 0;
  }
  const double l2 = length_of(d2), l3 = length_of(d3);
  Stl_Point *e2 = d2.extremity(), *e3 = d3.extremity();
  // The end of the shorter edge must lie within tolerance of the longer one, or the borders
  // diverge and joining them would distort the surface. Equal lengths count d2 as the longer.
  const Stl_DirEdge &longer = l3 <= l2 ? d2 : d3;
  Stl_Point *tip = l3 <= l2 ? e3 : e2;
  const double position[3] = {tip->x, tip->y, tip->z};
  if (cln_point_segment_distance(Stl_Triedge(longer.triangle, longer.edge), position, nullptr, nullptr) > mesh.tolerance)
    return 0;
  const double gap = qv::dist(qv::vec3(e2->x, e2->y, e2->z), qv::vec3(e3->x, e3->y, e3->z));
  if (gap < snapDistance) {
    // Both ends take the place of the shorter edge's end before the points are merged, so the
    // result does not depend on which point survives. With l2 = 10, l3 = 9.9 and a gap under
    // snapDistance, e2 moves onto e3; with l3 = 6 the ends are far apart and d2 is split at e3.
    if (l2 > l3) e2->x = e3->x, e2->y = e3->y, e2->z = e3->z;
    else e3->x = e2->x, e3->y = e2->y, e3->z = e2->z;
    if (e2->substituteBy(e3)) mesh.debugCheckpoint();
  } else if (l2 > l3) {
    mesh.addPointOnTriedge(d2.triangle, d2.edge, e3);
  } else {
    mesh.addPointOnTriedge(d3.triangle, d3.edge, e2);
  }
  return 1;
}

}  // namespace

int check_Edges2(Stl_Maillage *mesh, double snapDistance) {
  Stl_Maillage &m = *mesh;
  int count = 0;
  try {
    long total = 0, position = 0;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      ++position;
      if (t->vertex[1]) t->number = static_cast<std::int32_t>(position);
      if (!valid(t)) continue;
      ++total;
      t->flags &= ~kTriVisited;
    }
    long examined = 0;
    position = 0;
    m.shareFanCounts();
    cln_pool_iter_init(&it, &m.triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      ++position;
      if (!valid(t)) continue;
      t->number = static_cast<std::int32_t>(position);
      // Repairs can change the pool during the scan, so the work is bounded by the count taken
      // beforehand: with 1000 valid triangles, the 1011th ends it and the repairs made so far are
      // returned.
      if (static_cast<double>(++examined) > 1.01 * static_cast<double>(total)) {
        m.warning("2loop", "loop check_Edges2");
        return count;
      }
      if (t->flags & kTriVisited) continue;
      int start = -1, fan = 0;
      for (int e : {0, 1, 2}) {
        fan = m.edgeFanCount(t, e);
        if (fan > 2) {
          start = e;
          break;
        }
      }
      // The cap of 99 keeps fans well below the 200 entries that zip_pass reserves.
      if (start < 0 || fan > 99) continue;
      Stl_LoopGuard guard(10000, 1000);
      for (int dir : {1, -1}) {
        Stl_DirEdge d2;
        Stl_Point *s = nullptr;
        count += zip_pass(m, t, start, dir, snapDistance, guard, d2, s);
        // When d2 stands on s after the pass, as for a closed chain, the opposite direction is not
        // tried.
        if (d2.triangle && d2.origin() == s) break;
      }
    }
  } catch (const cln_error &e) {
    m.printInfo("throw debug return");
    throw cln_error(e.what());
  } catch (const std::bad_alloc &) {
    m.printInfo("throw debug return");
    cln_raise(kClnNoMemory);
  } catch (...) {
    // Other exceptions become a warning, and count, declared outside the try block, still reports
    // the repairs already made.
    m.warning("1edge", "check_Edges2");
  }
  return count;
}
