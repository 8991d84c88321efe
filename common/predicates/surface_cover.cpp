#include "common/predicates/surface_cover.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

namespace qv {

namespace {

const double *at(const double *xyz, int v) { return xyz + 3 * static_cast<std::size_t>(v - 1); }

// A place's bits, with -0 taken as 0 (the two compare equal).
struct place {
  std::uint64_t bits[3];
  bool operator==(const place &o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};

place place_of(const double *p) {
  place k{};
  for (int a = 0; a < 3; ++a) {
    double x = p[a];
    if (x == 0) x = 0;
    std::memcpy(&k.bits[a], &x, sizeof x);
  }
  return k;
}

struct place_hash {
  std::size_t operator()(const place &k) const {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint64_t b : k.bits) h = (h ^ b) * 1099511628211ull, h ^= h >> 29;
    return static_cast<std::size_t>(h);
  }
};

std::array<int, 3> sorted(int a, int b, int c) {
  std::array<int, 3> t{a, b, c};
  std::sort(t.begin(), t.end());
  return t;
}

void note(uncovered_triangles &out, int triangle) {
  if (out.count++ < uncovered_triangles::kListed) out.first.push_back(triangle);
}

}  // namespace

std::size_t triangle_face_cover::key_hash::operator()(const std::array<int, 3> &k) const {
  std::uint64_t h = 1469598103934665603ull;
  for (int v : k) h = (h ^ static_cast<std::uint32_t>(v)) * 1099511628211ull, h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

triangle_face_cover::triangle_face_cover(const double *in_xyz, int in_nv, const int *in_corners, int in_nt,
                                         const double *out_xyz, int out_nv) {
  if (!in_xyz || !in_corners || in_nv <= 0 || in_nt <= 0) return;
  try {
    nt_ = in_nt;
    met_.assign(static_cast<std::size_t>(in_nt), 0);
    twin_.assign(static_cast<std::size_t>(in_nt), -1);
    std::unordered_map<place, int, place_hash> output_at;
    output_at.reserve(static_cast<std::size_t>(std::max(out_nv, 0)));
    for (int v = 1; out_xyz && v <= out_nv; ++v) output_at.emplace(place_of(at(out_xyz, v)), v);
    // Each input vertex as the output's vertex at its place, 0 for none.
    std::vector<int> image(static_cast<std::size_t>(in_nv) + 1, 0);
    for (int v = 1; v <= in_nv; ++v) {
      const auto found = output_at.find(place_of(at(in_xyz, v)));
      if (found != output_at.end()) image[static_cast<std::size_t>(v)] = found->second;
    }
    output_at = {};
    wanted_.reserve(static_cast<std::size_t>(in_nt));
    for (int t = 0; t < in_nt; ++t) {
      const int *c = in_corners + 3 * static_cast<std::size_t>(t);
      int w[3];
      bool placed = true;
      for (int j = 0; j < 3; ++j) {
        w[j] = c[j] >= 1 && c[j] <= in_nv ? image[static_cast<std::size_t>(c[j])] : 0;
        placed = placed && w[j] > 0;
      }
      // A triangle with a corner the output lacks is met by no face.
      if (!placed) continue;
      const auto [it, fresh] = wanted_.try_emplace(sorted(w[0], w[1], w[2]), t);
      if (!fresh) twin_[static_cast<std::size_t>(t)] = std::exchange(it->second, t);
    }
  } catch (const std::bad_alloc &) {
    complete_ = false;
    wanted_ = {};
  }
}

void triangle_face_cover::face(int a, int b, int c) {
  if (wanted_.empty()) return;
  const auto it = wanted_.find(sorted(a, b, c));
  if (it == wanted_.end()) return;
  for (int t = it->second; t >= 0; t = twin_[static_cast<std::size_t>(t)]) met_[static_cast<std::size_t>(t)] = 1;
}

uncovered_triangles triangle_face_cover::result() const {
  uncovered_triangles out;
  out.complete = complete_;
  if (!complete_) return out;
  for (int t = 0; t < nt_; ++t)
    if (!met_[static_cast<std::size_t>(t)]) note(out, t + 1);
  return out;
}

uncovered_triangles find_triangles_unreached(const double *in_xyz, int in_nv, const int *in_corners,
                                             int in_nt, const double *out_xyz, int out_nv,
                                             const std::vector<int> &boundary, double boundary_side) {
  uncovered_triangles out;
  if (!in_xyz || !in_corners || in_nv <= 0 || in_nt <= 0) return out;
  double longest = 0;
  for (int t = 0; t < in_nt; ++t)
    for (int j = 0; j < 3; ++j) {
      const int a = in_corners[3 * t + j], b = in_corners[3 * t + (j + 1) % 3];
      if (a < 1 || a > in_nv || b < 1 || b > in_nv) continue;
      const double *p = at(in_xyz, a), *q = at(in_xyz, b);
      longest = std::max(longest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
    }
  const double reach = 2 * std::max(longest, boundary_side);
  if (!(reach > 0) || !std::isfinite(reach)) return out;
  try {
    // The boundary's vertices by cells of side REACH: a centroid's
    // neighbours within it lie in the 27 cells around its own.
    const auto cell = [reach](double x) { return static_cast<std::int64_t>(std::floor(x / reach)); };
    const auto key = [](std::int64_t i, std::int64_t j, std::int64_t k) {
      return ((i & 0x1fffff) << 42) | ((j & 0x1fffff) << 21) | (k & 0x1fffff);
    };
    std::vector<std::pair<std::int64_t, int>> cells;
    cells.reserve(boundary.size());
    for (int v : boundary) {
      if (!out_xyz || v < 1 || v > out_nv) continue;
      const double *p = at(out_xyz, v);
      cells.emplace_back(key(cell(p[0]), cell(p[1]), cell(p[2])), v);
    }
    std::sort(cells.begin(), cells.end());
    for (int t = 1; t <= in_nt; ++t) {
      const int *c = in_corners + 3 * static_cast<std::size_t>(t - 1);
      double m[3] = {0, 0, 0};
      bool readable = true;
      for (int j = 0; j < 3; ++j) {
        if (c[j] < 1 || c[j] > in_nv)
          readable = false;
        else
          for (int a = 0; a < 3; ++a) m[a] += at(in_xyz, c[j])[a] / 3;
      }
      bool met = false;
      for (int di = -1; readable && di <= 1 && !met; ++di)
        for (int dj = -1; dj <= 1 && !met; ++dj)
          for (int dk = -1; dk <= 1 && !met; ++dk) {
            const std::int64_t k = key(cell(m[0]) + di, cell(m[1]) + dj, cell(m[2]) + dk);
            auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(k, 0));
            for (; it != cells.end() && it->first == k && !met; ++it) {
              const double *p = at(out_xyz, it->second);
              met = std::hypot(p[0] - m[0], p[1] - m[1], p[2] - m[2]) <= reach;
            }
          }
      if (!met) note(out, t);
    }
  } catch (const std::bad_alloc &) {
    out = {};
    out.complete = false;
  }
  return out;
}

}  // namespace qv
