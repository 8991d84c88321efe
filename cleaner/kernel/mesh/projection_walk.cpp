// The projection walk along a zone boundary: the moves of the boundary and
// surface triedges (segment starts and the closing test, the next boundary
// edge around a vertex, turns at folds, the choice among the triangles round
// a vertex, the exchanges of the two roles at the other zone's boundary).

#include <cmath>

#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "cleaner/kernel/mesh/projection.h"
#include "common/numerics/vec.h"

namespace {

// beginSegment refuses once the stamp has run this far past walkStartStamp, so a walk that finds
// no closure still ends.
constexpr std::int64_t kWalkStamps = 200000;  // points per walk
constexpr int kFoldTurns = 200, kVertexTurns = 4000;

int zone_mark(int side) { return side == 0 ? kTriZoneA : kTriZoneB; }
// A negative side belongs to no zone; without the check, -1 would be read as zone B.
bool in_zone(const Stl_Triangle *t, int side) { return side >= 0 && (t->flags & zone_mark(side)); }
bool usable(const Stl_Triangle *t) { return cln_valid_slot(t) && t->vertex[0]; }

}  // namespace

std::int64_t Stl_Projection::walkStamps() const { return stamp - walkStartStamp; }

// Sets edgeOrigin and edgeEnd for the current boundary edge and returns 1, or 0 when the walk is
// to stop. walkState goes from 0 (nothing recorded) to 1 (start recorded) to 2 (closing tests
// active) to 3; the call that sets 3 still returns 1 and the next one returns 0.
int Stl_Projection::beginSegment() {
  if (walkStamps() > kWalkStamps) return 0;
  Stl_Triangle *b = boundaryEdge.triangle;
  if (stamp % 100 == 0) {
    int repeats = 0;
    const Stl_PntIntersection *r = cln_tri_records(b);
    for (r = r ? r->next : nullptr; r; r = r->next) repeats += r->point == lastPoint;
    if (repeats > 4) return 0;
  }
  if (walkState == 3) return 0;
  if (walkState == 1) closingCount = -3, walkState = 2;
  if (closedFlag) walkState = 3;
  if (!startPoint && walkState != 0) {
    if (mesh) mesh->warning("2Pnull", "Stl_Projection::Closed");
  } else if (walkState == 2 && startPoint && qv::norm(cln_point_vec(startPoint) - qv::vec3::of(point)) < 0.1 * tolerance &&
             direction == startDirection) {
    closedFlag = -1;
  }
  Stl_Point *front = frontVertex();
  Stl_Point *rear = direction > 0 ? b->vertex[kNext[boundaryEdge.edge]] : b->vertex[kPrev[boundaryEdge.edge]];
  cln_point_vec(rear).store(edgeOrigin);
  cln_point_vec(front).store(edgeEnd);
  if (walkState == 0) {
    walkState = 1;
    startPoint = rear;
    startDirection = direction;
    startBoundaryEdge = boundaryEdge;
    startSurfaceEdge = surfaceEdge;
  } else if (walkState == 2) {
    const Stl_PntIntersection *r = cln_tri_records(b);
    for (r = r ? r->next : nullptr; r; r = r->next)
      if (r->number < stamp - 2 && r->point == lastPoint) {
        // closingCount starts at -3 and is tested before it is raised, so the fifth matching
        // record, counted across segments, ends the walk.
        if (closingCount > 0) walkState = 3;
        ++closingCount;
      }
  }
  return 1;
}

// Turns about the front vertex through triangles of b's zone until a neighbour lies outside it;
// the edge to that neighbour is the next boundary edge. Returns what beginSegment gives, or -1
// with boundaryEdge unchanged when a neighbour is missing, the turn comes back to b or the steps
// run out.
int Stl_Projection::nextSegment() {
  Stl_Triangle *b = boundaryEdge.triangle;
  const int side0 = cln_tri_zone_side(*b);
  if (side0 >= 0) ++segmentsPerSide[side0];
  Stl_Triangle *cur = b;
  // For direction > 0 and edge e the front vertex is kPrev[e], and kNext[e] is the triangle's
  // other edge holding it.
  int ce = direction > 0 ? kNext[boundaryEdge.edge] : kPrev[boundaryEdge.edge];
  for (int step = 0; step < kVertexTurns; ++step) {
    const std::uintptr_t link = cur->neighbour[ce];
    Stl_Triangle *x = cln_link_triangle(link);
    if (!cln_valid_slot(x)) {
      if (mesh) mesh->warningAt("2Tnull", "Stl_Projection::nextSegment()", b);
      return -1;
    }
    if (x == b) return -1;  // the front vertex is inside the zone
    if (!in_zone(x, side0) || !x->vertex[0]) {
      boundaryEdge = Stl_Triedge(cur, ce);
      return beginSegment();
    }
    const int k = cln_link_edge(link);
    cur = x;
    ce = direction > 0 ? kNext[k] : kPrev[k];
  }
  return -1;
}

// Turns the boundary edge about the front vertex while the triangles stay near parallel to the
// surface triangle, whatever their zone. Returns beginSegment's result, or 0 after a full circle,
// with the old edge put back, or after kFoldTurns triangles.
int Stl_Projection::rotateBoundaryAtFold() {
  Stl_Triangle *b = boundaryEdge.triangle, *s = surfaceEdge.triangle;
  const double g = std::fabs(cln_tri_normal_dot(s, b));
  // A pair already further apart than cosTolerance gets a looser limit: g = 0.9 against 0.95 gives
  // 0.8. Below g = 0.5 the limit is negative and no normal can fail it.
  const double threshold = g < cosTolerance ? 2 * g - 1 : cosTolerance;
  const int side0 = cln_tri_zone_side(*b);
  if (side0 >= 0) ++segmentsPerSide[side0];
  const int saved = boundaryEdge.edge;
  Stl_Triangle *cur = b;
  int ce = direction > 0 ? kNext[boundaryEdge.edge] : kPrev[boundaryEdge.edge];
  boundaryEdge = Stl_Triedge(cur, ce);
  for (int accepted = 0;; ++accepted) {
    if (accepted == kFoldTurns) return 0;
    const std::uintptr_t link = cur->neighbour[ce];
    Stl_Triangle *x = cln_link_triangle(link);
    if (!usable(x) || std::fabs(cln_tri_normal_dot(x, s)) < threshold) break;
    if (x == b) {
      boundaryEdge = Stl_Triedge(b, saved);
      return 0;
    }
    const int k = cln_link_edge(link);
    cur = x;
    ce = direction > 0 ? kNext[k] : kPrev[k];
    boundaryEdge = Stl_Triedge(cur, ce);
  }
  return beginSegment();
}

// Looks among the triangles about the surface edge's vertex a for the one whose corner there best
// holds the front vertex p of t. On success surfaceEdge is that triangle and status is 1;
// otherwise surfaceEdge is as before and status is 0.
int Stl_Projection::chooseTriangleAtVertex(const Stl_Triedge &t) {
  const Stl_Triangle *tt = t.triangle;
  const qv::vec3 p = cln_point_vec(direction > 0 ? tt->vertex[kPrev[t.edge]] : tt->vertex[kNext[t.edge]]);
  const Stl_Triedge saved = surfaceEdge;
  status = 0;
  double best = -1e6;
  Stl_Triedge chosen;
  Stl_Triangle *start = surfaceEdge.triangle;
  if (!start || !start->real() || !t.triangle || !t.triangle->real()) return 0;
  Stl_Triangle *x = start;
  int k = surfaceEdge.edge;
  const qv::vec3 a = cln_point_vec(x->vertex[kNext[k]]);
  for (int step = 0; step < kVertexTurns; ++step) {
    if (x->real()) {
      surfaceEdge = Stl_Triedge(x, k);
      const bool framed = updateTriedre() != 0;
      const qv::vec3 w = qv::cross(cln_point_vec(x->vertex[k]) - a, qv::vec3::of(normal));
      const double wl = qv::norm(w);
      if (framed && wl >= 1e-5 * tolerance && wl > 0 && in_zone(x, 1 - side) &&
          std::fabs(cln_tri_normal_dot(tt, x)) > 2 * cosTolerance - 1) {
        // The smaller of the two distances counts, as p must be inside both edges of the corner:
        // 0.3 and -0.1 score -0.1.
        const double m = std::fmin(qv::dot(qv::vec3::of(binormal), p - a), qv::dot(w / wl, p - a));
        if (m > best) best = m, chosen = surfaceEdge;
      }
    }
    const std::uintptr_t link = x->neighbour[kPrev[k]];
    Stl_Triangle *y = cln_link_triangle(link);
    if (!cln_valid_slot(y) || y == start) break;
    x = y;
    k = cln_link_edge(link);
  }
  // A vertex less than tolerance outside the best corner is still accepted.
  if (best > -tolerance) {
    status = 1;
    surfaceEdge = chosen;
    return 1;
  }
  surfaceEdge = saved;
  return 0;
}

// Compares how steeply q stands over the current triangle and over its neighbour across the edge:
// 1 prefers the neighbour, ties included, 0 stays, and -1 means there is no neighbour and q is not
// ahead along binormal. A q within tolerance of the walk line gives 0.
int Stl_Projection::preferNeighbour(const double *q) {
  const qv::vec3 d = qv::vec3::of(q) - qv::vec3::of(point);
  updateTriedre();
  const double h = qv::dot(qv::vec3::of(normal), d), x = qv::dot(qv::vec3::of(binormal), d);
  if (std::sqrt(h * h + x * x) < tolerance) return 0;
  // Angles are taken from binormal, so with h = 1 an x of 1 gives 45 degrees and an x of -1 gives
  // 135.
  const double a1 = std::atan2(h, x);
  const Stl_Triedge here = surfaceEdge;
  const std::uintptr_t link = here.triangle->neighbour[here.edge];
  Stl_Triangle *n = cln_link_triangle(link);
  if (!cln_valid_slot(n) || !n->real()) return x > 0 ? 0 : -1;
  surfaceEdge = Stl_Triedge(n, cln_link_edge(link));
  updateTriedre();
  const double a2 = std::atan2(qv::dot(qv::vec3::of(normal), d), qv::dot(qv::vec3::of(binormal), d));
  surfaceEdge = here;
  for (int k = 0; k < 3; ++k) normal[k] = here.triangle->normal[k];
  return std::fabs(a2) <= std::fabs(a1) ? 1 : 0;
}

int Stl_Projection::neighbourOnSameSide() const {
  const Stl_Triangle *s = surfaceEdge.triangle;
  const Stl_Triangle *n = cln_link_triangle(s->neighbour[surfaceEdge.edge]);
  return usable(n) && cln_tri_zone_side(*n) == cln_tri_zone_side(*s);
}

void Stl_Projection::directionBySide() { direction = side == 0 ? directionSideA : directionSideB; }

// Exchanges the two roles in place. side must change before directionBySide, and direction before
// beginSegment, which picks the rear vertex by it.
int Stl_Projection::swapTriedges() {
  const Stl_Triedge t = surfaceEdge;
  surfaceEdge = boundaryEdge;
  boundaryEdge = t;
  updateTriedre();
  side = 1 - side;
  directionBySide();
  return beginSegment();
}

int Stl_Projection::switchSides() {
  const Stl_Triedge t = surfaceEdge;
  surfaceEdge = boundaryEdge;
  boundaryEdge = t;
  side = 1 - side;
  directionBySide();
  // nextSegment starts its turn at kNext of the edge, so stepping back first makes it start at the
  // exchanged edge itself.
  if (direction > 0) boundaryEdge.edge = kPrev[boundaryEdge.edge];
  const int r = nextSegment();
  if (direction > 0) surfaceEdge.edge = kNext[surfaceEdge.edge];
  return r;
}

// Continues with the surface edge as the new boundary. direction comes from the side of binormal
// its end lies on, or from the heading of the last step when that distance is within tolerance.
// side and direction must be set before chooseTriangleAtVertex, which reads both.
int Stl_Projection::crossToOtherZone() {
  boundaryEdge = surfaceEdge;
  surfaceEdge = savedBoundaryEdge;
  const qv::vec3 d = cln_point_vec(boundaryEdge.end()) - qv::vec3::of(point);
  updateTriedre();
  double v = qv::dot(qv::vec3::of(binormal), d);
  if (std::fabs(v) <= tolerance) v = qv::dot(qv::vec3::of(point) - qv::vec3::of(previousPoint), d);
  else if (direction > 0) surfaceEdge.edge = kNext[surfaceEdge.edge];
  direction = v > 0 ? 1 : -1;
  side = 1 - side;
  if (beginSegment() == 0) return 0;
  return chooseTriangleAtVertex(boundaryEdge);
}

// Turns from savedSurfaceEdge's triangle, first one way and then the other, to an edge leaving the
// other zone whose far vertex is ahead along binormal. Returns -1 when one is found, with side and
// direction changed, and 0 when neither way gives one or beginSegment refuses.
int Stl_Projection::swap_tedAtedB_case4() {
  surfaceEdge = savedBoundaryEdge;
  updateTriedre();
  if (beginSegment() == 0) return 0;
  Stl_Triangle *s = savedSurfaceEdge.triangle;
  const int marks = s->flags & (kTriZoneA | kTriZoneB);
  if (mesh && (marks == 0 || marks == (kTriZoneA | kTriZoneB)))
    mesh->warningAt("3flagZ", "Stl_Projection::swap_tedAtedB_case4", s);
  if (mesh && cln_tri_zone_side(*s) == side) mesh->warningAt("3flagZ", "Stl_Projection::swap_tedAtedB_case4", s);
  const int newSide = 1 - side;
  for (const bool backwards : {true, false}) {
    Stl_Triangle *cur = s;
    int ce = backwards ? kPrev[savedSurfaceEdge.edge] : savedSurfaceEdge.edge;
    for (int step = 0; step < kVertexTurns; ++step) {
      const std::uintptr_t link = cur->neighbour[ce];
      Stl_Triangle *x = cln_link_triangle(link);
      if (x == s) break;
      if (usable(x) && in_zone(x, newSide)) {
        const int k = cln_link_edge(link);
        cur = x;
        ce = backwards ? kPrev[k] : kNext[k];
        continue;
      }
      // The edge leaving the zone: taken when its far vertex is on the inner side.
      const Stl_Point *far = backwards ? cur->vertex[kNext[ce]] : cur->vertex[kPrev[ce]];
      if (qv::dot(qv::vec3::of(binormal), cln_point_vec(far) - qv::vec3::of(point)) > 0) {
        boundaryEdge = Stl_Triedge(cur, ce);
        side = newSide;
        directionBySide();
        return -1;
      }
      break;
    }
  }
  return 0;
}
