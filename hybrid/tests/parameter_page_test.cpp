// docs/hybrid.md lists every parameter of the hybrid mesher as its table
// defines it.

#include <gtest/gtest.h>

#include "hybrid/src/hyb_session.h"
#include "testing/param_page.h"

namespace {

TEST(HybridParameterPage, ListsEveryParameterAsTheTableDefinesIt) {
  int count = 0;
  const qv::param_def *defs = hyb_parameter_definitions(&count);
  ASSERT_GT(count, 0);
  EXPECT_EQ(qv_test::param_page_faults(QV_SOURCE_DIR "/docs/hybrid.md", "hybrid", defs, count), "");
}

}  // namespace
