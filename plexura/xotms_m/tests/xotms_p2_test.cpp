// P2-MESH GENERATION on a meshed square: one node per interior edge, shared
// by both triangles and at the edge's (u,v) middle; boundary edges carry
// their own nodes; a missing boundary edge and a full vertex array fail.

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plexura/xotms_m/tests/xotms_patches.h"
#include "plexura/xotms_m/xotms_field.h"
#include "plexura/xotms_m/xotms_kernel.h"
#include "plexura/xotms_m/xotms_length.h"

namespace xotms_test {
namespace {

struct P2 : Front {
  void SetUp() override {
    Front::SetUp();
    load({square_loop()}, kConstant);
    xotms_initialize(w);
    xotms_read_data(w);
    xotms_insert_boundary_vertices(w);
    xotms_recover_boundary_edges(w);
    xotms_identify_domains(w);
    xotms_field_points_advancing_front(w);
    ASSERT_EQ(status(), 0) << w->error.text;
    // The boundary's middle nodes, numbers of their own.
    for (int j = 1; j <= w->msh.ne; ++j) w->msh.ee[j].m1 = kFirstBoundaryNode + j;
  }
  static constexpr int kFirstBoundaryNode = 1000000;
};

TEST_F(P2, OneSharedNodePerInteriorEdge) {
  xoqms_msh &m = w->msh;
  std::set<std::pair<int, int>> boundary, interior;
  for (int j = 1; j <= m.ne; ++j) boundary.insert(std::minmax(m.ee[j].a, m.ee[j].b));
  for (int t = 1; t <= m.nt; ++t) {
    const xotms_simplex &s = m.sx[t];
    if (s.ref < 1 || s.ref > m.nsd) continue;
    for (int i = 0; i < 3; ++i) {
      const auto e = std::minmax(s.vertices[(i + 1) % 3], s.vertices[(i + 2) % 3]);
      if (!boundary.count(e)) interior.insert(e);
    }
  }
  const int nv = m.nv;
  w->xo2d.verb = 40;
  xotms_p2_mesh_generation(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_TRUE(said("<<<<<<<<<< P2-MESH GENERATION >>>>>>>>>>\n"));
  EXPECT_EQ(text().find("mesh p2"), std::string::npos);
  EXPECT_EQ(m.nv_p1, nv);
  EXPECT_EQ(m.nv, nv + static_cast<int>(interior.size()));
  std::map<std::pair<int, int>, int> node;
  for (int t = 1; t <= m.nt; ++t) {
    const xotms_simplex &s = m.sx[t];
    if (s.ref < 0) continue;
    for (int i = 0; i < 3; ++i) {
      const int a = s.vertices[(i + 1) % 3], b = s.vertices[(i + 2) % 3];
      const auto e = std::minmax(a, b);
      const int z = s.p2_nodes[i];
      if (s.ref == 0 && !boundary.count(e)) {
        EXPECT_EQ(z, 0);  // the exterior makes no node
        continue;
      }
      auto [at, fresh] = node.insert({e, z});
      EXPECT_EQ(at->second, z) << "both slots of an edge name one node";
      if (boundary.count(e)) {
        EXPECT_GT(z, kFirstBoundaryNode);
      } else if (fresh) {
        ASSERT_GT(z, nv);
        ASSERT_LE(z, m.nv);
        EXPECT_EQ(m.vx[z].u, 0.5 * (m.vx[a].u + m.vx[b].u));
        EXPECT_EQ(m.vx[z].v, 0.5 * (m.vx[a].v + m.vx[b].v));
        EXPECT_EQ(m.vx[z].p2_node, -1);
        EXPECT_GT(m.vx[z].m11, 0);
      }
    }
  }
}

TEST_F(P2, MissingBoundaryEdgeIsStatusSix) {
  xoqms_msh &m = w->msh;
  const int nv = m.nv;
  m.ee[2].b = m.ee[5].b;  // ends not joined by an edge
  w->xo2d.verb = 50;
  xotms_p2_mesh_generation(w);
  EXPECT_EQ(status(), 6);
  EXPECT_EQ(std::string(w->error.text),
            "      edge 2 is not found (" + std::to_string(m.ee[2].a) + " " + std::to_string(m.ee[2].b) + ")\n");
  EXPECT_EQ(m.nv, nv);
  EXPECT_NE(text().find("      mesh p2 --> "), std::string::npos);  // timed all the same
}

TEST_F(P2, NoRoomForTheNodesIsStatusTwo) {
  xoqms_msh &m = w->msh;
  const int nv = m.nv, capacity = m.vx.capacity;
  m.vx.capacity = nv + 2;
  xotms_p2_mesh_generation(w);
  m.vx.capacity = capacity;
  EXPECT_EQ(status(), 2);
  EXPECT_EQ(m.nv, nv);
}

// The P2 reports on one six-node triangle laid into the arrays: vertices
// 1..3, mid nodes 4..6 (node 4+i on the edge opposite vertex i), unit metric.
struct P2Quality : P2 {
  void lay(const double (*x)[2]) {
    xoqms_msh &m = w->msh;
    w->xo2d.metric_flag = 2;
    for (int k = 1; k <= 6; ++k) {
      xotms_vertex &v = m.vx[k];
      v.u = x[k - 1][0], v.v = x[k - 1][1];
      v.m11 = v.m22 = v.mdet = 1, v.m12 = 0;
    }
    xotms_simplex &s = m.sx[1];
    s.state = 0;
    for (int i = 0; i < 3; ++i) s.vertices[i] = 1 + i, s.p2_nodes[i] = 4 + i;
    m.nt = 1;
  }
  // shape_qmin after the node-net report (flag) or the control-net one (-1).
  double quality(int flag) {
    if (flag < 0) xotms_p2_extended_mesh_quality(w);
    else xotms_p2_mesh_quality(w, flag);
    return w->msh.shape_qmin;
  }
};

// A straight element with its nodes at the edge middles scores its P1 value
// in every report; an equilateral one 1.0000001, in the unprinted bin 10.
TEST_F(P2Quality, StraightElementsScoreTheirP1Value) {
  const double right[6][2] = {{0, 0}, {4, 0}, {0, 3}, {2, 1.5}, {0, 1.5}, {2, 0}};
  lay(right);
  const double p1 = xotms_p1_mesh_quality(w, 0);
  EXPECT_GT(p1, 0.5);
  for (int flag : {0, 1, -1}) EXPECT_NEAR(quality(flag), p1, 1e-12) << flag;
  const double h = std::sqrt(3.0) / 2;
  const double equilateral[6][2] = {{0, 0}, {1, 0}, {0.5, h}, {0.75, h / 2}, {0.25, h / 2}, {0.5, 0}};
  lay(equilateral);
  w->xo2d.verb = 50;
  for (int flag : {0, 1, -1}) {
    EXPECT_EQ(quality(flag), 1.0) << flag;  // the running minimum starts at 1
    EXPECT_NEAR(w->msh.shape_qavg, 1.0000001, 2e-8) << flag;
  }
  EXPECT_TRUE(said("      ---------- P2 EXTENDED MESH QUALITY ----------\n"));
  EXPECT_TRUE(said("      0 negative elements\n"));
  EXPECT_TRUE(said("       0.9 < Q < 1.0 -->          0     0.000   "));
}

// A mid node moved along its edge towards a corner keeps the node net
// counter-clockwise but folds the curved element there: negative with the
// fold test and in the control net only. A node pushed across the far side
// of its corner sub-triangle is negative in every report.
TEST_F(P2Quality, FoldsAndInvertedNodesAreNegative) {
  const double folded[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5, 0.5}, {0, 0.5}, {0.2, 0}};
  lay(folded);
  w->xo2d.verb = 50;
  EXPECT_GT(quality(0), 0);
  EXPECT_LT(quality(1), 0);
  EXPECT_TRUE(said("      1 negative elements\n"));
  EXPECT_LT(quality(-1), 0);
  const double inverted[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5, 0.5}, {0, 0.5}, {-0.3, 0.2}};
  lay(inverted);
  for (int flag : {0, 1, -1}) EXPECT_LT(quality(flag), 0) << flag;
  // Freed triangles are not measured: the fields keep their values.
  w->msh.sx[1].state = -1;
  w->msh.shape_qmin = 7;
  quality(0);
  EXPECT_EQ(w->msh.shape_qmin, 7);
}

// P2-MESH OPTIMIZATION on the square's P2 mesh; the boundary's middle nodes
// made vertices of their own past the interior ones.
struct P2Relocation : P2 {
  void SetUp() override {
    P2::SetUp();
    xoqms_msh &m = w->msh;
    xotms_p2_mesh_generation(w);
    ASSERT_EQ(status(), 0) << w->error.text;
    ASSERT_TRUE(m.vx.holds(m.nv + m.ne));
    for (int t = 1; t <= m.nt; ++t)
      for (int i = 0; i < 3; ++i) {
        std::int32_t &z = m.sx[t].p2_nodes[i];
        if (z <= kFirstBoundaryNode) continue;
        z = m.nv + (z - kFirstBoundaryNode);
        const xotms_vertex &a = m.vx[m.sx[t].vertices[(i + 1) % 3]], &b = m.vx[m.sx[t].vertices[(i + 2) % 3]];
        m.vx[z] = a;
        m.vx[z].u = std::round((a.u + b.u) / 2), m.vx[z].v = std::round((a.v + b.v) / 2);
      }
  }
  std::vector<std::pair<double, double>> fixed_nodes() const {
    const xoqms_msh &m = w->msh;
    std::vector<std::pair<double, double>> x;
    for (int k = 1; k <= m.nbv + 4; ++k) x.push_back({m.vx[k].u, m.vx[k].v});
    for (int k = m.nv + 1; k <= m.nv + m.ne; ++k) x.push_back({m.vx[k].u, m.vx[k].v});
    return x;
  }
  int lines(const std::string &start) const {
    int n = 0;
    for (const auto &msg : recorder.messages) n += msg.description.rfind(start, 0) == 0;
    return n;
  }
};

// A valid mesh: one pass of each repair stage finding nothing, five
// smoothing passes, the fixed nodes where they were, nothing negative.
TEST_F(P2Relocation, AValidMeshMakesOneRepairPassAndKeepsTheBoundary) {
  xoqms_msh &m = w->msh;
  ASSERT_GT(m.nv, m.nv_p1);
  const auto fixed = fixed_nodes();
  w->xo2d.verb = 50;
  xotms_p2_move_points(w);
  EXPECT_TRUE(said("<<<<<<<<<< P2-MESH OPTIMIZATION >>>>>>>>>>\n"));
  const int value = m.nv + 1 - m.nbv - 5;
  char repair[80];
  std::snprintf(repair, sizeof repair, "      move type 0  1 --> %7d         0                  0.00\n", value);
  EXPECT_EQ(lines(repair), 2) << text();
  EXPECT_EQ(lines("      move type 0  2 "), 0);
  EXPECT_EQ(lines("      move type 1 "), 5);
  EXPECT_EQ(lines("      move type 2 5 --> "), 1);
  EXPECT_EQ(lines("      * -- MovePoints --> "), 1);
  EXPECT_EQ(fixed_nodes(), fixed);
  xotms_p2_mesh_quality(w, 1);
  EXPECT_GT(m.shape_qmin, 0);
}

// An interior mid node pushed across its edge's neighbours folds the mesh;
// the stage repairs it: no negative element afterwards, fixed nodes kept.
TEST_F(P2Relocation, AFoldedNodeIsRepaired) {
  xoqms_msh &m = w->msh;
  const int K = m.nv_p1 + 1;
  const xotms_simplex &t = m.sx[m.vx[K].simplex];
  const int a = t.p2_nodes[0] == K ? 0 : t.p2_nodes[1] == K ? 1 : 2;
  const xotms_vertex &opposite = m.vx[t.vertices[a]];
  // Far past the opposite vertex of its triangle.
  m.vx[K].u = std::round(2 * opposite.u - m.vx[K].u), m.vx[K].v = std::round(2 * opposite.v - m.vx[K].v);
  xotms_p2_mesh_quality(w, 1);
  ASSERT_LT(m.shape_qmin, 0);
  const auto fixed = fixed_nodes();
  xotms_p2_move_points(w);
  xotms_p2_mesh_quality(w, 1);
  EXPECT_GT(m.shape_qmin, 0);
  EXPECT_EQ(fixed_nodes(), fixed);
}

}  // namespace
}  // namespace xotms_test
