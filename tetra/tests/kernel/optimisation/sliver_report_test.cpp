// The short and long sliver reports.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tetra/tests/kit/hash_tables.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// The numbers after `label` on every line that holds it, in order.
std::vector<std::vector<double>> rows(const std::string &text, const std::string &label) {
  // Reading stops at the first token that is no number, so a label has to reach right up to its
  // values. A line with the label but no number after it still adds an empty row, which keeps the
  // number of rows equal to the number of matching lines.
  std::vector<std::vector<double>> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(label);
    if (at == std::string::npos) continue;
    std::istringstream values(line.substr(at + label.size()));
    std::vector<double> v;
    for (double x; values >> x;) v.push_back(x);
    found.push_back(v);
  }
  return found;
}

// wedge() appends elements and their boundary entries, level() sets what gets printed, and
// run_short() or run_long() writes the report to the text that the count methods read back. The
// mesh and the text both accumulate, so a test with several cases clears them in between.
struct SliverReport : tetra_test::SessionTest {
  std::vector<double> coor;
  std::vector<kint> elem;
  tetra_kit::HashTables h;
  kint np = 0;

  void SetUp() override {
    SessionTest::SetUp();
    kw::PRCUBE(k) = 0;
    tet_sd_record(k).m_areski.NP2S2 = 19;
    // The face table is searched with this length, so it has to match fhead. A test that swaps in
    // another default table keeps it valid.
    tet_sd_record(k).m_farski.NNP3 = static_cast<kint>(h.fhead.size());
  }
  void level(kint impre) {
    kw::IMPRE(k) = impre;
    kw::IMPREA(k) = std::abs(impre);
  }
  // An element whose dihedral angle at its first edge is `degrees`, its
  // edges on the boundary but `edges_off`, its faces on it up to `faces`.
  void wedge(double degrees, int edges_off, int faces) {
    // The first edge lies on the x axis and the other two vertices are at distance 1 from it, at
    // angles 0 and t, so the dihedral angle there is t itself.
    const double t = degrees * M_PI / 180;
    const kint v = np;
    coor.insert(coor.end(), {0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, std::cos(t), std::sin(t)});
    np += 4;
    elem.insert(elem.end(), {v + 1, v + 2, v + 3, v + 4});
    const kint pairs[6][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    // Leaves out the first edges_off pairs: with 2, the edges 1-2 and 1-3 are missing from the
    // table. Both faces that can be added contain the first edge.
    for (int i = edges_off; i < 6; ++i) h.add_edge(v + pairs[i][0], v + pairs[i][1]);
    if (faces > 0) h.add_face(v + 1, v + 2, v + 3);
    if (faces > 1) h.add_face(v + 1, v + 2, v + 4);
  }
  kint ne() const { return static_cast<kint>(elem.size() / 4); }
  void run_short() {
    slitet(k, h.eent.data(), h.ehead.data(), nullptr, nullptr, elem.data(), nullptr, ne(), h.fent.data(),
           h.fhead.data(), nullptr, nullptr, coor.data());
  }
  void run_long() {
    slitetlf(k, h.eent.data(), h.ehead.data(), nullptr, nullptr, elem.data(), nullptr, ne(), h.fent.data(),
             h.fhead.data(), nullptr, nullptr, coor.data(), np, nullptr);
  }
  // slivers and overconstrained elements of the short report.
  std::vector<double> short_counts() {
    const auto s = rows(out, "# OF SLIVERS"), o = rows(out, "# OF OVERCONSTRAINED");
    // A missing or repeated line gives an empty list, which fails the comparison with the expected
    // counts instead of reading past the rows.
    if (s.size() != 1 || o.size() != 1) return {};
    return {s[0].at(0), o[0].at(0)};
  }
  // The four counts of the long report.
  std::vector<double> long_counts() {
    // The four blanks keep this label from matching the "4 points" line. It matches two lines, the
    // first count and the total of the first two counts.
    const auto s = rows(out, "# DE SLIVERS    "), b = rows(out, "# DE SLIVERS 4 points"),
               c = rows(out, "# DE SURCONTRAINTS");
    if (s.size() != 2 || b.size() != 1 || c.size() != 1) return {};
    return {s[0].at(0), b[0].at(0), s[1].at(0), c[0].at(0)};
  }
};

TEST_F(SliverReport, PrintLevels) {
  wedge(3, 0, 2);
  const struct {
    kint impre;
    bool prints;
  } cases[] = {{0, false}, {4, false}, {5, true}, {-1, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.impre);
    out.clear();
    level(c.impre);
    run_short();
    if (c.prints)
      EXPECT_EQ(short_counts(), (std::vector<double>{1, 1}));
    else
      EXPECT_EQ(out, "");
  }
}

TEST_F(SliverReport, ShortAndLongThresholds) {
  // At 5.5 degrees the two reports differ: the long one counts a sliver, the short one does not.
  // Taking away a face or two edges ends the overconstraint, and the element moves to the
  // four-point count of the long report, leaving the short one at zero.
  const struct {
    const char *name;
    double degrees;
    int edges_off, faces;
    std::vector<double> short_counts, long_counts;
  } cases[] = {
      {"3 degrees, overconstrained", 3, 0, 2, {1, 1}, {1, 0, 1, 1}},
      {"5.5 degrees, overconstrained", 5.5, 0, 2, {0, 1}, {1, 0, 1, 1}},
      {"3 degrees, one face only", 3, 1, 1, {0, 0}, {0, 1, 1, 0}},
      {"3 degrees, two edges off", 3, 2, 2, {0, 0}, {0, 1, 1, 0}},
      {"30 degrees, overconstrained", 30, 0, 2, {0, 1}, {0, 0, 0, 1}},
  };
  level(5);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    coor.clear();
    elem.clear();
    np = 0;
    // Vertex numbers restart at 1 for each case, so entries kept from the last wedge would be
    // taken for boundary edges and faces of the new one.
    h = tetra_kit::HashTables();
    wedge(c.degrees, c.edges_off, c.faces);
    out.clear();
    run_short();
    EXPECT_EQ(short_counts(), c.short_counts);
    out.clear();
    run_long();
    EXPECT_EQ(long_counts(), c.long_counts);
    EXPECT_EQ(rows(out, "# OF SLIVERS").size(), 1u);  // the short report follows
  }
}

TEST_F(SliverReport, EmptyMeshCountsNothing) {
  level(5);
  run_short();
  EXPECT_EQ(short_counts(), (std::vector<double>{0, 0}));
  out.clear();
  run_long();
  EXPECT_EQ(long_counts(), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(SliverReport, LongReportSkipsBoxAndBrokenElements) {
  level(-1);
  wedge(3, 0, 2);
  wedge(40, 0, 0);
  // Vertices 1 to 4 now count as box vertices, which takes out the 3 degree wedge; the 40 degree
  // one has vertices 5 to 8.
  kw::PRCUBE(k) = 4;  // the first element touches the box
  elem.insert(elem.end(), {5, 0, 6, 7});
  // Vertex 99 lies above np = 8. The line expected below holds the element number 4, its four
  // vertices and then that limit.
  elem.insert(elem.end(), {5, 6, 7, 99});
  run_long();
  // Vertex 0 is below every box vertex count: it reads as outside.
  EXPECT_EQ(rows(out, " un dehors ").size(), 2u);
  ASSERT_EQ(rows(out, " slitet npmax  i ").size(), 1u);
  EXPECT_EQ(rows(out, " slitet npmax  i ")[0], (std::vector<double>{4, 5, 6, 7, 99, 8}));
  // The 3 degree wedge would give 1 in three of the counts if it were not skipped.
  EXPECT_EQ(long_counts(), (std::vector<double>{0, 0, 0, 0}));
  // The ranges come from the one element measured: its smallest angle is 40
  // degrees at the first edge.
  const auto angle = rows(out, " ANGLE   ");
  ASSERT_EQ(angle.size(), 1u);
  EXPECT_NEAR(angle[0].at(0), 40, 1e-9);
  for (const char *label : {" ASPRAT  ", " RAEDRAT ", " SIGMA   ", " CALIT   "}) {
    // With a single element measured, the smallest and the largest value of each range are the
    // same number.
    const auto r = rows(out, label);
    ASSERT_EQ(r.size(), 1u) << label;
    EXPECT_TRUE(std::isfinite(r[0].at(0)) && r[0].at(0) == r[0].at(1)) << label;
  }
}

}  // namespace
