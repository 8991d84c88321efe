// Holes: the contour measures in a fitted plane frame, the filling through
// the patch mesher, corner closing, pinch splitting, zips and the
// level-by-level filling.

#include "cleaner/kernel/clean/hole.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/hole_lock.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_patch.h"
#include "common/numerics/vec.h"
#include "common/predicates/robust_predicates.h"
#include "quorvane/alloc.h"

using qv::vec3;

// Stl_Hole::fill calls the mesher through this pointer, inside its locked section. Another
// function of the same type put here takes over every later patch filling, and fill still checks
// the point count, element count and corner numbers it returns.
cln_patch_mesher_fn cln_patch_mesher = DozaDidud_OnePatch;

namespace {

// A bit of the triangle's flags, below the domain number that starts at bit 7. fill sets it along
// the contour it walks, and fillHoles clears it on the listed triangles first and later passes
// over those that carry it, so one contour is not started twice.
constexpr int kHoleMark = 0x20;
// A contour lying in its plane within this share of its extent fills flat at any size.
constexpr double kFlatContour = 0.01;
// Room of the patch result: points, elements and work entries.
constexpr tavrel::word kResultPoints = 20000, kResultElements = 40000;
// Longest contour that a filling cutting the surface is refilled for, by ears.
constexpr std::size_t kRefillEdges = 64;

vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

// The direction is left out on purpose: a walker going backwards and one going forwards on the
// same side of the same triangle compare equal. The contour loops use this to notice that they are
// back at their first edge.
bool same_edge(const Stl_DirEdge &a, const Stl_DirEdge &b) { return a.triangle == b.triangle && a.edge == b.edge; }

// A move along the contour; false when it failed or spent its budget.
// A triangle of a filling before it is made: its corners by key (a mesh
// point, or a point still to be made) with their positions.
struct fill_triangle {
  // Compared by address only; cut never looks behind it. Entry k belongs to position p[k], so the
  // two arrays must be filled in the same order.
  const void *key[3];
  double p[3][3];
};

fill_triangle fill_triangle_of(const Stl_Triangle *t) {
  fill_triangle f;
  for (int k = 0; k < 3; ++k) {
    f.key[k] = t->vertex[k];
    cln_point_position(t->vertex[k], f.p[k]);
  }
  return f;
}

// Builds the record for a triangle that does not exist in the mesh yet, such as an ear still under
// test. The corner order given is the turn the triangle would have.
fill_triangle fill_triangle_of(const Stl_Point *a, const Stl_Point *b, const Stl_Point *c) {
  fill_triangle f;
  const Stl_Point *v[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    f.key[k] = v[k];
    cln_point_position(v[k], f.p[k]);
  }
  return f;
}

bool degenerate(const fill_triangle &f) { return qv::collinear3d(f.p[0], f.p[1], f.p[2]); }

// Whether two triangles meet beyond their common corners: one folded onto
// the other across a common side, or, decided exactly with one of them
// drawn in by a millionth about its centre at its other corners, still
// meeting: a side lying in the other's face cuts it, while a corner
// resting on the other's side (a needle's middle on the contour) touches
// it. A degenerate one is left to the steps that remove them.
bool cut(const fill_triangle &a, const fill_triangle &b, double tolerance) {
  // Boxes that merely touch are passed on to the finer tests, since both comparisons are strict.
  // Extents of 0 to 1 and 1 to 2 on one axis do not reject the pair, while 0 to 1 and 1.1 to 2 do.
  for (int i = 0; i < 3; ++i) {
    double lo = std::min({a.p[0][i], a.p[1][i], a.p[2][i]}), hi = std::max({a.p[0][i], a.p[1][i], a.p[2][i]});
    if (std::max({b.p[0][i], b.p[1][i], b.p[2][i]}) < lo || std::min({b.p[0][i], b.p[1][i], b.p[2][i]}) > hi)
      return false;
  }
  if (degenerate(a) || degenerate(b)) return false;
  int na[3], nb[3];
  const void *keys[6];
  int count = 0;
  const auto number = [&](const void *key) {
    for (int j = 0; j < count; ++j)
      if (keys[j] == key) return j;
    keys[count] = key;
    return count++;
  };
  // Corners get small numbers by key, so that common ones carry the same number in both triangles.
  // With keys P, Q, R and Q, P, S this gives na = 0, 1, 2 and nb = 1, 0, 3; two corners are then
  // common and ka = kb = 2 point at R and S.
  for (int k = 0; k < 3; ++k) na[k] = number(a.key[k]);
  for (int k = 0; k < 3; ++k) nb[k] = number(b.key[k]);
  // ka and kb end as the last corner of each triangle that the other lacks. They are used only
  // when two corners are common, where exactly one such corner is left on either side.
  int shared = 0, ka = -1, kb = -1;
  for (int k = 0; k < 3; ++k) {
    const bool inB = na[k] == nb[0] || na[k] == nb[1] || na[k] == nb[2];
    shared += inB;
    if (!inB) ka = k;
    if (nb[k] != na[0] && nb[k] != na[1] && nb[k] != na[2]) kb = k;
  }
  // The same three corners mean one triangle lies on the other, whichever way each turns. A
  // triangle compared with itself ends here too, which is why callers keep the filling out of the
  // surface they test against.
  if (shared == 3) return true;
  if (shared == 2) {
    // Across their common side: folded onto each other when their far
    // corners stand off it on one side, one within the tolerance of the
    // other's plane (a lens closing a bent rim is no fold).
    const vec3 u = vec3::of(a.p[(ka + 1) % 3]), e = qv::normalized(vec3::of(a.p[(ka + 2) % 3]) - u);
    vec3 c = vec3::of(a.p[ka]) - u, d = vec3::of(b.p[kb]) - u;
    // Taking away the part along the common side leaves c and d perpendicular to it. Their dot
    // product then tells how the two wings open: zero or less means they are at least a right
    // angle apart, as ordinary neighbours are, and nothing is folded.
    c = c - e * qv::dot(c, e), d = d - e * qv::dot(d, e);
    const double lc = qv::norm(c), ld = qv::norm(d);
    if (!(lc > 0 && ld > 0) || qv::dot(c, d) <= 0) return false;
    // The shorter offset times the sine is the distance of that far corner from the other
    // triangle's plane. With offsets 1 and 2 and a sine of 0.01 it is 0.01, which counts as a fold
    // at a tolerance of 0.02 but not at 0.005.
    const double sine = qv::norm(qv::cross(c, d)) / (lc * ld);
    return std::min(lc, ld) * sine <= tolerance;
  }
  // Common corners keep their exact coordinates, so the crossing test still sees them as one point
  // in both triangles. The other corners move a millionth of the way to the centre: one that is 3
  // units away from it moves by 0.000003.
  const auto drawn_in = [](const fill_triangle &t, const int *own, const int *other, double (*q)[3]) {
    for (int k = 0; k < 3; ++k) {
      const bool common = own[k] == other[0] || own[k] == other[1] || own[k] == other[2];
      for (int i = 0; i < 3; ++i) {
        const double centre = (t.p[0][i] + t.p[1][i] + t.p[2][i]) / 3;
        q[k][i] = common ? t.p[k][i] : t.p[k][i] + 1e-6 * (centre - t.p[k][i]);
      }
    }
  };
  double qa[3][3], qb[3][3];
  drawn_in(a, na, nb, qa);
  drawn_in(b, nb, na, qb);
  const double *da[3] = {qa[0], qa[1], qa[2]}, *db[3] = {qb[0], qb[1], qb[2]};
  const double *pa[3] = {a.p[0], a.p[1], a.p[2]}, *pb[3] = {b.p[0], b.p[1], b.p[2]};
  // The shrunken form of one triangle is tested against the full form of the other, then the roles
  // are swapped. A crossing found in either arrangement is enough; shrinking both at once would
  // weaken the test on both sides.
  return qv::mesh_triangles_cross(na, da, nb, pb) || qv::mesh_triangles_cross(na, pa, nb, db);
}

// The real triangles about some points, out to the balls of their
// neighbours' corners, less the ones skipped.
std::vector<const Stl_Triangle *> surface_about(const std::vector<const Stl_Point *> &points,
                                                const std::unordered_set<const Stl_Triangle *> &skip) {
  // A triangle sits in the balls of its three corners and would be met up to three times; seen
  // lets it into the result once.
  std::unordered_set<const Stl_Triangle *> seen;
  std::unordered_set<const Stl_Point *> corners(points.begin(), points.end());
  std::vector<const Stl_Triangle *> near;
  const auto ball = [](const Stl_Point *p, const std::function<void(const Stl_Triangle *)> &f) {
    Stl_LoopGuard guard(10000, 100);
    for (Stl_BallNode *b = p->ball; b && guard.step(b); b = b->next) {
      const Stl_Triangle *t = b->triangle;
      if (t && t->real()) f(t);
    }
  };
  // This loop runs over points while it adds to corners, so the set it grows is not the one it
  // iterates. Skipped triangles still contribute their corners here; they are held back only from
  // the result below.
  for (const Stl_Point *p : points)
    ball(p, [&](const Stl_Triangle *t) {
      for (const Stl_Point *q : t->vertex) corners.insert(q);
    });
  // The walk goes through an unordered set, so the order of the result is not fixed. The callers
  // ask only whether something in it is cut, and that answer does not depend on the order.
  for (const Stl_Point *p : corners)
    ball(p, [&](const Stl_Triangle *t) {
      if (!skip.count(t) && seen.insert(t).second) near.push_back(t);
    });
  return near;
}

bool filling_cuts(const std::vector<fill_triangle> &filling, const std::vector<const Stl_Triangle *> &surface,
                  double tolerance) {
  // Each filling triangle meets the surface first and then the later triangles of the filling, so
  // a pair within the filling is tried once. For 100 new triangles and 500 around them that is at
  // most 50,000 + 4,950 calls of cut, most of the cost being saved where the box test ends them
  // early.
  for (std::size_t i = 0; i < filling.size(); ++i) {
    for (const Stl_Triangle *t : surface)
      if (cut(filling[i], fill_triangle_of(t), tolerance)) return true;
    for (std::size_t j = i + 1; j < filling.size(); ++j)
      if (cut(filling[i], filling[j], tolerance)) return true;
  }
  return false;
}

// The pool is read in the order of its iteration, and since is a count taken earlier by
// createdCount. With 8 entries and since = 5 the entries 5, 6 and 7 come back. An entry may name a
// triangle deleted in the meantime, so callers check it before use.
std::vector<Stl_Triangle *> created_since(const cln_pool *pool, std::size_t since) {
  std::vector<Stl_Triangle *> made;
  if (!pool) return made;
  cln_pool_iter it;
  cln_pool_iter_init(&it, pool);
  std::size_t i = 0;
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it)))
    if (i++ >= since) made.push_back(*entry);
  return made;
}

// Whether the corners run a to b in the triangle's own turn.
bool runs(const Stl_Triangle *t, const Stl_Point *a, const Stl_Point *b) {
  // Corners are taken cyclically: for a triangle P, Q, R the pairs P Q, Q R and R P succeed, while
  // Q P fails. A pair that is not a side of the triangle fails as well.
  for (int k = 0; k < 3; ++k)
    if (t->vertex[k] == a && t->vertex[kNext[k]] == b) return true;
  return false;
}

// Moves d itself. A negative step counter counts as failure even if the move reported success, so
// a walk must stop on false and not go on from d.
bool next(Stl_DirEdge &d) { return d.nextBoundEdge() != 0 && d.steps >= 0; }
bool prev(Stl_DirEdge &d) { return d.prevBoundEdge() != 0 && d.steps >= 0; }

float edge_length(const Stl_Point *a, const Stl_Point *b) {
  const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The hole being filled, read by the surface callback; set and read only
// under the hole-filling lock.
const Stl_Hole *g_current_hole = nullptr;

// A link to a ghost counts as a neighbour here. Code that must know whether something real lies
// across the edge uses has_open_side instead.
bool has_neighbour(const Stl_DirEdge &d) { return d.triangle->neighbour[d.edge] != 0; }

// No real triangle across the edge: it is still on a contour.
bool has_open_side(const Stl_DirEdge &d) {
  // A walker without a triangle has no open side, so the answer is false for it. Otherwise an edge
  // is open when its link leads nowhere or to a triangle that is not real.
  const Stl_Triangle *u = d.triangle ? cln_link_triangle(d.triangle->neighbour[d.edge]) : nullptr;
  return d.triangle && (!u || !u->real());
}

}  // namespace

// Gives the cosine of the turn at p1: 1 for going straight on, 0 for a right angle, -1 for turning
// back. From (0,0,0) over (1,0,0) to (1,1,0) it is 0. A side shorter than 1e-20 also gives 0, so
// coincident points read as a right angle and not as a division by zero.
double cln_turn_cosine(const double *p0, const double *p1, const double *p2) {
  const vec3 a = vec3::of(p1) - vec3::of(p0), b = vec3::of(p2) - vec3::of(p1);
  const double la = qv::norm(a), lb = qv::norm(b);
  if (la < 1e-20 || lb < 1e-20) return 0;
  return qv::dot(a, b) / (la * lb);
}

static double turn_cosine(const Stl_Point *p0, const Stl_Point *p1, const Stl_Point *p2) {
  double a[3], b[3], c[3];
  cln_point_position(p0, a), cln_point_position(p1, b), cln_point_position(p2, c);
  return cln_turn_cosine(a, b, c);
}

// Turns pairs of plane coordinates into space points for the mesher, using the frame of the hole
// that fill has put into g_current_hole. Without a current hole the points are written as zeros.
// It may run only while fill holds its locks, as the pointer is shared by all holes.
int cln_hole_plane_callback(std::int64_t, const double *uv, double *xyz, std::int64_t count) {
  const Stl_Hole *hole = g_current_hole;
  for (std::int64_t i = 0; i < count; ++i) {
    double p[3] = {0, 0, 0};
    if (hole) hole->fromLocalFrame(uv[2 * i], uv[2 * i + 1], p);
    // The value is rounded to float before it is stored as a double, so the coordinates handed to
    // the mesher are ones a float can hold exactly.
    for (int k = 0; k < 3; ++k) xyz[3 * i + k] = static_cast<float>(p[k]);
  }
  return 0;
}

Stl_Hole::Stl_Hole(Stl_Maillage &m, Stl_Triangle *t, int e) : mesh(&m) {
  cln_plane_frame_init(&frame);
  // init can return before it sets the start, so the start is cleared first. fillHole tests this
  // pointer to tell that no contour was accepted.
  start.triangle = nullptr;
  init(t, e);
}

// Frees the list of created triangles, first its contents and then the block that init allocated
// for it. The list holds pointers only; the triangles themselves stay in the mesh.
Stl_Hole::~Stl_Hole() {
  if (createdTriangles) {
    cln_pool_free(createdTriangles);
    quorvane_free(createdTriangles);
  }
}

// Needs the list that init allocates on its first accepted start, so it must not be called before
// that. The triangle also gets its position in the mesh's pool as its number, or -1 when that
// position is not positive.
void Stl_Hole::listCreated(Stl_Triangle *t) {
  *static_cast<Stl_Triangle **>(cln_pool_alloc(createdTriangles)) = t;
  const long position = cln_pool_index_of(&mesh->triangles, t);
  t->number = static_cast<std::int32_t>(position > 0 ? position : -1);
}

// Writes three values: fill keeps the first two as plane coordinates, and init takes the third as
// the height above the plane.
int Stl_Hole::toLocalFrame(const double *point, double *out) const {
  return cln_plane_frame_to_local(&frame, point, out);
}

int Stl_Hole::fromLocalFrame(double a, double b, double *out) const {
  return cln_plane_frame_from_local(&frame, out, a, b);
}

// Measures the contour through t and returns its edge count, or 0 on failure. It is called again
// on the same object whenever the contour has changed. After a failed walk valid stays 1 and size
// becomes 1e20; with span still 0, fillHole then turns the hole down for a maxSize below that
// value, so callers should look at the return value as well as at valid.
int Stl_Hole::init(Stl_Triangle *t, int e) {
  area = perimeter = planePerimeter = size = maxSlope = thickness = span = 0;
  edgeCount = 0;
  valid = 0;
  if (!t || !mesh->triangles.inRange(t) || !t->real() || e < 0 || e > 2) return 0;
  valid = 1;
  // The domain number lies from bit 7 upwards, the counterpart of the shift by 7 where triangles
  // are made. Flags of 416 give 416 / 128 = 3; the remainder 32 is the hole mark and falls away.
  const int d = t->flags / 128;
  if (d >= 1 && static_cast<std::uint64_t>(d) <= mesh->domains.highWater)
    domain = static_cast<Stl_Domain *>(cln_pool_item(&mesh->domains, d));
  int free = -1;
  // The side asked for is tried first and the other two only after it, so a start edge closed in
  // the meantime can still lead to an open side of the same triangle.
  for (int k : {e, kNext[e], kNext[kNext[e]]}) {
    const Stl_Triangle *u = cln_link_triangle(t->neighbour[k]);
    if (free < 0 && (!u || !u->real())) free = k;
  }
  if (free < 0) {
    mesh->warningAt("Sym", "fuseHole   not a boarder", t);
    valid = 0;
    return 0;
  }
  // Allocated once and kept through later calls of init, so the triangles of every part of a
  // divided hole collect in one list. createdCount and created_since rely on that.
  if (!createdTriangles) {
    createdTriangles = static_cast<cln_pool *>(quorvane_calloc(1, sizeof(cln_pool)));
    if (!createdTriangles) cln_raise(kClnNoMemory);
    cln_pool_init(createdTriangles, 8, 256);
  }
  start.triangle = t, start.edge = free, start.dir = 1;
  cln_plane_frame_init(&frame);
  const auto fail_loop = [&](const void *current) {
    mesh->warningAt("2loop", "Stl_Hole::Stl_Hole", t, current);
    size = 1e20;
    return 0;
  };
  // 1: the far point A from the start, the perimeter, the box and centre sums.
  Stl_DirEdge dir = start;
  // On a unit square starting at (0,0), the farthest point A becomes (1,1). Step 2 then looks for
  // a point farther from A than the start is, finds none and leaves B at (0,0).
  const Stl_Point *s = dir.origin();
  vec3 A = at(s);
  double far = 0;
  int n = 0;
  do {
    const Stl_Point *x = dir.extremity();
    const double dx = qv::norm(at(x) - at(s));
    if (dx > far) far = dx, A = at(x);
    const float l = edge_length(dir.origin(), x);
    if (l > 0) perimeter += l;
    cln_plane_frame_add(&frame, &dir.origin()->x);
    // A contour of up to 10,000 edges can be measured. The walk has no other end if it runs into a
    // loop that misses the start edge, so the count is what stops it.
    if (++n > 10000 || !next(dir)) return fail_loop(dir.triangle);
  } while (!same_edge(dir, start));
  if (n <= 2) {
    size = 1e20;
    return 0;
  }
  // 2: the mean normal along the contour and the far point B from A.
  vec3 normalSum, B = at(s);
  int normals = 0;
  double farB = far;
  dir = start;
  for (int k = 0; k <= n; ++k) {
    // One normal is added per contour edge, so a triangle with two sides on the contour counts
    // twice. The mean is close to length 1 only where the surface around the hole is nearly flat,
    // which is used further down.
    normalSum = normalSum + vec3(dir.triangle->normal[0], dir.triangle->normal[1], dir.triangle->normal[2]);
    ++normals;
    const vec3 p = at(dir.origin());
    if (qv::norm(p - A) > farB) farB = qv::norm(p - A), B = p;
    if (!next(dir) || same_edge(dir, start)) break;
  }
  const vec3 meanNormal = normalSum / std::max(normals, 1);
  // The frame takes in the same points in three rounds: before this call, between it and the
  // finish, and after the finish. The rounds must stay in this order, since each builds on what
  // the one before has settled.
  cln_plane_frame_centre(&frame);
  // 3: backwards, the orientation and axis candidate, and C farthest from the line AB.
  vec3 C = B;
  double farC = -1;
  dir = start;
  for (int k = 0;; ++k) {
    const Stl_Point *o = dir.origin();
    cln_plane_frame_add(&frame, &o->x);
    // This is the length of AB times the distance of the point from that line. AB is the same for
    // all points, so the products rank the distances without a division. On the unit square,
    // walking backwards, (0,1) is the first to give 1 and becomes C.
    const double h = qv::norm(qv::cross(A - B, B - at(o)));
    if (h > farC) farC = h, C = at(o);
    // Back on the start edge within the contour's own length (a budget
    // of 10,000 - n would refuse every contour above 5,000 edges).
    if (k > n || !prev(dir)) return fail_loop(dir.triangle);
    if (same_edge(dir, start)) break;
  }
  const vec3 normal = qv::cross(A - B, C - B);
  const double ln = qv::norm(normal);
  // A, B and C on one line span no plane, so the contour is marked invalid. The comparison is
  // written negated so that a length that is not a number is refused too.
  if (!(ln > 1e-10 * mesh->tolerance)) {
    valid = 0;
    size = 1e20;
    return 0;
  }
  vec3 W = normal / ln;
  // The cross product may point to either side. It is turned to agree with the direction the frame
  // gathered on the backward walk, so the sign of the area below has a fixed meaning.
  if (!(qv::dot(W, vec3::of(frame.w)) > 0)) W = -1.0 * W;
  W.store(frame.w);
  cln_plane_frame_finish(&frame);
  // 4: the extents.
  dir = start;
  for (int k = 0; k <= n; ++k) {
    cln_plane_frame_add(&frame, &dir.origin()->x);
    if (!next(dir) || same_edge(dir, start)) break;
  }
  // 5: the edge count, slope, plane perimeter and area.
  dir = start;
  const vec3 w = vec3::of(frame.w);
  double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
  for (int k = 0; k < n; ++k) {
    ++edgeCount;
    const vec3 o = at(dir.origin()), x = at(dir.extremity());
    vec3 dd = x - o;
    const double l = qv::norm(dd);
    // An edge of almost no length is not divided by its length; it stays a tiny vector and adds
    // next to nothing to the slope.
    if (l > 1e-15) dd = dd / l;
    // This is the sine of the angle between the edge and the plane: 0 for an edge lying in it, 1
    // for one standing on it. The limits 0.6 and 0.8 used in fillHole therefore mean about 37 and
    // 53 degrees.
    maxSlope = std::max(maxSlope, std::fabs(qv::dot(w, dd)));
    double lo[3], lx[3], po[3], px[3];
    o.store(po), x.store(px);
    toLocalFrame(po, lo), toLocalFrame(px, lx);
    for (int i = 0; i < 3; ++i) low[i] = std::min(low[i], lo[i]), high[i] = std::max(high[i], lo[i]);
    planePerimeter += std::hypot(lx[0] - lo[0], lx[1] - lo[1]);
    // Trapezoids under the edges give a signed area. For plane points (0,0), (2,0), (2,1), (0,1)
    // the sum is 0 + 0 - 2 + 0 = -2, and the opposite turn gives +2. The sign is needed for the
    // rim test below, while size takes the absolute value, here about 1.41.
    area += (lo[1] + lx[1]) * 0.5 * (lx[0] - lo[0]);
    if (!next(dir)) break;
  }
  // The rim of a flat open sheet turns the other way about the surface normal.
  const double q = qv::dot(meanNormal, w);
  // All parts must hold: edges in the plane, normals that agree, and an area whose sign is
  // opposite to q. An area of -2 with q = 1 qualifies. The value 2.0 cannot arise from a sine and
  // lies above the 1.5 at which fillHole refuses a contour.
  if (std::fabs(maxSlope) < 1e-4 && std::fabs(qv::norm(meanNormal) - 1) < 0.01 && area * q < 0 &&
      std::fabs(q) > 0.5)
    maxSlope = 2.0;
  size = std::sqrt(std::fabs(area));
  meanEdgeLength = perimeter / n;
  if (edgeCount > 0) {
    thickness = high[2] - low[2];
    span = std::max(high[0] - low[0], high[1] - low[1]);
  }
  return n;
}

// Lays out the contour in its plane, has the patch mesher fill it and turns the result into mesh
// triangles. Returns the number made, or 0 when the filling was refused. Until the result is
// accepted the contour's triangles only receive the hole mark; no point, triangle or link is
// changed, so another method can still be tried.
int Stl_Hole::fill(int domainNumber) {
  if (edgeCount == 0 || !start.triangle) return 0;
  mesh->debugCheckpoint();
  // The contour: its points' plane and space coordinates, its edges. The
  // walk stops at the arrays' room, whatever the contour has become.
  const std::size_t E = static_cast<std::size_t>(edgeCount);
  // The arrays are a little larger than this limit needs. With 4 edges the walk may take 7 points,
  // using 14 of 18 plane values and 21 of 22 space values, and then gives up.
  const std::size_t room = E + 3;
  std::vector<double> uv(2 * E + 10), xyz(3 * E + 10);
  std::vector<tavrel::word> edges(2 * E + 10);
  std::vector<Stl_Point *> contour;
  contour.reserve(room);
  Stl_DirEdge dir = start;
  tavrel::word N = 0;
  do {
    if (static_cast<std::size_t>(N) >= E + 8) {
      const int value = domainNumber;
      mesh->warning("2kMax", "Stl_Hole::fill numHole:", &value);
    }
    if (static_cast<std::size_t>(N) >= room) return 0;
    dir.triangle->flags |= kHoleMark;
    Stl_Point *o = dir.origin();
    double p[3], local[3];
    cln_point_position(o, p);
    toLocalFrame(p, local);
    uv[2 * N] = local[0], uv[2 * N + 1] = local[1];
    for (int k = 0; k < 3; ++k) xyz[3 * N + k] = p[k];
    contour.push_back(o);
    // Edges are pairs of point numbers counted from 1, written when the second point arrives. Four
    // points give 1 2, 2 3 and 3 4 here, and the pair 4 1 is added after the walk.
    if (N > 0) edges[2 * (N - 1)] = N, edges[2 * (N - 1) + 1] = N + 1;
    ++N;
    if (!next(dir)) return 0;
  } while (!same_edge(dir, start));
  if (N < 3) return 0;
  edges[2 * (N - 1)] = N, edges[2 * (N - 1) + 1] = 1;
  const std::vector<tavrel::word> savedEdges = edges;
  tavrel::word counts[1] = {N};
  tavrel::pm_patch patch;
  patch.vertex_count = N;
  patch.uv = uv.data();
  patch.xyz = xyz.data();
  patch.component_count = 1;
  patch.component_edge_counts = counts;
  patch.edge_count = N;
  patch.edges = edges.data();
  tavrel::pm_patch_mesh result;
  if (!tavrel::pm_patch_mesh_init(result, kResultPoints, kResultElements)) cln_raise(kClnNoMemory);
  // The result arrays are given back on every way out of the function, the refusals included.
  struct release {
    tavrel::pm_patch_mesh &m;
    ~release() { tavrel::pm_patch_mesh_free(m); }
  } releaseResult{result};
  tavrel::word made = 0, code = 0;
  {
    // The patch mesher's glue, its current hole and the call: one locked section.
    cln_hole_lock_guard glue;
    std::lock_guard<std::mutex> mesher(tavrel::pm_patch_mesher_lock());
    cln_pm_set_ioptsd(0);
    cln_pm_set_tolerance(static_cast<double>(1e-4f));
    cln_pm_set_skip_turn_check(0);
    cln_pm_set_triangle_patch_mode(0);
    g_current_hole = this;
    made = cln_patch_mesher(&patch, 1, 0, cln_hole_plane_callback, 1, &result);
    // Read before the locks go, since a filling on another thread could replace the code right
    // afterwards.
    code = cln_pm_get_error_code();
    g_current_hole = nullptr;
  }
  edges = savedEdges;
  const tavrel::word np = result.vertex_count, ne = result.element_count;
  // The mesher's counts and corners are checked before they are used.
  bool accepted = made != 0 && np >= N && np <= kResultPoints && ne >= 1 && ne <= kResultElements &&
                  (result.nodes_per_element == 3 || result.nodes_per_element == 4);
  for (tavrel::word i = 0; accepted && i < ne; ++i)
    for (int c = 0; c < 3; ++c) {
      // The low 32 bits of an entry are the point number, counted from 1; the rest is masked off
      // here and again where the corners are read. With four nodes per element the step is four
      // entries, and only the first three are used.
      const tavrel::word v = result.elements[result.nodes_per_element * i + c] & 0xffffffff;
      if (v < 1 || v > np) accepted = false;
    }
  if (!accepted) {
    // The warning shows the mesher's own code when it failed, and -1 when it reported success but
    // its counts or corners did not pass.
    const int value = static_cast<int>(made ? -1 : code);
    mesh->warning("1tavrelH", "fillHole tavrel err: ", &value);
    return 0;
  }
  {
    const int a = static_cast<int>(np), b = static_cast<int>(ne);
    mesh->printInfo("4  fill hole np ne :", &a, &b);
  }
  // The contour keeps its exact points.
  std::memcpy(result.xyz, xyz.data(), sizeof(double) * 3 * static_cast<std::size_t>(N));
  // Result points this close to a contour point become that point. At a tolerance of 0.01 the
  // distance is 0.0004.
  const double merge = 0.04 * mesh->tolerance;
  std::vector<Stl_Point *> found(static_cast<std::size_t>(np), nullptr);
  for (tavrel::word j = 0; j < np; ++j) {
    const double *p = result.xyz + 3 * j;
    Stl_Point *&f = found[static_cast<std::size_t>(j)];
    // A contour point is first compared with the one of its own number. That keeps two contour
    // points that lie within the merge distance apart, where a plain search would give both the
    // first one.
    if (j < N && contour[static_cast<std::size_t>(j)]->distanceTo(p[0], p[1], p[2]) <= merge)
      f = contour[static_cast<std::size_t>(j)];
    for (std::size_t c = 0; !f && c < contour.size(); ++c)
      if (contour[c]->distanceTo(p[0], p[1], p[2]) <= merge) f = contour[c];
  }
  // The contour edges become plain free edges.
  // Their triangles are where the linking of the filling starts: the
  // surface away from the hole has nothing open to link.
  std::vector<Stl_Triangle *> bordering;
  dir = start;
  for (tavrel::word i = 0; i < N; ++i) {
    // Only repeats in a row are dropped, as when one triangle has two neighbouring sides on the
    // contour. A triangle met again later stays in twice; placeTriangles removes that.
    if (bordering.empty() || bordering.back() != dir.triangle) bordering.push_back(dir.triangle);
    mesh->freeBord(dir);
    if (!next(dir)) break;
  }
  std::vector<Stl_Point *> point(static_cast<std::size_t>(np));
  for (tavrel::word j = 0; j < np; ++j) {
    Stl_Point *f = found[static_cast<std::size_t>(j)];
    if (!f) {
      // New points are made only now, after the result was accepted and the contour points were
      // matched, so a refused filling leaves no loose points in the mesh.
      f = mesh->newPointAt(result.xyz + 3 * j);
      ++mesh->pointCount;
    }
    point[static_cast<std::size_t>(j)] = f;
  }
  std::vector<std::array<Stl_Point *, 3>> corners;
  corners.reserve(static_cast<std::size_t>(ne));
  for (tavrel::word i = 0; i < ne; ++i) {
    const tavrel::word *n = result.elements + result.nodes_per_element * i;
    corners.push_back({point[static_cast<std::size_t>((n[0] & 0xffffffff) - 1)],
                       point[static_cast<std::size_t>((n[1] & 0xffffffff) - 1)],
                       point[static_cast<std::size_t>((n[2] & 0xffffffff) - 1)]});
  }
  return placeTriangles(corners, bordering, domainNumber);
}

// Makes the triangles, enters them in the balls of their corners and leaves the links between
// neighbours to the domain. The contour must already be free along its edges, or the linking finds
// nothing open there. Returns the number made, without the collapsed ones.
int Stl_Hole::placeTriangles(const std::vector<std::array<Stl_Point *, 3>> &corners,
                             const std::vector<Stl_Triangle *> &bordering, int domainNumber) {
  int count = 0;
  for (const auto &c3 : corners) {
    Stl_Point *a = c3[0], *b = c3[1], *c = c3[2];
    // Merging close points can give two corners the same mesh point; such a triangle has no area
    // and is dropped.
    if (a == b || b == c || c == a) continue;
    // The corners are stored turned by one place, which keeps the order a, b, c. Edge k lies
    // opposite corner k, so edge 0 runs from a to b, and the numbers 0, 1, 2 given to
    // linkVertexTriangle are the edges that start at a, b and c.
    Stl_Point *v[3] = {c, a, b};
    Stl_Triangle *t = mesh->newTriangle(v);
    listCreated(t);
    t->flags = domainNumber << 7;
    t->tag = number;
    mesh->linkVertexTriangle(a, t, 0);
    mesh->linkVertexTriangle(b, t, 1);
    mesh->linkVertexTriangle(c, t, 2);
    cln_tri_update_normal(Stl_Triedge(t, 0));
    ++mesh->triangleCount;
    ++count;
  }
  if (count > 0) {
    if (domain && mesh->domains.inRange(domain)) {
      if (!places) {
        domain->linkOpenEdges();
      } else {
        // The listed ones by their places: the order of the whole list's walk.
        std::vector<std::pair<long, Stl_Triangle *>> listed;
        // A triangle the domain does not list has no place and is left out.
        for (Stl_Triangle *t : bordering)
          if (const long at = places->of(domain, t); at > 0) listed.emplace_back(at, t);
        std::sort(listed.begin(), listed.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<Stl_Triangle *> from;
        // After sorting, repeats of one triangle stand next to each other, since they share a
        // place. Places 7, 3, 7 become 3, 7, 7 and leave two triangles to start from.
        for (const auto &l : listed)
          if (from.empty() || from.back() != l.second) from.push_back(l.second);
        domain->linkOpenEdgesFrom(from);
      }
    }
    else mesh->warning("Dom", "fill_hole DomNull");
  }
  return count;
}

// Counts list entries, deleted triangles included. That is what makes it a stable mark: taken
// before a filling, it tells created_since where the new entries begin.
std::size_t Stl_Hole::createdCount() const { return created_since(createdTriangles, 0).size(); }

// An empty result means either that the contour has more edges than the limit or that the walk
// failed. A contour of exactly limit edges is still returned in full.
std::vector<Stl_DirEdge> Stl_Hole::contourEdges(std::size_t limit) const {
  std::vector<Stl_DirEdge> edges;
  if (!start.triangle) return edges;
  Stl_DirEdge d = start;
  do {
    if (edges.size() >= limit) return {};
    edges.push_back(d);
    if (!next(d)) return {};
  } while (!same_edge(d, start));
  return edges;
}

// Tells whether the triangles made since the mark cut the surface about them or each other. They
// are kept out of the surface: left in, each would meet itself with three common corners and be
// reported as a cut.
int Stl_Hole::createdCross(std::size_t since) const {
  std::vector<fill_triangle> filling;
  std::unordered_set<const Stl_Triangle *> made;
  std::vector<const Stl_Point *> corners;
  for (Stl_Triangle *t : created_since(createdTriangles, since)) {
    if (!mesh->triangles.inRange(t) || !t->real()) continue;
    made.insert(t);
    filling.push_back(fill_triangle_of(t));
    for (const Stl_Point *p : t->vertex) corners.push_back(p);
  }
  return !filling.empty() && filling_cuts(filling, surface_about(corners, made), mesh->tolerance) ? 1 : 0;
}

// Replaces a filling by cutting off corners of the contour one at a time. The whole replacement is
// worked out first; if a check fails or no corner can be cut, it returns 0 and the mesh keeps the
// filling it has. Only a complete set of ears leads to deletions.
int Stl_Hole::refillByEars(const std::vector<Stl_DirEdge> &contour, std::size_t since, int domainNumber) {
  const std::size_t n = contour.size();
  if (n < 3) return 0;
  const std::vector<Stl_Triangle *> doomed = created_since(createdTriangles, since);
  const std::unordered_set<const Stl_Triangle *> made(doomed.begin(), doomed.end());
  // The contour as it was before the filling: each edge still on its
  // triangle, with nothing real across it but the filling.
  std::vector<Stl_Point *> ring;
  for (const Stl_DirEdge &d : contour) {
    Stl_Triangle *t = d.triangle;
    if (!mesh->triangles.inRange(t) || !t->real()) return 0;
    if (t->vertex[kNext[d.edge]] != d.origin() && t->vertex[kPrev[d.edge]] != d.origin()) return 0;
    const Stl_Triangle *across = cln_link_triangle(t->neighbour[d.edge]);
    // Something real across the edge that the filling did not put there means that the contour has
    // changed since it was recorded, so its edges no longer describe the hole.
    if (across && across->real() && !made.count(across)) return 0;
    ring.push_back(d.origin());
  }
  // The recorded edges must still join end to end, the last one to the first; otherwise the ring
  // is not the outline of one hole.
  for (std::size_t i = 0; i < n; ++i)
    if (contour[i].extremity() != ring[(i + 1) % n]) return 0;
  // The new triangles run each contour edge against its triangle.
  const bool reverse = runs(contour[0].triangle, ring[0], ring[1 % n]);
  const std::vector<const Stl_Point *> rim(ring.begin(), ring.end());
  const std::vector<const Stl_Triangle *> surface = surface_about(rim, made);
  std::vector<Stl_Point *> left = ring;
  std::vector<fill_triangle> filling;
  std::vector<std::array<Stl_Point *, 3>> corners;
  // Each round cuts off one corner, so a ring of n points gives n - 2 triangles: five points need
  // three rounds, the last one taking the remaining triangle.
  while (left.size() >= 3) {
    const std::size_t m = left.size();
    double best = -2;
    std::size_t pick = m;
    fill_triangle chosen{};
    for (std::size_t i = 0; i < m; ++i) {
      Stl_Point *a = left[(i + m - 1) % m], *b = left[i], *c = left[(i + 1) % m];
      const fill_triangle f = reverse ? fill_triangle_of(c, b, a) : fill_triangle_of(a, b, c);
      if (degenerate(f)) continue;
      double pa[3], pb[3], pc[3];
      cln_point_position(a, pa), cln_point_position(b, pb), cln_point_position(c, pc);
      // The sharpest corner first: it leaves the widest polygon behind.
      const vec3 u = qv::normalized(vec3::of(pa) - vec3::of(pb)), w = qv::normalized(vec3::of(pc) - vec3::of(pb));
      const double cosine = qv::dot(u, w);
      // Corners that cannot beat the best one so far are passed over before the cut tests, which
      // are the costly part. The best value starts at -2, below any cosine, so the first usable
      // corner is taken.
      if (cosine <= best) continue;
      bool cuts = false;
      for (const Stl_Triangle *t : surface)
        if (cut(f, fill_triangle_of(t), mesh->tolerance)) {
          cuts = true;
          break;
        }
      // The ears chosen in earlier rounds are not in the mesh yet, so they must be tested
      // separately from the surface.
      for (std::size_t j = 0; !cuts && j < filling.size(); ++j) cuts = cut(f, filling[j], mesh->tolerance);
      if (cuts) continue;
      best = cosine, pick = i, chosen = f;
    }
    // Every corner left is degenerate or would cut something. Nothing in the mesh has been touched
    // at this point.
    if (pick == m) return 0;
    filling.push_back(chosen);
    Stl_Point *a = left[(pick + m - 1) % m], *b = left[pick], *c = left[(pick + 1) % m];
    corners.push_back(reverse ? std::array<Stl_Point *, 3>{c, b, a} : std::array<Stl_Point *, 3>{a, b, c});
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  // The filling made goes, the contour becomes plain free edges, the ears
  // take its place.
  for (Stl_Triangle *t : doomed)
    if (mesh->triangles.inRange(t) && t->real()) {
      // An entry of the list may already have been deleted by a later step, so only those still
      // real are removed and counted down.
      mesh->deleteTriangle(t);
      --mesh->triangleCount;
    }
  std::vector<Stl_Triangle *> bordering;
  for (const Stl_DirEdge &d : contour) {
    if (bordering.empty() || bordering.back() != d.triangle) bordering.push_back(d.triangle);
    Stl_Triangle *across = cln_link_triangle(d.triangle->neighbour[d.edge]);
    if (across && !across->real()) mesh->freeBord(d);
    else d.triangle->neighbour[d.edge] = 0;
  }
  return placeTriangles(corners, bordering, domainNumber) > 0 ? 1 : 0;
}

// Reads on from where the last call stopped up to the end of the list, and records the first place
// of each triangle. Places count from 1 and empty entries use one up: a list X, empty, Y, X gives
// X place 1 and Y place 3, and the second X is ignored.
void Stl_ListPlaces::readOn(Stl_Domain *d, list &l) {
  const cln_pool &pool = d->triangles;
  const long high = static_cast<long>(pool.highWater);
  // The whole list's room at the first reading: the entries a filling adds
  // come a few at a time.
  if (l.read >= high) return;
  if (!l.first) {
    l.first.reset(cln_value_table_new(high, qv::value_keys::scattered));
    l.places.reserve(static_cast<std::size_t>(high));
  }
  while (l.read < high) {
    // chunk and chunkBase stay in the record between calls, so reading resumes inside the right
    // chunk. With 256 entries per chunk, entry 256 moves on to the second chunk and sets the base
    // to 256.
    if (!l.chunk) l.chunk = pool.firstChunk, l.chunkBase = 0;
    else if (l.read >= l.chunkBase + pool.elementsPerChunk) l.chunk = l.chunk->next, l.chunkBase += pool.elementsPerChunk;
    if (!l.chunk) return;
    const auto *entry = reinterpret_cast<Stl_Triangle *const *>(
        l.chunk->first + static_cast<std::size_t>(l.read - l.chunkBase) * static_cast<std::size_t>(pool.elementWords));
    ++l.read;
    if (!*entry) continue;
    const auto key = reinterpret_cast<std::uintptr_t>(*entry);
    if (qv::value_table_find(l.first.get(), key)) continue;  // the first place kept
    l.places.emplace_back(l.read, entry);
    // The table stores the index in places plus one, because a null value means not found. The
    // size after the append is just that number, and the lookup takes the one off again.
    cln_value_table_put(l.first.get(), key, reinterpret_cast<void *>(static_cast<std::uintptr_t>(l.places.size())));
  }
}

// Returns the place of t in the domain's list, counted from 1, or -1 when it is not listed.
// Consecutive calls share what was read before, so placing the borders of many small holes does
// not walk the whole list each time.
long Stl_ListPlaces::of(Stl_Domain *d, const Stl_Triangle *t) {
  const cln_pool &pool = d->triangles;
  if (!pool.initialised()) return -1;
  list &l = lists_[d];
  // A list emptied, rebuilt or reusing released entries is read again from its start.
  const auto restart = [&] { l = list{}, l.firstChunk = pool.firstChunk; };
  // A different first chunk means another list, fewer entries than already read means a shortened
  // one, and a free list means entries may be reused. In these cases the recorded places cannot be
  // relied on.
  if (l.firstChunk != pool.firstChunk || pool.freeList || static_cast<long>(pool.highWater) < l.read) restart();
  const auto find = [&]() -> const std::pair<long, Stl_Triangle *const *> * {
    readOn(d, l);
    void *at = l.first ? qv::value_table_find(l.first.get(), reinterpret_cast<std::uintptr_t>(t)) : nullptr;
    return at ? &l.places[reinterpret_cast<std::uintptr_t>(at) - 1] : nullptr;
  };
  auto found = find();
  // The entry was overwritten after it was read and now names another triangle. One new reading
  // settles it, and if t is gone the result is -1.
  if (found && *found->second != t) {
    restart();
    found = find();
  }
  return found ? found->first : -1;
}

// Closes the corner between two successive contour edges with one triangle. Afterwards a stands on
// the new third side, so the contour is one edge shorter and goes on from a, while b is used up.
// Callers that want the triangle in the created list must enter it themselves.
void Stl_Hole::addFrontTriangle(Stl_DirEdge &a, Stl_DirEdge &b, int domainNumber) {
  Stl_Point *oa = a.origin(), *xa = a.extremity(), *xb = b.extremity();
  // With two of the three points equal nothing is made, and a and total stay as they are.
  // zipContour compares total before and after to notice this.
  if (oa == xb || oa == xa || xa == xb) return;
  Stl_Point *v[3];
  const bool positive = a.dir > 0;
  if (positive) v[1] = oa, v[2] = xb, v[0] = xa;
  else v[2] = oa, v[1] = xb, v[0] = xa;
  Stl_Triangle *t = mesh->newTriangle(v);
  t->tag = number;
  cln_tri_update_normal(Stl_Triedge(t, 0));
  const auto step = [&](int k) { return positive ? kNext[k] : kPrev[k]; };
  // The corner common to both edges is vertex 0, so edge 0, opposite to it, is the new open side.
  // Going forwards, edge 1 is linked with b and edge 2 with a, and the next step ends on edge 0;
  // backwards the order is 2, 1, 0.
  int k = step(0);
  const Stl_Triedge tb(t, k), eb(b.triangle, b.edge);
  tb.linkWith(eb), eb.linkWith(tb);
  k = step(k);
  const Stl_Triedge ta(t, k), ea(a.triangle, a.edge);
  ta.linkWith(ea), ea.linkWith(ta);
  mesh->linkTriangleVertices(t);
  t->flags = domainNumber << 7;
  if (domainNumber >= 1 && static_cast<std::uint64_t>(domainNumber) <= mesh->domains.highWater) {
    auto *d = static_cast<Stl_Domain *>(cln_pool_item(&mesh->domains, domainNumber));
    if (d && d->triangles.initialised()) *static_cast<Stl_Triangle **>(cln_pool_alloc(&d->triangles)) = t;
  }
  ++mesh->triangleCount;
  a.triangle = t, a.edge = step(k);
  ++total;
}

// Judges the triangle on this edge with the other walker's origin as its apex. The sign s makes
// the test the same for a backward walker. A larger x allows more: with 0.3 the normal may turn
// about 107 degrees from n, with 0.5 up to 120.
int Stl_DirEdge::acceptZipTriangle(const Stl_DirEdge &other, const double *n, Stl_Maillage &, double x) const {
  const double s = dir > 0 ? 1 : -1;
  const vec3 OX = at(origin()), EX = at(extremity()), OY = at(other.origin()), EY = at(other.extremity());
  const vec3 N = vec3::of(n);
  const vec3 m1 = qv::cross(EX - OX, OX - OY);
  if (qv::norm(m1) < 1e-12 || -x > s * qv::dot(m1 / qv::norm(m1), N)) return 0;
  const vec3 m2 = qv::cross(EX - OY, OX - OY);
  const vec3 tn(triangle->normal[0], triangle->normal[1], triangle->normal[2]);
  const double q = qv::norm(m2) >= 1e-20 ? qv::dot(m2 / qv::norm(m2), tn) : -1;
  if (-x > s * q) return 0;
  // Both walkers are about to meet at one point, so this is the last triangle and no next one
  // needs checking.
  if (extremity() == other.extremity()) return 1;
  // Looks ahead: the other walker's next point, its origin and the far end of this edge nearly in
  // line would make the following triangle a sliver. The limit is 0.965 for x = 0.3 and 0.975 for
  // x = 0.5.
  if (turn_cosine(other.extremity(), other.origin(), extremity()) > 1 - 0.05 * (1 - x)) return 0;
  const vec3 m3 = qv::cross(EX - OY, OY - EY);
  if (qv::norm(m3) < 1e-12) return 0;
  return s * qv::dot(m3 / qv::norm(m3), N) >= -x ? 1 : 0;
}

// Closes the hole by two walkers that leave the start edge in opposite directions, with a rail
// between them. With K = 0 it makes nothing and returns the number of steps to go round, or minus
// the step at which it stuck. With K > 0 the first K steps make triangles. A contour of four edges
// closes in two steps.
int Stl_Hole::zipContour(int domainNumber, int K, double threshold) {
  if (!start.triangle) return 0;
  Stl_DirEdge F = start, B = start;
  B.dir = -1;
  double n[3] = {start.triangle->normal[0], start.triangle->normal[1], start.triangle->normal[2]};
  if (!next(B) || !next(F)) return 0;
  bool lastForward = true;
  for (int i = 1;; ++i) {
    const vec3 OF = at(F.origin()), EF = at(F.extremity()), OB = at(B.origin()), EB = at(B.extremity());
    // dF is the rail that results if the backward walker moves, dB the one if the forward walker
    // moves.
    const double dF = qv::norm(OF - EB), dB = qv::norm(OB - EF);
    const int aF = F.acceptZipTriangle(B, n, *mesh, threshold);
    const int aB = B.acceptZipTriangle(F, n, *mesh, threshold);
    if (!aF && !aB) return -i;
    bool forward;
    // The walker that gives the clearly shorter rail moves: with dF = 1.0 and dB = 1.2 it is the
    // backward one. Within ten percent the two take turns, which keeps the strip from fanning out
    // around one point.
    if (aF && !aB) forward = true;
    else if (aB && !aF) forward = false;
    else if (dB > 1.1 * dF) forward = false;
    else if (dF > 1.1 * dB) forward = true;
    else forward = !lastForward;
    // The normal of the step just chosen becomes the reference for the next, so the strip may
    // follow a bent surface gradually while a sudden turn is refused.
    vec3 m = forward ? qv::cross(OF - OB, EB - OF) : qv::cross(OF - OB, EF - OF);
    if (qv::norm(m) >= 1e-12) m = m / qv::norm(m);
    m.store(n);
    Stl_DirEdge moving = forward ? F : B;
    if (!next(forward ? F : B)) return -i;
    lastForward = forward;
    if (i > K) {
      if (K > 0) {
        // The wanted number of triangles is made but the hole is still open. The start is moved to
        // the forward walker's edge, so the remaining hole can be measured from there.
        start = F;
        start.dir = 1;
        return i;
      }
      if (B.extremity() == F.origin() || i >= 9999) return i;
      continue;
    }
    // The triangle joins the moving edge with the one before it, which is the open side of the
    // last triangle or, at the first step, the start edge. Walking back and forth again finds both
    // as they are now, after the earlier triangles changed the contour.
    Stl_DirEdge m1 = moving;
    if (!prev(m1)) return -i;
    Stl_DirEdge m2 = m1;
    if (!next(m2)) return -i;
    const std::int32_t before = total;
    addFrontTriangle(m1, m2, domainNumber);
    if (total != before) listCreated(m1.triangle);
    if (B.extremity() == F.origin()) {
      // Two edges are left between the same points: the next one of the forward walker and the
      // backward walker's own. Linking them to each other closes the hole without another
      // triangle.
      next(F);
      const Stl_Triedge f(F.triangle, F.edge), b(B.triangle, B.edge);
      f.linkWith(b), b.linkWith(f);
      return i;
    }
    if (i >= 9999) return i;
  }
}

// Walks the contour and closes sharp corners one after another. A positive result comes only from
// the fold branch, when the walk cannot go on because the contour has closed up; otherwise it
// returns minus the number made, which sends fillHole on to fill_S with the smaller contour.
int Stl_Hole::fill_R1(int domainNumber) {
  mesh->debugCheckpoint();
  if (!start.triangle) return 0;
  Stl_DirEdge Q = start, best;
  double bestValue = 2;
  best.triangle = nullptr;
  int count = 0;
  if (has_neighbour(start)) mesh->freeBord(start);
  for (int steps = 0; steps < 10000; ++steps) {
    Stl_DirEdge P = Q;
    if (!next(Q)) break;
    const Stl_Point *A = P.origin(), *Bp = P.extremity(), *Cp = Q.extremity();
    if (has_neighbour(Q)) mesh->freeBord(Q);
    // The two edges need no triangle between them and are linked directly. The walk goes on from
    // the place before them, which also becomes the new start, as the old one may be one of the
    // linked edges.
    if (A == Cp) {
      // A fold: P and Q run back and forth between the same two points.
      const Stl_Triedge p(P.triangle, P.edge), q(Q.triangle, Q.edge);
      p.linkWith(q), q.linkWith(p);
      Q = P;
      if (!prev(Q) || !next(Q)) return count;
      start = Q;
      continue;
    }
    const double gamma = turn_cosine(A, Bp, Cp);
    const vec3 nn = qv::cross(at(Cp) - at(A), at(Bp) - at(A));
    const double l = qv::norm(nn);
    double m = -1;
    if (l >= 1e-20) {
      const vec3 u = nn / l;
      // The lower agreement of the two bordering normals counts, so a corner that suits one side
      // but doubles back over the other is not closed. A triangle without area keeps -1 and fails.
      m = std::min(qv::dot(u, vec3(Q.triangle->normal[0], Q.triangle->normal[1], Q.triangle->normal[2])),
                   qv::dot(u, vec3(P.triangle->normal[0], P.triangle->normal[1], P.triangle->normal[2])));
    }
    // A turn cosine under 0.1 means a corner narrower than about 96 degrees. The corner before it
    // must also turn, by more than about 46 degrees, before a triangle is made here.
    if (gamma < 0.1) {
      Stl_DirEdge before = P;
      const bool hasBefore = prev(before);
      const double turnA = hasBefore ? turn_cosine(before.origin(), A, Bp) : 1;
      if (m > -0.2 && turnA < 0.7) {
        addFrontTriangle(P, Q, domainNumber);
        listCreated(P.triangle);
        Q = P;
        // The full round starts over from the new edge, so the loop ends by itself only after a
        // whole round without a triangle. The best corner is forgotten as well, because its edge
        // may just have been used up.
        start = Q;
        ++count;
        bestValue = 2;
        continue;
      }
    }
    if (gamma < bestValue && m > -0.2) bestValue = gamma, best = P;
    if (same_edge(Q, start)) break;
  }
  // Leaves the start at the sharpest corner whose triangle would suit its neighbours.
  if (bestValue < 1 && best.triangle) start = best;
  return -count;
}

// Finds points where the contour touches itself: a second fan of triangles with an open side at a
// contour point. Each record pairs the contour edge there with the open edge of the other fan. The
// second half closes one corner per record, which ties the fans together. Returns the number of
// records, which the caller frees.
int Stl_Hole::splitPinches(Stl_HolePinch *&pinches, int domainNumber) {
  pinches = nullptr;
  if (!start.triangle) return 0;
  int records = 0;
  Stl_DirEdge D = start;
  for (int steps = 0; steps < 10000; ++steps) {
    Stl_Point *V = D.origin();
    bool known = false;
    for (Stl_HolePinch *r = pinches; r && !known; r = r->next) known = r->first.origin() == V;
    if (!known && V->ball) {
      Stl_LoopGuard guard(10000, 50);
      // Marks left from earlier walks are cleared first. Then the fan of the contour edge is
      // marked, so that a real triangle about the point without a mark must belong to another fan.
      // The marks are cleared again afterwards.
      for (Stl_BallNode *b = V->ball; b && guard.step(b); b = b->next)
        if (b->triangle) b->triangle->flags &= ~kTriVisited;
      Stl_VertexFan fan{};
      fan.startAt(cln_make_link(D.triangle, D.edge));
      cln_fan_set_marks(fan);
      guard.init(10000, 50);
      for (Stl_BallNode *b = V->ball; b && guard.step(b); b = b->next) {
        Stl_Triangle *T = b->triangle;
        if (!T || !T->real() || (T->flags & kTriVisited)) continue;
        int k = -1;
        // Looks for the edge that starts at V: edge k begins at the corner after k, so V at vertex
        // 1 means edge 0.
        if (T->vertex[1] == V) k = 0;
        else if (T->vertex[2] == V) k = 1;
        else if (T->vertex[0] == V) k = 2;
        const Stl_Triangle *u = k >= 0 ? cln_link_triangle(T->neighbour[k]) : nullptr;
        if (k < 0 || (u && u->real())) continue;
        auto *r = static_cast<Stl_HolePinch *>(quorvane_calloc(1, sizeof(Stl_HolePinch)));
        if (!r) cln_raise(kClnNoMemory);
        r->first = D;
        r->second.triangle = T, r->second.edge = k, r->second.dir = 1;
        r->next = pinches;
        pinches = r;
        ++records;
        break;
      }
      guard.init(10000, 50);
      for (Stl_BallNode *b = V->ball; b && guard.step(b); b = b->next)
        if (b->triangle) b->triangle->flags &= ~kTriVisited;
    }
    if (!next(D) || same_edge(D, start)) break;
  }
  for (Stl_HolePinch *r = pinches; r; r = r->next) {
    // S1 and F1 are the edges that arrive at the point, and each can be closed with the leaving
    // edge of the other record half. The value -10 stands for a corner that cannot be closed, and
    // the larger of the two wins.
    Stl_DirEdge S1 = r->second, F1 = r->first;
    double l = -10, t = -10;
    if (prev(S1) && S1.extremity() == r->first.origin())
      l = -cln_edge_direction_cos(Stl_Triedge(S1.triangle, S1.edge), Stl_Triedge(r->first.triangle, r->first.edge));
    if (prev(F1) && F1.extremity() == r->second.origin())
      t = -cln_edge_direction_cos(Stl_Triedge(F1.triangle, F1.edge), Stl_Triedge(r->second.triangle, r->second.edge));
    Stl_DirEdge w = start;
    for (int k = 0; k < 10000; ++k) {
      mesh->freeBord(w);
      if (!next(w) || same_edge(w, start)) break;
    }
    // A corner an earlier one closed is no corner any more: closing it again
    // laid a second triangle on the first (a loop of three between two
    // pinches met its third side twice).
    if (!has_open_side(S1) || !has_open_side(r->first)) l = -10;
    if (!has_open_side(F1) || !has_open_side(r->second)) t = -10;
    if (l > t && l > -10) {
      addFrontTriangle(S1, r->first, domainNumber);
      listCreated(S1.triangle);
      // The old edge is covered by the new triangle, so the record moves to the open side.
      // fillHole later starts its filling from these edges.
      r->first = S1;
    } else if (t > -10) {
      addFrontTriangle(F1, r->second, domainNumber);
      listCreated(F1.triangle);
      r->second = F1;
    }
  }
  return records;
}

void Stl_Hole::freePinches(Stl_HolePinch *&pinches) {
  while (pinches) {
    Stl_HolePinch *n = pinches->next;
    quorvane_free(pinches);
    pinches = n;
  }
}

// Collapses contour edges shorter than half the mean, in ten rounds with a growing allowance. At a
// tolerance of 0.01 and a mean edge of 1 the rounds allow 0.04 and then 0.05, where a twentieth of
// the mean caps them. It stops at three edges, and from is moved to an edge that is still there.
int Stl_Hole::removeShortEdges(Stl_DirEdge &from) {
  if (edgeCount <= 3) return 0;
  Stl_DirEdge S = from, E = from;
  if (!prev(E)) return 0;
  const Stl_Point *b = S.origin();
  int count = 0;
  for (int k = 4; k <= 40; k += 4) {
    const double u = std::min(k * mesh->tolerance, meanEdgeLength / 20);
    for (int moves = 0; moves < 10000; ++moves) {
      Stl_DirEdge F = E;
      if (!prev(F)) break;
      const Stl_Point *x = E.extremity();
      if (x) {
        const float l = edge_length(E.origin(), x);
        if (l > 0 && l < 0.5 * meanEdgeLength) {
          Stl_DirEdge sd = S, ed = E;
          const double t = Stl_DirEdge::vertexDeviation(sd), v = Stl_DirEdge::vertexDeviation(ed);
          Stl_Triedge chosen;
          const auto across = [&] { return Stl_Triedge::fromLink(E.triangle->neighbour[E.edge]); };
          const float ls = edge_length(S.origin(), S.extremity()), lf = edge_length(F.origin(), F.extremity());
          // The deviation at each end decides which end is given up. If both are well within the
          // allowance, the lengths of the neighbouring edges decide; otherwise the end that
          // deviates less is chosen, and if neither fits the edge stays.
          if (t < u / 2 && v < u / 2) chosen = ls > 0 && lf > ls ? across() : Stl_Triedge(E.triangle, E.edge);
          else if (t < u && t < v) chosen = across();
          else if (v < u && v < t) chosen = Stl_Triedge(E.triangle, E.edge);
          if (chosen.triangle && chosen.triangle->real()) {
            if (S.triangle == E.triangle && !next(S)) break;
            // b marks where the round ends. If it is an end of the edge about to collapse, the
            // mark moves to the other end first, or the round would miss its finish.
            if (chosen.triangle->vertex[kNext[chosen.edge]] == b) b = chosen.triangle->vertex[kPrev[chosen.edge]];
            if (S.triangle != chosen.triangle) {
              mesh->supressT(chosen.triangle, chosen.edge);
              ++count;
              if (--edgeCount <= 3) {
                from = S;
                return count;
              }
            }
          }
        }
      }
      E = S;
      if (!S.origin() || !next(S) || !S.origin() || S.origin() == b) break;
    }
  }
  from = S;
  return count;
}

// Splits contour edges that are much longer than the mean, so later steps work with edges of
// similar length. Returns the number of points inserted, and edgeCount grows with them.
int Stl_Hole::spliBigSegments(Stl_DirEdge &from) {
  Stl_DirEdge W = from;
  const Stl_DirEdge first = from;
  int count = 0;
  for (int edges = 0;; ++edges) {
    if (edges >= 10000) {
      mesh->warningAt("2loop", "loop spliBigSegments", from.triangle);
      return count;
    }
    // W is moved ahead before the edge is split, since the split changes the triangle that from
    // stands on.
    if (!next(W)) return count;
    Stl_Triangle *t = from.triangle;
    const int e = from.edge;
    if (!(t->edgeFlags[e] & (kEdgeInputRequired | kEdgeRequired))) {
      const Stl_Point *X = from.extremity(), *O = from.origin();
      if (!X) return 0;
      // An edge of 3 mean lengths gives 3 - 0.7 = 2.3, so two points at thirds; one of 1.6 gives
      // 0.9 and is left whole. The fractions count from the far end X.
      const int n = static_cast<int>(edge_length(O, X) / meanEdgeLength - 0.7);
      for (int i = 1; i <= n; ++i) {
        const double f = static_cast<double>(i) / (n + 1);
        const double p[3] = {X->x + f * (O->x - X->x), X->y + f * (O->y - X->y), X->z + f * (O->z - X->z)};
        Stl_Point *q = mesh->newPointAt(p);
        ++mesh->pointCount;
        if (!mesh->addPointOnTriedge(t, e, q)) {
          q->numberWord = kFreedMark;
          cln_pool_release(&mesh->points, q);
          break;
        }
        ++edgeCount, ++count;
      }
    }
    from = W;
    if (same_edge(from, first)) return count;
  }
}


namespace {

// Distance from p to the segment a b, by the projection parameter.
double segment_distance(const vec3 &p, const vec3 &a, const vec3 &b) {
  const vec3 d = b - a;
  const double l2 = qv::dot(d, d);
  // For a segment shorter than 1e-8 the parameter would be meaningless, so the distance to its
  // first end is returned. For p = (1,1) and a segment from (0,0) to (4,0) the parameter is 0.25
  // and the distance 1; for p = (6,0) it is 1.5, and the distance to the far end, 2, counts.
  if (l2 < 1e-16 || qv::norm(p - a) < 1e-8) return qv::norm(p - a);
  const double t = qv::dot(p - a, d) / l2;
  if (t <= 0) return qv::norm(p - a);
  if (t >= 1) return qv::norm(p - b);
  return qv::norm(p - (a + t * d));
}

vec3 normal_of(const Stl_Triangle *t) { return {t->normal[0], t->normal[1], t->normal[2]}; }

// Works on a copy, so the caller's walker stays put. A negative n goes backwards, and a move that
// fails ends the walk early on the edge reached so far.
Stl_DirEdge moved(Stl_DirEdge d, int n) {
  for (int i = 0; i < n; ++i)
    if (!(n > 0 ? next(d) : prev(d))) break;
  return d;
}

}  // namespace

// Returns 0 when the line from e's origin to a's far end runs within about 8 degrees of the
// contour edge leading back from that origin, and 1 otherwise. Mind the sense: findCut keeps a cut
// only on 1. A failed step back or a length of zero gives 1.
int cln_direction_aligned(const Stl_DirEdge &e, const Stl_DirEdge &a) {
  Stl_DirEdge before = e;
  if (!prev(before)) return 1;
  double q[3], r[3], x[3];
  cln_point_position(e.origin(), q), cln_point_position(before.origin(), r), cln_point_position(a.extremity(), x);
  const vec3 u = vec3::of(r) - vec3::of(q), v = vec3::of(x) - vec3::of(q);
  const double l = qv::norm(u) * qv::norm(v);
  return l > 0 && qv::dot(u, v) / l > 0.99 ? 0 : 1;
}

// Tests whether a band between the two edges would lie sensibly. The triangle on either edge
// towards the other may turn up to 120 degrees from the surface there, and the edges must not run
// the same way: from (0,0) to (1,0) and from (1,1) to (0,1) passes, while from (1,1) to (2,1) does
// not.
int Stl_Hole::canBridge(const Stl_DirEdge &x, const Stl_DirEdge &y) const {
  const vec3 O1 = at(x.origin()), E1 = at(x.extremity()), O2 = at(y.origin()), E2 = at(y.extremity());
  const vec3 g1 = qv::cross(O2 - O1, E1 - O1);
  if (qv::norm(g1) < 1e-20 || qv::dot(g1 / qv::norm(g1), normal_of(x.triangle)) < -0.5) return 0;
  const vec3 g2 = qv::cross(O1 - O2, E2 - O2);
  if (qv::norm(g2) < 1e-20 || qv::dot(g2 / qv::norm(g2), normal_of(y.triangle)) < -0.5) return 0;
  const vec3 p1 = qv::cross(E1 - O1, O2 - E1), p2 = qv::cross(E2 - O2, O2 - E1);
  const double floor = 1e-5 * mesh->tolerance;
  if (qv::norm(p1) < floor || qv::norm(p2) < floor) return 0;
  return qv::dot(p1 / qv::norm(p1), p2 / qv::norm(p2)) <= 0.5 ? 1 : 0;
}

// Looks for a short bridge between opposite parts of the contour, from three anchors a third of
// the contour apart. Returns 2 with both edges set, or 0. With 24 edges the step is 2 and the
// anchors are edges 0, 8 and 16.
int Stl_Hole::findCut(Stl_DirEdge &e1, Stl_DirEdge &e2, int) {
  e1.triangle = e2.triangle = nullptr;
  e1.edge = e2.edge = 0;
  const int N = edgeCount;
  if (!start.triangle || N < 4) return 0;
  const int step = N >= 50 ? 5 : N >= 40 ? 4 : N >= 30 ? 3 : N >= 20 ? 2 : 1;
  const int low = -2 * step, high = 2 * step;
  struct trial {
    Stl_DirEdge anchor, partner;
    int index = 0;
    double m = 1e10, side1 = 0, side2 = 0, far1 = 0, far2 = 0;
  } trials[3];
  for (int t = 0; t < 3; ++t) {
    trial &tr = trials[t];
    Stl_DirEdge A = moved(start, t * N / 3);
    vec3 P = at(A.origin());
    Stl_DirEdge Z = A, W = moved(A, step);
    const vec3 R = at(W.extremity()) - P;
    tr.anchor = A;
    tr.partner.triangle = nullptr;
    int state = 0;
    for (int j = step; j <= N - 1; ++j) {
      const vec3 O = at(W.origin()), E = at(W.extremity());
      const double delta = segment_distance(P, O, E);
      // R is the way the contour sets off from the anchor. A negative product means that the
      // stretch from Z to W runs back against it, so W is on the opposite side of the hole and may
      // serve as partner.
      const double a = qv::dot(E - at(Z.origin()), R);
      if (a < -0.1) {
        const vec3 k = qv::cross(at(Z.origin()) - P, R);
        if (qv::norm(k) >= 1e-20) {
          const vec3 ku = k / qv::norm(k);
          // The edges on both sides of the candidate must accept the bridge too, so the band does
          // not end at a place where the contour is about to turn away.
          Stl_DirEdge wb = moved(W, -1), wa = moved(W, 1);
          if (qv::dot(ku, normal_of(W.triangle)) > -0.5 && qv::dot(ku, normal_of(A.triangle)) > -0.5 &&
              canBridge(W, A) && canBridge(wb, A) && canBridge(wa, A) && delta < tr.m)
            tr.m = delta, tr.index = j, tr.partner = W;
        }
        state = 1;
      } else if (a > 0.1 && state == 1) {
        state = 2;
      }
      if (!next(W) || !next(Z)) break;
    }
    if (!tr.partner.triangle) continue;
    // For the second and third anchor the partner is kept and the anchor is shifted, to see if a
    // nearer edge exists. With a step of 2 the five edges from three before the anchor to one
    // after it are tried. Partners close to either end of the round are left out.
    if (t > 0 && high < tr.index && tr.index < N + low) {
      Stl_DirEdge A2 = moved(A, -(step + 1));
      int shift = 0;
      for (int i = 0; i <= high; ++i) {
        const double d = qv::norm(at(tr.partner.origin()) - at(A2.origin()));
        if (canBridge(A2, tr.partner) && canBridge(tr.partner, A2) && d > 0 && d < tr.m)
          tr.m = d, tr.anchor = A2, P = at(A2.origin()), shift = i;
        if (!next(A2)) break;
      }
      tr.index += shift - step;
    }
    // The two sides of the bridge.
    Stl_DirEdge w = tr.anchor;
    bool side2 = false;
    for (int k = 0; k < N; ++k) {
      // The walk from the anchor splits the contour at the partner. Length and farthest distance
      // are kept for both parts, since the choice below needs to know that each is a hole of its
      // own.
      if (same_edge(w, tr.partner)) {
        side2 = true;
        tr.index = k - 1;
      }
      const Stl_Point *x = w.extremity();
      const double l = x ? edge_length(w.origin(), x) : -1;
      const double r = qv::norm(at(w.origin()) - P);
      if (!side2) {
        if (l > 0) tr.side1 += l;
        tr.far1 = std::max(tr.far1, r);
      } else {
        tr.side2 += l;
        tr.far2 = std::max(tr.far2, r);
      }
      if (!next(w)) break;
    }
  }
  int chosen = -1, balance = N;
  for (int t = 0; t < 3; ++t) {
    const trial &tr = trials[t];
    if (!tr.partner.triangle) continue;
    // Each part must reach farther than the bridge is long, or have a contour over 1.2 times that
    // length, and the bridge must be shorter than a fifth of the perimeter. Otherwise the cut
    // would only slice off a strip.
    if (!((tr.far1 > tr.m || tr.side1 > 1.2 * tr.m) && (tr.far2 > tr.m || tr.side2 > 1.2 * tr.m) &&
          tr.m < perimeter / 5))
      continue;
    const vec3 P = at(tr.anchor.origin()), Q = at(tr.partner.origin());
    const double L = qv::norm(Q - P);
    bool sides_pass = true;
    // Follows the contour both ways from the anchor and watches its distance from the bridge line.
    // Where it went far away, came back near the bridge before the partner and left again, another
    // part of the contour lies close to the bridge, and this cut is dropped. The first steps are
    // not judged, being near the anchor by nature.
    for (int direction : {1, -1}) {
      Stl_DirEdge w = tr.anchor;
      w.dir = direction;
      double far = 0, nearest = 1e10, far2 = 0;
      int nearStep = 0, steps = 0;
      if (!next(w)) break;
      for (steps = 0; steps < 9999; ++steps) {
        if (w.triangle == tr.partner.triangle && w.edge == tr.partner.edge) break;
        if (steps >= 4) {
          const vec3 X = at(w.extremity());
          const double l = L > 1e-10 ? segment_distance(X, P, Q) : qv::norm(X - P);
          far = std::max(far, l);
          if (far > 5 * l) {
            if (!(nearest < far2)) {
              if (l < nearest && l < 0.5 * far) nearest = l, nearStep = steps;
              if (l > 2 * nearest) far2 = l;
            } else {
              far2 = std::max(far2, l);
            }
          }
        }
        if (!next(w)) break;
      }
      if (far2 > 4 * nearest && nearest < 0.2 * L && nearStep + 4 < steps) sides_pass = false;
    }
    if (!sides_pass || !cln_direction_aligned(tr.partner, tr.anchor)) continue;
    // The smallest value halves the contour best: with 24 edges an index of 10 is 2 off and beats
    // one of 15. The first anchor is taken at once when it passes, without comparing the others.
    const int b = std::abs(tr.index - N / 2);
    if (b < balance) {
      balance = b, chosen = t;
      if (t == 0) break;
    }
  }
  if (chosen < 0) return 0;
  e1 = trials[chosen].anchor, e2 = trials[chosen].partner;
  return 2;
}

// The fallback when no good bridge was found: the longest edge and the one half the contour
// further on. In a contour of 10 edges with the longest at 3, the partner is edge 8. Returns 0 if
// the start edge is no longer open.
int Stl_Hole::longestEdgeCut(Stl_DirEdge &e1, Stl_DirEdge &e2, int) {
  if (!start.triangle) return 0;
  const Stl_Triangle *across = cln_link_triangle(start.triangle->neighbour[start.edge]);
  if (across && across->real()) return 0;
  Stl_DirEdge w = start;
  float longest = -1;
  e1 = start;
  for (int k = 0; k < 10000; ++k) {
    if (!next(w) || same_edge(w, start)) break;
    const float l = edge_length(w.origin(), w.extremity());
    if (l > longest) longest = l, e1 = w;
  }
  e2 = e1;
  for (int k = 0; k < edgeCount / 2; ++k)
    if (!next(e2) || same_edge(e2, start)) break;
  return 1;
}

// Lays a band of K rows between two edges, two triangles to a row, and returns K. The caller
// passes y reversed, so that origin faces origin and far end faces far end. For sides 3 long and a
// mean edge of 1 it is int(3.6) = 3 rows; with no row the two edges are linked directly.
int Stl_Hole::buildStrip(Stl_DirEdge &x, Stl_DirEdge &y, int domainNumber) {
  Stl_Point *A = x.origin(), *C = x.extremity(), *B = y.origin(), *D = y.extremity();
  const double rails = (qv::norm(at(A) - at(B)) + qv::norm(at(C) - at(D))) / 2;
  // A mean edge length of 0 gives no row; the row count is capped.
  int K = meanEdgeLength > 0 ? static_cast<int>(std::min(rails / meanEdgeLength + 0.6, 10000.0)) : 0;
  if (K < 0) K = 0;
  Stl_Triedge w(x.triangle, x.edge);
  // Sets a new triangle on the open edge w with the given apex as vertex 0 and links both ways.
  // The caller moves w on to the side where the next triangle goes.
  const auto make = [&](Stl_Point *apex) {
    Stl_Point *v[3] = {apex, w.triangle->vertex[kNext[w.edge]], w.triangle->vertex[kPrev[w.edge]]};
    // Seen from the new triangle its edge 0 runs opposite to w.
    std::swap(v[1], v[2]);
    Stl_Triangle *t = mesh->newTriangle(v);
    t->flags = domainNumber << 7;
    t->tag = number;
    const Stl_Triedge e0(t, 0);
    e0.linkWith(w), w.linkWith(e0);
    mesh->linkTriangleVertices(t);
    cln_tri_update_normal(e0);
    listCreated(t);
    ++mesh->triangleCount;
    return t;
  };
  for (int i = 1; i <= K; ++i) {
    Stl_Point *Pi = B, *Qi = D;
    // The last row ends on the corners of y that exist already. Only the rows before it need new
    // points, two for each.
    if (i < K) {
      const double f = static_cast<double>(i) / K;
      const double p[3] = {A->x + f * (B->x - A->x), A->y + f * (B->y - A->y), A->z + f * (B->z - A->z)};
      const double q[3] = {C->x + f * (D->x - C->x), C->y + f * (D->y - C->y), C->z + f * (D->z - C->z)};
      Pi = mesh->newPointAt(p), Qi = mesh->newPointAt(q);
      Pi->numberWord = Qi->numberWord = 4872177;
      mesh->pointCount += 2;
    }
    Stl_Triangle *t1 = make(Pi);
    // Edge 2 of the first triangle is the diagonal of the row, on which the second is set. Edge 1
    // of the second is then the far side of the row and carries the next one.
    w = Stl_Triedge(t1, 2);
    Stl_Triangle *t2 = make(Qi);
    w = Stl_Triedge(t2, 1);
    total += 2;
  }
  const Stl_Triedge yy(y.triangle, y.edge);
  w.linkWith(yy), yy.linkWith(w);
  return K;
}

// Fills a hole the patch mesher could not take as a whole, trying at each level the patch mesher,
// a full zip, a cut into two halves and a partial zip. What remains goes to the next level on the
// same object, so start and the measures change during the call. Returns the total made for the
// whole hole.
int Stl_Hole::fill_S(int holeNumber, int level, double planarLimit) {
  if (!start.triangle) {
    mesh->warning("3Tnull", "Stl_Hole::fill_S fault initialisation");
    return 0;
  }
  const int L = level + 1;
  if (L > 40) {
    mesh->warning("2hole", "Stl_Hole::fill_S level", &subNumber);
    return total;
  }
  // Done once per hole: the count is reset and the contour is evened out. The two length steps use
  // the mean edge length, so the hole must have been measured by init before.
  if (L == 1) {
    subNumber = holeNumber;
    total = 0;
    mesh->fillContourCorner(start.triangle, start.edge);
    removeShortEdges(start);
    spliBigSegments(start);
    previousTotal = -1;
  }
  // If the level before added nothing, another round would meet the same contour again.
  // previousTotal starts at -1, so the first level gets past this test.
  if (total > 569999 || total == previousTotal) return total;
  previousTotal = total;
  // Earlier steps have changed the contour, so it is measured afresh from the current start before
  // a method is chosen.
  if (!init(start.triangle, start.edge) || !valid) {
    mesh->warning("2hole", "bad hole init", &subNumber);
    return total;
  }
  if (planarLimit > maxSlope) {
    ++subNumber;
    const int n = fill(subNumber);
    if (n > 0) return total += n;
    if (edgeCount == 3) return total;
  }
  // A zip of the whole contour, when it can go round.
  if (const int k = zipContour(subNumber, 0, 0.3); k > 0) {
    ++subNumber;
    // The first call was a trial that made nothing. Its step count is now the number of triangles
    // to make, over the same start and limit.
    if (const int z = zipContour(subNumber, k, 0.3); z > 0) return total;
  }
  if (edgeCount <= 2) return total;
  // The corner of the sharpest reflex turn becomes the start.
  {
    Stl_DirEdge D = start, P = start, best;
    best.triangle = nullptr;
    double bestCos = 1.0;
    if (!prev(P)) return total;
    for (int k = 0; k < 9999; ++k) {
      // Links to ghosts are cleared along the whole contour, so that its edges are plain open ones
      // for the linking that follows.
      if (has_neighbour(D)) mesh->freeBord(D);
      const vec3 A = at(P.origin()), B = at(D.origin()), C = at(D.extremity());
      const vec3 n = qv::cross(C - A, B - A);
      const double l = qv::norm(n);
      // The corner counts as reflex when its triangle would face against both bordering surfaces.
      // One without area counts too, so a straight run of points can be chosen.
      const bool reflex = (l < 1e-20 || qv::dot(n / l, normal_of(D.triangle)) < 0) &&
                          (l < 1e-20 || qv::dot(n / l, normal_of(P.triangle)) < 0);
      if (reflex) {
        double a[3], b[3], c[3];
        A.store(a), B.store(b), C.store(c);
        const double g = cln_turn_cosine(a, b, c);
        if (g < bestCos) bestCos = g, best = D;
      }
      P = D;
      if (!next(D)) {
        mesh->warning("3Znext", "Stl_Hole::fill_S", &subNumber);
        return 0;
      }
      if (same_edge(D, start)) break;
    }
    if (best.triangle) start = best;
  }
  // A band across the hole and each half filled by itself.
  const auto cut_and_fill = [&](Stl_DirEdge E1, Stl_DirEdge E2) {
    // The edges after both cut edges are noted first, because the band covers E1 and E2
    // themselves. Each of the two lies on one of the halves and serves as its start.
    Stl_DirEdge E1n = moved(E1, 1), E2n = moved(E2, 1);
    // With a single edge between the two cut edges one half would have no room for a band, so no
    // cut is made.
    if (same_edge(moved(E1n, 1), E2) || same_edge(moved(E2n, 1), E1)) return;
    Stl_DirEdge reversed = E2;
    reversed.dir = -reversed.dir;
    ++subNumber;
    buildStrip(E1, reversed, subNumber);
    const int sub = ++subNumber;
    // The first half is filled with all its levels before the second is measured. The second init
    // is needed since the first has replaced the start and the measures.
    if (init(E1n.triangle, E1n.edge)) fill_S(sub, L, planarLimit);
    if (init(E2n.triangle, E2n.edge)) fill_S(sub, L, planarLimit);
  };
  {
    Stl_DirEdge E1, E2;
    if (findCut(E1, E2, subNumber) == 2) {
      cut_and_fill(E1, E2);
      return total;
    }
  }
  // Partial zips from every start; the longest one that gets stuck is made.
  Stl_DirEdge D = start, bestStart;
  bestStart.triangle = nullptr;
  int lowest = 0;
  const int edges = edgeCount;
  // Each contour edge in turn serves as the start of a trial zip, with the wider limit 0.5. One
  // that goes round is made at once; otherwise the start that got farthest is remembered.
  for (int j = 0; j < edges; ++j) {
    start = D;
    if (!next(D)) break;
    const int w = zipContour(subNumber, 0, 0.5);
    if (w > 0) {
      ++subNumber;
      if (zipContour(subNumber, w, 0.5) > 0) return total;
    } else if (w < lowest) {
      lowest = w, bestStart = start;
    }
  }
  if (bestStart.triangle) start = bestStart;
  // About half of the steps reached by the best trial are made, well short of where it got stuck.
  // Stuck at step 7 gives (1 + 7) / 2 = 4 triangles.
  const int m = (1 - lowest) / 2;
  // A partial zip that made triangles leaves a smaller hole to the next
  // level, also when it got stuck before its count (the level guard stops
  // a level that adds nothing).
  const auto partial_zip = [&] {
    ++subNumber;
    const std::int32_t before = total;
    if (zipContour(subNumber, m, 0.5) <= 0 && total > before) {
      // Stuck: the rest of the hole starts at a free edge of the last triangle made.
      cln_pool_iter it;
      cln_pool_iter_init(&it, createdTriangles);
      Stl_Triangle *last = nullptr;
      while (auto *t = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) last = *t;
      for (int e = 0; last && e < 3; ++e) {
        const Stl_Triangle *g = cln_link_triangle(last->neighbour[e]);
        if (!g || !g->real()) {
          start.triangle = last, start.edge = e, start.dir = 1;
          break;
        }
      }
    }
    if (total > before) fill_S(holeNumber, L, planarLimit);
  };
  // A zip of more than two triangles needs a trial that reached step 5. Below that a contour of
  // more than 8 edges is cut at its longest edge instead, and a smaller one takes even a short
  // zip.
  if (m > 2 && bestStart.triangle) {
    partial_zip();
  } else if (edgeCount > 8) {
    Stl_DirEdge E1, E2;
    if (longestEdgeCut(E1, E2, subNumber)) cut_and_fill(E1, E2);
  } else if (bestStart.triangle && m > 0) {
    partial_zip();
  }
  return total;
}

namespace {

bool valid_triangle(Stl_Maillage &m, const Stl_Triangle *t) { return t && m.triangles.inRange(t) && t->real(); }

// A free edge where a contour walk may start: one triangle, a ghost across.
bool walk_start(const Stl_Triangle *t, int e) {
  // Without a ghost across, the edge is not a start, even when its link is empty. A count other
  // than 1 means that the surface branches there, and the walk could go wrong.
  const Stl_Triangle *g = cln_link_triangle(t->neighbour[e]);
  return g && g->ghost() && Stl_Triedge(const_cast<Stl_Triangle *>(t), e).fanCount(0) == 1;
}

}  // namespace

// Removes thin triangles that have an open side on an edge shared by more than two triangles. They
// are collected first and deleted after the walk, which therefore never loses the triangle it
// stands on. Returns the number removed.
int Stl_Bool::dropFlatContourFins(double height) {
  Stl_Maillage &m = *mesh;
  std::vector<Stl_Triangle *> fins;
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!valid_triangle(m, t)) return;
    bool onShared = false;
    for (int k = 0; k < 3 && !onShared; ++k) {
      const Stl_Triangle *g = cln_link_triangle(t->neighbour[k]);
      onShared = (!g || g->ghost()) && Stl_Triedge(t, k).fanCount(0) > 2;
    }
    if (!onShared) return;
    double len[3];
    for (int k = 0; k < 3; ++k) len[k] = edge_length(t->vertex[kNext[k]], t->vertex[kPrev[k]]);
    // Picks a longest side, also when lengths are equal. The height over it is the smallest of the
    // three: sides 3, 4 and 5 give 2.4, so the triangle goes if the limit is above that.
    const int k = len[2] > len[0] && len[2] > len[1] ? 2 : len[1] > len[0] ? 1 : 0;
    if (Stl_Triedge(t, k).distanceToPoint(*t->vertex[k]) < height) fins.push_back(t);
  });
  for (Stl_Triangle *t : fins) m.deleteTriangle(t);
  return static_cast<int>(fins.size());
}

// A higher cosine asks for normals that agree more closely, so fewer pairs count as folded.
// Returns the number of triangles deleted; the holes left are not filled here.
int Stl_Bool::openFoldedFans(double cosine) {
  Stl_Maillage &m = *mesh;
  // Each triangle over a neighbour: an edge of two triangles both run the
  // same way, their normals alike. The fan of each end turns twice there,
  // so no flip or filling mends it; its triangles go, and the hole pass
  // fills the ring's outline.
  const auto normal_of = [](const Stl_Triangle *t) {
    // The normal comes from the corner positions and not from the stored one. Without area it is
    // zero, so the product is 0 and the pair stays below a positive limit.
    const vec3 a = at(t->vertex[0]);
    const vec3 n = qv::cross(at(t->vertex[1]) - a, at(t->vertex[2]) - a);
    const double l = qv::norm(n);
    return l > 0 ? n / l : vec3{0, 0, 0};
  };
  std::vector<Stl_Point *> ends;
  std::vector<Stl_Triangle *> across;
  m.forEachNumberedTriangle([&](Stl_Triangle *t) {
    if (!valid_triangle(m, t)) return;
    for (int k = 0; k < 3; ++k) {
      Stl_Point *a = t->vertex[kNext[k]], *b = t->vertex[kPrev[k]];
      across.clear();
      Stl_LoopGuard guard(1000, 100);
      for (Stl_BallNode *n = a->ball; n && guard.step(n); n = n->next) {
        Stl_Triangle *g = n->triangle;
        if (g == t || !valid_triangle(m, g)) continue;
        if (g->vertex[0] == b || g->vertex[1] == b || g->vertex[2] == b) across.push_back(g);
      }
      // Only an edge with exactly one other triangle is judged; open and branching edges are
      // passed over.
      if (across.size() != 1) continue;
      const Stl_Triangle *g = across[0];
      // Finds a in g and checks that b follows it, so g runs the edge the same way as t. In a
      // well-turned pair g would run from b to a.
      int j = 0;
      while (j < 3 && g->vertex[kNext[j]] != a) ++j;
      // Both run it from a to b: each pair once, from its later triangle.
      if (j == 3 || g->vertex[kPrev[j]] != b || std::less<const Stl_Triangle *>()(t, g)) continue;
      if (qv::dot(normal_of(t), normal_of(g)) < cosine) continue;
      ends.push_back(a);
      ends.push_back(b);
    }
  });
  if (ends.empty()) return 0;
  // The fans of the ends, only where that stays local; in the order found,
  // not by address: the order of the deletions decides the slots that the
  // filling takes next.
  std::vector<Stl_Triangle *> gone;
  std::unordered_set<const void *> seen;
  std::vector<Stl_Triangle *> fan;
  for (Stl_Point *p : ends) {
    // One set serves for points and triangles, as their addresses differ. A point met again is
    // skipped, and a triangle shared by two fans is listed for deletion once.
    if (!seen.insert(p).second) continue;
    fan.clear();
    Stl_LoopGuard guard(1000, 100);
    for (Stl_BallNode *n = p->ball; n && guard.step(n); n = n->next)
      if (valid_triangle(m, n->triangle)) fan.push_back(n->triangle);
    if (fan.size() > 40) continue;
    for (Stl_Triangle *t : fan)
      if (seen.insert(t).second) gone.push_back(t);
  }
  for (Stl_Triangle *t : gone) m.deleteTriangle(t);
  return static_cast<int>(gone.size());
}

// Goes through the list of open edges three times: it clears old hole marks, finds the rims to
// leave open, and walks and fills each contour. Returns how many contours fillHole answered with
// 1, which it also does after the level filling whatever that made. A maxSize of zero or less does
// nothing.
int Stl_Bool::fillHoles(double maxSize) {
  Stl_Maillage &m = *mesh;
  if (!(maxSize > 0)) return 0;
  // No trace file during hole filling.
  std::FILE *trace = m.debugFile;
  m.debugFile = nullptr;
  // The trace file is put back on every way out, also when an error is thrown in a filling.
  struct restore {
    Stl_Maillage &m;
    std::FILE *trace;
    ~restore() { m.debugFile = trace; }
  } restoreTrace{m, trace};
  cln_pool *list = m.detectionList(false);
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    // Words of 22 or less are not read as edges. A 0 among them ends the words of a contour, which
    // the filling pass uses to skip ahead.
    if (*w <= 22) continue;
    Stl_Triangle *t = cln_link_triangle(static_cast<std::uintptr_t>(*w));
    if (valid_triangle(m, t)) t->flags &= ~kHoleMark;
  }
  // The largest contour of each sheet (by perimeter) is its rim: left open
  // unless the caller asks for closed pieces.
  largestRims.clear();
  if (!closeOpenSheets) {
    std::unordered_map<int, std::pair<double, std::vector<const Stl_Triangle *>>> rims;
    std::unordered_set<const Stl_Triangle *> walked;
    cln_pool_iter_init(&it, list);
    while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
      if (*w <= 22) continue;
      Stl_Triangle *t = cln_link_triangle(static_cast<std::uintptr_t>(*w));
      const int e = cln_link_edge(static_cast<std::uintptr_t>(*w));
      if (!valid_triangle(m, t) || e > 2 || !walk_start(t, e) || walked.count(t)) continue;
      Stl_DirEdge d;
      d.triangle = t, d.edge = e, d.dir = 1;
      std::vector<const Stl_Triangle *> along{t};
      double perimeter = 0;
      bool closed = false;
      for (int steps = 1; steps < 10001; ++steps) {
        perimeter += edge_length(d.origin(), d.extremity());
        if (!next(d) || Stl_Triedge(d.triangle, d.edge).fanCount(0) > 1) break;
        if (d.triangle == t && d.edge == e) {
          closed = true;
          break;
        }
        along.push_back(d.triangle);
      }
      // Triangles of a walk that did not close are entered as well, so that the same broken
      // stretch is not walked again from its next edge.
      for (const Stl_Triangle *u : along) walked.insert(u);
      if (!closed) continue;
      auto &best = rims[t->domain()];
      // One contour per domain is kept, the one with the longest perimeter. With contours of 12, 3
      // and 2.5 in one domain the first is its rim.
      if (perimeter > best.first) best = {perimeter, std::move(along)};
    }
    for (auto &r : rims)
      for (const Stl_Triangle *u : r.second.second) largestRims.insert(u);
  }
  int tried = 0, filled = 0;
  Stl_ListPlaces places;
  // The fillings reach the places through this member, which points to a local object. The guard
  // below is destroyed before places, so the pointer is cleared while the object still exists.
  holePlaces = &places;
  struct forget {
    Stl_ListPlaces *&p;
    ~forget() { p = nullptr; }
  } forgetPlaces{holePlaces};
  cln_pool_iter_init(&it, list);
  while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) {
    if (*w <= 22) continue;
    Stl_Triangle *t = cln_link_triangle(static_cast<std::uintptr_t>(*w));
    const int e = cln_link_edge(static_cast<std::uintptr_t>(*w));
    if (!valid_triangle(m, t) || e > 2 || !walk_start(t, e) || (t->flags & kHoleMark)) continue;
    Stl_DirEdge d;
    d.triangle = t, d.edge = e, d.dir = 1;
    int steps = 1;
    bool closed = false;
    for (;;) {
      if (!next(d) || Stl_Triedge(d.triangle, d.edge).fanCount(0) > 1) break;
      if (d.triangle == t && d.edge == e) {
        closed = true;
        break;
      }
      if (++steps >= 10001) break;
    }
    if (closed) {
      ++tried;
      // After a filling the next word is simply read: the contour's other edges carry the mark or
      // are no longer open and fall out at the tests above. After a refusal that is not certain,
      // so its words are skipped.
      if (fillHole(cln_make_link(t, e), tried, maxSize) == 1) {
        ++filled;
        continue;
      }
      // The rest of this contour's words.
      while (auto *x = static_cast<std::uint64_t *>(cln_pool_iter_next(&it)))
        if (*x == 0) break;
      continue;
    }
    // Open: its triangles are marked so that it is walked once.
    d.triangle = t, d.edge = e, d.dir = 1;
    for (;;) {
      // Only triangles on an unbranched open edge are marked. The step count continues from the
      // first walk, so both together keep to one budget.
      if (Stl_Triedge(d.triangle, d.edge).fanCount(0) == 1) d.triangle->flags |= kHoleMark;
      if (++steps > 10000 || !next(d) || (d.triangle == t && d.edge == e)) break;
    }
  }
  return filled;
}

// Decides whether one contour may be filled and by which method. Returns 0 when it is refused and
// 1 when a filling was tried; the patch mesher comes first, then corner closing and the levels of
// fill_S.
int Stl_Bool::fillHole(std::uintptr_t startEdge, int holeNumber, double maxSize) {
  Stl_Maillage &m = *mesh;
  Stl_Hole hole(m, cln_link_triangle(startEdge), cln_link_edge(startEdge));
  if (!hole.start.triangle) return 0;
  hole.places = holePlaces;
  hole.number = holeNumber;
  m.newTag(hole.number);
  // The slope is a sine and stays at 1 or below, so this limit catches just the 2.0 that init sets
  // for the rim of a flat open sheet.
  if (!hole.valid || hole.maxSlope > 1.5) return 0;
  // Past the size limit, a contour that lies in its plane within a
  // hundredth of its extent is still filled flat, unless it is the rim of
  // its sheet: the filling stays as close to the surface as the rim itself.
  const bool flat = hole.span > 0 && hole.thickness <= kFlatContour * hole.span;
  if (hole.size > maxSize && !(flat && !largestRims.count(hole.start.triangle))) return 0;
  const double planarLimit = 0.6;
  // The patch mesher also takes contours somewhat out of their plane: on a
  // narrow contour bending over a rounded surface the level-by-level
  // filling makes no triangle, and the patch mesher refuses what it cannot
  // lay out, so the levels still follow.
  const double patchLimit = 0.8;
  // The contour as it is before a filling: where the filling made cuts the
  // surface about it, the contour is refilled by ears that do not, if it
  // can be.
  std::vector<Stl_DirEdge> contour;
  std::size_t since = 0;
  // Must run right before each filling: it records the contour while its edges are open, and the
  // length of the created list. Above 64 edges the record is empty, and check then leaves the
  // filling as it is.
  const auto before = [&] {
    contour = hole.contourEdges(kRefillEdges);
    since = hole.createdCount();
  };
  const auto check = [&] {
    if (contour.empty() || !hole.createdCross(since)) return;
    int k = hole.refillByEars(contour, since, holeNumber);
    m.printInfo("4refill Hole nbTri", &holeNumber, &k);
  };
  // A contour over the size limit got this far only because it is flat, so it goes to the patch
  // mesher without regard to its slope.
  if (patchLimit > hole.maxSlope || hole.size > maxSize) {
    before();
    const int n = hole.fill(holeNumber);
    if (n > 0) {
      m.printInfo("4fill_P Hole nbTri", &holeNumber, &n);
      check();
      return 1;
    }
    m.warning("4hole", "fail Hole.fill_P", &holeNumber);
  }
  const auto fill_one = [&] {
    before();
    int n = hole.fill_R1(holeNumber);
    if (n > 0) {
      m.printInfo("4fill_R1 Hole nbTri", &holeNumber, &n);
      check();
      return;
    }
    // fill_S carries on from the contour that fill_R1 has shortened and whose start it has set.
    // Even if no triangle comes of it, the hole counts as handled.
    n = hole.fill_S(holeNumber, 0, planarLimit);
    m.printInfo("4fill_S Hole nbTri", &holeNumber, &n);
    check();
  };
  Stl_HolePinch *pinches = nullptr;
  struct release {
    Stl_Hole &h;
    Stl_HolePinch *&p;
    ~release() { h.freePinches(p); }
  } releasePinches{hole, pinches};
  if (hole.splitPinches(pinches, holeNumber) == 0) {
    fill_one();
    return 1;
  }
  for (Stl_HolePinch *r = pinches; r; r = r->next)
    for (Stl_DirEdge *d : {&r->first, &r->second}) {
      // The first half of a record may already have been filled together with another one. Its
      // edge is then linked, and a second filling would lay triangles over the first.
      if (!valid_triangle(m, d->triangle) || d->triangle->neighbour[d->edge] != 0) continue;
      if (!hole.init(d->triangle, d->edge)) continue;
      hole.subNumber = 0;
      fill_one();
    }
  return 1;
}
