// The pieces of a CAD curve split into parameter segments joined again
// where they meet smoothly, on a flat patch of three edges whose first
// edge bends by a chosen angle at its middle.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

// Edge 1 runs (0,0) -> (1,0) for t in [0, 1], then turns by g_bend degrees
// for t in [1, 2]; edge 2 runs from its end to (0,1), edge 3 back to (0,0).
// Edge 1 comes in two segments, the second starting g_gap after the first.
double g_bend = 0, g_gap = 0;

void bend_end(double p[2]) {
  const double a = g_bend * M_PI / 180;
  p[0] = 1 + std::cos(a), p[1] = std::sin(a);
}
void edge_point(int edge, double t, double uv[2]) {
  double e[2];
  bend_end(e);
  if (edge == 1) {
    if (t <= 1)
      uv[0] = t, uv[1] = 0;
    else
      uv[0] = 1 + (t - 1) * (e[0] - 1), uv[1] = (t - 1) * e[1];
  } else if (edge == 2) {
    uv[0] = e[0] * (1 - t), uv[1] = e[1] + (1 - e[1]) * t;
  } else {
    uv[0] = 0, uv[1] = 1 - t;
  }
}
void edge_uv(xow *w, int is, int ic, double t, double uv[2]) { edge_point(w->xos_glo.TSMO[is].TC[ic].iedge, t, uv); }
int edge_range(xow *, int, int edge, double *tmin, double *tmax) {
  *tmin = 0, *tmax = edge == 1 ? 2 : 1;
  return 0;
}
int edge_segments(xow *, int, int edge, double *tmin, double *tmax, int capacity) {
  if (edge != 1 || capacity < 2) return 0;
  tmin[0] = 0, tmax[0] = 1, tmin[1] = 1 + g_gap, tmax[1] = 2;
  return 2;
}
void plane_point(xow *, int, const double uv[2], double xyz[3]) { xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0; }

struct Recomposition : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    ASSERT_EQ(status(), 0);
    xos_glo_block &g = w->xos_glo;
    g.eval.edge_range = edge_range;
    g.eval.edge_uv = edge_uv;
    g.eval.face_point = plane_point;
    g.eval.edge_param_segments = edge_segments;
    w->xos.topo_eps1 = w->xos.topo_eps2 = 1e-3;
    w->xo2d.verb = 100;
    std::snprintf(w->file_dir, sizeof w->file_dir, "%s", "");
  }
  // The patch as the session gives it (CAD vertices 1, 2, 3), split by the
  // parameter step, every piece discretised by five points.
  void build() {
    make_patches({3});
    table[1].refs = 1;
    const int ends[3][2] = {{1, 2}, {2, 3}, {3, 1}};
    for (int ic = 1; ic <= 3; ++ic) {
      xos_curve &c = table[1].TC[ic];
      c.refc = ic, c.typc = 1, c.iglope[0] = ends[ic - 1][0], c.iglope[1] = ends[ic - 1][1];
    }
    xos_glo_block &g = w->xos_glo;
    pxr_set_curve_param_ranges(w);
    ASSERT_EQ(status(), 0) << w->error.text;
    ASSERT_EQ(g.first_split_patch, 1);
    table = g.TSMO;
    for (int ic = 1; ic <= g.TSMO[1].nc; ++ic) {
      pxr_coarse_curve_discretisation(w, 1, ic);
      ASSERT_EQ(status(), 0);
      xos_curve &c = g.TSMO[1].TC[ic];
      c.t = qv::alloc_array<double>(c.n + 1);
      c.s2d = qv::alloc_array<double>(c.n + 1);
      c.s3d = qv::alloc_array<double>(c.n + 1);
      for (int k = 1; k <= c.n; ++k) {
        c.t[k] = k == c.n ? c.tend[1] : c.tend[0] + (k - 1) * (c.tend[1] - c.tend[0]) / 4;
        const double step = k == 1 ? 0 : std::hypot(c.uv[2 * k - 2] - c.uv[2 * k - 4], c.uv[2 * k - 1] - c.uv[2 * k - 3]);
        c.s2d[k] = c.s3d[k] = k == 1 ? 0 : c.s2d[k - 1] + step;
      }
    }
    pxr_max_curve_refs(w, false);
  }
  const xos_curve &curve(int ic) const { return w->xos_glo.TSMO[1].TC[ic]; }
};

TEST_F(Recomposition, SmoothJointsAreJoinedAndSharpOnesKept) {
  struct row {
    const char *what;
    double bend, angle, gap;
    bool joined;
  };
  const row rows[] = {
      {"straight", 0, 8, 0, true},
      {"bent by 30 degrees", 30, 8, 0, false},
      {"bent by 30 degrees, the angle 40", 30, 40, 0, true},
      {"parameters apart", 0, 8, 1e-9, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    g_bend = r.bend, g_gap = r.gap;
    // The angle as the settings file gives it.
    char line[64];
    const int length = std::snprintf(line, sizeof line, "Z_angle_compcurv %g\n", r.angle);
    std::FILE *settings = fmemopen(line, static_cast<std::size_t>(length), "r");
    ASSERT_NE(settings, nullptr);
    read_xosenv(w, settings);
    std::fclose(settings);
    ASSERT_EQ(w->xos.Z_angle_compcurv, r.angle);
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_EQ(w->xos_glo.TSMO[1].nc, 4);
    topo_compcurv(w);
    ASSERT_EQ(status(), 0) << w->error.text;
    EXPECT_EQ(said("topo_compcurv: merge 1 1 2\n"), r.joined) << text();
    const xos_patch &p = w->xos_glo.TSMO[1];
    if (r.joined) {
      ASSERT_EQ(p.nc, 3);
      const xos_curve &c = curve(1);
      ASSERT_EQ(c.n, 9);  // the joint once
      EXPECT_EQ(c.iglope[0], 1);
      EXPECT_EQ(c.iglope[1], 2);
      EXPECT_EQ(c.tend[0], 0);
      EXPECT_EQ(c.tend[1], 2);
      EXPECT_EQ(c.igloccad, 1);  // still its CAD edge
      EXPECT_EQ(c.s2d[1], 0);    // the mark gone
      for (int k = 2; k <= c.n; ++k) {
        EXPECT_GT(c.t[k], c.t[k - 1]) << k;
        EXPECT_GT(c.s3d[k], c.s3d[k - 1]) << k;
      }
      EXPECT_NEAR(c.s3d[c.n], 2, 1e-12);
      EXPECT_NEAR(c.s2d[c.n], 2, 1e-12);
      EXPECT_EQ(c.xyz[3 * 4], 1);  // the joint is point 5
      EXPECT_NEAR(c.xyz[3 * 8 + 1], std::sin(r.bend * M_PI / 180), 1e-15);
      EXPECT_EQ(curve(2).iglope[0], 2);
      EXPECT_EQ(curve(3).iglope[1], 1);
    } else {
      ASSERT_EQ(p.nc, 4);
      // The CAD ends keep their numbers; the joint gets one above them.
      EXPECT_EQ(curve(1).iglope[0], 1);
      EXPECT_EQ(curve(2).iglope[1], 2);
      EXPECT_EQ(curve(1).iglope[1], curve(2).iglope[0]);
      EXPECT_GT(curve(1).iglope[1], 3);
      EXPECT_EQ(curve(1).n, 5);
    }
    // Every curve its own 3D curve: none lies on another.
    for (int a = 1; a <= p.nc; ++a)
      for (int b = a + 1; b <= p.nc; ++b) EXPECT_NE(curve(a).refc, curve(b).refc) << a << " " << b;
    TearDown();
    SetUp();
  }
}

}  // namespace
