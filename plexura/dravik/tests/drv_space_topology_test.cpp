// The schedules of the repairs in space, on fakes that record which step
// ran at which sewing tolerance: the reduced steps, the passes raising the
// tolerance and their ceiling, and the tolerance given back on every way
// out.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_space.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::uv_line;

// The tolerance is copied at the moment the step runs, since the schedules change it between steps
// and put it back before they return.
struct Call {
  std::string step;
  double tolerance;
};

struct Log {
  std::vector<Call> calls;
  drv_session *session = nullptr;
  // Zero matches no call, because the log holds at least one entry by the time it is compared.
  int fail_at = 0;  // the call (from 1) that fails
  int fail_status = 0;
  // The value is handed out before it is lowered, so 2 makes successive collapse runs report 2, 1
  // and then 0.
  int collapses = 0;  // collapses reported by each collapse run

  // The call is logged before it can fail, so the failing call is counted too: a schedule that
  // stops at once leaves exactly fail_at entries.
  int record(const std::string &step) {
    calls.push_back({step, session->tolerances.sewing_tolerance});
    return static_cast<int>(calls.size()) == fail_at ? fail_status : 0;
  }
  std::vector<double> tolerances_of(const std::string &step) const {
    std::vector<double> out;
    for (const Call &c : calls)
      if (c.step == step) out.push_back(c.tolerance);
    return out;
  }
  int count(const std::string &step) const { return static_cast<int>(tolerances_of(step).size()); }
};

// One log shared by all fakes, because they are lambdas without captures and have nowhere else to
// keep state. Its session must be set before a step runs, since record() reads the tolerance
// through it; Model does that.
Log &log() {
  static Log l;
  return l;
}

// The order of the entries is the order of the members of drv_space_steps. The mode becomes part
// of the recorded name, so "project1" and "project3" can be counted apart.
const drv_space_steps kFakes = {
    [](drv_cad *, int mode) { return log().record("project" + std::to_string(mode)); },
    [](drv_cad *) { return log().record("merge_wires"); },
    [](drv_cad *, int mode) { return log().record("project_wires" + std::to_string(mode)); },
    [](drv_cad *) { return log().record("analyse"); },
    [](drv_face *) { return log().record("degenerate"); },
    [](drv_cad *, int mode) { return log().record("overlaps" + std::to_string(mode)); },
    [](drv_cad *, int *count, int) {
      // A failing run reports no collapses and leaves the counter as it was.
      const int status = log().record("collapse");
      *count = status == 0 && log().collapses > 0 ? log().collapses-- : 0;
      return status;
    },
    [](drv_cad *) { return log().record("periodic"); },
    [](drv_cad *) { return log().record("duplicates"); },
    [](drv_cad *) { return log().record("nonmanifold"); },
};

// Curves of the given use counts (one face each use), and wires.
struct Model {
  Kit kit;
  // The kit is given the addresses of these planes, so they sit in an array that does not move
  // while faces are added. Eight uses in all is the limit; at() throws on a ninth.
  std::array<cad_test::Plane, 8> planes{};
  drv_cad *cad = nullptr;

  // Each use gets a face and an edge of its own. The uses of curve c lie in the plane z = c, so
  // they coincide with each other and stay one unit away from the next curve. With {3, 2}, faces 0
  // to 2 carry the first curve and faces 3 and 4 the second.
  Model(std::vector<int> use_counts, int wires) {
    int f = 0;
    std::vector<std::pair<int, int>> faces_of;
    for (std::size_t c = 0; c < use_counts.size(); ++c) {
      const int first = f;
      for (int u = 0; u < use_counts[c]; ++u, ++f) {
        planes.at(f) = {{0, 0, static_cast<double>(c)}, {1, 0, 0}, {0, 1, 0}};
        kit.face(cad_test::plane_surface, &planes[f]);
        kit.edge(f, uv_line({0, 0}, {1, 0}, 2));
      }
      faces_of.push_back({first, f});
    }
    for (int w = 0; w < wires; ++w) kit.wire({{0, 5, 0}, {1, 5, 0}});
    cad = kit.working();
    // The uses start as separate curves; merging the later ones into the first gives a class with
    // the wanted use count.
    for (const auto &[a, b] : faces_of)
      for (int g = a + 1; g < b; ++g)
        drv_curve_classes_merge(cad, drv_face_edge(drv_cad_face(cad, a), 0)->curve_id,
                                drv_face_edge(drv_cad_face(cad, g), 0)->curve_id);
    cad->space_steps = &kFakes;
    // Resetting here means that a test has to set fail_at or collapses after it has built its
    // model.
    log() = Log{};
    log().session = kit.session;
    kit.session->tolerances.sewing_tolerance = 0.005;
    kit.session->tolerances.trace_level = 30;
  }
  double tolerance() const { return kit.session->tolerances.sewing_tolerance; }
};

// From 0.005 the steps run at 0.005 / 100, 0.005 / 10 and 0.005.
TEST(DrvProcessXyzTopology, ThreeStepsAtAHundredthATenthAndTheFullTolerance) {
  Model m({2}, 0);
  ASSERT_EQ(drv_process_xyz_topology(m.cad), 0);
  const std::vector<double> seen = log().tolerances_of("project1");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_DOUBLE_EQ(seen[0], 0.00005);
  EXPECT_DOUBLE_EQ(seen[1], 0.0005);
  EXPECT_DOUBLE_EQ(seen[2], 0.005);
  EXPECT_EQ(log().count("overlaps1"), 3);
  EXPECT_EQ(log().count("degenerate"), 4);  // two faces in each reduced step
  // Compared exactly: the schedule has to restore the value itself, not one that went through a
  // division and a multiplication.
  EXPECT_EQ(m.tolerance(), 0.005);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "Processing XYZ topology - step 3-2...\n"), 1);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "e : "), 3);
}

TEST(DrvProcessXyzTopology, FailureEndsAtOnceAndGivesTheToleranceBack) {
  // The calls of step 1: analyse, degenerate x 2, project, overlaps; step 2
  // then analyses and marks: its projection is call 9.
  for (const int at : {2, 4, 9, 12, 13}) {
    // Calls 2 and 4 fail in the first step and call 9 in the second. The two reduced steps take
    // five calls each, so 12 and 13 fail in the step at full tolerance, which marks no faces.
    Model m({2}, 0);
    log().fail_at = at;
    log().fail_status = -5;
    EXPECT_EQ(drv_process_xyz_topology(m.cad), -5) << at;
    EXPECT_EQ(static_cast<int>(log().calls.size()), at);
    EXPECT_EQ(m.tolerance(), 0.005) << at;
  }
}

TEST(DrvProcessXyzTopology, RemovedFacesAreNotMarked) {
  Model m({2}, 0);
  // Set after the classes were merged, so the curve still counts two uses while one live face is
  // left to mark: once in each of the two reduced steps.
  drv_cad_face(m.cad, 1)->flags |= DRV_FACE_REMOVED;
  ASSERT_EQ(drv_process_xyz_topology(m.cad), 0);
  EXPECT_EQ(log().count("degenerate"), 2);
}

struct PassCase {
  const char *name;
  std::vector<int> use_counts;
  int manifold, closed;
  double tolerance;
  int passes;
};

class Passes : public ::testing::TestWithParam<PassCase> {};

// No collapses are reported here, so "project3" runs once in each pass and its count is the number
// of passes.
TEST_P(Passes, RaiseTheToleranceWhileCurvesAreNotManifold) {
  const PassCase &c = GetParam();
  Model m(c.use_counts, 0);
  m.kit.session->tolerances.sewing_tolerance = c.tolerance;
  ASSERT_EQ(drv_process_topology(m.cad, c.manifold, c.closed), 0);
  const std::vector<double> seen = log().tolerances_of("project3");
  ASSERT_EQ(static_cast<int>(seen.size()), c.passes);
  double t = c.tolerance;
  for (int k = 0; k < c.passes; ++k) {
    t *= 1.21;
    EXPECT_DOUBLE_EQ(seen[k], t) << k;
  }
  // The raised tolerance stays.
  EXPECT_DOUBLE_EQ(m.tolerance(), t);
  EXPECT_LT(m.tolerance(), 0.01);
  // Free curves raise the tolerance when the geometry is declared closed, but the non-manifold
  // step runs only where a curve has more than two uses.
  EXPECT_EQ(log().count("nonmanifold"), c.use_counts[0] > 2 ? c.passes : 0);
}

// From 0.005 the passes run at 0.00605, 0.00732 and 0.00886; a fourth would need 0.01072. A start
// of 0.01 / 1.21 would reach the ceiling at once, so it gets no pass. Zero and negative values
// never grow towards the ceiling and must not start the loop.
const PassCase kPassCases[] = {
    {"non_manifold", {3}, 1, 0, 0.005, 3},  // 0.005 x 1.21^3 < 0.01 <= 0.005 x 1.21^4
    {"manifold_off", {3}, 0, 1, 0.005, 0},
    {"all_manifold", {2}, 1, 1, 0.005, 0},
    {"free_when_closed", {1}, 1, 1, 0.005, 3},
    {"free_when_open", {1}, 1, 0, 0.005, 0},
    {"at_the_ceiling", {3}, 1, 0, 0.01 / 1.21, 0},
    {"zero_tolerance", {3}, 1, 1, 0.0, 0},
    {"negative_tolerance", {3}, 1, 1, -1.0, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, Passes, ::testing::ValuesIn(kPassCases),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

TEST(DrvProcessTopology, CollapseCyclesAndRepeatsRunUntilNothingCollapses) {
  Model m({3}, 0);
  m.kit.session->flags_a |= DRV_REMOVE_DUPLICATE_CAD_FACES;
  // 0.008 x 1.21 = 0.00968 is still below 0.01, and the next raise is not.
  m.kit.session->tolerances.sewing_tolerance = 0.008;  // one pass
  // The five cycles use up the reports 7 to 3. Within the pass the runs report 2, 1 and 0, which
  // makes three collapse runs and two repeated projections after the first one.
  log().collapses = 7;  // five cycles at most, then two repeats in the pass
  ASSERT_EQ(drv_process_topology(m.cad, 1, 0), 0);
  EXPECT_EQ(log().count("collapse"), 5 + 3);
  EXPECT_EQ(log().count("project3"), 5 + 1 + 2);
  EXPECT_EQ(log().count("duplicates"), 2);
  EXPECT_EQ(log().count("nonmanifold"), 1);
}

TEST(DrvProcessTopology, InnerStatusesAreIgnoredButALackOfMemoryEndsTheRun) {
  {
    // A status of -1 from this run is dropped, and the schedule goes on into its passes.
    Model m({3}, 0);
    log().fail_at = 1;  // the first periodic-face run
    log().fail_status = -1;
    EXPECT_EQ(drv_process_topology(m.cad, 1, 0), 0);
    EXPECT_GT(log().count("project3"), 0);
  }
  {
    Model m({3}, 0);
    log().fail_at = 3;  // the substep-4 periodic-face run gives the result
    log().fail_status = -1;
    // With manifold off there are no passes, so the status of this last run is what the caller
    // gets, -1 included.
    EXPECT_EQ(drv_process_topology(m.cad, 0, 0), -1);
  }
  // Unlike -1, a status of -5 stops the schedule wherever it comes up, with no further step
  // called.
  for (const int at : {1, 2, 5, 6}) {
    Model m({3}, 0);
    log().fail_at = at;
    log().fail_status = -5;
    EXPECT_EQ(drv_process_topology(m.cad, 1, 0), -5) << at;
    EXPECT_EQ(static_cast<int>(log().calls.size()), at);
  }
}

TEST(DrvProcessTopology, SweepResetsTheMarksOfNonManifoldClasses) {
  Model m({3, 2}, 0);
  // One raise would give 0.01089, beyond the ceiling, so no pass runs and the marks are reset by
  // the sweep outside the passes.
  m.kit.session->tolerances.sewing_tolerance = 0.009;
  const drv_edge *shared = drv_face_edge(drv_cad_face(m.cad, 0), 0);
  const drv_edge *manifold = drv_face_edge(drv_cad_face(m.cad, 3), 0);
  for (const drv_edge *e : {shared, manifold}) {
    drv_curve_class(m.cad, e->curve_id)->mark = 2;
    for (const int p : e->end_point_ids) drv_point_class(m.cad, p)->mark = 2;
  }
  ASSERT_EQ(drv_process_topology(m.cad, 1, 0), 0);
  EXPECT_EQ(drv_curve_class(m.cad, shared->curve_id)->mark, 0);
  EXPECT_EQ(drv_point_class(m.cad, shared->end_point_ids[0])->mark, 0);
  EXPECT_EQ(drv_curve_class(m.cad, manifold->curve_id)->mark, 2);
  EXPECT_EQ(drv_point_class(m.cad, manifold->end_point_ids[1])->mark, 2);
}

TEST(DrvProcessWireTopology, WithoutWiresNothingRuns) {
  Model m({2}, 0);
  // Building the model may have left messages; clearing them makes the count below speak for this
  // call alone.
  m.kit.c.recorder.messages.clear();
  EXPECT_EQ(drv_process_wire_topology(m.cad), 0);
  EXPECT_TRUE(log().calls.empty());
  EXPECT_EQ(m.kit.c.recorder.messages.size(), 0u);
}

// The tolerance comes back to full before the curve ends are projected, so the wire steps see
// 0.00005 and 0.0005 and both "project1" runs see 0.005.
TEST(DrvProcessWireTopology, WireRunsAtReducedTolerancesThenCurveEndsAtFull) {
  Model m({2}, 1);
  ASSERT_EQ(drv_process_wire_topology(m.cad), 0);
  const std::vector<double> merges = log().tolerances_of("merge_wires");
  const std::vector<double> projections = log().tolerances_of("project_wires1");
  const std::vector<double> full = log().tolerances_of("project1");
  ASSERT_EQ(merges.size(), 2u);
  ASSERT_EQ(projections.size(), 2u);
  ASSERT_EQ(full.size(), 2u);
  for (const auto &seen : {merges, projections}) {
    EXPECT_DOUBLE_EQ(seen[0], 0.00005);
    EXPECT_DOUBLE_EQ(seen[1], 0.0005);
  }
  EXPECT_DOUBLE_EQ(full[0], 0.005);
  EXPECT_DOUBLE_EQ(full[1], 0.005);
  EXPECT_EQ(m.tolerance(), 0.005);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "Processing wire XYZ topology - step 3-1...\n"), 2);
}

TEST(DrvProcessWireTopology, FailureEndsAtOnceAndGivesTheToleranceBack) {
  for (const int at : {2, 4, 6, 8}) {
    Model m({2}, 1);
    log().fail_at = at;
    log().fail_status = -5;
    EXPECT_EQ(drv_process_wire_topology(m.cad), -5) << at;
    EXPECT_EQ(static_cast<int>(log().calls.size()), at);
    EXPECT_EQ(m.tolerance(), 0.005) << at;
  }
}

TEST(DrvSpaceSchedules, NoCadOrSession) {
  EXPECT_EQ(drv_process_xyz_topology(nullptr), -1);
  EXPECT_EQ(drv_process_topology(nullptr, 1, 1), -1);
  EXPECT_EQ(drv_process_wire_topology(nullptr), -1);
  // A zeroed CAD has a null session, and without a session there is no tolerance to work with.
  drv_cad empty{};
  EXPECT_EQ(drv_process_xyz_topology(&empty), -1);
}

}  // namespace
