/*
 * Checks a tetrahedral meshing session on a cube of 8 vertices and 12 triangles, through the stage
 * driver and through the public entry points, by status, stage counter, progress, messages and
 * arrays. The counter names the next stage to run, so a target is the stage the driver stops in
 * front of, and a test runs a stage again by setting the counter back first. Where a kernel has to
 * fail, run short or be observed, a test replaces its field in the fakes table with a lambda that
 * talks to the test through file-scope variables. The later groups call the entry points with the
 * library's own kernels and make a whole run's allocations fail in turn.
 */
#include "tetra/src/stage_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <tuple>
#include <vector>

#include "testing/alloc_hook.h"
#include "tetra/kernel/messages/interface_words.h"
#include "quorvane/alloc.h"
#include "quorvane/tetra.h"
#include "tetra/tests/run_fixture.h"
#include "tetra/src/boundary_faces.h"
#include "tetra/src/session_arrays.h"

namespace {

using tetra_test::cube_surface;
using tetra_test::RunTest;

// The fake kernels are lambdas without captures, so whatever they count or record has to live at
// file scope.
std::vector<std::int64_t> g_sort_modes;
int g_calls = 0;

struct Driver : RunTest {
  void SetUp() override {
    RunTest::SetUp();
    // Globals outlive a test, so counts left by the test before would spoil the exact call counts
    // expected here.
    g_sort_modes.clear();
    g_calls = 0;
    ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, cube_surface(context)), 0);
  }
  // The size check comes first because its failure returns from this helper, which keeps the loop
  // from reading past the shorter vector. The small tolerance is for values such as 35.1 that have
  // no exact binary form.
  static void expect_progress(const std::vector<double> &got, const std::vector<double> &expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << i;
  }
};

TEST_F(Driver, FullRunReportsEachStageAndHandsBackTheCallersNumbering) {
  ASSERT_EQ(tet_stage_driver(session, kStageDone, 0), 0);
  EXPECT_EQ(session->stage_counter, kStageDone);
  // One value for each report, in order. The quadratic runs below scale this same list, so a
  // change here has to be carried over there.
  expect_progress(progress(), {10, 30, 39, 40, 50, 52, 60, 70, 80, 90, 100});
  // A zero offset means the vertices added for the surrounding box no longer sit in front of the
  // caller's, so the faces below can be compared with the input numbers directly.
  EXPECT_EQ(session->voffset, 0);
  EXPECT_EQ(session->nf, 12);
  EXPECT_EQ((std::vector<std::int64_t>(session->faces, session->faces + 3)),
            (std::vector<std::int64_t>{1, 3, 2}));
  EXPECT_EQ(session->nsd, 1);
  EXPECT_EQ(session->typeout, 2);
}

// Each stage's wall time is kept in the session and, above verbose 19 only,
// told as one "Stage N name: S s (E elements)" line carrying the kept time.
TEST_F(Driver, StageTimesAreKeptAndToldAboveVerbose19) {
  // The two levels lie on either side of the threshold: 10 must stay silent and 20 must print.
  for (const char *level : {"10", "20"}) {
    SCOPED_TRACE(level);
    recorder.messages.clear();
    // The first round leaves the counter at kStageDone, where a second run would have nothing left
    // to do.
    session->stage_counter = 0;
    // Clearing the times ties the values compared below to this round's run.
    std::fill(std::begin(session->stage_seconds), std::end(session->stage_seconds), 0.0);
    ASSERT_EQ(quorvane_tetra_set_param(session, "verbose", level), 0);
    ASSERT_EQ(tet_stage_driver(session, kStageDone, 0), 0);
    const bool told = std::strcmp(level, "20") == 0;
    for (std::uint32_t stage = kStageActivate; stage < kStageDone; ++stage)
      EXPECT_GE(session->stage_seconds[stage], 0.0) << stage;
    char line[96];
    // The expected text is built from the kept time with the same three decimals, so a line that
    // printed some other measurement would not match. It stops at the bracket, which leaves the
    // element count of this stage unchecked.
    std::snprintf(line, sizeof line, "Stage 3 boundary vertices: %.3f s (", session->stage_seconds[3]);
    EXPECT_EQ(said(line), told);
    // This line is compared whole. The element count must equal the session's final nt.
    std::snprintf(line, sizeof line, "Stage 10 subdomains: %.3f s (%lld elements)\n", session->stage_seconds[10],
                  static_cast<long long>(session->nt));
    EXPECT_EQ(said(line), told);
    EXPECT_EQ(said("Stage 4 recovery: "), told);
    EXPECT_FALSE(said("Stage 11"));  // the output is timed when the mesh is taken
  }
}

TEST_F(Driver, QuadraticRunsReportInStepsOfNine) {
  quorvane_mesh_t *mesh = cube_surface(context);
  // Triangles are numbered from 1, hence the inclusive bound of 12. Each one gets the same three
  // extra vertices.
  for (int t = 1; t <= 12; ++t)
    quorvane_mesh_set_triangle_extra_vertices(mesh, t, 2003, std::array{1, 2, 3}.data());
  session->surface_mesh = mesh;
  session->meshp2 = 1;
  ASSERT_EQ(tet_stage_driver(session, kStageDone, 0), 0);
  // Each value is nine tenths of the linear run's: 39 becomes 35.1, 52 becomes 46.8 and the
  // closing 100 becomes 90.
  expect_progress(progress(), {9, 27, 35.1, 36, 45, 46.8, 54, 63, 72, 81, 90});
  EXPECT_EQ(session->faces_p2[0], 1);  // lowered with the faces
}

TEST_F(Driver, InterruptStopsBeforeAStageAndTheRunResumesThere) {
  // The callback has no captures, so its state travels through the data pointer. The struct is a
  // local of the test body and so outlives both driver calls.
  struct Poll {
    int calls = 0, stop_at = 3;
  } poll;
  quorvane_tetra_set_interrupt_callback(
      session,
      [](int *stop, void *data) {
        // The comparison binds tighter than the assignment, so stop is 1 on the third poll and 0
        // on each other one. Polls made by the second run count from 4 upwards and never match,
        // which lets that run finish.
        auto *p = static_cast<Poll *>(data);
        *stop = ++p->calls == p->stop_at;
        return 0;
      },
      &poll);
  EXPECT_EQ(tet_stage_driver(session, kStageDone, 0), -200);
  // The third poll falls in front of the input check, so the counter still names that stage and
  // the next call starts with it.
  EXPECT_EQ(session->stage_counter, kStageInputCheck);
  EXPECT_EQ(session->interrupted, 1);
  EXPECT_EQ(tet_stage_driver(session, kStageDone, 0), 0);
  // The flag belongs to the last call only: the resumed run has to clear it.
  EXPECT_EQ(session->interrupted, 0);
  EXPECT_EQ(session->stage_counter, kStageDone);
}

TEST_F(Driver, LowerTargetWindsBackWithoutRunning) {
  ASSERT_EQ(tet_stage_driver(session, kStageOverconstrained, 0), 0);
  // The message count is the evidence that no stage ran: winding back must add nothing to the
  // recorder.
  const std::size_t messages = recorder.messages.size();
  EXPECT_EQ(tet_stage_driver(session, kStageBoundaryVertices, 0), 0);
  EXPECT_EQ(session->stage_counter, kStageBoundaryVertices);
  EXPECT_EQ(recorder.messages.size(), messages);
  // A counter of 12 is refused with -1 instead of being wound back to the target.
  session->stage_counter = 12;
  EXPECT_EQ(tet_stage_driver(session, kStageDone, 0), -1);
}

TEST_F(Driver, MemoryShortTwiceThenDone) {
  fakes.tetra4 = [](auto... a) {
    // LPLMEM is the kernel's sign that it ran out of room. Calls 1 and 2 raise it and call 3
    // leaves it alone, so the stage needs exactly three calls.
    if (++g_calls <= 2) kw::LPLMEM(std::get<0>(std::tie(a...))) = 1;
  };
  ASSERT_EQ(tet_stage_driver(session, kStageOptimise, 0), 0);
  EXPECT_EQ(g_calls, 3);
  // 8 input vertices: 100,008 at first, doubled twice.
  EXPECT_EQ(session->nv_max, 4 * 100008);
  // Elements keep four places for each vertex place: 4 * 400,032 = 1,600,128 after the two
  // doublings.
  EXPECT_EQ(session->nt_max, 16 * 100008);
  EXPECT_EQ(session->typeout, 2);
}

TEST_F(Driver, MemoryLimitEndsTheStageAtTheSecondCappedGrowth) {
  fakes.tetra4 = [](auto... a) {
    ++g_calls;
    kw::LPLMEM(std::get<0>(std::tie(a...))) = 1;
  };
  // The first growth would take 100,008 to 200,016 and is capped at 150,000. The kernel gets one
  // more call with that room, and when it runs short again there is nothing left to grow into.
  session->parameters->maxnpmax = 150000;
  EXPECT_EQ(tet_stage_driver(session, kStageOptimise, 0), -5);
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(session->parameters->memory_status, 2);
  // The counter stays on the stage that failed, short of the target.
  EXPECT_EQ(session->stage_counter, kStageVolumeVertices);
  EXPECT_EQ(recorder.messages.back().code, -1003000);  // not enough memory
}

// A sliver phase short of room leaves LPLMEM: the arrays grow and it runs
// again.
TEST_F(Driver, SliverStageGrowsTheArraysWhenItsKernelRunsShort) {
  fakes.optsli = [](auto... a) {
    if (++g_calls == 1) kw::LPLMEM(std::get<0>(std::tie(a...))) = 1;
  };
  ASSERT_EQ(quorvane_tetra_compute_mesh(session), 0);
  const auto nv_max = session->nv_max;
  // The count starts again after the full run, so the single shortage falls inside the sliver
  // call: one short call and one repeat make 2. The size was read after that run too, so the
  // growth seen is the sliver call's own.
  g_calls = 0;
  EXPECT_EQ(quorvane_tetra_optimise_volume_sliver(session), 0);
  EXPECT_EQ(g_calls, 2);
  EXPECT_GT(session->nv_max, nv_max);
}

// Stages 3 and 4 grow the arrays at most 15 times for a kernel that keeps
// running short.
TEST_F(Driver, EnlargementsAreBoundedInTheBoundaryStages) {
  // Both fakes report a shortage on every call, so only the driver's own bound can end the loop.
  fakes.tetra2 = [](auto... a) {
    ++g_calls;
    kw::LPLMEM(std::get<0>(std::tie(a...))) = 1;
  };
  fakes.tetra3 = [](auto... a) {
    ++g_calls;
    kw::LPLMEM(std::get<0>(std::tie(a...))) = 1;
  };
  for (std::uint32_t stage : {kStageBoundaryVertices, kStageRecovery}) {
    SCOPED_TRACE(stage);
    g_calls = 0;
    recorder.messages.clear();
    // These resets undo what the previous round left, its grown arrays and its failed memory
    // status, so that both stages start from the same smallest size.
    session->parameters->initnpmax = 1;
    session->parameters->memory_status = 0;
    session->nv = session->nt = 0;
    session->typeout = 0;
    ASSERT_EQ(tet_reallocate_arrays(session, 1, 0, 0, 0, 4), 0);  // room for 1 vertex
    session->stage_counter = stage;
    // With the counter on this stage and the target one further, exactly one stage runs.
    EXPECT_EQ(tet_stage_driver(session, stage + 1, 0), -5);
    // The first call and 15 repeats make 16.
    EXPECT_EQ(g_calls, 16);
    // One vertex place doubled 15 times gives 32,768.
    EXPECT_EQ(session->nv_max, 1 << 15);
    EXPECT_EQ(recorder.messages.back().code, -1003000);
  }
}

TEST_F(Driver, StandInKernelEndsTheRunWithItsMessage) {
  // Clearing the table takes the fakes out of play for this session, and each entry point below
  // must still return 0.
  session->kernels = nullptr;
  EXPECT_EQ(quorvane_tetra_mesh(session, 3), 0);
  EXPECT_EQ(quorvane_tetra_optimise_volume_overconstrained(session), 0);
  EXPECT_EQ(quorvane_tetra_optimise_volume_sliver(session), 0);
  // The recovery mode's default run is whole on the cube.
  quorvane_tetra_session_t *fresh = quorvane_tetra_session_new(context);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(fresh, cube_surface(context)), 0);
  EXPECT_EQ(quorvane_tetra_mesh_boundary_recovery(fresh), 0);
  quorvane_tetra_session_delete(fresh);
}

TEST_F(Driver, CubeThroughTheEntryPointsOnFakes) {
  EXPECT_EQ(quorvane_tetra_compute_mesh(session), 0);
  EXPECT_EQ(session->stage_counter, kStageOverconstrained);
  EXPECT_EQ(session->typeout, 2);
  // The 8 cube vertices and the 8 of the box.
  EXPECT_EQ(session->nv_fix, 16);
  EXPECT_EQ(quorvane_tetra_mesh(session, 3), 0);  // runs the whole road again
  EXPECT_EQ(session->stage_counter, kStageOverconstrained);
  EXPECT_EQ(session->parameters->optimisation_level, 3);
  EXPECT_EQ(quorvane_tetra_mesh_cloud_points(session), 0);
  // The counter is put by hand on a late stage to show that this entry, on a surface without
  // quadratic data, succeeds and leaves it where it was.
  session->stage_counter = kStageSubdomains;
  EXPECT_EQ(quorvane_tetra_mesh_meshp2(session), 0);
  EXPECT_EQ(session->stage_counter, kStageSubdomains);
}

TEST_F(Driver, QuadraticDefaultRunEndsAtNinetyNine) {
  quorvane_mesh_t *mesh = cube_surface(context);
  for (int t = 1; t <= 12; ++t)
    quorvane_mesh_set_triangle_extra_vertices(mesh, t, 2003, std::array{1, 2, 3}.data());
  session->surface_mesh = mesh;
  session->meshp2 = 1;
  // A linear default run stops at the overconstrained stage, while the quadratic one goes on to
  // the end. Its last report is one step of 9 above the 90 that closes a direct driver run.
  EXPECT_EQ(quorvane_tetra_compute_mesh(session), 0);
  EXPECT_EQ(session->stage_counter, kStageDone);
  // Stage 10 runs before stage 9, whose 81 % is below what was reported.
  expect_progress(progress(), {9, 27, 35.1, 36, 45, 46.8, 54, 90, 99});
}

TEST_F(Driver, IntegrityEntriesFinishTheSessionWithTheBox) {
  ASSERT_EQ(quorvane_tetra_mesh_before_boundary_integrity(session), 0);
  EXPECT_EQ(session->stage_counter, kStageDone);
  // The box stays in this result, which gives typeout 1 where a finished mesh has 2.
  EXPECT_EQ(session->typeout, 1);
  EXPECT_EQ(session->nsd, 1);

  fakes.tetra3 = [](auto... a) {
    // std::tie turns the arguments into a tuple, so each one is reached by its position counted
    // from 0. A change in the kernel's parameter order silently moves what these indices mean.
    auto args = std::tie(a...);
    std::get<25>(args) = 1;     // ifro: complete
    std::get<9>(args)[0] = -3;  // a flagged element
    std::get<12>(args) = 1;     // nt
  };
  session->stage_counter = 0;
  session->typeout = 0;
  ASSERT_EQ(quorvane_tetra_mesh_after_boundary_integrity(session), 0);
  EXPECT_EQ(session->stage_counter, kStageDone);
  EXPECT_EQ(session->typeout, 1);
  // The kernel's negative sign is only a mark, and the finished session must hold the plain vertex
  // number: -3 comes back as 3.
  EXPECT_EQ(session->tetras[0], 3);
}

std::vector<std::int64_t> g_words;

TEST_F(Driver, RecoveryModeHandsTheWholeRunToItsKernel) {
  fakes.tttrag = [](auto... a) {
    auto args = std::tie(a...);
    g_words = {std::get<7>(args), std::get<8>(args), std::get<9>(args), std::get<25>(args)};  // u, m, o, nv
    // The length is given explicitly, so the comparison covers the first 7 characters and does not
    // depend on a terminator.
    EXPECT_EQ(std::string(std::get<3>(args), 7), "INITIAL");
    // Eight bytes are copied: the seven letters and the terminating zero.
    std::memcpy(std::get<6>(args), "NOBOITE", 8);
  };
  session->parameters->boundary_regeneration = 2;
  // Level 4 reaches the kernel as 2 in the third recorded word.
  session->parameters->optimisation_level = 4;
  EXPECT_EQ(quorvane_tetra_compute_mesh(session), 0);
  EXPECT_EQ(g_words, (std::vector<std::int64_t>{0, 0, 2, 8}));  // nv without the box
  EXPECT_EQ(session->typeout, 2);
  EXPECT_EQ(session->stage_counter, kStageDone);
  EXPECT_EQ(session->voffset, 0);
  EXPECT_EQ((std::vector<std::int64_t>(session->faces, session->faces + 3)),
            (std::vector<std::int64_t>{1, 3, 2}));
  EXPECT_EQ(session->parameters->sort_facets, 0);

  // Fields, vertices, no optimisation: mode 3 with the kernel's default level.
  quorvane_tetra_session_t *other = add_session();
  other->kernels = &fakes;
  quorvane_tetra_set_surface_mesh(other, cube_surface(context));
  quorvane_tetra_set_actions(other, "volume_vertices_inserted");
  quorvane_tetra_unset_actions(other, "volume_vertices_inserted");
  quorvane_tetra_unset_actions(other, "volume_optimised");
  other->parameters->components = 0;
  EXPECT_EQ(quorvane_tetra_mesh_boundary_recovery(other), 0);
  // The recorded words differ from the first run's, so a match also shows that the kernel was
  // called again for this session.
  EXPECT_EQ(g_words, (std::vector<std::int64_t>{1, 3, 0, 8}));
  remove_session(other);
}

// The recovery mode's last word on what its kernel hands back: the cube's
// twelve triangles, each closed by the centre (vertex 9), keep every input
// face; the same with a Steiner point (vertex 10) left inside the
// triangle (1, 3, 2), split in three around it, loses that face: 3019
// names it and the run ends with 3209 and a negative status, never with
// success. (No surface of the set leaves such a point: the face stage's
// removals take every one off the boundary first.)
bool g_point_left = false;
TEST_F(Driver, RecoveryModeRefusesAPointLeftOnTheBoundary) {
  // The real face check goes into the table here, because the test depends on a lost face actually
  // being searched for and found.
  fakes.tet_check_boundary_faces_present = tet_check_boundary_faces_present;
  fakes.tttrag = [](auto... a) {
    auto args = std::tie(a...);
    std::memcpy(std::get<6>(args), "NOBOITE", 8);
    double *xyz = std::get<16>(args);
    tet_kint *t = std::get<19>(args);
    tet_kint &nt = std::get<24>(args), &nv = std::get<25>(args);
    const tet_kint voffset = std::get<5>(args);
    const int tri[12][3] = {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
                            {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7}, {4, 1, 5}, {4, 5, 8}};
    const auto put = [&](tet_kint v, double x, double y, double z) {
      // Vertex numbers leave out the box, but the coordinate array still has it in front. With an
      // offset of 8, vertex 9 starts at double 3 * (9 + 8 - 1) = 48.
      double *p = xyz + 3 * (v + voffset - 1);
      p[0] = x, p[1] = y, p[2] = z;
    };
    put(9, 0.5, 0.5, 0.5);
    // The element count doubles as the write position in add, so it must be zero before the first
    // element.
    nt = 0;
    const auto add = [&](tet_kint p, tet_kint q, tet_kint r, tet_kint s) {
      tet_kint *e = t + 4 * nt++;
      e[0] = p, e[1] = q, e[2] = r, e[3] = s;
    };
    for (int f = 0; f < 12; ++f) {
      const int *v = tri[f];
      // The first face is split around vertex 10, the centroid of its corners, and its three edges
      // each make an element with 10 and the centre. That gives 11 + 3 = 14 elements instead of
      // 12, and none has (1, 3, 2) as a side.
      if (f == 0 && g_point_left) {
        put(10, 2.0 / 3, 1.0 / 3, 0);
        add(v[0], v[2], 10, 9), add(v[2], v[1], 10, 9), add(v[1], v[0], 10, 9);
      } else {
        // The last two corners are swapped so that the element has the opposite winding to the
        // outward face, with the centre on its inner side. The split above walks its edges in the
        // same sense.
        add(v[0], v[2], v[1], 9);
      }
    }
    // The count covers the centre, and the left point when there is one, but not the box.
    nv = g_point_left ? 10 : 9;
  };
  // Every face kept: success.
  quorvane_tetra_session_t *whole = add_session();
  whole->kernels = &fakes;
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(whole, cube_surface(context)), 0);
  whole->parameters->boundary_regeneration = 2;
  EXPECT_EQ(quorvane_tetra_mesh_boundary_recovery(whole), 0);
  remove_session(whole);
  // A point left in a face: the face named with the caller's numbers (the
  // printer's offset was the box's before the mend: "-7 -5 -6"), under
  // the current numbering and the deprecated one.
  g_point_left = true;
  session->parameters->boundary_regeneration = 2;
  // The order matters: the parameter is switched on in the second pass and never off again, so the
  // current codes have to be checked first.
  for (const bool deprecated : {false, true}) {
    SCOPED_TRACE(deprecated ? "deprecated codes" : "current codes");
    recorder.messages.clear();
    if (deprecated) {
      ASSERT_EQ(quorvane_tetra_set_param(session, "use_deprecated_errors", "yes"), 0);
    }
    EXPECT_LT(quorvane_tetra_mesh_boundary_recovery(session), 0);
    std::vector<int> errors;
    // Only negative codes are errors. Informative messages are passed over, so the lists below
    // show the errors alone and in order: first the missing face, then the end of the run.
    for (const auto &m : recorder.messages)
      if (m.code < 0) errors.push_back(m.code);
    EXPECT_EQ(errors, deprecated ? (std::vector<int>{-1003019, -1003209}) : (std::vector<int>{-1008423, -1005300}));
    EXPECT_TRUE(said("   FACE                     1                    3                    2  IS MISSING"))
        << recorder.text();
    EXPECT_TRUE(said("1 OF 12 INPUT FACES ARE MISSING"));
  }
  // The flag is a global that SetUp does not reset, so it is put back here.
  g_point_left = false;
}

TEST_F(Driver, FailedVertexInsertionEndsTheDefaultRun) {
  fakes.tetra4 = [](auto... a) { kw::LERROR(std::get<0>(std::tie(a...))) = 1; };
  // The fake optimiser only counts its calls. Zero calls show that the run stopped at the failed
  // insertion instead of optimising what was there.
  fakes.optim = [](auto...) { ++g_calls; };
  EXPECT_EQ(quorvane_tetra_compute_mesh(session), -1);
  EXPECT_EQ(g_calls, 0);
}

TEST_F(Driver, EntryPointsRefuseInvalidRequests) {
  EXPECT_EQ(quorvane_tetra_mesh(nullptr, 3), -1);
  EXPECT_EQ(quorvane_tetra_compute_mesh(nullptr), -1);
  EXPECT_EQ(quorvane_tetra_optimise_volume_regular(nullptr), -1);
  EXPECT_EQ(quorvane_tetra_mesh_cloud_points(nullptr), -1);
  // Elsewhere in these tests the setting is 1 or 2. A 3 is turned down with the same -1 as a null
  // session.
  session->parameters->boundary_regeneration = 3;
  EXPECT_EQ(quorvane_tetra_compute_mesh(session), -1);
  session->typeout = 1;
  EXPECT_EQ(quorvane_tetra_insert_volume_vertices(session), -1);
  session->surface_mesh = nullptr;
  EXPECT_EQ(quorvane_tetra_mesh(session, 3), -1);
}

TEST_F(Driver, SafeModeRetriesWithTheOtherSortModes) {
  fakes.tetra2 = [](auto... a) {
    auto args = std::tie(a...);
    const tet_kint slot = std::get<0>(args);
    g_sort_modes.push_back(std::get<2>(args));
    // The fake sets both an error code and the error flag, on every call, so each sort mode in
    // turn is tried and fails.
    kw::CODERR(slot) = 2002;
    kw::LERROR(slot) = 1;
  };
  struct Case {
    std::int32_t sort_facets;
    std::vector<std::int64_t> modes;
  } cases[] = {{0, {0, 0, 1, 2, 3}}, {2, {2, 2, 0, 1, 3}}};
  // The chosen mode is tried twice, then the remaining ones in ascending order. Starting from 2
  // that gives 2, 2, 0, 1, 3, five calls in all, before the run gives up with -1.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sort_facets);
    g_sort_modes.clear();
    session->stage_counter = 0;
    session->typeout = 0;
    session->parameters->boundary_regeneration = 1;
    session->parameters->sort_facets = c.sort_facets;
    EXPECT_EQ(quorvane_tetra_mesh_boundary(session), -1);
    EXPECT_EQ(g_sort_modes, c.modes);
    EXPECT_EQ(session->typeout, 1);
  }
}

TEST_F(Driver, ForcedOutputKeepsTheBoxAfterATolerableInsertionError) {
  fakes.tetra2 = [](auto... a) {
    const tet_kint slot = std::get<0>(std::tie(a...));
    // With output forced, this code lets the stage return 0 and keep the box. Without it, the same
    // code ends the run.
    kw::CODERR(slot) = 2012;
    kw::LERROR(slot) = 1;
  };
  session->parameters->force_output_mesh = 1;
  ASSERT_EQ(tet_stage_driver(session, kStageRecovery, 0), 0);
  EXPECT_EQ(session->typeout, 1);
  EXPECT_EQ(session->nsd, 1);
  session->parameters->force_output_mesh = 0;
  // The first call left the counter on the target, so the stage has to be named again or the
  // failing kernel would not be called a second time.
  session->stage_counter = kStageBoundaryVertices;
  EXPECT_EQ(tet_stage_driver(session, kStageRecovery, 0), -1);
}

TEST_F(Driver, DebugMeshesOnlyGoToTheDirectoryTheCallerSets) {
  session->debug = 1;
  ASSERT_EQ(tet_stage_driver(session, kStageInputCheck, 0), 0);
  EXPECT_FALSE(std::filesystem::exists("skin.mesh"));
  // The 16 vertices are the cube's 8 and the box's 8.
  EXPECT_NE(out.find(" import: nv 16 nf 12"), std::string::npos) << out;  // traces on the session's unit 6
  std::filesystem::create_directory("traces");
  ASSERT_EQ(quorvane_tetra_set_debug_directory(session, "traces"), 0);
  // Winding back to the import makes the next call run that stage again, this time with a
  // directory set.
  ASSERT_EQ(tet_stage_driver(session, kStageImport, 0), 0);
  ASSERT_EQ(tet_stage_driver(session, kStageInputCheck, 0), 0);
  EXPECT_TRUE(std::filesystem::exists("traces/skin.mesh"));
  EXPECT_FALSE(std::filesystem::exists("skin.mesh"));
  EXPECT_EQ(quorvane_tetra_set_debug_directory(session, std::string(2000, 'x').c_str()), -1);
  EXPECT_EQ(quorvane_tetra_set_debug_directory(nullptr, "traces"), -1);
}

}  // namespace

namespace {

// Through the public API only, with the library's kernels: a kernel not yet
// built ends the run with the error status and its message, never a crash.
TEST(TetraRun, CubeSurfaceIsMeshedAndMeshedAgain) {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, tetra_test::cube_surface(context)), 0);
  for (int round = 0; round < 2; ++round) {
    // Clearing the recorder limits the search for the error text to this round.
    recorder.messages.clear();
    EXPECT_EQ(quorvane_tetra_compute_mesh(session), 0) << recorder.text();
    EXPECT_EQ(recorder.text().find("ERROR DURING EXECUTION"), std::string::npos) << recorder.text();
  }
  EXPECT_EQ(quorvane_tetra_mesh(session, 3), 0);
  // The session was made from the context, so it is deleted first.
  EXPECT_EQ(quorvane_tetra_session_delete(session), 0);
  quorvane_context_delete(context);
}

}  // namespace

namespace {

using tetra_test::RunTest;

struct DriverMemory : RunTest {
  // Brings the session back to the state before any stage ran, so that every attempt of the
  // allocation test starts alike and nothing from a stopped run is counted as a leak.
  void release() {
// The list macro applies this to each session array. The pointer is cleared with the free, so a
// second release cannot free the same block again.
#define TET_RELEASE(array)       \
  quorvane_free(session->array); \
  session->array = nullptr;
    TET_SESSION_ARRAYS(TET_RELEASE)
#undef TET_RELEASE
    session->nv_max = session->nt_max = session->nf_max = session->ne_max = session->nv_fix = 0;
    // Sizes and counts must fall to zero together with the arrays, or the next run would believe
    // it still had room in memory that is gone.
    session->sd_seed_capacity = session->nv = session->nt = session->nf = 0;
    session->stage_counter = 0;
    session->voffset = session->typeout = 0;
    session->parameters->memory_status = 0;
  }
};

// Allocations of a whole run failing in turn: the run ends with a
// status, and leaves nothing behind once the session's arrays are freed.
TEST_F(DriverMemory, FailingAllocationsEndTheRunWithAStatus) {
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, tetra_test::cube_surface(context)), 0);
  release();
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        // Zero is accepted as well as an error: what counts is that the driver returns at all,
        // with one of these three values.
        const int status = tet_stage_driver(session, kStageDone, 0);
        EXPECT_TRUE(status == 0 || status == -5 || status == -1) << status;
      },
      [&] { release(); }, 5);  // every 5th: a whole run costs a second here
  // A lower bound on the failures, so the test cannot pass merely because hardly any allocation
  // was made to fail.
  EXPECT_GT(failures, 10);
}

}  // namespace

namespace {

// Every entry point on a fresh session of the cube, with the library's
// kernels: each meshes it, the recovery mode's default run included.
TEST(TetraRun, EveryEntryPointMeshesTheCube) {
  using Entry = int (*)(quorvane_tetra_session_t *);
  // The defaults carry the expectations: a row that gives only 0 gets 0 for again too, since again
  // is initialised from status. The recovery row overrides that with -1.
  const struct {
    const char *name;
    Entry entry;
    int status = -1;
    int again = status;  // the status of a second call on the same session
  } entries[] = {
      {"mesh", [](quorvane_tetra_session_t *s) { return quorvane_tetra_mesh(s, 3); }, 0},
      {"compute_mesh", quorvane_tetra_compute_mesh, 0},
      {"mesh_boundary", quorvane_tetra_mesh_boundary, 0},
      // A second run of the mode on its own finished mesh is refused.
      {"mesh_boundary_recovery", quorvane_tetra_mesh_boundary_recovery, 0, -1},
      {"insert_volume_vertices", quorvane_tetra_insert_volume_vertices, 0},
      {"optimise_volume", [](quorvane_tetra_session_t *s) { return quorvane_tetra_optimise_volume(s, 3); }, 0},
      {"optimise_volume_regular", quorvane_tetra_optimise_volume_regular, 0},
      {"optimise_volume_overconstrained", quorvane_tetra_optimise_volume_overconstrained, 0},
      {"optimise_volume_sliver", quorvane_tetra_optimise_volume_sliver, 0},
      {"mesh_before_boundary_integrity", quorvane_tetra_mesh_before_boundary_integrity, 0},
      {"mesh_after_boundary_integrity", quorvane_tetra_mesh_after_boundary_integrity, 0},
      {"mesh_meshp2", quorvane_tetra_mesh_meshp2, 0},
      {"mesh_cloud_points", quorvane_tetra_mesh_cloud_points, 0},
  };
  for (const auto &e : entries) {
    SCOPED_TRACE(e.name);
    // Each entry point gets a context and session of its own, so its first call meets an unmeshed
    // cube and no result depends on the order of the rows.
    quorvane_context_t *context = quorvane_context_new();
    quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, tetra_test::cube_surface(context)), 0);
    EXPECT_EQ(e.entry(session), e.status);
    EXPECT_EQ(e.entry(session), e.again);  // and again, from where the first call stopped
    quorvane_tetra_session_delete(session);
    quorvane_context_delete(context);
  }
}

}  // namespace
