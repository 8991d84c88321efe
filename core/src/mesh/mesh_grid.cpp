// Structured tetrahedral mesh of a box: every cell is cut into the six
// tetrahedra of the Kuhn subdivision, so neighbouring cells match.

#include <array>
#include <limits>

#include "quorvane/grid.h"

namespace {

// Corners of a cell as offsets (I, J, K); every tetrahedron runs from (0,0,0)
// to (1,1,1) along one monotone path of cell edges.
using Corner = std::array<int, 3>;
// The rows do not list vertices in path order. They are arranged so that edge vectors from the
// first vertex have determinant -1 in all six rows, for example (1,0,0), (1,0,1), (1,1,1) in the
// first. Swapping two vertices in one row would turn that tetrahedron inside out relative to the
// rest.
constexpr std::array<std::array<Corner, 4>, 6> kCellTetrahedra = {{
    {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}}},
    {{{0, 0, 0}, {1, 0, 1}, {0, 0, 1}, {1, 1, 1}}},
    {{{0, 0, 0}, {0, 1, 1}, {0, 1, 0}, {1, 1, 1}}},
    {{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}}},
    {{{0, 0, 0}, {1, 1, 1}, {0, 1, 0}, {1, 1, 0}}},
    {{{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {1, 1, 0}}},
}};

// Needs at least 2 points per axis, as each step divides by the count minus one. On false the mesh
// may be partly filled, and the caller must dispose of it.
bool fill_grid(quorvane_mesh_t *mesh, const double *a, const double *b, int nx, int ny, int nz) {
  const double sx = (b[0] - a[0]) / (nx - 1);
  const double sy = (b[1] - a[1]) / (ny - 1);
  const double sz = (b[2] - a[2]) / (nz - 1);
  const long long vertices = static_cast<long long>(nx) * ny * nz;
  const long long tetrahedra = 6LL * (nx - 1) * (ny - 1) * (nz - 1);
  // Items are numbered by int.
  if (vertices > std::numeric_limits<int>::max() || tetrahedra > std::numeric_limits<int>::max()) return false;

  // The count goes first because the in-memory setters refuse an index beyond it.
  if (quorvane_mesh_set_vertex_count(mesh, static_cast<int>(vertices)) != QUORVANE_STATUS_OK) return false;
  int v = 1;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k, ++v) {
        // Computed from the index instead of by repeated addition, so rounding does not build up
        // along an axis.
        const double xyz[3] = {a[0] + i * sx, a[1] + j * sy, a[2] + k * sz};
        if (quorvane_mesh_set_vertex_coordinates(mesh, v, xyz) != QUORVANE_STATUS_OK) return false;
      }

  // Matches the loop order above, k fastest, counting from 1: with ny = 3 and nz = 4, vertex(1, 2,
  // 3) is 12 + 8 + 3 + 1 = 24.
  auto vertex = [ny, nz](int i, int j, int k) { return i * ny * nz + j * nz + k + 1; };
  if (quorvane_mesh_set_tetrahedron_count(mesh, static_cast<int>(tetrahedra)) != QUORVANE_STATUS_OK) return false;
  int t = 1;
  for (int i = 0; i + 1 < nx; ++i)
    for (int j = 0; j + 1 < ny; ++j)
      for (int k = 0; k + 1 < nz; ++k)
        for (const auto &tetrahedron : kCellTetrahedra) {
          int corners[4];
          for (int c = 0; c < 4; ++c)
            corners[c] = vertex(i + tetrahedron[c][0], j + tetrahedron[c][1], k + tetrahedron[c][2]);
          if (quorvane_mesh_set_tetrahedron_vertices(mesh, t++, corners) != QUORVANE_STATUS_OK) return false;
        }
  return true;
}

}  // namespace

extern "C" quorvane_mesh_t *quorvane_mesh_new_tetra_grid(quorvane_context_t *ctx, const double corner_a[3],
                                                         const double corner_b[3], int nx, int ny, int nz) {
  if (nx < 2 || ny < 2 || nz < 2 || !corner_a || !corner_b) return nullptr;
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(ctx);
  if (!mesh) return nullptr;
  if (!fill_grid(mesh, corner_a, corner_b, nx, ny, nz)) {
    // Deleting the mesh is enough here, since its store is attached to it.
    quorvane_mesh_delete(mesh);
    return nullptr;
  }
  return mesh;
}
