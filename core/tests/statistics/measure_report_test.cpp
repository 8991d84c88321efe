/*
 * Checks the text and the numbers that measure_report sends out as messages, along with the
 * accumulator, threshold and label helpers used with it. A ListSource stands in for a mesh: two
 * static callbacks serve values and vertex numbers from a flat list. The fixture's run() wires
 * such a list into a source and a layout, and the recorder installed on the context collects the
 * messages, which the tests compare literally. Messages pile up across runs, so a test that
 * reports twice clears them in between.
 */
#include "core/src/statistics/measure_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/message_recorder.h"
#include "quorvane.h"

namespace {

// k values per item from a flat list; every item has the vertices
// 10e+1 ... 10e+m.
struct ListSource {
  // Stored item after item: with k = 3, item 2 owns indices 3 to 5.
  std::vector<double> values;
  int k = 1;
  // Items count from 1, so the default 0 matches no item and nothing fails.
  int failing_item = 0;  // answers 3 for this item

  static int value(void *data, int item, double *out) {
    auto *self = static_cast<ListSource *>(data);
    if (item == self->failing_item) return 3;
    for (int j = 0; j < self->k; ++j) out[j] = self->values[static_cast<size_t>((item - 1) * self->k + j)];
    return 0;
  }
  // Item 2 gets 21 22 23, so a vertex list in the output tells which item was named.
  static int vertices(void *, int item, int *out) {
    for (int j = 0; j < 3; ++j) out[j] = 10 * item + j + 1;
    return 0;
  }
  // The list length must be a multiple of k; integer division would silently drop a partial last
  // item.
  int count() const { return static_cast<int>(values.size()) / k; }
};

class MeasureReport : public ::testing::Test {
 protected:
  void SetUp() override {
    context = quorvane_context_new();
    recorder.install(context);
  }
  void TearDown() override { quorvane_context_delete(context); }

  // The source keeps a bare pointer to the list, so the list must outlive the call. The 3 in the
  // layout is the number of vertices per item and has to match what ListSource::vertices writes.
  // Leaving thresholds empty gives a report without a histogram.
  int run(ListSource &list, const char *label, bool machine, bool sum, std::vector<double> thresholds = {}) {
    thresholds_ = std::move(thresholds);
    qv::measure_source source{ListSource::value, ListSource::vertices, &list};
    qv::measure_layout layout{list.count(), list.k, 3, label, machine, sum, thresholds_};
    return qv::measure_report(context, source, layout);
  }

  // One entry per message, not per line: a machine histogram with intervals is a single entry of
  // many lines.
  std::vector<std::string> texts() const {
    std::vector<std::string> all;
    for (const auto &m : recorder.messages) all.push_back(m.description);
    return all;
  }

  quorvane_context_t *context = nullptr;
  qv_test::MessageRecorder recorder;
  std::vector<double> thresholds_;
};

// Both items hold 0.5, and both extremes name item 1: a tie keeps the item that came first.
TEST_F(MeasureReport, HumanBlockWithSum) {
  ListSource list{{0.5, 0.5}};
  ASSERT_EQ(run(list, "triangle area", false, true), 0);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].code, 0);
  EXPECT_EQ(recorder.text(),
            "  triangle area:\n"
            "     min         : 5.000e-01\n"
            "     max         : 5.000e-01\n"
            "     average     : 5.000e-01\n"
            "     variance    : 0.000e+00\n"
            "     sum         : 1.000e+00\n"
            "     sample size : 2\n"
            "     min achieved for 1 : 11 12 13\n"
            "     max achieved for 1 : 11 12 13\n");
}

// The mean is 10 / 4 = 2.5 and the squared deviations add up to 2.25 + 3 * 0.25 = 3, so the
// variance 0.75 comes from dividing by 4, not by 3. The maximum 3 is first met at item 2.
TEST_F(MeasureReport, MachineLinesOfOneThreeThreeThree) {
  ListSource list{{1, 3, 3, 3}};
  ASSERT_EQ(run(list, "VALID.p.x.y", true, false), 0);
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"VALID.p.x.y.min = 1.000000e+00\n", "VALID.p.x.y.max = 3.000000e+00\n",
                                      "VALID.p.x.y.avg = 2.500000e+00\n", "VALID.p.x.y.var = 7.500000e-01\n",
                                      "VALID.p.x.y.count = 4\n", "VALID.p.x.y.min_achieved = 1\n",
                                      "VALID.p.x.y.max_achieved = 2\n"}));
}

// With a single distinct value there are no intervals to count, so the thresholds 0 and 1 do not
// show up. Eight statistics lines, the sum among them, precede the two histogram lines, which
// makes ten.
TEST_F(MeasureReport, AllEqualValuesGiveTheSingleValueLines) {
  ListSource list{{2, 2, 2}};
  ASSERT_EQ(run(list, "VALID.p.e", true, true, {0, 1}), 0);
  auto lines = texts();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[3], "VALID.p.e.var = 0.000000e+00\n");
  EXPECT_EQ(lines[4], "VALID.p.e.sum = 6.000000e+00\n");
  EXPECT_EQ(lines[8], "VALID.p.e.histogram.value = 2.000e+00\n");
  EXPECT_EQ(lines[9], "VALID.p.e.histogram.percent = 100 %\n");

  // Without this the ten machine messages would still be counted. In human form the single-value
  // histogram joins the statistics block, hence one message.
  recorder.messages.clear();
  ASSERT_EQ(run(list, "equal", false, false, {0, 1}), 0);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_NE(recorder.text().find("     max achieved for 1 : 11 12 13\n"
                                 "     histogram : value = 2.000e+00   :   100 %\n"),
            std::string::npos);
}

// Two items of three values each. All six values are at least 45, so they fall into the last
// interval, which has no upper end. The human histogram with intervals is a message of its own.
TEST_F(MeasureReport, ThresholdHistogram) {
  ListSource list{{45, 50, 60, 70, 80, 90}, 3};
  ASSERT_EQ(run(list, "angles", false, false, {0.5, 1, 2}), 0);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[1].description,
            "     histogram:\n"
            "        [5.000e-01 , 1.000e+00[:  0.00%    (0)\n"
            "        [1.000e+00 , 2.000e+00[:  0.00%    (0)\n"
            "        [2.000e+00 , inf[:  100.00%    (6)\n");
  // Several values per item: sample size counts values, extremes name items.
  EXPECT_NE(recorder.messages[0].description.find("     sample size : 6\n"
                                                  "     min achieved for 1 : 11 12 13\n"
                                                  "     max achieved for 2 : 21 22 23\n"),
            std::string::npos);

  recorder.messages.clear();
  ASSERT_EQ(run(list, "VALID.p.a", true, false, {0.5, 1, 2}), 0);
  // Seven statistics lines, as no sum is asked for, then the whole histogram as one message.
  ASSERT_EQ(recorder.messages.size(), 8u);
  EXPECT_EQ(recorder.messages[7].description,
            "VALID.p.a.histogram.threshold.1 = 5.000000e-01\n"
            "VALID.p.a.histogram.threshold.2 = 1.000000e+00\n"
            "VALID.p.a.histogram.threshold.3 = 2.000000e+00\n"
            "VALID.p.a.histogram.count.1 = 0\n"
            "VALID.p.a.histogram.count.2 = 0\n"
            "VALID.p.a.histogram.count.3 = 6\n"
            "VALID.p.a.histogram.percent.1 = 0.000000e+00\n"
            "VALID.p.a.histogram.percent.2 = 0.000000e+00\n"
            "VALID.p.a.histogram.percent.3 = 1.000000e+02\n");
}

// Each value exceeds all three thresholds and is counted in the last slot, here the one of
// threshold 1.
TEST_F(MeasureReport, UnsortedThresholdsAreTakenAsGiven) {
  ListSource list{{45, 50, 60, 70, 80, 90}};
  ASSERT_EQ(run(list, "VALID.u", true, false, {2, 0.5, 1}), 0);
  EXPECT_NE(recorder.messages.back().description.find("VALID.u.histogram.count.1 = 0\n"
                                                      "VALID.u.histogram.count.2 = 0\n"
                                                      "VALID.u.histogram.count.3 = 6\n"),
            std::string::npos);
}

// The -inf row appears because -1 lies below the first threshold, and there is no row up to inf
// because the maximum 0.75 stays below the last one.
TEST_F(MeasureReport, BelowAndInsideIntervals) {
  ListSource list{{-1, 0.25, 0.75, 0.75}};
  ASSERT_EQ(run(list, "h", false, false, {0, 0.5, 1}), 0);
  EXPECT_EQ(recorder.messages.at(1).description,
            "     histogram:\n"
            "        [-inf , 0.000e+00[:  25.00%    (1)\n"
            "        [0.000e+00 , 5.000e-01[:  25.00%    (1)\n"
            "        [5.000e-01 , 1.000e+00[:  50.00%    (2)\n");
}

// The mean is infinite, and a plain deviation inf - inf would be NaN; the variance must read inf
// instead. The values 2 and inf share the last interval, so its count is 2.
TEST_F(MeasureReport, InfiniteValue) {
  const double inf = std::numeric_limits<double>::infinity();
  ListSource list{{1, inf, 2}};
  ASSERT_EQ(run(list, "VALID.p.r", true, false, {1, 2}), 0);
  auto lines = texts();
  EXPECT_EQ(lines[1], "VALID.p.r.max = inf\n");
  EXPECT_EQ(lines[2], "VALID.p.r.avg = inf\n");
  EXPECT_EQ(lines[3], "VALID.p.r.var = inf\n");
  EXPECT_NE(lines.back().find("VALID.p.r.histogram.count.2 = 2\n"), std::string::npos);
}

// Item 1 is read before item 2 fails with 3, yet nothing may be sent: a report is given whole or
// not at all.
TEST_F(MeasureReport, FailingValueSourceEndsTheReport) {
  ListSource list{{1, 2, 3}, 1, 2};
  EXPECT_EQ(run(list, "f", false, false, {0, 1}), 3);
  EXPECT_TRUE(recorder.messages.empty());
}

// NaN comes first on purpose: it must not settle in as an extreme that 4 then fails to replace. It
// still counts in the sample size.
TEST(MeasureAccumulator, NanChangesNeitherExtreme) {
  qv::measure_accumulator acc;
  acc.add(std::nan(""), 1);
  acc.add(4, 2);
  EXPECT_EQ(acc.min, 4);
  EXPECT_EQ(acc.max_element, 2);
  EXPECT_EQ(acc.sample_size, 2);
}

// The thresholds bring the histogram into the run as well. A count of zero would mean that no
// failure was ever tried.
TEST_F(MeasureReport, ExhaustedMemoryLeaksNothing) {
  ListSource list{{1, 2, 3, 4}};
  int failures = qv_test::for_each_allocation_failure(
      [&] {
        int status = run(list, "VALID.p.m", true, false, {0, 2});
        EXPECT_TRUE(status == 0 || status == QUORVANE_STATUS_NOMEM);
      },
      [] {});
  EXPECT_GT(failures, 0);
}

TEST(Thresholds, DefaultSetsAndCallerChoice) {
  EXPECT_EQ(qv::ratio_thresholds.size(), 8u);
  EXPECT_EQ(qv::unit_thresholds[5], 1.0 / 3.0);
  EXPECT_EQ(qv::angle_thresholds.back(), 180);
  std::span<const double> picked;
  const double mine[] = {3};
  // A count of 0 selects the defaults, even with a null pointer. The pointer comparisons show that
  // the chosen set is a view of the array and not a copy. A negative count, or a positive one
  // without an array, is refused.
  EXPECT_TRUE(qv::pick_thresholds(0, nullptr, qv::unit_thresholds, &picked));
  EXPECT_EQ(picked.data(), qv::unit_thresholds.data());
  EXPECT_TRUE(qv::pick_thresholds(1, mine, qv::unit_thresholds, &picked));
  EXPECT_EQ(picked.data(), mine);
  EXPECT_FALSE(qv::pick_thresholds(-1, mine, {}, &picked));
  EXPECT_FALSE(qv::pick_thresholds(2, nullptr, {}, &picked));

  char label[qv::kLabelSize];
  qv::measure_label(label, "run", "tetrahedron.volume", "tetrahedron volume");
  EXPECT_STREQ(label, "VALID.run.tetrahedron.volume");
  // An overlong prefix is cut to 255 characters and still terminated, so the buffer can be read as
  // a string.
  qv::measure_label(label, std::string(400, 'p').c_str(), "k", "t");
  EXPECT_EQ(std::string(label).size(), 255u);
}

}  // namespace
