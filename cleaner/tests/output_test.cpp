#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/tests/kit/fixtures.h"
#include "quorvane/alloc.h"

namespace {

using namespace cln_test;

std::vector<std::int32_t> numbers_of(Stl_Maillage &m, int *count) {
  std::int32_t *array = nullptr;
  *count = m.numberOutputPoints(&array);
  std::vector<std::int32_t> out(array, array + array[0] + 1);
  quorvane_free(array);
  return out;
}

// Output numbering: a point within 0.01 x tolerance of an earlier one is
// numbered minus that one's number; one farther apart gets its own.
TEST(OutputNumbers, CoincidentPointsTakeTheFirstsNumberNegated) {
  for (const double gap : {0.0002, 0.002}) {
    SCOPED_TRACE(gap);
    Stl_Maillage m;
    m.tolerance = 0.1;  // coincidence within 0.001
    build(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {gap, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{1, 2, 3}, {4, 5, 6}});
    int count = 0;
    const std::vector<std::int32_t> numbers = numbers_of(m, &count);
    if (gap < 0.001) {
      EXPECT_EQ(count, 5);
      EXPECT_EQ(numbers, (std::vector<std::int32_t>{6, 1, 2, 3, -1, 4, 5}));
    } else {
      EXPECT_EQ(count, 6);
      EXPECT_EQ(numbers, (std::vector<std::int32_t>{6, 1, 2, 3, 4, 5, 6}));
    }
  }
  Stl_Maillage empty;
  int count = -1;
  EXPECT_EQ(numbers_of(empty, &count), std::vector<std::int32_t>{0});
  EXPECT_EQ(count, 0);
}

}  // namespace
