// The evaluators and checks of the bad-element repair on small shells and
// pairs: when a flip is worth making, and when its new entities exist.

#include <gtest/gtest.h>

#include <vector>

#include "tetra/kernel/recovery/tet_repair_evaluation.h"
#include "tetra/tests/recovery_fixture.h"

namespace {

using qv::tetra::kint;

struct RepairEvaluation : tetra_test::RecoveryTest {
  std::vector<kint> shell;
  // The bipyramid's axis shell, B's height and ring vertex R1 (3) moved.
  void bipyramid(int n, double b_height = 1.0) {
    use(tetra_kit::bipyramid(n, 1.0), 10, 2);
    m.coor[5] = b_height;
    shell.resize(n);
    for (int i = 0; i < n; ++i) shell[i] = i + 1;
  }
  void move_first_ring_vertex(double x, double y) {
    m.coor[6] = x;
    m.coor[7] = y;
  }
  qv::tetra::KernelRecord &record() { return qv::tetra::tet_sd_record(k); }
};

TEST_F(RepairEvaluation, ThreeIntoTwoNeedsATenthMoreThanTheSmallestVolume) {
  struct Case {
    double b_height;
    kint boundary_points, accept;
  } cases[] = {
      {1.0, 0, 1},    // new volumes 1.5 times the old ones
      {0.6, 0, 1},    // just above 1.1 times
      {0.55, 0, 0},   // just below
      {1.0, 100, 0},  // every new element on boundary points: refused
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.b_height << " " << c.boundary_points);
    bipyramid(3, c.b_height);
    record().m_areski.NP2S2 = c.boundary_points;
    kint accept = -1;
    qv::tetra::tet_eval_flip32(k, m.coor.data(), m.elem.data(), m.neig.data(), shell.data(), 1, 2, accept);
    EXPECT_EQ(accept, c.accept);
    EXPECT_EQ(check(), "");  // the shell only put in normal form
  }
}

TEST_F(RepairEvaluation, FourAndFiveElementShellsOnlyForUntangling) {
  bipyramid(4);
  kint choice = -1;
  qv::tetra::tet_eval_flip44(k, m.coor.data(), m.elem.data(), m.neig.data(), shell.data(), 1, 2, choice);
  EXPECT_EQ(choice, 0);  // no element at or below 0
  // R1 just past the axis: its two elements are inverted; only the
  // diagonal r1-r3 gives a valid configuration.
  move_first_ring_vertex(-0.1, 0);
  qv::tetra::tet_eval_flip44(k, m.coor.data(), m.elem.data(), m.neig.data(), shell.data(), 1, 2, choice);
  EXPECT_EQ(choice, 1);
  kint allowed = -1;
  qv::tetra::tet_check_flip44(k, m.elem.data(), m.neig.data(), shell.data(), 1, 2, mark.data(), stamp, choice,
                              allowed);
  EXPECT_EQ(allowed, 1);

  bipyramid(5);
  const kint all[5] = {1, 1, 1, 1, 1};
  qv::tetra::tet_eval_flip56(k, m.coor.data(), m.elem.data(), m.neig.data(), shell.data(), 1, 2, all, choice);
  EXPECT_EQ(choice, 0);  // nothing at or below 1e-6
  move_first_ring_vertex(-0.1, 0);
  kint fans[5], any = -1;
  qv::tetra::tet_check_flip56(k, m.elem.data(), m.neig.data(), shell.data(), 1, 2, mark.data(), stamp, fans, any);
  EXPECT_EQ(any, 1);
  EXPECT_EQ(std::vector<kint>(fans, fans + 5), std::vector<kint>(5, 1));  // no diagonal exists yet
  qv::tetra::tet_eval_flip56(k, m.coor.data(), m.elem.data(), m.neig.data(), shell.data(), 1, 2, fans, choice);
  EXPECT_EQ(choice, 4);  // the highest of the fans that untangle: from r1, r3 and r4
}

// The unit right element (1, 2, 3, 4) and its mirror through the face
// (2, 3, 4), apex 5: the segment 1-5 crosses the shared face.
TEST_F(RepairEvaluation, FaceFlipsJudgedByVolumeAndByShape) {
  use(tetra_kit::two_tetrahedra(), 10, 2);
  qv::tetra::KernelRecord &r = record();
  r.m_farski.IF1 = 2;
  r.m_farski.IF2 = 4;
  r.m_farski.IF3 = 3;
  kint accept = -1, tangled = -1;
  // Each new element holds a third of the two: below the smaller old one.
  qv::tetra::tet_eval_flip23_volume(k, m.coor.data(), 1, 5, accept);
  EXPECT_EQ(accept, 0);
  qv::tetra::tet_eval_flip23_quality(k, m.coor.data(), 1, 5, 0.95, accept, tangled);
  EXPECT_EQ(tangled, 0);
  // Apex 5 pulled close to the face: the old pair is the thin one now.
  m.coor[3 * 4] = m.coor[3 * 4 + 1] = m.coor[3 * 4 + 2] = 1.0 / 3 + 0.01;
  qv::tetra::tet_eval_flip23_quality(k, m.coor.data(), 1, 5, 0.95, accept, tangled);
  EXPECT_EQ(tangled, 0);
  // Past the face: the second element is inverted.
  m.coor[3 * 4] = m.coor[3 * 4 + 1] = m.coor[3 * 4 + 2] = 0.3;
  qv::tetra::tet_eval_flip23_quality(k, m.coor.data(), 1, 5, 0.95, accept, tangled);
  EXPECT_EQ(tangled, 1);
}

}  // namespace
