/*
 * Checks integer and fixed-point field formatting against literal expected texts, with two helpers
 * that turn the formatter's character buffer into a string the case tables can compare.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/format/fortran_format.h"

namespace {

using namespace qv::edit;

// The string's extent comes from the formatter's return value, so the buffer needs no terminating
// null.
std::string integer(std::int64_t v, int w, overflow mode) {
  char out[kMaxFieldChars];
  return std::string(out, format_integer(out, v, w, mode));
}

std::string fixed(double v, int w, int d) {
  char out[kMaxFieldChars];
  return std::string(out, format_fixed(out, v, w, d));
}

TEST(EditDescriptors, IntegerOverflowModes) {
  struct Case {
    std::int64_t value;
    int width;
    const char *whole;
    const char *stars;
  };
  // A minus sign takes a column: -99 fills width 3, while -100 needs four and so widens or turns
  // to asterisks. Width 0 still gives one asterisk.
  const Case cases[] = {
      {42, 3, " 42", " 42"},
      {999, 3, "999", "999"},
      {1000, 3, "1000", "***"},
      {-99, 3, "-99", "-99"},
      {-100, 3, "-100", "***"},
      {10000, 4, "10000", "****"},
      {INT64_MIN, 8, "-9223372036854775808", "********"},
      {7, 0, "7", "*"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(integer(c.value, c.width, overflow::whole), c.whole) << c.value;
    EXPECT_EQ(integer(c.value, c.width, overflow::asterisks), c.stars) << c.value;
  }
}

TEST(EditDescriptors, FixedPoint) {
  struct Case {
    double value;
    int width, digits;
    const char *text;
  };
  // 123.456 with three digits needs seven columns, so width 8 pads one blank and width 6 gives six
  // asterisks.
  const Case cases[] = {
      {1.0, 6, 0, "    1."},
      {0.5, 4, 2, "0.50"},
      {-0.5, 4, 2, "-.50"},        // the leading zero goes first
      {-0.001, 6, 2, "  0.00"},    // no sign on a rounded zero
      {123.456, 8, 3, " 123.456"},
      {123.456, 6, 3, "******"},
      {1.0e300, 10, 2, "**********"},
      {std::numeric_limits<double>::quiet_NaN(), 5, 1, "  NaN"},
      {-std::numeric_limits<double>::infinity(), 5, 1, "*****"},
  };
  for (const Case &c : cases) EXPECT_EQ(fixed(c.value, c.width, c.digits), c.text) << c.value;
}

}  // namespace
