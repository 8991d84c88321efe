// Splits of an element around a new vertex and the removal of duplicate
// elements, with a mesh check after every change.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/mesh_checker.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_centre_split.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::check_mesh;
using plexura_test::SurfaceMeshTest;

// Checks the splits of a triangle or quadrangle around a new vertex, and the pass that splits
// elements lying on the same corners. Tests build their mesh through square(), which puts four
// vertices on a CAD face, adds the elements and then builds the adjacency, so a vertex made by a
// split is numbered from 5. After the kernel call they read the result back through corners() and
// uv_of_corner() and, where the result allows it, run check_mesh. Tests that loop over cases call
// TearDown and SetUp themselves, so that one case does not start from the mesh of another.
struct CentreSplitTest : SurfaceMeshTest {
  quorvane_cad_face_t *face = nullptr;

  // The unit square's corners 1..4 counter-clockwise in (u,v) on the face,
  // then the elements.
  void square(quorvane_cad_face_t *f, const std::vector<std::vector<int>> &elements, double scale = 1.0) {
    face = f;
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 4), 0);
    vertex_on(1, face, 0, 0);
    vertex_on(2, face, scale, 0);
    vertex_on(3, face, scale, scale);
    vertex_on(4, face, 0, scale);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, static_cast<int>(elements.size())), 0);
    // Element ids start at 1 while the list starts at 0, hence the shift by one.
    for (int i = 1; i <= mesh->element_count; ++i) element_on(i, face, elements[i - 1]);
    pxr_mesh_snapshot_own_locations(mesh);
    // The triangle test looks for this 7 on each of the three elements after the split.
    mesh->pass_stamp = 7;
    ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
    (*pxr_map_find(mesh->face_records, static_cast<const void *>(face)))->uv_tolerance = 1e-12;
  }
  // Copies the corners out, so the result stays valid while the mesh changes. Comparison is by
  // position: {1, 2, 5} does not equal {2, 5, 1}, although both name the same triangle.
  std::vector<int> corners(int element) {
    const pxr_element &e = pxr_mesh_element(mesh, element);
    return std::vector<int>(e.nodes, e.nodes + e.corner_count);
  }
  // Goes from the element to its first location, from there to the location of corner c (counted
  // from 0), and returns that location's (u,v). The pointer leads into the mesh's own table, so
  // read it before the mesh changes again.
  const double *uv_of_corner(int element, int c) {
    const pxr_element &e = pxr_mesh_element(mesh, element);
    return mesh->vertex_locations[mesh->element_locations[e.locations[0]].corner_locations[c]].parameters;
  }
};

// Two elements count as duplicates when one is a rotation or a reversal of the other. {1, 2, 3, 4}
// and {1, 3, 2, 4} share four vertices but not their cyclic order, so they stay.
TEST_F(CentreSplitTest, DuplicatesAreSplitAtTheirCentres) {
  struct Case {
    const char *name;
    std::vector<std::vector<int>> elements;
    // Ids of elements given level 3 before the pass. One frozen copy is enough to leave the pair
    // unsplit.
    std::vector<int> frozen;
    // Also tells the count below whether the pass split anything: 0 means the elements stay as
    // given, another value means that each of them is split.
    int new_vertices;
    bool same_orientation;
  };
  const Case cases[] = {
      {"rotated triangle", {{1, 2, 3}, {3, 1, 2}}, {}, 2, true},
      {"rotated quadrangle", {{1, 2, 3, 4}, {3, 4, 1, 2}}, {}, 2, true},
      {"reversed quadrangle", {{1, 2, 3, 4}, {2, 1, 4, 3}}, {}, 2, false},
      {"other cyclic order", {{1, 2, 3, 4}, {1, 3, 2, 4}}, {}, 0, true},
      {"frozen copy", {{1, 2, 3}, {2, 3, 1}}, {1}, 0, true},
      {"frozen pair", {{1, 2, 3}, {2, 3, 1}}, {1, 2}, 0, true},
      {"third copy split alone", {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}}, {}, 3, true},
      {"distinct triangles", {{1, 2, 3}, {1, 3, 4}}, {}, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once, so each round first tears that mesh down. The last
    // round leaves one mesh for the framework's own TearDown.
    TearDown();
    SetUp();
    square(plane_face(), c.elements);
    for (int i : c.frozen) pxr_mesh_element_set_required_level(mesh, i, 3);
    ASSERT_EQ(pxr_mpp_split_duplicate_elements(mesh), 0);
    EXPECT_EQ(mesh->vertex_count, 4 + c.new_vertices);
    // Each split adds one triangle per corner, less the one it keeps.
    int expected_elements = static_cast<int>(c.elements.size());
    // Three copies of a triangle give 3 + 2 + 2 + 2 = 9 elements, and two copies of a quadrangle
    // give 2 + 3 + 3 = 8.
    if (c.new_vertices)
      for (const auto &e : c.elements) expected_elements += static_cast<int>(e.size()) - 1;
    EXPECT_EQ(mesh->element_count, expected_elements);
    // Every copy has the same corners, hence the same centre.
    const double centre_y = c.elements[0].size() == 3 ? 1.0 / 3.0 : 0.5;
    // Triangle (1, 2, 3) has corner heights 0, 0 and 1, hence 1/3; the square's mean height is
    // 1/2. The loop has nothing to visit when no vertex was added.
    for (int v = 5; v <= mesh->vertex_count; ++v) EXPECT_NEAR(pxr_mesh_vertex(mesh, v).xyz[1], centre_y, 1e-9);
    if (c.same_orientation) {
      EXPECT_EQ(check_mesh(mesh), "");
    }
  }
}

// The triangle has corners (0, 0), (1, 0) and (1, 1), so it covers 0 <= v <= u <= 1. A refusal is
// not an error: the status is still 0 and only the split flag tells the difference.
TEST_F(CentreSplitTest, TriangleSplitAtAPointOrRefused) {
  struct Case {
    double u, v;
    int split;
  };
  // The first side tested is (1, 2): a point on it is refused, a point on
  // another side passes as a flat sub-triangle.
  const Case cases[] = {{0.5, 0.25, 1}, {0.5, 0.0, 0}, {1.5, 0.5, 0}, {-0.1, 0.05, 0}, {1.0, 0.5, 1}};
  for (const Case &c : cases) {
    // Folds both coordinates into one number that differs from case to case: 3, 0.5, 6.5, 0.4 and
    // 6.
    SCOPED_TRACE(c.u + 10 * c.v);
    TearDown();
    SetUp();
    square(plane_face(), {{1, 2, 3}});
    pxr_mesh_element_set_tag(mesh, 1, 9);
    const double uv[2] = {c.u, c.v}, xyz[3] = {c.u, c.v, 0};
    // Neither valid answer is -1, so a call that leaves the flag unwritten fails the comparison
    // below.
    int split = -1;
    ASSERT_EQ(pxr_mpp_split_triangle_at_point(mesh, 1, uv, xyz, &split), 0);
    EXPECT_EQ(split, c.split);
    if (!split) {
      EXPECT_EQ(mesh->vertex_count, 4);
      EXPECT_EQ(mesh->element_count, 1);
      continue;
    }
    ASSERT_EQ(mesh->element_count, 3);
    // Each sub-triangle keeps one side of the old one in its direction and ends in the new vertex.
    // The first takes over id 1, the other two are appended.
    EXPECT_EQ(corners(1), (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(corners(2), (std::vector<int>{2, 3, 5}));
    EXPECT_EQ(corners(3), (std::vector<int>{3, 1, 5}));
    for (int e = 1; e <= 3; ++e) {
      EXPECT_EQ(pxr_mesh_element(mesh, e).stamp, 7);
      EXPECT_EQ(pxr_mesh_element(mesh, e).tag, 9);
      // Compared exactly, because the given (u,v) has to be stored unchanged rather than
      // recomputed.
      EXPECT_EQ(uv_of_corner(e, 2)[0], c.u);
      EXPECT_EQ(uv_of_corner(e, 2)[1], c.v);
    }
    // The point (1, 0.5) lies on side (2, 3), so sub-triangle (2, 3, 5) has no area. The mesh
    // check and the positive quality are expected only of a point strictly inside.
    if (c.v > 0.0 && c.u < 1.0) {
      EXPECT_EQ(check_mesh(mesh), "");
      EXPECT_GT(pxr_mesh_element(mesh, 2).quality, 0.0f);
    }
  }
}

TEST_F(CentreSplitTest, QuadrangleBecomesFourTriangles) {
  square(plane_face(), {{1, 2, 3, 4}});
  int split = 0;
  const double uv[2] = {0.5, 0.5}, xyz[3] = {0.5, 0.5, 0};
  ASSERT_EQ(pxr_mpp_split_quad_at_point(mesh, 1, uv, xyz, &split), 0);
  ASSERT_EQ(split, 1);
  ASSERT_EQ(mesh->element_count, 4);
  // Element 1 goes from four corners to three but still has a single location.
  EXPECT_EQ(pxr_mesh_element(mesh, 1).location_count, 1);
  EXPECT_EQ(corners(1), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(corners(2), (std::vector<int>{2, 3, 5}));
  EXPECT_EQ(corners(3), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(corners(4), (std::vector<int>{4, 1, 5}));
  EXPECT_EQ(check_mesh(mesh), "");
  // Outside in (u,v), or on any side: refused.
  for (const double u : {1.5, 0.0}) {
    TearDown();
    SetUp();
    square(plane_face(), {{1, 2, 3, 4}});
    const double p[2] = {u, 0.5}, x[3] = {u, 0.5, 0};
    // In the first round split still holds 1 from the accepted split above, so the 0 expected next
    // must come from this call.
    ASSERT_EQ(pxr_mpp_split_quad_at_point(mesh, 1, p, x, &split), 0);
    EXPECT_EQ(split, 0);
    EXPECT_EQ(mesh->element_count, 1);
  }
}

// The plain mean of three points on a cylinder can fall inside it, so a distance of 1 from the
// axis shows that the new vertex was put on the surface.
TEST_F(CentreSplitTest, CentreLandsOnTheCurvedFace) {
  square(cylinder_face(), {{1, 2, 3}, {1, 3, 4}}, 0.8);
  int split = 0;
  ASSERT_EQ(pxr_mpp_split_triangle_at_centre(mesh, 1, &split), 0);
  ASSERT_EQ(split, 1);
  const pxr_vertex &n = pxr_mesh_vertex(mesh, 5);
  EXPECT_NEAR(std::hypot(n.xyz[0], n.xyz[1]), 1.0, 1e-9);  // the cylinder's radius
  // Evaluates the face at the (u,v) stored for vertex 5, the third corner of element 1. The stored
  // parameters and position must describe the same point.
  const auto on_face = point(face, uv_of_corner(1, 2)[0], uv_of_corner(1, 2)[1]);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(on_face[k], n.xyz[k], 1e-12);
  ASSERT_EQ(pxr_mpp_split_quad_at_centre(mesh, 2, &split), -1);  // a triangle
  EXPECT_EQ(check_mesh(mesh), "");
}

TEST_F(CentreSplitTest, MessageAtHighVerbosity) {
  square(plane_face(), {{1, 2, 3}});
  mesh->verbosity = 100;
  // Drops whatever was recorded while the mesh was built, so the count below covers the split
  // alone.
  recorder.messages.clear();
  int split = 0;
  ASSERT_EQ(pxr_mpp_split_triangle_at_centre(mesh, 1, &split), 0);
  ASSERT_EQ(split, 1);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].description, "nb triangle : 3\n");
  EXPECT_EQ(recorder.messages[0].code, 0);
}

// The point is one that the triangle test accepts, so each error comes from the argument under
// test. With one element and ids from 1, both 0 and 2 are out of range.
TEST_F(CentreSplitTest, BadArgumentsGiveTheErrorStatus) {
  square(plane_face(), {{1, 2, 3}});
  const double uv[2] = {0.5, 0.25}, xyz[3] = {0.5, 0.25, 0};
  int split = 0;
  EXPECT_EQ(pxr_mpp_split_triangle_at_point(nullptr, 1, uv, xyz, &split), -1);
  EXPECT_EQ(pxr_mpp_split_triangle_at_point(mesh, 0, uv, xyz, &split), -1);
  EXPECT_EQ(pxr_mpp_split_triangle_at_point(mesh, 2, uv, xyz, &split), -1);
  EXPECT_EQ(pxr_mpp_split_triangle_at_point(mesh, 1, nullptr, xyz, &split), -1);
  EXPECT_EQ(pxr_mpp_split_triangle_at_point(mesh, 1, uv, xyz, nullptr), -1);
  EXPECT_EQ(pxr_mpp_split_quad_at_point(mesh, 1, uv, xyz, &split), -1);
  EXPECT_EQ(pxr_mpp_split_duplicate_elements(nullptr), -1);
  EXPECT_EQ(mesh->element_count, 1);
}

TEST_F(CentreSplitTest, AllocationFailureLeavesTheMeshAsItWas) {
  for (const int corners_count : {3, 4}) {
    SCOPED_TRACE(corners_count);
    TearDown();
    SetUp();
    square(plane_face(), {corners_count == 3 ? std::vector<int>{1, 2, 3} : std::vector<int>{1, 2, 3, 4}});
    const std::vector<int> before = corners(1);
    // Tables and pools grown once beforehand stay the mesh's own.
    ASSERT_EQ(pxr_mesh_reserve(mesh, 1, 0, 3), 0);
    ASSERT_EQ(pxr_mesh_reserve_locations(mesh, 1, 0, 6), 0);
    // Inside both shapes, since 0.3 < 0.6 < 1, so one point serves the triangle and the
    // quadrangle.
    const double uv[2] = {0.6, 0.3}, xyz[3] = {0.6, 0.3, 0};
    int status = 0, split = 0;
    const int failures = qv_test::for_each_allocation_failure(
        [&] {
          status = corners_count == 3 ? pxr_mpp_split_triangle_at_point(mesh, 1, uv, xyz, &split)
                                      : pxr_mpp_split_quad_at_point(mesh, 1, uv, xyz, &split);
          if (qv_test::allocation_failed()) {
            // A failed allocation gives -5, apart from the -1 of bad arguments.
            EXPECT_EQ(status, -5);
            EXPECT_EQ(split, 0);
            EXPECT_EQ(mesh->vertex_count, 4);
            EXPECT_EQ(mesh->element_count, 1);
            EXPECT_EQ(corners(1), before);
            EXPECT_EQ(check_mesh(mesh), "");
          }
        },
        [&] {
          // Without a split there is nothing to undo. After one, the lists of vertex 5 and of the
          // elements from 2 on are new and are freed here; element 1 existed before.
          if (!split) return;
          EXPECT_EQ(check_mesh(mesh), "");
          pxr_mesh_free_vertex_locations(&pxr_mesh_vertex(mesh, 5));
          for (int e = 2; e <= mesh->element_count; ++e)
            pxr_mesh_free_element_locations(&pxr_mesh_element(mesh, e));
        });
    // Guards against a run in which no allocation failed, where the checks above would not have
    // been reached.
    EXPECT_GT(failures, 0);
    EXPECT_EQ(split, 1);
  }
}

TEST_F(CentreSplitTest, DuplicatePassOutOfMemoryLeavesTheMeshAsItWas) {
  // Elements 1 and 2 are copies of each other; element 3 is distinct and has to survive the pass
  // whole.
  square(plane_face(), {{1, 2, 3}, {3, 1, 2}, {1, 3, 4}});
  // Tables and pools grown once beforehand stay the mesh's own.
  ASSERT_EQ(pxr_mesh_reserve(mesh, 2, 0, 4), 0);
  ASSERT_EQ(pxr_mesh_reserve_locations(mesh, 2, 0, 4), 0);
  int status = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        status = pxr_mpp_split_duplicate_elements(mesh);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status, -5);
          EXPECT_EQ(mesh->vertex_count, 4);
          EXPECT_EQ(mesh->element_count, 3);
          EXPECT_EQ(corners(1), (std::vector<int>{1, 2, 3}));
          EXPECT_EQ(corners(2), (std::vector<int>{3, 1, 2}));
          EXPECT_EQ(check_mesh(mesh), "");
        }
      },
      [&] {
        // A failed pass, or one that added no vertex, leaves nothing to free. Otherwise the new
        // items are the vertices from 5 and the elements from 4.
        if (status != 0 || mesh->vertex_count == 4) return;
        EXPECT_EQ(check_mesh(mesh), "");
        for (int v = 5; v <= mesh->vertex_count; ++v) pxr_mesh_free_vertex_locations(&pxr_mesh_vertex(mesh, v));
        for (int e = 4; e <= mesh->element_count; ++e)
          pxr_mesh_free_element_locations(&pxr_mesh_element(mesh, e));
      });
  EXPECT_GT(failures, 0);
  EXPECT_EQ(status, 0);
  // Two splits add two vertices, 4 + 2 = 6, and two elements each, 3 + 2 * 2 = 7.
  EXPECT_EQ(mesh->vertex_count, 6);
  EXPECT_EQ(mesh->element_count, 7);
}

}  // namespace
