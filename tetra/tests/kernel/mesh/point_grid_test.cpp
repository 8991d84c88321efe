// The bucket grid of mesh vertices and the start-element queries.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/tet_point_grid.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// 4 x 4 x 4 cells of width 10 from the origin; vertices are added with an
// element each (VELEM) unless said otherwise.
struct PointGrid : tetra_test::SessionTest {
  // Vertex numbers start at 1, so vertex p has its coordinates from coor[3 * p - 3] and its other
  // values at index p - 1. In head and next a 0 means no vertex.
  std::vector<double> coor, size;
  std::vector<kint> velem, next, head = std::vector<kint>(64, 0);
  // The highest cell index on an axis, not the number of cells: indices run from 0 to 3, which
  // gives the 64 entries of head.
  const kint last = 3;

  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_contr5.BOXES = 10;
    r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0;
    r.m_grilll.LONG1 = r.m_grilll.LONG2 = r.m_grilll.LONG3 = last;
  }
  kint vertex(double x, double y, double z, kint element = 1, double s = 1) {
    coor.insert(coor.end(), {x, y, z});
    size.push_back(s);
    velem.push_back(element);
    return static_cast<kint>(velem.size());
  }
  // New entries of next start at 99, so a link that the build fails to write shows up in the
  // tests. The head array is passed as it stands; a test that builds a second time resets it
  // first.
  void build(kint first = 0) {
    const kint n = static_cast<kint>(velem.size());
    next.resize(velem.size(), 99);
    tet_build_point_grid(k, coor.data(), first, n, head.data(), last, last, last, velem.data(), next.data(),
                         size.data(), n);
  }
  // The coordinates lead to the cell and p is then looked up on that cell's chain, so they must be
  // the ones p was entered with.
  void remove(kint p) {
    tet_grid_remove_point(k, coor[3 * p - 3], coor[3 * p - 2], coor[3 * p - 1], p, head.data(), last, last,
                          last, next.data());
  }
  // The probe p is itself a vertex; the tests give it element 0, which keeps it off the chains.
  // Starting found at -1 tells an answer of 0 from no answer at all.
  kint near(kint p, kint ne = 100) {
    kint found = -1;
    tet_find_element_near_point(k, coor.data(), p, head.data(), next.data(), velem.data(), ne, found);
    return found;
  }
  kint by_grid(double x, double y, double z) {
    kint found = -1;
    tet_find_element_by_grid(k, x, y, z, head.data(), next.data(), velem.data(), found);
    return found;
  }
  // x runs fastest: cell (3, 3, 3) is 3 + 12 + 48 = 63, the last entry of head.
  static kint cell(kint x, kint y, kint z) { return x + 4 * y + 16 * z; }
};

TEST_F(PointGrid, ChainsRunInDecreasingNumberAndOnlyMeshVerticesEnter) {
  vertex(1, 1, 1);
  vertex(2, 2, 2);
  vertex(3, 3, 3, 0);  // not in the mesh
  vertex(4, 4, 4);
  vertex(35, 35, 35);
  build();
  EXPECT_EQ(head[cell(0, 0, 0)], 4);
  // Read from the head: 4 leads to 2, 2 to 1, and 1 ends the chain. Vertex 3 is skipped and its
  // link is set to 0.
  EXPECT_EQ(next, (std::vector<kint>{0, 1, 0, 2, 0}));
  EXPECT_EQ(head[cell(3, 3, 3)], 5);
}

TEST_F(PointGrid, LargeSizesMarkTheirCellsAndRemovalOfTheHeadUnmarks) {
  vertex(1, 1, 1, 1, 30);      // exactly three cell edges: no mark
  vertex(15, 1, 1, 1, 30.01);  // marks cell (1, 0, 0)
  vertex(16, 1, 1);
  build();
  EXPECT_EQ(head[cell(0, 0, 0)], 1);
  // The mark is the minus sign on the head's number. Vertex 2 is the large one, but vertex 3 heads
  // the chain, so the entry is -3.
  EXPECT_EQ(head[cell(1, 0, 0)], -3);
  remove(3);
  // The new head is stored with a plus sign, even though vertex 2 is the one whose size set the
  // mark.
  EXPECT_EQ(head[cell(1, 0, 0)], 2);
  remove(2);
  EXPECT_EQ(head[cell(1, 0, 0)], 0);
}

TEST_F(PointGrid, RemovalFromAChainAndFromOutsideTheGrid) {
  for (int i = 0; i < 4; ++i) vertex(1 + i, 1, 1);
  build();
  remove(2);
  EXPECT_EQ(head[0], 4);
  EXPECT_EQ(next[3], 3);
  // The chain was 4, 3, 2, 1; taking out 2 links 3 straight to 1.
  EXPECT_EQ(next[2], 1);
  remove(2);  // no longer there: nothing
  EXPECT_EQ(next[2], 1);
  const auto before = head;
  tet_grid_remove_point(k, -20, 1, 1, 1, head.data(), last, last, last, next.data());
  // z = 40 falls in cell 4, one past the last index, while x = -20 above lies before the first
  // cell.
  tet_grid_remove_point(k, 1, 1, 40, 1, head.data(), last, last, last, next.data());
  EXPECT_EQ(head, before);
  EXPECT_EQ(next[0], 0);
}

TEST_F(PointGrid, RingSearchFromACornerCell) {
  const kint far = vertex(25, 25, 1, 7);  // cell (2, 2, 0): ring 2 from the corner
  const kint probe = vertex(1, 1, 1, 0);
  build();
  // The answer is the element stored for the vertex found, 7, not the vertex number, which is 1.
  EXPECT_EQ(near(probe), 7);
  EXPECT_EQ(by_grid(1, 1, 1), 7);
  // A vertex of the own cell out of the mesh does not stop the search.
  velem[probe - 1] = 0;
  EXPECT_EQ(by_grid(2, 2, 2), 7);
  EXPECT_EQ(far, 1);
}

TEST_F(PointGrid, StaleElementBecomesTheLastOne) {
  const kint b = vertex(5, 5, 5, 50);
  const kint probe = vertex(1, 1, 1, 0);
  build();
  // The stored element 50 exceeds the element count 40, so the query answers 40 and clears the
  // vertex's entry.
  EXPECT_EQ(near(probe, 40), 40);
  EXPECT_EQ(velem[b - 1], 0);
}

TEST_F(PointGrid, RefinementTakesOnlyAClearlyCloserVertex) {
  struct Case {
    double squared;  // of the later chain vertex; the first found is at 16
    kint expected;
  };
  // The squared distances are 15.68, 15.92 and 20 against 16. The first alone is enough smaller to
  // replace the vertex already found, so the bound lies between the factors 0.98 and 0.995.
  for (const Case c : {Case{0.98 * 16, 3}, Case{0.995 * 16, 2}, Case{20, 2}}) {
    SCOPED_TRACE(c.squared);
    coor.clear(), size.clear(), velem.clear();
    // Vertex numbers start again at 1, so heads left from the previous case would point at the
    // wrong vertices.
    head.assign(64, 0);
    const kint probe = vertex(1, 1, 1, 0);
    vertex(1 + std::sqrt(c.squared), 1, 1, 3);  // second on the chain
    vertex(1, 5, 1, 2);                         // head of the chain
    build();
    EXPECT_EQ(near(probe), c.expected);
  }
}

TEST_F(PointGrid, EmptyGridAnswersNothing) {
  const kint probe = vertex(1, 1, 1, 0);
  vertex(20, 20, 20, 0);
  build();
  EXPECT_EQ(near(probe), 0);
  EXPECT_EQ(by_grid(39, 39, 39), 0);
  // 1e300 fits no integer type, so a direct cast of it to a cell index would be undefined.
  EXPECT_EQ(by_grid(-1e9, 5, 1e300), 0);
}

TEST_F(PointGrid, SpecifiedGridKeepsTheLastVertexOfACell) {
  tet_sd_record(k).m_contr7.PRECIS = 65535;
  vertex(100, 100, 100, 4);
  vertex(200, 200, 200, 5);
  vertex(65535, 65535, 65535, 6);
  // Eight cells per axis, filled with 9, a number no vertex here has, so a cell the build leaves
  // untouched would stand out.
  std::vector<kint> grids(8 * 8 * 8, 9);
  tet_build_specified_grid(k, coor.data(), 0, 3, grids.data(), 7, velem.data());
  EXPECT_DOUBLE_EQ(tet_sd_record(k).m_contr8.RBOXES, 7.0 / 65536);
  // Vertices 1 and 2 both scale to cell 0 (200 x 7 / 65536 is about 0.02), and the later one
  // stays.
  EXPECT_EQ(grids[0], 2);
  EXPECT_EQ(grids[6 + 8 * 6 + 64 * 6], 3);  // 65535 x 7 / 65536 truncates to 6
  kint found = 0;
  tet_find_element_specified_grid(k, 50, 50, 50, grids.data(), 7, velem.data(), found, -3);
  EXPECT_EQ(found, 5);
  // 30000 x 7 / 65536 is about 3.2, so x falls in cell 3, which is empty; the last argument comes
  // back as the answer.
  tet_find_element_specified_grid(k, 30000, 50, 50, grids.data(), 7, velem.data(), found, -3);
  EXPECT_EQ(found, -3);
  EXPECT_EQ(tet_sd_record(k).m_contr7.INDICX, 3);
}

}  // namespace
