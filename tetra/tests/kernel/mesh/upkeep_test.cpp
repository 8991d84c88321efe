// Element array upkeep: neighbour build, hole filling and compactions, flag
// clearing, the vertex-to-element table and the purge, each checked with
// the mesh checker.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>

#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::delete_element;
using tetra_kit::TestMesh;

using Set = std::array<kint, 4>;

Set vertex_set(const TestMesh &m, kint e) {
  Set s;
  for (int j = 0; j < 4; ++j) s[j] = std::llabs(m.elem[4 * (e - 1) + j]);
  std::sort(s.begin(), s.end());
  return s;
}

// VELEM from the live elements, as a kernel routine would leave it.
void refresh_velem(TestMesh &m) {
  for (kint e = 1; e <= m.ne(); ++e)
    if (m.elem[4 * (e - 1)] > 0)
      for (int j = 0; j < 4; ++j) m.velem[m.elem[4 * (e - 1) + j] - 1] = e;
}

void truncate(TestMesh &m, kint ne) {
  m.elem.resize(4 * static_cast<std::size_t>(ne));
  m.neig.resize(4 * static_cast<std::size_t>(ne));
}

using Upkeep = tetra_test::SessionTest;

// Every compaction on the same cases: which element lands where, the count,
// and a sound mesh afterwards.
TEST_F(Upkeep, CompactionsFillHolesFromTheEnd) {
  struct Case {
    const char *name;
    int n;                       // bipyramid size
    std::vector<kint> holes;     // deleted (links cleared)
    std::vector<kint> trailing;  // deleted at the end
    kint ne_after;
    std::map<kint, kint> moved;  // old slot -> new slot
  };
  const Case cases[] = {
      {"no holes", 5, {}, {}, 5, {}},
      {"trailing holes", 6, {}, {5, 6}, 4, {}},
      {"hole at 1 of 5", 5, {1}, {}, 4, {{5, 1}}},
      {"holes 1-2 of 6", 6, {1, 2}, {}, 4, {{6, 1}, {5, 2}}},
  };
  enum Routine { kShift, kPlain, kPrefix, kNeighbours };
  for (const Case &c : cases)
    for (Routine routine : {kShift, kPlain, kPrefix, kNeighbours}) {
      SCOPED_TRACE(std::string(c.name) + " routine " + std::to_string(routine));
      TestMesh m = tetra_kit::bipyramid(c.n, 1.0);
      for (kint e : c.holes) delete_element(m, e);
      for (kint e : c.trailing) delete_element(m, e);
      refresh_velem(m);
      std::map<kint, Set> before;
      for (kint e = 1; e <= m.ne(); ++e) before[e] = vertex_set(m, e);
      std::vector<double> cent(3 * m.ne()), rad(m.ne());
      for (kint e = 1; e <= m.ne(); ++e) rad[e - 1] = static_cast<double>(e);
      kint ne = m.ne();
      switch (routine) {
        case kShift:
          tet_compact_tetra_array(k, m.elem.data(), m.neig.data(), m.velem.data(), ne, cent.data(),
                                  rad.data(), 0);
          break;
        case kPlain:
          tet_compact_tetra_array_plain(k, m.elem.data(), m.neig.data(), m.velem.data(), ne);
          break;
        case kPrefix:
          tet_compact_tetra_array_prefix(k, ne, m.elem.data(), m.neig.data(), m.velem.data(), ne);
          break;
        case kNeighbours:
          tet_compact_tetra_neighbours(k, m.elem.data(), m.neig.data(), ne);
          break;
      }
      EXPECT_EQ(ne, c.ne_after);
      for (kint e = 1; e <= ne; ++e) {
        const bool moved_here =
            std::any_of(c.moved.begin(), c.moved.end(), [e](auto p) { return p.second == e; });
        if (moved_here) continue;
        EXPECT_EQ(vertex_set(m, e), before[e]) << "element " << e << " moved";
      }
      for (auto [from, to] : c.moved) {
        EXPECT_EQ(vertex_set(m, to), before[from]) << from << " -> " << to;
        if (routine == kShift) {
          EXPECT_EQ(rad[to - 1], static_cast<double>(from));
        }
      }
      truncate(m, ne);
      EXPECT_EQ(tetra_kit::check_mesh(m, {.velem = routine != kNeighbours}), "");
    }
}

TEST_F(Upkeep, HoleFillersStopAtTheHoleAndDropTrailingHoles) {
  // The shift fill drops trailing holes first; a hole above the count moves
  // nothing. The plain fill ends the count below the hole when nothing lies
  // above it.
  TestMesh m = tetra_kit::bipyramid(6, 1.0);
  delete_element(m, 4);
  delete_element(m, 5);
  delete_element(m, 6);
  kint ne = 6;
  tet_remove_tetra_shift(k, m.elem.data(), m.neig.data(), m.velem.data(), nullptr, nullptr, ne, 4);
  EXPECT_EQ(ne, 3);
  ne = 6;
  tet_remove_tetra_shift_plain(k, m.elem.data(), m.neig.data(), m.velem.data(), ne, 4);
  EXPECT_EQ(ne, 3);
}

// A flagged element is moved with its sign, skipped by the vertex table and
// removed by the flag clearing and the purge.
TEST_F(Upkeep, FlaggedElementsAreMovedThenClearedAndPurged) {
  TestMesh m = tetra_kit::bipyramid(5, 1.0);
  delete_element(m, 1);
  const kint first5 = m.elem[16];
  m.elem[16] = -first5;  // element 5 flagged
  kint ne = 5;
  tet_compact_tetra_array_plain(k, m.elem.data(), m.neig.data(), m.velem.data(), ne);
  ASSERT_EQ(ne, 4);
  EXPECT_EQ(m.elem[0], -first5);

  std::vector<kint> velem(m.np(), 0);
  kint unused = 0;
  tet_build_vertex_to_tetra(k, m.elem.data(), ne, velem.data(), unused);
  for (kint v = 1; v <= m.np(); ++v) EXPECT_NE(velem[v - 1], 1) << v;

  TestMesh cleared = m;
  tet_clear_flagged_tetra(k, cleared.elem.data(), cleared.neig.data(), ne);
  EXPECT_EQ(cleared.elem[0], 0);
  EXPECT_EQ(ne, 4);

  double threshold = 0;
  tet_purge_deleted_elements(k, m.velem.data(), m.elem.data(), m.neig.data(), nullptr, ne, m.coor.data(),
                             nullptr, m.np(), threshold);
  EXPECT_EQ(ne, 3);
  EXPECT_FALSE(kw::LERROR(k));
  truncate(m, ne);
  EXPECT_EQ(tetra_kit::check_mesh(m), "");
}

TEST_F(Upkeep, PurgeWithNothingToRemoveRebuildsTheTableAndPurgingAllGives3101) {
  TestMesh m = tetra_kit::box_five();
  std::fill(m.velem.begin(), m.velem.end(), 99);
  kint ne = 5;
  double threshold = 0;
  tet_purge_deleted_elements(k, m.velem.data(), m.elem.data(), m.neig.data(), nullptr, ne, m.coor.data(),
                             nullptr, m.np(), threshold);
  EXPECT_EQ(ne, 5);
  EXPECT_EQ(m.neig, tetra_kit::box_five().neig);
  EXPECT_EQ(tetra_kit::check_mesh(m), "");
  EXPECT_FALSE(kw::LERROR(k));

  for (kint e = 1; e <= 5; ++e) m.elem[4 * (e - 1)] = e % 2 ? -m.elem[4 * (e - 1)] : 0;
  tet_purge_deleted_elements(k, m.velem.data(), m.elem.data(), m.neig.data(), nullptr, ne, m.coor.data(),
                             nullptr, m.np(), threshold);
  EXPECT_EQ(ne, 0);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(kw::CODERR(k), 3101);
}

TEST_F(Upkeep, PurgeAtANegativePrintLevelFramesItsHistogram) {
  TestMesh m = tetra_kit::box_five();
  kw::IMPRE(k) = -5;
  kw::IMPREA(k) = 5;
  kint ne = 5;
  double threshold = 0;
  tet_purge_deleted_elements(k, m.velem.data(), m.elem.data(), m.neig.data(), nullptr, ne, m.coor.data(),
                             nullptr, m.np(), threshold);
  EXPECT_NE(recorder.text().find("PHASE 3 : FIELD POINTS"), std::string::npos) << recorder.text();
  EXPECT_NE(recorder.text().find("PHASE 3 COMPLETED"), std::string::npos) << recorder.text();
}

// The rows a neighbour build writes: smallest first, largest last, an even
// reordering of the row given.
TEST_F(Upkeep, NeighbourBuildReordersRowsEvenly) {
  const struct {
    Set in, out;
  } rows[] = {{{2, 1, 3, 4}, {1, 3, 2, 4}}, {{4, 1, 3, 2}, {1, 2, 3, 4}}, {{1, 2, 3, 4}, {1, 2, 3, 4}}};
  for (const auto &r : rows) {
    std::vector<kint> elem(r.in.begin(), r.in.end()), neig(4, -1), heads(9), chain(4);
    kint ne = 1, np = 4;
    tet_build_element_neighbours(k, ne, np, elem.data(), heads.data(), chain.data(), neig.data());
    EXPECT_EQ(elem, std::vector<kint>(r.out.begin(), r.out.end()));
    EXPECT_EQ(neig, std::vector<kint>(4, 0));
  }
}

// The five-element box, two tetrahedra and a grid with shuffled rows: the
// build gives the links the faces say, every row keeps its orientation.
TEST_F(Upkeep, NeighbourBuildGivesTheLinksOfTheFaces) {
  const double a[3] = {0, 0, 0}, b[3] = {3, 2, 2};
  std::mt19937 random(7);
  for (TestMesh m :
       {tetra_kit::box_five(), tetra_kit::two_tetrahedra(), tetra_kit::box_grid(a, b, 5, 4, 4)}) {
    // Rotate each row by an even permutation (three-cycles of slots 1-3).
    for (kint e = 1; e <= m.ne(); ++e) {
      kint *r = m.row(e);
      for (int t = static_cast<int>(random() % 3); t > 0; --t) std::rotate(r, r + 1, r + 3);
    }
    std::fill(m.neig.begin(), m.neig.end(), -7);
    std::vector<kint> heads(3 * m.np()), chain(4 * m.ne());
    kint ne = m.ne(), np = m.np();
    tet_build_element_neighbours(k, ne, np, m.elem.data(), heads.data(), chain.data(), m.neig.data());
    for (kint e = 1; e <= m.ne(); ++e) {
      const kint *r = m.row(e);
      EXPECT_TRUE(r[0] < r[1] && r[0] < r[2] && r[1] < r[3] && r[2] < r[3]) << e;
    }
    TestMesh reference = m;
    tetra_kit::link_mesh(reference);
    EXPECT_EQ(m.neig, reference.neig);
    EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  }
  // The box's central element faces the four corner elements.
  TestMesh box = tetra_kit::box_five();
  std::vector<kint> heads(24), chain(20);
  kint ne = 5, np = 8;
  tet_build_element_neighbours(k, ne, np, box.elem.data(), heads.data(), chain.data(), box.neig.data());
  std::vector<kint> centre(box.neig.begin() + 8, box.neig.begin() + 12);
  std::sort(centre.begin(), centre.end());
  EXPECT_EQ(centre, (std::vector<kint>{1, 2, 4, 5}));
}

// Random deletions in a grid, every compaction: a sound mesh afterwards.
TEST_F(Upkeep, RandomHolesInAGridCompactSoundly) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  std::mt19937 random(11);
  for (int round = 0; round < 4; ++round) {
    TestMesh m = tetra_kit::box_grid(a, b, 4, 4, 4);
    for (kint e = 1; e <= m.ne(); ++e)
      if (random() % 3 == 0) delete_element(m, e);
    kint ne = m.ne();
    std::vector<double> cent(3 * ne), rad(ne);
    if (round % 2)
      tet_compact_tetra_array(k, m.elem.data(), m.neig.data(), m.velem.data(), ne, cent.data(), rad.data(),
                              0);
    else
      tet_compact_tetra_array_plain(k, m.elem.data(), m.neig.data(), m.velem.data(), ne);
    truncate(m, ne);
    for (kint e = 1; e <= ne; ++e) ASSERT_GT(m.elem[4 * (e - 1)], 0);
    // Vertices whose every element went keep a stale entry: rebuild.
    std::fill(m.velem.begin(), m.velem.end(), 0);
    kint unused = 0;
    tet_build_vertex_to_tetra(k, m.elem.data(), ne, m.velem.data(), unused);
    EXPECT_EQ(tetra_kit::check_mesh(m), "");
  }
}

}  // namespace
