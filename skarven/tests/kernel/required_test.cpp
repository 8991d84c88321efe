// Step 3: the vertices of a closed surface go into the armoured box.

#include <algorithm>
#include <array>
#include <random>

#include "skarven/kernel/skv_armor.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_required.h"
#include "skarven/tests/skv_fixture.h"
#include "testing/full_tests.h"
#include "testing/surface_io.h"

using skv_test::KernelTest;

namespace {

using skv_test::place_surface;

int round_lines(const std::vector<std::string> &lines) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
    return line.rfind("Partial required vertices insertion", 0) == 0;
  }));
}

}  // namespace

TEST_F(KernelTest, IcosphereVerticesAllGoIn) {
  // Cospherical vertices make the largest cavities; a smaller sphere for the
  // quiet run, and both a level smaller outside QUORVANE_FULL_TESTS=1.
  const int level = qv_test::full_or(4, 3);
  for (int verbose : {4, 5}) {
    SCOPED_TRACE(verbose);
    const qv_surfaces::Surface sphere = qv_surfaces::icosphere(verbose == 5 ? level : level - 1);
    if (verbose == 5) {
      ASSERT_EQ(sphere.xyz.size(), level == 4 ? 2562u : 642u);
    }
    skv_kernel_delete(kernel);
    recorder.messages.clear();
    kernel = skv_kernel_new(context);
    kernel->verbose = verbose;
    place_surface(kernel, sphere);
    ASSERT_EQ(skv_insert_required_vertices(kernel), 0);
    EXPECT_EQ(kernel->consolidated_total, kernel->nv_fix);
    for (int v = 1; v <= kernel->nv_fix; ++v) ASSERT_NE(kernel->vertex_tetra[v - 1], 0) << v;
    EXPECT_EQ(kernel->nt_holes, 0);  // compacted
    EXPECT_EQ(skv_test::check_kernel(kernel), "");
    EXPECT_EQ(round_lines(lines()), verbose == 5 ? 1 : 0);
  }
}

TEST_F(KernelTest, DuplicatedVertexIsReportedWithItsNearestVertex) {
  qv_surfaces::Surface sphere = qv_surfaces::icosphere(2);
  sphere.xyz.push_back(sphere.xyz[5]);  // the same position twice
  place_surface(kernel, sphere);
  const int twin = kernel->nv;
  ASSERT_EQ(skv_insert_required_vertices(kernel), -1);
  int missing = 0;
  for (int v = kernel->voffset + 1; v <= kernel->nv_fix; ++v) missing += kernel->vertex_tetra[v - 1] == 0;
  EXPECT_EQ(missing, 1);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  const int left_out = kernel->vertex_tetra[twin - 1] == 0 ? twin : kernel->voffset + 6;
  const int other = left_out == twin ? kernel->voffset + 6 : twin;
  std::vector<int> codes;
  for (const auto &m : recorder.messages)
    if (m.code != 0) codes.push_back(m.code);
  ASSERT_EQ(codes, (std::vector<int>{-8480, -8411, 5105}));
  const auto &messages = recorder.messages;
  auto of = [&](int code) {
    return *std::find_if(messages.begin(), messages.end(), [code](const auto &m) { return m.code == code; });
  };
  EXPECT_EQ(of(-8411).integers, std::vector<int>{left_out});
  EXPECT_EQ(of(5105).integers, (std::vector<int>{left_out, other}));
}

TEST_F(KernelTest, RequiredVerticesUnderAllocationFailures) {
  qv_surfaces::Surface sphere = qv_surfaces::icosphere(2);
  sphere.xyz.resize(162);  // a 162-vertex sphere: every allocation of the step fails in turn
  sphere.triangles.clear();
  skv_kernel *fresh = nullptr;
  const int failed = qv_test::for_each_allocation_failure(
      [&] {
        {
          // The box, the armour and room enough that the step never grows
          // its arrays (a growth retried at the exact need would be a sound
          // success): every allocation the step makes is then necessary.
          qv_test::allocation_failures_held setup;
          fresh = skv_kernel_new(context);
          fresh->verbose = 0;
          const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
          ASSERT_EQ(skv_insert_armor_vertices(fresh, lo, hi, 162, 0), 0);
          ASSERT_EQ(skv_reserve_vertices(fresh, 162), 0);
          ASSERT_EQ(skv_reserve_tetrahedra(fresh, 40000), 0);
          fresh->voffset = fresh->nv;
          for (const auto &p : sphere.xyz) {
            const int v = ++fresh->nv;
            for (int k = 0; k < 3; ++k) skv_coords_of(fresh, v)[k] = fresh->coef[2 * k] * p[k] + fresh->coef[2 * k + 1];
            fresh->vertex_tetra[v - 1] = 0;
          }
          fresh->nv_fix = fresh->nv;
        }
        const int status = skv_insert_required_vertices(fresh);
        // No run that lost an allocation reports success.
        EXPECT_EQ(status, qv_test::allocation_failed() ? -5 : 0);
        EXPECT_EQ(skv_test::check_kernel(fresh), "");
        if (status == 0) {
          for (int v = 1; v <= fresh->nv_fix; ++v) ASSERT_NE(fresh->vertex_tetra[v - 1], 0);
        }
      },
      [&] {
        skv_kernel_delete(fresh);
        fresh = nullptr;
      });
  EXPECT_GT(failed, 0);
}

TEST_F(KernelTest, GravityCentreFromThreeThousandThreeHundredAndThirtyFourMissing) {
  // Point pairs mirrored through the cube's centre: their mean is the centre.
  struct Case {
    int pairs;
    bool single_centre;  // one more vertex at the centre (3,333 in all)
    bool near_pair;      // a pair beside the centre (an existing vertex near g)
    int gravity_vertices;
  };
  const Case cases[] = {{1666, true, false, 0}, {1667, false, false, 1}, {1666, false, true, 0}};
  for (const Case &c : cases) {
    skv_kernel_delete(kernel);
    kernel = skv_kernel_new(context);
    kernel->verbose = 0;
    qv_surfaces::Surface cloud;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> coordinate(0.05, 0.95);
    for (int i = 0; i < c.pairs; ++i) {
      const std::array<double, 3> p = {coordinate(random), coordinate(random), coordinate(random)};
      cloud.xyz.push_back(p);
      cloud.xyz.push_back({1 - p[0], 1 - p[1], 1 - p[2]});
    }
    if (c.single_centre) cloud.xyz.push_back({0.5, 0.5, 0.5});
    if (c.near_pair) {
      cloud.xyz.push_back({0.5 + 1e-9, 0.5, 0.5});
      cloud.xyz.push_back({0.5 - 1e-9, 0.5, 0.5});
    }
    SCOPED_TRACE(cloud.xyz.size());
    place_surface(kernel, cloud);
    ASSERT_EQ(skv_insert_required_vertices(kernel), 0);
    EXPECT_EQ(kernel->nv - kernel->nv_fix, c.gravity_vertices);
    EXPECT_EQ(skv_test::check_kernel(kernel), "");
  }
}
