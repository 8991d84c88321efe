// Operations on one edge of one triangle: normals, measures of the triangle
// seen from the edge, the copy of an edge's tag and marks along its fan, and
// the edge flip with its acceptance test.

#include <algorithm>
#include <cmath>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "quorvane/alloc.h"
#include "common/numerics/distance.h"
#include "common/numerics/vec.h"

using qv::vec3;

namespace {

// Measures an edge or the triangle behind it, and flips the edge shared by two triangles. Edge k
// lies opposite vertex[k] and runs from vertex[kNext[k]] to vertex[kPrev[k]], a numbering on which
// the measures and the flip both depend. isSwapUseful and swapDeviation judge a flip without
// changing the mesh, and swapEdge carries it out. Near-zero lengths are caught before a division
// in most measures, each with its own fallback.
vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// Divided by its length only when that exceeds 1e-20.
vec3 unit20(vec3 v) {
  const double n = qv::norm(v);
  return n > 1e-20 ? v / n : v;
}

// The marks that swapEdge moves with the outer edges and removes from the new diagonal.
constexpr std::uint8_t kTravelMarks = kEdgeRidge | kEdgeInputRequired | kEdgeRequired;

}  // namespace

Stl_Triangle *cln_tri_update_normal(const Stl_Triedge &te) {
  Stl_Triangle *t = te.triangle;
  if (!t || !t->real()) return t;
  const vec3 a = at(te.origin()), b = at(te.end()), c = at(t->vertex[te.edge]);
  const vec3 n = qv::cross(b - a, c - a);
  const double length = qv::norm(n);
  // A triangle without area keeps its former normal, since its cross product gives no usable
  // direction.
  if (length > 1e-20) {
    double out[3];
    (n / length).store(out);
    cln_tri_set_normal(t, out);
  }
  return t;
}

// Distance to the endless line through the edge, not to the segment: for an edge from (0,0,0) to
// (2,0,0) and the point (1,3,0) it is 6 / 2 = 3. An edge shorter than 1e-16 counts as its origin.
double Stl_Triedge::distanceToPoint(const Stl_Point &p) const {
  const vec3 a = at(origin()), d = a - at(end()), ap = a - at(&p);
  const double length = qv::norm(d);
  if (length >= 1e-16) return qv::norm(qv::cross(d, ap)) / length;
  return qv::norm(ap);
}

// The parameter is 0 at the origin and 1 at the end and is not clamped, so the foot may lie
// outside the edge and callers test the range themselves. An edge of 1e-10 or less gives parameter
// 0 and the distance to the origin.
double Stl_Triedge::projectPoint(const double *point, double *foot, double *parameter) const {
  const vec3 a = at(origin()), e = at(end()) - a, p = vec3::of(point);
  const double length = qv::norm(e);
  double t = 0, d;
  if (length > 1e-10) {
    t = qv::dot(p - a, e) / (length * length);
    d = qv::norm(qv::cross(e, p - a)) / length;
  } else {
    d = qv::dist(a, p);
  }
  if (foot) (a + e * t).store(foot);
  if (parameter) *parameter = t;
  return d;
}

// Moves the point along dir onto the triangle's plane and returns the signed distance travelled.
// The caller's dir is normalised in place. A point 2 above the plane with dir against the normal
// has c = -1 and gives 2.
double Stl_Triedge::projectOnPlane(double *dir, const double *point, double *out) const {
  cln_vec_normalize(dir);
  const vec3 d = vec3::of(dir), n(triangle->normal[0], triangle->normal[1], triangle->normal[2]);
  const double c = qv::dot(d, n);
  // A direction parallel to the plane never meets it; out stays unwritten, so 1e10 has to be
  // checked before out is used.
  if (std::fabs(c) <= 1e-10) return 1e10;
  const vec3 p = vec3::of(point);
  const double s = -qv::dot(p - at(origin()), n) / c;
  (p + d * s).store(out);
  return s;
}

double cln_edge_direction_cos(const Stl_Triedge &a, const Stl_Triedge &b) {
  return qv::dot(unit20(at(a.end()) - at(a.origin())), unit20(at(b.end()) - at(b.origin())));
}

double Stl_Triedge::cornerCos() const {
  const vec3 a = at(origin());
  return qv::dot(unit20(at(end()) - a), unit20(at(triangle->vertex[edge]) - a));
}

namespace {

// Lengths of the edges k, next(k), next(next(k)), indexed by edge; -1 for a missing vertex.
void edge_lengths(const Stl_Triangle *t, double *length) {
  for (int k = 0; k < 3; ++k) {
    const Stl_Point *a = t->vertex[kNext[k]], *b = t->vertex[kPrev[k]];
    length[k] = cln_valid_slot(a) && cln_valid_slot(b) ? qv::dist(at(a), at(b)) : -1;
  }
}

// The longest edge, ties to the earlier one counted from `from`.
int longest_edge(const double *length, int from) {
  int m = from;
  for (int i = 1, k = kNext[from]; i < 3; ++i, k = kNext[k])
    if (length[k] > length[m]) m = k;
  return m;
}

}  // namespace

// Gives 1 for an equilateral triangle and falls towards 0 as the triangle flattens. The object
// changes as a side effect: its edge becomes the longest one, unless that is shorter than 1e-10.
double Stl_Triedge::shapeQuality() {
  double length[3];
  edge_lengths(triangle, length);
  const int m = longest_edge(length, edge);
  if (length[m] < 1e-10) return 0;
  edge = m;
  const vec3 p = at(origin()), q = at(end()), r = at(triangle->vertex[m]);
  const vec3 c = ((r - p) + (q - p)) / 3;
  // c leads from p to the centroid, so a3 is a third of the full cross product. For side 1 that is
  // 0.2887, and 0.2887 * 18 / (3 * 1.7321) gives 1.
  const double a3 = qv::norm(qv::cross(q - p, c));
  return a3 / length[m] * 18 / ((length[0] + length[1] + length[2]) * 1.7320508075688772);
}

bool Stl_Triedge::isBadShape(double *height, double *ratio, double *minEdge, double ratioMin, double heightMin) {
  const Stl_Triangle *t = triangle;
  if (!t || !t->real()) return false;
  double length[3];
  edge_lengths(t, length);
  const int m = longest_edge(length, edge);
  const double shortest = std::min({length[0], length[1], length[2], 1e10});
  // Triangles this small against heightMin are not reported, and the outputs and the edge stay as
  // they were.
  if (length[m] <= 1e-4 * heightMin) return false;
  edge = m;
  const vec3 a = at(origin()), b = at(end()), c = at(t->vertex[m]);
  const double h = qv::norm(qv::cross(b - a, c - a)) / length[m];
  // The height relative to that of an equilateral triangle on the same base: base 10 and height 1
  // give 1 / 8.66, about 0.115.
  const double r = h / (length[m] * 0.8660254037844386);
  if (height) *height = h;
  if (ratio) *ratio = r;
  if (minEdge) *minEdge = shortest;
  // From here on the edge has moved to the longest one and the outputs are filled, whichever
  // answer is given.
  return ratioMin > r || heightMin > h;
}

void Stl_Triedge::propagateEdgeProperties() const {
  const int n = fanCount(0);
  if (n < 1) return;
  const int capacity = n + 5;
  Stl_Triedge local[100];
  Stl_Triedge *fan = local;
  // Up to 94 members the capacity of n + 5 is at most 99 and fits the local array; larger fans go
  // to the heap.
  if (n > 94) {
    fan = static_cast<Stl_Triedge *>(quorvane_malloc(static_cast<int>(sizeof(Stl_Triedge)) * capacity));
    if (!fan) cln_raise(kClnNoMemory);
  }
  const int count = collectFan(fan, capacity, 0);
  int source = -1;
  for (int i = 0; i < count; ++i) {
    std::uint8_t &f = fan[i].triangle->edgeFlags[fan[i].edge];
    if (f & kEdgeInputRequired) {
      f |= kEdgeRequired;
      // When several members carry the input mark, the last one in the fan supplies the tag.
      source = i;
    }
  }
  const Stl_Triangle *t = triangle;
  const std::uint8_t own = t->edgeFlags[edge];
  for (int i = 1; i < count; ++i) {
    Stl_Triangle *u = fan[i].triangle;
    const int j = fan[i].edge;
    if (source >= 0) {
      u->edgeFlags[j] |= kEdgeInputRequired | kEdgeRequired;
      u->edgeTag[j] = fan[source].triangle->edgeTag[fan[source].edge];
      continue;
    }
    if (u->edgeFlags[j] & kEdgeInputRequired) continue;
    // A zero tag is not passed on, so an untagged edge cannot erase a tag held by another member.
    if (t->edgeTag[edge] != 0) u->edgeTag[j] = t->edgeTag[edge];
    u->edgeFlags[j] |= own & (kEdgeRidge | kEdgeInputRequired);
    // The whole-triangle mark is read from edge 0's byte, whichever edge is being propagated.
    if ((own & kEdgeRequired) || (t->edgeFlags[0] & kEdgeWholeRequired)) u->edgeFlags[j] |= kEdgeRequired;
  }
  if (fan != local) quorvane_free(fan);
}

void cln_tri_clear_fan_marks(Stl_Triangle *t) {
  if (!t) return;
  // Each round turns about one corner, entering a triangle by edge e and leaving by kPrev[e]. It
  // turns one way only, so on an open fan it ends at the first free edge it meets.
  for (int j = 0; j < 3; ++j) {
    Stl_Triangle *u = t;
    int e = j;
    for (int steps = 0; steps < 4000; ++steps) {
      u->flags &= ~kTriVisited;
      const std::uintptr_t link = u->neighbour[kPrev[e]];
      // A link below 4 has nothing above its two edge bits, so it names no neighbour.
      if (link < 4) break;
      u = cln_link_triangle(link);
      e = cln_link_edge(link);
      if (u == t || !u->vertex[1]) break;
    }
  }
}

// Answers -1 when the flip is worth making and 0 when it is not.
int Stl_Triedge::isSwapUseful() const {
  const Stl_Triangle *t = triangle;
  if (!t) return 0;
  const Stl_Triangle *q = cln_link_triangle(t->neighbour[edge]);
  if (!q || !q->real() || !t->real()) return 0;
  // Bit 0x80 in edge 0's byte lifts the bar on differing tags and marked edges, but not the demand
  // for exactly two triangles.
  if (!(t->edgeFlags[0] & 0x80)) {
    if (t->tag != q->tag || t->edgeTag[edge] != 0 || (t->edgeFlags[edge] & kTravelMarks)) return 0;
  }
  if (fanCount(0) != 2) return 0;
  const int j = cln_link_edge(t->neighbour[edge]);
  const vec3 y = at(t->vertex[edge]), z = at(q->vertex[j]), a = at(origin()), b = at(end());
  // Positive w means that a and b lie on opposite sides of the line y-z, and positive s that y and
  // z lie on opposite sides of the edge. Both together describe a convex quadrangle.
  const double w = -qv::dot(qv::cross(a - y, z - y), qv::cross(b - y, z - y));
  const double s = -qv::dot(qv::cross(y - a, b - a), qv::cross(z - a, b - a));
  if (w > 0 && s > 0) {
    const auto corner = [](vec3 apex, vec3 u, vec3 v) {
      return qv::dot(qv::normalized(u - apex), qv::normalized(v - apex));
    };
    const double opposite = std::max(corner(y, a, b), corner(z, a, b));
    const double across = std::max(corner(a, y, z), corner(b, y, z));
    // A larger cosine is a smaller angle. Two equilateral triangles give 0.5 against -0.5 and
    // stay. A square gives 0 against 0 and answers -1 both before and after its flip, so the
    // answer alone cannot end a repeated pass.
    return opposite - 0.2 > across ? 0 : -1;
  }
  if (w > 0) return -1;
  return w > s ? -1 : 0;
}

double Stl_Triedge::swapDeviation() const {
  const Stl_Triangle *t = triangle;
  // The 0 returned without a usable pair looks the same as a flip that leaves the surface where it
  // is.
  if (!t || !t->real()) return 0;
  const Stl_Triangle *q = cln_link_triangle(t->neighbour[edge]);
  if (!q || !q->real()) return 0;
  const Stl_Point *corners[4] = {t->vertex[edge], q->vertex[cln_link_edge(t->neighbour[edge])], origin(), end()};
  const vec3 y = at(corners[0]), z = at(corners[1]), a = at(corners[2]), b = at(corners[3]);
  // Measured against the triangles round the four corners, the pair itself
  // among them: a fold's swap lays the pair back onto its neighbours.
  const auto off = [&](vec3 p) {
    double best = 1e300;
    for (const Stl_Point *c : corners) {
      // At most 256 ball nodes are read per corner, which bounds the cost at crowded points.
      int budget = 256;
      for (const Stl_BallNode *n = c->ball; n && budget-- > 0; n = n->next) {
        const Stl_Triangle *u = n->triangle;
        if (!u || !u->real()) continue;
        best = std::min(best, qv::point_triangle_dist2(p, at(u->vertex[0]), at(u->vertex[1]), at(u->vertex[2])));
      }
    }
    best = std::min({best, qv::point_triangle_dist2(p, a, b, y), qv::point_triangle_dist2(p, a, b, z)});
    return std::sqrt(best);
  };
  // Both pairs span the same four corners: the swapped pair is farthest from
  // the present one along its new diagonal and inside its two triangles.
  double worst = std::max(off((y + z + a) / 3), off((y + z + b) / 3));
  // Seven points at eighths of the diagonal, its ends left out because they are existing corners,
  // join the two centroids.
  for (int i = 1; i < 8; ++i) worst = std::max(worst, off(y + (z - y) * (i / 8.0)));
  return worst;
}

namespace {

// The edge's record, when its word holds one (not 0, 1 or a bare code).
Stl_EdgeRef record_of(const Stl_Triangle *t, int e) {
  if (!t || t->edgeWord[e] < 24) return {};
  return Stl_EdgeRef::fromWord(t->edgeWord[e]);
}

// The neighbour's edge gets this edge's tag and gains its travelling marks.
void push_attributes(const Stl_Triangle *t, int e) {
  const std::uintptr_t link = t->neighbour[e];
  Stl_Triangle *u = cln_link_triangle(link);
  if (!u) return;
  const int j = cln_link_edge(link);
  u->edgeTag[j] = t->edgeTag[e];
  u->edgeFlags[j] |= t->edgeFlags[e] & kTravelMarks;
}

// The edge takes back its neighbour's tag and marks; on T's side the input
// mark is only ever set.
void pull_attributes(Stl_Triangle *t, int e, bool keepInputMark) {
  const std::uintptr_t link = t->neighbour[e];
  const Stl_Triangle *u = cln_link_triangle(link);
  if (!u) return;
  const int j = cln_link_edge(link);
  t->edgeTag[e] = u->edgeTag[j];
  const std::uint8_t theirs = u->edgeFlags[j];
  std::uint8_t &mine = t->edgeFlags[e];
  mine = static_cast<std::uint8_t>((mine & ~(kEdgeRidge | kEdgeRequired)) | (theirs & (kEdgeRidge | kEdgeRequired)));
  if (keepInputMark) mine |= theirs & kEdgeInputRequired;
  else mine = static_cast<std::uint8_t>((mine & ~kEdgeInputRequired) | (theirs & kEdgeInputRequired));
}

}  // namespace

void Stl_Triedge::swapEdge(Stl_Maillage *mesh) {
  Stl_Triangle *t = triangle;
  const int k = edge;
  if (t && t->real()) cln_tri_clear_edge_marks(t);
  Stl_Triangle *q = t ? cln_link_triangle(t->neighbour[k]) : nullptr;
  if (q && q->real()) cln_tri_clear_edge_marks(q);
  if (!t || !q || !q->real() || !t->real()) return;
  const int j = cln_link_edge(t->neighbour[k]);
  Stl_Point *y = t->vertex[k], *z = q->vertex[j];
  // With equal opposite vertices the new diagonal would have no length.
  if (y == z) return;

  // Both outer neighbours are fetched before any link changes, since these two edges change owner:
  // q's goes to t and t's goes to q.
  const Stl_Triedge qn = Stl_Triedge::fromLink(q->neighbour[kNext[j]]);
  const Stl_Triedge tn = Stl_Triedge::fromLink(t->neighbour[kNext[k]]);
  // The outer neighbours hold the tags and marks while the triangles are rebuilt, and the pulls at
  // the end fetch them back into the new slots.
  for (int e : {kNext[k], kPrev[k]}) push_attributes(t, e);
  for (int e : {kNext[j], kPrev[j]}) push_attributes(q, e);

  const Stl_EdgeRef shared = record_of(t, k), qnRecord = record_of(qn.triangle, qn.edge),
                    tnRecord = record_of(tn.triangle, tn.edge);
  shared.detach(), qnRecord.detach(), tnRecord.detach();

  // Has to run while the old vertices are still in place, since it removes the triangles from
  // those vertices; the linking below enters them at the new ones.
  if (mesh) mesh->detachTriangleFromVertices(t), mesh->detachTriangleFromVertices(q);
  // With t = (y, a, b) and q = (z, b, a), counted from k and j, these two writes give (y, a, z)
  // and (z, b, y).
  t->vertex[kPrev[k]] = z;
  q->vertex[kPrev[j]] = y;
  if (mesh) mesh->linkTriangleVertices(t), mesh->linkTriangleVertices(q);
  t->flags = q->flags;

  const Stl_Triedge tk(t, k), qj(q, j);
  t->neighbour[k] = q->neighbour[j] = 0;
  tk.linkWith(qn), qn.linkWith(tk);
  qj.linkWith(tn), tn.linkWith(qj);
  if (tn.triangle) {
    // tn's own record has priority; the record of the vanished shared edge moves there only when
    // tn had none.
    const Stl_EdgeRef moved = tnRecord.record ? tnRecord : shared;
    if (moved.record) moved.attach(tn.triangle, tn.edge);
  }
  if (qn.triangle && qnRecord.record) qnRecord.attach(qn.triangle, qn.edge);

  const Stl_Triedge diagonalT(t, kNext[k]), diagonalQ(q, kNext[j]);
  diagonalT.linkWith(diagonalQ), diagonalQ.linkWith(diagonalT);
  cln_tri_update_normal(Stl_Triedge(q, 0));
  cln_tri_update_normal(Stl_Triedge(t, 0));
  // These slots belonged to outer edges before the flip, so their old tags and marks must not stay
  // on the diagonal.
  for (const Stl_Triedge &d : {diagonalT, diagonalQ}) {
    d.triangle->edgeFlags[d.edge] &= static_cast<std::uint8_t>(~kTravelMarks);
    d.triangle->edgeTag[d.edge] = 0;
  }
  pull_attributes(t, kPrev[k], true);
  pull_attributes(t, k, true);
  pull_attributes(q, kPrev[j], false);
  pull_attributes(q, j, false);
  // The object now names the new diagonal, seen from t.
  edge = kNext[k];
}
