// The final numbering of a finished mesh: box vertices out, fixed points in
// their order, used added points by first use, unused ones dropped, and the
// caller's frame restored.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tetra/kernel/stages/tet_vertex_cancellation.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

struct VertexCancellation : tetra_test::SessionTest {
  // Working frame: x' = 2x + 1, y' = 3y - 2, z' = 4z + 0.5.
  const double coef[6] = {2, 1, 3, -2, 4, 0.5};
  std::vector<double> coor, size, wcoor, wsize;
  std::vector<kint> elem, velem, map;

  kint point(double x, double y, double z, double s) {
    coor.insert(coor.end(), {2 * x + 1, 3 * y - 2, 4 * z + 0.5});
    size.push_back(2 * s);
    return static_cast<kint>(size.size());
  }
  void run(kint &nv_fix, kint &nv, kint voffset) {
    const kint n = nv;
    wcoor.assign(3 * n, -1);
    wsize.assign(n, -1);
    map.assign(n, 0);
    velem.assign(n, 0);
    const kint ne = static_cast<kint>(elem.size() / 4);
    for (kint e = 1; e <= ne; ++e)
      for (int j = 0; j < 4; ++j) velem[elem[4 * (e - 1) + j] - 1] = e;
    tetra7(k, elem.data(), ne, ne, wcoor.data(), coor.data(), wsize.data(), size.data(), map.data(), velem.data(),
           nv_fix, n, nv, voffset, coef);
  }
};

// Eight box vertices, the four corners of a tetrahedron (fixed) and two added
// points of which only the second is used (the four elements around it).
TEST_F(VertexCancellation, BoxGoesFixedPointsStayAndTheUsedAddedPointFollows) {
  for (int i = 0; i < 8; ++i) point(100 + i, 0, 0, 1);
  const kint a = point(0, 0, 0, 1), b = point(1, 0, 0, 2), c = point(0, 1, 0, 3), d = point(0, 0, 1, 4);
  point(5, 5, 5, 9);
  const kint q = point(0.2, 0.2, 0.2, 0.5);
  elem = {q, b, c, d, a, q, c, d, a, b, q, d, a, b, c, q};
  kint nv_fix = 12, nv = 14;
  run(nv_fix, nv, 8);
  EXPECT_EQ(nv_fix, 4);
  EXPECT_EQ(nv, 5);
  EXPECT_EQ(elem, (std::vector<kint>{5, 2, 3, 4, 1, 5, 3, 4, 1, 2, 5, 4, 1, 2, 3, 5}));
  const double want[5][4] = {{0, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 3}, {0, 0, 1, 4}, {0.2, 0.2, 0.2, 0.5}};
  for (int p = 0; p < 5; ++p) {
    for (int x = 0; x < 3; ++x) EXPECT_DOUBLE_EQ(coor[3 * p + x], want[p][x]) << p << " " << x;
    EXPECT_DOUBLE_EQ(size[p], want[p][3]) << p;
  }
}

// Without box vertices the fixed numbering stays; a fixed point that no
// element uses keeps its number and is reported, six lines at most.
TEST_F(VertexCancellation, UnusedFixedPointsKeepTheirNumbersAndAreReported) {
  const kint a = point(0, 0, 0, 1), b = point(1, 0, 0, 1), c = point(0, 1, 0, 1), d = point(0, 0, 1, 1);
  for (int i = 0; i < 7; ++i) point(10 + i, 0, 0, 1);
  const kint q = point(0.1, 0.1, 0.1, 1);
  elem = {a, b, c, q, a, b, q, d, a, q, c, d, q, b, c, d};
  kint nv_fix = 11, nv = 12;
  kw::IMPREA(k) = -1;
  run(nv_fix, nv, 0);
  EXPECT_EQ(nv_fix, 11);
  EXPECT_EQ(nv, 12);
  EXPECT_EQ(elem[3], 12);
  EXPECT_DOUBLE_EQ(coor[3 * 4], 10);
  EXPECT_DOUBLE_EQ(coor[3 * 11], 0.1);
  EXPECT_NE(out.find("VERTEX                    5  CANCELLED"), std::string::npos) << out;
  EXPECT_NE(out.find("VERTEX                   10  CANCELLED"), std::string::npos);
  EXPECT_EQ(out.find("VERTEX                   11  CANCELLED"), std::string::npos);
  EXPECT_NE(out.find("7  VERTICES CANCELLED"), std::string::npos);
}

}  // namespace
