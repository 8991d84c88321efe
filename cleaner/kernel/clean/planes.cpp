// Planar regions and their remeshing through the patch mesher.

#include "cleaner/kernel/clean/planes.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/grid.h"
#include "cleaner/kernel/mesh/tables.h"
#include "cleaner/kernel/clean/hole.h"
#include "cleaner/kernel/clean/hole_lock.h"
#include "cleaner/kernel/clean/pending.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_patch.h"
#include "common/numerics/vec.h"

namespace {

using tavrel::word;
using qv::vec3;

// The same flag bit serves other steps, such as the collision clustering, so marks left by them
// must be cleared before a region is grown.
constexpr int kRegionMark = kTriVisited;  // a triangle taken into a region
constexpr double kPlaneSizeFactor = 1.2;  // the mesher's size factor for flat regions
constexpr int kBoundarySteps = 9999;
// Result capacity of one region's remeshing.
constexpr word kPlanePoints = 20000, kPlaneTriangles = 40000;

// The region the surface callback maps back to 3D; set and read only under
// the patch mesher's lock.
const Stl_Plane *g_currentPlane = nullptr;

vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

bool valid(const Stl_Triangle *t) { return t && t->real(); }

void push(cln_pool &pool, std::uintptr_t entry) { *static_cast<std::uintptr_t *>(cln_pool_alloc(&pool)) = entry; }

// Calls f on the listed triangles that are still real, so lists may hold null or dead entries. A
// return inside f leaves only that one call, not the walk.
template <class F>
void for_each_listed(const cln_pool &list, F f) {
  if (!list.initialised()) return;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &list);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it)))
    if (valid(*entry)) f(*entry);
}

vec3 centroid(const Stl_Triangle *t) { return (at(t->vertex[0]) + at(t->vertex[1]) + at(t->vertex[2])) / 3.0; }
vec3 stored_normal(const Stl_Triangle *t) { return {t->normal[0], t->normal[1], t->normal[2]}; }

Stl_Domain *domain_numbered(Stl_Maillage &m, int number) {
  if (!m.domains.initialised()) return nullptr;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it)))
    if (d->number == number) return d;
  return nullptr;
}

// The region's boundary edge after x, round x's end: the walk turns
// through the region's triangles across their next edges until one leads
// out of the region, to a triangle outside it or to none (a free edge of
// the mesh bounds the region too). False when the turn does not end.
bool next_boundary_edge(Stl_Triedge &x) {
  // The turn uses a copy; x changes only on success. In a region of one triangle, edge 0 is
  // followed at once by edge 1, then 2, then 0.
  Stl_Triedge cur = x;
  for (int steps = 0; steps < 4000; ++steps) {
    const int k = kNext[cur.edge];
    const Stl_Triedge n = Stl_Triedge::fromLink(cur.triangle->neighbour[k]);
    if (!valid(n.triangle) || !(n.triangle->flags & kRegionMark)) {
      x = Stl_Triedge(cur.triangle, k);
      return true;
    }
    cur = n;
    // Back at the starting triangle: a full turn found no way out of the region.
    if (cur.triangle == x.triangle) return false;
  }
  return false;
}

// Clears the mark on t and on the triangles met while turning round each of its corners. The turn
// ends at a free edge, at a dead neighbour or on returning to t.
void clear_marks_round(Stl_Triangle *t) {
  for (int k = 0; k < 3; ++k) {
    Stl_Triedge x(t, k);
    for (int step = 0; step < 4000; ++step) {
      x.triangle->flags &= ~kRegionMark;
      const Stl_Triedge n = Stl_Triedge::fromLink(x.triangle->neighbour[kPrev[x.edge]]);
      if (!n.triangle || n.triangle == t || !valid(n.triangle)) break;
      x = n;
    }
  }
}

}  // namespace

// May be called again on a plane already in use: the list's storage is kept and only its contents
// go.
void Stl_Plane::init(Stl_Maillage *m) {
  mesh = m;
  if (!triangles.initialised()) cln_pool_init(&triangles, sizeof(Stl_Triangle *), 1024);
  clear();
}

void Stl_Plane::clear() {
  if (triangles.initialised()) cln_pool_reset(&triangles);
  // The box starts inside out, so the first point sets both sides: adding x = 5 gives 5 as minimum
  // and maximum.
  for (int k = 0; k < 3; ++k) box[2 * k] = 1e30, box[2 * k + 1] = -1e30;
  domain = nullptr;
  number = 0;
}

// Besides freeing the list this nulls domain, which the later walks over the pool test to pass
// over a plane that was not kept.
void Stl_Plane::release() {
  if (triangles.initialised()) cln_pool_free(&triangles);
  domain = nullptr;
}

// Appends without checking for duplicates and without marking; growPlane sets the mark before it
// calls this, which is what keeps a triangle from being listed twice.
void Stl_Plane::add(Stl_Triangle *t) {
  *static_cast<Stl_Triangle **>(cln_pool_alloc(&triangles)) = t;
  for (const Stl_Point *p : t->vertex) {
    const double x[3] = {p->x, p->y, p->z};
    for (int k = 0; k < 3; ++k) box[2 * k] = std::fmin(box[2 * k], x[k]), box[2 * k + 1] = std::fmax(box[2 * k + 1], x[k]);
  }
}

// Builds a right-handed orthonormal frame at c. The vector n may have any length except zero,
// since it is divided by its norm; growPlane rejects a vanishing sum first.
void Stl_Plane::setFrame(const double *c, const double *n) {
  const vec3 nn = vec3::of(n);
  const vec3 unit = nn / qv::norm(nn);
  const double ax = std::fabs(unit.x), ay = std::fabs(unit.y), az = std::fabs(unit.z);
  vec3 h{0, 0, 1};
  // The helper is the coordinate axis along which the normal is smallest, so the cross product
  // cannot vanish. For n = (0, 0, 2) it is (1, 0, 0), giving axisX = (0, -1, 0) and axisY = (1, 0,
  // 0).
  if (ay >= ax && ax <= az) h = {1, 0, 0};
  else if (ay <= ax && ay <= az) h = {0, 1, 0};
  const vec3 x = qv::normalized(qv::cross(h, unit)), y = qv::normalized(qv::cross(unit, x));
  for (int k = 0; k < 3; ++k) origin[k] = c[k];
  unit.store(normal), x.store(axisX), y.store(axisY);
}

// The distance from the plane is dropped, so projecting and then unprojecting flattens a point
// onto the plane.
void Stl_Plane::project(const Stl_Point *p, double *uv) const {
  const vec3 d = at(p) - vec3::of(origin);
  uv[0] = qv::dot(d, vec3::of(axisX)), uv[1] = qv::dot(d, vec3::of(axisY));
}

void Stl_Plane::unproject(double u, double v, double *xyz) const {
  for (int k = 0; k < 3; ++k) xyz[k] = origin[k] + u * axisX[k] + v * axisY[k];
}

int Stl_Plane::countCapTriangles(double heightMin, double ratioMin) {
  int caps = 0;
  for_each_listed(triangles, [&](Stl_Triangle *t) {
    double height = 0, ratio = 0, shortest = 0;
    Stl_Triedge x(t, 0);
    // The second condition separates caps from needles: with a shortest edge of 1, a height of 0.5
    // counts and one of 0.9 does not. The ratio is passed before the height, the reverse of this
    // method's own order.
    if (x.isBadShape(&height, &ratio, &shortest, ratioMin, heightMin) && height < 0.8 * shortest) ++caps;
  });
  return caps;
}

// Writes the region's boundary as loops of tagged triedges, each closed by a zero entry; with
// reset at 0 they are appended to what the pool holds. Returns 0 when a walk does not close, and
// the pool then ends in an unfinished loop that callers must not use. The region's triangles stay
// marked on return.
int Stl_Plane::detectBoundaries(cln_pool *pool, int reset) {
  // Neighbouring regions may still carry marks, which would make a shared border look like an
  // inner edge. Clearing has to finish before marking starts, since the turns also pass through
  // this region's own triangles.
  for_each_listed(triangles, clear_marks_round);
  std::size_t count = 0;
  for_each_listed(triangles, [&](Stl_Triangle *t) { t->flags |= kRegionMark, ++count; });
  // The boundary edges already in a loop, by tagged triedge.
  struct freed {
    qv::value_table *h;
    ~freed() { qv::value_table_free(h); }
  } releaseSeen{cln_value_table_new(static_cast<long>(3 * count + 1), qv::value_keys::scattered)};
  qv::value_table *seen = releaseSeen.h;
  if (reset) cln_pool_reset(pool);
  bool ok = true;
  for_each_listed(triangles, [&](Stl_Triangle *t) {
    for (int e = 0; e < 3 && ok; ++e) {
      const Stl_Triangle *n = cln_link_triangle(t->neighbour[e]);
      // Skips inner edges and edges already walked. An edge without a neighbour is a boundary edge
      // as well.
      if ((n && (n->flags & kRegionMark)) || qv::value_table_find(seen, Stl_Triedge(t, e).tagged())) continue;
      // A new loop: each edge's successor is the next boundary edge round its end.
      Stl_Triedge x(t, e);
      int steps = 0;
      do {
        push(*pool, x.tagged());
        cln_value_table_put(seen, x.tagged(), x.triangle);
        // next_boundary_edge moves x on as part of the condition, so the loop's end test compares
        // the successor with the starting edge.
        if (!next_boundary_edge(x) || ++steps > kBoundarySteps) {
          mesh->warningAt("2loop", "detectBoundaries", t);
          ok = false;
          // Leaves only this call; ok being false then stops the edge loop for the triangles still
          // to come.
          return;
        }
      } while (x.triangle != t || x.edge != e);
      push(*pool, 0);
    }
  });
  return ok ? 1 : 0;
}

// Inserts evenly spaced points on boundary edges longer than maxLen, which must be above zero
// because lengths are divided by it. Returns the points inserted and adds the number of edges
// changed to edgesSplit when it is given.
int Stl_Plane::splitLongBoundaryEdges(cln_pool *pool, double maxLen, int *edgesSplit) {
  // The edges first: the splits change the triangles the entries name.
  std::vector<Stl_Triedge> edges;
  cln_pool_iter it;
  cln_pool_iter_init(&it, pool);
  while (auto *entry = static_cast<std::uintptr_t *>(cln_pool_iter_next(&it)))
    if (*entry) edges.push_back(Stl_Triedge::fromLink(*entry));
  int inserted = 0;
  for (Stl_Triedge x : edges) {
    Stl_Triangle *t = x.triangle;
    if (!valid(t)) continue;
    const int k = x.edge;
    Stl_Point *a = t->vertex[kNext[k]], *b = t->vertex[kNext[kNext[k]]];
    const double length = qv::norm(at(a) - at(b));
    // An edge exactly maxLen long is left alone, as is one with either bit of 0x12 set.
    if (length <= maxLen || (t->edgeFlags[k] & 0x12)) continue;
    // Its two sides only: the fan of a non-manifold edge is left whole.
    if (x.fanCount(0) != 2) continue;
    // A length of 10 with maxLen 4 gives m = 2: points at one third and two thirds, leaving three
    // pieces of about 3.33.
    const int m = static_cast<int>(length / maxLen);
    // Both ends are copied before the first split, because the fractions refer to the whole
    // original edge while t shrinks.
    const vec3 from = at(b), to = at(a);
    // From b towards a: after each split t's edge k runs from a to the
    // point just inserted, where the next one goes.
    int made = 0;
    for (int i = 1; i <= m; ++i) {
      const double f = static_cast<double>(i) / (m + 1);
      double xyz[3];
      (from + f * (to - from)).store(xyz);
      Stl_Point *p = mesh->newPointAt(xyz);
      ++mesh->pointCount;
      mesh->grid.insertPoint(p, xyz);
      if (!mesh->addPointOnTriedge(t, k, p)) break;
      ++made;
    }
    inserted += made;
    if (made && edgesSplit) ++*edgesSplit;
  }
  return inserted;
}

// Turns count pairs of plane coordinates into 3D points on the current plane, rounded to single
// precision. It returns 1 if no plane is set, so it works only while remeshPlane is inside the
// mesher call.
int cln_plane_surface_callback(std::int64_t, const double *uv, double *xyz, std::int64_t count) {
  const Stl_Plane *plane = g_currentPlane;
  if (!plane) return 1;
  for (std::int64_t i = 0; i < count; ++i) {
    double x[3];
    plane->unproject(uv[2 * i], uv[2 * i + 1], x);
    for (int k = 0; k < 3; ++k) xyz[3 * i + k] = static_cast<float>(x[k]);
  }
  return 0;
}

// Each plane holds a list of its own, which has to be freed before the pool that stores the
// planes.
void cln_planes_release(Stl_Bool &cleaner) {
  if (cleaner.planePool.initialised()) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &cleaner.planePool);
    while (auto *plane = static_cast<Stl_Plane *>(cln_pool_iter_next(&it))) plane->release();
    cln_pool_free(&cleaner.planePool);
  }
  if (cleaner.boundaryPool.initialised()) cln_pool_free(&cleaner.boundaryPool);
}

// Spreads the region from the triangles already listed to neighbours that fit its mean plane, then
// stores the frame. Returns the number of triangles, or 0 if there is nothing to grow from or the
// normals cancel out.
int Stl_Bool::growPlane(Stl_Plane &r, double dist, double cosTol) {
  if (!r.domain || !mesh) return 0;
  // A negative dist means grow again with the tolerances stored by an earlier call, and the cosTol
  // argument is then ignored. splitPlaneContours relies on this.
  if (dist < 0) dist = r.distTol, cosTol = r.cosTol;
  else r.distTol = dist, r.cosTol = cosTol;
  vec3 sumN{0, 0, 0}, sumC{0, 0, 0};
  int k = 0;
  // The listed triangles are both seeds and the start of the running sums; marking them keeps them
  // from being added again as neighbours.
  for_each_listed(r.triangles, [&](Stl_Triangle *t) {
    t->flags |= kRegionMark;
    sumN = sumN + stored_normal(t), sumC = sumC + centroid(t), ++k;
  });
  if (k == 0) return 0;
  // The list grows while it is walked; the iterator reads the pool's live end.
  cln_pool_iter it;
  cln_pool_iter_init(&it, &r.triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!valid(t)) continue;
    // The mean normal and centre are worked out again for each triangle taken from the list and
    // held for its three neighbours. The plane therefore drifts as the region grows, and the
    // result depends on the order of visiting.
    const double length = qv::norm(sumN);
    const vec3 n = length > 0 ? sumN / length : sumN, c = sumC / k;
    for (int e = 0; e < 3; ++e) {
      const Stl_Triedge u = Stl_Triedge::fromLink(t->neighbour[e]);
      // The region stops at free and non-manifold edges, where the fan does not hold exactly two
      // triangles.
      if (!valid(u.triangle) || (u.triangle->flags & kRegionMark) || Stl_Triedge(t, e).fanCount(0) != 2) continue;
      if (qv::dot(stored_normal(u.triangle), n) <= cosTol) continue;
      // Only the vertex opposite the shared edge is measured, since the other two belong to t,
      // already in the region. A distance equal to dist is refused.
      if (std::fabs(qv::dot(at(u.triangle->vertex[u.edge]) - c, n)) >= dist) continue;
      u.triangle->flags |= kRegionMark;
      r.add(u.triangle);
      sumN = sumN + stored_normal(u.triangle), sumC = sumC + centroid(u.triangle), ++k;
    }
  }
  // Normals that cancel give no direction for a frame, so the old frame stays. The triangles
  // remain listed and marked, and the caller must clear the plane if it does not want them.
  if (qv::norm(sumN) < 1e-6 * mesh->meanEdge) return 0;
  double c[3], n[3];
  (sumC / k).store(c), sumN.store(n);
  r.setFrame(c, n);
  return k;
}

// Rebuilds the pool of planes: every unmarked triangle of each domain's list seeds a region, and
// regions with enough triangles and at least one cap are kept. Kept planes are numbered from 1 and
// their count is returned.
int Stl_Bool::detectPlanes(double dist, double angleDeg, double capRatio) {
  if (!mesh) return 0;
  Stl_Maillage &m = *mesh;
  // The lists owned by the old planes are freed before the reset drops the planes themselves.
  if (planePool.initialised()) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &planePool);
    while (auto *plane = static_cast<Stl_Plane *>(cln_pool_iter_next(&it))) plane->release();
    cln_pool_reset(&planePool);
  } else {
    cln_pool_init(&planePool, sizeof(Stl_Plane), 100);
  }
  if (boundaryPool.initialised()) cln_pool_reset(&boundaryPool);
  else cln_pool_init(&boundaryPool, sizeof(std::uintptr_t), 1024);
  {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.triangles);
    std::int32_t position = 0;
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      // Counts dead triangles too, so the number is the triangle's place in the pool walk and does
      // not depend on how many are live.
      ++position;
      if (!t->vertex[1]) continue;
      t->number = position;
      t->flags &= ~kRegionMark;
    }
  }
  // The angle is in degrees: 10 gives a cosine limit of about 0.985.
  const double cosTol = std::cos(angleDeg * 3.14159265358979323846 / 180);
  int kept = 0;
  Stl_Plane *pending = nullptr;
  if (!m.domains.initialised()) return 0;
  cln_pool_iter domains;
  cln_pool_iter_init(&domains, &m.domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&domains))) {
    if (!d->triangles.initialised()) continue;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &d->triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
      Stl_Triangle *t = *entry;
      if (!valid(t) || (t->flags & kRegionMark)) continue;
      // A slot is taken from the pool only when no rejected one is waiting; after a rejection the
      // same plane object serves the next seed.
      if (!pending) {
        pending = new (cln_pool_alloc(&planePool)) Stl_Plane();
        pending->init(&m);
      }
      pending->add(t);
      pending->domain = d;
      const int n = growPlane(*pending, dist, cosTol);
      // At least six triangles are needed, and a flat region without caps is left as it is.
      if (n > 5 && pending->countCapTriangles(boolMinSize, capRatio) > 0) {
        pending->number = ++kept;
        pending = nullptr;
      } else {
        pending->clear();  // its triangles keep their marks and seed nothing more
      }
    }
  }
  // The last rejected slot stays in the pool; releasing it frees its list and makes later walks
  // skip it.
  if (pending) pending->release();
  return kept;
}

// Collects the loops of all kept planes in the shared pool, splits their long edges plane by
// plane, then grows each region again to take in the triangles the splits made. Returns edges
// split plus points inserted.
int Stl_Bool::splitPlaneContours(double maxLen) {
  if (!mesh || !planePool.initialised() || !boundaryPool.initialised()) return 0;
  Stl_Maillage &m = *mesh;
  int edges = 0, points = 0;
  bool first = true;
  const auto each_kept = [&](auto f) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &planePool);
    while (auto *plane = static_cast<Stl_Plane *>(cln_pool_iter_next(&it)))
      if (plane->triangles.initialised() && plane->domain) f(*plane);
  };
  each_kept([&](Stl_Plane &plane) {
    // The first plane empties the shared pool and the others append to it.
    plane.detectBoundaries(&boundaryPool, first ? 1 : 0);
    first = false;
  });
  each_kept([&](Stl_Plane &plane) {
    // The plane's own loops only: collected again, the shared pool left as it is.
    cln_pool own{};
    cln_pool_init(&own, sizeof(std::uintptr_t), 1024);
    struct freed {
      cln_pool &p;
      ~freed() { cln_pool_free(&p); }
    } guard{own};
    // Collected just before splitting, because splits made for an earlier plane may have changed
    // the triangles along a common border. A plane whose walk fails is not split.
    if (plane.detectBoundaries(&own, 1)) points += plane.splitLongBoundaryEdges(&own, maxLen, &edges);
  });
  {
    cln_pool_iter all;
    // growPlane passes over marked triangles, so marks left by the boundary walks would keep some
    // from being taken in again.
    cln_pool_iter_init(&all, &m.triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&all))) t->flags &= ~kRegionMark;
  }
  each_kept([&](Stl_Plane &plane) { growPlane(plane, -1, 0); });
  return edges + points;
}

// First gives each real triangle a valid domain number and refills the domains' lists, which
// remeshPlane depends on, then remeshes the kept planes one by one. Returns how many succeeded.
int Stl_Bool::remeshPlanes(double size, double halfSize, double capRatio) {
  (void)halfSize;
  if (!mesh) return 0;
  Stl_Maillage &m = *mesh;
  if (!planePool.initialised()) return 0;
  // The domains' lists rebuilt from the triangles.
  Stl_Domain *last = nullptr;
  if (m.domains.initialised()) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.domains);
    while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it))) {
      if (d->triangles.initialised()) cln_pool_reset(&d->triangles);
      else cln_pool_init(&d->triangles, sizeof(Stl_Triangle *), 128);
      d->triangleCount = 0;
      // The domain with the highest number, used below as the upper limit for the numbers stored
      // in triangles.
      if (!last || d->number > last->number) last = d;
    }
  }
  {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.triangles);
    std::int32_t position = 0;
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      ++position;
      if (!t->vertex[1]) continue;
      t->number = position;
      if (!valid(t) || !last) continue;
      int number = t->domain();
      // Numbers are forced into range: 0 becomes 1 and, with 3 as the highest, 7 becomes 3.
      if (number == 0) number = 1;
      if (number > last->number) number = last->number;
      // The domain number sits above the low seven bits, which are kept: domain 3 is stored as 384
      // plus those bits.
      t->flags = (t->flags & 0x7f) | (number << 7);
      Stl_Domain *d = domain_numbered(m, number);
      // Domain numbers may have gaps; a triangle whose number has no domain is put in no list.
      if (!d) continue;
      *static_cast<Stl_Triangle **>(cln_pool_alloc(&d->triangles)) = t;
      ++d->triangleCount;
    }
  }
  int remeshed = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &planePool);
  while (auto *plane = static_cast<Stl_Plane *>(cln_pool_iter_next(&it))) {
    if (!plane->triangles.initialised() || !plane->domain) continue;
    if (remeshPlane(*plane, size, capRatio) > 0) ++remeshed;
    m.collectFreeEdges(boolMinSize);
  }
  return remeshed;
}

// Hands the region's boundary to the patch mesher and replaces the region's triangles with the
// result. Everything that can be refused is checked before the first triangle is removed, so a
// return of 0 leaves the region's geometry and links as they were.
int Stl_Bool::remeshPlane(Stl_Plane &r, double, double) {
  if (!mesh || !r.domain) return 0;
  Stl_Maillage &m = *mesh;
  const long position = cln_pool_index_of(&planePool, &r);
  if (!r.detectBoundaries(&boundaryPool, 1)) {
    char line[96];
    std::snprintf(line, sizeof line, " fail to remesh  Domain %d numPlane %ld ", r.domain->number, position);
    m.printInfo(line);
    return 0;
  }
  // The patch: the boundary loops in walking order, each point the second end of its edge.
  std::vector<Stl_Point *> points;
  std::vector<double> uv, xyz;
  std::vector<word> edges, components;
  {
    std::size_t loopStart = 0;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &boundaryPool);
    while (auto *entry = static_cast<std::uintptr_t *>(cln_pool_iter_next(&it))) {
      // A zero closes the loop with an edge from its last point to its first, numbered from 1.
      // Four points give 1-2, 2-3, 3-4 and 4-1 with a component count of 4; a second loop of three
      // goes on with 5-6, 6-7 and 7-5.
      if (!*entry) {
        if (points.size() > loopStart) {
          edges.push_back(static_cast<word>(points.size()));
          edges.push_back(static_cast<word>(loopStart + 1));
          components.push_back(static_cast<word>(points.size() - loopStart));
        }
        loopStart = points.size();
        continue;
      }
      const Stl_Triedge x = Stl_Triedge::fromLink(*entry);
      Stl_Triangle *t = x.triangle;
      Stl_Point *a = t->vertex[kNext[kNext[x.edge]]];
      // An edge with the same point at both ends adds neither point nor edge, so its neighbours in
      // the loop are joined directly.
      if (a == t->vertex[kNext[x.edge]]) {
        char line[96];
        std::snprintf(line, sizeof line, " null Tri: Domain %d numTri", r.domain->number);
        m.printInfo(line);
        continue;
      }
      if (Stl_Triangle *n = cln_link_triangle(t->neighbour[x.edge])) n->flags &= ~kRegionMark;
      double p[2];
      r.project(a, p);
      uv.push_back(static_cast<float>(p[0])), uv.push_back(static_cast<float>(p[1]));
      xyz.push_back(a->x), xyz.push_back(a->y), xyz.push_back(a->z);
      if (points.size() > loopStart) {
        edges.push_back(static_cast<word>(points.size()));
        edges.push_back(static_cast<word>(points.size() + 1));
      }
      points.push_back(a);
    }
  }
  const word np = static_cast<word>(points.size());
  // Stays -1 when the mesher is not run at all, and is then the value the warning reports.
  word made = 0, code = -1;
  tavrel::pm_patch_mesh result;
  struct release {
    tavrel::pm_patch_mesh &m;
    ~release() { tavrel::pm_patch_mesh_free(m); }
  } releaseResult{result};
  // A boundary the result cannot hold is refused like a failed run.
  if (np >= 3 && np <= kPlanePoints) {
    if (!tavrel::pm_patch_mesh_init(result, kPlanePoints, kPlaneTriangles)) cln_raise(kClnNoMemory);
    tavrel::pm_patch patch;
    patch.vertex_count = np;
    patch.uv = uv.data();
    patch.xyz = xyz.data();
    patch.component_count = static_cast<word>(components.size());
    patch.component_edge_counts = components.data();
    patch.edge_count = static_cast<word>(edges.size() / 2);
    patch.edges = edges.data();
    const std::vector<word> savedEdges = edges;
    {
      // The hole-filling lock is taken before the mesher's own. Code that needs both must keep
      // this order, or two threads could each wait for the other.
      cln_hole_lock_guard glue;
      std::lock_guard<std::mutex> mesher(tavrel::pm_patch_mesher_lock());
      // The size factor of flat regions holds for this call only.
      const double sizeFactor = tavrel::pm_state().size_factor;
      cln_pm_set_ioptsd(0);
      cln_pm_set_tolerance(1e-4);
      cln_pm_set_skip_turn_check(0);
      cln_pm_set_triangle_patch_mode(1);
      cln_pm_set_size_factor(kPlaneSizeFactor);
      // The callback has no plane argument, so the plane is handed over through this pointer; it
      // must stay set for the whole call.
      g_currentPlane = &r;
      try {
        made = cln_patch_mesher(&patch, 1, 0, cln_plane_surface_callback, r.number, &result);
        code = cln_pm_get_error_code();
      } catch (...) {
        // Catching here turns an exception into an ordinary refusal and lets the pointer and the
        // size factor be restored below.
        made = 0, code = -2;
      }
      g_currentPlane = nullptr;
      cln_pm_set_size_factor(sizeFactor);
    }
    edges = savedEdges;
  }
  const word outPoints = result.vertex_count, outTriangles = result.element_count;
  // A count of zero or less is read as plain triangles; with 4 per element, the first three are
  // used as corners.
  const word stride = result.nodes_per_element > 0 ? result.nodes_per_element : 3;
  bool accepted = made != 0 && outPoints >= 3 && outPoints <= kPlanePoints && outTriangles >= 1 &&
                  outTriangles <= kPlaneTriangles && (stride == 3 || stride == 4);
  for (word i = 0; accepted && i < outTriangles; ++i)
    for (int c = 0; c < 3; ++c) {
      // Indices count from 1 and are used below without another check, so a bad one must refuse
      // the whole result here.
      const word v = result.elements[stride * i + c];
      if (v < 1 || v > outPoints) accepted = false;
    }
  if (!accepted) {
    // Reports the mesher's code when it made nothing, and -1 when it made something that failed
    // the checks.
    const int value = static_cast<int>(made ? -1 : code);
    m.warning("2tavrelP", "tavrel remeshPlane ier: ", &value);
    return 0;
  }
  {
    const int a = static_cast<int>(outPoints), b = static_cast<int>(outTriangles);
    m.printInfo("4tavrel remeshPlane OK", &a, &b);
  }
  // The region's triangles go; the new ones take their domain and tag.
  std::int32_t tag = 0, domainNumber = 0;
  std::vector<Stl_Triangle *> replaced;
  for_each_listed(r.triangles, [&](Stl_Triangle *t) {
    // The first nonzero tag and domain number found among the old triangles are passed on to all
    // the new ones.
    if (!tag) tag = t->tag;
    if (!domainNumber) domainNumber = t->domain();
    cln_tri_unlink_neighbours(Stl_Triedge(t, 0));
    for (int e = 0; e < 3; ++e) m.unlinkVertexTriangle(t, e);
    cln_note_topology_edit();
    // A null second vertex marks the triangle as dead. It comes last because the unlinking above
    // still needs the corners.
    t->vertex[1] = nullptr;
    --m.triangleCount;
    replaced.push_back(t);
  });
  // Must come before the slots are released: newTriangle may reuse one, and a stale entry in the
  // domain's list would then name a live triangle.
  r.domain->purgeInvalidTriangles();
  // Back to the pool, so that no dead triangle keeps naming its points; the
  // region's list, which named them, is emptied.
  for (Stl_Triangle *t : replaced) {
    t->markReleased();
    cln_pool_release(&m.triangles, t);
  }
  cln_pool_reset(&r.triangles);
  cln_box_count box{r.box[0], r.box[1], r.box[2], r.box[3], r.box[4], r.box[5], static_cast<std::int32_t>(np)};
  // A grid of this region's boundary points only, so the mesher's points cannot merge with
  // unrelated mesh points that happen to be near.
  Stl_PointGrid grid(box, m.tolerance);
  for (Stl_Point *p : points) {
    const double x[3] = {p->x, p->y, p->z};
    grid.insertPoint(p, x);
  }
  std::vector<Stl_Point *> out(static_cast<std::size_t>(outPoints));
  for (word j = 0; j < outPoints; ++j) {
    const double *x = result.xyz + 3 * j;
    cln_point_copy query{};
    query.x = x[0], query.y = x[1], query.z = x[2];
    query.point.x = static_cast<float>(x[0]), query.point.y = static_cast<float>(x[1]),
    query.point.z = static_cast<float>(x[2]);
    Stl_Point *p = grid.findNearest(query, 3);
    // Finding the old boundary point again is what joins the new triangles to the surrounding
    // mesh. Beyond 4% of the grid's tolerance, 0.02 for a tolerance of 0.5, a new point is made.
    if (p && p->distanceTo(x[0], x[1], x[2]) > 0.04 * grid.tolerance) p = nullptr;
    if (!p) {
      p = m.newPointAt(x);
      ++m.pointCount;
      // Entered so that a later output point at the same place finds this one instead of making a
      // double.
      grid.insertPoint(p, x);
    }
    out[static_cast<std::size_t>(j)] = p;
  }
  Stl_Triangle *firstNew = nullptr;
  for (word i = 0; i < outTriangles; ++i) {
    const word *n = result.elements + stride * i;
    Stl_Point *a = out[static_cast<std::size_t>(n[0] - 1)], *b = out[static_cast<std::size_t>(n[1] - 1)],
              *c = out[static_cast<std::size_t>(n[2] - 1)];
    // Merging can bring two corners together, and such a triangle is left out.
    if (a == b || b == c || c == a) continue;
    // A cyclic shift of a, b, c, so the winding the mesher gave is kept.
    Stl_Point *v[3] = {c, a, b};
    Stl_Triangle *t = m.newTriangle(v);
    t->flags = domainNumber << 7;
    t->tag = tag;
    m.linkVertexTriangle(a, t, 0);
    m.linkVertexTriangle(b, t, 1);
    m.linkVertexTriangle(c, t, 2);
    ++m.triangleCount;
    if (!firstNew) firstNew = t;
  }
  bool any = false;
  for_each_listed(r.domain->triangles, [&](Stl_Triangle *) { any = true; });
  // If the region was all its domain had, the purge left the list empty; one new triangle is
  // entered so that linkOpenEdges does not run on an empty list.
  if (!any && firstNew) {
    *static_cast<Stl_Triangle **>(cln_pool_alloc(&r.domain->triangles)) = firstNew;
    ++r.domain->triangleCount;
  }
  r.domain->linkOpenEdges();
  return 1;
}

// This and the two functions below are plain entry points for the driver; a null cleaner gives 0.
int cln_detect_planes(Stl_Bool *cleaner, double tolerance, double angle, double ratio) {
  return cleaner ? cleaner->detectPlanes(tolerance, angle, ratio) : 0;
}
int cln_split_plane_contours(Stl_Bool *cleaner, double meanLargestEdge) {
  return cleaner ? cleaner->splitPlaneContours(meanLargestEdge) : 0;
}
int cln_remesh_planes(Stl_Bool *cleaner, double meanLargestEdge, double half, double ratio) {
  return cleaner ? cleaner->remeshPlanes(meanLargestEdge, half, ratio) : 0;
}
