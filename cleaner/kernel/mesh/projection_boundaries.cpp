// The projection of zone boundaries onto the other zone: the loop over the
// boundary pairs, the start of one walk and the walk's step.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "cleaner/kernel/mesh/projection.h"
#include "common/numerics/vec.h"

namespace {

constexpr std::int64_t kWalkStamps = 200000;
// Bounds the comparison of two record lists in nextPoint; when it runs out, the crossing is
// computed afresh.
constexpr int kReuseSteps = 101;
constexpr int kStillSteps = 10;    // steps in a row without a new stamp before "loop"
constexpr int kReanchorings = 5;   // per attempt

// The neighbour across t's edge e with its edge, null when none.
Stl_Triedge across(const Stl_Triedge &t) {
  // The triangle of t must not be null. Callers test the returned triangle before using the edge,
  // as a free edge gives null.
  const std::uintptr_t link = t.triangle->neighbour[t.edge];
  Stl_Triangle *n = cln_link_triangle(link);
  return cln_valid_slot(n) ? Stl_Triedge(n, cln_link_edge(link)) : Stl_Triedge(nullptr, 0);
}

}  // namespace

// An edge counts as projected once a record lies on it or at its origin: for edge 1 these are
// codes 1 and 4. A record at its end, code 5, does not count, because it belongs to the next edge.
int Stl_Triedge::notYetProjected() const {
  const int vertexCode = edge + kLocVertex;
  for (const Stl_PntIntersection *r = cln_tri_records(triangle); r; r = r->next)
    if (r->code == edge || r->code == vertexCode) return 0;
  return 1;
}

// Drops the list heads only, as the records live in pointIntersections. It goes together with the
// reset of that pool, after which the old heads must not be followed.
void Stl_Maillage::clearIntersections() {
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->real()) t->workLink = nullptr;
}

// Samples edge ea from its walking start, takes a close triangle found from tb as the surface
// triangle, and then settles which edge or corner the walk begins at. Location codes for outside
// give no start.
int init_Projection1(Stl_Projection &w, Stl_Triangle *ta, int ea, Stl_Triangle *tb, int eb, std::int64_t stamp,
                     int d) {
  w.segmentsPerSide[0] = w.segmentsPerSide[1] = 0;
  w.repeatCount = 0;
  w.closedFlag = 0;
  w.status = 0;
  const double g = cln_tri_normal_dot(ta, tb);
  // The absolute value lets zones with opposite normals pass.
  if (std::fabs(g) < w.cosTolerance) {
    if (w.mesh) w.mesh->warningAt("3init_proj", "init_Projection1", ta);
    return 0;
  }
  const int ma = ta->flags & (kTriZoneA | kTriZoneB), mb = tb->flags & (kTriZoneA | kTriZoneB);
  if (ma == kTriZoneA && (mb & kTriZoneB)) {
    w.directionSideA = d;
    // Opposite normals mean opposite windings, so the same walk runs the other way round on the
    // second zone. With d = 1 and g = -0.98, side B gets -1.
    w.directionSideB = g < 0 ? -d : d;
  } else if (ma == kTriZoneB && (mb & kTriZoneA)) {
    w.directionSideB = d;
    w.directionSideA = g < 0 ? -d : d;
  } else {
    return 0;
  }
  w.side = cln_tri_zone_side(*ta);
  w.direction = d;
  w.stamp = stamp;
  w.walkStartStamp = stamp;
  w.startPoint = nullptr;
  w.walkState = 0;
  w.boundaryEdge = Stl_Triedge(ta, ea);
  const qv::vec3 origin = cln_point_vec(ta->vertex[kNext[ea]]), end = cln_point_vec(ta->vertex[kPrev[ea]]);
  const qv::vec3 p0 = d >= 1 ? origin : end, p1 = d >= 1 ? end : origin;
  p0.store(w.point);
  Stl_Triangle *best = tb;
  double dist = w.searchDistance, bestDist = w.searchDistance;
  // Eleven samples run from the start to the end of the edge. A later one replaces the best only
  // when it is more than a tenth closer, which favours a start near the beginning. With
  // searchDistance 1 and a first hit at 0.5, a later 0.46 is ignored and 0.4 is taken.
  for (int k = 0; k <= 10; ++k) {
    double q[3];
    (p0 + (k / 10.0) * (p1 - p0)).store(q);
    Stl_Triangle *found = w.mesh->findNearestAlignedTriangle(best, q, dist, Stl_Triedge(ta, ea), nullptr, w.cosTolerance);
    if (found && dist < 0.9 * bestDist) {
      std::memcpy(w.point, q, sizeof q);
      best = found;
      bestDist = dist;
    }
  }
  w.surfaceEdge = Stl_Triedge(best, eb);
  if (dist > w.searchDistance) {
    w.status = 0;
    return 0;
  }
  for (int k = 0; k < 3; ++k) w.normal[k] = best->normal[k];
  ++w.stamp;
  const int location = w.locate(w.point);
  if (location == kLocInside) {
    w.previousLocation = kLocInside;
    w.status = 1;
    return 1;
  }
  if (location >= 0 && location < 3) {
    w.surfaceEdge.edge = location;
    w.updateTriedreKeepNormal();
    // The edge's walking direction points out of this triangle, so the walk has to begin in the
    // neighbour, if there is one.
    if (qv::dot(p1 - p0, qv::vec3::of(w.binormal)) < -w.tolerance) {
      const Stl_Triedge n = across(w.surfaceEdge);
      if (n.triangle) w.surfaceEdge = n;
    }
    // Tested again because the surface triangle may have changed since the first test and may bend
    // away from ta.
    if (std::fabs(cln_tri_normal_dot(w.surfaceEdge.triangle, ta)) >= w.cosTolerance) {
      w.status = 1;
      w.location = w.previousLocation = w.surfaceEdge.edge;
      return 1;
    }
    return 0;
  }
  if (location >= kLocVertex && location < kLocVertex + 3) {
    // An edge this short gives no usable direction for choosing a corner.
    if (qv::norm(end - origin) <= 0.001 * w.searchDistance) return 0;
    w.surfaceEdge.edge = location - kLocVertex;
    w.chooseTriangleAtVertex(Stl_Triedge(ta, ea));
    double start[3];
    p0.store(start);
    // Located again because the choice round the vertex may have replaced the surface triangle.
    w.location = w.previousLocation = w.locate(start);
    w.status = 1;
    return 1;
  }
  w.status = 0;
  return 0;
}

// The position is narrowed to float in scratchPoint first, and a movable point receives exactly
// those values. A fixed point keeps its place, so the result may lie slightly off position.
Stl_Point *Stl_Projection::pointAt(const double *position) {
  Stl_Maillage &m = *mesh;
  cln_point_copy query;
  scratchPoint.x = static_cast<float>(position[0]);
  scratchPoint.y = static_cast<float>(position[1]);
  scratchPoint.z = static_cast<float>(position[2]);
  cln_point_copy_init(&query, &scratchPoint);  // a probe only
  Stl_Point *p = m.grid.findNearest(query, 3);
  if (!p) {
    p = cln_pool_new<Stl_Point>(&m.points);
    std::memset(p, 0, sizeof *p);
    p->numberWord = 7;
    ++m.pointCount;
  }
  if (!(p->flags & kPointFixed)) {
    p->x = scratchPoint.x;
    p->y = scratchPoint.y;
    p->z = scratchPoint.z;
  }
  // Done for found points too, since they may just have moved.
  m.grid.insertPoint(p, position);
  return p;
}

// Locates the front vertex P of the boundary edge in the surface triangle and handles four cases:
// inside, on an edge, at a vertex, or outside, where the path first meets a vertex or crosses an
// edge. The first three advance the boundary edge; the last advances the surface triangle towards
// P. Each case raises stamp before writing records, so that the records of one position share a
// number.
int Stl_Projection::nextPoint() {
  if (walkStamps() > kWalkStamps) return 0;
  directionBySide();
  // The result is 1 while the walk is on the side where the first walk of this run began, and 0 on
  // the other. If that was side 0, firstOtherSide is 1 and side 0 gives 1 - 0 = 1. Points of one
  // and the same zone therefore move, whichever zone supplies the boundary at the moment.
  moveBoundaryPoints = firstOtherSide == 0 ? side : 1 - side;
  if (!boundaryEdge.triangle || !boundaryEdge.triangle->real()) return 0;
  Stl_Point *P = frontVertex();
  double xp[3];
  cln_point_position(P, xp);
  if (repeatCount > 99) {
    repeatCount = 0;
    return 0;
  }
  const int L = locate(xp);
  // Kept so that the cases below can return to this edge when the next segment proves unsuitable.
  savedBoundaryEdge = boundaryEdge;
  savedSurfaceEdge = surfaceEdge;
  Stl_Triangle *s = surfaceEdge.triangle;
  // A cosine under 0.5, more than 60 degrees between the planes, ends the walk.
  if (!s || !s->real() || !boundaryEdge.triangle->real() ||
      std::fabs(cln_tri_normal_dot(s, boundaryEdge.triangle)) < 0.5)
    return 0;
  std::memcpy(previousPoint, point, sizeof point);

  if (L == kLocInside) {
    ++stamp;
    double d = 1e20, closest[3];
    int code = 0;
    cln_project_point_on_triangle_near(s, xp, &d, closest, &code);
    std::memcpy(point, closest, sizeof point);
    // The code only says that P lies over the triangle; the height is bounded here, before P is
    // moved or recorded.
    if (d > 20 * searchDistance) return 0;
    mesh->movePoint(P, point, xp, moveBoundaryPoints);
    addIntersection(surfaceEdge, P, kLocInside, boundaryEdge);
    recordBoundaryVertex(0);
    previousLocation = kLocInside;
    if (nextSegment() <= 0) return 0;
    // The next boundary triangle is tilted by more than about 45 degrees, so the step returns to
    // the old edge and turns round P to a triangle nearly parallel to the surface.
    if (std::fabs(cln_tri_normal_dot(boundaryEdge.triangle, surfaceEdge.triangle)) < 0.7) {
      boundaryEdge = savedBoundaryEdge;
      if (rotateBoundaryAtFold() <= 0) return 0;
    }
    // P is now the rear vertex of the new segment; recording it there under the same stamp ties
    // the new triangles to this position.
    recordBoundaryVertex(1);
    return 1;
  }

  if (L >= 0 && L < 3) {
    ++stamp;
    // locate left the frame of another edge, so edge L is framed before the projection below uses
    // it.
    surfaceEdge.edge = L;
    if (!updateTriedre()) return 0;
    // The offset from the edge origin is rebuilt from its parts along the edge and along the
    // binormal. The part along the normal is dropped, which puts the point into the surface plane.
    const qv::vec3 rel = qv::vec3::of(xp) - qv::vec3::of(edgeOrigin);
    (qv::vec3::of(edgeOrigin) + qv::dot(rel, qv::vec3::of(edgeDirection)) * qv::vec3::of(edgeDirection) +
     qv::dot(rel, qv::vec3::of(binormal)) * qv::vec3::of(binormal))
        .store(point);
    mesh->movePoint(P, point, xp, moveBoundaryPoints);
    recordBoundaryVertex(0);
    addIntersection(surfaceEdge, P, L, boundaryEdge);
    if (const Stl_Triedge n = across(surfaceEdge); n.triangle) addIntersection(n, P, n.edge, boundaryEdge);
    if (nextSegment() <= 0) {
      addIntersection(surfaceEdge, P, surfaceEdge.edge, boundaryEdge);
      previousLocation = surfaceEdge.edge;
      return 0;
    }
    recordBoundaryVertex(1);
    // The front vertex of the new segment decides whether the walk stays in this triangle or goes
    // on across edge L.
    double q[3];
    cln_point_position(frontVertex(), q);
    if (!updateTriedreKeepNormal()) {
      const int p = previousLocation;
      const bool stay = (p >= 3 && p <= 5 && (p + 1) % 3 == L) || p == L;
      if (!stay)
        if (const Stl_Triedge n = across(surfaceEdge); n.triangle) surfaceEdge = n;
      previousLocation = surfaceEdge.edge;
      recordBoundaryVertex(1);
      return 1;
    }
    if (preferNeighbour(q) == 0) return 1;
    if (neighbourOnSameSide()) {
      surfaceEdge = across(surfaceEdge);
      previousLocation = surfaceEdge.edge;
      recordBoundaryVertex(1);
      // After crossing, the new surface triangle must suit the boundary triangle: either nearly
      // parallel, or moderately tilted with the segment staying within searchDistance. Otherwise
      // the boundary turns at the fold.
      const double g = std::fabs(cln_tri_normal_dot(boundaryEdge.triangle, surfaceEdge.triangle));
      if (g > cosTolerance) return 1;
      if (g > 0.8 && cln_segment_triangle_max_height(surfaceEdge, point, q) < searchDistance) return 1;
      boundaryEdge = savedBoundaryEdge;
      rotateBoundaryAtFold();
      recordBoundaryVertex(1);
      return 1;
    }
    // The edge borders the surface zone, so the two triedges change roles. directionBySide has to
    // follow every such exchange in this method, because each side keeps its own walking
    // direction.
    crossToOtherZone();
    directionBySide();
    addIntersection(surfaceEdge, P, surfaceEdge.edge + kLocVertex, boundaryEdge);
    previousLocation = surfaceEdge.edge;
    return 1;
  }

  if (L >= kLocVertex && L < kLocVertex + 3) {
    ++stamp;
    surfaceEdge.edge = L - kLocVertex;
    savedSurfaceEdge = surfaceEdge;
    if (!updateTriedre()) return 0;
    Stl_Point *V = surfaceEdge.origin();
    const double r = qv::norm(qv::vec3::of(xp) - cln_point_vec(V));
    // locate measured the distance to the corner within the plane only. This one includes the
    // height, so a P far above the vertex ends the walk instead of being merged.
    if (r > 3 * vertexRadius) return 0;
    if (r > 1e-5 * vertexRadius) {
      const qv::vec3 rel = qv::vec3::of(xp) - qv::vec3::of(edgeOrigin);
      (qv::vec3::of(edgeOrigin) + qv::dot(rel, qv::vec3::of(edgeDirection)) * qv::vec3::of(edgeDirection) +
       qv::dot(rel, qv::vec3::of(binormal)) * qv::vec3::of(binormal))
          .store(point);
      mesh->movePoint(P, point, xp, moveBoundaryPoints);
    } else {
      std::memcpy(point, xp, sizeof point);
    }
    // When V is fixed and P is not, V survives and P names it from here on, so the records below
    // must use the returned pointer.
    if (V != P) P = replaceVertex(V, P);  // the surface vertex merged into the boundary point
    addIntersection(surfaceEdge, P, L, boundaryEdge);
    recordBoundaryVertex(0);
    savedSurfaceEdge = surfaceEdge;
    savedBoundaryEdge = boundaryEdge;
    const int next = nextSegment();
    if (next > 0 && chooseTriangleAtVertex(boundaryEdge)) {
      previousLocation = surfaceEdge.edge + kLocVertex;
      addIntersection(surfaceEdge, P, previousLocation, boundaryEdge);
      recordBoundaryVertex(1);
      return 1;
    }
    // No triangle round the vertex takes the new segment, or there is no segment. The state from
    // before the advance comes back and the walk changes sides at P.
    boundaryEdge = savedBoundaryEdge;
    if (next > 0) surfaceEdge = savedSurfaceEdge;
    if (switchSides() <= 0) return 0;
    directionBySide();
    Stl_Triangle *t = surfaceEdge.triangle;
    // Turns the surface edge so that P is its origin, as the choice round the vertex needs. If P
    // is vertex 2 and the edge is 0, whose end is kPrev[0] = 2, the edge becomes 1, which starts
    // at vertex 2.
    if (t->vertex[kPrev[surfaceEdge.edge]] == P) surfaceEdge.edge = kNext[surfaceEdge.edge];
    if (t->vertex[surfaceEdge.edge] == P) surfaceEdge.edge = kPrev[surfaceEdge.edge];
    chooseTriangleAtVertex(boundaryEdge);
    previousLocation = surfaceEdge.edge + kLocVertex;
    addIntersection(surfaceEdge, P, previousLocation, boundaryEdge);
    // P is the origin of the surface edge, so the end of the neighbour's shared edge.
    if (const Stl_Triedge n = across(surfaceEdge); n.triangle)
      addIntersection(n, P, kNext[n.edge] + kLocVertex, boundaryEdge);
    recordBoundaryVertex(1);
    return 1;
  }

  // Outside: the boundary edge leaves the surface triangle.
  const qv::vec3 seg = qv::vec3::of(xp) - qv::vec3::of(point);
  // w lies in the surface plane at right angles to the path, so dot(v, w) / |w| is the distance of
  // a vertex from the path. For a path (4,0,0), normal (0,0,1) and v = (2,0.01,0), w is (0,-4,0)
  // and the distance is 0.01.
  const qv::vec3 w = qv::cross(seg, qv::vec3::of(normal));
  const double wl = qv::norm(w), sl2 = qv::dot(seg, seg);
  const int e = surfaceEdge.edge;
  // A path of zero length skips the vertex search, which divides by sl2.
  for (int i = 0; i < 3 && sl2 > 0; ++i) {
    const int edge = (e + i) % 3;
    // The vertex the walk has just left lies on the path's start and would be found again.
    if (edge + kLocVertex == previousLocation) continue;
    Stl_Point *V = s->vertex[kNext[edge]];
    const qv::vec3 v = cln_point_vec(V) - qv::vec3::of(point);
    if (qv::dot(v, seg) < 0 || !(std::fabs(qv::dot(v, w)) < vertexRadius * wl)) continue;
    surfaceEdge.edge = edge;
    if (!updateTriedre()) return 0;
    // X is the foot of V on the path. In the example above the parameter is 8 / 16 = 0.5, giving
    // (2,0,0).
    const qv::vec3 X = qv::vec3::of(point) + (qv::dot(v, seg) / sl2) * seg;
    const qv::vec3 rel = X - qv::vec3::of(edgeOrigin);
    const qv::vec3 Y =
        qv::vec3::of(edgeOrigin) + qv::dot(rel, qv::vec3::of(edgeDirection)) * qv::vec3::of(edgeDirection) + qv::dot(rel, qv::vec3::of(binormal)) * qv::vec3::of(binormal);
    qv::vec3 off = X - cln_point_vec(V);
    off = off - qv::dot(off, qv::vec3::of(normal)) * qv::vec3::of(normal);
    if (qv::norm(off) > tolerance) continue;
    // Through the vertex V.
    const qv::vec3 former = cln_point_vec(V);
    double y[3], x[3];
    Y.store(y), X.store(x);
    // With moveBoundaryPoints 0 the vertex goes to X on the boundary path, otherwise to Y, the
    // same place brought into the surface plane.
    mesh->movePoint(V, y, x, moveBoundaryPoints);
    qv::vec3 gap = qv::vec3::of(xp) - former;
    gap = gap - qv::dot(gap, qv::vec3::of(normal)) * qv::vec3::of(normal);
    if (qv::norm(gap) <= tolerance) return 1;  // the next step finds P at the vertex
    ++stamp;
    std::memcpy(point, y, sizeof point);
    // V now lies within the boundary edge but at a corner of the surface triangle, hence an edge
    // code on the boundary triangles and a vertex code on the surface one.
    addIntersection(boundaryEdge, V, boundaryEdge.edge, surfaceEdge);
    if (const Stl_Triedge n = across(boundaryEdge); n.triangle) addIntersection(n, V, n.edge, surfaceEdge);
    addIntersection(surfaceEdge, V, surfaceEdge.edge + kLocVertex, boundaryEdge);
    savedSurfaceEdge = surfaceEdge;
    if (chooseTriangleAtVertex(boundaryEdge)) {
      previousLocation = surfaceEdge.edge + kLocVertex;
      addIntersection(surfaceEdge, V, previousLocation, boundaryEdge);
      return 1;
    }
    if (swap_tedAtedB_case4() == 0) return 0;
    directionBySide();
    // Picks the edge whose origin is the rear vertex of the boundary edge: the edge itself when
    // walked forwards, the following one when walked backwards.
    const int k = direction > 0 ? boundaryEdge.edge : kNext[boundaryEdge.edge];
    addIntersection(boundaryEdge, V, k + kLocVertex, surfaceEdge);
    previousLocation = k + kLocVertex;
    return 1;
  }
  int crossed = -1;
  for (int i = 0; i < 3 && crossed < 0; ++i) {
    surfaceEdge.edge = (e + i) % 3;
    if (!updateTriedre()) continue;
    // a and b tell on which side of the path the two edge ends lie; opposite signs mean the path's
    // line cuts the edge. The edge by which the path entered may pass this test too, so the path
    // must also run against the binormal, that is, out of the triangle. With w = (0,-4,0), ends at
    // heights 1 and -1 give -4 and 4.
    const double a = qv::dot(qv::vec3::of(edgeOrigin) - qv::vec3::of(point), w), b = qv::dot(qv::vec3::of(edgeEnd) - qv::vec3::of(point), w);
    if (((a > 0 && b < 0) || (a < 0 && b > 0)) && qv::dot(seg, qv::vec3::of(binormal)) < 0) crossed = surfaceEdge.edge;
  }
  if (crossed < 0) {
    surfaceEdge.edge = e;
    return 0;
  }
  surfaceEdge.edge = crossed;
  updateTriedre();
  ++stamp;
  Stl_Triangle *b = boundaryEdge.triangle;
  const int be = boundaryEdge.edge, se = surfaceEdge.edge;
  // A crossing the reverse walk computed already is reused.
  Stl_Point *M = nullptr;
  const Stl_PntIntersection *rb = cln_tri_records(b), *rs = cln_tri_records(s);
  // Both lists run from high numbers to low, so the one with the higher number advances until the
  // numbers agree. With 9, 7, 4 against 8, 7, the lists meet at 7. Only a pair under one number
  // whose codes name these two edges is the same crossing.
  for (int step = 0; step < kReuseSteps && rb && rs; ++step) {
    if (rb->number > rs->number) {
      rb = rb->next;
    } else if (rs->number > rb->number) {
      rs = rs->next;
    } else {
      if (rb->code == be && rs->code == se) {
        M = rb->point;
        cln_point_position(M, point);
        break;
      }
      rb = rb->next, rs = rs->next;
    }
  }
  if (!M) {
    // Where the two edge lines come closest: S on the surface edge, B on the boundary edge.
    const qv::vec3 so = qv::vec3::of(edgeOrigin), su = qv::vec3::of(edgeVector);
    const qv::vec3 bo = cln_point_vec(b->vertex[kNext[be]]), bu = cln_point_vec(b->vertex[kPrev[be]]) - bo;
    const qv::vec3 r = so - bo;
    // These terms give the parameters of the closest points of two infinite lines. For so =
    // (0,0,0), su = (2,0,0), bo = (1,-1,1), bu = (0,2,0): A = C = 4, B = 0, D = -2, E = 2 and den
    // = 16, so ts = tb = 0.5, S = (1,0,0) and Bp = (1,0,1).
    const double A = qv::dot(su, su), B = qv::dot(su, bu), C = qv::dot(bu, bu), D = qv::dot(su, r), E = qv::dot(bu, r);
    const double den = A * C - B * B;
    double ts = 0, tb = 0;
    // The bound is relative to the edge lengths. For parallel lines both parameters stay 0 and the
    // edge origins serve as the points.
    if (std::fabs(den) > 1e-30 * A * C) {
      ts = (B * E - C * D) / den;
      tb = (A * E - B * D) / den;
    }
    const qv::vec3 S = so + ts * su, Bp = bo + tb * bu;
    const bool bRequired = b->edgeFlags[be] & kEdgeRequired, sRequired = s->edgeFlags[se] & kEdgeRequired;
    if (bRequired && sRequired) mesh->warning("|5340|required", "Required edge intersection");
    // The crossing goes onto the surface edge when boundary points are to move. A required edge
    // overrides this and keeps the point on itself; if both are required, the surface edge wins
    // because it is tested last.
    qv::vec3 chosen = moveBoundaryPoints == 1 ? S : Bp;
    if (bRequired) chosen = Bp;
    if (sRequired) chosen = S;
    chosen.store(point);
    M = pointAt(point);
  }
  // The crossing lies within both edges, so it is recorded on the triangles on either side of
  // each, under one stamp. This is what the search above finds when the edges are met again.
  addIntersection(boundaryEdge, M, be, surfaceEdge);
  if (const Stl_Triedge n = across(boundaryEdge); n.triangle) addIntersection(n, M, n.edge, surfaceEdge);
  addIntersection(surfaceEdge, M, se, boundaryEdge);
  const Stl_Triedge n = across(surfaceEdge);
  if (!n.triangle) {
    mesh->warningAt("2Tnull", "stl_Projection::nextPoint", b);
    return 0;
  }
  addIntersection(n, M, n.edge, boundaryEdge);
  if (neighbourOnSameSide()) {
    surfaceEdge = n;
    previousLocation = n.edge;
    return 1;
  }
  // The crossed edge borders the surface zone: the roles are exchanged, and M is recorded once
  // more on the triangle that is now the surface.
  if (swapTriedges() == 0) return 0;
  directionBySide();
  addIntersection(surfaceEdge, M, surfaceEdge.edge, boundaryEdge);
  previousLocation = surfaceEdge.edge;
  return 1;
}

// Walks each usable pair up to twice, the second time in the opposite direction, and returns how
// many records were added. The walker is created once and kept, while counter carries the
// numbering from walk to walk and must not be null.
int Stl_Maillage::projectFreeBoundaries(cln_pool &pairs, int initialDirection, int reset, std::int64_t *counter) {
  const long before = static_cast<long>(pointIntersections.liveCount);
  if (!projection) {
    projection = new Stl_Projection();
    projection->mesh = this;
  }
  Stl_Projection &w = *projection;
  if (reset) {
    // Records and list heads are cleared together; a head kept from before would point into the
    // emptied pool.
    cln_pool_reset(&pointIntersections);
    clearIntersections();
    w.mesh = this;
  }
  const long start = reset ? 0 : before;
  int d = initialDirection;
  bool started = false;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &pairs);
  if (!cln_pool_iter_next(&it)) return 0;  // the leading word is not a pair
  while (auto *first = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    // A zero word is skipped alone, not as half of a pair: after the leading word, 0, a, b yields
    // the pair (a, b).
    if (*first == 0) continue;
    auto *second = static_cast<std::uint64_t *>(cln_pool_iter_next(&it));
    if (!second) break;
    Stl_Triedge A = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(*first));
    Stl_Triedge B = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(*second));
    // An edge that an earlier walk has passed is not walked again. The test stands before the two
    // attempts, so the records of the first do not block the second.
    if (!A.triangle || !B.triangle || !A.triangle->real() || !B.triangle->real() || !A.notYetProjected()) continue;
    for (int attempt = 0; attempt < 2; ++attempt) {
      w.closingCount = 0;
      w.status = -1;
      w.lastPoint = nullptr;
      w.candidates = nullptr;
      if (!init_Projection1(w, A.triangle, A.edge, B.triangle, B.edge, *counter, d)) {
        const int zone = (B.triangle->flags & kTriZoneA) ? kTriZoneA : (B.triangle->flags & kTriZoneB) ? kTriZoneB : 0;
        // Turns B to an edge where its zone ends, if it has one; after three turns without success
        // B is back at its first edge. The continue below skips the reversal, so a second attempt
        // keeps the direction and tries the turned edge.
        for (int turn = 0; zone && turn < 3; ++turn) {
          const Stl_Triedge n = across(B);
          if (!n.triangle || !(n.triangle->flags & zone)) break;
          B.edge = kNext[B.edge];
        }
        continue;
      }
      if (!started) {
        // Set by the first walk that starts in this call and then kept, so that nextPoint moves
        // points of the same zone throughout.
        w.firstOtherSide = 1 - w.side;
        started = true;
      }
      std::int64_t last = w.stamp;
      int still = 0, reanchored = 0;
      while (w.nextPoint() == 1) {
        // A step may rightly succeed without a new stamp, as when a surface vertex is moved onto
        // P. More than ten such steps in a row are treated as a loop.
        if (w.stamp == last) {
          if (++still > kStillSteps) {
            // The warning takes an int, so only the low 31 bits of the 64-bit stamp are passed.
            const int stampValue = static_cast<int>(w.stamp & 0x7fffffff);
            warning("2loop", "Projection->nextPoint() loop", &stampValue);
            break;
          }
        } else {
          still = 0;
          last = w.stamp;
        }
        // The pair follows the walk over its first steps, so that the reverse
        // walk starts where the projection is well anchored.
        if (w.walkState == 2 && reanchored < kReanchorings &&
            std::fabs(cln_tri_normal_dot(w.boundaryEdge.triangle, w.surfaceEdge.triangle)) > w.cosTolerance) {
          ++reanchored;
          A = w.boundaryEdge;
          B = w.surfaceEdge;
          // The direction goes with the pair, since an exchange of sides may have changed it.
          d = w.direction;
        }
      }
      // The reverse walk negates the direction last taken over. The counter moves on beyond the
      // last stamp, so numbers keep rising between walks, as the list comparison in nextPoint
      // needs: a walk ending at 40 leaves 42, and the next one begins recording above that.
      d = -d;
      *counter = w.stamp + 2;
      if (attempt == 0 && debugFile) std::fputs("-------- sens = -sens \n", debugFile);
    }
  }
  return static_cast<int>(static_cast<long>(pointIntersections.liveCount) - start);
}
