// The boundary topology steps: end-point merge, the ".tconf" files, the
// projections of ends on other patches' curves and twin identification.

#include <cmath>
#include <string>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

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
    c.s2d = qv::alloc_array<double>(c.n + 1);
    for (int k = 1; k <= c.n; ++k) {
      c.t[k] = xy[2 * (k - 1)];
      c.s3d[k] = k == 1 ? 0 : c.s3d[k - 1] + std::hypot(xy[2 * k - 2] - xy[2 * k - 4], xy[2 * k - 1] - xy[2 * k - 3]);
      c.s2d[k] = c.s3d[k];
    }
    c.ref2d[0] = a, c.ref2d[1] = b;  // ends numbered alike in the patch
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

TEST_F(Topology, ChainsOfSingleCurvesPairTheirTwinsAndTheCensusNamesNonManifoldOnes) {
  make_patches({1, 1, 3});
  curve(1, 1, {0, 0, 1, 0.01, 2, 0}, 1, 2, 1);
  curve(2, 1, {2, 0, 0.5, 0, 0, 0}, 2, 1, 2);  // the same curve, backwards: a twin
  for (int ic = 1; ic <= 3; ++ic) curve(3, ic, {5, 5, 6, 6}, 3, 4, 3);
  w->xos.topo_eps2 = 0.05;
  w->xo2d.verb = 10;
  w->xos.intermedfile = 1;  // the identified curves dumped as well
  std::snprintf(w->file_dir, sizeof w->file_dir, "%s", "");
  topo_curves_4(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  for (const char *name : {"intermed-smo4-1.mesh", "intermed-smo4-2.mesh"}) {
    std::FILE *f = std::fopen(name, "r");
    ASSERT_NE(f, nullptr) << name;
    char line[32] = {};
    EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "MeshVersionFormatted 2\n");
    std::fclose(f);
  }
  EXPECT_EQ(table[2].TC[1].refc, 1);
  EXPECT_EQ(table[3].TC[1].refc, 3);
  EXPECT_TRUE(said("- belonging to >= 3 patches: 1 (NON-manifold)\n")) << text();
  EXPECT_TRUE(said("Warning: boundary curve with reference 3 appears 3 times\n"));
  EXPECT_TRUE(said("- total: 2 + 0 + 1 = 3\n"));
  EXPECT_FALSE(said("topo_project_dps 2\n"));  // paired at once: nothing left to project
}

TEST_F(Topology, ASmallLoopAtANodeOfValencyFourIsRemoved) {
  make_patches({6});
  curve(1, 1, {0, 0, 4, 0}, 1, 2);
  curve(1, 2, {4, 0, 4, 4}, 2, 3);
  curve(1, 3, {4, 4, 0, 4}, 3, 4);
  curve(1, 4, {0, 4, 0, 0}, 4, 1);
  curve(1, 5, {4, 0, 4.5, 0.5}, 2, 5);  // a small loop hanging at node 2
  curve(1, 6, {4.5, 0.5, 4, 0}, 5, 2);
  table[1].nvertices = 5;
  int ok = -1;
  clean_boundary(w, 1, &ok);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(ok, 0);
  const xos_patch &p = w->xos_glo.TSMO[1];
  EXPECT_EQ(p.nc, 4);
  EXPECT_EQ(p.nvertices, 4);
  EXPECT_EQ(p.nbpoints, 4);
  EXPECT_EQ(ends(), "1-2 2-3 3-4 4-1");
  // A clean patch is left alone and says so.
  ok = -1;
  clean_boundary(w, 1, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(w->xos_glo.TSMO[1].nc, 4);
}

TEST_F(Topology, TwoDanglingNodesAtOnePointGetOneExtraCurveThreeGetNone) {
  for (int dangling : {2, 3}) {
    SCOPED_TRACE(dangling);
    // A seam: the loop's two ends at nodes 1 and 3 are one global point 7.
    make_patches({3});
    curve(1, 1, {0, 0, 1, 0}, 7, 8);
    curve(1, 2, {1, 0, 1, 1}, 8, 9);
    curve(1, 3, {1, 1, 0, 1.5}, 9, 7);
    table[1].TC[1].ref2d[0] = 1, table[1].TC[1].ref2d[1] = 2;
    table[1].TC[2].ref2d[0] = 2, table[1].TC[2].ref2d[1] = 3;
    table[1].TC[3].ref2d[0] = 3, table[1].TC[3].ref2d[1] = 4;
    table[1].nvertices = 4;
    if (dangling == 3) {  // a third dangling node at point 7
      xos_patch &p = table[1];
      xos_curve *tc = qv::alloc_array<xos_curve>(5);
      std::copy(p.TC + 1, p.TC + 4, tc + 1);
      quorvane_free(p.TC);
      p.TC = tc;
      p.nc = 4;
      curve(1, 4, {5, 5, 6, 6}, 7, 10);
      tc[4].ref2d[0] = 5, tc[4].ref2d[1] = 6;
      p.nvertices = 6;
    }
    w->xos_glo.topo_iglocmax = 3;
    clean_boundary_single(w, 1);
    ASSERT_EQ(status(), 0);
    const xos_patch &p = w->xos_glo.TSMO[1];
    if (dangling == 2) {
      ASSERT_EQ(p.nc, 4);
      const xos_curve &x = p.TC[4];
      EXPECT_EQ(x.iglope[0], 7);
      EXPECT_EQ(x.iglope[1], 7);
      EXPECT_EQ(x.ref2d[0], 1);
      EXPECT_EQ(x.ref2d[1], 4);
      EXPECT_EQ(x.refc, 4);
      EXPECT_EQ(x.iedge, -1);
      EXPECT_NEAR(x.s2d[2], 1.5, 1e-12);
    } else {
      EXPECT_EQ(p.nc, 4);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(Topology, CurvesMergeThroughSmoothPointsOnly) {
  // Two curves meeting head to head at point 2 in a straight line; in the
  // other patch two turning by exactly the merge angle (90 degrees, which
  // the unit tangents give exactly).
  make_patches({2, 2});
  curve(1, 1, {0, 0, 1, 0}, 1, 2);
  curve(1, 2, {2, 0, 1, 0}, 3, 2);
  curve(2, 1, {0, 0, 1, 0}, 4, 5);
  curve(2, 2, {1, 0, 1, 1}, 5, 6);
  table[1].TC[2].iedge = 2;
  w->xos.angle_merge_curves = 90;
  pxr_merge_curves(w);
  ASSERT_EQ(status(), 0);
  const xos_patch &p = w->xos_glo.TSMO[1];
  ASSERT_EQ(p.nc, 1);
  const xos_curve &c = p.TC[1];
  EXPECT_EQ(c.iedge, -1);
  EXPECT_EQ(c.nsubcurves, 2);
  EXPECT_EQ(c.n, 3);
  EXPECT_EQ(c.iglope[0], 1);
  EXPECT_EQ(c.iglope[1], 3);
  EXPECT_EQ(c.subcurves[1].iedge, 1);
  EXPECT_EQ(c.subcurves[2].iedge, -2);
  EXPECT_DOUBLE_EQ(c.t[2], 1);
  EXPECT_DOUBLE_EQ(c.t[3], 2);
  EXPECT_DOUBLE_EQ(c.s2d[3], 2);
  EXPECT_DOUBLE_EQ(c.xyz[6], 2);
  EXPECT_EQ(w->xos_glo.TSMO[2].nc, 2);  // the turn of exactly the angle stays
}

TEST_F(Topology, SkeletonsThatDoNotFitThePatchesStopNamingTheStage) {
  make_patches({1});
  curve(1, 1, {0, 0, 1, 0}, 1, 2);
  const std::string head = "MeshVersionFormatted 2\nDimension 3\nVertices 2\n0 0 0 1\n1 0 0 2\n";
  struct Case {
    std::string body;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"Triangles 2\n1 2 1 1\n2 1 2 2\nEnd\n", "modify_tsmo_using_skeleton: stage 1 is 1 ns 1 ic 2 nc 1\n"},
      {"Triangles 1\n1 2 1 1\nLink_Vertices 1\n2 1 3\nEnd\n", "modify_tsmo_using_skeleton: vertex 3 of 2\n"},
      {"Triangles 1\n1 2 1 1\nNull_Curves 1\n2 1\nEnd\n", "modify_tsmo_using_skeleton: stage 1 is 2 ns 1 ic 1 nc 1\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    xoshare_test::Stream in(head + c.body);
    xo_skeleton sk{};
    read_skeleton(w, in, &sk);
    ASSERT_EQ(status(), 0) << w->error.text;
    modify_tsmo_using_skeleton(w, &sk);
    EXPECT_EQ(status(), 4);
    if (c.message) {
      EXPECT_STREQ(w->error.text, c.message);
    }
    free_skeleton(&sk);
    clear();
  }
  // A fitting one renumbers the ends from the skeleton's vertices.
  xoshare_test::Stream in(head + "Triangles 1\n1 2 1 1\nEnd\n");
  xo_skeleton sk{};
  read_skeleton(w, in, &sk);
  modify_tsmo_using_skeleton(w, &sk);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(ends(), "1-2");
  EXPECT_EQ(sk.P, nullptr);
}

}  // namespace
