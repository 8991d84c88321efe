// The structured reduction: its counts and refusals, the reduced grid's
// nodes and quadrangles, and the run through the patch entry on a
// trapezoid, checked for orientation, the contour and the area.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/reduction.h"
#include "cleaner/tavrel/srcMesh/structured.h"
#include "cleaner/tavrel/tests/patch_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class Reduction : public PatchEntry {
 protected:
  void SetUp() override {
    PatchEntry::SetUp();
    // Set after the base's own setup, so that this size is the one in force when a test starts.
    pm_set_work_words(200000);
  }
};

TEST_F(Reduction, CountsAndRefusals) {
  word ip = 0, iqmax = 0, np = 0, ne = 0, valid = 0;
  // The arguments are the contour's node count, N1, N2 and IQ. A corner counts in two sides, so 14
  // = 7 + 4 + 3 + 4 - 4, which gives IP = (14 + 4 - 7 - 3) / 2 = 4; IQMAX is (7 - 3) / 2 = 2
  // because a reduction takes two nodes off a column.
  pm_reduction_counts(14, 7, 3, 1, ip, iqmax, np, ne, valid);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(ip, 4);
  EXPECT_EQ(iqmax, 2);
  EXPECT_EQ(np, 24);  // 7 + (3 + 5) + (3 + 3) + 3
  EXPECT_EQ(ne, 8 + 6 + 2);  // two odd reduction rows (L + 1 each), one regular row
  // IQ = 3 is above IQMAX = 2.
  pm_reduction_counts(14, 7, 3, 3, ip, iqmax, np, ne, valid);
  EXPECT_EQ(valid, 0);
  // N1 - N2 = 3 is odd, and steps of two nodes cannot lead from 6 to 3.
  pm_reduction_counts(13, 6, 3, 1, ip, iqmax, np, ne, valid);
  EXPECT_EQ(valid, 0);

  // Through the entry: the error lines, no elements.
  print_to_stdout();
  // One contour for each reason to refuse: IQ above IQMAX, an odd N1 - N2, and second and fourth
  // sides of 5 and 3 nodes where the total count asks for 4 on both.
  struct row {
    std::vector<word> sides;
    word iq;
    const char *detail;
  } rows[] = {{{7, 4, 3, 4}, 3, " %% N1 =   7, N2 =   3, IP =   4, IQ =   3, IQMAX =   2, NTNC =  14"},
              {{6, 4, 3, 4}, 1, " %% N1 =   6, N2 =   3"},
              {{7, 5, 3, 3}, 1, " %% N4 =   5, IP =   4"}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.detail);
    // The four corners are shared by neighbouring sides, hence the 4 taken off: 14, 13 and 14
    // points for the three rows.
    word nc = r.sides[0] + r.sides[1] + r.sides[2] + r.sides[3] - 4;
    std::vector<double> pts;
    for (word i = 0; i < nc; ++i) {
      double a = 2 * 3.141592653589793 * static_cast<double>(i) / static_cast<double>(nc);
      pts.insert(pts.end(), {std::cos(a), std::sin(a)});
    }
    patch_data p;
    p.add_component(pts);
    p.sides = r.sides;
    mesh_data m(200, 400);
    pm_state().reduction_parameter = r.iq;
    qv_test::StdoutCapture out;
    EXPECT_EQ(DozaDidud_OnePatch(p.get(), 7, 1, nullptr, 0, m.get()), 0);
    std::string text = out.finish();
    EXPECT_NE(text.find(" %% ERREUR REDU : MAUVAISES DONNEES"), std::string::npos) << text;
    EXPECT_NE(text.find(r.detail), std::string::npos) << text;
  }
}

// The nodes lie column after column, the transition nodes between the two columns they join. An
// odd n1 gets three of them and an even one two, so 7 to 5 gives 7 + 3 + 5 = 15 nodes and 8 to 6
// gives 8 + 2 + 6 = 16.
TEST_F(Reduction, TransitionNodesByParity) {
  // Column 1 of a grid (n1, n1 - 2) reduced at once (nr 1, two columns).
  for (word n1 : {word{7}, word{8}}) {
    SCOPED_TRACE(n1);
    word n2 = n1 - 2;
    // Filled with 9, a value outside the square from -1 to 1, so that a write past the last node
    // shows.
    std::vector<double> nodes(2 * 40, 9.0);
    pm_reduction_grid_params(2, nodes.data(), n1, n2, 2, 1);
    word transitions = n1 % 2 == 1 ? 3 : 2;
    // Column 0: n1 nodes at x = -1 from y = 1 down to -1.
    for (word i = 0; i < n1; ++i) {
      EXPECT_EQ(nodes[2 * i], -1.0);
      EXPECT_DOUBLE_EQ(nodes[2 * i + 1], 1.0 - 2.0 * i / (n1 - 1));
    }
    for (word t = 0; t < transitions; ++t) EXPECT_EQ(nodes[2 * (n1 + t)], 0.0) << t;  // halfway
    if (transitions == 3) {
      // For n1 = 7 the step in column 0 is 1/3; the outer transition nodes sit half a step from
      // the middle, at 1/6 and -1/6.
      EXPECT_DOUBLE_EQ(nodes[2 * n1 + 1], 1.0 / (n1 - 1));
      EXPECT_EQ(nodes[2 * (n1 + 1) + 1], 0.0);
      EXPECT_DOUBLE_EQ(nodes[2 * (n1 + 2) + 1], -1.0 / (n1 - 1));
    } else {
      // For n1 = 8 the two nodes sit a quarter of the 2/7 step either side of the middle, at 1/14
      // and -1/14.
      EXPECT_DOUBLE_EQ(nodes[2 * n1 + 1], 0.5 / (n1 - 1));
      EXPECT_DOUBLE_EQ(nodes[2 * (n1 + 1) + 1], -0.5 / (n1 - 1));
    }
    word first = n1 + transitions;
    for (word i = 0; i < n2; ++i) {
      EXPECT_EQ(nodes[2 * (first + i)], 1.0);
      EXPECT_DOUBLE_EQ(nodes[2 * (first + i) + 1], 1.0 - 2.0 * i / (n2 - 1));
    }
    EXPECT_EQ(nodes[2 * (first + n2)], 9.0);  // nothing past the grid
  }
}

TEST_F(Reduction, GridOfEightToSixGivesThePartsQuadrangles) {
  std::vector<word> e(4 * 8, 0);
  pm_reduction_grid_elements(e.data(), 8, 6, 2, 1);
  // Nodes 1 to 8 are the first column, 9 and 10 the transitions, 11 to 16 the second column. The
  // last quadrangle, 9-13-14-10, closes the gap between the transitions and the middle of the
  // second column.
  const std::vector<word> expected = {1, 11, 12, 2, 2, 12, 13, 3, 3, 13, 9, 4, 4, 9, 10, 5,
                                      5, 10, 14, 6, 6, 14, 15, 7, 7, 15, 16, 8, 9, 13, 14, 10};
  EXPECT_EQ(e, expected);
  // N1 = N2: a plain grid of (nt - 1)(n1 - 1) quadrangles.
  std::vector<word> g(4 * 8, 0);
  pm_reduction_grid_elements(g.data(), 3, 3, 5, 5);
  EXPECT_EQ(std::vector<word>(g.begin(), g.begin() + 4), (std::vector<word>{1, 4, 5, 2}));
  EXPECT_EQ(std::vector<word>(g.end() - 4, g.end()), (std::vector<word>{11, 14, 15, 12}));
}

// side 1 (7 nodes) along the bottom, sides 2 and 4 of 4 nodes, side 3 of 3
// nodes along the top: a trapezoid, counter-clockwise.
std::vector<double> trapezoid() {
  // Each side leaves its end corner to the next one, so the loops give 6 + 3 + 2 + 3 = 14 points.
  std::vector<double> p;
  for (int i = 0; i < 6; ++i) p.insert(p.end(), {0.5 * i, 0.0});
  for (int i = 0; i < 3; ++i) p.insert(p.end(), {3.0 - i / 3.0, i / 3.0});
  for (int i = 0; i < 2; ++i) p.insert(p.end(), {2.0 - 0.5 * i, 1.0});
  for (int i = 0; i < 3; ++i) p.insert(p.end(), {1.0 - i / 3.0, 1.0 - i / 3.0});
  return p;
}

TEST_F(Reduction, TrapezoidThroughTheEntry) {
  for (word quads : {word{1}, word{0}}) {
    SCOPED_TRACE(quads);
    patch_data p;
    std::vector<double> rim = trapezoid();
    ASSERT_EQ(rim.size(), 28u);
    p.add_component(rim);
    p.sides = {7, 4, 3, 4};
    mesh_data m(200, 400);
    pm_state().reduction_parameter = 1;
    ASSERT_EQ(DozaDidud_OnePatch(p.get(), 7, quads, nullptr, 0, m.get()), 1) << cln_pm_get_error_code();
    const pm_patch_mesh &r = m.mesh;
    EXPECT_EQ(r.vertex_count, 24);
    EXPECT_EQ(r.element_count, quads ? 16 : 32);
    // The contour nodes come first, in the order given, and with the very same coordinates: the
    // comparison is exact.
    for (word i = 0; i < 28; ++i) EXPECT_EQ(r.uv[i], rim[static_cast<std::size_t>(i)]);
    std::map<std::pair<word, word>, int> sides;
    double area = 0;
    for (word e = 0; e < r.element_count; ++e) {
      const word *v = r.elements + 4 * e;
      word n = v[3] == 0 ? 3 : 4;
      EXPECT_EQ(n, quads ? 4 : 3);
      double a = 0;
      for (word k = 0; k < n; ++k) {
        const double *x = r.uv + 2 * (v[k] - 1), *y = r.uv + 2 * (v[(k + 1) % n] - 1);
        a += (x[0] * y[1] - y[0] * x[1]) / 2;
        // Keyed by direction: in a consistently oriented mesh an inner edge appears once each way,
        // a border edge one way only.
        ++sides[{v[k], v[(k + 1) % n]}];
      }
      EXPECT_GT(a, 0.0) << "element " << e + 1;
      area += a;
    }
    // The trapezoid's sides of 3 and 1 at height 1 give (3 + 1) / 2 = 2.
    EXPECT_NEAR(area, 2.0, 1e-12);
    for (const auto &[key, count] : sides) {
      EXPECT_EQ(count, 1);
      bool border = !sides.count({key.second, key.first});
      // The modulus closes the contour: after node 14 comes node 1.
      bool contour = key.first <= 14 && key.second <= 14 && key.second == key.first % 14 + 1;
      EXPECT_EQ(border, contour) << key.first << "-" << key.second;
    }
  }
}

}  // namespace
}  // namespace tavrel_test
