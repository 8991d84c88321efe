// The conforming of the octree into hexahedra: the dual grid of a uniform
// octree, the transition templates on refined octrees over real surfaces,
// checked by a mesh checker of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "testing/alloc_hook.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/tests/kit/hex_test_kit.h"
#include "hexa/tests/hexa_test_support.h"
#include "common/plp/plp.h"
#include "testing/surface_io.h"

namespace {

struct Conformed {
  hexa_test::Fixture f;
  hex_mesh *surface = nullptr;
  hex_mesh *mesh = nullptr;
  std::int64_t v = 0, h = 0;
  int status = 0;
};

// The triangle numbers of a list.
std::vector<int> numbers(const hex_triangle_node *n) {
  std::vector<int> out;
  for (; n; n = n->next) out.push_back(n->triangle->index);
  return out;
}

template <class Tune>
void conform(Conformed &c, const hexa_test::Triangles &t, Tune tune, hex_octree **kept = nullptr) {
  hexa_test::load_kernel(c.f.session);
  hex_kernel *k = c.f.kernel();
  k->verbose = 0;
  tune(k);
  c.status = hex_guard_run(k, [&] {
    c.surface = hexa_test::kernel_mesh(k, t);
    hex_analyze_surface(k, c.surface);
    hex_octree *octree = octree_init_box(k, c.surface);
    octree_build(k, octree, c.surface, nullptr);
    if (kept) {
      *kept = octree;
      return;
    }
    hex_conform_count(k, octree, &c.v, &c.h);
    c.mesh = hex_conform_octree(k, octree, c.surface);
  });
}

TEST(HexConform, UniformOctreeGivesThePlainDualGrid) {
  Conformed c;
  conform(c, hexa_test::sphere(1), [](hex_kernel *k) {
    k->min_level = 4, k->max_level = 4, k->recover_sharp_angles = 0;
  });
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.mesh->vertex_count, 16 * 16 * 16);
  EXPECT_EQ(c.mesh->hexahedron_count, 15 * 15 * 15);
  EXPECT_EQ(c.f.kernel()->chunk_lists[1], nullptr);  // octree released
  EXPECT_EQ(c.f.kernel()->chunk_lists[6], nullptr);
  hex_kit::check_mesh(c.mesh);
}

TEST(HexConform, RefinedOctreesOverKitSurfacesConform) {
  struct Case {
    const char *name;
    int min_level, max_level;
  };
  int uses[4] = {0, 0, 0, 0};
  for (const Case &s : {Case{"sphere-2", 5, 6}, Case{"torus-24x12", 4, 6}, Case{"nested-2", 4, 6}}) {
    qv_surfaces::Surface surface;
    ASSERT_TRUE(qv_surfaces::generate_surface(s.name, surface));
    Conformed c;
    conform(c, hexa_test::from_surface(surface.xyz, surface.triangles), [&](hex_kernel *k) {
      k->min_level = s.min_level, k->max_level = s.max_level;
    });
    ASSERT_EQ(c.status, 0) << s.name;
    EXPECT_LE(c.mesh->vertex_count, c.v) << s.name;
    EXPECT_LE(c.mesh->hexahedron_count, c.h) << s.name;
    EXPECT_GT(c.mesh->hexahedron_count, 15 * 15 * 15) << s.name;
    int template_vertices = 0;  // centres carry their octant level, template points none
    for (int i = 1; i <= c.mesh->vertex_count; ++i) template_vertices += c.mesh->vertices[i].level == 0;
    EXPECT_GT(template_vertices, 0) << s.name;
    EXPECT_EQ(c.mesh->untemplated_count, 0) << s.name;
    for (int t = 0; t < 4; ++t) uses[t] += c.mesh->template_uses[t];
    hex_kit::check_mesh(c.mesh);
    // Every vertex carries the list of the leaf that holds it, as a second
    // build of the same octree shows.
    Conformed again;
    hex_octree *octree = nullptr;
    conform(again, hexa_test::from_surface(surface.xyz, surface.triangles), [&](hex_kernel *k) {
      k->min_level = s.min_level, k->max_level = s.max_level;
    }, &octree);
    ASSERT_NE(octree, nullptr);
    int with_list = 0;
    for (int i = 1; i <= c.mesh->vertex_count; ++i) {
      const hex_vertex &v = c.mesh->vertices[i];
      const hex_octant *leaf = octree_find_leaf(octree->root, hex_xyz(&v));
      ASSERT_EQ(numbers(v.octant_triangles), numbers(leaf->triangles)) << s.name << " vertex " << i;
      with_list += v.octant_triangles != nullptr;
    }
    EXPECT_GT(with_list, 0) << s.name;
    // Linking again changes nothing.
    std::vector<const hex_hexahedron *> before;
    for (int i = 1; i <= c.mesh->hexahedron_count; ++i)
      for (const hex_hexahedron *n : c.mesh->hexahedra[i].neighbour) before.push_back(n);
    ASSERT_EQ(hex_guard_run(c.f.kernel(), [&] {
      hex_build_face_neighbours(c.f.kernel(), c.mesh, nullptr, c.mesh->hexahedron_count);
    }), 0);
    std::size_t at = 0;
    for (int i = 1; i <= c.mesh->hexahedron_count; ++i)
      for (const hex_hexahedron *n : c.mesh->hexahedra[i].neighbour) ASSERT_EQ(n, before[at++]);
  }
  for (int t = 0; t < 4; ++t) EXPECT_GT(uses[t], 0) << "template of " << t + 1 << " split edges";
}

}  // namespace

namespace {

// Every failed allocation of the chain from analysis to conforming ends the
// run with the tracked allocator's stop and leaks nothing once the session
// is deleted.
TEST(HexConform, AllocationFailuresEndTheRunCleanly) {
  const hexa_test::Triangles sphere = hexa_test::sphere(2);
  hexa_test::expect_clean_allocation_failures(
      [&](hex_kernel *k) {
        k->verbose = 0, k->min_level = 4, k->max_level = 6;
        return hex_guard_run(k, [&] {
          hex_mesh *surface = hexa_test::kernel_mesh(k, sphere);
          hex_analyze_surface(k, surface);
          hex_octree *octree = octree_init_box(k, surface);
          octree_build(k, octree, surface, nullptr);
          hex_mesh *mesh = hex_conform_octree(k, octree, surface);
          hex_mesh_free(k, mesh);
        });
      },
      3);
}

}  // namespace

namespace {

// The counting pass gives the same figures on the worker pool, on the
// calling thread, and when no task can start; coarse flags only when the
// check is on.
TEST(HexConform, CountingOnWorkersAndCoarseFlags) {
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-2", surface));
  const hexa_test::Triangles t = hexa_test::from_surface(surface.xyz, surface.triangles);
  std::int64_t reference_v = -1, reference_h = -1;
  for (int mode : {0, 1, 2}) {
    Conformed c;
    conform(c, t, [&](hex_kernel *k) {
      k->min_level = 4, k->max_level = 6, k->check_coarse_hexahedra = 0;
      if (mode > 0) k->worker_pool = plp_init(4);
      if (mode == 2) plp_fail_thread_start_after(0);  // no task starts
    });
    if (mode == 2) plp_fail_thread_start_after(-1);
    ASSERT_EQ(c.status, 0) << mode;
    if (reference_v < 0) reference_v = c.v, reference_h = c.h;
    EXPECT_EQ(c.v, reference_v) << mode;
    EXPECT_EQ(c.h, reference_h) << mode;
    for (int i = 1; i <= c.mesh->hexahedron_count; ++i) ASSERT_EQ(c.mesh->hexahedra[i].state & 0x200, 0);
    plp_stop(c.f.kernel()->worker_pool);
    c.f.kernel()->worker_pool = nullptr;
  }
}

}  // namespace

namespace {

// Level-4 cells (16 a side over the unit box) refined to level 5, taken
// whole families at a time as the build refines them.
std::vector<std::array<int, 3>> families(const std::vector<std::array<int, 3>> &parents) {
  std::vector<std::array<int, 3>> cells;
  for (const auto &p : parents)
    for (int c = 0; c < 8; ++c) cells.push_back({2 * p[0] + (c & 1), 2 * p[1] + (c >> 1 & 1), 2 * p[2] + (c >> 2)});
  return cells;
}

// Octrees built by hand, each bringing in one more template: the mesh
// conforms (the checker), its counts stay within the counting pass's, and
// every template used is counted.
TEST(HexConform, ConstructedOctreesUseEachTemplate) {
  struct Case {
    const char *name;
    std::vector<std::array<int, 3>> cells;
    std::array<bool, 4> used;  // templates of 1 to 4 split edges
    int hexahedra;             // 0: not checked
  };
  std::vector<std::array<int, 3>> prism;  // an L of families, three deep
  for (int z = 3; z <= 5; ++z) prism.insert(prism.end(), {{4, 4, z}, {5, 4, z}, {4, 5, z}});
  const std::vector<Case> table = {
      // Only the centre block of the one refined octant has its 8 octants;
      // corners on the border of the refined region make no hexahedron.
      {"one cell", {{8, 8, 8}}, {false, false, false, false}, 15 * 15 * 15 + 1},
      {"two cells", {{8, 8, 8}, {9, 8, 8}}, {true, false, false, false}, 0},
      {"one family", families({{4, 4, 4}}), {true, false, false, true}, 0},
      {"two families", families({{4, 4, 4}, {5, 4, 4}}), {true, true, false, true}, 0},
      {"an L of families", families(prism), {true, true, true, true}, 0},
  };
  for (const Case &c : table) {
    hexa_test::Fixture f;
    hexa_test::load_kernel(f.session);
    hex_kernel *k = f.kernel();
    k->verbose = 0;
    hex_mesh *mesh = nullptr;
    std::int64_t v = 0, h = 0;
    ASSERT_EQ(hex_guard_run(k, [&] {
      hex_octree *octree = hex_kit::uniform_octree(k, 4);
      for (const auto &cell : c.cells) {
        const double p[3] = {(cell[0] + 0.5) / 16, (cell[1] + 0.5) / 16, (cell[2] + 0.5) / 16};
        hex_kit::refine_at(k, octree, p, 5);
      }
      hex_conform_count(k, octree, &v, &h);
      mesh = hex_conform_octree(k, octree, hex_mesh_alloc(k, 0, 0, 0, 0, 0, 0));
    }), 0) << c.name;
    hex_kit::check_mesh(mesh);
    EXPECT_LE(mesh->vertex_count, v) << c.name;
    EXPECT_LE(mesh->hexahedron_count, h) << c.name;
    if (c.hexahedra) {
      EXPECT_EQ(mesh->hexahedron_count, c.hexahedra) << c.name;
    }
    EXPECT_EQ(mesh->untemplated_count, 0) << c.name;
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mesh->template_uses[t] > 0, c.used[t]) << c.name << " template " << t + 1;
  }
}

}  // namespace
