// The edge search and the flip passes of the boundary recovery, with the
// mesh checker after every change.

#include <gtest/gtest.h>

#include <vector>

#include "tetra/tests/recovery_fixture.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/recovery/tet_recovery_flips.h"

namespace {

using namespace qv::tetra;
using tetra_test::RecoveryTest;
using tetra_kit::TestMesh;

struct RecoveryFlips : RecoveryTest {};

TEST_F(RecoveryFlips, FindsAnEdgeInTheBallOfItsFirstVertex) {
  use(tetra_kit::box_five());
  kint start = m.velem[0], found = -1;
  const kint edge[2] = {1, 6};
  tet_find_edge_element(k, edge, m.elem.data(), ne, m.neig.data(), start, found, mark.data(), stamp);
  EXPECT_EQ(found, 1);
  ASSERT_GT(start, 0);
  const kint *r = m.row(start);
  EXPECT_NE(std::find(r, r + 4, 1), r + 4);
  EXPECT_NE(std::find(r, r + 4, 6), r + 4);
  // The face diagonal 2-4 is not an edge.
  const kint missing[2] = {2, 4};
  start = m.velem[1];
  tet_find_edge_element(k, missing, m.elem.data(), ne, m.neig.data(), start, found, mark.data(), stamp);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(start, 0);
  // No start element: not found, whatever the mesh holds.
  start = 0;
  tet_find_edge_element(k, edge, m.elem.data(), ne, m.neig.data(), start, found, mark.data(), stamp);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(start, 0);
}

// A ball of 1200 elements outgrows the queue: the table is scanned and the
// first element holding the edge answers.
TEST_F(RecoveryFlips, ABallBeyondTheQueueFallsBackToTheTable) {
  use(tetra_kit::bipyramid(1200, 0.5), 0, 0);
  kint start = 1, found = 0;
  const kint edge[2] = {1, 602};  // A and ring vertex 600, in elements 599 and 600
  tet_find_edge_element(k, edge, m.elem.data(), ne, m.neig.data(), start, found, mark.data(), stamp);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(start, 599);
  // A near one is found in the ball, from the start's side.
  const kint near[2] = {1, 5};
  start = 1;
  tet_find_edge_element(k, near, m.elem.data(), ne, m.neig.data(), start, found, mark.data(), stamp);
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(start == 2 || start == 3);
}

TEST_F(RecoveryFlips, SweepFlipsOnlyWhatItImproves) {
  use(tetra_kit::jittered_grid(4, 3.0, 0.3, 11), 400);
  tet_flip23_sweep(k, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), m.velem.data());
  EXPECT_EQ(check(), "");
  // A single element has no face to flip.
  use(tetra_kit::regular_tetrahedron());
  tet_flip23_sweep(k, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), m.velem.data());
  EXPECT_EQ(ne, 1);
}

// The flips a jittered grid allows are refused when the table is short of
// ten slots.
TEST_F(RecoveryFlips, SweepStopsWhenTheTableIsFull) {
  TestMesh grid;
  kint before = 0;
  for (unsigned seed = 1; seed < 40 && ne == before; ++seed) {
    grid = tetra_kit::jittered_grid(4, 3.0, 0.45, seed);
    use(grid, 400);
    before = ne;
    tet_flip23_sweep(k, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), m.velem.data());
    EXPECT_EQ(check(), "");
  }
  ASSERT_GT(ne, before);
  use(grid, 9);
  tet_flip23_sweep(k, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), m.velem.data());
  EXPECT_EQ(ne, before);
}

// A point on an inner face of a jittered grid, split two-to-six, then its
// star flipped; a required face is left.
struct SplitStar : RecoveryTest {
  kint e1 = 0, e2 = 0, p = 0, six[6] = {};
  std::vector<kint> fent, fhead;

  void split(unsigned seed) {
    use(tetra_kit::jittered_grid(4, 3.0, 0.25, seed), 200, 5);
    // The first inner face of element 20.
    e1 = 20;
    int j = 0;
    while (m.neig[4 * (e1 - 1) + j] == 0) ++j;
    e2 = m.neig[4 * (e1 - 1) + j];
    // P off the face's centroid, inside it.
    p = ++np;
    const kint *r = m.row(e1);
    double c[3] = {0, 0, 0};
    const double w[3] = {0.5, 0.3, 0.2};
    int i = 0;
    for (int s = 0; s < 4; ++s)
      if (s != j) {
        for (int x = 0; x < 3; ++x) c[x] += w[i] * m.coor[3 * (r[s] - 1) + x];
        ++i;
      }
    std::copy(c, c + 3, m.coor.begin() + 3 * (p - 1));
    const kint ne0 = ne;
    kint fail = 1;
    cr6tet(k, m.coor.data(), m.elem.data(), m.neig.data(), ne, nemax, p, nullptr, e1, e2, m.velem.data(), fail);
    ASSERT_EQ(fail, 0);
    const kint s[6] = {e1, e2, ne0 + 1, ne0 + 2, ne0 + 3, ne0 + 4};
    std::copy(s, s + 6, six);
    ASSERT_EQ(check(), "");
    fhead.assign(3 * static_cast<std::size_t>(np) + 3, 0);
    fent.clear();
  }
  void require(kint a, kint b, kint c) {
    const kint n = static_cast<kint>(fent.size() / 3) + 1;
    const kint sum = a + b + c;
    fent.insert(fent.end(), {std::min({a, b, c}), std::max({a, b, c}), fhead[sum - 1]});
    fhead[sum - 1] = n;
  }
  void flip_star() {
    fent.push_back(0);
    tet_flip_split_star(k, fent.data(), fhead.data(), static_cast<kint>(fhead.size()), six, m.elem.data(),
                        m.neig.data(), nemax, ne, m.coor.data(), m.velem.data(), p, 1.0);
  }
};

TEST_F(SplitStar, FlipsTheFacesOppositeThePoint) {
  int flipped = 0;
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    split(seed);
    const kint before = ne;
    flip_star();
    EXPECT_EQ(check(), "");
    flipped += ne > before;
  }
  EXPECT_GT(flipped, 0);
}

TEST_F(SplitStar, LeavesRequiredFaces) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    split(seed);
    // Every face opposite P required.
    for (kint e : six) {
      const kint *r = m.row(e);
      kint f[3], n = 0;
      for (int s = 0; s < 4; ++s)
        if (r[s] != p) f[n++] = r[s];
      require(f[0], f[1], f[2]);
    }
    const kint before = ne;
    flip_star();
    EXPECT_EQ(ne, before);
  }
}

TEST_F(SplitStar, StarListFlipsAndCounts) {
  kint total = 0;
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    split(seed);
    fent.push_back(0);
    const kint before = ne;
    kint w1[6], w2[6], nflip = -1;
    tet_flip_star_list(k, fent.data(), fhead.data(), static_cast<kint>(fhead.size()), six, 6, m.elem.data(),
                       m.neig.data(), nemax, ne, m.coor.data(), m.velem.data(), p, 1.0, w1, w2, nflip);
    EXPECT_EQ(nflip, ne - before);
    EXPECT_EQ(check(), "");
    total += nflip;
  }
  EXPECT_GT(total, 0);
}

}  // namespace
