// The pieces of cut boundary edges: their check in the mesh and the edge
// table rebuilt with them.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/cheper.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/kernel/recovery/rehaar.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/recovery/tet_remove_edge_points.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

struct CutEdges : tetra_test::SessionTest {
  TestMesh m;
  kint ne = 0, np = 0;
  std::vector<kint> mark;
  kint stamp = 0;

  void SetUp() override {
    SessionTest::SetUp();
    tet_sd_record(k).m_volbd.EPSVOL = 1e-9;
    tet_sd_record(k).m_volbd.VOLMIN = 1e-6;
    kw::IMPRE(k) = 0;
  }
  // The axis 1-2 of a five-element bipyramid split twice: at 8, then 8-2
  // at 9, so the boundary edge 1-2 is the chain 1, 8, 9, 2.
  void split_twice() {
    m = tetra_kit::bipyramid(5, 1.0);
    m.elem.resize(m.elem.size() + 40, 0);
    m.neig.resize(m.neig.size() + 40, 0);
    m.add_vertex(0, 0, 0);
    m.add_vertex(0, 0, 0.5);
    ne = 5;
    np = 7;
    kint ok = 0;
    std::vector<kint> l{1, 2, 3, 4, 5};
    coquep(k, 1, 2, 8, 5, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), 100, ne, 0, np, m.velem.data(), ok);
    ASSERT_EQ(ok, 1);
    l = {6, 7, 8, 9, 10};
    coquep(k, 8, 2, 9, 5, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), 100, ne, 0, np, m.velem.data(), ok);
    ASSERT_EQ(ok, 1);
    m.elem.resize(4 * ne);
    m.neig.resize(4 * ne);
    ASSERT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
    mark.assign(static_cast<std::size_t>(ne) + 1, 0);
  }
  // The mesh without its deleted elements, renumbered.
  TestMesh live_mesh() const {
    TestMesh live = m;
    live.elem.clear();
    live.neig.clear();
    std::vector<kint> renumber(static_cast<std::size_t>(ne) + 1, 0);
    kint n = 0;
    for (kint e = 1; e <= ne; ++e)
      if (m.elem[4 * (e - 1)] > 0) renumber[e] = ++n;
    for (kint e = 1; e <= ne; ++e) {
      if (m.elem[4 * (e - 1)] <= 0) continue;
      for (int j = 0; j < 4; ++j) {
        live.elem.push_back(m.elem[4 * (e - 1) + j]);
        const kint f = m.neig[4 * (e - 1) + j];
        live.neig.push_back(f > 0 ? renumber[f] : f);
      }
    }
    live.coor.resize(3 * static_cast<std::size_t>(np));
    live.velem.resize(static_cast<std::size_t>(np));
    for (kint v = 1; v <= np; ++v)
      if (m.velem[v - 1] > 0) live.velem[v - 1] = renumber[m.velem[v - 1]];
    return live;
  }
  // Cuts (a, b) at a new vertex at (x, y, z), the next number.
  void cut(kint a, kint b, double x, double y, double z, kint nemax) {
    const kint n = m.add_vertex(x, y, z);
    ASSERT_EQ(n, np + 1);
    std::vector<kint> l;
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      if (std::count(r, r + 4, a) && std::count(r, r + 4, b)) l.push_back(e);
    }
    kint ok = 0;
    coquep(k, a, b, n, static_cast<kint>(l.size()), l.data(), m.elem.data(), m.neig.data(), m.coor.data(), nemax, ne,
           0, np, m.velem.data(), ok);
    ASSERT_EQ(ok, 1) << a << "-" << b;
  }
  kint check(const std::vector<kint> &ends, const std::vector<kint> &pieces) {
    std::vector<kint> order(ends.size() / 2);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<kint>(i) + 1;
    kint processed = -1;
    cheper(k, nullptr, nullptr, 0, 0, m.elem.data(), m.neig.data(), ne, ne, nullptr, m.velem.data(), 0, np, 0,
           static_cast<kint>(order.size()), ends.data(), order.data(), pieces.data(), mark.data(), stamp, processed);
    return processed;
  }
};

TEST_F(CutEdges, PiecesCheckedInOrder) {
  split_twice();
  kw::IMPRE(k) = -1;
  // The cut axis, and a ring edge that was never cut.
  EXPECT_EQ(check({1, 2, 3, 4}, {3, 8, 1, 0}), 1);
  const std::string i20_1 = tetra_test::i20(1), i20_8 = tetra_test::i20(8), i20_9 = tetra_test::i20(9),
                    i20_2 = tetra_test::i20(2);
  const auto first = out.find("    cherche morceau  " + i20_1 + " " + i20_1 + " " + i20_8);
  const auto second = out.find("    cherche morceau  " + tetra_test::i20(2) + " " + i20_8 + " " + i20_9);
  const auto third = out.find("    cherche morceau  " + tetra_test::i20(3) + " " + i20_9 + " " + i20_2);
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(out.find("nombre"), std::string::npos);  // everything found: no statistics
  EXPECT_EQ(out.find("PERDU"), std::string::npos);

  // A removed inserted point: a missed start, the next piece still looked
  // at, the edge still processed.
  out.clear();
  m.velem[8] = 0;
  EXPECT_EQ(check({1, 2}, {3, 8}), 1);
  EXPECT_NE(out.find(" point +  " + i20_9 + "  pas de depart "), std::string::npos) << out;
  EXPECT_NE(out.find(std::string(" nombre de departs manques             ") + " " + tetra_test::i20(2)), std::string::npos) << out;
  EXPECT_NE(out.find("    cherche morceau  " + tetra_test::i20(3)), std::string::npos);
  m.velem[8] = 6;

  // An unprocessed edge among found ones.
  out.clear();
  EXPECT_EQ(check({1, 2, 3, 4, 4, 5}, {3, 8, 0, 0, 1, 0}), 0);
  EXPECT_NE(out.find(" arete pas traitee "), std::string::npos);
  EXPECT_NE(out.find(std::string(" nombre d'aretes non traitees          ") + " " + tetra_test::i20(1)), std::string::npos);
  // Nothing is printed without tracing.
  kw::IMPRE(k) = 0;
  out.clear();
  EXPECT_EQ(check({1, 2, 3, 4}, {0, 0, 1, 0}), 0);
  EXPECT_EQ(out, "");
  // A piece that is no edge: the axis no longer runs 1-2.
  EXPECT_EQ(check({1, 2}, {1, 0}), 1);
}

TEST_F(CutEdges, FullScanFindsLiveElementsOnly) {
  split_twice();
  kint found = -1;
  tet_edge_in_element_list(k, 9, 2, m.elem.data(), ne, ne, found);
  EXPECT_EQ(found, 1);
  tet_edge_in_element_list(k, 1, 2, m.elem.data(), ne, ne, found);
  EXPECT_EQ(found, 0);
  // Only the first COUNT elements, live ones.
  kint holder = 0;
  for (kint e = 1; e <= ne && !holder; ++e) {
    int hits = 0;
    for (int j = 1; j <= 4; ++j) hits += m.ELEM()(j, e) == 9 || m.ELEM()(j, e) == 2;
    if (hits == 2) holder = e;
  }
  tet_edge_in_element_list(k, 9, 2, m.elem.data(), holder - 1, ne, found);
  EXPECT_EQ(found, 0);
  std::vector<kint> dead = m.elem;
  for (kint e = 1; e <= ne; ++e) dead[4 * (e - 1)] = 0;
  tet_edge_in_element_list(k, 9, 2, dead.data(), ne, ne, found);
  EXPECT_EQ(found, 0);
}

TEST_F(CutEdges, FullScanFindsWhatTheBallWalkGaveUpOn) {
  // A ring of 1200: the ball of the apex overflows the walk's 512 entries
  // before it reaches the ring vertex opposite the start.
  m = tetra_kit::bipyramid(1200, 1.0);
  ne = m.ne();
  np = m.np();
  mark.assign(static_cast<std::size_t>(ne) + 1, 0);
  std::vector<kint> visited(512);
  kint n = 0, answer = 0;
  tet_find_edge_in_ball(k, 1, 603, m.elem.data(), nullptr, m.neig.data(), visited.data(), n, 512, m.velem[0], answer,
                        mark.data(), stamp);
  ASSERT_EQ(answer, -1);
  kw::IMPRE(k) = -1;
  EXPECT_EQ(check({1, 603}, {1, 0}), 1);
  EXPECT_EQ(out.find("PERDU"), std::string::npos) << out;
  EXPECT_EQ(out.find("nombre"), std::string::npos);  // found: no statistics
}

// ---- Removal of the inserted points ----

TEST_F(CutEdges, InsertedPointsRemovedAndTwinsShareTheirEntry) {
  struct Case {
    const char *name;
    std::vector<kint> ends, points;
    int worked_on;  // the entry the axis's points are counted in
  };
  const Case cases[] = {
      {"in order", {1, 2, 3, 4}, {3, 8, 1, 0}, 0},
      {"high end first, twin after it", {2, 1, 3, 4, 1, 2}, {7, 7, 1, 0, 3, 8}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    split_twice();
    std::vector<kint> points = c.points;
    const kint listed = static_cast<kint>(c.ends.size() / 2);
    std::vector<kint> next(listed), sums(listed), heads(2 * 16, -3);
    tet_remove_edge_points(k, 0, listed, c.ends.data(), points.data(), m.elem.data(), m.neig.data(), ne, ne,
                           m.coor.data(), m.velem.data(), 0, np, mark.data(), next.data(), sums.data(), heads.data(),
                           stamp);
    ASSERT_FALSE(kw::LERROR(k));
    const kint pieces = points[2 * c.worked_on], first = points[2 * c.worked_on + 1];
    // The survivors are numbered from the first point on, the others gone.
    for (kint v = 8; v <= 9; ++v) EXPECT_EQ(m.velem[v - 1] != 0, v >= first && v <= first + pieces - 2) << v;
    EXPECT_LT(pieces, 3);  // a point of the axis can always go in a bipyramid
    if (c.worked_on == 2) {
      EXPECT_EQ((std::vector<kint>{points[0], points[1]}), (std::vector<kint>{7, 7}));
    }
    EXPECT_EQ(points[3], 0);  // the uncut ring edge: nothing tried
    // The mesh without its deleted elements is sound.
    EXPECT_EQ(tetra_kit::check_mesh(live_mesh(), {.ball = true}), "");
  }
}

TEST_F(CutEdges, OnlyTheMiddlePointGoesAndTheLastMovesDown) {
  // The axis 1-2 of a bipyramid cut three times, at 8, 9 and 10 upwards.
  // Splitting the elements around 8 and 10 over and over grows their balls
  // past what a collapse takes, so only 9 can go.
  struct Case {
    const char *name;
    std::vector<kint> ends, points;
    int worked_on;
  };
  const Case cases[] = {
      {"in order", {1, 2}, {4, 8}, 0},
      {"high end first, twin after it", {2, 1, 1, 2}, {7, 7, 4, 8}, 1},
  };
  constexpr int kSplits = 520;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    m = tetra_kit::bipyramid(5, 1.0);
    ne = m.ne();
    np = m.np();
    const kint nemax = ne + 30 + 6 * kSplits;
    m.elem.resize(4 * static_cast<std::size_t>(nemax), 0);
    m.neig.resize(4 * static_cast<std::size_t>(nemax), 0);
    cut(1, 2, 0, 0, -0.5, nemax);
    cut(8, 2, 0, 0, 0, nemax);
    cut(9, 2, 0, 0, 0.5, nemax);
    ASSERT_EQ(tetra_kit::check_mesh(live_mesh(), {.ball = true}), "");
    auto holds = [&](kint e, kint v) {
      const auto row = m.elem.begin() + 4 * (e - 1);
      return *row > 0 && std::count(row, row + 4, v) > 0;
    };
    for (const auto &[v, apart] : {std::pair{kint{8}, kint{9}}, {kint{10}, kint{9}}}) {
      std::deque<kint> queue;
      for (kint e = 1; e <= ne; ++e)
        if (holds(e, v) && !holds(e, apart)) queue.push_back(e);
      for (int i = 0; i < kSplits; ++i) {
        const kint e = queue.front(), before = ne, p = m.add_vertex(0, 0, 0);
        queue.pop_front();
        kint status = -1;
        tet_split_element_at_centroid(k, m.coor.data(), m.elem.data(), m.neig.data(), ne, nemax, p, 0, e,
                                      m.velem.data(), status);
        ASSERT_EQ(status, 0);
        np = p;
        for (kint f : {e, before + 1, before + 2, before + 3})
          if (holds(f, v)) queue.push_back(f);
      }
    }
    mark.assign(static_cast<std::size_t>(nemax) + 1, 0);
    ASSERT_EQ(tetra_kit::check_mesh(live_mesh(), {.ball = true}), "");
    kint holding_10 = 0;
    for (kint e = 1; e <= ne; ++e) holding_10 += std::count(m.elem.begin() + 4 * (e - 1), m.elem.begin() + 4 * e, 10);

    std::vector<kint> points = c.points;
    const kint listed = static_cast<kint>(c.ends.size() / 2);
    std::vector<kint> next(listed), sums(listed), heads(2 * 16, -3);
    tet_remove_edge_points(k, 0, listed, c.ends.data(), points.data(), m.elem.data(), m.neig.data(), nemax, ne,
                           m.coor.data(), m.velem.data(), 0, np, mark.data(), next.data(), sums.data(), heads.data(),
                           stamp);
    ASSERT_FALSE(kw::LERROR(k));
    EXPECT_EQ(points[2 * c.worked_on], 3);
    EXPECT_EQ(points[2 * c.worked_on + 1], 8);
    if (c.worked_on == 1) {
      EXPECT_EQ(points[0], 7);  // the reversed entry itself is never used
    }
    // 8 kept, 10 now 9 with its place and its elements, the number 10 free.
    EXPECT_NE(m.velem[7], 0);
    EXPECT_NE(m.velem[8], 0);
    EXPECT_EQ(m.velem[9], 0);
    EXPECT_EQ((std::vector<double>(m.coor.begin() + 24, m.coor.begin() + 27)), (std::vector<double>{0, 0, 0.5}));
    kint holding_9 = 0;
    for (kint e = 1; e <= ne; ++e) {
      const auto row = m.elem.begin() + 4 * (e - 1);
      if (*row <= 0) continue;
      EXPECT_EQ(std::count(row, row + 4, 10), 0) << e;
      holding_9 += std::count(row, row + 4, 9);
    }
    EXPECT_EQ(holding_9, holding_10);
    EXPECT_EQ(tetra_kit::check_mesh(live_mesh(), {.ball = true}), "");
  }
}

// ---- The edge table rebuilt ----

struct EdgeTable : tetra_test::SessionTest {
  tetra_kit::HashTables input{60};
  kint he = 60, count = -1;
  std::vector<kint> eent = std::vector<kint>(3 * 20, 0), ehead = std::vector<kint>(60, 0);
  void SetUp() override {
    SessionTest::SetUp();
    kw::IMPRE(k) = 0;
    input = tetra_kit::HashTables(1200);
    he = 40;
    ehead.assign(static_cast<std::size_t>(he), 0);
    input.add_edge(10, 25);
    input.add_edge(12, 23);  // same sum 35
    input.add_edge(30, 31);
    tet_sd_record(k).m_areski.NNP2 = he;
  }
  void rebuild(const std::vector<kint> &ends, const std::vector<kint> &pieces, kint capacity = 20) {
    std::vector<kint> order(ends.size() / 2);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<kint>(i) + 1;
    // The input hash's heads reach sums up to the head count.
    rehaar(k, input.eent.data(), input.ehead.data(), static_cast<kint>(input.ehead.size()), input.na(), eent.data(),
           ehead.data(), count, capacity, static_cast<kint>(order.size()), ends.data(), order.data(), pieces.data());
  }
  kint find(kint a, kint b) {
    auto &e = tet_sd_record(k).m_areski;
    e.IEX1 = a, e.IEX2 = b;
    return tet_lookup_boundary_edge(k, eent.data(), ehead.data());
  }
};

TEST_F(EdgeTable, CopyAndPieces) {
  // The heads of the rebuilt table: He slots, the input's by sum.
  ehead.assign(1200, 0);
  tet_sd_record(k).m_areski.NNP2 = 1200;
  rebuild({}, {});
  EXPECT_EQ(count, 3);
  for (auto [a, b] : {std::pair{10, 25}, {23, 12}, {30, 31}}) EXPECT_NE(find(a, b), 0);

  rebuild({10, 25, 30, 31}, {3, 500, 1, 0});
  EXPECT_EQ(count, 5);
  EXPECT_EQ(find(10, 25), 0);
  EXPECT_NE(find(12, 23), 0);  // its chain neighbour stays
  EXPECT_NE(find(30, 31), 0);
  for (auto [a, b, s] : {std::tuple{10, 500, 510}, {500, 501, 1001}, {25, 501, 526}}) {
    const kint n = find(a, b);
    ASSERT_NE(n, 0) << a << "-" << b;
    EXPECT_EQ(eent[3 * n - 2], s);
  }
  // k = 0: unlinked, nothing in its place.
  rebuild({12, 23}, {0, 0});
  EXPECT_EQ(count, 3);
  EXPECT_EQ(find(12, 23), 0);
  EXPECT_NE(find(10, 25), 0);
}

TEST_F(EdgeTable, MissingPairAndFullTable) {
  ehead.assign(1200, 0);
  tet_sd_record(k).m_areski.NNP2 = 1200;
  kw::IMPRE(k) = -1;
  rebuild({10, 26}, {1, 0});
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "REHAAR  ");
  EXPECT_EQ(count, 0);
  EXPECT_NE(out.find(" pas trouve, somme nulle ou liens "), std::string::npos);

  // Three copied entries and room for four: a cut into three pieces needs five.
  kw::LERROR(k) = 0;
  recorder.messages.clear();
  eent.assign(3 * 4 + 3, -5);
  rebuild({10, 25}, {3, 500}, 4);
  EXPECT_EQ(kw::LPLMEM(k), 1);
  EXPECT_EQ(kw::INDERR(k)[0], 4);
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "REHAAR  ");
  EXPECT_EQ(count, 0);
  for (std::size_t w = 12; w < eent.size(); ++w) EXPECT_EQ(eent[w], -5) << w;  // nothing past the end
  ASSERT_EQ(recorder.messages.size(), 1u);
  // Exactly enough room.
  kw::LPLMEM(k) = 0;
  rebuild({10, 25}, {3, 500}, 5);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(kw::LPLMEM(k), 0);
}

}  // namespace
