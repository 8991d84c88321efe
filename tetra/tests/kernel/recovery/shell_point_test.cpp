// The place of a new point on a shell's edge (koquep) and the renumbering
// of a vertex (tet_substitute_vertex), on kit meshes.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tetra/kernel/recovery/koquep.h"
#include "tetra/tests/recovery_fixture.h"

namespace {

using qv::tetra::kint;

struct ShellPoint : tetra_test::RecoveryTest {
  static constexpr double h = 1.0;
  // koquep on the whole shell of the bipyramid's axis; the parameter of
  // the point written (NaN when not found).
  double place(int n, double t, kint &found) {
    use(tetra_kit::bipyramid(n, h), 300, 2);
    const kint point = np + 1;
    std::fill(m.coor.begin() + 3 * (point - 1), m.coor.begin() + 3 * point, 7.0);
    std::vector<kint> shell(n);
    for (int i = 0; i < n; ++i) shell[i] = i + 1;
    qv::tetra::koquep(k, 1, 2, point, n, shell.data(), m.elem.data(), m.neig.data(), t, m.coor.data(), nemax, ne,
                      found);
    const double z = m.coor[3 * (point - 1) + 2];
    return (z + h) / (2 * h);
  }
};

TEST_F(ShellPoint, TheSearchRunsAroundTheProposedParameter) {
  struct Case {
    int n;
    double t, expected;
  } cases[] = {
      {6, 0.5, 0.5},     // the best: kept
      {6, 0.1, 0.2},     // the search covers 0 to 0.2 only
      {6, 0.9, 0.8},
      {6, 0.3, 0.501},   // steps of 0.003: the first past the middle
      {255, 0.5, 0.5},   // the largest shell searched
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.t);
    kint found = -1;
    const double s = place(c.n, c.t, found);
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(s, c.expected, 1e-9);
    EXPECT_EQ(check(), "");
  }
}

TEST_F(ShellPoint, ALargerShellIsRefusedUntouched) {
  kint found = -1;
  use(tetra_kit::bipyramid(256, h), 300, 2);
  const std::vector<kint> elem0 = m.elem;
  const double s = place(256, 0.5, found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(s, (7.0 + h) / (2 * h));
  EXPECT_EQ(m.elem, elem0);
}

TEST_F(ShellPoint, AVertexTakesTheNextFreeNumber) {
  use(tetra_kit::jittered_grid(4, 3.0, 0.2, 9), 10, 2);
  std::vector<double> size(npmax, 0.0);
  const kint old = nearest(1, 1, 1), fresh = np + 1;
  size[old - 1] = 0.25;
  std::vector<kint> held;
  for (kint e = 1; e <= ne; ++e)
    if (std::find(m.row(e), m.row(e) + 4, old) != m.row(e) + 4) held.push_back(e);
  std::vector<kint> list(64);
  kint done = -1;
  qv::tetra::tet_substitute_vertex(k, old, fresh, m.elem.data(), m.neig.data(), ne, m.velem.data(), m.coor.data(),
                                   size.data(), list.data(), 64, mark.data(), stamp, done);
  ++np;
  EXPECT_EQ(done, 1);
  EXPECT_EQ(m.velem[old - 1], 0);
  for (kint e : held) {
    EXPECT_NE(std::find(m.row(e), m.row(e) + 4, fresh), m.row(e) + 4) << e;
    EXPECT_EQ(std::find(m.row(e), m.row(e) + 4, old), m.row(e) + 4) << e;
  }
  EXPECT_TRUE(std::equal(m.coor.begin() + 3 * (old - 1), m.coor.begin() + 3 * old, m.coor.begin() + 3 * (fresh - 1)));
  EXPECT_EQ(size[fresh - 1], 0.25);
  EXPECT_NE(std::find(m.row(m.velem[fresh - 1]), m.row(m.velem[fresh - 1]) + 4, fresh),
            m.row(m.velem[fresh - 1]) + 4);
  EXPECT_EQ(tetra_kit::check_mesh(current(), {.velem = false}), "");
  // A vertex out of use is left alone.
  qv::tetra::tet_substitute_vertex(k, old, fresh, m.elem.data(), m.neig.data(), ne, m.velem.data(), m.coor.data(),
                                   size.data(), list.data(), 64, mark.data(), stamp, done);
  EXPECT_EQ(done, 0);
}

}  // namespace
