#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/recovery/hex_recovery.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

// Six times the signed volume of the tetrahedron (o, a, b, c).
double six_volume(const double *o, const double *a, const double *b, const double *c) {
  double u[3], v[3], w[3];
  for (int k = 0; k < 3; ++k) u[k] = a[k] - o[k], v[k] = b[k] - o[k], w[k] = c[k] - o[k];
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// The hexahedron's volume, as six tetrahedra round its diagonal 0-6.
double hexahedron_volume(const hex_hexahedron &h) {
  constexpr int kFans[6][2] = {{1, 2}, {2, 3}, {3, 7}, {7, 4}, {4, 5}, {5, 1}};
  double six = 0;
  for (const auto &f : kFans) six += six_volume(hex_xyz(h.v[0]), hex_xyz(h.v[f[0]]), hex_xyz(h.v[f[1]]), hex_xyz(h.v[6]));
  return six / 6;
}

}  // namespace

void hex_triangle_side_regions(hex_kernel *k, const hex_mesh *mesh, const hex_mesh *surface, std::int32_t *region) {
  const std::int32_t nt = surface->triangle_count, nh = mesh->hexahedron_count;
  const auto slots = static_cast<std::uint64_t>(nt) + 1;
  // By triangle and side (0 against its corner normal, 1 along it), the
  // region the boundary faces nearest to it on that side belong to: a
  // majority vote, candidate and count. A face with nothing behind it
  // votes the outside (kOutside) on the other side: a wall whose gap side
  // a region bridging a sliver reached would else read as that region's
  // all round, its shell taken off the region's own.
  constexpr std::int32_t kOutside = -1;
  for (std::uint64_t sd = 0; sd < 2 * slots; ++sd) region[sd] = 0;
  auto *count = static_cast<std::int32_t *>(hex_alloc(k, sizeof(std::int32_t) * 2 * slots, 0));
  for (std::int32_t i = 1; i <= nh; ++i) {
    const hex_hexahedron &h = mesh->hexahedra[i];
    if (h.subdomain < 1) continue;
    double c[3] = {0, 0, 0};
    for (const hex_vertex *v : h.v) hex_vec_add(hex_xyz(v), c);
    hex_vec_scale(c, 1.0 / 8);
    for (int f = 0; f < 6; ++f) {
      if (h.neighbour[f] && h.neighbour[f]->subdomain == h.subdomain) continue;
      double centre[3] = {0, 0, 0};
      for (int j = 0; j < 4; ++j) hex_vec_add(hex_xyz(h.v[kHexFaceCorners[f][j]]), centre);
      hex_vec_scale(centre, 0.25);
      const hex_triangle *nearest = nullptr;
      double best = 0;
      for (int j = 0; j < 4; ++j)
        for (const hex_triangle_node *node = h.v[kHexFaceCorners[f][j]]->octant_triangles; node; node = node->next) {
          const double d = hex_point_triangle_distance(centre, *node->triangle);
          if (!nearest || d < best) nearest = node->triangle, best = d;
        }
      if (!nearest || nearest->index < 1 || nearest->index > nt) continue;
      double n[3], d[3];
      hex_triangle_corner_normal(*nearest, n);
      hex_vec_sub_points(c, hex_xyz(nearest->v[0]), d);
      const std::int64_t slot = 2 * static_cast<std::int64_t>(nearest->index) + (hex_vec_dot(d, n) > 0 ? 1 : 0);
      const auto vote = [&](std::int64_t at, std::int32_t r) {
        if (count[at] == 0) region[at] = r, count[at] = 1;
        else count[at] += region[at] == r ? 1 : -1;
      };
      vote(slot, h.subdomain);
      if (!h.neighbour[f]) vote(slot ^ 1, kOutside);
    }
  }
  // The sides facing one space: round each edge the triangles in the
  // order of their angle about it, and the two sides facing each sector
  // between neighbours joined (two triangles at a plain edge, more where
  // solids meet). A set of joined sides bounds one region, the one most
  // of its votes name, or the outside when its votes are a stray few
  // beside those of the sides behind them (hexahedra astray where solids
  // touch along an edge vote for the face of the solid next to them, and
  // hexahedra bridging a slot for its walls).
  auto *parent = static_cast<std::int64_t *>(hex_alloc(k, sizeof(std::int64_t) * 2 * slots, 0));
  hex_surface_side_sets(k, surface, parent);
  const auto root = [parent](std::int64_t i) { return parent[i]; };
  // Votes by set: the leading region's and everything's, and the votes of
  // the sides behind the set's.
  struct tally {
    std::int64_t set;
    std::int32_t region;
    std::int64_t votes, behind;
  };
  std::vector<tally> tallies;
  tallies.reserve(2 * slots);
  for (std::uint64_t sd = 2; sd < 2 * slots; ++sd)
    tallies.push_back({root(static_cast<std::int64_t>(sd)), count[sd] > 0 ? region[sd] : 0,
                       count[sd] > 0 ? count[sd] : 0, count[sd ^ 1] > 0 ? count[sd ^ 1] : 0});
  std::sort(tallies.begin(), tallies.end(), [](const tally &p, const tally &q) {
    return p.set != q.set ? p.set < q.set : p.region < q.region;
  });
  auto *named = static_cast<std::int32_t *>(hex_alloc(k, sizeof(std::int32_t) * 2 * slots, 0));
  for (std::size_t i = 0; i < tallies.size();) {
    std::size_t j = i;
    std::int64_t all = 0, behind = 0, best = 0;
    std::int32_t leader = 0;
    while (j < tallies.size() && tallies[j].set == tallies[i].set) {
      std::size_t r = j;
      std::int64_t votes = 0;
      while (r < tallies.size() && tallies[r].set == tallies[j].set && tallies[r].region == tallies[j].region)
        votes += tallies[r].votes, behind += tallies[r].behind, ++r;
      all += votes;
      if (tallies[j].region != 0 && votes > best) best = votes, leader = tallies[j].region;
      j = r;
    }
    named[tallies[i].set] = 4 * all >= behind && leader != kOutside ? leader : 0;
    i = j;
  }
  for (std::uint64_t sd = 0; sd < 2 * slots; ++sd) region[sd] = named[root(static_cast<std::int64_t>(sd))];
  hex_free(k, named);
  hex_free(k, parent);
  hex_free(k, count);
}

void hex_check_region_volumes(hex_kernel *k, const hex_mesh *mesh, const hex_mesh *surface) {
  const std::int32_t nt = surface->triangle_count, nh = mesh->hexahedron_count;
  if (nh == 0 || nt == 0) return;
  const auto slots = static_cast<std::uint64_t>(nt) + 1;
  auto *region = static_cast<std::int32_t *>(hex_alloc(k, sizeof(std::int32_t) * 2 * slots, 0));
  hex_triangle_side_regions(k, mesh, surface, region);
  // Each region's shell volume: its triangles with the region behind them
  // count their signed volume, those with it in front the opposite. Taken
  // from the surface's first vertex, the hexahedra's from the same point.
  hex_scratch<std::int32_t> tags(k);
  for (std::int32_t i = 1; i <= nh; ++i) {
    const std::int32_t r = mesh->hexahedra[i].subdomain;
    bool seen = false;
    for (std::int32_t j = 0; j < tags.count && !seen; ++j) seen = tags[j] == r;
    if (!seen) tags.push(r);
  }
  const std::int32_t m = tags.count;
  auto *filled = static_cast<double *>(hex_alloc(k, sizeof(double) * 2 * static_cast<std::uint64_t>(m), 0));
  double *shell = filled + m;
  const auto slot_of = [&](std::int32_t r) {
    for (std::int32_t j = 0; j < m; ++j)
      if (tags[j] == r) return j;
    return -1;
  };
  for (std::int32_t i = 1; i <= nh; ++i) filled[slot_of(mesh->hexahedra[i].subdomain)] += hexahedron_volume(mesh->hexahedra[i]);
  const double *o = hex_xyz(&surface->vertices[1]);
  for (std::int32_t t = 1; t <= nt; ++t) {
    const hex_triangle &tr = surface->triangles[t];
    const double v = six_volume(o, hex_xyz(tr.v[0]), hex_xyz(tr.v[1]), hex_xyz(tr.v[2])) / 6;
    const std::int32_t behind = region[2 * t], front = region[2 * t + 1];
    if (behind == front) continue;
    if (behind) {
      const std::int32_t j = slot_of(behind);
      if (j >= 0) shell[j] += v;
    }
    if (front) {
      const std::int32_t j = slot_of(front);
      if (j >= 0) shell[j] -= v;
    }
  }
  const double unit = k->frame_scale > 0 ? k->frame_scale : 1;
  for (std::int32_t j = 0; j < m; ++j) {
    const double off = shell[j] != 0 ? filled[j] / shell[j] - 1 : 1;
    if (std::fabs(off) <= kHexRegionVolumeBound) continue;
    hex_sendf(k->sink, kHexRegionOffVolume,
              "region %d: its hexahedra fill %.6g, %+.2f %% off the %.6g its shell encloses (more than %g %%); a "
              "finer octree (max_level, or a smaller min_size) brings it closer\n",
              static_cast<int>(tags[j]), filled[j] / (unit * unit * unit), 100 * off, shell[j] / (unit * unit * unit),
              100 * kHexRegionVolumeBound);
  }
  hex_free(k, filled);
  hex_free(k, region);
}
