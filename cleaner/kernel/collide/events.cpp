// Events of the intersection tracer: where the line leaves the current
// pair through sideB's current edge (a vertex of B inside, on an edge or at
// a vertex of A; an edge of B through A's face; an edge of B across an edge
// of A; a vertex of A on an edge of B), the first point of a new line, and
// the edge/edge crossing.

#include <cmath>

#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/collide/tracer_helpers.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "common/numerics/vec.h"

namespace {

using namespace cln_tracer;
using qv::vec3;

constexpr double kFar = 1e10;     // distance to a missing point
constexpr double kUnscored = -1e20;
constexpr int kStartFanSteps = 4000, kStartInnerSteps = 10000;

bool shares_second_vertex(const Stl_Triangle *x, const Stl_Triangle *y, const Stl_Point *v) {
  for (const Stl_Point *p : x->vertex)
    if (p != v && (p == y->vertex[0] || p == y->vertex[1] || p == y->vertex[2])) return true;
  return false;
}

// A step across edge e of t: the neighbour with its edge; null when free.
Stl_Triedge step_across(const Stl_Triedge &t) {
  return t.triangle ? Stl_Triedge::fromLink(t.triangle->neighbour[t.edge]) : Stl_Triedge{};
}

}  // namespace

int Stl_Intersection::vertexEvent() {
  const int eB = sideB.edge;
  Stl_Point *p = sideB.origin();
  codeB = eB;
  // The point the line stands on was handled by the step that reached it,
  // and a vertex behind the line was passed by: neither is where it goes on.
  if (p == secondLastPoint || p == lastPoint) return 0;
  if (tracingState && lastPoint && lastDirRef) {
    const vec3 d = at(p) - at(lastPoint);
    const double length = qv::norm(d);
    if (length > edgeTol && qv::dot(d, of(lastDir)) <= -0.6 * length) return 0;
  }
  double x[3];
  at(p).store(x);
  const int b = classifyPoint(x);
  int result = 0;
  if (b == -1) {
    eventType = 2;
    if (next_Pair_SF(sideB, sideA)) codeA = -1, codeB = sideB.edge + 3, result = 2;
  } else if (is_vertex_code(b)) {
    eventType = 8;
    sideA.edge = b % 3;
    loadFrameA();
    if (next_Pair_SS(sideB, sideA)) codeA = sideA.edge + 3, codeB = sideB.edge + 3, result = 8;
  } else if (is_edge_code(b)) {
    const double back = secondLastPoint ? qv::norm(at(p) - at(secondLastPoint)) : kFar;
    if (b == prevCodeA && back < 10 * edgeTol) return 0;
    eventType = 5;
    sideA.edge = b;
    loadFrameA();
    if (next_Pair_SB_New(sideB, sideA)) codeA = sideA.edge, codeB = sideB.edge + 3, result = 5;
  }
  loadFrameA();
  return result;
}

int Stl_Intersection::edgeInPlaneEvent(double w) {
  const double j = edgeTol;
  const int eB = sideB.edge;
  Stl_Triangle *b = sideB.triangle;
  const vec3 p1 = at(b->vertex[kNext[eB]]), p2 = at(b->vertex[kPrev[eB]]);
  const bool atP1 = qv::norm(of(curPos) - p1) == 0;
  double x2[3];
  p2.store(x2);
  // Classifies the first end of the new sideB edge on A and runs its handler.
  const auto handle = [&](int insideType, int edgeType, int vertexType) {
    Stl_Point *q = sideB.origin();
    if (!q) return 0;
    double x[3];
    at(q).store(x);
    const int c = classifyPoint(x);
    int result = 0;
    if (c == -1 && insideType) {
      eventType = insideType;
      if (next_Pair_SF(sideB, sideA)) codeA = -1, codeB = sideB.edge + 3, result = insideType;
    } else if (is_edge_code(c)) {
      eventType = edgeType;
      sideA.edge = c;
      loadFrameA();
      if (next_Pair_SB_New(sideB, sideA)) codeA = sideA.edge, codeB = sideB.edge + 3, result = edgeType;
    } else if (is_vertex_code(c)) {
      eventType = vertexType;
      sideA.edge = c % 3;
      loadFrameA();
      if (next_Pair_SS(sideB, sideA)) codeA = sideA.edge + 3, codeB = sideB.edge + 3, result = vertexType;
    }
    loadFrameA();
    return result;
  };
  if (std::fabs(w) >= 0.3 * j) {
    for (int k = 0; k < 3; ++k) {
      if (k) nextEdgeA();
      const vec3 o = of(frameA.P0), m = of(frameA.W);
      if (std::fabs(qv::dot(m, p1 - o)) >= j || std::fabs(qv::dot(m, p2 - o)) >= j) continue;
      if (atP1 || (codeB == eB && classifyPoint(x2) <= 19)) sideB = step_across(sideB);
      if (!live(sideB.triangle)) return 0;
      return handle(0, 10, 11);
    }
  }
  nextEdgeA();
  if (atP1 || (codeB == eB && classifyPoint(x2) <= 5)) sideB = step_across(sideB);
  if (!live(sideB.triangle) || !mesh->triangleVerticesInPool(sideB.triangle)) {
    eventType = 0;
    return 0;
  }
  const int result = handle(3, 6, 9);
  if (!result) eventType = 0;
  return result;
}

int Stl_Intersection::bool_intersection() {
  snapped = 0;
  if (!live(sideA.triangle) || !live(sideB.triangle)) {
    eventType = 0;
    return 0;
  }
  loadFrameA();
  const double j = edgeTol;
  Stl_Triangle *a = sideA.triangle, *b = sideB.triangle;
  const int eB = sideB.edge;
  const vec3 p1 = at(b->vertex[kNext[eB]]), p2 = at(b->vertex[kPrev[eB]]), p3 = at(b->vertex[eB]);
  const double u = plane_distance(frameA, p1), v = plane_distance(frameA, p2), w = plane_distance(frameA, p3);
  const double au = std::fabs(u), av = std::fabs(v), aw = std::fabs(w);
  // Two vertices of B on A's plane, the third off it: try the edge between them.
  if (au < j && aw < j && av > au && av > aw) {
    if (codeB > 2) eventType = 11;
    sideB.edge = kNext[eB];
    return 0;
  }
  if (av < j && aw < j && au > av && au > aw) {
    if (codeB > 2) eventType = 11;
    return 0;
  }
  // A vertex within J of A's plane but beyond A's edges: its edge may still
  // cross the plane inside A, just short of it (two surfaces meeting edge on
  // edge). That crossing decides, not the vertex.
  const auto beyondA = [&](const vec3 &p) {
    double y[3];
    p.store(y);
    return classifyPoint(y) >= 10;
  };
  const bool offEnd1 = au < j && av >= j && u * v < 0 && beyondA(p1);
  if (au < j && av >= j && !offEnd1) return vertexEvent();
  if (au < j && av < j) return edgeInPlaneEvent(w);
  if (av < j && w * u < 0) {
    double x[3];
    p2.store(x);
    if (classifyPoint(x) >= 6) return 0;
    sideB.edge = kNext[eB];
    return vertexEvent();
  }
  if (u * v >= 0) return 0;
  double x[3];
  cln_edge_plane_intersection(frameA, *b, eB, x);
  const int c = classifyPoint(x);
  if (c > 6) return 0;
  if (av > au && !offEnd1 && qv::norm(of(x) - p1) < vertexTol) {
    snapped = -1;
    return vertexEvent();
  }
  if (av <= au && qv::norm(of(x) - p2) < vertexTol) {
    snapped = -1;
    sideB.edge = kNext[eB];
    return vertexEvent();
  }
  if (c == -1) {
    eventType = 1;
    if (trackDirection(x) < -0.99) return 0;
    findOrCreatePoint(a, -1, b, eB, x);
    if (lastPoint && qv::norm(at(lastPoint) - of(x)) < 0.1 * j) return 0;
    decoupe_Tri(a, sideA.edge, -1);
    decoupe_Tri(b, eB, eB);
    sideB = step_across(sideB);
    decoupe_Tri(sideB.triangle, sideB.edge, sideB.edge);
    codeA = -1, codeB = sideB.edge;
    return 1;
  }
  if (is_vertex_code(c)) {
    sideA.edge = c % 3;
    loadFrameA();
    if (sideA.origin() == lastPoint) return 0;
    eventType = 7;
    const int ok = next_Pair_SB_New(sideA, sideB);
    loadFrameA();
    if (!ok) return 0;
    codeA = sideA.edge + 3, codeB = sideB.edge;
    return 7;
  }
  // c = 0..2: edge c of A crosses edge eB of B. Not at the point the line
  // stands on: the edge it came in through meets A's plane there again.
  if (lastPoint && qv::norm(at(lastPoint) - of(x)) < 0.1 * j) return 0;
  const std::uintptr_t ql = a->neighbour[c], rl = b->neighbour[eB];
  Stl_Triangle *q = cln_link_triangle(ql), *r = cln_link_triangle(rl);
  if (!q || !r) {
    mesh->warningAt("2Tnull", "bool_intersection compat1", a, b);
    return 0;
  }
  const int qc = cln_link_edge(ql), rc = cln_link_edge(rl);
  // The line already came through this pair of edges.
  const Stl_PntIntersection *q0 = newest(q), *r0 = newest(r);
  if (q0 && r0 && q0->number == lineNumber - 1 && (q0->code == -1 || q0->code == qc) && q0->next) {
    const Stl_PntIntersection *q1 = q0->next, *rr = r0->number == q0->number ? r0->next : r0;
    if (rr && q1->number == q0->number - 1 && q1->number == rr->number && rr->code == rc) return 0;
  }
  if (attempt == 1) {
    const Stl_PntIntersection *a0 = newest(a), *b0 = newest(b);
    if (a0 && b0 && a0->number == lineNumber - 1 && b0->number == lineNumber - 1 && a0->code == c &&
        (b0->code == -1 || b0->code == eB))
      return 0;
  }
  eventType = 4;
  sideA.edge = c;
  loadFrameA();
  const int ok = next_Pair_BB(sideA, sideB, x);
  loadFrameA();
  if (!ok) {
    eventType = 0;
    return 0;
  }
  codeA = sideA.edge, codeB = sideB.edge;
  return 4;
}

int Stl_Intersection::next_Pair_BB(Stl_Triedge &sa, Stl_Triedge &sb, double *x) {
  const double j = edgeTol;
  edgeEdgePoint(sa, sb, x);
  if (computeLine()) snapToLineLoose(x);
  const double c = trackDirection(x);
  if (c < -0.9 && tracingState) return 0;
  Stl_Triangle *a = sa.triangle, *b = sb.triangle;
  const vec3 ea = at(sa.end()) - at(sa.origin()), eb = at(sb.end()) - at(sb.origin());
  const double la = qv::norm(ea), lb = qv::norm(eb);
  const double s = la > j && lb > j ? qv::norm(qv::cross(ea, eb)) / (la * lb) : 1;
  // Candidates: (NA, NB) 0, (A, NB) 1, (NA, B) 2, (A, B) 3.
  const Stl_Triedge na = step_across(sa), nb = step_across(sb);
  bool takeA[2] = {true, true}, takeB[2] = {true, true};  // [0] the neighbour, [1] the triangle itself
  const Stl_PntIntersection *ra = newest(a), *rb = newest(b);
  if (ra && rb && ra->number == lineNumber - 1 && rb->number == lineNumber - 1) {
    const int ka = ra->code, kb = rb->code;
    if (ka == sa.edge || (is_vertex_code(ka) && ka % 3 != kPrev[sa.edge])) takeB[1] = false;
    else if (kb == sb.edge || (is_vertex_code(kb) && kb % 3 != kPrev[sb.edge])) takeA[1] = false;
  }
  struct Candidate {
    Stl_Triedge first, second;
    double score = kUnscored, cosine = 1;
  } cand[4];
  const Stl_Triedge sidesA[2] = {na, sa}, sidesB[2] = {nb, sb};
  for (int k = 0; k < 4; ++k) {
    const int ia = k & 1 ? 1 : 0, ib = k >= 2 ? 1 : 0;
    cand[k].first = sidesA[ia], cand[k].second = sidesB[ib];
    if (!takeA[ia] || !takeB[ib]) continue;
    Stl_Triangle *p = sidesA[ia].triangle, *q = sidesB[ib].triangle;
    if (!live(p) || !live(q)) continue;
    const bool admissible = tracingState ? isValidNextPair(p, sidesA[ia].edge, q, sidesB[ib].edge) != 0
                                         : mesh->countSharedSteps(p, q) <= 1;
    if (!admissible) continue;
    if (!mesh->triangleVerticesInPool(p) || !mesh->triangleVerticesInPool(q)) {
      mesh->warningAt("Pbad", "Pbad next_Pair_BB", p, q);
      continue;
    }
    const Stl_Triedge &ta = sidesA[ia], &tb = sidesB[ib];
    vec3 m = qv::cross(at(ta.end()) - at(ta.origin()), at(tb.end()) - at(tb.origin()));
    const double lm = qv::norm(m);
    if (lm > 0.1 * j) m = m / lm;
    cand[k].score = qv::dot(at(p->vertex[ta.edge]) - of(x), m) * qv::dot(at(q->vertex[tb.edge]) - of(x), m);
    cand[k].cosine = std::fabs(p->normal[0] * q->normal[0] + p->normal[1] * q->normal[1] + p->normal[2] * q->normal[2]);
  }
  findOrCreatePoint(a, sa.edge, b, sb.edge, x);
  decoupe_Tri(a, sa.edge, sa.edge);
  decoupe_Tri(b, sb.edge, sb.edge);
  decoupe_TriSym(a, sa.edge, sa.edge);
  decoupe_TriSym(b, sb.edge, sb.edge);
  int best = -1;
  if (s > 0.1 * j) {
    for (const bool byCosine : {true, false}) {
      for (int k = 0; k < 4; ++k) {
        if (cand[k].score <= -1e10 || (byCosine && cand[k].cosine >= 0.999)) continue;
        if (best < 0 || cand[k].score > cand[best].score) best = k;
      }
      if (best >= 0) break;
    }
  }
  if (best >= 0) {
    sa = cand[best].first;
    sb = cand[best].second;
  } else {
    if (!na.triangle || live(na.triangle)) sa = na;
    if (!nb.triangle || live(nb.triangle)) sb = nb;
  }
  return -1;
}

int Stl_Intersection::start_IntersectionPoint(Stl_Triangle *a, Stl_Triangle *b) {
  eventType = 0;
  if (!live(a) || !live(b)) return 0;
  sideA = Stl_Triedge(a, 0);
  sideB = Stl_Triedge(b, 0);
  loadFrameA();
  lastPoint = secondLastPoint = nullptr;
  lastDirRef = nullptr;
  tracingState = 0;
  edgeTol = edgeTolBase, vertexTol = vertexTolBase;
  // A shared vertex: a pair of its two fans sharing a second vertex starts the line.
  Stl_Point *shared = nullptr;
  int ia = -1, ib = -1;
  for (const int i : {1, 2, 0})
    for (const int k : {1, 2, 0})
      if (!shared && a->vertex[i] == b->vertex[k]) shared = a->vertex[i], ia = i, ib = k;
  if (shared) {
    Stl_VertexFan fa{};
    fa.startAt(cln_make_link(a, kPrev[ia]));
    fa.budget = kStartFanSteps;
    Stl_Triedge found[2];
    bool met = false;
    do {
      if (!fa.current) break;
      Stl_VertexFan fb{};
      fb.startAt(cln_make_link(b, kPrev[ib]));
      fb.budget = kStartInnerSteps;
      do {
        if (!fb.current) break;
        if (fb.current != fa.current && live(fa.current) && live(fb.current) &&
            shares_second_vertex(fa.current, fb.current, shared)) {
          found[0] = Stl_Triedge(fa.current, fa.edge), found[1] = Stl_Triedge(fb.current, fb.edge);
          met = true;
        }
      } while (!met && fb.step());
      if (!fb.current) mesh->warningAt("2Tnull", "start_IntersectionPoint", b);
    } while (!met && fa.step());
    if (met) {
      Stl_Triangle *x = found[0].triangle, *y = found[1].triangle;
      if (mesh->countSharedSteps(x, y) >= 2 && (x == a || x == b || y == a || y == b)) {
        eventType = 0;
        return 12;
      }
      setPair(x, y);
      stepStartA = sideA, stepStartB = sideB;
      if (const int r = bool_intersection()) return r;
      setPair(a, b);
    }
  }
  const auto threeTries = [&](Stl_Triangle *first, Stl_Triangle *second) {
    for (int k = 0; k < 3; ++k) {
      sideA.triangle = first;
      sideB = Stl_Triedge(second, k);
      loadFrameA();
      stepStartA = sideA, stepStartB = sideB;  // the pair holding the start point
      if (const int r = bool_intersection()) return r;
    }
    return 0;
  };
  if (const int r = threeTries(a, b)) return r;
  swapSides();
  if (const int r = threeTries(b, a)) return r;
  swapSides();
  loadFrameA();
  return 0;
}
