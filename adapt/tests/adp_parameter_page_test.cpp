// docs/adapt.md lists every parameter of the adaptation library as its
// table defines it.

#include <gtest/gtest.h>

#include "adapt/src/adp_session.h"
#include "testing/param_page.h"

namespace {

TEST(AdaptParameterPage, ListsEveryParameterAsTheTableDefinesIt) {
  int count = 0;
  const qv::param_def *defs = adp_parameter_definitions(&count);
  ASSERT_GT(count, 0);
  EXPECT_EQ(qv_test::param_page_faults(QV_SOURCE_DIR "/docs/adapt.md", "adapt", defs, count), "");
}

}  // namespace
