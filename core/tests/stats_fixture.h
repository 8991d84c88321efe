/*
 * Gives the tests a mesh in memory whose context sends its messages to a recorder. A test fills it
 * through points() and elements(), calls the library on the public mesh pointer, and reads the
 * result through lines() or text(). One table of setters per element kind lets the same elements()
 * serve edges, surface and volume kinds.
 */
#ifndef QV_TEST_STATS_FIXTURE_H
#define QV_TEST_STATS_FIXTURE_H

// In-memory meshes for the quality and statistics tests, with a recorder on
// their context.

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/tests/kuhn_cube.h"
#include "testing/message_recorder.h"
#include "quorvane.h"

namespace qv_test {

using Point = std::array<double, 3>;
using Element = std::vector<int>;

// Each kind has its own C functions with the same signatures, so pointers to them can stand in for
// one another.
struct ElementSetters {
  int (*count)(quorvane_mesh_t *, int);
  int (*vertices)(quorvane_mesh_t *, int, const int *);
  int (*tag)(quorvane_mesh_t *, int, const int *);
};

#define QV_TEST_SETTERS(kind)                                                                             \
  ElementSetters {                                                                                        \
    quorvane_mesh_set_##kind##_count, quorvane_mesh_set_##kind##_vertices, quorvane_mesh_set_##kind##_tag \
  }
inline const ElementSetters kEdges = QV_TEST_SETTERS(edge);
inline const ElementSetters kTriangles = QV_TEST_SETTERS(triangle);
inline const ElementSetters kQuadrangles = QV_TEST_SETTERS(quadrangle);
inline const ElementSetters kTetrahedra = QV_TEST_SETTERS(tetrahedron);
inline const ElementSetters kHexahedra = QV_TEST_SETTERS(hexahedron);
inline const ElementSetters kPyramids = QV_TEST_SETTERS(pyramid);
inline const ElementSetters kPrisms = QV_TEST_SETTERS(prism);
#undef QV_TEST_SETTERS

class StatsMesh {
 public:
  // The recorder is installed before the mesh is created, so messages sent during creation are
  // caught too.
  StatsMesh() {
    context = quorvane_context_new();
    recorder.install(context);
    mesh = quorvane_mesh_new_in_memory(context);
  }
  // The mesh has no delete of its own here; it goes with the context. This body runs before the
  // members are destroyed, so the recorder is still alive while the context is taken down.
  ~StatsMesh() { quorvane_context_delete(context); }
  // A copy would hold the same context and delete it a second time.
  StatsMesh(const StatsMesh &) = delete;
  StatsMesh &operator=(const StatsMesh &) = delete;

  void points(const std::vector<Point> &xyz) {
    ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, static_cast<int>(xyz.size())), 0);
    for (size_t i = 0; i < xyz.size(); ++i)
      ASSERT_EQ(quorvane_mesh_set_vertex_coordinates(mesh, static_cast<int>(i + 1), xyz[i].data()), 0);
  }
  // Replaces the elements of one kind and leaves the others alone. Each entry must hold as many
  // vertices as the kind needs, since just a pointer is passed on. Vertex numbers are not checked
  // here, which lets tests store bad ones. A tag of 0 means that no tag is written.
  void elements(const ElementSetters &kind, const std::vector<Element> &list, int tag = 0) {
    ASSERT_EQ(kind.count(mesh, static_cast<int>(list.size())), 0);
    for (size_t i = 0; i < list.size(); ++i) {
      ASSERT_EQ(kind.vertices(mesh, static_cast<int>(i + 1), list[i].data()), 0);
      if (tag) {
        ASSERT_EQ(kind.tag(mesh, static_cast<int>(i + 1), &tag), 0);
      }
    }
  }
  // Returns copies, so a result kept by a test survives a later clear().
  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    for (const auto &m : recorder.messages) all.push_back(m.description);
    return all;
  }
  std::string text() const { return recorder.text(); }
  void clear() { recorder.messages.clear(); }

  quorvane_context_t *context = nullptr;
  quorvane_mesh_t *mesh = nullptr;
  MessageRecorder recorder;
};

// Makes 6 * n * n * n tetrahedra, for example 48 for n = 2.
inline void tetrahedralised_cube(StatsMesh &m, int n) {
  const KuhnCube cube = kuhn_cube(n);
  m.points(cube.points);
  std::vector<Element> tets;
  for (const auto &t : cube.tetrahedra) tets.push_back(Element(t.begin(), t.end()));
  m.elements(kTetrahedra, tets);
}

}  // namespace qv_test

#endif
