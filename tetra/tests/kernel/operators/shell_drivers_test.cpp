// Shell modification drivers and their updates: an edge removed through
// its shell of three to six elements, with the status words, the room
// test and the existence test of a target edge; the mesh checked after
// every change.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_drivers.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

enum class Call { Modcoq, Twin, Optcoq };

struct ShellDrivers : tetra_test::ShellTest<60> {
  TestMesh m;
  std::vector<kint> l;
  std::vector<kint> eent, ehead = std::vector<kint>(128, 0);
  kint ne = 0;

  // The shell listed 1..n, with room for two more elements.
  void use(TestMesh mesh, int n) {
    m = std::move(mesh);
    ne = m.ne();
    m.elem.resize(m.elem.size() + 8, 0);
    m.neig.resize(m.neig.size() + 8, 0);
    l.resize(n);
    for (int i = 0; i < n; ++i) l[i] = i + 1;
  }
  void want(kint a, kint b) {
    eent.push_back(std::min(a, b));
    eent.push_back(ehead[a + b - 1]);
    ehead[a + b - 1] = static_cast<kint>(eent.size() / 2);
  }
  // Runs the driver on the edge (1, 2) with capacity NE + extra; the word
  // (or "1"/"0" for optcoq).
  std::string run(Call call, kint capacity, std::array<kint, 2> target = {0, 0}, double f = 1) {
    const kint edge[2] = {1, 2};
    const kint n = static_cast<kint>(l.size());
    kstatus status;
    status.assign("??????");
    if (call == Call::Optcoq) {
      kint done = -1;
      optcoq(k, eent.data(), ehead.data(), 128, nullptr, m.elem.data(), m.neig.data(), capacity, ne,
             m.coor.data(), m.velem.data(), nullptr, edge, l.data(), n, f, done);
      return std::to_string(done);
    }
    auto driver = call == Call::Modcoq ? modcoq : tet_modcoq_twin;
    driver(k, eent.data(), ehead.data(), 128, nullptr, m.elem.data(), m.neig.data(), capacity, ne, m.coor.data(),
           m.velem.data(), nullptr, edge, target.data(), l.data(), n, f, status);
    return std::string(status.view());
  }
  // The mesh in use, cut to NE elements.
  TestMesh current() const {
    TestMesh c = m;
    c.elem.resize(4 * ne);
    c.neig.resize(4 * ne);
    return c;
  }
  bool edge_exists(kint a, kint b) const {
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      if (r[0] != 0 && std::find(r, r + 4, a) != r + 4 && std::find(r, r + 4, b) != r + 4) return true;
    }
    return false;
  }
};

TEST_F(ShellDrivers, RemoveTheEdgeOfShellsOfThreeToSix) {
  for (Call call : {Call::Modcoq, Call::Twin, Call::Optcoq})
    for (int n = 3; n <= 6; ++n) {
      SCOPED_TRACE("driver " + std::to_string(int(call)) + " ring " + std::to_string(n));
      use(tetra_kit::wrapped_bipyramid(n, 1.5), n);
      const kint ne0 = ne;
      tet_sd_record(k).m_no2facemo.NAME.assign("NONAME");
      const std::string word = run(call, ne + 2 * n, {3, 5});
      EXPECT_EQ(word, call == Call::Optcoq ? "1" : "AVANCE");
      EXPECT_EQ(ne, ne0 + std::max(n - 4, 0));
      EXPECT_FALSE(edge_exists(1, 2));
      EXPECT_EQ(tetra_kit::check_mesh(current(), {.ball = true}), "");
      if (call == Call::Twin && n == 3) {
        // The ring triangle (r1, r3, r2) is the face its evaluator reads.
        const KernelRecord &r = tet_sd_record(k);
        EXPECT_EQ((std::array<kint, 3>{r.m_farski.IF1, r.m_farski.IF2, r.m_farski.IF3}),
                  (std::array<kint, 3>{3, 5, 4}));
      }
      EXPECT_EQ(std::string(tet_sd_record(k).m_no2facemo.NAME.view()),
                call == Call::Modcoq ? "MODCOQ" : call == Call::Optcoq ? "OPTCOQ" : "NONAME");
    }
}

TEST_F(ShellDrivers, RoomAndSmallShells) {
  // Exactly 2m + NE proceeds, one less leaves everything as it was.
  for (kint spare : {0, -1}) {
    use(tetra_kit::wrapped_bipyramid(5, 1.5), 5);
    const std::vector<kint> before = m.elem;
    EXPECT_EQ(run(Call::Modcoq, ne + 10 + spare), spare == 0 ? "AVANCE" : "STABLE");
    if (spare) {
      EXPECT_EQ(m.elem, before);
    }
  }
  // optcoq asks for m + NE only.
  use(tetra_kit::wrapped_bipyramid(5, 1.5), 5);
  EXPECT_EQ(run(Call::Optcoq, ne + 5), "1");
  use(tetra_kit::wrapped_bipyramid(5, 1.5), 5);
  EXPECT_EQ(run(Call::Optcoq, ne + 4), "0");
  // Two elements of a shell: nothing, whatever the room.
  use(tetra_kit::wrapped_bipyramid(4, 1.5), 4);
  l.resize(2);
  const std::vector<kint> before = m.elem;
  EXPECT_EQ(run(Call::Modcoq, 1000), "STABLE");
  EXPECT_EQ(m.elem, before);
  // A list element without the edge: nothing.
  use(tetra_kit::wrapped_bipyramid(4, 1.5), 4);
  l[2] = 7;
  EXPECT_EQ(run(Call::Modcoq, 1000), "STABLE");
}

TEST_F(ShellDrivers, RingOfThreeAdvancesButNeverExists) {
  use(tetra_kit::wrapped_bipyramid(3, 1.5), 3);
  const kint ne0 = ne;
  // (r1, r2) is an edge of the new elements, yet no existence test is made.
  EXPECT_EQ(run(Call::Modcoq, 1000, {3, 4}), "AVANCE");
  EXPECT_EQ(ne, ne0);
  EXPECT_EQ(m.elem[4 * 2], 0);
  EXPECT_EQ(m.velem[1 - 1], 1);
  EXPECT_EQ(m.velem[2 - 1], 2);
  EXPECT_EQ(tetra_kit::check_mesh(current()), "");
}

// A hexagon whose triangulations with the diagonal r2-r6 all fail but
// configuration 13 (diagonals r2-r6, r3-r6, r3-r5).
TestMesh hexagon_for_13() {
  return tetra_kit::wrapped_shell(
      {{{2.12, -0.73}}, {{-0.06, 1.02}}, {{-0.09, 0.38}}, {{-0.93, -0.74}}, {{-0.41, -0.39}}, {{0.07, -2.2}}}, 1.0);
}

TEST_F(ShellDrivers, TargetEdgeFoundInTheRewrittenList) {
  // A wanted r2-r6 makes the evaluator take configuration 13 with POSSIB.
  use(hexagon_for_13(), 6);
  want(4, 8);
  EXPECT_EQ(run(Call::Modcoq, 1000, {4, 8}, 100), "EXISTE");
  EXPECT_EQ(tet_sd_record(k).m_regene.POSSIB, 1);
  const kint *first = m.elem.data() + 4 * (l[0] - 1);
  EXPECT_EQ(std::vector<kint>(first, first + 4), (std::vector<kint>{5, 4, 8, 1}));
  EXPECT_EQ(tetra_kit::check_mesh(current()), "");
  // Without the wanted edge POSSIB stays 0: "AVANCE" even when the target
  // edge was created.
  use(hexagon_for_13(), 6);
  eent.clear();
  std::fill(ehead.begin(), ehead.end(), 0);
  EXPECT_EQ(run(Call::Modcoq, 1000, {4, 8}, 100), "AVANCE");
  EXPECT_EQ(tetra_kit::check_mesh(current()), "");
}

TEST_F(ShellDrivers, OptcoqWritesWhatModcoqWrites) {
  use(tetra_kit::wrapped_bipyramid(6, 1.5), 6);
  ASSERT_EQ(run(Call::Modcoq, 1000), "AVANCE");
  const std::vector<kint> by_modcoq = m.elem;
  use(tetra_kit::wrapped_bipyramid(6, 1.5), 6);
  ASSERT_EQ(run(Call::Optcoq, 1000), "1");
  EXPECT_EQ(m.elem, by_modcoq);
}

TEST_F(ShellDrivers, ListRewrites) {
  const struct {
    int n, config;
    std::vector<kint> list;
  } cases[] = {
      {5, 2, {1, 2, 4, 4, 5}},             // position 3: the fan's middle a-side element
      {6, 2, {1, 2, 4, 4, 6, 6}},          // fan
      {6, 8, {1, 2, 4, 4, 5, 6}},          // central
      {6, 10, {1, 2, 4, 4, 6, 6}},         // zigzag a
      {6, 14, {3, 2, 3, 4, 1, 6}},         // zigzag b
  };
  const kint edge[2] = {1, 2};
  for (const auto &c : cases) {
    SCOPED_TRACE("ring " + std::to_string(c.n) + " configuration " + std::to_string(c.config));
    use(tetra_kit::wrapped_bipyramid(c.n, 1.5), c.n);
    if (c.n == 5) {
      tet_shell_update_5_6(k, l.data(), c.config, edge, m.elem.data(), m.neig.data(), ne, m.velem.data());
    } else {
      tet_shell6_record_ring(k, m.elem.data(), m.neig.data(), l.data(), 1, 2);
      auto update = c.config <= 6    ? tet_shell_update_6_8_fan
                    : c.config <= 8  ? tet_shell_update_6_8_central
                    : c.config <= 11 ? tet_shell_update_6_8_zigzag_a
                                     : tet_shell_update_6_8_zigzag_b;
      update(k, l.data(), c.config, edge, m.elem.data(), m.neig.data(), ne, m.velem.data());
    }
    EXPECT_EQ(l, c.list);
    EXPECT_EQ(tetra_kit::check_mesh(current(), {.ball = true}), "");
  }
}

}  // namespace
