// The octree's box and levels, its navigation, the split with its corner
// balance and the listing of surface triangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "hexa/kernel/diagnostics/hex_dumps.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/tests/kit/hex_test_kit.h"

namespace {

// The unit cube scaled to `width`.
hexa_test::Triangles box(double width) {
  hexa_test::Triangles t = hexa_test::cube();
  for (auto &p : t.xyz)
    for (double &c : p) c *= width;
  return t;
}

struct Setting {
  const char *name;
  double min_size = 0, max_size = 0;
  int min_level = 6, max_level = 10, sizemap_level = 0, triangle_only = 0;
  // Expected.
  int requested = 0, final_min = 0, final_max = 0;
  double width = 0, min_out = 0, max_out = 0, cube = 0;
};

TEST(HexOctreeBox, SizesLevelsAndRootCube) {
  const std::vector<Setting> table = {
      {"min size 0.1", 0.1, 0, 6, 10, 0, 0, 7, 4, 10, 12.8, 0.1, 0.8, 12.8 * 1.001},
      {"sizes 1 and 11.3", 1, 11.3, 6, 10, 0, 0, 4, 4, 10, 16, 1, 8, 16 * 1.001},
      {"sizes 1 and 11.32", 1, 11.32, 6, 10, 0, 0, 4, 4, 10, 16, 1, 16, 16 * 1.001},
      {"sizes 0, levels 6 and 10", 0, 0, 6, 10, 0, 0, 10, 6, 10, 10, 10.0 / 1024, 10.0 / 64, 10 * 1.001},
      {"max level 30", 0, 0, 6, 30, 0, 0, 30, 6, 21, 10, 10 * std::ldexp(1.0, -21), 10.0 / 64, 10 * 1.001},
      {"size-map level 30", 0, 0, 6, 10, 30, 0, 10, 6, 21, 10, 10 * std::ldexp(1.0, -21), 10.0 / 64, 10 * 1.001},
      {"min level 2", 0, 0, 2, 10, 0, 0, 10, 4, 10, 10, 10.0 / 1024, 10.0 / 16, 10 * 1.001},
      {"triangle only", 0, 0, 6, 10, 0, 1, 10, 6, 10, 10, 10.0 / 1024, 10.0 / 64, 12},
  };
  for (const Setting &s : table) {
    hexa_test::Fixture f;
    hexa_test::load_kernel(f.session);
    hex_kernel *k = f.kernel();
    k->min_size = s.min_size, k->max_size = s.max_size;
    k->min_level = s.min_level, k->max_level = s.max_level, k->sizemap_level = s.sizemap_level;
    k->triangle_only = s.triangle_only;
    hex_octree *octree = nullptr;
    ASSERT_EQ(hex_guard_run(k, [&] {
      hex_mesh *surface = hexa_test::kernel_mesh(k, box(10));
      octree = octree_init_box(k, surface);
    }), 0) << s.name;
    EXPECT_EQ(k->requested_max_level, s.requested) << s.name;
    EXPECT_EQ(k->min_level, s.final_min) << s.name;
    EXPECT_EQ(k->max_level, s.final_max) << s.name;
    EXPECT_DOUBLE_EQ(octree->width, s.width) << s.name;
    EXPECT_DOUBLE_EQ(k->min_size, s.min_out) << s.name;
    EXPECT_DOUBLE_EQ(k->max_size, s.max_out) << s.name;
    EXPECT_DOUBLE_EQ(octree->box_max[0] - octree->box_min[0], s.cube) << s.name;
    EXPECT_EQ(octree->box_max[1] + octree->box_min[1], 10.0) << s.name;  // centred on the box
    EXPECT_EQ(octree->tolerance, s.width * std::ldexp(1.0, -23)) << s.name;
    EXPECT_EQ(octree->octant_count, 1);
    EXPECT_EQ(octree->vertex_count, 8);
    EXPECT_EQ(octree->levels[0], octree->root);
  }
}

TEST(HexOctreeBox, MemoryCheckBeforeAnySplit) {
  for (int min_level : {6, 21}) {
    hexa_test::Fixture f;
    hexa_test::load_kernel(f.session);
    hex_kernel *k = f.kernel();
    k->min_level = min_level;
    k->max_level = 21;
    k->max_memory = 1 << 20;
    int status = hex_guard_run(k, [&] {
      hex_mesh *surface = hexa_test::kernel_mesh(k, box(10));
      octree_init_box(k, surface);
    });
    EXPECT_EQ(status, -4003200) << min_level;
    EXPECT_EQ(k->chunk_lists[1], nullptr);  // no octant was made
  }
}

// An octree over a box of `width` with the cube's triangles ready for the
// tests (normals and sides).
struct Tree {
  hexa_test::Fixture f;
  hex_kernel *k = nullptr;
  hex_mesh *surface = nullptr;
  hex_octree *octree = nullptr;
  explicit Tree(const hexa_test::Triangles &t) {
    hexa_test::load_kernel(f.session);
    k = f.kernel();
    EXPECT_EQ(hex_guard_run(k, [&] {
      surface = hexa_test::kernel_mesh(k, t);
      for (int i = 1; i <= surface->triangle_count; ++i) {
        hex_triangle_unit_normal(surface->triangles[i]);
        hex_triangle_edge_frames(surface->triangles[i]);
      }
      octree = octree_init_box(k, surface);
    }), 0);
  }
  void split(hex_octant *o) { ASSERT_EQ(hex_guard_run(k, [&] { octree_split_octant(k, octree, o); }), 0); }
};

std::vector<hex_octant *> leaves(hex_octant *o) {
  if (!o->children[0]) return {o};
  std::vector<hex_octant *> out;
  for (hex_octant *c : o->children)
    for (hex_octant *l : leaves(c)) out.push_back(l);
  return out;
}

TEST(HexOctreeSplit, SharedVerticesNeighboursAndFinding) {
  Tree tree(box(1));
  hex_octant *root = tree.octree->root;
  tree.split(root);
  EXPECT_EQ(tree.octree->vertex_count, 27);
  EXPECT_EQ(tree.octree->octant_count, 9);
  hex_octant *left = root->children[0], *right = root->children[1];
  EXPECT_EQ(left->neighbours[1], right);
  EXPECT_EQ(right->neighbours[0], left);
  EXPECT_EQ(left->neighbours[0], nullptr);
  tree.split(left);
  EXPECT_EQ(tree.octree->vertex_count, 27 + 19);
  tree.split(right);
  EXPECT_EQ(tree.octree->vertex_count, 27 + 19 + 14);
  for (int k : {0, 2, 4, 6}) {
    EXPECT_EQ(left->children[k | 1]->neighbours[1], right->children[k]);
    EXPECT_EQ(right->children[k]->neighbours[0], left->children[k | 1]);
    for (int c : {1, 2, 5, 6})  // the shared face's corners are shared records
      EXPECT_EQ(left->children[k | 1]->corners[c], right->children[k]->corners[c == 1 ? 0 : c == 2 ? 3 : c == 5 ? 4 : 7]);
  }
  // A point on a mid-plane belongs to the lower child.
  double centre[3];
  hex_vec_lincomb(root->corners[3]->position, root->corners[5]->position, centre, 0.5, 0.5);
  EXPECT_EQ(octree_find_leaf(root, centre), left->children[7]);  // left's maximum corner
  const double off[3] = {centre[0], centre[1], centre[2] + 0.1};
  EXPECT_EQ(octree_find_leaf(root, off), root->children[4]);
  // Corner and edge walks at level 1: all eight round the root's centre.
  hex_octant *ring[8];
  EXPECT_EQ(octree_corner_octants(root->children[0], 5, ring), 1);
  std::set<hex_octant *> distinct(ring, ring + 8);
  EXPECT_EQ(distinct.size(), 8u);
  EXPECT_EQ(octree_corner_octants(root->children[0], 3, ring), 0);
  hex_octant *around[4];
  EXPECT_EQ(octree_edge_octants(root->children[0], 6, around), 4);  // edge 6 runs through the centre
  EXPECT_EQ(octree_edge_octants(root->children[0], 0, around), 1);  // on the box's boundary
  // The leaves as a temporary mesh: 6 + 2 x 8 leaves, eight corners each.
  hex_mesh *leaf_mesh = nullptr;
  ASSERT_EQ(hex_guard_run(tree.k, [&] { leaf_mesh = hex_octree_leaf_mesh(tree.k, tree.octree); }), 0);
  EXPECT_EQ(leaf_mesh->hexahedron_count, 22);
  EXPECT_EQ(leaf_mesh->vertex_count, 8 * 22);
}

TEST(HexOctreeSplit, RandomSplitsKeepLeavesAtMostOneLevelCoarser) {
  for (unsigned seed : {1u, 2u, 3u}) {
    Tree tree(box(1));
    std::mt19937 random(seed);
    tree.split(tree.octree->root);
    for (int step = 0; step < 60; ++step) {
      std::vector<hex_octant *> all = leaves(tree.octree->root);
      std::vector<hex_octant *> candidates;
      for (hex_octant *l : all)
        if (l->level < 6) candidates.push_back(l);
      tree.split(candidates[random() % candidates.size()]);
    }
    const hex_octant *root = tree.octree->root;
    for (hex_octant *l : leaves(tree.octree->root)) {
      const double w = l->corners[1]->position[0] - l->corners[0]->position[0];
      double c[3];
      hex_vec_lincomb(l->corners[3]->position, l->corners[5]->position, c, 0.5, 0.5);
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
          for (int m = -1; m <= 1; ++m) {
            const double p[3] = {c[0] + i * w, c[1] + j * w, c[2] + m * w};
            bool inside = true;
            for (int a = 0; a < 3; ++a)
              inside = inside && p[a] > root->corners[3]->position[a] && p[a] < root->corners[5]->position[a];
            if (!inside) continue;
            ASSERT_GE(octree_find_leaf(tree.octree->root, p)->level, l->level - 1) << seed;
          }
      for (int s = 0; s < 6; ++s)  // same-level neighbours are mutual
        if (l->neighbours[s]) { ASSERT_EQ(l->neighbours[s]->neighbours[s ^ 1], l); }
    }
  }
}

TEST(HexOctreeSplit, TrianglesAreListedWhereTheyCutAndHandedDown) {
  // Triangles in a plane through the root's centre, beyond a face by less
  // than the tolerance, and crossing a box through two faces only.
  hexa_test::Triangles t;
  t.xyz = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 1}, {0.5, 0.1, 0.1}, {0.5, 0.9, 0.1},
           {0.5, 0.1, 0.9}, {0.5, 0.25, 0.25}, {0.6, 0.25, 0.24}, {0.6, 0.25, 0.26}};
  t.tria = {{1, 2, 3}, {1, 3, 4}, {5, 6, 7}, {8, 9, 10}};
  Tree tree(t);
  hex_octree *o = tree.octree;
  hex_octant *root = o->root;
  hex_triangle *mid = &tree.surface->triangles[3], *through = &tree.surface->triangles[4];
  // Once the box is set: the first in the mid-plane x (as the split
  // computes it), the second long and thin through the lower children.
  const double half = 0.5 * root->corners[3]->position[0] + 0.5 * root->corners[5]->position[0];
  for (hex_vertex *v : mid->v) v->x = half;
  through->v[0]->x = -1, through->v[1]->x = 2, through->v[2]->x = 2;
  for (hex_triangle *tr : {mid, through}) {
    hex_triangle_unit_normal(*tr);
    hex_triangle_edge_frames(*tr);
  }
  ASSERT_EQ(hex_guard_run(tree.k, [&] {
    octree_insert_triangle(tree.k, o, root, mid);
    octree_insert_triangle(tree.k, o, root, through);
  }), 0);
  EXPECT_EQ(root->has_triangles, 1);
  tree.split(root);
  EXPECT_EQ(root->triangles, nullptr);
  EXPECT_EQ(root->has_triangles, 1);
  auto listed = [](const hex_octant *oct, const hex_triangle *tr) {
    for (const hex_triangle_node *n = oct->triangles; n; n = n->next)
      if (n->triangle == tr) return true;
    return false;
  };
  for (int k = 0; k < 8; ++k) {
    // The mid-plane triangle lies in the shared face of both halves.
    EXPECT_EQ(listed(root->children[k], mid), true) << k;
    // The thin triangle runs at y = z = 0.25: lower y and z only.
    EXPECT_EQ(listed(root->children[k], through), (k & 6) == 0) << k;
    EXPECT_EQ(root->children[k]->has_triangles, 1);
  }
  // Child 0 is crossed by the thin triangle with no corner inside it and no
  // box edge through it: only its edges crossing the faces tell.
  const hex_octant *c0 = root->children[0];
  for (const hex_vertex *v : through->v)
    EXPECT_FALSE(v->x >= c0->corners[3]->position[0] && v->x <= c0->corners[5]->position[0]);
  // Beyond the top face by less than the tolerance: rejected on that axis.
  hexa_test::Triangles near = box(1);
  Tree above(near);
  hex_vertex a{}, b{}, c{};
  const double top = above.octree->root->corners[5]->position[2] + above.octree->tolerance / 2;
  a.x = 0.2, a.y = 0.2, a.z = top, b.x = 0.8, b.y = 0.2, b.z = top, c.x = 0.5, c.y = 0.8, c.z = top;
  hex_triangle flat{};
  flat.v[0] = &a, flat.v[1] = &b, flat.v[2] = &c;
  hex_triangle_unit_normal(flat);
  hex_triangle_edge_frames(flat);
  EXPECT_EQ(octree_triangle_cuts_octant(above.octree, above.octree->root, &flat, above.octree->tolerance), 0);
  a.z = b.z = c.z = above.octree->root->corners[5]->position[2];
  EXPECT_EQ(octree_triangle_cuts_octant(above.octree, above.octree->root, &flat, above.octree->tolerance), 1);
}

}  // namespace

namespace {

// The corner and edge walks gather the same-level octants that share the
// corner or the edge (the octree vertices themselves), and stop or shrink
// at the box's border.
TEST(HexOctreeNavigation, CornerAndEdgeWalks) {
  hexa_test::Fixture f;
  hexa_test::load_kernel(f.session);
  hex_kernel *k = f.kernel();
  hex_octree *octree = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] { octree = hex_kit::uniform_octree(k, 4); }), 0);
  auto at = [&](int i, int j, int m) {
    const double p[3] = {(i + 0.5) / 16, (j + 0.5) / 16, (m + 0.5) / 16};
    return octree_find_leaf(octree->root, p);
  };
  auto shares = [](const hex_octant *o, const hex_octree_vertex *v) {
    return std::count(std::begin(o->corners), std::end(o->corners), v) == 1;
  };
  hex_octant *inner = at(7, 8, 9);
  for (int corner = 0; corner < 8; ++corner) {
    hex_octant *block[8] = {};
    ASSERT_EQ(octree_corner_octants(inner, corner, block), 1) << corner;
    std::set<hex_octant *> distinct(block, block + 8);
    EXPECT_EQ(distinct.size(), 8u) << corner;
    EXPECT_EQ(block[0], inner);
    for (hex_octant *o : block) { EXPECT_TRUE(shares(o, inner->corners[corner])) << corner; }
  }
  for (int edge = 0; edge < 12; ++edge) {
    hex_octant *ring[4] = {};
    ASSERT_EQ(octree_edge_octants(inner, edge, ring), 4) << edge;
    EXPECT_EQ(std::set<hex_octant *>(ring, ring + 4).size(), 4u) << edge;
    for (hex_octant *o : ring)
      for (int end = 0; end < 2; ++end) { EXPECT_TRUE(shares(o, inner->corners[kHexEdgeCorners[edge][end]])) << edge; }
  }
  // At the box's minimum corner: corner 3 has no block; edge 0 (faces -z
  // and -y) has the octant alone, one step up in z it has two.
  hex_octant *block[8] = {};
  EXPECT_EQ(octree_corner_octants(at(0, 0, 0), 3, block), 0);
  EXPECT_EQ(octree_corner_octants(at(0, 0, 0), 5, block), 1);
  hex_octant *ring[4] = {};
  EXPECT_EQ(octree_edge_octants(at(0, 0, 0), 0, ring), 1);
  EXPECT_EQ(octree_edge_octants(at(0, 0, 1), 0, ring), 2);
  EXPECT_EQ(ring[1], at(0, 0, 0));
  // A walk from a leaf of level 5 beside level-4 leaves: the coarser side
  // has no same-level octant.
  ASSERT_EQ(hex_guard_run(k, [&] {
    const double p[3] = {8.5 / 16, 8.5 / 16, 8.5 / 16};
    hex_kit::refine_at(k, octree, p, 5);
  }), 0);
  const double q[3] = {8.2 / 16, 8.2 / 16, 8.2 / 16};
  hex_octant *fine = octree_find_leaf(octree->root, q);
  ASSERT_EQ(fine->level, 5);
  EXPECT_EQ(octree_corner_octants(fine, 3, block), 0);
  EXPECT_EQ(octree_corner_octants(fine, 5, block), 1);  // the centre of its parent
}

}  // namespace
