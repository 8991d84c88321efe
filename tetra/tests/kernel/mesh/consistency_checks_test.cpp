// The between-stage checks: the neighbour table on broken copies of two
// tetrahedra sharing a face, and the volume check on inverted and flat
// elements.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

struct Checks : tetra_test::SessionTest {
  // Case and count of cont31's first trace line, or {-9, -9}.
  std::pair<long, long> traced_case() const {
    std::istringstream in(out);
    std::string word;
    while (in >> word)
      if (word == "CASE") {
        long c = -9, n = -9;
        in >> c >> n;
        return {c, n};
      }
    return {-9, -9};
  }
  long lines_with(const std::string &word) const {
    long n = 0;
    for (std::size_t at = out.find(word); at != std::string::npos; at = out.find(word, at + 1)) ++n;
    return n;
  }
  void check(TestMesh &m) {
    kw::LERROR(k) = 0;
    kw::CODERR(k) = 0;
    out.clear();
    conto3(k, m.ne(), m.elem.data(), m.neig.data());
  }
};

// Element 1 = (1, 2, 3, 4) and element 2 over its face (2, 3, 4).
TEST_F(Checks, NeighbourTableFaults) {
  kw::IMPRE(k) = -1;
  TestMesh sound = tetra_kit::two_tetrahedra();
  check(sound);
  EXPECT_FALSE(kw::LERROR(k));
  EXPECT_TRUE(out.empty());

  // Slot of element 2 holding its link to element 1, and its slot of vertex 2.
  const int back = static_cast<int>(std::find(sound.neig.begin() + 4, sound.neig.end(), 1) - sound.neig.begin());
  const int v2 = static_cast<int>(std::find(sound.elem.begin() + 4, sound.elem.end(), 2) - sound.elem.begin());
  const int free_slot = back == 4 ? 5 : 4;
  struct Case {
    const char *name;
    std::function<void(TestMesh &)> damage;
    long which, count;
  };
  const std::vector<Case> cases = {
      {"neighbour beyond ne", [](TestMesh &m) { m.neig[0] = 3; }, 0, -1},
      {"neighbour's neighbour beyond ne", [&](TestMesh &m) { m.neig[free_slot] = 7; }, 0, -1},
      {"no link back", [&](TestMesh &m) { m.neig[back] = 0; }, 1, 0},
      {"negative link back", [&](TestMesh &m) { m.neig[back] = -1; }, 1, 0},
      {"linked back twice", [&](TestMesh &m) { m.neig[free_slot] = 1; }, 1, 2},
      {"other vertices", [&](TestMesh &m) { m.elem[v2] = 6; }, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestMesh m = sound;
    c.damage(m);
    check(m);
    EXPECT_TRUE(kw::LERROR(k));
    EXPECT_EQ(kw::CODERR(k), 9999);
    EXPECT_EQ(std::string(kw::NAMERR(k), 6), "CONT31");
    EXPECT_EQ(traced_case(), std::make_pair(c.which, c.count));
    // Rows only of the elements that exist.
    EXPECT_EQ(lines_with(" SIMP "), c.which == 0 ? 1 : 2);
    EXPECT_EQ(lines_with(" VOIS "), c.which == 0 ? 1 : 2);
  }
}

TEST_F(Checks, SharedFaceRunTheSameWayRound) {
  // Element 2's slots reordered (its neighbours alongside): the even orders
  // pass, the odd ones fail on the orientation, with every one of its cases.
  const TestMesh sound = tetra_kit::two_tetrahedra();
  std::array<int, 4> p{0, 1, 2, 3};
  std::set<long> seen;
  do {
    TestMesh m = sound;
    for (int i = 0; i < 4; ++i) {
      m.elem[4 + i] = sound.elem[4 + p[i]];
      m.neig[4 + i] = sound.neig[4 + p[i]];
    }
    int inversions = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) inversions += p[i] > p[j];
    kw::IMPRE(k) = -1;
    check(m);
    EXPECT_EQ(static_cast<bool>(kw::LERROR(k)), inversions % 2 == 1);
    if (kw::LERROR(k)) seen.insert(traced_case().first);
  } while (std::next_permutation(p.begin(), p.end()));
  EXPECT_EQ(seen, (std::set<long>{4, 5, 6}));

  // Silent unless tracing; free elements are not examined.
  TestMesh m = sound;
  m.neig[0] = 9;
  kw::IMPRE(k) = 0;
  check(m);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_TRUE(out.empty());
  m.elem[0] = 0;
  m.elem[4] = 0;
  check(m);
  EXPECT_FALSE(kw::LERROR(k));
}

TEST_F(Checks, VolumesInvertedAndFlat) {
  TestMesh m = tetra_kit::unit_right_tetrahedron();
  m.elem.clear();
  m.add_vertex(0.4, 0.4, 0.4);  // 0.2 beyond the face x + y + z = 1
  m.add_vertex(1, 1, 0);
  m.add_element(2, 4, 3, 5);    // inverted, orientation value -0.2, first
  m.add_element(1, 2, 3, 4);    // value 1
  m.add_element(1, 2, 3, 6);    // flat
  m.add_element(0, 0, 0, 0);    // free
  kw::IMPRE(k) = -1;
  kw::MAXERR(k) = 100;
  calvmi(k, m.ne(), m.elem.data(), m.coor.data());
  EXPECT_EQ(kw::CODERR(k), 9001);
  EXPECT_FALSE(kw::LERROR(k));
  // An inverted first element sets the smallest volume by its size.
  EXPECT_NEAR(qv::tetra::tet_sd_record(k).m_volbd.VOLMIN, 0.1, 1e-12);
  ASSERT_EQ(recorder.messages.size(), 4u);
  for (int i : {0, 1}) EXPECT_NE(recorder.messages[i].description.find("WITH VERTICES"), std::string::npos);
  EXPECT_EQ(recorder.messages[0].integers.at(0), 1);
  EXPECT_EQ(recorder.messages[1].integers.at(0), 3);
  const auto &summary = recorder.messages[3];
  EXPECT_NE(summary.description.find("NEGATIVE VOLUME TETS"), std::string::npos);
  EXPECT_EQ(summary.integers.at(0), 1);
  EXPECT_EQ(summary.integers.at(1), 1);
  EXPECT_NEAR(summary.reals.at(0), 0.2, 1e-12);
  EXPECT_NE(recorder.messages[2].description.find("RATIO MAX/MIN"), std::string::npos);
}

TEST_F(Checks, VolumesOfSoundAndEmptyMeshes) {
  TestMesh m = tetra_kit::two_tetrahedra();
  kw::CODERR(k) = 0;
  calvmi(k, m.ne(), m.elem.data(), m.coor.data());
  EXPECT_EQ(kw::CODERR(k), 0);
  EXPECT_NEAR(qv::tetra::tet_sd_record(k).m_volbd.VOLMIN, 0.5, 1e-12);
  EXPECT_TRUE(recorder.messages.empty());
  calvmi(k, 0, m.elem.data(), m.coor.data());
  EXPECT_EQ(qv::tetra::tet_sd_record(k).m_volbd.VOLMIN, 5e29);
  EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace
