// The contour checks' sweeps on a whole deprecated run: a check that finds
// nothing to split stops after its first sweep.

#include <gtest/gtest.h>

#include "plexura/include/quorvane/plexura.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "plexura/tests/process_models.h"

namespace {

struct OlderPathContours : legacy_test::LegacySession {
  void set(const char *name, const char *value) {
    ASSERT_EQ(quorvane_plexura_set_param(session, name, value), QUORVANE_STATUS_OK) << name;
  }
};

TEST_F(OlderPathContours, ACheckWithoutOffenderSweepsOnce) {
  process_test::Box box;
  box.build(cad);
  set("use_deprecated_size_management", "yes");
  set("use_deprecated_lineic_mesher", "yes");
  set("global_physical_size", "0.5");
  set("CheckCloseEdges", "3");
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  const quorvane_status_t s = quorvane_plexura_compute_mesh(session);
  ASSERT_TRUE(s == QUORVANE_STATUS_OK || s == 1) << s << "\n" << text();
  EXPECT_TRUE(said("CheckCloseEdges 1/3\n")) << text();
  EXPECT_FALSE(said("CheckCloseEdges 2/3\n")) << text();
}

// A thin box: the long edges of its thin faces stay within each other's
// rectangles after every split, so the check uses all its sweeps.
TEST_F(OlderPathContours, ACheckThatKeepsFindingEdgesRunsItsSweepCount) {
  process_test::Box box;
  box.side = {10, 0.05, 1};
  box.build(cad);
  set("use_deprecated_size_management", "yes");
  set("use_deprecated_lineic_mesher", "yes");
  set("global_physical_size", "1");
  set("CheckCloseEdges", "2");
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  const quorvane_status_t s = quorvane_plexura_compute_mesh(session);
  ASSERT_TRUE(s == QUORVANE_STATUS_OK || s == 1) << s << "\n" << text();
  EXPECT_TRUE(said("CheckCloseEdges 1/2\n")) << text();
  EXPECT_TRUE(said("CheckCloseEdges 2/2\n")) << text();
  EXPECT_FALSE(said("CheckCloseEdges 3/2\n"));
}

}  // namespace
