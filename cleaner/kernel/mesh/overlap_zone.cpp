// Overlap zones: the zone record's operations, the small services the zone
// work and the projection share, and the search of the nearest triangle of
// the other sheet that faces the same way.

#include "cleaner/kernel/mesh/overlap_zone.h"

#include <cmath>
#include <cstddef>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "quorvane/alloc.h"

namespace {

// Builds and examines two facing sheets of triangles, each held as a list plus a mark bit on its
// members. Partners across the sheets are kept in the zone link word with code 1, and growth,
// boundary sampling and partner lookup all start from those links. The nearest searches walk from
// triangle to triangle through neighbour links instead of scanning the mesh. Both the searches and
// the boundary walks borrow the same visited flag, so each must clear it when done, and a search
// must not run while a boundary walk still needs its marks.
constexpr int kZoneChunk = 1024;
constexpr int kSearchChunk = 1000;
constexpr int kFanSteps = 4000;

// The lists are reused between calls, so an initialised pool is reset, not initialised a second
// time.
void start_list(cln_pool &list, int chunk) {
  if (list.initialised()) cln_pool_reset(&list);
  else cln_pool_init(&list, sizeof(void *), chunk);
}

void append(cln_pool &list, Stl_Triangle *t) {
  auto *entry = static_cast<Stl_Triangle **>(cln_pool_alloc(&list));
  *entry = t;
}

// Second vertex set, third neither null nor the released marker.
bool live(const Stl_Triangle *t) {
  const auto third = reinterpret_cast<std::uintptr_t>(t->vertex[2]);
  return t->vertex[1] != nullptr && third != 0 && third != kAllOnes;
}

Stl_Triangle *own_partner(const Stl_Triangle *t) {
  // Only code 1 goes with a partner pointer that may be followed here; other codes give null even
  // if the word holds an address.
  if (cln_tri_link_code(t) != 1) return nullptr;
  return cln_link_triangle(t->zoneWord);
}

// How many of t's cut-point records lie on u.
int records_naming(const Stl_Triangle *t, const Stl_Triangle *u) {
  // Counts the records on t's workLink chain that name u. The relation is one-sided, which is why
  // grow asks in both directions.
  int count = 0;
  for (auto *r = static_cast<const Stl_PntIntersection *>(t->workLink); r; r = r->next)
    if (cln_link_triangle(r->where) == u) ++count;
  return count;
}

// Computed in float, unlike cln_tri_normal_dot, so a value close to a threshold can fall on the
// other side if one is replaced by the other.
float single_dot(const Stl_Triangle *a, const Stl_Triangle *b) {
  return a->normal[0] * b->normal[0] + a->normal[1] * b->normal[1] + a->normal[2] * b->normal[2];
}

// An edge of a zone triangle whose neighbour is missing or outside the zone.
bool boundary_edge(const Stl_Triangle *t, int e, int mark) {
  const Stl_Triangle *n = cln_link_triangle(t->neighbour[e]);
  return !cln_valid_slot(n) || !n->real() || !(n->flags & mark);
}

// Walks the boundary loop of the zone from (t, j), calling work on each
// directed edge; false when the loop did not close within its budget (the
// "loop" warning given: a loop may have up to 9001 edges).
template <class Work>
bool walk_zone_loop(Stl_Maillage *mesh, Stl_Triangle *t, int j, const char *text, Work &&work) {
  Stl_DirEdge d;
  d.set(cln_make_link(t, j));
  for (int count = 0;;) {
    // The mark tells callers that this loop has been walked, so they do not start it again from
    // another of its triangles.
    d.triangle->flags |= kTriVisited;
    work(d);
    d.nextZoneBoundEdge();  // on failure the walk goes on from where it stopped
    if (d.triangle == t && d.edge == j) {
      // Closure is accepted up to count 9000, which is 9001 edges; a loop that closes later is
      // reported like one that never does.
      if (count <= 9000) return true;
      break;
    }
    if (++count == 10000) break;
  }
  mesh->warningAt("loop", text, t);
  return false;
}

}  // namespace

// Without a partner of its own, t borrows that of the neighbour whose normal is most nearly
// parallel to its own, in either sense. The comparison is between t and the neighbour, not the
// partner, and on a tie the later edge wins. Null when no neighbour has a partner.
Stl_Triangle *cln_zone_partner(const Stl_Triangle *t) {
  if (Stl_Triangle *g = own_partner(t)) return g;
  Stl_Triangle *best = nullptr;
  double bestDot = -1;
  for (int e = 0; e < 3; ++e) {
    const Stl_Triangle *n = cln_link_triangle(t->neighbour[e]);
    if (!cln_valid_slot(n) || !n->vertex[0]) continue;
    Stl_Triangle *g = own_partner(n);
    if (!g) continue;
    const double d = std::fabs(cln_tri_normal_dot(n, t));
    if (d >= bestDot) bestDot = d, best = g;
  }
  return best;
}

void Stl_OverlapZone::start(Stl_Triangle *tri, Stl_Maillage *owner, int zoneSide, double orientation) {
  start_list(triangles, kZoneChunk);
  start_list(second, kZoneChunk);
  mesh = owner;
  scan = Stl_Triedge(tri, 0);
  side = zoneSide;
  // With a null triangle the domain keeps its earlier value.
  if (tri) domain = Stl_Maillage::triangleDomain(*tri);
  sign = orientation;
}

void Stl_OverlapZone::addTriangle(Stl_Triangle *tri) {
  // The mark is the membership test, so a triangle enters the list once. Mark and list have to
  // change together.
  if (tri->flags & mark()) return;
  tri->flags |= mark();
  append(triangles, tri);
}

void Stl_OverlapZone::clearVisited() {
  if (!triangles.initialised()) return;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *entry = static_cast<std::uintptr_t *>(cln_pool_iter_next(&it))) {
    // Entries are read as plain words because the list may hold small codes, which must not be
    // followed as addresses. A triangle released since it was listed is caught by live().
    if (*entry < 24) continue;  // empty or a small code
    Stl_Triangle *t = cln_link_triangle(*entry);
    if (live(t)) t->flags &= ~kTriVisited;
  }
}

void Stl_OverlapZone::clearMarks() {
  if (!triangles.initialised()) return;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it)))
    if (*entry) (*entry)->flags &= ~(kTriVisited | kTriZoneA | kTriZoneB);
}

int cln_tri_zone_side(const Stl_Triangle &t) {
  // A triangle carrying both marks is reported as side 1.
  if (t.flags & kTriZoneB) return 1;
  if (t.flags & kTriZoneA) return 0;
  return -1;
}

int Stl_Maillage::triangleDomain(const Stl_Triangle &t) { return cln_tri_domain(&t); }

void cln_edge_plane_intersection(const cln_frame &plane, const Stl_Triangle &t, int e, double point[3]) {
  double a[3], b[3], d[3];
  cln_point_position(t.vertex[kNext[e]], a);
  cln_point_position(t.vertex[kPrev[e]], b);
  for (int k = 0; k < 3; ++k) d[k] = b[k] - a[k];
  const double g = d[0] * plane.N[0] + d[1] * plane.N[1] + d[2] * plane.N[2];
  // An edge parallel to the plane has no single crossing, so its midpoint is returned.
  double s = 0.5;
  if (std::fabs(g) > 1e-12) {
    const double h = (a[0] - plane.P0[0]) * plane.N[0] + (a[1] - plane.P0[1]) * plane.N[1] +
                     (a[2] - plane.P0[2]) * plane.N[2];
    // Here h is a's signed offset from the plane and g the change along the edge: h = -1 and g = 4
    // give s = 0.25. Clamping keeps the point on the edge, so h = 2 and g = 4 give -0.5, raised to
    // 0, which is end a.
    s = std::fmin(1.0, std::fmax(0.0, -h / g));
  }
  for (int k = 0; k < 3; ++k) point[k] = a[k] + s * d[k];
}

void cln_point_set_zone_class(Stl_Point *p, int zoneClass) {
  // The class occupies bits 28 to 30; the other bits of the word are kept. Values above 7 lose
  // their high bits, so 9 would be stored as 1.
  p->numberWord = (p->numberWord & ~0x70000000u) | ((static_cast<std::uint32_t>(zoneClass) & 7u) << 28);
}

namespace {

// The descent both nearest searches share: the three vertex fans of the
// centre are scanned (crossing edge prev(e) from a triangle entered at e,
// at most 4000 steps a fan), visit() is called once on each unvisited real
// triangle, which is then marked and listed; while visit() names a nearer
// triangle than the centre, that one becomes the centre. The marks are
// cleared before returning, so the cost follows the distance walked.
template <class Visit>
void descend(Stl_Maillage &mesh, Stl_Triangle *start, Stl_Triangle *&nearest, Visit &&visit) {
  cln_pool &visits = mesh.alignedSearchVisits;
  start_list(visits, kSearchChunk);
  for (Stl_Triangle *centre = start; centre;) {
    for (int first = 0; first < 3; ++first) {
      Stl_Triangle *t = centre;
      int e = first;
      for (int step = 0; step < kFanSteps; ++step) {
        if (t->real() && !(t->flags & kTriVisited)) {
          visit(t);
          t->flags |= kTriVisited;
          append(visits, t);
        }
        const std::uintptr_t link = t->neighbour[kPrev[e]];
        Stl_Triangle *next = cln_link_triangle(link);
        // The walk stays within this mesh's own triangle pool; a missing or foreign neighbour ends
        // the fan.
        if (!cln_valid_slot(next) || !mesh.triangles.inRange(next)) break;
        e = cln_link_edge(link);
        t = next;
        if (t == centre) break;
      }
    }
    // No nearer triangle in the three fans means the descent has settled. It must end, because
    // nearest changes only when a triangle not yet visited is seen, so no centre comes back.
    if (!nearest || nearest == centre) break;
    centre = nearest;
  }
  cln_pool_iter it;
  cln_pool_iter_init(&it, &visits);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) (*entry)->flags &= ~kTriVisited;
}

}  // namespace

// The nearest triangle met leads the walk even when it is not aligned: the
// answer is the last aligned one found.
Stl_Triangle *Stl_Maillage::findNearestAlignedTriangle(Stl_Triangle *start, const double *point, double &distance,
                                                       const Stl_Triedge &reference, const int *sideFilter,
                                                       double cosine) {
  const Stl_Triangle *ref = reference.triangle;
  if (!ref || !start) return nullptr;  // no normal to align with, or nowhere to start
  // Two distances are kept: nearest steers the walk and accepted belongs to the answer. With a
  // limit of 5, an unaligned triangle at 1 leads the walk while accepted stays 5, so an aligned
  // one at 2 can still become the result.
  double accepted = distance, nearest = distance;
  Stl_Triangle *nearestTriangle = nullptr, *result = nullptr;
  const int wanted = sideFilter ? (*sideFilter == 0 ? kTriZoneA : kTriZoneB) : 0;
  descend(*this, start, nearestTriangle, [&](Stl_Triangle *t) {
    if (t == ref) return;
    double d = accepted, closest[3];
    int code = 0;
    if (!cln_project_point_on_triangle_near(t, point, &d, closest, &code)) return;
    if (d < nearest) nearest = d, nearestTriangle = t;
    // The absolute value lets a triangle facing the opposite way count as aligned; a caller that
    // cares about the sense must test it, as grow does.
    if (std::fabs(cln_tri_normal_dot(t, ref)) > cosine && (!wanted || (t->flags & wanted))) result = t, accepted = d;
  });
  // If nothing aligned was found, this gives the caller back the limit it passed in.
  distance = accepted;
  return result;
}

// The distance is taken by value, so the caller learns which triangle is nearest but not how far
// it is.
Stl_Triangle *Stl_Maillage::findNearestTriangle(Stl_Triangle *start, const double *point, double distance) {
  if (!start || !triangles.inRange(start)) return nullptr;
  Stl_Triangle *best = nullptr;
  descend(*this, start, best, [&](Stl_Triangle *t) {
    double d = distance, closest[3];
    int code = 0;
    if (cln_project_point_on_triangle_near(t, point, &d, closest, &code)) best = t, distance = d;
  });
  return best;
}

void Stl_Maillage::upDatePartition(double tol) {
  grid.reset(tol);
  long position = 0;
  for (void *slot = cln_pool_first(&triangles); slot; slot = cln_pool_next(&triangles)) {
    auto *t = static_cast<Stl_Triangle *>(slot);
    // Every slot is counted, even an empty one, so number stays the position in the pool.
    ++position;
    if (!t->vertex[1]) continue;
    t->number = static_cast<std::int32_t>(position);
    if (!t->real()) continue;
    for (const int k : {1, 2, 0}) {
      Stl_Point *p = t->vertex[k];
      cln_point_copy query;
      cln_point_copy_init(&query, p);
      // A point the grid already finds near this place is not entered again, so a vertex shared by
      // several triangles goes in once. The first point met stands for its surroundings, which
      // makes the result depend on the order of triangles and corners.
      if (grid.findNearest(query, 3)) continue;
      double at[3];
      cln_point_position(p, at);
      grid.insertPoint(p, at);
    }
  }
}

void Stl_Maillage::linkNewTriangles() {
  if (!remeshList.initialised()) return;
  int capacity = 10;
  auto *fan = static_cast<Stl_Triedge *>(quorvane_malloc(sizeof(Stl_Triedge) * static_cast<std::size_t>(capacity)));
  if (!fan) cln_raise(kClnNoMemory);
  // Holds a reference to the pointer, not a copy, so it frees whichever buffer is current after
  // growth, also when an error is raised.
  struct release {
    Stl_Triedge *&buffer;
    ~release() { quorvane_free(buffer); }
  } releaseFan{fan};
  const auto linked = [](std::uintptr_t link) {
    const Stl_Triangle *n = cln_link_triangle(link);
    return cln_valid_slot(n) && live(n);
  };
  // Not the exact opposite of linked: a neighbour whose first vertex alone is null counts as
  // linked there and as free here.
  const auto free_edge = [](std::uintptr_t link) {
    const Stl_Triangle *n = cln_link_triangle(link);
    return !cln_valid_slot(n) || !n->vertex[0] || !n->vertex[1] || !n->vertex[2];
  };
  for (long position = 1; position <= static_cast<long>(remeshList.highWater); ++position) {
    const auto *entry = static_cast<const std::uintptr_t *>(cln_pool_item(&remeshList, position));
    if (!entry || *entry <= 20) continue;
    auto *t = reinterpret_cast<Stl_Triangle *>(*entry);
    if (!t->real()) continue;
    const int d = t->domain();
    for (int e = 0; e < 3; ++e) {
      if (t->edgeWord[e] == 1 || linked(t->neighbour[e])) continue;  // a fold edge, or linked already
      const Stl_Triedge edge(t, e);
      const int n = edge.fanCount(0);
      // Ten spare entries are kept beyond the counted fan. A count of 3 needs 13, so the initial
      // 10 are replaced. The contents need no copying, since the fan is collected afresh
      // afterwards.
      if (n + 10 > capacity) {
        auto *bigger = static_cast<Stl_Triedge *>(quorvane_malloc(sizeof(Stl_Triedge) * static_cast<std::size_t>(n + 10)));
        if (!bigger) cln_raise(kClnNoMemory);
        quorvane_free(fan);
        fan = bigger;
        capacity = n + 10;
      }
      const int listed = edge.collectFan(fan, n + 10, 0);
      if (listed <= 1) continue;
      int candidates = 0;
      Stl_Triedge match;
      for (int k = 1; k < listed; ++k) {
        Stl_Triangle *f = fan[k].triangle;
        const int j = fan[k].edge;
        // A partner must have a free, unfolded edge in the same domain and run along it in the
        // opposite sense, which is what matching its kPrev vertex with t's kNext vertex checks.
        if (f == t || !free_edge(f->neighbour[j]) || f->domain() != d || f->edgeWord[j] != 0 ||
            f->vertex[kPrev[j]] != t->vertex[kNext[e]])
          continue;
        if (candidates++ == 0) match = fan[k];
      }
      // Two or more candidates leave no way to tell which sheet continues this one, so the edge
      // stays open.
      if (candidates != 1) continue;
      // Links are one-way, so both sides have to be set.
      edge.linkWith(match);
      match.linkWith(edge);
    }
  }
}

void Stl_OverlapZone::grow(Stl_OverlapZone &other, int acceptUnmarked, double, double distance, double cosine) {
  if (!triangles.initialised()) return;
  const int ownMark = mark(), otherMark = other.mark();
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t) continue;
    scan = Stl_Triedge(t, 0);
    Stl_Triangle *g = cln_zone_partner(t);
    // A triangle without a usable partner starts from the last one that worked, which is likely
    // close by since the list grows outward from neighbours.
    if (!g) {
      g = lastPartner;
      if (!g) continue;
    } else if (!g->real()) {
      g = lastPartner;
    } else {
      lastPartner = g;
    }
    Stl_Triangle *const searchStart = g;
    for (int e = 0; e < 3; ++e) {
      scan.edge = e;
      Stl_Triangle *n = cln_link_triangle(t->neighbour[e]);
      // Skips neighbours already in the zone and those whose normal turns by more than 120 degrees
      // from t's.
      if (!cln_valid_slot(n) || !n->real() || (n->flags & ownMark) || single_dot(t, n) < -0.5f) continue;
      const int k = cln_link_edge(t->neighbour[e]);
      double e0[3], e1[3], f[3];
      cln_point_position(n->vertex[kNext[k]], e0);
      cln_point_position(n->vertex[kPrev[k]], e1);
      cln_point_position(n->vertex[k], f);
      const Stl_Triangle *rejected = nullptr;
      // Ten samples run along the shared edge, each moved 5 percent of the way towards n's third
      // vertex so that it lies inside n and not on the border with t. One accepted sample is
      // enough to take n in.
      for (int i = 0; i < 10; ++i) {
        const double s = i / 9.0;
        double x[3];
        for (int c = 0; c < 3; ++c) {
          const double q = e0[c] + s * (e1[c] - e0[c]);
          x[c] = q + 0.05 * (f[c] - q);
        }
        double d = 1e20, closest[3];
        int code = 0;
        // The current g is tried first because it often serves several samples in a row; the mesh
        // search runs only when it no longer fits, and starts from this triangle's original
        // partner.
        const bool kept = g && g->real() &&
                          cln_project_point_on_triangle_near(g, x, &d, closest, &code) && code == -1 &&
                          d <= distance && std::fabs(single_dot(g, n)) >= cosine;
        if (!kept) {
          d = 1e20;
          g = mesh->findNearestAlignedTriangle(searchStart, x, d, Stl_Triedge(n, k), nullptr, cosine);
        }
        if (!g || g == n || Stl_Maillage::triangleDomain(*g) != other.domain) {
          g = lastPartner;
          continue;
        }
        // Here the sense of the normals counts: with sign = -1 and cosine = 0.9, a dot product of
        // -0.95 passes as 0.95. The negated comparison also turns away a distance that is not a
        // number.
        if (g == rejected || (!acceptUnmarked && !(g->flags & otherMark)) ||
            cosine > cln_tri_normal_dot(g, n) * sign || !(std::fabs(d) < 10 * distance))
          continue;
        if (mesh->triangleTriangleTest(n, g, nullptr, distance, cosine, 0.1) != 1) {
          // Remembered so that later samples landing on the same triangle do not repeat the costly
          // pair test.
          rejected = g;
          continue;
        }
        // More than one cut point between the two triangles means they cross along a line, not lie
        // over each other.
        if (records_naming(n, g) > 1 || records_naming(g, n) > 1) continue;
        addTriangle(n);
        cln_tri_set_link_code(n, g, 1);
        // A g already in the other zone keeps the link it has; only a newcomer is linked back to
        // n.
        if (!(g->flags & otherMark) && Stl_Maillage::triangleDomain(*g) == other.domain) {
          other.addTriangle(g);
          cln_tri_set_link_code(g, n, 1);
        }
        break;
      }
    }
  }
}

int Stl_OverlapZone::absorbSlivers(double, double) {
  if (!triangles.initialised()) return 0;
  const int ownMark = mark();
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t || !t->real()) continue;
    for (int e = 0; e < 3; ++e) {
      Stl_Triangle *n = cln_link_triangle(t->neighbour[e]);
      if (!cln_valid_slot(n) || !n->real() || (n->flags & ownMark)) continue;
      const int k = cln_link_edge(t->neighbour[e]);
      bool previousIn = true;  // t itself, across edge k
      // Edge k comes last so that all three pairs of adjacent edges are examined: k with next,
      // next with prev, prev with k. previousIn carries whether the edge before also borders the
      // zone.
      for (const int f : {kNext[k], kPrev[k], k}) {
        const Stl_Triangle *m = cln_link_triangle(n->neighbour[f]);
        if (!cln_valid_slot(m) || !m->real() || !(m->flags & ownMark)) {
          previousIn = false;
        } else if (previousIn) {
          // A cosine above 0.9 is a corner narrower than about 26 degrees, enclosed by zone
          // triangles on both sides.
          if (Stl_Triedge(n, f).cornerCos() > 0.9) {
            // Two corners of n may qualify, so the mark is checked before listing. No partner link
            // is set, and cln_zone_partner falls back on n's neighbours.
            if (!(n->flags & ownMark)) append(triangles, n);
            n->flags |= ownMark;
          }
        } else {
          previousIn = true;
        }
      }
    }
  }
  return 0;
}

void Stl_OverlapZone::computeArea(double, double) {
  area = 0;
  if (!triangles.initialised()) return;
  clearVisited();
  const int zoneMark = mark();
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *d = *entry;
    if (!d || !d->real()) continue;
    // Added before the visited test, so triangles already passed by a boundary walk still count.
    // The sum is not halved.
    area += cln_tri_double_area(d);
    if (d->flags & kTriVisited) continue;
    for (int j = 0; j < 3; ++j)
      if (boundary_edge(d, j, zoneMark) && !walk_zone_loop(mesh, d, j, "loop testFrontieres", [](Stl_DirEdge &) {})) {
        clearVisited();
        return;
      }
  }
  clearVisited();
}

void testFrontieres(Stl_OverlapZone &zone, cln_pool &list, double distance, double cosine) {
  if (!zone.triangles.initialised()) return;
  zone.clearVisited();
  const int zoneMark = zone.mark();
  Stl_Triangle *a = nullptr;  // the other sheet's cursor, for the whole call
  const auto sample_edge = [&](Stl_DirEdge &d) {
    Stl_Triangle *e = d.triangle;
    double p0[3], p1[3], normal[3];
    cln_point_position(d.origin(), p0);
    cln_point_position(d.extremity(), p1);
    cln_tri_get_normal(e, normal);
    int near = 0;
    // Takes 21 samples from end to end. Each hit moves the cursor, so the next sample starts from
    // the triangle just reached.
    for (int j = 0; j <= 20; ++j) {
      if (!a) continue;
      double x[3], closest[3];
      for (int c = 0; c < 3; ++c) x[c] = p0[c] + (j / 20.0) * (p1[c] - p0[c]);
      Stl_Triedge walker(a, 0);
      int code = 0;
      const double reached = cln_walk_to_nearest_triangle(walker, x, normal, closest, &code, cosine);
      if (reached < distance) {
        ++near;
        a = walker.triangle;
      } else if (j == 0 && cln_tri_link_code(e) == 1 && cln_link_triangle(e->zoneWord)) {
        a = cln_link_triangle(e->zoneWord);
      }
    }
    // At least three samples must be close. Entries go into the list in pairs, the edge link first
    // and then the triangle it faces, so a reader must take them two at a time.
    if (near > 2) {
      append(list, reinterpret_cast<Stl_Triangle *>(cln_make_link(e, d.edge)));
      append(list, a);
    }
  };
  cln_pool_iter it;
  cln_pool_iter_init(&it, &zone.triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t || !t->real() || (t->flags & kTriVisited)) continue;
    // Until some zone triangle supplies a partner the cursor is null and sample_edge records
    // nothing.
    if (cln_tri_link_code(t) == 1 && cln_link_triangle(t->zoneWord)) a = cln_link_triangle(t->zoneWord);
    int j = 0;
    while (j < 3 && !boundary_edge(t, j, zoneMark)) ++j;
    if (j == 3) continue;
    // An unclosed loop ends the whole scan, but pairs already appended stay in the list.
    if (!walk_zone_loop(zone.mesh, t, j, "loop testFrontieres", sample_edge)) break;
  }
  zone.clearVisited();
}
