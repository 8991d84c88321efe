// The intersection prevention loop on plane patches, with and without a
// second face crossing them: iterations, progress, limits, lists and the
// mesh check afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plexura/tests/postprocess_fixture.h"
#include "plexura/kernel/mesh/pxr_prevent.h"
#include "plexura/kernel/mesh/pxr_triangle_tests.h"
#include "plexura/kernel/mesh/pxr_result_check.h"
#include "common/predicates/robust_predicates.h"

namespace {

using plexura_test::PatchTest;

struct Sent {
  int code;
  std::string text;
};

struct PreventTest : PatchTest {
  std::vector<Sent> sent;
  cad_test::Plane wall{{0.5, 0.5, -0.3}, {1, 0, 0}, {0, 0, 1}};
  int interrupt_after = -1;
  int interrupt_calls = 0;
  static inline std::clock_t now = 0;
  static std::clock_t fake_clock() { return now; }

  static quorvane_status_t record(quorvane_message_t *message, void *user) {
    auto *self = static_cast<PreventTest *>(user);
    int code = 0;
    const char *text = nullptr;
    quorvane_message_get_number(message, &code);
    quorvane_message_get_description(message, &text);
    self->sent.push_back({code, text ? text : ""});
    return 0;
  }
  static quorvane_status_t interrupt(int *flag, void *user) {
    auto *self = static_cast<PreventTest *>(user);
    if (self->interrupt_after >= 0 && ++self->interrupt_calls > self->interrupt_after) *flag = 1;
    return 0;
  }

  // A 4 x 4 patch of the plane z = 0 over [0,1]^2; with cross, two frozen or
  // free triangles of a vertical wall through its middle.
  void make(bool cross, bool frozen) {
    patch(plane_face(), 0, 0, 0.25, 0.25, 4, 4, false);
    if (cross) {
      quorvane_cad_face_t *other = face_of(cad_test::plane_surface, &wall, 2);
      const int first = mesh->vertex_count + 1;
      ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, first + 3), 0);
      vertex_on(first, other, -0.3, 0);
      vertex_on(first + 1, other, 0.3, 0);
      vertex_on(first + 2, other, 0.3, 0.6);
      vertex_on(first + 3, other, -0.3, 0.6);
      const int e = mesh->element_count + 1;
      ASSERT_EQ(pxr_mesh_set_element_count(mesh, e + 1), 0);
      element_on(e, other, {first, first + 1, first + 2});
      element_on(e + 1, other, {first, first + 2, first + 3});
      finish();
    }
    if (frozen)
      for (int i = 1; i <= mesh->element_count; ++i) pxr_mesh_element(mesh, i).flags |= 3;
    for (int v = 1; v <= mesh->vertex_count; ++v)
      pxr_mesh_vertex(mesh, v).min_quality = static_cast<float>(pxr_mpp_min_ball_quality(mesh, v));
    pxr_mesh_set_message_callback(mesh, record, this);
    pxr_mesh_set_interrupt_callback(mesh, interrupt, this);
    pxr_mesh_set_setting(mesh, kPxrDebugMessages, true);
    mesh->message_band_positive = 3000000;
    mesh->progress_start = 60;
    mesh->progress_end = 100;
    mesh->intersection_cost_budget = 1e9;
    mesh->clock = fake_clock;
    now = 0;
    ASSERT_EQ(pxr_mpp_build_element_grid(mesh), 0);
  }

  // Crossing pairs with no corner in common by an all-pairs scan: the
  // wall's corners are not dyadic, so only exact predicates agree on the
  // points where it touches the patch.
  int brute_force_crossings() {
    int n = 0;
    auto corners = [&](const pxr_element &e, const double *out[3]) {
      for (int c = 0; c < 3; ++c) out[c] = pxr_mesh_vertex(mesh, e.nodes[c]).xyz;
    };
    for (int a = 1; a <= mesh->element_count; ++a)
      for (int b = a + 1; b <= mesh->element_count; ++b) {
        const pxr_element &A = pxr_mesh_element(mesh, a), &B = pxr_mesh_element(mesh, b);
        if ((A.flags & kPxrElementDeleted) || (B.flags & kPxrElementDeleted)) continue;
        bool shared = false;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) shared |= A.nodes[i] == B.nodes[j];
        if (shared) continue;
        const double *ta[3], *tb[3];
        corners(A, ta), corners(B, tb);
        n += qv::triangles_meet(ta, tb);
      }
    return n;
  }

  std::vector<std::string> texts(int code) const {
    std::vector<std::string> out;
    for (const auto &s : sent)
      if (s.code == code) out.push_back(s.text);
    return out;
  }
};

TEST_F(PreventTest, NoCrossingRunsIterationsOneAndTwentyFive) {
  make(false, false);
  ASSERT_EQ(pxr_mpp_prevent_intersections(mesh), 0);
  EXPECT_EQ(mesh->uniform_grid, nullptr);
  EXPECT_EQ(check(), "");
  // Iteration 1 (61), the jump to 25 (60 + 25 * 40/27 = 97) and the close (98).
  const std::vector<std::string> progress = texts(3009001);
  ASSERT_EQ(progress.size(), 3u) << ::testing::PrintToString(progress);
  EXPECT_EQ(progress[0], "Progress : 61.00%  (post processing progress : 0.00%)\n");
  EXPECT_EQ(progress[1], "Progress : 97.00%  (post processing progress : 96.00%)\n");
  EXPECT_EQ(progress[2], "Progress : 98.00%  (post processing progress : 100.00%)\n");
  const std::vector<std::string> counters = texts(0);
  ASSERT_EQ(counters.size(), 3u) << ::testing::PrintToString(counters);
  EXPECT_EQ(counters[1], "VALID.ONDrel.mpp.intersection_first.count = 0\n");
  EXPECT_EQ(counters[2], "VALID.ONDrel.mpp.intersection.count = 0\n");
  EXPECT_GT(mesh->intersection_tested_count, 0);
  EXPECT_EQ(mesh->intersecting_face_count, 0);
  EXPECT_EQ(mesh->intersecting_edge_count, 0);
  EXPECT_TRUE(texts(3008100).empty());
}

TEST_F(PreventTest, FrozenCrossingIsListedAndCountedExactlyAtTheEnd) {
  make(true, true);
  ASSERT_EQ(pxr_mpp_prevent_intersections(mesh), 0);
  EXPECT_EQ(check(), "");
  // Every iteration re-tests the pair: the progress climbs 61, 62, 64, ...
  const std::vector<std::string> progress = texts(3009001);
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress[0].substr(0, 16), "Progress : 61.00");
  EXPECT_EQ(progress[1].substr(0, 16), "Progress : 62.00");
  EXPECT_EQ(progress[2].substr(0, 16), "Progress : 64.00");
  EXPECT_EQ(progress.back().substr(0, 16), "Progress : 98.00");
  ASSERT_GT(mesh->intersecting_face_count, 0);
  for (int k = 0; k < mesh->intersecting_face_count; ++k) {
    const pxr_element &e = pxr_mesh_element(mesh, mesh->intersecting_faces[k]);
    EXPECT_FALSE(e.flags & kPxrElementDeleted);
    EXPECT_TRUE(e.marks & kPxrElementStillIntersecting);
  }
  EXPECT_EQ(mesh->intersection_count, mesh->intersecting_face_count);
  // The loop's marks are a guess; the warning waits for the exact count.
  EXPECT_TRUE(texts(3008100).empty());
  EXPECT_EQ(pxr_mpp_check_result(mesh), 1);
  const std::vector<std::string> warning = texts(3008100);
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_EQ(warning[0], "Warning : " + std::to_string(brute_force_crossings()) +
                            " intersection(s) may be still present in the resulting mesh\n");
}

TEST_F(PreventTest, SecondRunStartsFromClearFlags) {
  make(true, true);
  ASSERT_EQ(pxr_mpp_prevent_intersections(mesh), 0);
  const std::vector<int> first(mesh->intersecting_faces, mesh->intersecting_faces + mesh->intersecting_face_count);
  ASSERT_EQ(pxr_mpp_build_element_grid(mesh), 0);
  ASSERT_EQ(pxr_mpp_prevent_intersections(mesh), 0);
  const std::vector<int> second(mesh->intersecting_faces, mesh->intersecting_faces + mesh->intersecting_face_count);
  EXPECT_EQ(second, first);
  EXPECT_EQ(mesh->intersection_count, mesh->intersecting_face_count);
}

TEST_F(PreventTest, FreeCrossingIsCorrectedOrCountedExactly) {
  make(true, false);
  ASSERT_EQ(pxr_mpp_prevent_intersections(mesh), 0);
  EXPECT_EQ(check(), "");
  pxr_result_defects d;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &d), 0);
  // Moved vertices may also fold triangles with a corner in common.
  EXPECT_GE(d.crossing_pairs, brute_force_crossings());
  const int left = d.crossing_pairs + d.wire_crossings;
  EXPECT_EQ(pxr_mpp_check_result(mesh), d.total() > 0 ? 1 : 0);
  const std::vector<std::string> warning = texts(3008100);
  ASSERT_EQ(warning.size(), left > 0 ? 1u : 0u);
  if (left > 0) {
    EXPECT_EQ(warning[0], "Warning : " + std::to_string(left) +
                              " intersection(s) may be still present in the resulting mesh\n");
  }
}

// The patch and the wall as pieces of the input sewn shut: two pieces
// (solids that overlap in the model) or one. Runs the loop and tells
// whether it left the mesh as it was; crossings receives the crossing pairs
// before.
bool prevent_with_pieces(PreventTest &t, bool apart, int *crossings) {
  pxr_mesh *mesh = t.mesh;
  const int patch_elements = mesh->element_count - 2;
  for (int e = 1; e <= mesh->element_count; ++e) pxr_mesh_element(mesh, e).tag = e <= patch_elements ? 1 : 2;
  qv::int_map pieces{};
  EXPECT_EQ(qv::int_map_init(&pieces, 4, 4), 0);
  qv::int_map_set(&pieces, 1, 1);
  qv::int_map_set(&pieces, 2, apart ? 2 : 1);
  mesh->closed_pieces = &pieces;
  std::vector<double> before, after;
  for (int v = 1; v <= mesh->vertex_count; ++v)
    for (double x : pxr_mesh_vertex(mesh, v).xyz) before.push_back(x);
  const int elements = mesh->element_count;
  *crossings = t.brute_force_crossings();
  EXPECT_EQ(pxr_mpp_prevent_intersections(mesh), 0);
  for (int v = 1; v <= mesh->vertex_count; ++v)
    for (double x : pxr_mesh_vertex(mesh, v).xyz) after.push_back(x);
  pxr_result_defects d;
  EXPECT_EQ(pxr_mpp_count_result_defects(mesh, &d), 0);
  if (apart) { EXPECT_EQ(d.crossing_pairs, *crossings); }
  mesh->closed_pieces = nullptr;
  qv::int_map_release(&pieces);
  return after == before && mesh->element_count == elements;
}

// Overlapping solids are reported, not worked on: the loop leaves the
// crossing between two pieces alone and the final count has it; within one
// piece the loop corrects.
TEST_F(PreventTest, CrossingBetweenClosedPiecesIsLeftToTheCount) {
  make(true, false);
  int crossings = 0;
  EXPECT_TRUE(prevent_with_pieces(*this, true, &crossings));
  EXPECT_GT(crossings, 0);
}

TEST_F(PreventTest, CrossingWithinOnePieceIsWorkedOn) {
  make(true, false);
  int crossings = 0;
  EXPECT_FALSE(prevent_with_pieces(*this, false, &crossings));
  EXPECT_GT(crossings, 0);
}

// Out of time the loop gives up, but the crossing is not forgotten: the
// finished surface is counted and the run ends with a warning.
TEST_F(PreventTest, TimeLimitLeavesTheCrossingToTheFinalCount) {
  make(true, true);
  mesh->intersection_cost_budget = 0;
  PreventTest::now = 0;
  mesh->clock = [] { return PreventTest::now += CLOCKS_PER_SEC; };
  ASSERT_EQ(pxr_mpp_prevent_intersections(mesh), 0);
  EXPECT_EQ(mesh->uniform_grid, nullptr);
  EXPECT_EQ(mesh->intersection_tested_count, 0);
  EXPECT_TRUE(texts(3008100).empty());
  const int left = brute_force_crossings();
  ASSERT_GT(left, 0);
  EXPECT_EQ(pxr_mpp_check_result(mesh), 1);
  ASSERT_EQ(texts(3008100).size(), 1u);
  EXPECT_EQ(texts(3008100)[0],
            "Warning : " + std::to_string(left) + " intersection(s) may be still present in the resulting mesh\n");
  EXPECT_GT(mesh->intersecting_face_count, 0);
}

TEST_F(PreventTest, InterruptStopsWithMinusOne) {
  make(true, true);
  interrupt_after = 3;
  EXPECT_EQ(pxr_mpp_prevent_intersections(mesh), -1);
  EXPECT_EQ(mesh->uniform_grid, nullptr);
  EXPECT_EQ(mesh->intersecting_face_count, 0);
  EXPECT_TRUE(texts(3008100).empty());
}

TEST_F(PreventTest, NoGridIsRefused) {
  make(false, false);
  pxr_xyz_grid_free(mesh->uniform_grid);
  mesh->uniform_grid = nullptr;
  EXPECT_EQ(pxr_mpp_prevent_intersections(mesh), -1);
}

TEST_F(PreventTest, FailingAllocationsGiveMinusFiveOrGoOn) {
  // A failing message buffer only loses its message; the tables give -5.
  long n = 0;
  qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held held;
          make(true, false);
        }
        const int status = pxr_mpp_prevent_intersections(mesh);
        const bool failed = qv_test::allocation_failed();
        qv_test::allocation_failures_held held;
        ASSERT_EQ(check_mesh_topology(), "") << "run " << n;
        EXPECT_EQ(mesh->uniform_grid, nullptr);
        if (!failed) {
          EXPECT_EQ(status, 0);
        } else {
          EXPECT_TRUE(status == 0 || status == -5) << "run " << n << ": " << status;
        }
        ++n;
      },
      [&] { TearDown(), SetUp(); });
}

}  // namespace
