// Field points by the advancing front on patches given in memory, each
// result checked by a checker of its own: closed counter-clockwise
// triangles with symmetric links, the patch's area, every boundary edge
// present, edge lengths near 1 in the size field, no flat triangle.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "plexura/tests/kernel/xotms_m/xotms_patches.h"
#include "plexura/kernel/xotms_m/xotms_field.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"
#include "plexura/kernel/xotms_m/xotms_length.h"

namespace xotms_test {
namespace {

struct Case {
  const char *name;
  std::vector<std::pair<Polygon, int>> corners;
  Size size;
  int nsd = 0;      // -2: one subdomain per region
  double area = 0;  // 0: the loops' signed area
  const char *element = "p1";
};

TEST_F(Front, PatchesBecomeGradedMeshes) {
  const Polygon L = {{0, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}};
  const std::vector<Case> cases = {
      {"square", {{rect(0, 0, 1, 1), 1}}, kConstant},
      {"graded square", {{rect(0, 0, 1, 1), 1}}, kGraded},
      {"hole", {{rect(0, 0, 1, 1), 1}, {rect(0.3, 0.3, 0.7, 0.7, false), 1}}, kConstant},
      {"L", {{L, 1}}, kGraded},
      {"square in square", {{rect(0, 0, 1, 1), 1}, {rect(0.25, 0.25, 0.75, 0.75), 1}}, kGraded, -2, 1},
      {"square for quadrilaterals", {{rect(0, 0, 1, 1), 1}}, kConstant, 0, 0, "q1.0"},
      {"holed square for quadrilaterals", {{rect(0, 0, 1, 1), 1}, {rect(0.3, 0.3, 0.7, 0.7, false), 1}}, kGraded, 0, 0,
       "q1.0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Loop> loops;
    for (const auto &[poly, ref] : c.corners) loops.push_back({discretise(poly, c.size), ref});
    load(loops, c.size, 20000, c.nsd);
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "%s", c.element);
    mesh();
    const Result r = check();
    EXPECT_NEAR(r.area, c.area ? c.area : expected_area, 1e-9);
    EXPECT_EQ(w->msh.nsd, c.nsd == -2 ? 2 : 1);
    EXPECT_GE(r.within, 0.95);
    EXPECT_GT(r.qmin, 0.3);
    EXPECT_GT(w->msh.nv, w->msh.nbv);
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
  }
}


int interrupting(int *status, void *) {
  *status = 1;
  return 0;
}

int limited(const xow *) { return 1; }

TEST_F(Front, OnePassLogsIterationZero) {
  load({square_loop()}, kConstant);
  w->xo2d.coiter = 1;
  w->xo2d.verb = 50;
  mesh();
  const std::string t = text();
  EXPECT_NE(t.find("      iteration   0  --> "), std::string::npos);
  EXPECT_EQ(t.find("      iteration   1  --> "), std::string::npos);
  EXPECT_GT(w->msh.nv, w->msh.nbv);  // the pass's points are inserted
  check();
}

TEST_F(Front, FailuresStopTheFrontWithTheirStatus) {
  // Room for 30 field points: the accepted ones are inserted, status 2.
  const Loop loop = square_loop();
  const int nbv = static_cast<int>(loop.points.size());
  for (bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    load({loop}, kConstant, nbv + 30);
    if (flag) w->up.memory_limited = limited;
    w->xo2d.verb = 50;
    xotms_mesh_patch(w);
    EXPECT_EQ(status(), 2);
    EXPECT_STREQ(w->error.text, "      error insufficient memory!\n");
    // With the point limit the run ends after the field points: no compression.
    EXPECT_EQ(said("      compression ...\n"), !flag);
    const xoqms_msh &m = w->msh;
    int inserted = 0;
    for (int v = m.nbv + 1; v <= m.nv; ++v) inserted += m.vx[v].simplex > 0;
    if (flag) {
      EXPECT_EQ(m.nv, nbv + 30 + 4);
      EXPECT_EQ(inserted, 30 + 4);
    }
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
    clear();
  }
  w->up.memory_limited = nullptr;
  load({loop}, kConstant);
  session->base->set_interrupt_callback(reinterpret_cast<qv::generic_callback>(interrupting), nullptr);
  xotms_mesh_patch(w);
  EXPECT_EQ(status(), 8);
  EXPECT_STREQ(w->error.text, "      interruption initiated by a user.\n");
}

// A clock that advances one second at every reading.
double ticking_clock() {
  static double now = 0;
  return now += 1;
}

TEST_F(Front, StageTimesReadTheWorkClockAndRigidCorrects) {
  // Four corners only: the diagonal of the empty mesh joins two boundary vertices.
  load({{rect(0, 0, 1, 1), 1}}, kConstant);
  w->cpu_clock = ticking_clock;
  w->xo2d.rigid = 1;
  w->xo2d.verb = 50;
  mesh();
  // One second for the front, one for the optimisation's correction step.
  EXPECT_EQ(w->msh.time_field, 2);
  EXPECT_TRUE(said("      FieldPointsInsertion -->             1.000000 s\n")) << text();
  EXPECT_TRUE(said("      Correction 0 points D 0\n"));
  EXPECT_TRUE(said("      Correction 0 points F 0\n"));
  check();
}

// The result as text: every vertex and triangle.
std::string dump(const xow *w) {
  std::string out;
  const xoqms_msh &m = w->msh;
  char line[160];
  for (int v = 1; v <= m.nv; ++v) {
    std::snprintf(line, sizeof line, "%.17g %.17g\n", m.vx[v].u, m.vx[v].v);
    out += line;
  }
  for (int t = 1; t <= m.nt; ++t) {
    const xotms_simplex &s = m.sx[t];
    std::snprintf(line, sizeof line, "%d %d %d %d\n", s.vertices[0], s.vertices[1], s.vertices[2], s.ref);
    out += line;
  }
  return out;
}

// The size operations of the surface mode as a double: an analytic size on
// the unit square, isotropic in (u, v).
const Size *g_surface_size = nullptr;
int g_size_calls = 0;
void analytic_size(xow *, int, const double uv[2], double *h) {
  ++g_size_calls;
  *h = (*g_surface_size)(uv[0], uv[1]);
}
void analytic_metric(xow *, int, int, const double uv[2], double metric[6]) {
  const double h = (*g_surface_size)(uv[0], uv[1]);
  const double d[6] = {1 / (h * h), 0, 0, 1 / (h * h), 0, 1 / (h * h)};
  std::copy(d, d + 6, metric);
}
void plane_iso_metric(xow *, int, int, const double[2], double h, double out[3]) {
  out[0] = out[2] = 1 / (h * h), out[1] = 0;
}
// The (u, v) block of the 3D metric on the plane z = 0.
void plane_aniso_metric(xow *, int, int, const double[2], const double metric[6], double out[3]) {
  out[0] = metric[0], out[1] = metric[1], out[2] = metric[3];
}

// The shape of a triangle of the plane z = 0, negative when clockwise.
int g_shape_calls = 0;
double plane_shape(xow *, int, const double *a, const double *b, const double *c, double normal[3]) {
  ++g_shape_calls;
  const double D = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  double squares = 0;
  for (const auto &[p, q] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
    squares += (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]);
  normal[0] = normal[1] = 0, normal[2] = D < 0 ? -1 : 1;
  return squares > 0 ? D / squares : 0;
}

// The plane z = 0 with (x, y) = (u, v), and the shape of given points.
void plane_point(xow *, int, const double uv[2], double xyz[3]) { xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0; }
int g_point_calls = 0;
int plane_point_counted(xow *w, int patch, const double uv[2], double xyz[3]) {
  ++g_point_calls;
  plane_point(w, patch, uv, xyz);
  return 0;
}
double plane_shape_of_points(xow *w, int patch, const double *, const double *, const double *,
                             double normal[3], const double *xa, const double *xb, const double *xc, int) {
  return plane_shape(w, patch, xa, xb, xc, normal);
}

// A size the boundary cannot show: fine in the middle of the square, coarse
// along its sides. The stored field interpolates the coarse boundary sizes;
// the size operations must bring the fine middle in.
TEST_F(Front, SurfaceModeAsksTheSizeOperations) {
  const Size bump = [](double u, double v) {
    return 0.025 + 0.1 * std::min(1.0, std::hypot(u - 0.5, v - 0.5) / 0.45);
  };
  g_surface_size = &bump;
  struct Mode {
    const char *name;
    int geom_flag;
  };
  std::vector<int> triangles;
  for (const Mode &mode : {Mode{"isotropic physical size", 0}, Mode{"3D metric", 3}}) {
    SCOPED_TRACE(mode.name);
    load({{discretise(rect(0, 0, 1, 1), bump), 1}}, bump);
    for (int i = 1; i <= w->msh.nv; ++i) {
      xotms_vertex &p = w->msh.vx[i];
      p.m11 = p.m22 = 1 / (p.h * p.h), p.m12 = 0;
    }
    w->xo2d.metric_flag = 1, w->xo2d.bg = 0;
    w->xo2d.geom_flag = mode.geom_flag;
    w->up.size = analytic_size;
    w->up.metric = analytic_metric;
    w->up.iso_metric_in_uv = plane_iso_metric;
    w->up.aniso_metric_in_uv = plane_aniso_metric;
    w->up.triangle_shape = plane_shape;  // the swaps measure on the surface
    w->up.face_point = plane_point_counted;
    w->up.triangle_shape_metric = plane_shape_of_points;
    g_size_calls = g_shape_calls = g_point_calls = 0;
    mesh();
    const Result r = check();
    EXPECT_NEAR(r.area, expected_area, 1e-9);
    EXPECT_GE(r.within, 0.95);
    EXPECT_GT(r.qmin, 0.3);
    EXPECT_EQ(g_size_calls > 0, mode.geom_flag == 0);
    EXPECT_GT(g_shape_calls, 0);
    EXPECT_GT(g_point_calls, 0);
    triangles.push_back(r.triangles);
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
  }
  // Both modes describe one isotropic size.
  EXPECT_NEAR(triangles[1], triangles[0], 0.05 * triangles[0]);
  // Without the operations the same run keeps the stored field: the middle
  // stays coarse.
  load({{discretise(rect(0, 0, 1, 1), bump), 1}}, bump);
  for (int i = 1; i <= w->msh.nv; ++i) {
    xotms_vertex &p = w->msh.vx[i];
    p.m11 = p.m22 = 1 / (p.h * p.h), p.m12 = 0;
  }
  w->xo2d.metric_flag = 1, w->xo2d.bg = 0;
  w->xo2d.geom_flag = 0;
  w->up = {};
  mesh();
  EXPECT_LT(check().triangles, 0.7 * triangles[0]);
  g_surface_size = nullptr;
}

// A face much coarser than its lines: the quad-dominant road grows from the
// lines' size, where triangles of the face's size would fan over several
// line points (a line point in two triangles only pairs with a flat corner).
TEST_F(Front, QuadDominantFaceGrowsFromItsFinerLines) {
  const Size line = [](double, double) { return 0.025; };
  const Size face = [](double, double) { return 0.2; };
  g_surface_size = &face;
  std::map<std::string, double> fanned, qmin;
  for (const char *element : {"p1", "q1.0"}) {
    SCOPED_TRACE(element);
    load({{discretise(rect(0, 0, 1, 1), line), 1}}, line);
    for (int i = 1; i <= w->msh.nv; ++i) {
      xotms_vertex &p = w->msh.vx[i];
      p.m11 = p.m22 = 1 / (p.h * p.h), p.m12 = 0;
    }
    std::snprintf(w->xo2d.element, sizeof w->xo2d.element, "%s", element);
    w->xo2d.metric_flag = 1, w->xo2d.bg = 0, w->xo2d.geom_flag = 0;
    w->up.size = analytic_size;
    w->up.iso_metric_in_uv = plane_iso_metric;
    w->up.triangle_shape = plane_shape;
    w->up.face_point = plane_point_counted;
    w->up.triangle_shape_metric = plane_shape_of_points;
    mesh();
    const Result r = check();
    EXPECT_NEAR(r.area, expected_area, 1e-9);
    qmin[element] = r.qmin;
    const xoqms_msh &m = w->msh;
    std::map<int, int> uses;
    for (int t = 1; t <= m.nt; ++t)
      if (m.sx[t].ref >= 1 && m.sx[t].ref <= m.nsd)
        for (int v : m.sx[t].vertices) ++uses[v];
    int in_two = 0;
    for (int k = 1; k <= m.ne; ++k) in_two += uses[m.ee[k].a] == 2;
    fanned[element] = double(in_two) / m.ne;
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
  }
  // The triangle road keeps the face's size: three line points in four fan.
  EXPECT_GT(fanned["p1"], 0.6);
  EXPECT_LT(fanned["q1.0"], 0.3);
  EXPECT_GT(qmin["q1.0"], 0.5);
  g_surface_size = nullptr;
}

TEST_F(Front, RunsAreReproducible) {
  const Loop loop{discretise(rect(0, 0, 1, 1), kGraded), 1};
  load({loop}, kGraded);
  mesh();
  const std::string first = dump(w);
  xotms_free_mesh_arrays(w);
  xotms_free_boundary_arrays(w);
  load({loop}, kGraded);
  mesh();
  EXPECT_EQ(dump(w), first);
  // Two sessions on two threads give the single-thread mesh. Each has a
  // context of its own: the fixture's message recorder is not thread-safe.
  auto run = [&](std::string *out) {
    quorvane_context_t *own = quorvane_context_new();
    quorvane_context_set_banner(own, 0);
    quorvane_plexura_session_t *other = quorvane_plexura_session_new(own);
    xow *o = other->work;
    o->xo2d.verb = 0;
    load_into(o, {loop}, kGraded, 20000);
    xotms_mesh_patch(o);
    *out = o->error.status ? "failed" : dump(o);
    xotms_free_mesh_arrays(o);
    xotms_free_boundary_arrays(o);
    quorvane_plexura_session_delete(other);
    quorvane_context_delete(own);
  };
  std::string a, b;
  std::thread ta(run, &a), tb(run, &b);
  ta.join(), tb.join();
  EXPECT_EQ(a, first);
  EXPECT_EQ(b, first);
}

// File exchange: a square with a square hole read from ".mc" and ".hc",
// the graded optimised mesh written to ".ms" and read back by the shared reader.
TEST_F(Front, FileExchangeRunWritesTheMesh) {
  small_settings(20000);
  w->xo2d.communication = 1;
  w->xo2d.maxc = w->xo2d.maxs = 2000;
  w->xo2d.Ng = 64;
  const Polygon outer = discretise(rect(0, 0, 1, 1), kConstant);
  const Polygon hole = discretise(rect(0.25, 0.25, 0.75, 0.75, false), kConstant);
  const int n1 = static_cast<int>(outer.size()), n = n1 + static_cast<int>(hole.size());
  std::string mc = "p1\n" + std::to_string(n) + " " + std::to_string(n) + " 0\n0 0 1 1\n", hc = std::to_string(n) + " 1\n";
  char line[96];
  for (const Polygon *p : {&outer, &hole})
    for (const auto &[u, v] : *p) {
      std::snprintf(line, sizeof line, "%.17g %.17g\n", u, v);
      mc += line;
      hc += "0.1\n";
    }
  for (int k = 1; k <= n; ++k) {
    const int next = k == n1 ? 1 : k == n ? n1 + 1 : k + 1;
    mc += "1 " + std::to_string(k) + " " + std::to_string(next) + "\n";
  }
  xoshare_test::write_text("x.0.0.mc", mc);
  xoshare_test::write_text("x.0.0.hc", hc);
  xotms_alloc_mesh_arrays(w);
  xotms_mesh_patch(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  xo_ms ms;
  init_ms(&ms);
  std::snprintf(w->file_name, sizeof w->file_name, "x.0.0.ms");
  read_ms(w, &ms);
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_GT(ms.jmax_P, n);
  double area = 0, qmin = 1;
  int edges = 0, good = 0;
  for (int t = 0; t < ms.jmax_F; ++t) {
    if (ms.FRef[t + 1] != 1) continue;
    const double *P[3];
    for (int k = 0; k < 3; ++k) P[k] = ms.P + 2 * (ms.F[3 * t + k] - 1);
    const double twice = (P[1][0] - P[0][0]) * (P[2][1] - P[0][1]) - (P[1][1] - P[0][1]) * (P[2][0] - P[0][0]);
    EXPECT_GT(twice, 0);
    area += twice / 2;
    double squares = 0;
    for (int k = 0; k < 3; ++k) {
      const double d = std::hypot(P[(k + 1) % 3][0] - P[k][0], P[(k + 1) % 3][1] - P[k][1]);
      squares += d * d;
      ++edges;
      good += d / 0.1 >= 0.45 && d / 0.1 <= 2.05;
    }
    qmin = std::min(qmin, 2 * std::sqrt(3.0) * twice / squares);
  }
  free_ms(&ms);
  EXPECT_NEAR(area, 0.75, 1e-9);
  EXPECT_GE(double(good) / edges, 0.95);
  EXPECT_GT(qmin, 0.3);
}

// ---- Kernels on a triangulated square of four corners ----

struct Kernels : Front {
  void SetUp() override {
    Front::SetUp();
    load({{rect(0, 0, 1, 1), 1}}, kConstant);
    xotms_initialize(w);
    xotms_read_data(w);
    xotms_insert_boundary_vertices(w);
    xotms_recover_boundary_edges(w);
    xotms_identify_domains(w);
    ASSERT_EQ(status(), 0) << w->error.text;
  }
  xotms_vertex &candidate(double u, double v) {
    xoqms_msh &m = w->msh;
    xotms_vertex &p = m.vx[m.nv + 1];
    p = {};
    p.u = u, p.v = v;
    m.cur_index = m.nv + 1, m.cur_vertex = &p, m.cur_u = u, m.cur_v = v;
    return p;
  }
};

TEST_F(Kernels, CorrectionSplitsTheDiagonalAtItsTruncatedMidpoint) {
  xoqms_msh &m = w->msh;
  const int before = m.nv;
  EXPECT_EQ(xotms_split_boundary_chords(w), 1);  // the one diagonal of the square
  ASSERT_EQ(m.nv, before + 1);
  const xotms_vertex &p = m.vx[m.nv];
  // The diagonal joins two opposite corners; its midpoint is truncated.
  bool found = false;
  for (int a = 1; a <= 4; ++a)
    for (int b = 1; b <= 4; ++b)
      if (a != b && (a + b) % 2 == 1) continue;
      else if (a != b && p.u == static_cast<int>((m.vx[a].u + m.vx[b].u) * 0.5) &&
               p.v == static_cast<int>((m.vx[a].v + m.vx[b].v) * 0.5))
        found = true;
  EXPECT_TRUE(found);
  EXPECT_GT(p.simplex, 0);
  EXPECT_EQ(xotms_split_boundary_chords(w), 0);  // no chord is left
}

TEST_F(Kernels, DuplicateIsCountedAndNeverOutput) {
  xoqms_msh &m = w->msh;
  const int before = m.n_multiple;
  xotms_vertex &p = candidate(m.vx[3].u, m.vx[3].v);
  const int cell = xotms_cell_of(w, p.u, p.v);
  ++m.nv;
  xotms_insert_field_point(w);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(m.n_multiple, before + 1);
  EXPECT_EQ(p.cell_next, 3);
  EXPECT_EQ(m.gl[cell], 0);
  EXPECT_LT(p.simplex, 0);
  xotms_compress(w);
  EXPECT_EQ(m.nv, 4 + 4);  // the four corners of the patch and of the box
}

TEST_F(Kernels, FilterNeedsBothMetricsClose) {
  xoqms_msh &m = w->msh;
  xotms_vertex &near = m.vx[1];
  m.filter_stamp = -2;  // as the front sets it: no vertex skipped
  struct Filter {
    double own, other;
    int accepted;
  };
  for (const Filter c : {Filter{0.49, 0.51, 1}, Filter{0.51, 0.49, 1}, Filter{0.49, 0.49, 0}}) {
    xotms_vertex &p = candidate(near.u + 10, near.v);
    p.m11 = p.m22 = c.own / 100;
    near.m11 = near.m22 = c.other / 100;
    near.m12 = p.m12 = 0;
    int cell = 0;
    double mdet = 0;
    EXPECT_EQ(xotms_distance_filter(w, &cell, &mdet), c.accepted) << c.own << " " << c.other;
    if (c.accepted) {
      EXPECT_DOUBLE_EQ(mdet, c.own / 100);
    }
  }
}

}  // namespace
}  // namespace xotms_test
