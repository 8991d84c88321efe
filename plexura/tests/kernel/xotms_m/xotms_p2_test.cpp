// P2-MESH GENERATION on a meshed square: one node per interior edge, shared
// by both triangles and at the edge's (u,v) middle; boundary edges carry
// their own nodes; a missing boundary edge and a full vertex array fail.

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plexura/tests/kernel/xotms_m/xotms_patches.h"
#include "plexura/kernel/xotms_m/xotms_field.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"
#include "plexura/kernel/xotms_m/xotms_length.h"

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

// Whole driver runs with element "p2" on a patch like a holed face: the unit
// square with a round hole of radius 0.25, sizes graded along u. Every
// boundary edge arrives with its mid node (on the circle for the hole's
// edges, so those elements are curved); the run goes through P2 generation
// and relocation and ends compressed in parameter units.
struct P2Run : Front {
  struct Node {
    double u, v;
  };
  std::vector<Node> given;                   // the boundary nodes as loaded
  std::vector<std::array<int, 3>> edges;     // a, b, mid node
  static constexpr double kCx = 0.5, kCy = 0.5, kR = 0.25;

  void load_holed_square() {
    const Size h = kGraded;
    const Polygon outer = discretise(rect(0, 0, 1, 1), [&](double u, double v) { return 2 * h(u, v); });
    Polygon hole;
    const int n = 40;  // clockwise
    for (int k = 0; k < n; ++k) {
      const double a = -2 * M_PI * k / n;
      hole.push_back({kCx + kR * std::cos(a), kCy + kR * std::sin(a)});
    }
    w->xo2d.memory = 40000, w->xo2d.maxc = 2000, w->xo2d.maxs = 2000, w->xo2d.Ng = 64;
    w->xo2d.communication = 2;
    const int nv = 2 * static_cast<int>(outer.size() + hole.size());
    xotms_alloc_mesh_arrays(w);
    const std::int32_t counts[4] = {nv, nv / 2, 0, 0};
    xotms_alloc_boundary_arrays(w, counts);
    ASSERT_EQ(status(), 0) << w->error.text;
    xoqms_msh &m = w->msh;
    int v = 0, e = 0;
    auto vertex = [&](double u, double vv) {
      m.vx[++v] = {};
      m.vx[v].u = u, m.vx[v].v = vv, m.vx[v].h = h(u, vv);
      given.push_back({u, vv});
      return v;
    };
    for (const Polygon *loop : {&outer, static_cast<const Polygon *>(&hole)}) {
      const int first = v + 1, count = static_cast<int>(loop->size());
      for (int k = 0; k < count; ++k) {
        const auto [u0, v0] = (*loop)[k];
        const auto [u1, v1] = (*loop)[(k + 1) % count];
        const int a = vertex(u0, v0);
        double mu = (u0 + u1) / 2, mv = (v0 + v1) / 2;
        if (loop == &hole) {  // on the arc
          const double r = std::hypot(mu - kCx, mv - kCy);
          mu = kCx + (mu - kCx) * kR / r, mv = kCy + (mv - kCy) * kR / r;
        }
        const int mid = vertex(mu, mv);
        const int b = k + 1 < count ? mid + 1 : first;
        m.ee[++e] = {a, b, mid, 0, 0, 1};
        edges.push_back({a, b, mid});
      }
    }
    m.nv = nv, m.ne = e, m.nsd = 0;
    m.umin = m.vmin = 0, m.umax = m.vmax = 1;
    m.mem_nsizes = nv, m.mem_sizekind = 1;
    for (char *field : {w->xo2d.element, w->xo2d.element_mc}) std::snprintf(field, 8, "p2");
    w->xo2d.optim = 1;
    xo_seed_random(w, 1);
  }

  // The checker, sharing nothing with the mesher: the Jacobian of each
  // six-node element's quadratic map, sampled on a barycentric grid of
  // step 1/8 (corners included), must be positive; both triangles of an
  // interior edge name one node; a boundary edge's node is the one given.
  struct Checked {
    int elements = 0, negative = 0, unshared = 0, wrong_boundary_nodes = 0, moved_mid_nodes = 0;
  };
  Checked check_p2() const {
    const xoqms_msh &m = w->msh;
    Checked c;
    std::map<std::pair<int, int>, int> node;
    std::map<std::pair<int, int>, int> boundary;
    for (const auto &x : edges) boundary[std::minmax(x[0], x[1])] = x[2];
    for (int t = 1; t <= m.nt; ++t) {
      const xotms_simplex &s = m.sx[t];
      if (s.ref < 1 || s.ref > m.nsd) continue;
      ++c.elements;
      double V[3][2], M[3][2];
      for (int i = 0; i < 3; ++i) {
        const xotms_vertex &p = m.vx[s.vertices[i]], &q = m.vx[s.p2_nodes[i]];
        V[i][0] = p.u, V[i][1] = p.v, M[i][0] = q.u, M[i][1] = q.v;
        const int a = s.vertices[(i + 1) % 3], b = s.vertices[(i + 2) % 3];
        const auto key = std::minmax(a, b);
        const auto given_node = boundary.find(key);
        if (given_node != boundary.end()) {
          c.wrong_boundary_nodes += s.p2_nodes[i] != given_node->second;
          continue;
        }
        const auto [at, fresh] = node.insert({key, s.p2_nodes[i]});
        if (!fresh) c.unshared += at->second != s.p2_nodes[i];
        const xotms_vertex &A = m.vx[a], &B = m.vx[b];
        // Rounding to the integer grid aside: off by 1 % of the edge.
        if (fresh && std::hypot(q.u - (A.u + B.u) / 2, q.v - (A.v + B.v) / 2) > 0.01 * std::hypot(B.u - A.u, B.v - A.v))
          ++c.moved_mid_nodes;
      }
      bool negative = false;
      for (int i = 0; i <= 8 && !negative; ++i)
        for (int j = 0; i + j <= 8 && !negative; ++j) {
          const double x = i / 8.0, y = j / 8.0, z = 1 - x - y;  // L1, L2, L0
          double du[2], dv[2];
          for (int d = 0; d < 2; ++d) {
            du[d] = (4 * x - 1) * V[1][d] - (4 * z - 1) * V[0][d] + 4 * y * M[0][d] - 4 * y * M[1][d] +
                    4 * (z - x) * M[2][d];
            dv[d] = (4 * y - 1) * V[2][d] - (4 * z - 1) * V[0][d] + 4 * x * M[0][d] + 4 * (z - y) * M[1][d] -
                    4 * x * M[2][d];
          }
          negative = du[0] * dv[1] - du[1] * dv[0] <= 0;
        }
      c.negative += negative;
    }
    return c;
  }

  int lines(const std::string &start) const {
    int n = 0;
    for (const auto &msg : recorder.messages) n += msg.description.rfind(start, 0) == 0;
    return n;
  }
};

// At verbosity 40 both P2 stages announce themselves and send nothing else
// of theirs; at 50 the relocation's passes follow (five smoothing passes).
// Either way: a valid P2 mesh, its relocated mid nodes off their edges'
// middles, the boundary nodes where they were given.
TEST_F(P2Run, TheDriverRelocatesTheNodesOfAHoledPatch) {
  for (int verb : {40, 50}) {
    SCOPED_TRACE(verb);
    recorder.messages.clear();
    given.clear(), edges.clear();
    load_holed_square();
    w->xo2d.verb = verb;
    mesh();
    EXPECT_EQ(lines("<<<<<<<<<< P2-MESH GENERATION >>>>>>>>>>\n"), 1);
    EXPECT_EQ(lines("<<<<<<<<<< P2-MESH OPTIMIZATION >>>>>>>>>>\n"), 1);
    const int quiet = verb < 50;
    EXPECT_EQ(lines("      mesh p2 --> ") == 0, quiet);
    EXPECT_EQ(lines("      * -- MovePoints --> ") == 0, quiet);
    EXPECT_EQ(lines("      ---------- P2 EXTENDED MESH QUALITY ----------\n") == 0, quiet);
    EXPECT_EQ(lines("      move type 1 "), quiet ? 0 : 5);
    EXPECT_EQ(lines("      move type 2 "), quiet ? 0 : 5);
    const xoqms_msh &m = w->msh;
    EXPECT_EQ(m.nsd, 1);
    const Checked c = check_p2();
    EXPECT_GT(c.elements, 300);
    EXPECT_EQ(c.negative, 0);
    EXPECT_EQ(c.unshared, 0);
    EXPECT_EQ(c.wrong_boundary_nodes, 0);
    EXPECT_GT(c.moved_mid_nodes, 0);
    for (std::size_t k = 0; k < given.size(); ++k) {
      EXPECT_EQ(m.vx[k + 1].u, given[k].u) << k + 1;
      EXPECT_EQ(m.vx[k + 1].v, given[k].v) << k + 1;
    }
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
  }
}

}  // namespace
}  // namespace xotms_test
