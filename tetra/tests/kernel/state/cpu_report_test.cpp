// The processor-time report at the end of a run, with the test clock.

#include <gtest/gtest.h>

#include <string>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/tetra_fixture.h"
#include "tetra/kernel/messages/run_end.h"
#include "tetra/kernel/messages/timer_control.h"

namespace {

// Right-aligns a count in 15 columns, the width the expected rates use. The text of v must fit in
// 15 characters, because the pad length is an unsigned subtraction.
std::string i15(long long v) {
  std::string s = std::to_string(v);
  return std::string(15 - s.size(), ' ') + s;
}

// Replaces the processor clock by a variable the tests set by hand, so elapsed times are exact.
// The base SetUp runs first; chrono then points into record k and stays valid only while that
// record exists.
struct CpuReport : tetra_test::SessionTest {
  qv::tetra::mod::m_chrono1 *chrono = nullptr;
  void SetUp() override {
    SessionTest::SetUp();
    tet_set_cpu_clock(tetra_test::test_cpu_clock);
    tetra_test::test_cpu = 0;
    chrono = &qv::tetra::tet_sd_record(k).m_chrono1;
  }
};

TEST_F(CpuReport, TimersCountTheirCallsAndAStopRestarts) {
  double slot[3] = {0, 0, 0};
  tetra_test::test_cpu = 2;
  tet_cpu_timer(k, 1, slot);
  tetra_test::test_cpu = 5;
  tet_cpu_timer(k, 2, slot);
  // The stop at 5 adds 5 - 2 = 3 and leaves 5 as the new start, so this second stop adds 1. The
  // slot ends as total 4, last reading 6, one start.
  tetra_test::test_cpu = 6;
  tet_cpu_timer(k, 2, slot);
  EXPECT_EQ(slot[0], 4);
  EXPECT_EQ(slot[1], 6);
  EXPECT_EQ(slot[2], 1);
  EXPECT_EQ(chrono->CPU_CHRONO(3), 3);
  tet_cpu_timer(k, 7, slot);
  tet_cpu_timer(k, 0, slot);
  EXPECT_EQ(slot[0] + slot[1] + slot[2], 0);
  EXPECT_EQ(chrono->CPU_CHRONO(3), 3);
}

TEST_F(CpuReport, DetailedTableAndRates) {
  kw::IMPREA(k) = 5;
  kw::IMPRE(k) = -1;
  chrono->CPU_TETRA2(1) = 2, chrono->CPU_TETRA2(3) = 1;
  chrono->CPU_CHRONO2(1) = 1, chrono->CPU_CHRONO2(3) = 4;
  chrono->CPU_CHRONO1(1) = 5;  // never started: no row
  tetra_test::test_cpu = 10;
  // The run total is 10 s, so 2 s in one call gives 20 % and 1 s in four calls gives 10 % at 0.25
  // s each. The rates are 7 * 60 / 10 = 42 and, with CPU_TETRAG(1) unset and taken as 5, 7 * 60 /
  // 5 = 84. Length 4 cuts the name to "cube".
  chron1(k, 7, "cube.mesh", 4);
  const std::string expected =
      " \n  -- CPU REQUIREMENTS\n \n"
      "      delini      20.00 %         1. calls, e.g.     2.0000000  sec/call\n"
      "  saving [n]boite 10.00 %         4. calls, e.g.     0.2500000  sec/call\n"
      " \n"
      "     Total Elapsed time      10.000     SEC.\n"
      " " + i15(42) + " ELEMENTS (" + i15(84) + " ) WITHIN A MN.  FOR cube\n \n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(kw::NELMN(k), 42);
  EXPECT_EQ(kw::NELHT(k), 84);
  EXPECT_EQ(kw::CPUTOT(k), 10);
  EXPECT_EQ(chrono->CPU_TETRAG(1), 5);

  // Without the table; the whole run now timed.
  out.clear();
  kw::IMPRE(k) = 0;
  chrono->CPU_TETRAG(1) = 3;
  // The clock has not moved, so the total stays 10: 60 / 10 = 6 and 60 / 3 = 20. The negative
  // length prints an empty name.
  chron1(k, 1, "cube", -1);
  EXPECT_EQ(out, " \n  -- CPU REQUIREMENTS\n \n     Total Elapsed time      10.000     SEC.\n " + i15(6) +
                     " ELEMENTS (" + i15(20) + " ) WITHIN A MN.  FOR \n \n");
}

TEST_F(CpuReport, ShortReportAndSilentLevel) {
  struct Case {
    long long nelem;
    double seconds;
    long long r1, r2;
  };
  // The run never timed counts as half: twice the rate, or one more.
  for (const Case c : {Case{7, 10, 42, 84}, Case{1, 7, 8, 17}}) {
    tetra_test::test_cpu = c.seconds;
    chrono->CPU_TOTAL(1) = chrono->CPU_TOTAL(2) = 0;
    chrono->CPU_TETRAG(1) = 0;
    kw::IMPREA(k) = 3;
    out.clear();
    chron1(k, c.nelem, "cube", 4);
    EXPECT_EQ(c.r2 == 2 * c.r1 || c.r2 == 2 * c.r1 + 1, true);
    EXPECT_EQ(out, std::string(" \n  -- CPU REQUIREMENTS\n \n     Total Elapsed time  ") +
                       (c.seconds == 10 ? "     10.000    " : "     7.0000    ") + " SEC. FOR cube\n " +
                       i15(c.r1) + " ELEMENTS (" + i15(c.r2) + " CREATED ) WITHIN A MN.\n \n");
  }

  // Level 0 prints nothing but still stops the total and keeps the fields.
  out.clear();
  kw::IMPREA(k) = 0;
  kw::NELMN(k) = 5;
  chrono->CPU_TOTAL(1) = chrono->CPU_TOTAL(2) = 0;
  chrono->CPU_TETRAG(1) = 0;
  // With no time elapsed the total becomes 0.01, which keeps the rate divisions away from zero;
  // half of it goes to CPU_TETRAG(1).
  tetra_test::test_cpu = 0;
  chron1(k, 9, "cube", 4);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(chrono->CPU_TOTAL(1), 0.01);
  EXPECT_EQ(chrono->CPU_TETRAG(1), 0.005);
  EXPECT_EQ(kw::NELMN(k), 5);
  EXPECT_EQ(chrono->CPU_CHRONO(1), 0);
}

TEST_F(CpuReport, ClosingTheFilesReports) {
  kw::IMPREA(k) = 3;
  tetra_test::test_cpu = 10;
  // The two trailing blanks of the name must not reach the report.
  close_ortek(k, "cube  ", 0, 8, 7);
  EXPECT_NE(out.find("SEC. FOR cube\n"), std::string::npos);
  out.clear();
  close_ortek(k, "cube", 0, 8, -7);  // a failed run reports only at level 20
  EXPECT_TRUE(out.empty());
}

}  // namespace
