// Curve parameter ranges, coarse curves, the end merge within a patch and
// the local end numbers, on patch tables built by hand.

#include <cmath>
#include <string>
#include <vector>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

double g_range[2] = {0, 2};
int edge_range(xow *, int, int, double *tmin, double *tmax) {
  *tmin = g_range[0], *tmax = g_range[1];
  return 0;
}
void edge_along_u(xow *, int, int, double t, double uv[2]) { uv[0] = t, uv[1] = 0; }
void flat_point(xow *, int, const double uv[2], double xyz[3]) {
  xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0;
}

struct OndrelTopology : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    w->xo2d.memory = 4000;
    xos_init(w);
    ASSERT_EQ(status(), 0);
    xos_glo_block &g = w->xos_glo;
    g.eval.edge_range = edge_range;
    g.eval.edge_uv = edge_along_u;
    g.eval.face_point = flat_point;
  }
  // A polygon patch: curve k runs straight from corner k to corner k + 1.
  void polygon(int is, const std::vector<std::array<double, 2>> &corners) {
    const int n = static_cast<int>(corners.size());
    for (int k = 0; k < n; ++k) {
      const auto &a = corners[k], &b = corners[(k + 1) % n];
      set_points(is, k + 1, {a[0], a[1], b[0], b[1]}, {a[0], a[1], 0, b[0], b[1], 0});
    }
  }
};

TEST_F(OndrelTopology, RangesAndCoarseCurves) {
  make_patches({1});
  table[1].refs = 1;
  table[1].TC[1].refc = 7;
  pxr_set_curve_param_ranges(w);
  ASSERT_EQ(status(), 0);
  const xos_curve &c = table[1].TC[1];
  EXPECT_EQ(c.iedge, 1);
  EXPECT_EQ(c.igloccad, 7);
  EXPECT_EQ(c.tend[1], 2);
  pxr_coarse_curve_discretisation(w, 1, 1);
  ASSERT_EQ(status(), 0);
  ASSERT_EQ(c.n, 5);
  EXPECT_EQ(std::vector<double>({c.uv[0], c.uv[2], c.uv[4], c.uv[6], c.uv[8]}),
            (std::vector<double>{0, 0.5, 1, 1.5, 2}));
  EXPECT_EQ(c.xyz[12], 2);

  g_range[0] = g_range[1] = 1;
  pxr_set_curve_param_ranges(w);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "gen_curvparam: don't have tmin < tmax: is 1 refs 1 iccad 1 iseg 1 tmin 1 tmax 1\n");
  g_range[0] = 0, g_range[1] = 2;
}

// Edge 2 of every face in three parameter segments (the last reversed
// when asked), edge 1 in none, edge 3 in more than any stack holds.
bool g_reversed_segment = false;
int edge_segments(xow *, int, int iedge, double *tmin, double *tmax, int capacity) {
  if (iedge == 3) return 1 << 20;
  if (iedge != 2) return 0;
  for (int k = 0; k < 3 && k < capacity; ++k) tmin[k] = k, tmax[k] = k + 1;
  if (g_reversed_segment) tmax[2] = 2;
  return 3;
}

TEST_F(OndrelTopology, CurvesOfSeveralSegmentsAreSplitIntoCopiesOwningNothing) {
  w->xos_glo.eval.edge_param_segments = edge_segments;
  make_patches({0, 2});
  for (int is = 1; is <= 2; ++is) table[is].refs = is;
  // Curve 2 of patch 2 owns arrays that its copies must not share.
  set_points(2, 2, {0, 0, 1, 0}, {0, 0, 0, 1, 0, 0});
  table[2].TC[1].refc = 7, table[2].TC[2].refc = 8;
  table[2].TC[2].iglope[0] = 5, table[2].TC[2].iglope[1] = 6;
  pxr_set_curve_param_ranges(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(w->xos_glo.first_split_patch, 2);
  table = w->xos_glo.TSMO;
  ASSERT_EQ(table[2].nc, 4);
  EXPECT_EQ(table[2].TC[1].refc, 7);
  EXPECT_EQ(table[2].TC[1].tend[1], 2);  // one segment: the edge's range
  struct Row {
    double t0, t1;
    int a, b;
  };
  const Row rows[] = {{0, 1, 5, 0}, {1, 2, 0, 0}, {2, 3, 0, 6}};
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    const xos_curve &c = table[2].TC[m + 2];
    EXPECT_EQ(c.tend[0], rows[m].t0);
    EXPECT_EQ(c.tend[1], rows[m].t1);
    EXPECT_EQ(c.iglope[0], rows[m].a);
    EXPECT_EQ(c.iglope[1], rows[m].b);
    EXPECT_EQ(c.refc, 0);
    EXPECT_EQ(c.iedge, 2);
    EXPECT_EQ(c.uv, nullptr);
    EXPECT_EQ(c.xyz, nullptr);
  }
  // Each copy discretised on its own segment (and freed once at tear-down).
  pxr_coarse_curve_discretisation(w, 2, 4);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(table[2].TC[4].uv[0], 2);
  EXPECT_EQ(table[2].TC[4].uv[8], 3);
}

TEST_F(OndrelTopology, SegmentFailuresOfTheSplit) {
  w->xos_glo.eval.edge_param_segments = edge_segments;
  make_patches({3});
  table[1].refs = 1;
  set_points(1, 2, {0, 0, 1, 0}, {0, 0, 0, 1, 0, 0});
  // Edge 3 reports more segments than the stack holds.
  pxr_set_curve_param_ranges(w);
  EXPECT_EQ(status(), 2);
  char want[96];
  const int j = w->xos_glo.jmax_stack;
  std::snprintf(want, sizeof want, "stack overflow 1 1 3 %d %d\n", 2 * (1 << 20) - 1, j);
  EXPECT_STREQ(w->error.text, want);
  // A reversed segment: status 4 naming it; nothing leaks (ASan).
  clear();
  pxr_free_patch_record(w, &table[1]);
  quorvane_free(table);
  make_patches({2});
  table[1].refs = 1;
  set_points(1, 2, {0, 0, 1, 0}, {0, 0, 0, 1, 0, 0});
  g_reversed_segment = true;
  pxr_set_curve_param_ranges(w);
  g_reversed_segment = false;
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "gen_curvparam: don't have tmin < tmax: is 1 refs 1 iccad 2 iseg 3 tmin 2 tmax 2\n");
}

TEST_F(OndrelTopology, StraightCurvesWithoutCadEdge) {
  make_patches({1});
  set_points(1, 1, {0, 0, 4, 2}, {});
  table[1].TC[1].iedge = 0;
  double uv[2], d[2];
  smo_edge_uv(w, 1, 1, uv, 0.25);
  EXPECT_EQ(uv[0], 1);
  EXPECT_EQ(uv[1], 0.5);
  smo_edge_uv(w, 1, 1, uv, 3);  // clamped to the last point
  EXPECT_EQ(uv[0], 4);
  smo_edge_uv_d1(w, 1, 1, d, 0.5);
  EXPECT_EQ(d[1], 2);
  smo_edge_uv_d2(w, 1, 1, d, 0.5);
  EXPECT_EQ(d[0], 0);
}

TEST_F(OndrelTopology, EndsOfALoopShareTheirCornersAndCloseEndsMerge) {
  make_patches({4, 4, 3});
  polygon(1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  polygon(2, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  // A curve 0.02 long: each of its ends pairs with the neighbour it touches,
  // leaving two numbers 0.02 apart at (1, 0) and (1.02, 0).
  polygon(3, {{0, 0}, {1, 0}, {1.02, 0}});
  w->xos.topo_eps1 = 0.1;
  topo_points_5(w);
  // Each corner one number shared by the two ends meeting there; the second
  // patch continues the running number.
  for (int is = 1; is <= 2; ++is)
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(table[is].TC[k].iglope[1], table[is].TC[k % 4 + 1].iglope[0]) << is << k;
  EXPECT_EQ(table[1].TC[1].iglope[0], 1);
  EXPECT_EQ(table[2].TC[1].iglope[0], 5);

  // Close ends with different numbers merge; the line at verbosity 50 only.
  for (int verb : {49, 50}) {
    clear();
    w->xo2d.verb = verb;
    topo_points_5(w);
    const std::string t = text();
    EXPECT_EQ(t.find("topo_points_5: 3D points are merged - patch 3/3 - curve 1/3 ext. 2/2 and curve 2/3 ext. 2/2") !=
                  std::string::npos,
              verb == 50)
        << t;
    EXPECT_EQ(table[3].TC[1].iglope[1], table[3].TC[2].iglope[1]);
    EXPECT_EQ(table[3].TC[2].iglope[0], table[3].TC[2].iglope[1]);
  }
}

TEST_F(OndrelTopology, LocalEndNumbers) {
  make_patches({4});
  polygon(1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  const int ends[4][2] = {{40, 10}, {10, 30}, {30, 20}, {20, 40}};
  for (int k = 1; k <= 4; ++k) table[1].TC[k].iglope[0] = ends[k - 1][0], table[1].TC[k].iglope[1] = ends[k - 1][1];
  table[1].TC[2].n = 3;  // one interior point
  set_ref2dpe(w, 1);
  ASSERT_EQ(status(), 0);
  // Ranks among 10, 20, 30, 40.
  EXPECT_EQ(table[1].TC[1].ref2d[0], 4);
  EXPECT_EQ(table[1].TC[1].ref2d[1], 1);
  EXPECT_EQ(table[1].TC[3].ref2d[1], 2);
  EXPECT_EQ(table[1].nvertices, 4);
  EXPECT_EQ(table[1].nbpoints, 5);
  table[1].TC[2].n = 2;
}

TEST_F(OndrelTopology, APointPassedTwiceAndACollapsedCurve) {
  // A boundary through point 5 twice, at two (u,v) places far apart, and a
  // closed curve of length 0.5 topo_eps1 at its own corner.
  make_patches({5});
  polygon(1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  set_points(1, 5, {0, 1, 0, 1}, {0, 1, 0, 0, 1, 0});
  const int ends[5][2] = {{5, 1}, {1, 5}, {5, 2}, {2, 5}, {3, 3}};
  for (int k = 1; k <= 5; ++k) table[1].TC[k].iglope[0] = ends[k - 1][0], table[1].TC[k].iglope[1] = ends[k - 1][1];
  for (int k = 1; k <= 5; ++k) {
    xos_curve &c = table[1].TC[k];
    c.s3d = qv::alloc_array<double>(c.n + 1);
    c.s3d[c.n] = k == 5 ? 0.05 : 1;
  }
  table[1].du = table[1].dv = 1;
  w->xos.topo_eps1 = 0.1, w->xos.eps_pardom = 0.1;
  w->xo2d.verb = 30;
  clear();
  set_ref2dpe(w, 1);
  ASSERT_EQ(status(), 0);
  // 1, 2 and 3 by rank; 5 (four ends) at (0,0) and at (1,1) by place.
  EXPECT_EQ(table[1].TC[1].ref2d[1], 1);
  EXPECT_EQ(table[1].TC[1].ref2d[0], table[1].TC[4].ref2d[1]);
  EXPECT_NE(table[1].TC[2].ref2d[1], table[1].TC[1].ref2d[0]);
  EXPECT_EQ(table[1].TC[2].ref2d[1], table[1].TC[3].ref2d[0]);
  EXPECT_EQ(table[1].nc, 4);  // the collapsed curve left the patch
  EXPECT_EQ(table[1].nvertices, 5);
  EXPECT_NE(text().find("set_ref2dpe: patch 1 (refs 0) point ref3d 5 is the image of several points ref2d 4 5\n"),
            std::string::npos)
      << text();
  EXPECT_EQ(table[1].TC[5].xyz, nullptr);  // its arrays went with it
}

}  // namespace

namespace {

TEST_F(OndrelTopology, ShortCurveCollapsesOntoItsKeptEnd) {
  // A square whose corner (1, 0) is cut by a curve 1e-4 long.
  make_patches({5});
  polygon(1, {{0, 0}, {1, 0}, {1, 1e-4}, {1, 1}, {0, 1}});
  for (int k = 1; k <= 5; ++k) {
    xos_curve &c = table[1].TC[k];
    c.refc = k;
    c.iglope[0] = k, c.iglope[1] = k % 5 + 1;
    c.ref2d[0] = k, c.ref2d[1] = k % 5 + 1;
    c.s3d = qv::alloc_array<double>(3);
    c.s3d[2] = std::hypot(c.xyz[3] - c.xyz[0], c.xyz[4] - c.xyz[1]);
  }
  table[1].nvertices = 5, table[1].nbpoints = 5;
  w->xos.eps_collapse = 1e-3;
  w->xo2d.verb = 50;
  clear();
  topo_collapse(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_NE(text().find("topo_collapse: short curve is 1 ic 2 igloc 2 s3d 0.0001 eps_collapse 0.001\n"),
            std::string::npos);
  // At point 2 the neighbours meet at a right angle, at point 3 head on:
  // point 2 is kept, point 3 is merged into it.
  const xos_patch &p = table[1];
  ASSERT_EQ(p.nc, 4);
  EXPECT_EQ(p.TC[2].refc, 3);
  EXPECT_EQ(p.TC[1].iglope[1], 2);
  EXPECT_EQ(p.TC[2].iglope[0], 2);
  EXPECT_EQ(p.TC[2].ref2d[0], 2);
  EXPECT_EQ(p.TC[2].ref2d[1], 3);
  EXPECT_EQ(p.TC[4].ref2d[1], 1);
  EXPECT_EQ(p.nvertices, 4);
  EXPECT_EQ(p.nbpoints, 4);
  EXPECT_EQ(p.TC[5].s3d, nullptr);  // the slot left behind holds nothing
}

}  // namespace
