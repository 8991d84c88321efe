// Trace reports of the curved boundary surface on hand-built six-node
// triangles: corner normals against the flat normal (p2cosu) and corner
// angles between the curved edges (p2antr), with their marks and verdicts.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"
#include "tetra/tests/kit/kernel_record.h"

namespace {

using qv::tetra::kint;
const kint k1 = 1;
constexpr double kPi = 3.14159265358979323846;
using P = std::array<double, 3>;

// Facets f = 1..n, each with its own three vertices and three edge nodes;
// an edge node is set through its control point c as (2c + a + b) / 4.
struct Surface {
  std::vector<double> coor;
  std::vector<kint> faces, face_nodes, marks = std::vector<kint>(1, 0);
  kint nf = 0;
  kint add_point(const P &p) {
    coor.insert(coor.end(), p.begin(), p.end());
    return static_cast<kint>(coor.size() / 3);
  }
  P at(kint i) const { return {coor[3 * (i - 1)], coor[3 * (i - 1) + 1], coor[3 * (i - 1) + 2]}; }
  // Flat facet, nodes at the midpoints.
  kint add(const P &p, const P &q, const P &r) {
    const kint a = add_point(p), b = add_point(q), c = add_point(r);
    faces.insert(faces.end(), {a, b, c});
    const kint ends[3][2] = {{a, b}, {b, c}, {c, a}};
    for (auto &e : ends) {
      P m;
      for (int d = 0; d < 3; ++d) m[d] = (at(e[0])[d] + at(e[1])[d]) * 0.5;
      face_nodes.push_back(add_point(m));
    }
    marks.push_back(0);
    return ++nf;
  }
  // Edge j (0: pq, 1: qr, 2: rp) of facet f gets control point c.
  void control(kint f, int j, const P &c) {
    const kint a = faces[3 * (f - 1) + j], b = faces[3 * (f - 1) + (j + 1) % 3];
    const kint m = face_nodes[3 * (f - 1) + j];
    for (int d = 0; d < 3; ++d) coor[3 * (m - 1) + d] = (2 * c[d] + at(a)[d] + at(b)[d]) * 0.25;
  }
  // The unit triangle with its pq tangent at p turned `degrees` from pr
  // (towards the outside of the facet, clockwise: the corner inverted).
  kint add_turned_at_p(double degrees) {
    const kint f = add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const double a = degrees * kPi / 180;
    control(f, 0, {-0.5 * std::sin(a), 0.5 * std::cos(a), 0});
    return f;
  }
  // The unit triangle whose corner p opens `degrees` between its curved
  // edges, pr along y, pq turned clockwise from it.
  kint add_angle_at_p(double degrees) {
    const kint f = add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const double a = degrees * kPi / 180;
    control(f, 0, {0.5 * std::sin(a), 0.5 * std::cos(a), 0});
    return f;
  }
};

struct P2SurfaceReports : ::testing::Test {
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  Surface s;
  kint weight = 3;
  ~P2SurfaceReports() override {
    r.m_utvor1.IMPRE = 0;
    r.m_utvor1.IMPREA = 0;
    r.m_utvor1.IMPRIM = 99;
  }
  std::string run(bool angles, kint impre, kint impreA, double threshold = 0.501) {
    r.m_utvor1.IMPRE = impre;
    r.m_utvor1.IMPREA = impreA;
    r.m_utvor1.IMPRIM = 6;
    const kint spare = 0;
    ::testing::internal::CaptureStdout();
    if (angles)
      qv::tetra::p2antr(k1, s.faces.data(), s.face_nodes.data(), s.nf, s.coor.data(), spare, threshold, weight,
                        s.marks.data(), spare);
    else
      qv::tetra::p2cosu(k1, s.faces.data(), s.face_nodes.data(), s.nf, s.coor.data(), spare, weight,
                        s.marks.data(), spare);
    return ::testing::internal::GetCapturedStdout();
  }
};

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
int count(const std::string &text, const std::string &part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}
std::string line_with(const std::string &text, const std::string &part) {
  const std::size_t at = text.find(part);
  if (at == std::string::npos) return "";
  const std::size_t begin = text.rfind('\n', at), end = text.find('\n', at);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
}
// The numbers of a line, in order.
std::vector<double> numbers(const std::string &line) {
  std::vector<double> out;
  const char *c = line.c_str();
  while (*c) {
    char *end = nullptr;
    const double v = std::strtod(c, &end);
    const bool starts = c == line.c_str() || c[-1] == ' ';
    if (starts && end != c && (std::isdigit(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.')) {
      out.push_back(v);
      c = end;
    } else {
      ++c;
    }
  }
  return out;
}

const char *kCorrect = " -- (DEVIATION) PRESUMABLY CORRECT P2 SURFACE, :)";
const char *kInvalid = " -- PRESUMABLY INVALID P2 SURFACE, :( ";

TEST_F(P2SurfaceReports, DeviationOfAFlatFacetWithMidpointNodes) {
  s.add({0, 0, 0}, {2, 0, 0}, {0.5, 1.5, 0.2});
  const std::string text = run(false, 0, 5);
  EXPECT_TRUE(has(text, kCorrect)) << text;
  EXPECT_FALSE(has(text, "%% FACET")) << text;
  const std::vector<double> range = numbers(line_with(text, "DEVIATION FROM"));
  ASSERT_EQ(range.size(), 2u) << text;
  EXPECT_NEAR(range[0], 0, 1e-6);
  EXPECT_NEAR(range[1], 0, 1e-6);
  EXPECT_EQ(s.marks, (std::vector<kint>{0, 0}));
  // Quiet: the verdict alone.
  const std::string quiet = run(false, 0, 0);
  EXPECT_TRUE(has(quiet, kCorrect)) << quiet;
  EXPECT_FALSE(has(quiet, "DEVIATION FROM")) << quiet;
}

TEST_F(P2SurfaceReports, DeviationWithoutFacets) {
  for (bool deleted : {false, true}) {
    if (deleted) {
      s.add_turned_at_p(150);
      s.faces[0] = -s.faces[0];  // a deleted facet is not measured
    }
    const std::string text = run(false, -1, 0);  // trace mode: detailed
    EXPECT_TRUE(has(text, kCorrect)) << text;
    const std::vector<double> range = numbers(line_with(text, "DEVIATION FROM"));
    EXPECT_EQ(range, (std::vector<double>{1000, -1000})) << text;
  }
  EXPECT_EQ(s.marks, (std::vector<kint>{0, 0}));
}

// An inverted corner at p: its mark and class by the angle between its
// tangents; the histogram's bin 0 holds the flat facet's three corners.
TEST_F(P2SurfaceReports, InvertedCornersMarkedByTheirTangentAngle) {
  struct Case {
    double degrees;
    kint mark;  // in weights
    int obtuse;
    const char *label;
  };
  for (const Case c : {Case{150, 10, 0 + 1, " angle1 "}, Case{30, 1, 0, " ANGLE1 "}, Case{90, 0, 0, nullptr}}) {
    SCOPED_TRACE(c.degrees);
    s = Surface();
    s.add({5, 0, 0}, {7, 0, 0}, {5, 2, 0});
    const kint f = s.add_turned_at_p(c.degrees);
    const std::string text = run(false, 0, 5);
    EXPECT_TRUE(has(text, kInvalid)) << text;
    EXPECT_EQ(s.marks, (std::vector<kint>{0, 0, c.mark * weight}));
    EXPECT_TRUE(has(text, "%% p2cosu, at least")) << text;
    EXPECT_EQ(numbers(line_with(text, "%% p2cosu, at least")), std::vector<double>{1}) << text;
    EXPECT_EQ(numbers(line_with(text, "too obtuse facets")), std::vector<double>{double(c.obtuse)}) << text;
    if (c.label) {
      const std::string corner = line_with(text, c.label);
      ASSERT_FALSE(corner.empty()) << text;
      const std::vector<double> n = numbers(corner);
      ASSERT_EQ(n.size(), 5u) << corner;
      EXPECT_EQ(n[0], f);
      EXPECT_NEAR(n[4], c.degrees, 1e-9) << corner;
    }
    // Planar facets: every corner deviates by 0 (five, bin 0 printed first)
    // or 180 degrees (the inverted one, bin 11), the empty bins between shown.
    EXPECT_TRUE(has(text, "    0. < DEVIATION  ANGLE <   15.   83%         5 " + std::string(30, '*') + "\n"))
        << text;
    EXPECT_TRUE(has(text, "   90. < DEVIATION  ANGLE <  105.    0%         0 \n")) << text;
    EXPECT_TRUE(has(text, "  165. < DEVIATION  ANGLE <  180.   17%         1 ******\n")) << text;
    EXPECT_EQ(count(text, "< DEVIATION  ANGLE <"), 12) << text;
    // The worst facet is the inverted one (points 7..9: the first facet has 6).
    EXPECT_EQ(numbers(line_with(text, " worst ")), (std::vector<double>{7, 8, 9, 2})) << text;
  }
}

// An edge node pushed across the facet inverts a corner whatever the
// tangent angle.
TEST_F(P2SurfaceReports, AnEdgeNodePushedAcrossInvertsACorner) {
  const kint f = s.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  s.coor[3 * (s.face_nodes[0] - 1)] = -0.3;
  s.coor[3 * (s.face_nodes[0] - 1) + 1] = 0.6;
  const std::string text = run(false, 0, 0);
  EXPECT_TRUE(has(text, kInvalid)) << text;
  EXPECT_FALSE(has(text, "%% FACET")) << text;  // quiet: no detail
  EXPECT_FALSE(has(text, " worst ")) << text;
  EXPECT_EQ(s.marks[f], weight);
}

// At most 12 corner and deviation lines at verbosity 5, nf in trace mode
// (each inverted facet here writes a corner line and a deviation line).
TEST_F(P2SurfaceReports, PrintBudget) {
  for (int i = 0; i < 20; ++i) s.add_turned_at_p(30);
  EXPECT_EQ(count(run(false, 0, 5), "%% FACET "), 12);
  EXPECT_EQ(count(run(false, -1, 5), "%% FACET "), 20);  // nf
  EXPECT_EQ(count(run(false, 0, 4), "%% FACET "), 0);
  EXPECT_EQ(count(run(true, 0, 5), "%% FACET "), 0);  // no angle flagged
}

const char *kAnglesCorrect = " -- (ANGLE) PRESUMABLY CORRECT P2 SURFACE, :) ";
const char *kAnglesInvalid = " -- PRESUMABLY INVALID OR BAD P2 SURFACE, :( ";

TEST_F(P2SurfaceReports, CornerAnglesAgainstTheThreshold) {
  struct Case {
    double degrees;
    const char *label;
    kint mark;
    bool suspicious;
  };
  for (const Case c : {Case{178.6, " large angle ", 10, false}, Case{179.2, " large angle ", 10, true},
                       Case{0.501, " small angle ", 1, true}, Case{0.6, nullptr, 0, false},
                       Case{178.4, nullptr, 0, false}, Case{0, " small angle ", 1, true}}) {
    SCOPED_TRACE(c.degrees);
    s = Surface();
    const kint f = s.add_angle_at_p(c.degrees);
    const std::string text = run(true, 0, 5);
    EXPECT_EQ(s.marks, (std::vector<kint>{0, c.mark * weight}));
    EXPECT_EQ(has(text, c.suspicious ? kAnglesInvalid : kAnglesCorrect), true) << text;
    if (c.label) {
      const std::vector<double> n = numbers(line_with(text, c.label));
      ASSERT_EQ(n.size(), 5u) << text;
      EXPECT_EQ(n[0], f);
      EXPECT_NEAR(n[4], c.degrees, 1e-9);
    } else {
      EXPECT_FALSE(has(text, "%% FACET")) << text;
    }
    if (c.suspicious) {
      EXPECT_EQ(numbers(line_with(text, "%% p2antr, at least")), std::vector<double>{1}) << text;
      EXPECT_TRUE(has(text, "    (angle less than half a degree or more than 178.50 ")) << text;
    }
  }
}

TEST_F(P2SurfaceReports, AnglesOfAnEquilateralFacet) {
  s.add({0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(0.75), 0});
  const std::string text = run(true, 0, 5);
  EXPECT_TRUE(has(text, kAnglesCorrect)) << text;
  const std::vector<double> range = numbers(line_with(text, "ANGLES FROM"));
  ASSERT_EQ(range.size(), 2u) << text;
  EXPECT_NEAR(range[0], 60, 1e-9);
  EXPECT_NEAR(range[1], 60, 1e-9);
  EXPECT_EQ(s.marks[1], 0);
  // With a second facet flagged the histogram shows, from the first
  // non-empty bin to the last: bin 4 (30 to 90) holds the equilateral
  // facet's three corners and corners q (72 degrees) and r (45) of the other.
  s.add_angle_at_p(179.2);
  const std::string two = run(true, 0, 5);
  EXPECT_TRUE(has(two, kAnglesInvalid)) << two;
  EXPECT_TRUE(has(two, "\n   30. < TRIANGLE  ANGLE <   90.   83%         5 " + std::string(30, '*') + "\n")) << two;
  EXPECT_EQ(two.find("< TRIANGLE  ANGLE <"), two.find("   30. < TRIANGLE") + 7) << two;
  EXPECT_EQ(count(two, "< TRIANGLE  ANGLE <"), 8) << two;
  EXPECT_TRUE(has(two, "  170. < TRIANGLE  ANGLE <  180.   17%         1 ******\n")) << two;
  EXPECT_EQ(numbers(line_with(two, "    worst ")), (std::vector<double>{7, 8, 9, 2})) << two;
  // Nothing without facets, and no histogram.
  s = Surface();
  const std::string none = run(true, 0, 5);
  EXPECT_TRUE(has(none, kAnglesCorrect)) << none;
  EXPECT_FALSE(has(none, "TRIANGLE  ANGLE")) << none;
}

TEST_F(P2SurfaceReports, AngleBudgetAndUnits) {
  for (int i = 0; i < 20; ++i) s.add_angle_at_p(179.2);
  EXPECT_EQ(count(run(true, 0, 5), " large angle "), 12);
  EXPECT_EQ(count(run(true, -1, 0), " large angle "), 20);
  // The histogram goes to the output unit, the rest to the standard output.
  r.m_utvor1.IMPRE = 0;
  r.m_utvor1.IMPREA = 5;
  r.m_utvor1.IMPRIM = 99;
  const kint spare = 0;
  const double threshold = 0.501;
  ::testing::internal::CaptureStdout();
  qv::tetra::p2antr(k1, s.faces.data(), s.face_nodes.data(), s.nf, s.coor.data(), spare, threshold, weight,
                    s.marks.data(), spare);
  const std::string text = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(has(text, kAnglesInvalid)) << text;
  EXPECT_FALSE(has(text, "TRIANGLE  ANGLE")) << text;
}

}  // namespace
