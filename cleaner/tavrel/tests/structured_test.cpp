// Mapped-grid numbering, chord parameters, layer points and the
// structured fillings.

#include <cmath>
#include <vector>

#include "cleaner/tavrel/srcMesh/structured.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

// Checks the helpers behind structured meshes on shapes whose answers can be worked out by hand:
// grid numbering, chord parameters, points along a line, zone filling and a Coons patch. The tests
// share no mesh; each passes its own arrays, and results come back through reference arguments or
// caller-owned buffers. Point numbers count from 1 while the arrays count from 0, so point p has
// its coordinates at 2(p - 1).
class Structured : public Tavrel {};

TEST_F(Structured, MappedGridNumbers) {
  for (word n : {8, 9}) {
    word k = 3, m = 2, index = 0;
    pm_mapping_index(index, k + 1, n, m, k);
    // Even and odd n differ by one place: 3 * 8 + 3 = 27 for n = 8, 3 * 9 + 4 = 31 for n = 9.
    EXPECT_EQ(index, k * n + (n % 2 == 0 ? 3 : 4)) << n;
    pm_mapping_index(index, 2, n, m, k);
    EXPECT_EQ(index, n + 1);
  }
  word index = 0;
  pm_mapping_row_start(index, 4, 8, 2, 3);
  EXPECT_EQ(index, 2 * 7 + 8 + 1);
  const word list[4] = {1, 9, 17, 25};
  // A value no numbering gives, to show that the first call below leaves index alone and the
  // second sets it.
  index = -9;
  pm_mapping_boundary_index(list, 8, 2, 3, 4, 40, 2, index);
  EXPECT_EQ(index, -9);
  pm_mapping_boundary_index(list, 8, 2, 3, 4, 40, 9, index);
  EXPECT_EQ(index, list[1]);
}

TEST_F(Structured, ChordParametersEndAtOneOrFallBackToUniform) {
  const double x[4] = {0, 1, 1, 4}, y[4] = {0, 0, 2, 2}, z[4] = {0, 0, 0, 0};
  double t[4];
  // The chords are 1, 2 and 3 long, 6 in all, so the parameters are 0, 1/6, 3/6 and 1.
  pm_chord_parameters(x, y, z, 4, t);
  EXPECT_DOUBLE_EQ(t[0], 0.0);
  EXPECT_DOUBLE_EQ(t[1], 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(t[2], 0.5);
  EXPECT_DOUBLE_EQ(t[3], 1.0);
  const double same[4] = {2, 2, 2, 2};
  // All points coincide, so the total length is 0 and cannot be divided by; equal steps of 1/3 are
  // used instead.
  pm_chord_parameters(same, same, same, 4, t);
  EXPECT_DOUBLE_EQ(t[1], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(t[3], 1.0);
  // One point: its parameter 0, nothing read beyond it.
  t[0] = 5.0;
  pm_chord_parameters(x, y, z, 1, t);
  EXPECT_EQ(t[0], 0.0);
}

TEST_F(Structured, LayerPointsAlongSegmentsAndPolylines) {
  const double table[2] = {1, 2}, dir[2] = {0, 8};
  std::vector<double> out(50), sizes(25);
  pm_layer_points_segment(out.data(), table, 1, 0.5, 0.5, 3, 1, dir, 8.0, 0, 1.0, sizes.data());
  for (int j = 0; j < 3; ++j) {
    // Three points cut the length 8 into four steps of 2, giving y = 4, 6 and 8; the far end at 10
    // is not written.
    EXPECT_DOUBLE_EQ(out[2 * j], 1.0);
    EXPECT_NEAR(out[2 * j + 1], 2.0 + 2.0 * (j + 1), 1e-12);
    EXPECT_DOUBLE_EQ(sizes[j], 0.5);
  }
  // 25 points graded by 1.2: the middle one by 1.2^10, not 1.2^12.
  const double long_dir[2] = {26, 0};
  pm_layer_points_segment(out.data(), table, 1, 1.0, 1.0, 25, 1, long_dir, 26.0, 1, 1.2, sizes.data());
  EXPECT_NEAR(sizes[12], std::pow(1.2, 10), 1e-12);
  EXPECT_NEAR(sizes[0], 1.0, 1e-12);
  // A polyline with vertices at arc lengths 0, 1, 2, 3 and F(1) = 1.4.
  const double uv[8] = {0, 0, 1, 0, 2, 0, 3, 0}, xyz[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
  double puv[2], pxyz[3], h = 0;
  pm_layer_points_polyline(puv, pxyz, uv, xyz, 4, 0.7, 0.8, 1, 1, 3.0, 0, 1.0, &h);
  // The position 1.4 lies between the vertices at 1 and 2, and the point is put on a vertex, not
  // between them.
  EXPECT_EQ(puv[0], 1.0);
  EXPECT_EQ(pxyz[0], 1.0);
  // The size is interpolated at the chosen vertex, a third of the way along, not at 1.4.
  EXPECT_NEAR(h, 0.7 + (0.8 - 0.7) / 3.0, 1e-12);
  pm_layer_points_polyline(puv, pxyz, uv, xyz, 4, 0.7, 0.8, 1, -1, 3.0, 0, 1.0, &h);
  // With -1 the other neighbour, the vertex at 2, is taken.
  EXPECT_EQ(puv[0], 2.0);
}

TEST_F(Structured, ZonesFilledAtLineCrossings) {
  // Corner 1 at the origin, 2 at (3, 0), 3 at (0, 3); sides of 3 points.
  std::vector<double> table = {0, 0, 3, 0, 0, 3, 0, 1, 0, 2, 1, 0, 2, 0, 2, 1, 1, 2};
  // Room for points added after the nine given ones, since the filling writes into the caller's
  // array.
  table.resize(40, 0.0);
  std::vector<double> sizes = {1, 4, 7, 0, 0, 0, 0, 0, 0};
  sizes.resize(20, 0.0);
  // S1 along 1 -> 3 (points 1, 4, 5), S2 the facing points on 2 -> 3, S3 along 1 -> 2.
  const word s1[3] = {1, 4, 5}, s2[3] = {2, 8, 9}, s3[3] = {1, 6, 7};
  // Number of the next free point; the filling moves it on by one for each point it adds.
  word next = 10;
  pm_fill_zone_two_sides(1, s1, s2, s3, table.data(), next, 1, 2, 3, 0, 1.0, sizes.data());
  EXPECT_EQ(next, 10);
  pm_fill_zone_two_sides(3, s1, s2, s3, table.data(), next, 1, 2, 3, 0, 1.0, sizes.data());
  ASSERT_EQ(next, 13);
  // Row 1 runs along the x axis and meets x = 0, then x + y = 1; row 2
  // runs along y = 1 and meets x = 0. Sizes: 1 + 3x + 6y over the corners.
  const double expected[3][3] = {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}};
  // New points 10 to 12 start at table[18] and sizes[9]. In the size formula x and y are fractions
  // of a side: (1, 0) gives 1 + 3/3 = 2 and (0, 1) gives 1 + 6/3 = 3.
  for (int p = 0; p < 3; ++p) {
    EXPECT_NEAR(table[static_cast<std::size_t>(18 + 2 * p)], expected[p][0], 1e-12) << p;
    EXPECT_NEAR(table[static_cast<std::size_t>(19 + 2 * p)], expected[p][1], 1e-12) << p;
    EXPECT_NEAR(sizes[static_cast<std::size_t>(9 + p)], expected[p][2], 1e-12) << p;
  }
}

TEST_F(Structured, CoonsPatchOfARectangleIsItsRegularGrid) {
  const word na = 4, nb = 3;  // 4 columns of x 0..3, 3 rows of y 0..2
  std::vector<double> bx, by, bz;
  auto push = [&](double x, double y) {
    bx.push_back(x);
    by.push_back(y);
    bz.push_back(0.0);
  };
  // The boundary runs once round from the origin: bottom, right, top, left. Each later loop skips
  // the corner already pushed, so 4 + 2 + 3 + 1 = 10 points.
  for (word m = 1; m <= na; ++m) push(m - 1.0, 0);
  for (word l = 2; l <= nb; ++l) push(na - 1.0, l - 1.0);
  for (word m = na - 1; m >= 1; --m) push(m - 1.0, nb - 1.0);
  for (word l = nb - 1; l >= 2; --l) push(0, l - 1.0);
  std::vector<double> grid(static_cast<std::size_t>(2 * na * nb), -5.0);
  // The row index l varies fastest: G(2, 3) starts at 2 * (1 + 2 * 3) = 14.
  auto G = [&](word l, word m) { return grid.data() + 2 * ((l - 1) + (m - 1) * nb); };
  // Only the rim is filled in; the inner points keep -5, so a point the patch misses fails the
  // checks below.
  for (word l = 1; l <= nb; ++l)
    for (word m = 1; m <= na; ++m)
      if (l == 1 || l == nb || m == 1 || m == na) G(l, m)[0] = m - 1.0, G(l, m)[1] = l - 1.0;
  std::vector<double> params(2 * (na + nb)), sides(6 * (na + nb));
  pm_coons_patch(na, nb, grid.data(), bx.data(), by.data(), bz.data(), params.data(), sides.data(), 2);
  // With 4 columns and 3 rows the inner points are (1, 1) and (2, 1).
  for (word l = 2; l < nb; ++l)
    for (word m = 2; m < na; ++m) {
      EXPECT_NEAR(G(l, m)[0], m - 1.0, 1e-12) << l << " " << m;
      EXPECT_NEAR(G(l, m)[1], l - 1.0, 1e-12) << l << " " << m;
    }
}

}  // namespace
}  // namespace tavrel_test
