// The quad post-processor's first stage on small planar meshes, each
// result checked by an area and orientation count of its own.

#include <algorithm>
#include <vector>

#include "cleaner/tavrel/srcC/quadsx_merge.h"
#include "cleaner/tavrel/tests/quadsx_fixture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class QuadsxMerge : public Tavrel {};

const std::vector<double> unit_square = {0, 0, 1, 0, 1, 1, 0, 1};

TEST_F(QuadsxMerge, PlainMergeOfTwoTriangles) {
  struct row {
    const char *name;
    word contour;
    std::vector<word> elements;
    double threshold;  // 0: just above the square's own measure; -1: exactly it
    bool line;         // 1-3 an open line
    word done, remaining;
    std::vector<word> quad;
  };
  const std::vector<row> rows = {
      {"two contour triangles", 4, {1, 2, 3, 0, 1, 3, 4, 0}, 10.0, false, 1, 8, {1, 2, 3, 4}},
      {"beside an interior triangle", 1, {1, 2, 4, 0, 2, 3, 4, 0}, 10.0, false, 1, 9, {1, 2, 3, 4}},
      {"measure equal to the threshold", 4, {1, 2, 3, 0, 1, 3, 4, 0}, -1, false, 0, 10, {1, 2, 3, 0}},
      {"just below it", 4, {1, 2, 3, 0, 1, 3, 4, 0}, 0, false, 1, 8, {1, 2, 3, 4}},
      {"across a line edge", 4, {1, 2, 3, 0, 1, 3, 4, 0}, 10.0, true, 0, 10, {1, 2, 3, 0}},
  };
  const word square[4] = {1, 2, 3, 4};
  word fold = 0;
  little_mesh probe(unit_square, {1, 2, 3, 4}, 4);
  const double own = quadsx_quad_quality(probe.xyz.data(), square, fold);
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    little_mesh m(unit_square, r.elements, r.contour);
    if (r.line) m.marks[1] = -3, m.marks[3] = -1;
    const double threshold = r.threshold > 0 ? r.threshold : r.threshold < 0 ? own : own * (1 + 1e-12);
    const auto before = m.snapshot();
    word remaining = 10, live = 0;
    const double area = m.checked_area(live);
    EXPECT_EQ(m.merge(1, threshold, remaining), r.done);
    EXPECT_EQ(remaining, r.remaining);
    if (r.done == 0) {
      EXPECT_EQ(m.snapshot(), before);  // a refusal changes nothing
      continue;
    }
    EXPECT_EQ(m.vertices(1), r.quad);
    EXPECT_EQ(m.processor.elements[2].number, -2);
    EXPECT_EQ(m.count(1), r.contour == 4 ? 4 : 1);
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
    EXPECT_EQ(live, 1);
  }
}

TEST_F(QuadsxMerge, MovedVertexMerge) {
  // T (1, 2, P) on the bottom contour and N (2, Y, P) make a reflex
  // quadrangle at P = (1, 0.2); the quadrangles A (1, P, X, W) and
  // B (P, Y, V, X) around P let it move a third of the way towards X.
  const std::vector<double> points = {0, 0, 2, 0, 1, 0.2, 2, 2, 1, 3.5, 0, 2, 2, 3.5};
  // 1 c1, 2 c2, 3 P, 4 Y, 5 X, 6 W, 7 V
  const std::vector<word> elements = {1, 2, 3, 0, 2, 4, 3, 0, 3, 4, 7, 5, 1, 3, 5, 6};
  word fold = 0, live = 0;
  const word q[4] = {1, 2, 4, 3};
  // Refused, the mesh untouched: a failing surface evaluation, and P
  // marked (a line or contour vertex must not move).
  for (bool failing : {true, false}) {
    little_mesh r(points, elements, 2);
    if (failing) r.mesh.algorithm = 2, r.mesh.surface = [](word, const double *, double *, word) { return 1; };
    else r.marks[3] = 1;
    const auto before = r.snapshot();
    word remaining = 5;
    EXPECT_EQ(r.merge(1, quadsx_quad_quality(r.xyz.data(), q, fold) * 0.99, remaining), 0);
    EXPECT_EQ(r.snapshot(), before);
    EXPECT_EQ(remaining, 5);
  }
  little_mesh m(points, elements, 2);
  const double reflex = quadsx_quad_quality(m.xyz.data(), q, fold);
  const double area = m.checked_area(live);
  word remaining = 5;
  ASSERT_EQ(m.merge(1, reflex * 0.99, remaining), 1);
  EXPECT_EQ(remaining, 3);  // N has a contour vertex
  EXPECT_EQ(m.vertices(1), (std::vector<word>{1, 2, 4, 3}));
  EXPECT_EQ(m.processor.elements[2].number, -2);
  EXPECT_DOUBLE_EQ(m.uv[4], 1.0);
  EXPECT_DOUBLE_EQ(m.uv[5], (3.5 + 2 * 0.2) / 3);
  EXPECT_DOUBLE_EQ(m.xyz[7], (3.5 + 2 * 0.2) / 3);
  EXPECT_NEAR(m.checked_area(live), area, 1e-12);
  EXPECT_EQ(live, 3);
  // T now borders A and B; B no longer points at N.
  for (word s : m.processor.elements[3].neighbours) EXPECT_NE(s, 2);
  std::vector<word> around(m.processor.elements[1].neighbours, m.processor.elements[1].neighbours + 4);
  EXPECT_NE(std::find(around.begin(), around.end(), 3), around.end());
  EXPECT_NE(std::find(around.begin(), around.end(), 4), around.end());
}

TEST_F(QuadsxMerge, CornerTransferAndThreeElementMerge) {
  // T (1, 2, 3) with one contour vertex takes the corner 2 of the
  // interior quadrangle N (2, 4, 5, 3); N keeps (4, 5, 3).
  {
    little_mesh m({0, 0, 1, 0, 0, 1, 2, 1, 1, 2}, {1, 2, 3, 0, 2, 4, 5, 3}, 1);
    word remaining = 4, live = 0;
    const double area = m.checked_area(live);
    ASSERT_EQ(m.merge(1, 10.0, remaining), 1);
    EXPECT_EQ(remaining, 3);
    EXPECT_EQ(m.vertices(1), (std::vector<word>{1, 2, 4, 3}));
    EXPECT_EQ(m.vertices(2), (std::vector<word>{4, 5, 3, 0}));
    EXPECT_EQ(m.processor.element_count, 2);
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
    EXPECT_EQ(live, 2);
  }
  // Contour triangles T (1, 2, 4) and M (2, 3, 5) meet at the corner 2 of
  // the quadrangle N (2, 5, 6, 4) above them: N's free corner 6 goes to
  // both and N is gone.
  {
    little_mesh m({0, 0, 1, 0, 2, 0, 0, 1, 2, 1, 1, 2}, {1, 2, 4, 0, 2, 3, 5, 0, 2, 5, 6, 4}, 3);
    word remaining = 4, live = 0;
    const double area = m.checked_area(live);
    ASSERT_EQ(m.merge(1, 10.0, remaining), 1);
    EXPECT_EQ(remaining, 2);
    EXPECT_EQ(m.vertices(1), (std::vector<word>{1, 2, 6, 4}));
    EXPECT_EQ(m.vertices(2), (std::vector<word>{2, 3, 5, 6}));
    EXPECT_EQ(m.processor.elements[3].number, -2);
    const word *t = m.processor.elements[1].neighbours, *mm = m.processor.elements[2].neighbours;
    EXPECT_NE(std::find(t, t + 4, 2), t + 4);
    EXPECT_NE(std::find(mm, mm + 4, 1), mm + 4);
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
    EXPECT_EQ(live, 2);
  }
}

}  // namespace
}  // namespace tavrel_test
