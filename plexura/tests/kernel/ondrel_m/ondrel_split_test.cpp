// A 3D curve cut at a point in space in every patch curve that uses it.

#include <cmath>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

struct CurveSplit : OndrelCore {
  // Curve ic of patch is: 3D curve refc from point a to point b, n points
  // evenly along x in [0, 1] (reversed when `against`), uv = (x, 0.5 x).
  void straight(int is, int ic, int refc, int a, int b, int n, bool against = false) {
    std::vector<double> uv, xyz;
    for (int k = 0; k < n; ++k) {
      const double x = against ? 1.0 - double(k) / (n - 1) : double(k) / (n - 1);
      uv.insert(uv.end(), {x, 0.5 * x});
      xyz.insert(xyz.end(), {x, 0, 0});
    }
    set_points(is, ic, uv, xyz);
    xos_curve &c = table[is].TC[ic];
    c.refc = refc, c.iglope[0] = a, c.iglope[1] = b, c.sens = 1, c.iedge = 1;
    c.ref2d[0] = ic, c.ref2d[1] = ic % table[is].nc + 1;
    c.tend[0] = 0, c.tend[1] = 1;
    c.t = qv::alloc_array<double>(n + 1);
    c.s2d = qv::alloc_array<double>(n + 1);
    c.s3d = qv::alloc_array<double>(n + 1);
    for (int k = 1; k <= n; ++k) {
      c.t[k] = double(k - 1) / (n - 1);
      c.s3d[k] = c.t[k];
      c.s2d[k] = c.t[k] * std::sqrt(1.25);
    }
  }
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
  }
  const xos_curve &curve(int is, int ic) const { return w->xos_glo.TSMO[is].TC[ic]; }
};

TEST_F(CurveSplit, CutsNearTheEndsAndOnAPointFollowTheRule) {
  struct Case {
    double x;        // the point in space, on the curve's line
    int h, m2;       // the two pieces' point counts (curve of 5 points)
    double cut_t;    // the cut point's parameter
  };
  for (const Case c : {Case{-1.0, 2, 5, 0.00025}, Case{2.0, 5, 2, 0.75 + 0.25 * 0.999}, Case{0.5, 3, 3, 0.5},
                       Case{0.6, 4, 3, 0.6}}) {
    SCOPED_TRACE(c.x);
    make_patches({2});
    straight(1, 1, 1, 1, 2, 5);
    straight(1, 2, 2, 2, 1, 2, true);
    table[1].nvertices = 2, table[1].nbpoints = 5;
    w->xos_glo.topo_iglocmax = 2, w->xos_glo.topo_iglopemax = 2;
    const double X[3] = {c.x, 0.3, 0};
    insert_tsmo_point(w, 1, X);
    ASSERT_EQ(status(), 0) << text();
    const xos_patch &p = w->xos_glo.TSMO[1];
    ASSERT_EQ(p.nc, 3);
    EXPECT_EQ(p.nvertices, 3);
    EXPECT_EQ(p.nbpoints, 6);
    const xos_curve &F = curve(1, 1), &S = curve(1, 3), &other = curve(1, 2);
    EXPECT_EQ(other.refc, 2);
    EXPECT_EQ(other.n, 2);
    EXPECT_EQ(F.n, c.h);
    EXPECT_EQ(S.n, c.m2);
    EXPECT_EQ(F.topo_mark, 3);
    EXPECT_EQ(F.refc, 1);
    EXPECT_EQ(S.refc, 3);
    EXPECT_EQ(F.iglope[1], 3);
    EXPECT_EQ(S.iglope[0], 3);
    EXPECT_EQ(S.iglope[1], 2);
    EXPECT_EQ(F.ref2d[1], 3);
    EXPECT_EQ(S.ref2d[0], 3);
    EXPECT_NEAR(F.tend[1], c.cut_t, 1e-12);
    EXPECT_NEAR(F.t[F.n], c.cut_t, 1e-12);
    EXPECT_NEAR(S.t[1], c.cut_t, 1e-12);
    EXPECT_EQ(S.s2d[1], 0);
    EXPECT_NEAR(F.s3d[F.n] + S.s3d[S.n], 1.0, 1e-12);
    EXPECT_NEAR(S.xyz[0], c.cut_t, 1e-12);
    EXPECT_NEAR(S.uv[1], 0.5 * c.cut_t, 1e-12);
    // No repeated point in either piece.
    for (const xos_curve *q : {&F, &S})
      for (int k = 2; k <= q->n; ++k) EXPECT_GT(q->s2d[k], q->s2d[k - 1]);
    TearDown();
    SetUp();
  }
}

TEST_F(CurveSplit, AnOpposedPatchGetsTheNewReferenceOnItsFirstPiece) {
  make_patches({1, 1});
  straight(1, 1, 7, 1, 2, 3);
  straight(2, 1, 7, 2, 1, 3, true);
  w->xos_glo.topo_iglocmax = 7, w->xos_glo.topo_iglopemax = 2;
  const double X[3] = {0.25, 1, 0};
  insert_tsmo_point(w, 7, X);
  ASSERT_EQ(status(), 0) << text();
  // Patch 1 runs along: its start keeps 7. Patch 2 runs against: its
  // first piece (from point 2 down to the cut) takes 8, so that in both
  // the part from the curve's start to the cut keeps 7.
  EXPECT_EQ(curve(1, 1).refc, 7);
  EXPECT_EQ(curve(1, 2).refc, 8);
  EXPECT_EQ(curve(2, 1).refc, 8);
  EXPECT_EQ(curve(2, 2).refc, 7);
  EXPECT_EQ(curve(2, 1).iglope[0], 2);
  EXPECT_EQ(curve(2, 1).iglope[1], 3);
  EXPECT_NEAR(curve(2, 1).xyz[3 * (curve(2, 1).n - 1)], 0.25, 1e-12);
  EXPECT_EQ(w->xos_glo.topo_iglocmax, 8);
  EXPECT_EQ(w->xos_glo.topo_iglopemax, 3);
}

TEST_F(CurveSplit, ASeamCutsBothOccurrencesAndCompositeListsAreCopied) {
  make_patches({3});
  straight(1, 1, 4, 1, 2, 4);
  straight(1, 2, 5, 2, 2, 2);
  straight(1, 3, 4, 1, 2, 4);
  table[1].TC[2].uv[2] = 0.2;  // the middle curve has some length
  table[1].TC[1].iedge = -1;
  table[1].TC[1].nsubcurves = 2;
  table[1].TC[1].subcurves = qv::alloc_array<xos_curve::piece>(3);
  table[1].TC[1].subcurves[2].iedge = -3;
  table[1].nvertices = 2;
  w->xos_glo.topo_iglocmax = 5, w->xos_glo.topo_iglopemax = 2;
  const double X[3] = {0.5, 0, 0};
  insert_tsmo_point(w, 4, X);
  ASSERT_EQ(status(), 0) << text();
  const xos_patch &p = w->xos_glo.TSMO[1];
  ASSERT_EQ(p.nc, 5);
  EXPECT_EQ(curve(1, 1).topo_mark, 4);
  EXPECT_EQ(curve(1, 3).topo_mark, 5);
  EXPECT_EQ(curve(1, 1).ref2d[1], 3);
  EXPECT_EQ(curve(1, 3).ref2d[1], 4);
  EXPECT_EQ(curve(1, 4).iglope[0], 3);
  EXPECT_EQ(curve(1, 5).iglope[0], 3);
  EXPECT_EQ(p.nvertices, 4);
  // The first piece keeps the list, the second gets a copy.
  ASSERT_NE(curve(1, 4).subcurves, nullptr);
  EXPECT_NE(curve(1, 4).subcurves, curve(1, 1).subcurves);
  EXPECT_EQ(curve(1, 4).subcurves[2].iedge, -3);
  EXPECT_EQ(curve(1, 1).nsubcurves, 2);
  EXPECT_EQ(curve(1, 5).subcurves, nullptr);
}

TEST_F(CurveSplit, MissingCurvesAndZeroLengthPiecesFail) {
  make_patches({1});
  straight(1, 1, 1, 1, 2, 3);
  const double X[3] = {0.5, 0, 0};
  insert_tsmo_point(w, 9, X);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "insert_tsmo_point: curve igloc 9 not found\n");
  clear();
  // A curve that does not move in the parameter plane: case A, the patch untouched.
  for (int k = 0; k < 3; ++k) table[1].TC[1].uv[2 * k] = 0, table[1].TC[1].uv[2 * k + 1] = 0;
  for (int k = 1; k <= 3; ++k) table[1].TC[1].s2d[k] = 0;
  insert_tsmo_point(w, 1, X);
  EXPECT_EQ(status(), 6);
  EXPECT_STREQ(w->error.text, "zero length in parametric domain: igloc 1 is 1 ic 1 np 2 (case A)\n");
  EXPECT_EQ(w->xos_glo.TSMO[1].nc, 1);
  EXPECT_EQ(curve(1, 1).n, 3);
}

}  // namespace
