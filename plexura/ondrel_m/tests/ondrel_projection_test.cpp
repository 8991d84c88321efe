// The boundary topology steps: end-point merge, the ".tconf" files, the
// projections of ends on other patches' curves and twin identification.

#include <cmath>
#include <string>

#include "plexura/ondrel_m/tests/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

// Edges run along u at v = 0 of a plane z = 0: t is u.
void line_uv(xow *, int, int, double t, double uv[2]) { uv[0] = t, uv[1] = 0; }
void plane_point(xow *, int, const double uv[2], double xyz[3]) { xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0; }

struct Topology : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    w->xos.topo_eps1 = 0.125;
    w->xos.topo_eps2 = 0.5;
    w->xos_glo.eval.edge_uv = line_uv;
    w->xos_glo.eval.face_point = plane_point;
    std::snprintf(w->file_dir, sizeof w->file_dir, "%s", "");
  }
  // Curve (is, ic) with its points (x, y) in the plane, t = x, ends a and b.
  void curve(int is, int ic, const std::vector<double> &xy, int a, int b, int refc = 1) {
    std::vector<double> uv, xyz;
    for (std::size_t k = 0; k < xy.size(); k += 2) {
      uv.insert(uv.end(), {xy[k], xy[k + 1]});
      xyz.insert(xyz.end(), {xy[k], xy[k + 1], 0});
    }
    set_points(is, ic, uv, xyz);
    xos_curve &c = table[is].TC[ic];
    c.iglope[0] = a, c.iglope[1] = b, c.refc = refc, c.typc = 1, c.iedge = 1;
    c.t = qv::alloc_array<double>(c.n + 1);
    c.s3d = qv::alloc_array<double>(c.n + 1);
    for (int k = 1; k <= c.n; ++k) {
      c.t[k] = xy[2 * (k - 1)];
      c.s3d[k] = k == 1 ? 0 : c.s3d[k - 1] + std::hypot(xy[2 * k - 2] - xy[2 * k - 4], xy[2 * k - 1] - xy[2 * k - 3]);
    }
    c.tend[0] = c.t[1], c.tend[1] = c.t[c.n];
  }
  std::string ends() const {
    std::string out;
    const xos_glo_block &g = w->xos_glo;
    for (int is = 1; is <= g.ns; ++is)
      for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
        out += (out.empty() ? "" : " ") + std::to_string(g.TSMO[is].TC[ic].iglope[0]) + "-" +
               std::to_string(g.TSMO[is].TC[ic].iglope[1]);
    return out;
  }
  // Two patches: a closed curve of patch 1 whose ends are 0.1 apart, a
  // curve of patch 2 starting 0.4 from patch 1's start.
  void two_patches() {
    make_patches({1, 2});
    curve(1, 1, {0, 0, 1, 0, 1, 1, 0.1, 0}, 11, 12);
    curve(2, 1, {0, 0.4, 3, 3}, 13, 14);
    curve(2, 2, {3, 3, 0.05, 0.38}, 15, 16);
  }
};

TEST_F(Topology, EndsMergeByDistanceAndTheFileReplaysTheLabels) {
  two_patches();
  w->xos.topo_points = 1;
  w->xos.tconf = 2;
  topo_points_1(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  // Patch 1's closed curve: one label; patch 2's two ends near (0, 0.4)
  // join it across patches within topo_eps2, its own two ends at (3, 3)
  // meet within topo_eps1.
  EXPECT_EQ(ends(), "1-1 1-4 4-1");
  const std::string saved = xoshare_test::read_text("x-pnt1.tconf");
  EXPECT_EQ(saved, "6\n1\n1\n1\n4\n4\n1\n\n0\n");
  // Replayed from the file on curves that lie elsewhere: the same labels.
  TearDown();
  SetUp();
  make_patches({1, 2});
  curve(1, 1, {0, 0, 9, 9}, 1, 2);
  curve(2, 1, {5, 5, 7, 7}, 3, 4);
  curve(2, 2, {7, 7, 8, 8}, 5, 6);
  w->xos.topo_points = 1;
  w->xos.tconf = 1;
  topo_points_1(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(ends(), "1-1 1-4 4-1");
  // Only inside each patch: patch 2's ends near (0, 0.4) meet each other
  // but no longer patch 1.
  TearDown();
  SetUp();
  two_patches();
  w->xos.topo_points = 2;
  topo_points_1(w);
  EXPECT_EQ(ends(), "1-1 3-4 4-3");
}

TEST_F(Topology, HostileConfigurationFilesAreDataErrors) {
  struct Case {
    std::string content;
    const char *message;  // null: any status-4 text
  };
  make_patches({1, 2});
  curve(1, 1, {0, 0, 1, 0}, 1, 2);
  curve(2, 1, {0, 1, 1, 1}, 3, 4);
  curve(2, 2, {1, 1, 2, 2}, 5, 6);
  const std::string labels = "1\n2\n3\n4\n5\n6\n";
  const std::vector<Case> cases = {Case{"4\n1\n2\n3\n4\n\n0\n", "read_tconf: imax_tconf 4 != 6\n"},
                        Case{"6\n" + labels + "-1\n", nullptr},
                        Case{"6\n" + labels + "999999999\n", nullptr},
                        Case{"6\n" + labels + "1\n3 1 1 0.5 0.5\n", nullptr},
                        Case{"6\n" + labels + "1\n2 3 1 0.5 0.5\n", nullptr},
                        Case{"6\n1\n2\n9\n4\n5\n6\n\n0\n", nullptr}, Case{"6\n1\n2\n", nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    xoshare_test::Stream in(c.content);
    std::int32_t tconf[7] = {};
    int M = -1;
    read_tconf(w, in, tconf, 6, &M);
    EXPECT_EQ(status(), 4) << w->error.text;
    if (c.message) {
      EXPECT_STREQ(w->error.text, c.message);
    }
    EXPECT_EQ(w->xos_glo.nstack, 0);
    clear();
  }
  // A valid entry is read into the first stack.
  xoshare_test::Stream in("6\n" + labels + "1\n2 2 5 0.25 0.75\n");
  std::int32_t tconf[7] = {};
  int M = 0;
  read_tconf(w, in, tconf, 6, &M);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(M, 1);
  EXPECT_EQ(w->xos_glo.stack_ijk[2], 5);
  EXPECT_EQ(w->xos_glo.stack_a[1], 0.25);
  // A missing file is a file error naming it.
  w->xos.tconf = 1;
  w->xos.topo_points = 1;
  std::snprintf(w->xos.prefix, sizeof w->xos.prefix, "absent");
  topo_points_1(w);
  EXPECT_EQ(status(), 3);
  EXPECT_STREQ(w->error.text, "fopen failed: filename absent-pnt1.tconf (mode r)\n");
}

TEST_F(Topology, ProjectionDistancesAtTheToleranceAndTheirModes) {
  // An end exactly topo_eps2 off a curve's first end: projected (and
  // merged) in mode 1, not in mode 5.
  for (int mode : {1, 5}) {
    SCOPED_TRACE(mode);
    make_patches({1, 1});
    curve(1, 1, {0, 0, 4, 0}, 1, 2);
    curve(2, 1, {0, 0.5, 2, 4}, 3, 4);
    w->xos.topo_points = 1;
    if (mode == 1)
      topo_project_1(w);
    else
      topo_project_5(w);
    ASSERT_EQ(status(), 0) << w->error.text;
    EXPECT_EQ(ends(), mode == 1 ? "1-2 1-4" : "1-2 3-4");
    TearDown();
    SetUp();
  }
  make_patches({1, 1});
  curve(1, 1, {0, 0, 4, 0}, 1, 2);
  curve(2, 1, {0, 0.5, 2, 4}, 3, 4);
  w->xos.topo_points = 0;
  topo_project_1(w);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "topo_project = 1 => topo_points should be different from 0\n");
}

TEST_F(Topology, TwoCutsOfOneCurveInModeFiveGiveThreePiecesInOrder) {
  // Patch 1's curve along y = 0 from 0 to 4; patch 2's ends at x = 1 and
  // x = 3 just above it.
  make_patches({1, 2});
  curve(1, 1, {0, 0, 4, 0}, 1, 2);
  curve(2, 1, {1, 0.01, 2, 3}, 3, 4);
  curve(2, 2, {2, 3, 3, 0.01}, 4, 5);
  topo_project_5(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  const xos_patch &p = w->xos_glo.TSMO[1];
  ASSERT_EQ(p.nc, 3);
  // The cut record keeps its start up to p2 = 1; the pieces appended run
  // from p1 = 3 to the old end, then from p2 to p1.
  EXPECT_EQ(ends().substr(0, 11), "1-3 5-2 3-5");
  EXPECT_NEAR(p.TC[1].tend[1], 1, 1e-12);
  EXPECT_NEAR(p.TC[2].tend[0], 3, 1e-12);
  EXPECT_NEAR(p.TC[2].tend[1], 4, 1e-12);
  EXPECT_NEAR(p.TC[3].tend[0], 1, 1e-12);
  EXPECT_NEAR(p.TC[3].tend[1], 3, 1e-12);
  for (int ic = 1; ic <= 3; ++ic) {
    EXPECT_EQ(p.TC[ic].refc, 0);
    ASSERT_GE(p.TC[ic].n, 2) << ic;
    EXPECT_NEAR(p.TC[ic].xyz[0], p.TC[ic].tend[0], 1e-9) << ic;  // re-discretised between its ends
  }
}

TEST_F(Topology, InterleavedTwinsCoincideAndShareOneReference) {
  make_patches({1, 1, 1});
  curve(1, 1, {0, 0, 1, 0.01, 2, 0, 3, 0}, 1, 2);
  curve(2, 1, {3, 0, 2.5, 0.02, 1.5, 0.01, 0.5, 0, 0, 0}, 2, 1);  // backwards, other points
  curve(3, 1, {0, 0, 1.5, 1, 3, 0}, 1, 2);                          // same ends, elsewhere
  w->xos.topo_eps2 = 0.05;
  EXPECT_EQ(pxr_curves_coincide(w, 1, 1, 2, 1), 1);
  EXPECT_EQ(pxr_curves_coincide(w, 1, 1, 3, 1), 0);
  EXPECT_DOUBLE_EQ(table[2].TC[1].xyz[0], 3);  // put back after the test reversed it
  topo_curves_1(w);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(table[1].TC[1].refc, 1);
  EXPECT_EQ(table[2].TC[1].refc, 1);
  EXPECT_EQ(table[3].TC[1].refc, 3);
}

TEST_F(Topology, CurvesLyingOnEachOtherTakeTheEarlierReferenceAndEnds) {
  make_patches({1, 2});
  curve(1, 1, {0, 0, 1, 0, 2, 0}, 1, 2, 1);
  curve(2, 1, {2, 0, 1.5, 0, 0, 0}, 3, 4, 2);  // the same curve, backwards
  curve(2, 2, {0, 0, 1, 5}, 4, 5, 3);
  table[2].TC[2].typc = 2;  // internal: never a partner
  topo_curves_3(w);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(table[2].TC[1].refc, 1);
  EXPECT_EQ(ends(), "1-2 2-1 1-5");
  EXPECT_TRUE(said("topo_curves_3: degenerated curve 2 2\n")) << text();
}

}  // namespace
