// Boxes of the patches and the size environment derived from the diagonal.

#include <cmath>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

// One patch of one straight curve from the origin to (10, 0, 0).
struct OndrelEnv : OndrelCore {
  // The box is 10 x 0 x 0, so its diagonal is 10 and the expected sizes below read as plain
  // fractions of it.
  void SetUp() override {
    OndrelCore::SetUp();
    make_patches({1});
    set_points(1, 1, {0, 0, 0.5, 0, 1, 0}, {0, 0, 0, 5, 0, 0, 10, 0, 0});
  }
};

TEST_F(OndrelEnv, DefaultsFromADiagonalOfTen) {
  // compute_bb has to run first: it stores the diagonal from which compute_env derives its
  // defaults.
  compute_bb(w);
  ASSERT_EQ(status(), 0);
  const xos_glo_block &g = w->xos_glo;
  EXPECT_DOUBLE_EQ(g.diagonal, 10);
  const xos_patch &p = table[1];
  EXPECT_EQ(p.umax, 1);
  EXPECT_EQ(p.du, 1);
  EXPECT_EQ(p.dv, 1);  // a zero extent counts as 1
  EXPECT_EQ(p.xyzmax[0], 10);
  w->periodic_tolerance = 0;  // replaced, while a user's topo_eps1 of 0 stays below
  compute_env(w);
  const xos_settings &s = w->xos;
  struct Want {
    const char *name;
    double got, want;
  };
  // Naming Want once lets the list's element type be deduced. The tolerance mixes an absolute and
  // a relative part, so one formula serves values from 1e-4 to 10.
  for (const Want &v : {Want{"hphymin", s.hphymin, 0.01}, {"hphymax", s.hphymax, 2}, {"hgeomin", s.hgeomin, 0.01},
                        {"hgeomax", s.hgeomax, 2}, {"hphydef", s.hphydef, 0.1}, {"topo_eps1", s.topo_eps1, 0.001},
                        {"topo_eps2", s.topo_eps2, 0.001}, {"eps_collapse", s.eps_collapse, 0.001},
                        {"eps_ends", s.eps_ends, 0.001}, {"eps_importc", s.eps_importc, 0.01},
                        {"eps_imports", s.eps_imports, 0.1}, {"eps_sup3d_d", s.eps_sup3d_d, 0.1},
                        {"eps_sup3d_l", s.eps_sup3d_l, 1e-4}, {"eps_mesh", w->eps_mesh, 10},
                        {"periodic_tolerance", w->periodic_tolerance, 1e-4}})
    EXPECT_NEAR(v.got, v.want, 1e-12 * (1 + v.want)) << v.name;
  // The default angle is 8 degrees: lambdac = 2 sin 8 = 0.2783, kappamin is a tenth of that, and
  // normal_dev_s = 1 - cos 8 = 0.00973.
  EXPECT_NEAR(g.lambdac, 2 * std::sin(8 * M_PI / 180), 1e-15);
  EXPECT_NEAR(g.lambdac, 0.2783, 1e-4);
  EXPECT_NEAR(g.kappamin, 0.02783, 1e-5);
  EXPECT_NEAR(g.normal_dev_s, 0.00973, 1e-5);
}

TEST_F(OndrelEnv, UserValuesAndCorrections) {
  compute_bb(w);
  // A zero set by the user is kept, and topo_eps2 follows it instead of taking its default of
  // 0.001.
  w->xos.topo_eps1 = 0;
  // This flag brings the default hgeomin down from 0.01 to 1e-4.
  w->xos.hgeo_flag = 11;
  // Below the default hphydef of 0.1, so hphydef is cut to 0.05.
  w->xos.edgesizemax = 0.05;
  w->xo2d.verb = 20;
  compute_env(w);
  EXPECT_EQ(w->xos.topo_eps1, 0);
  EXPECT_EQ(w->xos.topo_eps2, 0);
  EXPECT_NEAR(w->xos.hgeomin, 1e-4, 1e-18);
  EXPECT_EQ(w->xos.hphydef, 0.05);
  EXPECT_TRUE(said("  diagonal length = 10\n"));

  clear();
  // The limit of 0.05 is lifted again; otherwise it would compete with the correction of hphydef
  // from 0.5 up to hphymin = 1.
  w->xos.edgesizemax = 1e38;
  w->xos.hphydef = 0.5;
  w->xos.hphymin = 1;
  compute_env(w);
  EXPECT_EQ(w->xos.hphydef, 1);
  EXPECT_TRUE(said("compute_env: hphydef < hphymin => hphydef will be corrected 0.5 1\n"));
}

TEST_F(OndrelEnv, RelativeSizesAndForcedApproximation) {
  compute_bb(w);
  // Relative to the diagonal: 0.03 * 10 = 0.3.
  w->hphydef_r = 0.03;
  w->xos_glo.force_max_geometric_approximation = 1;
  // At 30 degrees lambdam = 2 sin 30 = 1 and normal_dev_max = 1 - cos 30 = 1 - sqrt(3) / 2.
  w->xos_glo.max_geometric_approximation = 30;
  double clamped[2] = {0, 0};
  // A static needs no capture, so the lambda below stays convertible to a plain function pointer.
  static double *seen = nullptr;
  seen = clamped;
  w->xos_glo.clamp_local_geometric_sizes = [](xow *, double lo, double hi) {
    seen[0] = lo;
    seen[1] = hi;
  };
  compute_env(w);
  EXPECT_NEAR(w->xos.hphydef, 0.3, 1e-12);
  EXPECT_NEAR(w->xos_glo.lambdam, 1, 1e-12);
  EXPECT_NEAR(w->xos_glo.kappamin, 0.1, 1e-12);
  EXPECT_NEAR(w->xos_glo.normal_dev_max, 1 - std::sqrt(3) / 2, 1e-12);
  EXPECT_NEAR(clamped[0], 0.01, 1e-12);
  EXPECT_NEAR(clamped[1], 2, 1e-12);
}

// Built on the bare fixture because the first call needs a table without patches.
TEST_F(OndrelCore, BoxesSkipEmptyPatchesAndCurvesWithoutPoints) {
  compute_bb(w);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "compute_bb: number of patches 0\n");
  clear();
  make_patches({0, 2});
  set_points(2, 1, {0, 0, 2, 1}, {1, 1, 1, 2, 3, 4});
  set_points(2, 2, {5, 5, 6, 7}, {});  // counts in (u, v) only
  compute_bb(w);
  ASSERT_EQ(status(), 0);
  // A patch without curves has no extent to invert and ends with du at 1e38.
  EXPECT_EQ(table[1].du, 1e38);
  EXPECT_EQ(table[2].umax, 6);
  EXPECT_EQ(table[2].vmax, 7);
  // du is the inverse of the extent: u runs from 0 to 6, the 6 coming from curve 2.
  EXPECT_DOUBLE_EQ(table[2].du, 1.0 / 6);
  EXPECT_EQ(w->xos_glo.bbmin[0], 1);
  EXPECT_EQ(w->xos_glo.bbmax[2], 4);
  // Curve 1 alone spans the 3D box, from (1, 1, 1) to (2, 3, 4), as curve 2 has no points in
  // space.
  EXPECT_DOUBLE_EQ(w->xos_glo.diagonal, std::sqrt(1 + 4 + 9));
}

}  // namespace
