// The background size mesh: a uniform field, a triangulated one with its
// lookups, and the sizes of the points the triangulation adds.

#include <bit>
#include <cmath>
#include <vector>

#include "cleaner/tavrel/srcMesh/size_field.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

// Builds size fields over a unit square through control_init2, then checks what its record and
// pm_size_at_point_2d return. Each test fills a local record and hands it, with the fixture's work
// memory, to the later lookups. A zero in record[0] goes with one constant size, a nonzero value
// with a triangulation. The base SetUp runs first, then praldy prepares the 400000 words the tests
// use.
class SizeField : public Tavrel {
 protected:
  // Declared before M, because members are initialised in this order and M is a view of m.
  memory m{400000};
  pm_memory M = m.view();
  void SetUp() override {
    Tavrel::SetUp();
    praldy(M, 400000);
  }
};

// The unit square's corners, then its centre.
const std::vector<double> kSquare = {0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5};
// Point numbers count from 1, in pairs; the last pair, 4 and 1, closes the loop.
const std::vector<word> kSides = {1, 2, 2, 3, 3, 4, 4, 1};

TEST_F(SizeField, NearlyUniformSizesMakeOneConstant) {
  pm_state().size_uv = 0.1;
  const double sizes[5] = {0.1, 0.1, 0.12, 0.1, 0.1};
  word record[kSizeRecordWords];
  control_init2(M, kSquare.data(), 4, 1, kSides.data(), 4, sizes, 1, 0, 0, record);
  EXPECT_EQ(record[0], 0);
  double h = 0;
  word status = 5;
  // Far outside the square, yet status must be 0: a constant field has no triangle to search.
  const double anywhere[2] = {7, 7};
  pm_size_at_point_2d(M, record, anywhere, &h, status);
  EXPECT_EQ(status, 0);
  // Mean of the four corner sizes, 0.42 / 4; counting the centre's 0.1 as well would give 0.104.
  EXPECT_DOUBLE_EQ(h, 0.105);
}

TEST_F(SizeField, TriangulatedFieldInterpolatesBetweenItsPoints) {
  const double sizes[5] = {1, 2, 3, 4, 10};
  word record[kSizeRecordWords];
  control_init2(M, kSquare.data(), 4, 1, kSides.data(), 4, sizes, 1, 0, 0, record);
  ASSERT_NE(record[0], 0);
  EXPECT_EQ(record[2], 5);   // no point added with mode 0
  EXPECT_EQ(record[5], 4);   // four triangles round the centre
  word status = 5;
  for (word v = 1; v <= 5; ++v) {
    double h = 0;
    const double at[2] = {kSquare[2 * (v - 1)], kSquare[2 * (v - 1) + 1]};
    pm_size_at_point_2d(M, record, at, &h, status);
    EXPECT_EQ(status, 0);
    EXPECT_DOUBLE_EQ(h, sizes[v - 1]) << v;
  }
  double h = 0;
  // Inside the triangle of corners 1 and 2 and the centre, whose sizes 1, 2 and 10 bound the
  // answer.
  const double inside[2] = {0.4, 0.3};
  pm_size_at_point_2d(M, record, inside, &h, status);
  EXPECT_EQ(status, 0);
  EXPECT_GT(h, 1.0);
  EXPECT_LT(h, 10.0);
  // A miss gives status -1, leaves the caller's size alone and sets no error code.
  double untouched = -3;
  const double outside[2] = {2.5, 0.5};
  pm_size_at_point_2d(M, record, outside, &untouched, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(untouched, -3);
  EXPECT_EQ(cln_pm_get_error_code(), 0);
}

TEST_F(SizeField, AddedPointsTakeTheMeanSize) {
  // A finely cut square with interior points created (mode 1).
  std::vector<double> uv;
  std::vector<word> sides;
  const int per = 10;
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < per; ++k) {
      double t = static_cast<double>(k) / per;
      double xy[4][2] = {{t, 0}, {1, t}, {1 - t, 1}, {0, 1 - t}};
      uv.push_back(xy[s][0]);
      uv.push_back(xy[s][1]);
    }
  word n = 4 * per;
  for (word i = 1; i <= n; ++i) sides.insert(sides.end(), {i, i % n + 1});
  std::vector<double> sizes(static_cast<std::size_t>(n));
  double total = 0;
  for (word i = 0; i < n; ++i) total += sizes[i] = 0.1 + 0.01 * (i % 3);
  word record[kSizeRecordWords];
  control_init2(M, uv.data(), n, 0, sides.data(), n, sizes.data(), 1, 1, 0, record);
  ASSERT_NE(record[0], 0);
  word npb = record[2];
  ASSERT_GT(npb, n);
  const double *h = reinterpret_cast<const double *>(M.at(record[7]));
  for (word i = 0; i < n; ++i) EXPECT_EQ(h[i], sizes[i]);
  // The 40 given sizes add up to 4.39, so each added point gets 0.10975.
  for (word i = n; i < npb; ++i) EXPECT_DOUBLE_EQ(h[i], total / n);
}

}  // namespace
}  // namespace tavrel_test
