// Plane deviation of the faces.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_face_domain.h"

namespace {

using dravik_test::Kit;
using dravik_test::Uv;
using dravik_test::Xyz;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The unit sphere's cap over the disc of the (x, y) plane: its boundary
// circle is planar, its mid-parameter point is the pole.
int cap_surface(const double uv[2], double xyz[3], double *, double *, double *, double *, double *, void *) {
  cad_test::put3(xyz, uv[0], uv[1], std::sqrt(1 - uv[0] * uv[0] - uv[1] * uv[1]));
  return 0;
}

// Fails every evaluation, with its own status.
int failing_surface(const double *, double *, double *, double *, double *, double *, double *, void *) { return 7; }

// n points of the circle of radius r, each once.
std::vector<Uv> circle(double r, int n) {
  std::vector<Uv> uv;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    uv.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return uv;
}

std::vector<Xyz> flat(const std::vector<Uv> &uv) {
  std::vector<Xyz> xyz;
  for (const Uv &p : uv) xyz.push_back({p[0], p[1], 0});
  return xyz;
}

TEST(DrvPlane, DeviationOfPlanarCurvedAndStraightFaces) {
  cad_test::Plane tilted{{1, 2, 3}, {0.6, 0, 0.8}, {0, 1, 0}};
  Kit kit;
  const int rectangle = kit.face(cad_test::plane_surface, &tilted);
  const Uv corners[5] = {{0, 0}, {3, 0}, {3, 1}, {0, 1}, {0, 0}};
  for (int s = 0; s < 4; ++s) {
    const Uv &a = corners[s], &b = corners[s + 1];
    kit.edge(rectangle, {a, {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])}, b});
  }
  const int cap = kit.face(cap_surface, nullptr);
  kit.edge(cap, circle(0.6, 48));
  // Points on one line span no plane: a zero normal, deviation 0.
  cad_test::Plane ground{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const int line = kit.face(cad_test::plane_surface, &ground);
  kit.edge(line, {{0, 0}, {1, 1}, {2, 2}});
  drv_cad *cad = kit.working();
  ASSERT_NE(cad, nullptr);
  ASSERT_EQ(drv_analyse_surfaces(cad), 0);
  const double expected[] = {0.0, 1 - 0.8, 0.0};  // the cap: the pole's height over the circle's plane
  for (int f = 0; f < 3; ++f) {
    ASSERT_NE(drv_cad_face(cad, f)->plane, nullptr);
    EXPECT_EQ(drv_cad_face(cad, f)->plane->face, drv_cad_face(cad, f));
    EXPECT_NEAR(drv_cad_face(cad, f)->plane->deviation, expected[f], 1e-9) << f;
  }
}

TEST(DrvPlane, FaceWithoutUsablePointsIsAbandonedAsPlanar) {
  Kit kit;
  const int f = kit.face(cap_surface, nullptr);
  kit.edge(f, circle(0.5, 8));
  kit.edge(f, {{0, 0}, {0.1, 0}});
  drv_cad *cad = kit.working();
  ASSERT_NE(cad, nullptr);
  drv_face *face = drv_cad_face(cad, 0);
  drv_face_edge(face, 0)->flags1 |= DRV_EDGE_REMOVED;
  drv_face_edge(face, 1)->flags1 |= DRV_EDGE_DEGENERATE;
  for (int level : {99, 100}) {
    kit.session->tolerances.trace_level = level;
    kit.c.recorder.messages.clear();
    ASSERT_EQ(drv_analyse_surfaces(cad), 0);
    EXPECT_EQ(face->plane->deviation, 0.0);
    EXPECT_EQ(dravik_test::count_texts(kit.c.recorder, "Plane analysis aborted1 @ 1\n"), level >= 100 ? 1 : 0);
  }
}

TEST(DrvPlane, FailedEvaluationStopsTheStepInTheOrderOfThreadSafety) {
  for (int thread_safe : {1, 0}) {
    Kit kit;
    cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<Uv> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (int f = 0; f < 3; ++f) {
      const int face = f == 1 ? kit.face(failing_surface, nullptr) : kit.face(cad_test::plane_surface, &plane);
      kit.edge(face, square, flat(square));
    }
    ASSERT_EQ(quorvane_cad_set_thread_safety(kit.model, thread_safe), 0);
    drv_cad *cad = kit.working();
    ASSERT_NE(cad, nullptr);
    EXPECT_EQ(drv_analyse_surfaces(cad), 7) << thread_safe;
    EXPECT_EQ(drv_cad_face(cad, 1)->plane->deviation, kInfinity);
    EXPECT_NE(drv_cad_face(cad, 0)->plane, nullptr);
    // One pass stops at the failure; two passes made every record first.
    EXPECT_EQ(drv_cad_face(cad, 2)->plane != nullptr, thread_safe == 0);
  }
}

TEST(DrvPlane, FailedRecordAllocationAnalysesNothing) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // Boundary points off the surface: an analysed face would not be at 0.
  for (int f = 0; f < 2; ++f)
    kit.edge(kit.face(cad_test::plane_surface, &plane), {{0, 0}, {1, 0}, {1, 1}}, {{0, 0, 0}, {1, 0, 1}, {1, 1, 0}});
  drv_cad *cad = kit.working();
  ASSERT_NE(cad, nullptr);
  qv_test::fail_allocation_after(1);
  EXPECT_EQ(drv_analyse_surfaces(cad), -5);
  qv_test::fail_allocation_after(-1);
  ASSERT_NE(drv_cad_face(cad, 0)->plane, nullptr);
  EXPECT_EQ(drv_cad_face(cad, 0)->plane->deviation, 0.0);  // made, not analysed
  EXPECT_EQ(drv_cad_face(cad, 1)->plane, nullptr);
}

TEST(DrvPlane, RemovedFacesGetNoRecord) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<Uv> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  kit.edge(kit.face(cad_test::plane_surface, &plane), square);
  drv_cad *cad = kit.working();
  ASSERT_NE(cad, nullptr);
  drv_cad_face(cad, 0)->flags |= DRV_FACE_REMOVED;
  EXPECT_EQ(drv_analyse_surfaces(cad), 0);
  EXPECT_EQ(drv_cad_face(cad, 0)->plane, nullptr);
  EXPECT_EQ(drv_analyse_surfaces(nullptr), -1);
}

}  // namespace
