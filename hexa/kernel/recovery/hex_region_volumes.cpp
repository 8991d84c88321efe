#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/geometry/hex_ray_winding.h"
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

std::int64_t hex_count_outside_hexahedra(hex_kernel *k, const hex_mesh *mesh, const hex_mesh *surface, double at[3]) {
  if (mesh->hexahedron_count == 0 || surface->triangle_count == 0) return 0;
  hex_surface_spaces spaces;
  hex_read_surface_spaces(k, surface, spaces);
  // Only where solids touch along an edge or at a point: two bounded
  // spaces that no triangle parts.
  bool apart = false;
  std::int64_t first = -1;
  for (std::int32_t t = 1; t <= surface->triangle_count && !apart; ++t)
    for (int side = 0; side < 2 && !apart; ++side) {
      const std::int64_t s = spaces.solid(t, side);
      if (s < 0) continue;
      if (first < 0) first = s;
      else apart = s != first && !spaces.share_a_face(first, s);
    }
  if (!apart) return 0;
  hex_ray_winding rays[2];
  if (!rays[0].build(surface, kHexSkewRays[0]) || !rays[1].build(surface, kHexSkewRays[1])) return 0;
  std::vector<std::int32_t> piece;
  const std::int32_t pieces = hex_surface_pieces(surface, piece);
  std::vector<int> count(static_cast<std::size_t>(pieces) + 1);
  struct wall {
    std::int64_t solid;
    qv::vec3 out;
    double height;  // the centre's over the wall, out of its solid
  };
  std::vector<wall> near;
  std::int64_t found = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    const hex_hexahedron &h = mesh->hexahedra[i];
    if (h.subdomain < 1) continue;
    bool boundary = false;
    for (int f = 0; f < 6 && !boundary; ++f) boundary = !h.neighbour[f] || h.neighbour[f]->subdomain != h.subdomain;
    if (!boundary) continue;
    qv::vec3 c;
    for (const hex_vertex *v : h.v) c += qv::vec3::of(hex_xyz(v));
    c = c * (1.0 / 8);
    // The walls round it: the triangles of its corners' octants between a
    // solid and the outside, each with its solid and its normal out of
    // it.
    near.clear();
    for (const hex_vertex *v : h.v)
      for (const hex_triangle_node *node = v->octant_triangles; node; node = node->next) {
        const std::int32_t t = node->triangle->index;
        if (t < 1 || t > surface->triangle_count) continue;
        const std::int64_t behind = spaces.solid(t, 0), ahead = spaces.solid(t, 1);
        if ((behind >= 0) == (ahead >= 0)) continue;
        wall w{behind >= 0 ? behind : ahead, {}, 0};
        double n[3];
        hex_triangle_corner_normal(*node->triangle, n);
        w.out = qv::vec3::of(n) * ((behind >= 0 ? 1.0 : -1.0) / std::max(qv::norm(qv::vec3::of(n)), 1e-300));
        w.height = qv::dot(c - qv::vec3::of(hex_xyz(node->triangle->v[0])), w.out);
        near.push_back(w);
      }
    // Between two solids that share no face, and not in a gap whose walls
    // face each other across it (a lead lying on a body: the wedge along
    // the line they touch tapers below any octant, and the hexahedra there
    // bridge it as they bridge a notch).
    bool between = false, gap = false;
    for (std::size_t a = 0; a < near.size() && !gap; ++a)
      for (std::size_t b = a + 1; b < near.size() && !gap; ++b) {
        if (near[a].solid == near[b].solid || spaces.share_a_face(near[a].solid, near[b].solid)) continue;
        between = true;
        gap = qv::dot(near[a].out, near[b].out) < -0.5 && near[a].height > 0 && near[b].height > 0;
      }
    if (!between || gap) continue;
    bool outside = true;
    for (const hex_ray_winding &ray : rays)
      for (const int sense : {1, -1}) {
        if (!outside) break;
        std::fill(count.begin(), count.end(), 0);
        outside = ray.count(piece, c, count, sense) &&
                  std::all_of(count.begin(), count.end(), [](int w) { return w == 0; });
      }
    if (!outside) continue;
    if (found++ == 0) at[0] = c.x, at[1] = c.y, at[2] = c.z;
  }
  return found;
}
