// The vertex collapse of added points and the passes that re-triangulate
// the edges near a missing edge, with the mesh checker after every change.

#include <gtest/gtest.h>

#include <vector>

#include "tetra/tests/recovery_fixture.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/recovery/tet_shell_reconnect.h"
#include "tetra/kernel/operators/tet_vertex_collapse.h"
#include "tetra/kernel/mesh/tet_walks.h"

namespace {

using namespace qv::tetra;

struct VertexCollapse : tetra_test::RecoveryTest {
  kint centroid_point(kint e) {
    const kint p = ++np;
    kint status = 1;
    tet_split_element_at_centroid(k, m.coor.data(), m.elem.data(), m.neig.data(), ne, nemax, p, 0, e,
                                  m.velem.data(), status);
    EXPECT_EQ(status, 0);
    return p;
  }
  bool held(kint v) const {
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      if (r[0] > 0 && std::find(r, r + 4, v) != r + 4) return true;
    }
    return false;
  }
};

TEST_F(VertexCollapse, RemovesACentroidSteinerPoint) {
  use(tetra_kit::jittered_grid(4, 3.0, 0.2, 9), 20, 4);
  const kint nkeep = np, live0 = live();
  const kint p = centroid_point(30);
  ASSERT_EQ(check(), "");
  kilcoq(k, m.elem.data(), m.neig.data(), nullptr, p, nkeep, m.coor.data(), m.velem.data(), nullptr, mark.data(),
         stamp, 1.0);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(m.velem[p - 1], 0);
  EXPECT_FALSE(held(p));
  EXPECT_EQ(live(), live0);
  EXPECT_EQ(check(), "");
}

TEST_F(VertexCollapse, LeavesInputVerticesAndBadCollapses) {
  use(tetra_kit::jittered_grid(4, 3.0, 0.2, 9), 20, 4);
  const std::vector<kint> elem0(m.elem.begin(), m.elem.end());
  // An input vertex of the grid's inside.
  const kint v = nearest(1, 1, 1);
  kilcoq(k, m.elem.data(), m.neig.data(), nullptr, v, np, m.coor.data(), m.velem.data(), nullptr, mark.data(),
         stamp, 100.0);
  EXPECT_EQ(m.elem, elem0);
  // The same vertex with no margin at all (FAC 0): no target passes.
  const std::vector<double> coor0 = m.coor;
  kilcoq(k, m.elem.data(), m.neig.data(), nullptr, v, 0, m.coor.data(), m.velem.data(), nullptr, mark.data(), stamp,
         0.0);
  EXPECT_EQ(m.elem, elem0);
  EXPECT_EQ(m.coor, coor0);
  EXPECT_EQ(check(), "");
}

struct NearEdgePasses : tetra_test::RecoveryTest {
  std::vector<kint> eent{0, 0}, ehead;
  void SetUp() override {
    RecoveryTest::SetUp();
    ehead.assign(4096, 0);
  }
  kstatus lac(std::vector<kint> &list, kint y, kint x, kint capw = 20) {
    const kint yx[2] = {y, x}, e12[2] = {0, 0};
    kstatus status;
    lacvoi(k, eent.data(), ehead.data(), static_cast<kint>(ehead.size()), nullptr, list.data(),
           static_cast<kint>(list.size()), capw, yx, e12, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), 2.0,
           m.velem.data(), status, mark.data(), stamp);
    return status;
  }
};

// Every element of the five-element box holds a box corner: nothing is
// re-triangulated and the shuffle alone shows.
TEST_F(NearEdgePasses, TheShuffleRepeatsInAFreshSession) {
  use(tetra_kit::box_five());
  std::vector<kint> list = {1, 2, 3, 4, 5};
  EXPECT_EQ(lac(list, 1, 7), "STABLE");
  const std::vector<kint> first = list;
  EXPECT_NE(first, (std::vector<kint>{1, 2, 3, 4, 5}));
  std::vector<kint> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<kint>{1, 2, 3, 4, 5}));
  // The generator goes on...
  list = {1, 2, 3, 4, 5};
  lac(list, 1, 7);
  const std::vector<kint> second = list;
  // ... until a fresh session seeds it again.
  tet_sd_record(k).m_resident.LACVCOUNT = 0;
  list = {1, 2, 3, 4, 5};
  lac(list, 1, 7);
  EXPECT_EQ(list, first);
  EXPECT_EQ(tet_sd_record(k).m_no2facemo.NAME, "LACVOI");
  // A one-element list stays as it is.
  std::vector<kint> one = {3};
  lac(one, 1, 7);
  EXPECT_EQ(one, std::vector<kint>{3});
  (void)second;
  EXPECT_EQ(ne, 5);
}

TEST_F(NearEdgePasses, RetriangulatesTowardAMissingEdge) {
  int existe = 0;
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    use(tetra_kit::jittered_grid(5, 4.0, 0.2, seed), 600);
    const kint y = nearest(1, 1, 1), x = nearest(3, 2, 2);
    ASSERT_FALSE(has_edge(y, x));
    // (y, x) is a wanted edge: the drivers report it when they make it.
    tet_sd_record(k).m_areski.NP2S2 = np;
    eent = {std::min(y, x), 0};
    ehead.assign(4096, 0);
    ehead[y + x - 1] = 1;
    // The pipe of the segment: the elements the missing edge crosses.
    std::vector<kint> list(64);
    kint n = 0;
    tet_edge_pipe(k, m.coor.data(), y, x, m.elem.data(), m.neig.data(), m.velem[y - 1], mark.data(), stamp,
                  list.data(), n, 64);
    ASSERT_GT(n, 1);
    list.resize(n);
    const kstatus status = lac(list, y, x);
    EXPECT_EQ(check(), "");
    if (status == "EXISTE") { EXPECT_TRUE(has_edge(y, x)); }
    EXPECT_NE(status, "STABLE");
    existe += has_edge(y, x);
  }
  EXPECT_GT(existe, 0);
}

// Two neighbours of the box whose opposite vertices are 7 and 1.
TEST_F(NearEdgePasses, APairIsFlippedIntoTheEdge) {
  use(tetra_kit::box_five());
  std::vector<kint> list = {5, 3};
  kint capw = 2;
  const kint yx[2] = {7, 1};
  kstatus status;
  tet_list_edge_pass(k, eent.data(), ehead.data(), static_cast<kint>(ehead.size()), nullptr, list.data(), 2, capw,
                     yx, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), 10.0, m.velem.data(), status,
                     mark.data(), stamp);
  EXPECT_EQ(status, "EXISTE");
  EXPECT_EQ(ne, 6);
  EXPECT_TRUE(has_edge(7, 1));
  EXPECT_EQ(check(), "");
  // Apexes that are not the edge's ends: nothing.
  use(tetra_kit::box_five());
  const kint other[2] = {7, 2};
  tet_list_edge_pass(k, eent.data(), ehead.data(), static_cast<kint>(ehead.size()), nullptr, list.data(), 2, capw,
                     other, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), 10.0, m.velem.data(), status,
                     mark.data(), stamp);
  EXPECT_EQ(status, "STABLE");
  EXPECT_EQ(ne, 5);
}

TEST_F(NearEdgePasses, TheOrderedPassFindsAnEdgeInAVisitedElement) {
  use(tetra_kit::jittered_grid(4, 3.0, 0.2, 4), 300);
  const kint y = nearest(1, 1, 1), x = nearest(2, 1, 1);
  ASSERT_TRUE(has_edge(y, x));
  std::vector<kint> list = {m.velem[y - 1]};
  kint capw = 30;
  const kint yx[2] = {y, x};
  kstatus status;
  tet_list_edge_pass(k, eent.data(), ehead.data(), static_cast<kint>(ehead.size()), nullptr, list.data(), 1, capw,
                     yx, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), 2.0, m.velem.data(), status,
                     mark.data(), stamp);
  EXPECT_EQ(status, "EXISTE");
  EXPECT_EQ(check(), "");
}

}  // namespace
