/*
 * Tests the text layer under the kernel messages: numbers set in columns of fixed width, whole
 * lines built from texts and numbers, and the table of output units that receives finished lines.
 * Lines come in two layouts, one that adds separating blanks by itself and one where the caller
 * gives the widths. Expected strings are compared blank by blank, because the columns are part of
 * the result.
 */
#include "tetra/kernel/messages/line_format.h"

#include <gtest/gtest.h>

#include <string>

#include "tetra/kernel/messages/units.h"

namespace {

std::string general(double v, int w, int d, int e = 2) {
  char out[128];
  format_general(out, v, w, d, e);
  return out;
}

TEST(LineFormat, GeneralNotationPicksFixedOrScientific) {
  struct Case {
    double value;
    int width, digits, exponent;
    const char *expected;
  } cases[] = {
      {26.5, 13, 4, 2, "    26.50    "},
      {0.0, 13, 4, 2, "    0.000    "},
      {0.1, 13, 4, 2, "   0.1000    "},
      {-0.25, 13, 4, 2, "  -0.2500    "},
      {12345.0, 13, 4, 2, "   1.2345E+04"},
      {0.05, 13, 4, 2, "   5.0000E-02"},
      {-3.0e-120, 13, 4, 2, "  -3.0000-120"},
      {1.5, 15, 5, 2, "     1.5000    "},
      {26.5, 25, 17, 3, "  26.500000000000000     "},
      {0.0, 25, 17, 3, "  0.0000000000000000     "},
      {1e-3, 25, 17, 3, " 1.00000000000000002E-003"},
      {-2.5e20, 25, 17, 3, "-2.50000000000000000E+020"},
  };
  // A fixed value leaves e + 2 blanks on the right, where an exponent would stand: 26.5 in 13
  // columns uses 9 and leaves 4. The digits count from the first significant one, giving 26.50.
  // Nonzero values below 0.1 or from 10^4 up go scientific, such as 0.05 and 12345. An exponent
  // too long for its two digits drops the E, as in -3.0000-120.
  for (const Case &c : cases) {
    EXPECT_EQ(general(c.value, c.width, c.digits, c.exponent), c.expected) << c.value;
  }
  // 9999.6 rounds to 4 significant digits past 10^4: scientific, with 4
  // decimals; 9999.4 stays fixed, its point written.
  EXPECT_EQ(general(9999.6, 13, 4), "   9.9996E+03");
  EXPECT_EQ(general(9999.4, 13, 4), "    9999.    ");
}

TEST(LineFormat, ListLayoutSeparatesNumbersButJoinsTexts) {
  KernelLine line;
  // The line opens with a blank. A number gets a blank on its left, a text gets one only after a
  // number, so the colon text and A join up.
  line.text(" ERR ").integer(8441).text(" : ").text("A").integer(-7).real(26.5).text("END");
  EXPECT_EQ(line.view(), std::string("  ERR  ") + "                8441" + "  : A" + " " +
                             "                  -7" + " " + "  26.500000000000000     " + " END");
  KernelLine first;
  first.integer(3).text(" X");
  EXPECT_EQ(first.view(), " " + std::string(19, ' ') + "3  X");
  EXPECT_EQ(KernelLine().view(), " ");
}

TEST(LineFormat, FixedLayoutUsesExactColumns) {
  KernelLine line(KernelLine::Layout::fixed);
  // 123456 does not fit 4 columns and becomes four stars, so the columns after it do not shift.
  line.text(" WAR ").integer(5225, 4).text(" :").integer(42, 9).integer(123456, 4).blanks(2).general(0.5, 13,
                                                                                                     4);
  EXPECT_EQ(line.view(), " WAR 5225 :       42****     0.5000    ");
  KernelLine bounds(KernelLine::Layout::fixed);
  // -2.25 lies exactly halfway, and the even digit wins: -2.2. The last value needs more than six
  // columns and becomes stars.
  bounds.fixed(1, 6, 0).fixed(1000, 6, 0).fixed(-2.25, 6, 1).fixed(1234567, 6, 0);
  EXPECT_EQ(bounds.view(), "    1. 1000.  -2.2******");
}

TEST(LineFormat, TabMovesToAColumn) {
  // Forward past the end, and back over a trailing blank.
  KernelLine row(KernelLine::Layout::fixed);
  // The texts fill 18 columns, the last one a blank. tab(18) steps back onto it, and the six
  // columns of 12.50 begin there.
  row.text("  ").text("saving [n]boite").text(" ").tab(18).fixed(12.5, 6, 2).text(" %");
  EXPECT_EQ(row.view(), "  saving [n]boite 12.50 %");
  KernelLine shorter(KernelLine::Layout::fixed);
  // Only 13 columns are filled here, so the tab adds four blanks and 100.00 begins at column 18.
  shorter.text("  reading   ").text(" ").tab(18).fixed(100, 6, 2).fixed(3, 11, 0).fixed(0.25, 13, 7);
  EXPECT_EQ(shorter.view(), "  reading        100.00         3.    0.2500000");
}

TEST(LineFormat, LinesAreCutAt511Characters) {
  KernelLine line;
  // Offers 1000 characters after the leading blank; the surplus is dropped.
  for (int i = 0; i < 100; ++i) line.text("0123456789");
  EXPECT_EQ(line.view().size(), KernelLine::kCapacity);
}

TEST(KernelUnitsTable, RedirectOpenAndClose) {
  KernelUnits units;
  std::string buffer;
  units.redirect(KernelUnits::kStandardOutput, &buffer);
  units.write(KernelUnits::kStandardOutput, "one");
  // An empty line still writes its line end, hence the second newline in the buffer.
  units.write(KernelUnits::kStandardOutput, "");
  units.write(33, "dropped: unit 33 is not open");
  EXPECT_EQ(buffer, "one\n\n");
  EXPECT_FALSE(units.is_open(KernelUnits::kErrorFile));

  // The same file is opened twice to append and then through another unit to truncate, with each
  // unit closed before the next open.
  ASSERT_TRUE(units.open(KernelUnits::kErrorFile, "errors.txt", KernelUnits::OpenMode::append));
  units.write(KernelUnits::kErrorFile, "first");
  units.close(KernelUnits::kErrorFile);
  ASSERT_TRUE(units.open(KernelUnits::kErrorFile, "errors.txt", KernelUnits::OpenMode::append));
  units.write(KernelUnits::kErrorFile, "second");
  units.close(KernelUnits::kErrorFile);
  ASSERT_TRUE(units.open(KernelUnits::kTraceFile, "errors.txt", KernelUnits::OpenMode::truncate));
  units.close(KernelUnits::kTraceFile);
  // A failed open must leave the unit closed; the write below is then dropped like the one to unit
  // 33.
  EXPECT_FALSE(units.open(KernelUnits::kErrorFile, ".", KernelUnits::OpenMode::append)) << "a directory";
  EXPECT_FALSE(units.is_open(KernelUnits::kErrorFile));
  units.write(KernelUnits::kErrorFile, "nowhere");
}

}  // namespace
