// Analysis of the input surface: adjacency, orientation, components,
// normals, patches, input ridge sides, the subdomain scheme and the cube
// mapping, on the shared generated surfaces and small hand-made ones.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "hexa/tests/hexa_test_support.h"
#include "testing/surface_io.h"

namespace {

using hexa_test::Triangles;

Triangles of(const qv_surfaces::Surface &s, std::vector<int> tags = {}) {
  return hexa_test::from_surface(s.xyz, s.triangles, std::move(tags));
}

// The scratch fields every surface operation leaves clear.
void expect_scratch_clear(const hex_mesh *mesh) {
  for (int i = 1; i <= mesh->triangle_count; ++i) {
    const hex_triangle &t = mesh->triangles[i];
    ASSERT_EQ(t.visited, 0) << i;
    ASSERT_EQ(t.smooth_sides, 0) << i;
    ASSERT_EQ(t.patch, 0) << i;
    ASSERT_EQ(t.index, i);
  }
  for (int i = 1; i <= mesh->vertex_count; ++i) {
    ASSERT_EQ(mesh->vertices[i].mark, 0) << i;
    ASSERT_EQ(mesh->vertices[i].index, i);
    ASSERT_EQ(mesh->vertices[i].ball, nullptr);
  }
}

// Linked triangles point at each other and, when `oriented`, run through
// their common edge in opposite directions; returns the number of linked
// sides running the same way.
int check_links(const hex_mesh *mesh) {
  int same_way = 0;
  for (int i = 1; i <= mesh->triangle_count; ++i) {
    const hex_triangle &t = mesh->triangles[i];
    for (int k = 0; k < 3; ++k) {
      const hex_triangle *n = t.neighbour[k];
      if (!n) continue;
      const int m = t.neighbour_side[k];
      EXPECT_EQ(n->neighbour[m], &t);
      EXPECT_EQ(n->neighbour_side[m], k);
      const std::set<const hex_vertex *> mine{t.v[(k + 1) % 3], t.v[(k + 2) % 3]};
      const std::set<const hex_vertex *> theirs{n->v[(m + 1) % 3], n->v[(m + 2) % 3]};
      EXPECT_EQ(mine, theirs);
      if (n->v[(m + 1) % 3] == t.v[(k + 1) % 3]) ++same_way;
    }
  }
  return same_way;
}

struct Analysed {
  hexa_test::Fixture f;
  hex_mesh *mesh = nullptr;
  int status = 0;
  std::string text;
};

// Runs `body` on the kernel copy of `surface` under a run guard; the
// messages sent meanwhile are collected in `text`.
template <class Body>
void run(Analysed &a, const Triangles &surface, Body body, const std::vector<std::array<int, 3>> &edges = {}) {
  hexa_test::load_kernel(a.f.session);
  a.f.recorder.messages.clear();
  a.status = hex_guard_run(a.f.kernel(), [&] {
    a.mesh = hexa_test::kernel_mesh(a.f.kernel(), surface, edges);
    body(a.f.kernel(), a.mesh);
  });
  for (const auto &m : a.f.recorder.messages) a.text += m.description;
}

void link_and_orient(hex_kernel *k, hex_mesh *m) {
  hex_surface_link_neighbours(k, m);
  hex_surface_orient_components(k, m);
}

// Fan of `n` triangles on the edge (1, 2), apexes 3.. round it.
Triangles fan(int n) {
  Triangles t;
  t.xyz = {{0, 0, 0}, {0, 0, 1}};
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::acos(-1.0) * i / n;
    t.xyz.push_back({std::cos(a), std::sin(a), 0.5});
    t.tria.push_back({1, 2, 3 + i});
  }
  return t;
}

TEST(HexSurfaceAdjacency, EdgesOfOneToFiveTrianglesInTheNonManifoldScheme) {
  for (int n = 1; n <= 5; ++n) {
    Analysed a;
    a.f.session->params.subdomains_mode = 4;
    run(a, fan(n), hex_surface_link_neighbours);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.mesh->is_manifold, n <= 2 ? 1 : 0) << n;
    check_links(a.mesh);
    for (int i = 1; i <= n; ++i) {
      const hex_triangle &t = a.mesh->triangles[i];
      // Side 2 joins corners 0 and 1: the shared edge.
      EXPECT_EQ(t.neighbour[2] != nullptr, n == 2) << n;
      EXPECT_EQ(t.side_multiplicity[2], n == 2 ? 0 : n) << n;
      EXPECT_EQ(t.side_multiplicity[0], 1);  // free border
      EXPECT_EQ(t.side_multiplicity[1], 1);
    }
    if (n == 2) { EXPECT_EQ(a.mesh->triangles[1].neighbour_side[2], 2); }
    // Joined only through a non-manifold edge: apart.
    run(a, fan(n), link_and_orient);
    EXPECT_EQ(a.mesh->component_count, n <= 2 ? 1 : n);
    expect_scratch_clear(a.mesh);
  }
  Analysed manifold_mode;
  run(manifold_mode, fan(3), hex_surface_link_neighbours);
  EXPECT_EQ(manifold_mode.mesh->triangles[1].side_multiplicity[2], 0);  // written in mode 4 only
}

TEST(HexSurfaceAdjacency, ComponentsAndOrientationOnGeneratedSurfaces) {
  struct Case {
    const char *name;
    int components, manifold;
    bool orientable;
  };
  for (const Case &c : {Case{"sphere-2", 1, 1, true}, Case{"torus-24x12", 1, 1, true}, Case{"nested-2", 2, 1, true},
                        Case{"plate-6", 1, 1, true}, Case{"open-2", 1, 1, true}, Case{"crossing-2", 2, 1, true}}) {
    qv_surfaces::Surface s;
    ASSERT_TRUE(qv_surfaces::generate_surface(c.name, s));
    Analysed a;
    run(a, of(s), link_and_orient);
    ASSERT_EQ(a.status, 0) << c.name;
    EXPECT_EQ(a.mesh->component_count, c.components) << c.name;
    EXPECT_EQ(a.mesh->is_manifold, c.manifold) << c.name;
    EXPECT_EQ(check_links(a.mesh), 0) << c.name;
    // Components numbered in the order of their lowest triangles.
    int highest = 0;
    for (int i = 1; i <= a.mesh->triangle_count; ++i) {
      EXPECT_LE(a.mesh->triangles[i].component, highest + 1);
      highest = std::max(highest, a.mesh->triangles[i].component);
    }
    expect_scratch_clear(a.mesh);
  }
}

TEST(HexSurfaceAdjacency, RandomOrientationsFollowTheFirstTriangleAndAMobiusStripIsWalked) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const qv_surfaces::Surface shuffled = qv_surfaces::shuffled_sphere(3, seed);
    const qv_surfaces::Surface reference = qv_surfaces::icosphere(3);
    Analysed a;
    run(a, of(shuffled), link_and_orient);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(check_links(a.mesh), 0);
    // Triangle 1 keeps its corners, and all the others run as it does.
    const bool first_reversed = shuffled.triangles[0] != reference.triangles[0];
    for (int i = 1; i <= a.mesh->triangle_count; ++i) {
      const hex_triangle &t = a.mesh->triangles[i];
      const auto &r = reference.triangles[i - 1];
      const int v0 = t.v[0]->index - 1, v1 = t.v[1]->index - 1, v2 = t.v[2]->index - 1;
      const bool same = (v0 == r[0] && v1 == r[1] && v2 == r[2]) || (v0 == r[1] && v1 == r[2] && v2 == r[0]) ||
                        (v0 == r[2] && v1 == r[0] && v2 == r[1]);
      ASSERT_EQ(same, !first_reversed) << i;
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(a.mesh->triangles[1].v[k]->index - 1, shuffled.triangles[0][k]);
    }
  }
  Analysed strip;
  run(strip, of(qv_surfaces::mobius(24)), link_and_orient);
  ASSERT_EQ(strip.status, 0);
  EXPECT_EQ(strip.mesh->component_count, 1);
  EXPECT_GE(check_links(strip.mesh), 1);  // one-sided: an edge stays inconsistent
  expect_scratch_clear(strip.mesh);
}

// A unit square of four triangles round a point, one of them a needle.
Triangles square_with_needle() {
  Triangles t;
  t.xyz = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 1e-7, 0}};
  t.tria = {{1, 2, 5}, {1, 5, 4}, {5, 2, 3}, {5, 3, 4}};
  return t;
}

// Two unit cubes touching along one edge: two components joined by a
// non-manifold edge.
Triangles cubes_on_an_edge() {
  Triangles t = hexa_test::cube();
  const Triangles second = hexa_test::cube();
  for (const auto &p : second.xyz) t.xyz.push_back({p[0] + 1, p[1] + 1, p[2]});
  // The second cube's corner (0, 0, z) is the first one's (1, 1, z).
  std::vector<int> number = {3, 9, 10, 11, 7, 13, 14, 15};
  for (const auto &tri : second.tria) t.tria.push_back({number[tri[0] - 1], number[tri[1] - 1], number[tri[2] - 1]});
  t.tags.insert(t.tags.end(), second.tags.begin(), second.tags.end());
  return t;
}

TEST(HexSurfaceAnalysis, MessagesAndSubdomainSchemeAtVerbose2) {
  struct Case {
    const char *name;
    Triangles surface;
    int mode, expected_mode;
    std::vector<const char *> present, absent;
  };
  qv_surfaces::Surface nested;
  ASSERT_TRUE(qv_surfaces::generate_surface("nested-1", nested));
  const char *multiple = "defines multiple subdomains";
  const char *single = "defines only one subdomain";
  const char *non_manifold = "this surface mesh is non-manifold";
  const char *manifold = "Information: this surface mesh is manifold.";
  const std::vector<Case> cases = {
      {"cube", hexa_test::cube(), 3, 1, {" Processed mesh file is: mesh_t\n", "        8 vertices loaded\n", "       12 triangles loaded\n", "        6 surface patches detected\n", single}, {"edges loaded", "bad normals", multiple, non_manifold, manifold}},
      {"cube mode 4", hexa_test::cube(), 4, 1, {single, manifold}, {multiple, non_manifold}},
      {"needle", square_with_needle(), 1, 1, {"        1 bad normals\n"}, {single, multiple}},
      {"nested mode 1", of(nested), 1, 1, {multiple, "        2 surface components detected\n"}, {single, non_manifold}},
      {"two cubes on an edge mode 3", cubes_on_an_edge(), 3, 3, {non_manifold}, {multiple, single, manifold}},
  };
  for (const Case &c : cases) {
    Analysed a;
    a.f.session->params.verbose = 2;
    a.f.session->params.subdomains_mode = c.mode;
    run(a, c.surface, hex_analyze_surface);
    ASSERT_EQ(a.status, 0) << c.name;
    EXPECT_EQ(a.f.kernel()->subdomains_mode, c.expected_mode) << c.name;
    for (const char *line : c.present) { EXPECT_NE(a.text.find(line), std::string::npos) << c.name << ": " << line; }
    for (const char *line : c.absent) { EXPECT_EQ(a.text.find(line), std::string::npos) << c.name << ": " << line; }
    expect_scratch_clear(a.mesh);
  }
  // Each line of a group is a message of its own, in order.
  Analysed a;
  a.f.session->params.verbose = 2;
  a.f.session->params.subdomains_mode = 4;
  run(a, hexa_test::cube(), hex_analyze_surface);
  std::vector<std::string> lines;
  for (const auto &m : a.f.recorder.messages) lines.push_back(m.description);
  const std::vector<std::string> expected = {
      "\n Information: this surface mesh defines only one subdomain.", "\n",
      " Falling back to manifold scheme to avoid useless calculation.\n", "\n",
      "\n Information: this surface mesh is manifold.", "\n",
      " Falling back to manifold scheme to avoid useless calculation.\n", "\n"};
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - expected.size(), lines.end()), expected);
  // Verbose 0: silent, the scheme still adjusted.
  Analysed quiet;
  quiet.f.session->params.verbose = 0;
  quiet.f.session->params.subdomains_mode = 4;
  run(quiet, hexa_test::cube(), hex_analyze_surface);
  EXPECT_TRUE(quiet.text.empty());
  EXPECT_EQ(quiet.f.kernel()->subdomains_mode, 1);
}

TEST(HexSurfaceAnalysis, NormalsSmoothSidesAndBadNormals) {
  // The cube: no smooth side across its edges, normals unchanged, two passes.
  Analysed cube;
  int passes = 0;
  run(cube, hexa_test::cube(), [&](hex_kernel *k, hex_mesh *m) {
    link_and_orient(k, m);
    hex_surface_frames(k, m);
    std::vector<std::array<double, 3>> before;
    for (int i = 1; i <= m->triangle_count; ++i) {
      const hex_triangle &t = m->triangles[i];
      for (int side = 0; side < 3; ++side)  // smooth only with the other half of its face
        EXPECT_EQ((t.smooth_sides >> side) & 1,
                  hex_vec_dot(t.normal, t.neighbour[side]->normal) > 0.5 ? 1 : 0);
      before.push_back({m->triangles[i].normal[0], m->triangles[i].normal[1], m->triangles[i].normal[2]});
    }
    passes = hex_smooth_normals(k, m);
    for (int i = 1; i <= m->triangle_count; ++i)
      for (int d = 0; d < 3; ++d) { EXPECT_NEAR(m->triangles[i].normal[d], before[i - 1][d], 1e-15); }
  });
  ASSERT_EQ(cube.status, 0);
  EXPECT_EQ(passes, 2);

  // Two triangles folded by 100 degrees: smooth only with ridges off.
  Triangles fold;
  const double a = 100 * std::acos(-1.0) / 180;
  fold.xyz = {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, std::cos(a), std::sin(a)}};
  fold.tria = {{1, 2, 3}, {2, 1, 4}};
  for (int ridges : {1, 0}) {
    Analysed f;
    quorvane_hexa_set_param(f.f.session, "compute_ridges", ridges ? "yes" : "no");
    int bits = -1;
    run(f, fold, [&](hex_kernel *k, hex_mesh *m) {
      link_and_orient(k, m);
      hex_surface_frames(k, m);
      bits = m->triangles[1].smooth_sides;
      m->triangles[1].smooth_sides = m->triangles[2].smooth_sides = 0;
    });
    EXPECT_EQ(bits, ridges ? 0 : 4) << ridges;
  }

  // The needle keeps the smoothed normal; the others get theirs back, and
  // the area is the square's.
  Analysed needle;
  run(needle, square_with_needle(), hex_analyze_surface);
  ASSERT_EQ(needle.status, 0);
  EXPECT_DOUBLE_EQ(needle.mesh->surface_area, 1.0);
  for (int i = 1; i <= 4; ++i) { EXPECT_NEAR(std::fabs(needle.mesh->triangles[i].normal[2]), 1.0, 1e-12); }
}

int record_count(const hex_patch *p) {
  int n = 0;
  for (const hex_patch_cell *c = p->adjacency; c; c = c->next) ++n;
  return n;
}

TEST(HexSurfacePatches, CubePlatePlaneAndInputEdges) {
  // Cube: six patches of two, each listing itself and its four neighbours.
  // Edge 7 of tag 12 runs along corners 3 and 7 (1-based).
  Analysed cube;
  run(cube, hexa_test::cube(), hex_analyze_surface, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 1, 1}, {5, 6, 1}, {6, 7, 1}, {3, 7, 12}});
  ASSERT_EQ(cube.status, 0);
  EXPECT_EQ(cube.mesh->surface_patch_count, 6);
  std::set<const hex_patch *> records;
  for (int i = 1; i <= 12; ++i) {
    const hex_patch *p = cube.mesh->triangles[i].patch_record;
    ASSERT_NE(p, nullptr);
    records.insert(p);
    EXPECT_EQ(p->adjacency_count, 6);
    EXPECT_EQ(record_count(p), 5);
  }
  EXPECT_EQ(records.size(), 6u);
  int on_edge_7 = 0;
  for (int i = 1; i <= 12; ++i)
    for (int k = 0; k < 3; ++k) {
      const hex_side &s = cube.mesh->triangles[i].side[k];
      const std::set<int> ends{s.a->index, s.b->index};
      if (ends == std::set<int>{3, 7}) {
        ++on_edge_7;
        EXPECT_EQ(s.ridge, -7);
        EXPECT_EQ(s.tag, 12);
      } else if (ends == std::set<int>{1, 3} || ends == std::set<int>{1, 6}) {
        EXPECT_EQ(s.ridge, 0);  // diagonals lie on no input edge
        EXPECT_EQ(s.tag, 0);
      }
    }
  EXPECT_EQ(on_edge_7, 2);
  expect_scratch_clear(cube.mesh);

  // A thin box: its small sides are 90 degrees from everything larger and
  // stay patches of their own.
  qv_surfaces::Surface plate;
  ASSERT_TRUE(qv_surfaces::generate_surface("plate-4", plate));
  Analysed p;
  run(p, of(plate), hex_analyze_surface);
  EXPECT_EQ(p.mesh->surface_patch_count, 6);

  // One plane of two references: split along the border.
  std::vector<int> refs;
  const qv_surfaces::Surface plane = qv_surfaces::two_reference_plane(8, refs);
  Analysed two;
  run(two, of(plane, refs), hex_analyze_surface);
  EXPECT_GE(two.mesh->surface_patch_count, 2);
  for (int i = 1; i <= two.mesh->triangle_count; ++i)
    for (int j = 1; j <= two.mesh->triangle_count; ++j)
      if (two.mesh->triangles[i].patch_record == two.mesh->triangles[j].patch_record) {
        ASSERT_EQ(two.mesh->triangles[i].ref, two.mesh->triangles[j].ref);
      }
  expect_scratch_clear(two.mesh);
}

// An open tube of n thin facets round the z axis.
Triangles tube(int n) {
  Triangles t;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::acos(-1.0) * i / n;
    t.xyz.push_back({std::cos(a), std::sin(a), 0});
    t.xyz.push_back({std::cos(a), std::sin(a), 4});
  }
  for (int i = 0; i < n; ++i) {
    const int b0 = 2 * i + 1, t0 = 2 * i + 2, b1 = 2 * ((i + 1) % n) + 1, t1 = 2 * ((i + 1) % n) + 2;
    t.tria.push_back({b0, b1, t1});
    t.tria.push_back({b0, t1, t0});
  }
  return t;
}

TEST(HexSurfacePatches, CylinderStopsWhereTheMeanNormalTurns) {
  Analysed a;
  run(a, tube(72), hex_analyze_surface);
  ASSERT_EQ(a.status, 0);
  // A patch spans less than about 2 x 45.6 degrees of the turn.
  EXPECT_GE(a.mesh->surface_patch_count, 4);
  EXPECT_LE(a.mesh->surface_patch_count, 8);
  for (int i = 1; i <= a.mesh->triangle_count; ++i)
    for (int j = i + 1; j <= a.mesh->triangle_count; ++j)
      if (a.mesh->triangles[i].patch_record == a.mesh->triangles[j].patch_record) {
        ASSERT_GT(hex_vec_dot(a.mesh->triangles[i].normal, a.mesh->triangles[j].normal), -0.1) << i << " " << j;
      }
  expect_scratch_clear(a.mesh);
}

// A flat strip of 150 triangles (one patch) whose 150 border sides each
// carry a larger wing tilted by 50 degrees, up and down in turn: the strip
// has 150 candidate patches to merge into.
Triangles strip_with_wings() {
  Triangles t;
  const int quads = 75, rows = 76;
  for (int i = 0; i <= quads; ++i) t.xyz.push_back({double(i), 0, 0}), t.xyz.push_back({double(i), 1, 0});
  auto bottom = [](int i) { return 2 * i + 1; };
  auto top = [](int i) { return 2 * i + 2; };
  for (int i = 0; i < quads; ++i) {
    t.tria.push_back({bottom(i), bottom(i + 1), top(i + 1)});
    t.tria.push_back({bottom(i), top(i + 1), top(i)});
  }
  const double c = std::cos(50 * std::acos(-1.0) / 180), s = std::sin(50 * std::acos(-1.0) / 180);
  int wing = 0;
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < quads; ++i, ++wing) {
      const double y0 = side == 0 ? 0 : 1, dy = side == 0 ? -c : c, dz = (wing % 2 == 0 ? 1 : -1) * s;
      int left = side == 0 ? bottom(i) : top(i), right = side == 0 ? bottom(i + 1) : top(i + 1);
      for (int j = 1; j <= rows; ++j) {
        t.xyz.push_back({double(i), y0 + j * dy, j * dz});
        t.xyz.push_back({double(i + 1), y0 + j * dy, j * dz});
        const int l = static_cast<int>(t.xyz.size()) - 1, r = l + 1;
        t.tria.push_back({left, right, r});
        t.tria.push_back({left, r, l});
        left = l, right = r;
      }
    }
  return t;
}

TEST(HexSurfacePatches, ASmallPatchWithOneHundredFiftyCandidatesIsMerged) {
  Analysed a;
  // Below the wings' 50 degrees, so that no normal is smoothed across.
  quorvane_hexa_set_param(a.f.session, "ridge_angle", "45");
  run(a, strip_with_wings(), hex_analyze_surface);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.mesh->triangle_count, 150 + 150 * 152);
  EXPECT_EQ(a.mesh->surface_patch_count, 150);  // the strip joined one wing
  const hex_patch *strip = a.mesh->triangles[1].patch_record;
  int together = 0;
  for (int i = 151; i <= a.mesh->triangle_count; ++i) together += a.mesh->triangles[i].patch_record == strip;
  EXPECT_EQ(together, 152);
  expect_scratch_clear(a.mesh);
}

TEST(HexSurfaceCubeMapping, BoxesAndFlatSurfacesMapAndComeBack) {
  hexa_test::Fixture f;
  hex_kernel *k = f.kernel();
  struct Case {
    Triangles surface;
    double expected_extent[3];
  };
  Triangles box = hexa_test::cube();
  for (auto &p : box.xyz) p = {2 * p[0], 4 * p[1] - 1, 8 * p[2] - 3};  // 2 x 4 x 8 centred at (1, 1, 1)
  Triangles flat = square_with_needle();
  for (const Case &c : {Case{box, {2, 4, 8}}, Case{flat, {1, 1, 1}}}) {
    ASSERT_EQ(hex_guard_run(k, [&] {
      hex_mesh *mesh = hexa_test::kernel_mesh(k, c.surface);
      hex_cube_map_forward(mesh);
      for (int a = 0; a < 3; ++a) { EXPECT_EQ(mesh->cube_extent[a], c.expected_extent[a]); }
      for (int i = 1; i <= mesh->vertex_count; ++i) {
        const double *p = hex_xyz(&mesh->vertices[i]);
        for (int a = 0; a < 3; ++a) {
          ASSERT_TRUE(std::isfinite(p[a]));
          ASSERT_LE(std::fabs(p[a]), 0.5);
          if (c.expected_extent[0] == 2) { ASSERT_EQ(std::fabs(p[a]), 0.5); }
        }
      }
      hex_cube_map_back(mesh, mesh);
      for (int i = 1; i <= mesh->vertex_count; ++i)
        for (int a = 0; a < 3; ++a) {
          ASSERT_NEAR(hex_xyz(&mesh->vertices[i])[a], c.surface.xyz[i - 1][a], 1e-15);
          if (c.expected_extent[0] == 2 || a == 2) { ASSERT_EQ(hex_xyz(&mesh->vertices[i])[a], c.surface.xyz[i - 1][a]); }
        }
      hex_mesh_free(k, mesh);
    }), 0);
  }
}

}  // namespace

namespace {

// A flat grid of 8 x 4 squares whose normals are set by hand: the left
// half turned by 64 degrees, the right half flat, and one triangle of the
// right half (the upper one of square (4, 1)) turned by 22 degrees. The
// left patch grows first and takes that triangle (42 degrees from it);
// its two flat neighbours (22 degrees away, dots above 0.9) take it back in
// the first clean-up. The halves, 64 degrees apart, never merge.
TEST(HexSurfacePatches, ASlightlyDeviatingTriangleIsAbsorbedInTheFirstCleanUp) {
  Triangles t;
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 8; ++i) t.xyz.push_back({double(i), double(j), 0});
  auto vertex = [](int i, int j) { return 1 + i + 9 * j; };
  int deviating = 0;
  std::vector<int> left;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 8; ++i) {
      t.tria.push_back({vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1)});
      t.tria.push_back({vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1)});
      const int upper = static_cast<int>(t.tria.size());
      left.push_back(i < 4), left.push_back(i < 4);
      if (i == 4 && j == 1) deviating = upper;
    }
  Analysed a;
  run(a, t, [&](hex_kernel *k, hex_mesh *m) {
    link_and_orient(k, m);
    hex_surface_frames(k, m);
    const double pi = std::acos(-1.0);
    for (int i = 1; i <= m->triangle_count; ++i) {
      hex_triangle &tr = m->triangles[i];
      tr.smooth_sides = 0;
      const double angle = (i == deviating ? 22 : left[i - 1] ? 64 : 0) * pi / 180;
      const double turned[3] = {std::sin(angle), 0, std::cos(angle)};
      const double length = hex_vec_dot(tr.area_vector, tr.normal);  // signed, twice the area
      for (int c = 0; c < 3; ++c) tr.normal[c] = turned[c], tr.area_vector[c] = length * turned[c];
    }
    hex_surface_patches(k, m);
  });
  ASSERT_EQ(a.status, 0);
  const hex_mesh *m = a.mesh;
  EXPECT_EQ(m->surface_patch_count, 2);
  const hex_patch *left_patch = m->triangles[1].patch_record, *right_patch = m->triangles[deviating - 1].patch_record;
  EXPECT_NE(left_patch, right_patch);
  EXPECT_EQ(m->triangles[deviating].patch_record, right_patch);
  for (int i = 1; i <= m->triangle_count; ++i)
    if (i != deviating) {
      EXPECT_EQ(m->triangles[i].patch_record, left[i - 1] ? left_patch : right_patch) << i;
    }
  expect_scratch_clear(m);
}

}  // namespace
