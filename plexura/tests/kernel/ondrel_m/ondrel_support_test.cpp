// The boundary polygon of a support: a unit-square patch of the plane
// z = 0 bounded by four straight curves, and a patch bounded by one closed
// circle of radius 0.4 around (0.5, 0.5).

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "plexura/kernel/ondrel_m/ondrel_support.h"
#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"
#include "plexura/kernel/xoqms_m/xoqms_data.h"

namespace {

using ondrel_test::OndrelCore;

// Exercises the building of a patch's support, from the boundary polygon through its refinements,
// renumbering, splits into four, P2 nodes and closure to the two drivers. The Support fixture
// lends the mesher state its own vectors for vertices, edges and triangles, so a test can set up a
// small configuration by hand, call one step and inspect the result. Steps depend on earlier ones:
// a patch is made first, support_initial lays its polygon, and the refinements then work on the
// vertices, edges and curve parameters it left. SupportBuild instead lets the drivers allocate and
// release those arrays and judges the stored result by its area, orientation and distance from the
// surface.
constexpr double kRadius = 0.4;
// Squeeze of the circle's u extent: (u, v) = (0.5 + r sx cos t, 0.5 + r sin t).
double squeeze = 1;

// Ignores the patch and curve numbers. The disc's curve, and the one polygon curve that is given
// an iedge, are evaluated here, and t is the angle: t = pi gives (0.1, 0.5).
void circle_uv(xow *, int, int, double t, double uv[2]) {
  uv[0] = 0.5 + kRadius * squeeze * std::cos(t), uv[1] = 0.5 + kRadius * std::sin(t);
}
void plane_point(xow *, int, const double uv[2], double xyz[3]) { xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0; }

// Radius 1 around the z axis, with u as the angle. A chord over a step h in u misses the surface
// by about h * h / 8, so a tolerance of 0.002 needs steps of roughly 0.126.
void cylinder_point(xow *, int, const double uv[2], double xyz[3]) {
  xyz[0] = std::cos(uv[0]), xyz[1] = std::sin(uv[0]), xyz[2] = uv[1];
}
// Here u is the longitude and v the latitude. Over the disc v stays between 0.1 and 0.9, short of
// the pole at pi / 2, so the surface does not degenerate.
void sphere_point(xow *, int, const double uv[2], double xyz[3]) {
  xyz[0] = std::cos(uv[0]) * std::cos(uv[1]), xyz[1] = std::sin(uv[0]) * std::cos(uv[1]), xyz[2] = std::sin(uv[1]);
}

struct Support : OndrelCore {
  std::vector<xotms_vertex> vx;
  std::vector<xotms_edge> ee;
  std::vector<double> xyz;
  xoqms_array<xotms_vertex> saved_vx{};
  xoqms_array<xotms_edge> saved_ee{};

  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    ASSERT_EQ(status(), 0);
    w->xos_glo.eval.edge_uv = circle_uv;
    w->xos_glo.eval.face_point = plane_point;
    w->xos_glo.diagonal = std::sqrt(2.0);
    squeeze = 1;
    // Comes after xos_init and the callbacks; from here on the mesher state points into the
    // fixture's vectors.
    capacity(100, 100);
  }
  std::vector<xotms_simplex> triangles;
  xoqms_array<xotms_simplex> saved_sx{};
  bool own_sx = false;

  // The vectors own the arrays lent to the mesher state. Its own descriptors go back before the
  // base class tears down, so that nothing there meets memory owned by a vector.
  void TearDown() override {
    w->msh.vx = saved_vx, w->msh.ee = saved_ee;
    if (own_sx) w->msh.sx = saved_sx;
    OndrelCore::TearDown();
  }
  // Room for `vertices` support vertices and `edges` support edges.
  void capacity(int vertices, int edges) {
    // On a second call the state still points into the old vectors. Restoring first keeps saved_vx
    // and saved_ee equal to the descriptors found at the start; otherwise they would record
    // pointers that assign may invalidate.
    if (!vx.empty()) w->msh.vx = saved_vx, w->msh.ee = saved_ee;
    // Vertices and edges count from 1, so there is one slot more than the capacity and the
    // descriptor's length includes it. The points in xyz have no unused slot: vertex i starts at 3
    // * (i - 1).
    vx.assign(vertices + 1, xotms_vertex{});
    ee.assign(edges + 1, xotms_edge{});
    xyz.assign(3 * vertices, 0.0);
    saved_vx = w->msh.vx, saved_ee = w->msh.ee;
    w->msh.vx = {vx.data(), vertices + 1};
    w->msh.ee = {ee.data(), edges + 1};
  }
  // Patch 1: the closed polygon through the given (u,v) corners, curve k
  // straight from corner k to corner k + 1 (t in [0, 1]).
  void polygon(const std::vector<std::vector<double>> &corners) {
    const int n = static_cast<int>(corners.size());
    make_patches({n});
    xos_patch &p = table[1];
    p.nbpoints = n, p.umin = p.vmin = 0, p.umax = p.vmax = 1;
    for (int k = 1; k <= n; ++k) {
      const auto &a = corners[k - 1], &b = corners[k % n];
      set_points(1, k, {a[0], a[1], b[0], b[1]}, {});
      xos_curve &c = p.TC[k];
      // The modulo closes the polygon: with four corners, curve 4 runs from point 4 to 4 % 4 + 1 =
      // 1.
      c.ref2d[0] = k, c.ref2d[1] = k % n + 1, c.iglope[0] = k, c.iglope[1] = k % n + 1;
      c.tend[0] = 0, c.tend[1] = 1, c.sens = 1, c.typc = 10 + k;
    }
  }
  // Room for n support triangles, triangle i given its vertices.
  void use_triangles(int n, const std::vector<std::array<int, 3>> &given) {
    triangles.assign(n + 1, xotms_simplex{});
    // Saved only the first time. A later call would otherwise save the fixture's own array as the
    // one to restore.
    if (!own_sx) saved_sx = w->msh.sx;
    own_sx = true;
    w->msh.sx = {triangles.data(), n + 1};
    for (std::size_t i = 0; i < given.size(); ++i)
      for (int k = 0; k < 3; ++k) triangles[i + 1].vertices[k] = given[i][k];
    // The count covers only the triangles given. The remaining room up to n is for those that the
    // splits append.
    table[1].support.nt = static_cast<int>(given.size());
  }
  void square() { polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}); }
  // Patch 1: one closed circle from and to boundary point 1, t in [0, 2 pi].
  void disc() {
    make_patches({1});
    xos_patch &p = table[1];
    // The box just encloses the circle: 0.5 - 0.4 to 0.5 + 0.4 in both directions. The uv
    // refinement measures deviations relative to it.
    p.nbpoints = 1, p.umin = p.vmin = 0.1, p.umax = p.vmax = 0.9;
    xos_curve &c = p.TC[1];
    // Both ends are boundary point 1, which makes the curve closed. The value of typc comes back
    // as the reference of the support edge.
    c.iedge = 1, c.ref2d[0] = c.ref2d[1] = 1, c.iglope[0] = c.iglope[1] = 7, c.sens = 1, c.typc = 3;
    c.tend[0] = 0, c.tend[1] = 2 * std::numbers::pi;
  }
  // Lets one test build several patches in turn. Both pointers to the table are cleared after the
  // records are freed. The vectors vx, ee and xyz keep their old contents, and the capacity stays
  // as set.
  void drop_table() {
    for (int is = 1; is <= ntable; ++is) pxr_free_patch_record(w, &table[is]);
    quorvane_free(table);
    table = nullptr;
    w->xos_glo.TSMO = nullptr;
  }
  const xos_support &support() const { return table[1].support; }
  // The largest distance in (u,v) of a support edge's curve from its chord, over fine samples.
  double worst_deviation() {
    double worst = 0;
    for (int e = 1; e <= support().ne; ++e) {
      const double A[2] = {vx[ee[e].a].u, vx[ee[e].a].v};
      // The parameters of edge e at its ends a and b are kept beside the edge, so a split has to
      // update them together with the vertices. The curve is taken from circle_uv whatever the
      // edge lies on, so the result has a meaning for the disc only.
      const double ta = w->xos_glo.stack2_a[e], tb = w->xos_glo.stack2_b[e];
      for (int k = 1; k < 50; ++k) {
        double C[2];
        circle_uv(w, 1, 1, ta + (tb - ta) * k / 50.0, C);
        const double AB[2] = {vx[ee[e].b].u - A[0], vx[ee[e].b].v - A[1]};
        // The foot of C on the line through A and B. For a quarter of the circle the largest
        // distance is 0.4 * (1 - cos(pi / 4)), about 0.117. An edge from a vertex to itself would
        // divide by zero here, so the closed curve must have been split before.
        const double q = ((C[0] - A[0]) * AB[0] + (C[1] - A[1]) * AB[1]) / (AB[0] * AB[0] + AB[1] * AB[1]);
        worst = std::max(worst, std::hypot(A[0] + q * AB[0] - C[0], A[1] + q * AB[1] - C[1]));
      }
    }
    return worst;
  }
};

TEST_F(Support, ArcMidpointsHalveTheArcOrFallBackOnTheChord) {
  disc();
  double A[2], B[2], P[2], t;
  circle_uv(w, 1, 1, 0, A);
  circle_uv(w, 1, 1, std::numbers::pi / 2, B);
  pxr_curve_arc_midpoint(w, 1, 1, A, B, &t, 0, std::numbers::pi / 2, P);
  // The circle is run at constant speed, so half the arc length is also half the parameter range;
  // the tolerance on t leaves room for an approximate length.
  EXPECT_NEAR(t, std::numbers::pi / 4, 1e-3);
  EXPECT_NEAR(std::hypot(P[0] - 0.5, P[1] - 0.5), kRadius, 1e-12);  // on the curve
  // A closed arc: the opposite point.
  pxr_curve_arc_midpoint(w, 1, 1, A, A, &t, 0, 2 * std::numbers::pi, P);
  // A and B coincide here, so only the parameters 0 and 2 pi tell the full circle from a piece of
  // no length.
  EXPECT_NEAR(t, std::numbers::pi, 1e-3);
  EXPECT_NEAR(P[0], 0.1, 1e-6);
  // A piece of no length: the straight midpoint.
  pxr_curve_arc_midpoint(w, 1, 1, A, A, &t, 0, 0, P);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(P[0], A[0]);
  EXPECT_EQ(P[1], A[1]);
}

TEST_F(Support, AClosedCurveStartsWithOneEdgeAndEndsInFour) {
  disc();
  support_initial(w, 1, xyz.data());
  ASSERT_EQ(status(), 0) << w->error.text;
  // One edge from vertex 1 to itself is all that a closed curve gives at first.
  EXPECT_EQ(support().ne, 1);
  EXPECT_EQ(support().np, 1);
  EXPECT_EQ(support().nt, 0);
  EXPECT_EQ(ee[1].a, 1);
  EXPECT_EQ(ee[1].b, 1);
  EXPECT_EQ(ee[1].ref, 3);
  pxr_support_refine_curves(w, 1, xyz.data());
  ASSERT_EQ(status(), 0) << w->error.text;
  // Two rounds of halving. The first makes 1 -> 2 and 2 -> 1 with vertex 2 at t = pi; the second
  // adds vertex 3 at pi / 2 and vertex 4 at 3 pi / 2. A split keeps the first half in place and
  // appends the second, so edges 1, 3, 2, 4 run 1 -> 3 -> 2 -> 4 -> 1. Later tests write their
  // triangles in this numbering.
  ASSERT_EQ(support().ne, 4);
  ASSERT_EQ(support().np, 4);
  // The four edges chain around the circle through the quarter points.
  int at = 1;
  double covered = 0;
  // The order of the edges in the array is not their order around the circle, so the ring is
  // followed from each edge's end to the edge that starts there.
  for (int step = 0; step < 4; ++step) {
    int next = 0;
    for (int e = 1; e <= 4; ++e)
      if (ee[e].a == at) next = e;
    ASSERT_NE(next, 0);
    covered += w->xos_glo.stack2_b[next] - w->xos_glo.stack2_a[next];
    EXPECT_NEAR(w->xos_glo.stack2_b[next] - w->xos_glo.stack2_a[next], std::numbers::pi / 2, 1e-3);
    at = ee[next].b;
  }
  EXPECT_EQ(at, 1);
  // The halves share their cut parameter exactly, so the pieces add up to the whole range much
  // more closely than each one matches pi / 2.
  EXPECT_NEAR(covered, 2 * std::numbers::pi, 1e-12);
  for (int i = 2; i <= 4; ++i) {
    EXPECT_NEAR(std::hypot(vx[i].u - 0.5, vx[i].v - 0.5), kRadius, 1e-12);
    EXPECT_EQ(xyz[3 * (i - 1)], vx[i].u);  // its surface point
  }
  // A closed curve alone has an edge of length 0 until it is split.
  clear();
  // Laying the polygon again brings back the single edge from 1 to 1, which has no length.
  support_initial(w, 1, xyz.data());
  build_support_one_patch(w, 1);
  EXPECT_EQ(status(), 6);
  EXPECT_STREQ(w->error.text, "at least one boundary edge is of length 0\n");
}

TEST_F(Support, TheInitialPolygonRejectsWhatItCannotHoldAndSkipsNullCurves) {
  struct Case {
    int vertices, edges, bad_end, status;
    const char *text;
  };
  // The square needs four vertices and four edges. The first two rows give room for three of one
  // kind, and the third makes curve 1 start at point 5 of 4. Lack of room is status 2, a reference
  // out of range status 5.
  for (const Case c : {Case{3, 10, 0, 2, "np 4 > max 3\n"}, Case{10, 3, 0, 2, "nc 4 > max 3\n"},
                       Case{10, 10, 5, 5, "i0 5 or i1 2 > np 4\n"}}) {
    SCOPED_TRACE(c.text);
    square();
    capacity(c.vertices, c.edges);
    if (c.bad_end) table[1].TC[1].ref2d[0] = c.bad_end;
    support_initial(w, 1, xyz.data());
    EXPECT_EQ(status(), c.status);
    EXPECT_STREQ(w->error.text, c.text);
    EXPECT_EQ(support().ne, 0);  // the counts stay as they were
    clear();
    drop_table();
  }
  // A curve whose two ends and middle coincide gets no edge.
  square();
  // Curve 2 ran from (1, 0) to (1, 1). Moving its last point back to (1, 0) leaves it no extent.
  table[1].TC[2].uv[2] = 1, table[1].TC[2].uv[3] = 0;
  w->xos.verb = 10;
  support_initial(w, 1, xyz.data());
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(support().ne, 3);
  // Three integers are kept for each edge, the first being its curve; those of edge e start at 3 *
  // (e - 1). With curve 2 skipped, edge numbers and curve numbers no longer agree.
  EXPECT_EQ(w->xos_glo.stack2_ijk[3 * 1], 3);  // edge 2 lies on curve 3
  EXPECT_TRUE(said("Warning: null curve, is 1 ic 2 (in support_initial)\n")) << text();
}

TEST_F(Support, SplitsStopAtTheCapacityWithTheCountsKept) {
  disc();
  // Going from one edge to four needs vertices 2, 3 and 4, so the third halving finds no room. The
  // counts return to those of the initial polygon, not to the two halvings that did fit.
  capacity(3, 10);
  support_initial(w, 1, xyz.data());
  pxr_support_refine_curves(w, 1, xyz.data());
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.text, "np 4 > max 3\n");
  EXPECT_EQ(support().ne, 1);
  EXPECT_EQ(support().np, 1);
  clear();
  // Now the vertices have room and the edges do not: the first halving fills both slots and the
  // next one asks for edge 3.
  capacity(10, 2);
  support_initial(w, 1, xyz.data());
  pxr_support_refine_curves(w, 1, xyz.data());
  EXPECT_STREQ(w->error.text, "ne 3 > max 2\n");
}

TEST_F(Support, UvChordRefinementFollowsTheCurveInUnitsOfThePatch) {
  // Straight curves need no split.
  square();
  support_initial(w, 1, xyz.data());
  pxr_support_refine_uv_chord(w, 1, xyz.data());
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(support().ne, 4);
  EXPECT_EQ(support().np, 4);
  build_support_one_patch(w, 1);
  ASSERT_EQ(status(), 0);
  // Both sides meeting at corner 2 have length 1, which gives the size 1 and, with m12 zero, an
  // isotropic unit metric.
  EXPECT_DOUBLE_EQ(vx[2].h, 1);
  EXPECT_DOUBLE_EQ(vx[2].m11, 1);
  EXPECT_EQ(vx[2].m12, 0);
  drop_table();
  // Replaces the arrays while no patch is set up; the polygon that follows is laid in the new
  // ones.
  capacity(400, 400);
  // The circle: every edge within the tolerance; a patch ten times narrower
  // in u with the same circle counts its deviation ten times more.
  int edges[2] = {0, 0};
  for (int narrow = 0; narrow < 2; ++narrow) {
    SCOPED_TRACE(narrow);
    if (narrow) drop_table();
    disc();
    // The u extent drops from 0.8 to 0.08 while the curve stays the same.
    if (narrow) table[1].umin = 0.46, table[1].umax = 0.54;
    w->xos.eps_support_o = 0.01;
    support_initial(w, 1, xyz.data());
    pxr_support_refine_curves(w, 1, xyz.data());
    pxr_support_refine_uv_chord(w, 1, xyz.data());
    ASSERT_EQ(status(), 0) << w->error.text;
    edges[narrow] = support().ne;
    EXPECT_EQ(support().np, support().ne);
    if (!narrow) {
      // The tolerance 0.01 is relative to the patch's extent of 0.8, which makes 0.008, with 5
      // percent of slack. Eight equal arcs would deviate by 0.030, sixteen by 0.0077.
      EXPECT_LT(worst_deviation(), 0.8 * 0.0105);
    }
    for (int e = 1; e <= support().ne; ++e) EXPECT_EQ(w->xos_glo.stack2_ijk[3 * (e - 1) + 1], 1);
  }
  // An arc's deviation grows with the square of its length, so a tolerance ten times tighter asks
  // for about sqrt(10), or 3.2, times as many edges where the curve bulges along u. It is less
  // where it bulges along v, hence the modest factor 2.
  EXPECT_GT(edges[1], 2 * edges[0]);
}

TEST_F(Support, ChordRefinementFollowsTheCurveInSpaceUnlessTheEdgeIsShort) {
  struct Case {
    double d, l;
    int edges;  // 0: refined until the tolerance holds
  };
  // The chord of a quarter circle is 0.4 * sqrt(2), about 0.566. That is far above the length
  // 1e-5, so the first row refines; it is below 1, so the second row keeps the four edges although
  // they deviate by 0.117.
  for (const Case c : {Case{0.005, 1e-5, 0}, Case{0.005, 1.0, 4}}) {
    SCOPED_TRACE(c.l);
    disc();
    w->xos.eps_sup3d_d = c.d, w->xos.eps_sup3d_l = c.l, w->xos.eps_sup3d_r = 1;
    support_initial(w, 1, xyz.data());
    pxr_support_refine_curves(w, 1, xyz.data());
    pxr_support_refine_chord(w, 1, xyz.data());
    ASSERT_EQ(status(), 0) << w->error.text;
    if (c.edges) {
      EXPECT_EQ(support().ne, c.edges);
    } else {
      EXPECT_GT(support().ne, 8);
      EXPECT_LT(worst_deviation(), 1.05 * c.d);  // the plane's points are their (u,v)
    }
    drop_table();
  }
}

TEST_F(Support, CrossingEdgesAreHalvedUntilNoneCross) {
  // The circle's upper arc from A to B, then straight to C between the arc
  // and its chord, down to D below the chord and back to A: the chord AB
  // crosses CD.
  const double pi = std::numbers::pi;
  double A[2], B[2];
  circle_uv(w, 1, 1, 0.2 * pi, A);
  circle_uv(w, 1, 1, 0.8 * pi, B);
  // A is about (0.824, 0.735) and B about (0.176, 0.735). C at height 0.8 lies between the chord
  // at 0.735 and the arc's top at 0.9, so the curves themselves do not cross and only the chord is
  // in the way.
  polygon({{A[0], A[1]}, {B[0], B[1]}, {0.5, 0.8}, {0.5, 0.2}});
  // Setting iedge and the angles turns the first side from a straight line into the arc. The other
  // three stay straight.
  table[1].TC[1].iedge = 1, table[1].TC[1].tend[0] = 0.2 * pi, table[1].TC[1].tend[1] = 0.8 * pi;
  support_initial(w, 1, xyz.data());
  pxr_support_refine_crossings(w, 1, xyz.data());
  ASSERT_EQ(status(), 0) << w->error.text;
  // Four edges and two halvings. The first new vertex is the arc's midpoint at t = pi / 2, at
  // height 0.5 + 0.4 = 0.9, which lifts the polygon above C.
  EXPECT_EQ(support().ne, 6);
  EXPECT_NEAR(vx[5].v, 0.9, 1e-9);  // the arc's top
  for (int i = 1; i <= support().ne; ++i)
    for (int k = i + 1; k <= support().ne; ++k) {
      const xotms_edge &a = ee[i], &b = ee[k];
      // Edges with a common vertex meet there by construction and do not count as crossing.
      if (a.a == b.a || a.a == b.b || a.b == b.a || a.b == b.b) continue;
      const double P[2] = {vx[a.a].u, vx[a.a].v}, Q[2] = {vx[a.b].u, vx[a.b].v};
      const double R[2] = {vx[b.a].u, vx[b.a].v}, S[2] = {vx[b.b].u, vx[b.b].v};
      EXPECT_FALSE(AreteCoupe(w, P, Q, R, S)) << i << " " << k;
    }
}

TEST_F(Support, RatioRefinementLeavesNoEdgeTwiceItsNeighbourAndStopsSoftlyWhenFull) {
  // The side of 0.1 lies next to one of 0.9 and one of 1, so both neighbours are more than twice
  // too long and have to be split, possibly several times.
  polygon({{0, 0}, {0.1, 0}, {1, 0}, {1, 1}, {0, 1}});
  support_initial(w, 1, xyz.data());
  support_ratiomax(w, 1, xyz.data());
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_GT(support().ne, 5);
  // Holds the squared length of the shortest edge at each vertex. Lengths are compared squared, so
  // the ratio 2 appears below as the factor 4.
  std::vector<double> shortest(support().np + 1, 1e38);
  auto length2 = [&](int e) { return std::pow(vx[ee[e].a].u - vx[ee[e].b].u, 2) + std::pow(vx[ee[e].a].v - vx[ee[e].b].v, 2); };
  for (int e = 1; e <= support().ne; ++e)
    for (int end : {ee[e].a, ee[e].b}) shortest[end] = std::min(shortest[end], length2(e));
  for (int e = 1; e <= support().ne; ++e) {
    EXPECT_LE(length2(e), 4 * shortest[ee[e].a] * (1 + 1e-12)) << e;
    EXPECT_LE(length2(e), 4 * shortest[ee[e].b] * (1 + 1e-12)) << e;
  }
  // Room for two more vertices: it keeps them and says so.
  drop_table();
  // Five corners leave room for two midpoints. Unlike the halving of closed curves, a full array
  // is no error here: the splits made so far stay, the status is 0 and only a message tells of it.
  capacity(7, 100);
  polygon({{0, 0}, {0.1, 0}, {1, 0}, {1, 1}, {0, 1}});
  w->xos.verb = 10;
  support_initial(w, 1, xyz.data());
  support_ratiomax(w, 1, xyz.data());
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(support().np, 7);
  EXPECT_EQ(support().ne, 7);
  EXPECT_TRUE(said("support_ratiomax: is 1 np 8 > max 7\n")) << text();
}

TEST_F(Support, RenumberingKeepsThePatchTrianglesAndSignsTheirBoundaryEdges) {
  square();
  support_initial(w, 1, xyz.data());
  std::swap(ee[3].a, ee[3].b);  // support edge 3 runs from 4 to 3
  // The mesher's answer: four triangles around the centre (vertex 5) and
  // one outside the patch, second in its list, next to the first across (1, 2).
  std::vector<xotms_simplex> sx(6, xotms_simplex{});
  // The mesher's neighbour k is the triangle opposite vertex k. In triangle 1, (1, 2, 5), the
  // entry opposite vertex 5 is triangle 2, across the edge from 1 to 2.
  auto triangle = [&](int i, std::array<int, 3> v, std::array<int, 3> opposite, int ref) {
    for (int k = 0; k < 3; ++k) sx[i].vertices[k] = v[k], sx[i].neighbours[k] = opposite[k];
    sx[i].ref = ref;
  };
  triangle(1, {1, 2, 5}, {3, 5, 2}, 1);
  triangle(2, {2, 1, 6}, {0, 0, 1}, 0);
  triangle(3, {2, 3, 5}, {4, 1, 0}, 1);
  triangle(4, {3, 4, 5}, {5, 3, 0}, 1);
  triangle(5, {4, 1, 5}, {1, 4, 0}, 1);
  const xoqms_array<xotms_simplex> saved = w->msh.sx;
  w->msh.sx = {sx.data(), 6};
  // Five triangles are listed, but only the four of reference 1 belong to the patch. The fifth
  // vertex is the one inside; the other four come from the polygon.
  w->msh.nt = 5, w->msh.nsd = 1, w->msh.nbv = 4, w->msh.nv = 5;
  vx[5].u = vx[5].v = 0.5;
  pxr_renumber_support(w, 1, xyz.data());
  w->msh.sx = saved;
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(support().nt, 4);
  EXPECT_EQ(support().np, 5);
  struct Expected {
    int i;
    std::array<int, 3> adjacent, boundary;
  };
  // After renumbering, neighbour k lies across the edge from vertex k to vertex k + 1, no longer
  // opposite vertex k. In (1, 2, 5) edge 0 is on the boundary, edge 1 leads to the former triangle
  // 3, now 2, and edge 2 to the former 5, now 4. The flag -3 says that the triangle runs from 3 to
  // 4 while support edge 3 runs from 4 to 3.
  for (const Expected e : {Expected{1, {0, 2, 4}, {1, 0, 0}}, Expected{2, {0, 3, 1}, {2, 0, 0}},
                           Expected{3, {0, 4, 2}, {-3, 0, 0}}, Expected{4, {0, 1, 3}, {4, 0, 0}}}) {
    SCOPED_TRACE(e.i);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(sx[e.i].neighbours[k], e.adjacent[k]);
      // An unsplit edge has the same triangle in both arrays; different entries would mean that
      // the other side is cut in two.
      EXPECT_EQ(sx[e.i].neighbour_sides[k], e.adjacent[k]);
      EXPECT_EQ(sx[e.i].edge_flags[k], e.boundary[k]);
    }
  }
  EXPECT_EQ(sx[2].vertices[0], 2);  // the second kept triangle moved down
  // Vertex 5 starts at 3 * (5 - 1) = 12. The mesher gave it only (u, v), so its point on the
  // surface has to be computed here.
  EXPECT_EQ(xyz[12], 0.5);
  EXPECT_EQ(xyz[13], 0.5);
}

// A file that cannot be opened gives an empty text, so the comparison in the test fails with a
// readable message.
std::string read_all(const char *name) {
  std::string text;
  if (std::FILE *f = std::fopen(name, "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

TEST_F(Support, DumpsShowThePolygonTheP2PiecesAndTheBoundaryFile) {
  square();
  support_initial(w, 1, xyz.data());
  std::snprintf(w->file_name, sizeof w->file_name, "support-dump-p1.mesh");
  // The third argument is the degree and the fourth the dimension: P1 in space here, P2 in the
  // plane below.
  pxr_write_intermed_support(w, 1, 1, 3, xyz.data());
  ASSERT_EQ(status(), 0);
  const char *corner = "0.00000000000000000e+00 0.00000000000000000e+00 0.00000000000000000e+00 0\n";
  EXPECT_EQ(read_all(w->file_name).find(std::string("MeshVersionFormatted 2\nDimension\n3\nInterpolation P1\nVertices\n4\n") + corner), 0u);
  EXPECT_NE(read_all(w->file_name).find("Edges\n4\n1 2 1\n2 3 2\n3 4 3\n4 1 4\nTriangles\n0\nEnd\n"),
            std::string::npos);
  // One P2 triangle: six half-edges and four pieces, all of reference 0.
  std::vector<xotms_simplex> sx(2, xotms_simplex{});
  const int v[3] = {1, 2, 3}, n[3] = {5, 6, 7};
  for (int k = 0; k < 3; ++k) sx[1].vertices[k] = v[k], sx[1].p2_nodes[k] = n[k];
  const xoqms_array<xotms_simplex> saved = w->msh.sx;
  w->msh.sx = {sx.data(), 2};
  // With no vertices to write, the dump shows the connectivity alone and the node numbers 5 to 7
  // need no coordinates.
  table[1].support.np = 0, table[1].support.nt = 1;
  std::snprintf(w->file_name, sizeof w->file_name, "support-dump-p2.mesh");
  pxr_write_intermed_support(w, 1, 2, 2, xyz.data());
  w->msh.sx = saved;
  // Node k sits between vertex k and vertex k + 1, so the edge 1-2 with node 5 becomes 1-5 and
  // 5-2. The four pieces are one at each corner and the middle one made of the three nodes.
  EXPECT_EQ(read_all(w->file_name), "MeshVersionFormatted 2\nDimension\n2\nInterpolation P2\nVertices\n0\n"
                                    "Edges\n6\n1 5 0\n5 2 0\n2 6 0\n6 3 0\n3 7 0\n7 1 0\n"
                                    "Triangles\n4\n1 5 7 0\n2 6 5 0\n3 7 6 0\n5 6 7 0\nEnd\n");
  // The boundary file: curve 2 starts at curve 1's last point.
  table[1].support = {};
  table[1].umax = 3, table[1].vmax = 4;
  std::snprintf(w->file_name, sizeof w->file_name, "support-dump.bd");
  pxr_write_patch_boundary_file(w, 1);
  // The end points of every curve are listed, but a curve refers to the last point of the one
  // before: curve 2 runs from 1.2 to 2.2, and curve 4 closes the loop at 1.1.
  EXPECT_EQ(read_all(w->file_name), "18 14 11\n1.1 0 0\n1.2 1 0\n2.1 1 0\n2.2 1 1\n3.1 1 1\n3.2 0 1\n4.1 0 1\n4.2 0 0\n"
                                    "; ;\n1 NULL 1.1 1.2 NULL ;\n2 NULL 1.2 2.2 NULL ;\n3 NULL 2.2 3.2 NULL ;\n"
                                    "4 NULL 3.2 1.1 NULL ;\n; ; ;\n1 1 0\n;\nisotropic\n"
                                    " 1.1 0.1 1.2 0.1\n 2.1 0.1 2.2 0.1\n 3.1 0.1 3.2 0.1\n 4.1 0.1 4.2 0.1\n;\n");
  std::snprintf(w->file_name, sizeof w->file_name, "no-such-directory/support.bd");
  pxr_write_patch_boundary_file(w, 1);
  EXPECT_EQ(status(), 3);
}

TEST_F(Support, TheWholeSupportFileNumbersEachPatchAfterTheEarlierOnes) {
  make_patches({0, 0});
  for (int is = 1; is <= 2; ++is) {
    xos_support &s = table[is].support;
    s.np = 3, s.nt = 1;
    s.xyz = ondrel_test::filled<double>({0, 0, 1.0 * is, 1, 0, 1.0 * is, 0, 1, 1.0 * is});
    s.tt = ondrel_test::filled<std::int32_t>({1, 2, 3});
  }
  std::FILE *f = std::fopen("support-all.mesh", "wb");
  ASSERT_NE(f, nullptr);
  pxr_write_support_mesh(w, f, 1);
  std::fclose(f);
  // The second patch's vertices 1, 2, 3 become 4, 5, 6 after the three of the first. Each triangle
  // carries its patch number as reference.
  EXPECT_EQ(read_all("support-all.mesh"), "MeshVersionFormatted 2\nDimension\n3\nVertices\n6\n"
                                          "0 0 1 0\n1 0 1 0\n0 1 1 0\n0 0 2 0\n1 0 2 0\n0 1 2 0\n"
                                          "Triangles\n2\n1 2 3 1\n4 5 6 2\nEnd\n");
  // No P2 support yet: empty sections.
  f = std::fopen("support-all.mesh", "wb");
  pxr_write_support_mesh(w, f, 2);
  std::fclose(f);
  EXPECT_EQ(read_all("support-all.mesh"), "MeshVersionFormatted 2\nDimension\n3\nVertices\n0\nTrianglesP2\n0\nEnd\n");
}

TEST_F(Support, SplitsIntoFourFollowTheCurvesOfTheirSupportEdges) {
  struct Case {
    bool reversed;  // support edge 1 runs from 2 to 1
    std::array<int, 3> first, second;  // boundary edges of children nt + 1 and nt + 2
  };
  // The children are (1, 5, 7), (2, 6, 5) and (3, 7, 6), with 5, 6, 7 the midpoints of edges 0, 1,
  // 2. If support edge 1 runs from 1 to 2, its first half 1 -> 5 keeps number 1 and 5 -> 2 gets
  // number 5. If it runs from 2 to 1, number 1 stays with the half at vertex 2, so the child at
  // vertex 1 carries -5 and the child at vertex 2 carries -1.
  for (const Case c : {Case{false, {1, 0, 0}, {2, 0, 5}}, Case{true, {-5, 0, 0}, {2, 0, -1}}}) {
    SCOPED_TRACE(c.reversed);
    square();
    support_initial(w, 1, xyz.data());
    use_triangles(10, {{1, 2, 3}, {1, 3, 4}});
    if (c.reversed) std::swap(ee[1].a, ee[1].b);
    triangles[1].edge_flags[0] = c.reversed ? -1 : 1, triangles[1].edge_flags[1] = 2;
    make_4_subtriangles_p1(w, 1, 1, 0);
    ASSERT_EQ(status(), 0) << w->error.text;
    // Three triangles more, three midpoints more and two support edges more: only edges 0 and 1
    // lie on the boundary, while the diagonal is interior.
    EXPECT_EQ(support().nt, 5);
    EXPECT_EQ(support().np, 7);
    EXPECT_EQ(support().ne, 6);
    const std::array<int, 3> middle{5, 6, 7};
    for (int k = 0; k < 3; ++k) {
      // The middle triangle takes the place of its parent and the three corner children are
      // appended. None of its edges is on the boundary.
      EXPECT_EQ(triangles[1].vertices[k], middle[k]);
      EXPECT_EQ(triangles[1].edge_flags[k], 0);
      EXPECT_EQ(triangles[3].edge_flags[k], c.first[k]);
      EXPECT_EQ(triangles[4].edge_flags[k], c.second[k]);
    }
    EXPECT_EQ(triangles[5].edge_flags[0], 0);  // (3, m2, m1): edge 2 is interior
    EXPECT_EQ(triangles[5].edge_flags[2], 6);
    EXPECT_DOUBLE_EQ(vx[5].u, 0.5);
    EXPECT_DOUBLE_EQ(vx[7].u, 0.5);
    EXPECT_DOUBLE_EQ(vx[7].v, 0.5);
    // Support edge 1 now ends at the midpoint, edge 5 carries the rest.
    EXPECT_EQ(c.reversed ? ee[1].a : ee[1].b, c.reversed ? 2 : 5);
    // The midpoint of a straight curve run from 0 to 1 is at 0.5, and the two halves of the
    // support edge meet at that parameter.
    EXPECT_DOUBLE_EQ(w->xos_glo.stack2_b[1], 0.5);
    EXPECT_EQ(w->xos_glo.stack2_ijk[3 * 4], 1);  // edge 5 lies on curve 1
    drop_table();
  }
}

TEST_F(Support, SplitsIntoFourShareMidpointsAndRefuseWhatTheyCannotMake) {
  square();
  support_initial(w, 1, xyz.data());
  use_triangles(10, {{1, 2, 3}, {1, 3, 4}, {9, 9, 9}});
  vx[9].u = 0.5, vx[9].v = 0.5;
  // Triangle 2's edge 0 (1 -> 3) is split on triangle 3's side: its midpoint is 9.
  triangles[2].neighbours[0] = 3, triangles[2].neighbour_sides[0] = 1;
  triangles[3].neighbours[1] = 2;
  table[1].support.np = 9;
  make_4_subtriangles_p1(w, 1, 2, 1);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(triangles[2].vertices[0], 9);
  EXPECT_EQ(support().np, 11);  // two new midpoints, the shared one taken
  struct Case {
    std::array<int, 3> triangle;
    int share, memory, status;
    const char *text;
  };
  // The split before left 11 vertices and 6 triangles, so this one would make vertices 12 to 14
  // and triangles 7 to 9. The clockwise triangle (1, 3, 2) is noticed at its child 9, made of
  // vertices 2, 14 and 13. In the third row 11 + 3 exceeds a memory of 13 although the vector
  // itself has room.
  for (const Case c : {Case{{1, 3, 2}, 0, 100, 6, "make_4_subtriangles_p1: triangle is not P1-valid -- is 1 it 9 vertices 2 14 13\n"},
                       Case{{1, 1, 3}, 0, 100, 6, "flat triangle is 1 it 1\n"},
                       Case{{1, 2, 3}, 0, 13, 2, "np 11 > max 13\n"},
                       Case{{1, 2, 3}, 1, 100, 5, "is 1 it 1\n"}}) {
    SCOPED_TRACE(c.text);
    clear();
    w->xo2d.memory = c.memory;
    for (int k = 0; k < 3; ++k) triangles[1].vertices[k] = c.triangle[k], triangles[1].edge_flags[k] = 0;
    // These links matter only in the last row, the one that asks for shared midpoints; the others
    // fail on the shape or the memory.
    triangles[1].neighbours[0] = 2, triangles[1].neighbour_sides[0] = 3;  // triangle 2 does not point back
    const xos_support before = support();
    make_4_subtriangles_p1(w, 1, 1, c.share);
    EXPECT_EQ(status(), c.status);
    EXPECT_STREQ(w->error.text, c.text);
    // A refused split leaves the counts and the triangle's own vertices as they were, so a caller
    // can go on with the unsplit triangle.
    EXPECT_EQ(support().np, before.np);
    EXPECT_EQ(support().nt, before.nt);
    EXPECT_EQ(triangles[1].vertices[1], c.triangle[1]);
  }
}

TEST_F(Support, BarycentricWeightsInsideAndOfTheNearestSideOutside) {
  const double A[2] = {0, 0}, B[2] = {1, 0}, C[2] = {0, 1};
  struct Case {
    double P[2], d2;
    std::array<double, 3> weights;
  };
  // Outside the triangle the weights are those of the nearest point on it and d2 is the squared
  // distance to that point. From (1, 1) the nearest point is (0.5, 0.5) on the side BC, which
  // gives 0.25 + 0.25 = 0.5; from (-1, -1) it is the corner A at 1 + 1 = 2.
  for (const Case c : {Case{{0.25, 0.25}, 0, {0.5, 0.25, 0.25}}, Case{{0.5, -1}, 1, {0.5, 0.5, 0}},
                       Case{{1, 1}, 0.5, {0, 0.5, 0.5}}, Case{{-1, -1}, 2, {1, 0, 0}}}) {
    SCOPED_TRACE(c.P[0]);
    double d2, weights[3];
    pxr_barycentric_2d(c.P, A, B, C, &d2, weights);
    EXPECT_NEAR(d2, c.d2, 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(weights[k], c.weights[k], 1e-12);
  }
}

// Room for 46 sample points: three barycentric weights each in d, and in c the number of the point
// in the reference subdivision.
struct Samples {
  double d[138];
  std::int32_t c[46];
};

TEST_F(Support, TheSampleTableFindsEveryPointInTheReferenceSubdivision) {
  square();
  use_triangles(100, {});
  Samples t;
  pxr_build_support_samples(w, t.d, t.c);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(t.c[0], 67);
  // One counter for each of the point numbers 1 to 67; slot 0 stays unused.
  std::vector<int> seen(68, 0);
  for (int l = 0; l < 46; ++l) {
    ASSERT_GE(t.c[l], 1);
    ASSERT_LE(t.c[l], 67);
    EXPECT_EQ(++seen[t.c[l]], 1) << l;  // distinct points
    EXPECT_NEAR(t.d[3 * l] + t.d[3 * l + 1] + t.d[3 * l + 2], 1, 1e-15);
  }
  for (int l = 43; l < 46; ++l) EXPECT_LE(t.c[l], 3) << l;  // the corners last
  EXPECT_EQ(t.d[3 * 1 + 1], 0.5);
}

TEST_F(Support, SurfaceSubdivisionSplitsOnlyWhereTheSurfaceOrTheCurvesDeviate) {
  // A plane patch with straight curves: nothing to split.
  square();
  use_triangles(400, {});
  Samples t;
  // The sample table is made on a first square, and the patch is then set up anew with a fresh
  // triangle array. One table serves both patches that follow.
  pxr_build_support_samples(w, t.d, t.c);
  drop_table();
  square();
  support_initial(w, 1, xyz.data());
  use_triangles(400, {{1, 2, 3}, {1, 3, 4}});
  triangles[1].edge_flags[0] = 1, triangles[1].edge_flags[1] = 2;
  triangles[2].edge_flags[1] = 3, triangles[2].edge_flags[2] = 4;
  w->xos.eps_sup3d_d = 1e-3;
  for (int it = 1; it <= 2; ++it) subdivide_support_triangle_p1(w, 1, it, xyz.data(), t.d, t.c, 45);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(support().nt, 2);
  EXPECT_EQ(support().np, 4);
  EXPECT_EQ(support().ne, 4);
  drop_table();
  // The disc: its quarter arcs bulge out of the triangles until split.
  disc();
  capacity(2000, 2000);
  support_initial(w, 1, xyz.data());
  pxr_support_refine_curves(w, 1, xyz.data());
  // The two halves of the disc on either side of the diameter 1-2, in the numbering left by the
  // halving: support edges 1 and 3 bound the upper half, 2 and 4 the lower one.
  use_triangles(4000, {{1, 3, 2}, {1, 2, 4}});
  triangles[1].edge_flags[0] = 1, triangles[1].edge_flags[1] = 3;
  triangles[2].edge_flags[1] = 2, triangles[2].edge_flags[2] = 4;
  w->xos.eps_sup3d_d = 0.01;
  for (int it = 1; it <= 2; ++it) subdivide_support_triangle_p1(w, 1, it, xyz.data(), t.d, t.c, 45);
  ASSERT_EQ(status(), 0) << w->error.text;
  // The disc lies in a plane, so it is the curves, not the surface, that ask for these splits.
  EXPECT_GT(support().nt, 8);
  EXPECT_GT(support().ne, 8);
  EXPECT_LT(worst_deviation(), 0.012);
  // Midpoints on the boundary have to be taken on the curve, not on the chord. One end of each
  // edge is enough, since the edges form a closed ring.
  for (int e = 1; e <= support().ne; ++e)
    EXPECT_NEAR(std::hypot(vx[ee[e].b].u - 0.5, vx[ee[e].b].v - 0.5), kRadius, 1e-12) << e;
  for (int i = 1; i <= support().np; ++i) EXPECT_EQ(xyz[3 * (i - 1) + 1], vx[i].v) << i;
  // No room for the temporary subdivision: the triangle is kept as it is, with a warning.
  drop_table();
  disc();
  // Room for 40 vertices holds the polygon but not the temporary subdivision. Vertices, edges,
  // triangles and the end of support edge 1 must then all be as before, or the boundary would name
  // vertices that are no longer counted.
  capacity(40, 100);
  support_initial(w, 1, xyz.data());
  pxr_support_refine_curves(w, 1, xyz.data());
  use_triangles(400, {{1, 3, 2}, {1, 2, 4}});
  triangles[1].edge_flags[0] = 1, triangles[1].edge_flags[1] = 3;
  const xos_support before = support();
  subdivide_support_triangle_p1(w, 1, 1, xyz.data(), t.d, t.c, 45);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("Warning: cannot make 4 subtriangles - case 5 is 1 it 1\n")) << text();
  EXPECT_EQ(support().np, before.np);
  EXPECT_EQ(support().ne, before.ne);
  EXPECT_EQ(support().nt, before.nt);
  EXPECT_EQ(ee[1].b, 3);
  EXPECT_EQ(triangles[1].vertices[1], 3);
}

TEST_F(Support, P2NodesAreSharedFollowTheCurvesAndFoldedTrianglesGo) {
  disc();
  support_initial(w, 1, xyz.data());
  pxr_support_refine_curves(w, 1, xyz.data());
  // Triangle 1 is turned the wrong way; 2 and 3 share the diameter from 1 to 2.
  use_triangles(10, {{2, 3, 1}, {1, 3, 2}, {1, 2, 4}});
  triangles[2].edge_flags[0] = 1, triangles[2].edge_flags[1] = 3;
  triangles[3].edge_flags[1] = 2, triangles[3].edge_flags[2] = 4;
  triangles[2].neighbours[2] = triangles[2].neighbour_sides[2] = 3;
  triangles[3].neighbours[0] = triangles[3].neighbour_sides[0] = 2;
  w->xos.verb = 10;
  support_p2(w, 1, xyz.data());
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_TRUE(said("support_p2:  on patch 1, 1/3 triangles are not P2-valid\n")) << text();
  EXPECT_EQ(support().nt, 2);
  // The removed triangle's three nodes stay in the count: 3 for it, 3 for the second triangle and
  // 2 for the third.
  EXPECT_EQ(support().np, 4 + 8);  // three nodes each, the diameter's shared
  // Dropping the first triangle moves the others down by one, so the links between them have to be
  // renumbered too.
  EXPECT_EQ(triangles[1].vertices[1], 3);  // the former triangle 2
  EXPECT_EQ(triangles[1].neighbours[2], 2);
  EXPECT_EQ(triangles[2].neighbours[0], 1);
  const int shared = triangles[1].p2_nodes[2];
  EXPECT_EQ(triangles[2].p2_nodes[0], shared);
  EXPECT_DOUBLE_EQ(vx[shared].u, 0.5);
  for (int t = 1; t <= 2; ++t) {
    EXPECT_EQ(pxr_triangle_p2_valid(w, t), 1);
    // Picks the two curved edges of each half: 0 and 1 in the first triangle, 1 and 2 in the
    // second. The remaining edge is the straight diameter.
    for (int k : {t == 1 ? 0 : 1, t == 1 ? 1 : 2}) {
      const int node = triangles[t].p2_nodes[k];
      EXPECT_NEAR(std::hypot(vx[node].u - 0.5, vx[node].v - 0.5), kRadius, 1e-9) << t << k;
      EXPECT_EQ(xyz[3 * (node - 1)], vx[node].u);
    }
  }
  // A neighbour that does not point back.
  clear();
  triangles[2].neighbours[0] = 0;
  support_p2(w, 1, xyz.data());
  EXPECT_EQ(status(), 5);
  EXPECT_STREQ(w->error.text, "is 1 it 1\n");
}

TEST_F(Support, TheClosureLeavesNoHangingMidpoint) {
  struct Case {
    std::array<int, 3> hanging;  // edges of triangle (1, 2, 4) split on the neighbour's side
    double lift;                 // height of midpoint 6 in space
    std::vector<std::array<int, 3>> expected;
  };
  // With two midpoints, 5 and 6, the corner (5, 2, 6) is cut off and the quadrilateral 1, 5, 6, 4
  // gets a diagonal. In the plane 1-6 measures 0.71 and 5-4 measures 1.12, so 1-6 is taken.
  // Lifting vertex 6 by 1 makes 1-6 as long as sqrt(1.5) = 1.22 in space, and 5-4 is taken
  // instead.
  for (const Case &c : {Case{{0, 1, 0}, 0, {{6, 4, 1}, {6, 1, 2}}},
                       Case{{1, 1, 0}, 0, {{5, 2, 6}, {6, 4, 1}, {6, 1, 5}}},
                       Case{{1, 1, 0}, 1, {{5, 2, 6}, {5, 6, 4}, {5, 4, 1}}},
                       Case{{1, 1, 1}, 0, {{5, 6, 7}, {1, 5, 7}, {2, 6, 5}, {4, 7, 6}}}}) {
    SCOPED_TRACE(c.expected.size() * 10 + c.lift);
    square();
    use_triangles(20, {{1, 2, 4}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}});
    const double mids[3][2] = {{0.5, 0}, {0.5, 0.5}, {0, 0.5}};
    for (int k = 0; k < 3; ++k) {
      vx[5 + k].u = mids[k][0], vx[5 + k].v = mids[k][1];
      xyz[3 * (4 + k)] = mids[k][0], xyz[3 * (4 + k) + 1] = mids[k][1], xyz[3 * (4 + k) + 2] = 0;
      // The neighbour's first vertex is the midpoint 5 + k. The 9 only has to differ from the
      // other entry, which is what marks the edge as split.
      if (c.hanging[k]) triangles[1].neighbours[k] = 2 + k, triangles[1].neighbour_sides[k] = 9;
      triangles[2 + k].neighbours[0] = triangles[2 + k].neighbour_sides[0] = 1;
    }
    for (int i = 1; i <= 4; ++i) xyz[3 * (i - 1)] = vx[i].u, xyz[3 * (i - 1) + 1] = vx[i].v;
    vx[1].u = vx[1].v = 0, vx[2].u = 1, vx[2].v = 0, vx[4].u = 0, vx[4].v = 1;
    xyz[0] = xyz[1] = 0, xyz[3] = 1, xyz[4] = 0, xyz[9] = 0, xyz[10] = 1;
    xyz[3 * 5 + 2] = c.lift;
    table[1].support.np = 7;
    subdivide_support_rule11_p1(w, 1, xyz.data());
    ASSERT_EQ(status(), 0) << w->error.text;
    ASSERT_EQ(support().nt, 4 + static_cast<int>(c.expected.size()) - 1);
    double area = 0;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      // The first piece replaces triangle 1; the others are appended after the four triangles
      // already there.
      const int t = i == 0 ? 1 : 4 + static_cast<int>(i);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(triangles[t].vertices[k], c.expected[i][k]) << t;
      area += pxr_support_triangle_area(w, triangles[t].vertices[0], triangles[t].vertices[1], triangles[t].vertices[2]);
    }
    // The pieces must fill exactly the triangle they replace, half of the unit square.
    EXPECT_DOUBLE_EQ(area, 0.5);
    drop_table();
  }
  // A neighbour not pointing back, then a triangle turned the wrong way.
  square();
  table[1].refs = 3;
  use_triangles(20, {{1, 2, 4}, {5, 0, 0}});
  triangles[1].neighbours[0] = 2, triangles[1].neighbour_sides[0] = 9;
  subdivide_support_rule11_p1(w, 1, xyz.data());
  EXPECT_EQ(status(), 5);
  EXPECT_STREQ(w->error.text, "is 1 it 1 ita 2\n");
  clear();
  triangles[2].neighbours[0] = triangles[2].neighbour_sides[0] = 1;
  // The triangle is now (1, 4, 2), clockwise. Its edge from 2 back to 1 is the split one, with
  // vertex 5 at the middle, so the pieces are turned the wrong way too.
  std::swap(triangles[1].vertices[1], triangles[1].vertices[2]);
  triangles[1].neighbours[2] = 2, triangles[1].neighbour_sides[2] = 9;
  triangles[1].neighbours[0] = triangles[1].neighbour_sides[0] = 0;
  table[1].support.np = 5;
  vx[5].u = 0.5, vx[5].v = 0;
  subdivide_support_rule11_p1(w, 1, xyz.data());
  EXPECT_EQ(status(), 6);
  EXPECT_STREQ(w->error.text, "subdivide_support_rule11_p1: triangle is not P1-valid -- is 1 it 1 vertices 5 1 4 -- "
                              "see intermed-3-support11-err-2d.mesh\n");
  // The dump is written at the moment of the error: the two triangles of the start and the one
  // that the closure had just added.
  EXPECT_NE(read_all("intermed-3-support11-err-2d.mesh").find("Triangles\n3\n"), std::string::npos);
}

}  // namespace

// ---- The driver, through the real 2D patch mesher ----

// The driver allocates the mesher's arrays itself (communication 1).
struct SupportBuild : Support {
  void SetUp() override {
    Support::SetUp();
    // Takes back the arrays that Support::SetUp lent, and empties the vectors so that a later call
    // to capacity would not restore anything. The driver starts from the state's own descriptors.
    w->msh.vx = saved_vx, w->msh.ee = saved_ee;
    vx.clear(), ee.clear();
    w->xo2d.communication = 1;
    w->xo2d.memory = w->xos.memory = 20000;
    w->xo2d.maxc = w->xo2d.maxs = 2000;
    w->xo2d.Ng = 64;
    // A fixed seed, so that random draws made by the mesher repeat from run to run.
    xo_seed_random(w, 1);
  }
  void TearDown() override {
    w->msh.vx = saved_vx, w->msh.ee = saved_ee;
    // Goes straight to the base class: there are no lent arrays to take back here beyond the two
    // descriptors just restored.
    OndrelCore::TearDown();
  }
  // Holds after a success as well as after a failure: the driver keeps none of its working arrays,
  // and the results live in the patch record.
  bool released() const { return !w->msh.vx.data && !w->msh.ee.data && !w->msh.bound.data && !w->support_mem.xyz; }
};

TEST_F(SupportBuild, NoPatchFailsBeforeAnyAllocation) {
  build_support(w);
  EXPECT_EQ(status(), 4);
  // Compares only the end of the message, the 23 characters of the text including its newline.
  EXPECT_STREQ(w->error.text + std::strlen(w->error.text) - 23, "number of patches <= 0\n") << w->error.text;
  EXPECT_TRUE(released());
  EXPECT_EQ(w->xo2d.communication, 1);
}

TEST_F(SupportBuild, ASupportFailingOnItsDumpReleasesAllAndRestoresTheChannel) {
  disc();
  w->xos.intermedfile = 1;
  // Matches the dump's reference to that of the patch, and the directory given below does not
  // exist, so the build fails on opening the file when its arrays are already allocated.
  w->xos.refs = table[1].refs;
  std::snprintf(w->file_dir, sizeof w->file_dir, "%s", "no-such-directory/");
  build_support(w);
  EXPECT_EQ(status(), 3) << w->error.text;
  EXPECT_TRUE(released());
  EXPECT_EQ(w->xo2d.communication, 1);
}

// P1 supports of a cylinder and a sphere patch (the disc in (u,v)): every
// triangle positive in (u,v), their union the disc's polygon, and the
// surface within eps_sup3d_d of them, checked at samples of our own.
TEST_F(SupportBuild, CylinderAndSpherePatchesLieWithinTheChordalTolerance) {
  for (auto surface : {cylinder_point, sphere_point}) {
    SCOPED_TRACE(surface == cylinder_point ? "cylinder" : "sphere");
    disc();
    w->xos_glo.eval.face_point = surface;
    w->xos.eps_sup3d_d = 0.002;
    build_support(w);
    ASSERT_EQ(status(), 0) << w->error.text;
    EXPECT_TRUE(released());
    EXPECT_EQ(w->xo2d.communication, 1);
    const xos_support &s = support();
    ASSERT_GT(s.nt, 4);
    ASSERT_TRUE(s.uv && s.xyz && s.tt);
    double area = 0, worst = 0;
    for (int t = 0; t < s.nt; ++t) {
      const std::int32_t *v = s.tt + 3 * t;
      const double *A = s.uv + 2 * (v[0] - 1), *B = s.uv + 2 * (v[1] - 1), *C = s.uv + 2 * (v[2] - 1);
      const double a = ((B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0])) / 2;
      EXPECT_GT(a, 0) << t;
      area += a;
      // A lattice of 28 points on each triangle, corners and edges included. Each is mapped
      // linearly both to (u, v) and to space, and the surface at that (u, v) is compared with the
      // space point.
      for (int i = 0; i <= 6; ++i)
        for (int j = 0; i + j <= 6; ++j) {
          const double l[3] = {i / 6.0, j / 6.0, 1 - (i + j) / 6.0};
          double uv[2] = {0, 0}, on[3], lin[3] = {0, 0, 0};
          for (int k = 0; k < 3; ++k) {
            const double *p = s.uv + 2 * (v[k] - 1), *x = s.xyz + 3 * (v[k] - 1);
            uv[0] += l[k] * p[0], uv[1] += l[k] * p[1];
            for (int d = 0; d < 3; ++d) lin[d] += l[k] * x[d];
          }
          surface(w, 1, uv, on);
          worst = std::max(worst, std::hypot(on[0] - lin[0], on[1] - lin[1], on[2] - lin[2]));
        }
    }
    for (int i = 0; i < s.np; ++i) {
      double on[3];
      surface(w, 1, s.uv + 2 * i, on);
      EXPECT_NEAR(std::hypot(on[0] - s.xyz[3 * i], on[1] - s.xyz[3 * i + 1], on[2] - s.xyz[3 * i + 2]), 0, 1e-12);
    }
    // The driver tests the tolerance at sample points of its own, so other points may lie slightly
    // further away; the factor 1.5 allows for that.
    EXPECT_LT(worst, 1.5 * w->xos.eps_sup3d_d);
    // The disc's area is 0.16 pi, about 0.503. The polygon inside it is a little smaller, by less
    // than 0.01 once the boundary is refined.
    EXPECT_NEAR(area, std::numbers::pi * kRadius * kRadius, 0.01);
    drop_table();
  }
}

// The disc's two half-disc triangles, P2, across the diameter from 1 to 2.
TEST_F(Support, P2SplitsIntoFourFollowTheCurvesAndShareTheSplitNeighboursNodes) {
  disc();
  support_initial(w, 1, xyz.data());
  pxr_support_refine_curves(w, 1, xyz.data());
  use_triangles(20, {{1, 3, 2}, {1, 2, 4}});
  triangles[1].edge_flags[0] = 1, triangles[1].edge_flags[1] = 3;
  triangles[2].edge_flags[1] = 2, triangles[2].edge_flags[2] = 4;
  triangles[1].neighbours[2] = triangles[1].neighbour_sides[2] = 2;
  triangles[2].neighbours[0] = triangles[2].neighbour_sides[0] = 1;
  support_p2(w, 1, xyz.data());
  ASSERT_EQ(status(), 0) << w->error.text;
  // Four vertices and five nodes, since the node of the diameter serves both triangles.
  ASSERT_EQ(support().np, 9);
  const xotms_simplex before = triangles[1];
  make_4_subtriangles_p2(w, 1, 1, 0);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(support().nt, 5);
  // Each of the three edges is halved and each half gets a node, which makes six; the three edges
  // of the middle triangle get one each. The old nodes become vertices and cost nothing.
  EXPECT_EQ(support().np, 9 + 6 + 3);
  EXPECT_EQ(support().ne, 6);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(triangles[1].vertices[k], before.p2_nodes[k]);
  for (int t = 1; t <= 5; ++t) EXPECT_EQ(pxr_triangle_p2_valid(w, t), 1) << t;
  // The two curved edges: their nodes, now vertices, and their quarter nodes on the circle.
  auto on_circle = [&](int i) { return std::abs(std::hypot(vx[i].u - 0.5, vx[i].v - 0.5) - kRadius) < 1e-9; };
  EXPECT_TRUE(on_circle(before.p2_nodes[0]));
  EXPECT_TRUE(on_circle(triangles[3].p2_nodes[0]));  // (V0, N0, N2): q0
  EXPECT_TRUE(on_circle(triangles[4].p2_nodes[2]));  // (V1, N1, N0): q'0
  EXPECT_TRUE(on_circle(triangles[4].p2_nodes[0]));  // q1
  EXPECT_FALSE(on_circle(triangles[5].p2_nodes[0]));  // q2 on the diameter
  EXPECT_EQ(triangles[3].edge_flags[0], 1);
  EXPECT_EQ(triangles[4].edge_flags[2], 5);
  EXPECT_EQ(ee[1].b, before.p2_nodes[0]);  // support edge 1 ends at the old node
  // Triangle 2 shares the quarter nodes of the diameter's halves.
  triangles[2].neighbours[0] = 3, triangles[2].neighbour_sides[0] = 5;
  triangles[3].neighbours[2] = 2, triangles[5].neighbours[0] = 2;
  make_4_subtriangles_p2(w, 1, 2, 1);
  ASSERT_EQ(status(), 0) << w->error.text;
  // Only the two curved edges need new quarter nodes, four in all, and the inner edges three.
  // Without sharing there would be six and three.
  EXPECT_EQ(support().np, 18 + 4 + 3);
  EXPECT_EQ(triangles[6].p2_nodes[0], triangles[3].p2_nodes[2]);  // (1, N0, N2): q0 from the first half
  EXPECT_EQ(triangles[7].p2_nodes[2], triangles[5].p2_nodes[0]);  // (2, N1, N0): q'0 from the second
  for (int t = 1; t <= 8; ++t) EXPECT_EQ(pxr_triangle_p2_valid(w, t), 1) << t;
  // A split neighbour that does not point back.
  triangles[1].neighbours[1] = 6, triangles[1].neighbour_sides[1] = 7;
  make_4_subtriangles_p2(w, 1, 1, 1);
  EXPECT_EQ(status(), 5);
  EXPECT_STREQ(w->error.text, "is 1 it 1\n");
}

TEST_F(Support, P2ReferenceCoordinatesInvertTheQuadraticMap) {
  // u = r + 0.3 r s, v = s + 0.2 r^2 + 0.1.
  const double map[6][2] = {{0, 0.2}, {0.3, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 0.1}};
  // P works out to (0.318, 0.318), and the search starts from the centre of the reference
  // triangle. The third coordinate is 1 - 0.3 - 0.2 = 0.5.
  const double r = 0.3, s = 0.2, P[2] = {r + 0.3 * r * s, s + 0.2 * r * r + 0.1}, start[2] = {1 / 3.0, 1 / 3.0};
  double l[3];
  pxr_p2_reference_coordinates(P, map, start, l);
  EXPECT_NEAR(l[0], r, 1e-12);
  EXPECT_NEAR(l[1], s, 1e-12);
  EXPECT_NEAR(l[2], 0.5, 1e-12);
  // A map of no extent: the start is kept.
  const double flat[6][2] = {};
  pxr_p2_reference_coordinates(P, flat, start, l);
  EXPECT_EQ(l[0], start[0]);
  EXPECT_EQ(l[1], start[1]);
}

// The half-disc triangles of a cylinder patch at degree 2: split until the
// P2 map lies within the tolerance of the surface (checked through the
// triangles' own P2 maps at reference points), or only marked when conforming.
TEST_F(Support, P2SubdivisionFollowsTheSurfaceAndConformingOnlyMarks) {
  for (int conforming : {0, 1}) {
    SCOPED_TRACE(conforming);
    square();
    use_triangles(100, {});
    Samples t;
    pxr_build_support_samples(w, t.d, t.c);
    drop_table();
    disc();
    w->xos_glo.eval.face_point = cylinder_point;
    capacity(4000, 4000);
    support_initial(w, 1, xyz.data());
    pxr_support_refine_curves(w, 1, xyz.data());
    use_triangles(8000, {{1, 3, 2}, {1, 2, 4}});
    triangles[1].edge_flags[0] = 1, triangles[1].edge_flags[1] = 3;
    triangles[2].edge_flags[1] = 2, triangles[2].edge_flags[2] = 4;
    // Both directions of the link across the diameter are needed before support_p2, which would
    // otherwise not share the node there.
    triangles[1].neighbours[2] = triangles[1].neighbour_sides[2] = 2;
    triangles[2].neighbours[0] = triangles[2].neighbour_sides[0] = 1;
    support_p2(w, 1, xyz.data());
    ASSERT_EQ(status(), 0) << w->error.text;
    w->xos.eps_sup3d_d = 0.001;
    for (int it = 1; it <= 2; ++it) subdivide_support_triangle(w, 1, it, xyz.data(), t.d, t.c, 45, conforming, 2);
    ASSERT_EQ(status(), 0) << w->error.text;
    // In conforming mode the triangle is not split on the spot, because its neighbour would be
    // left with a hanging midpoint. It is marked, and split_marked_support_triangles does the
    // splitting later.
    if (conforming) {
      EXPECT_EQ(support().nt, 2);
      for (int it = 1; it <= 2; ++it) {
        EXPECT_EQ(triangles[it].ball_mark, 1);
        EXPECT_EQ(triangles[it].recovery, 1);
      }
      drop_table();
      continue;
    }
    EXPECT_GT(support().nt, 8);
    double worst = 0;
    for (int it = 1; it <= support().nt; ++it) {
      ASSERT_EQ(pxr_triangle_p2_valid(w, it), 1) << it;
      const xotms_simplex &T = triangles[it];
      const int points[6] = {T.vertices[0], T.vertices[1], T.vertices[2], T.p2_nodes[0], T.p2_nodes[1], T.p2_nodes[2]};
      for (int i = 0; i <= 4; ++i)
        for (int j = 0; i + j <= 4; ++j) {
          const double l[3] = {i / 4.0, j / 4.0, 1 - (i + j) / 4.0};
          // The quadratic shape functions: each is 1 at its own point and 0 at the other five. At
          // l = (0.5, 0.5, 0) only the first node's function, 4 * 0.5 * 0.5 = 1, remains.
          const double f[6] = {l[0] * (2 * l[0] - 1), l[1] * (2 * l[1] - 1), l[2] * (2 * l[2] - 1),
                               4 * l[0] * l[1],       4 * l[1] * l[2],       4 * l[2] * l[0]};
          double uv[2] = {0, 0}, x[3] = {0, 0, 0}, on[3];
          for (int k = 0; k < 6; ++k) {
            uv[0] += f[k] * vx[points[k]].u, uv[1] += f[k] * vx[points[k]].v;
            for (int d = 0; d < 3; ++d) x[d] += f[k] * xyz[3 * (points[k] - 1) + d];
          }
          cylinder_point(w, 1, uv, on);
          worst = std::max(worst, std::hypot(on[0] - x[0], on[1] - x[1], on[2] - x[2]));
        }
    }
    EXPECT_LT(worst, 1.5 * w->xos.eps_sup3d_d);
    drop_table();
  }
}

// Each edge of the square's triangles used twice, once each way, unless it
// lies on a side of the square.
::testing::AssertionResult conforming_square(const std::vector<xotms_simplex> &sx, int nt,
                                             const std::vector<xotms_vertex> &vx) {
  std::map<std::pair<int, int>, int> uses;
  // Counts directed edges. Two triangles turned the same way use their common edge in opposite
  // directions, so each direction may appear once.
  for (int t = 1; t <= nt; ++t)
    for (int k = 0; k < 3; ++k) ++uses[{sx[t].vertices[k], sx[t].vertices[(k + 1) % 3]}];
  for (const auto &[e, n] : uses) {
    const xotms_vertex &a = vx[e.first], &b = vx[e.second];
    const bool side = (a.u == b.u && (a.u == 0 || a.u == 1)) || (a.v == b.v && (a.v == 0 || a.v == 1));
    const auto twin = uses.find({e.second, e.first});
    // A hanging midpoint shows as an edge without its reverse: if one side uses 1 -> 3 and the
    // other has been cut into two halves, 3 -> 1 does not occur.
    if (n != 1 || (!side && twin == uses.end()))
      return ::testing::AssertionFailure() << "edge " << e.first << " " << e.second << " used " << n;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(Support, MarkedTrianglesSplitWithSharedMidpointsAndLinkedHalves) {
  for (bool both : {false, true}) {
    SCOPED_TRACE(both);
    square();
    support_initial(w, 1, xyz.data());
    use_triangles(40, {{1, 2, 3}, {1, 3, 4}});
    triangles[1].edge_flags[0] = 1, triangles[1].edge_flags[1] = 2;
    triangles[2].edge_flags[1] = 3, triangles[2].edge_flags[2] = 4;
    triangles[1].neighbours[2] = triangles[1].neighbour_sides[2] = 2;
    triangles[2].neighbours[0] = triangles[2].neighbour_sides[0] = 1;
    // Sets the marks by hand that a conforming subdivision leaves on a triangle it wants split.
    triangles[1].ball_mark = 1, triangles[1].recovery = 1;
    split_marked_support_triangles(w, 1, 1, 1);
    ASSERT_EQ(status(), 0) << w->error.text;
    ASSERT_EQ(support().nt, 5);
    EXPECT_EQ(triangles[2].neighbours[0], 3);  // the half at vertex 1: (1, m0, m2)
    // The half at vertex 3 belongs to the third child. From these two different entries the second
    // triangle learns that its edge is split.
    EXPECT_EQ(triangles[2].neighbour_sides[0], 5);
    for (int t = 3; t <= 5; ++t) EXPECT_EQ(triangles[t].recovery, 1) << t;
    if (both) {
      triangles[2].ball_mark = 1, triangles[2].recovery = 1;
      split_marked_support_triangles(w, 1, 1, 1);
      ASSERT_EQ(status(), 0) << w->error.text;
      // The first split adds three midpoints to the four corners; the second takes the diagonal's
      // and adds only two.
      EXPECT_EQ(support().np, 9);  // the diagonal's midpoint shared
    } else {
      subdivide_support_rule11_p1(w, 1, xyz.data());
      ASSERT_EQ(status(), 0) << w->error.text;
    }
    // Splitting both triangles gives 2 + 3 + 3. With one split, the closure cuts the other in two
    // along the hanging midpoint, 2 + 3 + 1.
    EXPECT_EQ(support().nt, both ? 8 : 6);
    EXPECT_TRUE(conforming_square(triangles, support().nt, vx));
    drop_table();
  }
  // A neighbour not pointing back.
  square();
  support_initial(w, 1, xyz.data());
  use_triangles(40, {{1, 2, 3}, {1, 3, 4}});
  // Only triangle 1 names its neighbour; triangle 2 has no link in return. The message counts five
  // triangles, so the mismatch is met after the children were made.
  triangles[1].neighbours[2] = triangles[1].neighbour_sides[2] = 2;
  triangles[1].ball_mark = 1, triangles[1].recovery = 1;
  split_marked_support_triangles(w, 1, 1, 1);
  EXPECT_EQ(status(), 5);
  EXPECT_STREQ(w->error.text, "is 1 it 1 ita 2 nt 5\n");
}

TEST_F(Support, TheP2ClosureSharesTheHalvesNodesAndLeavesNoHangingMidpoint) {
  square();
  support_initial(w, 1, xyz.data());
  use_triangles(40, {{1, 2, 3}, {1, 3, 4}});
  triangles[1].edge_flags[0] = 1, triangles[1].edge_flags[1] = 2;
  triangles[2].edge_flags[1] = 3, triangles[2].edge_flags[2] = 4;
  triangles[1].neighbours[2] = triangles[1].neighbour_sides[2] = 2;
  triangles[2].neighbours[0] = triangles[2].neighbour_sides[0] = 1;
  support_p2(w, 1, xyz.data());
  ASSERT_EQ(support().np, 9);
  triangles[1].ball_mark = 1, triangles[1].recovery = 1;
  split_marked_support_triangles(w, 1, 1, 2);
  ASSERT_EQ(status(), 0) << w->error.text;
  const int np = support().np;
  subdivide_support_rule11_p2(w, 1, xyz.data());
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(support().nt, 6);
  // The closure takes the diagonal's old node as a vertex and the two quarter nodes from the
  // triangles across, so only the edge that cuts triangle 2 lacks a node.
  EXPECT_EQ(support().np, np + 1);  // the new inner edge's node
  EXPECT_TRUE(conforming_square(triangles, support().nt, vx));
  // One node an edge, whichever triangle names it, on the edge's midpoint.
  std::map<std::pair<int, int>, int> node;
  for (int t = 1; t <= support().nt; ++t) {
    EXPECT_EQ(pxr_triangle_p2_valid(w, t), 1) << t;
    for (int k = 0; k < 3; ++k) {
      const int a = triangles[t].vertices[k], b = triangles[t].vertices[(k + 1) % 3], q = triangles[t].p2_nodes[k];
      // The pair is sorted, so both triangles at an edge use the same key. The insertion keeps the
      // first node, and the second triangle's node is compared with it.
      auto [at, fresh] = node.insert({{std::min(a, b), std::max(a, b)}, q});
      EXPECT_EQ(at->second, q) << t << " " << k;
      EXPECT_DOUBLE_EQ(vx[q].u, (vx[a].u + vx[b].u) / 2);
      EXPECT_DOUBLE_EQ(vx[q].v, (vx[a].v + vx[b].v) / 2);
      if (q > np) {
        EXPECT_EQ(xyz[3 * (q - 1)], vx[q].u);  // the closure places its own nodes
      }
    }
  }
}

// The largest distance from the surface of a stored support's triangles
// (P1 or P2 maps, at reference points of our own), and whether every edge
// is used once each way unless both its ends lie on the disc's circle.
struct StoredCheck {
  double worst = 0;
  bool conforming = true, valid = true;
};
StoredCheck check_stored(xow *w, const xos_support &s, void (*surface)(xow *, int, const double[2], double[3])) {
  StoredCheck c;
  // A stored triangle has three numbers at degree 1 and six at degree 2, the corners first.
  const int per = s.degree == 1 ? 3 : 6;
  std::map<std::pair<int, int>, int> uses;
  auto on_circle = [&](int i) {
    return std::abs(std::hypot(s.uv[2 * (i - 1)] - 0.5, s.uv[2 * (i - 1) + 1] - 0.5) - kRadius) < 1e-9;
  };
  for (int t = 0; t < s.nt; ++t) {
    const std::int32_t *v = s.tt + per * t;
    for (int k = 0; k < 3; ++k) ++uses[{v[k], v[(k + 1) % 3]}];
    const double *A = s.uv + 2 * (v[0] - 1), *B = s.uv + 2 * (v[1] - 1), *C = s.uv + 2 * (v[2] - 1);
    // Tests the orientation of the corners alone, at degree 2 too; a fold caused by the nodes
    // would not show here.
    if ((B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0]) <= 0) c.valid = false;
    for (int i = 0; i <= 6; ++i)
      for (int j = 0; i + j <= 6; ++j) {
        const double l[3] = {i / 6.0, j / 6.0, 1 - (i + j) / 6.0};
        // At degree 1 the weights are the barycentric coordinates themselves and the last three
        // are not used.
        double f[6] = {l[0], l[1], l[2], 0, 0, 0};
        if (per == 6) {
          f[0] = l[0] * (2 * l[0] - 1), f[1] = l[1] * (2 * l[1] - 1), f[2] = l[2] * (2 * l[2] - 1);
          f[3] = 4 * l[0] * l[1], f[4] = 4 * l[1] * l[2], f[5] = 4 * l[2] * l[0];
        }
        double uv[2] = {0, 0}, x[3] = {0, 0, 0}, on[3];
        for (int k = 0; k < per; ++k) {
          uv[0] += f[k] * s.uv[2 * (v[k] - 1)], uv[1] += f[k] * s.uv[2 * (v[k] - 1) + 1];
          for (int d = 0; d < 3; ++d) x[d] += f[k] * s.xyz[3 * (v[k] - 1) + d];
        }
        surface(w, 1, uv, on);
        c.worst = std::max(c.worst, std::hypot(on[0] - x[0], on[1] - x[1], on[2] - x[2]));
      }
  }
  for (const auto &[e, n] : uses)
    if (n != 1 || (uses.find({e.second, e.first}) == uses.end() && !(on_circle(e.first) && on_circle(e.second))))
      c.conforming = false;
  return c;
}

// Every option of the second driver on the sphere patch: within the
// tolerance, conforming builds with no hanging midpoint, a P2 build in
// support2 with the P1 support left in place.
TEST_F(SupportBuild, TheOptionsDriverBuildsConformingAndP2Supports) {
  struct Case {
    int conforming, degree;
  };
  for (const Case o : {Case{0, 2}, Case{1, 1}, Case{1, 2}}) {
    SCOPED_TRACE(::testing::Message() << o.conforming << " " << o.degree);
    disc();
    w->xos_glo.eval.face_point = sphere_point;
    w->xos.eps_sup3d_d = 0.002;
    if (o.degree == 2) {
      // The degree 2 build goes to support2, so a P1 support is made first to check that it stays
      // untouched. At degree 1 the result goes to the ordinary support.
      build_support(w);
      ASSERT_EQ(status(), 0) << w->error.text;
    }
    const int p1_triangles = support().nt;
    build_support_options(w, o.conforming, o.degree);
    ASSERT_EQ(status(), 0) << w->error.text;
    EXPECT_TRUE(released());
    EXPECT_EQ(w->xo2d.communication, 1);
    const xos_support &s = o.degree == 2 ? table[1].support2 : support();
    ASSERT_EQ(s.degree, o.degree);
    ASSERT_GT(s.nt, 4);
    if (o.degree == 2) {
      EXPECT_EQ(support().degree, 1);
      EXPECT_EQ(support().nt, p1_triangles);
    }
    const StoredCheck c = check_stored(w, s, sphere_point);
    EXPECT_TRUE(c.valid);
    if (o.conforming) {
      EXPECT_TRUE(c.conforming);
    }
    EXPECT_LT(c.worst, 1.5 * w->xos.eps_sup3d_d);
    drop_table();
  }
}

namespace {

// A curve holding an inner point (nbpoints one above the corners, as after
// a fine polyline): the polygon is made of the corners alone, every support
// vertex lies on the surface and the triangles cover the square once.
TEST_F(SupportBuild, InnerCurvePointsAreNoVerticesOfThePolygon) {
  square();
  table[1].nvertices = 4;
  // The fifth boundary point is no corner. Taken for a vertex of the polygon, it would leave a
  // vertex that no curve starts or ends at.
  table[1].nbpoints = 5;
  build_support(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  const xos_support &s = support();
  ASSERT_GE(s.np, 4);
  ASSERT_GT(s.nt, 1);
  for (int v = 0; v < s.np; ++v) {
    double on[3];
    plane_point(w, 1, s.uv + 2 * v, on);
    EXPECT_NEAR(std::hypot(on[0] - s.xyz[3 * v], on[1] - s.xyz[3 * v + 1], on[2] - s.xyz[3 * v + 2]), 0, 1e-12) << v;
  }
  double area = 0;
  for (int t = 0; t < s.nt; ++t) {
    const std::int32_t *v = s.tt + 3 * t;
    const double *A = s.uv + 2 * (v[0] - 1), *B = s.uv + 2 * (v[1] - 1), *C = s.uv + 2 * (v[2] - 1);
    const double a = ((B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0])) / 2;
    EXPECT_GT(a, 0) << t;
    area += a;
  }
  // All triangles are positive, so an area of 1 means that they cover the square without
  // overlapping or leaving a gap.
  EXPECT_NEAR(area, 1, 1e-12);
}

}  // namespace
