// The contour checks' sweeps on a whole deprecated run: a check that finds
// nothing to split stops after its first sweep.

#include <gtest/gtest.h>

#include "plexura/include/quorvane/plexura.h"
#include "plexura/tests/deprecated/legacy_fixture.h"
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

}  // namespace
