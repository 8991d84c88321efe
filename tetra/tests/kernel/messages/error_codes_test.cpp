/*
 * Tests how a kernel error code becomes a translated number, a printed line or a message to the
 * application, and how a fatal code ends the kernel call but not the process. The tests set words
 * in the record of session k, raise a code, and look at the text in out, the messages held by the
 * recorder and the status from tet_take_core_status. Taking that status also clears it, so it has
 * to follow the calls it judges.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "tetra/kernel/messages/error_codes.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/messages/run_end.h"
#include "tetra/kernel/messages/kernel_stop.h"
#include "quorvane/tetra.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using tetra_test::i20;
using tetra_test::SessionTest;

TEST_F(SessionTest, TranslationFollowsTheDeprecatedSwitch) {
  struct Case {
    std::int64_t legacy, current;
  } cases[] = {{1, 3020}, {3009, 8441}, {9999, 7000}, {4, -4}, {0, 0},  {7000, 8490},
               {12, 7000}, {4013, 3000}, {1001, 5210}, {25, 2010}, {19100, 9060}, {23603, 5622}};
  // A code must be translated only once: 12 becomes 7000, but 7000 is a legacy code too and would
  // turn into 8490.
  for (const Case &c : cases) {
    EXPECT_EQ(tet_translate_error_code(k, c.legacy), c.current) << c.legacy;
    EXPECT_EQ(tet_translate_error_code_by_value(k, c.legacy), c.current) << c.legacy;
  }
  kw::OLDERRCODES(k) = 1;
  // With the switch set, legacy codes pass through unchanged, so 4 stays 4 instead of becoming -4.
  for (const Case &c : cases) EXPECT_EQ(tet_translate_error_code(k, c.legacy), c.legacy) << c.legacy;
}

TEST_F(SessionTest, ErrorCodeTextsAreBoundedAndChecked) {
  EXPECT_STREQ(quorvane_tetra_newcoderr_str(static_cast<int>(k), 1001), "5210");
  // Code 4 translates to -4, and the sign takes one of the four columns.
  EXPECT_STREQ(quorvane_tetra_newcoderr_str(static_cast<int>(k), 4), "-004");
  EXPECT_STREQ(quorvane_tetra_newcoderr_str(static_cast<int>(k), 12345678), "*******");
  // A slot without a record reads the current numbering.
  EXPECT_STREQ(quorvane_tetra_newcoderr_str(99, 1001), "5210");
  EXPECT_STREQ(quorvane_tetra_newcoderr_str(-1, 3009), "8441");
  kw::OLDERRCODES(k) = 1;
  // Legacy numbers are padded to five digits, current ones to four.
  EXPECT_STREQ(quorvane_tetra_newcoderr_str(static_cast<int>(k), 1001), "01001");
  EXPECT_STREQ(tet_new_error_code_text(k, 23600), "23600");

  char text[8];
  newcodstr(text, 7, k, 1001);
  // The text is padded with blanks to the given 7 characters. The string is built with an explicit
  // length, so no terminator is needed.
  EXPECT_EQ(std::string(text, 7), "01001  ");
  kw::OLDERRCODES(k) = 0;
  newcodstr(text, 7, k, 3009);
  EXPECT_EQ(std::string(text, 7), "8441   ");
  newcodstr(text, 7, k, 123456);
  // Six digits do not fit the four columns, so stars replace the number.
  EXPECT_EQ(std::string(text, 7), "****   ");
}

TEST_F(SessionTest, MywriteWritesOneErrorLine) {
  // The sign picks the label, ERR or WAR, and the code is translated without it: -1001 prints
  // 5210. Code 0 writes the text alone, with no label or routine.
  mywrite(k, 3009, "ROUTINE ", "edge lost");
  mywrite(k, -1001, "R", "near");
  mywrite(k, 0, "R", "plain text");
  EXPECT_EQ(out, "  ERR 8441, ROUTINE , edge lost\n  WAR 5210, R, near\nplain text\n");
}

TEST_F(SessionTest, PlainFailureSendsOneErrorAndFailsTheStage) {
  seterr(k, 25);
  ASSERT_EQ(recorder.messages.size(), 1u);
  // The sent code is 1000000 plus the translated number, negative for an error: 25 becomes 2010,
  // then -1002010.
  EXPECT_EQ(last().code, -1002010);
  EXPECT_EQ(last().description, "  ERR  " + i20(2010) + "  : OPERATION FAILED\n");
  EXPECT_TRUE(last().integers.empty());
  EXPECT_TRUE(last().reals.empty());
  EXPECT_EQ(last().sender, "QV-Tetra");
  EXPECT_EQ(tet_take_core_status(k), -1);
  EXPECT_EQ(tet_take_core_status(k), 0);
}

TEST_F(SessionTest, CountedWarningsPrintTheLimitNoticeOnce) {
  kw::MAXERR(k) = 4;
  // Four warnings use up MAXERR in silence, the fifth prints the notice and the sixth prints
  // nothing, yet all six are counted. Codes 160 and 161 share the count.
  for (int i = 1; i <= 4; ++i) seterr(k, 160);
  EXPECT_EQ(out, "");
  seterr(k, 161);
  EXPECT_EQ(out, "\n NO MORE ERROR PRINTING \n\n");
  seterr(k, 160);
  EXPECT_EQ(out, "\n NO MORE ERROR PRINTING \n\n");
  EXPECT_EQ(kw::NBWAR(k), 6);
  EXPECT_TRUE(kw::LWARNI(k));
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(tet_take_core_status(k), 0);
}

TEST_F(SessionTest, MemoryCodesReportThroughTheirGroupAndAskForMemory) {
  seterr(k, 4013);  // group 5, sub-code 5065: a numbered entry, sent as information
  ASSERT_EQ(recorder.messages.size(), 1u);
  // The message goes out with code 0 although its text is an error; LSTOP and status 1 carry the
  // failure. CODERR ends at 0, so the code is used up.
  EXPECT_EQ(last().code, 0);
  EXPECT_EQ(last().description, "  ERR  " + i20(3000) + "  : NOT ENOUGH MEMORY\n");
  EXPECT_TRUE(kw::LSTOP(k));
  EXPECT_EQ(kw::CODERR(k), 0);
  EXPECT_EQ(tet_take_core_status(k), 1);
}

TEST_F(SessionTest, CodesWithoutAGroupStillReportSensibly) {
  // A code of the catalogue takes its own group...
  kw::PRCUBE(k) = 8;
  // Vertex numbers are stored with PRCUBE added, so 20 and 48 are reported as 12 and 40.
  kw::INDERR(k)[0] = 20;
  kw::INDERR(k)[1] = 48;
  seterr(k, 3009);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(last().code, -1008441);
  EXPECT_EQ(last().integers, (std::vector<int>{12, 40}));
  EXPECT_EQ(last().description, "   EDGE  " + i20(12) + " " + i20(40) + "  IS MISSING\n");
  // ...any other code a plain error line, not a printing failure.
  seterr(k, 12);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(last().code, -1007000);
  EXPECT_EQ(last().description, "  ERR  " + i20(7000) + "\n");
  EXPECT_FALSE(kw::LSTOP(k));
  EXPECT_EQ(tet_take_core_status(k), 1);
}

TEST_F(SessionTest, FatalCodeStopsTheRunNotTheProcess) {
  bool finished = tet_run_kernel([&] {
    seterr(k, 130);
    // Reached only if seterr returns, which it must not do for code 130.
    ADD_FAILURE() << "the stop returned";
  });
  EXPECT_FALSE(finished);
  EXPECT_EQ(out, "    OPERATION FAILED\n\n\n  -- CAUTION : ERROR OR WARNING MESSAGES WERE ISSUED\n");
  // Taking the -1 here clears it, so the 0 at the end comes from the second kernel call alone.
  EXPECT_EQ(tet_take_core_status(k), -1);
  // The session goes on: the next kernel call runs to its end.
  EXPECT_TRUE(tet_run_kernel([&] { seterr(k, 160); }));
  EXPECT_EQ(tet_take_core_status(k), 0);
}

TEST_F(SessionTest, FatalCodeWithMessageNamesTheRoutine) {
  EXPECT_FALSE(tet_run_kernel([&] { seterr(k, 9997); }));
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(last().code, -1007000);
  // The routine name fills eight columns, so INOUT gets three blanks before the separator.
  EXPECT_EQ(last().description, "\n  ERR  " + i20(7000) + "  INOUT    :  ERROR DURING EXECUTION, CONTACT HOTLINE\n\n" +
                                    "  %% NO SAVING OPERATION\n");
  EXPECT_NE(out.find("    OPERATION FAILED\n"), std::string::npos);
  EXPECT_EQ(tet_take_core_status(k), -1);
}

TEST_F(SessionTest, EntryGuardTurnsEscapesIntoStatuses) {
  // The first two lambdas name int as their return type because their bodies leave without a
  // value. A stop becomes -1, a failed allocation -5, and an ordinary result passes through.
  EXPECT_EQ(tet_guard_entry([&]() -> int { tet_abort_run(k); }), -1);
  EXPECT_EQ(tet_guard_entry([]() -> int { throw std::bad_alloc(); }), -5);
  EXPECT_EQ(tet_guard_entry([]() -> int { return 1; }), 1);
}

TEST_F(SessionTest, FailedAllocationStopPrintsItsCode) {
  kw::IMTRAC(k) = KernelUnits::kStandardOutput;
  EXPECT_FALSE(tet_run_kernel([&] { arret(k, 86); }));
  // rfind limited to position 0 tests the start of the text: the stop line must come first.
  EXPECT_EQ(out.rfind("WRONG STOP, CODE 86\n", 0), 0u);
  EXPECT_TRUE(kw::LERROR(k));
}

}  // namespace
