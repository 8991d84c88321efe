// Occurrences, travel directions and the orientation of patches, judged
// from the triangles' own vertex order.

#include <array>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

// The session's tables are mostly indexed from 1, so many callers pass a leading 0 as filler for
// the unused entry 0.
template <class T>
T *filled(std::initializer_list<T> values) {
  T *p = qv::alloc_array<T>(static_cast<long long>(values.size()));
  std::copy(values.begin(), values.end(), p);
  return p;
}

// Call model() before triangle(): it allocates the TC2D records that triangle() fills.
// xos_surforient() comes last, since orient() reads its result.
struct OndrelOrient : OndrelCore {
  // Patch p gets one triangle of global vertices v and the curves refs.
  void triangle(int is, std::array<int, 3> v) {
    xos_patch &r = w->xos_glo.TC2D[is];
    // F holds local numbers, which iglops maps to the global vertices v, so the order of v is the
    // direction in which the triangle runs round its edges.
    r.ms2d.F = filled<std::int32_t>({1, 2, 3});
    r.ms2d.FRef = filled<std::int32_t>({0, 1});
    r.ms2d.jmax_F = 1;
    r.ms2d.nsubdomains = 1;
    r.iglops = filled<std::int32_t>({0, v[0], v[1], v[2]});
  }
  // n patches, patch i with the curves of `refs[i]`; C3D curve g from point g to g + 1.
  void model(const std::vector<std::vector<int>> &refs, int ncurves) {
    xos_init(w);
    std::vector<int> counts;
    for (const auto &r : refs) counts.push_back(static_cast<int>(r.size()));
    make_patches(counts);
    for (int is = 1; is <= ntable; ++is)
      for (int ic = 1; ic <= table[is].nc; ++ic) {
        xos_curve &c = table[is].TC[ic];
        c.refc = refs[is - 1][ic - 1];
        // Every occurrence of a curve gets the same ends in the same order; a difference in
        // orientation can thus come only from the triangles.
        c.iglope[0] = c.refc;
        c.iglope[1] = c.refc + 1;
      }
    xos_glo_block &g = w->xos_glo;
    g.nrenumc = ncurves;
    pxr_alloc_curve_table(w, g.C3D, ncurves);
    for (int k = 1; k <= ncurves; ++k) {
      g.C3D->TC[k].n = 2;
      g.C3D->TC[k].iglopc = filled<std::int32_t>({0, k, k + 1});
    }
    g.TC2D = qv::alloc_array<xos_patch>(ntable + 1);
    for (int is = 1; is <= ntable; ++is) pxr_alloc_curve_table(w, &g.TC2D[is], 0);
    // The occurrence lists are built from refc and nrenumc, so both must be set by now.
    pxr_build_curve_occurrences(w);
    // A failed ASSERT leaves only this helper; the calling test still runs on.
    ASSERT_EQ(status(), 0);
  }
  int orient(int is) const { return w->xos_glo.TSMO[is].surforient; }
};

// Triangle (1, 2, 3) runs along the shared edge from 1 to 2. Its neighbour (2, 1, 4) runs from 2
// to 1 and keeps the orientation -1, while (1, 2, 4) also runs from 1 to 2 and is turned to 1.
TEST_F(OndrelOrient, NeighboursTraverseTheSharedEdgeOppositely) {
  for (bool same_way : {false, true}) {
    model({{1}, {1}}, 1);
    triangle(1, {1, 2, 3});
    triangle(2, same_way ? std::array{1, 2, 4} : std::array{2, 1, 4});
    w->xos.surforient = -3;
    w->xo2d.verb = 10;
    clear();
    xos_surforient(w);
    EXPECT_TRUE(said("surforient -3 --> -1\n"));
    EXPECT_EQ(orient(1), -1);
    EXPECT_EQ(orient(2), same_way ? 1 : -1);
    // The second pass needs a fresh session. SetUp also follows the last pass, because the
    // framework calls TearDown once more itself.
    TearDown();
    SetUp();
  }
}

// Patch 3 shares the vertices 2 and 3 with triangle 1 but no curve reference, and only curves link
// patches: it is reported and starts again with orientation 1.
TEST_F(OndrelOrient, DisconnectedModelTakesANewSeed) {
  model({{1}, {1}, {2}}, 2);
  triangle(1, {1, 2, 3});
  triangle(2, {2, 1, 4});
  triangle(3, {2, 3, 5});
  w->xos.surforient = 1;
  xos_surforient(w);
  EXPECT_TRUE(said("xos_surforient: warning, patch 3 is not on the same surface as the seed patch 1\n"));
  EXPECT_EQ(orient(3), 1);
}

TEST_F(OndrelOrient, DegenerateSharedCurveLeavesTheNeighbourToItsOwnSeed) {
  model({{1}, {1}}, 1);
  // Both ends of the shared curve are now point 1, which leaves no direction to compare. The
  // patches count as unconnected, with a warning but no error.
  w->xos_glo.C3D->TC[1].iglopc[2] = 1;
  triangle(1, {1, 2, 3});
  triangle(2, {2, 1, 4});
  w->xos.surforient = 1;
  xos_surforient(w);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("xos_surforient: warning, patch 2 is not on the same surface as the seed patch 1\n"));
}

// The length matters: a walk that recursed from neighbour to neighbour would go 5000 calls deep
// here.
TEST_F(OndrelOrient, FiveThousandPatchesInOneChain) {
  constexpr int n = 5000;
  std::vector<std::vector<int>> refs(n);
  refs[0] = {1};
  // Inner patches hold two curves, the last patch only the one before it, so curve i joins patches
  // i and i + 1 and there are n - 1 curves.
  for (int i = 2; i <= n; ++i) refs[i - 1] = i < n ? std::vector<int>{i - 1, i} : std::vector<int>{i - 1};
  model(refs, n - 1);
  // Patch i: globals (i - 1, i, i + 1); curve i - 1 runs i - 1 -> i, curve i runs i -> i + 1.
  for (int i = 1; i <= n; ++i) triangle(i, {i - 1, i, i + 1});
  w->xos.surforient = 1;
  xos_surforient(w);
  EXPECT_EQ(status(), 0);
  EXPECT_FALSE(said("xos_surforient: warning, patch 2 is not on the same surface as the seed patch 1\n"));
  // Each shared edge is traversed the same way by both triangles: the orientations alternate.
  for (int i = 1; i <= n; ++i) ASSERT_EQ(orient(i), i % 2 ? 1 : -1) << i;
}

// All five patches use curve 1. When the callback answers 1 for face 5, that occurrence moves to
// the front and the others keep their order.
TEST_F(OndrelCore, OccurrencesWithAnImposedDiscretisationComeFirst) {
  make_patches({1, 1, 1, 1, 1});
  for (int is = 1; is <= 5; ++is) table[is].TC[1].refc = 1, table[is].TC[1].iedge = is;
  w->xos_glo.nrenumc = 1;
  for (bool imposed : {false, true}) {
    int (*fifth)(xow *, int, int) = [](xow *, int face, int) { return face == 5 ? 1 : 0; };
    w->xos_glo.edge_has_required_discretisation = imposed ? fifth : nullptr;
    pxr_build_curve_occurrences(w);
    const xos_glo_block &g = w->xos_glo;
    std::vector<int> order;
    // curv_head gives the first record, counted from 1, and 0 ends the chain. Records take three
    // entries: the next record at 3k - 3, then the patch at 3k - 2.
    for (int k = g.curv_head[1]; k; k = g.curv_list[3 * k - 3]) order.push_back(g.curv_list[3 * k - 2]);
    EXPECT_EQ(order, imposed ? (std::vector<int>{5, 1, 2, 3, 4}) : (std::vector<int>{1, 2, 3, 4, 5}));
  }
}

// A curve is flagged when one with another refc has the same two ends, in either order and also
// across patches. Occurrences of one curve do not flag each other.
TEST_F(OndrelCore, CyclesFlagDistinctCurvesOnTheSameEnds) {
  make_patches({2, 1});
  auto ends = [&](int is, int ic, int refc, int a, int b) {
    table[is].TC[ic].refc = refc, table[is].TC[ic].iglope[0] = a, table[is].TC[ic].iglope[1] = b;
  };
  ends(1, 1, 1, 4, 9);
  ends(1, 2, 2, 9, 4);  // the other half of a circle
  ends(2, 1, 1, 9, 4);  // the first curve again, shared
  set_cycles(w);
  EXPECT_EQ(table[1].TC[1].cycle, 1);
  EXPECT_EQ(table[1].TC[2].cycle, 1);
  EXPECT_EQ(table[2].TC[1].cycle, 1);  // it meets curve 2 too
  // With ends 9 and 5 curve 2 no longer matches, and the second call must clear the flags set by
  // the first.
  ends(1, 2, 2, 9, 5);
  set_cycles(w);
  EXPECT_EQ(table[1].TC[1].cycle, 0);
  EXPECT_EQ(table[2].TC[1].cycle, 0);
}

// Patches 1 and 2 share curve 1 with swapped ends, 4 9 and 9 4, so the second occurrence gets sens
// -1. It loses its own xyz, and its lengths are scaled to the first one's total: 5.1 * 10 / 10.2 =
// 5.
TEST_F(OndrelCore, TravelDirectionsAndRescaledOccurrences) {
  make_patches({1, 1, 1});
  set_points(1, 1, {0, 0, 0, 0}, {0, 0, 0, 10, 0, 0});
  set_points(2, 1, {0, 0, 0, 0, 0, 0}, {10, 0, 0, 5, 0, 0, 0, 0, 0});
  set_points(3, 1, {0, 0, 0, 0}, {0, 0, 0, 1, 0, 0});
  table[1].TC[1].refc = table[2].TC[1].refc = 1, table[3].TC[1].refc = 2;
  table[1].TC[1].iglope[0] = 4, table[1].TC[1].iglope[1] = 9;
  table[2].TC[1].iglope[0] = 9, table[2].TC[1].iglope[1] = 4;
  table[3].TC[1].iglope[0] = 9, table[3].TC[1].iglope[1] = 5;
  table[1].TC[1].s3d = filled<double>({0, 0, 10});
  table[2].TC[1].s3d = filled<double>({0, 0, 5.1, 10.2});
  w->xos_glo.nrenumc = 2;
  pxr_build_curve_occurrences(w);
  pxr_set_travel_directions(w);
  ASSERT_EQ(status(), 0);
  const xos_curve &c = table[2].TC[1];
  EXPECT_EQ(table[1].TC[1].sens, 1);
  EXPECT_EQ(c.sens, -1);
  EXPECT_EQ(c.xyz, nullptr);
  EXPECT_NE(table[1].TC[1].xyz, nullptr);
  EXPECT_EQ(c.s3d[3], 10);
  EXPECT_NEAR(c.s3d[2], 5, 1e-12);

  int sens = 7;
  // The ends 4 9 and 9 5 have only point 9 in common; one shared end is not enough to decide a
  // direction, so the call fails.
  set_sens_parcours(w, 1, 1, 3, 1, &sens);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "set_sens_parcours: wrong iglope 1 1 - 3 1 - 4 9 9 5\n");
}

// Both ends are point 3, so the end numbers cannot tell the direction, and the zero uv give no
// hint either.
TEST_F(OndrelCore, ClosedCurvesCompareTangents) {
  make_patches({1, 1});
  // A closed square loop and its second occurrence, first forwards then backwards.
  const std::vector<double> loop = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0};
  // The first segments of loop and back, (1, 0, 0) and (1, 1, 0), have a positive dot product, so
  // its sign alone would not give -1. The last segment of loop, reversed, is exactly the first of
  // back.
  const std::vector<double> back = {0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0};
  set_points(1, 1, std::vector<double>(8, 0), loop);
  for (auto [xyz, want] : {std::pair{loop, 1}, {back, -1}}) {
    quorvane_free(table[2].TC[1].uv);
    quorvane_free(table[2].TC[1].xyz);
    set_points(2, 1, std::vector<double>(8, 0), xyz);
    for (int is = 1; is <= 2; ++is) table[is].TC[1].iglope[0] = table[is].TC[1].iglope[1] = 3;
    int sens = 0;
    set_sens_parcours(w, 1, 1, 2, 1, &sens);
    EXPECT_EQ(sens, want);
  }
}

// The band reaches 0.2 times the length of PQ to each side, here y = -2 to 2. A segment wholly
// inside gives 0, as it meets no side, while touching the corner (0, 2) already counts as
// crossing.
TEST(OndrelBand, SegmentsAgainstABand) {
  const double P[2] = {0, 0}, Q[2] = {10, 0};
  struct Case {
    double r[2], s[2];
    int want;
  };
  for (const Case c : {Case{{5, -3}, {5, 3}, 1}, {{2, -0.5}, {8, 0.5}, 0}, {{-1, 1}, {0, 2}, 1}, {{20, 5}, {30, 5}, 0},
                       // on the line of a band side: beyond it apart, along it met
                       {{12, -2}, {15, -2}, 0}, {{8, -2}, {15, -2}, 1}}) {
    EXPECT_EQ(pxr_segment_crosses_band(P, Q, c.r, c.s, 0.2), c.want) << c.r[0] << " " << c.r[1];
  }
}

}  // namespace
