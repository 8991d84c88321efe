// The vertex-fan cursor and the measures the local repairs take around one
// vertex: step counts, longest edge, normals and folds, angle sum, ring
// centroid, normal deviation, and how far the surface moves on a collapse.

#include <algorithm>
#include <cmath>

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

using qv::vec3;

namespace {

vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// Links and slots can hold small or very large marker words in place of addresses. This test
// catches the large ones, from kFirstMarker up; null is left to the caller.
bool reserved(const void *p) { return reinterpret_cast<std::uintptr_t>(p) >= kFirstMarker; }

// The order matters: a marker is no address that can be read, so real() is asked last.
bool live(const Stl_Triangle *t) { return t && !reserved(t) && t->real(); }

// (v[prev(i)] - G) x (v[i] - G): the triangle's area vector seen from its centre G = v[next(i)].
vec3 fan_normal(const Stl_Triangle *t, int i, vec3 g) {
  // The length is twice the triangle's area: with G at the origin, v[prev] at (1,0,0) and v[i] at
  // (0,1,0) it is (0,0,1), for an area of 0.5.
  return qv::cross(at(t->vertex[kPrev[i]]) - g, at(t->vertex[i]) - g);
}

}  // namespace

// The cursor stands on the start triangle before the first step, so callers visit it with a
// do-while. Without a start triangle the cursor is inactive at once and step() returns false.
void Stl_VertexFan::restart(int stepBudget) {
  current = start;
  edge = startEdge;
  budget = stepBudget;
  active = start ? -1 : 0;
}

// Crosses the spoke from the centre to vertex[edge]; the link gives both the next triangle and the
// edge it is entered by. On an open fan current is left null, which angleSum() relies on. A marker
// can become current while the result is still true, so callers test live() first; the next call
// then goes back to the start and ends.
bool Stl_VertexFan::step() {
  if (!active) return false;
  if (!current || reserved(current)) {
    current = start, edge = startEdge, active = 0;
    return false;
  }
  const std::uintptr_t link = current->neighbour[kPrev[edge]];
  current = cln_link_triangle(link);
  edge = cln_link_edge(link);
  // A budget of N lets a do-while visit at most N triangles. With 3, the first two calls leave 2
  // and 1 and return true, the third finds 1 and returns false.
  if (!current || current == start || budget-- <= 1) active = 0;
  return active != 0;
}

// A closed fan of 6 triangles gives 6, since the step back on to the start counts. An open fan of
// 4 gives 3, the links crossed.
int Stl_VertexFan::countSteps() {
  restart(10000);
  steps = 0;
  while (budget >= 1) {
    if (!current || reserved(current)) {
      current = start, edge = startEdge;
      break;
    }
    const std::uintptr_t link = current->neighbour[kPrev[edge]];
    // Looked at before moving, unlike in step(), so on an open fan current stays on the last
    // triangle instead of becoming null.
    if (!cln_link_triangle(link)) break;
    current = cln_link_triangle(link);
    edge = cln_link_edge(link);
    ++steps;
    --budget;
    if (current == start) break;
  }
  active = 0;
  return steps;
}

// Goes on from where the cursor stands, without a restart, so it must be active on entry. The step
// before the loop leaves that first triangle unmeasured; the later ones each give the spoke they
// were entered by.
void Stl_VertexFan::scanEdges() {
  longestEdge = 0;
  featureLink = nullptr;
  step();
  while (active) {
    if (live(current)) {
      const Stl_Triangle *t = current;
      longestEdge = std::max(longestEdge, qv::dist(at(t->vertex[kNext[edge]]), at(t->vertex[kPrev[edge]])));
      if (t->edgeWord[edge] >= 24) {
        const Stl_EdgeRef ref = Stl_EdgeRef::fromWord(t->edgeWord[edge]);
        // Overwritten at each such edge, so the last one met in the walk is kept.
        featureLink = Stl_TopoCursor{ref.record, ref.side, 0}.peekNextFeature();
      }
    }
    step();
  }
}

// Recomputes and stores the unit normals round the centre, comparing each with the one before it
// in the walk. With x = 0.5 a fold is a turn of more than 120 degrees, and the last one found is
// kept in foldTriangle. An unusable centre gives 0 with no normal written; without a fold,
// foldTriangle keeps its old value.
int Stl_VertexFan::refreshNormals(double x) {
  restart(10000);
  if (!start) return 0;
  Stl_Point *centre = start->vertex[kNext[startEdge]];
  if (reinterpret_cast<std::uintptr_t>(centre) <= 9 || !start->vertex[1] || !start->vertex[2] ||
      reinterpret_cast<std::uintptr_t>(start->vertex[2]) == kAllOnes || !cln_valid_slot(centre))
    return 0;
  const vec3 g = at(centre);
  bool folded = false, first = true;
  vec3 previous;
  do {
    // In a do-while, continue still evaluates the condition, so the cursor moves on past this
    // triangle.
    if (!live(current)) continue;
    vec3 n = fan_normal(current, edge, g);
    const double length = qv::norm(n);
    // A triangle of almost no area keeps its tiny raw vector, which avoids a division by zero.
    if (length > 1e-15) n = n / length;
    double out[3];
    n.store(out);
    cln_tri_set_normal(current, out);
    if (!first && qv::dot(previous, n) < -x) {
      foldTriangle = current, foldEdge = edge;
      folded = true;
    }
    previous = n;
    first = false;
  } while (step());
  return folded ? -1 : 0;
}

// Two walks: the first sums the area vectors into a mean normal, the second adds the signed angles
// between the spokes projected on the plane across it. The sum thus tells how often the ring winds
// round the centre: the three right angles of a cube corner project to 120 degrees each and give 2
// pi, not 3 pi / 2. -1 means that no angle could be taken.
double Stl_VertexFan::angleSum() {
  if (!live(start)) return -1;
  foldTriangle = nullptr, foldEdge = 0;
  restart(10000);
  const vec3 g = at(start->vertex[kNext[startEdge]]), r = at(start->vertex[kPrev[startEdge]]);
  vec3 s;
  do {
    if (live(current)) s += fan_normal(current, edge, g);
  } while (step());
  const double sn = qv::norm(s);
  if (!current || sn <= 1e-20) return -1;  // an open fan, or no mean normal
  const vec3 m = s / sn;
  const vec3 u = qv::normalized(qv::cross(m, r - g)), w = qv::cross(u, m);
  const auto in_plane = [&](vec3 v) { return u * qv::dot(v, u) + w * qv::dot(v, w); };
  restart(10000);
  double sum = 0;
  int flagged = 0;
  do {
    if (!live(current)) continue;
    const vec3 v = qv::normalized(in_plane(at(current->vertex[kPrev[edge]]) - g));
    const vec3 q = in_plane(at(current->vertex[edge]) - g);
    const double x = qv::dot(v, q), y = qv::dot(m, qv::cross(v, q));
    // q needs no unit length, since atan2 depends only on the ratio and signs of its two
    // arguments, and both scale with q.
    sum += std::atan2(y, x);
    const vec3 n(current->normal[0], current->normal[1], current->normal[2]);
    if (qv::dot(m, n) < -x) {
      foldTriangle = current, foldEdge = edge;
      ++flagged;
    }
  } while (step());
  // A fold is reported only when exactly one triangle was flagged; several leave no single one to
  // name.
  if (flagged > 1) foldTriangle = nullptr, foldEdge = 0;
  return sum;
}

// Takes one ring vertex per triangle, the far end of its entry edge, so a vertex shared by two
// neighbours isn't summed twice. The live() test on the first triangle also ensures a count of at
// least 1 before the division. On false, out is untouched.
bool Stl_VertexFan::ringCentroid(double *out) {
  restart(10000);
  triangleCount = 0;
  vec3 sum;
  do {
    if (!live(current)) return false;
    sum += at(current->vertex[kPrev[edge]]);
    ++triangleCount;
  } while (step());
  (sum / triangleCount).store(out);
  return true;
}

// Reads the stored normals, so refreshNormals() must have run if points have moved. For a unit d
// the result is the sine of the steepest tilt out of the plane across d's right angle: 0 when the
// normals are perpendicular to d, 0.5 at 30 degrees from that, 1 along d.
double Stl_VertexFan::maxNormalDeviation(const double *d) {
  if (!active) return 0;
  const vec3 dir = vec3::of(d);
  double r = 0;
  for (;;) {
    if (!current || reserved(current) || !current->vertex[1]) {
      current = start, edge = startEdge, active = 0;
      return r;
    }
    r = std::max(r, std::fabs(qv::dot(vec3(current->normal[0], current->normal[1], current->normal[2]), dir)));
    const std::uintptr_t link = current->neighbour[kPrev[edge]];
    if (link <= 22) {  // an open fan
      // The 1e20 exceeds any real deviation, and the cursor is left active at the start again.
      restart(10000);
      return 1e20;
    }
    current = cln_link_triangle(link);
    edge = cln_link_edge(link);
    if (current == start || --budget <= 0) {
      active = 0;
      return r;
    }
  }
}

namespace {

// Clears the visited mark on every triangle of the point's ball.
void clear_ball_marks(Stl_Point *p) {
  // The guard bounds the walk should the ball's list be closed on itself.
  Stl_LoopGuard guard(1000, 100);
  for (Stl_BallNode *n = p->ball; n && guard.step(n); n = n->next)
    if (n->triangle) n->triangle->flags &= ~kTriVisited;
}

// Largest over the fans of p of the smallest distance from y to a live
// triangle of the fan; `skipEnd`, when set, leaves out the triangles whose
// entry edge ends there.
double fan_distances(Stl_Point *p, const double *y, const Stl_Point *skipEnd) {
  double result = 0;
  // Marks left by earlier work would make whole fans look already measured.
  clear_ball_marks(p);
  Stl_LoopGuard guard(1000, 100);
  for (Stl_BallNode *n = p->ball; n && guard.step(n); n = n->next) {
    Stl_Triangle *t = n->triangle;
    const int i = static_cast<int>(n->index);
    // The ball can list several triangles of one fan. The first one walks the fan and marks it, so
    // the others are passed over here.
    if (!t || (t->flags & kTriVisited) || i < 0 || i > 2) continue;
    double best = 1e20;
    Stl_VertexFan fan{};
    // An entry edge of kPrev[i] makes vertex[i], which is p, the centre: for i = 0 the edge is 2,
    // and kNext[2] is 0.
    fan.startAt(cln_make_link(t, kPrev[i]));
    do {
      Stl_Triangle *u = fan.current;
      u->flags |= kTriVisited;
      if (live(u) && u->vertex[kPrev[fan.edge]] != skipEnd)
        cln_project_point_on_triangle(u, y, &best, nullptr, nullptr, nullptr);
    } while (fan.step() && !reserved(fan.current));
    // A fan in which nothing was measured keeps its 1e20 and so dominates the result.
    result = std::max(result, best);
  }
  clear_ball_marks(p);
  return result;
}

}  // namespace

// Moves o on to x in place, measures how far o's old position then lies from the fans, and puts o
// back. On a flat fan that still covers the old position the result is 0. Not to be run while
// others read the point.
double Stl_Maillage::collapseDeviation(Stl_Triangle *t, int e) {
  Stl_Point *o = t->vertex[kNext[e]], *x = t->vertex[kPrev[e]];
  if (!cln_valid_slot(o) || !cln_valid_slot(x)) return 0;
  const double saved[3] = {o->x, o->y, o->z};
  // Kept as floats, the type of the coordinates' source here, so that o returns to exactly its
  // former place.
  const float keep[3] = {o->x, o->y, o->z};
  o->x = x->x, o->y = x->y, o->z = x->z;
  const double result = fan_distances(o, saved, x);
  o->x = keep[0], o->y = keep[1], o->z = keep[2];
  return result;
}

double Stl_Maillage::distanceToVertexFans(Stl_Point *p, const double *y) {
  if (!cln_valid_slot(p)) return 0;
  return fan_distances(p, y, nullptr);
}

// Replaces the corners of t that were merged into another point, carrying each replacement through
// the fan, and returns how many corners changed. Fixed points and points without a workPtr stay.
int Stl_Maillage::cleanPoint(Stl_Triangle *t, int a) {
  int count = 0;
  for (int k : {kNext[a], kPrev[a], a}) {
    Stl_Point *p = t->vertex[k];
    if (!p) continue;
    if (!points.inRange(p)) {
      warningAt("2Tinv", "2Tinv cleanPoint", t);
      continue;
    }
    auto *q = static_cast<Stl_Point *>(p->workPtr);  // the point p was merged into
    if (!q || (p->flags & kPointFixed)) continue;
    int links = 0;
    while (q->workPtr && links < 998) q = static_cast<Stl_Point *>(q->workPtr), ++links;
    // Merges can be chained: with p into q and q into r, p's triangles take r. A chain still
    // unfinished after 998 links is treated as a loop and the corner is left alone.
    if (q->workPtr) {
      warningAt("2loop", "cleanpoint loop", t);
      continue;
    }
    // Every triangle of p's fan reachable from t takes q.
    Stl_Triangle *u = t;
    int edge = kPrev[k];
    for (int budget = 4000; budget > 0; --budget) {
      if (u->vertex[kNext[edge]] != p) break;  // a fan that disagrees with its links
      // The order matters: unlinkVertexTriangle() is given no point, so the slot must still name p
      // here, while the link call after the change is told q.
      unlinkVertexTriangle(u, edge);
      u->vertex[kNext[edge]] = q;
      linkVertexTriangle(q, u, edge);
      const std::uintptr_t link = u->neighbour[kPrev[edge]];
      u = cln_link_triangle(link);
      edge = cln_link_edge(link);
      // The walk runs one way only, ending back at t or at a border.
      if (!u || u == t) break;
    }
    ++count;
  }
  return count;
}
