#include "common/predicates/surface_cover.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>
#include <limits>
#include <numeric>
#include <utility>

#include "common/numerics/distance.h"
#include "common/numerics/vec.h"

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
  out.every.push_back(triangle);
}

// Triangles bucketed by cells, each in the cells its box (grown by REACH)
// meets: a point's triangles within REACH lie in its own cell.
class triangle_index {
 public:
  using triangle = std::array<vec3, 3>;
  triangle_index(std::vector<triangle> triangles, double reach) : triangles_(std::move(triangles)), reach_(reach) {
    // The mean of the longest sides, or a 32nd of the longest: few
    // triangles a cell and few cells a triangle.
    double sum = 0, longest = 0;
    for (const triangle &t : triangles_) {
      double side = 0;
      for (int j = 0; j < 3; ++j) side = std::max(side, qv::norm(t[j] - t[(j + 1) % 3]));
      sum += side, longest = std::max(longest, side);
    }
    cell_ = std::max({reach_, triangles_.empty() ? 0.0 : sum / static_cast<double>(triangles_.size()), longest / 32});
    if (!(cell_ > 0) || !std::isfinite(cell_)) return;
    for (int i = 0; i < static_cast<int>(triangles_.size()); ++i) {
      const triangle &t = triangles_[static_cast<std::size_t>(i)];
      std::int64_t lo[3], hi[3];
      for (int a = 0; a < 3; ++a) {
        const double l = std::min({t[0][a], t[1][a], t[2][a]}) - reach_;
        const double h = std::max({t[0][a], t[1][a], t[2][a]}) + reach_;
        lo[a] = cell(l), hi[a] = cell(h);
      }
      for (std::int64_t x = lo[0]; x <= hi[0]; ++x)
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
          for (std::int64_t z = lo[2]; z <= hi[2]; ++z) cells_.emplace_back(key(x, y, z), i);
    }
    std::sort(cells_.begin(), cells_.end());
  }
  // Whether P lies within the reach of a triangle.
  bool near(vec3 p) const {
    if (cells_.empty()) return false;
    const std::int64_t k = key(cell(p.x), cell(p.y), cell(p.z));
    for (auto it = std::lower_bound(cells_.begin(), cells_.end(), std::make_pair(k, 0));
         it != cells_.end() && it->first == k; ++it) {
      const triangle &t = triangles_[static_cast<std::size_t>(it->second)];
      if (point_triangle_dist2(p, t[0], t[1], t[2]) <= reach_ * reach_) return true;
    }
    return false;
  }

 private:
  std::int64_t cell(double x) const { return static_cast<std::int64_t>(std::floor(x / cell_)); }
  static std::int64_t key(std::int64_t i, std::int64_t j, std::int64_t k) {
    return ((i & 0x1fffff) << 42) | ((j & 0x1fffff) << 21) | (k & 0x1fffff);
  }
  std::vector<triangle> triangles_;
  double reach_ = 0, cell_ = 0;
  std::vector<std::pair<std::int64_t, int>> cells_;
};

double area(const std::array<vec3, 3> &t) { return 0.5 * qv::norm(qv::cross(t[1] - t[0], t[2] - t[0])); }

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

std::vector<int> triangle_face_cover::unmet() const {
  std::vector<int> out;
  for (int t = 0; complete_ && t < nt_; ++t)
    if (!met_[static_cast<std::size_t>(t)]) out.push_back(t + 1);
  return out;
}

bool triangle_face_cover::is_input_triangle(int a, int b, int c) const {
  return wanted_.count(sorted(a, b, c)) > 0;
}

bool only_whole_shells(const int *in_corners, int in_nv, int in_nt, const std::vector<int> &listed) {
  std::vector<int> root(static_cast<std::size_t>(std::max(in_nv, 0)) + 1);
  std::iota(root.begin(), root.end(), 0);
  const auto find = [&](int v) {
    while (root[static_cast<std::size_t>(v)] != v)
      v = root[static_cast<std::size_t>(v)] = root[static_cast<std::size_t>(root[static_cast<std::size_t>(v)])];
    return v;
  };
  const auto corner = [&](int t, int j) {
    const int v = in_corners[3 * static_cast<std::size_t>(t) + static_cast<std::size_t>(j)];
    return v >= 1 && v <= in_nv ? v : 0;
  };
  for (int t = 0; t < in_nt; ++t)
    for (int j = 1; j < 3; ++j) root[static_cast<std::size_t>(find(corner(t, 0)))] = find(corner(t, j));
  // A piece with a triangle left off the list was reached in part.
  std::vector<char> listed_here(static_cast<std::size_t>(in_nt), 0), reached(root.size(), 0);
  for (int t : listed)
    if (t >= 1 && t <= in_nt) listed_here[static_cast<std::size_t>(t - 1)] = 1;
  for (int t = 0; t < in_nt; ++t)
    if (!listed_here[static_cast<std::size_t>(t)]) reached[static_cast<std::size_t>(find(corner(t, 0)))] = 1;
  for (int t : listed)
    if (t >= 1 && t <= in_nt && reached[static_cast<std::size_t>(find(corner(t - 1, 0)))]) return false;
  return true;
}

side_cover find_sides_uncovered(const double *in_xyz, int in_nv, const int *in_corners, int in_nt,
                                const std::vector<int> &unmet, const double *out_xyz, int out_nv,
                                const std::vector<made_face> &faces) {
  side_cover out;
  if (!in_xyz || !in_corners || in_nv <= 0 || in_nt <= 0) return out;
  try {
    vec3 lo = vec3::of(in_xyz), hi = lo;
    for (int v = 1; v <= in_nv; ++v) {
      const vec3 p = vec3::of(at(in_xyz, v));
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const double reach = kSideDistance * qv::norm(hi - lo);
    // The triangles left unmet, and the faces made in their place cut
    // into triangles.
    std::vector<triangle_index::triangle> replaced, made;
    std::vector<int> listed;
    for (int t : unmet) {
      if (t < 1 || t > in_nt) continue;
      const int *c = in_corners + 3 * static_cast<std::size_t>(t - 1);
      if (c[0] < 1 || c[0] > in_nv || c[1] < 1 || c[1] > in_nv || c[2] < 1 || c[2] > in_nv) {
        note(out.unreached, t);
        continue;
      }
      replaced.push_back({vec3::of(at(in_xyz, c[0])), vec3::of(at(in_xyz, c[1])), vec3::of(at(in_xyz, c[2]))});
      listed.push_back(t);
      out.replaced_area += area(replaced.back());
    }
    const auto place = [&](int v) { return v >= 1 && v <= out_nv && out_xyz ? vec3::of(at(out_xyz, v)) : vec3{}; };
    std::vector<std::pair<std::size_t, int>> pieces;  // per face: its first triangle in MADE and their count
    for (const made_face &f : faces) {
      const int n = f.corners[3] > 0 ? 2 : 1;
      pieces.emplace_back(made.size(), n);
      made.push_back({place(f.corners[0]), place(f.corners[1]), place(f.corners[2])});
      if (n == 2) made.push_back({place(f.corners[0]), place(f.corners[2]), place(f.corners[3])});
    }
    const triangle_index under(replaced, reach), over(made, reach);
    for (std::size_t i = 0; i < replaced.size(); ++i) {
      const auto &t = replaced[i];
      if (!over.near((t[0] + t[1] + t[2]) * (1.0 / 3))) note(out.unreached, listed[i]);
    }
    for (std::size_t f = 0; f < faces.size(); ++f) {
      const int n = faces[f].corners[3] > 0 ? 4 : 3;
      vec3 centre;
      bool on = true;
      double off = 0;
      for (int j = 0; j < n; ++j) {
        const vec3 p = place(faces[f].corners[static_cast<std::size_t>(j)]);
        centre += p * (1.0 / n);
        on = under.near(p) && on;
      }
      on = under.near(centre) && on;
      double a = 0;
      for (int k = 0; k < pieces[f].second; ++k) a += area(made[pieces[f].first + static_cast<std::size_t>(k)]);
      if (on) {
        out.made_area += a;
      } else if (faces[f].once) {
        ++out.off_surface;
        // How far off: its corners' and centre's distance to the nearest
        // replaced triangle, by a walk over all of them (few, and only on
        // failure).
        for (int j = 0; j <= n; ++j) {
          const vec3 p = j < n ? place(faces[f].corners[static_cast<std::size_t>(j)]) : centre;
          double d2 = std::numeric_limits<double>::infinity();
          for (const auto &t : replaced) d2 = std::min(d2, point_triangle_dist2(p, t[0], t[1], t[2]));
          off = std::max(off, std::sqrt(d2));
        }
        out.off_by = std::max(out.off_by, off);
      }
    }
  } catch (const std::bad_alloc &) {
    out = {};
    out.unreached.complete = false;
  }
  return out;
}

uncovered_triangles find_triangles_unreached(const double *in_xyz, int in_nv, const int *in_corners,
                                             int in_nt, const double *out_xyz, int out_nv,
                                             const std::vector<int> &boundary, double boundary_side,
                                             double *reach_out) {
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
  if (reach_out) *reach_out = reach;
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
