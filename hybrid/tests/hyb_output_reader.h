/*
 * Copies a mesh into plain vectors: points first, then the four volume element types, then
 * boundary faces with their tags. API numbers start at 1, so entity i lands at index i - 1 and its
 * corner numbers drop by one to index the points directly.
 */
#ifndef QV_HYB_TESTS_OUTPUT_READER_H
#define QV_HYB_TESTS_OUTPUT_READER_H

// A hybrid run's output read through the core mesh API only, as the test
// kit's checker takes it (points and elements from 0).

#include <array>
#include <type_traits>
#include <vector>

#include "hybrid/tests/kit/mixed_mesh_check.h"
#include "quorvane/mesh.h"

namespace hyb_test {

struct Output {
  hyb_kit::Mesh mesh;
  std::vector<std::array<int, 4>> triangles;    // vertices and tag
  std::vector<std::array<int, 5>> quadrangles;  // vertices and tag
};

inline Output read_output(quorvane_mesh_t *m) {
  Output o;
  int nv = 0;
  quorvane_mesh_get_vertex_count(m, &nv);
  for (int i = 1; i <= nv; ++i) {
    std::array<double, 3> p{};
    quorvane_mesh_get_vertex_coordinates(m, i, p.data());
    o.mesh.points.push_back(p);
  }
  // The getters come in as arguments so one body serves all four element types; the array length
  // in out must match the number of corners the getter writes.
  auto read = [&](auto count, auto vertices, auto &out) {
    int c = 0;
    count(m, &c);
    for (int i = 1; i <= c; ++i) {
      // decltype(out) is a reference type, which has no value_type until decay_t strips the
      // reference.
      typename std::decay_t<decltype(out)>::value_type e{};
      vertices(m, i, e.data());
      for (int &v : e) --v;
      out.push_back(e);
    }
  };
  read(quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices, o.mesh.tetrahedra);
  read(quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_vertices, o.mesh.pyramids);
  read(quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_vertices, o.mesh.prisms);
  read(quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_vertices, o.mesh.hexahedra);
  auto faces = [&](auto count, auto vertices, auto tag, auto &out) {
    int n = 0;
    count(m, &n);
    for (int i = 1; i <= n; ++i) {
      typename std::decay_t<decltype(out)>::value_type f{};
      // The last slot is kept for the tag: a triangle's array of 4 gives 3 corners, so f[0] to
      // f[2] are lowered by one and f[3] takes the tag unchanged.
      const int corners = static_cast<int>(f.size()) - 1;
      vertices(m, i, f.data());
      for (int c = 0; c < corners; ++c) --f[static_cast<std::size_t>(c)];
      tag(m, i, &f[static_cast<std::size_t>(corners)]);
      out.push_back(f);
    }
  };
  faces(quorvane_mesh_get_triangle_count, quorvane_mesh_get_triangle_vertices, quorvane_mesh_get_triangle_tag,
        o.triangles);
  faces(quorvane_mesh_get_quadrangle_count, quorvane_mesh_get_quadrangle_vertices, quorvane_mesh_get_quadrangle_tag,
        o.quadrangles);
  return o;
}

}  // namespace hyb_test

#endif
