// The mixed-element smoother: its measures, schedule, fixed vertices,
// untangling and refusals, threads, and the run through the exported
// functions.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "hybrid/kernel/smoother/hyb_smooth.h"
#include "hybrid/tests/hyb_fixture.h"
#include "hybrid/tests/mixed_grid.h"
#include "quorvane/hybrid.h"
#include "quorvane/mesh.h"
#include "testing/alloc_hook.h"

namespace {

// One element of N vertices at the given points.
template <int N>
struct Element {
  // The element's pointers lead into the vertices stored in this same object, so a copy would
  // still point at the original's vertices. The tests therefore build it as a temporary and read e
  // within the same expression, while the temporary is alive.
  hyb_smooth_vertex v[N]{};
  hyb_smooth_element<N> e{};
  explicit Element(const std::array<std::array<double, 3>, N> &p) {
    for (int i = 0; i < N; ++i) v[i].x = p[i][0], v[i].y = p[i][1], v[i].z = p[i][2], e.v[i] = &v[i];
  }
};

TEST(HybridSmoothQuality, Table) {
  const double r3 = std::sqrt(3.0), h = 1 / std::sqrt(2.0);
  // A regular tetrahedron of edge 1: the apex stands sqrt(2/3) above the centre of the base. This
  // shape scores 1.
  EXPECT_NEAR(hyb_smooth_tetra_quality(Element<4>({{{0, 0, 0}, {1, 0, 0}, {0.5, r3 / 2, 0}, {0.5, r3 / 6, std::sqrt(2.0 / 3)}}}).e), 1, 1e-12);
  const std::array<std::array<double, 3>, 8> cube = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
  EXPECT_NEAR(hyb_smooth_hexa_quality(Element<8>(cube).e), 1, 1e-12);
  // Bottom and top change places, which turns the cube inside out. The score is -2, not -1: the
  // measure does more than change sign for the mirrored shape.
  const std::array<std::array<double, 3>, 8> swapped = {{cube[4], cube[5], cube[6], cube[7], cube[0], cube[1], cube[2], cube[3]}};
  EXPECT_NEAR(hyb_smooth_hexa_quality(Element<8>(swapped).e), -2, 1e-12);
  EXPECT_NEAR(hyb_smooth_prism_quality(Element<6>({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}).e), 0.7400, 1e-4);
  // With equilateral ends and all nine edges 1 the prism still scores only sqrt(3)/2, about 0.866,
  // so a score of 1 is not the mark of equal edges for every kind.
  EXPECT_NEAR(hyb_smooth_prism_quality(Element<6>({{{0, 0, 0}, {1, 0, 0}, {0.5, r3 / 2, 0}, {0, 0, 1}, {1, 0, 1}, {0.5, r3 / 2, 1}}}).e),
              r3 / 2, 1e-12);
  // The apex height 1/sqrt(2) makes all eight edges 1 (0.25 + 0.25 + 0.5 = 1) and scores about
  // 0.707. The next case is taller, 0.866, and scores more, about 0.726.
  EXPECT_NEAR(hyb_smooth_pyramid_quality(Element<5>({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, h}}}).e), h, 1e-12);
  EXPECT_NEAR(hyb_smooth_pyramid_quality(Element<5>({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, r3 / 2}}}).e),
              8 * std::sqrt(6.0) / 27, 1e-12);
  // Collapsed elements score 0, the tetrahedron too (not NaN).
  EXPECT_EQ(hyb_smooth_tetra_quality(Element<4>({{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}}).e), 0);
  EXPECT_EQ(hyb_smooth_pyramid_quality(Element<5>({{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}}).e), 0);
  EXPECT_EQ(hyb_smooth_prism_quality(Element<6>({{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}}).e), 0);
  std::array<std::array<double, 3>, 8> point{};
  point.fill({1, 2, 3});
  EXPECT_EQ(hyb_smooth_hexa_quality(Element<8>(point).e), 0);
  // Negative only in the inner row 4 (the corner tetrahedra all positive).
  const std::array<std::array<double, 3>, 8> twisted = {{{0.11, 0.28, 0.55}, {1.32, -0.33, -0.28}, {1.32, 0.69, -0.36},
                                                         {-0.51, 0.6, 0.01}, {0.36, 0.6, 1.6}, {1.19, -0.14, 1.46},
                                                         {0.71, 0.4, 1.46}, {-0.47, 1.06, 0.87}}};
  EXPECT_LT(hyb_smooth_hexa_quality(Element<8>(twisted).e), 0);
}

TEST(HybridSmoothQuality, Weights) {
  // The weight is the inverse of the quality, bounded by the second argument: 0.5 gives 2 and 1
  // gives 1. As a float 0.01 lies just below 0.01, so its inverse is slightly over 100 and only
  // the bound makes this exact comparison hold. Negative and NaN qualities get the bound itself.
  EXPECT_EQ(hyb_smooth_weight(0.01f, 100), 100);
  EXPECT_EQ(hyb_smooth_weight(-3.0f, 100), 100);
  EXPECT_EQ(hyb_smooth_weight(std::nanf(""), 100), 100);
  EXPECT_DOUBLE_EQ(hyb_smooth_weight(0.5f, 100), 2);
  EXPECT_DOUBLE_EQ(hyb_smooth_weight(1.0f, 100), 1);
}

using hyb_test::Mixed;

using hyb_test::coordinates;
using hyb_test::worst;

// The search resumes one character after each hit, so overlapping occurrences count too.
int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test gets its own context, which outlives the test body; the meshes made from it are
// deleted by the tests themselves before that.
struct HybridSmoother : ::testing::Test {
  quorvane_context_t *ctx = quorvane_context_new();
  ~HybridSmoother() override { quorvane_context_delete(ctx); }
};

// The schedule is visible only in the printed text, so the runs here capture stdout: the last
// argument 11 prints, 10 prints nothing. Whether the mesh starts with an inverted element decides
// between ten iterations of falling relaxation and a hundred at a constant one.
TEST_F(HybridSmoother, ScheduleAndPrints) {
  Mixed good(4);
  good.jitter(0.1, 1);
  quorvane_mesh_t *m = good.in_memory(ctx);
  // The short schedule applies only to a mesh without inverted elements, so the jitter must not
  // have spoilt one.
  ASSERT_GT(worst(m), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(hyb_smooth_run(m, 2, 11), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, " Iter "), 10);
  // The relaxation falls by 0.02 an iteration: 0.19 - 9 * 0.02 = 0.01 at the tenth.
  for (const char *r : {"0.19", "0.17", "0.15", "0.13", "0.11", "0.09", "0.07", "0.05", "0.03", "0.01"})
    EXPECT_NE(out.find(std::string("relax = ") + r), std::string::npos) << r;
  EXPECT_EQ(count_of(out, " | Mesh statistics |"), 2);
  EXPECT_NE(out.find(" Chunks : "), std::string::npos);
  EXPECT_NE(out.find("            0 active"), std::string::npos);
  EXPECT_EQ(out.find(" Unreleased chunk"), std::string::npos);
  EXPECT_NE(out.find("nb inv init: 0, nb inv end: 0 \n"), std::string::npos);
  testing::internal::CaptureStdout();
  EXPECT_EQ(hyb_smooth_run(m, 2, 10), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  quorvane_mesh_delete(m);

  // An inverted element: 100 untangling iterations at 0.01.
  Mixed bad(4);
  bad.xyz[bad.id(2, 2, 2)][2] += 1.6;  // the centre vertex pushed through the faces above
  m = bad.in_memory(ctx);
  // Without a really inverted element the run would take the ten-step schedule and the counts
  // below would mean nothing.
  ASSERT_LE(worst(m), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(hyb_smooth_run(m, 2, 11), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, " Iter "), 100);
  EXPECT_EQ(count_of(out, "relax = 0.01"), 100);
  quorvane_mesh_delete(m);
}

TEST_F(HybridSmoother, UntanglesAPushedVertexAndImprovesAJitteredMesh) {
  Mixed bad(4);
  bad.xyz[bad.id(2, 2, 1)][2] += 1.3;  // through the face above it
  quorvane_mesh_t *m = bad.in_memory(ctx);
  ASSERT_LE(worst(m), 0);
  EXPECT_EQ(hyb_smooth_run(m, 4, 0), 0);
  EXPECT_GT(worst(m), 0);
  quorvane_mesh_delete(m);

  Mixed jittered(4);
  jittered.jitter(0.2, 7);
  m = jittered.in_memory(ctx);
  const double before = worst(m);
  const auto old = coordinates(m);
  EXPECT_EQ(hyb_smooth_run(m, 4, 0), 0);
  // The worst element has to improve strictly, so a run that moves nothing fails here.
  EXPECT_GT(worst(m), before);
  const auto now = coordinates(m);
  for (std::size_t v = 0; v < old.size(); ++v)
    if (jittered.required[v]) {
      EXPECT_EQ(now[v], old[v]) << v;  // bit for bit
    }
  quorvane_mesh_delete(m);
}

TEST_F(HybridSmoother, RegularCubesAndPrismsStayStill) {
  for (const bool prisms : {false, true}) {
    // The first pass builds the grid with the flags (true, false), the second with (false, true).
    Mixed grid(3, !prisms, prisms);
    // With every vertex free, standing still must come from the smoothing itself and not from
    // vertices being held.
    std::fill(grid.required.begin(), grid.required.end(), 0);  // nothing fixed
    quorvane_mesh_t *m = grid.in_memory(ctx);
    const auto old = coordinates(m);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hyb_smooth_run(m, 3, 11), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // No move was rejected in any of the ten iterations, so the vertices did not stay merely
    // because their moves were refused.
    EXPECT_EQ(count_of(out, "reject =          0 "), 10) << prisms;
    const auto now = coordinates(m);
    for (std::size_t v = 0; v < old.size(); ++v)
      for (int a = 0; a < 3; ++a) { EXPECT_NEAR(now[v][a], old[v][a], 1e-12); }
    quorvane_mesh_delete(m);
  }
}

// Every thread count, and the same count twice, gives the same bits: each
// vertex sums its elements' targets in one order whatever the workers.
TEST_F(HybridSmoother, FacesFixTheirVerticesAndThreadCountsAgree) {
  Mixed grid(8);
  grid.jitter(0.2, 3);
  // Clearing the flags leaves the two faces set below as the only reason for a vertex to stay
  // fixed.
  std::fill(grid.required.begin(), grid.required.end(), 0);
  constexpr int kRuns = 5;
  std::vector<std::array<double, 3>> results[kRuns];
  // The zero and the 500 try the ends of the thread argument; the repeated 4 catches results that
  // depend on timing.
  const int threads[kRuns] = {0, 1, 4, 4, 500};
  for (int t = 0; t < kRuns; ++t) {
    quorvane_mesh_t *m = grid.in_memory(ctx);
    // One triangle and one quadrangle fix their vertices.
    const int tri[3] = {grid.id(1, 1, 1) + 1, grid.id(2, 1, 1) + 1, grid.id(2, 2, 1) + 1};
    // The grid numbers its vertices from 0 and the mesh from 1, hence the + 1 here and the v - 1
    // when the coordinates are compared.
    const int quad[4] = {grid.id(1, 1, 3) + 1, grid.id(2, 1, 3) + 1, grid.id(2, 2, 3) + 1, grid.id(1, 2, 3) + 1};
    quorvane_mesh_set_triangle_count(m, 1);
    quorvane_mesh_set_triangle_vertices(m, 1, tri);
    quorvane_mesh_set_quadrangle_count(m, 1);
    quorvane_mesh_set_quadrangle_vertices(m, 1, quad);
    const auto old = coordinates(m);
    EXPECT_EQ(hyb_smooth_run(m, threads[t], 0), 0);
    results[t] = coordinates(m);
    for (const int v : {tri[0], tri[1], tri[2], quad[0], quad[1], quad[2], quad[3]}) { EXPECT_EQ(results[t][v - 1], old[v - 1]); }
    // Something must have moved, or the comparison between the runs would also pass for a smoother
    // that does nothing.
    EXPECT_NE(results[t], old);
    quorvane_mesh_delete(m);
  }
  for (int t = 1; t < kRuns; ++t) { EXPECT_EQ(results[t], results[0]) << threads[t] << " threads, run " << t; }
}

TEST_F(HybridSmoother, RefusalsLeaveTheMeshUntouched) {
  // A vertex outside the mesh: -1, nothing written.
  Mixed grid(2);
  grid.jitter(0.1, 5);
  quorvane_mesh_t *m = grid.in_memory(ctx);
  const auto old = coordinates(m);
  // Mesh vertices are numbered from 1 to the size, so size + 1 is the first number out of range.
  int bad[4] = {1, 2, 3, static_cast<int>(grid.xyz.size()) + 1};
  quorvane_mesh_set_tetrahedron_count(m, 1);
  quorvane_mesh_set_tetrahedron_vertices(m, 1, bad);
  EXPECT_EQ(hyb_smooth_run(m, 2, 0), -1);
  EXPECT_EQ(coordinates(m), old);
  quorvane_mesh_delete(m);

  // Every allocation failing in turn: -1, coordinates unchanged, no leak.
  m = grid.in_memory(ctx);
  const auto before = coordinates(m);
  qv_test::for_each_allocation_failure(
      [&] {
        const int status = hyb_smooth_run(m, 2, 0);
        // A run in which no allocation failed may move vertices, so only the failed ones are
        // compared with the old coordinates.
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status, -1);
          // Reading the coordinates builds a vector, which allocates as well; the failures are
          // held so that the check itself does not fail.
          qv_test::allocation_failures_held held;
          EXPECT_EQ(coordinates(m), before);
        }
      },
      [&] {}, 3);
  quorvane_mesh_delete(m);

  // A collapsed tetrahedron: no NaN reaches the mesh.
  Mixed col(2);
  // One vertex used four times gives zero volume and zero size, where a division by the size would
  // yield NaN. The run must still return 0.
  col.tets.push_back({col.id(1, 1, 1), col.id(1, 1, 1), col.id(1, 1, 1), col.id(1, 1, 1)});
  m = col.in_memory(ctx);
  EXPECT_EQ(hyb_smooth_run(m, 2, 0), 0);
  for (const auto &p : coordinates(m))
    for (double x : p) { EXPECT_TRUE(std::isfinite(x)); }
  quorvane_mesh_delete(m);
}

// More inverted elements at the end than at the start: nothing written.
TEST_F(HybridSmoother, ARunEndingWithMoreInvertedElementsWritesNothing) {
  // A free vertex between two fixed, nearly flat faces, the lower one
  // larger: its two thin tetrahedra pull it up through the upper face. A
  // fixed inverted tetrahedron elsewhere keeps the run untangling (its
  // threshold below 0), so the upper tetrahedron's inversion is accepted.
  Mixed none(1);
  none.hexas.clear();
  none.xyz = {{0, 0, 0},    {20, 0, 0},   {0, 20, 0},   {0, 0, 0.1},  {10, 0, 0.1}, {0, 10, 0.1},
              {30, 30, 0},  {31, 30, 0},  {30, 31, 0},  {30, 30, -1}, {3, 3, 0.05}};
  // Only the last vertex, number 10, is free; the third tetrahedron has four fixed vertices and so
  // stays inverted to the end.
  none.required = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  // With vertex 10 at height 0.05, the lower tetrahedron has volume 400 * 0.05 / 6 = 3.33 and the
  // upper one 100 * 0.05 / 6 = 0.83, both positive. The third has -1/6. Once vertex 10 rises above
  // 0.1 the upper one turns negative, which makes two inverted elements against one at the start.
  none.tets = {{0, 1, 2, 10}, {3, 5, 4, 10}, {6, 7, 8, 9}};
  quorvane_mesh_t *m = none.in_memory(ctx);
  const auto old = coordinates(m);
  testing::internal::CaptureStdout();
  // Giving up the result is not an error: the status is 0, and only the printed warning and the
  // unchanged coordinates show it.
  EXPECT_EQ(hyb_smooth_run(m, 1, 11), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::size_t at = out.find("nb inv init: ");
  // The position is added to the text's pointer below, which must not happen with npos.
  ASSERT_NE(at, std::string::npos);
  // If the scan reads nothing, start keeps its -1 and the comparison with 1 fails.
  int start = -1, end = -1;
  std::sscanf(out.c_str() + at, "nb inv init: %d, nb inv end: %d", &start, &end);
  EXPECT_EQ(start, 1);
  EXPECT_GT(end, start);
  EXPECT_NE(out.find(" % warning skipping optimisation\n"), std::string::npos);
  EXPECT_EQ(coordinates(m), old);
  quorvane_mesh_delete(m);
}

}  // namespace
