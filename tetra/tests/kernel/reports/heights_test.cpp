// The element-height report.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/reports/tet_heights.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

struct Heights : tetra_test::SessionTest {
  std::vector<double> coor;
  std::vector<kint> elem;
  // The right corner scaled by s: vertices from coor's end.
  void corner(double s) {
    coor.insert(coor.end(), {0, 0, 0, s, 0, 0, 0, s, 0, 0, 0, s});
  }
  void rows(kint first, int times) {
    for (int i = 0; i < times; ++i) elem.insert(elem.end(), {first, first + 1, first + 2, first + 3});
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out_lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) out_lines.push_back(l);
    return out_lines;
  }
  void run() { hautel(k, elem.data(), static_cast<kint>(elem.size() / 4), coor.data()); }
};

TEST_F(Heights, ClassesOfAThousandElements) {
  corner(1);    // height 1/sqrt(3)
  corner(2.5);  // 2.5 times higher
  corner(3);    // exactly on the bound 3
  rows(1, 874);
  rows(5, 124);
  rows(9, 1);
  rows(1, 1);
  elem.insert(elem.end(), {0, 0, 0, 0});     // deleted
  elem.insert(elem.end(), {-9, 10, 11, 12});  // flagged
  run();
  const auto l = lines();
  ASSERT_EQ(l.size(), 8u);
  EXPECT_EQ(l[0], "  1.00  < L <   2.00    88%       875 " + std::string(32, '*'));
  EXPECT_EQ(l[1], "  2.00  < L <   3.00    13%       125 *****");
  EXPECT_EQ(l[2], "  3.00  < L <   4.00     0%         0 ");
  EXPECT_EQ(l[7], std::string(" 99.    < L         ") + "   " + "  0" + "%  " + "       0" + " ");

  out.clear();
  kw::IMPRE(k) = -1;
  elem.resize(4);
  run();
  const auto traced = lines();
  ASSERT_EQ(traced.size(), 12u);
  EXPECT_NE(traced[1].find(" HEIGHT FROM "), std::string::npos);
  EXPECT_EQ(traced[3], "  1.00  < L <   2.00   100%         1 " + std::string(36, '*'));
  EXPECT_EQ(traced[11], "  ");
}

TEST_F(Heights, EmptyAndFlatMeshes) {
  corner(1);
  run();
  const auto empty = lines();
  ASSERT_EQ(empty.size(), 8u);
  for (const auto &line : empty) EXPECT_NE(line.find("  0%         0 "), std::string::npos) << line;

  out.clear();
  coor.insert(coor.end(), {1, 1, 0});  // vertex 5 in the plane of 1, 2, 3
  rows(1, 3);
  elem.insert(elem.end(), {1, 2, 3, 5});
  run();
  const auto flat = lines();
  ASSERT_EQ(flat.size(), 3u);
  EXPECT_NE(flat[1].find(" HEIGHT FROM "), std::string::npos);
  EXPECT_EQ(flat[1].find('%'), std::string::npos);
}

}  // namespace
