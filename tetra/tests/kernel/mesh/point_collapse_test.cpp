// The collapse of an added point onto a neighbouring vertex (tu3koq, and
// tu3coc with its looser volume test) on kit meshes, the mesh checker after
// each change.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/recovery/tu3koq.h"
#include "tetra/tests/recovery_fixture.h"

namespace {

using qv::tetra::kint;
using Collapse = void (*)(const kint &, const kint &, kint *, const kint &, kint *, kint *, const kint *, double *,
                          kint *, const kint *, kint *, kint &);

// A test splits an element or picks a vertex, calls gather to fill ball and nball with that
// vertex's elements, and then runs a collapse on this list. The order matters: boulem starts from
// m.velem[p - 1], which a successful collapse sets to 0.
struct PointCollapse : tetra_test::RecoveryTest {
  std::vector<kint> ball = std::vector<kint>(256, 0);
  kint nball = 0;

  // The new vertex takes the next number, so np grows before the split is called. Status starts at
  // 1, so a split that never reports success fails the check. The check is an EXPECT because
  // gtest's ASSERT macros need a function that returns void.
  kint centroid_point(kint e) {
    const kint p = ++np;
    kint status = 1;
    qv::tetra::tet_split_element_at_centroid(k, m.coor.data(), m.elem.data(), m.neig.data(), ne, nemax, p, 0, e,
                                             m.velem.data(), status);
    EXPECT_EQ(status, 0);
    return p;
  }
  void gather(kint p) {
    const kint cap = static_cast<kint>(ball.size());
    qv::tetra::boulem(k, m.elem.data(), m.neig.data(), p, m.velem[p - 1], ball.data(), nball, cap, mark.data(),
                      stamp);
    // A failed ASSERT leaves this helper alone; the calling test still goes on with the list as it
    // is.
    ASSERT_GT(nball, 0);
  }
  void collapse(Collapse fn, kint p) {
    fn(k, p, ball.data(), nball, m.elem.data(), m.neig.data(), nullptr, m.coor.data(), m.velem.data(), nullptr,
       mark.data(), stamp);
  }
  bool neighbours(kint a, kint b) const { return has_edge(a, b); }
  qv::tetra::KernelRecord &record() { return qv::tetra::tet_sd_record(k); }
};

TEST_F(PointCollapse, ACentroidPointGoesOntoACornerOfItsElement) {
  for (Collapse fn : {qv::tetra::tu3koq, qv::tetra::tu3coc}) {
    use(tetra_kit::jittered_grid(4, 3.0, 0.2, 9), 20, 4);
    const kint live0 = live();
    // Copied before the split, which rewrites the connectivity. The centroid's neighbours are
    // these four vertices, so the collapse has no other target.
    const kint corners[4] = {m.row(30)[0], m.row(30)[1], m.row(30)[2], m.row(30)[3]};
    const kint p = centroid_point(30);
    gather(p);
    collapse(fn, p);
    EXPECT_FALSE(record().m_utvor4.LERROR);
    EXPECT_EQ(m.velem[p - 1], 0);
    // The split turns one element into four. The collapse removes the three that hold the target
    // and stretches the fourth back over the old element, so the count returns to live0.
    EXPECT_EQ(live(), live0);
    // After tu3koq the first entry of ball is the target's vertex number, no longer an element
    // number. This is checked for tu3koq alone.
    if (fn == qv::tetra::tu3koq) {
      EXPECT_NE(std::find(corners, corners + 4, ball[0]), corners + 4) << ball[0];
    }
    EXPECT_EQ(check(), "");
  }
}

TEST_F(PointCollapse, AnInnerVertexOfALargerBallCollapses) {
  use(tetra_kit::jittered_grid(5, 4.0, 0.15, 3), 20, 4);
  const kint p = nearest(2, 2, 2);
  // Vertices 1 to 8 are set apart as box corners, so the chosen vertex has to lie above them.
  ASSERT_GT(p, 8);
  gather(p);
  ASSERT_GT(nball, 8);
  // The neighbours are collected before the collapse, because afterwards no element holds p and
  // its edges are gone.
  std::vector<kint> around;
  for (kint v = 1; v <= np; ++v)
    if (v != p && neighbours(p, v)) around.push_back(v);
  qv::tetra::tu3koq(k, p, ball.data(), nball, m.elem.data(), m.neig.data(), nullptr, m.coor.data(), m.velem.data(),
                    nullptr, mark.data(), stamp);
  EXPECT_FALSE(record().m_utvor4.LERROR);
  EXPECT_EQ(m.velem[p - 1], 0);
  EXPECT_NE(std::find(around.begin(), around.end(), ball[0]), around.end()) << "the target first in the list";
  EXPECT_EQ(check(), "");
}

TEST_F(PointCollapse, BoxCornersAreNeverTargets) {
  use(tetra_kit::box_five(), 20, 4);
  const kint p = centroid_point(3);  // its neighbours are the corners 1..8
  gather(p);
  const std::vector<kint> elem0 = m.elem;
  qv::tetra::tu3koq(k, p, ball.data(), nball, m.elem.data(), m.neig.data(), nullptr, m.coor.data(), m.velem.data(),
                    nullptr, mark.data(), stamp);
  // A refusal shows as a vertex that still has its element and as an unchanged element table.
  EXPECT_NE(m.velem[p - 1], 0);
  EXPECT_EQ(m.elem, elem0);
  EXPECT_EQ(check(), "");
}

// Eight unused points first (the box corners are never targets), then the
// element (0,0,0), (1,0,0), (0,1,0), (0,0,1e-4): orientation value exactly
// 1e-4, which every collapse of its centroid gives back.
TEST_F(PointCollapse, AMovedVolumeOfExactly1e4PassesOnlyTheLooserTest) {
  struct Case {
    Collapse fn;
    bool removed;
  };
  for (const Case &c : {Case{qv::tetra::tu3coc, true}, Case{qv::tetra::tu3koq, false}}) {
    tetra_kit::TestMesh flat;
    // These take the numbers 1 to 8, which leaves 9 to 12 for the element's corners, so the corner
    // rule does not refuse them as targets.
    for (int i = 0; i < 8; ++i) flat.add_vertex(100 + i, 100, 100);
    flat.add_vertex(0, 0, 0);
    flat.add_vertex(1, 0, 0);
    flat.add_vertex(0, 1, 0);
    flat.add_vertex(0, 0, 1e-4);
    flat.add_element(9, 10, 11, 12);
    tetra_kit::link_mesh(flat);
    use(flat, 10, 2);
    const kint p = centroid_point(1);
    gather(p);
    collapse(c.fn, p);
    EXPECT_EQ(m.velem[p - 1] == 0, c.removed);
    // One element becomes four in the split. An accepted collapse gives back the single one, and a
    // refused collapse leaves all four.
    EXPECT_EQ(live(), c.removed ? 1 : 4);
    // The vertex-to-element check is off because the eight unused vertices belong to no element.
    EXPECT_EQ(tetra_kit::check_mesh(current(), {.velem = false}), "");
  }
}

TEST_F(PointCollapse, ABallElementWithoutThePointChangesNothing) {
  use(tetra_kit::jittered_grid(4, 3.0, 0.2, 9), 20, 4);
  const kint p = centroid_point(30);
  gather(p);
  // Finds the lowest-numbered element whose four vertices do not include p.
  kint stranger = 1;
  while (std::find(m.row(stranger), m.row(stranger) + 4, p) != m.row(stranger) + 4) ++stranger;
  // The stranger goes first and nball grows with it, so the true ball stays complete behind the
  // bad entry.
  ball.insert(ball.begin(), stranger);
  ++nball;
  const std::vector<kint> elem0 = m.elem;
  qv::tetra::tu3koq(k, p, ball.data(), nball, m.elem.data(), m.neig.data(), nullptr, m.coor.data(), m.velem.data(),
                    nullptr, mark.data(), stamp);
  EXPECT_TRUE(record().m_utvor4.LERROR);
  EXPECT_EQ(record().m_utvor6.NAMERR.view(), "TU3KOQ01");
  // The error has to be raised before any element is rewritten, so the table must equal the copy.
  EXPECT_EQ(m.elem, elem0);
  EXPECT_EQ(check(), "");
}

TEST_F(PointCollapse, ANeighbourThatDoesNotPointBackIsAnInternalError) {
  use(tetra_kit::jittered_grid(4, 3.0, 0.2, 9), 20, 4);
  const kint p = centroid_point(30);
  gather(p);
  // The outer neighbours forget the ball.
  for (kint i = 0; i < nball; ++i)
    for (kint o : std::vector<kint>(m.neig.begin() + 4 * (ball[i] - 1), m.neig.begin() + 4 * ball[i]))
      if (o > 0 && std::find(ball.begin(), ball.begin() + nball, o) == ball.begin() + nball)
        std::replace(m.neig.begin() + 4 * (o - 1), m.neig.begin() + 4 * o, ball[i], kint{0});
  qv::tetra::tu3coc(k, p, ball.data(), nball, m.elem.data(), m.neig.data(), nullptr, m.coor.data(), m.velem.data(),
                    nullptr, mark.data(), stamp);
  EXPECT_TRUE(record().m_utvor4.LERROR);
  // The mesh checker is not run here, since the test itself has broken the neighbour links.
  EXPECT_EQ(record().m_utvor1.CODERR, 9999);
  // The name is compared at its full width of eight characters, trailing blanks included.
  EXPECT_EQ(record().m_utvor6.NAMERR.view(), "TU3COC  ");
}

}  // namespace
