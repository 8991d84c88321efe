// docs/plexura.md lists every parameter of the surface mesher and of its
// CAD pre-processor as their tables define them.

#include <gtest/gtest.h>

#include "plexura/dravik/kernel/model/drv_session.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "testing/param_page.h"

namespace {

TEST(PlexuraParameterPage, ListsEveryParameterAsTheTablesDefineThem) {
  int count = 0;
  const qv::param_def *defs = pxr_parameter_definitions(&count);
  ASSERT_GT(count, 0);
  EXPECT_EQ(qv_test::param_page_faults(QV_SOURCE_DIR "/docs/plexura.md", "plexura", defs, count), "");
  defs = drv_parameter_definitions(&count);
  ASSERT_GT(count, 0);
  EXPECT_EQ(qv_test::param_page_faults(QV_SOURCE_DIR "/docs/plexura.md", "dravik", defs, count), "");
}

}  // namespace
