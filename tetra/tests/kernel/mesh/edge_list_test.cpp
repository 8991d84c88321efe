// Edge enumeration over the mesh into a vertex-sum edge table.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/mesh/tet_edge_list.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using Edge = std::pair<kint, kint>;

// The tables are chained by vertex sum: entry n, counted from 1, keeps its lower vertex in low[n -
// 1] and the following entry in next[n - 1], head[sum - 1] starts a chain and 0 ends it. use() has
// to come first, because clear() sizes head from the mesh and the listing calls read its neighbour
// links.
struct EdgeList : tetra_test::SessionTest {
  tetra_kit::TestMesh mesh;
  std::vector<kint> mark, low, next, head;
  kint nedge = -1, counter = 10;

  void use(tetra_kit::TestMesh m) {
    mesh = std::move(m);
    tetra_kit::link_mesh(mesh);
    // One word more than there are elements: element e has its mark at mark[e], so index 0 belongs
    // to no element.
    mark.assign(static_cast<std::size_t>(mesh.ne()) + 1, 0);
  }
  void clear(kint cap) {
    // Five entries per unit of cap, the bound that SmallCapacityStopsEarly checks. The head array
    // covers every sum, since two different vertices add up to at most 2 * np - 1.
    low.assign(5 * static_cast<std::size_t>(cap), 0);
    next.assign(5 * static_cast<std::size_t>(cap), 0);
    head.assign(2 * static_cast<std::size_t>(mesh.np()) + 2, 0);
  }
  // The listed edges by entry number, from the table.
  std::vector<Edge> edges() const {
    // Relies on the listing call having set nedge: the starting value of -1 would turn into a huge
    // size here.
    std::vector<Edge> listed(static_cast<std::size_t>(nedge));
    // The higher vertex is not stored but follows from the chain: an entry with low 2 in the chain
    // of sum 7 is the edge (2, 5).
    for (std::size_t sum = 1; sum <= head.size(); ++sum)
      for (kint n = head[sum - 1]; n != 0; n = next[n - 1])
        listed[n - 1] = {low[n - 1], static_cast<kint>(sum) - low[n - 1]};
    return listed;
  }
  std::vector<Edge> number(kint cap = 1000) {
    clear(cap);
    tet_number_element_edges(k, mesh.elem.data(), mesh.neig.data(), mark.data(), mesh.ne(), cap, counter, nedge,
                             low.data(), next.data(), head.data());
    return edges();
  }
  std::vector<Edge> inner(const std::vector<kint> &eent, const std::vector<kint> &ehead, kint cap = 1000) {
    clear(cap);
    ++counter;  // a fresh stamp per listing
    tet_list_inner_edges(k, mesh.elem.data(), mesh.neig.data(), mark.data(), mesh.ne(), cap, counter, nedge,
                         eent.data(), ehead.data(), nullptr, nullptr, low.data(), next.data(), head.data());
    return edges();
  }
  // The distinct vertex pairs of the live elements in order of first
  // appearance.
  std::vector<Edge> pairs_in_order() const {
    std::vector<Edge> listed;
    static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (kint e = 0; e < mesh.ne(); ++e) {
      const kint *u = mesh.elem.data() + 4 * e;
      // A first vertex of zero or less marks a free slot, whose other words must not be read as
      // vertices.
      if (u[0] <= 0) continue;
      for (const auto &p : kPairs) {
        const Edge edge{std::min(u[p[0]], u[p[1]]), std::max(u[p[0]], u[p[1]])};
        if (std::find(listed.begin(), listed.end(), edge) == listed.end()) listed.push_back(edge);
      }
    }
    return listed;
  }
};

TEST_F(EdgeList, BoxEdgesNumberedInOrderOfFirstAppearance) {
  use(tetra_kit::box_five());
  const auto listed = number();
  // The box has 12 sides and one diagonal on each of its 6 faces, which makes 18; the five
  // elements add no edge through the interior.
  EXPECT_EQ(nedge, 18);
  EXPECT_EQ(listed, pairs_in_order());
  // One call moves the counter on from 10 to 11 and leaves the old value in the spare word
  // mark[0].
  EXPECT_EQ(counter, 11);
  EXPECT_EQ(mark[0], 10);
}

TEST_F(EdgeList, EveryEdgeOnceOnAGridWithAHole) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  use(tetra_kit::box_grid(a, b, 4, 4, 4));
  tetra_kit::delete_element(mesh, 20);
  const auto listed = number();
  EXPECT_EQ(listed, pairs_in_order());
}

TEST_F(EdgeList, SmallCapacityStopsEarly) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  use(tetra_kit::box_grid(a, b, 4, 4, 4));
  // The full count then serves as a capacity that is certainly enough, with room for five times as
  // many entries.
  const kint all = static_cast<kint>(number().size());
  struct Case {
    kint cap;
    bool complete;
  };
  for (const Case c : {Case{1, false}, Case{20, false}, Case{all, true}}) {
    SCOPED_TRACE(c.cap);
    const auto listed = number(c.cap);
    // With cap 1 at most 5 edges may be listed. A listing cut short must still be a valid table
    // without repeats.
    EXPECT_LE(nedge, 5 * c.cap);
    EXPECT_EQ(nedge == all, c.complete);
    const std::set<Edge> distinct(listed.begin(), listed.end());
    EXPECT_EQ(distinct.size(), listed.size());
  }
}

TEST_F(EdgeList, InnerEdgesSkipTheBoundarySideAndTheExistingTable) {
  use(tetra_kit::two_tetrahedra());
  tet_sd_record(k).m_areski.NP2S2 = 100;
  std::vector<kint> eent(2, 0), ehead(20, 0);
  // Two elements, each with three boundary faces: nothing is inner.
  EXPECT_TRUE(inner(eent, ehead).empty());

  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  use(tetra_kit::box_grid(a, b, 3, 3, 3));
  ehead.assign(200, 0);
  const auto listed = inner(eent, ehead);
  ASSERT_FALSE(listed.empty());
  const std::set<Edge> distinct(listed.begin(), listed.end());
  EXPECT_EQ(distinct.size(), listed.size());
  // Put the first in the existing table: it is left out next time.
  const Edge first = listed[0];
  // The existing table keeps pairs of lower vertex and next entry. For an edge (2, 5) this would
  // be {2, 0}, with ehead[6] naming entry 1.
  eent = {first.first, 0};
  ehead.assign(200, 0);
  ehead[first.first + first.second - 1] = 1;
  const auto again = inner(eent, ehead);
  EXPECT_EQ(again.size() + 1, listed.size());
  EXPECT_EQ(std::find(again.begin(), again.end(), first), again.end());
  // Beyond NP2S2 the existing table is not consulted.
  tet_sd_record(k).m_areski.NP2S2 = 1;
  // An edge of two different vertices has one numbered 2 or more, so with a limit of 1 the entry
  // made above no longer hides its edge.
  EXPECT_EQ(inner(eent, ehead).size(), listed.size());
}

TEST_F(EdgeList, PendingEdgesOfMarkedElementsOnly) {
  auto pending = [&](const std::vector<kint> &marked) {
    std::fill(mark.begin(), mark.end(), 0);
    for (kint e : marked) mark[e] = 7;
    clear(1000);
    std::vector<kint> eent(2, 0), ehead(2 * static_cast<std::size_t>(mesh.np()) + 2, 0);
    tet_list_pending_edges(k, mesh.elem.data(), mesh.neig.data(), mark.data(), mesh.ne(), 1000, 7, nedge,
                           eent.data(), ehead.data(), nullptr, nullptr, low.data(), next.data(), head.data());
    // A visited element gets the stamp less one, 6 for 7, so it no longer counts as marked. A
    // second listing needs the marks set again, as the fill above does.
    for (kint e : marked) EXPECT_EQ(mark[e], 6);
    return edges();
  };
  // Boundary faces and unmarked neighbours count as visited: the central
  // element alone, or a corner one with its three boundary faces, gives
  // nothing.
  use(tetra_kit::box_five());
  EXPECT_TRUE(pending({3}).empty());
  EXPECT_TRUE(pending({1, 3}).empty());

  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  use(tetra_kit::box_grid(a, b, 4, 4, 4));
  std::vector<kint> all(static_cast<std::size_t>(mesh.ne()));
  for (kint e = 1; e <= mesh.ne(); ++e) all[e - 1] = e;
  const auto listed = pending(all);
  ASSERT_FALSE(listed.empty());
  const std::set<Edge> distinct(listed.begin(), listed.end());
  EXPECT_EQ(distinct.size(), listed.size());
  // Fewer than all: the boundary-side edges stay out.
  EXPECT_LT(listed.size(), number().size());
}

// The element has six edges, yet none are listed, so pairs_in_order() is not the expected result
// for a mesh without any neighbours.
TEST_F(EdgeList, SingleElementListsNothing) {
  use(tetra_kit::unit_right_tetrahedron());
  EXPECT_TRUE(number().empty());
}

}  // namespace
