// The conforming of the octree into hexahedra: the dual grid of a uniform
// octree, the transition templates on refined octrees over real surfaces,
// checked by a mesh checker of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "hex_errors.h"
#include "hex_geometry.h"
#include "hex_octree_ops.h"
#include "hex_surface.h"
#include "hex_topology.h"
#include "hexa_test_support.h"
#include "surface_io.h"

namespace {

// Independent checks: every face is used by one or two hexahedra, the
// links are mutual with matching faces, every corner's three edges make a
// positive volume as in the reference cube, every vertex's ball holds it.
void check_mesh(const hex_mesh *m, bool closed_inside = false) {
  // Lists the three corners joined to each corner by an edge, in ascending order and not by
  // handedness. Corners 0 and 1 therefore give triple products of opposite sign even in a perfect
  // cube, which is why the test below compares signs with the reference cube and doesn't ask for a
  // positive value.
  static const int kAdjacent[8][3] = {{1, 3, 4}, {0, 2, 5}, {1, 3, 6}, {0, 2, 7}, {0, 5, 7}, {1, 4, 6}, {2, 5, 7}, {3, 4, 6}};
  // Counts the uses of each face, keyed by its four sorted vertex numbers so that both hexahedra
  // sharing it reach the same entry whatever corner they start from. The second pass reads these
  // counts, so they must be complete by then.
  std::map<std::array<int, 4>, int> faces;
  for (int i = 1; i <= m->hexahedron_count; ++i) {
    const hex_hexahedron &h = m->hexahedra[i];
    for (int c = 0; c < 8; ++c) {
      ASSERT_NE(h.v[c], nullptr);
      double ref[3][3], real[3][3];
      for (int j = 0; j < 3; ++j)
        for (int a = 0; a < 3; ++a) {
          const int n = kAdjacent[c][j];
          ref[j][a] = kHexReferenceSides[n][a] - kHexReferenceSides[c][a];
          real[j][a] = hex_xyz(h.v[n])[a] - hex_xyz(h.v[c])[a];
        }
      double rc[3], xc[3];
      hex_vec_cross(ref[1], ref[2], rc);
      hex_vec_cross(real[1], real[2], xc);
      // The product is positive only when both volumes have the same sign, so an inverted corner
      // fails and so does a flat one, whose volume is 0.
      ASSERT_GT(hex_vec_dot(real[0], xc) * hex_vec_dot(ref[0], rc), 0) << "hexahedron " << i << " corner " << c;
    }
    for (int f = 0; f < 6; ++f) {
      std::array<int, 4> key;
      for (int j = 0; j < 4; ++j) key[j] = h.v[kHexFaceCorners[f][j]]->index;
      std::sort(key.begin(), key.end());
      ASSERT_LE(++faces[key], 2);
      if (const hex_hexahedron *n = h.neighbour[f]) {
        // The link is followed back through the neighbour's own face number. A link to the right
        // hexahedron with the wrong face number fails here or in the vertex comparison below.
        ASSERT_EQ(n->neighbour[h.neighbour_face[f]], &h);
        std::array<int, 4> other;
        for (int j = 0; j < 4; ++j) other[j] = n->v[kHexFaceCorners[h.neighbour_face[f]][j]]->index;
        std::sort(other.begin(), other.end());
        ASSERT_EQ(key, other);
      }
    }
  }
  // A face used twice is linked.
  for (int i = 1; i <= m->hexahedron_count; ++i)
    for (int f = 0; f < 6; ++f) {
      const hex_hexahedron &h = m->hexahedra[i];
      std::array<int, 4> key;
      for (int j = 0; j < 4; ++j) key[j] = h.v[kHexFaceCorners[f][j]]->index;
      std::sort(key.begin(), key.end());
      // Works in both directions: a face used twice must have a link, and a face used once must
      // have none.
      ASSERT_EQ(faces[key] == 2, h.neighbour[f] != nullptr);
      ASSERT_EQ(h.subdomain, 0);
    }
  // No hanging vertex: the boundary faces close up, every edge of them in
  // exactly two.
  std::map<std::pair<int, int>, int> edges;
  for (int i = 1; i <= m->hexahedron_count; ++i)
    for (int f = 0; f < 6; ++f) {
      const hex_hexahedron &h = m->hexahedra[i];
      if (h.neighbour[f]) continue;
      for (int j = 0; j < 4; ++j) {
        // The modulo closes the ring of corners, so the last edge runs from corner 3 to corner 0.
        // Smaller number first makes both faces at an edge count under one key.
        const int a = h.v[kHexFaceCorners[f][j]]->index, b = h.v[kHexFaceCorners[f][(j + 1) % 4]]->index;
        ++edges[{std::min(a, b), std::max(a, b)}];
      }
    }
  for (const auto &e : edges) ASSERT_EQ(e.second, 2) << e.first.first << "-" << e.first.second;
  for (int i = 1; i <= m->vertex_count; ++i) {
    const hex_vertex &v = m->vertices[i];
    ASSERT_EQ(v.index, i);
    if (!v.ball) continue;
    bool holds = false;
    for (const hex_vertex *c : v.ball->v) holds = holds || c == &v;
    ASSERT_TRUE(holds);
  }
  (void)closed_inside;
}

// What one run leaves behind: `v` and `h` are the counting pass's figures, to be held against the
// real counts of `mesh`. The meshes come from the kernel of `f`, so read them while this object
// lives.
struct Conformed {
  hexa_test::Fixture f;
  hex_mesh *surface = nullptr;
  hex_mesh *mesh = nullptr;
  std::int64_t v = 0, h = 0;
  int status = 0;
};

// `tune` runs after the settings are loaded and after verbose is cleared, so its values win. A
// stop in a stage shows only in `status` and can leave `mesh` null, so callers assert the status
// before touching the mesh.
template <class Tune>
void conform(Conformed &c, const hexa_test::Triangles &t, Tune tune) {
  hexa_test::load_kernel(c.f.session);
  hex_kernel *k = c.f.kernel();
  k->verbose = 0;
  tune(k);
  c.status = hex_guard_run(k, [&] {
    c.surface = hexa_test::kernel_mesh(k, t);
    hex_analyze_surface(k, c.surface);
    hex_octree *octree = octree_init_box(k, c.surface);
    octree_build(k, octree, c.surface, nullptr);
    // Counting has to come first, because the conforming releases the octree.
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
  // Level 4 cuts the box into 2^4 = 16 leaves a side. The dual grid has a vertex in each leaf,
  // 4096 in all, and a hexahedron between each 2 x 2 x 2 block of leaves, which makes 15 a side or
  // 3375.
  EXPECT_EQ(c.mesh->vertex_count, 16 * 16 * 16);
  EXPECT_EQ(c.mesh->hexahedron_count, 15 * 15 * 15);
  EXPECT_EQ(c.f.kernel()->chunk_lists[1], nullptr);  // octree released
  EXPECT_EQ(c.f.kernel()->chunk_lists[6], nullptr);
  check_mesh(c.mesh);
}

TEST(HexConform, RefinedOctreesOverKitSurfacesConform) {
  struct Case {
    const char *name;
    int min_level, max_level;
  };
  for (const Case &s : {Case{"sphere-2", 5, 6}, Case{"torus-24x12", 4, 6}, Case{"nested-2", 4, 6}}) {
    qv_surfaces::Surface surface;
    ASSERT_TRUE(qv_surfaces::generate_surface(s.name, surface));
    Conformed c;
    conform(c, hexa_test::from_surface(surface.xyz, surface.triangles), [&](hex_kernel *k) {
      k->min_level = s.min_level, k->max_level = s.max_level;
    });
    ASSERT_EQ(c.status, 0) << s.name;
    // The counting pass gives upper bounds, not exact figures, so fewer vertices and hexahedra are
    // accepted.
    EXPECT_LE(c.mesh->vertex_count, c.v) << s.name;
    EXPECT_LE(c.mesh->hexahedron_count, c.h) << s.name;
    EXPECT_GT(c.mesh->hexahedron_count, 15 * 15 * 15) << s.name;
    int template_vertices = 0;  // centres carry their octant level, template points none
    for (int i = 1; i <= c.mesh->vertex_count; ++i) template_vertices += c.mesh->vertices[i].level == 0;
    EXPECT_GT(template_vertices, 0) << s.name;
    check_mesh(c.mesh);
    // Linking again changes nothing.
    std::vector<const hex_hexahedron *> before;
    // Flattens the links by hexahedron, then by face. The comparison after relinking steps `at`
    // through the same order, so the two loops must stay alike.
    for (int i = 1; i <= c.mesh->hexahedron_count; ++i)
      for (const hex_hexahedron *n : c.mesh->hexahedra[i].neighbour) before.push_back(n);
    ASSERT_EQ(hex_guard_run(c.f.kernel(), [&] {
      hex_build_face_neighbours(c.f.kernel(), c.mesh, nullptr, c.mesh->hexahedron_count);
    }), 0);
    std::size_t at = 0;
    for (int i = 1; i <= c.mesh->hexahedron_count; ++i)
      for (const hex_hexahedron *n : c.mesh->hexahedra[i].neighbour) ASSERT_EQ(n, before[at++]);
  }
}

}  // namespace
