// Swap topology updates: every triangulation of the rings of 4, 5 and 6 on
// a bipyramid wrapped in outer elements, the shell listed both ways, each
// result checked.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_swap_update.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

using tetra_kit::wrapped_bipyramid;

// Every row turned by a random three-cycle of its first three slots.
void scramble(TestMesh &m, unsigned seed) {
  std::mt19937 random(seed);
  for (kint e = 1; e <= m.ne(); ++e)
    for (int t = static_cast<int>(random() % 3); t > 0; --t) {
      std::rotate(m.elem.begin() + 4 * (e - 1), m.elem.begin() + 4 * (e - 1) + 1,
                  m.elem.begin() + 4 * (e - 1) + 3);
      std::rotate(m.neig.begin() + 4 * (e - 1), m.neig.begin() + 4 * (e - 1) + 1,
                  m.neig.begin() + 4 * (e - 1) + 3);
    }
}

using SwapUpdate = tetra_test::SessionTest;

// Applies configuration `config` of the ring of n to a fresh fixture whose
// shell is listed forward or backward; returns the mesh. With `flag_outer`
// the outer elements carry their first vertex negated, as the recovery
// mode keeps the box's.
TestMesh apply(tetra_test::SessionTest &t, int n, int config, bool backward, kint &ne_out,
               bool flag_outer = false) {
  TestMesh m = wrapped_bipyramid(n, 0.9);
  scramble(m, static_cast<unsigned>(17 * config + n));
  if (flag_outer)
    for (kint e = n + 1; e <= m.ne(); ++e) m.elem[4 * (e - 1)] = -m.elem[4 * (e - 1)];
  std::vector<kint> l(n);
  for (int i = 0; i < n; ++i) l[i] = backward && i > 0 ? n + 1 - i : i + 1;
  const kint edge[2] = {1, 2};
  kint ne = m.ne();
  const kint k = t.k;
  if (n == 4) {
    tet_swap_update_4_4(k, l.data(), config, edge, m.elem.data(), m.neig.data(), m.velem.data());
  } else {
    // Room for the new elements.
    m.elem.resize(m.elem.size() + 8, 0);
    m.neig.resize(m.neig.size() + 8, 0);
    if (n == 5) {
      tet_swap_update_5_6(k, l.data(), config, edge, m.elem.data(), m.neig.data(), ne, m.velem.data());
    } else {
      tet_shell6_record_ring(k, m.elem.data(), m.neig.data(), l.data(), 1, 2);
      auto update = config <= 6    ? tet_swap_update_6_8_fan
                    : config <= 8  ? tet_swap_update_6_8_central
                    : config <= 11 ? tet_swap_update_6_8_zigzag_a
                                   : tet_swap_update_6_8_zigzag_b;
      update(k, l.data(), config, edge, m.elem.data(), m.neig.data(), ne, m.velem.data());
    }
    m.elem.resize(4 * ne);
    m.neig.resize(4 * ne);
  }
  ne_out = ne;
  if (flag_outer)
    for (kint e = 1; e <= ne; ++e) m.elem[4 * (e - 1)] = std::abs(m.elem[4 * (e - 1)]);
  return m;
}

TEST_F(SwapUpdate, EveryRingConfigurationInBothListDirections) {
  const struct { int n, configs; } rings[] = {{4, 2}, {5, 5}, {6, 14}};
  for (const auto &ring : rings)
    for (int config = 1; config <= ring.configs; ++config) {
      SCOPED_TRACE("ring " + std::to_string(ring.n) + " configuration " + std::to_string(config));
      const kint ne0 = wrapped_bipyramid(ring.n, 0.9).ne();
      kint ne_forward = 0, ne_backward = 0;
      const TestMesh forward = apply(*this, ring.n, config, false, ne_forward);
      const TestMesh backward = apply(*this, ring.n, config, true, ne_backward);
      EXPECT_EQ(ne_forward, ne0 + ring.n - 4);
      EXPECT_EQ(ne_backward, ne_forward);
      EXPECT_EQ(tetra_kit::check_mesh(forward, {.ball = true}), "");
      EXPECT_EQ(tetra_kit::check_mesh(backward, {.ball = true}), "");
      // The same new elements in the same slots, S1 first of all.
      EXPECT_EQ(std::vector<kint>(forward.elem.begin(), forward.elem.begin() + 4),
                std::vector<kint>(backward.elem.begin(), backward.elem.begin() + 4));
      EXPECT_EQ(forward.elem, backward.elem);
      // The edge (A, B) is gone.
      for (kint e = 1; e <= forward.ne(); ++e) {
        const kint *r = forward.elem.data() + 4 * (e - 1);
        EXPECT_FALSE(std::find(r, r + 4, 1) != r + 4 && std::find(r, r + 4, 2) != r + 4) << e;
      }
    }
}

// An outer element's negated first vertex is no face vertex: only the link
// across the shared face is redirected, as when nothing is flagged.
TEST_F(SwapUpdate, FlaggedOuterElementsKeepTheirOtherLinks) {
  const struct { int n, configs; } rings[] = {{4, 2}, {5, 5}, {6, 14}};
  for (const auto &ring : rings)
    for (int config = 1; config <= ring.configs; ++config) {
      SCOPED_TRACE("ring " + std::to_string(ring.n) + " configuration " + std::to_string(config));
      kint ne_plain = 0, ne_flagged = 0;
      const TestMesh plain = apply(*this, ring.n, config, false, ne_plain);
      const TestMesh flagged = apply(*this, ring.n, config, false, ne_flagged, true);
      EXPECT_EQ(ne_flagged, ne_plain);
      EXPECT_EQ(flagged.elem, plain.elem);
      EXPECT_EQ(flagged.neig, plain.neig);
      EXPECT_EQ(tetra_kit::check_mesh(flagged, {.ball = true}), "");
    }
}

TEST_F(SwapUpdate, RowsAsTheTablesWriteThem) {
  using Row = std::vector<kint>;
  auto row = [](const TestMesh &m, kint e) {
    return Row(m.elem.begin() + 4 * (e - 1), m.elem.begin() + 4 * e);
  };
  kint ne = 0;
  // a = 1, b = 2, r_i = i + 2, S_i = element i.
  const TestMesh four = apply(*this, 4, 1, false, ne);
  EXPECT_EQ(row(four, 1), (Row{3, 5, 2, 4}));
  EXPECT_EQ(row(four, 2), (Row{4, 1, 3, 5}));
  EXPECT_EQ(row(four, 3), (Row{5, 1, 3, 6}));
  EXPECT_EQ(row(four, 4), (Row{6, 5, 2, 3}));

  const TestMesh five = apply(*this, 5, 2, true, ne);
  const kint n1 = wrapped_bipyramid(5, 0.9).ne() + 1;
  EXPECT_EQ(row(five, 2), (Row{5, 4, 6, 1}));
  EXPECT_EQ(row(five, 3), (Row{2, 5, 4, 6}));
  EXPECT_EQ(row(five, 4), (Row{6, 4, 7, 1}));
  EXPECT_EQ(row(five, 5), (Row{2, 6, 4, 7}));
  EXPECT_EQ(row(five, 1), (Row{7, 4, 3, 1}));
  EXPECT_EQ(row(five, n1), (Row{2, 7, 4, 3}));

  const TestMesh six = apply(*this, 6, 13, false, ne);
  const kint m1 = wrapped_bipyramid(6, 0.9).ne() + 1;
  EXPECT_EQ(row(six, 2), (Row{5, 4, 8, 1}));
  EXPECT_EQ(row(six, 3), (Row{2, 5, 4, 8}));
  EXPECT_EQ(row(six, 4), (Row{6, 5, 7, 1}));
  EXPECT_EQ(row(six, 5), (Row{2, 6, 5, 7}));
  EXPECT_EQ(row(six, 6), (Row{7, 5, 8, 1}));
  EXPECT_EQ(row(six, 1), (Row{2, 7, 5, 8}));
  EXPECT_EQ(row(six, m1), (Row{8, 4, 3, 1}));
  EXPECT_EQ(row(six, m1 + 1), (Row{2, 8, 4, 3}));
}

// Without outer elements every outer link is 0 and stays 0.
TEST_F(SwapUpdate, BareShellKeepsItsMissingLinks) {
  TestMesh m = tetra_kit::bipyramid(5, 0.9);
  m.elem.resize(24, 0);
  m.neig.resize(24, 0);
  std::vector<kint> l{1, 2, 3, 4, 5};
  const kint edge[2] = {1, 2};
  kint ne = 5;
  tet_swap_update_5_6(k, l.data(), 4, edge, m.elem.data(), m.neig.data(), ne, m.velem.data());
  EXPECT_EQ(ne, 6);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
}

}  // namespace
