// Whole computes read back only through the exported functions and the
// core mesh the session hands out, checked by code of its own: corner
// Jacobians, boundary quadrangles closed per subdomain and equal to the
// hexahedra's free faces, the boundary on the input, the enclosed volume,
// the tags, corners and ridges.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hexa/tests/hexa_test_support.h"
#include "quorvane/hexa.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "testing/full_tests.h"
#include "testing/surface_io.h"

namespace {

using hexa_test::Triangles;
using P = std::array<double, 3>;

P minus(const P &a, const P &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const P &a, const P &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double det(const P &a, const P &b, const P &c) {
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// What a caller sees of the output mesh.
struct Output {
  std::vector<P> xyz;  // 1-based through at()
  std::vector<std::array<int, 8>> hexahedra;
  std::vector<int> hexahedron_tags;
  std::vector<std::array<int, 4>> quads;
  std::vector<int> quad_tags;
  std::vector<std::array<int, 2>> edges;
  std::vector<int> corners;  // vertex numbers with the corner property
  int ridge_flags = 0;       // edges answering the ridge property
  const P &at(int i) const { return xyz[static_cast<std::size_t>(i - 1)]; }
};

Output read(quorvane_mesh_t *m) {
  Output o;
  int nv = 0, nh = 0, nq = 0, ne = 0;
  EXPECT_EQ(quorvane_mesh_get_vertex_count(m, &nv), 0);
  for (int i = 1; i <= nv; ++i) {
    P p{};
    EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(m, i, p.data()), 0);
    o.xyz.push_back(p);
    int corner = 0;
    EXPECT_EQ(quorvane_mesh_get_vertex_corner_property(m, i, &corner), 0);
    if (corner) o.corners.push_back(i);
  }
  quorvane_mesh_get_hexahedron_count(m, &nh);
  for (int i = 1; i <= nh; ++i) {
    std::array<int, 8> v{};
    int tag = 0;
    EXPECT_EQ(quorvane_mesh_get_hexahedron_vertices(m, i, v.data()), 0);
    EXPECT_EQ(quorvane_mesh_get_hexahedron_tag(m, i, &tag), 0);
    o.hexahedra.push_back(v);
    o.hexahedron_tags.push_back(tag);
  }
  quorvane_mesh_get_quadrangle_count(m, &nq);
  for (int i = 1; i <= nq; ++i) {
    std::array<int, 4> v{};
    int tag = 0;
    EXPECT_EQ(quorvane_mesh_get_quadrangle_vertices(m, i, v.data()), 0);
    EXPECT_EQ(quorvane_mesh_get_quadrangle_tag(m, i, &tag), 0);
    o.quads.push_back(v);
    o.quad_tags.push_back(tag);
  }
  quorvane_mesh_get_edge_count(m, &ne);
  for (int i = 1; i <= ne; ++i) {
    std::array<int, 2> v{};
    EXPECT_EQ(quorvane_mesh_get_edge_vertices(m, i, v.data()), 0);
    o.edges.push_back(v);
    int ridge = 0;
    quorvane_mesh_get_edge_ridge_property(m, i, &ridge);
    o.ridge_flags += ridge == 1;
  }
  return o;
}

// Corners of the reference cube in the output's numbering (corner 3 at
// the origin, 0 above it, 2 along x, 7 along y).
constexpr int kCorner[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}};
constexpr int kFaces[6][4] = {{3, 0, 4, 7}, {6, 5, 1, 2}, {3, 2, 1, 0}, {4, 5, 6, 7}, {3, 7, 6, 2}, {1, 5, 4, 0}};

int corner_at(int x, int y, int z) {
  for (int c = 0; c < 8; ++c)
    if (kCorner[c][0] == x && kCorner[c][1] == y && kCorner[c][2] == z) return c;
  return -1;
}

// The smallest scaled Jacobian of the eight corners.
double min_scaled_jacobian(const Output &o, const std::array<int, 8> &h) {
  double low = 1e300;
  for (int c = 0; c < 8; ++c) {
    P e[3];
    double sign = 1;
    for (int a = 0; a < 3; ++a) {
      int t[3] = {kCorner[c][0], kCorner[c][1], kCorner[c][2]};
      t[a] = 1 - t[a];
      e[a] = minus(o.at(h[corner_at(t[0], t[1], t[2])]), o.at(h[c]));
      if (t[a] < kCorner[c][a]) sign = -sign;
    }
    const double l = std::sqrt(dot(e[0], e[0]) * dot(e[1], e[1]) * dot(e[2], e[2]));
    low = std::min(low, l > 0 ? sign * det(e[0], e[1], e[2]) / l : -1.0);
  }
  return low;
}

double volume_of(const Output &o, const std::array<int, 8> &h) {
  P centre{0, 0, 0};
  for (int v : h)
    for (int a = 0; a < 3; ++a) centre[a] += o.at(v)[a] / 8;
  double volume = 0;
  for (const auto &f : kFaces) {
    P mid{0, 0, 0};
    for (int j = 0; j < 4; ++j)
      for (int a = 0; a < 3; ++a) mid[a] += o.at(h[f[j]])[a] / 4;
    for (int j = 0; j < 4; ++j)
      volume += det(minus(o.at(h[f[j]]), centre), minus(o.at(h[f[(j + 1) % 4]]), centre), minus(mid, centre)) / 6;
  }
  return std::fabs(volume);
}

std::array<int, 4> sorted(std::array<int, 4> q) {
  std::sort(q.begin(), q.end());
  return q;
}

// Per subdomain tag: the free faces of its hexahedra.
std::map<int, std::map<std::array<int, 4>, std::array<int, 4>>> free_faces(const Output &o) {
  std::map<int, std::map<std::array<int, 4>, std::pair<int, std::array<int, 4>>>> faces;
  for (std::size_t i = 0; i < o.hexahedra.size(); ++i)
    for (const auto &f : kFaces) {
      const auto &h = o.hexahedra[i];
      const std::array<int, 4> q = {h[f[0]], h[f[1]], h[f[2]], h[f[3]]};
      auto &e = faces[o.hexahedron_tags[i]][sorted(q)];
      ++e.first;
      e.second = q;
    }
  std::map<int, std::map<std::array<int, 4>, std::array<int, 4>>> out;
  for (const auto &[tag, table] : faces)
    for (const auto &[key, e] : table)
      if (e.first == 1) out[tag][key] = e.second;
  return out;
}

// Open edges and Euler characteristic of a set of quadrangles.
std::pair<int, int> shell(const std::vector<std::array<int, 4>> &quads) {
  std::map<std::pair<int, int>, int> edges;
  std::set<int> vertices;
  for (const auto &q : quads)
    for (int j = 0; j < 4; ++j) {
      const int a = q[j], b = q[(j + 1) % 4];
      ++edges[{std::min(a, b), std::max(a, b)}];
      vertices.insert(a);
    }
  int open = 0;
  for (const auto &[e, n] : edges) open += n != 2;
  return {open, static_cast<int>(vertices.size()) - static_cast<int>(edges.size()) + static_cast<int>(quads.size())};
}

double diagonal(const Triangles &t) {
  P lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const auto &p : t.xyz)
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
  const P d = minus(hi, lo);
  return std::sqrt(dot(d, d));
}

// Volume enclosed by the outer shell (a reversed inner shell subtracts).
double enclosed_volume(const Triangles &t) {
  double v = 0;
  for (const auto &f : t.tria) {
    const auto &a = t.xyz[static_cast<std::size_t>(f[0] - 1)], &b = t.xyz[static_cast<std::size_t>(f[1] - 1)],
               &c = t.xyz[static_cast<std::size_t>(f[2] - 1)];
    v += det(a, b, c) / 6;
  }
  return std::fabs(v);
}

Triangles generated(const qv_surfaces::Surface &s, std::vector<int> refs = {}) {
  return hexa_test::from_surface(s.xyz, s.triangles, std::move(refs));
}

// The torus with its tube widened to 0.6, so a coarse octree holds it.
Triangles fat_torus() {
  qv_surfaces::Surface t = qv_surfaces::torus(48, 24);
  for (auto &p : t.xyz) {
    const double rho = std::hypot(p[0], p[1]), grown = 1 + (rho - 1) * 0.6 / 0.35;
    p[0] *= grown / rho, p[1] *= grown / rho, p[2] *= 0.6 / 0.35;
  }
  return generated(t);
}

// The box [0, 2] x [0, 1]^2 with two holes along z: the holed unit box and
// its mirror image in x = 1, the shared wall dropped (genus 2). Refs 1
// top, 2 bottom, 3 walls, 4 holes.
Triangles two_hole_box() {
  std::vector<int> refs;
  const qv_surfaces::Surface one = qv_surfaces::box_with_hole(16, refs);
  std::vector<std::array<double, 3>> xyz = one.xyz;
  std::map<std::array<long, 3>, int> ids;
  auto key = [](const std::array<double, 3> &p) {
    return std::array<long, 3>{std::lround(p[0] * 1e9), std::lround(p[1] * 1e9), std::lround(p[2] * 1e9)};
  };
  for (std::size_t i = 0; i < xyz.size(); ++i) ids[key(xyz[i])] = static_cast<int>(i);
  std::vector<int> mirror(one.xyz.size());
  for (std::size_t i = 0; i < one.xyz.size(); ++i) {
    const std::array<double, 3> p = {2 - one.xyz[i][0], one.xyz[i][1], one.xyz[i][2]};
    const auto [it, fresh] = ids.emplace(key(p), static_cast<int>(xyz.size()));
    if (fresh) xyz.push_back(p);
    mirror[i] = it->second;
  }
  auto on_shared_wall = [&](const std::array<int, 3> &t) {
    for (int v : t)
      if (std::fabs(one.xyz[static_cast<std::size_t>(v)][0] - 1) > 1e-12) return false;
    return true;
  };
  std::vector<std::array<int, 3>> tria;
  std::vector<int> tags;
  for (std::size_t i = 0; i < one.triangles.size(); ++i) {
    const auto &t = one.triangles[i];
    if (on_shared_wall(t)) continue;
    tria.push_back(t);
    tags.push_back(refs[i]);
    tria.push_back({mirror[static_cast<std::size_t>(t[0])], mirror[static_cast<std::size_t>(t[2])],
                    mirror[static_cast<std::size_t>(t[1])]});
    tags.push_back(refs[i]);
  }
  return hexa_test::from_surface(xyz, tria, tags);
}

struct Shape {
  std::string name;
  Triangles surface;
  std::map<int, int> euler;  // hexahedron tag -> Euler characteristic of its boundary
  int min_level, max_level;
  std::vector<std::pair<std::string, std::string>> params = {};
  double volume = 0;  // 0: from the surface
  bool box_features = false;
};

std::vector<Shape> shapes() {
  std::vector<int> box_refs, two_refs;
  const qv_surfaces::Surface box = qv_surfaces::six_reference_box(6, box_refs);
  const qv_surfaces::Surface two = qv_surfaces::two_boxes(6, two_refs);
  qv_surfaces::Surface nested;
  qv_surfaces::generate_surface("nested-3", nested);
  return {{"box", generated(box, box_refs), {{2, 2}}, 4, 6, {}, 0, true},
          {"sphere", hexa_test::sphere(3), {{2, 2}}, 5, 6},
          {"torus", fat_torus(), {{2, 0}}, 5, 6},
          // Levels 4 to 5 unless QUORVANE_FULL_TESTS=1: still within 2 % of
          // the volume, the tolerances the other shapes need level 5 for.
          // The hollow ball's cavity stays empty (it was meshed as
          // subdomain 3).
          {"nested spheres", generated(nested), {{2, 4}}, qv_test::full_or(5, 4), qv_test::full_or(6, 5)},
          {"two-hole box", two_hole_box(), {{2, -2}}, 5, 6},
          {"two boxes", generated(two, two_refs), {{2, 2}, {3, 2}}, 4, 6, {{"manifold_geometry", "no"}}, 2.0}};
}

int compute(hexa_test::Fixture &f, const Shape &shape, int threads, quorvane_mesh_t **input) {
  *input = hexa_test::core_mesh(f.context, shape.surface);
  quorvane_hexa_set_param(f.session, "verbose", "0");
  for (const auto &[name, value] : shape.params) quorvane_hexa_set_param(f.session, name.c_str(), value.c_str());
  quorvane_hexa_set_surface_mesh(f.session, *input);
  quorvane_hexa_set_param(f.session, "min_level", std::to_string(shape.min_level).c_str());
  quorvane_hexa_set_param(f.session, "max_level", std::to_string(shape.max_level).c_str());
  quorvane_hexa_set_param(f.session, "max_number_of_threads", std::to_string(threads).c_str());
  return quorvane_hexa_compute_mesh(f.session);
}

// The box's corner and ridge checks: a corner vertex at each of the 8
// corners and nowhere else; ridge edges on the 12 edges, covering them.
void expect_box_features(const Output &o) {
  std::set<std::array<int, 3>> corners;
  for (int v : o.corners) {
    const P &p = o.at(v);
    std::array<int, 3> c{};
    for (int a = 0; a < 3; ++a) {
      c[a] = static_cast<int>(std::lround(p[a]));
      EXPECT_NEAR(p[a], c[a], 1e-6) << "corner vertex " << v;
    }
    corners.insert(c);
  }
  EXPECT_EQ(corners.size(), 8u);
  std::map<std::array<int, 4>, double> covered;  // box edge (axis, two fixed sides) -> length
  for (const auto &e : o.edges) {
    const P &a = o.at(e[0]), &b = o.at(e[1]);
    int axis = -1;
    std::array<int, 4> id{};
    int fixed = 0;
    for (int x = 0; x < 3; ++x) {
      const bool on_a = std::fabs(a[x]) < 1e-3 || std::fabs(a[x] - 1) < 1e-3;
      const bool same = std::fabs(a[x] - b[x]) < 1e-3;
      if (on_a && same) id[1 + fixed++] = static_cast<int>(std::lround(a[x])) + 2 * x;
      else axis = x;
    }
    ASSERT_EQ(fixed, 2) << "ridge edge off the box's edges";
    id[0] = axis;
    covered[id] += std::fabs(b[axis] - a[axis]);
  }
  EXPECT_EQ(covered.size(), 12u);
  for (const auto &[id, length] : covered) { EXPECT_NEAR(length, 1.0, 1e-6); }
}

struct Counts {
  std::size_t vertices = 0, hexahedra = 0, quads = 0, edges = 0;
  bool operator==(const Counts &) const = default;
};

Counts check_shape(const Shape &shape, int threads) {
  hexa_test::Fixture f;
  quorvane_mesh_t *input = nullptr;
  const int status = compute(f, shape, threads, &input);
  std::string errors;
  for (const auto &m : f.recorder.messages)
    if (m.code < 0) errors += std::to_string(m.code) + " " + m.description;
  EXPECT_EQ(status, 0) << shape.name << ": " << errors;
  quorvane_mesh_t *out = nullptr;
  EXPECT_EQ(quorvane_hexa_get_mesh(f.session, &out), 0);
  if (!out) return {};
  const Output o = read(out);
  const double diag = diagonal(shape.surface);
  EXPECT_GT(o.hexahedra.size(), 100u) << shape.name;

  int bad = 0;
  double volume = 0;
  for (const auto &h : o.hexahedra) {
    bad += min_scaled_jacobian(o, h) <= 0;
    volume += volume_of(o, h);
  }
  EXPECT_EQ(bad, 0) << shape.name;
  const double expected = shape.volume > 0 ? shape.volume : enclosed_volume(shape.surface);
  EXPECT_NEAR(volume, expected, 0.02 * expected) << shape.name;

  // The quadrangles handed out are the free faces of the subdomains, an
  // interface once.
  const auto faces = free_faces(o);
  std::set<std::array<int, 4>> listed;
  for (const auto &q : o.quads) { EXPECT_TRUE(listed.insert(sorted(q)).second) << shape.name << ": a quadrangle twice"; }
  std::set<std::array<int, 4>> expected_faces;
  for (const auto &[tag, table] : faces)
    for (const auto &[key, q] : table) expected_faces.insert(key);
  EXPECT_EQ(listed, expected_faces) << shape.name;

  std::set<int> tags(o.hexahedron_tags.begin(), o.hexahedron_tags.end());
  std::set<int> wanted;
  for (const auto &[tag, euler] : shape.euler) wanted.insert(tag);
  EXPECT_EQ(tags, wanted) << shape.name;
  for (const auto &[tag, table] : faces) {
    std::vector<std::array<int, 4>> quads;
    for (const auto &[key, q] : table) quads.push_back(q);
    const auto [open, euler] = shell(quads);
    EXPECT_EQ(open, 0) << shape.name << " subdomain " << tag;
    if (shape.euler.count(tag)) {
      EXPECT_EQ(euler, shape.euler.at(tag)) << shape.name << " subdomain " << tag;
    }
  }

  // Boundary vertices on the input; each quadrangle's tag that of an input
  // face next to it (its centre within half a percent of the nearest).
  std::set<int> boundary;
  for (const auto &q : o.quads) boundary.insert(q.begin(), q.end());
  const hexa_test::NearestTriangle nearest(shape.surface);
  double farthest = 0;
  for (int v : boundary) farthest = std::max(farthest, nearest.distance(o.at(v)));
  EXPECT_LT(farthest, 0.01 * diag) << shape.name;
  int wrong_tags = 0;
  std::map<int, std::unique_ptr<hexa_test::NearestTriangle>> of_tag;
  for (std::size_t i = 0; i < o.quads.size(); ++i) {
    P c{0, 0, 0};
    for (int v : o.quads[i])
      for (int a = 0; a < 3; ++a) c[a] += o.at(v)[a] / 4;
    int index = -1;
    const double d = nearest.distance(c, &index);
    const int tag = index < 0 || shape.surface.tags.empty() ? 1 : shape.surface.tags[static_cast<std::size_t>(index)];
    if (tag == o.quad_tags[i]) continue;
    auto &same = of_tag[o.quad_tags[i]];
    if (!same) same = std::make_unique<hexa_test::NearestTriangle>(shape.surface, o.quad_tags[i]);
    if (same->distance(c) > d + 0.005 * diag) ++wrong_tags;
  }
  EXPECT_EQ(wrong_tags, 0) << shape.name;

  EXPECT_EQ(o.ridge_flags, static_cast<int>(o.edges.size()));
  if (shape.box_features) expect_box_features(o);
  quorvane_mesh_delete(input);
  return {o.xyz.size(), o.hexahedra.size(), o.quads.size(), o.edges.size()};
}

class HexOutput : public ::testing::TestWithParam<int> {};

// Each shape on 1 and 4 threads, the same counts. Unless
// QUORVANE_FULL_TESTS=1 the shapes that need level 5 run once, on 4
// threads; those meshed from level 4 still compare both (the hollow ball
// among them).
TEST_P(HexOutput, ValidMeshThroughTheCoreMesh) {
  const Shape shape = shapes()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(shape.name);
  const Counts four = check_shape(shape, 4);
  if (qv_test::full_tests() || shape.min_level < 5) {
    EXPECT_TRUE(check_shape(shape, 1) == four) << "thread counts";
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HexOutput, ::testing::Range(0, 6));

// Closed shells of a surface without records, read as every volume mesher
// reads them (testing/surface_io.h): a region inside an odd number of
// shells is solid, whichever way the faces look; several solids are
// regions 1, 2, ... in the order of their first triangles, one solid
// keeps subdomain 2. The cavities were meshed as subdomains of their own.
TEST(HexOutput, ShellsWithoutRecordsAreSolidsByTheirNesting) {
  const qv_surfaces::Surface ball = qv_surfaces::icosphere(1);
  for (const qv_surfaces::ShellCase &c : qv_surfaces::shell_cases()) {
    SCOPED_TRACE(c.name);
    Shape shape{c.name, generated(qv_surfaces::shell_surface(c, ball)), {}, 3, 4};
    hexa_test::Fixture f;
    quorvane_mesh_t *input = nullptr;
    ASSERT_EQ(compute(f, shape, 1, &input), 0);
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_hexa_get_mesh(f.session, &out), 0);
    const Output o = read(out);
    std::map<int, double> by_tag;
    int bad = 0;
    for (std::size_t h = 0; h < o.hexahedra.size(); ++h) {
      bad += min_scaled_jacobian(o, o.hexahedra[h]) <= 0;
      by_tag[o.hexahedron_tags[h]] += volume_of(o, o.hexahedra[h]);
    }
    EXPECT_EQ(bad, 0);
    const std::vector<double> volumes = qv_surfaces::shell_region_volumes(c, ball);
    ASSERT_EQ(by_tag.size(), volumes.size());
    for (std::size_t r = 0; r < volumes.size(); ++r) {
      const int tag = volumes.size() == 1 ? 2 : static_cast<int>(r) + 1;
      ASSERT_EQ(by_tag.count(tag), 1u) << "region " << tag;
      EXPECT_NEAR(by_tag[tag], volumes[r], 0.05 * volumes[r]) << "region " << tag;
    }
    quorvane_mesh_delete(input);
  }
}

// Closed parts exported by a CAD system, as installed with the
// opencascade data package (skipped when it is absent): read from STL,
// welded, checked closed; the mesh checked as the generated shapes are.
// (sh2.stl needs levels 5 to 7, too slow for a debug build; shape.stl
// keeps a thin wall the octree bridges at these levels.)
struct Part {
  const char *file;
  int min_level, max_level;
};
class HexRealParts : public ::testing::TestWithParam<Part> {};

TEST_P(HexRealParts, ValidMeshOfAnStlPart) {
  const std::string path = std::string("/usr/share/opencascade/data/stl/") + GetParam().file;
  qv_surfaces::Surface s;
  std::string error;
  if (!qv_surfaces::read_surface_file(path, s, error)) GTEST_SKIP() << path << ": " << error;
  qv_surfaces::weld(s);
  ASSERT_TRUE(qv_surfaces::surface_topology(s).closed()) << path;
  // The Euler characteristic of the part's surface.
  std::set<std::pair<int, int>> edges;
  for (const auto &t : s.triangles)
    for (int j = 0; j < 3; ++j) edges.insert({std::min(t[j], t[(j + 1) % 3]), std::max(t[j], t[(j + 1) % 3])});
  std::set<int> used;
  for (const auto &t : s.triangles) used.insert(t.begin(), t.end());
  const int euler = static_cast<int>(used.size()) - static_cast<int>(edges.size()) + static_cast<int>(s.triangles.size());
  Shape shape{GetParam().file, generated(s), {{2, euler}}, GetParam().min_level, GetParam().max_level};
  check_shape(shape, 4);
}

INSTANTIATE_TEST_SUITE_P(Stl, HexRealParts, ::testing::Values(Part{"sh1.stl", 5, 7}),
                         [](const auto &part) {
                           const std::string name = part.param.file;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace

// Boundary layers through the exported functions, against the same compute
// without them.

// Every hexahedron's corners positive; each subdomain's free faces closed
// with Euler characteristic `euler`.
void expect_valid_and_closed(const Output &o, int euler) {
  double low = 1;
  for (const auto &h : o.hexahedra) low = std::min(low, min_scaled_jacobian(o, h));
  EXPECT_GT(low, 0);
  for (const auto &[tag, table] : free_faces(o)) {
    std::vector<std::array<int, 4>> q;
    for (const auto &[key, f] : table) q.push_back(f);
    EXPECT_EQ(shell(q), std::make_pair(0, euler)) << tag;
  }
}
struct LayerRun {
  int status = -1;
  Output o;
  int total = 0;  // the plan's layers (physical and blending)
  double first = 0;  // the plan's first height
  long long regulars = 0, imprinting = 0, wedges = 0, inserted = 0;  // from the report
  std::string errors;
};

LayerRun run_layers(const Shape &shape, const std::vector<int> &layer_ids, int count, double first, double ratio,
                    const std::vector<std::pair<std::string, std::string>> &more = {},
                    const std::vector<int> &imprinted = {}) {
  hexa_test::Fixture f;
  LayerRun r;
  if (!imprinted.empty()) {
    EXPECT_EQ(quorvane_hexa_set_imprinted_surface_ids(f.session, imprinted.data(), static_cast<int>(imprinted.size())), 0);
  }
  if (!layer_ids.empty()) {
    EXPECT_EQ(quorvane_hexa_set_boundary_layers_parameters(f.session, layer_ids.data(), static_cast<int>(layer_ids.size()),
                                                          0, count, first, ratio),
              0);
  }
  Shape tuned = shape;
  tuned.params.insert(tuned.params.end(), more.begin(), more.end());
  quorvane_mesh_t *input = nullptr;
  r.status = compute(f, tuned, 2, &input);
  for (const auto &m : f.recorder.messages)
    if (m.code < 0 || m.description.find(" inv") != std::string::npos) r.errors += std::to_string(m.code) + " " + m.description;
  for (const auto &m : f.recorder.messages) {
    long long a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(m.description.c_str(), " %lld regulars, %lld inprinting, %lld inprinted, %lld  wedges", &a, &b, &c, &d) == 4)
      r.regulars = a, r.imprinting = b, r.wedges = d;
    const std::string &t = m.description;
    const bool hexahedra = t.size() > 11 && t.compare(t.size() - 11, 11, " inserted\n\n") == 0;
    if (hexahedra && r.regulars > 0 && r.inserted == 0) r.inserted = std::atoll(t.c_str());
  }
  if (!layer_ids.empty()) {
    const hex_layer_group &g = f.kernel()->layer_groups[0];
    r.total = g.physical_count + g.blending_count;
    r.first = g.first_height;
  }
  quorvane_mesh_t *out = nullptr;
  if (r.status == 0 && quorvane_hexa_get_mesh(f.session, &out) == 0) {
    r.o = read(out);
    quorvane_mesh_delete(out);
  }
  quorvane_mesh_delete(input);
  return r;
}

TEST(HexBoundaryLayers, SphereGetsStackedValidLayers) {
  // Levels 4 to 5 unless QUORVANE_FULL_TESTS=1 (5 to 6).
  const Shape sphere{"sphere", hexa_test::sphere(3), {{2, 2}}, qv_test::full_or(5, 4), qv_test::full_or(6, 5)};
  const LayerRun plain = run_layers(sphere, {}, 0, 0, 0);
  const LayerRun layered = run_layers(sphere, {1}, 4, 0.002, 1.2);
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(layered.status, 0) << layered.errors;
  EXPECT_EQ(layered.total % 2, 0);
  EXPECT_GE(layered.total, 4);
  EXPECT_EQ(layered.o.hexahedra.size(), plain.o.hexahedra.size() + layered.total * plain.o.quads.size());
  EXPECT_EQ(layered.o.quads.size(), plain.o.quads.size());
  expect_valid_and_closed(layered.o, 2);
  // Every wall vertex's edge into the volume is the plan's first layer.
  std::set<int> wall;
  for (const auto &q : layered.o.quads) wall.insert(q.begin(), q.end());
  std::map<int, double> shortest;
  for (const auto &h : layered.o.hexahedra)
    for (int c = 0; c < 8; ++c)
      for (int a = 0; a < 3; ++a) {
        int t[3] = {kCorner[c][0], kCorner[c][1], kCorner[c][2]};
        t[a] = 1 - t[a];
        const int v = h[c], w = h[corner_at(t[0], t[1], t[2])];
        if (!wall.count(v) || wall.count(w)) continue;
        const P d = minus(layered.o.at(w), layered.o.at(v));
        auto [it, fresh] = shortest.emplace(v, std::sqrt(dot(d, d)));
        if (!fresh) it->second = std::min(it->second, std::sqrt(dot(d, d)));
      }
  EXPECT_EQ(shortest.size(), wall.size());
  for (const auto &[v, length] : shortest) { EXPECT_NEAR(length, layered.first, 1e-9 * layered.first) << v; }
}

TEST(HexBoundaryLayers, NestedSpheresGrowIntoOneSideOfTheirInterface) {
  // Both spheres carry layers; the inner one lies between the ball and the
  // shell, whose hexahedra would push its vertices opposite ways: only the
  // lower subdomain's side grows them, and the mesh stays valid.
  qv_surfaces::Surface surface;
  qv_surfaces::generate_surface("nested-3", surface);
  const Shape nested{"nested spheres", generated(surface), {{2, 4}, {3, 2}}, qv_test::full_or(5, 4), qv_test::full_or(6, 5)};
  const LayerRun plain = run_layers(nested, {}, 0, 0, 0);
  const LayerRun r = run_layers(nested, {1}, 4, 0.002, 1.2, {{"verbose", "1"}});
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.wedges, 0);
  EXPECT_EQ(r.inserted, r.regulars * r.total);
  // One stack per boundary quadrangle, the interface's counted once.
  EXPECT_EQ(r.regulars, static_cast<long long>(plain.o.quads.size()));
  EXPECT_EQ(r.o.hexahedra.size(), plain.o.hexahedra.size() + static_cast<std::size_t>(r.inserted));
  double low = 1;
  for (const auto &h : r.o.hexahedra) low = std::min(low, min_scaled_jacobian(r.o, h));
  EXPECT_GT(low, 0);
  for (const auto &[tag, table] : free_faces(r.o)) {
    std::vector<std::array<int, 4>> q;
    for (const auto &[key, f] : table) q.push_back(f);
    EXPECT_EQ(shell(q), std::make_pair(0, nested.euler.at(tag))) << tag;
  }
}

TEST(HexBoundaryLayers, BoxTopFaceFansAndImprintedSides) {
  // Layers on the top face only: a stack under each regular cell and n / 2
  // fan elements under each rim wedge. With the sides imprinted, the rim
  // wedges stack too and their layers run down the sides.
  std::vector<int> refs;
  const qv_surfaces::Surface cube = qv_surfaces::six_reference_box(6, refs);
  const Shape box{"box", generated(cube, refs), {{2, 2}}, 4, 6, {}, 0, true};
  for (const bool imprint : {false, true}) {
    SCOPED_TRACE(imprint);
    const LayerRun r = run_layers(box, {6}, 2, 0.01, 1.2, {{"verbose", "1"}},
                                  imprint ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{});
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.total, 4);
    ASSERT_GT(r.wedges, 0);
    EXPECT_EQ(r.imprinting, imprint ? r.wedges : 0);
    const long long stacks = r.regulars - r.wedges + r.imprinting, fans = r.wedges - r.imprinting;
    EXPECT_EQ(r.inserted, stacks * r.total + fans * r.total / 2);
    expect_valid_and_closed(r.o, 2);
    const hexa_test::NearestTriangle nearest(box.surface);
    double far = 0;
    for (const auto &q : r.o.quads)
      for (int v : q) far = std::max(far, nearest.distance(r.o.at(v)));
    EXPECT_LT(far, 1e-6);
  }
}

// Face pyramids from the centre (each face fanned round its own centre)
// all positive, with the base turned away from the apex.
bool pyramid_valid(const Output &o, const std::array<int, 5> &p) {
  P centre{0, 0, 0};
  for (int v : p)
    for (int a = 0; a < 3; ++a) centre[a] += o.at(v)[a] / 5;
  const std::vector<std::vector<int>> faces = {{0, 1, 2, 3}, {0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {3, 4, 0}};
  for (const auto &f : faces) {
    P mid{0, 0, 0};
    for (int j : f)
      for (int a = 0; a < 3; ++a) mid[a] += o.at(p[j])[a] / static_cast<double>(f.size());
    for (std::size_t j = 0; j < f.size(); ++j)
      if (!(det(minus(o.at(p[f[j]]), centre), minus(o.at(p[f[(j + 1) % f.size()]]), centre), minus(mid, centre)) > 0))
        return false;
  }
  return true;
}

TEST(HexBoundaryLayers, CornersGetStarsOfPyramids) {
  // Top-face layers imprinted on the x sides only: where an imprinting
  // cell meets a plain rim wedge it is a corner, whose gap 2 + 3 n
  // pyramids round one apex fill (8 for n = 2), the apex at the mean of the
  // four wall corners and their column tops. Folding them into hexahedra
  // would leave collapsed cells: refused.
  std::vector<int> refs;
  const qv_surfaces::Surface cube = qv_surfaces::six_reference_box(6, refs);
  const Shape box{"box", generated(cube, refs), {{2, 2}}, 4, 6, {}, 0, true};
  struct Case {
    const char *pyramids, *allow;
    int status;
  };
  for (const Case c : {Case{"yes", "no", 0}, Case{"no", "no", -1}}) {
    SCOPED_TRACE(std::string(c.pyramids) + " " + c.allow);
    hexa_test::Fixture f;
    const int top = 6, sides[2] = {1, 2};
    // No blending layer fits at a growth rate of 100: n stays 2.
    ASSERT_EQ(quorvane_hexa_set_boundary_layers_parameters(f.session, &top, 1, 0, 2, 0.02, 1.0), 0);
    ASSERT_EQ(quorvane_hexa_set_imprinted_surface_ids(f.session, sides, 2), 0);
    Shape tuned = box;
    tuned.params = {{"verbose", "1"},
                    {"enable_pyramids", c.pyramids},
                    {"allow_invalid_elements", c.allow},
                    {"blending_growth_rate", "100"}};
    quorvane_mesh_t *input = nullptr;
    const int status = compute(f, tuned, 2, &input);
    std::string errors;
    for (const auto &m : f.recorder.messages)
      if (m.code < 0) errors += m.description;
    ASSERT_EQ(status, c.status) << errors;
    std::unique_ptr<quorvane_mesh_t, decltype(&quorvane_mesh_delete)> held(input, quorvane_mesh_delete);
    const hex_layer_group &g = f.kernel()->layer_groups[0];
    const int n = g.physical_count + g.blending_count;
    ASSERT_EQ(n, 2);
    long long corners = 0;
    for (const auto &m : f.recorder.messages) {
      long long a = 0, b = 0, d = 0, e = 0;
      std::sscanf(m.description.c_str(), " %lld regulars, %lld inprinting, %lld inprinted, %lld  wedges, %lld corners", &a,
                  &b, &d, &e, &corners);
      if (corners > 0) break;
    }
    EXPECT_EQ(corners, 4);
    if (c.status != 0) {
      EXPECT_EQ(f.count(-4005001), 1);
      continue;
    }
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_hexa_get_mesh(f.session, &out), 0);
    const Output o = read(out);
    int np = 0;
    quorvane_mesh_get_pyramid_count(out, &np);
    if (std::string(c.pyramids) == "yes") {
      EXPECT_EQ(np, corners * (2 + 3 * n));
      // The wall is the box's top face (z highest). Per apex: its
      // pyramids, and the sum of the bases on the wall (four wall corners)
      // and under the pushed-in cell (one wall corner, the rim's, and three
      // column tops); every other base has two corners on the wall or none.
      double top_z = -1e300;
      for (std::size_t v = 1; v <= o.xyz.size(); ++v) top_z = std::max(top_z, o.at(static_cast<int>(v))[2]);
      auto on_top = [&](int v) { return std::fabs(o.at(v)[2] - top_z) < 1e-9; };
      std::map<int, int> apex;
      std::map<int, P> sum;
      std::map<int, int> sums;
      for (int i = 1; i <= np; ++i) {
        std::array<int, 5> p{};
        ASSERT_EQ(quorvane_mesh_get_pyramid_vertices(out, i, p.data()), 0);
        EXPECT_TRUE(pyramid_valid(o, p)) << i;
        ++apex[p[4]];
        int on_wall = 0;
        for (int j = 0; j < 4; ++j) on_wall += static_cast<int>(on_top(p[j]));
        if (on_wall != 4 && on_wall != 1) continue;
        ++sums[p[4]];
        for (int j = 0; j < 4; ++j)
          for (int a = 0; a < 3; ++a) sum[p[4]][a] += o.at(p[j])[a];
      }
      EXPECT_EQ(apex.size(), static_cast<std::size_t>(corners));
      for (const auto &[v, count] : apex) {
        EXPECT_EQ(count, 8) << v;
        EXPECT_EQ(sums[v], 2) << v;
        for (int a = 0; a < 3; ++a) { EXPECT_NEAR(o.at(v)[a], sum[v][a] / 8, 1e-12) << v; }
      }
      double low = 1;
      for (const auto &h : o.hexahedra) low = std::min(low, min_scaled_jacobian(o, h));
      EXPECT_GT(low, 0);
    }
    quorvane_mesh_delete(out);
  }
}
