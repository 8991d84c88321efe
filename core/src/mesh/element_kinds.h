#ifndef QV_ELEMENT_KINDS_H
#define QV_ELEMENT_KINDS_H

// The element kinds of a mesh with their accessors, and reading one
// element's vertices and coordinates through them.

#include <array>
#include <span>

#include "common/numerics/vec.h"
#include "quorvane/mesh.h"

namespace qv {

enum class element_kind { edge, triangle, quadrangle, tetrahedron, hexahedron, pyramid, prism };

struct element_kind_info {
  const char *name;
  int vertex_count;
  int (*count)(quorvane_mesh_t *, int *);
  int (*vertices)(quorvane_mesh_t *, int, int *);
  int (*tag)(quorvane_mesh_t *, int, int *);
};

#define QV_KIND_INFO(kind, n)                                                        \
  {                                                                                  \
#kind, n, quorvane_mesh_get_##kind##_count, quorvane_mesh_get_##kind##_vertices, \
        quorvane_mesh_get_##kind##_tag                                               \
  }
inline constexpr element_kind_info kElementKinds[] = {
    QV_KIND_INFO(edge, 2),        QV_KIND_INFO(triangle, 3),   QV_KIND_INFO(quadrangle, 4),
    QV_KIND_INFO(tetrahedron, 4), QV_KIND_INFO(hexahedron, 8), QV_KIND_INFO(pyramid, 5),
    QV_KIND_INFO(prism, 6)};
#undef QV_KIND_INFO

inline constexpr const element_kind_info &kind_info(element_kind kind) {
  return kElementKinds[static_cast<int>(kind)];
}

inline constexpr int vertex_count(element_kind kind) { return kind_info(kind).vertex_count; }

// The accessors take a mutable handle; the reports and measures only read.
inline quorvane_mesh_t *mutable_mesh(const quorvane_mesh_t *mesh) {
  return const_cast<quorvane_mesh_t *>(mesh);
}

// The element count, or the accessor's failing status.
inline int element_count(quorvane_mesh_t *mesh, element_kind kind, int *n) {
  *n = 0;
  return kind_info(kind).count(mesh, n);
}

// Vertex numbers and coordinates of one element; the first failing
// accessor's status, else 0.
template <std::size_t N>
int read_element(quorvane_mesh_t *mesh, element_kind kind, int element, std::array<vec3, N> &points,
                 int (&vertices)[N]) {
  static_assert(N <= 8);
  if (int status = kind_info(kind).vertices(mesh, element, vertices); status != 0) return status;
  for (std::size_t j = 0; j < N; ++j) {
    double xyz[3] = {0, 0, 0};
    if (int status = quorvane_mesh_get_vertex_coordinates(mesh, vertices[j], xyz); status != 0) return status;
    points[j] = {xyz[0], xyz[1], xyz[2]};
  }
  return 0;
}

template <std::size_t N>
int read_element(quorvane_mesh_t *mesh, element_kind kind, int element,
                 std::array<vec3, N> &points) {
  int vertices[N] = {};
  return read_element(mesh, kind, element, points, vertices);
}

// The mesh's context, or nullptr.
inline quorvane_context_t *mesh_context(quorvane_mesh_t *mesh) {
  quorvane_context_t *context = nullptr;
  if (mesh) quorvane_mesh_get_context(mesh, &context);
  return context;
}

}  // namespace qv

#endif
