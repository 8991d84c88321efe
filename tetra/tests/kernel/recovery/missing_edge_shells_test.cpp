// Shell optimisation around the ends of missing required edges, with the
// mesh checker after each call.

#include <gtest/gtest.h>

#include <vector>

#include "tetra/tests/recovery_fixture.h"
#include "tetra/kernel/recovery/tet_missing_edge_shells.h"

namespace {

using namespace qv::tetra;

// Runs the shell optimisation on a jittered grid with a hand-built table of required edges and a
// list of missing ones. prepare sizes the tables before any edge is added; missing enters an edge
// in the table, in pairs and in list, and run passes all three to the kernel with the mesh. The
// tests check that unusable list entries change nothing and that required edges outlive the
// improvement.
struct MissingEdgeShells : tetra_test::RecoveryTest {
  std::vector<kint> eent, ehead, pairs, list;

  void prepare() {
    use(tetra_kit::jittered_grid(8, 7.0, 0.3, 5), 2000, 0);
    ehead.assign(2 * static_cast<std::size_t>(npmax) + 2, 0);
    eent.assign(1, 0);  // a zero past the last entry ends every chain
    tet_sd_record(k).m_areski.NP2S2 = np;
  }
  // Edges are hashed by the sum of their ends, and an entry is the smaller end and the next entry.
  // The closing zero is taken off and put back behind the new entry. As first edge, (7, 3) makes
  // eent {3, 0, 0} and ehead[9] 1.
  void require(kint a, kint b) {
    eent.pop_back();
    const kint e = static_cast<kint>(eent.size() / 2) + 1;
    eent.insert(eent.end(), {std::min(a, b), ehead[a + b - 1], 0});
    ehead[a + b - 1] = e;
  }
  // An entry of 0 stands for the pair's own number, counted from 1, so a real 0 or a negative
  // value has to be written into list afterwards.
  void missing(kint a, kint b, kint entry = 0) {
    require(a, b);
    pairs.insert(pairs.end(), {a, b});
    list.push_back(entry != 0 ? entry : static_cast<kint>(pairs.size() / 2));
  }
  // Every edge at V made required; returns them.
  std::vector<std::pair<kint, kint>> require_edges_at(kint v) {
    std::vector<std::pair<kint, kint>> edges;
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      // Elements whose first vertex is not positive are dead and are skipped, as are those without
      // v.
      if (r[0] <= 0 || std::find(r, r + 4, v) == r + 4) continue;
      for (int j = 0; j < 4; ++j)
        if (r[j] != v && std::find(edges.begin(), edges.end(), std::pair{v, r[j]}) == edges.end()) {
          // Several elements share an edge, so it is entered only the first time it is met.
          edges.push_back({v, r[j]});
          require(v, r[j]);
        }
    }
    return edges;
  }
  void run() {
    tet_optimise_shells_at_missing_edges(k, eent.data(), ehead.data(), static_cast<kint>(ehead.size()), nullptr,
                                         m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), m.velem.data(),
                                         npmax, np, static_cast<kint>(list.size()), pairs.data(), list.data(),
                                         mark.data(), stamp);
  }
};

TEST_F(MissingEdgeShells, NothingToDoLeavesMeshAndAmel) {
  prepare();
  tet_sd_record(k).m_change.AMEL = 0.25;
  const std::vector<kint> before = m.elem;
  run();  // empty list
  missing(nearest(2, 2, 2), nearest(4, 4, 5), 0);
  list[0] = -1;
  missing(nearest(3, 4, 2), nearest(5, 2, 4), 0);
  list[1] = 0;
  run();
  EXPECT_EQ(m.elem, before);
  EXPECT_EQ(tet_sd_record(k).m_change.AMEL, 0.25);
}

TEST_F(MissingEdgeShells, ImprovesBallsAndKeepsRequiredEdges) {
  prepare();
  tet_sd_record(k).m_change.AMEL = 0.25;
  const kint a = nearest(2, 2, 2), b = nearest(4, 5, 4), c = nearest(5, 3, 4), d = nearest(2, 4, 5);
  ASSERT_FALSE(has_edge(a, b));
  ASSERT_FALSE(has_edge(c, d));
  missing(a, b);
  missing(c, d);
  // The edges are collected before run, while they are sure to exist, so that each can be looked
  // up again afterwards.
  const auto kept = require_edges_at(a);
  const auto kept2 = require_edges_at(d);
  const std::vector<kint> before = m.elem;
  run();
  EXPECT_EQ(check(), "");
  EXPECT_NE(m.elem, before) << "a jittered grid always has shells to improve";
  for (const auto &[u, v] : kept) EXPECT_TRUE(has_edge(u, v)) << u << "-" << v;
  for (const auto &[u, v] : kept2) EXPECT_TRUE(has_edge(u, v)) << u << "-" << v;
  EXPECT_EQ(list, (std::vector<kint>{1, 2}));
  EXPECT_EQ(tet_sd_record(k).m_change.AMEL, 0.25);
}

}  // namespace
