#include "testing/surface_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace qv_surfaces {

quorvane_mesh_t *surface_in_memory(quorvane_context_t *context, const Surface &surface) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(mesh, static_cast<int>(surface.xyz.size()));
  for (std::size_t i = 0; i < surface.xyz.size(); ++i)
    quorvane_mesh_set_vertex_coordinates(mesh, static_cast<int>(i) + 1, surface.xyz[i].data());
  quorvane_mesh_set_triangle_count(mesh, static_cast<int>(surface.triangles.size()));
  for (std::size_t t = 0; t < surface.triangles.size(); ++t) {
    const int v[3] = {surface.triangles[t][0] + 1, surface.triangles[t][1] + 1, surface.triangles[t][2] + 1};
    quorvane_mesh_set_triangle_vertices(mesh, static_cast<int>(t) + 1, v);
  }
  return mesh;
}

bool write_surface_mesh(const Surface &s, const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "MeshVersionFormatted 2\n\nDimension 3\n\nVertices\n%zu\n", s.xyz.size());
  for (const auto &p : s.xyz) std::fprintf(f, "%.17g %.17g %.17g 0\n", p[0], p[1], p[2]);
  std::fprintf(f, "\nTriangles\n%zu\n", s.triangles.size());
  for (const auto &t : s.triangles) std::fprintf(f, "%d %d %d 1\n", t[0] + 1, t[1] + 1, t[2] + 1);
  std::fprintf(f, "\nEnd\n");
  const bool ok = !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

Surface icosphere(int levels) {
  const double t = (1 + std::sqrt(5.0)) / 2;
  Surface s;
  for (auto v : std::vector<std::array<double, 3>>{{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t},
                                                   {0, 1, t},  {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1},
                                                   {-t, 0, -1}, {-t, 0, 1}}) {
    const double n = std::hypot(v[0], v[1], v[2]);
    s.xyz.push_back({v[0] / n, v[1] / n, v[2] / n});
  }
  s.triangles = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                 {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                 {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  for (int l = 0; l < levels; ++l) {
    std::map<std::pair<int, int>, int> middle;
    auto mid = [&](int a, int b) {
      const auto key = std::minmax(a, b);
      if (auto it = middle.find(key); it != middle.end()) return it->second;
      std::array<double, 3> p{};
      for (int i = 0; i < 3; ++i) p[i] = s.xyz[a][i] + s.xyz[b][i];
      const double n = std::hypot(p[0], p[1], p[2]);
      s.xyz.push_back({p[0] / n, p[1] / n, p[2] / n});
      return middle[key] = static_cast<int>(s.xyz.size()) - 1;
    };
    std::vector<std::array<int, 3>> next;
    for (const auto &f : s.triangles) {
      const int ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
      next.insert(next.end(), {{f[0], ab, ca}, {f[1], bc, ab}, {f[2], ca, bc}, {ab, bc, ca}});
    }
    s.triangles = std::move(next);
  }
  return s;
}

Surface torus(int nu, int nv) {
  Surface s;
  const double pi = std::acos(-1.0);
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const double u = 2 * pi * i / nu, v = 2 * pi * j / nv, r = 1 + 0.35 * std::cos(v);
      s.xyz.push_back({r * std::cos(u), r * std::sin(u), 0.35 * std::sin(v)});
    }
  auto at = [&](int i, int j) { return (i % nu) * nv + (j % nv); };
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      s.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      s.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return s;
}

namespace {

// Appends b to a, its coordinates scaled and moved, its triangles reversed
// when asked.
void append(Surface &a, const Surface &b, double scale, const std::array<double, 3> &shift, bool reverse) {
  const int offset = static_cast<int>(a.xyz.size());
  for (const auto &p : b.xyz) a.xyz.push_back({scale * p[0] + shift[0], scale * p[1] + shift[1], scale * p[2] + shift[2]});
  for (const auto &t : b.triangles)
    a.triangles.push_back(reverse ? std::array<int, 3>{t[0] + offset, t[2] + offset, t[1] + offset}
                                  : std::array<int, 3>{t[0] + offset, t[1] + offset, t[2] + offset});
}

// The closed surface of the box [lo, hi] with n[d] edges along axis d, every
// face a grid of right triangles, normals outward.
Surface box_surface(const std::array<double, 3> &lo, const std::array<double, 3> &hi, const std::array<int, 3> &n) {
  Surface s;
  std::map<std::array<int, 3>, int> ids;
  auto vertex = [&](const std::array<int, 3> &g) {
    const auto [it, fresh] = ids.emplace(g, static_cast<int>(s.xyz.size()));
    if (fresh) {
      std::array<double, 3> p{};
      for (int c = 0; c < 3; ++c) p[c] = lo[c] + (hi[c] - lo[c]) * g[c] / n[c];
      s.xyz.push_back(p);
    }
    return it->second;
  };
  for (int d = 0; d < 3; ++d) {
    const int u = (d + 1) % 3, v = (d + 2) % 3;
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < n[u]; ++i)
        for (int j = 0; j < n[v]; ++j) {
          std::array<int, 3> g00{}, g10{}, g11{}, g01{};
          g00[d] = g10[d] = g11[d] = g01[d] = side * n[d];
          g00[u] = i, g00[v] = j, g10[u] = i + 1, g10[v] = j, g11[u] = i + 1, g11[v] = j + 1, g01[u] = i, g01[v] = j + 1;
          const int a = vertex(g00), b = vertex(g10), c = vertex(g11), e = vertex(g01);
          if (side == 1) {
            s.triangles.push_back({a, b, c});
            s.triangles.push_back({a, c, e});
          } else {
            s.triangles.push_back({a, c, b});
            s.triangles.push_back({a, e, c});
          }
        }
  }
  return s;
}

// A cylinder of radius 0.5 and height 2 along z from z = 0: n vertices
// round each ring, rings about one edge apart, a fan over each end.
Surface cylinder(int n) {
  Surface s;
  const double pi = std::acos(-1.0);
  const int m = std::max(2, static_cast<int>(std::lround(2.0 / (pi / n)))) + 1;  // rings
  for (int k = 0; k < m; ++k)
    for (int i = 0; i < n; ++i)
      s.xyz.push_back({0.5 * std::cos(2 * pi * i / n), 0.5 * std::sin(2 * pi * i / n), 2.0 * k / (m - 1)});
  const int bottom = static_cast<int>(s.xyz.size());
  s.xyz.push_back({0, 0, 0});
  const int top = bottom + 1;
  s.xyz.push_back({0, 0, 2});
  auto at = [&](int k, int i) { return k * n + (i % n); };
  for (int k = 0; k + 1 < m; ++k)
    for (int i = 0; i < n; ++i) {
      s.triangles.push_back({at(k, i), at(k, i + 1), at(k + 1, i + 1)});
      s.triangles.push_back({at(k, i), at(k + 1, i + 1), at(k + 1, i)});
    }
  for (int i = 0; i < n; ++i) {
    s.triangles.push_back({at(m - 1, i), at(m - 1, i + 1), top});
    s.triangles.push_back({bottom, at(0, i + 1), at(0, i)});
  }
  return s;
}

// A cone of height 1 and base radius r over the plane z = 0: m rings of n
// vertices up the side, the apex, and a fan over the base.
Surface cone(int n, int m, double r) {
  Surface s;
  const double pi = std::acos(-1.0);
  for (int k = 0; k < m; ++k) {
    const double z = static_cast<double>(k) / m, rk = r * (1 - z);
    for (int i = 0; i < n; ++i) s.xyz.push_back({rk * std::cos(2 * pi * i / n), rk * std::sin(2 * pi * i / n), z});
  }
  const int apex = static_cast<int>(s.xyz.size());
  s.xyz.push_back({0, 0, 1});
  const int centre = static_cast<int>(s.xyz.size());
  s.xyz.push_back({0, 0, 0});
  auto at = [&](int k, int i) { return k * n + (i % n); };
  for (int k = 0; k + 1 < m; ++k)
    for (int i = 0; i < n; ++i) {
      s.triangles.push_back({at(k, i), at(k, i + 1), at(k + 1, i + 1)});
      s.triangles.push_back({at(k, i), at(k + 1, i + 1), at(k + 1, i)});
    }
  for (int i = 0; i < n; ++i) {
    s.triangles.push_back({at(m - 1, i), at(m - 1, i + 1), apex});
    s.triangles.push_back({centre, at(0, i + 1), at(0, i)});
  }
  return s;
}

// Every triangle cut at a point of its plane close to one side: a needle
// on that side and two long triangles; the enclosed volume is unchanged.
Surface needles(const Surface &in) {
  Surface s = in;
  s.triangles.clear();
  for (const auto &t : in.triangles) {
    const auto &a = in.xyz[t[0]], &b = in.xyz[t[1]], &c = in.xyz[t[2]];
    std::array<double, 3> p{};
    for (int i = 0; i < 3; ++i) p[i] = 0.98 * (a[i] + b[i]) / 2 + 0.02 * c[i];
    const int v = static_cast<int>(s.xyz.size());
    s.xyz.push_back(p);
    s.triangles.push_back({t[0], t[1], v});
    s.triangles.push_back({t[1], t[2], v});
    s.triangles.push_back({t[2], t[0], v});
  }
  return s;
}

}  // namespace

Surface cube() {
  Surface s;
  s.xyz = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  s.triangles = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                 {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  return s;
}

Surface two_reference_plane(int n, std::vector<int> &refs) {
  Surface s;
  refs.clear();
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) s.xyz.push_back({static_cast<double>(i) / n, static_cast<double>(j) / n, 0});
  auto at = [n](int i, int j) { return j * (n + 1) + i; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      s.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      s.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      const int ref = 2 * i + 1 < n ? 1 : 2;
      refs.insert(refs.end(), {ref, ref});
    }
  return s;
}

Surface six_reference_box(int n, std::vector<int> &refs) {
  Surface s = box_surface({0, 0, 0}, {1, 1, 1}, {n, n, n});
  refs.clear();
  // box_surface writes the faces -x, +x, -y, +y, -z, +z in turn.
  for (int face = 0; face < 6; ++face) refs.insert(refs.end(), static_cast<std::size_t>(2 * n * n), face + 1);
  return s;
}

Surface box_with_hole(int m, std::vector<int> &refs) {
  Surface s;
  refs.clear();
  const double pi = std::acos(-1.0), radius = 0.25;
  const int layers = std::max(1, m / 4);
  std::map<std::array<long, 3>, int> ids;
  auto vertex = [&](double x, double y, double z) {
    const std::array<long, 3> key{std::lround(x * 1e9), std::lround(y * 1e9), std::lround(z * 1e9)};
    const auto [it, fresh] = ids.emplace(key, static_cast<int>(s.xyz.size()));
    if (fresh) s.xyz.push_back({x, y, z});
    return it->second;
  };
  // Ray i meets the hole's polygon at c_i and the square's border at q_i.
  std::vector<std::array<double, 2>> c(m), q(m);
  for (int i = 0; i < m; ++i) {
    const double a = 2 * pi * i / m, dx = std::cos(a), dy = std::sin(a);
    c[i] = {0.5 + radius * dx, 0.5 + radius * dy};
    const double t = 0.5 / std::max(std::fabs(dx), std::fabs(dy));
    q[i] = {0.5 + t * dx, 0.5 + t * dy};
  }
  auto add = [&](int a, int b, int d, int ref) {
    s.triangles.push_back({a, b, d});
    refs.push_back(ref);
  };
  // The top and bottom strips between the hole and the border are cut
  // across into rings about as long as they are wide, so that no triangle
  // there is a sliver.
  const int rings = std::max(1, m / 8);
  auto along = [&](int i, int r, double z) {
    const double t = double(r) / rings;
    return vertex(c[i][0] + t * (q[i][0] - c[i][0]), c[i][1] + t * (q[i][1] - c[i][1]), z);
  };
  for (int i = 0; i < m; ++i) {
    const int j = (i + 1) % m;
    for (int top = 0; top < 2; ++top)
      for (int r = 0; r < rings; ++r) {
        const double z = top;
        const int ci = along(i, r, z), cj = along(j, r, z), qi = along(i, r + 1, z), qj = along(j, r + 1, z);
        if (top) add(ci, qi, qj, 1), add(ci, qj, cj, 1);
        else add(ci, qj, qi, 2), add(ci, cj, qj, 2);
      }
    for (int l = 0; l < layers; ++l) {
      const double z0 = double(l) / layers, z1 = double(l + 1) / layers;
      const int a = vertex(q[i][0], q[i][1], z0), b = vertex(q[j][0], q[j][1], z0);
      const int e = vertex(q[j][0], q[j][1], z1), d = vertex(q[i][0], q[i][1], z1);
      add(a, b, e, 3), add(a, e, d, 3);
      const int ha = vertex(c[i][0], c[i][1], z0), hb = vertex(c[j][0], c[j][1], z0);
      const int he = vertex(c[j][0], c[j][1], z1), hd = vertex(c[i][0], c[i][1], z1);
      add(ha, hd, he, 4), add(ha, he, hb, 4);
    }
  }
  return s;
}

Surface two_boxes(int n, std::vector<int> &refs) {
  Surface s = box_surface({0, 0, 0}, {1, 1, 1}, {n, n, n});
  refs.assign(s.triangles.size(), 1);
  const Surface right = box_surface({1, 0, 0}, {2, 1, 1}, {n, n, n});
  std::map<std::array<long, 3>, int> ids;
  for (std::size_t i = 0; i < s.xyz.size(); ++i)
    ids.emplace(std::array<long, 3>{std::lround(s.xyz[i][0] * n), std::lround(s.xyz[i][1] * n), std::lround(s.xyz[i][2] * n)},
                static_cast<int>(i));
  std::vector<int> number(right.xyz.size());
  for (std::size_t i = 0; i < right.xyz.size(); ++i) {
    const auto &p = right.xyz[i];
    const auto [it, fresh] =
        ids.emplace(std::array<long, 3>{std::lround(p[0] * n), std::lround(p[1] * n), std::lround(p[2] * n)},
                    static_cast<int>(s.xyz.size()));
    if (fresh) s.xyz.push_back(p);
    number[i] = it->second;
  }
  // The right box's -x face (its first 2 n^2 triangles) is the left box's +x.
  for (std::size_t t = static_cast<std::size_t>(2 * n * n); t < right.triangles.size(); ++t) {
    const auto &tr = right.triangles[t];
    s.triangles.push_back({number[tr[0]], number[tr[1]], number[tr[2]]});
    refs.push_back(2);
  }
  return s;
}

Surface mobius(int n) {
  Surface s;
  const double pi = std::acos(-1.0);
  for (int i = 0; i < n; ++i) {
    const double u = 2 * pi * i / n;
    for (const double w : {-0.2, 0.2}) {
      const double r = 1 + w * std::cos(u / 2);
      s.xyz.push_back({r * std::cos(u), r * std::sin(u), w * std::sin(u / 2)});
    }
  }
  // Going round once turns the strip over: the last column meets the first
  // with its two sides exchanged.
  for (int i = 0; i < n; ++i) {
    const int a = 2 * i, b = 2 * i + 1;
    const int c = i + 1 < n ? 2 * i + 2 : 1, d = i + 1 < n ? 2 * i + 3 : 0;
    s.triangles.push_back({a, c, b});
    s.triangles.push_back({b, c, d});
  }
  return s;
}

// Rings of m points at k - 1 latitudes between two poles; every quadrangle
// of a band is cut along the same diagonal, so neighbouring rings are
// co-circular and every point lies on the unit sphere (up to rounding).
Surface globe(int m, int k) {
  Surface s;
  const double pi = std::acos(-1.0);
  s.xyz.push_back({0, 0, 1});
  for (int i = 1; i < k; ++i)
    for (int j = 0; j < m; ++j) {
      const double theta = pi * i / k, phi = 2 * pi * j / m;
      s.xyz.push_back({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
  s.xyz.push_back({0, 0, -1});
  const int south = static_cast<int>(s.xyz.size()) - 1;
  auto at = [&](int i, int j) { return 1 + (i - 1) * m + (j % m); };
  for (int j = 0; j < m; ++j) {
    s.triangles.push_back({0, at(1, j), at(1, j + 1)});
    s.triangles.push_back({south, at(k - 1, j + 1), at(k - 1, j)});
  }
  for (int i = 1; i + 1 < k; ++i)
    for (int j = 0; j < m; ++j) {
      s.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      s.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return s;
}

Surface shuffled_sphere(int levels, unsigned seed) {
  Surface s = icosphere(levels);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto &t : s.triangles) {
    state = state * 1664525u + 1013904223u;
    if (state >> 31) std::swap(t[1], t[2]);
  }
  return s;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Turned the other way when its volume is negative.
void orient_outward(Surface &s) {
  if (surface_topology(s).volume >= 0) return;
  for (auto &t : s.triangles) std::swap(t[1], t[2]);
}

// Side quadrilaterals between two rings of three, each cut along the
// diagonal that a positive turn of the top ring makes reflex.
void twisted_sides(Surface &s, const std::array<int, 3> &bottom, const std::array<int, 3> &top) {
  for (int i = 0; i < 3; ++i) {
    const int b0 = bottom[i], b1 = bottom[(i + 1) % 3], t0 = top[i], t1 = top[(i + 1) % 3];
    s.triangles.push_back({b0, b1, t1});
    s.triangles.push_back({b0, t1, t0});
  }
}

Surface schonhardt(double degrees) {
  Surface s;
  std::array<int, 3> ring[2];
  for (int level = 0; level < 2; ++level)
    for (int i = 0; i < 3; ++i) {
      const double a = kPi / 2 + 2 * kPi * i / 3 + level * degrees * kPi / 180;
      ring[level][i] = static_cast<int>(s.xyz.size());
      s.xyz.push_back({std::cos(a), std::sin(a), static_cast<double>(level)});
    }
  s.triangles.push_back({ring[0][0], ring[0][2], ring[0][1]});
  s.triangles.push_back({ring[1][0], ring[1][1], ring[1][2]});
  twisted_sides(s, ring[0], ring[1]);
  orient_outward(s);
  return s;
}

Surface schonhardt_ring(int n) {
  // Each section turned by 120 m / n degrees past the one before, m chosen
  // for a turn near 30 degrees; after n sections vertex j meets vertex j + m.
  const int m = std::max(1, static_cast<int>(std::lround(n * 30.0 / 120.0)));
  const double turn = 2 * kPi / 3 * m / n, radius = 3.0;
  Surface s;
  std::vector<std::array<int, 3>> rings;
  for (int i = 0; i < n; ++i) {
    const double phi = 2 * kPi * i / n;
    const std::array<double, 3> centre = {radius * std::cos(phi), radius * std::sin(phi), 0};
    const std::array<double, 3> radial = {std::cos(phi), std::sin(phi), 0};
    std::array<int, 3> ring{};
    for (int j = 0; j < 3; ++j) {
      const double a = kPi / 2 + 2 * kPi * j / 3 + i * turn;
      ring[j] = static_cast<int>(s.xyz.size());
      s.xyz.push_back({centre[0] + std::sin(a) * radial[0], centre[1] + std::sin(a) * radial[1], std::cos(a)});
    }
    rings.push_back(ring);
  }
  for (int i = 0; i < n; ++i) {
    std::array<int, 3> top = rings[(i + 1) % n];
    if (i + 1 == n) top = {rings[0][m % 3], rings[0][(m + 1) % 3], rings[0][(m + 2) % 3]};
    twisted_sides(s, rings[i], top);
  }
  orient_outward(s);
  return s;
}

// The points of a profile of n V notches across [0, 1], notch tips at
// depth 1: positions and depths.
void notch_profile(int n, std::vector<double> &at, std::vector<double> &depth) {
  at = {0.0};
  depth = {0.0};
  const double w = 1.0 / n;
  for (int i = 0; i < n; ++i) {
    at.insert(at.end(), {(i + 0.2) * w, (i + 0.5) * w, (i + 0.8) * w});
    depth.insert(depth.end(), {0.0, 1.0, 0.0});
  }
  at.push_back(1.0);
  depth.push_back(0.0);
}

// The unit cube with n wedge notches cut into its top along x and n into
// its bottom along y, their edges 0.02 apart: any mesh of its inside needs
// points inside.
Surface chazelle(int n) {
  std::vector<double> at, depth;
  notch_profile(n, at, depth);
  const int m = static_cast<int>(at.size());
  const double d = 0.49;
  Surface s;
  // Bottom z = d depth(x), top z = 1 - d depth(y), on the grid of both
  // profiles; the walls join them along the box's sides.
  auto bottom = [&](int i, int j) { return i * m + j; };
  auto top = [&](int i, int j) { return m * m + i * m + j; };
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) s.xyz.push_back({at[i], at[j], d * depth[i]});
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) s.xyz.push_back({at[i], at[j], 1 - d * depth[j]});
  for (int i = 0; i + 1 < m; ++i)
    for (int j = 0; j + 1 < m; ++j) {
      s.triangles.push_back({bottom(i, j), bottom(i, j + 1), bottom(i + 1, j + 1)});
      s.triangles.push_back({bottom(i, j), bottom(i + 1, j + 1), bottom(i + 1, j)});
      s.triangles.push_back({top(i, j), top(i + 1, j), top(i + 1, j + 1)});
      s.triangles.push_back({top(i, j), top(i + 1, j + 1), top(i, j + 1)});
    }
  for (int q = 0; q + 1 < m; ++q) {
    const int l = m - 1;
    // x = 0 and x = 1, y = 0 and y = 1.
    s.triangles.push_back({bottom(0, q), top(0, q), top(0, q + 1)});
    s.triangles.push_back({bottom(0, q), top(0, q + 1), bottom(0, q + 1)});
    s.triangles.push_back({bottom(l, q), top(l, q + 1), top(l, q)});
    s.triangles.push_back({bottom(l, q), bottom(l, q + 1), top(l, q + 1)});
    s.triangles.push_back({bottom(q, 0), top(q + 1, 0), top(q, 0)});
    s.triangles.push_back({bottom(q, 0), bottom(q + 1, 0), top(q + 1, 0)});
    s.triangles.push_back({bottom(q, l), top(q, l), top(q + 1, l)});
    s.triangles.push_back({bottom(q, l), top(q + 1, l), bottom(q + 1, l)});
  }
  orient_outward(s);
  return s;
}

// The unit square 1e-4 thick in n x n cells, the top cut along one
// diagonal and the bottom along the other.
Surface thin_slab(int n) {
  const double t = 1e-4;
  Surface s;
  auto id = [&](int level, int i, int j) { return level * (n + 1) * (n + 1) + i * (n + 1) + j; };
  for (int level = 0; level < 2; ++level)
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j)
        s.xyz.push_back({static_cast<double>(i) / n, static_cast<double>(j) / n, level * t});
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      s.triangles.push_back({id(0, i, j), id(0, i, j + 1), id(0, i + 1, j)});
      s.triangles.push_back({id(0, i + 1, j), id(0, i, j + 1), id(0, i + 1, j + 1)});
      s.triangles.push_back({id(1, i, j), id(1, i + 1, j), id(1, i + 1, j + 1)});
      s.triangles.push_back({id(1, i, j), id(1, i + 1, j + 1), id(1, i, j + 1)});
    }
  for (int q = 0; q < n; ++q) {
    s.triangles.push_back({id(0, 0, q), id(1, 0, q), id(1, 0, q + 1)});
    s.triangles.push_back({id(0, 0, q), id(1, 0, q + 1), id(0, 0, q + 1)});
    s.triangles.push_back({id(0, n, q), id(1, n, q + 1), id(1, n, q)});
    s.triangles.push_back({id(0, n, q), id(0, n, q + 1), id(1, n, q + 1)});
    s.triangles.push_back({id(0, q, 0), id(1, q + 1, 0), id(1, q, 0)});
    s.triangles.push_back({id(0, q, 0), id(0, q + 1, 0), id(1, q + 1, 0)});
    s.triangles.push_back({id(0, q, n), id(1, q, n), id(1, q + 1, n)});
    s.triangles.push_back({id(0, q, n), id(1, q + 1, n), id(0, q + 1, n)});
  }
  orient_outward(s);
  return s;
}

}  // namespace

Surface bracket(int n) {
  // Plan: the rectangle [0, 3] x [0, 1] with corners rounded by 0.2, the
  // plate 0.35 thick, its top and bottom edges rounded by 0.08; holes of
  // radius 0.22 round (0.5, 0.5), (1.5, 0.5), (2.5, 0.5). The top and bottom
  // faces: per hole two rings on rays from its centre to the border of its
  // third of the plate (n rays, with those through the corners where the
  // thirds meet the border); the border walls: four steps round each fillet
  // and one down the side; the holes' walls one band high.
  constexpr double kHeight = 0.35, kHole = 0.22, kEdge = 0.08, kCorner = 0.2;
  constexpr int kRings = 2, kFillet = 4;
  const double pi = std::acos(-1.0), ax = 1.5 - kEdge, ay = 0.5 - kEdge, rc = kCorner - kEdge;
  const auto border = [&](double x, double y) {  // signed distance to the inset border
    const double qx = std::fabs(x - 1.5) - (ax - rc), qy = std::fabs(y - 0.5) - (ay - rc);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - rc;
  };
  const auto normal = [&](double x, double y) -> std::array<double, 2> {
    const double qx = x - 1.5, qy = y - 0.5;
    if (std::fabs(qx) <= ax - rc) return {0, std::copysign(1.0, qy)};
    if (std::fabs(qy) <= ay - rc) return {std::copysign(1.0, qx), 0};
    const double cx = std::copysign(ax - rc, qx), cy = std::copysign(ay - rc, qy);
    const double l = std::hypot(qx - cx, qy - cy);
    return {(qx - cx) / l, (qy - cy) / l};
  };
  Surface s;
  std::map<std::array<long long, 3>, int> at;
  const auto vertex = [&](double x, double y, double z) {
    const std::array<long long, 3> key{std::llround(x * 1e9), std::llround(y * 1e9), std::llround(z * 1e9)};
    const auto [it, fresh] = at.try_emplace(key, static_cast<int>(s.xyz.size()));
    if (fresh) s.xyz.push_back({x, y, z});
    return it->second;
  };
  const auto quad = [&](int a, int b, int c, int d) {
    s.triangles.push_back({a, b, c});
    s.triangles.push_back({a, c, d});
  };
  std::vector<std::pair<double, std::array<double, 2>>> outer;  // border points by angle round the plate
  for (int third = 0; third < 3; ++third) {
    const double cx = third + 0.5, cy = 0.5, x0 = third, x1 = third + 1;
    std::vector<double> cuts, angles;
    if (third > 0) cuts.insert(cuts.end(), {std::atan2(ay, x0 - cx), std::atan2(-ay, x0 - cx)});
    if (third < 2) cuts.insert(cuts.end(), {std::atan2(ay, x1 - cx), std::atan2(-ay, x1 - cx)});
    for (double &c : cuts) c = c < 0 ? c + 2 * pi : c;
    for (int j = 0; j < n; ++j) angles.push_back(2 * pi * j / n);
    angles.insert(angles.end(), cuts.begin(), cuts.end());
    // The angles to 12 decimals, as a CAD exporter rounds what it writes:
    // the points leave their planes and cylinders by a rounding, so four of
    // them make tetrahedra flat within rounding, not exactly.
    for (double &a : angles) a = std::round(a * 1e12) / 1e12;
    std::sort(angles.begin(), angles.end());
    angles.erase(std::unique(angles.begin(), angles.end(), [](double a, double b) { return b - a < 1e-12; }),
                 angles.end());
    std::vector<std::array<std::array<double, 2>, kRings + 1>> rays;
    for (double a : angles) {
      const double d[2] = {std::cos(a), std::sin(a)};
      double t = 10;
      if (d[0] > 1e-12 && third < 2) t = std::min(t, (x1 - cx) / d[0]);
      if (d[0] < -1e-12 && third > 0) t = std::min(t, (x0 - cx) / d[0]);
      double lo = 0, hi = 2;
      for (int i = 0; i < 100; ++i) (border(cx + (lo + hi) / 2 * d[0], cy + (lo + hi) / 2 * d[1]) < 0 ? lo : hi) = (lo + hi) / 2;
      bool corner = false;
      for (double c : cuts) corner = corner || std::fabs(a - c) < 1e-12;
      if (lo < t - 1e-12 || corner) {
        const std::array<double, 2> q{cx + std::min(t, lo) * d[0], cy + std::min(t, lo) * d[1]};
        outer.push_back({std::atan2(q[1] - 0.5, q[0] - 1.5), q});
      }
      t = std::min(t, lo);
      auto &ray = rays.emplace_back();
      for (int k = 0; k <= kRings; ++k) {
        const double r = kHole + (t - kHole) * k / kRings;
        ray[static_cast<std::size_t>(k)] = {cx + r * d[0], cy + r * d[1]};
      }
    }
    const std::size_t m = rays.size();
    for (std::size_t j = 0; j < m; ++j) {
      const auto &a = rays[j], &b = rays[(j + 1) % m];
      // Round a ray's turn, out along it: the bottom's outward normal; the
      // top and the hole's wall the other way.
      for (std::size_t k = 0; k < kRings; ++k) {
        quad(vertex(a[k][0], a[k][1], 0), vertex(b[k][0], b[k][1], 0), vertex(b[k + 1][0], b[k + 1][1], 0),
             vertex(a[k + 1][0], a[k + 1][1], 0));
        quad(vertex(a[k][0], a[k][1], kHeight), vertex(a[k + 1][0], a[k + 1][1], kHeight),
             vertex(b[k + 1][0], b[k + 1][1], kHeight), vertex(b[k][0], b[k][1], kHeight));
      }
      quad(vertex(a[0][0], a[0][1], 0), vertex(a[0][0], a[0][1], kHeight), vertex(b[0][0], b[0][1], kHeight),
           vertex(b[0][0], b[0][1], 0));
    }
  }
  std::sort(outer.begin(), outer.end());
  outer.erase(std::unique(outer.begin(), outer.end(),
                          [](const auto &a, const auto &b) {
                            return std::hypot(a.second[0] - b.second[0], a.second[1] - b.second[1]) < 1e-9;
                          }),
              outer.end());
  // Round the border: the top fillet, the side, the bottom fillet.
  std::vector<std::vector<int>> columns;
  for (const auto &[angle, q] : outer) {
    const auto nv = normal(q[0], q[1]);
    std::vector<int> column;
    for (int i = 0; i <= kFillet; ++i) {
      const double f = pi / 2 * i / kFillet;
      column.push_back(vertex(q[0] + kEdge * std::sin(f) * nv[0], q[1] + kEdge * std::sin(f) * nv[1],
                              kHeight - kEdge + kEdge * std::cos(f)));
    }
    for (int i = kFillet; i >= 0; --i) {
      const double f = pi / 2 * i / kFillet;
      column.push_back(vertex(q[0] + kEdge * std::sin(f) * nv[0], q[1] + kEdge * std::sin(f) * nv[1],
                              kEdge - kEdge * std::cos(f)));
    }
    columns.push_back(column);
  }
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const auto &a = columns[j], &b = columns[(j + 1) % columns.size()];
    for (std::size_t k = 0; k + 1 < a.size(); ++k) quad(a[k], a[k + 1], b[k + 1], b[k]);
  }
  orient_outward(s);
  return s;
}

bool generate_surface(const std::string &name, Surface &out) {
  const std::size_t dash = name.find('-');
  if (dash == std::string::npos) return false;
  const std::string kind = name.substr(0, dash), arg = name.substr(dash + 1);
  char *stop = nullptr;
  const long a = std::strtol(arg.c_str(), &stop, 10);
  long b = 0;
  if (*stop == 'x') b = std::strtol(stop + 1, &stop, 10);
  if (*stop != '\0' || a < 1 || a > 100000) return false;
  const int n = static_cast<int>(a);
  if (kind == "sphere" || kind == "open" || kind == "needles" || kind == "nested" || kind == "crossing") {
    if (n > 8) return false;
    out = icosphere(n);
    if (kind == "open") out.triangles.pop_back();
    if (kind == "needles") out = needles(out);
    if (kind == "nested") append(out, icosphere(n), 0.5, {0, 0, 0}, true);
    if (kind == "crossing") append(out, icosphere(n), 1.0, {0.6, 0, 0}, false);
    return true;
  }
  if (kind == "globe" && b >= 2 && b <= 20000 && n >= 3 && n <= 20000) {
    out = globe(n, static_cast<int>(b));
    return true;
  }
  if (kind == "torus" && b >= 3 && b <= 100000 && n >= 3) {
    out = torus(n, static_cast<int>(b));
    return true;
  }
  if (kind == "plate" && n >= 2 && n <= 4000) {
    out = box_surface({0, 0, 0}, {1, 1, 0.02}, {n, n, std::max(1, static_cast<int>(std::lround(0.02 * n)))});
    return true;
  }
  // The hard class: Schoenhardt prisms turned by n degrees, rings of n of
  // them, Chazelle's cube with n notches a side, the thin slab of n x n.
  if (kind == "schonhardt" && n >= 10 && n <= 60) {
    out = schonhardt(n);
    return true;
  }
  if (kind == "ring" && n >= 3 && n <= 1000) {
    out = schonhardt_ring(n);
    return true;
  }
  if (kind == "chazelle" && n >= 1 && n <= 100) {
    out = chazelle(n);
    return true;
  }
  if (kind == "slab" && n >= 1 && n <= 1000) {
    out = thin_slab(n);
    return true;
  }
  if (kind == "cylinder" && n >= 3 && n <= 10000) {
    out = cylinder(n);
    return true;
  }
  if (kind == "bracket" && n >= 16 && n <= 4000) {
    out = bracket(n);
    return true;
  }
  if (kind == "cone" && n >= 3 && n <= 100000) {
    out = cone(n, 2 * n, 0.05);
    return true;
  }
  // Volumes for boundary layers, their faces looking out of the volume:
  // the unit cube of n squares an edge, the box with a through hole, two
  // spheres of radius 0.5 0.12 apart in the box [-2.5, 2.5] x [-1.5, 1.5]^2
  // (the volume around them), the unit cube as an obstacle in [-1, 2]^3.
  if (kind == "box" && n <= 400) {
    out = box_surface({0, 0, 0}, {1, 1, 1}, {n, n, n});
    return true;
  }
  if (kind == "holebox" && n >= 4 && n <= 4000) {
    std::vector<int> refs;
    out = box_with_hole(n, refs);
    return true;
  }
  if (kind == "gapspheres" && n <= 6) {
    out = box_surface({-2.5, -1.5, -1.5}, {2.5, 1.5, 1.5}, {5 << (n - 1), 3 << (n - 1), 3 << (n - 1)});
    append(out, icosphere(n), 0.5, {-0.56, 0, 0}, true);
    append(out, icosphere(n), 0.5, {0.56, 0, 0}, true);
    return true;
  }
  if (kind == "obstacle" && n <= 100) {
    out = box_surface({-1, -1, -1}, {2, 2, 2}, {3 * n, 3 * n, 3 * n});
    append(out, box_surface({0, 0, 0}, {1, 1, 1}, {n, n, n}), 1.0, {0, 0, 0}, true);
    return true;
  }
  return false;
}

const std::vector<ShellCase> &shell_cases() {
  static const std::vector<ShellCase> cases = {
      {"nested, both looking out", {{1, 0, false}, {0.5, 0, false}}, {{0, 1}}},
      {"nested, both looking in", {{1, 0, true}, {0.5, 0, true}}, {{0, 1}}},
      {"a hollow ball, its wall looking in", {{1, 0, false}, {0.5, 0, true}}, {{0, 1}}},
      {"two apart, the second looking in", {{1, 0, false}, {1, 3, true}}, {{0}, {1}}},
      {"a ball in a hollow ball's cavity, all looking out",
       {{1.5, 0, false}, {1, 0, false}, {0.5, 0, false}},
       {{0, 1}, {2}}},
      {"one ball looking in", {{1, 0, true}}, {{0}}},
  };
  return cases;
}

Surface shell_surface(const ShellCase &c, const Surface &shape, bool as_solids) {
  const bool out = surface_topology(shape).volume > 0;
  Surface s;
  for (std::size_t k = 0; k < c.shells.size(); ++k) {
    const ShellCase::Shell &h = c.shells[k];
    bool wall = false;
    for (const auto &region : c.regions)
      for (std::size_t j = 1; j < region.size(); ++j) wall = wall || region[j] == static_cast<int>(k);
    const bool turn = as_solids ? out == wall : h.inward == out;
    const int base = static_cast<int>(s.xyz.size());
    for (const auto &p : shape.xyz) s.xyz.push_back({h.scale * p[0] + h.x, h.scale * p[1], h.scale * p[2]});
    for (const auto &t : shape.triangles)
      s.triangles.push_back(turn ? std::array<int, 3>{t[0] + base, t[2] + base, t[1] + base}
                                 : std::array<int, 3>{t[0] + base, t[1] + base, t[2] + base});
  }
  return s;
}

std::vector<double> shell_region_volumes(const ShellCase &c, const Surface &shape) {
  const double unit = std::fabs(surface_topology(shape).volume);
  std::vector<double> volumes;
  for (const auto &region : c.regions) {
    double v = 0;
    for (std::size_t j = 0; j < region.size(); ++j) {
      const double s = c.shells[static_cast<std::size_t>(region[j])].scale;
      v += (j == 0 ? 1 : -1) * unit * s * s * s;
    }
    volumes.push_back(v);
  }
  return volumes;
}

}  // namespace qv_surfaces
