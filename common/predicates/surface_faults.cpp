#include "common/predicates/surface_faults.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common/containers/linked_table.h"
#include "common/numerics/bucket_grid.h"
#include "common/predicates/robust_predicates.h"

namespace qv {

namespace {

const double *at(const double *xyz, int v) { return xyz + 3 * static_cast<std::size_t>(v - 1); }

// Sides grouped by their two vertices: those of one triangle only, of three
// or more, and manifold ones run the same way by both triangles.
void find_sides(const int *corners, int nt, surface_faults &out) {
  struct side {
    int lo, hi, triangle;
    bool forward;  // the triangle runs lo -> hi
  };
  std::vector<side> sides;
  sides.reserve(3 * static_cast<std::size_t>(nt));
  for (int t = 0; t < nt; ++t)
    for (int j = 0; j < 3; ++j) {
      const int a = corners[3 * t + j], b = corners[3 * t + (j + 1) % 3];
      if (a == b) continue;
      sides.push_back({std::min(a, b), std::max(a, b), t + 1, a < b});
    }
  std::sort(sides.begin(), sides.end(), [](const side &x, const side &y) {
    return x.lo != y.lo ? x.lo < y.lo : x.hi != y.hi ? x.hi < y.hi : x.triangle < y.triangle;
  });
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i;
    while (j < sides.size() && sides[j].lo == sides[i].lo && sides[j].hi == sides[i].hi) ++j;
    if (j - i == 1 && out.open++ == 0) out.open_side[0] = sides[i].lo, out.open_side[1] = sides[i].hi;
    if (j - i > 2) ++out.nonmanifold;
    // Only a manifold side says which way its triangles must run.
    if (j - i == 2 && sides[i].forward == sides[i + 1].forward) {
      if (out.against++ == 0) out.against_pair[0] = sides[i].triangle, out.against_pair[1] = sides[i + 1].triangle;
    }
    i = j;
  }
}

bool same_place(const double *p, const double *q) { return p[0] == q[0] && p[1] == q[1] && p[2] == q[2]; }

// A coordinate's bits, with -0 taken as 0 (the two compare equal).
std::uint64_t coordinate_bits(double x) {
  if (x == 0) x = 0;
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Each vertex looked up among the earlier ones of its bucket (hashed from
// the bits of its coordinates): one pass, whatever their order, and 12
// bytes a vertex.
void find_doubled(const double *xyz, int nv, surface_faults &out) {
  std::size_t buckets = 1;
  while (buckets < static_cast<std::size_t>(nv)) buckets *= 2;
  std::vector<int> heads(buckets, 0), next(static_cast<std::size_t>(nv) + 1, 0);
  const link_chain<int> chain{{next.data()}};
  for (int v = 1; v <= nv; ++v) {
    const double *p = at(xyz, v);
    std::uint64_t h = 1469598103934665603ull;
    for (int k = 0; k < 3; ++k) {
      h = (h ^ coordinate_bits(p[k])) * 1099511628211ull;
      h ^= h >> 29;
    }
    int &head = heads[h & (buckets - 1)];
    if (const int earlier = chain.find(head, [&](int u) { return same_place(at(xyz, u), p); })) {
      if (out.doubled++ == 0) out.doubled_pair[0] = earlier, out.doubled_pair[1] = v;
      continue;
    }
    chain.push(head, v);
  }
}

void find_collapsed(const double *xyz, const int *corners, int nt, surface_faults &out) {
  static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int t = 0; t < nt; ++t) {
    const int *c = corners + 3 * t;
    bool collapsed = false;
    for (const auto &pair : kPairs) {
      const int a = c[pair[0]], b = c[pair[1]];
      if (a == b || !same_place(at(xyz, a), at(xyz, b))) continue;
      if (out.collapsed++ == 0) out.collapsed_triangle = t + 1, out.collapsed_pair[0] = a, out.collapsed_pair[1] = b;
      collapsed = true;
      break;
    }
    if (!collapsed && c[0] != c[1] && c[1] != c[2] && c[0] != c[2] &&
        collinear3d(at(xyz, c[0]), at(xyz, c[1]), at(xyz, c[2])) && out.flat++ == 0)
      out.flat_triangle = t + 1;
  }
}

void find_crossing(const double *xyz, const int *corners, int nt, surface_faults &out) {
  std::vector<std::array<double, 6>> boxes(static_cast<std::size_t>(nt));
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int t = 0; t < nt; ++t) {
    auto &b = boxes[static_cast<std::size_t>(t)];
    for (int k = 0; k < 3; ++k) b[k] = b[k + 3] = at(xyz, corners[3 * t])[k];
    for (int j = 1; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        const double x = at(xyz, corners[3 * t + j])[k];
        b[k] = std::min(b[k], x);
        b[k + 3] = std::max(b[k + 3], x);
      }
    for (int k = 0; k < 3; ++k) {
      lo[k] = t == 0 ? b[k] : std::min(lo[k], b[k]);
      hi[k] = t == 0 ? b[k + 3] : std::max(hi[k], b[k + 3]);
    }
  }
  bucket_grid<3, int> grid;
  if (!grid.reset(lo, hi, static_cast<std::size_t>(nt))) {
    out.complete = false;
    return;
  }
  for (int t = 0; t < nt; ++t) {
    const auto &b = boxes[static_cast<std::size_t>(t)];
    if (!grid.insert_box(t, b.data(), b.data() + 3)) {
      out.complete = false;
      return;
    }
  }
  std::vector<int> seen(static_cast<std::size_t>(nt), -1);
  for (int t = 0; t < nt; ++t) {
    const int *nt_ = corners + 3 * t;
    const double *pt[3] = {at(xyz, nt_[0]), at(xyz, nt_[1]), at(xyz, nt_[2])};
    if (collinear3d(pt[0], pt[1], pt[2])) continue;
    const auto &b = boxes[static_cast<std::size_t>(t)];
    grid.for_each_in_box(b.data(), b.data() + 3, [&](int u) {
      // Each pair once, each candidate once per triangle.
      if (u <= t || seen[static_cast<std::size_t>(u)] == t) return true;
      seen[static_cast<std::size_t>(u)] = t;
      const auto &c = boxes[static_cast<std::size_t>(u)];
      for (int k = 0; k < 3; ++k)
        if (c[k] > b[k + 3] || b[k] > c[k + 3]) return true;
      const int *nu = corners + 3 * u;
      const double *pu[3] = {at(xyz, nu[0]), at(xyz, nu[1]), at(xyz, nu[2])};
      if (collinear3d(pu[0], pu[1], pu[2])) return true;
      if (mesh_triangles_cross(nt_, pt, nu, pu) && out.crossing++ == 0)
        out.crossing_pair[0] = t + 1, out.crossing_pair[1] = u + 1;
      return true;
    });
  }
}

}  // namespace

surface_faults find_surface_faults(const double *xyz, int nv, const int *corners, int nt,
                                   surface_fault_search search) {
  surface_faults out;
  if (!xyz || !corners || nv <= 0 || nt <= 0) return out;
  try {
    find_sides(corners, nt, out);
    find_doubled(xyz, nv, out);
    if (search == surface_fault_search::sides_and_places) return out;
    find_collapsed(xyz, corners, nt, out);
    find_crossing(xyz, corners, nt, out);
  } catch (const std::bad_alloc &) {
    out.complete = false;
  }
  return out;
}

}  // namespace qv
