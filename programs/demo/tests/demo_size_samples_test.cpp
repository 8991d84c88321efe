// Sample size callbacks of qv-demo.

#include "programs/demo/demo_size_samples.h"

#include <gtest/gtest.h>

namespace {

TEST(DemoSizeSamples, PointRanges) {
  struct Case {
    // inverse_square is 1/size² as doubles give it: 0.1 * 0.1 rounds slightly above 0.01, hence
    // 99.99999999999999 rather than 100 for size 0.1.
    double x, size, inverse_square;
  };
  // x is ten times the radius the ranges are written in.
  for (const Case &c : {Case{5e-4, 0.01, 10000.0}, Case{5e-3, 0.001, 1000000.0}, Case{0.02, 0.005, 40000.0},
                        Case{1.0, 0.1, 99.99999999999999}, Case{5.0, 1.0, 1.0}, Case{20.0, 0.01, 10000.0},
                        Case{40.0, 5.0, 0.04}}) {
    SCOPED_TRACE(c.x);
    const double p[3] = {0.0, c.x, 0.0};
    double s = 0.0, m[6] = {};
    EXPECT_EQ(demo_sample_size_at_point(p, &s), 0);
    EXPECT_EQ(s, c.size);
    EXPECT_EQ(demo_sample_metric_at_point(p, m), 0);
    // A metric stores 1/h² for a size h. Entries 0, 2 and 5 are the diagonal of the symmetric
    // matrix, so the size varies in the first direction only and stays 1 in the second and 3 in
    // the third (1/9).
    EXPECT_DOUBLE_EQ(m[0], c.inverse_square);
    EXPECT_EQ(m[1], 0.0);
    EXPECT_EQ(m[2], 1.0);
    EXPECT_EQ(m[3] + m[4], 0.0);
    EXPECT_DOUBLE_EQ(m[5], 1.0 / 9.0);
  }
}

TEST(DemoSizeSamples, KeyedAnswers) {
  double a, b, c, d;
  demo_sample_pair_by_id(3, &a, &b);
  EXPECT_EQ(a + b, 0.1 + 0.5);
  demo_sample_quad_by_id(4, &a, &b, &c, &d);
  EXPECT_EQ(std::vector<double>({a, b, c, d}), std::vector<double>({1, 0, 0.1, 1}));
  demo_sample_wide_quad_by_id(-1, &a, &b, &c, &d);
  EXPECT_EQ(std::vector<double>({a, b, c, d}), std::vector<double>({0, 0, 5000, 5000}));
  demo_sample_size_by_type_ignoring(6, 0, &a);
  demo_sample_size_by_type(5, &b);
  EXPECT_EQ(a, 0.1);
  EXPECT_EQ(b, 0.5);
  // Starting at -1, which no check below expects, makes a callback that writes nothing fail.
  int k = -1, flag = -1;
  demo_sample_count_by_id(6, &k);
  EXPECT_EQ(k, 21);
  // 9 is a multiple of three and gets the pair; 10 leaves remainder 1 and gets zeros.
  demo_sample_pair_every_third(9, &a, &b);
  EXPECT_EQ(a + b, 0.5 + 0.01);
  demo_sample_pair_every_third(10, &a, &b);
  EXPECT_EQ(a + b, 0.0);
  // Remainder 1 only: a negative odd id is no odd flag.
  demo_sample_odd_flag(-3, &flag);
  EXPECT_EQ(flag, 0);
  demo_sample_odd_flag(3, &flag);
  EXPECT_EQ(flag, 1);
}

}  // namespace
