// The volume programs' last check on small meshes made here: solids that
// share a face pass whether the mesh keeps the surface or approaches it,
// and the words of a refusal say an unfilled shell only where one is.

#include "programs/common/volume_cover.h"

#include <gtest/gtest.h>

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

}  // namespace
