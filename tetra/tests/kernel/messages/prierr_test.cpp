/*
 * Tests how prierr finds a catalogue entry, composes its text and hands it to the application as a
 * message with a code, integers and reals. An entry is selected by kind together with the code
 * pending in CODERR or a number. The fixture fills the words of the session record that entries
 * quote, and report stores the code before the call. Printing level, error counters and memory
 * flags in the same record decide whether a message is sent, replaced by a notice or dropped, so
 * the tests change them between reports and check both the recorder and the record.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tetra/kernel/messages/prierr.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using tetra_test::i20;

// Keeps the last 14 of the 20 columns, so it suits only numbers of up to 14 characters.
std::string i14(long long v) { return i20(v).substr(6); }

struct PrierrTest : tetra_test::SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    // Vertex numbers are reported less 8, so 12 and 15 show as 4 and 7. A MAXERR of 16 leaves room
    // for the errors of the table; the limit tests lower it to 2.
    kw::PRCUBE(k) = 8;
    kw::MAXERR(k) = 16;
    // Level 5 lets information lines through; some tests set 0 or -1 to reach the other cases.
    kw::IMPRE(k) = 5;
    set_data({12, 15, 0, 2, 3, 0});
    kw::COOERR(k)[0] = 15.0;
    kw::COOERR(k)[1] = 0.5;
    // Copies exactly eight characters without a terminator.
    std::memcpy(kw::NAMERR(k), "CAVMIS01", 8);
  }
  void set_data(std::array<std::int64_t, 6> values) { std::copy(values.begin(), values.end(), kw::INDERR(k)); }
  // Reports `code` (CODERR) with kind and number, as a kernel routine does.
  std::int64_t report(std::int64_t kind, std::int64_t code, std::int64_t number) {
    // The code goes in first because prierr reads it from the record, not from its arguments.
    // Tests pass number -1 to select by code alone and code 0 to select by number.
    kw::CODERR(k) = code;
    return prierr(k, kind, number);
  }
};

TEST_F(PrierrTest, CatalogueEntriesComposeTheirLines) {
  // sent_code is 0 for information, otherwise 1000000 plus the translated code, negative for an
  // error.
  struct Row {
    std::int64_t kind, code, number;
    std::array<std::int64_t, 6> inderr;
    int sent_code;
    std::string text;
    std::vector<int> integers;
  };
  const std::array<std::int64_t, 6> data{12, 15, 0, 2, 3, 0};
  // The element number 12 prints as it is, while the vertices lose PRCUBE: 15, 0 and 2 become 7,
  // -8 and -6. The row for 9100 adds the fourth, 3 - 8 = -5.
  const std::string element = "  ELEMENT  " + i20(12) + "  WITH VERTICES :  " + i20(7) + " " + i20(-8) + " " +
                              i20(-6);
  // A zero count drops its sentence: number 1004 prints one line when the data begin with 0 and 3,
  // but two with 12 and 15. Kind 2 with neither code nor number has no entry and falls back on the
  // printing error.
  const Row rows[] = {
      {5, 0, 5013, data, 0, "\n  -- PHASE 1 : SPECIFIED POINTS\n", {}},
      // Memory codes are tried before the numbers of kind 5.
      {5, 4031, 5013, data, 0, "  ERR  " + i20(3000) + "  : NOT ENOUGH MEMORY\n", {}},
      // Numbers before codes in kind 9.
      {9, 9001, 9001, data, 0, "\n  -- RESULTING MESH QUALITY  " + i20(12) + "\n", {}},
      {3, 3009, -1, data, -1008441, "   EDGE  " + i20(4) + " " + i20(7) + "  IS MISSING\n", {4, 7}},
      {5, 0, 1004, {0, 3, 0, 0, 0, 0}, 0, "\n  ** WARNING , THERE ARE  " + i20(3) + "  PRESCRIBED FREE EDGES\n", {}},
      {5, 0, 1004, data, 0,
       "\n  ** WARNING , THERE ARE  " + i20(12) + "  ENFORCED VERTICES\n  ** WARNING , THERE ARE  " + i20(15) +
           "  PRESCRIBED FREE EDGES\n",
       {}},
      {2, 0, 0, data, 0,
       "\n  %% PRIERR  " + i20(2) + " " + i20(0) + " " + i20(0) +
           "  PRINTING ERROR, CONTACT HOTLINE\n\n  %% NO SAVING OPERATION\n",
       {}},
      {6, 9999, -1, data, -1007000,
       "\n  ERR  " + i20(7000) + "  CAVMIS01 :  ERROR DURING EXECUTION, CONTACT HOTLINE\n\n  %% NO SAVING OPERATION\n",
       {}},
      {5, 0, 5081, data, 0, "     ** Initial topological slivers element (Angle <    15.00    ) :     5\n\n", {}},
      {9, 0, 9007, {11, 22, 0, 0, 2, 0}, 0, "     WORST ELEMENT  " + i14(11) + " " + i14(22) + "\n", {}},
      {7, 7002, -1, data, -1005225, " WAR 5225 : SURFACE WITH INVALID TRIANGLES :       12\n", {12}},
      {3, 3102, -1, data, -1008491,
       "  ERR  " + i20(8491) + "\n  THERE ARE  " + i20(12) + "  EXTERNAL TETRAHEDRA\n  THERE ARE  " + i20(15) +
           "  INTERNAL TETRAHEDRA\n   BUT  " + i20(0) + "  ARE NOT CLASSIFIED !!\n  THERE ARE  " + i20(2) +
           "  CONNECTED COMPONENT(S)\n",
       {12, 15, 0, 2}},
      {9, 9100, -1, data, -1005691,
       "  ERR  " + i20(5691) + "\n" + element + " " + i20(-5) + "\n  SMALL TET WITH VOLUME  :   -15.000000000000000\n",
       {12, 7, -8, -6, -5}},
      {9, 9003, -1, data, -1005104, "  ERR  " + i20(5104) + "  :  DEGENERATED ELEMENT, MIN OF EDGE LENGTHS    15.000000000000000\n", {}},
      {3, 0, 3503, data, 0, "     ** HEAVY OPTIMIZATION\n", {}},
      {10, 0, 1, data, 0, "\n   CAUTION : ERROR OR WARNING MESSAGES WERE ISSUED\n", {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " code " << row.code << " number " << row.number);
    // Messages and data are reset for each row. The error counter is not, which works because the
    // errors in the table stay below MAXERR.
    recorder.messages.clear();
    set_data(row.inderr);
    report(row.kind, row.code, row.number);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(last().code, row.sent_code);
    EXPECT_EQ(last().description, row.text);
    EXPECT_EQ(last().integers, row.integers);
    EXPECT_EQ(kw::CODERR(k), row.code) << "restored after the hand-over";
  }
}

TEST_F(PrierrTest, FlagsOfEntriesReachTheRecord) {
  report(5, 4031, 5013);
  EXPECT_TRUE(kw::LSTOP(k));
  // Cleared so that the next report has to set the flag by itself.
  kw::LSTOP(k) = 0;
  report(0, 1006, -1);
  EXPECT_TRUE(kw::LSTOP(k));
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(last().code, -1005320);
  kw::LERROR(k) = 0;
  report(2, 2012, -1);
  // The count is only 1 because the two reports before this one, 4031 and 1006, do not add to it.
  EXPECT_EQ(kw::NBERR(k), 1);
  report(2, 0, 0);  // the printing-error fallback counts too
  EXPECT_EQ(kw::NBERR(k), 2);
}

TEST_F(PrierrTest, NothingPendingMeansNothingAtAll) {
  // Starting from 3 tells a counter that was left alone from one that was cleared.
  kw::NBERR(k) = 3;
  EXPECT_EQ(report(3, 0, -1), -1);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(kw::NBERR(k), 3);
  // The automatic-memory gate of 1000 drops the report entirely.
  kw::MEMAUT(k) = 1;
  // With MEMAUT set, step 13 drops report 1000, while step 11 below sends it as a warning, hence
  // with a positive code.
  kw::MESTEP(k) = 13;
  report(1, 1000, -1);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(kw::NBERR(k), 3);
  kw::MESTEP(k) = 11;
  report(1, 1000, -1);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(last().code, 1005200);
  EXPECT_TRUE(session->warning_issued);
  // Kind -777 clears the error counter and nothing else happens.
  report(-777, 5, 0);
  EXPECT_EQ(kw::NBERR(k), 0);
  EXPECT_EQ(recorder.messages.size(), 1u);
}

TEST_F(PrierrTest, InterruptionIsReportedWhateverTheKind) {
  // Code -200 is enough to select the entry. The sent code is built from its size, 1000000 + 200,
  // with the error sign, and CODERR keeps -200 afterwards.
  report(-1, -200, -1);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(last().description, "\n  Interruption sent by the user\n\n");
  EXPECT_EQ(last().code, -1000200);
  EXPECT_EQ(kw::CODERR(k), -200);
}

TEST_F(PrierrTest, PrintedErrorLimitShowsTheNoticeThenDrops) {
  kw::MAXERR(k) = 2;
  // With MAXERR at 2 the third error is still sent; the next report is the first to meet the
  // limit.
  for (int i = 0; i < 3; ++i) report(2, 2012, -1);
  ASSERT_EQ(recorder.messages.size(), 3u);
  report(5, 0, 5013);  // the notice takes the banner's place
  ASSERT_EQ(recorder.messages.size(), 4u);
  EXPECT_EQ(last().code, 0);
  EXPECT_EQ(last().description, "\n  NO MORE ERROR PRINTING\n\n");
  report(2, 2012, -1);  // dropped, still counted
  EXPECT_EQ(recorder.messages.size(), 4u);
  // Three errors sent, one count for the notice and one for the dropped error make 5.
  EXPECT_EQ(kw::NBERR(k), 5);
  report(5, 0, 5013);  // an information line clears the counter and shows
  ASSERT_EQ(recorder.messages.size(), 5u);
  EXPECT_EQ(last().description, "\n  -- PHASE 1 : SPECIFIED POINTS\n");
  EXPECT_EQ(kw::NBERR(k), 0);
}

TEST_F(PrierrTest, ElementErrorsHaveTheirOwnLimit) {
  kw::MAXERR(k) = 2;
  // Of the five reports two go out as errors, the third becomes the notice and the last two are
  // dropped.
  for (int i = 0; i < 5; ++i) report(9, 9000, -1);
  ASSERT_EQ(recorder.messages.size(), 3u);
  EXPECT_EQ(recorder.messages[1].code, -1005690);
  // The reals are the two COOERR values stored in SetUp.
  EXPECT_EQ(recorder.messages[1].reals, (std::vector<double>{15.0, 0.5}));
  EXPECT_EQ(recorder.messages[2].code, 0);
  EXPECT_EQ(recorder.messages[2].description, "\n  NO MORE ERROR 9000 PRINTING\n\n");
  EXPECT_EQ(kw::CODERR(k), 0) << "a dropped 9000 is consumed";
}

TEST_F(PrierrTest, RecoverableMemoryWarningsFollowTheMemoryStop) {
  kw::IMPRE(k) = 0;
  kw::LWARNI(k) = 1;
  kw::NBWAR(k) = 3;
  // Without MSTOP the warning is dropped: nothing is sent and the count stays at 3.
  EXPECT_EQ(report(4, 4002, -1), -1);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(kw::NBWAR(k), 3);
  kw::MSTOP(k) = 1;
  EXPECT_EQ(report(5, 4011, 5065), -1) << "sent as a numbered warning";
  ASSERT_EQ(recorder.messages.size(), 1u);
  // With MSTOP set, 4011 goes out as a warning with a positive code. Below, level -1 sends 3108
  // even without MSTOP, but with a negative code and marked as recoverable.
  EXPECT_EQ(last().code, 1003050);
  EXPECT_EQ(last().description, "  WAR  " + i20(3050) + "\n");
  kw::MSTOP(k) = 0;
  kw::IMPRE(k) = -1;
  report(3, 3108, -1);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(last().code, -1003050);
  EXPECT_EQ(last().description, "  WAR  " + i20(3050) + "  (RECOVERABLE)\n");
}

TEST_F(PrierrTest, WarningWithdrawal) {
  kw::LWARNI(k) = 1;
  // Report 9998 takes the warning state back instead of adding to it: the flag set above is
  // cleared and the code is used up. At level -1 it also sends a line, with the code untranslated
  // as -9998 and the data without the PRCUBE shift.
  report(30, 9998, -1);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(kw::NBWAR(k), 0);
  EXPECT_FALSE(kw::LWARNI(k));
  EXPECT_EQ(kw::CODERR(k), 0);
  kw::IMPRE(k) = -1;
  report(30, 9998, -1);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(last().description,
            "\n  WARNING  " + i20(-9998) + "  CAVMIS01 :  " + i20(12) + " " + i20(15) + " " + i20(0) + "\n");
}

TEST_F(PrierrTest, JacobianReportsAreWarningsOnlyWhileNoErrorIsSet) {
  report(7, 7007, -1);
  EXPECT_EQ(last().code, 1008494);
  EXPECT_EQ(last().description, " WAR 8494 : TETRAHEDRON WITH id        12 HAS AN INVALID JACOBIAN\n");
  // Once an error is set, the same report goes out with the error sign.
  kw::LERROR(k) = 1;
  report(7, 7007, -1);
  EXPECT_EQ(last().code, -1008494);
}

TEST_F(PrierrTest, DeprecatedCodesShowLegacyNumbers) {
  kw::OLDERRCODES(k) = 1;
  report(3, 3009, -1);
  // The offset of 1000000 and the sign stay as they are; only the translation of 3009 to 8441 is
  // left out.
  EXPECT_EQ(last().code, -1003009);
  EXPECT_EQ(last().integers, (std::vector<int>{4, 7}));
}

}  // namespace

namespace {

// Every entry of the catalogue composes: each item resolves and each
// reportable entry reaches the application.
TEST_F(PrierrTest, EveryCatalogueEntryComposes) {
  kw::MSTOP(k) = 1;   // recoverable warnings are sent
  kw::IMPRE(k) = -1;  // and so are the traced-only lines
  int entries = 0;
  for (const PrierrEntry &entry : prierr_catalogue()) {
    SCOPED_TRACE(testing::Message() << "kind " << entry.kind << " key " << entry.value);
    recorder.messages.clear();
    // Earlier entries raise these words. Left alone, the counters would reach the limit and
    // entries would be replaced or dropped, and LERROR would change the sign of a report such as
    // 7007.
    kw::NBERR(k) = 0;
    kw::NBERR9(k) = 0;
    kw::LERROR(k) = 0;
    // An entry is looked up by its code or by its number. In the second case with_code is the code
    // that has to be pending along with the number.
    std::int64_t code = entry.key == PrierrEntry::code ? entry.value : entry.with_code;
    std::int64_t number = entry.key == PrierrEntry::code ? -1 : entry.value;
    report(entry.kind, code, number);
    // Entries with this flag end the report before anything is sent.
    if (entry.flags & PrierrEntry::returns) {
      EXPECT_TRUE(recorder.messages.empty());
      continue;
    }
    ASSERT_EQ(recorder.messages.size(), 1u);
    const std::string &text = last().description;
    // One of these characters in the text would mean that an item of the entry was left
    // unresolved.
    EXPECT_EQ(text.find_first_of("{}?@"), std::string::npos) << text;
    ++entries;
  }
  // Keeps the test from passing on an empty or nearly empty catalogue; entries that only return
  // are not counted.
  EXPECT_GT(entries, 150);
}

}  // namespace
