// Edge collapses swept over every edge of a jittered grid, each on a fresh
// copy: an accepted collapse leaves a valid mesh without one of the ends; a
// rejected one leaves every coordinate and link bit-identical; fixed
// vertices never move.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/operators/tet_edge_collapse.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

std::vector<std::pair<kint, kint>> edges_of(const TestMesh &m) {
  std::set<std::pair<kint, kint>> edges;
  for (kint e = 0; e < m.ne(); ++e)
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        const kint a = m.elem[4 * e + i], b = m.elem[4 * e + j];
        edges.insert({std::min(a, b), std::max(a, b)});
      }
  return {edges.begin(), edges.end()};
}

const double *at(const TestMesh &m, kint v) { return m.coor.data() + 3 * (v - 1); }
bool same_place(const TestMesh &m, kint v, const double *x) { return std::equal(x, x + 3, at(m, v)); }

enum class Outcome { rejected, first_onto_second, second_onto_first, between };

struct EdgeCollapse : tetra_test::SessionTest {
  TestMesh grid = tetra_kit::jittered_grid(4, 10.0, 0.35, 21);
  std::vector<kint> mark = std::vector<kint>(grid.ne() + 1, 0);
  kint stamp = 0;

  void SetUp() override {
    SessionTest::SetUp();
    tet_sd_record(k).m_volbd.EPSVOL = 1e-9;
  }

  // One collapse of (a, b) on a copy; its outcome, with the checks every
  // outcome owes.
  Outcome collapse(kint a, kint b, kint npfix, double qref, bool one_way, TestMesh &m) {
    m = grid;
    if (one_way)
      tuekoq(k, m.elem.data(), m.neig.data(), a, b, m.coor.data(), m.velem.data(), mark.data(), stamp);
    else
      tuecoq(k, m.elem.data(), m.neig.data(), a, b, npfix, m.coor.data(), m.velem.data(), qref, mark.data(), stamp);
    EXPECT_FALSE(kw::LERROR(k));
    if (m.velem[a - 1] != 0 && m.velem[b - 1] != 0) {
      EXPECT_EQ(m.coor, grid.coor);
      EXPECT_EQ(m.elem, grid.elem);
      EXPECT_EQ(m.neig, grid.neig);
      return Outcome::rejected;
    }
    EXPECT_EQ(tetra_kit::check_mesh(m, {.epsvol = 1e-9}), "") << a << "-" << b;
    for (kint v = 1; v <= m.np(); ++v) {
      if (v != a && v != b) {
        EXPECT_TRUE(same_place(m, v, at(grid, v)));
      }
    }
    if (m.velem[a - 1] == 0) {
      EXPECT_TRUE(same_place(m, b, at(grid, b)));
      return Outcome::first_onto_second;
    }
    if (same_place(m, a, at(grid, a))) return Outcome::second_onto_first;
    // Both onto t b + (1 - t) a.
    int axis = 0;
    for (int i = 1; i < 3; ++i)
      if (std::abs(at(grid, b)[i] - at(grid, a)[i]) > std::abs(at(grid, b)[axis] - at(grid, a)[axis])) axis = i;
    between_t = (at(m, a)[axis] - at(grid, a)[axis]) / (at(grid, b)[axis] - at(grid, a)[axis]);
    return Outcome::between;
  }
  double between_t = 0;
};

TEST_F(EdgeCollapse, EitherEndOrBothMoveAndFixedOnesNever) {
  const auto edges = edges_of(grid);
  int counts[4] = {}, midpoints = 0;
  TestMesh m;
  for (const auto &[a, b] : edges) {
    const Outcome o = collapse(a, b, 0, 0.01, false, m);
    ++counts[static_cast<int>(o)];
    if (o != Outcome::between) continue;
    EXPECT_TRUE(std::abs(between_t - 0.25) < 1e-12 || std::abs(between_t - 0.5) < 1e-12 ||
                std::abs(between_t - 0.75) < 1e-12)
        << between_t;
    midpoints += std::abs(between_t - 0.5) < 1e-12;
  }
  for (int c : counts) EXPECT_GT(c, 0);
  EXPECT_GT(midpoints, 0);

  // Every vertex fixed: nothing moves.
  for (std::size_t i = 0; i < edges.size(); i += 7)
    EXPECT_EQ(collapse(edges[i].first, edges[i].second, grid.np(), 0.01, false, m), Outcome::rejected);
  // Only the second end movable: it goes onto the first, or nothing happens.
  for (const auto &[a, b] : edges) {
    const Outcome o = collapse(a, b, a, 0.01, false, m);
    EXPECT_TRUE(o == Outcome::rejected || o == Outcome::second_onto_first);
  }
}

TEST_F(EdgeCollapse, OneWayCollapseOfTheFirstEndOntoTheSecond) {
  int counts[4] = {};
  TestMesh m;
  for (const auto &[a, b] : edges_of(grid)) {
    const Outcome o = collapse(a, b, 0, 0, true, m);
    ++counts[static_cast<int>(o)];
    EXPECT_TRUE(o == Outcome::rejected || o == Outcome::first_onto_second);
  }
  EXPECT_GT(counts[static_cast<int>(Outcome::rejected)], 0);
  EXPECT_GT(counts[static_cast<int>(Outcome::first_onto_second)], 0);
}

// Moves vertex v of element e to slot t by an even permutation of its
// vertices and neighbours.
void put_in_slot(TestMesh &m, kint e, kint v, int t) {
  kint *row = m.row(e), *nb = m.neig.data() + 4 * (e - 1);
  const int s = static_cast<int>(std::find(row, row + 4, v) - row);
  if (s == t) return;
  int o[2], n = 0;
  for (int j = 0; j < 4; ++j)
    if (j != s && j != t) o[n++] = j;
  for (auto [i, j] : {std::pair{s, t}, std::pair{o[0], o[1]}}) {
    std::swap(row[i], row[j]);
    std::swap(nb[i], nb[j]);
  }
}

// With the volume and shape tests out of the way, the topological ones:
// a shell of three around the edge (x, y) whose ring is a, b, z would leave
// two elements sharing two faces; in a shell of four, a and the opposite
// ring vertex would make an element and its neighbour one and the same.
TEST_F(EdgeCollapse, OneWayCollapseRefusesDoubleFacesAndTwinElements) {
  tet_sd_record(k).m_volbd.EPSVOL = -1e300;
  const struct {
    const char *name;
    int ring;
    kint a, b;
  } cases[] = {{"double face", 3, 3, 4}, {"twin elements", 4, 3, 5}};
  for (const auto &c : cases) {
    for (int slot = 0; slot < 4; ++slot) {
      SCOPED_TRACE(std::string(c.name) + " slot " + std::to_string(slot));
      TestMesh m = tetra_kit::bipyramid(c.ring, 1.0);
      for (kint e = 1; e <= m.ne(); ++e)
        if (std::find(m.row(e), m.row(e) + 4, c.a) != m.row(e) + 4) put_in_slot(m, e, c.a, slot);
      tetra_kit::link_mesh(m);
      const TestMesh before = m;
      tuekoq(k, m.elem.data(), m.neig.data(), c.a, c.b, m.coor.data(), m.velem.data(), mark.data(), stamp);
      EXPECT_EQ(m.coor, before.coor);
      EXPECT_EQ(m.elem, before.elem);
      EXPECT_NE(m.velem[c.a - 1], 0);
      EXPECT_FALSE(kw::LERROR(k));
    }
  }
}

// An outer neighbour of the shell that does not name the shell element
// back: 9999 with the routine's name.
TEST_F(EdgeCollapse, BrokenShellLinksStopTheCollapse) {
  TestMesh m;
  for (bool one_way : {false, true}) {
    SCOPED_TRACE(one_way ? "tuekoq" : "tuecoq");
    for (const auto &[a, b] : edges_of(grid)) {
      if (collapse(a, b, 0, 0.01, one_way, m) != Outcome::first_onto_second) continue;
      // The first element holding both ends and an outer neighbour.
      TestMesh broken = grid;
      for (kint e = 1; e <= broken.ne(); ++e) {
        const kint *row = broken.row(e);
        const int sa = static_cast<int>(std::find(row, row + 4, a) - row);
        if (sa == 4 || std::find(row, row + 4, b) == row + 4) continue;
        const kint n = broken.neig[4 * (e - 1) + sa];
        if (n == 0) continue;
        for (int j = 0; j < 4; ++j)
          if (broken.neig[4 * (n - 1) + j] == e) broken.neig[4 * (n - 1) + j] = 0;
        break;
      }
      if (one_way)
        tuekoq(k, broken.elem.data(), broken.neig.data(), a, b, broken.coor.data(), broken.velem.data(),
               mark.data(), stamp);
      else
        tuecoq(k, broken.elem.data(), broken.neig.data(), a, b, 0, broken.coor.data(), broken.velem.data(), 0.01,
               mark.data(), stamp);
      EXPECT_TRUE(kw::LERROR(k));
      EXPECT_EQ(kw::CODERR(k), 9999);
      EXPECT_EQ(std::string(kw::NAMERR(k), 8), one_way ? "TUEKOQ  " : "TUECOQ  ");
      kw::LERROR(k) = 0;
      break;
    }
  }
}

}  // namespace
