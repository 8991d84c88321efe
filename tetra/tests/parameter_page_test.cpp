// docs/tetra.md lists every parameter of the tetra mesher as its table
// defines it.

#include <gtest/gtest.h>

#include "testing/param_page.h"
#include "tetra/src/tetra_params.h"

namespace {

TEST(TetraParameterPage, ListsEveryParameterAsTheTableDefinesIt) {
  int count = 0;
  const qv::param_def *defs = tet_parameter_definitions(&count);
  ASSERT_GT(count, 0);
  EXPECT_EQ(qv_test::param_page_faults(QV_SOURCE_DIR "/docs/tetra.md", "tetra", defs, count), "");
}

}  // namespace
