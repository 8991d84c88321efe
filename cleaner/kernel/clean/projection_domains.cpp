// The walk of a free boundary over another domain: the walker's operations
// for it, its start and step, and the pass over the pairs of the collision
// search's log that projects free boundaries onto the domains they touch.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/projection.h"
#include "common/numerics/vec.h"

namespace {

// The logged triangle pairs are read once into an array and turned into per-triangle candidate
// lists, from which a free edge of one triangle is paired with a near surface triangle. A walker
// then follows the boundary edge by edge, keeping a boundary edge, a surface edge and the current
// point. At each step it either reaches the end of the boundary edge and pulls that point onto the
// surface, or crosses into a neighbouring surface triangle. Every point met is recorded on the
// triangles of both sides under a rising stamp. Those stamps tie the records of one point together
// and later reveal a walk that meets itself, so they must never run backwards.
constexpr int kVertexTurns = 4000;
constexpr std::int64_t kWalkStamps = 200000;  // per walk and direction
// Words of the log below this value are skipped by nextPair rather than turned into triangle
// pointers.
constexpr std::uint64_t kFirstTriangleWord = 23;

bool in_use(const Stl_Triangle *t) { return cln_valid_slot(t) && t->real(); }

// q projected along t's normal onto the plane through origin.
qv::vec3 onto_plane(const qv::vec3 &q, const double *n, const double *origin) {
  // n must have unit length, or the result misses the plane. With n = (0,0,1), origin at z = 2 and
  // q = (3,4,7), the signed height is 5 and the result is (3,4,2).
  const qv::vec3 N = qv::vec3::of(n);
  return q - qv::dot(q - qv::vec3::of(origin), N) * N;
}

// The triangle nearest to p from start and its distance (1e20 when none).
Stl_Triangle *nearest(Stl_Maillage &m, Stl_Triangle *start, const qv::vec3 &p, double *distance) {
  double q[3];
  p.store(q);
  Stl_Triangle *t = m.findNearestTriangle(start, q, 1e20);
  *distance = 1e20;
  // When no triangle is found the distance stays 1e20, so callers that only compare distances with
  // a bound treat the miss as too far and need no null test.
  if (t) {
    double closest[3];
    int code = 0;
    cln_project_point_on_triangle_near(t, q, distance, closest, &code);
  }
  return t;
}

// Whether u is met turning round the vertices of t (t itself included).
bool in_vertex_fans(Stl_Triangle *t, const Stl_Triangle *u) {
  // Triangles sharing a vertex with t are near it by construction, so the candidate searches use
  // this test to keep a boundary from being projected onto its own surroundings.
  for (int v = 0; v < 3; ++v)
    if (cln_fan_meets(t, v, u)) return true;
  return false;
}

}  // namespace

Stl_Point *Stl_Projection::newPoint() {
  // Before a walk has started, the embedded scratch point is handed out. It is overwritten by
  // later probes and must not be kept or linked into the mesh.
  if (walkState == 0) return &scratchPoint;
  auto *p = cln_pool_new<Stl_Point>(&mesh->points);
  std::memset(p, 0, sizeof *p);
  return p;
}

void Stl_Projection::recordIntersection(const Stl_Triedge &h, Stl_Point *m, int code) {
  Stl_Triangle *t = h.triangle;
  // Nothing is recorded in state 0, which is why startOnDomain sets walkState before its first
  // record.
  if (!t || walkState == 0) return;
  const Stl_PntIntersection *head = cln_tri_records(t);
  // A triangle takes one record per stamp and the first one wins. Looking at the head alone is
  // enough only while the newest record stands first, so the order of the calls within a stamp
  // decides which code is kept.
  if (head && head->number == stamp) return;
  pushRecord(t, m, code, h.tagged());
  lastPoint = m;
}

void Stl_Projection::createBoundaryPoint(Stl_Triangle *t, int k) {
  Stl_Maillage &m = *mesh;
  // The embedded point is only the grid's probe: a point entered in the grid
  // or recorded is always one of the mesh's pool.
  scratchPoint.x = static_cast<float>(point[0]);
  scratchPoint.y = static_cast<float>(point[1]);
  scratchPoint.z = static_cast<float>(point[2]);
  cln_point_copy query;
  cln_point_copy_init(&query, &scratchPoint);
  // A point already in the grid near this place is reused, so that crossings found from several
  // triangles share one point instead of leaving near duplicates. The probe is rounded to single
  // precision first, as stored points are.
  Stl_Point *p = m.grid.findNearest(query, 3);
  if (!p) {
    p = cln_pool_new<Stl_Point>(&m.points);
    std::memset(p, 0, sizeof *p);
    p->numberWord = 7;
    p->x = scratchPoint.x, p->y = scratchPoint.y, p->z = scratchPoint.z;
    ++m.pointCount;
    m.grid.insertPoint(p, point);
  }
  recordIntersection(Stl_Triedge(t, k), p, k);
  const std::uintptr_t link = t->neighbour[k];
  // A free edge can link to a placeholder triangle without a first vertex. It gets no record; a
  // real neighbour gets the same point under its own number for the shared edge.
  if (Stl_Triangle *n = cln_link_triangle(link); cln_valid_slot(n) && n->vertex[0])
    recordIntersection(Stl_Triedge(n, cln_link_edge(link)), p, cln_link_edge(link));
  currentPoint = p;
}

// Turns round the vertex the walk stands on and picks the triangle whose corner best holds the
// direction to q. Returns 1 when q lies within the corner up to the tolerance, 2 when the best
// corner still misses it, and 0 when no triangle could be scored. The caller goes on with either
// nonzero result.
int Stl_Projection::chooseTriangleAtVertexOnDomain(const double *q) {
  const Stl_Triedge saved = surfaceEdge;
  double best = -1e6, bestA = 0, bestB = 0;
  Stl_Triedge chosen;
  bool scored = false;
  Stl_Triangle *start = surfaceEdge.triangle, *x = start;
  if (!in_use(start)) {
    status = 0;
    return 0;
  }
  int k = surfaceEdge.edge;
  // Edge k runs from vertex kNext[k] to vertex kPrev[k], so the pivot is the origin of the surface
  // edge. It stays fixed while x and k change.
  const qv::vec3 a = cln_point_vec(x->vertex[kNext[k]]);
  for (int step = 0; step < kVertexTurns; ++step) {
    if (x->real()) {
      surfaceEdge = Stl_Triedge(x, k);
      updateTriedre();
      status = 1;
      double origin[3];
      a.store(origin);
      const qv::vec3 qp = onto_plane(qv::vec3::of(q), normal, origin);
      const qv::vec3 w = qv::cross(cln_point_vec(x->vertex[k]) - a, qv::vec3::of(normal));
      const double wl = qv::norm(w);
      // A side too short to give a direction would make the division meaningless, so such a
      // triangle is passed over but still turned through.
      if (wl >= 1e-5 * tolerance && wl > 0) {
        const double da = qv::dot(qv::vec3::of(binormal), qp - a), db = qv::dot(w / wl, qp - a);
        // The smaller of the two signed distances to the corner's sides is the score, positive
        // inside. With a tolerance of 0.01, distances 0.3 and -0.004 score -0.004 and are accepted
        // below as a hit.
        const double m = std::fmin(da, db);
        scored = true;
        if (m > best) best = m, chosen = surfaceEdge, bestA = da, bestB = db;
      }
    }
    // The other edge at the pivot leads to the next triangle. The shared edge runs the opposite
    // way there, so its origin is again the pivot. This relies on neighbours being consistently
    // oriented. The turn ends at a missing neighbour, back at the start, or after kVertexTurns.
    const std::uintptr_t link = x->neighbour[kPrev[k]];
    Stl_Triangle *y = cln_link_triangle(link);
    if (!cln_valid_slot(y) || y == start) break;
    x = y;
    k = cln_link_edge(link);
  }
  if (!scored) {
    // updateTriedre works on surfaceEdge, so the loop had to overwrite it; a failed search puts
    // the entry value back.
    surfaceEdge = saved;
    status = 0;
    return 0;
  }
  if (best > -tolerance) {
    status = 1;
    surfaceEdge = chosen;
    return 1;
  }
  surfaceEdge = chosen;
  if (std::fabs(bestA) > std::fabs(bestB)) {
    const std::uintptr_t link = chosen.triangle->neighbour[kPrev[chosen.edge]];
    if (Stl_Triangle *n = cln_link_triangle(link); cln_valid_slot(n)) surfaceEdge = Stl_Triedge(n, cln_link_edge(link));
  }
  return 2;
}

// Decides which side of the surface edge the walk goes on with. The target is projected into each
// triangle's own plane and its height beyond the previous point is measured there; the greater
// height wins, and a tie goes to the neighbour. Heights -0.2 here and 0.5 there cross the edge.
// Two negative heights return 2, which the caller accepts as nonzero.
int Stl_Projection::crossEdgeOnDomain(const double *q) {
  status = 1;
  updateTriedre();
  const qv::vec3 q1 = onto_plane(qv::vec3::of(q), normal, edgeOrigin);
  const double h1 = qv::dot(q1 - qv::vec3::of(previousPoint), qv::vec3::of(binormal));
  const Stl_Triedge here = surfaceEdge;
  const std::uintptr_t link = here.triangle->neighbour[here.edge];
  Stl_Triangle *n = cln_link_triangle(link);
  if (!in_use(n)) {
    status = 0;
    return 0;
  }
  surfaceEdge = Stl_Triedge(n, cln_link_edge(link));
  updateTriedre();
  const qv::vec3 q2 = onto_plane(qv::vec3::of(q), normal, edgeOrigin);
  const double h2 = qv::dot(q2 - qv::vec3::of(previousPoint), qv::vec3::of(binormal));
  if (h2 < h1) {
    surfaceEdge = here;
    // The frame belongs to surfaceEdge, so going back to the first triangle means computing it
    // again.
    updateTriedre();
  }
  return h1 < 0 && h2 < 0 ? 2 : status;
}

int Stl_Projection::locateWithRetry(const double *p) {
  locate(p);
  // A point within twice the tolerance of an edge may be classed just inside or just outside
  // through rounding. If the neighbour over that edge places it on an edge, on a vertex or
  // otherwise in codes 0 to 5, it counts as lying on the shared edge.
  if ((location == kLocInside || location >= kLocOutside) && nearestEdge >= 0 &&
      2 * tolerance > std::fabs(nearestEdgeDistance)) {
    const Stl_Triedge here = surfaceEdge;
    const int edge = nearestEdge, code = location;
    const std::uintptr_t link = here.triangle->neighbour[edge];
    Stl_Triangle *n = cln_link_triangle(link);
    if (in_use(n)) {
      surfaceEdge = Stl_Triedge(n, cln_link_edge(link));
      const int other = locate(p);
      // The code kept is the edge number in the original triangle, not the neighbour's, because
      // surfaceEdge is put back just below. Without this the code would be read against the wrong
      // triangle.
      location = other >= 0 && other <= 5 ? edge : code;
    }
    surfaceEdge = here;
  }
  return location;
}

// Finds where two edges pass closest as infinite lines. For p from (0,0,0) to (2,0,0) and q from
// (1,-1,0.5) to (1,3,0.5), the distance is 0.5, t = 1 and s = -3, so b = 0.25, X = (1,0,0.5), a =
// 0.5 and Y = (1,0,0).
cln_segment_rel cln_segment_relation(const Stl_Triedge &boundary, const Stl_Triedge &surface) {
  cln_segment_rel r;
  const Stl_Triangle *bp = boundary.triangle, *sq = surface.triangle;
  const qv::vec3 p0 = cln_point_vec(bp->vertex[kNext[boundary.edge]]), p1 = cln_point_vec(bp->vertex[kPrev[boundary.edge]]);
  const qv::vec3 q0 = cln_point_vec(sq->vertex[kNext[surface.edge]]), q1 = cln_point_vec(sq->vertex[kPrev[surface.edge]]);
  qv::vec3 n = qv::cross(p1 - p0, q1 - q0);
  const double nl = qv::norm(n);
  // Nearly parallel or zero-length edges have no usable common normal. The result then keeps its
  // default state, so callers must test parallel before reading the other values.
  if (nl < 1e-20) return r;
  n = n / nl;
  const qv::vec3 u = qv::normalized(p1 - p0), w = qv::cross(u, n);
  r.distance = qv::dot(n, q0 - p0);
  r.t = qv::dot(w, q0 - p0);
  r.s = qv::dot(w, q1 - p0);
  if (std::fabs(r.s - r.t) < 1e-20) return r;
  r.parallel = 0;
  r.b = -r.t / (r.s - r.t);
  const qv::vec3 X = q0 + r.b * (q1 - q0);
  r.a = qv::dot(X - p0, u) / qv::dot(u, p1 - p0);
  const qv::vec3 Y = p0 + r.a * (p1 - p0);
  X.store(r.X), Y.store(r.Y);
  // Overshoot is a fraction of an edge, not a length: 0 when both crossings lie within their
  // edges, 0.08 when a is 1.08 and b is within range.
  r.overshoot = std::fmax(std::fmax(0.0, std::fmax(-r.a, r.a - 1)), std::fmax(-r.b, r.b - 1));
  return r;
}

double cln_distance_to_segment(const double *a, const double *b, const double *p) {
  const qv::vec3 A = qv::vec3::of(a), d = qv::vec3::of(b) - A, ap = qv::vec3::of(p) - A;
  const double l2 = qv::dot(d, d);
  // A segment this short is treated as the point a, which also avoids dividing by zero.
  if (std::sqrt(l2) <= 1e-10) return qv::norm(ap);
  const double t = qv::dot(d, ap) / l2;
  if (t <= 0) return qv::norm(ap);
  if (t >= 1) return qv::norm(qv::vec3::of(p) - qv::vec3::of(b));
  // Between the ends, the parallelogram's area over its base gives the height. For a = (0,0,0), b
  // = (4,0,0) and p = (1,3,0), t is 0.25 and the distance 12 / 4 = 3.
  return qv::norm(qv::cross(d, ap)) / std::sqrt(l2);
}

// Sets the walker up and places its first point, returning 0 when there is none. The caller's
// surface triangle is replaced by the one nearest to the starting end, so a caller that walks both
// ways must pass a copy.
int Stl_Projection::startOnDomain(Stl_Bool &owner, const Stl_Triedge &boundary, Stl_Triedge &surface,
                                  int walkDirection, double bound) {
  status = -1;
  lastPoint = nullptr;
  closingCount = 0;
  tolerance = searchDistance = owner.tolerance;
  vertexRadius = 1.5 * tolerance;
  cosTolerance = owner.angleCos;
  mesh = owner.mesh;
  direction = walkDirection;
  Stl_Triangle *b = boundary.triangle;
  const int k = boundary.edge;
  Stl_Point *A = direction > 0 ? b->vertex[kNext[k]] : b->vertex[kPrev[k]];
  Stl_Point *B = direction > 0 ? b->vertex[kPrev[k]] : b->vertex[kNext[k]];
  double dA = 1e20;
  if (Stl_Triangle *t = nearest(*mesh, surface.triangle, cln_point_vec(A), &dA)) surface.triangle = t;
  if (dA > bound) {
    status = 0;
    return 0;
  }
  boundaryEdge = boundary;
  surfaceEdge = surface;
  mode = 2;
  walkState = 1;
  updateTriedre();
  double pa[3];
  cln_point_position(A, pa);
  locateWithRetry(pa);
  if (location <= 5) {
    currentPoint = A;
    recordIntersection(boundaryEdge, A, k + kLocVertex);
    // Codes 0 to 2 name an edge. From kLocVertex to 5 they name a vertex by the edge starting
    // there: kLocVertex + e is vertex kNext[e], not vertex e.
    if (location >= 0) surfaceEdge.edge = location % 3;
    if (location >= kLocVertex) {
      double d = 1e20;
      // At a vertex several triangles are equally near. Probing one hundredth of the way towards B
      // selects the one the boundary edge heads into; A must then be located again because its
      // code depends on the triangle.
      if (Stl_Triangle *t = nearest(*mesh, surfaceEdge.triangle, cln_point_vec(A) + 0.01 * (cln_point_vec(B) - cln_point_vec(A)), &d))
        surfaceEdge.triangle = t;
      if (locate(pa) >= 0) surfaceEdge.edge = location % 3;
    }
    recordIntersection(surfaceEdge, A, location);
    std::memcpy(point, pa, sizeof pa);
  } else {
    // A lies beyond the surface triangle: the surface edge the boundary edge crosses first.
    double best = direction > 0 ? 10 : -10;
    int code = -100;
    for (int i = 0; i < 3; ++i) {
      const int e = (surfaceEdge.edge + i) % 3;
      const cln_segment_rel r = cln_segment_relation(boundaryEdge, Stl_Triedge(surfaceEdge.triangle, e));
      if (r.parallel || r.overshoot != 0 || !(std::fabs(r.distance) < tolerance)) continue;
      if (direction > 0 ? !(r.a < best) : !(r.a > best)) continue;
      best = r.a;
      Stl_Triangle *s = surfaceEdge.triangle;
      // t and s are the offsets of the surface edge's ends from the boundary line. An end within
      // tolerance is taken as the crossing itself, which avoids a new point right beside an
      // existing vertex.
      if (std::fabs(r.t) < tolerance) {
        code = e + kLocVertex;
        currentPoint = s->vertex[kNext[e]];
        cln_point_position(currentPoint, point);
      } else if (std::fabs(r.s) < tolerance) {
        // The far end of edge e is the origin of edge kNext[e], hence this code.
        code = kNext[e] + kLocVertex;
        currentPoint = s->vertex[kPrev[e]];
        cln_point_position(currentPoint, point);
      } else {
        code = e;
        std::memcpy(point, r.X, sizeof point);
      }
    }
    if (code == -100) return 0;
    surfaceEdge.edge = code % 3;
    updateTriedre();
    locateWithRetry(point);
    if (location > 5) return 0;
    if (location >= kLocVertex) {
      surfaceEdge.edge = location - kLocVertex;
      currentPoint = surfaceEdge.origin();
      cln_point_position(currentPoint, point);
      recordIntersection(boundaryEdge, currentPoint, k);
    } else {
      createBoundaryPoint(b, k);
      if (location >= 0) surfaceEdge.edge = location;
    }
    recordIntersection(surfaceEdge, currentPoint, location);
  }
  // The start is kept so that stepOnDomain can tell when a closed contour has come round.
  startPoint = currentPoint;
  startBoundaryEdge = boundaryEdge;
  startSurfaceEdge = surfaceEdge;
  return 1;
}

int Stl_Projection::advanceBoundary(Stl_DirEdge &d) {
  // Marked before the stopping tests, so an edge where the walk ends also counts as walked and
  // pickStart will not begin on it again.
  d.triangle->edgeFlags[d.edge] |= kEdgeWalked;
  const Stl_Point *before = d.origin();
  if (d.nextMarkedEdgeManifold() == 0) return 0;
  if (Stl_Triedge(d.triangle, d.edge).fanCount(0) >= 3) return 0;
  if (d.extremity() == before) return 0;  // a contour of two edges
  return 1;
}

// One step handles the current boundary edge against one surface triangle. It first enters the
// triangle ahead if the last point was on an edge or vertex, then checks the reasons to stop, and
// finally reaches the end E or leaves through a surface edge. Only reaching E advances the
// boundary, so a long edge takes several steps.
int Stl_Projection::stepOnDomain() {
  previousLocation = location;
  Stl_DirEdge D;
  D.triangle = boundaryEdge.triangle;
  D.edge = boundaryEdge.edge;
  D.dir = direction;
  std::memcpy(previousPoint, point, sizeof point);
  if (!in_use(boundaryEdge.triangle)) status = 0;
  if (!in_use(surfaceEdge.triangle)) status = 0;
  if (status == 0) return 0;
  Stl_Point *E = D.extremity();
  double xe[3];
  cln_point_position(E, xe);
  if (previousLocation >= kLocVertex && previousLocation <= 5) {
    status = chooseTriangleAtVertexOnDomain(xe);
    if (status == 0) return 0;
    // These records still carry the old stamp: the point is the one already reached, now also
    // noted on the triangle being entered.
    recordIntersection(surfaceEdge, currentPoint, surfaceEdge.edge + kLocVertex);
    previousLocation = surfaceEdge.edge + kLocVertex;
  } else if (previousLocation >= 0 && previousLocation <= 2) {
    status = crossEdgeOnDomain(xe);
    if (status == 0) return 0;
    recordIntersection(surfaceEdge, currentPoint, surfaceEdge.edge);
    previousLocation = surfaceEdge.edge;
  }
  if (!in_use(surfaceEdge.triangle)) {
    status = 0;
    return 0;
  }
  // Closure on the start edge.
  const bool onStart = boundaryEdge.triangle == startBoundaryEdge.triangle && boundaryEdge.edge == startBoundaryEdge.edge;
  // State 1 is on the start edge, 2 has left it, 3 is on it again. The start edge is walked a
  // second time because the walk may have begun partway along it, and the walk stops on leaving
  // it. State 3 tells projectEdge that the contour closed.
  if (walkState == 1 && !onStart) walkState = 2;
  else if (walkState == 2 && onStart) walkState = 3;
  else if (walkState == 3 && !onStart) return 0;
  // The walk meeting its own records.
  Stl_Triangle *b = boundaryEdge.triangle, *s = surfaceEdge.triangle;
  {
    int common = 0;
    std::int64_t lastCommon = -1;
    const Stl_PntIntersection *rb = cln_tri_records(b), *rs = cln_tri_records(s);
    // Both lists run from high stamps to low, so one merge pass finds the shared ones. Lists 9, 7,
    // 4 and 8, 7, 4 share two. Repeats of a stamp count once.
    while (rb && rs && mesh->pointIntersections.inRange(rb) && mesh->pointIntersections.inRange(rs)) {
      if (rb->number > rs->number) {
        rb = rb->next;
      } else if (rs->number > rb->number) {
        rs = rs->next;
      } else {
        if (rb->number != lastCommon) {
          lastCommon = rb->number;
          if (common < 9) ++common;
          else mesh->warningAt("bool", " too mush Stl_PntIntersection", b, s);
        }
        rb = rb->next, rs = rs->next;
      }
    }
    if (common >= 2) {
      // Two shared stamps mean that this pair of triangles already has two points in common. That
      // is tolerated once per walk; the second time ends it.
      if (closingCount) {
        if (mesh->debugFile) std::fputs("----- done  ----", mesh->debugFile);
        status = 0;
        return 0;
      }
      closingCount = 1;
    }
  }
  const int k = boundaryEdge.edge;
  const qv::vec3 v0 = cln_point_vec(b->vertex[kNext[k]]), v1 = cln_point_vec(b->vertex[kPrev[k]]);
  double m = 1e20;
  if (candidates && b->number > 0 && b->number < candidates->size && candidates->heads)
    for (const cln_index_node *node = candidates->heads[b->number]; node; node = node->next) {
      auto *c = reinterpret_cast<Stl_Triangle *>(node->value);
      if (!in_use(c) || in_vertex_fans(b, c)) continue;
      double d0 = 1e20, d1 = 1e20;
      nearest(*mesh, c, v0, &d0);
      nearest(*mesh, c, v1, &d1);
      // A candidate is only as good as its farther end, and m keeps the best candidate. Without
      // candidates m stays 1e20 and the test for a nearer surface below cannot fire.
      m = std::fmin(m, std::fmax(d0, d1));
    }
  // From here on the records belong to the next point. Raising the stamp later would make
  // recordIntersection drop them as repeats.
  ++stamp;
  currentPoint = E;
  locateWithRetry(xe);
  double dE = 1e20, closest[3];
  int code = 0;
  cln_project_point_on_triangle_near(s, xe, &dE, closest, &code);
  // Beyond the triangle, the distance to s alone would overstate the gap, since the surface may go
  // on in its neighbours; the search therefore looks for the nearest triangle from s.
  if (location >= kLocOutside) nearest(*mesh, s, qv::vec3::of(xe), &dE);
  if (dE > 0.1 * distanceBound && dE > 2 * m) {
    if (mesh->debugFile) std::fputs("----- other domain is nearer   ----", mesh->debugFile);
    status = 0;
    return 0;
  }
  {
    Stl_DirEdge nextEdge = D;
    nextEdge.nextBoundEdge();
    double dN = 1e20;
    nearest(*mesh, s, cln_point_vec(nextEdge.extremity()), &dN);
    // One moderately distant point is allowed if the boundary comes back. With a bound of 1, dE =
    // 0.6 goes on when the following point is at 0.4 and stops when it is at 1.2.
    if (dE > distanceBound || (dE > 0.5 * distanceBound && dN > distanceBound)) {
      if (mesh->debugFile) std::fputs("----- next points too far  ----", mesh->debugFile);
      status = 0;
      return 0;
    }
  }
  const int e = direction > 0 ? kNext[k] : kPrev[k];
  const auto moveTo = [&](const double *p) {
    if (E->flags & kPointFixed) return;  // a fixed point never moves
    E->x = static_cast<float>(p[0]), E->y = static_cast<float>(p[1]), E->z = static_cast<float>(p[2]);
  };
  if (location >= -1 && location <= 2) {
    double d = 1.1 * distanceBound, foot[3];
    int c = 0;
    if (cln_project_point_on_triangle_near(s, xe, &d, foot, &c)) {
      // The walk goes on from the foot on the surface even if E is fixed and keeps its own
      // coordinates.
      std::memcpy(point, foot, sizeof point);
      moveTo(foot);
    }
    recordIntersection(boundaryEdge, E, e + kLocVertex);
    if (location == kLocInside) {
      recordIntersection(surfaceEdge, E, kLocInside);
    } else {
      surfaceEdge.edge = location;
      recordIntersection(surfaceEdge, E, location);
      const std::uintptr_t link = s->neighbour[location];
      if (Stl_Triangle *n = cln_link_triangle(link); cln_valid_slot(n) && n->vertex[0])
        recordIntersection(Stl_Triedge(n, cln_link_edge(link)), E, cln_link_edge(link));
    }
  } else if (location >= kLocVertex && location <= 5) {
    surfaceEdge.edge = location % 3;
    cln_point_position(surfaceEdge.origin(), point);
    // E takes the place of the surface vertex but remains a separate point, and both records name
    // E.
    moveTo(point);
    recordIntersection(boundaryEdge, E, e + kLocVertex);
    recordIntersection(surfaceEdge, E, location);
  }
  if (location <= 5) {
    status = advanceBoundary(D);
    if (status) recordIntersection(Stl_Triedge(D.triangle, D.edge), D.origin(), D.edge + kLocVertex);
  } else {
    // E lies beyond the surface triangle: the surface edge the boundary edge leaves by.
    const int prev = previousLocation, se = surfaceEdge.edge;
    int examined[3], count = 0;
    // Entering at a vertex, the origin of edge se, leaves only the opposite edge, kNext[se], as an
    // exit. Entering through edge se leaves the other two. From the inside all three are possible.
    if (prev >= kLocVertex && prev <= 5) examined[count++] = kNext[se];
    else if (prev >= 0 && prev <= 2) examined[count++] = kNext[se], examined[count++] = kPrev[se];
    else examined[count++] = se, examined[count++] = kNext[se], examined[count++] = kPrev[se];
    // An exit may miss an edge's range by less than a tenth of its length. The smallest overshoot
    // wins, and an earlier edge keeps a tie.
    double best = 0.1, candidate[3] = {};
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
      const cln_segment_rel r = cln_segment_relation(boundaryEdge, Stl_Triedge(s, examined[i]));
      if (r.parallel || !(r.overshoot < best)) continue;
      double d = 1e20, foot[3];
      int c = 0;
      cln_project_point_on_triangle_near(b, r.X, &d, foot, &c);
      if (!(d <= 0.7 * distanceBound)) continue;
      best = r.overshoot;
      chosen = examined[i];
      std::memcpy(candidate, r.X, sizeof candidate);
    }
    if (chosen < 0) {
      if (mesh->debugFile) std::fputs("----- edge too far  ----", mesh->debugFile);
      status = 0;
      return 0;
    }
    surfaceEdge.edge = chosen;
    std::memcpy(point, candidate, sizeof point);
    status = 1;
    updateTriedre();
    locate(point);
    if (location >= 0 && location <= 2) {
      const int j = location;
      double vn[3], vp[3];
      cln_point_position(s->vertex[kNext[j]], vn);
      cln_point_position(s->vertex[kPrev[j]], vp);
      const double d1 = cln_distance_to_segment(point, xe, vn), d2 = cln_distance_to_segment(point, xe, vp);
      // If the path from the crossing to E passes close to just one end of the edge, the walk goes
      // through that vertex, avoiding a sliver beside it. When both ends are close there is no
      // clear choice and the crossing stays on the edge.
      if (d1 < vertexRadius && !(d2 < vertexRadius)) {
        location = j + kLocVertex;
      } else if (d2 < vertexRadius && !(d1 < vertexRadius)) {
        surfaceEdge.edge = kNext[j];
        location = kNext[j] + kLocVertex;
      }
    }
    if (location >= -1 && location <= 2) {
      createBoundaryPoint(b, k);
      if (location >= 0) surfaceEdge.edge = location;
      recordIntersection(surfaceEdge, currentPoint, location);
      const std::uintptr_t link = s->neighbour[surfaceEdge.edge];
      if (location >= 0)
        if (Stl_Triangle *n = cln_link_triangle(link); cln_valid_slot(n) && n->vertex[0])
          recordIntersection(Stl_Triedge(n, cln_link_edge(link)), currentPoint, cln_link_edge(link));
    } else if (location >= kLocVertex && location <= 5) {
      surfaceEdge.edge = location % 3;
      Stl_Point *V = surfaceEdge.origin();
      recordIntersection(boundaryEdge, V, k);
      recordIntersection(surfaceEdge, V, location);
      currentPoint = V;
    } else {
      status = 0;
      return 0;
    }
  }
  // If E was not reached, D is unchanged and the next step continues the same boundary edge from
  // the new point.
  boundaryEdge = Stl_Triedge(D.triangle, D.edge);
  previousLocation = location;
  if (Stl_Triedge(D.triangle, D.edge).fanCount(0) > 2) {
    status = 0;
    return 0;
  }
  return status;
}

namespace {

// The pass's candidate lists: for each triangle the triangles the collision
// search logged against it.
struct Stl_ProjCandidates {
  // The lists are owned here and lent to each walk by pointer, so this object must outlive the
  // walks.
  Stl_Bool *owner = nullptr;
  Stl_Maillage *mesh = nullptr;
  cln_index_lists lists{};

  ~Stl_ProjCandidates() { cln_index_lists_free(&lists); }

  // The next pair of the log from position *k on: false at its end.
  bool nextPair(std::uint64_t *words, long count, long *k, Stl_Triedge &first, Stl_Triedge &second) const {
    while (*k < count) {
      const std::uint64_t w1 = words ? words[*k] : 0;
      ++*k;
      // A small word in either place drops what was read and the scan starts afresh. For 5, P, 7,
      // Q, R, with letters for links, 5 is skipped, P and 7 are dropped, and the pair Q, R is
      // returned.
      if (w1 < kFirstTriangleWord) continue;
      if (*k >= count) return false;
      const std::uint64_t w2 = words[*k];
      ++*k;
      if (w2 < kFirstTriangleWord) continue;
      first = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(w1));
      second = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(w2));
      // The range tests come before the triangles are read, because the log holds bare words and a
      // link in it need not lead into the pool.
      if (!mesh->triangles.inRange(first.triangle) || !mesh->triangles.inRange(second.triangle)) continue;
      const auto pointsOk = [&](const Stl_Triangle *t) {
        return mesh->points.inRange(t->vertex[0]) && mesh->points.inRange(t->vertex[1]);
      };
      if (!pointsOk(first.triangle) || !pointsOk(second.triangle)) continue;
      return true;
    }
    return false;
  }

  void build(Stl_Bool &bool_, std::uint64_t *words, long count) {
    owner = &bool_;
    mesh = bool_.mesh;
    cln_index_lists_init(&lists, static_cast<long>(mesh->triangles.highWater));
    long position = 0;
    for (void *slot = cln_pool_first(&mesh->triangles); slot; slot = cln_pool_next(&mesh->triangles)) {
      ++position;
      auto *t = static_cast<Stl_Triangle *>(slot);
      if (!t->vertex[1]) continue;
      // The number is the position in the pool's traversal, counted from 1 and including slots
      // that are skipped. The candidate lists are looked up by it, so it must not change during
      // the pass.
      t->number = static_cast<std::int32_t>(position);
      t->workLink = nullptr;
      if (!t->vertex[0]) continue;
      for (int e = 0; e < 3; ++e) {
        t->edgeFlags[e] &= static_cast<std::uint8_t>(~kEdgeWalked);
        const std::uintptr_t link = t->neighbour[e];
        Stl_Triangle *n = cln_link_triangle(link);
        if (!in_use(n)) continue;
        if (t->edgeWord[e] != 0) break;
        if (Stl_Triedge(t, e).dihedralCos(Stl_Triedge(n, cln_link_edge(link))) < -0.7) t->edgeWord[e] = 1;
      }
    }
    long k = 0;
    Stl_Triedge a, b;
    while (nextPair(words, count, &k, a, b)) {
      // Each pair is entered under both triangles, since either may supply the boundary. The
      // search first keeps pairs logged more than once from being listed twice.
      if (cln_index_lists_find(&lists, a.triangle, reinterpret_cast<std::uint64_t>(b.triangle)) < 0)
        cln_index_lists_add(&lists, a.triangle, reinterpret_cast<std::uint64_t>(b.triangle));
      if (cln_index_lists_find(&lists, b.triangle, reinterpret_cast<std::uint64_t>(a.triangle)) < 0)
        cln_index_lists_add(&lists, b.triangle, reinterpret_cast<std::uint64_t>(a.triangle));
    }
  }

  bool listed(const Stl_Triangle *t) const { return t->number > 0 && t->number < lists.size && lists.heads; }

  // Chooses an unwalked free edge of the boundary triangle and the surface triangle to start over.
  // Both arguments are changed, even when 0 is returned, so a caller that wants to try the roles
  // swapped must keep its own copies.
  int pickStart(Stl_Triedge &boundary, Stl_Triedge &surface, double bound) {
    Stl_Triangle *b = boundary.triangle;
    const int first = boundary.edge;
    int k = first;
    bool found = false;
    for (int i = 0; i < 3 && !found; ++i, k = kNext[k]) {
      Stl_Triangle *g = cln_link_triangle(b->neighbour[k]);
      found = cln_valid_slot(g) && !g->vertex[0] && Stl_Triedge(b, k).fanCount(0) == 1 &&
              !(b->edgeFlags[k] & kEdgeWalked);
      if (found) break;
    }
    if (!found) {
      boundary.edge = first;
      return 0;
    }
    boundary.edge = k;
    Stl_DirEdge d;
    d.triangle = b, d.edge = k, d.dir = 1;
    d.nextBoundEdge();
    // A surface triangle that holds the next or previous boundary edge belongs to the same
    // contour, and projecting onto it would fold the boundary onto itself.
    if (d.triangle == surface.triangle) return 0;
    d.triangle = b, d.edge = k, d.dir = 1;
    d.prevBoundEdge();
    if (d.triangle == surface.triangle) return 0;
    const qv::vec3 A = cln_point_vec(b->vertex[kNext[k]]), B = cln_point_vec(b->vertex[kPrev[k]]);
    double bestScore = 1e20, companion = 1e20;
    Stl_Triangle *best = surface.triangle;
    if (listed(b))
      for (const cln_index_node *node = lists.heads[b->number]; node; node = node->next) {
        auto *c = reinterpret_cast<Stl_Triangle *>(node->value);
        if (!in_use(c)) continue;
        surface.triangle = c;
        if (in_vertex_fans(b, c)) continue;
        double dA = 1e20, dB = 1e20;
        Stl_Triangle *tA = nearest(*mesh, c, A, &dA), *tB = nearest(*mesh, c, B, &dB);
        // Both ends must be near, so the farther one is the score. With dA = 0.1 and dB = 0.4 the
        // score is 0.4, the companion 0.1, and the triangle found for A is kept.
        const double score = std::fmax(dA, dB);
        if (score < bestScore) {
          bestScore = score;
          companion = std::fmin(dA, dB);
          best = dB > dA ? tA : tB;
        }
      }
    surface.triangle = best;
    if (!best || in_vertex_fans(b, best) || bestScore > bound ||
        (bestScore > 0.1 * companion && bestScore > 0.2 * bound))
      return 0;
    double dStart = 1e20;
    if (Stl_Triangle *t = nearest(*mesh, best, A + 0.01 * (B - A), &dStart)) surface.triangle = t;
    return 1;
  }

  int projectEdge(Stl_Triangle *bt, int be, Stl_Triangle *st, int se, std::int64_t *counter, double bound) {
    Stl_Projection walk;
    walk.distanceBound = bound;
    walk.candidates = &lists;
    walk.mesh = mesh;
    const std::int64_t base = *counter;
    // Stamps start above the caller's counter, which receives the last stamp when the walks
    // finish, so later edges continue the same rising series.
    walk.stamp = base + 2;
    walk.status = -1;
    walk.walkState = 0;
    walk.closingCount = 0;
    walk.lastPoint = nullptr;
    if (mesh->debugFile) std::fputs(" \n--- new Edge\n", mesh->debugFile);
    Stl_Triedge surface(st, se);
    const auto run = [&](int direction) {
      Stl_Triedge s = surface;
      if (walk.startOnDomain(*owner, Stl_Triedge(bt, be), s, direction, bound))
        while (walk.stepOnDomain() && walk.stamp <= base + kWalkStamps) {
        }
    };
    run(1);
    // A closed contour has been covered in full. Only an open walk is followed by one in the other
    // direction from the same edge.
    if (walk.walkState == 3) {
      *counter = walk.stamp;
      return 1;
    }
    // The gap keeps the reverse walk's first records apart from the last ones of the forward walk;
    // otherwise they would be dropped as belonging to the same stamp.
    walk.stamp += 2;
    if (mesh->debugFile) std::fputs(" \n--- sens Inverse\n", mesh->debugFile);
    walk.walkState = 0;
    run(-1);
    *counter = walk.stamp;
    return walk.walkState == 3 ? 1 : 0;
  }
};

}  // namespace

int Stl_Bool::projectFreeBoundsOnDomains(std::int64_t *counter, double distProjBound) {
  Stl_Maillage &m = *mesh;
  cln_pool *log = m.defaultsFilter;
  if (!log || !log->initialised()) return 0;
  // The log's words, read once: the pass changes no list.
  const long count = static_cast<long>(log->liveCount);
  std::uint64_t *words = count ? static_cast<std::uint64_t *>(quorvane_malloc(sizeof(std::uint64_t) * count)) : nullptr;
  if (count && !words) cln_raise(kClnNoMemory);
  // Frees the array on every way out of the function, including an exception that leaves it.
  struct release {
    std::uint64_t *w;
    ~release() { quorvane_free(w); }
  } releaseWords{words};
  {
    long i = 0;
    cln_pool_iter it;
    cln_pool_iter_init(&it, log);
    while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
      if (i >= count) break;
      words[i++] = *w;
    }
  }
  Stl_ProjCandidates c;
  c.build(*this, words, count);
  long k = 0;
  Stl_Triedge first, second;
  while (c.nextPair(words, count, &k, first, second)) {
    // A failure is confined to its pair: a warning naming both triangles is issued and the pass
    // goes on with the next pair.
    try {
      Stl_Triedge a = first, b = second;
      if (c.pickStart(a, b, distProjBound)) {
        c.projectEdge(a.triangle, a.edge, b.triangle, b.edge, counter, distProjBound);
      } else {
        // The roles are swapped only when the first choice offers no start. A walk that starts and
        // stops early is not retried the other way round.
        a = second, b = first;
        if (c.pickStart(a, b, distProjBound)) c.projectEdge(a.triangle, a.edge, b.triangle, b.edge, counter, distProjBound);
      }
    } catch (const std::exception &) {
      char text[96];
      std::snprintf(text, sizeof text, "warning Stl_Bool::Intersection tri  %d  %d ",
                    static_cast<int>(cln_pool_index_of(&m.triangles, first.triangle)),
                    static_cast<int>(cln_pool_index_of(&m.triangles, second.triangle)));
      m.warning("1intersection", text);
    }
  }
  return 0;
}
