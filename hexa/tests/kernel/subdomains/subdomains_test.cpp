// Subdomains of conformed meshes over generated surfaces and of hand-made
// grids: the layers and modes, hole plugging, the thin, sharp-angle and
// pinch filters, the reallocation and the boundary extraction.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/tests/kit/hex_test_kit.h"
#include "testing/surface_io.h"

namespace {

using hexa_test::Triangles;

using Coloured = hexa_test::Chain;

void colour(Coloured &c, const Triangles &t, const std::function<void(hex_kernel *)> &tune, int mode_after_analysis = 0) {
  hexa_test::run_chain(c, t, hexa_test::Stage::coloured, tune, mode_after_analysis);
}

Triangles generated(const char *name) {
  qv_surfaces::Surface s;
  EXPECT_TRUE(qv_surfaces::generate_surface(name, s)) << name;
  return hexa_test::from_surface(s.xyz, s.triangles);
}

// The unit sphere and one of radius 0.7 with a gap of 0.005, far below the
// octants (and away from the root's mid-planes).
Triangles touching_spheres() {
  const qv_surfaces::Surface s = qv_surfaces::icosphere(2);
  Triangles t = hexa_test::from_surface(s.xyz, s.triangles);
  const int n = static_cast<int>(t.xyz.size());
  double reach = 0;
  for (const auto &p : s.xyz) reach = std::max(reach, p[0]);
  for (const auto &p : s.xyz) t.xyz.push_back({0.7 * p[0] + 1.7 * reach + 0.005, 0.7 * p[1], 0.7 * p[2]});
  for (const auto &tr : s.triangles) t.tria.push_back({tr[0] + 1 + n, tr[1] + 1 + n, tr[2] + 1 + n});
  return t;
}

// The subdomain of the hexahedron whose centre is nearest to p.
int subdomain_at(const hex_mesh *m, double x, double y, double z) {
  double best = 1e300;
  int number = -1;
  for (int i = 1; i <= m->hexahedron_count; ++i) {
    double c[3] = {0, 0, 0};
    for (const hex_vertex *v : m->hexahedra[i].v) c[0] += v->x / 8, c[1] += v->y / 8, c[2] += v->z / 8;
    const double d = (c[0] - x) * (c[0] - x) + (c[1] - y) * (c[1] - y) + (c[2] - z) * (c[2] - z);
    if (d < best) best = d, number = m->hexahedra[i].subdomain;
  }
  return number;
}

std::set<int> numbers(const hex_mesh *m) {
  std::set<int> out;
  for (int i = 1; i <= m->hexahedron_count; ++i) out.insert(m->hexahedra[i].subdomain);
  return out;
}

int count(const std::string &text, const std::string &part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(HexColour, ModesOverGeneratedSurfaces) {
  struct Case {
    const char *name;
    Triangles surface;
    int mode;
    std::set<int> expected;
    int count;  // coloured_subdomain_count
    // Expected subdomain at the centre and in the shell of the nested spheres.
    int centre, shell;
  };
  const Triangles sphere = generated("sphere-2"), nested = generated("nested-2");
  const std::vector<Case> table = {
      {"sphere mode 3", sphere, 3, {1, 2}, 2, 2, 2},
      {"nested mode 3", nested, 3, {1, 2, 3}, 3, 3, 2},
      {"nested mode 4", nested, 4, {1, 2, 3}, 3, 3, 2},
      {"nested mode 2", nested, 2, {1, 2}, 2, 1, 2},
      {"nested mode 1", nested, 1, {1, 2}, 2, 2, 2},
  };
  for (const Case &c : table) {
    Coloured r;
    colour(r, c.surface, [&](hex_kernel *k) { k->subdomains_mode = c.mode, k->verbose = 1; }, c.mode);
    ASSERT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(numbers(r.mesh), c.expected) << c.name;
    EXPECT_EQ(r.mesh->coloured_subdomain_count, c.count) << c.name;
    EXPECT_EQ(r.mesh->max_subdomain, *c.expected.rbegin()) << c.name;
    EXPECT_EQ(subdomain_at(r.mesh, 0.01, 0.02, 0.03), c.centre) << c.name;
    EXPECT_EQ(subdomain_at(r.mesh, 0.75, 0.02, 0.03), c.shell) << c.name;
    EXPECT_EQ(subdomain_at(r.mesh, 1.0, 1.0, 1.0), 1) << c.name;
    EXPECT_NE(r.text.find(" Layer 2                           : "), std::string::npos) << c.name;
    EXPECT_EQ(r.text.find("Falling back"), std::string::npos) << c.name;
    hex_kit::check_mesh(r.mesh, true);
    // Every kept vertex's ball is a kept hexahedron holding it.
    for (int i = 1; i <= r.mesh->hexahedron_count; ++i) {
      if (r.mesh->hexahedra[i].subdomain == 1) continue;
      for (const hex_vertex *v : r.mesh->hexahedra[i].v) ASSERT_NE(v->ball->subdomain, 1) << c.name;
    }
  }
}

// One octant holding triangles of both spheres: mode 3 falls back to
// inside/out with its four lines, once.
TEST(HexColour, TouchingShellsFallBackToInsideOut) {
  Coloured r;
  colour(r, touching_spheres(), [](hex_kernel *k) { k->subdomains_mode = 3, k->verbose = 1; });
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(count(r.text, "\n Information: the volume mesh was not refined enough to capture every subdomains."), 1);
  EXPECT_EQ(count(r.text, " Falling back to inside/out colouring (-sd 1) for the sake of robustness.\n"), 1);
  EXPECT_EQ(r.f.kernel()->subdomains_mode, 1);
  EXPECT_EQ(numbers(r.mesh), (std::set<int>{1, 2}));
  EXPECT_EQ(subdomain_at(r.mesh, 0.0, 0.0, 0.0), 2);
  EXPECT_EQ(subdomain_at(r.mesh, 1.7, 0.0, 0.0), 2);
  hex_kit::check_mesh(r.mesh, true);
}

TEST(HexColour, OpenSurfaceIsRefusedAndTriangleOnlyKeepsTheOutside) {
  Coloured open;
  colour(open, generated("open-1"), [](hex_kernel *k) { k->subdomains_mode = 3; });
  EXPECT_EQ(open.status, -4005390);
  bool refused = false;
  for (const auto &m : open.f.recorder.messages)
    refused = refused || (m.code == -4005390 && m.description.find("Empty hex-mesh.") != std::string::npos);
  EXPECT_TRUE(refused);
  EXPECT_NE(open.text.find("triangle sides have no neighbour: the surface is not closed."), std::string::npos);

  // A closed plate of 0.02 under octants of 1/32, the thickness criterion
  // off (on, the plate is refined past max_level): nothing is inside, and
  // the message says the part is too thin, not open.
  Coloured thin;
  colour(thin, generated("plate-10"), [](hex_kernel *k) {
    k->subdomains_mode = 3, k->max_level = 5, k->cells_across_thickness = 0;
  });
  EXPECT_EQ(thin.status, -4005390);
  EXPECT_NE(thin.text.find("The surface is closed: its parts are thinner than the hexahedra of level 5"),
            std::string::npos);

  Coloured kept;
  colour(kept, generated("sphere-2"), [](hex_kernel *k) { k->subdomains_mode = 3, k->triangle_only = 1; });
  ASSERT_EQ(kept.status, 0);
  EXPECT_EQ(kept.mesh->coloured_subdomain_count, 3);
  EXPECT_EQ(numbers(kept.mesh), (std::set<int>{2, 3}));
  EXPECT_EQ(subdomain_at(kept.mesh, 1.0, 1.0, 1.0), 3);
  hex_kit::check_mesh(kept.mesh);  // nothing unlinked
}

// Vertices whose octant holds triangles, made by hand: `walls` tells which.
struct Walled {
  hexa_test::Fixture f;
  hex_kernel *k = nullptr;
  hex_mesh *mesh = nullptr;
  hex_triangle triangle{};
  hex_triangle_node node{&triangle, nullptr};
  void wall_vertices(const std::function<bool(const hex_vertex &)> &walls) {
    triangle.component = 1;
    for (int i = 1; i <= mesh->vertex_count; ++i)
      if (walls(mesh->vertices[i])) mesh->vertices[i].octant_triangles = &node;
  }
};

// A 7^3 grid whose walls are the faces of the cube [1, 6]^3 and, on its -x
// side, a second wall plane x = 2: the hexahedra between x = 1 and x = 2
// lie between two opposite walls and start no component in mode 4; they
// take the number of the inside next to them.
TEST(HexColour, SqueezedHexahedraTakeANeighboursNumberInModeFour) {
  Walled w;
  w.k = w.f.kernel();
  hexa_test::load_kernel(w.f.session);
  w.k->verbose = 0, w.k->subdomains_mode = 4, w.k->recover_sharp_angles = 0;
  ASSERT_EQ(hex_guard_run(w.k, [&] { w.mesh = hex_kit::grid(w.k, 7, 7, 7); }), 0);
  auto in = [](double c) { return c >= 1 && c <= 6; };
  w.wall_vertices([&](const hex_vertex &v) {
    if (!in(v.x) || !in(v.y) || !in(v.z)) return false;
    return v.x == 1 || v.x == 2 || v.x == 6 || v.y == 1 || v.y == 6 || v.z == 1 || v.z == 6;
  });
  ASSERT_EQ(hex_guard_run(w.k, [&] { hex_colour_subdomains(w.k, w.mesh); }), 0);
  EXPECT_EQ(w.mesh->coloured_subdomain_count, 2);
  EXPECT_EQ(subdomain_at(w.mesh, 1.5, 3.5, 3.5), 2);  // squeezed
  EXPECT_EQ(subdomain_at(w.mesh, 3.5, 3.5, 3.5), 2);
  EXPECT_EQ(subdomain_at(w.mesh, 0.5, 3.5, 3.5), 1);
  EXPECT_EQ(numbers(w.mesh), (std::set<int>{1, 2}));
  hex_kit::check_mesh(w.mesh, true);
}

// 300 wall planes across a chain of 601 hexahedra whose side faces lead
// back to themselves (no open side): 301 nested layers, past any fixed
// table.
TEST(HexColour, ThreeHundredWallsGiveThreeHundredAndOneLayers) {
  Walled w;
  w.k = w.f.kernel();
  hexa_test::load_kernel(w.f.session);
  w.k->verbose = 1, w.k->subdomains_mode = 3, w.k->recover_sharp_angles = 0;
  ASSERT_EQ(hex_guard_run(w.k, [&] { w.mesh = hex_kit::grid(w.k, 601, 1, 1); }), 0);
  for (int i = 1; i <= w.mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = w.mesh->hexahedra[i];
    for (int k = 2; k < 6; ++k) h.neighbour[k] = &h, h.neighbour_face[k] = static_cast<std::uint8_t>(k ^ 1);
  }
  hex_hexahedron &last = w.mesh->hexahedra[601];
  last.neighbour[1] = &last, last.neighbour_face[1] = 0;
  w.wall_vertices([](const hex_vertex &v) { return static_cast<int>(v.x) % 2 == 1; });
  w.f.recorder.messages.clear();
  ASSERT_EQ(hex_guard_run(w.k, [&] { hex_colour_subdomains(w.k, w.mesh); }), 0);
  EXPECT_EQ(w.mesh->coloured_subdomain_count, 301);
  EXPECT_EQ(w.mesh->hexahedra[1].subdomain, 1);
  EXPECT_EQ(w.mesh->hexahedra[2].subdomain, 2);
  EXPECT_EQ(w.mesh->hexahedra[601].subdomain, 301);
  std::string text;
  for (const auto &m : w.f.recorder.messages) text += m.description;
  EXPECT_NE(text.find(" Layer 301                           :            2 hexes\n"), std::string::npos);
  EXPECT_EQ(text.find(" Layer 302"), std::string::npos);
}

}  // namespace

namespace {

// The unit cube's surface in n x n squares a face, without the central
// `hole` x `hole` squares of its +z face.
Triangles holed_cube(int n, int hole) {
  Triangles t;
  std::map<std::array<long, 3>, int> index;
  auto vertex = [&](double x, double y, double z) {
    const std::array<long, 3> key{std::lround(x * 4 * n), std::lround(y * 4 * n), std::lround(z * 4 * n)};
    auto found = index.find(key);
    if (found != index.end()) return found->second;
    t.xyz.push_back({x, y, z});
    return index[key] = static_cast<int>(t.xyz.size());
  };
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          if (axis == 2 && side == 1 && std::abs(2 * i + 1 - n) < hole && std::abs(2 * j + 1 - n) < hole) continue;
          auto at = [&](int a, int b) {
            double p[3];
            p[axis] = side;
            p[(axis + 1) % 3] = double(a) / n;
            p[(axis + 2) % 3] = double(b) / n;
            return vertex(p[0], p[1], p[2]);
          };
          const int v00 = at(i, j), v10 = at(i + 1, j), v11 = at(i + 1, j + 1), v01 = at(i, j + 1);
          if (side == 1) t.tria.push_back({v00, v10, v11}), t.tria.push_back({v00, v11, v01});
          else t.tria.push_back({v00, v11, v10}), t.tria.push_back({v00, v01, v11});
        }
  return t;
}

TEST(HexHoles, ASquareHoleIsPluggedAndAPlaneHasNoInside) {
  Coloured plugged;
  colour(plugged, holed_cube(8, 4), [](hex_kernel *k) {
    k->subdomains_mode = 3, k->fill_holes = 1, k->verbose = 2, k->min_level = 5, k->max_level = 5;
  });
  ASSERT_EQ(plugged.status, 0);
  EXPECT_EQ(count(plugged.text, " Holes plugging, try radius "), 11);
  const std::size_t at = plugged.text.find(" Optimal radius is ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GE(std::atoi(plugged.text.c_str() + at + 19), 1);
  EXPECT_EQ(subdomain_at(plugged.mesh, 0.5, 0.5, 0.5), 2);
  hex_kit::check_mesh(plugged.mesh, true);

  // Without plugging, the outside pours in through the hole.
  Coloured leaking;
  colour(leaking, holed_cube(8, 4), [](hex_kernel *k) { k->subdomains_mode = 3, k->min_level = 5, k->max_level = 5; });
  EXPECT_NE(leaking.status == 0 ? subdomain_at(leaking.mesh, 0.5, 0.5, 0.5) : 1, 2);

  // A square plate across the whole box: both sides reach the octree's
  // boundary, no trial finds an inside, no wall is added.
  Coloured plane;
  Triangles square;
  square.xyz = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  square.tria = {{1, 2, 3}, {1, 3, 4}};
  std::vector<std::uint32_t> walls;
  plane.status = 0;
  hexa_test::load_kernel(plane.f.session);
  hex_kernel *k = plane.f.kernel();
  k->verbose = 0, k->min_level = 4, k->max_level = 5;
  ASSERT_EQ(hex_guard_run(k, [&] {
    plane.surface = hexa_test::kernel_mesh(k, square);
    hex_analyze_surface(k, plane.surface);
    hex_octree *octree = octree_init_box(k, plane.surface);
    octree_build(k, octree, plane.surface, nullptr);
    plane.mesh = hex_conform_octree(k, octree, plane.surface);
    hex_mesh *m = plane.mesh;
    auto *queue = static_cast<hex_hexahedron **>(hex_alloc(k, sizeof(void *) * (m->hexahedron_count + 1), 0));
    hex_queue q{queue, 0, 0};
    auto *sizes = static_cast<std::int32_t *>(hex_alloc(k, sizeof(std::int32_t) * (m->hexahedron_count + 2), 0));
    // Distances as the plugging computes them are not needed: with every
    // distance 0 nothing is eligible from radius 0 on, so the count is the
    // same, vertex_count + 1, for any radius.
    for (int r = 0; r <= 10; ++r) EXPECT_EQ(hex_plug_holes_trial(m, q, sizes, r), m->vertex_count + 1) << r;
    for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].layer_kind = 0;
    for (int i = 1; i <= m->hexahedron_count; ++i) walls.push_back(m->hexahedra[i].flags);
    plane.f.recorder.messages.clear();
    k->verbose = 2;
    hex_plug_holes(k, m, q);
    for (int i = 1; i <= m->hexahedron_count; ++i) EXPECT_EQ(m->hexahedra[i].flags, walls[i - 1]);
  }), 0);
  std::string text;
  for (const auto &m : plane.f.recorder.messages) text += m.description;
  char expected[96];
  std::snprintf(expected, sizeof expected, " Holes plugging, try radius  3 plug: %12lld boundary vertices missing\n",
                static_cast<long long>(plane.mesh->vertex_count) + 1);
  EXPECT_NE(text.find(expected), std::string::npos);
  EXPECT_NE(text.find(" Optimal radius is 0\n"), std::string::npos);
  hex_kit::check_mesh(plane.mesh);
}

}  // namespace

namespace {

// A row of hexahedra along x whose y and z faces lead back to themselves
// (the row stands for slabs of a larger mesh), numbered as given.
struct Row {
  hexa_test::Fixture f;
  hex_kernel *k = nullptr;
  hex_mesh *mesh = nullptr;
  std::vector<hex_hexahedron *> stack;
  explicit Row(const std::vector<int> &numbers) {
    k = f.kernel();
    k->verbose = 2;
    const int nx = static_cast<int>(numbers.size());
    EXPECT_EQ(hex_guard_run(k, [&] { mesh = hex_kit::grid(k, nx, 1, 1); }), 0);
    for (int i = 1; i <= nx; ++i) {
      hex_hexahedron &h = mesh->hexahedra[i];
      h.subdomain = numbers[i - 1];
      for (int s = 2; s < 6; ++s) h.neighbour[s] = &h, h.neighbour_face[s] = static_cast<std::uint8_t>(s ^ 1);
    }
    stack.resize(mesh->hexahedron_count + 1);
  }
  std::vector<int> row_numbers() const {
    std::vector<int> out;
    for (int i = 1; i <= mesh->hexahedron_count; ++i) {
      out.push_back(mesh->hexahedra[i].subdomain);
      EXPECT_EQ(mesh->hexahedra[i].state, 0) << i;  // no queued bit left
    }
    return out;
  }
};

TEST(HexFilters, ThinSubdomainsAsATable) {
  struct Case {
    std::vector<int> before;
    int pass;
    std::vector<int> after;
    long long changes;
  };
  const std::vector<Case> table = {
      {{2, 2, 3, 4, 4}, 1, {2, 2, 4, 4, 4}, 1},
      {{3, 3, 2, 4, 4}, 1, {3, 3, 4, 4, 4}, 1},
      {{2, 2, 4, 3, 3}, 2, {2, 2, 2, 3, 3}, 1},
      {{2, 2, 3, 3, 4, 4}, 1, {2, 2, 3, 3, 4, 4}, 0},  // two thick
      {{2, 2, 3, 3, 4, 4}, 2, {2, 2, 3, 3, 4, 4}, 0},
      {{3, 2, 2}, 2, {1, 2, 2}, 1},                    // the missing neighbour counts as 1
      {{3, 2, 2}, 1, {3, 2, 2}, 0},
      {{5, 5, 3, 4, 2, 2}, 1, {5, 5, 5, 5, 2, 2}, 2},  // the first change makes the second sandwich
  };
  for (const Case &c : table) {
    Row g(c.before);
    g.f.recorder.messages.clear();
    const long long changes = hex_filter_thin_subdomains(g.k, g.mesh, g.stack.data(), c.pass);
    EXPECT_EQ(g.row_numbers(), c.after) << c.before.size() << " pass " << c.pass;
    EXPECT_EQ(changes, c.changes);
    char line[96];
    std::snprintf(line, sizeof line, " Filter thin sub-domains pass %s  : %12lld refs changed\n", c.pass == 1 ? "max" : "min",
                  c.changes);
    ASSERT_FALSE(g.f.recorder.messages.empty());
    EXPECT_EQ(g.f.recorder.messages.back().description, line);
  }
}

// A number's smaller piece whose every corner lies in an octant the
// surface crosses takes the number most of its neighbours hold (a missing
// neighbour counts as 1, the lowest on a tie); a piece with a corner off
// the band, or a number's largest (or equal) piece, stays.
TEST(HexFilters, StrayPiecesAsATable) {
  struct Case {
    std::vector<int> before;
    std::vector<int> off_band;  // hexahedra (from 1) whose corners lie off the band
    std::vector<int> after;
    long long changes;
  };
  const std::vector<Case> table = {
      {{2, 2, 2, 3, 3, 2, 3, 3}, {}, {2, 2, 2, 3, 3, 3, 3, 3}, 1},
      {{2, 2, 2, 3, 3, 2, 3, 3}, {6}, {2, 2, 2, 3, 3, 2, 3, 3}, 0},
      {{2, 2, 2, 4, 2, 3}, {}, {2, 2, 2, 4, 3, 3}, 1},        // 4 and 3 tie: the lower wins
      {{2, 2, 2, 3, 3, 3, 2}, {}, {2, 2, 2, 3, 3, 3, 1}, 1},  // at the end: 3 and the missing side tie
      {{2, 3, 2}, {}, {2, 3, 2}, 0},                          // pieces of one size
      {{2, 2, 2, 3, 2, 2, 2, 3, 3, 3, 3}, {}, {2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3}, 1},  // 2's equal pieces stay
  };
  hex_triangle_node node{nullptr, nullptr};
  for (const Case &c : table) {
    Row g(c.before);
    for (int i = 1; i <= g.mesh->vertex_count; ++i) g.mesh->vertices[i].octant_triangles = &node;
    for (const int i : c.off_band)
      for (hex_vertex *v : g.mesh->hexahedra[i].v) v->octant_triangles = nullptr;
    const long long changes = hex_filter_stray_pieces(g.k, g.mesh, g.stack.data());
    EXPECT_EQ(g.row_numbers(), c.after) << c.before.size();
    EXPECT_EQ(changes, c.changes);
  }
}

// Two plates of triangles 0.02 apart with opposite normals, inside one
// hexahedron's corner octants: the gap's axis, mid-point and width.
TEST(HexFilters, ThinGapAxisBetweenOppositeSheets) {
  for (double turn : {0.0, 1.2}) {  // 0: opposite normals; 1.2 rad: 111 degrees apart
    Walled w;
    w.k = w.f.kernel();
    ASSERT_EQ(hex_guard_run(w.k, [&] { w.mesh = hex_kit::grid(w.k, 1, 1, 1); }), 0);
    hex_mesh *s = nullptr;
    Triangles two;
    const double c = std::cos(turn), sn = std::sin(turn);
    two.xyz = {{-1, -1, 0.49}, {3, -1, 0.49}, {-1, 3, 0.49}, {-1, -1, 0.51}, {-1, 4 * c - 1, 0.51 + 4 * sn}, {3, -1, 0.51}};
    two.tria = {{1, 2, 3}, {4, 5, 6}};
    ASSERT_EQ(hex_guard_run(w.k, [&] {
      s = hexa_test::kernel_mesh(w.k, two);
      for (int i = 1; i <= 2; ++i) hex_triangle_unit_normal(s->triangles[i]), hex_triangle_edge_frames(s->triangles[i]);
    }), 0);
    hex_triangle_node nodes[2] = {{&s->triangles[1], nullptr}, {&s->triangles[2], nullptr}};
    nodes[0].next = &nodes[1];
    for (int i = 1; i <= 8; ++i) w.mesh->vertices[i].octant_triangles = &nodes[0];
    double gap[6] = {}, width = 0;
    hex_scratch<double> clusters(w.k);
    const int found = hex_thin_gap_axis(&w.mesh->hexahedra[1], gap, &width, 1e-9, clusters);
    if (turn == 0.0) {
      ASSERT_EQ(found, 1);
      EXPECT_NEAR(width, 0.02, 1e-12);
      EXPECT_NEAR(gap[2], 0.5, 1e-12);
      EXPECT_NEAR(std::fabs(gap[5]), 1.0, 1e-12);
    } else {
      EXPECT_EQ(found, 0);
    }
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(s->triangles[i].patch, 0);  // scratch cleared
  }
}

}  // namespace

namespace {

// Independent pinch check: groups of the hexahedra around each vertex,
// joined through faces holding the vertex; no number other than 1 may
// come in two groups.
void expect_no_pinch(const hex_mesh *m) {
  std::map<const hex_vertex *, std::vector<const hex_hexahedron *>> around;
  for (int i = 1; i <= m->hexahedron_count; ++i)
    for (const hex_vertex *v : m->hexahedra[i].v) around[v].push_back(&m->hexahedra[i]);
  for (const auto &[v, hs] : around) {
    std::vector<int> group(hs.size(), -1);
    int groups = 0;
    std::map<int, int> per_number;
    for (std::size_t s = 0; s < hs.size(); ++s) {
      if (group[s] >= 0) continue;
      group[s] = groups;
      std::vector<std::size_t> todo{s};
      while (!todo.empty()) {
        const std::size_t a = todo.back();
        todo.pop_back();
        for (std::size_t b = 0; b < hs.size(); ++b) {
          if (group[b] >= 0 || hs[b]->subdomain != hs[a]->subdomain) continue;
          int shared = 0;
          for (const hex_vertex *p : hs[a]->v)
            for (const hex_vertex *q : hs[b]->v) shared += p == q;
          if (shared == 4) group[b] = groups, todo.push_back(b);
        }
      }
      ++per_number[hs[s]->subdomain];
      ++groups;
    }
    for (const auto &[number, n] : per_number) {
      if (number != 1) {
        ASSERT_LE(n, 1) << "vertex " << v->index << " number " << number;
      }
    }
  }
}

// A 4 x 4 x nz grid: the quadrants x, y < 2 and x, y >= 2 (blocks A and B)
// take `ab`, the other two quadrants `c` and `d`.
hex_mesh *quadrants(hex_kernel *k, int nz, int ab, int c, int d) {
  hex_mesh *m = hex_kit::grid(k, 4, 4, nz);
  for (int i = 1; i <= m->hexahedron_count; ++i) {
    const int x = (i - 1) % 4, y = (i - 1) / 4 % 4;
    m->hexahedra[i].subdomain = (x < 2) == (y < 2) ? ab : x < 2 ? c : d;
  }
  return m;
}

// One of the two pinch filters on a mesh made by `make`; the last message.
struct Pinch {
  hexa_test::Fixture f;
  hex_kernel *k = nullptr;
  hex_mesh *m = nullptr;
  std::string last;
  Pinch(const std::function<hex_mesh *(hex_kernel *)> &make, bool edges_too) {
    k = f.kernel();
    k->verbose = 2;
    std::vector<hex_hexahedron *> hexahedra;
    std::vector<hex_vertex *> vertices;
    EXPECT_EQ(hex_guard_run(k, [&] {
      m = make(k);
      hexahedra.resize(m->hexahedron_count + 1);
      vertices.resize(m->vertex_count + 1);
      if (edges_too) hex_filter_pinched_edges_vertices(k, m, hexahedra.data());
      else hex_filter_pinched_vertices(k, m, vertices.data());
    }), 0);
    if (!f.recorder.messages.empty()) last = f.recorder.messages.back().description;
  }
};

TEST(HexPinch, BlocksTouchingAlongAnEdge) {
  // Mode 4: the pinch is filled from the smallest number, 1: an end
  // vertex's ball (x = y = 2, z = 0 or 2) is all 1.
  Pinch four([](hex_kernel *k) { return quadrants(k, 2, 2, 1, 1); }, true);
  expect_no_pinch(four.m);
  int cleared_ends = 0;
  for (double z : {0.25, 1.75}) {
    bool all_one = true;
    for (double x : {1.5, 2.5})
      for (double y : {1.5, 2.5}) all_one = all_one && subdomain_at(four.m, x, y, z) == 1;
    cleared_ends += all_one;
  }
  EXPECT_GE(cleared_ends, 1);
  EXPECT_EQ(four.last.rfind(" Filter pinched edges and vertices : ", 0), 0u);
  hex_kit::check_mesh(four.m);

  // Modes 1 to 3: a group of the ball takes the other number.
  Pinch three([](hex_kernel *k) { return quadrants(k, 2, 2, 1, 1); }, false);
  expect_no_pinch(three.m);
  hex_kit::check_mesh(three.m);

  // Two outside groups reaching the octree boundary at the vertex: no
  // conflict, nothing changes.
  Pinch open([](hex_kernel *k) { return quadrants(k, 1, 1, 2, 3); }, false);
  char line[96];
  std::snprintf(line, sizeof line, " Filter pinched edges and vertices : %12lld refs changed\n", 0LL);
  EXPECT_EQ(open.last, line);
  hex_kit::check_mesh(open.m);
}

// A vertex with 60 hexahedra round it (30 wedges in two layers), two
// groups of 2 meeting only there: both filters take the pinch away.
TEST(HexPinch, ABallOfSixtyHexahedra) {
  for (bool edges_too : {false, true}) {
    Pinch p(
        [](hex_kernel *k) {
          hex_mesh *m = hex_kit::fan(k, 30, 2);
          for (int i = 1; i <= 60; ++i) {
            const int wedge = (i - 1) % 30, layer = (i - 1) / 30;
            m->hexahedra[i].subdomain = (layer == 0 ? wedge < 10 : wedge >= 15 && wedge < 25) ? 2 : 1;
          }
          hex_scratch<hex_hexahedron *> ball(k);
          EXPECT_EQ(hex_vertex_ball(&m->vertices[2], ball), 60);
          return m;
        },
        edges_too);
    expect_no_pinch(p.m);
    hex_kit::check_mesh(p.m);
  }
}

}  // namespace

namespace {

TEST(HexReallocate, CapacitiesCopiesAndLinks) {
  hexa_test::Fixture f;
  hex_kernel *k = f.kernel();
  k->verbose = 2;
  k->layer_element_estimate = 5;
  hex_mesh *m = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] { m = hex_kit::grid(k, 4, 1, 1); }), 0);
  // Subdomains along x: 1 | 2 | 3 | 0; a ridge bit on hexahedron 2; a
  // coarse mark and a link on hexahedron 3.
  const int numbers[4] = {1, 2, 3, 0};
  for (int i = 1; i <= 4; ++i) m->hexahedra[i].subdomain = numbers[i - 1];
  m->hexahedra[2].flags |= hex_ridge_bit(3) | hex_wall_bit(1);
  m->hexahedra[3].state = 0x200 | 0x08;
  hex_boundary_face link{};
  m->hexahedra[3].boundary_faces = &link;
  hex_vertex *shared12 = m->hexahedra[1].v[1];  // on x = 1: dropped and kept hexahedra
  const double shared_x = shared12->x;
  // Independent room estimate: kept hexahedra 2, 3 and 4 (0 is counted);
  // outer faces: 5 + 4 + 5 (4 open sides each, plus the +x end of 4) minus
  // nothing; interfaces 2|1, 2|3, 3|2, 3|0, 4|3 are 2 each; ridge 4.
  const long long outer = 4 + 4 + 5, interfaces = 5, ridges = 1;
  const long long extra = static_cast<long long>((4 * ridges + outer + 2 * interfaces) * 1.2);
  f.recorder.messages.clear();
  ASSERT_EQ(hex_guard_run(k, [&] { hex_reallocate_mesh(k, m); }), 0);
  EXPECT_EQ(m->hexahedron_count, 2);
  EXPECT_EQ(m->vertex_count, 12);  // the corners of hexahedra 2 and 3
  EXPECT_EQ(m->hexahedron_capacity, 3 + extra + 10);
  EXPECT_EQ(m->vertex_capacity, 16 + extra + 10);
  EXPECT_EQ(m->hexahedra[1].subdomain, 2);
  EXPECT_EQ(m->hexahedra[2].subdomain, 3);
  EXPECT_EQ(m->hexahedra[1].flags, hex_ridge_bit(3));  // the face bit dropped
  EXPECT_EQ(m->hexahedra[2].state, 0x200);
  EXPECT_EQ(m->hexahedra[2].boundary_faces, &link);
  EXPECT_EQ(m->hexahedra[1].neighbour[0], nullptr);  // towards the dropped one
  EXPECT_EQ(m->hexahedra[1].neighbour[1], &m->hexahedra[2]);
  EXPECT_EQ(m->hexahedra[2].neighbour[0], &m->hexahedra[1]);
  EXPECT_EQ(m->hexahedra[2].neighbour[1], nullptr);  // towards the uncopied subdomain 0
  int on_plane = 0;
  for (int i = 1; i <= m->vertex_count; ++i) on_plane += m->vertices[i].x == shared_x;
  EXPECT_EQ(on_plane, 4);  // copied once
  for (int i = 1; i <= m->vertex_count; ++i) {
    const hex_vertex &v = m->vertices[i];
    ASSERT_NE(v.ball, nullptr);
    ASSERT_TRUE(v.ball == &m->hexahedra[1] || v.ball == &m->hexahedra[2]);
  }
  char hexes[96], vertices[96];
  std::snprintf(hexes, sizeof hexes, " Hexes reallocation                : %12lld -> %12lld\n", 4LL,
                static_cast<long long>(m->hexahedron_capacity));
  std::snprintf(vertices, sizeof vertices, " Vertices reallocation             : %12lld -> %12lld\n", 20LL,
                static_cast<long long>(m->vertex_capacity));
  ASSERT_EQ(f.recorder.messages.size(), 2u);
  EXPECT_EQ(f.recorder.messages[0].description, hexes);
  EXPECT_EQ(f.recorder.messages[1].description, vertices);
  m->hexahedra[2].state = 0;
  hex_kit::check_mesh(m);
}

TEST(HexExtract, QuadranglesRidgesAndReferences) {
  hexa_test::Fixture f;
  hex_kernel *k = f.kernel();
  k->verbose = 1;
  hex_mesh *surface = nullptr, *m = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] {
    surface = hexa_test::kernel_mesh(k, hexa_test::cube());  // refs 1..6 by pairs of triangles
    m = hex_kit::grid(k, 2, 1, 1);
  }), 0);
  // A 2 | 4 interface: 11 quadrangles, the interface in the second
  // hexahedron's face order (its face 0).
  m->hexahedra[1].subdomain = 2, m->hexahedra[2].subdomain = 4;
  // Links of the first hexahedron: triangle 3 (ref 2) first, then
  // triangle 7 (ref 4) for face 2.
  hex_boundary_face second{nullptr, {}, {}, 7, 2}, first{&second, {}, {}, 3, 0};
  m->hexahedra[1].boundary_faces = &first;
  m->vertices[1].kind = 4;
  f.recorder.messages.clear();
  ASSERT_EQ(hex_guard_run(k, [&] { hex_extract_surface_quads(k, m, surface); }), 0);
  EXPECT_EQ(m->quadrangle_count, 11);
  EXPECT_EQ(m->corner_count, 1);
  int interfaces = 0;
  for (int q = 1; q <= m->quadrangle_count; ++q) {
    const hex_quadrangle &quad = m->quadrangles[q];
    bool on_plane = true;
    for (const hex_vertex *v : quad.v) on_plane = on_plane && v->x == 1;
    if (on_plane) {
      ++interfaces;
      for (int j = 0; j < 4; ++j) EXPECT_EQ(quad.v[j], m->hexahedra[2].v[kHexFaceCorners[0][j]]);
      EXPECT_EQ(quad.tag, 0);  // the later hexahedron has no link
    }
  }
  EXPECT_EQ(interfaces, 1);
  // References of the first hexahedron's five faces: face 2 ref 4, the
  // others ref 2; the second's 0.
  std::multiset<int> tags;
  for (int q = 1; q <= m->quadrangle_count; ++q) tags.insert(m->quadrangles[q].tag);
  EXPECT_EQ(tags.count(4), 1u);
  EXPECT_EQ(tags.count(2), 4u);
  EXPECT_EQ(tags.count(0), 6u);
  ASSERT_FALSE(f.recorder.messages.empty());
  EXPECT_EQ(f.recorder.messages.back().description, " 11 Surface quadrangles and 0 ridges found.\n");

  // Cartesian: a 1 | 3 interface is no quadrangle, open faces are.
  m->hexahedra[1].subdomain = 1, m->hexahedra[2].subdomain = 3;
  ASSERT_EQ(hex_guard_run(k, [&] { hex_extract_surface_quads_cartesian(k, m, surface); }), 0);
  EXPECT_EQ(m->quadrangle_count, 10);
  m->hexahedra[1].boundary_faces = nullptr;
  hex_kit::check_mesh(m);
}

TEST(HexExtract, RidgesAreWrittenByTheLastHexahedronOfTheirShell) {
  hexa_test::Fixture f;
  hex_kernel *k = f.kernel();
  hex_mesh *surface = nullptr, *m = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] {
    surface = hexa_test::kernel_mesh(k, hexa_test::cube());
    m = hex_kit::grid(k, 2, 2, 1);
  }), 0);
  for (int i = 1; i <= 4; ++i) m->hexahedra[i].subdomain = 2;
  // The centre line x = y = 1 is edge 6 (corners 1 -> 5) of hexahedron 1.
  auto centre_edge = [&](int h) {
    for (int e = 0; e < 12; ++e) {
      const hex_vertex *a = m->hexahedra[h].v[kHexEdgeCorners[e][0]], *b = m->hexahedra[h].v[kHexEdgeCorners[e][1]];
      if (a->x == 1 && a->y == 1 && b->x == 1 && b->y == 1) return e;
    }
    return -1;
  };
  struct Case {
    std::vector<int> carriers;
    int ridges;
  };
  for (const Case &c : {Case{{4}, 1}, Case{{1}, 0}, Case{{1, 2, 3, 4}, 1}}) {
    for (int i = 1; i <= 4; ++i) m->hexahedra[i].flags = 0;
    for (int h : c.carriers) m->hexahedra[h].flags |= hex_ridge_bit(centre_edge(h));
    ASSERT_EQ(hex_guard_run(k, [&] { hex_extract_surface_quads(k, m, surface); }), 0);
    EXPECT_EQ(m->edge_count, c.ridges) << c.carriers.size();
  }
  // Set then cleared all around: every member as before.
  for (int i = 1; i <= 4; ++i) m->hexahedra[i].flags = 0;
  hex_scratch<hex_hexahedron *> shell(k);
  ASSERT_EQ(hex_guard_run(k, [&] { hex_set_edge_ridge_flag(&m->hexahedra[1], centre_edge(1), 1, shell); }), 0);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(m->hexahedra[i].flags, hex_ridge_bit(centre_edge(i))) << i;
  ASSERT_EQ(hex_guard_run(k, [&] { hex_set_edge_ridge_flag(&m->hexahedra[3], centre_edge(3), 0, shell); }), 0);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(m->hexahedra[i].flags, 0u) << i;

  // No hexahedra: one record of each kind, counts 0.
  hex_mesh *empty = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] {
    empty = hex_mesh_alloc(k, 0, 0, 0, 0, 0, 0);
    hex_extract_surface_quads(k, empty, surface);
  }), 0);
  EXPECT_EQ(empty->quadrangle_count, 0);
  EXPECT_EQ(empty->edge_count, 0);
  EXPECT_NE(empty->quadrangles, nullptr);
  EXPECT_NE(empty->edges, nullptr);
  hex_kit::check_mesh(m);
}

}  // namespace

namespace {

// Two small sheets 0.96 apart with opposite normals across the centre
// hexahedron of a 3^3 grid (its corners the centres of finest octants):
// the gap's segment, 1.2 min_size long, crosses the centre column's faces;
// the column takes the number its neighbours touch least (3, three faces,
// against 2, nine). Narrower than min_size, or sheets 111 degrees apart,
// nothing changes.
TEST(HexFilters, SharpAngleGroupsTakeTheLeastTouchedNumber) {
  struct Case {
    double min_size, turn;
    int centre;
  };
  for (const Case &c : {Case{0.9, 0.0, 3}, Case{1.0, 0.0, 2}, Case{0.9, 1.2, 2}}) {
    Walled w;
    w.k = w.f.kernel();
    w.k->min_size = c.min_size;
    hex_mesh *s = nullptr;
    Triangles two;
    const double cs = std::cos(c.turn), sn = std::sin(c.turn);
    two.xyz = {{1.2, 1.2, 1.02}, {1.9, 1.2, 1.02}, {1.2, 1.9, 1.02},
               {1.2, 1.2, 1.98}, {1.2, 1.2 + 0.7 * cs, 1.98 + 0.7 * sn}, {1.9, 1.2, 1.98}};
    two.tria = {{1, 2, 3}, {4, 5, 6}};
    ASSERT_EQ(hex_guard_run(w.k, [&] {
      w.mesh = hex_kit::grid(w.k, 3, 3, 3);
      s = hexa_test::kernel_mesh(w.k, two);
      for (int i = 1; i <= 2; ++i) hex_triangle_unit_normal(s->triangles[i]), hex_triangle_edge_frames(s->triangles[i]);
    }), 0);
    w.mesh->tolerance = 1e-9;
    hex_triangle_node nodes[2] = {{&s->triangles[1], nullptr}, {&s->triangles[2], nullptr}};
    nodes[0].next = &nodes[1];
    hex_hexahedron &centre = w.mesh->hexahedra[14];
    for (hex_vertex *v : centre.v) v->octant_triangles = &nodes[0], v->mark = 0x01;
    for (int i = 1; i <= 27; ++i) w.mesh->hexahedra[i].subdomain = (i - 1) % 3 == 2 ? 3 : 2;
    ASSERT_EQ(hex_guard_run(w.k, [&] { hex_recover_sharp_angles(w.k, w.mesh); }), 0);
    EXPECT_EQ(centre.subdomain, c.centre) << c.min_size << " " << c.turn;
    int changed = 0;
    for (int i = 1; i <= 27; ++i) changed += w.mesh->hexahedra[i].subdomain != ((i - 1) % 3 == 2 ? 3 : 2);
    EXPECT_EQ(changed, c.centre == 3 ? 3 : 0);
    for (hex_vertex *v : centre.v) v->octant_triangles = nullptr, v->mark = 0;
    hex_kit::check_mesh(w.mesh);
  }
}

// A flagged row of 100 hexahedra whose 400 side neighbours all carry
// numbers of their own: one vote each, the first seen wins, no table
// overflows.
TEST(HexFilters, FourHundredVoteNumbers) {
  hexa_test::Fixture f;
  hex_kernel *k = f.kernel();
  hex_mesh *m = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] { m = hex_kit::grid(k, 100, 3, 3); }), 0);
  for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].subdomain = 1 + i;
  auto at = [&](int x, int y, int z) -> hex_hexahedron & { return m->hexahedra[1 + x + 100 * (y + 3 * z)]; };
  for (int x = 0; x < 100; ++x) at(x, 1, 1).state |= 0x01;  // flagged by an earlier gap search
  const int first_seen = at(0, 0, 1).subdomain;               // across face 2 of the row's first
  ASSERT_EQ(hex_guard_run(k, [&] { hex_recover_sharp_angles(k, m); }), 0);
  for (int x = 0; x < 100; ++x) ASSERT_EQ(at(x, 1, 1).subdomain, first_seen) << x;
  hex_kit::check_mesh(m);
}

TEST(HexFilters, InvalidHexahedraAreReleasedWithOpenBalls) {
  struct Case {
    int x, y, z;
    long long moved;
  };
  for (const Case &c : {Case{2, 2, 2, 1}, Case{0, 0, 0, 8}}) {
    hexa_test::Fixture f;
    hex_kernel *k = f.kernel();
    hex_mesh *m = nullptr;
    ASSERT_EQ(hex_guard_run(k, [&] { m = hex_kit::grid(k, 5, 5, 5); }), 0);
    for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].subdomain = 2, m->hexahedra[i].quality = 1;
    m->hexahedra[1 + c.x + 5 * (c.y + 5 * c.z)].quality = 0;
    long long moved = 0;
    ASSERT_EQ(hex_guard_run(k, [&] { moved = hex_release_invalid_hexahedra(k, m); }), 0);
    EXPECT_EQ(moved, c.moved);
    int ones = 0, marked = 0;
    for (int i = 1; i <= m->hexahedron_count; ++i) {
      ones += m->hexahedra[i].subdomain == 1;
      marked += (m->hexahedra[i].flags & 0x40u) != 0;
    }
    EXPECT_EQ(ones, c.moved);
    EXPECT_EQ(marked, c.moved);
  }
}

}  // namespace
