// The kernel store a test made without a session is freed when the test
// ends: the sessions of later tests in the same process make their own.

#include <gtest/gtest.h>

#include "tetra/tests/kit/kernel_record.h"

namespace {

class FreeQuietStore : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo &) override { tetra_kit::free_quiet_store(); }
};

[[maybe_unused]] const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreeQuietStore);
  return true;
}();

}  // namespace
