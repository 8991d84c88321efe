/*
 * Checks the opening and closing texts of a session banner by building banners through the C
 * interface and comparing whole strings or telling parts of them. A banner passes through
 * creation, optional module, line and level calls, and then a text getter; the order matters,
 * because the opening text is kept once it is built. Words that change from run to run are masked
 * before a full comparison. The clock pointer and the allocation hook are global, so a test that
 * changes one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "testing/alloc_hook.h"
#include "maker_block.h"
#include "quorvane.h"
#include "core/port/core_banner_port.h"

namespace {

// unique_ptr does not call its deleter for a null pointer, so a failed session_banner_new needs no
// special case at scope end.
struct BannerDeleter {
  void operator()(session_banner_t *b) const { session_banner_delete(b); }
};
using BannerPtr = std::unique_ptr<session_banner_t, BannerDeleter>;

// The date, time and host vary: replace them by fixed words.
std::string masked(std::string text) {
  // The pattern demands a two-digit day, a three-letter month and a full time. A date in another
  // form stays unmasked and makes the comparison fail.
  text = std::regex_replace(text, std::regex("date of run: \\d\\d-[A-Z][a-z][a-z]-\\d{4} AT \\d\\d:\\d\\d:\\d\\d"),
                            "date of run: DATE AT TIME");
  text = std::regex_replace(text, std::regex("running on : [^\n]*"), "running on : SYSTEM");
  return text;
}

// Halves the free width and rounds down: a 42-character title gets (80 - 42) / 2 = 19 spaces. The
// size test comes first because 80 - line.size() is unsigned and would wrap to a huge pad for a
// longer line.
std::string centred(const std::string &line) {
  size_t pad = line.size() < 80 ? (80 - line.size()) / 2 : 0;
  return std::string(pad, ' ') + line + "\n";
}

// Round brackets matter here: std::string{80, '='} would be the two characters "P=".
const std::string kEquals80(80, '=');

}  // namespace

TEST(Banner, FullLevelLayout) {
  BannerPtr b(session_banner_new("QV-TETRA", "Quorvane 1.0-0 (December 2026)", "Dec 17 2026 06:00:00",
                                 "Copyright Quorvane"));
  ASSERT_NE(b, nullptr);
  // The expected list starts with Quorvane-Core, which no call here adds: creation puts it there,
  // and added modules follow it.
  ASSERT_EQ(session_banner_add_module(b.get(), "Quorvane-Tetra 1.0-0"), 0);
  ASSERT_EQ(session_banner_add_line(b.get(), "Licensed for tests"), 0);
  // A NULL line is accepted with status 0. The text must still have a single blank line between
  // the licence line and the trademark.
  ASSERT_EQ(session_banner_add_line(b.get(), nullptr), 0);
  // The frame is as wide as the title: 8 for the product, 4 for " -- " and 30 for the release, 42
  // in all.
  const std::string frame = "    " + std::string(8 + 4 + 30, '=') + "\n";
  const std::string expected =
      "\n" + frame + "    QV-TETRA -- Quorvane 1.0-0 (December 2026)\n" + frame + "\n" +
      "        " QV_MAKER_COMPANY "\n"
      "           " QV_MAKER_ADDRESS1 "\n"
      "           " QV_MAKER_ADDRESS2 "\n"
      "           " QV_MAKER_ADDRESS3 "\n"
      "           " QV_MAKER_ADDRESS4 "\n"
      "        " QV_MAKER_PHONE "   " QV_MAKER_FAX "\n"
      "        " QV_MAKER_EMAIL "\n"
      "\n"
      "        Running QV-TETRA (Copyright Quorvane)\n"
      "           date of run: DATE AT TIME\n"
      "           running on : SYSTEM\n"
      "           using modules: \n"
      "                Quorvane-Core 1.0-0\n"
      "                Quorvane-Tetra 1.0-0\n"
      "\n"
      "        Licensed for tests\n"
      "\n"
      "        " QV_MAKER_TRADEMARK "\n"
      "\n";
  EXPECT_EQ(masked(session_banner_get_text(b.get())), expected);

  // No masking is needed: the closing text holds neither run date nor host, and its build date is
  // the string passed to session_banner_new.
  const std::string expected_end = "\n" + kEquals80 + "\n" + centred("QV-TETRA -- Quorvane 1.0-0 (December 2026)") +
                                   centred("END OF SESSION - QV-TETRA (Copyright Quorvane)") +
                                   centred("compiled Dec 17 2026 06:00:00 on Linux") + centred(QV_MAKER_TRADEMARK) +
                                   kEquals80 + "\n" + "       ( " QV_MAKER_COMPANY "\n" +
                                   "        " QV_MAKER_PHONE "   " QV_MAKER_FAX "\n" +
                                   "        " QV_MAKER_EMAIL " )\n";
  EXPECT_EQ(session_banner_get_end_text(b.get()), expected_end);
}

TEST(Banner, ShortLevelLayout) {
  BannerPtr b(session_banner_new("P", "R", nullptr, nullptr));
  // Must come before the first text getter, which builds the text with the level then in force.
  session_banner_set_level(b.get(), 1);
  const std::string expected =
      "\n    ======\n    P -- R\n    ======\n\n"
      "        " QV_MAKER_COMPANY "\n"
      "\n"
      "        Running P\n"
      "           date of run: DATE AT TIME\n"
      "           running on : SYSTEM\n"
      "           using modules: \n"
      "                Quorvane-Core 1.0-0\n"
      "\n"
      "        " QV_MAKER_TRADEMARK "\n"
      "\n";
  EXPECT_EQ(masked(session_banner_get_text(b.get())), expected);

  // A NULL build date shows the module's own, "Mon D YYYY hh:mm:ss".
  std::string end = session_banner_get_end_text(b.get());
  // One space stands before the day, so a one-digit day padded with a second space, as __DATE__
  // gives it, would not match.
  EXPECT_TRUE(std::regex_search(end, std::regex("\n +compiled [A-Z][a-z][a-z] \\d{1,2} \\d{4} \\d\\d:\\d\\d:\\d\\d on Linux\n")))
      << end;
  EXPECT_EQ(end.find(QV_MAKER_EMAIL), std::string::npos);
}

TEST(Banner, LevelZeroGivesEmptyTexts) {
  BannerPtr b(session_banner_new("P", "R", nullptr, nullptr));
  session_banner_set_level(b.get(), 0);
  // Level 0 yields an empty string, not NULL, so callers can print the result without a check.
  ASSERT_NE(session_banner_get_text(b.get()), nullptr);
  EXPECT_STREQ(session_banner_get_text(b.get()), "");
  EXPECT_STREQ(session_banner_get_end_text(b.get()), "");
}

TEST(Banner, TextIsBuiltOnce) {
  BannerPtr b(session_banner_new("P", "R", nullptr, nullptr));
  // Copied into a std::string because the explicit build below may replace the storage behind the
  // returned pointer.
  std::string first = session_banner_get_text(b.get());
  session_banner_set_level(b.get(), 0);
  EXPECT_EQ(session_banner_get_text(b.get()), first);
  ASSERT_EQ(session_banner_build_text(b.get()), 0);  // an explicit build follows the level
  EXPECT_STREQ(session_banner_get_text(b.get()), "");
}

TEST(Banner, LongTitleIsNotCentred) {
  const std::string product(50, 'P'), release(40, 'R');
  BannerPtr b(session_banner_new(product.c_str(), release.c_str(), "d", nullptr));
  std::string text = session_banner_get_text(b.get());
  // The frame still follows the title beyond 80 columns: 50 + 4 + 40 = 94 signs.
  EXPECT_NE(text.find("    " + std::string(94, '=') + "\n"), std::string::npos);
  std::string end = session_banner_get_end_text(b.get());
  EXPECT_NE(end.find("\n" + product + " -- " + release + "\n"), std::string::npos);
}

TEST(Banner, ClockFailureLeavesDateAndTimeEmpty) {
  auto saved = session_banner_clock;
  // Stays in place over both creation and the first getter, so the date and time are taken from
  // the failing clock whichever call reads it.
  session_banner_clock = [](std::time_t *) { return -1; };
  BannerPtr b(session_banner_new("P", "R", nullptr, nullptr));
  std::string text = session_banner_get_text(b.get());
  session_banner_clock = saved;
  EXPECT_NE(text.find("\n           date of run:  AT \n"), std::string::npos);
  // Filled beforehand so that an empty string proves format_date wrote the terminator on failure.
  char buffer[4] = "xxx";
  session_banner_clock = [](std::time_t *) { return -1; };
  EXPECT_EQ(format_date(buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "");
  session_banner_clock = saved;
}

TEST(Banner, EmptyModuleListWhenTheVersionCopyFails) {
  // session_banner_new allocates: record, four texts (two NULL here), then the
  // module node and its text. Failing the node leaves the list empty.
  qv_test::fail_allocation_after(3);
  // The three allocations that succeed are the record, "P" and "R"; the fourth, the module node,
  // fails. The banner is still returned, just without its module section.
  BannerPtr b(session_banner_new("P", "R", nullptr, nullptr));
  qv_test::fail_allocation_after(-1);
  ASSERT_NE(b, nullptr);
  std::string text = masked(session_banner_get_text(b.get()));
  EXPECT_EQ(text.find("using modules"), std::string::npos);
  EXPECT_NE(text.find("running on : SYSTEM\n\n        " QV_MAKER_TRADEMARK), std::string::npos);
}

TEST(Banner, BoundedTextsAndAllocationFailures) {
  std::string long_line(2000, 'x');
  BannerPtr b(session_banner_new("P", "R", nullptr, nullptr));
  for (int i = 0; i < 3; ++i) session_banner_add_line(b.get(), long_line.c_str());
  // strlen leaves out the terminator, so the three lines of 2000 characters are cut to a text of
  // 1024 bytes in all.
  EXPECT_EQ(std::strlen(session_banner_get_text(b.get())), 1023u);

  EXPECT_EQ(session_banner_set_level(nullptr, 1), -1);
  EXPECT_EQ(session_banner_add_module(nullptr, "m"), -1);
  EXPECT_EQ(session_banner_get_text(nullptr), nullptr);
  EXPECT_EQ(session_banner_new(nullptr, "R", nullptr, nullptr), nullptr);

  // Assigned anew in each run, so the cleanup deletes that run's banner. It may be null after a
  // failed creation, which session_banner_delete has to accept.
  session_banner_t *banner = nullptr;
  qv_test::for_each_allocation_failure(
      [&] {
        banner = session_banner_new("P", "R", "date", "rights");
        if (banner) session_banner_add_module(banner, "module");
        if (banner) session_banner_get_text(banner);
      },
      [&] { session_banner_delete(banner); });
}
