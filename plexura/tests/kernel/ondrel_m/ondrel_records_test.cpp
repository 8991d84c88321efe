// The older core's run preparation and release, its records and helpers.

#include <cstring>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"
#include "testing/alloc_hook.h"

namespace {

using ondrel_test::OndrelCore;

// Drives the run preparation, release and record helpers through the shared fixture, plus the
// integer map by itself. Most cases set fields on the run w, call xos_init when stacks or global
// records are needed, then call one helper and compare the state it left. Patches, curves and map
// entries are numbered from 1, so 0 is free to mean none or failure. Allocation cases bracket init
// and free with a count of live blocks, while error cases read the status and text that clear()
// resets between runs.
TEST_F(OndrelCore, StackCapacityFollowsTheMemorySetting) {
  for (auto [memory, jmax] : {std::pair{1999, 1000}, {2000, 1000}, {2002, 1001}, {5000, 2500}}) {
    w->xo2d.memory = memory;
    xos_init(w);
    ASSERT_EQ(status(), 0);
    EXPECT_EQ(w->xos_glo.jmax_stack, jmax) << memory;
    // The last slot of every stack is writable (ASan checks the sizes).
    w->xos_glo.stack_ijk[3 * jmax - 1] = 1;
    w->xos_glo.stack_a[jmax] = 1;
    w->xos_glo.stack2_xyz[3 * jmax - 1] = 1;
    w->xos_glo.stack3_ijk[3 * jmax - 1] = 1;
    xos_free(w);
  }
}

// All three settings are rewritten in place by xos_init, so each case sets them afresh. A
// gradation of 1e30 stands for no gradation and goes with 0 iterations: asking for 3 iterations at
// 1e30 gives 0, and asking for -1 or 0 at 1.3 gives 0 and 1e30. With iterations left, 1.05 is
// raised to 1.1 while 1.3 is kept.
TEST_F(OndrelCore, GradationSettingsAreNormalised) {
  struct Case {
    int iterations;
    double gradation;
    int hphy_flag;
    int want_iterations;
    double want_gradation;
  };
  // hphy_flag 2 keeps the constant-size shortcut out of the way.
  for (const Case c : {Case{3, 1e30, 2, 0, 1e30}, {2, 1.05, 2, 2, 1.1}, {2, 1.3, 2, 2, 1.3}, {-1, 1.3, 2, 0, 1e30},
                       {0, 1.3, 2, 0, 1e30}, {0, 1.3, 1, 0, 1e30}}) {
    w->xos.gradation_iterations = c.iterations;
    w->xo2d.gradation = c.gradation;
    w->xos.hphy_flag = c.hphy_flag;
    xos_init(w);
    EXPECT_EQ(w->xos.gradation_iterations, c.want_iterations) << c.iterations << " " << c.gradation;
    EXPECT_EQ(w->xo2d.gradation, c.want_gradation) << c.iterations << " " << c.gradation;
    xos_free(w);
  }
  // A ratio above 1 is replaced by its inverse, 4.0 becoming 0.25, and one below 1 is kept.
  for (auto [ratio, want] : {std::pair{4.0, 0.25}, {0.5, 0.5}}) {
    w->xos.aspect_ratio = ratio;
    xos_init(w);
    EXPECT_EQ(w->xos.aspect_ratio, want);
    xos_free(w);
  }
}

TEST_F(OndrelCore, ConstantSizeMessageAboveVerbosityNine) {
  for (int verb : {9, 10}) {
    // The text accumulates, so without this the second pass could find a message left by an
    // earlier one.
    clear();
    w->xo2d.verb = verb;
    w->xos.hphy_flag = 1;
    w->xos.hgeo_flag = 0;
    w->xos.gradation_iterations = 0;
    xos_init(w);
    EXPECT_EQ(said("constant size mesh => no gradation\n"), verb == 10);
    EXPECT_EQ(w->xo2d.gradation, 1e30);
    xos_free(w);
  }
  // The text was last cleared before the run at verbosity 10, so this trace belongs to that run's
  // xos_free.
  EXPECT_NE(text().find("-------- xos_free - "), std::string::npos);
}

TEST_F(OndrelCore, FreeReturnsEveryBlockOfInit) {
  for (int communication : {1, 2}) {
    w->xo2d.communication = communication;
    w->xo2d.memory = 4000;
    // The baseline is taken before init, since the fixture may already hold blocks of its own.
    const long before = qv_test::live_blocks();
    xos_init(w);
    ASSERT_EQ(status(), 0);
    EXPECT_GT(qv_test::live_blocks(), before);
    // A second preparation over the first leaks nothing either.
    xos_init(w);
    // One release has to balance two preparations, which works only if the second init gave back
    // what the first one held.
    xos_free(w);
    EXPECT_EQ(qv_test::live_blocks(), before) << communication;
  }
}

TEST_F(OndrelCore, EachFailingAllocationOfInitIsReportedAndNothingLeaks) {
  w->xo2d.memory = 4000;
  w->xo2d.communication = 2;
  const long before = qv_test::live_blocks();
  // The first function runs with an allocation made to fail, the second cleans up after it. The
  // cleanup must cope with a half-prepared run, whichever allocation failed.
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        clear();
        xos_init(w);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status(), 2);
          // The older core's own arrays, or the patch mesher's.
          EXPECT_TRUE(std::strstr(w->error.text, "malloc failed: ") || std::strstr(w->error.text, "not enough memory"))
              << w->error.text;
        }
      },
      [&] {
        xos_free(w);
        EXPECT_EQ(qv_test::live_blocks(), before);
      });
  // A lower bound on the failures shows that the loop really reached the allocations of init, and
  // did not pass for want of any.
  EXPECT_GT(failures, 12);
}

TEST_F(OndrelCore, CurveTableOfNoCurveStillInitialisesTheRecord) {
  xos_patch p{};
  // Stale values are planted so that the zeros below prove a reset, which has to happen even when
  // no table is allocated.
  p.refs = 9;
  p.np = 4;
  pxr_alloc_curve_table(w, &p, 0);
  EXPECT_EQ(p.TC, nullptr);
  EXPECT_EQ(p.refs, 0);
  EXPECT_EQ(p.np, 0);
  EXPECT_EQ(p.hsiso.kind, 1);
  pxr_alloc_curve_table(w, &p, 3);
  ASSERT_NE(p.TC, nullptr);
  EXPECT_EQ(p.nc, 3);
  // The table is indexed from 1, so 3 is the last curve. This array and the pieces of curve 2 now
  // belong to the record, and nothing but pxr_free_patch_record releases them here.
  p.TC[3].carte = qv::alloc_array<double>(4);
  p.TC[2].nsubcurves = 1;
  p.TC[2].subcurves = qv::alloc_array<xos_curve::piece>(2);
  pxr_free_patch_record(w, &p);
  EXPECT_EQ(p.TC, nullptr);
  EXPECT_EQ(p.nc, 0);
}

TEST_F(OndrelCore, NumberingOfThreeDimensionalCurvePoints) {
  xos_init(w);
  xos_patch *c3d = w->xos_glo.C3D;
  ASSERT_NE(c3d, nullptr);
  pxr_alloc_curve_table(w, c3d, 3);
  // Inner points are numbered after the vertices, so the first new number is 5.
  w->xos_glo.nvertices = 4;
  // A collapsed curve, an ordinary one and one without points.
  c3d->TC[1] = xos_curve{};
  c3d->TC[1].n = 5;
  c3d->TC[1].sens = 0;
  c3d->TC[1].iglope[0] = 2;
  c3d->TC[1].iglope[1] = 3;
  c3d->TC[2].n = 4;
  c3d->TC[2].sens = 1;
  c3d->TC[2].iglope[0] = 1;
  c3d->TC[2].iglope[1] = 4;
  pxr_number_curve_points(w);
  ASSERT_EQ(status(), 0);
  const std::int32_t *a = c3d->TC[1].iglopc;
  // With sens 0 the inner points repeat the first end, 2, and use up no new numbers.
  EXPECT_EQ(std::vector<int>(a + 1, a + 6), (std::vector<int>{2, 2, 2, 2, 3}));
  const std::int32_t *b = c3d->TC[2].iglopc;
  // The ends keep their vertex numbers 1 and 4, and the two inner points take 5 and 6, which makes
  // 6 the total.
  EXPECT_EQ(std::vector<int>(b + 1, b + 5), (std::vector<int>{1, 5, 6, 4}));
  EXPECT_EQ(c3d->TC[3].iglopc, nullptr);
  EXPECT_EQ(c3d->npoints, 6);
}

TEST_F(OndrelCore, PairStackOverflowsOnlyPastItsCapacity) {
  xos_init(w);
  const int jmax = w->xos_glo.jmax_stack;
  // One free slot is left. The push returns the index it filled, counted from 1, so jmax itself is
  // still valid and the next push returns 0.
  w->xos_glo.nstack = jmax - 1;
  EXPECT_EQ(pxr_push_ab(w, 1.5, 2.5), jmax);
  EXPECT_EQ(w->xos_glo.stack_a[jmax], 1.5);
  EXPECT_EQ(w->xos_glo.stack_b[jmax], 2.5);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(pxr_push_ab(w, 3, 4), 0);
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.unit, "ondrel_m");
  char want[64];
  std::snprintf(want, sizeof want, "stack overflow (too many points) %d\n", jmax);
  EXPECT_STREQ(w->error.text, want);
}

TEST_F(OndrelCore, CurveEndsAndCurvesAreNumbered) {
  make_patches({2, 2});
  pxr_number_curve_ends_apart(w);
  std::vector<int> ends;
  for (int is = 1; is <= 2; ++is)
    for (int ic = 1; ic <= 2; ++ic) ends.insert(ends.end(), {table[is].TC[ic].iglope[0], table[is].TC[ic].iglope[1]});
  // No end is shared, not even between neighbouring curves: 2 patches of 2 curves with 2 ends each
  // give 1 to 8.
  EXPECT_EQ(ends, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  pxr_number_curves_apart(w);
  EXPECT_EQ(table[2].TC[2].refc, 4);
  pxr_max_curve_refs(w);
  EXPECT_EQ(w->xos_glo.topo_iglocmax, 4);
  EXPECT_EQ(w->xos_glo.topo_iglopemax, 8);
}

TEST_F(OndrelCore, LoopNumberingClosesEachPatch) {
  // Six curves before the three-curve patch bring the counter to 7; an
  // empty patch in between is skipped.
  make_patches({2, 4, 0, 3});
  pxr_number_curve_ends_loop(w);
  const xos_curve *c = table[4].TC;
  EXPECT_EQ((std::vector<int>{c[1].iglope[0], c[1].iglope[1], c[2].iglope[0], c[2].iglope[1], c[3].iglope[0],
                              c[3].iglope[1]}),
            (std::vector<int>{7, 8, 8, 9, 9, 7}));
  // In a patch of two curves the second runs from 2 back to 1, the start of the first.
  EXPECT_EQ(table[1].TC[2].iglope[1], 1);
}

TEST_F(OndrelCore, CommonEndTakesTheFirstMatchInOrder) {
  xos_curve c[3]{};
  c[1].iglope[0] = 4;
  c[1].iglope[1] = 6;
  c[2].iglope[0] = 6;
  c[2].iglope[1] = 4;
  int ei = -1, ej = -1;
  // Both ends match here, 4 with 4 and 6 with 6. The ends of the first curve are tried in the
  // outer order, so its end 1 wins, paired with end 2 of the other. Positions count from 1, and 0
  // in both means no common end.
  pxr_common_end(c, 1, 2, &ei, &ej);
  EXPECT_EQ(ei, 1);
  EXPECT_EQ(ej, 2);
  c[2].iglope[0] = 7;
  c[2].iglope[1] = 8;
  pxr_common_end(c, 1, 2, &ei, &ej);
  EXPECT_EQ(ei, 0);
  EXPECT_EQ(ej, 0);
}

TEST_F(OndrelCore, MaxVerticesChangesOnlyOnANewValue) {
  w->xo2d.memory = 300;
  w->xo2d.maxc = 7;
  // Setting the value already held is a no-op, which the odd maxc of 7 reveals by surviving.
  pxr_set_max_vertices(w, 300);
  EXPECT_EQ(w->xo2d.maxc, 7);
  pxr_set_max_vertices(w, 400);
  EXPECT_EQ(w->xo2d.memory, 400);
  EXPECT_EQ(w->xos.memory, 400);
  EXPECT_EQ(w->xo2d.maxc, 400);
  EXPECT_EQ(w->xo2d.maxs, 400);
}

}  // namespace

namespace {

TEST(OndrelContainers, IntMapGrowsByTwentyOneThenByAThird) {
  // Growth is the larger of 21 and a third of the capacity, rounded down: 65 gives 65 + 21 = 86,
  // and 66 gives 66 + 22 = 88.
  for (auto [capacity, grown] : {std::pair{65, 86}, {66, 88}}) {
    pxr_intmap *map = qv::int_map_new(7, capacity);
    ASSERT_NE(map, nullptr);
    for (int k = 1; k <= capacity; ++k) ASSERT_EQ(pxr_intmap_set(map, 10 * k, k), k);
    EXPECT_EQ(map->capacity, capacity);
    // The map is exactly full, so this key forces the growth. Entries found before it must keep
    // their indices, as the lookup of key 10 checks later.
    EXPECT_EQ(pxr_intmap_set(map, -3, 99), capacity + 1);
    EXPECT_EQ(map->capacity, grown);
    int value = 0;
    EXPECT_EQ(pxr_intmap_find_v(map, -3, &value), capacity + 1);
    EXPECT_EQ(value, 99);
    // An existing key keeps its entry and takes the new value.
    EXPECT_EQ(pxr_intmap_set(map, 10, 5), 1);
    EXPECT_EQ(pxr_intmap_find_v(map, 10, &value), 1);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(pxr_intmap_find_v(map, 11, &value), 0);
    pxr_intmap_free(map);
  }
  pxr_intmap_free(nullptr);
}

}  // namespace

namespace {

using ondrel_test::OndrelCore;

TEST_F(OndrelCore, ChainsFollowTheCurvesToAMarkedPoint) {
  xos_init(w);
  make_patches({4});
  const int ends[4][2] = {{1, 2}, {2, 3}, {1, 3}, {5, 6}};
  for (int ic = 1; ic <= 4; ++ic) {
    table[1].TC[ic].iglope[0] = ends[ic - 1][0];
    table[1].TC[ic].iglope[1] = ends[ic - 1][1];
    table[1].TC[ic].cycle = 1;
  }
  // Marks are indexed by point number, so point 1 is the marked one.
  std::int32_t marks[8] = {0, 1};
  EXPECT_EQ(pxr_chain_curves(w, 1, 1, marks), 4);
  const std::int32_t *s = w->xos_glo.stack_ijk;
  // From point 1 the chain takes curve 1 to 2 and curve 2 to 3, then curve 3 against its direction
  // back to 1, hence -3. The 0 closes the chain and is counted in the returned 4.
  EXPECT_EQ(std::vector<int>(s, s + 4), (std::vector<int>{1, 2, -3, 0}));
  EXPECT_EQ(table[1].TC[4].cycle, 1);
  // From a curve whose last end is marked the chain runs backwards, here to a dead end.
  w->xos_glo.nstack = 0;
  table[1].TC[4].iglope[1] = 1;
  EXPECT_EQ(pxr_chain_curves(w, 1, 4, marks), 2);
  EXPECT_EQ(std::vector<int>(s, s + 2), (std::vector<int>{-4, 0}));
}

TEST_F(OndrelCore, CloseEndsOfLaterPatchesTakeTheEarlierNumbers) {
  xos_init(w);
  make_patches({1, 2});
  set_points(1, 1, {0, 0, 0, 0}, {0, 0, 0, 1, 0, 0});
  set_points(2, 1, {0, 0, 0, 0}, {1e-7, 0, 0, 1 + 1e-8, 0, 0});
  set_points(2, 2, {0, 0, 0, 0}, {1 + 1e-8, 0, 0, 5, 0, 0});
  table[1].TC[1].iglope[0] = 1, table[1].TC[1].iglope[1] = 2;
  table[2].TC[1].iglope[0] = 7, table[2].TC[1].iglope[1] = 8;
  table[2].TC[2].iglope[0] = 8, table[2].TC[2].iglope[1] = 9;
  // Ends 1e-7 and 1e-8 apart fall within this distance, so 7 becomes 1 and 8 becomes 2 on both
  // curves using it. The end at 5 has no neighbour and keeps 9.
  w->xos.topo_eps2 = 1e-5;
  pxr_merge_close_ends(w);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(table[2].TC[1].iglope[0], 1);
  EXPECT_EQ(table[2].TC[1].iglope[1], 2);
  EXPECT_EQ(table[2].TC[2].iglope[0], 2);
  EXPECT_EQ(table[2].TC[2].iglope[1], 9);
}

TEST_F(OndrelCore, EdgeBoundsOfCurvePieces) {
  make_patches({3});
  table[1].TC[1].iedge = 4, table[1].TC[2].iedge = 4, table[1].TC[3].iedge = 6;
  int starts = -1, ends = -1;
  // Curve 2 of 3 continues edge 4 from curve 1, so it does not start the edge, but curve 3 lies on
  // edge 6, so it ends it. For curve 1 the answers are reversed.
  pxr_curve_edge_bounds(w, 1, 2, 3, &starts, &ends);
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(ends, 1);
  pxr_curve_edge_bounds(w, 1, 1, 3, &starts, &ends);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 0);
}

}  // namespace
