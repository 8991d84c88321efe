// Vertex relocations of the optimisation: the sweep between the edge
// removals and the passes over bad elements (worst face, every vertex).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_relocate.h"
#include "tetra/tests/sizemap/saa/aniso_optimise_fixture.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using aniso_test::Grid;
using AnisoRelocate = tetra_test::SessionTest;

enum class Pass { Sweep, WorstFace, EveryVertex };

// 5 x 5 x 5 vertices 20 apart, one metric unit a cell; the centre vertex
// pushed toward a corner of its cell.
struct Pushed : Grid {
  kint c;
  std::vector<double> worst;
  explicit Pushed(kint k) : Grid(5, 80, 20), c(at(40, 40, 40)) {
    tet_sd_record(k).m_volbd.EPSVOL = 0.001;
    move(c, 53, 50, 47);
    qualities(k);
    worst.assign(m.np(), -1.0);
  }
  double ball_worst(kint k) const {
    double w = 0;
    for (kint e : ball(c)) w = std::max(w, quality(k, e));
    return w;
  }
  // The sweep treats FIRST..c, the passes FIRST..the last vertex.
  void run(kint k, Pass pass, kint first, double &threshold) {
    const kint np = pass == Pass::Sweep ? c : m.np();
    switch (pass) {
      case Pass::Sweep:
        tet_aniso_relocate_vertices(k, m.elem.data(), m.neig.data(), ne, m.coor.data(), met.data(), first, np,
                                    threshold, m.velem.data(), ttra.data(), worst.data(), tray.data(), stamp);
        break;
      case Pass::WorstFace:
        tet_aniso_relocate_worst_face_vertices(k, m.elem.data(), m.neig.data(), ne, m.coor.data(), met.data(), first,
                                               np, threshold, m.velem.data(), ttra.data(), worst.data(), tray.data(),
                                               stamp);
        break;
      case Pass::EveryVertex:
        tet_aniso_relocate_element_vertices(k, m.elem.data(), m.neig.data(), ne, m.coor.data(), met.data(), first,
                                            np, threshold, m.velem.data(), ttra.data(), worst.data(), tray.data(),
                                            stamp);
        break;
    }
  }
};

TEST_F(AnisoRelocate, APushedVertexComesBackAndTheBallGetsBetter) {
  struct Case {
    Pass pass;
    double threshold, after, bound;  // bound: how much worse the ball's worst may end
  } cases[] = {
      {Pass::Sweep, 2.0, 2.0, 1.0},
      {Pass::Sweep, -2.0, 2.0, 1.0},
      {Pass::WorstFace, -2.0, 2.0, 1.1},
      {Pass::EveryVertex, -2.0, 2.0, 1.1},
      {Pass::EveryVertex, 2.0, 2.0, 1.1},
  };
  for (const Case &t : cases) {
    Pushed g(k);
    const double before = g.ball_worst(k), volume = g.six_volume_sum(k);
    const double x0 = g.m.coor[3 * g.c - 3];
    double threshold = t.threshold;
    g.run(k, t.pass, g.c, threshold);
    EXPECT_EQ(threshold, t.after);
    const double x1 = g.m.coor[3 * g.c - 3];
    // Back toward the cell centre; the worst-face pass moves the vertex
    // facing the largest face of each bad element, not always this one.
    if (t.pass != Pass::WorstFace) {
      EXPECT_LT(std::fabs(x1 - 40), std::fabs(x0 - 40)) << int(t.pass);
    }
    EXPECT_LT(g.ball_worst(k), t.bound * before) << int(t.pass);
    for (kint e = 1; e <= g.ne; ++e) {
      EXPECT_GT(g.quality(k, e), 0) << e;
      EXPECT_DOUBLE_EQ(g.tray[e - 1], g.quality(k, e)) << e;  // TRAY follows every move
    }
    EXPECT_NEAR(g.six_volume_sum(k), volume, 1e-9 * volume);
    EXPECT_EQ(g.tdep_fault(), 0);
  }
}

TEST_F(AnisoRelocate, VerticesBelowTheFirstMovableOneStay) {
  for (Pass pass : {Pass::Sweep, Pass::WorstFace, Pass::EveryVertex}) {
    Pushed g(k);
    const std::vector<double> coor = g.m.coor, met = g.met;
    double threshold = -1.0;
    g.run(k, pass, g.c + 1, threshold);
    EXPECT_TRUE(std::equal(coor.begin(), coor.begin() + 3 * g.c, g.m.coor.begin()));
    EXPECT_TRUE(std::equal(met.begin(), met.begin() + 6 * g.c, g.met.begin()));
  }
}

TEST_F(AnisoRelocate, GoodElementsAreNotLookedAt) {
  for (Pass pass : {Pass::Sweep, Pass::WorstFace, Pass::EveryVertex}) {
    Pushed g(k);
    const std::vector<double> coor = g.m.coor;
    double threshold = 1e9;
    g.run(k, pass, 1, threshold);
    EXPECT_EQ(g.m.coor, coor);
  }
}

}  // namespace
