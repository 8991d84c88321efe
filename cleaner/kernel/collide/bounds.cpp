// Classification along the partition boundaries: each contour of marked
// edges round the new triangles of a domain is walked once per pass, its
// triangles at non-manifold edges classified by the distance to the other
// sheets of their fan, then each contour voted tangent or internal and
// painted so.

#include "cleaner/kernel/collide/bounds.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

namespace {

using qv::vec3;

// Capacity of the fan array that processBound hands to collectFanAll.
constexpr int kFan = 100;
// Steps allowed to one paint call, shared by its rounds about the two ends of the edge.
constexpr int kPaintLimit = 999;
constexpr int kSteps = 10000, kPeriod = 1000;

vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }
bool valid(const Stl_Triangle *t) { return t && t->real(); }
Stl_Triangle *chain_next(const Stl_Triangle *t) { return reinterpret_cast<Stl_Triangle *>(t->freeLink); }
// The two low bits of zoneWord are masked off to leave the partner's address, so ask only when the
// link code is 1.
Stl_Triangle *partner_of(const Stl_Triangle *t) {
  return reinterpret_cast<Stl_Triangle *>(t->zoneWord & ~std::uintptr_t(3));
}
int zone_class(const Stl_Point *p) { return static_cast<int>((p->numberWord >> 28) & 7); }

// The ghost's number is the visited mark of a contour: 0 not walked yet, -1 walked.
Stl_Triangle *ghost_across(const Stl_Triangle *t, int e) {
  Stl_Triangle *n = cln_link_triangle(t->neighbour[e]);
  return n && n->ghost() ? n : nullptr;
}

// The largest distance, and 0, from the ten points marching from the middle
// of edge e of t to its opposite vertex, to the surface reached from `from`.
double march_distance(const Stl_Triangle *t, int e, const Stl_Triedge &from, double cosine) {
  const vec3 m = 0.5 * (at(t->vertex[kNext[e]]) + at(t->vertex[kPrev[e]])), v = at(t->vertex[e]);
  double normal[3];
  cln_tri_get_normal(from.triangle, normal);
  double largest = 0;
  // The middle itself is skipped, as it lies on the edge the fan shares; k = 10 is the opposite
  // vertex.
  for (int k = 1; k <= 10; ++k) {
    double p[3], closest[3];
    (m + (k / 10.0) * (v - m)).store(p);
    // A fresh copy for each point, so that all ten walks start from the same place.
    Stl_Triedge walker = from;
    int code = 0;
    largest = std::fmax(largest, cln_walk_to_nearest_triangle(walker, p, normal, closest, &code, cosine));
  }
  return largest;
}

// Mode 0 at a non-manifold edge: the position's triangle tangent to a fan
// entry folding back onto it within the overlap distance both ways,
// internal when far from every other sheet or opening wide, else left.
void classify(Stl_Bool &b, const Stl_DirEdge &d, const Stl_Triedge *fan, int count) {
  Stl_Maillage &m = *b.mesh;
  Stl_Triangle *t = d.triangle;
  const Stl_Point *o = t->vertex[kNext[d.edge]];
  // Without an origin the length is -1, and no height of 0 or more passes the sliver test below.
  const double length = o ? qv::norm(at(o) - at(t->vertex[kPrev[d.edge]])) : -1;
  // Cleared first: a triangle that nothing below decides keeps code 0, which mode 7 counts as
  // neither tangent nor internal.
  cln_tri_set_link_code(t, nullptr, 0);
  const auto sliver = [&](const Stl_Triedge &x) {
    double height = 0;
    Stl_Triedge y = x;
    return y.isBadShape(&height, nullptr, nullptr, 0.05, m.tolerance) && height <= 0.2 * length;
  };
  // A sliver here or elsewhere in the fan skips the distance tests; only the zone class at the end
  // can still set a code.
  bool decided = sliver(Stl_Triedge(t, d.edge));
  for (int i = 0; i < count && !decided; ++i)
    if (fan[i].triangle != t && sliver(fan[i])) decided = true;
  if (!decided) {
    // Looser than the fold-back limit: with overlapCos 0.99 a fold needs a cosine below -0.99,
    // while above -0.92 counts as wide open. Between the two only the distance can make the
    // triangle internal.
    const double internalCos = -(1 - 8 * (1 - b.overlapCos));
    // Both start beyond their limits, so a fan with no other valid triangle gives internal.
    double smallest = 10 * b.overlapDistance, smallestCos = 1;
    const Stl_Triedge self(t, d.edge);
    for (int i = 0; i < count && !decided; ++i) {
      const Stl_Triedge &f = fan[i];
      if (f.triangle == t || !valid(f.triangle)) continue;
      const double c = self.dihedralCos(f);
      double last = march_distance(t, d.edge, f, b.overlapCos);
      if (last < b.overlapDistance && c < -b.overlapCos) {
        // Near one way is not enough: a small triangle may lie on a large one whose far corner is
        // well away. The reverse distance then replaces the first. With overlapDistance 0.1, 0.05
        // one way and 2 back leave smallest at 1, above 0.9, hence internal.
        last = march_distance(f.triangle, f.edge, self, b.overlapCos);
        if (last < b.overlapDistance) {
          cln_tri_set_link_code(t, f.triangle, 1);
          decided = true;
          break;
        }
      }
      smallest = std::fmin(smallest, last);
      smallestCos = std::fmin(smallestCos, c);
    }
    if (!decided && (smallest > 9 * b.overlapDistance || smallestCos > internalCos)) cln_tri_set_link_code(t, nullptr, 4);
  }
  // Overrides the sliver exit as well; only a tangent triangle keeps its code.
  if (zone_class(t->vertex[d.edge]) > 4 && cln_tri_link_code(t) != 1) cln_tri_set_link_code(t, nullptr, 4);
}

// The vertex index of p in t, -1 when none.
int corner_of(const Stl_Triangle *t, const Stl_Point *p) {
  for (int k = 0; k < 3; ++k)
    if (t->vertex[k] == p) return k;
  return -1;
}

// Paints round vertex p of the position's triangle, leaving it across edge
// `first`; stops at a missing neighbour or one behind a marked edge.
void paint_round(Stl_Triangle *t, int first, const Stl_Point *p, int code, const Stl_Triangle *partner,
                 int &budget) {
  Stl_Triangle *u = t;
  int leave = first;
  while (budget > 0 && valid(u)) {
    // Marked edges bound the paint, so it stays on this side of the contour.
    if (u->edgeWord[leave] != 0) return;
    const std::uintptr_t link = u->neighbour[leave];
    Stl_Triangle *n = cln_link_triangle(link);
    if (!valid(n) || n == t) return;
    const int entered = cln_link_edge(link), v = corner_of(n, p);
    if (v < 0) return;
    // A triangle already holding the code keeps its own partner, but still uses up budget.
    if (cln_tri_link_code(n) != code) {
      cln_tri_set_link_code(n, nullptr, 0);
      cln_tri_set_link_code(n, partner, code);
    }
    --budget;
    // Edge k lies opposite vertex k, so the three indices sum to 3: entered by edge 0 with p at
    // corner 1, it leaves by edge 2.
    u = n, leave = 3 - entered - v;  // the other edge of n through p
    if (leave < 0 || leave > 2) return;
  }
}

void paint(const Stl_DirEdge &d, int code) {
  Stl_Triangle *t = d.triangle;
  // The partner spreads only from a triangle that is tangent itself; otherwise code 1 is painted
  // with a null partner.
  const Stl_Triangle *partner = code == 1 && cln_tri_link_code(t) == 1 ? partner_of(t) : nullptr;
  if (cln_tri_link_code(t) != code) {
    cln_tri_set_link_code(t, nullptr, 0);
    cln_tri_set_link_code(t, partner, code);
  }
  int budget = kPaintLimit;
  paint_round(t, kPrev[d.edge], t->vertex[kNext[d.edge]], code, partner, budget);
  paint_round(t, kNext[d.edge], t->vertex[kPrev[d.edge]], code, partner, budget);
}

}  // namespace

// Ends make the vote stricter. Tangent 10 against internal 4 gives 1 without ends (8 < 10) but 0
// with them; tangent 10 against internal 1 gives 1 either way (5 < 10). For internal, ends demand
// that no tangent was counted: 20 against 1 stays 0. Two zero counts give 0.
int cln_bound_vote(int tangent, int internal, int ends) {
  if (5 * internal < tangent || (2 * internal < tangent && (ends == 0 || internal == 0))) return 1;
  if (2 * tangent < internal && (ends == 0 || tangent == 0)) return 4;
  return 0;
}

bool processBound(Stl_Bool &b, Stl_Triangle *t, int edge, int mode, bool markGhosts, int *positions, int *tangent,
                  int *internal, int *ends) {
  Stl_Maillage &m = *b.mesh;
  for (int *c : {positions, tangent, internal, ends})
    if (c) *c = 0;
  Stl_DirEdge d;
  d.triangle = t, d.edge = edge, d.dir = 1;
  const Stl_DirEdge start = d;
  Stl_Triedge fan[kFan];
  Stl_LoopGuard guard(kSteps, kPeriod);
  const Stl_Point *previousOrigin = nullptr;
  while (valid(d.triangle) && guard.step(reinterpret_cast<const void *>(Stl_Triedge(d.triangle, d.edge).tagged()))) {
    // Marking along the way keeps traverseAllBounds from starting this contour again at another of
    // its edges.
    if (markGhosts)
      if (Stl_Triangle *g = ghost_across(d.triangle, d.edge)) g->number = -1;
    if (mode == 7) {
      if (positions) ++*positions;
      const int code = cln_tri_link_code(d.triangle);
      if (code == 1 && tangent) ++*tangent;
      else if (code == 4 && internal) ++*internal;
      // The edge leads back to where the edge before it began: the contour doubles back here.
      if (d.extremity() == previousOrigin && ends) ++*ends;
    } else {
      const int count = Stl_Triedge(d.triangle, d.edge).collectFanAll(fan, kFan);
      if (mode == 2 || mode == 4) paint(d, mode == 2 ? 1 : 4);
      else if (mode == 0 && count >= 3) classify(b, d, fan, count);
    }
    previousOrigin = d.origin();
    // The walk stops early, yet the counts gathered so far still reach the vote.
    if (!d.nextMarkedEdge()) {
      m.warningAt("loop", "processBound", d.triangle);
      break;
    }
    // Compared after the move, so that the starting edge is handled once; the edge counts too,
    // since a contour may pass one triangle on several edges.
    if (d.triangle == start.triangle && d.edge == start.edge) break;
  }
  const bool spent = !guard.step(nullptr);
  if (spent) m.warning("loop", "processBound");
  return spent;
}

int traverseAllBounds(Stl_Bool &b, Stl_Triangle *const *chains, int D, int typeProcess) {
  if (!b.mesh || !chains) return 0;
  Stl_Maillage &m = *b.mesh;
  const auto walk_chain = [&](int d, auto f) {
    Stl_LoopGuard guard(kSteps, kPeriod);
    // The link is read after f has run, so f must leave freeLink alone.
    for (Stl_Triangle *t = chains[d]; t && m.triangles.inRange(t) && guard.step(t); t = chain_next(t))
      if (valid(t)) f(t);
  };
  // All chains are reset before the first contour starts: a walk is not confined to one chain, and
  // a later reset would wipe its marks.
  for (int d = 1; d <= D; ++d)
    walk_chain(d, [&](Stl_Triangle *t) {
      for (int e = 0; e < 3; ++e)
        if (Stl_Triangle *g = ghost_across(t, e)) g->number = 0;
    });
  int contours = 0;
  for (int d = 1; d <= D; ++d) {
    if (d >= 2 && d % 10 == 0) {
      char text[32];
      std::snprintf(text, sizeof text, "%d/%d", d, D);
      m.subStep(8, text);
    }
    walk_chain(d, [&](Stl_Triangle *t) {
      for (int e = 0; e < 3; ++e) {
        Stl_Triangle *g = ghost_across(t, e);
        if (!g || g->number != 0) continue;
        ++contours;
        if (typeProcess == 0) {
          processBound(b, t, e, 0, true);
          continue;
        }
        int positions = 0, tangent = 0, internal = 0, ends = 0;
        // Counts the codes an earlier type 0 traversal left, and marks the ghosts, so the painting
        // walk need not.
        processBound(b, t, e, 7, true, &positions, &tangent, &internal, &ends);
        const int vote = cln_bound_vote(tangent, internal, ends);
        // An undecided vote leaves the codes as classified.
        if (vote) processBound(b, t, e, vote == 1 ? 2 : 4, false);
      }
    });
  }
  return contours;
}
