// The normal variant of the surface interior stage (trihs25) on a cylinder
// patch: the contour triangulated by the front stages, then points created
// and inserted against the normals of a normal callback. Checked here: the
// triangles stay counter-clockwise in the plane and face outwards in 3D,
// every created point lies on the cylinder, the normal service's failures.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/insertion.h"
#include "cleaner/tavrel/srcMesh/surface_frame.h"
#include "cleaner/tavrel/srcMesh/surface_interior.h"
#include "cleaner/tavrel/tests/front_fixture.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

// (u, v) -> (cos u, sin u, v) and its outward normal (cos u, sin u, 0).
int cylinder(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    xyz[3 * k] = std::cos(uv[2 * k]);
    xyz[3 * k + 1] = std::sin(uv[2 * k]);
    xyz[3 * k + 2] = uv[2 * k + 1];
  }
  return 0;
}

struct normal_calls {
  int calls = 0;
  word largest = 0;
  int fail_from = 1 << 30;  // the call (1-based) from which the service fails
} g_normals;

int cylinder_normals(word, const double *uv, double *n, word count) {
  ++g_normals.calls;
  g_normals.largest = std::max(g_normals.largest, count);
  if (g_normals.calls >= g_normals.fail_from) return 17;
  for (word k = 0; k < count; ++k) {
    n[3 * k] = std::cos(uv[2 * k]);
    n[3 * k + 1] = std::sin(uv[2 * k]);
    n[3 * k + 2] = 0.0;
  }
  return 0;
}

// The rim of [0, 1.5] x [0, 1] in steps of about `step`, counter-clockwise.
std::vector<double> rim(double step) {
  std::vector<double> p;
  const double c[8] = {0, 0, 1.5, 0, 1.5, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    double x0 = c[2 * i], y0 = c[2 * i + 1], x1 = c[(2 * i + 2) % 8], y1 = c[(2 * i + 3) % 8];
    int pieces = std::max(1, static_cast<int>(std::lround(std::hypot(x1 - x0, y1 - y0) / step)));
    for (int k = 0; k < pieces; ++k) {
      double s = static_cast<double>(k) / pieces;
      p.push_back(x0 + s * (x1 - x0));
      p.push_back(y0 + s * (y1 - y0));
    }
  }
  return p;
}

// The contour of `rim` triangulated by the front stages, the given points'
// positions on the cylinder in the working cube.
front_fixture cylinder_front(double step) {
  front_fixture F(rim(step), 0, 3000);
  F.triangulate_front();
  cylinder(0, F.saved.data(), F.xyz.data(), F.npi);
  trihs3(F.xyz.data(), F.R.T.np, F.npi);
  return F;
}

class SurfaceInterior : public Tavrel {
 protected:
  void SetUp() override {
    Tavrel::SetUp();
    g_normals = normal_calls{};
    pm_set_surface_callback(cylinder);
    pm_set_normal_callback(cylinder_normals);
    pm_sticky_value(1);
    print_to_stdout();
  }
  memory work{2000000};
  pm_memory M = work.view();
};

TEST_F(SurfaceInterior, NormalVariantFillsACylinderPatchFacingOutwards) {
  praldy(M, 2000000);
  front_fixture F = cylinder_front(0.1);
  const pm_triangulation &T = F.R.T;
  const word given_end = F.npi + 12;
  qv_test::StdoutCapture out;
  ASSERT_TRUE(trihs25(M, F.R, F.xyz.data(), -1.2, 1));
  std::string text = out.finish();
  EXPECT_EQ(text.find("retournement"), std::string::npos) << text;
  EXPECT_GT(T.np, given_end + 20);
  EXPECT_GE(g_normals.calls, 2);  // the given points, then each turn's
  EXPECT_LE(g_normals.largest, 100);
  const double *s3 = pm_state().scale_3d;
  std::vector<int> used(static_cast<std::size_t>(T.np + 1), 0);
  for (word t = 1; t <= T.nt; ++t) {
    const word *v = T.tri + 3 * (t - 1);
    ASSERT_GT(v[0], 0) << "compacted";
    for (int k = 0; k < 3; ++k) used[static_cast<std::size_t>(v[k])] = 1;
    EXPECT_GT(pm_orient_2d(F.at(v[0]), F.at(v[1]), F.at(v[2])), 0.0) << "triangle " << t;
    // Outwards: the 3D normal against the radial direction at the centroid
    // (the cube's scale is the same on every axis).
    const double *a = F.at3(v[0]), *b = F.at3(v[1]), *c = F.at3(v[2]);
    double u[3], w[3], g[3];
    for (int i = 0; i < 3; ++i) {
      u[i] = b[i] - a[i], w[i] = c[i] - a[i];
      g[i] = ((a[i] + b[i] + c[i]) / 3 - s3[7 + 2 * i]) / s3[6 + 2 * i];
    }
    double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    EXPECT_GT(n[0] * g[0] + n[1] * g[1], 0.0) << "triangle " << t;
  }
  // One disc: Euler's count over the points in use, the contour on its rim.
  word in_use = static_cast<word>(std::count(used.begin(), used.end(), 1));
  EXPECT_EQ(T.nt, 2 * in_use - F.npi - 2);
  // Created points on the cylinder, in the caller's frame.
  for (word p = given_end + 1; p <= T.np; ++p) {
    if (!used[static_cast<std::size_t>(p)]) continue;
    double x[3];
    for (int i = 0; i < 3; ++i) x[i] = (F.at3(p)[i] - s3[7 + 2 * i]) / s3[6 + 2 * i];
    EXPECT_NEAR(std::hypot(x[0], x[1]), 1.0, 1e-9) << "point " << p;
  }
}

TEST_F(SurfaceInterior, NormalServiceFailuresAreReported) {
  // At the start: its message and code; with a negative verbosity the run
  // goes on without them (every triangle then looks flipped).
  for (word talk : {word{1}, word{-1}}) {
    SCOPED_TRACE(talk);
    praldy(M, 2000000);
    pm_set_error_code(0);
    g_normals = normal_calls{};
    g_normals.fail_from = 1;
    pm_system_value("BAVARD");
    pm_state().debug_level = talk;
    front_fixture F = cylinder_front(0.1);
    word np = F.R.T.np;
    qv_test::StdoutCapture out;
    bool ok = trihs25(M, F.R, F.xyz.data(), -1.2, 1);
    std::string text = out.finish();
    EXPECT_NE(text.find(" Probleme trihs25 calcul de Normal (1)"), std::string::npos);
    if (talk >= 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(cln_pm_get_error_code(), 17);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_NE(text.find("  trihs25 : Probleme de retournement initial"), std::string::npos);
    }
    EXPECT_EQ(F.R.T.np, np);
  }
  // For a turn's points: they are dropped, nothing is inserted.
  praldy(M, 2000000);
  pm_state().debug_level = 1;
  g_normals = normal_calls{};
  g_normals.fail_from = 2;
  front_fixture F = cylinder_front(0.1);
  word np = F.R.T.np, nt = F.R.T.nt;
  qv_test::StdoutCapture out;
  ASSERT_TRUE(trihs25(M, F.R, F.xyz.data(), -1.2, 1));
  EXPECT_NE(out.finish().find(" Probleme trihs25 calcul de Normal (2)"), std::string::npos);
  EXPECT_EQ(F.R.T.np, np);
  EXPECT_LE(F.R.T.nt, nt);
}

TEST_F(SurfaceInterior, FailedInsertionsAreDroppedAndTheOthersGoOn) {
  // Room for 30 more triangles only: the points that find no room are
  // reported one by one and marked with the size -1e30; the mesh stays a
  // valid triangulation of the patch, in both variants.
  for (bool normals : {false, true}) {
    SCOPED_TRACE(normals ? "trihs25" : "trihs2b");
    praldy(M, 2000000);
    front_fixture F = cylinder_front(0.1);
    pm_triangulation &T = F.R.T;
    const word given_end = T.np, nt0 = T.nt;
    T.ntmax = T.nt + 30;
    qv_test::StdoutCapture out;
    ASSERT_TRUE(normals ? trihs25(M, F.R, F.xyz.data(), -1.2, 1) : trihs2b(M, F.R, F.xyz.data(), -1.2));
    std::string text = out.finish();
    std::size_t reported = 0;
    for (std::size_t at = text.find("point a recycler"); at != std::string::npos;
         at = text.find("point a recycler", at + 1))
      ++reported;
    std::size_t dropped = 0, used_created = 0;
    std::vector<int> used(static_cast<std::size_t>(T.np + 1), 0);
    for (word t = 1; t <= T.nt; ++t)
      for (int k = 0; k < 3; ++k) used[static_cast<std::size_t>(T.tri[3 * (t - 1) + k])] = 1;
    for (word p = given_end + 1; p <= T.np; ++p) {
      bool gone = F.sizes[static_cast<std::size_t>(p - 1)] == -1e30;
      dropped += gone;
      used_created += used[static_cast<std::size_t>(p)];
      if (gone) {
        EXPECT_FALSE(used[static_cast<std::size_t>(p)]) << p;
      }
    }
    EXPECT_GT(reported, 0u);
    EXPECT_EQ(dropped, reported);
    EXPECT_GT(used_created, 0u);  // those inserted before the room ran out stay
    EXPECT_LE(T.nt, nt0 + 30);
    EXPECT_EQ(T.nt, 2 * (F.npi + static_cast<word>(used_created)) - F.npi - 2);
    for (word t = 1; t <= T.nt; ++t) {
      const word *v = T.tri + 3 * (t - 1);
      EXPECT_GT(pm_orient_2d(F.at(v[0]), F.at(v[1]), F.at(v[2])), 0.0) << "triangle " << t;
    }
  }
}

}  // namespace
}  // namespace tavrel_test
