// Closing the open ends of cut lines: the dangling ends of the intersection
// lines met by one domain chain are found, and ends close to each other are
// joined by marking the short mesh edges between them as closing edges
// (edge slot code 2), so that a region bounded by a cut line is closed.

#include <cmath>
#include <vector>

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

namespace {

constexpr std::uint32_t kJoined = 0x80000000u;  // a dangling vertex's joined mark
constexpr std::uintptr_t kClosingEdge = 2;
constexpr int kFan = 100;

bool cut_code(std::uintptr_t slot) { return slot >= 1 && slot <= 22; }
bool joined(const Stl_Point *p) { return (p->numberWord & kJoined) != 0; }
Stl_Triangle *chain_next(const Stl_Triangle *t) { return reinterpret_cast<Stl_Triangle *>(t->freeLink); }

double point_distance(const Stl_Point *a, const Stl_Point *b) {
  double pa[3], pb[3];
  cln_point_position(a, pa);
  cln_point_position(b, pb);
  return qv::dist3(pa, pb);
}

double edge_length(const Stl_DirEdge &d) { return point_distance(d.origin(), d.extremity()); }

// One turning step round the origin of d: across edge prev (next for
// direction -1), continuing from the edge entered. False without a neighbour.
bool turn(Stl_DirEdge &d) {
  const int across = d.dir > 0 ? kPrev[d.edge] : kNext[d.edge];
  const std::uintptr_t link = d.triangle->neighbour[across];
  Stl_Triangle *n = cln_link_triangle(link);
  if (!cln_valid_slot(n) || !n->real()) return false;
  d.triangle = n;
  d.edge = cln_link_edge(link);
  return true;
}

// Marks the edge of d as a closing edge in every triangle round it where the slot is empty.
void close_edge(const Stl_DirEdge &d) {
  Stl_Triedge fan[kFan];
  const int n = Stl_Triedge(d.triangle, d.edge).collectFan(fan, kFan, 0);
  for (int k = 0; k < n; ++k)
    if (fan[k].triangle->edgeWord[fan[k].edge] == 0) fan[k].triangle->edgeWord[fan[k].edge] = kClosingEdge;
}

}  // namespace

int closeCas1(Stl_Maillage &mesh, Stl_DirEdge *ends, int count, int n, double tol) {
  Stl_DirEdge d = ends[n];
  Stl_Point *p = d.origin();
  if (!cln_valid_slot(p) || joined(p) || !cln_valid_slot(d.extremity())) return 0;
  for (int step = 0; step < 99; ++step) {
    if (!turn(d)) {
      mesh.warning("Tnull", "Tnull closeCas1");
      return 0;
    }
    if (d.triangle == ends[n].triangle && d.edge == ends[n].edge) return 0;
    Stl_Point *x = d.extremity();
    for (int i = 0; i < count; ++i) {
      if (i == n || ends[i].origin() != x || joined(x)) continue;
      if (cln_valid_slot(x) && edge_length(d) < tol) {
        close_edge(d);
        p->numberWord |= kJoined;
        x->numberWord |= kJoined;
        return 1;
      }
    }
  }
  return 0;
}

int closeCas2(Stl_Maillage &mesh, Stl_DirEdge *ends, int count, int n, double tol) {
  Stl_Point *p = ends[n].origin();
  if (joined(p)) return 0;
  Stl_DirEdge d = ends[n];
  if (!turn(d)) {
    mesh.warning("Talloc", "closeCas2");
    return 0;
  }
  int budget = 3999;
  double best = 1e10;
  Stl_DirEdge bestP, bestQ;
  int bestEnd = -1;
  for (; budget > 0 && !(d.triangle == ends[n].triangle && d.edge == ends[n].edge); --budget) {
    if (!mesh.points.inRange(d.origin()) || !mesh.points.inRange(d.extremity())) {
      mesh.warning("Tnull", "null closeCas2");
      return 0;
    }
    const Stl_Point *x = d.extremity();
    for (int i = 0; i < count; ++i) {
      Stl_Point *pi = ends[i].origin();
      if (i == n || joined(pi) || pi == p) continue;
      Stl_DirEdge e = ends[i];
      bool first = true;
      while (first || !(e.triangle == ends[i].triangle && e.edge == ends[i].edge)) {
        first = false;
        if (--budget <= 0) {
          mesh.warningAt("loop", "loop closeCas2", d.triangle);
          break;
        }
        if (!turn(e) || !cln_valid_slot(e.extremity())) {
          mesh.warning("Tnull", "Tnull closeCas2");
          break;
        }
        if (e.extremity() == x) {
          const double length = edge_length(d) + edge_length(e);
          if (length < best) best = length, bestP = d, bestQ = e, bestEnd = i;
        }
      }
    }
    if (!turn(d)) break;
  }
  if (bestEnd < 0 || !(best < tol)) return 0;
  close_edge(bestP);
  close_edge(bestQ);
  p->numberWord |= kJoined;
  ends[bestEnd].origin()->numberWord |= kJoined;
  return 1;
}

int closeEdgeBoundaries(Stl_Maillage &mesh, Stl_Triangle *head) {
  cln_pool *work = cln_mesh_list(mesh, 3);
  cln_pool_reset(work);
  const auto push = [&](std::uint64_t w) { *static_cast<std::uint64_t *>(cln_pool_alloc(work)) = w; };
  // The mean length of the chain's edges along the free boundary.
  double sum = 0;
  int edges = 0;
  {
    Stl_LoopGuard guard(10000, 1000);
    for (Stl_Triangle *t = head; t; t = chain_next(t)) {
      if (!guard.step(t)) {
        mesh.warning("Loop", "closeEdgeBoundaries");
        break;
      }
      for (int e = 0; e < 3; ++e) {
        Stl_Triangle *g = cln_link_triangle(t->neighbour[e]);
        if (!g || !mesh.triangles.inRange(g) || g->vertex[0] || !g->vertex[1]) continue;  // a live ghost only
        g->flags &= ~kTriVisited;
        const Stl_Point *a = t->vertex[kNext[e]], *b = t->vertex[kPrev[e]];
        if (mesh.points.inRange(a) && mesh.points.inRange(b)) {
          sum += point_distance(a, b);
          ++edges;
        }
      }
    }
  }
  // The open ends: each cut line walked both ways from its first edge met.
  int endCount = 0;
  {
    Stl_LoopGuard guard(10000, 1000);
    for (Stl_Triangle *x = head; x; x = chain_next(x)) {
      if (!guard.step(x)) {
        mesh.warning("Loop", "closeEdgeBoundaries");
        break;
      }
      int e = -1;
      for (int k = 0; k < 3 && e < 0; ++k) {
        const Stl_Triangle *n = cln_link_triangle(x->neighbour[k]);
        if (n && !(n->flags & kTriVisited) && cut_code(x->edgeWord[k])) e = k;
      }
      if (e < 0) continue;
      bool closed = false;
      for (const int direction : {1, -1}) {
        if (closed) break;
        Stl_DirEdge d;
        d.triangle = x, d.edge = e, d.dir = direction;
        Stl_LoopGuard walk(1000, 100);
        const Stl_Point *previousOrigin = nullptr;
        while (walk.step(d.triangle)) {
          if (previousOrigin && d.extremity() == previousOrigin) {
            push(static_cast<std::uint64_t>(cln_make_link(d.triangle, d.edge)));
            push(static_cast<std::uint64_t>(static_cast<std::int64_t>(d.dir)));
            ++endCount;
            break;
          }
          if (Stl_Triangle *n = cln_link_triangle(d.triangle->neighbour[d.edge])) n->flags |= kTriVisited;
          previousOrigin = d.origin();
          if (d.nextMarkedEdge() == 0) break;
          if (d.triangle == x && d.edge == e) {
            closed = true;
            break;
          }
        }
      }
    }
  }
  // The ends from the pairs of the work list.
  std::vector<Stl_DirEdge> ends;
  {
    cln_pool_iter it;
    cln_pool_iter_init(&it, work);
    while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
      auto *dir = static_cast<std::uint64_t *>(cln_pool_iter_next(&it));
      if (!dir) {
        mesh.warning("2Cnull", "2Cnull closeEdgeBoundaries");
        break;
      }
      Stl_DirEdge d;
      d.set(static_cast<std::uintptr_t>(*w));
      d.dir = static_cast<std::int32_t>(static_cast<std::int64_t>(*dir));
      ends.push_back(d);
    }
  }
  for (Stl_DirEdge &d : ends) d.origin()->numberWord &= ~kJoined;
  if (edges > 0) {
    const double mean = sum / edges;
    const int count = static_cast<int>(ends.size());
    for (const double factor : {3.0, 6.0, 9.0}) {
      for (int n = 0; n < count; ++n) closeCas1(mesh, ends.data(), count, n, factor * mean);
      for (int n = 0; n < count; ++n) closeCas2(mesh, ends.data(), count, n, factor * mean);
    }
  }
  return endCount;
}
