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

namespace {

using qv::tetra::kint;
const kint k1 = 1;

// Points: 1..6 the octahedron's vertices, 7..18 its edge nodes (the fixed
// points), 19 the centre, 20..25 the spokes' nodes.
struct P2SurfaceCorrection : ::testing::Test {
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  std::vector<double> coor, D;
  std::vector<kint> elem, neig, nodes, ref, kind, mark = std::vector<kint>(64, 0);
  kint nv = 0, nvfix = 18, nt = 8, stamp = 0, centre = 19;
  std::map<std::pair<kint, kint>, kint> node_of;
  kint add(double x, double y, double z) {
    coor.insert(coor.end(), {x, y, z});
    return static_cast<kint>(coor.size() / 3);
  }
  kint node(kint a, kint b) { return node_of.at({std::min(a, b), std::max(a, b)}); }
  double *X(kint p) { return coor.data() + 3 * (p - 1); }
  P2SurfaceCorrection() {
    const double v[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (auto &p : v) add(p[0], p[1], p[2]);
    // Faces (x, y, z) of each octant, turned outwards.
    std::vector<std::array<kint, 3>> faces;
    for (kint x : {1, 2})
      for (kint y : {3, 4})
        for (kint z : {5, 6}) {
          const bool even = ((x == 2) + (y == 4) + (z == 6)) % 2 == 0;
          faces.push_back(even ? std::array<kint, 3>{x, y, z} : std::array<kint, 3>{x, z, y});
        }
    auto make_node = [&](kint a, kint b) {
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      if (node_of.count(key)) return;
      node_of[key] = add((X(a)[0] + X(b)[0]) / 2, (X(a)[1] + X(b)[1]) / 2, (X(a)[2] + X(b)[2]) / 2);
    };
    for (auto &f : faces)
      for (int i = 0; i < 3; ++i) make_node(f[i], f[(i + 1) % 3]);
    EXPECT_EQ(add(0, 0, 0), centre);
    for (kint a = 1; a <= 6; ++a) make_node(a, centre);
    nv = static_cast<kint>(coor.size() / 3);
    // Element (centre, f0, f1, f2) is positive for the outward face (f0, f1, f2).
    for (auto &f : faces) elem.insert(elem.end(), {centre, f[0], f[1], f[2]});
    static constexpr int ends[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
    for (kint e = 0; e < nt; ++e)
      for (auto &d : ends) nodes.push_back(node(elem[4 * e + d[0]], elem[4 * e + d[1]]));
    // Neighbours across the face opposite each slot.
    std::map<std::array<kint, 3>, std::pair<kint, int>> open;
    neig.assign(4 * nt, 0);
    for (kint e = 0; e < nt; ++e)
      for (int s = 0; s < 4; ++s) {
        std::array<kint, 3> key;
        for (int j = 0, i = 0; j < 4; ++j)
          if (j != s) key[i++] = elem[4 * e + j];
        std::sort(key.begin(), key.end());
        auto it = open.find(key);
        if (it == open.end()) {
          open[key] = {e, s};
        } else {
          neig[4 * e + s] = it->second.first + 1;
          neig[4 * it->second.first + it->second.second] = e + 1;
        }
      }
    ref.assign(nv, 0);
    ref[centre - 1] = 1;  // the one interior vertex
    kind.assign(nv, 0);
    D.assign(3 * nv, 0.0);
  }
  void map() {
    kint touched = -1, passes = 7, invalid = 7, mode = 2;
    qv::tetra::p2bound(k1, elem.data(), nt, coor.data(), nv, nvfix, nodes.data(), kind.data(), "NOEUDS", touched,
                       passes, invalid, mode);
    EXPECT_EQ(touched, 0);
    EXPECT_EQ(passes, 0);
  }
  // The boundary edge nodes onto the unit sphere.
  void curve() {
    for (kint p = 7; p <= nvfix; ++p) {
      double *x = X(p);
      const double n = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
      for (int c = 0; c < 3; ++c) x[c] /= n;
    }
  }
  std::string correct(kint impre = 0) {
    map();
    r.m_utvor1.IMPRE = impre;
    r.m_utvor1.IMPREA = 0;
    r.m_utvor1.IMPRIM = 6;
    const kint size = 63;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2siga(k1, elem.data(), neig.data(), nt, coor.data(), D.data(), nv, nvfix, nodes.data(), ref.data(),
                      kind.data(), mark.data(), stamp, size);
    std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPRE = 0;
    r.m_utvor1.IMPRIM = 99;
    return text;
  }
  kint invalid() {
    kint n = 0;
    for (kint e = 0; e < nt; ++e) {
      tetra_kit::TenNodes t;
      for (int i = 0; i < 4; ++i) std::copy_n(X(elem[4 * e + i]), 3, t[i].begin());
      for (int j = 0; j < 6; ++j) std::copy_n(X(nodes[6 * e + j]), 3, t[4 + j].begin());
      n += tetra_kit::p2_check_element(t).valid ? 0 : 1;
    }
    return n;
  }
};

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
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(X(p)[c], before[3 * (p - 1) + c], 1e-15) << p;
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
