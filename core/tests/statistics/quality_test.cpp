// The exported measures read elements through the accessors, in the mesh's
// vertex order; the geometry itself is checked in quality_geometry_test.

#include <cmath>
#include <limits>

#include "core/tests/stats_fixture.h"

namespace {

using qv_test::StatsMesh;
const double kInf = std::numeric_limits<double>::infinity();

// Vertices 1-8: unit cube; 9: apex above the square 1 2 3 4; 10-12 the
// triangle (0,0,0) (4,0,0) (1,3,0) shifted.
void shapes(StatsMesh &m) {
  // Vertex numbers start at 1 and follow this order; the element lists below refer to them.
  m.points({{0, 0, 0},
            {1, 0, 0},
            {1, 1, 0},
            {0, 1, 0},
            {0, 0, 1},
            {1, 0, 1},
            {1, 1, 1},
            {0, 1, 1},
            {0.5, 0.5, std::sqrt(0.5)},
            {0, 0, 5},
            {4, 0, 5},
            {1, 3, 5}});
  m.elements(qv_test::kTriangles, {{10, 11, 12}, {1, 2, 3}});
  m.elements(qv_test::kQuadrangles, {{1, 2, 3, 4}});
  // The second tetrahedron exchanges vertices 2 and 4, so its volume is the negative of the first.
  m.elements(qv_test::kTetrahedra, {{1, 2, 4, 5}, {1, 4, 2, 5}});
  // The second hexahedron lists both squares backwards and so is the mirrored cube.
  m.elements(qv_test::kHexahedra, {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 4, 3, 2, 5, 8, 7, 6}});
  m.elements(qv_test::kPyramids, {{1, 2, 3, 4, 9}});
}

// The swapped elements use the same vertices as their twins, so only a reader that keeps the
// stored order gets both signs right.
TEST(QualityMeasures, ReadElementsInMeshOrder) {
  StatsMesh m;
  shapes(m);
  struct Case {
    const char *name;
    int (*measure)(const quorvane_mesh_t *, int, double *);
    int element;
    double expected;
  };
  const Case cases[] = {
      {"triangle area", quorvane_mesh_get_triangle_area, 1, 6},
      {"triangle skew", quorvane_mesh_get_triangle_equiangle_skew, 1, 0.25},
      {"triangle aspect", quorvane_mesh_get_triangle_aspect_ratio, 1, 1.1640096045400339},
      {"square aspect", quorvane_mesh_get_quadrangle_aspect_ratio, 1, 1},
      {"square inverse", quorvane_mesh_get_quadrangle_inverse_aspect_ratio, 1, 1},
      {"square planarity", quorvane_mesh_get_quadrangle_planarity, 1, 1},
      {"square skew", quorvane_mesh_get_quadrangle_equiangle_skew, 1, 0},
      {"tet volume", quorvane_mesh_get_tetrahedron_volume, 1, 0.16666666666666666},
      {"tet volume swapped", quorvane_mesh_get_tetrahedron_volume, 2, -0.16666666666666666},
      {"tet inverse swapped", quorvane_mesh_get_tetrahedron_inverse_aspect_ratio, 2, 0},
      {"tet aspect swapped", quorvane_mesh_get_tetrahedron_aspect_ratio, 2, kInf},
      {"cube aspect", quorvane_mesh_get_hexahedron_aspect_ratio, 1, 1},
      {"cube inverse", quorvane_mesh_get_hexahedron_inverse_aspect_ratio, 1, 1},
      {"cube shape", quorvane_mesh_get_hexahedron_shape_factor, 1, 1},
      {"mirror cube aspect", quorvane_mesh_get_hexahedron_aspect_ratio, 2, -0.5},
      {"mirror cube shape", quorvane_mesh_get_hexahedron_shape_factor, 2, -2},
      {"pyramid shape", quorvane_mesh_get_pyramid_shape_factor, 1, 0.9757966019458527},
  };
  for (const Case &c : cases) {
    // No case expects -99, so a measure that reports success without writing its result is caught.
    double out = -99;
    ASSERT_EQ(c.measure(m.mesh, c.element, &out), 0) << c.name;
    // Infinity is compared for equality, since its difference from itself is NaN.
    if (std::isinf(c.expected))
      EXPECT_EQ(out, c.expected) << c.name;
    else
      EXPECT_NEAR(out, c.expected, 1e-12) << c.name;
  }

  // Starts at zero and has room for the six angles of a tetrahedron; each call below overwrites
  // the front of it.
  double angles[6] = {};
  ASSERT_EQ(quorvane_mesh_get_triangle_angles(m.mesh, 1, angles), 0);
  EXPECT_NEAR(angles[0], 45, 1e-12);
  EXPECT_NEAR(angles[1], 63.43494882292201, 1e-12);
  EXPECT_NEAR(angles[2], 71.56505117707799, 1e-12);
  ASSERT_EQ(quorvane_mesh_get_quadrangle_angles(m.mesh, 1, angles), 0);
  // The fourth angle exists for quadrangles but not for triangles, so the call before cannot have
  // supplied it.
  EXPECT_NEAR(angles[3], 90, 1e-12);
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_angles(m.mesh, 1, angles), 0);
  EXPECT_NEAR(angles[0], 90, 1e-4);  // edge P0P1 of the corner tetrahedron
}

TEST(QualityMeasures, FailuresWriteNothing) {
  StatsMesh m;
  shapes(m);
  // A marker that must survive each failing call; it is checked after the argument errors and
  // again after the getter error.
  double out = 42;
  EXPECT_EQ(quorvane_mesh_get_triangle_area(nullptr, 1, &out), -1);
  EXPECT_EQ(quorvane_mesh_get_triangle_area(m.mesh, 1, nullptr), -1);
  // The mesh has two tetrahedra, so 3 is the first number past the end.
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_volume(m.mesh, 3, &out), -1);  // out of range
  EXPECT_EQ(quorvane_mesh_get_prism_shape_factor(m.mesh, 1, &out), -1);  // no prisms
  EXPECT_EQ(out, 42);

  // A getter status other than -1 is passed through unchanged.
  quorvane_mesh_set_get_vertex_coordinates(
      m.mesh, [](int, double *, void *) { return 7; }, nullptr);
  // The failing getter now serves every coordinate read of this mesh, so this check comes last.
  // The element itself is valid, which leaves the getter as the source of the 7.
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_equiangle_skew(m.mesh, 1, &out), 7);
  EXPECT_EQ(out, 42);
}

}  // namespace
