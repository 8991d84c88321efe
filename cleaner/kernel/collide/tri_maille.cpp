// The patch of a cut triangle: points, fronts, contour, segments, repairs.

#include "cleaner/kernel/collide/tri_maille.h"

#include <cmath>
#include <cstring>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/collide/tracer_helpers.h"
#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"

namespace {

using namespace cln_tracer;

// Limits for the guarded walks over a triangle's cut records below. The guard ends a walk whose
// list does not terminate, so each of these loops must call guard.step before using the next
// record.
constexpr int kGuardSteps = 10000, kGuardPeriod = 100;

// The patch number lives in the point's scratch word, read back as signed so that -1 can mean no
// number. The word may hold a number from another patch, so getNumero believes it only after
// checking points[n] == p.
int patch_number(const Stl_Point *p) { return static_cast<std::int32_t>(p->work[0]); }
void set_patch_number(Stl_Point *p, int k) { p->work[0] = static_cast<std::uint32_t>(k); }

// Zero-filled array of n elements. At least one element is requested, so a null result means lack
// of memory and not an empty request; that case raises and does not return.
template <typename T>
T *take(std::size_t n) {
  auto *p = static_cast<T *>(quorvane_calloc(n ? n : 1, sizeof(T)));
  if (!p) cln_raise(kClnNoMemory);
  return p;
}

// Rounds to the precision of mesh points, so that computed coordinates compare on equal terms with
// stored ones.
float single(double x) { return static_cast<float>(x); }

// Twice the signed area of o, a, b: positive when b lies left of the line from o to a. With o =
// (0,0), a = (2,0), b = (1,3) it gives 6; dividing by the length of oa, 2, gives the distance 3 of
// b from that line.
double cross2(const double *o, const double *a, const double *b) {
  return qv::cross(qv::point2::of(a) - qv::point2::of(o), qv::point2::of(b) - qv::point2::of(o));
}

// Distance of x from the segment [p, q]; 1e20 for a segment shorter than 1e-10.
double point_segment_distance(qv::vec3 x, qv::vec3 p, qv::vec3 q) {
  const qv::vec3 d = q - p;
  const double l2 = qv::dot(d, d);
  if (l2 < 1e-20) return 1e20;
  // The foot of the perpendicular as a fraction of the segment: below 0 the nearest place is p,
  // above 1 it is q, and in between the perpendicular distance counts.
  const double t = qv::dot(x - p, d) / l2;
  if (t < 0) return qv::norm(x - p);
  if (t > 1) return qv::norm(x - q);
  return qv::norm(qv::cross(x - p, d)) / std::sqrt(l2);
}

}  // namespace

// Allocates all working arrays once, at their maximum sizes, for reuse by successive patches. A
// constructor that throws does not get its own destructor run, so the local guard calls it when
// take raises halfway, which frees the arrays already obtained.
Stl_TriMaille_ST::Stl_TriMaille_ST(Stl_Maillage *m) : mesh(m) {
  struct partial {
    Stl_TriMaille_ST *w;
    bool done = false;
    ~partial() {
      if (!done) w->~Stl_TriMaille_ST();
    }
  } guard{this};
  halfTol = 0.5 * (m ? m->tolerance : 0);
  points = take<Stl_Point *>(kMaxPoints);
  // Two doubles beyond the point room: getNumero projects its candidate into the slot after the
  // last point and zeroes the slot after that. With np = kMaxPoints - 1 this reaches index 2 *
  // kMaxPoints + 1, the last one here.
  coords2d = take<double>(2 * kMaxPoints + 2);
  coords3d = take<double>(3 * kMaxPoints);
  edges = take<std::int64_t>(kMaxEdgeEntries);
  edgesSaved = take<std::int64_t>(kMaxEdgeEntries);
  pairBits = take<std::uint8_t>(kPairBitBytes);
  out2d = take<double>(2 * kMaxPoints);
  out3d = take<double>(3 * kMaxPoints);
  // The entry writes up to 4 words per element slot, and more in the extra array.
  outTriangles = take<std::int64_t>(4 * kMaxOutTriangles);
  outAux = take<std::int64_t>(9 * kMaxOutTriangles);
  for (int e = 0; e < 3; ++e) {
    frontPoint[e] = take<int>(kMaxPoints);
    frontDistance[e] = take<double>(kMaxPoints);
  }
  // From here the object is complete and the guard must leave the arrays alone.
  guard.done = true;
}

Stl_TriMaille_ST::~Stl_TriMaille_ST() {
  for (void *p : {static_cast<void *>(points), static_cast<void *>(coords2d), static_cast<void *>(coords3d),
                  static_cast<void *>(edges), static_cast<void *>(edgesSaved), static_cast<void *>(pairBits),
                  static_cast<void *>(out2d), static_cast<void *>(out3d), static_cast<void *>(outTriangles),
                  static_cast<void *>(outAux)})
    quorvane_free(p);
  for (int e = 0; e < 3; ++e) quorvane_free(frontPoint[e]), quorvane_free(frontDistance[e]);
  // The pointers are cleared after the release so that none is left pointing at freed memory.
  points = nullptr, coords2d = coords3d = out2d = out3d = nullptr;
  edges = edgesSaved = outTriangles = outAux = nullptr;
  pairBits = nullptr;
  for (int e = 0; e < 3; ++e) frontPoint[e] = nullptr, frontDistance[e] = nullptr;
}

// Starts a patch on triangle s and forgets the previous one's points, fronts and edges. The arrays
// keep their old contents; the counters alone decide what is valid. setFrame needs the edge
// vectors and normal computed here.
void Stl_TriMaille_ST::initPatch(Stl_Triangle *s, int e, double tol) {
  seed = s, seedEdge = e;
  const qv::vec3 c0 = at(s->vertex[0]), c1 = at(s->vertex[1]), c2 = at(s->vertex[2]);
  (c1 - c0).store(edgeVec[0]), (c2 - c1).store(edgeVec[1]), (c0 - c2).store(edgeVec[2]);
  qv::vec3 n = qv::cross(c1 - c0, c2 - c1);
  const double l = qv::norm(n);
  // A triangle with practically no area keeps its tiny unscaled normal, which avoids a division by
  // zero.
  if (l > 1e-20) n = n / l;
  n.store(normal);
  newTriangles = 0;
  frontCount[0] = frontCount[1] = frontCount[2] = 0;
  tol3d = tol;
  // Index of the last used word in edges, two words per edge: -1 is empty, and k edges give 2k -
  // 1.
  lastEdgeIndex = -1;
  np = 0;
  nContour = 0;
}

// Lays the 2D frame in the seed's plane along its longest edge, the direction least affected by
// rounding; of equal edges the first wins. It replaces the seedEdge given to initPatch and must
// run before points are added, since project2D reads origin and axes.
void Stl_TriMaille_ST::setFrame() {
  int n = 0;
  double best = -1;
  for (int k = 0; k < 3; ++k) {
    const double l = qv::norm(of(edgeVec[k]));
    if (l > best) best = l, n = k;
  }
  seedEdge = n;
  at(seed->vertex[kNext[n]]).store(origin);
  // With all three edges of zero length there is no direction to take, so a fixed axis stands in.
  const qv::vec3 x = best > 0 ? of(edgeVec[n]) / best : qv::vec3{1, 0, 0};
  x.store(axisX);
  // Normal cross x makes the frame right-handed: the seed's corners run counterclockwise in 2D,
  // which the turning rule in sortContour relies on.
  qv::normalized(qv::cross(of(normal), x)).store(axisY);
}

// The 2D lookups go over the patch points themselves: a seed holds few.
void Stl_TriMaille_ST::build2DGrid() {}

// The offset along the normal is dropped, so two points one above the other land on the same 2D
// place. That is how getNumero can find a point close in 2D after the 3D search failed.
void Stl_TriMaille_ST::project2D(const Stl_Point *p, double *out) const {
  const qv::vec3 d = at(p) - of(origin);
  out[0] = single(qv::dot(d, of(axisX)));
  out[1] = single(qv::dot(d, of(axisY)));
}

// Nearest patch point by the sum of the coordinate differences, which is at least the straight
// distance. Offsets of 0.3 on each axis count as 0.9, though the distance is about 0.52. Returns
// -1 for an empty patch or when the best sum exceeds tol3d; the lowest number wins a tie.
int Stl_TriMaille_ST::findPatchPoint3d(const double *x) const {
  int best = -1;
  double bestSum = 1e300;
  for (int k = 0; k < np; ++k) {
    const double *c = coords3d + 3 * k;
    const double sum = std::fabs(c[0] - x[0]) + std::fabs(c[1] - x[1]) + std::fabs(c[2] - x[2]);
    if (sum < bestSum) bestSum = sum, best = k;
  }
  return best >= 0 && bestSum <= tol3d ? best : -1;
}

// The same search in the frame's plane, with halfTol as the limit. It looks at numbers below np,
// so the candidate projected into slot np cannot match itself.
int Stl_TriMaille_ST::findPatchPoint2d(const double *uv) const {
  int best = -1;
  double bestSum = 1e300;
  for (int k = 0; k < np; ++k) {
    const double sum = std::fabs(coords2d[2 * k] - uv[0]) + std::fabs(coords2d[2 * k + 1] - uv[1]);
    if (sum < bestSum) bestSum = sum, best = k;
  }
  return best >= 0 && bestSum <= halfTol ? best : -1;
}

// Number of p in the patch, or -1. The stored number is tried first, then the 3D search, then the
// 2D one. There are two side effects: a point found by distance is moved onto the patch point it
// matched, and a point not found leaves its projection in slot np, ready for addPointMaille.
int Stl_TriMaille_ST::getNumero(Stl_Point *p) {
  const int n = patch_number(p);
  // The range test comes first because the stored number may be -1 or belong to a larger patch.
  if (n >= 0 && n < np && points[n] == p) return n;
  const double x[3] = {p->x, p->y, p->z};
  int k = findPatchPoint3d(x);
  if (k < 0) {
    double *slot = coords2d + 2 * np;
    project2D(p, slot);
    slot[2] = slot[3] = 0;
    k = findPatchPoint2d(slot);
    if (k >= 0) mesh->warningAt("near", " trop proche en 2d Stl_TriMaille_ST::getNumero", seed);
  }
  if (k < 0) return -1;
  const Stl_Point *q = points[k];
  // Moves the mesh point itself, so every triangle using p changes shape with it. Both points then
  // share one place and one patch number.
  p->x = q->x, p->y = q->y, p->z = q->z;
  return k;
}

// Returns the number of p, adding it when the patch has no point there. A full patch gives -1 even
// for a point already present, so callers must test the result.
int Stl_TriMaille_ST::addPointMaille(Stl_Point *p) {
  if (np >= maxPoints) {
    mesh->warningAt("2over", "addPointMaille", seed);
    return -1;
  }
  // Must come before the append: besides finding duplicates, this call fills the 2D coordinates of
  // the slot about to be taken.
  if (const int k = getNumero(p); k != -1) return k;
  const int k = np;
  points[k] = p;
  coords3d[3 * k] = p->x, coords3d[3 * k + 1] = p->y, coords3d[3 * k + 2] = p->z;
  set_patch_number(p, k);  // coords2d[k] was left by getNumero
  np = k + 1;
  return k;
}

// Reports the case and changes nothing; fixContourTgt carries on after it.
int Stl_TriMaille_ST::pointsTooClose() {
  mesh->warningAt("3tavrelR", "Points are too close", seed);
  return 0;
}

// Tells whether the edge between a and b was stored. The smaller number picks the row, so both
// directions share a bit: (5, 2) and (2, 5) both read bit 2 * kMaxPoints + 5, found in byte bit /
// 8 at position bit % 8.
bool Stl_TriMaille_ST::pairBit(int a, int b) const {
  const std::int64_t lo = a < b ? a : b, hi = a < b ? b : a;
  const std::int64_t bit = lo * kMaxPoints + hi;
  return pairBits[bit >> 3] & (1u << (bit & 7));
}

void Stl_TriMaille_ST::setPairBit(int a, int b) {
  const std::int64_t lo = a < b ? a : b, hi = a < b ? b : a;
  const std::int64_t bit = lo * kMaxPoints + hi;
  pairBits[bit >> 3] = static_cast<std::uint8_t>(pairBits[bit >> 3] | (1u << (bit & 7)));
}

// Appends an edge unless its ends are equal, out of range or already joined in either direction.
// Numbers are stored from 1, so the edge between points 0 and 3 becomes the words 1 and 4, and
// readers subtract 1. The room in edges is not tested here; callers do that first.
bool Stl_TriMaille_ST::storeEdge(int a, int b) {
  if (a == b || a < 0 || b < 0 || a >= np || b >= np || pairBit(a, b)) return false;
  setPairBit(a, b);
  edges[++lastEdgeIndex] = a + 1;
  edges[++lastEdgeIndex] = b + 1;
  return true;
}

// Inserts patch number k into front e, kept in order of distance from the corner where the front
// starts. With distances 0, 2, 5 a new 3 shifts the 5 up and takes its place. Equal distances keep
// their order of arrival, so the corner at distance 0 stays first.
void Stl_TriMaille_ST::insertFrontPoint(int e, int k, const Stl_Point *p) {
  const double d = p ? qv::norm(at(p) - at(seed->vertex[kNext[e]])) : -1;
  int &n = frontCount[e];
  if (n >= maxPoints) return;
  int i = n;
  while (i > 0 && frontDistance[e][i - 1] > d) {
    frontPoint[e][i] = frontPoint[e][i - 1], frontDistance[e][i] = frontDistance[e][i - 1];
    --i;
  }
  frontPoint[e][i] = k, frontDistance[e][i] = d;
  ++n;
}

// Numbers the patch's points in a fixed order: corners, then cut points on the edges, then
// interior points. Contour points therefore have the numbers below nContour and interior ones
// follow. It needs initPatch and setFrame done and leaves the three fronts ready for storeFron.
void Stl_TriMaille_ST::collectPoints() {
  Stl_Triangle *s = seed;
  {
    Stl_LoopGuard guard(kGuardSteps, kGuardPeriod);
    for (Stl_PntIntersection *r = cln_cut_points(s); r && guard.step(r); r = r->next)
      if (r->point) set_patch_number(r->point, -1);
  }
  // Front e begins at corner kNext[e] with distance 0. Its far corner is not listed in it, because
  // that corner begins the next front.
  for (int e = 0; e < 3; ++e) {
    Stl_Point *c = s->vertex[kNext[e]];
    set_patch_number(c, -1);
    const int k = addPointMaille(c);
    frontCount[e] = 0;
    frontPoint[e][0] = k, frontDistance[e][0] = 0;
    frontCount[e] = 1;
  }
  {
    Stl_LoopGuard guard(kGuardSteps, kGuardPeriod);
    for (Stl_PntIntersection *r = cln_cut_points(s); r && guard.step(r); r = r->next) {
      // A cut at a corner is redirected to the seed's own corner point, which is already in the
      // patch. This rewrites the record, so storeRequiredEdges later sees the corner too.
      if (is_vertex_code(r->code)) {
        r->point = s->vertex[kNext[r->code - 3]];
        continue;
      }
      if (!is_edge_code(r->code) || !r->point) continue;
      const int e = r->code;
      // An edge with one of these bits set is not split: its cut point stays off the front and bit
      // 0x20 records the refusal on that edge.
      if (s->edgeFlags[e] & 0x12) {
        mesh->warningAt("|5341|required", " Required edge, triangle", s);
        s->edgeFlags[e] = static_cast<std::uint8_t>(s->edgeFlags[e] | 0x20);
        continue;
      }
      const int k = addPointMaille(r->point);
      if (k < 0) continue;
      // A cut point may have been merged with the corner at the far end of the edge, which heads
      // the next front, or with a point already listed here. Neither is entered a second time.
      bool there = frontPoint[kNext[e]][0] == k;
      for (int i = 0; i < frontCount[e] && !there; ++i) there = frontPoint[e][i] == k;
      if (!there) insertFrontPoint(e, k, r->point);
    }
  }
  // Taken before the interior points are added, so it counts contour points alone.
  nContour = np;
  Stl_LoopGuard guard(kGuardSteps, kGuardPeriod);
  for (Stl_PntIntersection *r = cln_cut_points(s); r && guard.step(r); r = r->next)
    if (r->code == -1 && r->point && getNumero(r->point) == -1) addPointMaille(r->point);
}

// Stores the three fronts as one closed loop. Starting from the last node of front 2 closes it:
// fronts {0, 3}, {1}, {2} give the edges 2-0, 0-3, 3-1 and 1-2. Each front must hold at least its
// corner, as collectPoints ensures.
void Stl_TriMaille_ST::storeFron() {
  int previous = frontPoint[2][frontCount[2] - 1];
  for (int e = 0; e < 3; ++e)
    for (int i = 0; i < frontCount[e]; ++i) {
      if (lastEdgeIndex + 2 >= maxEdgeEntries) {
        mesh->warningAt("3remesh", "storeFron", seed);
        return;
      }
      const int node = frontPoint[e][i];
      // Storing stops some words before the end of the room. The else branch also skips a node
      // with a negative number, which could not be added, and a node equal to its predecessor.
      if (lastEdgeIndex + 10 >= maxEdgeEntries) mesh->warningAt("3remesh", "storeFron", seed);
      else if (previous != node && (previous < node ? previous : node) >= 0) storeEdge(previous, node);
      previous = node;
    }
}

// Stores the pieces of intersection lines that cross the seed's inside as edges the patch must
// contain. Two neighbouring records belong to one piece when the later one in the list has the
// number just below: 12, 11, 8 gives the piece 12-11 and a break before 8. The step of two between
// traced runs in Stl_Bool::Intersection keeps their points from pairing up.
void Stl_TriMaille_ST::storeRequiredEdges() {
  Stl_Triangle *s = seed;
  const Stl_PntIntersection *previous = nullptr;
  Stl_LoopGuard guard(kGuardSteps, kGuardPeriod);
  for (const Stl_PntIntersection *r = cln_cut_points(s); r && guard.step(r); previous = r, r = r->next) {
    if (!previous || r->number != previous->number - 1) continue;
    const int d = previous->code, g = r->code;
    // A piece crosses the inside if an end is interior (-1), if its ends lie on two different
    // edges, or if it joins an edge to the opposite corner. Any other pair runs along an edge of
    // the seed, which the fronts already cover.
    const bool crosses = d == -1 || g == -1 || (is_edge_code(d) && is_edge_code(g) && d != g) ||
                         (is_edge_code(d) && is_vertex_code(g) && d == kNext[g - 3]) ||
                         (is_vertex_code(d) && is_edge_code(g) && g == kNext[d - 3]);
    if (!crosses) continue;
    if (lastEdgeIndex + 2 >= maxEdgeEntries) {
      mesh->warningAt("3remesh", "storeFron", s);
      return;
    }
    // A piece ending on an edge with this bit is left out, and the refusal is noted in the flags
    // of edge 0, whichever edge caused it.
    if ((is_edge_code(d) && (s->edgeFlags[d] & 0x10)) || (is_edge_code(g) && (s->edgeFlags[g] & 0x10))) {
      mesh->warningAt("|5341|required", "Required edge, triangle", s);
      s->edgeFlags[0] = static_cast<std::uint8_t>(s->edgeFlags[0] | 0x40);
      continue;
    }
    // A point that was refused earlier has no number; storeEdge rejects the -1, so the piece is
    // dropped.
    const int a = previous->point ? getNumero(previous->point) : -1, b = r->point ? getNumero(r->point) : -1;
    if (lastEdgeIndex + 10 >= maxEdgeEntries) mesh->warningAt("3remesh", "storeFron", s);
    else storeEdge(a, b);
  }
}

// Splits edges at patch points lying on them and removes duplicate edges; returns the number of
// changes. With halfTol 0.05 a point counts as on the edge within 0.005: for an edge from (0,0) to
// (1,0), the point (0.4, 0.003) turns it into two edges meeting there.
int Stl_TriMaille_ST::fixContourTgt() {
  const double tol = halfTol, near = 0.1 * tol;
  int changes = 0;
  const int startEdges = edgeCount();
  // The count is read afresh each turn, so pieces appended by a split are examined as well. The
  // limit of four times the starting edges bounds the growth.
  for (int i = 0; i < edgeCount(); ++i) {
    if (2 * edgeCount() + 2 >= maxEdgeEntries || np + 1 >= maxPoints || edgeCount() > 4 * startEdges) {
      mesh->warningAt("2remesh", "fixContourTgt", seed);
      break;
    }
    const int b = static_cast<int>(edges[2 * i]) - 1, c = static_cast<int>(edges[2 * i + 1]) - 1;
    const double *pb = coords2d + 2 * b, *pc = coords2d + 2 * c;
    const double dx = pc[0] - pb[0], dy = pc[1] - pb[1], l = std::hypot(dx, dy);
    if (l < 0.001 * tol) {
      pointsTooClose();
      continue;
    }
    for (int v = 0; v < np; ++v) {
      if (v == b || v == c) continue;
      const double *pv = coords2d + 2 * v;
      // t is the position along the edge and h the distance from its line, both as lengths.
      const double t = ((pv[0] - pb[0]) * dx + (pv[1] - pb[1]) * dy) / l;
      const double h = std::fabs((pv[1] - pb[1]) * dx - (pv[0] - pb[0]) * dy) / l;
      if (h >= near || t < -near) continue;
      // Within near of an end the point is reported but does not split the edge, which would leave
      // a tiny piece.
      if (t < near || (t > l - near && t <= l + near)) {
        pointsTooClose();
      } else if (t <= l - near) {
        edges[2 * i + 1] = v + 1;
        edges[++lastEdgeIndex] = v + 1;
        edges[++lastEdgeIndex] = c + 1;
        ++changes;
        --i;  // the shortened edge again
        break;
      }
    }
  }
  // Duplicate edges, either way round.
  int kept = 0;
  // Splitting can make two edges coincide. The first copy stays and the list is closed up in
  // place, preserving its order; each removal counts as a change.
  for (int i = 0; i < edgeCount(); ++i) {
    const std::int64_t a = edges[2 * i], b = edges[2 * i + 1];
    bool twice = false;
    for (int j = 0; j < kept && !twice; ++j) {
      const std::int64_t c = edges[2 * j], d = edges[2 * j + 1];
      twice = (a == c && b == d) || (a == d && b == c);
    }
    if (twice) {
      ++changes;
      continue;
    }
    edges[2 * kept] = a, edges[2 * kept + 1] = b;
    ++kept;
  }
  lastEdgeIndex = 2 * kept - 1;
  return changes;
}

// Mesh point at x, an existing one if the grid finds one near, otherwise a new one from the mesh's
// pool. Rounding comes first so that the search uses the very position that would be stored. A new
// point is entered in the grid, so later queries can find it.
Stl_Point *Stl_TriMaille_ST::pointAt(const double *x) {
  Stl_Maillage &m = *mesh;
  Stl_Point probe{};
  probe.x = single(x[0]), probe.y = single(x[1]), probe.z = single(x[2]);
  cln_point_copy query;
  cln_point_copy_init(&query, &probe);
  if (Stl_Point *p = m.grid.findNearest(query, 3)) return p;
  auto *p = cln_pool_new<Stl_Point>(&m.points);
  std::memset(p, 0, sizeof *p);
  p->numberWord = 7;
  p->x = probe.x, p->y = probe.y, p->z = probe.z;
  ++m.pointCount;
  const double position[3] = {p->x, p->y, p->z};
  m.grid.insertPoint(p, position);
  return p;
}

// Makes crossing edges meet in a common point and returns the number of changes. An edge is either
// split at an end of the other that nearly touches it, or both are cut at a new point. Edges
// sharing an end are skipped, since they already meet.
int Stl_TriMaille_ST::fixContourSct() {
  const double tol = halfTol;
  int changes = 0;
  const int startEdges = edgeCount();
  // Tells whether the given number of further edges, at two words each, and one more point still
  // fit. A crossing adds two edges, a split at an existing point one.
  const auto room = [&](int more) { return 2 * (edgeCount() + more) + 2 < maxEdgeEntries && np + 1 < maxPoints; };
  for (int i = 0; i < edgeCount(); ++i) {
    if (!room(0) || edgeCount() > 4 * startEdges) {
      mesh->warningAt("2remesh", "fixContourSct", seed);
      break;
    }
    const int e = static_cast<int>(edges[2 * i]) - 1, d = static_cast<int>(edges[2 * i + 1]) - 1;
    const double *pe = coords2d + 2 * e, *pd = coords2d + 2 * d;
    const double D[2] = {pd[0] - pe[0], pd[1] - pe[1]}, l2 = D[0] * D[0] + D[1] * D[1], l = std::sqrt(l2);
    for (int j = 0; j < edgeCount(); ++j) {
      const int w = static_cast<int>(edges[2 * j]) - 1, v = static_cast<int>(edges[2 * j + 1]) - 1;
      if (j == i || w == e || w == d || v == e || v == d) continue;
      if (!room(1)) {
        mesh->warningAt("2remesh", "fixContourTgt", seed);
        break;
      }
      const double *pw = coords2d + 2 * w, *pv = coords2d + 2 * v;
      // F and G are the distances of w and v from the line of edge i, times its length l and
      // signed by side. Opposite signs mean that w and v lie on different sides.
      const double F = cross2(pe, pd, pw), G = cross2(pe, pd, pv);
      if (std::fabs(F) < 0.5 * tol * l || std::fabs(G) < 0.5 * tol * l) {
        const int p = std::fabs(F) < std::fabs(G) ? w : v;
        const double *pp = coords2d + 2 * p;
        const double B = (pp[0] - pe[0]) * D[0] + (pp[1] - pe[1]) * D[1];
        // B is the projection of the near point on edge i, times l. The test keeps splits away
        // from both ends.
        if (tol < B && tol < l2 - B) {
          edges[2 * i + 1] = p + 1;
          edges[++lastEdgeIndex] = p + 1;
          edges[++lastEdgeIndex] = d + 1;
          ++changes;
          --i;
          break;
        }
      }
      if (F * G < 0 && room(2)) {
        // Share of the way from w to v where the line is met: F = 2 and G = -6 give 0.25, a
        // quarter of the way from w. The signs differ, so the divisor cannot be zero.
        const double f = F / (F - G);
        double *x = coords2d + 2 * np;
        x[0] = single(pw[0] + (pv[0] - pw[0]) * f), x[1] = single(pw[1] + (pv[1] - pw[1]) * f);
        const double s = (x[0] - pe[0]) * D[0] + (x[1] - pe[1]) * D[1];
        // The line of edge i was met beyond its ends. The coordinates written to slot np are
        // simply overwritten later, because np has not advanced.
        if (s < 0 || s > l2) continue;
        const double *qw = coords3d + 3 * w, *qv = coords3d + 3 * v;
        double *y = coords3d + 3 * np;
        for (int k = 0; k < 3; ++k) y[k] = single(qw[k] + (qv[k] - qw[k]) * f);
        Stl_Point *p = pointAt(y);
        const int k = np++;
        points[k] = p;
        set_patch_number(p, k);
        // Both edges now end at the new point k, and their remaining halves, k-d and k-v, are
        // appended.
        edges[2 * i + 1] = k + 1;
        edges[2 * j + 1] = k + 1;
        edges[++lastEdgeIndex] = k + 1, edges[++lastEdgeIndex] = d + 1;
        edges[++lastEdgeIndex] = k + 1, edges[++lastEdgeIndex] = v + 1;
        ++changes;
        // Edge i has become shorter and goes through all the others once more.
        --i;
        break;
      }
    }
  }
  lastEdgeIndex = 2 * edgeCount() - 1;
  return changes;
}

// Puts the outer contour first in edges, as a directed loop, followed by the remaining edges.
// Returns 0, leaving the edges as they were, when there are none, no room for the scratch or no
// start edge. It overwrites edgesSaved and outAux. Afterwards nContour counts contour edges
// instead of contour points.
int Stl_TriMaille_ST::sortContour() {
  const int n = edgeCount();
  if (n == 0) return 0;
  // Scratch in the saved edges' room: a flag per edge and the walked order.
  std::int64_t *flag = edgesSaved, *order = edgesSaved + n;
  if (2 * n > maxEdgeEntries) return 0;
  // Second copies of an edge are flagged as used, so they are neither walked nor copied to the
  // result.
  for (int i = 0; i < n; ++i) {
    flag[i] = 0;
    for (int j = 0; j < i && !flag[i]; ++j)
      flag[i] = !flag[j] && ((edges[2 * i] == edges[2 * j] && edges[2 * i + 1] == edges[2 * j + 1]) ||
                             (edges[2 * i] == edges[2 * j + 1] && edges[2 * i + 1] == edges[2 * j]));
  }
  const auto len = [&](int i) {
    const double *a = coords2d + 2 * (edges[2 * i] - 1), *b = coords2d + 2 * (edges[2 * i + 1] - 1);
    return std::hypot(b[0] - a[0], b[1] - a[1]);
  };
  int start = -1;
  // The walk starts on the longest of the leading entries, where storeFron put the contour before
  // any inner edges were added.
  for (int i = 0; i < n && i < nContour; ++i)
    if (!flag[i] && (start < 0 || len(i) > len(start))) start = i;
  if (start < 0) return 0;
  flag[start] = 1;
  int walked = 0;
  order[walked++] = start;
  const std::int64_t first = edges[2 * start];
  // Each walked edge stored with its direction: +1 as stored, -1 reversed.
  const auto from = [&](std::int64_t o) { return o >= 0 ? edges[2 * o] : edges[2 * (-o - 1) + 1]; };
  // A reversed edge i is written -i - 1 rather than -i, so that edge 0 can be reversed too: -1 is
  // edge 0 backwards, -3 is edge 2 backwards.
  const auto to = [&](std::int64_t o) { return o >= 0 ? edges[2 * o + 1] : edges[2 * (-o - 1)]; };
  for (int steps = 0; steps < n && walked > 0; ++steps) {
    const std::int64_t cur = order[walked - 1];
    const std::int64_t a = from(cur), b = to(cur);
    if (b == first) break;
    const double *A = coords2d + 2 * (a - 1), *B = coords2d + 2 * (b - 1);
    const double ab[2] = {B[0] - A[0], B[1] - A[1]};
    double best = -M_PI;
    std::int64_t next = 0;
    bool found = false;
    for (int i = 0; i < n; ++i) {
      if (flag[i]) continue;
      std::int64_t o;
      if (edges[2 * i] == b) o = i;
      else if (edges[2 * i + 1] == b) o = -i - 1;
      else continue;
      const double *C = coords2d + 2 * (to(o) - 1);
      const double bc[2] = {C[0] - B[0], C[1] - B[1]};
      // Turning angle at B, positive to the right: coming along (1,0), a continuation (0,-1) gives
      // +90 degrees and (0,1) gives -90. The largest wins. The inside lies left of a
      // counterclockwise contour, so the rightmost turn stays on the outline and passes inner
      // edges by.
      const double angle = std::atan2(-(ab[0] * bc[1] - ab[1] * bc[0]), ab[0] * bc[0] + ab[1] * bc[1]);
      if (!found || angle > best) best = angle, next = o, found = true;
    }
    if (!found) {
      // A dead end: drop the edge it was reached by and back up.
      if (walked == 1) break;
      // The dropped edge keeps its flag, so it is not tried again and does not reappear among the
      // other edges.
      --walked;
      continue;
    }
    flag[next >= 0 ? next : -next - 1] = 1;
    order[walked++] = next;
  }
  // The walked contour, then the other edges in their old order.
  std::int64_t *rebuilt = outAux;  // room for 3 x 20000 words
  int written = 0;
  for (int i = 0; i < walked; ++i) rebuilt[2 * written] = from(order[i]), rebuilt[2 * written + 1] = to(order[i]), ++written;
  const int contour = written;
  for (int i = 0; i < n; ++i) {
    if (flag[i]) continue;
    rebuilt[2 * written] = edges[2 * i], rebuilt[2 * written + 1] = edges[2 * i + 1];
    ++written;
  }
  // Copied back at the end because from and to read edges while the new order is being built.
  // Duplicates and dead ends are gone, so there may be fewer edges than before.
  std::memcpy(edges, rebuilt, sizeof(std::int64_t) * 2 * static_cast<std::size_t>(written));
  nContour = contour;
  lastEdgeIndex = 2 * written - 1;
  return 1;
}

// Sets edgeWord on the edges of t that lie on an intersection line through the seed, using the
// same pairing of consecutive records as storeRequiredEdges.
void Stl_TriMaille_ST::markIntersectionEdges(Stl_Triangle *t) {
  const double tol = 0.1 * tol3d;
  const Stl_PntIntersection *previous = nullptr;
  Stl_LoopGuard guard(kGuardSteps, kGuardPeriod);
  for (const Stl_PntIntersection *r = cln_cut_points(seed); r && guard.step(r); previous = r, r = r->next) {
    if (!previous || r->number != previous->number - 1 || !r->point || !previous->point || r->point == previous->point)
      continue;
    const qv::vec3 p = at(previous->point), q = at(r->point);
    const bool onEdge = is_edge_code(r->code) || is_edge_code(previous->code);
    for (int k = 0; k < 3; ++k) {
      const Stl_Point *a = t->vertex[kNext[k]], *b = t->vertex[kPrev[k]];
      // The distance test catches an edge that is a mere part of a piece, as after a split, where
      // the ends no longer match the records' points.
      const bool near = onEdge && point_segment_distance(at(a), p, q) < tol && point_segment_distance(at(b), p, q) < tol;
      const bool same = (a == previous->point && b == r->point) || (b == previous->point && a == r->point);
      if (near || same) t->edgeWord[k] = 1;
    }
  }
}

// Files a patch with c contour points and n points in all under one of the ten rows of
// printStatistics. Five on the contour and six in all go to row 4; four on the contour and five in
// all to row 5. Four points not all on the contour are left uncounted.
void Stl_TriMaille_ST::countPatch(int c, int n) {
  int k;
  if (c < 3 || (n == 3 && c != 3)) k = 0;
  else if (n == 3) k = 1;
  else if (n == 4) {
    if (c != 4) return;
    k = 2;
  } else if (n == 5 && c == 5) k = 3;
  else if (n == 6 && c == 5) k = 4;
  else if (n < 20) k = 5;
  else if (n < 100) k = 6;
  else if (n < 1000) k = 7;
  else if (n < 5000) k = 8;
  else k = 9;
  ++counts[k];
}

// Prints the counters at verbose levels above 3. The order of the rows must match the indices
// chosen in countPatch.
void Stl_TriMaille_ST::printStatistics() const {
  if (!mesh || !mesh->report || mesh->report->verboseLevel <= 3) return;
  static const char *const rows[10] = {
      "  erreur n<3                       ", "  3 points                         ",
      "  4 points (1point sur un cote)    ", "  5 points (2 points sur les côtés)",
      "  6 points (dont 1 point intérieur)", "         nb points  < 20           ",
      "  20  <= nb points  < 100          ", "  100 <= nb points  < 1000         ",
      " 1000 <= nb points  < 5000         ", " 5000 <= nb points                 "};
  for (int k = 0; k < 10; ++k) mesh->printInfo(rows[k], &counts[k]);
}

// The counters run on over successive patches, since initPatch leaves them alone; this starts a
// new tally.
void Stl_TriMaille_ST::clearStatistics() {
  for (int &c : counts) c = 0;
}
