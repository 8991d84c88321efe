// Initial sizes of the control space and the bucket lists.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/sizes.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;
using ControlSpace = Tavrel;

TEST_F(ControlSpace, SizesAreMeanEdgeLengths) {
  // Points 5, 6, 7 on a line (edges of lengths 1 and 3 at point 6), point 8
  // on no edge; then an extra point of given size 0.5 at scale 2.
  std::vector<double> uv(2 * 20, 0.0);
  uv[2 * 4] = 0, uv[2 * 5] = 1, uv[2 * 6] = 4, uv[2 * 7] = 9;
  std::vector<word> edges = {5, 6, 6, 7};
  std::vector<double> w(20), s(20, 7.0);
  inipo2(edges.data(), 2, 8, 0, w.data(), uv.data(), s.data());
  EXPECT_EQ(s[5], 2.0);
  EXPECT_EQ(s[7], 0.0);
  // Extra point: np = 13, nf = 1 -> the point np - 8 = 5, its size read at s[np - 12].
  pm_state().scale_2d[4] = 2.0;
  std::vector<double> uv2(2 * 13, 0.0), w2(13), s2(13, 0.0);
  uv2[2 * 5] = 4.0;  // point 6
  s2[0] = 0.5;
  std::vector<word> one = {5, 6};
  inipo2(one.data(), 1, 13, 1, w2.data(), uv2.data(), s2.data());
  EXPECT_EQ(s2[4], 2.5);
}

TEST_F(ControlSpace, MinimumEdgePrintedByLanguage) {
  std::vector<double> uv(2 * 8, 0.0), w(8), s(8);
  uv[2 * 5] = 3.0;
  std::vector<word> edges = {5, 6};
  for (const char *language : {"1", "2"}) {
    ::setenv("KOLMAR_DEBUG", "4", 1);
    ::setenv("KOLMAR_LANG", language, 1);
    pm_close_trace_unit();
    pm_state().env_read = 0;
    qv_test::StdoutCapture out;
    inipo2(edges.data(), 1, 6, 0, w.data(), uv.data(), s.data());
    std::string text = out.finish();
    bool english = language[0] == '1';
    EXPECT_EQ(text.find(" ** INIPO2 : DISTANCE MINI FOR THE EDGES ") != std::string::npos, english) << text;
    if (!english) {
      EXPECT_EQ(text, "");
    }
  }
}

TEST_F(ControlSpace, BucketCells) {
  for (word n : {128, 100}) {
    std::vector<double> uv = {2097151.0, 0.0};
    std::vector<word> heads(static_cast<std::size_t>((n + 1) * (n + 1))), chain(1);
    pm_bucket_points_2d(uv.data(), 1, heads.data(), n, chain.data(), 1);
    EXPECT_EQ(heads[static_cast<std::size_t>(n == 128 ? 127 : 100)], 1) << n;
  }
  std::vector<double> xyz(3 * 12, 1000.0);
  std::vector<word> heads(8 * 8 * 8, 5), chain(12, 5);
  pm_bucket_points_3d(xyz.data(), 12, heads.data(), 7, chain.data(), 12);
  for (word h : heads) EXPECT_EQ(h, 0);
  for (word c : chain) EXPECT_EQ(c, 0);
}

}  // namespace
}  // namespace tavrel_test
