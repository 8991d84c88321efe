/*
 * Deletes open domains that lie loose on a larger domain, within a distance and with nearly
 * parallel normals. The real triangles are collected once with their normals, sorted by domain
 * number and entered by index into a box grid. Each open domain that shares no point with another
 * is then sampled against that grid, and it goes only if every sample finds a neighbour and the
 * counts at the end agree. The index of a triangle in the first list ties normals, grid entries
 * and deletion flags together, so that list must not change once it is built.
 */
#include "cleaner/kernel/mesh/stray_sheets.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/bucket_grid.h"
#include "common/numerics/distance.h"
#include "common/numerics/vec.h"

namespace {

qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

}  // namespace

// Returns the number of domains deleted. A `distance` that is zero, negative or not a number
// deletes nothing, and `cosine` is the least absolute cosine between two normals that still counts
// as parallel.
int cln_delete_stray_sheets(Stl_Maillage &mesh, double distance, double cosine) {
  if (!(distance > 0)) return 0;
  std::vector<Stl_Triangle *> tris;
  std::vector<qv::vec3> normals;
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!t->vertex[1] || !t->real()) continue;
    tris.push_back(t);
    const qv::vec3 n = qv::cross(at(t->vertex[1]) - at(t->vertex[0]), at(t->vertex[2]) - at(t->vertex[0]));
    const double len = qv::norm(n);
    // A triangle without area gets a zero normal, whose dot product of 0 fails the test against
    // any positive `cosine`.
    normals.push_back(len > 0 ? n / len : qv::vec3());
    for (const Stl_Point *p : t->vertex) {
      const double c[3] = {p->x, p->y, p->z};
      for (int d = 0; d < 3; ++d) lo[d] = std::min(lo[d], c[d]), hi[d] = std::max(hi[d], c[d]);
    }
  }
  // Only an open domain can be a stray sheet: none, nothing to build.
  std::vector<Stl_Domain *> open;
  cln_pool_iter_init(&it, &mesh.domains);
  while (auto *d = static_cast<Stl_Domain *>(cln_pool_iter_next(&it)))
    if (d->triangles.initialised() && d->countRealTriangles() > 0 && d->hasFreeEdge()) open.push_back(d);
  if (open.empty() || tris.size() < 2) return 0;
  int lastDomain = 0;
  for (const Stl_Triangle *t : tris) lastDomain = std::max(lastDomain, t->domain());
  std::vector<std::int32_t> perDomain(static_cast<std::size_t>(lastDomain) + 1, 0);
  for (const Stl_Triangle *t : tris)
    if (t->domain() >= 0) ++perDomain[static_cast<std::size_t>(t->domain())];
  // The triangles of domain number d in pool order: byDomain[domainStart[d]
  // .. domainStart[d + 1]).
  std::vector<std::size_t> domainStart(perDomain.size() + 1, 0), byDomain(tris.size());
  // Running sums turn counts into ranges: triangles of domains 0, 2, 0 give counts 2, 0, 1, starts
  // 0, 2, 2, 3 and the order 0, 2, 1. Negative domain numbers stay out of every range.
  for (std::size_t d = 0; d < perDomain.size(); ++d)
    domainStart[d + 1] = domainStart[d] + static_cast<std::size_t>(perDomain[d]);
  {
    std::vector<std::size_t> at(domainStart.begin(), domainStart.end() - 1);
    for (std::size_t i = 0; i < tris.size(); ++i)
      if (tris[i]->domain() >= 0) byDomain[at[static_cast<std::size_t>(tris[i]->domain())]++] = i;
  }
  // Points of two domains: a sheet that has one is joined to the surface
  // (a piece cut off by a point on an edge), not lying loose on it.
  std::unordered_map<const Stl_Point *, int> firstDomain;
  std::unordered_set<const Stl_Point *> shared;
  firstDomain.reserve(tris.size());
  for (const Stl_Triangle *t : tris)
    for (const Stl_Point *p : t->vertex) {
      // Points are compared by address, so two points at the same coordinates do not join their
      // domains.
      const auto found = firstDomain.find(p);
      if (found == firstDomain.end()) firstDomain.insert(std::pair<const Stl_Point *const, int>(p, t->domain()));
      else if (found->second != t->domain()) shared.insert(p);
    }
  qv::bucket_grid<3, std::int32_t> grid;
  if (!grid.reset(lo, hi, tris.size(), 2)) throw std::bad_alloc();
  for (std::size_t i = 0; i < tris.size(); ++i) {
    double blo[3] = {1e300, 1e300, 1e300}, bhi[3] = {-1e300, -1e300, -1e300};
    for (const Stl_Point *p : tris[i]->vertex) {
      const double c[3] = {p->x, p->y, p->z};
      for (int d = 0; d < 3; ++d) blo[d] = std::min(blo[d], c[d]), bhi[d] = std::max(bhi[d], c[d]);
    }
    if (!grid.insert_box(static_cast<std::int32_t>(i), blo, bhi)) throw std::bad_alloc();
  }
  const double d2 = distance * distance;
  int deleted = 0;
  std::vector<char> gone(tris.size(), 0);  // deleted here: released, not to be read
  std::vector<std::size_t> members;
  for (Stl_Domain *domain : open) {
    const int number = domain->number;
    members.clear();
    if (number >= 0 && static_cast<std::size_t>(number) < perDomain.size())
      members.assign(byDomain.begin() + static_cast<std::ptrdiff_t>(domainStart[static_cast<std::size_t>(number)]),
                     byDomain.begin() + static_cast<std::ptrdiff_t>(domainStart[static_cast<std::size_t>(number) + 1]));
    if (members.empty()) continue;
    bool joined = false;
    for (std::size_t i : members)
      for (const Stl_Point *p : tris[i]->vertex) joined = joined || shared.count(p) != 0;
    if (joined) continue;
    bool onOther = true;
    std::int32_t largestUnder = 0;
    std::size_t over = 0;  // centres over the inside of a triangle below
    for (std::size_t i : members) {
      const Stl_Triangle *t = tris[i];
      const qv::vec3 a = at(t->vertex[0]), b = at(t->vertex[1]), c = at(t->vertex[2]);
      const qv::vec3 samples[4] = {a, b, c, (a + b + c) / 3};
      for (int k = 0; k < 4; ++k) {
        const qv::vec3 &p = samples[k];
        const double qlo[3] = {p.x - distance, p.y - distance, p.z - distance};
        const double qhi[3] = {p.x + distance, p.y + distance, p.z + distance};
        bool near = false, inside = false;
        grid.for_each_in_box(qlo, qhi, [&](std::int32_t j) {
          // The grid still holds the indices of deleted triangles, so this test must come before
          // `u` is read. It also means a later sheet cannot count a deleted one as its support.
          if (gone[static_cast<std::size_t>(j)]) return true;
          const Stl_Triangle *u = tris[static_cast<std::size_t>(j)];
          // The absolute value lets a sheet match whichever way it faces.
          if (u->domain() == number || std::fabs(qv::dot(normals[i], normals[static_cast<std::size_t>(j)])) < cosine)
            return true;
          double bary[3];
          if (qv::point_triangle_dist2(p, at(u->vertex[0]), at(u->vertex[1]), at(u->vertex[2]), bary) > d2) return true;
          near = true;
          // The 0.01 keeps the closest point off the triangle's rim: weights 0.5, 0.495 and 0.005
          // are near but not inside.
          inside = inside || std::min({bary[0], bary[1], bary[2]}) >= 0.01;
          if (k == 3 && !inside) return true;  // a centre: look for a triangle it is over
          const auto du = static_cast<std::size_t>(u->domain());
          if (u->domain() >= 0 && du < perDomain.size()) largestUnder = std::max(largestUnder, perDomain[du]);
          // False ends the search: a corner is content with the first near triangle, a centre goes
          // on until it is over one.
          return false;
        });
        if (!near) {
          onOther = false;
          break;
        }
        over += k == 3 && inside;
      }
      if (!onOther) break;
    }
    // Most centres over the inside of a triangle below: the sheet lies on
    // the surface, not beside it.
    if (!onOther || 2 * over < members.size() || static_cast<std::size_t>(largestUnder) <= members.size()) continue;
    for (std::size_t i : members) gone[i] = 1;
    domain->deleteTriangles();
    ++deleted;
  }
  return deleted;
}
