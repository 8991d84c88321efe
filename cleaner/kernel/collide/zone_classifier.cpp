// Zone classification by the normal line of one triangle per zone.

#include "cleaner/kernel/collide/zone_classifier.h"

#include <cmath>
#include <cstdio>

#include "cleaner/kernel/collide/tracer_helpers.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

namespace {

using namespace cln_tracer;

// Finds connected zones of triangles and gives each a code from how the normal line through one
// triangle's centroid meets the rest of the mesh. buildZones takes an unvisited live triangle as
// seed, gets the code from classifyTriangle and floods it through the neighbour links into the
// flags above the low seven bits. kTriVisited carries the state between the passes and is cleared
// at the end. Domains are compared mod 100, so a code already written does not change which
// triangles count as the same domain.
constexpr int kDomainShift = 7;

int domain_of(const Stl_Triangle *t) { return t->flags >> kDomainShift; }

// Keeps the low seven bits: flags 389 (domain 3, low bits 5) with d = 203 become 203 * 128 + 5 =
// 25989.
void set_domain(Stl_Triangle *t, int d) { t->flags = (t->flags & ((1 << kDomainShift) - 1)) | (d << kDomainShift); }

double cross2(double ax, double ay, double bx, double by) { return qv::cross(qv::point2{ax, ay}, qv::point2{bx, by}); }

void push(cln_pool &list, Stl_Triangle *t) { *static_cast<Stl_Triangle **>(cln_pool_alloc(&list)) = t; }

}  // namespace

int Stl_ZoneClassifier::classifyTriangle(Stl_Triangle *t) const {
  if (!mesh || !live(t)) return 0;
  Stl_Maillage &m = *mesh;
  cln_frame f{};
  if (cln_load_triangle_frame(&f, Stl_Triedge(t, 0))) return 0;
  const qv::vec3 g = (at(t->vertex[0]) + at(t->vertex[1]) + at(t->vertex[2])) / 3.0;
  const qv::vec3 e = of(f.U), w = of(f.W), n = of(f.N);
  const int own = domain_of(t) % 100;
  int hits = 0, ahead = 0, behind = 0, same = 0;
  bool coplanar = false;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *r = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (r == t || !live(r)) continue;
    // Coordinates in the plane of t with the centroid as origin, so the normal line shrinks to the
    // point (0, 0).
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
      const qv::vec3 d = at(r->vertex[k]) - g;
      x[k] = qv::dot(d, e), y[k] = qv::dot(d, w);
    }
    const auto oneSide = [](const double *v) {
      return (v[0] > 0 && v[1] > 0 && v[2] > 0) || (v[0] < 0 && v[1] < 0 && v[2] < 0);
    };
    if (oneSide(x) || oneSide(y)) continue;
    const double det = cross2(x[1] - x[0], y[1] - y[0], x[2] - x[0], y[2] - y[0]);
    if (det == 0) continue;
    // The origin strictly inside the projected R: a line through a shared
    // edge meets neither side, which keeps the parity of the crossings.
    bool inside = true;
    for (int k = 0; k < 3 && inside; ++k) {
      const int a = k, b = kNext[k];
      // The factor det makes the test independent of R's winding. For (-1,-1), (2,-1), (-1,2) det
      // is 9 and each edge gives 3: inside.
      inside = cross2(x[b] - x[a], y[b] - y[a], -x[a], -y[a]) * det > 0;
    }
    if (!inside) continue;
    cln_frame fr{};
    if (cln_load_triangle_frame(&fr, Stl_Triedge(r, 0))) continue;
    const qv::vec3 nr = of(fr.N);
    const double c = qv::dot(n, nr);
    if (c == 0) continue;
    // Signed distance along n from the centroid to R's plane: a dot product of 2 with c = 0.5
    // gives s = 4.
    double s = qv::dot(at(r->vertex[0]) - g, nr) / c;
    if (m.triangleTriangleTest(r, t, nullptr, distanceTol, cosineTol, 0.1) == 1) s = 0;
    ++hits;
    const bool mine = domain_of(r) % 100 == own;
    if (s > distanceTol) mine ? ++same : ++ahead;
    else if (s < -distanceTol) behind += !mine;
    else if (std::fabs(c) > cosineTol) coplanar = true;
  }
  if (hits == 0) return 0;
  if (hits == 1) return 100;
  if (coplanar) return (ahead + same) % 2 == 0 ? 300 : 400;
  // One crossing of another domain ahead and one behind give 200; two ahead and one behind give
  // 100.
  return ahead % 2 == 1 && behind % 2 == 1 ? 200 : 100;
}

int Stl_ZoneClassifier::buildZones() {
  if (!mesh) return 0;
  Stl_Maillage &m = *mesh;
  m.numberTriangles();
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    // Domains 100 to 299 start as visited, so they are neither seeds nor flooded. Domains from 300
    // up are classified again from their number mod 100.
    const bool classified = t->flags >= 100 << kDomainShift && t->flags < 300 << kDomainShift;
    t->flags = classified ? t->flags | kTriVisited : t->flags & ~kTriVisited;
  }
  cln_pool &stack = m.intersectionWork;
  if (!stack.initialised()) cln_pool_init(&stack, sizeof(Stl_Triangle *), 1024);
  int zones = 0;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *seed = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!live(seed) || (seed->flags & kTriVisited)) continue;
    const int code = classifyTriangle(seed);
    cln_pool_reset(&stack);
    const auto reach = [&](Stl_Triangle *u) {
      set_domain(u, domain_of(u) % 100 + code);
      u->flags |= kTriVisited;
      push(stack, u);
    };
    reach(seed);
    int count = 0;
    cln_pool_first(&stack);
    // Entries appended by reach during the loop are read by it too, so the list is the flood's
    // queue and count ends as the zone's size.
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_next(&stack))) {
      ++count;
      for (const std::uintptr_t link : (*entry)->neighbour) {
        Stl_Triangle *u = cln_link_triangle(link);
        if (link >= 4 && live(u) && !(u->flags & kTriVisited)) reach(u);
      }
    }
    ++zones;
    char line[64];
    std::snprintf(line, sizeof line, "Zone  %d  nbTri %d", zones, count);
    m.printInfo(line);
  }
  cln_pool_reset(&stack);
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) t->flags &= ~kTriVisited;
  return zones;
}
