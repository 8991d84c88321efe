// The intersection tracer's record and its geometry (see intersection.h).

#include "cleaner/kernel/collide/intersection.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "common/numerics/vec.h"

namespace {

using qv::vec3;

constexpr double kGuard = 1e20;
constexpr int kEventNoEdgePlane = 10;

vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }
vec3 of(const double *p) { return vec3::of(p); }

bool live(const Stl_Triangle *t) { return t && t->real(); }

// The three visits of the position classification on one triangle, from
// edge i0: the edge candidate, the last "beyond" code and the nearest vertex.
struct Visit {
  int bestEdge = -1, beyond = -1, vertex = -1;
  double bestEdgeDist = kGuard, vertexDist = kGuard;
};

// l is the height of p over the edge line, negative outside, and d its distance along the edge
// from the first end. Any offset along the triangle's normal is ignored, so p is classified as its
// projection on the plane.
Visit visit_edges(const Stl_Triangle *t, int i0, const vec3 p, double edgeTol) {
  Visit v;
  for (int step = 0; step < 3; ++step) {
    const int i = (i0 + step) % 3;
    cln_frame f;
    cln_load_triangle_frame(&f, Stl_Triedge(const_cast<Stl_Triangle *>(t), i));
    const vec3 a = of(f.P0), e = of(f.U), m = of(f.W);
    const double l = qv::dot(m, p - a), d = qv::dot(e, p - a), len = qv::dot(e, of(f.P1) - a);
    const double dist = std::sqrt(d * d + l * l);
    // With edgeTol 0.1 and an edge of length 10, l = 0.05 makes the edge a candidate at d = 4, but
    // at d = 12 the point is past its end and counts as beyond.
    if (std::fabs(l) < edgeTol) {
      if (step == 0 || std::fabs(l) < v.bestEdgeDist) {
        if (d > 0 && d < len) v.bestEdge = i, v.bestEdgeDist = std::fabs(l);
        else {
          v.beyond = 10 + i;
          if (step == 0) v.bestEdgeDist = kGuard, v.bestEdge = -1;
        }
      }
    } else if (l < 0) {
      v.beyond = 10 + i;
    }
    if (dist < v.vertexDist) v.vertexDist = dist, v.vertex = 3 + i;
  }
  return v;
}

}  // namespace

// Everything is reset first, so no point, direction or exclusion survives from an earlier
// computation. The Base copies keep the full tolerances for when a step has reduced the working
// ones.
void Stl_Intersection::init(Stl_Maillage *m, double t, int base) {
  *this = Stl_Intersection{};
  mesh = m;
  edgeTol = edgeTolBase = t;
  vertexTol = vertexTolBase = 1.002 * t;
  numberBase = base;
  attempt = 1;
}

std::uint32_t Stl_Intersection::setPair(Stl_Triangle *a, Stl_Triangle *b) {
  sideA = Stl_Triedge(a, 0);
  sideB = Stl_Triedge(b, 0);
  loadFrameA();
  // With these null, trackDirection measures nothing until two points of the new line are known.
  lastPoint = secondLastPoint = nullptr;
  return tracingState;
}

// Takes A's plane from frameA as it stands, so frameA must match sideA on entry; frameB is
// reloaded here from sideB.
int Stl_Intersection::computeLine() {
  if (!live(sideB.triangle) || cln_load_triangle_frame(&frameB, sideB)) return 0;
  const vec3 nA = of(frameA.N), nB = of(frameB.N);
  vec3 dir = qv::cross(nA, nB);
  const double s = qv::norm(dir);
  if (s < 0.1) return 0;
  (dir / s).store(lineDir);
  const Stl_Triangle *b = sideB.triangle;
  int best = -1;
  double bestAlong = -1;
  // Picks the edge of B that climbs most steeply against A's plane, which gives the largest
  // divisor for u below.
  for (int k = 0; k < 3; ++k) {
    const int e = (sideB.edge + k) % 3;
    const double along = std::fabs(qv::dot(at(b->vertex[kPrev[e]]) - at(b->vertex[kNext[e]]), nA));
    if (along > bestAlong) bestAlong = along, best = e;
  }
  const vec3 start = at(b->vertex[kNext[best]]), delta = at(b->vertex[kPrev[best]]) - start;
  const double denominator = qv::dot(delta, nA);
  // With the start 2 above A's plane and delta falling by 8, u = 0.25. Values outside 0..1 are
  // fine, since any point of the line will do.
  const double u = denominator != 0 ? -qv::dot(start - of(frameA.P0), nA) / denominator : 0;
  (start + u * delta).store(linePoint);
  return -1;
}

int Stl_Intersection::classifyPoint(const double *p) {
  if (!live(sideA.triangle)) return -1;
  // The visits leave sideA and frameA as they began.
  const Visit v = visit_edges(sideA.triangle, sideA.edge, of(p), edgeTol);
  loadFrameA();
  if (v.vertexDist < vertexTol) return v.vertex;
  // Beyond comes before edge here, the reverse of classifyPointOn. At a sharp corner, a point
  // close to edge 0 but outside edge 1 gives 11 here and 0 there.
  if (v.beyond >= 0) return v.beyond;
  if (v.bestEdgeDist < edgeTol) return v.bestEdge;
  return -1;
}

int Stl_Intersection::classifyPointOn(const Stl_Triedge &t, const double *p) const {
  if (!live(t.triangle)) return -1;
  const Visit v = visit_edges(t.triangle, t.edge, of(p), edgeTol);
  if (v.vertexDist < vertexTol) return v.vertex;
  if (v.bestEdgeDist < edgeTol) return v.bestEdge;
  if (v.beyond >= 0) return v.beyond;
  return -1;
}

// The result is left in curPoint. Tried in turn: a point already cut on both triangles with these
// codes, or the vertex itself when q is null; then a nearby point of the grid; last, a new point.
void Stl_Intersection::findOrCreatePoint(Stl_Triangle *p, int codeP, Stl_Triangle *q, int codeQ, const double *x) {
  if (q) {
    Stl_LoopGuard outer(1000, 100);
    for (auto *r = static_cast<Stl_PntIntersection *>(p->workLink); r && outer.step(r); r = r->next) {
      if (r->code != codeP) continue;
      Stl_LoopGuard inner(1000, 100);
      for (auto *s = static_cast<Stl_PntIntersection *>(q->workLink); s && inner.step(s); s = s->next) {
        if (s->code != codeQ) continue;
        if (s->point == r->point) {
          curPoint = r->point;
          return;
        }
        curPoint = nullptr;
      }
    }
  } else if (codeP >= 3 && codeP <= 5) {
    curPoint = p->vertex[kNext[codeP - 3]];
    return;
  }
  std::memcpy(curPos, x, sizeof curPos);
  cln_point_copy query;
  query.x = x[0], query.y = x[1], query.z = x[2];
  query.point.x = static_cast<float>(x[0]), query.point.y = static_cast<float>(x[1]),
  query.point.z = static_cast<float>(x[2]);
  if (Stl_Point *found = mesh->grid.findNearest(query, 3)) {
    curPoint = found;
    return;
  }
  auto *n = cln_pool_new<Stl_Point>(&mesh->points);
  std::memset(n, 0, sizeof *n);
  n->x = query.point.x, n->y = query.point.y, n->z = query.point.z;
  n->numberWord = 7;
  // Entered in the grid at once, so that a later request near x finds this point instead of making
  // a second one.
  mesh->grid.insertPoint(n, x);
  curPoint = n;
}

// Gives the point halfway between the two edge lines where they pass closest. The lines are not
// limited to the edges, so it may lie past their ends.
void Stl_Intersection::edgeEdgePoint(const Stl_Triedge &a, const Stl_Triedge &b, double *out) const {
  const vec3 s1 = at(a.triangle->vertex[kNext[a.edge]]), e1 = at(a.triangle->vertex[kPrev[a.edge]]);
  const vec3 s2 = at(b.triangle->vertex[kNext[b.edge]]), e2 = at(b.triangle->vertex[kPrev[b.edge]]);
  const vec3 d1 = e1 - s1, d2 = e2 - s2;
  vec3 n = qv::cross(d1, d2);
  const double length = qv::norm(n);
  // Nearly parallel edges have no usable common perpendicular, so the mean of the four ends stands
  // in.
  if (length < 1e-5 * edgeTol * edgeTol) {
    ((s1 + e1 + s2 + e2) * 0.25).store(out);
    return;
  }
  n = n / length;
  const double gap = -qv::dot(s2 - s1, n);
  // Line b is slid along n into the plane of line a, met with it there, then half the shift is
  // undone. For lines at heights 0 and 2 along n, the result is at height 1.
  const vec3 shifted = s2 + gap * n;
  const vec3 side = qv::cross(d1, n);
  const double v = -qv::dot(shifted - s1, side) / qv::dot(side, d2);
  (shifted + v * d2 - 0.5 * gap * n).store(out);
}

// Returns the cosine between the step from lastPoint to x and the last kept direction, or 0 when
// there is nothing to compare, as on the first measured step.
double Stl_Intersection::trackDirection(const double *x) {
  double c = 0;
  if (lastPoint && secondLastPoint) {
    const vec3 v = of(x) - at(lastPoint);
    const double h = qv::norm(v);
    // A step shorter than the tolerance has no reliable direction.
    if (h > edgeTolBase) {
      const vec3 u = v / h;
      if (!lastDirRef) {
        u.store(lastDir);
        lastDirRef = lastDir;
      } else {
        c = qv::dot(u, of(lastDir));
        // A turn back of more than about 154 degrees does not replace lastDir, so further steps
        // are still compared with the direction held before it.
        if (c > -0.9) u.store(lastDir);
      }
    }
  }
  if (mesh && mesh->debugFile) {
    const long position = lastPoint ? cln_pool_index_of(&mesh->points, lastPoint) : 0;
    std::fprintf(mesh->debugFile, "\n numero %d  numPiPrev %ld  pVdir %8.3f   %8.3f   %8.3f    cosAdir %8.3f", lineNumber,
                 position, lastDir[0], lastDir[1], lastDir[2], c);
  }
  return c;
}

void Stl_Intersection::swapSides() {
  std::swap(sideA, sideB);
  // Both current codes are restored from the previous ones, crossed over, so codes set since then
  // are dropped: previous codes 1 and 4 give codeA 4 and codeB 1.
  const int a = prevCodeA, b = prevCodeB;
  codeA = prevCodeA = b;
  codeB = prevCodeB = a;
  loadFrameA();
}

void Stl_Intersection::nextEdgeA() {
  sideA.edge = kNext[sideA.edge];
  loadFrameA();
}

// Moves p to its foot on the line, which is right only for a unit lineDir, so computeLine must
// have succeeded for this pair.
int Stl_Intersection::snapToLine(Stl_Point *p) {
  const vec3 x = at(p), o = of(linePoint), d = of(lineDir);
  const vec3 q = o + qv::dot(x - o, d) * d;
  if (qv::norm(q - x) >= 2 * edgeTol) return 0;
  p->x = static_cast<float>(q.x), p->y = static_cast<float>(q.y), p->z = static_cast<float>(q.z);
  return -1;
}

int Stl_Intersection::snapToLineLoose(double *p) {
  const vec3 x = of(p), o = of(linePoint), d = of(lineDir);
  const vec3 q = o + qv::dot(x - o, d) * d;
  // The limit is tighter than snapToLine's: with edgeTol 0.2, a point 0.35 off the line is moved
  // there but not here.
  if (qv::norm(q - x) >= 1.5 * edgeTol) return 0;
  q.store(p);
  return -1;
}

// Puts p where the line meets the plane standing on edge t, so that it lies on both the line and
// the edge. frameB is left holding the frame of t.
int Stl_Intersection::snapToEdgePlaneB(const Stl_Triedge &t, Stl_Point *p) {
  if (eventType == kEventNoEdgePlane) return 0;
  if (cln_load_triangle_frame(&frameB, t)) return 0;
  const vec3 m = of(frameB.W), d = of(lineDir), o = of(linePoint);
  const double dm = qv::dot(d, m);
  // A line almost parallel to that plane would meet it far away or not at all.
  if (std::fabs(dm) < 0.1) return 0;
  // With o at height 3 over the plane and dm = 0.5, the factor is -6: six units back along d.
  const vec3 q = o + (-qv::dot(o - of(frameB.P0), m) / dm) * d;
  if (qv::norm(q - at(p)) >= 2 * edgeTol) return 0;
  p->x = static_cast<float>(q.x), p->y = static_cast<float>(q.y), p->z = static_cast<float>(q.z);
  return -1;
}

// Adds up the -1 of each snap, so three ends moved give -3. An end already on the line counts as
// moved, and a point shared by both edges counts twice.
int Stl_Intersection::snapEdgeEndsToLine() {
  if (!computeLine()) return 0;
  int moved = 0;
  for (const Stl_Triedge &s : {sideA, sideB})
    for (Stl_Point *p : {s.triangle->vertex[kNext[s.edge]], s.triangle->vertex[kPrev[s.edge]]}) moved += snapToLine(p);
  return moved;
}
