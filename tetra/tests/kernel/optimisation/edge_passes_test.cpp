// Edge-removal passes on a jittered grid: the checker stays clean, nothing
// inverts and fewer elements stay bad; the pass thresholds, the capacity
// stop and the quiet cases of the vertex and new-element drivers; what a
// judge of the removals sees and what it refuses put back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/optimisation/tet_change_judge.h"
#include "tetra/kernel/optimisation/tet_edge_passes.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// The jittered unit grid with room for `room` more elements.
TestMesh roomy_grid(int n, double amount, kint room, unsigned seed) {
  TestMesh m = tetra_kit::jittered_grid(n, 1.0, amount, seed);
  // Spare rows are zero-filled and still counted by ne(), so a caller subtracts the room to get
  // the live element count: with 4000 spare rows, elem.size() / 4 - 4000.
  m.elem.resize(m.elem.size() + 4 * room, 0);
  m.neig.resize(m.neig.size() + 4 * room, 0);
  return m;
}

// Trims a copy to the live rows for the checker. The original keeps its spare rows, so the passes
// can go on appending to it.
TestMesh cut(const TestMesh &m, kint ne) {
  TestMesh c = m;
  c.elem.resize(4 * ne);
  c.neig.resize(4 * ne);
  return c;
}

// Elements whose S sqrt(S) / 6V is at least t, and the inverted ones.
std::pair<int, int> bad_elements(TestMesh &m, kint ne, double t) {
  int bad = 0, inverted = 0;
  for (kint e = 1; e <= ne; ++e) {
    const kint *r = m.row(e);
    // A row whose first id is zero or negative is skipped before its ids are used to index coor.
    if (r[0] < 1) continue;
    double s = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        for (int c = 0; c < 3; ++c) {
          const double d = m.coor[3 * (r[i] - 1) + c] - m.coor[3 * (r[j] - 1) + c];
          s += d * d;
        }
    // S is the sum of the six squared edge lengths. A regular element of edge 1 has S = 6 and 6V =
    // 0.7071, a ratio of about 20.8.
    const double v = tet_element_volume_sorted(0, r, m.coor.data());
    if (v <= 0) ++inverted;
    // A negative volume makes the ratio negative, so such an element is missing from the bad count
    // and shows only as inverted. A volume of exactly 0 gives infinity and counts in both.
    if (s * std::sqrt(s) / v >= t) ++bad;
  }
  return {bad, inverted};
}

// eent stays empty and ehead all zero, so no edge is held by the hash in these tests. The
// tolerances are written after the base SetUp so that it cannot overwrite them.
struct EdgePasses : tetra_test::SessionTest {
  std::vector<kint> eent, ehead = std::vector<kint>(16, 0);
  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_volbd.EPSVOL = 1e-12;
    r.m_voltes.EPS = 1e-12;
  }
};

// The expected value is target / 0.048 * 0.5, halved again on pass 2, with a floor just under
// 41.875. Target 4 gives 41.67 and lands on the floor; 4.5 gives 46.875 and stays; 10 gives
// 104.17, then 52.08. Negative and NaN targets land on the floor too.
TEST(EdgePassThreshold, ByTargetAndPass) {
  struct Case {
    double target;
    kint pass;
    double expected;
  };
  for (const Case &c : {Case{4, 1, 41.87499999999999}, Case{4, 2, 41.87499999999999}, Case{-3, 1, 41.87499999999999},
                        Case{10, 1, 10 / 0.048 * 0.5}, Case{10, 2, 52.083333333333336}, Case{4.5, 1, 46.875},
                        Case{NAN, 1, 41.87499999999999}}) {
    // Exact equality on purpose: a reordered multiplication or division that changes the last bit
    // fails here.
    EXPECT_EQ(tet_edge_shell_threshold(c.target, c.pass), c.expected) << c.target << " " << c.pass;
  }
  EXPECT_NEAR(tet_edge_shell_threshold(10, 1), 104.16666666666667, 1e-12);
}

TEST_F(EdgePasses, JitteredGridImproves) {
  TestMesh m = roomy_grid(7, 0.3, 4000, 3);
  kint ne = static_cast<kint>(m.elem.size() / 4) - 4000, np = m.np();
  ASSERT_EQ(tetra_kit::check_mesh(cut(m, ne), {.ball = true}), "");
  // Counted at 41.875, where the threshold for a target of 4 lands.
  const auto before = bad_elements(m, ne, 41.875);
  ASSERT_GT(before.first, 0);
  std::vector<kint> flags(static_cast<std::size_t>(ne + 4001), 0);
  std::vector<double> size(static_cast<std::size_t>(np), 0.1);
  tet_optimise_edge_shells(k, eent.data(), ehead.data(), 0, m.elem.data(), m.neig.data(), 0, ne + 4000, ne,
                           m.coor.data(), size.data(), np, np, m.velem.data(), 4.0, 0, flags.data());
  EXPECT_EQ(tetra_kit::check_mesh(cut(m, ne), {.ball = true}), "");
  const auto after = bad_elements(m, ne, 41.875);
  EXPECT_EQ(after.second, 0);
  EXPECT_LT(after.first, before.first);
  // The pass itself leaves this value in the session record; SetUp does not write it.
  EXPECT_EQ(tet_sd_record(k).m_compte.REFUS, 0.024);
}

TEST_F(EdgePasses, NoRoomNoChange) {
  // The arrays end at ne while the capacity passed is ne + 10, so the test relies on the pass
  // returning before it appends a row.
  TestMesh m = roomy_grid(5, 0.3, 0, 5);
  kint ne = m.ne(), np = m.np();
  const std::vector<kint> before = m.elem;
  std::vector<kint> flags(static_cast<std::size_t>(ne + 1), 0);
  std::vector<double> size(static_cast<std::size_t>(np), 0.1);
  tet_optimise_edge_shells(k, eent.data(), ehead.data(), 0, m.elem.data(), m.neig.data(), 1, ne + 10, ne,
                           m.coor.data(), size.data(), np, np, m.velem.data(), 4.0, 0, flags.data());
  EXPECT_EQ(m.elem, before);
}

TEST_F(EdgePasses, AroundVerticesAndNewElements) {
  TestMesh m = roomy_grid(6, 0.2, 2000, 9);
  kint ne = static_cast<kint>(m.elem.size() / 4) - 2000;
  ASSERT_EQ(tetra_kit::check_mesh(cut(m, ne), {.ball = true}), "");
  const kint nemax = ne + 2000;
  std::vector<kint> mark(static_cast<std::size_t>(nemax + 1), 0);
  // Starting at -1 shows that the 0 expected below was written by the call. mark and stamp are
  // handed from call to call without a reset.
  kint stamp = 0, changes = -1;
  // The drivers are called directly here, so the test fills in the record's bounds itself.
  tet_sd_record(k).m_compte.FACTOR = 0.99;
  tet_sd_record(k).m_compte.REFUS = 0.024;
  tet_sd_record(k).m_areski.NP2S2 = 0;

  // Limit 0, and a vertex without an element: nothing.
  const std::vector<kint> start = m.elem;
  tet_swap_edges_around_vertex(k, 20, changes, 0, eent.data(), ehead.data(), m.elem.data(), m.neig.data(), nemax,
                               ne, m.coor.data(), m.velem.data(), mark.data(), stamp);
  EXPECT_EQ(changes, 0);
  // Ids count from 1, so vertex 20 has its element in velem[19]. It is restored before the sweep,
  // which visits that vertex again.
  const kint saved = m.velem[19];
  m.velem[19] = 0;
  tet_swap_edges_around_vertex(k, 20, changes, 100, eent.data(), ehead.data(), m.elem.data(), m.neig.data(),
                               nemax, ne, m.coor.data(), m.velem.data(), mark.data(), stamp);
  EXPECT_EQ(changes, 0);
  m.velem[19] = saved;
  EXPECT_EQ(m.elem, start);

  int total = 0;
  for (kint v = 1; v <= m.np(); ++v) {
    tet_swap_edges_around_vertex(k, v, changes, 100, eent.data(), ehead.data(), m.elem.data(), m.neig.data(),
                                 nemax, ne, m.coor.data(), m.velem.data(), mark.data(), stamp);
    total += static_cast<int>(changes);
    // Checked after each vertex, with the ne that call returned, so a failure names the vertex and
    // stops before later calls work on a broken mesh.
    ASSERT_EQ(tetra_kit::check_mesh(cut(m, ne), {.ball = true}), "") << "vertex " << v;
  }
  EXPECT_GT(total, 0);

  // New elements: every vertex counts as new, none is movable.
  const kint np = m.np();
  // ne is passed by reference and read again each round, so elements added on the way can be
  // visited too. Every seventh is enough of a sample; only soundness is asserted, not that
  // something changed.
  for (kint e = 1; e <= ne; e += 7) {
    tet_improve_new_element(k, eent.data(), ehead.data(), m.elem.data(), m.neig.data(), ne, m.coor.data(), np,
                            m.velem.data(), e, 1e30, mark.data(), stamp);
    ASSERT_EQ(tetra_kit::check_mesh(cut(m, ne), {.ball = true}), "") << "element " << e;
  }
}

}  // namespace

namespace {

// Judges that accept or refuse every change, noting the element counts
// each change replaced and made.
struct RecordingJudge {
  bool accept_all = true;
  std::vector<std::pair<kint, kint>> counts;
  // The returned judge points back to this object, which must stay in place and outlive each pass
  // that uses it.
  TetChangeJudge judge() {
    TetChangeJudge j;
    // A constant score: the verdict comes from accept_all alone.
    j.element = [](const void *, const kint *) { return 1.0; };
    j.keep = [](void *c, double, kint before, double, kint after) {
      auto *self = static_cast<RecordingJudge *>(c);
      self->counts.emplace_back(before, after);
      return self->accept_all;
    };
    j.context = this;
    return j;
  }
};

TEST_F(EdgePasses, AJudgeSeesEachRemovalAndWhatItRefusesIsPutBack) {
  const TestMesh start = roomy_grid(6, 0.3, 2000, 3);
  const kint ne0 = start.ne() - 2000, np = start.np();
  ASSERT_EQ(tetra_kit::check_mesh(cut(start, ne0), {.ball = true}), "");
  // Each run starts from the same counts with fresh flags and sizes, so runs differ only in the
  // judge.
  auto run = [&](TestMesh &m, const TetChangeJudge *judge) {
    kint ne = ne0, nv = np;
    std::vector<kint> flags(static_cast<std::size_t>(ne0 + 2001), 0);
    std::vector<double> size(static_cast<std::size_t>(np), 0.1);
    tet_optimise_edge_shells(k, eent.data(), ehead.data(), 0, m.elem.data(), m.neig.data(), 0, ne0 + 2000, ne,
                             m.coor.data(), size.data(), np, nv, m.velem.data(), 4.0, 0, flags.data(), judge);
    return ne;
  };
  TestMesh plain = start, accepted = start, refused = start;
  const kint ne_plain = run(plain, nullptr);
  RecordingJudge yes, no;
  no.accept_all = false;
  const TetChangeJudge accept = yes.judge(), refuse = no.judge();
  // Accepting everything is the pass without a judge; every removal of a
  // shell of n elements makes 2 (n - 2).
  EXPECT_EQ(run(accepted, &accept), ne_plain);
  EXPECT_EQ(accepted.elem, plain.elem);
  EXPECT_EQ(accepted.neig, plain.neig);
  ASSERT_FALSE(yes.counts.empty());
  // For example 3 elements become 2, 4 stay 4, 5 become 6 and 6 become 8.
  for (const auto &[before, after] : yes.counts) EXPECT_EQ(after, 2 * (before - 2)) << before;
  // Refusing everything leaves the mesh as it was, links and vertex
  // elements included.
  EXPECT_EQ(run(refused, &refuse), ne0);
  // Without a recorded refusal, the comparisons below would also hold for a pass that tried
  // nothing.
  ASSERT_FALSE(no.counts.empty());
  // Only the live rows are compared; what a refused change leaves in the spare rows is not tested.
  EXPECT_TRUE(std::equal(refused.elem.begin(), refused.elem.begin() + 4 * ne0, start.elem.begin()));
  EXPECT_TRUE(std::equal(refused.neig.begin(), refused.neig.begin() + 4 * ne0, start.neig.begin()));
  EXPECT_EQ(refused.velem, start.velem);
  EXPECT_EQ(tetra_kit::check_mesh(cut(refused, ne0), {.ball = true}), "");
}

}  // namespace
