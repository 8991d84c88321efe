// docs/skarven.md lists every parameter of the parallel mesher as its table
// defines it.

#include <gtest/gtest.h>

#include "skarven/src/skv_session.h"
#include "testing/param_page.h"

namespace {

TEST(SkarvenParameterPage, ListsEveryParameterAsTheTableDefinesIt) {
  int count = 0;
  const qv::param_def *defs = skv_parameter_definitions(&count);
  ASSERT_GT(count, 0);
  EXPECT_EQ(qv_test::param_page_faults(QV_SOURCE_DIR "/docs/skarven.md", "skarven", defs, count), "");
}

}  // namespace
