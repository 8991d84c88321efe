// Edge removal in the metric: the evaluators' triangulations are the ones
// the kernel's swap updates build, and the passes replace the long edge of
// a shell of three to six elements by the better triangulation of its ring.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell6_screen.h"
#include "tetra/kernel/operators/tet_swap_update.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/fasip2.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/sizemap/saa/aniso_optimise_fixture.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using Fasip2 = tetra_test::SessionTest;
using Tet = std::array<kint, 4>;

// The ends of the edge under test; the ring vertices around it are numbered from 3.
constexpr kint A = 1, B = 2;

// A shell of n elements around edge AB, with the pass under test wrapped in run and the checks the
// tests share. The element slots in use are read through live(), because a removal can leave fewer
// elements than it started with.
struct Shell : aniso_test::ShellMesh {
  Shell(kint k, int n, double h, kint room = 16) : ShellMesh(k, n, h, room) {}
  // The threshold t goes by reference because the pass may rewrite it: a negative t comes back as
  // its magnitude.
  double run(kint k, double &t) {
    const kint nbv = np;  // no vertex relocated
    return fasip2(k, nullptr, nullptr, 0, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), met.data(), t, np,
                  np, nbv, m.velem.data(), tray.data(), ttra.data(), stamp);
  }
  // Any two vertices of a tetrahedron are joined by an edge, so AB exists exactly when some live
  // element holds both ends.
  bool has_edge(kint a, kint b) const {
    for (kint e : live()) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      if (std::count(r, r + 4, a) && std::count(r, r + 4, b)) return true;
    }
    return false;
  }
  // Signed volumes are summed, so an inverted element would subtract. Swapping inside a shell
  // keeps its outer boundary, which makes this sum an invariant to compare before and after.
  double six_volume(kint k) const {
    double s = 0;
    for (kint e : live()) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      s += tet_orient4_sorted(k, m.coor.data(), r[0], r[1], r[2], r[3]);
    }
    return s;
  }
};

Tet sorted(Tet t) {
  std::sort(t.begin(), t.end());
  return t;
}

// The elements a triangulation of the ring gives, as vertex sets.
std::set<Tet> expected(const std::vector<std::array<int, 3>> &tris, const kint *ring) {
  // Each ring triangle is joined once to A and once to B, so a ring of n vertices, cut into n - 2
  // triangles, gives 2(n - 2) elements. Triangle indices count from 0 into ring, and sorting makes
  // vertex order irrelevant.
  std::set<Tet> out;
  for (const auto &t : tris)
    for (kint end : {A, B}) out.insert(sorted({ring[t[0]], ring[t[1]], ring[t[2]], end}));
  return out;
}

// Reads the named slots instead of live(), so the comparison also pins where the update stores its
// elements. A duplicate would shrink the set and fail it.
std::set<Tet> elements(const Shell &s, const std::vector<kint> &slots) {
  std::set<Tet> out;
  for (kint e : slots) {
    const kint *r = s.m.elem.data() + 4 * (e - 1);
    out.insert(sorted({r[0], r[1], r[2], r[3]}));
  }
  return out;
}

// Both checks on volume are needed: positive elements could still overlap or leave a gap, which
// the total would show.
void expect_valid(kint k, const Shell &s, double volume) {
  for (kint e : s.live()) {
    const kint *r = s.m.elem.data() + 4 * (e - 1);
    EXPECT_GT(tet_orient4_sorted(k, s.m.coor.data(), r[0], r[1], r[2], r[3]), 0) << e;
  }
  EXPECT_NEAR(s.six_volume(k), volume, 1e-9 * volume);
  EXPECT_EQ(tetra_kit::check_mesh(s.compact()), "");
}

TEST_F(Fasip2, EveryTriangulationIsTheOneTheKernelUpdateBuilds) {
  const kint edge[2] = {A, B};
  // Shell of four: 1 = diagonal r1-r3, 2 = r2-r4.
  for (kint c = 1; c <= 2; ++c) {
    // A fresh shell for each configuration, since the update rewrites the elements in place. The
    // ring must likewise be read before the update, while all elements still share AB.
    Shell s(k, 4, 2.0);
    kint L[4] = {1, 2, 3, 4}, ring[4];
    tet_shell_ring(k, s.m.elem.data(), L, 4, A, B, ring);
    const std::vector<std::array<int, 3>> tris =
        c == 1 ? std::vector<std::array<int, 3>>{{0, 1, 2}, {0, 2, 3}} : std::vector<std::array<int, 3>>{{0, 1, 3}, {1, 2, 3}};
    const double volume = s.six_volume(k);
    tet_swap_update_4_4(k, L, c, edge, s.m.elem.data(), s.m.neig.data(), s.m.velem.data());
    EXPECT_EQ(elements(s, {1, 2, 3, 4}), expected(tris, ring)) << c;
    expect_valid(k, s, volume);
  }
  // Shell of five: fan c from ring vertex c.
  for (kint c = 1; c <= 5; ++c) {
    Shell s(k, 5, 2.0);
    kint L[5] = {1, 2, 3, 4, 5}, ring[5];
    tet_shell_ring_5(k, s.m.elem.data(), L, A, B, ring);
    std::vector<std::array<int, 3>> tris;
    // Fan c takes ring vertex c with each ring edge not touching it. For c = 4 the 0-based
    // triangles are (3,4,0), (3,0,1) and (3,1,2).
    for (int t = 0; t < 3; ++t) tris.push_back({int(c - 1), int((c + t) % 5), int((c + t + 1) % 5)});
    const double volume = s.six_volume(k);
    tet_swap_update_5_6(k, L, c, edge, s.m.elem.data(), s.m.neig.data(), s.ne, s.m.velem.data());
    EXPECT_EQ(elements(s, {1, 2, 3, 4, 5, 6}), expected(tris, ring)) << c;
    expect_valid(k, s, volume);
  }
  // Shell of six: the fourteen configurations of the shared table.
  for (kint c = 1; c <= 14; ++c) {
    Shell s(k, 6, 2.0);
    kint L[6] = {1, 2, 3, 4, 5, 6}, ring[6];
    tet_shell_ring_6(k, s.m.elem.data(), L, A, B, ring);
    std::vector<std::array<int, 3>> tris;
    // Two levels of 1-based tables: a configuration lists triangle numbers, and a triangle lists
    // ring positions, hence the subtraction at each step.
    for (kint t : kShell6Configurations[c - 1]) {
      const kint *x = kShell6Triangles[t - 1];
      tris.push_back({int(x[0] - 1), int(x[1] - 1), int(x[2] - 1)});
    }
    const double volume = s.six_volume(k);
    tet_swap_update_6_8(k, L, c, edge, s.m.elem.data(), s.m.neig.data(), s.ne, s.m.velem.data());
    EXPECT_EQ(elements(s, {1, 2, 3, 4, 5, 6, 7, 8}), expected(tris, ring)) << c;
    expect_valid(k, s, volume);
  }
}

TEST_F(Fasip2, TheLongEdgeOfAShellOfThreeToSixGoes) {
  for (int n = 3; n <= 6; ++n) {
    Shell s(k, n, 2.5);
    // Larger quality values are worse, so the maximum is the worst element; only the first n
    // entries belong to the shell.
    const double volume = s.six_volume(k), old_worst = *std::max_element(s.tray.begin(), s.tray.begin() + n);
    double t = 1.0;
    EXPECT_EQ(s.run(k, t), 0.9);
    EXPECT_EQ(tet_sd_record(k).m_compte.FACTOR, 0.9);  // restored
    EXPECT_FALSE(s.has_edge(A, B)) << n;
    // Three elements become 2, four stay 4, five become 6 and six become 8.
    EXPECT_EQ(static_cast<int>(s.live().size()), 2 * (n - 2)) << n;
    expect_valid(k, s, volume);
    double worst = 0;
    for (kint e : s.live()) {
      double q = 0;
      tet_aniso_element_quality(k, s.m.elem.data() + 4 * (e - 1), s.m.coor.data(), s.met.data(), q);
      EXPECT_DOUBLE_EQ(s.tray[e - 1], q) << n << " " << e;  // TRAY kept current
      worst = std::max(worst, q);
    }
    EXPECT_LT(worst, 0.72 * old_worst) << n;
  }
}

TEST_F(Fasip2, ShellsItMustLeaveAlone) {
  struct Case {
    int n;
    // Spare element slots beyond the shell's own n. Shells of three and four do not grow the mesh,
    // so they can still be swapped when room is too short for five.
    kint room;
    double t;
    bool removed;
  } cases[] = {
      {7, 16, 1.0, false},    // a shell of seven is not re-triangulated
      {5, 10, 1.0, false},    // ne at nemax - 10: only shells of three and four
      {5, 11, 1.0, true},
      {4, 10, 1.0, true},
      {4, 16, 1e9, false},    // nothing at or above the threshold
      {4, 16, -1.0, true},    // a negative threshold: its magnitude, no relocation
  };
  for (const Case &c : cases) {
    Shell s(k, c.n, 2.5, c.room);
    double t = c.t;
    s.run(k, t);
    EXPECT_EQ(!s.has_edge(A, B), c.removed) << c.n << " " << c.room << " " << c.t;
    // Holds for the refused cases too: the sign is dropped whether or not an edge goes.
    EXPECT_EQ(t, std::fabs(c.t));
  }
}

TEST_F(Fasip2, LongestEdgeInTheSummedMetricTiesToTheLowerNumber) {
  tetra_kit::TestMesh m = tetra_kit::regular_tetrahedron();
  std::vector<double> met(24, 0.0);
  // Entries 0, 2 and 5 are the diagonal of the metric, so every vertex starts with the identity.
  for (int v = 0; v < 4; ++v) met[6 * v] = met[6 * v + 2] = met[6 * v + 5] = 1.0;
  EXPECT_EQ(tet_aniso_longest_edge(k, m.elem.data(), m.coor.data(), met.data()), 1);  // all equal
  m.coor[3 * 3 + 2] += 0.5;  // vertex 4 moved up: edges 3, 5, 6 longer
  const kint longest = tet_aniso_longest_edge(k, m.elem.data(), m.coor.data(), met.data());
  // The three edges ending at vertex 4 grow alike, so rounding may decide between them and any one
  // is accepted.
  EXPECT_TRUE(longest == 3 || longest == 5 || longest == 6);
  // A metric stretching z at one vertex only still counts in the sum.
  met[6 * 0 + 5] = 100.0;
  // Of those three, edge 3 is the one that also ends at vertex 1, so only its sum includes the
  // 100.
  EXPECT_EQ(tet_aniso_longest_edge(k, m.elem.data(), m.coor.data(), met.data()), 3);
}

TEST_F(Fasip2, ApexPairRefusesFlatOrTooBadElements) {
  Shell s(k, 3, 1.2);
  // The last argument is an upper limit on quality, set loose here to obtain the pair's own value;
  // a result of 0 means refusal.
  const double good = tet_aniso_apex_pair_quality(k, 3, 4, 5, A, B, s.m.coor.data(), s.met.data(), 100.0);
  EXPECT_GT(good, 0.9);
  EXPECT_EQ(tet_aniso_apex_pair_quality(k, 3, 4, 5, A, B, s.m.coor.data(), s.met.data(), good), 0.0);  // strict
  // Exchanging two ring vertices reverses the triangle's orientation, so the elements built on it
  // have negative volume.
  EXPECT_EQ(tet_aniso_apex_pair_quality(k, 3, 5, 4, A, B, s.m.coor.data(), s.met.data(), 100.0), 0.0);  // inverted
}

}  // namespace
