// The anisotropic mesher's printer, and the metric algebra's warnings
// reaching the session's trace unit.

#include <gtest/gtest.h>

#include <string>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/sizemap/saa/paierr.h"
#include "tetra/sizemap/saa/tet_aniso_metric.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

struct Paierr : tetra_test::SessionTest {
  // Runs of blanks squeezed: free-layout widths are the printer's choice.
  static std::string squeezed(const std::string &s) {
    std::string out;
    // A blank is kept only after a non-blank, so leading blanks vanish and a trailing run leaves
    // one: "  ERR   5  " becomes "ERR 5 ". Expected texts must go through the same function, or
    // their leading blank would never match.
    for (char ch : s)
      if (ch != ' ' || (!out.empty() && out.back() != ' ')) out += ch;
    return out;
  }
};

TEST_F(Paierr, RunBracketsPrintNothingButCountAWarning) {
  kw::CODERR(k) = 0;
  kw::LSTOP(k) = 0;
  kw::LWARNI(k) = 1;
  // The counters are compared with their values before the calls, so the test does not depend on
  // their starting at zero.
  const auto warnings = kw::NBWAR(k), errors = kw::NBERR(k);
  paierr(k, 5, 1000);
  paierr(k, 5, 1002);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(kw::LSTOP(k), 0);
  EXPECT_EQ(kw::NBERR(k), errors);
  EXPECT_EQ(kw::NBWAR(k), warnings + 2);
  kw::LWARNI(k) = 0;
}

TEST_F(Paierr, MessageTable) {
  std::string trace;
  session->units->redirect(KernelUnits::kErrorFile, &trace);
  kw::FTRACE(k) = KernelUnits::kErrorFile;
  struct Case {
    kint kind, code, coderr, olderr, trace_on;
    const char *text;
    int counted;  // NBERR growth
  };
  // The first two rows differ only in olderr: the same pending 24100 is printed as 5303, or as
  // itself under the old numbering. The last two show that a positive code gives the printing
  // error, even with 123 pending.
  const Case cases[] = {
      {5, 0, 24100, 0, 1, "ERR 5303 LOCATION NOT FOUND FOR 7 POINTS", 0},
      {5, 0, 24100, 1, 1, "ERR 24100 LOCATION NOT FOUND FOR 7 POINTS", 0},
      {2, 0, 9999, 0, 1, " ERROR DURING EXECUTION, CONTACT HOTLINE", 1},
      {1, 8, 0, 0, 1, " PRINTING ERROR, CONTACT HOTLINE", 1},
      {5, 9, 123, 0, 0, " PRINTING ERROR, CONTACT HOTLINE", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    recorder.messages.clear();
    trace.clear();
    kw::LTRACE(k) = c.trace_on;
    kw::OLDERRCODES(k) = c.olderr;
    kw::CODERR(k) = c.coderr;
    // Cleared for each row, so that the 1 expected below comes from this call and not from the row
    // before.
    kw::LSTOP(k) = 0;
    // This is the 7 in "FOR 7 POINTS".
    kw::INDERR(k)[0] = 7;
    const auto errors = kw::NBERR(k);
    paierr(k, c.kind, c.code);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_NE(squeezed(recorder.text()).find(squeezed(c.text)), std::string::npos) << recorder.text();
    if (c.counted) {
      EXPECT_NE(recorder.text().find(" %% NO SAVING OPERATION"), std::string::npos);
    }
    EXPECT_EQ(kw::LSTOP(k), 1);
    EXPECT_EQ(kw::NBERR(k), errors + c.counted);
    // A pending error goes out as an error, copied to the trace unit when
    // tracing; with none pending the sink sends plain text and traces nothing.
    if (c.coderr != 0 && c.code <= 0) {
      EXPECT_LT(last().code, 0);
    }
    // True for the first three rows; the fourth has nothing pending, the fifth has tracing off and
    // a positive code.
    EXPECT_EQ(!trace.empty(), c.coderr != 0 && c.trace_on == 1 && c.code <= 0) << trace;
  }
  kw::OLDERRCODES(k) = 0;
  kw::CODERR(k) = 0;
  kw::LTRACE(k) = 0;
}

TEST_F(Paierr, RootFinderWarningsGoToTheTraceUnitWhenTracing) {
  std::string trace;
  session->units->redirect(KernelUnits::kErrorFile, &trace);
  kw::FTRACE(k) = KernelUnits::kErrorFile;
  double roots[3];
  kw::LTRACE(k) = 0;
  // Read as the coefficients of a monic cubic, 0, 1, 0 give x^3 + x = x(x^2 + 1), whose only real
  // root is 0.
  EXPECT_EQ(tet_aniso_cubic_roots(roots, 0, 1, 0, tet_aniso_session_trace(k)), kRootsFailed);
  EXPECT_EQ(trace, "");
  // The same call again: the result stays a failure, and only the text depends on the switch.
  kw::LTRACE(k) = 1;
  EXPECT_EQ(tet_aniso_cubic_roots(roots, 0, 1, 0, tet_aniso_session_trace(k)), kRootsFailed);
  EXPECT_NE(trace.find("## WARNING Newton 1 : No real roots !"), std::string::npos) << trace;
  EXPECT_NE(trace.find("delta = "), std::string::npos);
  EXPECT_TRUE(out.empty()) << out;
  kw::LTRACE(k) = 0;
}

}  // namespace
