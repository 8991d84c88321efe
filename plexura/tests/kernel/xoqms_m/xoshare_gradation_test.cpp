// Size gradation over the edge graph: the first pass on one edge, the floor
// of the gradation, the switch-off, locked ends, the extended form over a
// legacy curve's sizes, the report, and allocation failures.

#include <cmath>
#include <vector>

#include "plexura/tests/kernel/xoqms_m/xoshare_fixture.h"
#include "testing/alloc_hook.h"

namespace xoshare_test {
namespace {

struct Gradation : Shared {
  std::vector<std::int32_t> stack = std::vector<std::int32_t>(3 * 64), heads = std::vector<std::int32_t>(64);
  void SetUp() override {
    Shared::SetUp();
    xos_glo_block &g = w->xos_glo;
    g.edge_stack = stack.data();
    g.edge_capacity = 63;
    g.edge_head = heads.data();
    g.edge_head_capacity = 64;
  }
  void TearDown() override {
    w->xos_glo = xos_glo_block{};
    Shared::TearDown();
  }
  void edges(std::initializer_list<std::pair<int, int>> list) {
    for (auto [a, b] : list) stock_a(w, a, b);
  }
};

// One edge of length 1, sizes 1 and 10, g = 2: m = 9 / (10 ln 10) and the
// target is bounded by 1/g, so the first pass lowers 10 to 5; the second
// pass's excess is that of sizes 1 and 5.
TEST_F(Gradation, OneEdgeFirstPassLowersTheLargerSizeByHalf) {
  edges({{1, 2}});
  const double L[] = {0, 1};
  w->xo2d.gradation = 2;
  w->xo2d.verb = 20;
  double h[] = {0, 1, 10};
  gradate_generic(w, h, nullptr, 2, L);
  EXPECT_EQ(h[1], 1);
  EXPECT_LT(h[2], 5);
  const double m1 = 9 / (10 * std::log(10.0));
  EXPECT_TRUE(said("1 | goal 2 = exp(0.693147) | current = exp(" + [&] {
    char b[32];
    std::snprintf(b, sizeof b, "%g", std::log(10.0) / m1);
    return std::string(b);
  }() + ")\n"));
  const double m2 = 4 / (5 * std::log(5.0));
  EXPECT_TRUE(said("2 | goal 2 = exp(0.693147) | current = exp(" + [&] {
    char b[32];
    std::snprintf(b, sizeof b, "%g", std::log(5.0) / m2);
    return std::string(b);
  }() + ")\n"));
}

TEST_F(Gradation, FloorSwitchOffAndStop) {
  edges({{1, 2}});
  const double L[] = {0, 1};
  double h[] = {0, 1, 1.0001};
  w->xo2d.gradation = 1;
  w->xo2d.verb = 20;
  gradate_generic(w, h, nullptr, 2, L);
  EXPECT_EQ(w->xo2d.gradation, 1.01);
  EXPECT_TRUE(said("gradate_generic: gradation 1.01\n"));
  EXPECT_TRUE(said("Goal 1.01 = exp(0.00995033) | End of loop after 0 iterations\n"));

  clear();
  w->xos.gradation_iterations = 0;
  h[2] = 100;
  gradate_generic(w, h, nullptr, 2, L);
  EXPECT_EQ(h[2], 100);
  EXPECT_EQ(recorder.messages.size(), 1u);  // the first trace only
  w->xo2d.verb = 0;
  qv_test::fail_allocation_after(0);  // nothing may be asked for
  gradate_generic(w, h, nullptr, 2, L);
  EXPECT_FALSE(qv_test::allocation_failed());
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status(), 0);
}

TEST_F(Gradation, LockedLargerEnds) {
  edges({{1, 2}, {2, 3}});
  const double L[] = {0, 1, 1};
  w->xo2d.gradation = 1.5;
  w->xo2d.verb = 20;
  double h[] = {0, 1, 10, 1};
  std::int32_t F[] = {0, 0, 1, 0};
  // With the priority on, a locked larger end stops everything at once.
  w->up.gradation_parameters = [](const xow *, double *v, int *p) {
    *v = 2;
    *p = 1;
  };
  gradate_generic(w, h, F, 3, L);
  EXPECT_EQ(h[2], 10);
  EXPECT_EQ(h[1], 1);
  EXPECT_TRUE(said("Goal 1.5 = exp(0.405465) | End of loop after 0 iterations\n"));
  // Without it, the smaller ends are raised and flagged.
  w->up.gradation_parameters = [](const xow *, double *v, int *p) {
    *v = 2;
    *p = 0;
  };
  gradate_generic(w, h, F, 3, L);
  EXPECT_EQ(h[2], 10);
  EXPECT_GT(h[1], 1);
  EXPECT_EQ(F[1], 2);
  EXPECT_EQ(F[3], 2);
  EXPECT_EQ(F[2], 1);
}

TEST_F(Gradation, ExtendedFormGradesCurveSizes) {
  // Points 1-2 of the mesh, then three nodes of a legacy curve.
  edges({{1, 2}, {2, 3}, {3, 4}, {4, 5}});
  const double L[] = {0, 1, 1, 1, 1};
  double h[] = {0, 1, 1};
  double curve0[] = {9, 40, 80, 160};
  double *curves[] = {curve0};
  const std::int32_t npoints[] = {4};
  const xo_extra_node nodes[] = {{0, 1}, {0, 2}, {0, 3}};
  const xo_extra_nodes extra{3, nodes, 1, curves, npoints};
  w->up.gradation_parameters = [](const xow *, double *v, int *p) {
    *v = 1.5;
    *p = 1;
  };
  w->xo2d.gradation = 3;
  double change = -1;
  gradate_generic_ext(w, h, &extra, nullptr, 2, L, &change);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(curve0[0], 9);  // not a node
  EXPECT_LT(curve0[1], 40);
  EXPECT_LT(curve0[3], 160);
  EXPECT_GT(change, 0.3);
  EXPECT_LE(change, 1);
  // Graded at the volume gradation: every edge within a margin of it.
  const double sizes[] = {h[1], h[2], curve0[1], curve0[2], curve0[3]};
  for (int e = 0; e + 1 < 5; ++e) {
    const double r = std::max(sizes[e], sizes[e + 1]) / std::min(sizes[e], sizes[e + 1]);
    const double m = (r - 1) / (std::max(sizes[e], sizes[e + 1]) * std::log(r));
    if (r > 1.000001) {
      EXPECT_LE(std::log(r) / m, std::log(1.5) + 0.01) << e;
    }
  }
}

TEST_F(Gradation, ReportAndAllocationFailures) {
  edges({{1, 2}, {2, 3}});
  const double L[] = {0, 1, 4};
  w->xo2d.gradation = 2;
  gradate_print(w, L, 4);
  EXPECT_TRUE(said("warning: unused point 4\n"));
  EXPECT_TRUE(said("number of edges    2\n"));
  EXPECT_TRUE(said("maximum gradation 4 at point 2\n"));
  EXPECT_TRUE(said("number of points where gradation > required gradation: 1\n"));
  int stars = 0;
  for (const auto &m : recorder.messages) stars += m.description == "*";
  EXPECT_EQ(stars, 13 + 25);  // 1 and 2 of 4 points: 12.5 and 25 stars, rounded
  EXPECT_TRUE(said("0.2 < 1/grad <= 0.3 | grad >=  3.333 |        1 0.250 "));

  double h[] = {0, 1, 10, 1};
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        clear();
        double copy[] = {h[0], h[1], h[2], h[3]};
        gradate_generic(w, copy, nullptr, 3, L);
        if (status()) {
          EXPECT_EQ(status(), 2);
          EXPECT_EQ(copy[2], 10);  // nothing changed
        }
      },
      [] {});
  EXPECT_GE(runs, 2);
}

}  // namespace
}  // namespace xoshare_test
