// Orientation, replaced-vertex orientation, quality and circumsphere.

#include <cmath>
#include <array>
#include <random>

#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

namespace {

// Checks orientation, quality and circumsphere first on tetrahedra with known answers, then on
// random ones from fixed seeds. The table test passes raw coordinates, while the other tests go
// through load_points, which rewrites the fixture's kernel as one tetrahedron so that a round can
// reuse the same record. Orientation is six times the signed volume, and quality carries the same
// sign, so the tests can hold one against the other.
struct Tetra {
  double p[4][3];
};

// A kernel holding the given points as vertices 1..n, one tetrahedron
// (1, 2, 3, 4) when there are four.
void load_points(skv_kernel *kernel, const std::vector<std::array<double, 3>> &points) {
  const int n = static_cast<int>(points.size());
  ASSERT_EQ(skv_reallocate(kernel, n, 0, 0, 0, 1), 0);
  // Vertices are numbered from 1 and the points from 0, so vertex v takes points[v - 1].
  for (int v = 1; v <= n; ++v)
    for (int c = 0; c < 3; ++c) skv_coords_of(kernel, v)[c] = points[static_cast<std::size_t>(v - 1)][static_cast<std::size_t>(c)];
  kernel->nv = n;
  const int tv[4] = {1, 2, 3, 4};
  std::copy(tv, tv + 4, kernel->tetra_vertices);
  kernel->nt = 1;
}

}  // namespace

TEST(Geometry, OrientationAndQualityTable) {
  // With this s all six edges have length 2: the first two points differ by 2 in x, and a mixed
  // pair gives sqrt(1 + 1 + (2s)^2) = sqrt(4).
  const double s = std::sqrt(2.0) / 2;
  const struct {
    const char *name;
    Tetra t;
    double orientation;  // NAN: only the sign is known
    float quality;
  } cases[] = {
      {"unit corner", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 1.0, NAN},
      {"unit corner swapped", {{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, -1.0, NAN},
      {"regular", {{{1, 0, -s}, {-1, 0, -s}, {0, -1, s}, {0, 1, s}}}, NAN, 1.0f},
      {"regular inverted", {{{-1, 0, -s}, {1, 0, -s}, {0, -1, s}, {0, 1, s}}}, NAN, -1.0f},
      {"flat", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}, 0.0, 0.0f},
      {"all points equal", {{{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}}}, 0.0, 0.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto &p = c.t.p;
    const double d = skv_orientation(p[0], p[1], p[2], p[3]);
    if (!std::isnan(c.orientation)) {
      // Exact comparison works because these rows have small integer coordinates, whose products
      // and sums are exact in double.
      EXPECT_EQ(d, c.orientation);
    }
    const float q = skv_tetra_quality(p[0], p[1], p[2], p[3], d / 6);
    if (!std::isnan(c.quality)) {
      EXPECT_NEAR(q, c.quality, 1e-6);
    }
    // Checked for rows without a known quality too. A NaN fails both comparisons, which matters
    // for the row whose points coincide and whose edges have no length.
    EXPECT_GE(q, -1.0f);
    EXPECT_LE(q, 1.0f);
  }
}

TEST_F(KernelTest, ReplacedVertexAndQualityOnRandomTetrahedra) {
  std::mt19937 random(126);
  std::uniform_real_distribution<double> coordinate(-1, 1);
  std::vector<std::array<double, 3>> points(4);
  for (int round = 0; round < 1000; ++round) {
    for (auto &p : points)
      for (double &c : p) c = coordinate(random);
    load_points(kernel, points);
    const double d = skv_orientation(skv_coords_of(kernel, 1), skv_coords_of(kernel, 2), skv_coords_of(kernel, 3),
                                     skv_coords_of(kernel, 4));
    for (int j = 0; j < 4; ++j) {
      // Position j counts from 0 and holds vertex j + 1, so each vertex is replaced by itself and
      // the orientation must not change. The 1 + |d| keeps the tolerance from vanishing for nearly
      // flat tetrahedra.
      const double dj = skv_orientation_replaced(kernel, 1, j, skv_coords_of(kernel, j + 1));
      ASSERT_NEAR(dj, d, 1e-12 * (1 + std::fabs(d))) << "position " << j;
    }
    const float q = skv_kernel_tetra_quality(kernel, 1);
    ASSERT_LE(std::fabs(q), 1.0f);
    ASSERT_EQ(q > 0, d > 0);
  }
}

TEST_F(KernelTest, CircumsphereOfTheCornerAndItsEvenDescriptions) {
  load_points(kernel, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  double centre[3], r2;
  const int abcd[4] = {1, 2, 3, 4};
  skv_circumsphere(kernel, abcd, centre, &r2);
  EXPECT_DOUBLE_EQ(centre[0], 0.5);
  EXPECT_DOUBLE_EQ(centre[1], 0.5);
  EXPECT_DOUBLE_EQ(centre[2], 0.5);
  // The squared radius is 3 * 0.5^2 = 0.75, and the kernel returns it enlarged by this factor.
  EXPECT_DOUBLE_EQ(r2, 0.75 * 1.00000002);

  // Bit-identical on every even rotation of one tetrahedron.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-3, 3);
  std::vector<std::array<double, 3>> points(4);
  for (int round = 0; round < 200; ++round) {
    for (auto &p : points)
      for (double &c : p) c = coordinate(random);
    load_points(kernel, points);
    // Vertex 4 stays last while the first three rotate. A 3-cycle is two swaps, so the orientation
    // keeps its sign.
    const int orders[3][4] = {{1, 2, 3, 4}, {2, 3, 1, 4}, {3, 1, 2, 4}};
    double c0[3], r0;
    skv_circumsphere(kernel, orders[0], c0, &r0);
    for (const auto &order : orders) {
      double c[3], r;
      skv_circumsphere(kernel, order, c, &r);
      // Comparing bytes is stricter than ==, which would accept 0.0 against -0.0.
      ASSERT_EQ(std::memcmp(c, c0, sizeof c), 0);
      ASSERT_EQ(r, r0);
    }
    // The centre is equidistant from the four vertices.
    for (int v = 1; v <= 4; ++v) {
      const double *p = skv_coords_of(kernel, v);
      const double d2 = (p[0] - c0[0]) * (p[0] - c0[0]) + (p[1] - c0[1]) * (p[1] - c0[1]) + (p[2] - c0[2]) * (p[2] - c0[2]);
      // The factor must be applied here: it shifts the value by 2e-8 of itself, twice the
      // tolerance.
      ASSERT_NEAR(d2 * 1.00000002, r0, 1e-8 * r0);
    }
  }
}

TEST_F(KernelTest, FlatTetrahedronHasAFiniteCentre) {
  // The four corners of a unit square lie in one plane, so the determinant is 0 and a plain
  // division by it would give infinity or NaN.
  load_points(kernel, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  double centre[3], r2;
  const int abcd[4] = {1, 2, 3, 4};
  skv_circumsphere(kernel, abcd, centre, &r2);
  for (double c : centre) EXPECT_TRUE(std::isfinite(c));
  EXPECT_TRUE(std::isfinite(r2));
}
