/*
 * Checks volumes, areas, aspect ratios, shape factors, validity, angles and the face test on small
 * elements with hand-placed corners. A table pairs a shape with a measuring lambda, an expected
 * value and a tolerance, and one loop runs its rows. Angles, degenerate shapes and the face test
 * have tests of their own, since they fill arrays or answer yes or no. The shapes are shared
 * constants, some with a mirrored twin that reverses the orientation.
 */
#include "core/src/statistics/quality_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using qv::quality::Vec3;
namespace q = qv::quality;

const double kInf = std::numeric_limits<double>::infinity();
// Must stay above the shapes that use it: objects in one file are initialised in order, and kPrism
// and kEquilateral could otherwise be built from a zero.
const double s3 = std::sqrt(3.0);

// Positively oriented shapes.
const std::vector<Vec3> kCornerTet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Four alternate corners of a cube of side 2, so all six edges are 2 * sqrt(2) long; the signed
// volume is 16 / 6.
const std::vector<Vec3> kRegularTet = {{1, 1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, 1}};
// The regular tetrahedron with its second and third corners exchanged: same edges, opposite sign
// of volume.
const std::vector<Vec3> kMirrorTet = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
// All corners have z = 0, so the volume is exactly zero.
const std::vector<Vec3> kFlatTet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
const std::vector<Vec3> kCube = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                 {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Both squares run the other way round, which turns the cube inside out without moving a corner.
const std::vector<Vec3> kMirrorCube = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                       {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
const std::vector<Vec3> kPrism = {{0, 0, 0}, {1, 0, 0}, {0.5, s3 / 2, 0},
                                  {0, 0, 1}, {1, 0, 1}, {0.5, s3 / 2, 1}};
// The apex height sqrt(0.5) makes the slanted edges sqrt(0.25 + 0.25 + 0.5) = 1, as long as those
// of the base.
const std::vector<Vec3> kPyramid = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, std::sqrt(0.5)}};
const std::vector<Vec3> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<Vec3> kRectangle = {{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {0, 1, 0}};
// A unit square with its third corner lifted by 1, so the four corners share no plane.
const std::vector<Vec3> kFolded = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}};
// Area 4 * 3 / 2 = 6. The aspect ratio expected below equals longest edge times perimeter over 4 *
// sqrt(3) * area: 4.2426 * 11.4049 / 41.5692 = 1.16401.
const std::vector<Vec3> kTriangle = {{0, 0, 0}, {4, 0, 0}, {1, 3, 0}};
const std::vector<Vec3> kEquilateral = {{0, 0, 0}, {1, 0, 0}, {0.5, s3 / 2, 0}};
const std::vector<Vec3> kCollinear = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};

using Points = const std::vector<Vec3> &;
// Views the first four points without copying. Nothing checks the length, so the vector must hold
// at least four points and outlive the span.
std::span<const Vec3, 4> four(Points p) { return std::span<const Vec3, 4>(p.data(), 4); }
std::span<const Vec3, 8> eight(Points p) { return std::span<const Vec3, 8>(p.data(), 8); }

struct Case {
  const char *name;
  std::function<double(Points)> measure;
  // Points at one of the shapes above, which live as long as the table.
  const std::vector<Vec3> *points;
  double expected;
  // Zero demands equality, which infinite results need, because inf - inf is NaN and no distance
  // can be formed.
  double tolerance;  // 0: exact
};

// Orientation decides many rows. A mirrored tetrahedron has an infinite aspect ratio, inverse 0
// and shape factor -1, while the mirrored cube keeps finite negative values, -0.5 and its inverse
// -2. Validity works the other way: 0 is the ideal shape, 1 the flat tetrahedron and 2 the
// mirrored one.
const Case kCases[] = {
    {"tet volume", [](Points p) { return q::tetrahedron_volume(four(p)); }, &kCornerTet, 0.16666666666666666,
     0},
    {"tet volume swapped", [](Points p) { return q::signed_volume(p[0], p[2], p[1], p[3]); }, &kCornerTet,
     -0.16666666666666666, 0},
    {"regular tet aspect", [](Points p) { return q::tetrahedron_aspect_ratio(four(p)); }, &kRegularTet, 1,
     1e-12},
    {"regular tet inverse", [](Points p) { return q::tetrahedron_inverse_aspect_ratio(four(p)); },
     &kRegularTet, 1, 1e-12},
    {"regular tet shape", [](Points p) { return q::tetrahedron_shape_factor(four(p)); }, &kRegularTet, 1,
     1e-12},
    {"mirror tet aspect", [](Points p) { return q::tetrahedron_aspect_ratio(four(p)); }, &kMirrorTet, kInf,
     0},
    {"mirror tet inverse", [](Points p) { return q::tetrahedron_inverse_aspect_ratio(four(p)); }, &kMirrorTet,
     0, 0},
    {"mirror tet shape", [](Points p) { return q::tetrahedron_shape_factor(four(p)); }, &kMirrorTet, -1,
     1e-12},
    {"triangle area", [](Points p) { return q::triangle_area(p[0], p[1], p[2]); }, &kTriangle, 6, 0},
    {"triangle aspect", [](Points p) { return q::triangle_aspect_ratio(p[0], p[1], p[2]); }, &kTriangle,
     1.1640096045400339, 1e-15},
    {"equilateral aspect", [](Points p) { return q::triangle_aspect_ratio(p[0], p[1], p[2]); }, &kEquilateral,
     1, 1e-12},
    {"collinear aspect", [](Points p) { return q::triangle_aspect_ratio(p[0], p[1], p[2]); }, &kCollinear,
     kInf, 0},
    {"collinear inverse", [](Points p) { return q::triangle_inverse_aspect_ratio(p[0], p[1], p[2]); },
     &kCollinear, 0, 0},
    {"square aspect", [](Points p) { return q::quadrangle_aspect_ratio(four(p)); }, &kSquare, 1, 1e-12},
    {"square inverse", [](Points p) { return q::quadrangle_inverse_aspect_ratio(four(p)); }, &kSquare, 1,
     1e-12},
    {"square planarity", [](Points p) { return q::quadrangle_planarity(four(p)); }, &kSquare, 1, 0},
    {"folded planarity", [](Points p) { return q::quadrangle_planarity(four(p)); }, &kFolded, 0.75, 1e-12},
    {"rectangle aspect", [](Points p) { return q::quadrangle_aspect_ratio(four(p)); }, &kRectangle,
     1.5635948005092921, 1e-15},
    {"cube aspect", [](Points p) { return q::hexahedron_aspect_ratio(eight(p)); }, &kCube, 1, 1e-12},
    {"cube inverse", [](Points p) { return q::hexahedron_inverse_aspect_ratio(eight(p)); }, &kCube, 1, 1e-12},
    {"cube shape",
     [](Points p) { return q::shape_factor(q::kHexahedronSplit, q::kHexahedronShapeConstant, p); }, &kCube, 1,
     1e-12},
    {"mirror cube aspect", [](Points p) { return q::hexahedron_aspect_ratio(eight(p)); }, &kMirrorCube, -0.5,
     1e-12},
    {"mirror cube inverse", [](Points p) { return q::hexahedron_inverse_aspect_ratio(eight(p)); },
     &kMirrorCube, -2, 1e-12},
    {"mirror cube shape",
     [](Points p) { return q::shape_factor(q::kHexahedronSplit, q::kHexahedronShapeConstant, p); },
     &kMirrorCube, -2, 1e-12},
    {"prism shape", [](Points p) { return q::shape_factor(q::kPrismSplit, q::kPrismShapeConstant, p); },
     &kPrism, 1, 1e-12},
    {"pyramid shape", [](Points p) { return q::shape_factor(q::kPyramidSplit, q::kPyramidShapeConstant, p); },
     &kPyramid, 0.9757966019458527, 1e-12},
    // Element validity.
    {"cube validity",
     [](Points p) { return q::element_validity(q::kHexahedronSplit, q::kHexahedronReference, p); }, &kCube, 0,
     1e-12},
    {"regular tet validity",
     [](Points p) { return q::element_validity(q::kTetrahedronSplit, q::kTetrahedronReference, p); },
     &kRegularTet, 0, 1e-12},
    {"mirror tet validity",
     [](Points p) { return q::element_validity(q::kTetrahedronSplit, q::kTetrahedronReference, p); },
     &kMirrorTet, 2, 1e-12},
    {"corner tet validity",
     [](Points p) { return q::element_validity(q::kTetrahedronSplit, q::kTetrahedronReference, p); },
     &kCornerTet, 0.23019964108049917, 1e-15},
    {"flat tet validity",
     [](Points p) { return q::element_validity(q::kTetrahedronSplit, q::kTetrahedronReference, p); },
     &kFlatTet, 1, 0},
    {"prism validity", [](Points p) { return q::element_validity(q::kPrismSplit, q::kPrismReference, p); },
     &kPrism, 0, 1e-12},
    {"pyramid validity",
     [](Points p) { return q::element_validity(q::kPyramidSplit, q::kPyramidReference, p); }, &kPyramid,
     0.024203398054147267, 1e-15},
};

// The checks do not stop the loop, so one run names each row that fails.
TEST(QualityGeometry, TableOfCases) {
  for (const Case &c : kCases) {
    const double got = c.measure(*c.points);
    if (c.tolerance == 0)
      EXPECT_EQ(got, c.expected) << c.name;
    else
      EXPECT_NEAR(got, c.expected, c.tolerance) << c.name;
  }
}

TEST(QualityGeometry, Angles) {
  // Sized for the six edges of a tetrahedron. Triangles fill three entries and quadrangles four,
  // so the spans below are cut to that number to keep out stale entries.
  double a[6];
  q::triangle_angles(kTriangle[0], kTriangle[1], kTriangle[2], a);
  // The angles start at the second corner: 45 belongs to (4,0,0), 63.43 to (1,3,0) and 71.57 to
  // the origin.
  EXPECT_NEAR(a[0], 45, 1e-12);
  EXPECT_NEAR(a[1], 63.43494882292201, 1e-12);
  EXPECT_NEAR(a[2], 71.56505117707799, 1e-12);
  // The smallest angle decides: (60 - 45) / 60 = 0.25, against (71.57 - 60) / 120 = 0.096 for the
  // largest.
  EXPECT_NEAR(q::equiangle_skew(std::span<const double>(a, 3), 60), 0.25, 1e-12);

  q::triangle_angles(kEquilateral[0], kEquilateral[1], kEquilateral[2], a);
  EXPECT_NEAR(q::equiangle_skew(std::span<const double>(a, 3), 60), 0, 1e-12);

  q::quadrangle_angles(four(kSquare), a);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(a[j], 90, 1e-12);
  EXPECT_NEAR(q::equiangle_skew(std::span<const double>(a, 4), 90), 0, 1e-12);

  // Regular tetrahedron: the historical factor gives 70.5287914 per edge.
  double mirror[6];
  q::tetrahedron_angles(four(kRegularTet), a);
  q::tetrahedron_angles(four(kMirrorTet), mirror);
  for (int j = 0; j < 6; ++j) {
    EXPECT_NEAR(a[j], 70.5287914, 1e-7);
    EXPECT_DOUBLE_EQ(a[j], mirror[j]);
  }
  const double skew = q::equiangle_skew(std::span<const double>(a, 6), q::kRegularDihedral);
  // Not zero even for the ideal shape: the factor puts each angle about 1.2e-5 degrees above
  // arccos(1/3) = 70.5287794, and dividing by 180 - 70.53 gives about 1.1e-7. A more exact factor
  // would break the lower bound.
  EXPECT_GT(skew, 1e-7);
  EXPECT_LT(skew, 2e-7);

  // The corner tetrahedron is right-angled at P0P1, P0P2 and P0P3.
  q::tetrahedron_angles(four(kCornerTet), a);
  // The tolerance is wide because the same factor lifts a right angle by about 1.5e-5 degrees.
  EXPECT_NEAR(a[0], 90, 1e-4);
  EXPECT_NEAR(a[2], 90, 1e-4);
  EXPECT_NEAR(a[4], 90, 1e-4);
  // About 54.74 degrees, the angle between the slanted face and a coordinate plane.
  EXPECT_NEAR(a[1], std::acos(1 / std::sqrt(3.0)) * 180 / M_PI, 1e-4);
}

TEST(QualityGeometry, DegenerateElementsStayFinite) {
  // Three collinear corners: planarity 0.5, angles not NaN.
  const std::vector<Vec3> degenerate = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}};
  EXPECT_EQ(q::quadrangle_planarity(four(degenerate)), 0.5);
  double a[6];
  // Coplanar faces put the cosines at the ends of their range, where a rounding error past 1 would
  // make acos return NaN.
  q::tetrahedron_angles(four(kFlatTet), a);
  for (double x : a) EXPECT_FALSE(std::isnan(x));
  const std::vector<Vec3> point = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  q::triangle_angles(point[0], point[1], point[2], a);
  // Edges of length zero leave the angle undefined; the agreed answer is exactly 90, the angle of
  // a zero cosine.
  EXPECT_EQ(a[0], 90);
}

TEST(QualityGeometry, FaceTest) {
  EXPECT_TRUE(q::faces_see_centroid(q::kHexahedronFaces, kCube));
  EXPECT_FALSE(q::faces_see_centroid(q::kHexahedronFaces, kMirrorCube));
  EXPECT_TRUE(q::faces_see_centroid(q::kPrismFaces, kPrism));
  EXPECT_TRUE(q::faces_see_centroid(q::kPyramidFaces, kPyramid));
  std::vector<Vec3> flat = kPyramid;
  // With the apex in the base plane, the centroid lies in the plane of every face. That must count
  // as not seen, so the test is strict. The copy above keeps kPyramid intact for the other tests.
  flat[4].z = 0;
  EXPECT_FALSE(q::faces_see_centroid(q::kPyramidFaces, flat));
}

}  // namespace
