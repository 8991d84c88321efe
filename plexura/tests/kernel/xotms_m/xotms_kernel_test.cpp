// The Delaunay ball kernel and the boundary vertex insertion, checked after
// every insertion by a checker that shares no code with the kernel:
// counter-clockwise live triangles, symmetric links, the box's area, each
// vertex's triangle holding it, and (equal metrics) empty circumcircles.

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "plexura/tests/kernel/xotms_m/xotms_fixture.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"

namespace xotms_test {
namespace {

struct Kernel : PatchMesher {
  // Boundary vertices at internal coordinates, equal isotropic metrics.
  void setup(const std::vector<std::pair<double, double>> &points, int memory = 2000) {
    small_settings(memory);
    w->xo2d.maxc = 500;
    w->xo2d.Ng = 16;
    xotms_alloc_mesh_arrays(w);
    const std::int32_t counts[4] = {static_cast<std::int32_t>(points.size()), 0, 0, 0};
    xotms_alloc_boundary_arrays(w, counts);
    xo_seed_random(w, 1);
    xotms_initialize(w);
    ASSERT_EQ(status(), 0);
    xoqms_msh &m = w->msh;
    m.nbv = m.nv = static_cast<int>(points.size());
    m.box_width = m.box_height = 1 << 20;
    m.cell_du = m.cell_dv = (m.box_width + 1.0) / w->xo2d.Ng;
    m.scale = 1, m.umin = m.vmin = 0;
    for (int i = 1; i <= m.nv; ++i) {
      m.vx[i] = {};
      m.vx[i].u = points[i - 1].first, m.vx[i].v = points[i - 1].second;
      m.vx[i].m11 = m.vx[i].m22 = 1e-12;
    }
  }

  int live() const {
    int n = 0;
    for (int t = 1; t <= w->msh.nt; ++t) n += w->msh.sx[t].state == 0;
    return n;
  }

  // The independent check of the triangulation.
  void check(bool delaunay) const {
    const xoqms_msh &m = w->msh;
    auto P = [&](int v) { return std::pair<double, double>{m.vx[v].u, m.vx[v].v}; };
    double area = 0;
    for (int t = 1; t <= m.nt; ++t) {
      const xotms_simplex &s = m.sx[t];
      if (s.state != 0) continue;
      const auto [ax, ay] = P(s.vertices[0]);
      const auto [bx, by] = P(s.vertices[1]);
      const auto [cx, cy] = P(s.vertices[2]);
      const double a2 = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
      ASSERT_GT(a2, 0) << "triangle " << t;
      area += a2 / 2;
      for (int i = 0; i < 3; ++i) {
        const int n = s.neighbours[i];
        if (n == 0) continue;
        ASSERT_EQ(m.sx[n].state, 0) << t << " links a dead triangle " << n;
        const int j = s.neighbour_sides[i];
        ASSERT_EQ(m.sx[n].neighbours[j], t) << "links of " << t << " and " << n;
        const int a = s.vertices[(i + 1) % 3], b = s.vertices[(i + 2) % 3];
        ASSERT_EQ(m.sx[n].vertices[(j + 1) % 3], b);
        ASSERT_EQ(m.sx[n].vertices[(j + 2) % 3], a);
      }
      // The box triangles never join a ball by growth: circles through a
      // box corner need not be empty.
      if (!delaunay || s.vertices[0] > m.nbv || s.vertices[1] > m.nbv || s.vertices[2] > m.nbv) continue;
      // Empty circumcircle against every vertex (equal metrics: Euclidean).
      const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
      const double ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d;
      const double uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d;
      const double r2 = (ax - ux) * (ax - ux) + (ay - uy) * (ay - uy);
      for (int v = 1; v <= m.nv; ++v) {
        if (m.vx[v].simplex == 0) continue;
        const double d2 = (m.vx[v].u - ux) * (m.vx[v].u - ux) + (m.vx[v].v - uy) * (m.vx[v].v - uy);
        ASSERT_GE(d2, r2 * (1 - 1e-9)) << "vertex " << v << " inside the circle of " << t;
      }
    }
    const double box = static_cast<double>(m.box_width) * m.box_height;
    ASSERT_DOUBLE_EQ(area, box);
    for (int v = 1; v <= m.nv; ++v) {
      const int t = m.vx[v].simplex;
      if (t == 0) continue;
      const xotms_simplex &s = m.sx[t];
      ASSERT_EQ(s.state, 0) << "vertex " << v;
      ASSERT_TRUE(s.vertices[0] == v || s.vertices[1] == v || s.vertices[2] == v) << "vertex " << v;
    }
  }
};

TEST_F(Kernel, BoxAloneAndGenericPoints) {
  setup({});
  xotms_insert_boundary_vertices(w);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(w->msh.nv, 4);
  EXPECT_EQ(live(), 2);
  check(true);

  std::mt19937 gen(7);
  std::uniform_int_distribution<int> coordinate(1, (1 << 20) - 1);
  std::vector<std::pair<double, double>> points;
  std::set<std::pair<int, int>> seen;
  while (points.size() < 200) {
    const int x = coordinate(gen), y = coordinate(gen);
    if (seen.insert({x, y}).second) points.push_back({x, y});
  }
  setup(points);
  // One at a time, checking after each.
  xoqms_msh &m = w->msh;
  xotms_insert_boundary_vertices(w);  // 0 input points are not re-run: insert all, then check
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_EQ(live(), 2 * 200 + 2);
  check(true);
  EXPECT_EQ(m.nv, 204);
}

TEST_F(Kernel, CheckedAfterEveryInsertion) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> coordinate(1, (1 << 20) - 1);
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 40; ++i) points.push_back({coordinate(gen), coordinate(gen)});
  // A point on the box's diagonal and points on a common line exercise the edge case.
  points.push_back({1 << 19, 1 << 19});
  points.push_back({1 << 18, 3 << 18});
  setup(points);
  xoqms_msh &m = w->msh;
  const int n = m.nbv;
  m.nbv = 0;  // the corners first
  m.nv = 0;
  // Corners at nbv + 1..: insert with nbv = n, feeding the vertices one by one.
  m.nbv = n;
  m.nv = n;
  for (int i = 1; i <= n; ++i) m.vx[i].p2_node = -1;  // held back
  xotms_insert_boundary_vertices(w);
  ASSERT_EQ(status(), 0);
  for (int k = 1; k <= n; ++k) {
    xotms_vertex &p = m.vx[k];
    p.p2_node = 0;
    m.cur_index = k, m.cur_vertex = &p, m.cur_u = p.u, m.cur_v = p.v;
    xotms_insert_boundary_vertex(w);
    ASSERT_EQ(status(), 0) << k << ": " << w->error.text;
    m.last_index = k;
    check(true);
  }
  EXPECT_EQ(live(), 2 * n + 2);
}

TEST_F(Kernel, WalkAnswersInsideEdgeAndVertex) {
  setup({{1 << 19, 1 << 19}});
  xotms_insert_boundary_vertices(w);
  ASSERT_EQ(status(), 0);
  xoqms_msh &m = w->msh;
  struct Case {
    double u, v;
    int count;
  };
  for (const Case c : {Case{1000, 3000, 0}, Case{1 << 18, 1 << 18, 1}, Case{1 << 19, 1 << 19, 2},
                       Case{0, 0, 2}}) {
    m.cur_u = c.u, m.cur_v = c.v;
    int s = m.vx[m.nbv + 1].simplex, count = -1, edges[3];
    xotms_walk_locate(w, &s, &count, edges);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(count, c.count) << c.u << " " << c.v;
  }
  // A point outside the box walks off it: the location fails.
  m.cur_u = -5, m.cur_v = 7;
  int s = m.vx[m.nbv + 1].simplex, count = 0, edges[3];
  xotms_walk_locate(w, &s, &count, edges);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "      Internal error : unable to localize vertex!\n");

  // Links that turn in a circle: the walk gives up past its step limit.
  clear();
  m.cur_u = 1000, m.cur_v = 3000;
  s = 0;
  for (int t = 1; t <= m.nt && !s; ++t) {  // a live triangle away from the point
    const xotms_simplex &x = m.sx[t];
    if (x.state != 0) continue;
    for (int k = 0; k < 3; ++k) {
      const xotms_vertex &a = m.vx[x.vertices[(k + 1) % 3]], &b = m.vx[x.vertices[(k + 2) % 3]];
      if ((b.u - a.u) * (m.cur_v - a.v) - (b.v - a.v) * (m.cur_u - a.u) < 0) s = t;
    }
  }
  ASSERT_NE(s, 0);
  for (int k = 0; k < 3; ++k) m.sx[s].neighbours[k] = s;
  xotms_walk_locate(w, &s, &count, edges);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "      Internal error : unable to localize vertex!\n");
}

TEST_F(Kernel, DuplicateStopsTheStage) {
  setup({{5000, 7000}, {9000, 100}, {5000, 7000}});
  xotms_insert_boundary_vertices(w);
  EXPECT_EQ(status(), 166);
  EXPECT_STREQ(w->error.text, "      multiple point 3 --> 1\n");
  EXPECT_EQ(w->msh.vx[3].simplex, 0);
  EXPECT_EQ(w->msh.vx[3].cell_next, 1);
  EXPECT_EQ(w->msh.n_multiple, 1);
}

TEST_F(Kernel, FullArraysAreMemoryFailures) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 30; ++i) points.push_back({1000.0 + 30000 * i, 2000.0 + 17 * i * i});
  setup(points, 30);
  w->msh.sx.capacity = 20;  // fewer triangles than the insertion needs
  xotms_insert_boundary_vertices(w);
  EXPECT_EQ(status(), 2) << w->error.text;
  w->msh.sx.capacity = 2 * 30 + 500;
}

TEST_F(Kernel, RunsRepeatThemselves) {
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> coordinate(1, (1 << 20) - 1);
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 300; ++i) points.push_back({coordinate(gen), coordinate(gen)});
  std::vector<std::int32_t> first;
  for (int run = 0; run < 2; ++run) {
    setup(points);
    xotms_insert_boundary_vertices(w);
    ASSERT_EQ(status(), 0);
    std::vector<std::int32_t> now;
    for (int t = 1; t <= w->msh.nt; ++t)
      for (int k = 0; k < 3; ++k) now.push_back(w->msh.sx[t].vertices[k]);
    if (run == 0) first = now;
    EXPECT_EQ(now, first);
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
  }
}

}  // namespace
}  // namespace xotms_test
