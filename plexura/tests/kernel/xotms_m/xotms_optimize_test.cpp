// Edge swaps and vertex moves of the patch mesher on hand-built meshes:
// a quadrilateral of two triangles whose diagonal should flip, and a
// vertex inside a square ring of four triangles.

#include <algorithm>
#include <cmath>
#include <string>

#include "plexura/tests/kernel/xotms_m/xotms_fixture.h"
#include "plexura/kernel/xotms_m/xotms_field.h"
#include "plexura/kernel/xotms_m/xotms_length.h"

namespace xotms_test {
namespace {

struct Swaps : PatchMesher {
  void SetUp() override {
    PatchMesher::SetUp();
    small_settings();
    xotms_alloc_mesh_arrays(w);
    xotms_initialize(w);  // the walks' tables
    ASSERT_EQ(status(), 0);
  }
  void vertex(int i, double u, double v, double metric = 1) {
    xotms_vertex &p = w->msh.vx[i];
    p = {};
    p.u = u, p.v = v;
    p.m11 = p.m22 = p.mdet = metric;
    p.h = p.coef = 1;
  }
  void triangle(int t, int a, int b, int c) {
    xotms_simplex &s = w->msh.sx[t];
    s = {};
    s.vertices[0] = a, s.vertices[1] = b, s.vertices[2] = c;
    s.ref = 1;
  }
  void link(int t, int i, int u, int j) {
    xoqms_msh &m = w->msh;
    m.sx[t].neighbours[i] = u, m.sx[t].neighbour_sides[i] = j;
    m.sx[u].neighbours[j] = t, m.sx[u].neighbour_sides[j] = i;
  }
  // (P, A, B) and (Q, B, A) on the long diagonal A-B: P 1, A 2, B 3, Q 4.
  void quad(double qu = 1, double qv = 0) {
    xoqms_msh &m = w->msh;
    vertex(1, -1, 0), vertex(2, 0, -10), vertex(3, 0, 10), vertex(4, qu, qv);
    triangle(1, 1, 2, 3), triangle(2, 4, 3, 2);
    link(1, 0, 2, 0);
    m.nv = 4, m.nt = 2, m.nsd = 1, m.nbv = 0;
    xotms_p1_mesh_quality(w, 0);
  }
  bool swapped() const { return w->msh.sx[1].vertices[2] == 4; }
  // Every triangle counter-clockwise, every link symmetric.
  void check() const {
    const xoqms_msh &m = w->msh;
    for (int t = 1; t <= m.nt; ++t) {
      const xotms_simplex &s = m.sx[t];
      const xotms_vertex &a = m.vx[s.vertices[0]], &b = m.vx[s.vertices[1]], &c = m.vx[s.vertices[2]];
      EXPECT_GT((b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u), 0) << t;
      for (int i = 0; i < 3; ++i)
        if (s.neighbours[i]) {
          EXPECT_EQ(m.sx[s.neighbours[i]].neighbours[s.neighbour_sides[i]], t);
        }
    }
  }
};

TEST_F(Swaps, DiagonalFlipsUnlessBlocked) {
  struct Case {
    const char *name;
    void (*prepare)(xoqms_msh &m);
    bool swaps;
  };
  const Case cases[] = {
      {"a thin pair", [](xoqms_msh &) {}, true},
      {"stored measures at the threshold",
       [](xoqms_msh &m) { m.sx[1].quality = m.sx[2].quality = 0.23094008201837013; }, false},
      {"flag 1", [](xoqms_msh &m) { m.sx[1].edge_flags[0] = m.sx[2].edge_flags[0] = 1; }, false},
      {"flag 2", [](xoqms_msh &m) { m.sx[1].edge_flags[0] = m.sx[2].edge_flags[0] = 2; }, false},
      {"flag -1", [](xoqms_msh &m) { m.sx[1].edge_flags[0] = m.sx[2].edge_flags[0] = -1; }, false},
      {"two subdomains", [](xoqms_msh &m) { m.sx[2].ref = 2, m.nsd = 2; }, false},
      {"rigid between boundary vertices", [](xoqms_msh &m) { m.rigid_copy = 1, m.nbv = 4; }, false},
      {"not rigid between boundary vertices", [](xoqms_msh &m) { m.rigid_copy = 0, m.nbv = 4; }, true},
      {"P made on the edge A-Q", [](xoqms_msh &m) { m.vx[1].new_number = 2, m.vx[1].edge_next = 4; }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    quad();
    w->msh.rigid_copy = 0;
    c.prepare(w->msh);
    xotms_optimize_swap_pass(w, 140, 0, 2.01);
    EXPECT_EQ(swapped(), c.swaps);
    check();
    if (c.swaps) {
      // The new diagonal carries the level's mark, the outer edges 3.
      EXPECT_EQ(w->msh.sx[1].edge_flags[1], 140);
      EXPECT_EQ(w->msh.sx[2].edge_flags[w->msh.sx[1].neighbour_sides[1]], 140);
      EXPECT_EQ(w->msh.vx[2].simplex, 1);
      EXPECT_EQ(w->msh.vx[3].simplex, 2);
    }
  }
}

TEST_F(Swaps, ScheduleFactorsComeFromRepeatedSubtraction) {
  double f[5];
  xotms_swap_schedule_factors(f);
  EXPECT_EQ(f[0], 2.01);
  EXPECT_EQ(f[1], 1.7599999999999998);
  EXPECT_EQ(f[2], 1.5099999999999998);
  EXPECT_EQ(f[3], 1.2599999999999998);
  EXPECT_EQ(f[4], 1.0099999999999998);
}

TEST_F(Swaps, RefusedSwapsAreMarked) {
  quad(1, -20);  // P, A, Q collinear: the new triangle would be flat
  EXPECT_EQ(xotms_optimize_swap_edge(w, 1, 0, 120, 0, 1.01), 100);
  EXPECT_EQ(w->msh.sx[1].edge_flags[0], 120);
  EXPECT_EQ(w->msh.sx[2].edge_flags[0], 120);
  quad();
  EXPECT_EQ(xotms_optimize_swap_edge(w, 1, 0, 140, 0, 1000), 100);  // not improved enough
  EXPECT_EQ(xotms_optimize_swap_edge(w, 1, 0, 140, 0, 2.01), 1);
}

// Doubles of the surface measures: a good shape with the normals the case
// gives, the first for (P, A, Q), the second for (P, Q, B); a 3D length.
double g_normals[2][3];
int g_shape_calls = 0;
double g_d2 = 0;
double surface_shape(xow *, int, const double *, const double *, const double *, double normal[3]) {
  std::copy(g_normals[g_shape_calls % 2], g_normals[g_shape_calls % 2] + 3, normal);
  ++g_shape_calls;
  return 0.28;
}
double surface_length2(xow *, int, int, int, const double *, const double *, double, double, double *d2) {
  *d2 = g_d2;
  return 1;
}

TEST_F(Swaps, SurfaceSwapsFollowTheSurfaceMeasures) {
  struct Case {
    const char *name;
    double n2[3];
    double d2;  // squared 3D length of the new edge, against edgesizemax 2
    bool swaps;
  };
  const Case cases[] = {
      {"normals alike", {0, 0, 1}, 1, true},
      {"negative normal dot product refused", {0, 0.1, -1}, 1, false},
      {"zero normal dot product accepted", {1, 0, 0}, 1, true},
      {"new edge too long in 3D", {0, 0, 1}, 4.5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    w->xo2d.metric_flag = 0;  // the pair's stored measures in the metrics
    quad();
    w->msh.rigid_copy = 0, w->msh.scale = 1, w->msh.smax2 = 4;
    w->xo2d.metric_flag = 1, w->xo2d.edgesizemax = 2;
    w->up.triangle_shape = surface_shape;
    w->up.length2 = surface_length2;
    const double n1[3] = {0, 0, 1};
    std::copy(n1, n1 + 3, g_normals[0]);
    std::copy(c.n2, c.n2 + 3, g_normals[1]);
    g_d2 = c.d2, g_shape_calls = 0;
    EXPECT_EQ(xotms_optimize_swap_edge(w, 1, 0, 140, 1, 2.01) != 100, c.swaps);
    EXPECT_EQ(swapped(), c.swaps);
    EXPECT_EQ(g_shape_calls, c.d2 > 4 ? 0 : 2);
    check();
    if (c.swaps) {
      EXPECT_EQ(w->msh.sx[1].quality, 0.28);
      EXPECT_EQ(w->msh.sx[2].quality, 0.28);
    }
  }
}

TEST_F(Swaps, EmptyMeshOptimizationClearsAllButBoundaryFlags) {
  quad();
  xoqms_msh &m = w->msh;
  m.sx[1].edge_flags[1] = 1, m.sx[1].edge_flags[2] = 130;
  m.sx[2].edge_flags[1] = -1, m.sx[2].edge_flags[2] = 2;
  xotms_empty_mesh_optimization(w);
  check();
  int hard = 0;
  for (int t = 1; t <= 2; ++t)
    for (int f : m.sx[t].edge_flags) {
      EXPECT_TRUE(f == 0 || f == 1 || f == 2 || f == -1) << f;
      hard += f != 0;
    }
  EXPECT_EQ(hard, 3);
  EXPECT_TRUE(swapped());
}

// The size lookup at a point of one triangle, halfway along its edge V0-V1.
TEST_F(Swaps, LookupInterpolatesSizesByTheRule) {
  struct Case {
    double h1;
    int law;
    double expected;
  };
  for (const Case c : {Case{1.1, 1, 1.05}, Case{2, 1, std::sqrt(2.0)}, Case{2, 0, 1.5}}) {
    xoqms_msh &m = w->msh;
    vertex(1, 0, 0), vertex(2, 100, 0, 1 / (c.h1 * c.h1)), vertex(3, 0, 100);
    m.vx[2].h = c.h1;
    triangle(1, 1, 2, 3);
    m.nv = 3, m.nt = 1, m.nsd = 1, m.aniso = 0;
    w->xo2d.metric_interpol = c.law;
    m.cur_u = 50, m.cur_v = 0;
    int t = 1;
    xotms_edge_point out{7, 0, 0, 0, 0};
    xotms_mesh_size_at(w, &t, &out);
    EXPECT_EQ(t, 1);
    EXPECT_NEAR(out.h, c.expected, 1e-12) << c.h1 << " " << c.law;
    EXPECT_NEAR(out.m11, 1 / (c.expected * c.expected), 1e-12);
    EXPECT_EQ(out.t, 7);
    // At a vertex: that vertex's metric.
    m.cur_u = 100;
    xotms_mesh_size_at(w, &t, &out);
    EXPECT_NEAR(out.h, c.h1, 1e-12);
    // Outside the triangle (no neighbour): triangle 0.
    m.cur_u = 200, m.cur_v = 200;
    xotms_mesh_size_at(w, &t, &out);
    EXPECT_EQ(t, 0);
  }
  // A point outside the grid has no start.
  w->msh.cell_du = w->msh.cell_dv = 10;
  w->msh.cur_u = -5, w->msh.cur_v = 5;
  EXPECT_EQ(xotms_mesh_grid_start(w), 0);
}

struct Moves : Swaps {
  // Vertex 9 inside the square 1..4 (corners of the box 5..8 unused).
  void ring(double u, double metric3 = 1) {
    xoqms_msh &m = w->msh;
    vertex(1, 20000, 20000), vertex(2, 20100, 20000), vertex(3, 20100, 20100, metric3), vertex(4, 20000, 20100);
    for (int i = 5; i <= 8; ++i) vertex(i, 0, 0);
    vertex(9, u, 20050);
    for (int t = 1; t <= 4; ++t) triangle(t, 9, t, t % 4 + 1);
    for (int t = 1; t <= 4; ++t) link(t, 1, t % 4 + 1, 2);
    m.vx[9].simplex = 1;
    m.nv = 9, m.nbv = 4, m.nt = 4, m.nsd = 1;
    m.box_width = m.box_height = 40000;
    xotms_p1_mesh_quality(w, 0);
    w->xo2d.verb = 50;
    recorder.messages.clear();
  }
};

TEST_F(Moves, VertexMovesHalfWayToItsRingTarget) {
  ring(20040);
  xotms_move_points(w);
  EXPECT_EQ(w->msh.vx[9].u, 20045);
  EXPECT_EQ(w->msh.vx[9].v, 20050);
  EXPECT_TRUE(said("      move -->       1         0                  5.00\n")) << text();
  check();
}

TEST_F(Moves, MetricJumpAboveAThousandMovesNothing) {
  ring(20040, 2000);
  xotms_move_points(w);
  EXPECT_EQ(w->msh.vx[9].u, 20040);
  EXPECT_TRUE(said("      move -->       1         0                  0.00\n")) << text();
}

TEST_F(Moves, NoMoveInvertsATriangle) {
  // Far off-centre: the half-way point would leave the ring; the tries shrink.
  ring(20001);
  w->msh.vx[9].v = 20001;
  for (int k = 0; k < 5; ++k) xotms_move_points(w);
  check();
}

// The plane z = 0 as the surface, (x, y) = (u, v); with the fold set, every
// point asked lies 1000 higher in y (over the ring's top side).
bool g_fold = false;
int surface_point(xow *, int, const double uv[2], double xyz[3]) {
  xyz[0] = uv[0], xyz[1] = uv[1] + (g_fold ? 1000 : 0), xyz[2] = 0;
  return 0;
}
// The shape of the given points as a size, whichever way they turn: only
// the normal test can see a fold.
double unsigned_shape(xow *, int, const double *, const double *, const double *, double normal[3],
                      const double *a, const double *b, const double *c, int) {
  const double D = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  double squares = 0;
  for (const auto &[p, q] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
    squares += (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]);
  normal[0] = normal[1] = 0, normal[2] = D < 0 ? -1 : 1;
  return std::fabs(D) / squares;
}
double evaluated_shape(xow *w, int patch, const double *a, const double *b, const double *c, double normal[3]) {
  double x[3][3];
  surface_point(w, patch, a, x[0]), surface_point(w, patch, b, x[1]), surface_point(w, patch, c, x[2]);
  return unsigned_shape(w, patch, a, b, c, normal, x[0], x[1], x[2], 0);
}
double plane_length2(xow *w, int patch, int, int, const double *a, const double *b, double, double, double *d2) {
  double x[3], y[3];
  surface_point(w, patch, a, x), surface_point(w, patch, b, y);
  *d2 = (x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]);
  return *d2;
}

TEST_F(Moves, SurfaceMovesFollowTheSurfaceMeasures) {
  struct Case {
    const char *name;
    bool fold;
    double edgesizemax;  // 1e38: unset
    bool moves;
  };
  // From u = 20040 the ring's target is the centre; the new edges to the
  // left corners lengthen from 64 to 67, those to the right are at least 74.
  const Case cases[] = {
      {"flat surface", false, 1e38, true},
      {"the candidate folds over the top side", true, 1e38, false},
      {"new edges within edgesizemax", false, 80, true},
      {"new edges beyond edgesizemax", false, 60, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_fold = false;
    w->xo2d.metric_flag = 0;
    ring(20040);
    xoqms_msh &m = w->msh;
    m.scale = 1, m.umin = m.vmin = 0;
    w->xo2d.metric_flag = 1, w->xo2d.edgesizemax = c.edgesizemax;
    m.smax2 = c.edgesizemax * c.edgesizemax;
    w->up.face_point = surface_point;
    w->up.triangle_shape = evaluated_shape;
    w->up.triangle_shape_metric = unsigned_shape;
    w->up.length2 = plane_length2;
    xotms_compute_surface_points(w);
    ASSERT_EQ(m.surface_point_flag, 1);
    EXPECT_EQ(m.vx[9].xyz[0], 20040 - 10000.5);
    EXPECT_EQ(m.vx[5].xyz[0], 0);  // box corners are not evaluated
    xotms_p1_mesh_quality(w, 0);
    recorder.messages.clear();
    g_fold = c.fold;
    xotms_move_points(w);
    EXPECT_EQ(m.vx[9].u, c.moves ? 20045 : 20040);
    EXPECT_EQ(m.vx[9].xyz[0], (c.moves ? 20045 : 20040) - 10000.5);  // its surface point follows it
    EXPECT_TRUE(said(c.moves ? "      move -->       1         0                  5.00\n"
                             : "      move -->       1         1                  0.00\n"))
        << text();
    check();
  }
  g_fold = false;
}

}  // namespace
}  // namespace xotms_test
