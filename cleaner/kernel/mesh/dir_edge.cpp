// Directed edges and the bounded walks along free and marked contours, the
// opening angle at a contour vertex, the contour measures and freeBord,
// which opens a free edge again for a new triangle.

#include <algorithm>
#include <cmath>

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

using qv::vec3;

namespace {

vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

enum class Stop { none, marked, manifold, coded };

// The other edge of the same triangle that starts at the extremity
// (forward) or ends at the origin (backward).
int turn(int e, bool positive, bool forward) { return positive == forward ? kNext[e] : kPrev[e]; }

bool stops(const Stl_DirEdge &d, Stop kind) {
  const std::uintptr_t word = d.triangle->edgeWord[d.edge];
  switch (kind) {
    case Stop::marked: return word != 0;
    case Stop::manifold: return word != 0 || Stl_Triedge(d.triangle, d.edge).fanCount(0) != 2;
    case Stop::coded: return word >= 1 && word <= 19;
    case Stop::none: break;
  }
  return false;
}

struct walk_rule {
  bool forward;
  Stop stop = Stop::none;
  int zoneMark = 0;        // the region to stay in, when set
  bool nullOnly = false;  // only a null link ends the walk
};

// The common walk: turn, then cross and turn until the rule's boundary or
// target; -1 on it, 0 when the budget of 100 crossings ran out.
int walk(Stl_DirEdge &d, const walk_rule &rule) {
  const bool positive = rule.nullOnly ? d.dir >= 0 : d.dir > 0;
  d.steps = 100;
  d.edge = turn(d.edge, positive, rule.forward);
  if (rule.stop != Stop::none && stops(d, rule.stop)) return -1;
  for (;;) {
    Stl_Triangle *t = d.triangle;
    const int e = d.edge;
    const std::uintptr_t link = t->neighbour[e];
    Stl_Triangle *u = cln_link_triangle(link);
    bool boundary = u == nullptr;
    if (!boundary && !rule.nullOnly) boundary = !u->real() || (rule.zoneMark && !(u->flags & rule.zoneMark));
    if (boundary) {
      d.triangle = t, d.edge = e;
      return -1;
    }
    d.triangle = u;
    d.edge = turn(cln_link_edge(link), positive, rule.forward);
    if (--d.steps < 0) return 0;
    if (rule.stop != Stop::none && stops(d, rule.stop)) return -1;
  }
}

}  // namespace

Stl_Point *Stl_DirEdge::origin() const { return triangle->vertex[dir > 0 ? kNext[edge] : kPrev[edge]]; }
Stl_Point *Stl_DirEdge::extremity() const { return triangle->vertex[dir > 0 ? kPrev[edge] : kNext[edge]]; }

int Stl_DirEdge::nextBoundEdge() { return walk(*this, {true}); }
int Stl_DirEdge::prevBoundEdge() { return walk(*this, {false}); }
int Stl_DirEdge::nextMarkedEdge() { return walk(*this, {true, Stop::marked}); }
int Stl_DirEdge::prevMarkedEdge() { return walk(*this, {false, Stop::marked}); }
int Stl_DirEdge::nextMarkedEdgeManifold() { return walk(*this, {true, Stop::manifold}); }
int Stl_DirEdge::nextCodedEdge() { return walk(*this, {true, Stop::coded}); }
int Stl_DirEdge::prevNullLinkEdge() { return walk(*this, {false, Stop::none, 0, true}); }
int Stl_DirEdge::nextNullLinkEdge() { return walk(*this, {true, Stop::none, 0, true}); }

int Stl_DirEdge::nextZoneBoundEdge() {
  const int flags = triangle->flags;
  const int mark = (flags & 0x20) ? 0x20 : (flags & 0x40) ? 0x40 : 0;
  if (!mark) return 0;
  return walk(*this, {true, Stop::none, mark});
}

double Stl_DirEdge::openingAngle(const Stl_Triedge &other) const {
  const Stl_Triangle *t = triangle;
  int e = edge;
  double sum = 0;
  bool full = false;
  if (t && t->real()) {
    const vec3 p = at(t->vertex[kNext[e]]);
    // Bounded: a fan of zero-angle corners never reaches 3 pi.
    for (int turns = 0; turns < 10000 && t && t->real(); ++turns) {
      const vec3 a = at(t->vertex[kPrev[e]]) - p, b = at(t->vertex[e]) - p;
      const double la = qv::norm(a), lb = qv::norm(b);
      if (la >= 1e-7 && lb >= 1e-7) {
        double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, qv::dot(a / la, b / lb))));
        if (angle < 0) angle += M_PI;
        sum += angle;
      }
      if (sum > 9.42477796076938) {
        full = true;
        break;
      }
      const std::uintptr_t link = t->neighbour[kPrev[e]];
      t = cln_link_triangle(link);
      e = cln_link_edge(link);
    }
  }
  if (full && other.triangle && t->vertex[kPrev[e]] == other.triangle->vertex[kNext[other.edge]]) return sum;
  // Collinear edges (a zero-width slit) give a cosine a rounding past -1 or 1.
  const double co = std::clamp(cln_edge_direction_cos(Stl_Triedge(triangle, edge), other), -1.0, 1.0);
  return 6.28 - std::acos(-co);
}

double Stl_DirEdge::directionCos(const Stl_DirEdge &a, const Stl_DirEdge &b) {
  const auto direction = [](const Stl_DirEdge &d) {
    const vec3 v = at(d.extremity()) - at(d.origin());
    const double n = qv::norm(v);
    return n > 1e-20 ? v / n : v;
  };
  return qv::dot(direction(a), direction(b));
}

int Stl_DirEdge::contourEdgeCount(Stl_DirEdge &d) {
  Stl_Triangle *startTriangle = d.triangle;
  const int startEdge = d.edge;
  d.nextBoundEdge();
  int count = 1;
  while (!(d.triangle == startTriangle && d.edge == startEdge) && count < 10000) {
    d.nextBoundEdge();
    ++count;
  }
  d.triangle = startTriangle, d.edge = startEdge;
  return count;
}

double Stl_DirEdge::vertexDeviation(Stl_DirEdge &d) {
  if (!d.triangle) return 0;
  const Stl_Triangle *across = cln_link_triangle(d.triangle->neighbour[d.edge]);
  if (across && across->vertex[0]) return -1;
  const vec3 p0 = at(d.origin()), p1 = at(d.extremity());
  d.prevBoundEdge();
  const vec3 pp = at(d.origin());
  d.nextBoundEdge();
  const vec3 c = p1 - pp;
  const double cn = qv::norm(c);
  if (cn <= 1e-12) return qv::dist(p0, pp);
  return qv::norm(qv::cross(p0 - pp, c)) / cn;
}

double Stl_ZipCouture::linkDeviation() {
  const vec3 d = at(sideB.origin()) - at(sideA.origin());
  double dv[3];
  d.store(dv);
  const auto deviation = [&](const Stl_DirEdge &side) {
    Stl_VertexFan fan{};
    fan.startAt(cln_make_link(side.triangle, side.dir > 0 ? side.edge : kNext[side.edge]));
    return fan.maxNormalDeviation(dv);
  };
  const double u = deviation(sideA), v = std::fabs(deviation(sideB));
  keepSideA = v > u ? -1 : 0;
  return std::max(std::fabs(u), v);
}

bool Stl_ZipCouture::isBackAtStart() const {
  return sideA.triangle == stopTriangle && sideA.origin() == stopPoint;
}

void Stl_Maillage::freeBord(const Stl_DirEdge &cursor) {
  Stl_Triangle *t = cursor.triangle;
  if (!triangles.inRange(t)) {
    warning("Tnull", "freeBord");
    return;
  }
  const std::uintptr_t link = t->neighbour[cursor.edge];
  Stl_Triangle *outside = cln_link_triangle(link);
  if (!outside) return;
  // Only the ghost of a free edge is released, never a real neighbour.
  if (outside->real()) return;
  detachTriangleFromVertices(outside);
  cln_tri_unlink_neighbours(Stl_Triedge(outside, 0));
  if (outside->vertex[1]) {
    outside->markReleased();
    cln_pool_release(&triangles, outside);
  }
  const std::uintptr_t word = t->edgeWord[cursor.edge];
  if (word >= 24) {  // a record, not a bare code
    auto *record = Stl_EdgeRef::fromWord(word).record;
    record->chain[0] = record->chain[1] = record->side[0] = record->side[1] = 0;
    record->status = static_cast<std::int32_t>(kFreedMark);
    cln_pool_release(&edgeRecords, record);
  }
}
