// The input boundary checks: closure of the surface, edge lengths, and the
// boundary vertices' sizes with the grid and volume threshold they set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/stages/tet_input_checks.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// Feeds small lists of triangles and segments to the closure check, the edge length check and
// inipo4, and reads back messages, error words and sizes. Each record holds three vertex numbers,
// and a third number of 0 makes it a segment. Error words stay in the session between calls, so a
// test that goes on after an expected failure clears LERROR first. The recorder likewise gathers
// messages until it is cleared.
struct InputChecks : tetra_test::SessionTest {
  kint flag = -1;
  void holes(const std::vector<kint> &faces) {
    tet_check_surface_holes(k, faces.data(), static_cast<kint>(faces.size() / 3), nullptr, flag);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const auto &m : recorder.messages) t.push_back(m.description);
    return t;
  }
};

TEST_F(InputChecks, ClosedCubeSurfaceHasNoHole) {
  const tetra_kit::TestSurface cube = tetra_kit::cube_surface();
  holes(cube.tria);
  EXPECT_EQ(flag, 0);
  EXPECT_FALSE(kw::LERROR(k));
  const auto t = texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_NE(t[0].find("HOLE CHECKING IN PROGRESS"), std::string::npos);
  EXPECT_NE(t[1].find("HOLE CHECKING COMPLETED"), std::string::npos);

  // One triangle removed: its three edges are free, in the record's order.
  std::vector<kint> open(cube.tria.begin() + 3, cube.tria.end());
  recorder.messages.clear();
  holes(open);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(kw::CODERR(k), 3109);
  // The start and completion messages come even when nothing is wrong, so three free edges make
  // five messages and sit at positions 1 to 3.
  ASSERT_EQ(recorder.messages.size(), 5u);
  const kint *gone = cube.tria.data();
  const kint ends[3][2] = {{gone[0], gone[1]}, {gone[1], gone[2]}, {gone[2], gone[0]}};
  std::vector<std::vector<kint>> reported;
  for (int i = 1; i <= 3; ++i) {
    const auto &m = recorder.messages[i];
    EXPECT_NE(m.description.find("UNIQUE"), std::string::npos);
    reported.push_back({m.integers.at(0), m.integers.at(1)});
  }
  // The free edges in the order of the records that hold them.
  std::vector<std::vector<kint>> expected;
  // Works from the records that are left, because an edge is reported with its ends in the order
  // of the triangle still holding it, which can be the reverse of the removed one's.
  for (std::size_t i = 0; i < open.size(); i += 3)
    for (int j = 0; j < 3; ++j) {
      const kint a = open[i + j], b = open[i + (j + 1) % 3];
      for (const auto &e : ends)
        if ((a == e[0] && b == e[1]) || (a == e[1] && b == e[0])) expected.push_back({a, b});
    }
  EXPECT_EQ(reported, expected);
}

TEST_F(InputChecks, LoneTrianglesReportElevenFreeEdges) {
  holes({1, 2, 3});
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(recorder.messages.size(), 5u);
  EXPECT_EQ(recorder.messages[1].integers.at(0), 1);
  // The third edge closes the triangle, from vertex 3 back to 1.
  EXPECT_EQ(recorder.messages[3].integers.at(1), 1);
  recorder.messages.clear();
  std::vector<kint> five;
  for (kint i = 0; i < 5; ++i) five.insert(five.end(), {3 * i + 1, 3 * i + 2, 3 * i + 3});
  holes(five);
  // Five separate triangles have 15 free edges, but reporting stops after eleven; with the two
  // framing messages that makes 13.
  EXPECT_EQ(recorder.messages.size(), 13u);
  EXPECT_NE(recorder.messages.back().description.find("COMPLETED"), std::string::npos);
  recorder.messages.clear();
  holes({});
  // An empty list counts as closed.
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(recorder.messages.size(), 2u);
}

// Two triangles of edges scaled by `s`, sharing the edge (1, 2), and a
// segment (4, 5) of length 3 s.
struct Boundary {
  std::vector<double> coor;
  std::vector<kint> faces = {1, 2, 3, 2, 1, 4, 4, 5, 0, 1, 2, -1};
  // The shortest edge is s, and the sides 2-3 and 2-4 are s sqrt 2. Vertex 6 coincides with vertex
  // 1, but no record joins them, so this is not an edge of length zero.
  explicit Boundary(double s) {
    coor = {0, 0, 0, s, 0, 0, 0, s, 0, 0, -s, 0, 0, -s, 3 * s, 0, 0, 0};  // vertex 6 unused
  }
  kint nf() const { return static_cast<kint>(faces.size() / 3); }
};

TEST_F(InputChecks, SizesVolumeThresholdAndGrid) {
  struct Case {
    double scale, volmin;
  };
  for (const Case c : {Case{0.05, 0.1}, Case{100, 1000}}) {
    Boundary b(c.scale);
    std::vector<double> sum(6), cnt(6), size(6, 0.0);
    KernelRecord &r = tet_sd_record(k);
    r.m_utvor7.COPOID = 1;
    // Cleared in each pass so that the cell size of the previous scale cannot pass for a computed
    // one.
    r.m_contr5.BOXES = 0;
    r.m_contr5.CRECI1 = r.m_contr5.CRECI2 = r.m_contr5.CRECI3 = 65535;
    kw::IMPRE(k) = -1;
    recorder.messages.clear();
    inipo4(k, b.faces.data(), b.nf(), nullptr, 6, nullptr, sum.data(), cnt.data(), b.coor.data(), 2.0,
           size.data());
    ASSERT_FALSE(kw::LERROR(k));
    EXPECT_DOUBLE_EQ(r.m_volbd.VOLMIN, c.volmin);
    // Cells of at least twice the shortest edge, grown from 1.
    EXPECT_GE(static_cast<double>(r.m_contr5.BOXES), 2 * c.scale);
    EXPECT_LT(static_cast<double>(r.m_contr5.BOXES), std::max(4 * c.scale, 2.0));
    EXPECT_EQ(r.m_grilll.LONG1, static_cast<kint>(65535.0 / static_cast<double>(r.m_contr5.BOXES)));
    // Vertex 5 lies only on the segment: 2 x its length.
    EXPECT_DOUBLE_EQ(size[4], 2 * 3 * c.scale);
    // A triangle contributes the factor 2.0 times 0.96 of the mean of its two edges at the vertex
    // plus 0.04 of the shortest. At scale 100 vertex 3 gets 0.96 x 241.42 + 8 = 239.76, and vertex
    // 4 averages that with the segment's 600 to 419.88.
    const double d = c.scale, h = c.scale * std::sqrt(2.0);
    // Vertex 3: edges 1-3 and 2-3 of the first triangle, shortest d.
    EXPECT_DOUBLE_EQ(size[2], 0.96 * (h + d) + 0.08 * d);
    // Vertex 4 has one triangle and the segment.
    EXPECT_DOUBLE_EQ(size[3], (0.96 * (d + h) + 0.08 * d + 2 * 3 * d) / 2);
    EXPECT_DOUBLE_EQ(size[5], 1e-8);  // the last vertex, uncounted
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_NE(recorder.messages[0].description.find("MINIMUM WEIGHT"), std::string::npos);
    EXPECT_NE(recorder.messages[1].description.find("ALL THE POINTS ARE ASSIGNED"), std::string::npos);
  }
}

TEST_F(InputChecks, DegenerateAndOutOfRangeInput) {
  Boundary b(1);
  b.coor[6] = 0, b.coor[7] = 0;  // vertex 3 on vertex 1
  std::vector<double> sum(6), cnt(6), size(6, 0.0);
  double hmin = -1;
  // Edge 1-3 now has length 0, which is refused, and hmin must keep the -1 it came in with.
  tet_input_edge_length_range(k, b.faces.data(), b.nf(), nullptr, nullptr, nullptr, b.coor.data(), hmin);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(kw::CODERR(k), 2014);
  EXPECT_EQ(hmin, -1);

  kw::LERROR(k) = 0;
  Boundary good(2);
  tet_input_edge_length_range(k, good.faces.data(), good.nf(), nullptr, nullptr, nullptr, good.coor.data(), hmin);
  EXPECT_FALSE(kw::LERROR(k));
  EXPECT_DOUBLE_EQ(hmin, 2);

  inipo4(k, b.faces.data(), b.nf(), nullptr, 6, nullptr, sum.data(), cnt.data(), b.coor.data(), 1.0, size.data());
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(kw::CODERR(k), 2014);

  kw::LERROR(k) = 0;
  // faces[8] is the third number of the segment (4, 5, 0), so the record turns into a triangle; np
  // is 6.
  good.faces[8] = 9;  // a triangle (4, 5, 9) beyond np
  inipo4(k, good.faces.data(), good.nf(), nullptr, 6, nullptr, sum.data(), cnt.data(), good.coor.data(), 1.0,
         size.data());
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(kw::CODERR(k), 9999);
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "INIPO4  ");

  kw::LERROR(k) = 0;
  // Without records each vertex falls back to the floor size, replacing what earlier calls left in
  // the array, and the volume threshold is still set.
  inipo4(k, good.faces.data(), 0, nullptr, 6, nullptr, sum.data(), cnt.data(), good.coor.data(), 1.0, size.data());
  EXPECT_FALSE(kw::LERROR(k));
  EXPECT_EQ(size, std::vector<double>(6, 1e-8));
  EXPECT_DOUBLE_EQ(tet_sd_record(k).m_volbd.VOLMIN, 1e-6);
}

}  // namespace
