#ifndef QV_TEST_STATS_FIXTURE_H
#define QV_TEST_STATS_FIXTURE_H

// In-memory meshes for the quality and statistics tests, with a recorder on
// their context.

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "message_recorder.h"
#include "quorvane.h"

namespace qv_test {

using Point = std::array<double, 3>;
using Element = std::vector<int>;

struct ElementSetters {
  int (*count)(quorvane_mesh_t *, int);
  int (*vertices)(quorvane_mesh_t *, int, const int *);
  int (*tag)(quorvane_mesh_t *, int, const int *);
};

#define QV_TEST_SETTERS(kind) \
  ElementSetters { quorvane_mesh_set_##kind##_count, quorvane_mesh_set_##kind##_vertices, quorvane_mesh_set_##kind##_tag }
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
  StatsMesh() {
    context = quorvane_context_new();
    recorder.install(context);
    mesh = quorvane_mesh_new_in_memory(context);
  }
  ~StatsMesh() { quorvane_context_delete(context); }
  StatsMesh(const StatsMesh &) = delete;
  StatsMesh &operator=(const StatsMesh &) = delete;

  void points(const std::vector<Point> &xyz) {
    ASSERT_EQ(quorvane_mesh_set_vertex_count(mesh, static_cast<int>(xyz.size())), 0);
    for (size_t i = 0; i < xyz.size(); ++i)
      ASSERT_EQ(quorvane_mesh_set_vertex_coordinates(mesh, static_cast<int>(i + 1), xyz[i].data()), 0);
  }
  void elements(const ElementSetters &kind, const std::vector<Element> &list, int tag = 0) {
    ASSERT_EQ(kind.count(mesh, static_cast<int>(list.size())), 0);
    for (size_t i = 0; i < list.size(); ++i) {
      ASSERT_EQ(kind.vertices(mesh, static_cast<int>(i + 1), list[i].data()), 0);
      if (tag) ASSERT_EQ(kind.tag(mesh, static_cast<int>(i + 1), &tag), 0);
    }
  }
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

// Unit cube split into n^3 cells of six positive tetrahedra each (Kuhn
// split along the main diagonal), vertices numbered x fastest.
inline void tetrahedralised_cube(StatsMesh &m, int n) {
  std::vector<Point> xyz;
  auto id = [n](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) xyz.push_back({double(i) / n, double(j) / n, double(k) / n});
  std::vector<Element> tets;
  // The six paths from corner 000 to 111, one axis at a time.
  static const int kPaths[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  static const bool kOdd[6] = {false, true, true, false, false, true};
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        for (int p = 0; p < 6; ++p) {
          int c[3] = {i, j, k};
          Element t{id(c[0], c[1], c[2])};
          for (int a : kPaths[p]) {
            ++c[a];
            t.push_back(id(c[0], c[1], c[2]));
          }
          if (kOdd[p]) std::swap(t[1], t[2]);
          tets.push_back(t);
        }
  m.points(xyz);
  m.elements(kTetrahedra, tets);
}

}  // namespace qv_test

#endif
