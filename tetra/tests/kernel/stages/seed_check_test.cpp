// The size-map meshers' printer and the seed check pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/phierr.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/stages/tet_seed_check.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

struct Phierr : tetra_test::SessionTest {
  // Number of messages the recorder holds since it was last cleared, so a test that loops must
  // clear it on each pass before counting.
  std::size_t sent() const { return recorder.messages.size(); }
};

TEST_F(Phierr, NumberedSeedMessagesCarryTheirTexts) {
  struct Case {
    kint coderr;
    const char *text;
  };
  // Each message number goes in through CODERR, with 0 as the code argument. The recorder is
  // cleared on each pass so that the text found belongs to this case alone.
  for (const Case c : {Case{19000, " -- NO SEED FOR VERTEX"}, Case{19001, "NO SEED FOR MORE VERTICES"},
                       Case{19010, " IS OUTSIDE"}, Case{19011, "MORE OUTSIDE VERTICES"},
                       Case{19100, "STATISTICS ABOUT THE INTERPOLATION"}, Case{19900, "WITH NO SEED"}}) {
    SCOPED_TRACE(c.coderr);
    recorder.messages.clear();
    kw::CODERR(k) = c.coderr;
    kw::INDERR(k)[0] = 42;
    phierr(k, 9, 0);
    ASSERT_EQ(sent(), 1u);
    EXPECT_LT(last().code, -1000000);
    EXPECT_NE(recorder.text().find(c.text), std::string::npos) << recorder.text();
    // These reports leave the stop flag down, unlike the fallback for an unknown code, which
    // raises it.
    EXPECT_EQ(kw::LSTOP(k), 0);
  }
  kw::CODERR(k) = 19000;
  phierr(k, 9, 0);
  // The sent code is a translation of 19000, not the number itself. SeedCheck counts its
  // per-vertex reports by this same value.
  EXPECT_EQ(last().code, -1008010);
}

TEST_F(Phierr, SilentRequestsAndTheFallback) {
  kw::CODERR(k) = 0;
  phierr(k, 5, 1000);
  phierr(k, 5, 1002);
  // With both counters at zero, 29000 has nothing to report and sends no message. Raising the
  // second one to 3 below brings out the edge cut line, still without the collapsing line.
  kw::INDERR(k)[0] = 0, kw::INDERR(k)[1] = 0;
  phierr(k, 9, 29000);
  EXPECT_EQ(sent(), 0u);
  kw::INDERR(k)[1] = 3;
  phierr(k, 9, 29000);
  EXPECT_NE(recorder.text().find("NUMBER OF EDGE CUT(S)"), std::string::npos);
  EXPECT_EQ(recorder.text().find("COLLAPSING"), std::string::npos);

  for (kint kind : {2, 3, 1}) {
    recorder.messages.clear();
    // Lowered on each pass because the fallback raises it; otherwise a 1 left by the previous kind
    // would satisfy the check below.
    kw::LSTOP(k) = 0;
    kw::CODERR(k) = 5;
    phierr(k, kind, 77);
    EXPECT_NE(recorder.text().find(" %% PHIERR "), std::string::npos);
    EXPECT_EQ(kw::LSTOP(k), 1);
  }
  kw::CODERR(k) = 0;
}

TEST_F(Phierr, EdgeReportLeavesOutTheMissingAdmissibleCount) {
  kw::CODERR(k) = 0;
  kw::INDERR(k)[0] = 0;
  // -1000 marks the admissible count as absent, so its line is dropped while the length and
  // efficiency lines still print.
  kw::INDERR(k)[3] = -1000;
  kw::COOERR(k)[5] = 0.75;
  kw::LWARNI(k) = 1;
  // Read before the call, so the check measures the increase by one and doesn't depend on warnings
  // counted earlier.
  const auto warnings = kw::NBWAR(k);
  phierr(k, 9, 18000);
  const std::string text = recorder.text();
  EXPECT_NE(text.find("BOUNDARY EDGE LENGTHS"), std::string::npos);
  EXPECT_EQ(text.find("ADMISSIBLE"), std::string::npos);
  EXPECT_NE(text.find("EFFICIENCY INDEX"), std::string::npos);
  EXPECT_EQ(kw::NBWAR(k), warnings + 1);
  kw::LWARNI(k) = 0;
}

// The trace copy and the legacy numbering, as one table: kind 5 codes 1000
// and 1002 leave no line even in the trace file, while a numbered 24100
// reaches it; 24100 prints its translated number, or the number itself in
// the legacy mode.
TEST_F(Phierr, TraceCopyAndLocationReportTable) {
  std::string trace;
  // The error unit now writes into a local string, so the redirect is undone at the end of the
  // test, before that string goes away.
  session->units->redirect(KernelUnits::kErrorFile, &trace);
  kw::LTRACE(k) = 1;
  kw::FTRACE(k) = KernelUnits::kErrorFile;
  struct Case {
    kint code, coderr, olderr;
    const char *line;  // null: nothing sent, nothing traced
  };
  for (const Case c : {Case{1000, 24100, 0, nullptr}, Case{1002, 24100, 0, nullptr},
                       Case{-1, 24100, 0, "ERR 5303  LOCATION  NOT FOUND FOR 3 POINTS"},
                       Case{-1, 24100, 1, "ERR 24100  LOCATION  NOT FOUND FOR 3 POINTS"}}) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.olderr);
    recorder.messages.clear();
    trace.clear();
    // Selects the printed number: 0 gives the translated 5303, 1 gives 24100 as stored in CODERR.
    kw::OLDERRCODES(k) = c.olderr;
    kw::CODERR(k) = c.coderr;
    kw::INDERR(k)[0] = 3;
    kw::INDERR(k)[1] = 9;
    phierr(k, 5, c.code);
    if (!c.line) {
      EXPECT_EQ(sent(), 0u);
      EXPECT_EQ(trace, "");
      continue;
    }
    ASSERT_EQ(sent(), 1u);
    EXPECT_FALSE(trace.empty());  // the sink's summary of the numbered message
    // Drops leading blanks and shortens each run of blanks to one, so "  ERR   5303" becomes "ERR
    // 5303". The expected line gets the same treatment because it contains double blanks itself.
    std::string squeezed;  // free-format widths are the printer's choice
    for (char ch : recorder.text())
      if (ch != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += ch;
    std::string want;
    for (const char *p = c.line; *p; ++p)
      if (*p != ' ' || (!want.empty() && want.back() != ' ')) want += *p;
    EXPECT_NE(squeezed.find(want), std::string::npos) << squeezed;
  }
  kw::OLDERRCODES(k) = 0;
  kw::CODERR(k) = 0;
  kw::LTRACE(k) = 0;
  session->units->redirect(KernelUnits::kErrorFile, nullptr);
}

// The unit right tetrahedron as the background mesh.
struct SeedCheck : tetra_test::SessionTest {
  tetra_kit::TestMesh background = tetra_kit::unit_right_tetrahedron();
  std::vector<double> coor;
  std::vector<kint> seed;

  // Appends three coordinates and one seed together; run() takes the vertex count from the seed
  // list, so the two must grow in step.
  void vertex(double x, double y, double z, kint s) {
    coor.insert(coor.end(), {x, y, z});
    seed.push_back(s);
  }
  void run() {
    tet_sizemap_seed_vertices(k, background.elem.data(), background.neig.data(), background.coor.data(), nullptr,
                              nullptr, seed.data(), coor.data(), static_cast<kint>(seed.size()));
  }
  // Message codes in the order they were sent, which lets a test check positions as well as
  // counts.
  std::vector<int> codes() const {
    std::vector<int> list;
    for (const auto &m : recorder.messages) list.push_back(m.code);
    return list;
  }
};

TEST_F(SeedCheck, SevenSeedlessVerticesGiveSixReportsAndOneNotice) {
  // Seed 0 means no seed. Seven such vertices give six reports, one notice and one statistics
  // message, eight in all.
  for (int i = 0; i < 7; ++i) vertex(0.1, 0.1, 0.1, 0);
  run();
  const auto c = codes();
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(std::count(c.begin(), c.end(), -1008010), 6);
  // The notice follows the sixth report; the statistics come last.
  EXPECT_NE(c[6], -1008010);
  EXPECT_NE(c[7], c[6]);
  EXPECT_NE(recorder.text().find("NO SEED FOR MORE VERTICES"), std::string::npos);
  // The counter holds all seven vertices, including the one that got no report of its own.
  EXPECT_EQ(kw::INDERR(k)[0], 7);
}

TEST_F(SeedCheck, SixOutsideVerticesStillGiveTheNotice) {
  // A negative seed marks a vertex outside, with element 1 as its reference. Here the weights are
  // 0.61, -0.01, 0.2 and 0.2: one is negative, yet they sum to 1 and reproduce the point.
  for (int i = 0; i < 6; ++i) vertex(-0.01, 0.2, 0.2, -1);
  run();
  // Six reports, the notice and the statistics: the notice comes with the sixth vertex and does
  // not wait for a seventh.
  EXPECT_EQ(recorder.messages.size(), 8u);
  EXPECT_NE(recorder.text().find("MORE OUTSIDE VERTICES"), std::string::npos);
  EXPECT_EQ(kw::INDERR(k)[1], 6);
  for (kint s : seed) { EXPECT_EQ(s, -1); }
  // Outside yet rebuilt exactly from its weights: no error.
  EXPECT_NEAR(kw::COOERR(k)[2], 0, 1e-12);
}

TEST_F(SeedCheck, StatisticsAlwaysComeAndInsideErrorsAreExact) {
  vertex(0.25, 0.25, 0.25, 1);
  vertex(0.1, 0.2, 0.3, 1);
  vertex(2, 2, 2, 1);  // the seed does not hold it: skipped by the exact check
  run();
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_NE(recorder.text().find("STATISTICS ABOUT THE INTERPOLATION"), std::string::npos);
  EXPECT_NEAR(kw::COOERR(k)[0], 0, 1e-12);
  EXPECT_NEAR(kw::COOERR(k)[1], 0, 1e-12);
  EXPECT_EQ(kw::COOERR(k)[3], 0);  // no outside vertex: 0 / 3
  EXPECT_EQ(kw::INDERR(k)[0], 0);
}

TEST(SeedAccuracy, ErrorIsRelativeExceptNearZero) {
  tetra_kit::TestMesh m = tetra_kit::unit_right_tetrahedron();
  struct Case {
    std::array<double, 3> p;
    bool exact_counts;
  };
  // The first point lies on a face and has one zero weight, which still counts as inside. The
  // second is the origin, where a purely relative error would divide by zero. The third has a
  // weight of -0.5 and is skipped.
  for (const Case c : {Case{{0.2, 0.3, 0}, true}, Case{{0, 0, 0}, true}, Case{{-0.5, 0.2, 0.2}, false}}) {
    // NaN serves as a marker: it is still there after the call if the vertex was skipped, and
    // replaced by a number if its error was counted.
    double max = std::numeric_limits<double>::quiet_NaN(), sum = 0;
    kint e = 1;
    tet_seed_accuracy_exact(1, m.elem.data(), m.neig.data(), e, m.coor.data(), c.p.data(), max, sum);
    EXPECT_EQ(std::isnan(max), !c.exact_counts);
    if (c.exact_counts) { EXPECT_NEAR(sum, 0, 1e-14); }
  }
}

}  // namespace
