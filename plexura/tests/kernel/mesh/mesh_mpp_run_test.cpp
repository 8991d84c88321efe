// The post-processing driver on plane patches: the passes it runs and
// skips, its counter lines and its result.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plexura/tests/postprocess_fixture.h"
#include "plexura/kernel/mesh/pxr_mpp_run.h"

namespace {

using plexura_test::PatchTest;

// The tests tell which passes ran from the recorded messages, so each one calls make() first and
// reads the messages after the run.
struct DriverTest : PatchTest {
  void make(bool quadrangle = false) {
    patch(plane_face(), 0, 0, 0.25, 0.25, 4, 4, false);
    if (quadrangle) {
      // A quadrangle beside the patch, on its own corners.
      const int first = mesh->vertex_count + 1;
      ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, first + 1), 0);
      vertex_on(first, face, 1.25, 0);
      vertex_on(first + 1, face, 1.25, 0.25);
      const int q = mesh->element_count + 1;
      ASSERT_EQ(pxr_mesh_set_element_count(mesh, q), 0);
      // The cell spans 1 to 1.25 beside the patch and shares its corners at(4, 0) and at(4, 1), so
      // only two vertices are added.
      element_on(q, face, {at(4, 0), first, first + 1, at(4, 1)});
      finish();
    }
    mesh->message_band_positive = 3000000;
    mesh->progress_start = 60;
    mesh->progress_end = 100;
    mesh->intersection_cost_budget = 1e9;
    mesh->element_order = 1;
    pxr_mesh_set_setting(mesh, kPxrCorrectIntersections, true);
    ASSERT_EQ(pxr_mesh_set_message_callback(mesh, nullptr, nullptr), 0);
  }
  std::vector<std::string> with_code(int code) const {
    std::vector<std::string> out;
    for (const auto &m : recorder.messages)
      if (m.code == code) out.push_back(m.description);
    return out;
  }
  // Recognises the prevention by its progress text alone, so the string must follow that wording:
  // a test expecting no prevention would otherwise pass without checking it.
  bool prevention_ran() const {
    for (const auto &m : recorder.messages)
      if (m.description.find("post processing progress") != std::string::npos) return true;
    return false;
  }
};

TEST_F(DriverTest, TrianglesRunThePreventionAndEndSound) {
  make();
  ASSERT_EQ(pxr_mpp_run(mesh), 0);
  EXPECT_EQ(check(), "");
  EXPECT_TRUE(prevention_ran());
  // The grid serves only during the run and must be gone afterwards.
  EXPECT_EQ(mesh->uniform_grid, nullptr);
  EXPECT_EQ(mesh->intersecting_face_count, 0);
}

TEST_F(DriverTest, OneQuadrangleMeansNoGridAndNoPrevention) {
  make(true);
  ASSERT_EQ(pxr_mpp_run(mesh), 0);
  EXPECT_FALSE(prevention_ran());
  EXPECT_EQ(mesh->uniform_grid, nullptr);
}

TEST_F(DriverTest, ValidationOutputListsTheSevenCountersInOrder) {
  make();
  pxr_mesh_set_setting(mesh, kPxrCorrectIntersections, false);
  pxr_mesh_set_setting(mesh, kPxrDebugMessages, true);
  ASSERT_EQ(pxr_mpp_run(mesh), 0);
  std::vector<std::string> lines = with_code(0);
  ASSERT_GE(lines.size(), 7u);
  // Other lines with code 0 may come first; the counters are the last seven, and the size check
  // above keeps end() - 7 in range.
  lines.erase(lines.begin(), lines.end() - 7);
  const char *keys[] = {"operation.edge_swaped.count",   "operation.edge_collapsed.count",
                        "operation.ghost_removed.count", "operation.vertices_inserted",
                        "corrections.folding.count",     "corrections.pinch.count",
                        "operation.quadratic.quadrangle.split.count"};
  // rfind with position 0 tests for a prefix, so the counter values after the equals sign stay
  // free.
  for (int k = 0; k < 7; ++k) { EXPECT_EQ(lines[k].rfind(std::string("VALID.ONDrel.mpp.") + keys[k] + " = ", 0), 0u) << lines[k]; }
}

TEST_F(DriverTest, NoValidationOutputNoCounterLines) {
  make();
  ASSERT_EQ(pxr_mpp_run(mesh), 0);
  for (const auto &line : with_code(0)) { EXPECT_EQ(line.find("VALID.ONDrel.mpp.operation"), std::string::npos); }
}

TEST_F(DriverTest, OrderOneIgnoresTheQuadraticMarks) {
  make();
  // make() sets element order 1, so neither mark may change the result from 0.
  pxr_mesh_set_setting(mesh, kPxrInvalidJacobiansRemain, true);
  pxr_mesh_set_setting(mesh, kPxrNodesStraightened, true);
  EXPECT_EQ(pxr_mpp_run(mesh), 0);
}

TEST_F(DriverTest, InterruptedPreventionIsTheResult) {
  make();
  pxr_mesh_set_interrupt_callback(
      mesh,
      [](int *flag, void *) -> quorvane_status_t {
        *flag = 1;
        // The callback itself succeeds; the -1 expected below comes from the flag, and the grid
        // has to be released on this early exit too.
        return 0;
      },
      nullptr);
  EXPECT_EQ(pxr_mpp_run(mesh), -1);
  EXPECT_EQ(mesh->uniform_grid, nullptr);
}

TEST_F(DriverTest, FailingAllocationsGiveMinusFiveOrTheReservation) {
  // A prevention out of memory is reported and the driver goes on with 1;
  // elsewhere -5 is the result.
  for (long n = 0;; ++n) {
    TearDown(), SetUp();
    recorder.messages.clear();
    make();
    // Armed only after make(), so n counts from the start of the driver's run, and disarmed before
    // the checks, which may allocate themselves.
    qv_test::fail_allocation_after(n);
    const int status = pxr_mpp_run(mesh);
    qv_test::fail_allocation_after(-1);
    ASSERT_EQ(check_mesh_topology(), "") << "failing allocation " << n;
    EXPECT_EQ(mesh->uniform_grid, nullptr) << "failing allocation " << n;
    // n has passed the last allocation, so this run was undisturbed and the loop ends.
    if (!qv_test::allocation_failed()) {
      EXPECT_EQ(status, 0);
      return;
    }
    // 0 is allowed because a failed allocation need not reach the result; 1 must come with exactly
    // one out-of-memory message.
    ASSERT_TRUE(status == 0 || status == 1 || status == -5) << "failing allocation " << n << ": " << status;
    if (status == 1) {
      EXPECT_EQ(with_code(3003000),
                std::vector<std::string>{"Not enough memory for intersection prevention algorithm. Abort the process.\n"});
    }
  }
}

TEST_F(DriverTest, NullMeshIsRefused) { EXPECT_EQ(pxr_mpp_run(nullptr), -1); }

}  // namespace
