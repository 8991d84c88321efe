// Whole computes through the exported entry points on generated closed
// surfaces, each result checked by code of its own here: corner Jacobians,
// face sharing, a closed boundary of the right Euler characteristic, the
// boundary on the input surface, the enclosed volume.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "hexa/src/hexa_session.h"
#include "hexa/src/run_driver.h"
#include "hexa/tests/hexa_test_support.h"
#include "testing/full_tests.h"
#include "testing/surface_io.h"

namespace {

using hexa_test::Triangles;

// Reference-cube positions of the eight corners of the hexa numbering.
constexpr int kCorner[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}};

int corner_at(int x, int y, int z) {
  for (int c = 0; c < 8; ++c)
    if (kCorner[c][0] == x && kCorner[c][1] == y && kCorner[c][2] == z) return c;
  return -1;
}

using P = std::array<double, 3>;

P point(const hex_vertex *v) { return {v->x, v->y, v->z}; }
P minus(const P &a, const P &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double det(const P &a, const P &b, const P &c) {
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// The smallest scaled Jacobian over the eight corners, in the frame of the
// reference cube (positive for a well-turned element).
double min_corner_jacobian(const hex_hexahedron &h) {
  double low = 1e300;
  for (int c = 0; c < 8; ++c) {
    const int *s = kCorner[c];
    P e[3];
    double sign = 1;
    for (int a = 0; a < 3; ++a) {
      int t[3] = {s[0], s[1], s[2]};
      t[a] = 1 - t[a];
      e[a] = minus(point(h.v[corner_at(t[0], t[1], t[2])]), point(h.v[c]));
      if (t[a] < s[a]) sign = -sign;
    }
    const double l = std::sqrt((e[0][0] * e[0][0] + e[0][1] * e[0][1] + e[0][2] * e[0][2]) *
                               (e[1][0] * e[1][0] + e[1][1] * e[1][1] + e[1][2] * e[1][2]) *
                               (e[2][0] * e[2][0] + e[2][1] * e[2][1] + e[2][2] * e[2][2]));
    low = std::min(low, l > 0 ? sign * det(e[0], e[1], e[2]) / l : -1.0);
  }
  return low;
}

// Signed volume of the hexahedron: 24 tetrahedra from its centre to the
// halves of its faces' triangles around each face centre.
double hexa_volume(const hex_hexahedron &h) {
  static constexpr int kFaces[6][4] = {{3, 0, 4, 7}, {6, 5, 1, 2}, {3, 2, 1, 0}, {4, 5, 6, 7}, {3, 7, 6, 2}, {1, 5, 4, 0}};
  P centre{0, 0, 0};
  for (const hex_vertex *v : h.v)
    for (int a = 0; a < 3; ++a) centre[a] += point(v)[a] / 8;
  double volume = 0;
  for (const auto &f : kFaces) {
    P mid{0, 0, 0};
    for (int j = 0; j < 4; ++j)
      for (int a = 0; a < 3; ++a) mid[a] += point(h.v[f[j]])[a] / 4;
    for (int j = 0; j < 4; ++j) {
      const P a = point(h.v[f[j]]), b = point(h.v[f[(j + 1) % 4]]);
      volume += det(minus(a, centre), minus(b, centre), minus(mid, centre)) / 6;
    }
  }
  return std::fabs(volume);
}

// Per subdomain: its boundary quadrangles (interfaces included) with edges
// not in exactly two of them, and their Euler characteristic.
struct Shell {
  int open_edges = 0, euler = 0;
};

Shell shell_of(const hex_mesh *m, int subdomain) {
  static constexpr int kFaces[6][4] = {{3, 0, 4, 7}, {6, 5, 1, 2}, {3, 2, 1, 0}, {4, 5, 6, 7}, {3, 7, 6, 2}, {1, 5, 4, 0}};
  std::map<std::array<int, 4>, std::pair<int, std::array<int, 4>>> faces;
  for (int i = 1; i <= m->hexahedron_count; ++i) {
    const hex_hexahedron &h = m->hexahedra[i];
    if (h.subdomain != subdomain) continue;
    for (const auto &f : kFaces) {
      const std::array<int, 4> as_is = {h.v[f[0]]->index, h.v[f[1]]->index, h.v[f[2]]->index, h.v[f[3]]->index};
      std::array<int, 4> key = as_is;
      std::sort(key.begin(), key.end());
      auto &entry = faces[key];
      ++entry.first;
      entry.second = as_is;
    }
  }
  std::map<std::pair<int, int>, int> edges;
  std::set<int> vertices;
  int quads = 0;
  for (const auto &[key, entry] : faces) {
    if (entry.first != 1) continue;
    ++quads;
    for (int j = 0; j < 4; ++j) {
      const int a = entry.second[j], b = entry.second[(j + 1) % 4];
      ++edges[{std::min(a, b), std::max(a, b)}];
      vertices.insert(a);
    }
  }
  Shell out;
  for (const auto &[e, n] : edges) out.open_edges += n != 2;
  out.euler = static_cast<int>(vertices.size()) - static_cast<int>(edges.size()) + quads;
  return out;
}

struct Summary {
  int hexahedra = 0, boundary_quads = 0, euler = 0, bad_jacobians = 0, over_shared_faces = 0, open_edges = 0;
  double volume = 0, farthest = 0;
};

// Checks a result against its input, by code that shares nothing with the
// mesher's.
Summary check(const hex_mesh *m, const Triangles &input) {
  Summary s;
  s.hexahedra = m->hexahedron_count;
  std::map<std::array<int, 4>, int> faces;
  static constexpr int kFaces[6][4] = {{3, 0, 4, 7}, {6, 5, 1, 2}, {3, 2, 1, 0}, {4, 5, 6, 7}, {3, 7, 6, 2}, {1, 5, 4, 0}};
  std::map<std::array<int, 4>, std::array<int, 4>> ordered;
  for (int i = 1; i <= m->hexahedron_count; ++i) {
    const hex_hexahedron &h = m->hexahedra[i];
    if (min_corner_jacobian(h) <= 0) ++s.bad_jacobians;
    s.volume += hexa_volume(h);
    for (const auto &f : kFaces) {
      std::array<int, 4> key = {h.v[f[0]]->index, h.v[f[1]]->index, h.v[f[2]]->index, h.v[f[3]]->index};
      const std::array<int, 4> as_is = key;
      std::sort(key.begin(), key.end());
      ++faces[key];
      ordered[key] = as_is;
    }
  }
  std::map<std::pair<int, int>, int> edges;
  std::map<int, int> vertices;
  for (const auto &[key, n] : faces) {
    if (n > 2) ++s.over_shared_faces;
    if (n != 1) continue;
    ++s.boundary_quads;
    const auto &q = ordered[key];
    for (int j = 0; j < 4; ++j) {
      const int a = q[j], b = q[(j + 1) % 4];
      ++edges[{std::min(a, b), std::max(a, b)}];
      vertices[a] = 1;
    }
  }
  for (const auto &[e, n] : edges) s.open_edges += n != 2;
  s.euler = static_cast<int>(vertices.size()) - static_cast<int>(edges.size()) + s.boundary_quads;
  const hexa_test::NearestTriangle nearest(input);
  for (const auto &[index, unused] : vertices) {
    const hex_vertex &v = m->vertices[index];
    s.farthest = std::max(s.farthest, nearest.distance({v.x, v.y, v.z}));
  }
  return s;
}

double enclosed_volume(const Triangles &t) {
  double v = 0;
  for (const auto &f : t.tria) {
    const P a = {t.xyz[f[0] - 1][0], t.xyz[f[0] - 1][1], t.xyz[f[0] - 1][2]};
    const P b = {t.xyz[f[1] - 1][0], t.xyz[f[1] - 1][1], t.xyz[f[1] - 1][2]};
    const P c = {t.xyz[f[2] - 1][0], t.xyz[f[2] - 1][1], t.xyz[f[2] - 1][2]};
    v += det(a, b, c) / 6;
  }
  return std::fabs(v);
}

double diagonal(const Triangles &t) {
  P lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const auto &p : t.xyz)
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
  const P d = minus(hi, lo);
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

struct Shape {
  std::string name;
  Triangles surface;
  int euler;
  int min_level;  // fine enough for the volume within 2 %
  double volume;   // enclosed, 0: from the surface
  std::vector<std::pair<std::string, std::string>> params = {};
  int subdomains = 1;
};

Triangles generated(const qv_surfaces::Surface &s, std::vector<int> refs = {}) {
  return hexa_test::from_surface(s.xyz, s.triangles, std::move(refs));
}

// The generated torus with its tube widened from 0.35 to 0.6, so a coarse
// octree already holds its volume within 2 %.
Triangles fat_torus() {
  qv_surfaces::Surface t = qv_surfaces::torus(48, 24);
  for (auto &p : t.xyz) {
    const double rho = std::hypot(p[0], p[1]), grown = 1 + (rho - 1) * 0.6 / 0.35;
    p[0] *= grown / rho, p[1] *= grown / rho, p[2] *= 0.6 / 0.35;
  }
  return generated(t);
}

std::vector<Shape> shapes() {
  std::vector<int> box_refs, hole_refs;
  const qv_surfaces::Surface box = qv_surfaces::six_reference_box(6, box_refs);
  const qv_surfaces::Surface hole = qv_surfaces::box_with_hole(12, hole_refs);
  std::vector<int> two_refs;
  const qv_surfaces::Surface two = qv_surfaces::two_boxes(6, two_refs);
  return {{"sphere", hexa_test::sphere(3), 2, 5, 0},
          {"box", generated(box, box_refs), 2, 4, 0},
          {"torus", fat_torus(), 0, 5, 0},
          {"box with hole", generated(hole, hole_refs), 0, 4, 0},
          {"two boxes", generated(two, two_refs), 2, 4, 2.0, {{"manifold_geometry", "no"}}, 2}};
}

// One compute of `t` from the shape's minimum level to `max_level` with
// `threads` workers.
int compute(hexa_test::Fixture &f, const Shape &shape, int threads, quorvane_mesh_t **input, int max_level = 6) {
  *input = hexa_test::core_mesh(f.context, shape.surface);
  for (const auto &[name, value] : shape.params) quorvane_hexa_set_param(f.session, name.c_str(), value.c_str());
  quorvane_hexa_set_surface_mesh(f.session, *input);
  quorvane_hexa_set_param(f.session, "verbose", "0");
  quorvane_hexa_set_param(f.session, "min_level", std::to_string(shape.min_level).c_str());
  quorvane_hexa_set_param(f.session, "max_level", std::to_string(max_level).c_str());
  quorvane_hexa_set_param(f.session, "max_number_of_threads", std::to_string(threads).c_str());
  return quorvane_hexa_compute_mesh(f.session);
}

// Computes `name` with each thread count and checks every result; the
// hexahedron counts agree across thread counts.
void expect_valid_meshes(const std::string &name, std::vector<int> thread_counts) {
  for (const Shape &shape : shapes()) {
    if (shape.name != name) continue;
    int first = -1;
    for (int threads : thread_counts) {
      hexa_test::Fixture f;
      quorvane_mesh_t *input = nullptr;
      const int status = compute(f, shape, threads, &input);
      ASSERT_EQ(status, 0) << shape.name;
      const hex_mesh *m = f.session->result;
      ASSERT_NE(m, nullptr);
      const Summary s = check(m, shape.surface);
      EXPECT_GT(s.hexahedra, 100) << shape.name;
      EXPECT_EQ(s.bad_jacobians, 0) << shape.name;
      EXPECT_EQ(s.over_shared_faces, 0) << shape.name;
      EXPECT_EQ(s.open_edges, 0) << shape.name;
      EXPECT_EQ(s.euler, shape.euler) << shape.name;
      EXPECT_LT(s.farthest, 0.01 * diagonal(shape.surface)) << shape.name;
      const double volume = shape.volume > 0 ? shape.volume : enclosed_volume(shape.surface);
      EXPECT_NEAR(s.volume, volume, 0.02 * volume) << shape.name;
      std::set<int> tags;
      for (int i = 1; i <= m->hexahedron_count; ++i) tags.insert(m->hexahedra[i].subdomain);
      EXPECT_EQ(static_cast<int>(tags.size()), shape.subdomains) << shape.name;
      EXPECT_EQ(*tags.begin(), 2) << shape.name;
      for (int tag : tags) {
        const Shell shell = shell_of(m, tag);
        EXPECT_EQ(shell.open_edges, 0) << shape.name << " subdomain " << tag;
        EXPECT_EQ(shell.euler, shape.subdomains > 1 ? 2 : shape.euler) << shape.name << " subdomain " << tag;
      }
      if (first < 0) first = s.hexahedra;
      EXPECT_EQ(s.hexahedra, first) << shape.name << " with " << threads << " threads";
      quorvane_mesh_delete(input);
    }
    return;
  }
  FAIL() << "no shape " << name;
}

// The result as flat numbers: every vertex's coordinates, every
// hexahedron's corner numbers and subdomain, every triangle's corners.
std::vector<double> flattened(const hex_mesh *m) {
  std::vector<double> out;
  for (int i = 1; i <= m->vertex_count; ++i)
    for (int c = 0; c < 3; ++c) out.push_back(hex_xyz(&m->vertices[i])[c]);
  for (int i = 1; i <= m->hexahedron_count; ++i) {
    for (const hex_vertex *v : m->hexahedra[i].v) out.push_back(v->index);
    out.push_back(m->hexahedra[i].subdomain);
  }
  for (int i = 1; i <= m->triangle_count; ++i)
    for (const hex_vertex *v : m->triangles[i].v) out.push_back(v->index);
  return out;
}

// The worker count leaves no trace in the mesh: 1, 2 and 8 workers, and
// two runs on 8, give the same numbers bit for bit, on the hexahedral road
// and on the triangle road. Levels 4 to 5 unless QUORVANE_FULL_TESTS=1
// (5 to 6): no volume is checked here.
TEST(HexPipeline, ThreadCountsGiveTheSameMeshBitForBit) {
  for (const bool triangles : {false, true}) {
    Shape torus = shapes()[2];
    torus.min_level = qv_test::full_or(5, 4);
    const int max_level = qv_test::full_or(6, 5);
    if (triangles) torus.params.push_back({"triangle_only", "yes"});
    std::vector<double> first;
    for (int threads : {1, 2, 8, 8}) {
      hexa_test::Fixture f;
      quorvane_mesh_t *input = nullptr;
      ASSERT_EQ(compute(f, torus, threads, &input, max_level), 0);
      ASSERT_NE(f.session->result, nullptr);
      const std::vector<double> now = flattened(f.session->result);
      quorvane_mesh_delete(input);
      if (first.empty()) {
        first = now;
        if (triangles)
          EXPECT_GT(f.session->result->triangle_count, 100);
        else
          EXPECT_GT(check(f.session->result, torus.surface).hexahedra, 100);
        continue;
      }
      ASSERT_EQ(now.size(), first.size()) << threads << " threads";
      EXPECT_EQ(std::memcmp(now.data(), first.data(), now.size() * sizeof(double)), 0)
          << threads << " threads" << (triangles ? ", triangle road" : "");
    }
  }
}

// A seven-sided lens (two flat cones on one rim, a thin wedge all round)
// and an octahedron turned off the octree's axes: coarse faceted solids
// whose corners and creases the hexahedra round off.
Triangles lens() {
  Triangles t;
  constexpr int n = 7;
  for (int k = 0; k < n; ++k) t.xyz.push_back({std::cos(2 * std::numbers::pi * k / n), std::sin(2 * std::numbers::pi * k / n), 0});
  t.xyz.push_back({0, 0, 0.35});
  t.xyz.push_back({0, 0, -0.35});
  for (int k = 0; k < n; ++k) {
    t.tria.push_back({k + 1, (k + 1) % n + 1, n + 1});
    t.tria.push_back({(k + 1) % n + 1, k + 1, n + 2});
  }
  return t;
}

Triangles turned_octahedron() {
  Triangles t;
  const double c = std::cos(0.3), s = std::sin(0.3);
  for (const P &p : {P{1, 0, 0}, P{-1, 0, 0}, P{0, 1, 0}, P{0, -1, 0}, P{0, 0, 1}, P{0, 0, -1}})
    t.xyz.push_back({c * p[0] - s * p[1], s * p[0] + c * p[1], p[2]});
  t.tria = {{1, 3, 5}, {3, 2, 5}, {2, 4, 5}, {4, 1, 5}, {3, 1, 6}, {2, 3, 6}, {4, 2, 6}, {1, 4, 6}};
  return t;
}

// An n-sided prism tipped off the octree's axes: the boundary vertices
// taken onto its creases meet the hexahedra next to them at a slant.
Triangles tipped_prism(int n) {
  Triangles t;
  const double ca = std::cos(0.3), sa = std::sin(0.3), cb = std::cos(0.4), sb = std::sin(0.4);
  auto tip = [&](double x, double y, double z) {
    const double u = ca * x - sa * y, w = sa * x + ca * y;
    return P{u, cb * w - sb * z, sb * w + cb * z};
  };
  for (const double z : {0.0, 0.8})
    for (int k = 0; k < n; ++k) {
      const double angle = 2 * std::numbers::pi * k / n;
      t.xyz.push_back(tip(std::cos(angle), std::sin(angle), z));
    }
  t.xyz.push_back(tip(0, 0, 0));
  t.xyz.push_back(tip(0, 0, 0.8));
  for (int k = 0; k < n; ++k) {
    const int a = k + 1, b = (k + 1) % n + 1;
    t.tria.push_back({b, a, 2 * n + 1});
    t.tria.push_back({a + n, b + n, 2 * n + 2});
    t.tria.push_back({a, b, b + n});
    t.tria.push_back({a, b + n, a + n});
  }
  return t;
}

// The farthest input vertex from the result's boundary quadrangles.
double farthest_input_vertex(const hex_mesh *m, const Triangles &input) {
  Triangles skin;
  for (int i = 1; i <= m->vertex_count; ++i) skin.xyz.push_back({m->vertices[i].x, m->vertices[i].y, m->vertices[i].z});
  static constexpr int kFaces[6][4] = {{3, 0, 4, 7}, {6, 5, 1, 2}, {3, 2, 1, 0}, {4, 5, 6, 7}, {3, 7, 6, 2}, {1, 5, 4, 0}};
  for (int i = 1; i <= m->hexahedron_count; ++i) {
    const hex_hexahedron &h = m->hexahedra[i];
    for (int f = 0; f < 6; ++f) {
      if (h.neighbour[f] && h.neighbour[f]->subdomain == h.subdomain) continue;
      const int *q = kFaces[f];
      skin.tria.push_back({h.v[q[0]]->index, h.v[q[1]]->index, h.v[q[2]]->index});
      skin.tria.push_back({h.v[q[0]]->index, h.v[q[2]]->index, h.v[q[3]]->index});
    }
  }
  const hexa_test::NearestTriangle nearest(skin);
  double far = 0;
  for (const auto &p : input.xyz) far = std::max(far, nearest.distance(p));
  return far;
}

// At levels 3 to 4 the boundary lies on these inputs (the lens's within
// 0.5 % of the diagonal: it strayed 4 % from it), the octahedron's and the
// hexagonal prism's corners, found by the recovery, stay on the input's,
// and no hexahedron falls below its scaled-Jacobian floor (the octahedron
// had 0.009 at its corners; the hexagonal prism 0.214 while the vertices
// taken onto its creases stayed where they were put instead of sliding
// along them, the triangular one 0.203 while the boundary vertices the
// guarded moves left off the input could not be relaxed; the octahedron
// 0.143 while a vertex was scored by its ball's worst corner, which another
// vertex held).
TEST(HexPipeline, CoarseFacetedSolidsFitTheirInput) {
  struct Case {
    const char *name;
    Triangles surface;
    double boundary_gap;  // farthest boundary vertex from the input, share of the diagonal
    double input_gap;     // farthest input vertex from the boundary (0: not checked)
    double jacobian;      // smallest scaled Jacobian allowed
  };
  // The lens's rim is a wedge thinner than the hexahedra there: its tips
  // stay out of reach at these levels.
  const Case cases[] = {{"lens", lens(), 0.005, 0, 0.1},
                        {"octahedron", turned_octahedron(), 0.01, 0.001, 0.16},
                        {"hexagonal prism", tipped_prism(6), 0.01, 0.001, 0.25},
                        {"triangular prism", tipped_prism(3), 0.03, 0, 0.22}};
  for (const Case &c : cases) {
    hexa_test::Fixture f;
    const Shape shape{c.name, c.surface, 2, 3, 0};
    quorvane_mesh_t *input = nullptr;
    ASSERT_EQ(compute(f, shape, 1, &input, 4), 0) << c.name;
    const hex_mesh *m = f.session->result;
    ASSERT_NE(m, nullptr);
    const Summary s = check(m, c.surface);
    const double d = diagonal(c.surface);
    EXPECT_EQ(s.bad_jacobians, 0) << c.name;
    EXPECT_EQ(s.open_edges, 0) << c.name;
    EXPECT_LT(s.farthest, c.boundary_gap * d) << c.name;
    if (c.input_gap > 0) {
      EXPECT_LT(farthest_input_vertex(m, c.surface), c.input_gap * d) << c.name;
    }
    double low = 1;
    for (int i = 1; i <= m->hexahedron_count; ++i) low = std::min(low, min_corner_jacobian(m->hexahedra[i]));
    EXPECT_GT(low, c.jacobian) << c.name;
    quorvane_mesh_delete(input);
  }
}

TEST(HexPipeline, Sphere) { expect_valid_meshes("sphere", {4}); }
TEST(HexPipeline, SixReferenceBox) { expect_valid_meshes("box", {1, 4}); }
TEST(HexPipeline, Torus) { expect_valid_meshes("torus", {4}); }
TEST(HexPipeline, BoxWithHole) { expect_valid_meshes("box with hole", {4}); }
TEST(HexPipeline, TwoBoxesSharingAFace) { expect_valid_meshes("two boxes", {4}); }

}  // namespace
