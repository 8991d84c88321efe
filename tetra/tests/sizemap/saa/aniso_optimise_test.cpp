// The optimisation stage on a hand-built mesh: skipped in stop mode 4,
// else the short edges of bad elements collapsed, the holes compacted and
// the vertex-to-element table rebuilt.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_optimise.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/sizemap/saa/aniso_optimise_fixture.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using aniso_test::Grid;

using AnisoOptimise = tetra_test::SessionTest;

struct Stage : Grid {
  tetra_kit::HashTables edges{400};
  kint a, b, nemax;
  Stage() : Grid(4, 60, 20), a(at(20, 20, 20)), b(at(40, 20, 20)), nemax(ne + 10) {
    move(a, 27, 20, 20);
    move(b, 33, 20, 20);
    m.elem.resize(4 * nemax, 0);
    m.neig.resize(4 * nemax, 0);
    tray.assign(nemax, 0);
    ttra.assign(2 * nemax + 1, 7);
  }
  void run(kint k, kint stop_mode, kint signed_ne) {
    kint np = m.np(), nbv = 0, mode = 1;
    kint ne_ = signed_ne;
    tet_aniso_optimise(k, mode, stop_mode, edges.eent.data(), edges.ehead.data(), m.velem.data(), nbv, m.elem.data(),
                       m.neig.data(), nemax, ne_, m.coor.data(), met.data(), tray.data(), np, np, ttra.data());
    ne = ne_;
  }
};

TEST_F(AnisoOptimise, StopModeFourLeavesTheMesh) {
  Stage g;
  const std::vector<kint> elem = g.m.elem, neig = g.m.neig;
  const std::vector<double> coor = g.m.coor;
  const kint ne = g.ne;
  g.run(k, 4, -ne);
  EXPECT_EQ(g.ne, ne);  // made positive
  EXPECT_EQ(g.m.elem, elem);
  EXPECT_EQ(g.m.neig, neig);
  EXPECT_EQ(g.m.coor, coor);
  EXPECT_EQ(tet_sd_record(k).m_compte.FACTOR, 0.9);
  EXPECT_EQ(tet_sd_record(k).m_compte.REFUS, 0.1);
}

TEST_F(AnisoOptimise, TheSqueezedEdgeGoesAndTheMeshIsCompact) {
  Stage g;
  const double volume = g.six_volume_sum(k);
  const kint ne = g.ne;
  g.run(k, 0, ne);
  EXPECT_EQ(kw::LERROR(k), 0);
  EXPECT_LT(g.ne, ne);
  for (kint e = 1; e <= g.ne; ++e) EXPECT_GT(g.m.elem[4 * (e - 1)], 0) << e;  // no holes
  EXPECT_TRUE(g.ball(g.a).empty() || g.ball(g.b).empty());
  g.m.elem.resize(4 * g.ne), g.m.neig.resize(4 * g.ne);
  EXPECT_EQ(tetra_kit::check_mesh(g.compact(), {.ball = true, .velem = false}), "");
  EXPECT_EQ(g.tdep_fault(), 0);
  EXPECT_NEAR(g.six_volume_sum(k), volume, 1e-9 * volume);
  EXPECT_EQ(tet_sd_record(k).m_volbd.EPSVOL, 0.001);
  EXPECT_EQ(tet_sd_record(k).m_compte.FACTOR, 0.9);
  EXPECT_EQ(tet_sd_record(k).m_compte.REFUS, 0.1);
}

}  // namespace
