// Surface correction on a hand-built ten-node mesh: the octahedron split
// into eight elements around its centre, its twelve boundary edge nodes
// curved onto the unit sphere; elements judged by the kit's own Bernstein
// check.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"
#include "tetra/tests/kit/kernel_record.h"
#include "tetra/tests/kit/p2_check.h"
#include "tetra/tests/p2/p2_octahedron.h"

namespace {

using qv::tetra::kint;
using P2SurfaceCorrection = p2_test::P2Octahedron;

// The numbers after a label on its line.
std::vector<double> after(const std::string &text, const std::string &label) {
  std::vector<double> out;
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return out;
  const std::size_t end = text.find('\n', at);
  const std::string rest = text.substr(at + label.size(), end - at - label.size());
  const char *c = rest.c_str();
  for (char *e = nullptr;; c = e) {
    const double v = std::strtod(c, &e);
    if (e == c) break;
    out.push_back(v);
  }
  return out;
}

TEST_F(P2SurfaceCorrection, NodeMapKeepsTheLastElement) {
  map();
  // The spoke (centre, 1) lies in the four elements of the octants x > 0,
  // numbered 1..4: its map entry is 4; a boundary node of octant faces 1
  // and 3 maps to 3.
  EXPECT_EQ(kind[node(centre, 1) - 1], 4);
  EXPECT_EQ(kind[node(1, 3) - 1], 2);
  EXPECT_EQ(kind[node(1, 5) - 1], 3);
  for (kint v = 1; v <= 6; ++v) EXPECT_EQ(kind[v - 1], 0);
  EXPECT_EQ(kind[centre - 1], 0);
}

TEST_F(P2SurfaceCorrection, StraightBoundaryMovesNothing) {
  const std::vector<double> before = coor;
  const std::string text = correct(-1);
  EXPECT_EQ(coor, before);
  EXPECT_EQ(after(text, " -- p2siga :"), (std::vector<double>{0, 0})) << text;
  EXPECT_EQ(after(text, "    boundary displ.   "), std::vector<double>{0}) << text;
  EXPECT_EQ(after(text, "    internal displ.   "), (std::vector<double>{0, 1})) << text;
  EXPECT_EQ(invalid(), 0);
  // Quiet: nothing printed.
  EXPECT_EQ(correct(0), "");
}

// The interior follows the curved boundary: the boundary nodes back where
// they were, the interior moved by at most the boundary's displacement
// (exactly the smaller of the two, the scaled displacements' size), the
// centre kept by symmetry, every element valid.
TEST_F(P2SurfaceCorrection, TheInteriorFollowsTheCurvedBoundary) {
  curve();
  const std::vector<double> before = coor;
  const std::string text = correct(-1);
  for (kint p = 1; p <= nvfix; ++p)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(X(p)[c], before[3 * (p - 1) + c]) << p;  // bit for bit
  const double beta = after(text, "    boundary displ.   ").at(0);
  const std::vector<double> inner = after(text, "    internal displ.   ");
  ASSERT_EQ(inner.size(), 2u) << text;
  EXPECT_NEAR(beta, std::sqrt(12.0) * (1 - std::sqrt(0.5)), 1e-12);
  double moved = 0;
  for (kint q = nvfix + 1; q <= nv; ++q)
    for (int c = 0; c < 3; ++c) moved += std::pow(X(q)[c] - before[3 * (q - 1) + c], 2);
  EXPECT_NEAR(std::sqrt(moved), std::min(beta, inner[0]), 1e-12);
  EXPECT_NEAR(inner[1], std::min(1.0, beta / inner[0]), 1e-12);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(X(centre)[c], 0, 1e-12);
  // The spokes' nodes move outwards, along their spokes.
  for (kint a = 1; a <= 6; ++a) {
    const double *m = X(node(centre, a)), *v = X(a);
    EXPECT_GT(m[0] * v[0] + m[1] * v[1] + m[2] * v[2], 0.5) << a;
  }
  EXPECT_EQ(invalid(), 0);
}

// A centre whose ball holds an inverted element keeps its place, as do the
// nodes whose shells hold it: one rejection each per sweep.
TEST_F(P2SurfaceCorrection, AnInvertedElementStopsItsPoints) {
  curve();
  for (int c = 0; c < 3; ++c) X(centre)[c] = 0.4;  // beyond the face x + y + z = 1
  for (kint a : {1, 3, 5})
    for (int c = 0; c < 3; ++c) X(node(centre, a))[c] = (X(centre)[c] + X(a)[c]) / 2;
  const std::vector<double> before = coor;
  const std::string text = correct(-1);
  EXPECT_EQ(after(text, " -- p2siga :"), (std::vector<double>{8, 0})) << text;
  for (kint p : {centre, node(centre, 1), node(centre, 3), node(centre, 5)})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(X(p)[c], before[3 * (p - 1) + c]) << p;
  bool others_moved = false;
  for (kint a : {2, 4, 6})
    for (int c = 0; c < 3; ++c) others_moved |= X(node(centre, a))[c] != before[3 * (node(centre, a) - 1) + c];
  EXPECT_TRUE(others_moved);
}

// A boundary node numbered among the interior points has an open shell: it
// does not move, the spokes still do.
TEST_F(P2SurfaceCorrection, AnOpenShellKeepsItsNode) {
  curve();
  nvfix = 17;  // node 18, a boundary edge node, now counts as interior
  const std::vector<double> before = coor;
  correct();
  for (int c = 0; c < 3; ++c) EXPECT_EQ(X(18)[c], before[3 * 17 + c]);
  EXPECT_NE(X(node(centre, 1))[0], before[3 * (node(centre, 1) - 1)]);
}

}  // namespace
