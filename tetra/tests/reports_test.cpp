// The dihedral-angle and quality reports of a finished mesh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/reports/tet_reports.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The histogram line of the class starting at `lower` degrees.
std::string class_line(const std::string &text, int lower) {
  char head[16];
  std::snprintf(head, sizeof head, "%5d. <", lower);
  for (const auto &line : lines_of(text))
    if (line.rfind(head, 0) == 0) return line;
  return {};
}

struct Reports : tetra_test::SessionTest {
  void level(kint impre) {
    kw::IMPRE(k) = impre;
    kw::IMPREA(k) = std::abs(impre);
  }
  kint flat_reports() const {
    return std::count_if(recorder.messages.begin(), recorder.messages.end(), [](const auto &m) {
      return m.description.find("WITH VERTICES") != std::string::npos;
    });
  }
};

TEST_F(Reports, DihedralTermOfTheCornerElement) {
  TestMesh m = tetra_kit::unit_right_tetrahedron();
  double term = 0;
  // Right angle at the edge 1-2 between the faces z = 0 and y = 0.
  tet_dihedral_cos(k, 1, 2, 3, 4, m.coor.data(), term);
  EXPECT_EQ(term, 0.05);
  // The slanted face meets z = 0 at acos(1 / sqrt 3).
  tet_dihedral_cos(k, 2, 3, 1, 4, m.coor.data(), term);
  EXPECT_NEAR(180 - std::acos(term) * 180 / M_PI, 54.7356, 1e-4);
  // Swapping the faces or the ends leaves the term unchanged.
  double swapped = 0;
  tet_dihedral_cos(k, 3, 2, 4, 1, m.coor.data(), swapped);
  EXPECT_DOUBLE_EQ(swapped, term);
  // A face of zero area.
  m.coor[9] = 0.5, m.coor[10] = 0, m.coor[11] = 0;
  tet_dihedral_cos(k, 1, 2, 4, 3, m.coor.data(), term);
  EXPECT_EQ(term, -2);
}

TEST_F(Reports, DihedralHistogramOfTheCornerElement) {
  TestMesh m = tetra_kit::unit_right_tetrahedron();
  level(5);
  outdie(k, m.elem.data(), m.ne(), m.coor.data());
  for (int c = 0; c < 12; ++c) {
    const std::string line = class_line(out, 15 * c);
    ASSERT_FALSE(line.empty()) << c;
    const bool half = c == 3 || c == 6;
    EXPECT_NE(line.find(half ? " 50%  " : "  0%  "), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '*'), half ? 28 : 0) << line;
  }
  EXPECT_EQ(class_line(out, 45),
            "   45. < DIHEDRAL ANGLE <   60.   50%         3 ****************************");
  const auto from = out.find(" FROM ");
  ASSERT_NE(from, std::string::npos);
  std::istringstream range(out.substr(from + 6));
  double low = 0, high = 0;
  std::string to;
  range >> low >> to >> high;
  EXPECT_NEAR(low, 54.7356, 1e-4);
  EXPECT_NEAR(high, 92.8659, 1e-4);
  EXPECT_NE(out.find(" WORST TET "), std::string::npos);
  EXPECT_NE(recorder.messages.front().description.find("RESULTING MESH QUALITY"), std::string::npos);

  // The order of an element's vertices does not change its angles.
  const std::string first = out;
  out.clear();
  std::swap(m.elem[0], m.elem[2]);
  outdie(k, m.elem.data(), m.ne(), m.coor.data());
  for (int c = 0; c < 12; ++c) EXPECT_EQ(class_line(out, 15 * c), class_line(first, 15 * c));
}

TEST_F(Reports, DihedralBarsStopAtTheirField) {
  // Every angle of the regular element in one class: 100 %, 40 stars.
  TestMesh m = tetra_kit::regular_tetrahedron();
  level(5);
  outdie(k, m.elem.data(), m.ne(), m.coor.data());
  const std::string line = class_line(out, 60);
  EXPECT_NE(line.find("100%"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '*'), 40);
}

TEST_F(Reports, DihedralReportIsQuietBelowLevelFive) {
  TestMesh m = tetra_kit::unit_right_tetrahedron();
  level(4);
  outdie(k, m.elem.data(), m.ne(), m.coor.data());
  EXPECT_EQ(out, "");
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_NE(recorder.messages[0].description.find("RESULTING MESH QUALITY"), std::string::npos);
}

// Eight box corners far away, then the regular element 9..12 and an
// element that touches corner 1.
TestMesh boxed_elements() {
  TestMesh m;
  for (int i = 0; i < 8; ++i) m.add_vertex(100 + i, 100 + 2 * i, 100 + 3 * i);
  const TestMesh regular = tetra_kit::regular_tetrahedron();
  for (kint v = 1; v <= 4; ++v)
    m.add_vertex(regular.coor[3 * v - 3], regular.coor[3 * v - 2], regular.coor[3 * v - 1]);
  m.add_positive(9, 10, 11, 12);
  m.add_positive(1, 10, 11, 12);
  return m;
}

TEST_F(Reports, QualityReportLeavesTheBoxCornersOutAfterCode3000) {
  TestMesh m = boxed_elements();
  level(5);
  kw::CODERR(k) = 3000;
  outqua(k, m.elem.data(), m.ne(), m.coor.data(), 1000.0);
  EXPECT_EQ(kw::PRCUBE(k), 0);
  EXPECT_NEAR(kw::CALMIN(k), 1.0, 1e-6);
  EXPECT_NEAR(kw::CALMAX(k), 1.0, 1e-6);
  // The average is over every element passed.
  EXPECT_NE(out.find(" =====> average "), std::string::npos);

  kw::CODERR(k) = 0;
  outqua(k, m.elem.data(), m.ne(), m.coor.data(), 1000.0);
  EXPECT_GT(kw::CALMAX(k), 10.0);
}

TEST_F(Reports, QualityReportWorstAgainstTheTarget) {
  TestMesh m = boxed_elements();
  // At level 4 the worst is the target unless an element is worse.
  level(4);
  outqua(k, m.elem.data(), m.ne(), m.coor.data(), 1e6);
  EXPECT_EQ(kw::CALMAX(k), 1e6);
  outqua(k, m.elem.data(), m.ne(), m.coor.data(), 2.0);
  EXPECT_GT(kw::CALMAX(k), 10.0);
  EXPECT_NE(recorder.messages.back().description.find(tetra_test::i20(1)), std::string::npos);  // one worse
  // At level 5 it is the largest quality measured.
  level(5);
  outqua(k, m.elem.data(), m.ne(), m.coor.data(), 1e6);
  EXPECT_GT(kw::CALMAX(k), 10.0);
  EXPECT_LT(kw::CALMAX(k), 1e6);
}

TEST_F(Reports, QualityReportOfFlatAndMissingElements) {
  TestMesh m = tetra_kit::unit_right_tetrahedron();
  m.add_vertex(0.5, 0.5, 0);  // on the face z = 0
  for (int i = 0; i < 10; ++i) m.add_element(1, 2, 3, 5);
  level(5);
  kw::MAXERR(k) = 100;
  outqua(k, m.elem.data(), m.ne(), m.coor.data(), 10.0);
  EXPECT_EQ(flat_reports(), 8);
  EXPECT_EQ(kw::CODERR(k), 0);
  EXPECT_TRUE(std::isfinite(kw::CALMAX(k)));

  // No element: average 0, best 1e30, worst the target.
  out.clear();
  outqua(k, m.elem.data(), 0, m.coor.data(), 10.0);
  EXPECT_EQ(kw::CALMIN(k), 1e30);
  EXPECT_EQ(kw::CALMAX(k), 10.0);
  const auto at = out.find(" =====> average ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::stod(out.substr(at + 16)), 0.0);
}

}  // namespace
