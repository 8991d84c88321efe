// Point collisions of the collision search's list: a vertex lying on an
// edge of another triangle is inserted into that edge.

#include <algorithm>
#include <cmath>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/mesh/maillage.h"

namespace {

constexpr int kPointOnEdge = 4;  // the collision list's code of a vertex on an edge

bool live(const Stl_Triangle *t) { return cln_valid_slot(t) && t->real(); }

}  // namespace

// The vertex at next(a.edge) is tested against the edge of b joining next(b.edge) and
// prev(b.edge). A vertex that is already a corner of b's triangle gives 0, since inserting it
// there would repeat a corner. The codes of pointNearSegment other than 3 are folded into 0.
int Stl_Maillage::pointOnEdgeTest(const Stl_Triedge &a, const Stl_Triedge &b, int) {
  if (!live(a.triangle) || !live(b.triangle) || a.triangle == b.triangle) return 0;
  Stl_Point *v = a.triangle->vertex[kNext[a.edge]];
  Stl_Point *s = b.triangle->vertex[kNext[b.edge]], *x = b.triangle->vertex[kPrev[b.edge]];
  if (v == s || v == x || v == b.triangle->vertex[b.edge]) return 0;
  return pointNearSegment(s, x, v) == 3 ? 3 : 0;
}

// The count includes pairs that were found but left as they are (no fix asked, or a required
// edge), so a positive result does not mean that the mesh changed.
int Stl_Bool::fixPointsOnEdges(int fix) {
  Stl_Maillage &m = *mesh;
  if (!m.pPoolTriTest || !m.pPoolTriTest->initialised()) return 0;
  int found = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, m.pPoolTriTest);
  cln_pair_record r{};
  while (cln_pair_record_next(it, r)) {
    if (r.code != kPointOnEdge) continue;
    Stl_Triedge first = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(r.first));
    Stl_Triedge second = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(r.second));
    if (!m.triangles.inRange(first.triangle) || !m.triangles.inRange(second.triangle)) continue;
    if (!live(first.triangle) || !live(second.triangle) || first.triangle == second.triangle) continue;
    // The vertex of the asking reference lies on the other's edge.
    Stl_Triedge vertexOf = first, edgeOf = second;
    // Nothing read here tells which of the two references holds the vertex, so both readings are
    // tried and the first that gives 3 is taken. A pair that fits neither is not counted.
    if (m.pointOnEdgeTest(first, second, -1) != 3) {
      if (m.pointOnEdgeTest(second, first, -1) != 3) continue;
      vertexOf = second, edgeOf = first;
    }
    Stl_Triangle *t = edgeOf.triangle;
    const int k = edgeOf.edge;
    ++found;  // once a pair, with or without the fix
    if (!fix || (t->edgeFlags[k] & (kEdgeRequired | kEdgeInputRequired))) continue;
    m.addPointOnTriedge(t, k, vertexOf.triangle->vertex[kNext[vertexOf.edge]]);
  }
  return found;
}

// ---------------------------------------------------------------------------
// Vertices lying on or just through another triangle, moved off it.

namespace {

constexpr int kFanBudget = 10000, kMeasureFan = 4000;
// Top bit of a point's numberWord, set on a vertex accepted for moving so that later pairs of the
// same pass leave it alone; the lower bits are kept.
constexpr std::uint32_t kWorkMark = 0x80000000u;

bool marked(const Stl_Point *p) { return (p->numberWord & kWorkMark) != 0; }

// Calls f(triangle, edge) for the triangles round vertex next(e) of t, from
// t, crossing edge prev(edge) each time; true when the turn came back to t.
template <class F>
bool turn_round(Stl_Triangle *t, int e, int budget, F &&f) {
  // Edge prev(k) holds the pivot vertex next(k), so the pivot stays the same from step to step.
  // With e = 0 the pivot is vertex 1 and the first edge crossed is edge 2, joining vertices 0 and
  // 1. False means an open border, a dead neighbour or a spent budget; f has then seen only the
  // triangles reached in this one direction.
  Stl_Triangle *x = t;
  int k = e;
  for (int step = 0; step < budget; ++step) {
    f(x, k);
    const std::uintptr_t link = x->neighbour[kPrev[k]];
    Stl_Triangle *n = cln_link_triangle(link);
    if (!cln_valid_slot(n) || !n->real()) return false;
    if (n == t) return true;
    x = n;
    k = cln_link_edge(link);
  }
  return false;
}

// The ball of p: every triangle using it, under a loop guard.
template <class F>
void for_ball(const Stl_Point *p, F &&f) {
  Stl_LoopGuard guard(kFanBudget, 100);
  for (Stl_BallNode *node = p->ball; node && guard.step(node); node = node->next)
    if (node->triangle) f(node->triangle);
}

void clear_marks_round(Stl_Triangle *t) {
  for (int e = 0; e < 3; ++e) {
    turn_round(t, e, kMeasureFan, [](Stl_Triangle *x, int) { x->flags &= ~kTriVisited; });
    t->vertex[kNext[e]]->numberWord &= ~kWorkMark;
  }
}

}  // namespace

// The size comes from the projection on the nearest triangle, the sign from the planes of the
// triangles meeting at the projected place. With markBall the triangles of p carry the visited
// flag during the search and lose it afterwards, even if the caller had set it. For a point
// outside the pool or a null start the result is 0 and outNearest is not written, so a caller that
// needs to tell must set it to null first.
double Stl_Maillage::signedSurfaceDistance(Stl_Point *p, Stl_Triangle *start, double sign, Stl_Triangle **outNearest,
                                           bool markBall) {
  if (!points.inRange(p) || !start) return 0;
  if (markBall) for_ball(p, [&](Stl_Triangle *t) {
      if (triangles.inRange(t)) t->flags |= kTriVisited;
    });
  double at[3];
  cln_point_position(p, at);
  Stl_Triangle *nearest = findNearestTriangle(start, at, 1e10);
  if (!nearest) nearest = start;
  if (outNearest) *outNearest = nearest;
  double d = 1e10, q[3], n[3];
  int code = 0;
  cln_project_point_on_triangle(nearest, at, &d, q, n, &code);
  const auto measure = [&](const Stl_Triangle *t) {
    double nt[3];
    cln_tri_get_normal(t, nt);
    return ((at[0] - q[0]) * nt[0] + (at[1] - q[1]) * nt[1] + (at[2] - q[2]) * nt[2]) * sign;
  };
  double s = 1e10;
  // A negative code means q lies within the face, 0 to 2 on that edge, 3 to 5 on vertex next(code
  // - 3). On an edge or corner the smallest plane value decides, so p is in front only if it is in
  // front of each triangle measured: 0.3 and -0.1 give -0.1, hence -d.
  if (code < 0) {
    s = measure(nearest);
  } else if (code <= 2) {
    s = measure(nearest);
    if (Stl_Triangle *m = cln_link_triangle(nearest->neighbour[code]); cln_valid_slot(m) && m->real())
      s = std::fmin(s, measure(m));
  } else if (code <= 5) {
    turn_round(nearest, code - 3, kMeasureFan, [&](Stl_Triangle *x, int) { s = std::fmin(s, measure(x)); });
  }
  if (markBall) for_ball(p, [&](Stl_Triangle *t) {
      if (triangles.inRange(t)) t->flags &= ~kTriVisited;
    });
  return s > 0 ? d : -d;
}

// Tries the corners of a against b, then those of b against a. The tests tell a light touch from a
// real crossing and from triangles the mesh itself joins. A corner that passes is marked and
// recorded; with fix it is also moved, and put back if its triangles then cut deeper.
int Stl_Bool::movePointOffTriangle(Stl_Triangle *a, int ea, Stl_Triangle *b, int eb, int fix, int clearMarks) {
  Stl_Maillage &m = *mesh;
  const double tol = tolerance;
  int result = 0;
  for (int phase = 0; phase < 2; ++phase) {
    Stl_Triangle *moving = phase ? b : a, *target = phase ? a : b;
    const int e0 = phase ? eb : ea;
    if (clearMarks)
      for (Stl_Point *v : target->vertex) for_ball(v, [](Stl_Triangle *t) {
          if (t->real()) t->flags &= ~kTriVisited;
        });
    for (int i = 0, e = e0; i < 3; ++i, e = kNext[e]) {
      Stl_Point *p = moving->vertex[kNext[e]];
      if (marked(p)) continue;
      Stl_Triangle *nearest = nullptr;
      const double d = m.signedSurfaceDistance(p, target, 1, &nearest, true);
      if (std::fabs(d) > 8 * tol || !nearest) continue;
      const double sgn = d >= 0 ? 1 : -1;
      // The fan of p: the nearest triangle in it means p touches it by its own edges.
      bool inFan = false;
      Stl_Triangle *last = moving;
      const bool closedFan = turn_round(moving, e, kFanBudget, [&](Stl_Triangle *x, int) {
        inFan = inFan || x == nearest;
        last = x;
      });
      if (inFan) continue;
      bool inBall = false;
      for_ball(p, [&](Stl_Triangle *t) { inBall = inBall || t == nearest; });
      // The nearest triangle uses p, but the open walk did not reach it. It is reported and left,
      // since p cannot be moved off a triangle it is a corner of.
      if (!closedFan && inBall) {
        m.warningAt("4bridge", "Bridge", last);
        continue;
      }
      // Manifold: every triangle of the ball is in the fan.
      turn_round(moving, e, kFanBudget, [](Stl_Triangle *x, int) { x->flags |= kTriVisited; });
      bool manifold = true;
      for_ball(p, [&](Stl_Triangle *t) { manifold = manifold && (t->flags & kTriVisited); });
      // The marks come off before the verdict is acted on, so that a refused vertex leaves none
      // behind.
      turn_round(moving, e, kFanBudget, [](Stl_Triangle *x, int) { x->flags &= ~kTriVisited; });
      if (!manifold) continue;
      // The nearest triangle's corners against p's neighbours.
      bool nearCorner = false, self = false;
      double cmax = -1;
      for (const int k : {1, 2, 0}) {
        const Stl_Point *v = nearest->vertex[k];
        if (v == p) self = true;
        turn_round(moving, e, kFanBudget, [&](Stl_Triangle *x, int j) {
          nearCorner = nearCorner || x->vertex[kPrev[j]] == v;
          cmax = std::fmax(cmax, cln_tri_normal_dot(nearest, x));
        });
      }
      if (self) continue;
      // The sides of p's neighbours.
      bool unusable = false, otherSide = false;
      int sameSide = 0;
      double mx = 0, s = 0;
      turn_round(moving, e, kFanBudget, [&](Stl_Triangle *x, int j) {
        if (!x->real()) {
          unusable = true;
          return;
        }
        // In a fan triangle p is vertex next(j), so taking prev(j) gives each neighbour of a
        // closed fan once. mx keeps the farthest signed distance of all, s the farthest on p's own
        // side, where a neighbour within 0.001 tolerance of the surface is counted too.
        const double xd = m.signedSurfaceDistance(x->vertex[kPrev[j]], nearest, 1, nullptr, false);
        if (std::fabs(xd) > std::fabs(mx)) mx = xd;
        if (sgn * xd >= -0.001 * tol) {
          ++sameSide;
          if (std::fabs(xd) > std::fabs(s)) s = xd;
        } else {
          otherSide = true;
        }
      });
      if (unusable) continue;
      // With neighbours on both sides p may be a tip poking through, unless those on its side
      // stand well off too: at a tolerance of 0.01 a single one may be up to 0.02 away, two or
      // more only 0.005. With no neighbour on the other side, p itself must lie within one
      // tolerance.
      if (otherSide && (std::fabs(s) > 2 * tol || (sameSide > 1 && std::fabs(s) > 0.5 * tol))) continue;
      if (!otherSide && std::fabs(d) > tol) continue;
      if (nearCorner && cmax > -0.2) continue;
      bool touchesTarget = false;
      for (const Stl_Point *v : target->vertex) {
        touchesTarget = touchesTarget || v == p;
        turn_round(moving, e, kFanBudget, [&](Stl_Triangle *x, int j) { touchesTarget = touchesTarget || x->vertex[kPrev[j]] == v; });
      }
      if (touchesTarget) continue;
      // Accepted: recorded for the later passes and the report.
      p->numberWord |= kWorkMark;
      cln_pool *list = cln_mesh_list(m, 2);
      const auto push = [&](std::uint64_t w) { *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = w; };
      // A record is the code 10, the fan's triangles, the nearest triangle and a closing 0: a fan
      // of five triangles takes eight words.
      push(10);
      turn_round(moving, e, kFanBudget, [&](Stl_Triangle *x, int) { push(reinterpret_cast<std::uint64_t>(x)); });
      push(reinterpret_cast<std::uint64_t>(nearest));
      push(0);
      result = 1;
      if (!fix) continue;
      // The deepest cut between the fan and the target, or -1e20 when there is none; a move that
      // starts without a cut is therefore undone if it makes one.
      const auto depth = [&] {
        double worst = -1e20;
        turn_round(moving, e, kFanBudget, [&](Stl_Triangle *x, int) {
          double dep = -1e20;
          if (m.triangleTriangleTest(x, target, &dep, tol, angleCos, -1) == 2) worst = std::fmax(worst, dep);
        });
        return worst;
      };
      const double before = depth();
      m.debugCheckpoint();
      if (p->flags & kPointFixed) {
        m.warning("|9410|required", "move of required vertex cancelled");
        continue;
      }
      const float old[3] = {p->x, p->y, p->z};
      Stl_Triangle *near2 = nullptr;
      m.signedSurfaceDistance(p, target, 1, &near2, true);
      if (near2) target = near2;
      double n[3], at[3], q[3], dist = 1e10, nn[3];
      cln_tri_get_normal(target, n);
      cln_point_position(p, at);
      int code = 0;
      cln_project_point_on_triangle(target, at, &dist, q, nn, &code);
      double u[3] = {n[0], n[1], n[2]};
      const double v0[3] = {q[0] - at[0], q[1] - at[1], q[2] - at[2]};
      const double vl = std::sqrt(v0[0] * v0[0] + v0[1] * v0[1] + v0[2] * v0[2]);
      // When the projection falls on an edge or corner, the line from p to it replaces the normal,
      // turned to agree with it: nv = -0.6 takes -v. If the two are nearly at right angles no
      // sense can be chosen; u becomes 0 and the destination is q itself.
      if (code >= 0 && vl > 0.001 * tol) {
        const double v[3] = {v0[0] / vl, v0[1] / vl, v0[2] / vl};
        const double nv = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
        for (int c = 0; c < 3; ++c) u[c] = nv > 0.1 ? v[c] : nv < -0.1 ? -v[c] : 0;
        if (nv >= -0.1 && nv <= 0.1) result = 0;
      }
      // The point goes to the side of its farthest neighbour: with a tolerance of 0.01 and mx =
      // -0.3 it is sent 0.012 from q against u.
      const double t = mx > 0 ? 1 : -1;
      const double to[3] = {q[0] + 1.2 * tol * t * u[0], q[1] + 1.2 * tol * t * u[1], q[2] + 1.2 * tol * t * u[2]};
      // No farther from where the point started than the limit, counting
      // what earlier repairs moved it.
      if (refusedPast(displacementIf(p, to), moveLimit())) {
        result = 0;
        continue;
      }
      p->x = static_cast<float>(to[0]);
      p->y = static_cast<float>(to[1]);
      p->z = static_cast<float>(to[2]);
      // Normals are recomputed only for a move that is kept; after an undone one the stored
      // normals still fit the old coordinates.
      if (depth() <= before) {
        bool ok = true;
        turn_round(moving, e, kFanBudget, [&](Stl_Triangle *x, int) {
          if (ok) ok = cln_tri_update_normal(Stl_Triedge(x, 0)) != nullptr;
        });
      } else {
        p->x = old[0], p->y = old[1], p->z = old[2];
        result = 0;
      }
    }
  }
  return result;
}

// Runs movePointOffTriangle on each usable pair. Marks are cleared beforehand, because a marked
// vertex would be skipped, and again at the end. The result counts successful pairs, not moved
// points.
int Stl_Bool::fixBadPoints(int fix) {
  Stl_Maillage &m = *mesh;
  counters[0] = counters[1] = counters[2] = 0;
  cln_pool *list = m.pPoolTriTest;
  if (!list || !list->initialised()) return 0;
  const auto each_pair = [&](auto &&f) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, list);
    cln_pair_record r{};
    while (cln_pair_record_next(it, r)) {
      Stl_Triedge a = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(r.first));
      Stl_Triedge b = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(r.second));
      f(r.code, a, b);
    }
  };
  const auto tidy = [&](const Stl_Triedge &x) {
    if (m.triangles.inRange(x.triangle) && x.triangle->real()) clear_marks_round(x.triangle);
  };
  // Validation: a reference outside the triangle pool is reported with its
  // place in the list and zeroed, so that no later pass reads it.
  const auto validate = [&](const char *first, const char *second) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, list);
    long position = 0;
    int slot = 0;  // 1 and 2: the record's references
    while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
      ++position;
      // The walk sees raw words: outside a record, a word from 1 to 22 is a code and the two words
      // after it are the references. For 4, A, B, 0 it checks A and B at positions 2 and 3 and
      // passes over the 0.
      if (*w >= 1 && *w <= 22 && slot == 0) {
        slot = 1;
        continue;
      }
      if (slot == 0) continue;
      const int which = slot;
      slot = slot == 1 ? 2 : 0;
      if (*w < 23) continue;
      if (!m.triangles.inRange(cln_link_triangle(static_cast<std::uintptr_t>(*w)))) {
        const int at = static_cast<int>(position);
        m.warning("2Tvalid", which == 1 ? first : second, &at);
        *w = 0;
      }
    }
  };
  each_pair([&](int code, const Stl_Triedge &a, const Stl_Triedge &b) {
    counters[0] += code == 8, counters[1] += code == 7, counters[2] += code == 4;
    tidy(a), tidy(b);
  });
  validate(" pPoolTriTest invalid Tri1 at pos ", " pPoolTriTest invalid Tri2 at pos ");
  const auto usable = [&](int, const Stl_Triedge &a, const Stl_Triedge &b) {
    if (!m.triangles.inRange(a.triangle) || !m.triangles.inRange(b.triangle)) return false;
    if (!a.triangle->real() || !b.triangle->real() || a.triangle == b.triangle) return false;
    const int da = a.triangle->flags >> 7, db = b.triangle->flags >> 7;
    // Pairs of two sheets registered as overlapping are the overlap zones' work.
    if (da != db && cln_domain_pairs_has(domainPairs, da, db))
      return false;
    return true;
  };
  int candidates = 0;
  each_pair([&](int code, const Stl_Triedge &a, const Stl_Triedge &b) { candidates += usable(code, a, b); });
  if (candidates == 0) return 0;
  const float w = progress.current >= 0 && progress.current < 100 ? progress.weights[progress.current] : 0;
  // Pairs per progress tick. Weight 11 and 500 candidates give 50, so ticks fall at pairs 25, 75
  // and so on, ten in all. Without a weight above 1, 100 candidates give 150 and one tick at pair
  // 75. The modulo below needs at least 1.
  int step = w > 1 ? static_cast<int>(candidates / (w - 1)) : static_cast<int>(candidates * 1.5);
  step = std::max(step, 1);
  int pairs = 0, successes = 0;
  each_pair([&](int code, const Stl_Triedge &a, const Stl_Triedge &b) {
    if (!usable(code, a, b)) return;
    ++pairs;
    if (pairs > 20000 || (code == 8 && counters[0] > 1000)) m.warning("3overlap", "many point collisions");
    if (pairs % step == step / 2) progress.step();
    successes += movePointOffTriangle(a.triangle, a.edge, b.triangle, b.edge, fix, 0);
  });
  validate(" pPoolTriTest invalid Tri at pos ", " pPoolTriTest invalid Tri at pos ");
  each_pair([&](int, const Stl_Triedge &a, const Stl_Triedge &b) { tidy(a), tidy(b); });
  reportChainRefusals("point collisions", moveLimit());
  return successes;
}
