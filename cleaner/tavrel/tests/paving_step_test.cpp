// The paving's step choice in the plane, one row per case of its table.

#include <cmath>
#include <vector>

#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/paving_step.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class PavingStep : public Tavrel {
 protected:
  memory m{20000};
  pm_memory M = m.view();
  void SetUp() override {
    Tavrel::SetUp();
    praldy(M, 20000);
  }
  // One loop through the points 1..n, the current entry on point 2.
  word choose(const std::vector<double> &uv, const std::vector<double> &sizes, double &ta, double &tb,
              double plane[4]) {
    word n = static_cast<word>(uv.size() / 2);
    std::vector<word> points;
    for (word p = 1; p <= n; ++p) points.push_back(p);
    word counts[] = {n}, f[10] = {};
    EXPECT_TRUE(front_init(M, f, points.data(), counts, n, 1));
    f[3] = 2;
    std::vector<double> xyz;
    for (word p = 0; p < n; ++p) xyz.insert(xyz.end(), {uv[2 * p], uv[2 * p + 1], 0.0});
    double space[6] = {};
    word code = -1;
    pm_choose_paving_step_2d(M, f, sizes.data(), uv.data(), xyz.data(), code, ta, tb, plane, space);
    tuer("LIST", M);
    tuer("COMP", M);
    return code;
  }
};

TEST_F(PavingStep, Table) {
  double ta = -1, tb = -1, plane[4] = {};
  // A loop of three points: close.
  EXPECT_EQ(choose({0, 0, 1, 0, 0, 1}, {1, 1, 1}, ta, tb, plane), kPaveClose);
  // A good quadrangle of matching sizes closes, unless the next is better.
  EXPECT_EQ(choose({0, 1, 0, 0, 1, 0, 1, 1, 0.5, 1.5}, {1, 1, 1, 1, 1}, ta, tb, plane), kPaveClose);
  EXPECT_EQ(choose({-0.3, 1, 0, 0, 1, 0, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, ta, tb, plane), kPaveNothing);
  // A front segment of no length: nothing.
  EXPECT_EQ(choose({0, 1, 0, 0, 0, 0, 1, 1}, {0.1, 0.1, 0.1, 0.1}, ta, tb, plane), kPaveNothing);
  // alpha exactly 2.3 (the limit counts as medium), beta medium: A and B.
  double c = std::cos(2.3);
  const double east[2] = {1, 0};
  for (int step = 0; step < 2000; ++step) {
    double v[2] = {c, std::sqrt(1 - c * c)};
    double a = angle2d(east, v);
    if (a == 2.3) break;
    c = std::nextafter(c, a < 2.3 ? -2.0 : 2.0);
  }
  double v[2] = {c, std::sqrt(1 - c * c)};
  ASSERT_EQ(angle2d(east, v), 2.3);
  EXPECT_EQ(choose({c, std::sqrt(1 - c * c), 0, 0, 1, 0, 2, 1}, {0.1, 0.1, 0.1, 0.1}, ta, tb, plane), kPaveBoth);
  EXPECT_EQ(ta, 1.15);
  EXPECT_NEAR(tb, 3 * 3.141592653589793 / 8, 1e-12);
  EXPECT_NEAR(plane[0], 0.1 * std::cos(1.15), 1e-15);
  EXPECT_NEAR(plane[1], 0.1 * std::sin(1.15), 1e-15);
}

}  // namespace
}  // namespace tavrel_test
