// Edge split at a given point (crctet) and the flips of faces beside a
// shell toward a missing edge (corcoq, carcoq, cocvoi and its metric twin),
// with the mesh checker after every change.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tetra/tests/recovery_fixture.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/recovery/tet_shell_face_flips.h"

namespace {

using namespace qv::tetra;

struct ShellSplit : tetra_test::RecoveryTest {};

TEST_F(ShellSplit, AnAxisPointCutsEveryShellElement) {
  for (int n : {3, 5, 8}) {
    SCOPED_TRACE(n);
    use(tetra_kit::bipyramid(n, 1.0), 20, 2);
    const kint p = ++np;
    m.coor[3 * (p - 1) + 2] = 0.3;
    std::vector<kint> l(16);
    for (int i = 0; i < n; ++i) l[i] = i + 1;
    kint len = n, fail = -1;
    const kint ne0 = ne;
    crctet(k, 1, 2, len, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), nemax, ne, 0, p, m.velem.data(),
           fail);
    ASSERT_EQ(fail, 0);
    EXPECT_EQ(len, n);
    EXPECT_EQ(ne, ne0 + n);
    EXPECT_EQ(check(), "");
    EXPECT_FALSE(has_edge(1, 2));
    // The new ones in shell order: NE0 + i holds P, B and L(i)'s ring pair.
    for (int i = 1; i <= n; ++i) {
      const kint *old = m.row(l[i - 1]), *fresh = m.row(ne0 + i);
      EXPECT_EQ(fresh[0], old[0]);
      EXPECT_EQ(fresh[1], p);
      EXPECT_EQ(fresh[2], 2);
      EXPECT_EQ(fresh[3], old[3]);
    }
    EXPECT_EQ(tet_sd_record(k).m_no2facemo.NAME, "CRCTET");
  }
}

TEST_F(ShellSplit, APointThatFlattensAHalfOrNoRoomIsRefused) {
  use(tetra_kit::bipyramid(5, 1.0), 20, 2);
  const kint p = ++np;
  std::vector<kint> l = {1, 2, 3, 4, 5};
  const std::vector<kint> elem0 = m.elem;
  kint len = 5, fail = 0;
  // At B itself: the halves holding B are flat.
  m.coor[3 * (p - 1) + 2] = 1.0;
  crctet(k, 1, 2, len, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), nemax, ne, 0, p, m.velem.data(),
         fail);
  EXPECT_EQ(fail, 1);
  EXPECT_EQ(ne, 5);
  // Off the axis, outside the shell.
  m.coor[3 * (p - 1)] = 3.0, m.coor[3 * (p - 1) + 2] = 0.0;
  crctet(k, 1, 2, len, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), nemax, ne, 0, p, m.velem.data(),
         fail);
  EXPECT_EQ(fail, 1);
  // A good point, but NE + n reaches NEMAX.
  m.coor[3 * (p - 1)] = 0.0;
  crctet(k, 1, 2, len, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), ne + 5, ne, 0, p, m.velem.data(),
         fail);
  EXPECT_EQ(fail, 1);
  EXPECT_EQ(ne, 5);
  EXPECT_EQ(check(), "");
}

// The wrapped shell of AB = (1, 2) with the ring vertex 3 + `low` taken
// below A's level: beyond A for a missing edge across the ring.
struct ShellFaceFlips : tetra_test::RecoveryTest {
  std::vector<kint> l = std::vector<kint>(512, 0);
  kint n = 0;
  double factor = 10;

  void build(int ring, double h, int low, double depth) {
    use(tetra_kit::wrapped_bipyramid(ring, h), 200, 0);
    if (low >= 0) m.coor[3 * (3 + low - 1) + 2] = -depth;
    ASSERT_EQ(check(), "");
    n = ring;
    for (int i = 0; i < ring; ++i) l[i] = i + 1;
  }
  kstatus run(kint p, kint q, bool metric = false) {
    const kint ab[2] = {1, 2}, pq[2] = {p, q};
    kstatus status;
    if (metric)
      tet_force_edge_through_shell_metric(k, n, l.data(), 512, ab, pq, m.elem.data(), m.neig.data(), nemax, ne,
                                          m.coor.data(), nullptr, nullptr, m.velem.data(), status, mark.data(),
                                          stamp);
    else
      cocvoi(k, n, l.data(), 512, ab, pq, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), factor, nullptr,
             nullptr, m.velem.data(), status, mark.data(), stamp);
    return status;
  }
};

TEST_F(ShellFaceFlips, RingVerticesInsideBothConesGiveNoFlip) {
  build(6, 0.7, -1, 0);
  kint flips = -1;
  corcoq(k, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), m.velem.data(), nullptr, nullptr, l.data(), 512,
         1, 2, 3, 6, n, 1.5, flips);
  EXPECT_EQ(flips, 0);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(run(3, 6), "STABLE");
  EXPECT_EQ(ne, 18);
}

TEST_F(ShellFaceFlips, AVertexBeyondAnEndGivesFlips) {
  for (bool metric : {false, true}) {
    SCOPED_TRACE(metric);
    build(6, 0.1, 2, 0.5);
    const kint ne0 = ne;
    const kstatus status = run(3, 6, metric);
    if (!metric) {
      EXPECT_EQ(status, "AVANCE");
      EXPECT_GT(ne, ne0);
    }
    EXPECT_EQ(status == "STABLE", ne == ne0);
    EXPECT_EQ(check(), "");
    EXPECT_EQ(status == "EXISTE", has_edge(3, 6));
  }
}

// A missing edge from A to an outer apex: a flip that makes it answers
// EXISTE.
TEST_F(ShellFaceFlips, AFlipThatMakesTheEdgeAnswersExiste) {
  int existe = 0;
  for (kint apex = 9; apex <= 20; ++apex) {
    build(6, 0.1, 2, 0.5);
    if (has_edge(1, apex)) continue;
    const kstatus status = run(apex, 1);
    EXPECT_EQ(check(), "");
    EXPECT_EQ(status == "EXISTE", has_edge(1, apex)) << apex;
    existe += status == "EXISTE";
  }
  EXPECT_GT(existe, 0);
}

TEST_F(ShellFaceFlips, NoRoomForTenElementsStopsBeforeTheFlip) {
  build(6, 0.1, 2, 0.5);
  nemax = ne + 9;
  const kint ne0 = ne;
  const kstatus status = run(3, 6);
  EXPECT_EQ(status, "STABLE");
  EXPECT_EQ(ne, ne0);
  EXPECT_EQ(tet_sd_record(k).m_utvor1.CODERR, 3108);
  EXPECT_TRUE(tet_sd_record(k).m_utvor4.LPLMEM);
  EXPECT_EQ(check(), "");
}

}  // namespace
