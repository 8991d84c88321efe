/*
 * Checks that reals and integers are written and read the same way whatever the process locale,
 * and that refused input leaves the caller's value alone. Two small helpers wrap the formatter and
 * the parser, and the round-trip check joins them to compare bits. Tables of texts then pin down
 * how much of a text is consumed and which fault is reported, and a last test compares with strtod
 * and snprintf. The locale is shared by the whole process, so the tests that change it set "C"
 * again at their end.
 */
#include <gtest/gtest.h>

#include <bit>
#include <vector>
#include <cstdlib>
#include <cstdio>
#include <cerrno>
#include <clocale>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "testing/decimal_comma.h"
#include "common/numerics/number_io.h"

namespace {

std::string text_of(double v) {
  char buf[qv::kRealTextSize];
  const int n = qv::format_real(buf, sizeof buf, v);
  // A text that does not fit gives -1, so a positive length also shows that kRealTextSize was
  // enough for v.
  EXPECT_GT(n, 0);
  return buf;
}

// Parses the whole string as a range given by two pointers and turns the end pointer into a count
// of characters consumed. That count is also taken after a refusal, where the cases below expect
// 0.
bool read(const std::string &text, double &v, bool allow_special = true, std::size_t *used = nullptr) {
  const char *end = nullptr;
  const bool ok = qv::parse_real(text.data(), text.data() + text.size(), v, &end, allow_special);
  if (used) *used = static_cast<std::size_t>(end - text.data());
  return ok;
}

// Every double written and read back keeps its bits, in the "C" locale and
// in one with a decimal comma.
void expect_round_trips() {
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 random(176);
  const double specials[] = {0.0,   -0.0, 0.1, 1.0 / 3, 5.6e-16, 1e300, -1e-300, 4.9406564584124654e-324,
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::min(), 123456789.0};
  auto check = [](double v) {
    const std::string t = text_of(v);
    EXPECT_EQ(t.find(','), std::string::npos) << t;
    double back = 0;
    // A failed ASSERT leaves only the lambda, so the remaining values are still checked.
    ASSERT_TRUE(read(t, back)) << t;
    // The bits are compared because == takes 0.0 and -0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << t;
  };
  for (double v : specials) check(v);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns reach the whole range of exponents, which evenly drawn numbers would
    // not. About one in 2048 has the exponent of infinity or NaN and is skipped.
    const double v = std::bit_cast<double>(random());
    if (std::isfinite(v)) check(v);
  }
}

TEST(NumberIo, RealsReadBackToTheSameBits) { expect_round_trips(); }

TEST(NumberIo, DecimalCommaLocaleChangesNothing) {
  if (!use_decimal_comma_locale()) GTEST_SKIP() << "no locale with a decimal comma";
  expect_round_trips();
  char buf[32];
  ASSERT_GT(qv::format_real_precision(buf, sizeof buf, 2.5, 8), 0);
  // The 8 is a limit of significant digits here, with trailing zeros dropped; in the scientific
  // form below it is a fixed count of decimals.
  EXPECT_STREQ(buf, "2.5");
  ASSERT_GT(qv::format_real_scientific(buf, sizeof buf, -0.5, 8), 0);
  EXPECT_STREQ(buf, "-5.00000000E-01");
  EXPECT_EQ(qv::format_c(buf, sizeof buf, "%g|%.2f|%d", 0.25, 1.5, 3), 11);
  EXPECT_STREQ(buf, "0.25|1.50|3");
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The count is 23 characters for the first number, 1 for the space, 8 for the second number and
  // 1 for the newline.
  EXPECT_EQ(qv::print_c(file, "%1.17e %lf\n", 1.5, 0.25), 33);
  // A stream must be repositioned between writing and reading.
  std::rewind(file);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "1.50000000000000000e+00 0.250000\n");
  std::fclose(file);
  EXPECT_NE(std::localeconv()->decimal_point[0], '.');  // the process keeps its locale
  double v = 0;
  EXPECT_TRUE(read("1.25", v));
  EXPECT_EQ(v, 1.25);
  std::size_t used = 0;
  // The comma ends the number even where the locale uses it as the decimal sign, so only "1" is
  // consumed.
  EXPECT_TRUE(read("1,25", v, true, &used));
  EXPECT_EQ(v, 1);
  EXPECT_EQ(used, 1u);
  std::setlocale(LC_ALL, "C");
}

TEST(NumberIo, ParsesWhatTheFileFormatsHold) {
  struct Case {
    const char *text;
    bool ok;
    double value;
    std::size_t used;
  };
  // Leading blanks count as consumed, trailing ones do not: "  -1.5 " uses 6 of its 7 characters.
  // A value too small becomes a zero of the same sign and is accepted, while one too large is
  // refused. An exponent without digits is left unread, so "1.5e" uses 3.
  const Case cases[] = {
      {"12", true, 12, 2},         {"  -1.5 ", true, -1.5, 6},  {"+2e3", true, 2000, 4},  {".5", true, 0.5, 2},
      {"5.", true, 5, 2},          {"1E+300x", true, 1e300, 6}, {"\t\n7", true, 7, 3},    {"1e-400", true, 0, 6},
      {"-1e-400", true, -0.0, 7},  {"1e400", false, 0, 0},      {"", false, 0, 0},       {"abc", false, 0, 0},
      {"+-1", false, 0, 0},        {"+ 1", false, 0, 0},        {"-", false, 0, 0},      {"1.5e", true, 1.5, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    double v = -99;
    std::size_t used = 99;
    EXPECT_EQ(read(c.text, v, true, &used), c.ok);
    EXPECT_EQ(used, c.used);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
      // -0.0 equals 0.0, so the sign of an underflowed value needs its own check.
      EXPECT_EQ(std::signbit(v), std::signbit(c.value));
    } else {
      EXPECT_EQ(v, -99);
    }
  }
  double v = 0;
  EXPECT_TRUE(read("nan", v));
  EXPECT_TRUE(std::isnan(v));
  EXPECT_TRUE(read("-Infinity", v));
  EXPECT_EQ(v, -HUGE_VAL);
  v = 3;
  EXPECT_FALSE(read("nan", v, false));
  EXPECT_FALSE(read("inf", v, false));
  EXPECT_EQ(v, 3);
}

TEST(NumberIo, Integers) {
  int i = 0;
  std::int64_t l = 0;
  const char *end = nullptr;
  const std::string a = " +42 tail";
  EXPECT_TRUE(qv::parse_int(a.data(), a.data() + a.size(), i, &end));
  EXPECT_EQ(i, 42);
  // The blank, the plus sign and two digits make 4 characters; the tail is left to the caller.
  EXPECT_EQ(end, a.data() + 4);
  // This is 2^31, one above the largest 32-bit int, so the narrow reader refuses it and the 64-bit
  // one takes it.
  const std::string big = "2147483648";
  EXPECT_FALSE(qv::parse_int(big.data(), big.data() + big.size(), i));
  EXPECT_TRUE(qv::parse_int64(big.data(), big.data() + big.size(), l));
  EXPECT_EQ(l, 2147483648LL);
  const std::string neg = "-7";
  EXPECT_TRUE(qv::parse_int(neg.data(), neg.data() + neg.size(), i));
  EXPECT_EQ(i, -7);
  for (const char *bad : {"", "x1", "+-3", "1.5e3"}) {
    // Reset for each text, so that a value left over from the one before cannot pass for an
    // untouched one.
    i = 5;
    const bool ok = qv::parse_int(bad, bad + std::strlen(bad), i, &end);
    if (std::string(bad) == "1.5e3") {
      EXPECT_TRUE(ok);  // the leading integer; the caller checks `end`
      EXPECT_EQ(i, 1);
    } else {
      EXPECT_FALSE(ok) << bad;
      EXPECT_EQ(i, 5);
    }
  }
}

// The one reading of a setting's value: the whole text, in decimal, with
// the reason of every refusal; the value is left alone when refused.
TEST(NumberIo, SettingValuesAreReadWholeWithTheirFault) {
  using F = qv::value_fault;
  // Spelling decides what an integer is: "2.0" and "1e3" are refused though their values are
  // whole. Unlike parse_real, a nonzero number that underflows is out of range here, so "1e-400"
  // is refused while "0e-400" is a true zero.
  const struct {
    const char *text;
    F real, integer;
    double value;
  } cases[] = {
      {"12", F::none, F::none, 12},
      {" +12\t", F::none, F::none, 12},
      {"-7", F::none, F::none, -7},
      {"1.5", F::none, F::not_an_integer, 1.5},
      {"2.0", F::none, F::not_an_integer, 2},
      {"1e3", F::none, F::not_an_integer, 1000},
      {".5", F::none, F::not_an_integer, 0.5},
      {"1.5abc", F::trailing_text, F::trailing_text, 0},
      {"12 3", F::trailing_text, F::trailing_text, 0},
      {"1,5", F::trailing_text, F::trailing_text, 0},
      {"1e", F::trailing_text, F::trailing_text, 0},
      {"0x2", F::not_decimal, F::not_decimal, 0},
      {"-0X1p3", F::not_decimal, F::not_decimal, 0},
      {"1e300", F::none, F::out_of_range, 1e300},
      {"99999999999999999999", F::none, F::out_of_range, 1e20},
      {"1e999", F::out_of_range, F::out_of_range, 0},
      {"1e-400", F::out_of_range, F::out_of_range, 0},
      {"0e-400", F::none, F::not_an_integer, 0},
      {"", F::empty, F::empty, 0},
      {"  ", F::empty, F::empty, 0},
      {"abc", F::not_a_number, F::not_a_number, 0},
      {"-", F::not_a_number, F::not_a_number, 0},
      {"+-1", F::not_a_number, F::not_a_number, 0},
      {"nan", F::not_finite, F::not_finite, 0},
      {"-Infinity", F::not_finite, F::not_finite, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    double x = -99;
    EXPECT_EQ(qv::read_real_value(c.text, x), c.real);
    EXPECT_EQ(x, c.real == F::none ? c.value : -99);
    std::int64_t n = -99;
    EXPECT_EQ(qv::read_integer_value(c.text, INT64_MIN, INT64_MAX, n), c.integer);
    // The cast is made only for accepted integers; converting 1e300 or 1e20 to 64 bits would be
    // undefined.
    EXPECT_EQ(n, c.integer == F::none ? static_cast<std::int64_t>(c.value) : -99);
  }
  // The type's range is the caller's: 32 bits, or any narrower one.
  int i = 5;
  EXPECT_EQ(qv::read_int_value("2147483648", i), F::out_of_range);
  // The negative end reaches one further than the positive one, so -2^31 still fits.
  EXPECT_EQ(qv::read_int_value("-2147483648", i), F::none);
  EXPECT_EQ(i, INT_MIN);
  std::int64_t n = 0;
  EXPECT_EQ(qv::read_integer_value("1025", 1, 1024, n), F::out_of_range);
  // A null text is reported as empty, like "".
  EXPECT_EQ(qv::read_integer_value(nullptr, 1, 1024, n), F::empty);
  // A size: the relative mark follows the number at once.
  const struct {
    const char *text;
    F fault;
    double value;
    bool relative;
  } sizes[] = {{"0.05r", F::none, 0.05, true},      {" 3 ", F::none, 3, false},
               {"0.05 r", F::trailing_text, 0, false}, {"r", F::not_a_number, 0, false},
               {"0x10", F::not_decimal, 0, false},  {"0.3x", F::trailing_text, 0, false},
               {"", F::empty, 0, false},            {"infr", F::not_finite, 0, false}};
  for (const auto &c : sizes) {
    SCOPED_TRACE(c.text);
    double x = -1;
    bool relative = false;
    EXPECT_EQ(qv::read_size_value(c.text, x, relative), c.fault);
    // The number and the mark are compared only for accepted sizes.
    if (c.fault == F::none) {
      EXPECT_EQ(x, c.value);
      EXPECT_EQ(relative, c.relative);
    }
  }
  EXPECT_STREQ(qv::value_fault_text(F::trailing_text), "has characters after the number");
  EXPECT_STREQ(qv::value_fault_text(F::none), "");
}

TEST(NumberIo, FormatsIntoSmallBuffers) {
  // Room for three characters and the terminator: "1.5" just fits, while "0.125" does not and
  // leaves an empty text instead of a cut one.
  char buf[4];
  EXPECT_EQ(qv::format_real(buf, sizeof buf, 1.5), 3);
  EXPECT_STREQ(buf, "1.5");
  EXPECT_EQ(qv::format_real(buf, sizeof buf, 0.125), -1);
  EXPECT_STREQ(buf, "");
  char wide[32];
  EXPECT_EQ(qv::format_real_precision(wide, sizeof wide, 1.0 / 3, 8), 10);
  EXPECT_STREQ(wide, "0.33333333");
  // Nine digits before the point exceed the precision of 8, so the exponent form is used and the
  // last digit is rounded.
  EXPECT_EQ(qv::format_real_precision(wide, sizeof wide, 123456789.0, 8), 13);
  EXPECT_STREQ(wide, "1.2345679e+08");
}

// The strtod and printf replacements agree with the C library in the "C"
// locale, and keep doing so under a decimal-comma locale.
TEST(NumberIo, LeadingRealsAndPrintedRealsMatchTheCLibraryInEveryLocale) {
  const char *texts[] = {"1.375",  "  -2.5e-3xyz", "+7",     "0x1.8p1", "-0x10",  "0x",     ".5",     "5.",
                         "1e400",  "-1e-400",      "inf",    "-NaN",    "1,5",    "abc",    "",       "--1",
                         "\t\n3.25r", "4.9e-324",     "1e-310", "0X.8P0", "0x1ep-2000",  "12e",    "1.0e+02"};
  const double values[] = {0.0, 1.0, -1.0, 0.1, 1.0 / 3, 1e300, -2.5e-7, 123456.789, 5e-324, 1e22};
  struct Expected {
    bool found;
    double value;
    std::ptrdiff_t length;
    bool range;
  };
  std::vector<Expected> reads;
  std::vector<std::string> prints;
  // strtod and snprintf follow the locale, so the reference results must be gathered under "C"
  // before it is changed.
  ASSERT_TRUE(std::setlocale(LC_ALL, "C"));
  for (const char *t : texts) {
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old ERANGE would be taken
    // for this text's.
    errno = 0;
    const double v = std::strtod(t, &end);
    reads.push_back({end != t, v, end - t, errno == ERANGE});
  }
  for (double x : values)
    for (char c : {'f', 'e'}) {
      // The longest text is 1e300 with six decimals, 308 characters.
      char text[512];
      std::snprintf(text, sizeof text, c == 'f' ? "%.6f" : "%.6e", x);
      prints.emplace_back(text);
    }
  const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8");
  // With a comma locale the first pass runs under it and the second under "C", which the end of
  // the first pass sets. Without one, a single pass runs under "C".
  for (int pass = 0; pass < (comma ? 2 : 1); ++pass) {
    SCOPED_TRACE(pass == 0 && comma ? "decimal-comma locale" : "C locale");
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      double v = -123;
      bool range = false;
      const char *end = qv::parse_leading_real(texts[i], v, &range);
      ASSERT_EQ(end != nullptr, reads[i].found) << texts[i];
      if (!end) continue;
      EXPECT_EQ(end - texts[i], reads[i].length) << texts[i];
      if (std::isnan(reads[i].value)) {
        EXPECT_TRUE(std::isnan(v)) << texts[i];
      } else {
        EXPECT_EQ(v, reads[i].value) << texts[i];
      }
      // glibc flags a subnormal result as a range error where from_chars does not.
      if (std::fpclassify(reads[i].value) != FP_SUBNORMAL) {
        EXPECT_EQ(range, reads[i].range) << texts[i];
      }
    }
    // Counts through the stored texts, so these two loops must keep the order in which the texts
    // were made.
    std::size_t k = 0;
    for (double x : values)
      for (char c : {'f', 'e'}) {
        char text[512];
        const int n = qv::format_c_real(text, sizeof text, x, c);
        EXPECT_EQ(n, static_cast<int>(prints[k].size()));
        EXPECT_EQ(text, prints[k]) << x << " " << c;
        ++k;
      }
    std::setlocale(LC_ALL, "C");
  }
  char tiny[4];
  // The result is the full length, 8 for "1.500000", as snprintf gives it, while the buffer keeps
  // what fits. This differs from format_real, which gives -1 and an empty text.
  EXPECT_EQ(qv::format_c_real(tiny, sizeof tiny, 1.5, 'f'), 8);
  EXPECT_STREQ(tiny, "1.5");
  EXPECT_LT(qv::format_c_real(tiny, sizeof tiny, 1.5, 'g'), 0);
}

}  // namespace
