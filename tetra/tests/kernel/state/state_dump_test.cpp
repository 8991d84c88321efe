/*
 * Pins the exact text of the record dump, from single numbers up to the whole record. The first
 * tests check the field formatters alone; the later ones allocate a one-record store, set a few
 * words, capture standard output while a module's dump runs and compare it with a literal. Each
 * module prints its title, then a labelled block per field, then a rule of dashes. The store is
 * shared by the process, so the fixture must free it after every test or the next allocation would
 * be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "testing/capture.h"
#include "common/format/fortran_format.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace {

using namespace qv::tetra;
using namespace qv::edit;

const std::string kRule = std::string(80, '-') + "\n";

// Formats one value in 15 columns with 8 decimals. The formatter returns the length written, and
// since both constructor arguments are evaluated before the constructor runs, the buffer is
// already filled when the string copies it.
std::string real(double v) {
  char out[kMaxFieldChars];
  return std::string(out, format_real(out, v, 15, 8));
}

TEST(FortranFormat, RealsInE15_8) {
  struct Case {
    double value;
    const char *text;
  };
  // The mantissa lies between 0.1 and 1 with eight digits, so 2147483647 keeps 0.21474836 and
  // drops the 47. Zero keeps its sign, and the texts for NaN and infinity are right-aligned in the
  // same 15 columns.
  const Case cases[] = {
      {0.0, " 0.00000000E+00"},
      {-0.0, "-0.00000000E+00"},
      {1.0, " 0.10000000E+01"},
      {-1.0, "-0.10000000E+01"},
      {0.001, " 0.10000000E-02"},
      {2147483647.0, " 0.21474836E+10"},
      {9.9999999999, " 0.10000000E+02"},  // rounding carries into the exponent
      {1.0e100, " 0.10000000+101"},       // three-digit exponents drop the E
      {1.0e-310, " 0.10000000-309"},
      {std::numeric_limits<double>::quiet_NaN(), "            NaN"},
      {std::numeric_limits<double>::infinity(), "       Infinity"},
      {-std::numeric_limits<double>::infinity(), "      -Infinity"},
  };
  for (const Case &c : cases) EXPECT_EQ(real(c.value), c.text) << c.value;

  char out[kMaxFieldChars];
  // Too narrow: the leading zero goes first, then asterisks.
  EXPECT_EQ(std::string(out, format_real(out, -1.0, 14, 8)), "-.10000000E+01");
  // Ten columns cannot hold the sign, point, eight decimals and exponent, 14 characters in all, so
  // the whole field turns to asterisks.
  EXPECT_EQ(std::string(out, format_real(out, -1.0, 10, 8)), "**********");
}

TEST(FortranFormat, IntegersAndLogicals) {
  char out[kMaxFieldChars];
  EXPECT_EQ(std::string(out, format_integer(out, 0, 8)), "       0");
  EXPECT_EQ(std::string(out, format_integer(out, -1234567, 8)), "-1234567");
  // A value wider than its field is printed whole.
  EXPECT_EQ(std::string(out, format_integer(out, 2147483647, 8)), "2147483647");
  // The most negative value has no positive counterpart in 64 bits, so a formatter that simply
  // negated its argument would overflow here.
  EXPECT_EQ(std::string(out, format_integer(out, INT64_MIN, 8)), "-9223372036854775808");
  EXPECT_EQ(std::string(out, format_logical(out, true, 5)), "    T");
  EXPECT_EQ(std::string(out, format_logical(out, false, 5)), "    F");
}

struct DumpTest : ::testing::Test {
  void SetUp() override {
    // The status starts at a value the call is not expected to return, so a call that leaves it
    // unset fails the assertion.
    std::int64_t status = 99;
    tet_sd_allocate_and_activate(1, status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override { tet_sd_free(); }
  KernelRecord &record() { return tet_sd_record(1); }
};

// Runs the dump while standard output is captured and returns what it printed. The capture must
// exist before the dump is called.
template <class Dump>
std::string captured(Dump dump) {
  qv_test::StdoutCapture capture;
  dump();
  return capture.finish();
}

TEST_F(DumpTest, OneRealModule) {
  EXPECT_EQ(captured([&] { m_qhxpre_dump(&record().m_qhxpre); }),
            "QHXPRE\n==== PRI8R8\n 0.00000000E+00\n" + kRule);
  record().m_qhxpre.PRI8R8 = 0.001;
  EXPECT_EQ(captured([&] { m_qhxpre_dump(&record().m_qhxpre); }),
            "QHXPRE\n==== PRI8R8\n 0.10000000E-02\n" + kRule);
}

TEST_F(DumpTest, ModuleWithALongTextAndEveryKind) {
  // Covers integers, logicals and a text in one module. NBERR and NBERR9 are left alone and must
  // still print, as 0. NOMCAS holds 5000 characters, so the 10 of the name are followed by 4990
  // blanks.
  auto &u = record().m_utvor3;
  u.FTRACE = 12;
  u.IGRAND = 2147483647;
  u.LTRACE = true;
  u.MAXERR = 16;
  u.NBWAR = -3;
  u.NOMCAS.assign("errors.log");
  u.STANDA = true;
  std::string expected =
      "UTVOR3\n"
      "==== FTRACE\n      12\n"
      "==== IGRAND\n2147483647\n"
      "==== LTRACE\n    T\n"
      "==== MAXERR\n      16\n"
      "==== NBERR\n       0\n"
      "==== NBERR9\n       0\n"
      "==== NBWAR\n      -3\n"
      "==== NOMCAS\nerrors.log" +
      std::string(4990, ' ') +
      "\n"
      "==== STANDA\n    T\n" +
      kRule;
  EXPECT_EQ(captured([&] { m_utvor3_dump(&u); }), expected);
}

TEST_F(DumpTest, TablesPrintTenValuesToALine) {
  auto &r = record();
  // Fourteen values give one full line and one of four. Neighbours are separated by one blank on
  // top of the 8-column field, with none at the end of a line.
  for (long i = 1; i <= 14; ++i) r.m_est68r.REJETT(i) = i % 2;
  std::string ten = "       1        0        1        0        1        0        1        0        1        0\n";
  EXPECT_EQ(captured([&] { m_est68r_dump(&r.m_est68r); }),
            "EST68R\n==== REJETT\n" + ten + "       1        0        1        0\n" + kRule);

  r.m_est68v.WOL2(20) = -2.5;
  std::string zeros;
  for (int i = 0; i < 10; ++i) {
    if (i > 0) zeros += ' ';
    zeros += real(0.0);
  }
  // Swaps the last 15-character field of a line of zeros for -2.5, since index 20 closes the
  // second line of WOL2.
  std::string last = zeros.substr(0, zeros.size() - 15) + real(-2.5);
  EXPECT_EQ(captured([&] { m_est68v_dump(&r.m_est68v); }),
            "EST68V\n==== WOL1\n" + zeros + "\n" + zeros + "\n==== WOL2\n" + zeros + "\n" + last + "\n" + kRule);
}

TEST_F(DumpTest, GeneratorPositionFollowsItsValuesUnlabelled) {
  auto &g = record().m_randods;
  // RDMPOS is stored ahead of RDM, yet the dump prints it after the table and without a label. The
  // 56 values, indices 0 to 55, fill five lines and leave six on the last.
  g.RDMPOS = 54;
  g.RDM(0) = 1.5;
  g.RDM(55) = 0.25;
  std::string expected = "RANDODS\n==== RDM\n";
  for (int i = 0; i < 56; ++i) {
    double v = i == 0 ? 1.5 : i == 55 ? 0.25 : 0.0;
    if (i % 10 > 0) expected += ' ';
    expected += real(v);
    if (i % 10 == 9 || i == 55) expected += '\n';
  }
  expected += "      54\n" + kRule;
  EXPECT_EQ(captured([&] { m_randods_dump(&g); }), expected);
}

TEST_F(DumpTest, TextsPrintWholeWithoutTheirPadding) {
  std::string expected = "SSUFIX\n";
  // Nine texts of 14 characters take 126 bytes of a 16-word, 128-byte module. The two bytes left
  // over must not show in the dump.
  for (const char *name : {"SBACKBB", "SBACKGRD", "SBB", "SBOITE", "SFACES", "SINTER", "SMESH", "SNOBOITE", "SPOINTS"})
    expected += std::string("==== ") + name + "\n" + std::string(14, ' ') + "\n";
  expected += kRule;
  EXPECT_EQ(captured([&] { m_ssufix_dump(&record().m_ssufix); }), expected);

  // A text array prints one string per value, ten to a line.
  auto &b = record().m_lib002;
  b.ID(1).assign("FIRST");
  b.ID(11).assign("ELEVENTH");
  std::string dump = captured([&] { m_lib002_dump(&b); });
  // An ID is 12 characters wide, so FIRST is padded by seven blanks and the nine empty entries add
  // a separator and 12 blanks each. Entry 11 then opens the second line.
  std::string id_line1 = "FIRST       ";
  for (int i = 1; i < 10; ++i) id_line1.append(13, ' ');
  EXPECT_NE(dump.find("==== ID\n" + id_line1 + "\nELEVENTH     "), std::string::npos);
}

TEST_F(DumpTest, LogicalsAndUnusedModules) {
  EXPECT_EQ(captured([&] { m_mouchardbave_dump(&record().m_mouchardbave); }),
            "MOUCHARDBAVE\n==== BAVE\n    F\n" + kRule);
  EXPECT_EQ(captured([&] { m_conrem_dump(&record().m_conrem); }),
            "CONREM\n==== CR11\n" + real(0) + "\n==== XRMIN\n" + real(0) + "\n==== YRMIN\n" + real(0) +
                "\n==== ZRMIN\n" + real(0) + "\n" + kRule);
}

TEST_F(DumpTest, WholeRecordDumpsEveryModuleInOrder) {
  std::string dump = captured([&] { tet_sd_dump_all(record()); });
  // One block per module, each closed by the rule, in storage order.
  std::size_t at = 0;
  // Walks the dump block by block, with at on the start of the next title. A field marked trailing
  // is printed last without a label, so when it comes first in storage the first label belongs to
  // the field after it.
  for (const ModuleInfo &info : module_table()) {
    std::size_t end = dump.find(kRule, at);
    ASSERT_NE(end, std::string::npos) << info.title;
    std::string block = dump.substr(at, end - at);
    std::string head = std::string(info.title) + "\n==== " + info.fields[info.fields[0].trailing ? 1 : 0].name + "\n";
    EXPECT_EQ(block.substr(0, head.size()), head);
    at = end + kRule.size();
  }
  // Nothing may follow the last module's rule.
  EXPECT_EQ(at, dump.size());
  // The generator position closes the record's dump, unlabelled.
  EXPECT_EQ(dump.substr(dump.size() - kRule.size() - 9), "       0\n" + kRule);
}

}  // namespace
