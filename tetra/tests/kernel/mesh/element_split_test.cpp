// Centroid split and four-element merge, the nearest point, and the
// two-to-six split on a shared face, each change followed by the checker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// Room for `elements` more elements and one more vertex.
void make_room(TestMesh &m, int elements) {
  // The new slots are zero, thus free, and the added vertex gives the split a place for its
  // coordinates and its vertex record. The caller's ne stays as it was; the split raises it.
  m.elem.resize(m.elem.size() + 4 * elements, 0);
  m.neig.resize(m.neig.size() + 4 * elements, 0);
  m.add_vertex(0, 0, 0);
}

// Cuts the arrays back to the ne the routine returned, so that the checker does not see the spare
// slots.
void fit(TestMesh &m, kint ne) {
  m.elem.resize(4 * ne);
  m.neig.resize(4 * ne);
}

// Compares elements by their vertices alone, since a split or merge may store them in another
// order.
std::vector<kint> sorted_row(const TestMesh &m, kint e) {
  std::vector<kint> r(m.elem.begin() + 4 * (e - 1), m.elem.begin() + 4 * e);
  std::sort(r.begin(), r.end());
  return r;
}

using ElementSplit = tetra_test::SessionTest;

TEST_F(ElementSplit, CentroidSplitOfTheUnitElementAndItsRefusals) {
  // The unit element has the value 1 and each part 0.25, so a limit of 0.1 lets the split through
  // and 0.3 refuses it. Room for 10 more elements is enough and room for 9 is not, although only 3
  // are added.
  const struct {
    double epsvol;
    kint nemax_minus_ne;
    kint status;
  } cases[] = {{0.1, 20, 0}, {0.3, 20, 1}, {0.1, 10, 0}, {0.1, 9, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.epsvol) + " " + std::to_string(c.nemax_minus_ne));
    tet_sd_record(k).m_volbd.EPSVOL = c.epsvol;
    TestMesh m = tetra_kit::unit_right_tetrahedron();
    make_room(m, 3);
    kint ne = 1, status = -1;
    const kint nemax = ne + c.nemax_minus_ne;
    tet_split_element_at_centroid(k, m.coor.data(), m.elem.data(), m.neig.data(), ne, nemax, 5, 0, 1,
                                  m.velem.data(), status);
    EXPECT_EQ(status, c.status);
    // The centroid is written before the volumes are judged, so it is there even after the refusal
    // at 0.3. Vertex 5 starts at coor[12], which is 3 * (5 - 1).
    if (c.nemax_minus_ne > 9) {
      EXPECT_EQ(m.coor[12], 0.25);
      EXPECT_EQ(m.coor[14], 0.25);
    }
    if (status != 0) {
      EXPECT_EQ(ne, 1);
      // A refusal must leave the element with its own four vertices, not with one of them replaced
      // by the centroid.
      EXPECT_EQ(sorted_row(m, 1), (std::vector<kint>{1, 2, 3, 4}));
      continue;
    }
    EXPECT_EQ(ne, 4);
    for (kint e = 1; e <= 4; ++e)
      EXPECT_EQ(tet_element_volume_sorted(k, m.elem.data() + 4 * (e - 1), m.coor.data()), 0.25);
    fit(m, ne);
    EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  }
}

// Inside the five-element box: the split links to the outer elements, the
// merge brings the box back.
TEST_F(ElementSplit, SplitThenMergeInsideTheBox) {
  tet_sd_record(k).m_volbd.EPSVOL = 1e-9;
  TestMesh m = tetra_kit::box_five();
  const TestMesh before = m;
  make_room(m, 3);
  kint ne = 5, status = -1;
  tet_split_element_at_centroid(k, m.coor.data(), m.elem.data(), m.neig.data(), ne, 100, 9, 0, 3,
                                m.velem.data(), status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(ne, 8);
  fit(m, ne);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");

  // The split reuses slot 3 for one part and appends the other three as 6, 7 and 8.
  const kint ball[4] = {3, 6, 7, 8};
  tet_merge_four_element_ball(k, m.elem.data(), m.neig.data(), 0, 9, 0, ball, m.velem.data(), status);
  // The merge reports success as 1, the opposite of the split, where 0 is success.
  ASSERT_EQ(status, 1);
  // Vertex 9 belongs to no element any more, so its record is cleared; the merged element goes
  // back into slot 3, the first of the ball.
  EXPECT_EQ(m.velem[8], 0);
  for (kint e : {6, 7, 8}) EXPECT_EQ(m.elem[4 * (e - 1)], 0);
  EXPECT_EQ(sorted_row(m, 3), sorted_row(before, 3));
  // Freed slots at the end: the compaction drops them.
  tet_compact_tetra_array_plain(k, m.elem.data(), m.neig.data(), m.velem.data(), ne);
  EXPECT_EQ(ne, 5);
  fit(m, ne);
  // Vertex 9 has to go as well: 24 coordinates are the 8 corners of the box.
  m.coor.resize(24);
  m.velem.resize(8);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
}

TEST_F(ElementSplit, MergeRefusedWhenAnOuterNeighbourHasTheMergedSum) {
  tet_sd_record(k).m_volbd.EPSVOL = 0.1;
  TestMesh m = tetra_kit::unit_right_tetrahedron();
  make_room(m, 4);
  kint ne = 1, status = -1;
  tet_split_element_at_centroid(k, m.coor.data(), m.elem.data(), m.neig.data(), ne, 100, 5, 0, 1,
                                m.velem.data(), status);
  ASSERT_EQ(status, 0);
  // A stray element (1, 2, 3, 4) behind the face (1, 2, 3) of element 1.
  const kint stray = 5;
  std::copy_n(std::vector<kint>{1, 2, 3, 4}.begin(), 4, m.elem.begin() + 16);
  // Slot 4 of element 1 holds vertex 5, so the fourth neighbour word is the one across (1, 2, 3).
  // The merged element would have the vertex sum 1 + 2 + 3 + 4 = 10, the same as the stray.
  m.neig[3] = stray;
  const kint ball[4] = {1, 2, 3, 4};
  tet_merge_four_element_ball(k, m.elem.data(), m.neig.data(), 0, 5, 0, ball, m.velem.data(), status);
  EXPECT_EQ(status, 0);
  for (kint e = 1; e <= 4; ++e) {
    EXPECT_EQ(m.elem[4 * (e - 1) + 3], 5) << e;  // turned, vertex last
    // A refused merge may reorder the vertices within each element, but must keep the volumes
    // positive.
    EXPECT_GT(tet_element_volume_sorted(k, m.elem.data() + 4 * (e - 1), m.coor.data()), 0);
  }
}

// A ball whose second element repeats the first one's vertices has no
// fifth vertex: nothing is merged and no vertex record is written.
TEST_F(ElementSplit, MergeRefusedWhenTwoElementsHoldTheSameVertices) {
  tet_sd_record(k).m_volbd.EPSVOL = 0.1;
  TestMesh m = tetra_kit::unit_right_tetrahedron();
  make_room(m, 4);
  kint ne = 1, status = -1;
  tet_split_element_at_centroid(k, m.coor.data(), m.elem.data(), m.neig.data(), ne, 100, 5, 0, 1,
                                m.velem.data(), status);
  ASSERT_EQ(status, 0);
  std::copy_n(m.elem.begin(), 4, m.elem.begin() + 4);
  const std::vector<kint> velem = m.velem;
  const kint ball[4] = {1, 2, 3, 4};
  tet_merge_four_element_ball(k, m.elem.data(), m.neig.data(), 0, 5, 0, ball, m.velem.data(), status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(m.velem, velem);
  for (kint e = 1; e <= 4; ++e) EXPECT_NE(m.elem[4 * (e - 1)], 0) << e;
}

// In {4, 0.005, 0.001} the second point is close enough to end the search, so the nearer third is
// never taken. In {4, 1, 1} the first of two equal distances wins. No points at all, or only one
// at a squared distance of 2e30, gives no find.
TEST_F(ElementSplit, NearestPointStopsAtTheFirstCloseOne) {
  auto &rec = tet_sd_record(k);
  rec.m_sittes.P1 = rec.m_sittes.P2 = rec.m_sittes.P3 = 0;
  const struct {
    std::vector<double> d2;
    kint index, notfound;
  } cases[] = {{{4, 0.005, 0.001}, 2, 0}, {{4, 1, 1}, 2, 0}, {{}, -1, 1}, {{2e30}, -1, 1}};
  for (const auto &c : cases) {
    std::vector<double> pts;
    for (double d : c.d2) pts.insert(pts.end(), {std::sqrt(d), 0, 0});
    kint index = -1, notfound = -1;
    tet_find_coincident_point(k, pts.data(), static_cast<kint>(c.d2.size()), index, notfound);
    EXPECT_EQ(notfound, c.notfound);
    EXPECT_EQ(index, c.index);
  }
}

// The shared face of two_tetrahedra is (2, 3, 4); element 1 holds vertex 1,
// element 2 vertex 5.
TEST_F(ElementSplit, TwoToSixAtAPointOfTheSharedFace) {
  tet_sd_record(k).m_volbd.EPSVOL = 1e-9;
  const double third = 1.0 / 3.0;
  // The midpoint of edge 2-3 would make flat parts. NaN fails every ordered comparison, so the
  // volume test must refuse a value that is not greater than the limit, not just one that is below
  // it.
  const struct {
    const char *name;
    double x, y, z;
    kint nemax_extra;
    kint fail;
  } cases[] = {
      {"centroid", third, third, third, 20, 0},
      {"on a face edge", 0.5, 0.5, 0, 20, 1},
      {"no room", third, third, third, 9, 1},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), third, third, 20, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TestMesh m = tetra_kit::two_tetrahedra();
    make_room(m, 4);
    // The spare vertex is number 6, whose coordinates start at 3 * (6 - 1) = 15.
    m.coor[15] = c.x;
    m.coor[16] = c.y;
    m.coor[17] = c.z;
    const TestMesh before = m;
    kint ne = 2, fail = -1;
    cr6tet(k, m.coor.data(), m.elem.data(), m.neig.data(), ne, 2 + c.nemax_extra, 6, nullptr, 1, 2,
           m.velem.data(), fail);
    EXPECT_EQ(fail, c.fail);
    // Refusing a point is an ordinary result given through fail; the error flag stays clear.
    EXPECT_FALSE(kw::LERROR(k));
    if (fail) {
      EXPECT_EQ(ne, 2);
      // Unlike the refused merge, a refused split must not even reorder vertices.
      EXPECT_EQ(m.elem, before.elem);
      EXPECT_EQ(m.neig, before.neig);
      continue;
    }
    // Each of the two elements becomes three, so four slots are added.
    EXPECT_EQ(ne, 6);
    fit(m, ne);
    EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  }
}

TEST_F(ElementSplit, TwoToSixInsideTheBoxAndBetweenStrangers) {
  tet_sd_record(k).m_volbd.EPSVOL = 1e-9;
  TestMesh m = tetra_kit::box_five();
  make_room(m, 4);
  // Elements 3 (1, 6, 3, 8) and 1 (1, 2, 3, 6) share (1, 3, 6).
  for (int i = 0; i < 3; ++i) m.coor[24 + i] = (m.coor[i] + m.coor[6 + i] + m.coor[15 + i]) / 3;
  kint ne = 5, fail = -1;
  cr6tet(k, m.coor.data(), m.elem.data(), m.neig.data(), ne, 100, 9, nullptr, 3, 1, m.velem.data(), fail);
  ASSERT_EQ(fail, 0);
  fit(m, ne);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");

  // Elements 1 and 5 of the box share no face.
  TestMesh box = tetra_kit::box_five();
  make_room(box, 4);
  const TestMesh before = box;
  ne = 5;
  fail = -1;
  cr6tet(k, box.coor.data(), box.elem.data(), box.neig.data(), ne, 100, 9, nullptr, 1, 5, box.velem.data(),
         fail);
  // Two elements without a common face are an internal error, not a refusal: fail keeps its -1, so
  // a caller has to look at LERROR too.
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(kw::CODERR(k), 9999);
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "CR6TET  ");
  EXPECT_EQ(fail, -1);
  EXPECT_EQ(box.elem, before.elem);
  EXPECT_EQ(ne, 5);
}

}  // namespace
