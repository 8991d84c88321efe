// docs/hexa.md lists every parameter of the hexa mesher as its table
// defines it.

#include <gtest/gtest.h>

#include "hexa/src/hexa_session.h"
#include "testing/param_page.h"

namespace {

TEST(HexaParameterPage, ListsEveryParameterAsTheTableDefinesIt) {
  int count = 0;
  const qv::param_def *defs = hex_parameter_definitions(&count);
  ASSERT_GT(count, 0);
  EXPECT_EQ(qv_test::param_page_faults(QV_SOURCE_DIR "/docs/hexa.md", "hexa", defs, count), "");
}

}  // namespace
