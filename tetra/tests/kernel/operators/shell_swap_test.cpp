// Edge removal by shell size on wrapped bipyramids (the checker runs after
// every change), the six-element choice on its prepared data, the
// four-element test and the three-to-two removal by volume and angle.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/operators/tet_shell6_removal.h"
#include "tetra/kernel/operators/tet_shell6_screen.h"
#include "tetra/kernel/operators/tet_shell_swap.h"
#include "tetra/kernel/operators/tet_small_shell_removal.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

struct ShellSwap : tetra_test::SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_volbd.EPSVOL = 1e-9;
    r.m_voltes.EPS = 1e-12;
    r.m_compte.FACTOR = 1;
    r.m_compte.REFUS = 1;
  }
  // The shell of (1, 2) with room for two more elements.
  struct Shell {
    TestMesh m;
    kint ne;
    std::vector<kint> list;
  };
  static Shell shell(int n, double h) {
    Shell s{tetra_kit::wrapped_bipyramid(n, h), 0, {}};
    s.ne = s.m.ne();
    s.m.elem.resize(s.m.elem.size() + 8, 0);
    s.m.neig.resize(s.m.neig.size() + 8, 0);
    for (int i = 1; i <= n; ++i) s.list.push_back(i);
    return s;
  }
  static std::string check(Shell &s) {
    TestMesh c = s.m;
    c.elem.resize(4 * s.ne);
    c.neig.resize(4 * s.ne);
    return tetra_kit::check_mesh(c, {.ball = true});
  }
  static bool has_axis(const Shell &s) {
    for (kint e = 1; e <= s.ne; ++e) {
      const kint *r = s.m.elem.data() + 4 * (e - 1);
      int hits = 0;
      for (int j = 0; j < 4; ++j) hits += r[j] == 1 || r[j] == 2;
      if (r[0] > 0 && hits == 2) return true;
    }
    return false;
  }
  void run(Shell &s, kint n, kint &done) {
    const kint edge[2] = {1, 2};
    tet_try_shell_swap(k, s.m.elem.data(), s.m.neig.data(), s.ne, s.m.coor.data(), s.m.velem.data(), edge,
                       s.list.data(), n, done);
  }
};

TEST_F(ShellSwap, LongAxisRemovedForEveryShellSize) {
  for (int n = 3; n <= 6; ++n) {
    Shell s = shell(n, 1.5);
    const kint ne0 = s.ne;
    kint done = -1;
    run(s, n, done);
    ASSERT_EQ(done, 1) << n;
    EXPECT_EQ(s.ne, ne0 + (n == 5 ? 1 : n == 6 ? 2 : 0)) << n;
    EXPECT_FALSE(has_axis(s)) << n;
    EXPECT_EQ(check(s), "") << n;
  }
}

TEST_F(ShellSwap, NothingToDo) {
  struct Case {
    const char *name;
    int n;
    kint size;
    double h, refus;
  };
  for (const Case &c : {Case{"size 0", 4, 0, 1.5, 1}, Case{"size 2", 4, 2, 1.5, 1}, Case{"size 7", 6, 7, 1.5, 1},
                        Case{"six above REFUS", 6, 6, 1.5, 1e-6}, Case{"short axis", 4, 4, 0.2, 1}}) {
    tet_sd_record(k).m_compte.REFUS = c.refus;
    auto &rejett = tet_sd_record(k).m_est68r.REJETT;
    for (int m = 1; m <= 14; ++m) rejett(m) = 7;
    Shell s = shell(c.n, c.h);
    const TestMesh before = s.m;
    kint done = -1;
    run(s, c.size, done);
    EXPECT_EQ(done, 0) << c.name;
    EXPECT_EQ(s.m.elem, before.elem) << c.name;
    EXPECT_EQ(s.m.neig, before.neig) << c.name;
    if (c.refus < 1) { EXPECT_EQ(rejett(1), 7) << "nothing evaluated"; }
  }
}

TEST_F(ShellSwap, FourElementDiagonals) {
  // A square ring: both diagonals equally good, the first is kept.
  Shell s = shell(4, 1.5);
  kint choice = -1;
  tet_test_shell4_swap(k, s.m.coor.data(), s.m.elem.data(), s.list.data(), 1, 2, choice);
  EXPECT_EQ(choice, 1);
  // Pulling ring vertex 4 inward makes the diagonal through it (the
  // second) the only good one.
  s.m.coor[3 * 3] *= 0.5;
  s.m.coor[3 * 3 + 1] *= 0.5;
  tet_test_shell4_swap(k, s.m.coor.data(), s.m.elem.data(), s.list.data(), 1, 2, choice);
  EXPECT_EQ(choice, 2);

  // Exact coordinates, a bar near 0: the new volumes are 2 on the A side
  // and 2 x the height of B on the other, a ratio of exactly 3200 passes.
  tet_sd_record(k).m_compte.FACTOR = 1e30;
  tet_sd_record(k).m_volbd.EPSVOL = 1e-12;
  for (auto [height, expected] : {std::pair{3200.0, kint{1}}, std::pair{3200.5, kint{0}}}) {
    Shell e = shell(4, 1);
    const double ring[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int i = 0; i < 4; ++i) {
      e.m.coor[3 * (2 + i)] = ring[i][0];
      e.m.coor[3 * (2 + i) + 1] = ring[i][1];
    }
    e.m.coor[5] = height;
    tet_test_shell4_swap(k, e.m.coor.data(), e.m.elem.data(), e.list.data(), 1, 2, choice);
    EXPECT_EQ(choice, expected) << height;
  }
}

// The prepared six-element data of the wrapped bipyramid.
struct Prepared {
  double q = 0;
  kint flag = 0;
};
Prepared prepare(const kint &k, TestMesh &m) {
  const kint ring[6] = {3, 4, 5, 6, 7, 8};
  Prepared p;
  p.q = tet_shell6_screen(k, m.coor.data(), 1, 2, ring);
  tet_shell6_valid_triangulations(k, p.flag);
  return p;
}

TEST_F(ShellSwap, SixElementChoice) {
  auto &rejett = tet_sd_record(k).m_est68r.REJETT;
  {
    // A bar no triangle clears, looking at the first triangulation only:
    // its triangle 1 fails and rejects 5, 7, 9 and 12, not 1 itself.
    TestMesh m = tetra_kit::wrapped_bipyramid(6, 1.5);
    prepare(k, m);
    kint index = 1;
    tet_eval_shell6_removal(k, 100.0, index);
    EXPECT_EQ(index, 0);
    for (int c = 1; c <= 14; ++c)
      EXPECT_EQ(rejett(c), (c == 5 || c == 7 || c == 9 || c == 12) ? 1 : 0) << c;
  }
  {
    // The entry index bounds the search.
    TestMesh m = tetra_kit::wrapped_bipyramid(6, 1.5);
    const Prepared p = prepare(k, m);
    ASSERT_GT(p.flag, 3);
    kint index = 3;
    tet_eval_shell6_removal(k, p.q, index);
    EXPECT_GE(index, 1);
    EXPECT_LE(index, 3);
  }
  // End A near the ring plane: A-elements 1000 times thinner than the B ones
  // still pass, 4000 times thinner are refused by the volume ratio.
  tet_sd_record(k).m_compte.FACTOR = 1e30;
  for (auto [ratio, accepted] : {std::pair{1000.0, true}, std::pair{4000.0, false}}) {
    TestMesh m = tetra_kit::wrapped_bipyramid(6, 1.5);
    m.coor[2] = -1.5 / ratio;
    const Prepared p = prepare(k, m);
    kint index = p.flag;
    tet_eval_shell6_removal(k, p.q, index);
    EXPECT_EQ(index != 0, accepted) << ratio;
  }
}

TEST_F(ShellSwap, ThreeToTwoByVolumeAndAngle) {
  struct Case {
    const char *name;
    double low;  // end 1 at z = -low
    bool exact_epsvol;
    kint done;
  };
  for (const Case &c : {Case{"clear", 1.5, false, 1}, Case{"volume exactly EPSVOL", 1.5, true, 0},
                        Case{"dihedral above one degree", 0.02, false, 1},
                        Case{"dihedral under one degree", 0.005, false, 0}}) {
    Shell s = shell(3, 1.5);
    s.m.coor[2] = -c.low;
    const double *r1 = &s.m.coor[6], *r2 = &s.m.coor[9], *r3 = &s.m.coor[12];
    const double nz = (r2[0] - r1[0]) * (r3[1] - r1[1]) - (r2[1] - r1[1]) * (r3[0] - r1[0]);
    tet_sd_record(k).m_volbd.EPSVOL = c.exact_epsvol ? 1.5 * std::fabs(nz) : 1e-9;
    const TestMesh before = s.m;
    kint done = -1;
    tet_remove_shell3_edge_min_angle(k, s.m.elem.data(), s.m.neig.data(), s.m.velem.data(), s.m.coor.data(),
                                     done, s.list.data(), 1, 2);
    EXPECT_EQ(done, c.done) << c.name;
    if (done == 0)
      EXPECT_EQ(s.m.elem, before.elem) << c.name;
    else
      EXPECT_EQ(check(s), "") << c.name;
  }
}

}  // namespace
