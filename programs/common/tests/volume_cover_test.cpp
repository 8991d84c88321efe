// The volume programs' last check on small meshes made here: solids that
// share a face pass whether the mesh keeps the surface or approaches it,
// and the words of a refusal say an unfilled shell only where one is.

#include "programs/common/volume_cover.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"

namespace {

struct Mesh {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  ~Mesh() { quorvane_context_delete(context); }
  void vertices(const std::vector<double> &xyz) {
    const int n = static_cast<int>(xyz.size() / 3);
    quorvane_mesh_set_vertex_count(mesh, n);
    for (int v = 1; v <= n; ++v) quorvane_mesh_set_vertex_coordinates(mesh, v, &xyz[3 * (v - 1)]);
  }
};

// Two cubes of side N side by side along x, vertices on the grid of
// (2 N + 1) x (N + 1) x (N + 1) points.
struct Cubes {
  int n;
  int at(int x, int y, int z) const { return x + (2 * n + 1) * (y + (n + 1) * z) + 1; }
  std::vector<double> grid() const {
    std::vector<double> xyz;
    for (int z = 0; z <= n; ++z)
      for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= 2 * n; ++x) xyz.insert(xyz.end(), {double(x), double(y), double(z)});
    return xyz;
  }
  // Their surface: every unit square on a cube's side, between them too,
  // as two triangles split along the diagonal from its first corner (at
  // N = 1 the diagonals of the first cube's five tetrahedra below).
  void surface(Mesh &m) const {
    m.vertices(grid());
    std::vector<int> t;
    const auto add = [&](int a, int b, int c, int d) { t.insert(t.end(), {a, b, c, a, c, d}); };
    for (int x = 0; x < 2 * n; ++x)
      for (int k = 0; k < n; ++k) {
        add(at(x, k, 0), at(x, k + 1, 0), at(x + 1, k + 1, 0), at(x + 1, k, 0));
        add(at(x + 1, k, n), at(x + 1, k + 1, n), at(x, k + 1, n), at(x, k, n));
        add(at(x, 0, k), at(x + 1, 0, k), at(x + 1, 0, k + 1), at(x, 0, k + 1));
        add(at(x + 1, n, k), at(x, n, k), at(x, n, k + 1), at(x + 1, n, k + 1));
      }
    for (int x = 0; x <= 2 * n; x += n)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
          if (x % 2 == 0)
            add(at(x, j, k), at(x, j, k + 1), at(x, j + 1, k + 1), at(x, j + 1, k));
          else
            add(at(x, j + 1, k), at(x, j, k), at(x, j, k + 1), at(x, j + 1, k + 1));
    const int nt = static_cast<int>(t.size() / 3);
    quorvane_mesh_set_triangle_count(m.mesh, nt);
    for (int i = 1; i <= nt; ++i) quorvane_mesh_set_triangle_vertices(m.mesh, i, &t[3 * (i - 1)]);
  }
  // Unit hexahedra, region 1 in the first cube and 2 in the second.
  void hexahedra(Mesh &m) const {
    m.vertices(grid());
    quorvane_mesh_set_hexahedron_count(m.mesh, 2 * n * n * n);
    int e = 0;
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < 2 * n; ++x) {
          const int v[8] = {at(x, y, z),     at(x + 1, y, z),     at(x + 1, y + 1, z),     at(x, y + 1, z),
                            at(x, y, z + 1), at(x + 1, y, z + 1), at(x + 1, y + 1, z + 1), at(x, y + 1, z + 1)};
          const int tag = x < n ? 1 : 2;
          quorvane_mesh_set_hexahedron_vertices(m.mesh, ++e, v);
          quorvane_mesh_set_hexahedron_tag(m.mesh, e, &tag);
        }
  }
};

std::string refusal(quorvane_mesh_t *surface, quorvane_mesh_t *volume) {
  testing::internal::CaptureStderr();
  const bool covered = volume_covers_surface("qv-test", surface, volume);
  const std::string said = testing::internal::GetCapturedStderr();
  return covered ? "" : said;
}

TEST(VolumeCover, HexahedraOfSolidsSharingAFaceCoverIt) {
  // The reach is twice a square's diagonal: the middle of the face between
  // the cubes lies farther from every face met once, and is met by the
  // faces between the two regions.
  const Cubes cubes{8};
  Mesh surface, volume;
  cubes.surface(surface);
  cubes.hexahedra(volume);
  EXPECT_EQ(refusal(surface.mesh, volume.mesh), "");
}

TEST(VolumeCover, AnUnfilledShellIsSaidOnlyWhereNoneOfItIsReached) {
  // Tetrahedra: the two cubes' triangles; the second cube's five
  // tetrahedra left out leave its triangles unmet, but its shell shares
  // the middle square with the first: part of a piece, not a shell.
  const Cubes cubes{1};
  Mesh surface, volume;
  cubes.surface(surface);
  volume.vertices(cubes.grid());
  const int cube[5][4] = {{0, 1, 2, 5}, {0, 2, 3, 7}, {0, 4, 5, 7}, {2, 5, 6, 7}, {0, 2, 5, 7}};
  const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  quorvane_mesh_set_tetrahedron_count(volume.mesh, 5);
  for (int e = 0; e < 5; ++e) {
    int v[4];
    for (int j = 0; j < 4; ++j) {
      const int *c = corner[cube[e][j]];
      v[j] = cubes.at(c[0], c[1], c[2]);
    }
    quorvane_mesh_set_tetrahedron_vertices(volume.mesh, e + 1, v);
  }
  std::string said = refusal(surface.mesh, volume.mesh);
  EXPECT_NE(said.find("qv-test: 10 of 22 input triangles bound no element of the volume mesh"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("left unfilled"), std::string::npos) << said;
  // With no element at all, the whole piece is unmet: an unfilled shell.
  Mesh none;
  none.vertices(cubes.grid());
  said = refusal(surface.mesh, none.mesh);
  EXPECT_NE(said.find("22 of 22 input triangles bound no element"), std::string::npos) << said;
  EXPECT_NE(said.find("a shell of the surface was left unfilled; the mesh is not written"), std::string::npos)
      << said;
}

TEST(VolumeCover, AFaceMadeOnASideWithACornerLiftedOffItIsSeen) {
  // A square pyramid whose base (z = 0, triangles 1 and 2) the mesh made
  // anew, one tetrahedron on each face made there with the apex: a fan of
  // three faces round vertex 8, a thousandth from a base corner, their
  // area a tenth of a millionth of the base's. Vertex 8 lifted by 5e-5, 29
  // times the reach (a millionth of the diagonal): every face on it lay
  // outside the base's box and went unseen, the area off by less than its
  // bound.
  const std::vector<double> in = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0.5, 1};
  const std::vector<int> triangles = {1, 3, 2, 1, 4, 3, 1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1, 5};
  Mesh surface;
  surface.vertices(in);
  quorvane_mesh_set_triangle_count(surface.mesh, 6);
  for (int t = 1; t <= 6; ++t) quorvane_mesh_set_triangle_vertices(surface.mesh, t, &triangles[3 * (t - 1)]);
  // 6 the base's centre, 7 and 9 beside 8.
  const auto volume_with = [&](double lift) {
    std::vector<double> out = in;
    out.insert(out.end(), {0.5, 0.5, 0, 0.001, 0.0005, 0, 0.0005, 0.0005, lift, 0.0005, 0.001, 0});
    const int base[10][3] = {{1, 2, 7}, {1, 7, 8}, {7, 9, 8}, {9, 1, 8}, {4, 1, 9},
                             {2, 6, 7}, {7, 6, 9}, {9, 6, 4}, {2, 3, 6}, {3, 4, 6}};
    auto mesh = std::make_unique<Mesh>();
    mesh->vertices(out);
    quorvane_mesh_set_tetrahedron_count(mesh->mesh, 10);
    for (int e = 0; e < 10; ++e) {
      const int v[4] = {base[e][0], base[e][2], base[e][1], 5};
      quorvane_mesh_set_tetrahedron_vertices(mesh->mesh, e + 1, v);
    }
    return mesh;
  };
  EXPECT_EQ(refusal(surface.mesh, volume_with(0)->mesh), "");
  const std::string said = refusal(surface.mesh, volume_with(5e-5)->mesh);
  EXPECT_NE(
      said.find("qv-test: 3 faces of the volume mesh's boundary made in place of input triangles lie off the "
                "input surface (up to 5e-05 away"),
      std::string::npos)
      << said;
}

}  // namespace
