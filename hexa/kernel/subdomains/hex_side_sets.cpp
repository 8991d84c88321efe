#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

struct side_edge {
  std::int32_t low, high, triangle;
};

struct fan_entry {
  double angle;
  std::int64_t ahead, behind;  // the sides facing the next and the previous sector
};

}  // namespace

void hex_triangle_corner_normal(const hex_triangle &t, double *n) {
  double u[3], v[3];
  hex_vec_sub_points(hex_xyz(t.v[1]), hex_xyz(t.v[0]), u);
  hex_vec_sub_points(hex_xyz(t.v[2]), hex_xyz(t.v[0]), v);
  hex_vec_cross(u, v, n);
}

void hex_surface_side_sets(hex_kernel *k, const hex_mesh *surface, std::int64_t *set) {
  const std::int32_t nt = surface->triangle_count;
  const auto slots = static_cast<std::uint64_t>(nt) + 1;
  for (std::uint64_t i = 0; i < 2 * slots; ++i) set[i] = static_cast<std::int64_t>(i);
  const auto number = [surface](const hex_vertex *v) { return static_cast<std::int32_t>(v - surface->vertices); };
  auto *edges = static_cast<side_edge *>(hex_alloc(k, sizeof(side_edge) * 3 * slots, 0));
  std::int64_t ne = 0;
  for (std::int32_t t = 1; t <= nt; ++t)
    for (int e = 0; e < 3; ++e) {
      const std::int32_t a = number(surface->triangles[t].v[e]), b = number(surface->triangles[t].v[(e + 1) % 3]);
      edges[ne++] = {std::min(a, b), std::max(a, b), t};
    }
  std::sort(edges, edges + ne, [](const side_edge &p, const side_edge &q) {
    return p.low != q.low ? p.low < q.low : p.high != q.high ? p.high < q.high : p.triangle < q.triangle;
  });
  const auto root = [set](std::int64_t i) {
    while (set[i] != i) i = set[i] = set[set[i]];
    return i;
  };
  const auto join = [&](std::int64_t p, std::int64_t q) {
    p = root(p), q = root(q);
    if (p != q) set[std::max(p, q)] = std::min(p, q);
  };
  std::vector<fan_entry> entries;
  for (std::int64_t i = 0; i < ne;) {
    std::int64_t j = i;
    while (j < ne && edges[j].low == edges[i].low && edges[j].high == edges[i].high) ++j;
    if (j - i >= 2) {
      const double *a = hex_xyz(&surface->vertices[edges[i].low]), *b = hex_xyz(&surface->vertices[edges[i].high]);
      double axis[3], reference[3] = {0, 0, 0}, u[3] = {0, 0, 0}, w[3];
      hex_vec_sub_points(b, a, axis);
      hex_vec_normalize(axis);
      entries.clear();
      for (std::int64_t r = i; r < j; ++r) {
        const hex_triangle &t = surface->triangles[edges[r].triangle];
        const hex_vertex *apex = t.v[0];
        for (const hex_vertex *v : t.v)
          if (number(v) != edges[i].low && number(v) != edges[i].high) apex = v;
        double d[3];
        hex_vec_sub_points(hex_xyz(apex), a, d);
        const double along = hex_vec_dot(d, axis);
        for (int c = 0; c < 3; ++c) d[c] -= along * axis[c];
        hex_vec_normalize(d);
        if (r == i) hex_vec_copy(d, reference), hex_vec_cross(axis, reference, u);
        const double angle = std::atan2(hex_vec_dot(d, u), hex_vec_dot(d, reference));
        double n[3];
        hex_triangle_corner_normal(t, n);
        hex_vec_cross(axis, d, w);  // the way the angle grows, at this triangle
        const std::int64_t front = 2 * static_cast<std::int64_t>(edges[r].triangle) + 1, back = front - 1;
        const bool front_ahead = hex_vec_dot(n, w) > 0;
        entries.push_back({angle, front_ahead ? front : back, front_ahead ? back : front});
      }
      std::sort(entries.begin(), entries.end(), [](const fan_entry &p, const fan_entry &q) { return p.angle < q.angle; });
      for (std::size_t r = 0; r < entries.size(); ++r) join(entries[r].ahead, entries[(r + 1) % entries.size()].behind);
    }
    i = j;
  }
  for (std::uint64_t i = 0; i < 2 * slots; ++i) set[i] = root(static_cast<std::int64_t>(i));
  hex_free(k, edges);
}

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

void hex_read_surface_spaces(hex_kernel *k, const hex_mesh *surface, hex_surface_spaces &spaces) {
  const std::size_t sides = 2 * (static_cast<std::size_t>(surface->triangle_count) + 1);
  spaces.side_set.assign(sides, 0);
  hex_surface_side_sets(k, surface, spaces.side_set.data());
  std::vector<double> volume(sides, 0.0);
  for (std::int32_t t = 1; t <= surface->triangle_count; ++t) {
    const hex_triangle &tr = surface->triangles[t];
    double n[3];
    hex_triangle_corner_normal(tr, n);
    const double v = hex_vec_dot(hex_xyz(tr.v[0]), n);
    // The corner normal looks out of the space behind it.
    volume[static_cast<std::size_t>(spaces.side_set[2 * static_cast<std::size_t>(t)])] += v;
    volume[static_cast<std::size_t>(spaces.side_set[2 * static_cast<std::size_t>(t) + 1])] -= v;
  }
  spaces.bounded.assign(sides, 0);
  for (std::size_t i = 0; i < sides; ++i) spaces.bounded[i] = volume[i] > 0;
  spaces.facing.clear();
  for (std::int32_t t = 1; t <= surface->triangle_count; ++t) {
    const std::int64_t a = spaces.solid(t, 0), b = spaces.solid(t, 1);
    if (a >= 0 && b >= 0) spaces.facing.push_back({std::min(a, b), std::max(a, b)});
  }
  std::sort(spaces.facing.begin(), spaces.facing.end());
  spaces.facing.erase(std::unique(spaces.facing.begin(), spaces.facing.end()), spaces.facing.end());
}

bool hex_surface_spaces::share_a_face(std::int64_t a, std::int64_t b) const {
  return std::binary_search(facing.begin(), facing.end(), std::array<std::int64_t, 2>{std::min(a, b), std::max(a, b)});
}
