// The sliver passes of the metric optimisation: the split of inner edges
// joining boundary vertices, and the first pass over Euclidean slivers.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_split.h"
#include "tetra/sizemap/tet_sizemap_operators.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/sizemap/saa/aniso_optimise_fixture.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using AnisoSlivers = tetra_test::SessionTest;

constexpr kint A = 1, B = 2;

// The shell of four of (A, B), every vertex a boundary vertex; the hash
// holds the outer edges the case lists.
struct BoundaryShell : aniso_test::ShellMesh {
  tetra_kit::HashTables edges{40};
  // h: half the length of AB against the ring's radius 1; 0.1 makes
  // slivers (quality about 3.6), 1 regular octahedron quarters (1.26).
  BoundaryShell(kint k, double h) : ShellMesh(k, 4, h, 16, 4) {}
  void outer_edges(bool ring, bool sides) {
    for (kint i = 0; i < 4; ++i) {
      const kint r = 3 + i, next = 3 + (i + 1) % 4;
      if (ring) edges.add_edge(r, next);
      if (sides) edges.add_edge(r, A), edges.add_edge(r, B);
    }
  }
  void run(kint k, kint np2s2) {
    tet_sd_record(k).m_areski.NP2S2 = np2s2;
    tet_aniso_split_boundary_slivers(k, edges.eent.data(), edges.ehead.data(), m.elem.data(), m.neig.data(), nemax,
                                     ne, m.coor.data(), met.data(), np + 4, np, m.velem.data(), tray.data(),
                                     ttra.data(), stamp, seeds.data());
  }
};

TEST_F(AnisoSlivers, TheInnerEdgeBetweenBoundaryVerticesIsSplit) {
  struct Case {
    const char *what;
    bool ring, sides, extra;  // extra: AB itself in the hash
    kint np2s2, ne_after;
    double h = 0.1;
  } cases[] = {
      {"outer edges in the hash: AB split", true, true, false, 6, 8},
      {"sides only: two inner edges, the later (AB) split", false, true, false, 6, 8},
      {"all six edges on the boundary", true, true, true, 6, 4},
      {"one boundary edge", false, false, false, 6, 4},
      {"ring vertices above NP2S2", true, true, false, 2, 4},
      {"well-shaped elements are no slivers", true, true, false, 6, 4, 1.0},
  };
  for (const Case &c : cases) {
    BoundaryShell s(k, c.h);
    s.outer_edges(c.ring, c.sides);
    if (c.extra) s.edges.add_edge(A, B);
    if (!c.ring && !c.sides) s.edges.add_edge(3, 4);
    const double factor = tet_sd_record(k).m_compte.FACTOR = 0.75;
    s.run(k, c.np2s2);
    EXPECT_EQ(s.ne, c.ne_after) << c.what;
    EXPECT_EQ(tet_sd_record(k).m_compte.FACTOR, factor) << c.what;
    EXPECT_EQ(tet_sd_record(k).m_compte.REFUS, 0.1) << c.what;
    EXPECT_EQ(tetra_kit::check_mesh(s.compact()), "") << c.what;
    if (c.ne_after == 8) {
      EXPECT_EQ(s.np, 7) << c.what;  // the midpoint, then relocated
      for (kint e : s.live()) EXPECT_DOUBLE_EQ(s.tray[e - 1], s.quality(k, e)) << c.what;
    }
  }
}

TEST_F(AnisoSlivers, GoodElementsAreMarkedAndLeft) {
  // A regular element is marked good; one between 1.95 and the threshold
  // is neither marked nor changed.
  for (double stretch : {1.0, 3.0}) {
    aniso_test::ShellMesh s(k, 3, 1.0, 8, 4);
    s.m = tetra_kit::regular_tetrahedron();
    for (double &c : s.m.coor) c *= 10;
    s.m.coor[3 * 3 + 2] *= stretch;
    s.ne = 1;
    s.m.elem.resize(4 * s.nemax, 0), s.m.neig.resize(4 * s.nemax, 0);
    s.m.coor.resize(3 * 8, 0.0), s.m.velem.resize(8, 1);
    s.np = 4;
    const std::vector<kint> elem = s.m.elem;
    std::fill(s.ttra.begin(), s.ttra.end(), 0);
    tetra_kit::HashTables h{40};
    tet_sd_record(k).m_areski.NP2S2 = 0;
    tet_aniso_remove_slivers(k, h.eent.data(), h.ehead.data(), h.fent.data(), h.fhead.data(), s.m.elem.data(),
                             s.m.neig.data(), s.nemax, s.ne, s.m.coor.data(), s.met.data(), s.np + 4, s.np, 0,
                             s.m.velem.data(), s.seeds.data(), 100.0, s.ttra.data(), s.stamp);
    EXPECT_EQ(s.m.elem, elem) << stretch;
    EXPECT_EQ(s.ttra[1], stretch == 1.0 ? -100 : 0) << stretch;
  }
}

}  // namespace
