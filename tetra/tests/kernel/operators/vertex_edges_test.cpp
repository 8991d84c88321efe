// Edge optimisation around a vertex on a wrapped five-element shell whose
// axis (A, B) is long: the axis goes, unless the vertex is protected, the
// edge is held by the edge hash, or every element uses a box corner; the
// checker runs after every call.

#include <gtest/gtest.h>

#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/operators/tet_vertex_edges.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// The mesh with `shift` unused vertices put in front of its own.
TestMesh shifted(const TestMesh &in, kint shift) {
  TestMesh m;
  for (kint v = 1; v <= shift; ++v) m.add_vertex(100.0 + v, 100, 100);
  for (kint v = 1; v <= in.np(); ++v) m.add_vertex(in.coor[3 * v - 3], in.coor[3 * v - 2], in.coor[3 * v - 1]);
  for (kint e = 1; e <= in.ne(); ++e)
    m.add_element(in.elem[4 * e - 4] + shift, in.elem[4 * e - 3] + shift, in.elem[4 * e - 2] + shift,
                  in.elem[4 * e - 1] + shift);
  tetra_kit::link_mesh(m);
  return m;
}

bool has_edge(const TestMesh &m, kint ne, kint a, kint b) {
  for (kint e = 1; e <= ne; ++e) {
    int hits = 0;
    for (int j = 0; j < 4; ++j) hits += m.elem[4 * e - 4 + j] == a || m.elem[4 * e - 4 + j] == b;
    if (hits == 2) return true;
  }
  return false;
}

struct VertexEdges : tetra_test::ShellTest<0> {
  TestMesh m;
  kint ne = 0, stamp = 0, changes = -1;
  std::vector<kint> eent, ehead = std::vector<kint>(256, 0), mark;

  void use(kint shift) {
    m = shifted(tetra_kit::wrapped_bipyramid(5, 1.5), shift);
    ne = m.ne();
    m.elem.resize(m.elem.size() + 40, 0);
    m.neig.resize(m.neig.size() + 40, 0);
    mark.assign(static_cast<std::size_t>(ne + 41), 0);
  }
  void hold_edge(kint a, kint b) {
    eent.push_back(std::min(a, b));
    eent.push_back(ehead[a + b - 1]);
    ehead[a + b - 1] = static_cast<kint>(eent.size() / 2);
  }
  void run(kint &v, kint limit) {
    optiar(k, v, changes, 1.0, limit, eent.data(), ehead.data(), 256, nullptr, m.elem.data(), m.neig.data(),
           ne + 40, ne, m.coor.data(), nullptr, m.velem.data(), mark.data(), stamp);
  }
  std::string check() const {
    TestMesh c = m;
    c.elem.resize(4 * ne);
    c.neig.resize(4 * ne);
    return tetra_kit::check_mesh(c, {.ball = true});
  }
};

TEST_F(VertexEdges, LongAxisIsRemoved) {
  use(8);
  kint v = 9;
  run(v, 1);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(has_edge(m, ne, 9, 10));
  EXPECT_EQ(check(), "");
  // Unlimited: further changes stop by themselves, the mesh stays sound.
  run(v, 1000);
  EXPECT_LT(changes, 1000);
  EXPECT_EQ(check(), "");
}

TEST_F(VertexEdges, AxisKept) {
  struct Case {
    const char *name;
    kint shift, v, limit;
    bool hold;
  };
  for (const Case &c : {Case{"limit 0", 8, -9, 0, false}, Case{"protected vertex", 8, -9, 1000, false},
                        Case{"edge held by the hash", 8, 9, 1000, true},
                        Case{"box corners only", 0, 1, 1000, false}}) {
    use(c.shift);
    eent.clear();
    std::fill(ehead.begin(), ehead.end(), 0);
    tet_sd_record(k).m_areski.NP2S2 = c.hold ? 100 : 0;
    if (c.hold) hold_edge(c.v, c.v + 1);
    const kint a = c.v < 0 ? -c.v : c.v;
    const std::vector<kint> before(m.elem.begin(), m.elem.begin() + 4 * ne);
    kint v = c.v;
    run(v, c.limit);
    EXPECT_EQ(v, a) << c.name;
    EXPECT_TRUE(has_edge(m, ne, a, a + 1)) << c.name;
    EXPECT_EQ(check(), "") << c.name;
    if (c.limit == 0 || c.shift == 0) {
      EXPECT_EQ(changes, 0) << c.name;
      EXPECT_EQ(std::vector<kint>(m.elem.begin(), m.elem.begin() + 4 * ne), before) << c.name;
    }
  }
}

}  // namespace
