/*
 * Checks the seven connectivity counts of the topological report on hand-made meshes and on the
 * surface of a cube split into tetrahedra. topology_of turns the tagged report into seven
 * integers, so a test can compare a whole result at once. The cube test derives a closed surface
 * from the volume elements, then removes a triangle, then adds one, and follows how the counts
 * change. The exact readable text and a failing accessor are checked at the end.
 */
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/tests/stats_fixture.h"

namespace {

using qv_test::Element;
using qv_test::StatsMesh;
using Seven = std::array<int, 7>;

// The seven numbers of the machine-readable report, in order.
Seven topology_of(StatsMesh &m) {
  m.clear();
  EXPECT_EQ(quorvane_mesh_compute_topological_statistics_valid(m.mesh, "t"), 0);
  Seven out{};
  const auto lines = m.lines();
  // A nonfatal check is needed because the function returns a value, and the fatal kind works in
  // void functions only. The loop is therefore bounded by 7 as well, so extra lines cannot write
  // past the array; missing ones leave zeros.
  EXPECT_EQ(lines.size(), 7u);
  for (size_t i = 0; i < lines.size() && i < 7; ++i)
    out[i] = std::stoi(lines[i].substr(lines[i].find('=') + 1));
  return out;
}

void build(StatsMesh &m, int vertices, const std::vector<Element> &triangles,
           const std::vector<Element> &quadrangles, const std::vector<Element> &edges,
           const std::vector<Element> &tetrahedra) {
  std::vector<qv_test::Point> xyz;
  // Any distinct positions will do, since the expected counts follow from the vertex numbers
  // alone. Vertex 4, for example, has i = 3 and lands at (3, 2, 0).
  for (int i = 0; i < vertices; ++i) xyz.push_back({double(i), double(i * i % 7), 0});
  m.points(xyz);
  m.elements(qv_test::kTriangles, triangles);
  m.elements(qv_test::kQuadrangles, quadrangles);
  m.elements(qv_test::kEdges, edges);
  m.elements(qv_test::kTetrahedra, tetrahedra);
}

TEST(TopologicalStatistics, SmallMeshes) {
  struct Case {
    const char *name;
    int vertices;
    std::vector<Element> triangles, quadrangles, edges, tetrahedra;
    Seven expected;  // free, components, non-manifold, components, surface, outside surface, outside volume
  };
  // In the fan, side 1-2 lies on three triangles and is the non-manifold edge. The other six sides
  // are free and hang together through vertices 1 and 2, hence one component. Edge 7-8 lies on no
  // element and counts as outside both surface and volume, while 1-2 is a side of the tetrahedron.
  // In the disc case, a rim of four and a lone triangle of three give 7 free edges in 2
  // components.
  const Case cases[] = {
      {"one triangle and an edge on it", 3, {{1, 2, 3}}, {}, {{2, 3}}, {}, {3, 1, 0, 0, 1, 0, 1}},
      {"fan of three around 1-2",
       8,
       {{1, 2, 3}, {2, 1, 4}, {1, 2, 5}},
       {},
       {{1, 2}, {7, 8}},
       {{1, 2, 3, 4}},
       {6, 1, 1, 1, 1, 1, 1}},
      {"disc and a separate triangle",
       8,
       {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 2}, {6, 7, 8}},
       {},
       {},
       {},
       {7, 2, 0, 0, 2, 0, 0}},
      {"triangle twice, opposite ways", 3, {{1, 2, 3}, {1, 3, 2}}, {}, {}, {}, {0, 0, 0, 0, 1, 0, 0}},
      {"empty", 0, {}, {}, {}, {}, {0, 0, 0, 0, 0, 0, 0}},
      {"triangle and quadrangle sharing a side",
       5,
       {{1, 2, 3}},
       {{2, 4, 5, 3}},
       {{4, 5}},
       {},
       {5, 1, 0, 0, 1, 0, 1}},
  };
  for (const Case &c : cases) {
    StatsMesh m;
    build(m, c.vertices, c.triangles, c.quadrangles, c.edges, c.tetrahedra);
    EXPECT_EQ(topology_of(m), c.expected) << c.name;
  }
}

// The boundary triangles of the tetrahedralised cube, outward: each face of
// a tetrahedron used once, turned away from the opposite vertex.
std::vector<Element> boundary_of(StatsMesh &m) {
  int n = 0;
  quorvane_mesh_get_tetrahedron_count(m.mesh, &n);
  std::map<std::array<int, 3>, std::pair<int, Element>> faces;
  for (int i = 1; i <= n; ++i) {
    int t[4];
    quorvane_mesh_get_tetrahedron_vertices(m.mesh, i, t);
    // These orders point outward for a tetrahedron of positive volume; an inverted one would give
    // inward faces.
    const Element outward[4] = {
        {t[1], t[2], t[3]}, {t[0], t[3], t[2]}, {t[0], t[1], t[3]}, {t[0], t[2], t[1]}};
    for (const Element &f : outward) {
      // Two tetrahedra list a shared face in different orders, so the sorted numbers serve as the
      // key and the unsorted face is kept for its orientation. A later visit overwrites that face,
      // which does no harm because faces met twice are dropped below.
      std::array<int, 3> key{f[0], f[1], f[2]};
      std::sort(key.begin(), key.end());
      auto &entry = faces[key];
      ++entry.first;
      entry.second = f;
    }
  }
  std::vector<Element> boundary;
  for (const auto &[key, entry] : faces)
    if (entry.first == 1) boundary.push_back(entry.second);
  return boundary;
}

TEST(TopologicalStatistics, ClosedSurfaceThenOpenedThenFinned) {
  StatsMesh m;
  qv_test::tetrahedralised_cube(m, 2);
  std::vector<Element> surface = boundary_of(m);
  // Two cells a side put 4 squares on each face of the cube, and each square is cut into 2
  // triangles, so 8 for each of the 6 faces.
  ASSERT_EQ(surface.size(), 6u * 8u);
  m.elements(qv_test::kTriangles, surface);
  EXPECT_EQ(topology_of(m), (Seven{0, 0, 0, 0, 1, 0, 0}));

  // A hole: one triangle fewer leaves a chain of three free edges.
  std::vector<Element> open(surface.begin() + 1, surface.end());
  m.elements(qv_test::kTriangles, open);
  EXPECT_EQ(topology_of(m), (Seven{3, 1, 0, 0, 1, 0, 0}));

  // A fin on a side of the closed surface: that side becomes non-manifold
  // and the fin's other two sides are free.
  std::vector<Element> finned = surface;
  // Refers to surface and not to finned, because the push_back below may move the elements of
  // finned.
  const Element &f = surface[0];
  finned.push_back({f[0], f[1], 1000});
  int count = 0;
  quorvane_mesh_get_vertex_count(m.mesh, &count);
  std::vector<qv_test::Point> xyz(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) quorvane_mesh_get_vertex_coordinates(m.mesh, i + 1, xyz[size_t(i)].data());
  // The fin uses vertex 1000, so the table is extended to that number before the triangles are
  // set. The numbers in between belong to no element and do not affect the counts.
  xyz.resize(1000, {5, 5, 5});
  m.points(xyz);
  m.elements(qv_test::kTriangles, finned);
  // The side shared with the fin now has three triangles. The two free sides meet at vertex 1000
  // and form one component, and the fin stays joined to the surface through its third side.
  EXPECT_EQ(topology_of(m), (Seven{2, 1, 1, 1, 1, 0, 0}));

  // Human form: header and five lines.
  m.clear();
  ASSERT_EQ(quorvane_mesh_compute_topological_statistics(m.mesh), 0);
  EXPECT_EQ(m.text(),
            "Mesh topological statistics : \n"
            "    Number of free edges :          2 (1 components) \n"
            "    Number of non-manifold edges :  1 (1 components) \n"
            "    Number of surface components (edge neighbourings) : 1 \n"
            "    Number of edges outside surface elements: 0 \n"
            "    Number of edges outside volume elements : 0 \n");
}

TEST(TopologicalStatistics, FailingAccessorEndsWithAnError) {
  StatsMesh m;
  build(m, 3, {{1, 2, 3}}, {}, {}, {});
  // Replaced after build, so the triangle count is in place and the failure comes when the
  // vertices are read, after the header has gone out.
  quorvane_mesh_set_get_triangle_vertices(
      m.mesh, [](int, int *, void *) { return -1; }, nullptr);
  EXPECT_EQ(quorvane_mesh_compute_topological_statistics(m.mesh), -1);
  EXPECT_EQ(m.text(), "Mesh topological statistics : \n");
}

}  // namespace
