// The repair of one bad element (cocolp) on small fixtures, one per road it
// can take, the mesh checker after each.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/recovery/cocolp.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/recovery_fixture.h"

namespace {

using qv::tetra::kint;

struct ElementRepair : tetra_test::RecoveryTest {
  std::vector<kint> ball = std::vector<kint>(256, 0);
  tetra_kit::HashTables edges{64};
  // The recovery face table: (lo, hi, sum, next), heads by sum modulo.
  std::vector<kint> faces, face_heads = std::vector<kint>(7, 0);
  kint changed = -1, first_movable = 1;

  void boundary_face(kint a, kint b, kint c) {
    const kint sum = a + b + c, n = static_cast<kint>(faces.size() / 4) + 1;
    faces.insert(faces.end(), {std::min({a, b, c}), std::max({a, b, c}), sum, face_heads[sum % 7]});
    face_heads[sum % 7] = n;
  }
  std::string repair(kint e) {
    ball[0] = e;
    kint n = 1, status = -1, fh = 7;
    qv::tetra::cocolp(k, m.elem.data(), m.neig.data(), nemax, ne, ball.data(), n, edges.eent.data(),
                      edges.ehead.data(), nullptr, nullptr, faces.data(), face_heads.data(), nullptr, fh,
                      first_movable, m.coor.data(), m.velem.data(), 256, mark.data(), stamp, np, status, changed);
    EXPECT_EQ(status, 0);
    return std::string(qv::tetra::tet_sd_record(k).m_no2facemo.NAME.view());
  }
  qv::tetra::KernelRecord &r() { return qv::tetra::tet_sd_record(k); }
  kint bad() const {
    kint n = 0;
    for (kint e = 1; e <= ne; ++e)
      if (m.elem[4 * (e - 1)] > 0)
        n += qv::tetra::tet_element_volume_sorted(k, m.elem.data() + 4 * (e - 1), m.coor.data()) <= 0.001;
    return n;
  }
};

// Passes of cocolp over the flat and inverted elements, as the recovery
// driver runs them: the tags of the operations made.
std::vector<std::string> repair_passes(ElementRepair &t) {
  std::vector<std::string> tags;
  for (int pass = 0; pass < 6 && t.bad() > 0; ++pass)
    for (kint e = 1; e <= t.ne; ++e) {
      if (t.m.elem[4 * (e - 1)] <= 0) continue;
      if (qv::tetra::tet_element_volume_sorted(t.k, t.m.elem.data() + 4 * (e - 1), t.m.coor.data()) > 0.001) continue;
      const std::string tag = t.repair(e);
      if (t.changed) tags.push_back(tag);
    }
  return tags;
}

TEST_F(ElementRepair, AFlatElementOnABigOneIsFlippedAcrossTheirFace) {
  tetra_kit::TestMesh pair;
  for (const auto &p : {std::array<double, 3>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 1e-4}, {0.3, 0.3, -1}})
    pair.add_vertex(p[0], p[1], p[2]);
  pair.add_element(1, 2, 3, 4);
  pair.add_element(1, 2, 5, 3);
  tetra_kit::link_mesh(pair);
  use(pair, 10, 4);
  EXPECT_EQ(repair(1), "KIVO23");
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ne, 3);
  EXPECT_EQ(bad(), 0);
  EXPECT_EQ(check(), "");
}

// A ring vertex of a shell of three moved onto the axis: two flat elements.
// Every face flip would make an edge the shell already has: the shell is
// swapped into two elements instead.
TEST_F(ElementRepair, AShellOfThreeIsSwappedWhenTheFaceFlipsAreBarred) {
  use(tetra_kit::bipyramid(3, 1.0), 10, 4);
  m.coor[6] = m.coor[7] = 0;
  EXPECT_EQ(repair(1), "KIVO32");
  EXPECT_EQ(bad(), 0);
  EXPECT_EQ(check(), "");
}

// A ring vertex of larger shells pushed past the axis: two inverted
// elements, repaired by passes over the bad ones.
TEST_F(ElementRepair, PassesRepairTangledShells) {
  for (int size : {4, 5}) {
    SCOPED_TRACE(size);
    use(tetra_kit::bipyramid(size, 1.0), 20, 4);
    r().m_utvor2.NPOMAX = npmax;
    m.coor[6] = -0.1;
    m.coor[7] = 0;
    ASSERT_EQ(bad(), 2);
    const std::vector<std::string> tags = repair_passes(*this);
    EXPECT_FALSE(tags.empty());
    EXPECT_EQ(bad(), 0);
    EXPECT_EQ(check(), "");
  }
}

TEST_F(ElementRepair, AnAcceptableElementIsOnlySmoothed) {
  use(tetra_kit::jittered_grid(4, 3.0, 0.3, 2), 10, 4);
  const kint p = nearest(1, 1, 1);
  m.coor[3 * (p - 1)] += 0.3;
  const kint e = m.velem[p - 1];
  ASSERT_GT(qv::tetra::tet_element_volume_sorted(k, m.row(e), m.coor.data()), 0.1);
  const kint ne0 = ne;
  const std::string tag = repair(e);
  EXPECT_TRUE(tag == "COCOLP" || tag == "ABSNUL" || tag == "ABSORB") << tag;
  EXPECT_EQ(ne, ne0);
  EXPECT_EQ(check(), "");
}

TEST_F(ElementRepair, ElementsWalledInOrBlockedStayAsTheyAre) {
  // Four boundary faces: no flip, no swap, no split; nothing movable.
  tetra_kit::TestMesh one;
  for (const auto &p : {std::array<double, 3>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 1e-4}})
    one.add_vertex(p[0], p[1], p[2]);
  one.add_element(1, 2, 3, 4);
  tetra_kit::link_mesh(one);
  use(one, 10, 4);
  for (const auto &f : {std::array<kint, 3>{2, 3, 4}, {1, 3, 4}, {1, 2, 4}, {1, 2, 3}}) boundary_face(f[0], f[1], f[2]);
  first_movable = 5;
  const std::vector<kint> elem0 = m.elem;
  const std::vector<double> coor0 = m.coor;
  repair(1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(m.elem, elem0);
  EXPECT_EQ(m.coor, coor0);

  // A flat element on a big one whose three blocked vertices span three
  // boundary edges, its face flip barred by a boundary face: not split.
  tetra_kit::TestMesh pair;
  for (const auto &p : {std::array<double, 3>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 1e-4}, {0.3, 0.3, -1}})
    pair.add_vertex(p[0], p[1], p[2]);
  pair.add_element(1, 2, 3, 4);
  pair.add_element(1, 2, 5, 3);
  tetra_kit::link_mesh(pair);
  use(pair, 10, 4);
  faces.clear();
  std::fill(face_heads.begin(), face_heads.end(), 0);
  boundary_face(1, 2, 3);
  for (const auto &ed : {std::array<kint, 2>{1, 2}, {1, 3}, {2, 3}}) edges.add_edge(ed[0], ed[1]);
  r().m_areski.NP2S2 = 5;
  first_movable = 4;
  const kint np0 = np;
  repair(1);
  EXPECT_EQ(np, np0);
  EXPECT_EQ(ne, 2);
}

// The split of a shell's edge at its midpoint: 255 elements cut, 256 refused.
TEST_F(ElementRepair, AnEdgeSplitTakesShellsUpTo255) {
  for (int size : {255, 256}) {
    SCOPED_TRACE(size);
    use(tetra_kit::bipyramid(size, 1.0), 300, 2);
    std::vector<kint> shell(size);
    for (int i = 0; i < size; ++i) shell[i] = i + 1;
    const kint w = np + 1, ne0 = ne;
    std::fill(m.coor.begin() + 3 * (w - 1), m.coor.begin() + 3 * w, 0.0);
    kint result = -1;
    const kint n = size;
    qv::tetra::ccquep(k, 1, 2, w, n, shell.data(), m.elem.data(), m.neig.data(), m.coor.data(), nemax, ne, np,
                      m.velem.data(), result);
    EXPECT_EQ(result, size == 255 ? 1 : 0);
    EXPECT_EQ(ne, size == 255 ? ne0 + size : ne0);
    EXPECT_EQ(check(), "");
  }
}

}  // namespace
