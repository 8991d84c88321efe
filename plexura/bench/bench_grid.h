// A structured grid of triangles on one CAD face, the model several
// benchmarks start from: place(i, j, uv, xyz) sets each vertex.
#pragma once

#include <array>

#include "plexura/kernel/mesh/pxr_adjacency.h"

// Sizes a new mesh, then fills it in two passes: place gives each vertex its uv and xyz, then each
// cell becomes two triangles whose corners reuse the locations added with the vertices. Adjacency
// is built last, once the elements are in. The result is null if the mesh can't be created.
template <class Place>
pxr_mesh *bench_grid_on_face(quorvane_context_t *context, quorvane_cad_face_t *face, int columns, int rows,
                             Place &&place) {
  const auto vertex_at = [columns](int i, int j) { return 1 + i + j * (columns + 1); };
  pxr_mesh *mesh = pxr_mesh_new(context);
  if (!mesh || pxr_mesh_set_vertex_count(mesh, (columns + 1) * (rows + 1)) != 0 ||
      pxr_mesh_set_element_count(mesh, 2 * columns * rows) != 0)
    return mesh;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= columns; ++i) {
      double uv[2], xyz[3];
      place(i, j, uv, xyz);
      pxr_mesh_vertex_set_xyz(mesh, vertex_at(i, j), xyz);
      pxr_mesh_vertex_add_location_on_face(mesh, vertex_at(i, j), face, uv);
    }
  int t = 0;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      // With 2 columns the first cell has a = 1, b = 2, c = 5, d = 4, giving triangles 1 2 5 and 1
      // 5 4, which share the diagonal a-c and turn the same way.
      const int a = vertex_at(i, j), b = vertex_at(i + 1, j), c = vertex_at(i + 1, j + 1), d = vertex_at(i, j + 1);
      for (const auto &tri : {std::array<int, 3>{a, b, c}, std::array<int, 3>{a, c, d}}) {
        pxr_mesh_element_set_vertices(mesh, ++t, 3, tri.data());
        const int corners[3] = {pxr_mesh_vertex(mesh, tri[0]).locations[0], pxr_mesh_vertex(mesh, tri[1]).locations[0],
                                pxr_mesh_vertex(mesh, tri[2]).locations[0]};
        pxr_mesh_element_add_location_on_face(mesh, t, face, corners);
      }
    }
  pxr_mesh_snapshot_own_locations(mesh);
  pxr_mpp_build_adjacency(mesh);
  return mesh;
}
