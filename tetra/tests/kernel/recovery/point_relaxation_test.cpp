// One added point taken out or relaxed by the lattice search, on kit
// meshes; the mesh checker after each.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/recovery/tet_point_relaxation.h"
#include "tetra/tests/recovery_fixture.h"

namespace {

using qv::tetra::kint;

// Tests removal and relaxation of a single point through the ball of elements around it. gather
// fills ball and nball from the mesh, and relax, smallest_volume and the direct dncolp calls all
// read that list, so it must be gathered after the mesh is set up or split. Outcomes start at -1,
// which shows whether the kernel wrote them.
struct Relaxation : tetra_test::RecoveryTest {
  std::vector<kint> ball = std::vector<kint>(128, 0);
  kint nball = 0;

  void gather(kint p) {
    qv::tetra::boulem(k, m.elem.data(), m.neig.data(), p, m.velem[p - 1], ball.data(), nball, 128, mark.data(),
                      stamp);
    ASSERT_GT(nball, 0);
  }
  // A negative result means that at least one element of the ball is inverted. An empty ball would
  // give 1e300, which is why gather insists on a positive count.
  double smallest_volume() {
    double v = 1e300;
    for (kint i = 0; i < nball; ++i)
      v = std::min(v, qv::tetra::tet_element_volume_sorted(k, m.row(ball[i]), m.coor.data()));
    return v;
  }
  kint relax(kint p) {
    kint outcome = -1;
    qv::tetra::tet_remove_or_relax_point(k, m.elem.data(), m.neig.data(), npmax, nullptr, ball.data(), nball,
                                         m.coor.data(), m.velem.data(), nullptr, mark.data(), stamp, p, outcome);
    return outcome;
  }
  // Points count from 1 and take three coordinates each, so point 2 is read from places 3 to 5.
  std::vector<double> at(kint p) const { return {m.coor.begin() + 3 * (p - 1), m.coor.begin() + 3 * p}; }
};

TEST_F(Relaxation, AnEmptyBallChangesNothing) {
  use(tetra_kit::jittered_grid(4, 3.0, 0.2, 9), 10, 2);
  const kint p = nearest(1, 1, 1);
  const std::vector<double> coor0 = m.coor;
  // No elements are listed, so each of the three calls must report 0 and leave the coordinates
  // alone.
  nball = 0;
  EXPECT_EQ(relax(p), 0);
  kint removed = -1, moved = -1;
  qv::tetra::tet_try_remove_point(k, m.elem.data(), m.neig.data(), npmax, nullptr, ball.data(), nball, m.coor.data(),
                                  m.velem.data(), nullptr, mark.data(), stamp, p, nullptr, removed);
  EXPECT_EQ(removed, 0);
  qv::tetra::dncolp(k, m.elem.data(), nullptr, nullptr, nullptr, ball.data(), nball, m.coor.data(), nullptr, nullptr,
                    nullptr, nullptr, nullptr, p, 5, moved);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(m.coor, coor0);
}

TEST_F(Relaxation, ABallOfFourIsMergedAndNeverMoved) {
  use(tetra_kit::jittered_grid(4, 3.0, 0.2, 9), 10, 2);
  // live0 is taken before the split. Cutting one element at its centroid gives four, three more
  // than before, and merging them must bring the count back to live0.
  const kint live0 = live(), p = ++np;
  kint status = 1;
  qv::tetra::tet_split_element_at_centroid(k, m.coor.data(), m.elem.data(), m.neig.data(), ne, nemax, p, 0, 30,
                                           m.velem.data(), status);
  ASSERT_EQ(status, 0);
  gather(p);
  ASSERT_EQ(nball, 4);
  const auto before = at(p);
  EXPECT_EQ(relax(p), 1);
  EXPECT_EQ(at(p), before);
  EXPECT_EQ(m.velem[p - 1], 0);
  EXPECT_EQ(live(), live0);
  // The removed point has 0 in velem, so the checker is told to leave that table out.
  EXPECT_EQ(tetra_kit::check_mesh(current(), {.velem = false}), "");
}

// The apex A = 1 of a wrapped bipyramid (its neighbours all numbered up to
// 8: never a collapse target) pushed past the other apex.
TEST_F(Relaxation, ATangledBallComesBackUntangled) {
  use(tetra_kit::wrapped_bipyramid(6, 1.0), 10, 2);
  // This is the third coordinate of point 1. The change precedes gather, and the negative volume
  // asserted next proves that the ball really is tangled.
  m.coor[2] = 1.3;  // above B: the shell turns inside out
  gather(1);
  ASSERT_LT(smallest_volume(), 0);
  const kint outcome = relax(1);
  EXPECT_TRUE(outcome == 0 || outcome == 2) << outcome;
  // The ball gathered before the call is measured again: the point was moved, not removed, so the
  // same elements still surround it.
  EXPECT_GT(smallest_volume(), 0);
  EXPECT_NE(m.velem[0], 0);
  EXPECT_EQ(check(), "");
  if (outcome == 0) {
    EXPECT_GT(smallest_volume(), 0.1);  // a quality move keeps every element above 0.1
  }
}

TEST_F(Relaxation, DncolpRunsTheSweepsItIsAllowed) {
  use(tetra_kit::wrapped_bipyramid(6, 1.0), 10, 2);
  m.coor[2] = 1.3;  // above B: the shell turns inside out
  gather(1);
  const auto before = at(1);
  kint moved = -1;
  // A limit of -1 allows no sweep at all, so moved must be 0 and the point must stay put; the
  // limit of 0 further down allows exactly one.
  qv::tetra::dncolp(k, m.elem.data(), nullptr, nullptr, nullptr, ball.data(), nball, m.coor.data(), nullptr, nullptr,
                    nullptr, nullptr, nullptr, 1, -1, moved);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(at(1), before);
  // One sweep: one move of the first step, 1/48, when a candidate passes.
  qv::tetra::dncolp(k, m.elem.data(), nullptr, nullptr, nullptr, ball.data(), nball, m.coor.data(), nullptr, nullptr,
                    nullptr, nullptr, nullptr, 1, 0, moved);
  EXPECT_EQ(moved, 1);
  const auto after = at(1);
  // Only the length of the move is checked, not its direction: one step of 1/48, about 0.0208.
  const double d = std::sqrt((after[0] - before[0]) * (after[0] - before[0]) +
                             (after[1] - before[1]) * (after[1] - before[1]) +
                             (after[2] - before[2]) * (after[2] - before[2]));
  EXPECT_NEAR(d, 1.0 / 48, 1e-12);
  EXPECT_EQ(qv::tetra::tet_sd_record(k).m_no2facemo.NAME.view(), "DNCOLP");
}

}  // namespace
