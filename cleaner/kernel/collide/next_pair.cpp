// Next-pair handlers of the intersection tracer: where the line reaches a
// vertex of one surface (inside, on an edge or at a vertex of the other),
// the vertex goes on the line, becomes the current point, is recorded, the
// pairs leading back are excluded and a fan search picks the pair through
// which the line goes on.

#include <cmath>

#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/collide/tracer_helpers.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "common/numerics/vec.h"

namespace {

using qv::vec3;

// Carries the intersection line through a vertex. dispatchEvent picks a handler by eventType and
// passes the side that owns the vertex as the pivot; the handler sets curPoint and curPos, fills
// the excluded list, and lets a fan search leave its best pair in bestFirst, bestSecond and
// bestScore. The handler then overwrites its two triedge arguments with that pair, and
// dispatchEvent derives codeA and codeB from them. bestScore and the excluded list are shared
// state, so each handler resets both before it searches. A triedge with edge e starts at vertex
// kNext[e], and the edge opposite that vertex has index kNext[e] too.
constexpr double kNone = 1e20;
constexpr double kDeadGap = 1e10;  // the gap of a dead triangle in the SS and SF scores
constexpr int kFanSteps = 4000;
constexpr int kGuardSteps = 200, kGuardPeriod = 50;

using namespace cln_tracer;

// The gap of a fan triangle's two far vertices to a plane: the smaller
// distance, negative when they lie on opposite sides (the plane cuts it).
double far_gap(const cln_frame &plane, const Stl_Triedge &t) {
  const double a = plane_distance(plane, at(t.triangle->vertex[kPrev[t.edge]]));
  const double b = plane_distance(plane, at(t.triangle->vertex[t.edge]));
  const double g = std::fmin(std::fabs(a), std::fabs(b));
  // Gaps 0.3 and 0.1 give 0.1, while 0.3 and -0.1 give -0.1. Lower scores win, so a triangle the
  // plane cuts ranks before one it merely passes near.
  return a * b < 0 ? -g : g;
}

// The ball entries of o whose triangle now uses p instead go to p's ball.
void move_ball_entries(Stl_Point *o, Stl_Point *p) {
  // Relies on the triangles having been switched from o to p already, since the vertex slot is
  // what tells which entries move. Walking by the address of the link lets the first entry be
  // removed like any other.
  Stl_LoopGuard guard(kFanSteps, 100);
  for (Stl_BallNode **link = &o->ball; *link && guard.step(*link);) {
    Stl_BallNode *node = *link;
    const Stl_Triangle *t = node->triangle;
    if (t && t->vertex[node->index & 3] == p) {
      *link = node->next;
      cln_note_topology_edit();
      node->next = p->ball;
      p->ball = node;
    } else {
      link = &node->next;
    }
  }
}

// How far x lies outside a triangle across its edge e.
double outward(const Stl_Triangle *t, int e, vec3 x) {
  cln_frame f;
  cln_load_triangle_frame(&f, Stl_Triedge(const_cast<Stl_Triangle *>(t), e));
  return -qv::dot(of(f.W), x - of(f.P0));
}

// Calls visit(triedge) for each triangle around the first end of start,
// from start to a free edge or back to start; a guard (when given) stops
// the walk, and false is returned then.
template <class Visit>
bool walk_fan(const Stl_Triedge &start, Stl_LoopGuard *guard, Visit visit) {
  Stl_VertexFan fan{};
  fan.startAt(start.tagged());
  fan.budget = kFanSteps;
  // The start triangle is visited before any step is taken. Without a guard only the budget bounds
  // the walk, and the result is then true.
  do {
    if (reinterpret_cast<std::uintptr_t>(fan.current) >= kFirstMarker) break;
    if (guard && !guard->step(fan.current)) return false;
    visit(Stl_Triedge(fan.current, fan.edge));
  } while (fan.step());
  return true;
}

}  // namespace

// Pairs lie flat in the array, pair k at 2k and 2k + 1. When it is full the pair is dropped and
// false returned.
bool Stl_Intersection::excludePair(Stl_Triangle *p, Stl_Triangle *q) {
  if (excludedCount >= kExcludedPairs) return false;
  excluded[2 * excludedCount] = p;
  excluded[2 * excludedCount + 1] = q;
  ++excludedCount;
  return true;
}

// The order within a pair does not matter. While tracingState is 0 nothing counts as excluded,
// whatever the list holds.
int Stl_Intersection::isExcludedPair(const Stl_Triangle *p, const Stl_Triangle *q) const {
  if (!tracingState) return 0;
  for (int k = 0; k < excludedCount; ++k) {
    const Stl_Triangle *a = excluded[2 * k], *b = excluded[2 * k + 1];
    if ((a == p && b == q) || (a == q && b == p)) return -1;
  }
  return 0;
}

// Moves the pivot vertex onto the line when snapping succeeds, otherwise along the normal onto the
// plane of other: 0.2 above the plane means a move of 0.2 back down. If the frame cannot be loaded
// the vertex stays where it is.
void Stl_Intersection::placePivot(const Stl_Triedge &pivot, const Stl_Triedge &other) {
  Stl_Point *p = pivot.origin();
  if (computeLine() && snapToLine(p)) return;
  cln_frame f;
  if (cln_load_triangle_frame(&f, other)) return;
  const vec3 x = at(p);
  put(p, x - plane_distance(f, x) * of(f.N));
}

// Scores each triangle q of the pivot's fan against one triangle f of the other fan. bestScore
// carries over between calls, so calling this for each f finds the best pair of both fans.
double next_fanPairSS(Stl_Intersection &r, const Stl_Triedge &pivot, const Stl_Triedge &f) {
  cln_frame fFrame, qFrame;
  const bool fLive = live(f.triangle) && !cln_load_triangle_frame(&fFrame, f);
  Stl_LoopGuard guard(kGuardSteps, kGuardPeriod);
  const bool whole = walk_fan(pivot, &guard, [&](const Stl_Triedge &q) {
    if (!live(q.triangle) || r.isExcludedPair(q.triangle, f.triangle)) return;
    // A pair the line already passed through: fused vertices sit on several
    // traced pairs, and going back into one of them ends the line.
    if (r.tracingState && r.mesh->countSharedSteps(q.triangle, f.triangle) >= 2) return;
    if (!fLive || cln_load_triangle_frame(&qFrame, q)) return;
    const double l = far_gap(fFrame, q), v = fLive ? far_gap(qFrame, f) : kDeadGap;
    // The worse of the two gaps counts, so each triangle must come close to the plane of the
    // other. With edgeTol 1, gaps of -0.4 and 0.9 give 0.9, under the limit of 1.7.
    const double s1 = std::fmax(l, v);
    if (s1 >= 1.7 * r.edgeTol) return;
    double x[3];
    // Where the plane of q meets the edge of f opposite the shared vertex, which is where the line
    // would leave f.
    cln_edge_plane_intersection(qFrame, *f.triangle, kNext[f.edge], x);
    const vec3 p = of(x);
    // The leaving point is measured against the plane of q and the two edges of q that meet at the
    // pivot. The far edge is left out, since the line may leave q through it before it leaves f.
    const double s2 = std::fmax(std::fabs(plane_distance(qFrame, p)),
                                std::fmax(outward(q.triangle, q.edge, p), outward(q.triangle, kPrev[q.edge], p)));
    if (s2 < 1.7 * r.edgeTol && s1 + s2 < r.bestScore) {
      r.bestFirst = q, r.bestSecond = f, r.bestScore = s1 + s2;
    }
  });
  if (!whole) r.mesh->warningAt("loop", "next_fanPairSS", pivot.triangle, f.triangle);
  return r.bestScore;
}

// Handles a vertex meeting a vertex by fusing the two into the pivot's point. Returns 0 when they
// are more than 1.5 edgeTol apart, before anything is moved, and also when no way on is found; -1
// means both arguments now hold the next pair.
int Stl_Intersection::next_Pair_SS(Stl_Triedge &pivot, Stl_Triedge &other) {
  bestScore = kNone;
  Stl_Point *p = pivot.origin(), *o = other.origin();
  if (qv::norm(at(p) - at(o)) > 1.5 * edgeTol) return 0;
  // Fuse: the midpoint, on the line when it is near it; the other fan takes the pivot.
  put(p, 0.5 * (at(p) + at(o)));
  if (computeLine()) snapToLine(p);
  // Vertices first, ball entries second: move_ball_entries recognises its entries by the new
  // vertex. Both steps are skipped when the sides share the point already.
  if (o != p) {
    walk_fan(other, nullptr, [&](const Stl_Triedge &t) {
      for (Stl_Point *&v : t.triangle->vertex)
        if (v == o) v = p;
    });
    move_ball_entries(o, p);
  }
  Stl_Triangle *pt = pivot.triangle, *ot = other.triangle;
  clearExcluded();
  excludePair(pt, ot);
  Stl_Triangle *n = across(pt, pivot.edge);
  // Event 8 excludes the entry pair alone, event 9 also the triangle across the pivot's edge, and
  // event 11 all four combinations of both sides.
  if (eventType == 9 || eventType == 11) excludePair(n, ot);
  if (eventType == 11) {
    // W: the other side's triangle beyond the previous point.
    Stl_Triangle *w = ot;
    const Stl_PntIntersection *rec = newest(ot);
    // Only a record made at the previous point tells where the line came from; otherwise w stays
    // ot.
    if (rec && rec->number == lineNumber - 1 && rec->code >= 0) {
      const int c = rec->code;
      if (is_edge_code(c)) {
        w = across(ot, c);
      } else if (is_vertex_code(c)) {
        // Code 3 + e stands for vertex kNext[e], so code 4 gives e = 1. If the previous point
        // still sits there, the line ran along an edge from it to p: edge e when p is at kPrev[e],
        // otherwise edge kPrev[e].
        const int e = c - 3;
        if (rec->point != ot->vertex[kNext[e]]) w = ot;
        else if (ot->vertex[kPrev[e]] == p) w = across(ot, e);
        else w = across(ot, kPrev[e]);
      }
    }
    excludePair(pt, w);
    excludePair(n, w);
  }
  curPoint = p;
  const vec3 x = at(p);
  x.store(curPos);
  trackDirection(curPos);
  Stl_LoopGuard guard(kGuardSteps, kGuardPeriod);
  const Stl_Triedge pivotAtEntry = pivot;
  const bool whole = walk_fan(other, &guard, [&](const Stl_Triedge &f) {
    if (live(f.triangle)) next_fanPairSS(*this, pivotAtEntry, f);
  });
  if (!whole) {
    mesh->warningAt("2loop", "Stl_Intersection::next_Pair_SS", pt, ot);
    return 0;
  }
  // The same codes serve the entry and the leaving pair: edge for the edge, edge + 3 for its
  // starting vertex.
  const auto records = [&](const Stl_Triedge &a, const Stl_Triedge &b) {
    decoupe_Tri(a.triangle, a.edge, a.edge + 3);
    decoupe_Tri(b.triangle, b.edge, b.edge + 3);
    if (eventType == 11 || eventType == 9) decoupe_TriSym(a.triangle, a.edge, a.edge + 3);
    if (eventType == 11) decoupe_TriSym(b.triangle, b.edge, b.edge + 3);
  };
  // The entry pair is recorded before the score is checked, so the vertex is on record even if the
  // line ends here.
  records(pivot, other);
  // Also catches an empty search, because bestScore is then still kNone. Parts of 1.1 and 1.2
  // edgeTol pass the fan's own limits, but their sum of 2.3 fails here.
  if (bestScore > 2 * edgeTol) return 0;
  pivot = bestFirst;
  other = bestSecond;
  records(pivot, other);
  return -1;
}

// Does nothing unless both triangles were last recorded at the previous point and the pivot's
// record has a code other than -1.
void Stl_Intersection::excludeFromPrevious(const Stl_Triedge &pivot, const Stl_Triedge &edgeSide) {
  const Stl_PntIntersection *p = newest(pivot.triangle), *q = newest(edgeSide.triangle);
  if (!p || !q || p->number != lineNumber - 1 || q->number != lineNumber - 1 || p->code == -1) return;
  const int e = pivot.edge;
  int k;
  if (is_edge_code(p->code)) {
    if (p->code == kNext[e]) return;  // the edge opposite the pivot
    k = p->code;
  } else {
    k = p->point == pivot.triangle->vertex[kPrev[e]] ? kNext[e] : kPrev[e];
  }
  Stl_Triangle *n = across(pivot.triangle, k);
  excludePair(n, edgeSide.triangle);
  const Stl_Triangle *et = edgeSide.triangle;
  // True when the previous point lay on this same edge, inside it or at either end. The triangle
  // beyond the edge then took part in the last step as well and is excluded too.
  const bool onEdge = q->code == edgeSide.edge ||
                      (is_vertex_code(q->code) && (q->point == edgeSide.origin() || q->point == edgeSide.end()));
  if (onEdge && et) {
    Stl_Triangle *m = across(et, edgeSide.edge);
    excludePair(n, m);
    excludePair(pivot.triangle, m);
  }
}

// Scores the pivot's fan against one triangle beside the edge. It returns the running bestScore,
// unchanged when the frame cannot be loaded.
double Stl_Intersection::next_fanPairSB(const Stl_Triedge &pivot, const Stl_Triedge &edgeSide) {
  cln_frame eFrame;
  if (cln_load_triangle_frame(&eFrame, edgeSide)) return bestScore;
  const vec3 pv = at(pivot.origin());
  const bool nearly = eventType == 5 || eventType == 6;
  walk_fan(pivot, nullptr, [&](const Stl_Triedge &r) {
    if (!live(r.triangle) || isExcludedPair(r.triangle, edgeSide.triangle)) return;
    const double g = far_gap(eFrame, r);
    if (g >= 2 * edgeTol) return;
    double x[3];
    cln_edge_plane_intersection(eFrame, *r.triangle, kNext[r.edge], x);
    const vec3 p = of(x), d = p - of(curPos);
    const double length = qv::norm(d);
    // Cosine between the candidate step and the last direction. A long enough step with no
    // direction known yet gets 1; a step of edgeTol or less gets -1 and is turned down below.
    double c;
    if (length > edgeTol && lastDirRef) c = qv::dot(d / length, of(lastDir));
    else c = length > edgeTol ? 1 : -1;
    // A cosine of -0.6 is a turn of about 127 degrees; sharper turns would lead the line back.
    if (g >= bestScore || c <= -0.6) return;
    // How far the leaving point lies beyond the edge, away from this triangle. Events 5 and 6
    // allow 0.5 edgeTol, the others 1.5.
    const double u = -qv::dot(of(eFrame.W), p - pv);
    if (u < edgeTol * (nearly ? 0.5 : 1.5)) {
      bestFirst = r, bestSecond = edgeSide;
      // For events 5 and 6 with the line going nearly straight on, the overshoot joins the score:
      // a gap of 0.2 and an overshoot of 0.4 give 0.6.
      bestScore = nearly && c > 0.8 ? g + u : g;
    }
  });
  return bestScore;
}

// Handles a vertex lying on an edge of the other surface. Returns -1 with both arguments moved to
// the next pair, or 0 when the line finds no way on.
int Stl_Intersection::next_Pair_SB_New(Stl_Triedge &pivot, Stl_Triedge &edgeSide) {
  // Comes first because curPos, the direction and the fan search all read the vertex's final
  // position.
  placePivot(pivot, edgeSide);
  bestScore = kNone;
  Stl_Point *p = pivot.origin();
  curPoint = p;
  at(p).store(curPos);
  trackDirection(curPos);
  Stl_Triangle *pt = pivot.triangle, *et = edgeSide.triangle;
  decoupe_Tri(pt, pivot.edge, pivot.edge + 3);
  Stl_Triangle *n = across(pt, pivot.edge);
  // The whole link is kept, since it also gives the index of the shared edge as seen from the
  // triangle across.
  const std::uintptr_t link = et ? et->neighbour[edgeSide.edge] : 0;
  Stl_Triangle *m = cln_link_triangle(link);
  clearExcluded();
  excludePair(pt, et);
  if (eventType == 6) excludePair(n, et);
  if (eventType == 10) excludePair(n, et), excludePair(pt, m), excludePair(n, m);
  if (eventType == 5 || eventType == 7) excludeFromPrevious(pivot, edgeSide);
  // The triangles on both sides of the edge are searched against the same bestScore, so the one
  // across wins only with a lower score.
  if (live(et)) next_fanPairSB(pivot, edgeSide);
  if (!et || !m) mesh->warningAt("2Tnull", "Stl_Intersection::next_Pair_SB_New", pt, et);
  else if (live(m)) next_fanPairSB(pivot, Stl_Triedge(m, cln_link_edge(link)));
  // On entry the pivot's triangle is not recorded again, as that was done above; the edge is
  // recorded on both of its sides.
  const auto records = [&](const Stl_Triedge &a, const Stl_Triedge &b, bool entry) {
    if (!entry) decoupe_Tri(a.triangle, a.edge, a.edge + 3);
    decoupe_Tri(b.triangle, b.edge, b.edge);
    if (entry || eventType == 10) decoupe_TriSym(b.triangle, b.edge, b.edge);  // on M
    if (eventType == 10 || eventType == 6) decoupe_TriSym(a.triangle, a.edge, a.edge + 3);
  };
  records(pivot, edgeSide, true);
  if (bestScore > 2 * edgeTol) return 0;
  pivot = bestFirst;
  edgeSide = bestSecond;
  records(pivot, edgeSide, false);
  return -1;
}

// The face stays fixed while the pivot's fan is searched. On success the arguments themselves are
// replaced, so a caller that still needs the entry pair must copy it first.
double Stl_Intersection::next_fanPairSF(Stl_Triedge &pivot, Stl_Triedge &face) {
  cln_frame fFrame;
  const bool faceLive = live(face.triangle) && !cln_load_triangle_frame(&fFrame, face);
  const vec3 pv = at(pivot.origin());
  bool accepted = false;
  walk_fan(pivot, nullptr, [&](const Stl_Triedge &s) {
    if (!live(s.triangle) || isExcludedPair(s.triangle, face.triangle)) return;
    const double l = faceLive ? far_gap(fFrame, s) : kDeadGap;
    if (l >= bestScore || !faceLive) return;
    double x[3];
    cln_edge_plane_intersection(fFrame, *s.triangle, kNext[s.edge], x);
    const vec3 d = of(x) - pv;
    const double length = qv::norm(d);
    // A leaving point this close to the pivot gives no usable direction.
    if (length <= 0.1 * edgeTol) return;
    // Rejects turns of more than about 154 degrees, which lead almost straight back.
    if (lastDirRef && qv::dot(d / length, of(lastDir)) <= -0.9) return;
    bestFirst = s, bestSecond = face, bestScore = l, accepted = true;
  });
  if (accepted && bestScore < kDeadGap) pivot = bestFirst, face = bestSecond;
  return bestScore;
}

// Handles a vertex inside a triangle of the other surface. It returns -1 even if no fan triangle
// was accepted, in which case the pivot stays on its entry triangle.
int Stl_Intersection::next_Pair_SF(Stl_Triedge &pivot, Stl_Triedge &face) {
  bestScore = kNone;
  placePivot(pivot, face);
  Stl_Triangle *pt = pivot.triangle, *ft = face.triangle;
  Stl_Point *p = pivot.origin();
  clearExcluded();
  excludePair(pt, ft);
  const Stl_PntIntersection *rp = newest(pt), *rf = newest(ft);
  if (rp && rf && rp->number == lineNumber - 1 && rf->number == lineNumber - 1 && rp->code >= 0) {
    // Edge and vertex codes both reduce to an edge, so 1 and 4 give edge 1. Its neighbour is
    // excluded only when that edge ends at the pivot.
    const int e = rp->code % 3;
    if (pt->vertex[kNext[e]] == p || pt->vertex[kPrev[e]] == p) excludePair(across(pt, e), ft);
  }
  curPoint = p;
  at(p).store(curPos);
  trackDirection(curPos);
  const Stl_Triedge entry = pivot;
  next_fanPairSF(pivot, face);
  decoupe_Tri(entry.triangle, entry.edge, entry.edge + 3);
  // The vertex is inside the face, so there is no edge or vertex to name and the code is -1.
  decoupe_Tri(ft, face.edge, -1);
  decoupe_Tri(pivot.triangle, pivot.edge, pivot.edge + 3);
  if (eventType == 3) {
    decoupe_TriSym(entry.triangle, entry.edge, entry.edge + 3);
    decoupe_TriSym(pivot.triangle, pivot.edge, pivot.edge + 3);
  }
  return -1;
}

// Returns -1 for a pair the line may enter and 0 for a dead one, the current one or one that leads
// back. Either order of the two triangles is accepted.
int Stl_Intersection::isValidNextPair(Stl_Triangle *p, int i, Stl_Triangle *q, int j) const {
  (void)i, (void)j;  // every link of both triangles is compared
  if (!live(p) || !live(q)) return 0;
  Stl_Triangle *a = sideA.triangle, *b = sideB.triangle;
  if ((p == a && q == b) || (p == b && q == a)) return 0;
  // Back to the previous step's start pair, directly or through the edge of the newest record.
  const auto backToStart = [&](Stl_Triangle *x, Stl_Triangle *y) {
    if (x != prevStepStartA.triangle || !x) return false;
    if (y == prevStepStartB.triangle) return true;
    const Stl_PntIntersection *r = newest(y);
    return r && is_edge_code(r->code) && across(y, r->code) == prevStepStartB.triangle;
  };
  if (backToStart(p, q) || backToStart(q, p)) return 0;
  // A code of -1 names no edge, so there is no edge to have come through and the tests below do
  // not apply.
  if (prevCodeA == -1 || prevCodeB == -1) return -1;
  // Back through the edge the line came from.
  const bool wide = eventType == 10 || eventType == 11;
  // The remainder turns a vertex code into its edge, so 5 and 2 both mean edge 2.
  if (sideA.edge == prevCodeA % 3) {
    Stl_Triangle *na = across(a, sideA.edge);
    if (na && (p == na || q == na)) {
      Stl_Triangle *rest = p == na ? q : p;
      if (rest == b) return 0;
      // Here both triangles of the pair lie across an edge from the current ones. Events 10 and 11
      // rule that out in either order, event 5 only when the neighbour is q.
      if ((wide || (q == na && eventType == 5)) && rest == across(b, prevCodeB % 3)) return 0;
    }
  }
  // The same test with the roles of A and B exchanged.
  if (sideB.edge == prevCodeB % 3) {
    Stl_Triangle *nb = across(b, sideB.edge);
    if (nb && (p == nb || q == nb)) {
      Stl_Triangle *rest = p == nb ? q : p;
      if (rest == a) return 0;
      if (wide && rest == (nb == p ? across(a, sideA.edge) : across(a, prevCodeA % 3))) return 0;
    }
  }
  return -1;
}

// Returns 0 after a plain edge crossing, for an unknown event and when a handler fails; otherwise
// the event number. A 0 alone therefore does not mean that the line has ended.
int Stl_Intersection::dispatchEvent() {
  // Crosses to the neighbour over the current edge. The code becomes the index of that edge in the
  // new triangle, which generally differs from the old one.
  const auto step = [](Stl_Triedge &t, std::int32_t &code) {
    t = t.triangle ? Stl_Triedge::fromLink(t.triangle->neighbour[t.edge]) : Stl_Triedge{};
    code = t.edge;
  };
  switch (eventType) {
    case 1:
      step(sideB, codeB);
      return 0;
    case 4:
      step(sideA, codeA);
      step(sideB, codeB);
      return 0;
    case 2:
    case 3:
      if (!next_Pair_SF(sideB, sideA)) return 0;
      // Set only after the handler returns, because sideB then holds the new triedge: -1 for
      // inside the face, edge + 3 for the vertex.
      codeA = -1, codeB = sideB.edge + 3;
      break;
    case 5:
    case 6:
    case 10:
      if (!next_Pair_SB_New(sideB, sideA)) return 0;
      codeA = sideA.edge, codeB = sideB.edge + 3;
      break;
    case 7:
      // The one case where the vertex belongs to A, so the sides are passed the other way round
      // and the vertex code goes to codeA.
      if (!next_Pair_SB_New(sideA, sideB)) return 0;
      codeA = sideA.edge + 3, codeB = sideB.edge;
      break;
    case 8:
    case 9:
    case 11:
      if (!next_Pair_SS(sideB, sideA)) return 0;
      codeA = sideA.edge + 3, codeB = sideB.edge + 3;
      break;
    default:
      return 0;
  }
  return static_cast<int>(eventType);
}
