// The projection walker's frame, point location, records and point moves.

#include "cleaner/kernel/mesh/projection.h"

#include <cmath>
#include <cstring>

#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "common/numerics/vec.h"

namespace {

// Walks of a point's incident list: 1000 steps, a cycle check every 100.
constexpr int kBallSteps = 1000, kBallPeriod = 100;

}  // namespace

// Only ownPool is released here, and only once it was initialised; mesh and candidates are held as
// plain pointers and left alone.
Stl_Projection::~Stl_Projection() {
  if (ownPool.initialised()) cln_pool_free(&ownPool);
}

void cln_projection_delete(Stl_Projection *projection) { delete projection; }

// Edge k runs from vertex kNext[k] to vertex kPrev[k], so a positive direction has its front at
// the end of the edge and a negative one at the origin.
Stl_Point *Stl_Projection::frontVertex() const {
  const Stl_Triangle *t = boundaryEdge.triangle;
  return direction > 0 ? t->vertex[kPrev[boundaryEdge.edge]] : t->vertex[kNext[boundaryEdge.edge]];
}

// The normal is overwritten before the triangle is tested, whereas the edge fields change only on
// success. After a 0 the held normal and the held edge frame may therefore belong to different
// triangles.
int Stl_Projection::updateTriedre() {
  Stl_Triangle *t = surfaceEdge.triangle;
  if (t) {
    for (int k = 0; k < 3; ++k) normal[k] = t->normal[k];
    if (t->real()) {
      const int e = surfaceEdge.edge;
      const qv::vec3 o = cln_point_vec(t->vertex[kNext[e]]), d = cln_point_vec(t->vertex[kPrev[e]]) - o;
      // Normal x edge points into the triangle for the winding used here: normal (0,0,1) and edge
      // (2,0,0) give (0,2,0), stored as binormal (0,1,0). A positive dot product with it then
      // means the inner side.
      const qv::vec3 w = qv::cross(qv::vec3::of(normal), d);
      const double len = qv::norm(w);
      // The second test matters when tolerance is 0: it keeps the divisions by len and by the edge
      // length from dividing by zero.
      if (len >= 1e-5 * tolerance && len > 0) {
        o.store(edgeOrigin);
        (o + d).store(edgeEnd);
        d.store(edgeVector);
        (w / len).store(binormal);
        edgeLength = qv::norm(d);
        (d / edgeLength).store(edgeDirection);
        return 1;
      }
    }
  }
  if (mesh) mesh->warningAt("3Invalid", "updateTriedre", t);
  return 0;
}

// Works with whatever normal is held, so one must have been loaded before. edgeLength and
// edgeDirection keep the values of an earlier updateTriedre and must not be used with this frame.
int Stl_Projection::updateTriedreKeepNormal() {
  Stl_Triangle *t = surfaceEdge.triangle;
  if (!t || !t->real()) return 0;
  const int e = surfaceEdge.edge;
  const qv::vec3 o = cln_point_vec(t->vertex[kNext[e]]), d = cln_point_vec(t->vertex[kPrev[e]]) - o;
  const qv::vec3 w = qv::cross(qv::vec3::of(normal), d);
  const double len = qv::norm(w);
  if (!(len >= 1e-5 * tolerance && len > 0)) return 0;
  o.store(edgeOrigin);
  (o + d).store(edgeEnd);
  d.store(edgeVector);
  (w / len).store(binormal);
  return 1;
}

// Measures p against all three edges, then decides in the order vertex, edge, inside, outside, so
// a point near a corner is not reported as lying on an edge. It also leaves the signed height over
// the nearest edge in nearestEdgeDistance.
int Stl_Projection::locate(const double *p) {
  location = kLocInside;
  const int e0 = surfaceEdge.edge;
  const qv::vec3 P = qv::vec3::of(p);
  int leader = -1, vertexCode = -1;
  double f = 1e20, r0 = 1e20;
  for (int i = 0; i < 3; ++i) {
    const int e = (e0 + i) % 3;
    surfaceEdge.edge = e;
    if (!updateTriedre()) {
      surfaceEdge.edge = e0;
      location = kLocOutside;
      return location;
    }
    const qv::vec3 rel = P - qv::vec3::of(edgeOrigin);
    const double h = qv::dot(rel, qv::vec3::of(binormal)), t = qv::dot(rel, qv::vec3::of(edgeDirection));
    const double r = std::sqrt(t * t + h * h);
    // An edge competes for nearest only if p projects strictly between its ends. Past a corner no
    // edge may qualify, and then f stays at 1e20.
    if (std::fabs(h) < 1e20 && t > 0 && t < edgeLength && (leader < 0 || std::fabs(f) > std::fabs(h))) {
      leader = e;
      f = h;
    }
    if (h < -0.5 * tolerance) location = kLocOutside + e;
    if (r < 1e20 && (vertexCode < 0 || r < r0)) {
      vertexCode = kLocVertex + e;
      r0 = r;
    }
  }
  // The edge index is restored but the frame is not: it still belongs to the last edge visited.
  // Callers have to frame their edge again before using edgeOrigin or binormal.
  surfaceEdge.edge = e0;
  nearestEdgeDistance = f;
  nearestEdge = leader;
  int answer;
  if (vertexCode >= 0 && r0 < vertexRadius) {
    answer = vertexCode;
  } else if (leader >= 0 && std::fabs(f) < tolerance) {
    answer = leader;
  } else if (location < kLocOutside) {
    // With tolerance 0.1, a height of -0.07 sets an outside code above, yet the edge test answers
    // first. A height of -0.4 reaches the next branch and stays outside; -0.2 goes to the
    // neighbour test.
    answer = kLocInside;
  } else if (f < -3 * tolerance || f > 0) {
    answer = location;
  } else {
    // Just outside: on the shared edge seen from the neighbour across e0, the
    // point is on the edge; otherwise beyond it.
    answer = leader + kLocOutside;
    const std::uintptr_t link = surfaceEdge.triangle->neighbour[e0];
    Stl_Triangle *n = cln_link_triangle(link);
    cln_frame frame;
    if (cln_valid_slot(n) && n->real() && cln_load_triangle_frame(&frame, Stl_Triedge(n, cln_link_edge(link))) == 0) {
      const qv::vec3 rel = P - qv::vec3::of(frame.P0);
      const double t = qv::dot(rel, qv::vec3::of(frame.U)), length = qv::norm(qv::vec3::of(frame.P1) - qv::vec3::of(frame.P0));
      if (t > 0 && t < length && std::fabs(qv::dot(rel, qv::vec3::of(frame.W))) < tolerance) answer = leader;
    }
  }
  location = answer;
  return answer;
}

// Pushing at the head while stamp only grows keeps a list sorted by falling number. nextPoint
// relies on that order when it compares two lists.
void Stl_Projection::pushRecord(Stl_Triangle *t, Stl_Point *q, int code, std::uintptr_t where) {
  auto *r = static_cast<Stl_PntIntersection *>(cln_pool_alloc(&mesh->pointIntersections));
  std::memset(r, 0, sizeof *r);
  r->point = q;
  r->code = static_cast<std::int16_t>(code);
  r->where = where;
  r->number = stamp;
  r->next = cln_tri_records(t);
  t->workLink = r;
}

// repeatCount counts the records in a row that name the same point: three of them give 2.
// nextPoint ends the walk when it passes 99.
void Stl_Projection::addIntersection(const Stl_Triedge &holder, Stl_Point *q, int code, const Stl_Triedge &other) {
  if (cln_point_zone_class(q) >= 2) cln_point_set_zone_class(q, 2);
  Stl_Triangle *t = holder.triangle;
  if (!t) return;
  pushRecord(t, q, code, other.tagged());
  repeatCount = q == lastPoint ? repeatCount + 1 : 0;
  lastPoint = q;
}

void Stl_Projection::recordBoundaryVertex(int flip) {
  Stl_Triangle *b = boundaryEdge.triangle;
  if (!b) return;
  const int e = boundaryEdge.edge;
  const std::uintptr_t link = b->neighbour[e];
  Stl_Triangle *n = cln_link_triangle(link);
  if (!cln_valid_slot(n)) n = nullptr;
  const int f = cln_link_edge(link);
  const int s = flip ? -direction : direction;
  if (s > 0) {
    Stl_Point *v = b->vertex[kPrev[e]];
    // The end of edge e is the origin of edge kNext[e]: for e = 0 it is vertex 2, code 4. The
    // neighbour runs the shared edge the other way, so the same vertex is the origin of its edge
    // f.
    addIntersection(boundaryEdge, v, kNext[e] + kLocVertex, surfaceEdge);
    if (n) addIntersection(Stl_Triedge(n, f), v, f + kLocVertex, surfaceEdge);
  } else {
    Stl_Point *v = b->vertex[kNext[e]];
    addIntersection(boundaryEdge, v, e + kLocVertex, surfaceEdge);
    if (n) addIntersection(Stl_Triedge(n, f), v, kNext[f] + kLocVertex, surfaceEdge);
  }
}

// Afterwards both arrays hold the same position: the point's own place for move 0, the projected
// one otherwise, or the stored coordinates when the point is fixed.
void Stl_Maillage::movePoint(Stl_Point *p, double *projected, double *own, int move) {
  if (p->flags & kPointFixed) {
    cln_point_position(p, projected);
    cln_point_position(p, own);
    return;
  }
  if (move == 0) std::memcpy(projected, own, 3 * sizeof(double));
  else std::memcpy(own, projected, 3 * sizeof(double));
  p->x = static_cast<float>(projected[0]);
  p->y = static_cast<float>(projected[1]);
  p->z = static_cast<float>(projected[2]);
  double position[3];
  // Read back after the narrowing to float, so that the grid gets the coordinates the point really
  // holds.
  cln_point_position(p, position);
  grid.insertPoint(p, position);
}

// Callers must go on with the returned point, since a fixed oldPoint is the one that survives.
Stl_Point *Stl_Projection::replaceVertex(Stl_Point *oldPoint, Stl_Point *newPoint) {
  if (!oldPoint || !newPoint || oldPoint == newPoint) return newPoint;
  if (oldPoint->flags & kPointFixed) {
    if (newPoint->flags & kPointFixed) return newPoint;  // neither may go
    Stl_Point *kept = oldPoint;
    oldPoint = newPoint;
    newPoint = kept;
  }
  Stl_LoopGuard guard(kBallSteps, kBallPeriod);
  Stl_BallNode *last = nullptr;
  for (Stl_BallNode *node = oldPoint->ball; node && guard.step(node); node = node->next) {
    last = node;
    Stl_Triangle *t = node->triangle;
    if (!t) continue;
    for (const int k : {1, 2, 0})
      if (t->vertex[k] == oldPoint) {
        cln_note_topology_edit();
        t->vertex[k] = newPoint;
        // The incident list stores the corner at which the triangle holds the point, so it is set
        // along with the vertex.
        node->index = k;
        break;
      }
  }
  if (last) {
    Stl_LoopGuard tail(kBallSteps, kBallPeriod);
    Stl_BallNode **end = &newPoint->ball;
    while (*end && tail.step(*end)) end = &(*end)->next;
    // The old list is appended only if the end of the new one was reached within the guard's
    // limits; oldPoint then gives up its list, so that the nodes hang on one point only.
    if (!*end) {
      *end = oldPoint->ball;
      cln_note_topology_edit();
      oldPoint->ball = nullptr;
    }
  }
  return newPoint;
}
