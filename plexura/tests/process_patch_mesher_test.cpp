// The 2D patch mesher in the surface mode on a face of the current
// pipeline's process: sizes, (u,v) metrics, surface points and shapes all
// answered by the session's adapters from the CAD face. The result is
// checked in space on the analytic cylinder.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/tests/process_models.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "testing/message_recorder.h"

namespace {

// Meshes a face whose shape is known exactly, half a cylinder that unrolls to a rectangle in
// (u,v), and measures the outcome in space. The fixture builds the face and a process around it
// and cuts the rectangle's sides into points. load copies these points into the session's work
// record, the mesher runs on that record, and check walks the triangles left there. The wrappers
// in front of the adapters share global counters, which are zeroed just before the mesher starts.
constexpr double kRadius = 2, kSize = 0.1, kPi = 3.141592653589793;

// Computed here and not asked from the CAD face, so that the check does not lean on the adapters
// under test. u is the angle in radians and v the height: (pi/2, 0.5) gives (0, 2, 0.5).
void on_cylinder(const double uv[2], double x[3]) {
  x[0] = kRadius * std::cos(uv[0]), x[1] = kRadius * std::sin(uv[0]), x[2] = uv[1];
}

// The session's adapters, counted on their way.
int g_points = 0, g_shapes = 0, g_sizes = 0;
// The wrappers are plain functions that fit the pointers in w->up, so their counts have to be
// globals. They pass arguments and results on unchanged, and counting does not alter the mesh.
int counted_point(xow *w, int patch, const double uv[2], double xyz[3]) {
  ++g_points;
  return pxr_xotms_face_point(w, patch, uv, xyz);
}
double counted_shape(xow *w, int patch, const double *a, const double *b, const double *c, double normal[3],
                     const double *xa, const double *xb, const double *xc, int check) {
  ++g_shapes;
  return pxr_xotms_triangle_shape_metric(w, patch, a, b, c, normal, xa, xb, xc, check);
}
void counted_size(xow *w, int patch, const double uv[2], double *h) {
  ++g_sizes;
  pxr_xotms_size(w, patch, uv, h);
}

struct CylinderPatch : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_plexura_session_t *session = nullptr;
  qv_test::MessageRecorder recorder;
  cad_test::Cylinder cylinder{kRadius};
  std::vector<std::array<double, 2>> boundary;  // (u,v), counter-clockwise

  void SetUp() override {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    recorder.install(context);
    session = quorvane_plexura_session_new(context);
    ASSERT_NE(session, nullptr);
    // Half the cylinder, u in [0, pi], v in [0, 1].
    quorvane_cad_t *cad = quorvane_cad_new(context);
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::cylinder_surface, &cylinder);
    const std::array<double, 2> corners[4] = {{0, 0}, {kPi, 0}, {kPi, 1}, {0, 1}};
    for (int s = 0; s < 4; ++s)
      process_test::add_edge(face, s + 1, s + 1, (s + 1) % 4 + 1, {corners[s], corners[(s + 1) % 4]}, 1);
    // With no geometric size and one global physical size, the size is constant over the face,
    // which lets load compare it with kSize. The text 0.1 has to agree with that constant.
    for (const auto &[name, value] : std::vector<std::pair<const char *, const char *>>{
             {"geometric_size_mode", "none"}, {"physical_size_mode", "global"}, {"global_physical_size", "0.1"}})
      ASSERT_EQ(quorvane_plexura_set_param(session, name, value), 0) << name;
    pxr_delete_leftover_process(session);
    session->process = plexura_process_new(context);
    ASSERT_EQ(pxr_process_set_parameters(session), 0);
    ASSERT_EQ(plexura_process_set_cad(session->process, cad, nullptr), 0);
    ASSERT_EQ(plexura_process_init(session->process), 0);
    session->process->work = session->work;
    session->work->current_pipeline = 1;

    // The sides cut into pieces of the size in space.
    for (int s = 0; s < 4; ++s) {
      const auto &a = corners[s], &b = corners[(s + 1) % 4];
      // u is an angle, so a step in it is scaled by the radius to get an arc length. The long
      // sides measure 2 pi = 6.283 and get 63 pieces, the short ones measure 1 and get 10: 146
      // points in all.
      const double length = std::hypot(kRadius * (b[0] - a[0]), b[1] - a[1]);
      const int n = static_cast<int>(std::lround(length / kSize));
      // Stops short of the end corner, which the next side adds as its own first point, so no
      // corner appears twice.
      for (int k = 0; k < n; ++k)
        boundary.push_back({a[0] + (b[0] - a[0]) * k / n, a[1] + (b[1] - a[1]) * k / n});
    }
  }
  void TearDown() override {
    xotms_free_mesh_arrays(session->work);
    xotms_free_boundary_arrays(session->work);
    quorvane_context_delete(context);
  }

  // The patch in memory: sizes at the boundary and their (u,v) metrics
  // from the adapters, the surface mode on.
  void load() {
    xow *w = session->work;
    w->xo2d.verb = 0;
    w->xo2d.memory = 50000;
    w->xo2d.maxc = w->xo2d.maxs = 2000;
    w->xo2d.Ng = 64;
    w->xo2d.communication = 2;
    w->xo2d.metric_flag = 1, w->xo2d.bg = 0, w->xo2d.geom_flag = 0;
    w->xo2d.is = 1;
    const int nv = static_cast<int>(boundary.size());
    xotms_alloc_mesh_arrays(w);
    const std::int32_t counts[4] = {nv, nv, 0, 0};
    xotms_alloc_boundary_arrays(w, counts);
    xoqms_msh &m = w->msh;
    for (int v = 1; v <= nv; ++v) {
      xotms_vertex &p = m.vx[v];
      p = {};
      p.u = boundary[v - 1][0], p.v = boundary[v - 1][1];
      double h = 0, out[3] = {};
      w->up.size(w, 1, boundary[v - 1].data(), &h);
      ASSERT_NEAR(h, kSize, 1e-7);
      w->up.iso_metric_in_uv(w, 1, v, boundary[v - 1].data(), h, out);
      p.h = h, p.m11 = out[0], p.m12 = out[1], p.m22 = out[2];
      // Mesh indices start at 1. Edge v joins vertex v to the next, and the last one closes the
      // loop: with 146 points, 146 to 1.
      m.ee[v] = {v, v < nv ? v + 1 : 1, 0, 0, 0, 1};
    }
    m.nv = nv, m.ne = nv, m.nsd = 0;
    m.umin = 0, m.vmin = 0, m.umax = kPi, m.vmax = 1;
    m.mem_nsizes = nv, m.mem_sizekind = 1;
    std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "p1");
    xo_seed_random(w, 1);
  }

  struct Result {
    int triangles = 0;
    double area = 0, within = 0, qmin = 1;
  };

  // Counter-clockwise in (u,v), symmetric links, each side used once each
  // way or on the boundary; lengths and shapes in space.
  Result check() const {
    const xoqms_msh &m = session->work->msh;
    Result r;
    std::map<std::pair<int, int>, int> directed;
    int edges = 0, good = 0;
    for (int t = 1; t <= m.nt; ++t) {
      const xotms_simplex &s = m.sx[t];
      // Triangles outside the numbered subdomains are not part of the result. load sets nsd to 0,
      // so if the mesher left it there, no triangle would be counted.
      if (s.ref < 1 || s.ref > m.nsd) continue;
      ++r.triangles;
      double x[3][3];
      for (int k = 0; k < 3; ++k) {
        const double uv[2] = {m.vx[s.vertices[k]].u, m.vx[s.vertices[k]].v};
        on_cylinder(uv, x[k]);
      }
      const xotms_vertex &a = m.vx[s.vertices[0]], &b = m.vx[s.vertices[1]], &c = m.vx[s.vertices[2]];
      const double D = (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
      EXPECT_GT(D, 0) << "triangle " << t;
      r.area += D / 2;
      const double e1[3] = {x[1][0] - x[0][0], x[1][1] - x[0][1], x[1][2] - x[0][2]};
      const double e2[3] = {x[2][0] - x[0][0], x[2][1] - x[0][1], x[2][2] - x[0][2]};
      const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      double squares = 0;
      for (int i = 0; i < 3; ++i) {
        const int p = s.vertices[(i + 1) % 3], q = s.vertices[(i + 2) % 3];
        EXPECT_EQ(directed.count({p, q}), 0u) << "edge used twice the same way";
        directed[{p, q}] = t;
        const double *P = x[(i + 1) % 3], *Q = x[(i + 2) % 3];
        const double l2 = (Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]) + (Q[2] - P[2]) * (Q[2] - P[2]);
        squares += l2;
        if (s.neighbours[i]) {
          EXPECT_EQ(m.sx[s.neighbours[i]].neighbours[s.neighbour_sides[i]], t);
        }
        // An interior side is met as (p, q) from one triangle and as (q, p) from the other; p < q
        // counts it once. A side without a neighbour is met once, so it counts in either
        // direction.
        if (p < q || !s.neighbours[i]) {
          const double L = std::sqrt(l2) / kSize;
          ++edges;
          good += L >= 0.45 && L <= 2.05;
        }
      }
      // Outward on the cylinder: the normal's radial part positive.
      const double centre[2] = {(a.u + b.u + c.u) / 3, 0};
      EXPECT_GT(n[0] * std::cos(centre[0]) + n[1] * std::sin(centre[0]), 0) << "triangle " << t;
      // The length of n is twice the area, so this is 4 sqrt(3) times the area over the sum of
      // squared sides. An equilateral triangle of side 1 gives 2 sqrt(3) * 0.866 / 3 = 1; a
      // flattened one tends to 0.
      r.qmin = std::min(r.qmin, 2 * std::sqrt(3.0) * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / squares);
    }
    int boundary_present = 0;
    for (int k = 1; k <= m.ne; ++k)
      boundary_present += directed.count({m.ee[k].a, m.ee[k].b}) + directed.count({m.ee[k].b, m.ee[k].a}) > 0;
    EXPECT_EQ(boundary_present, m.ne) << "boundary edges missing";
    int open = 0;
    // A side without its reverse is open. Their number must equal that of the boundary edges, so a
    // hole inside the patch would show here.
    for (const auto &[e, t] : directed) open += !directed.count({e.second, e.first});
    EXPECT_EQ(open, m.ne);
    r.within = edges ? double(good) / edges : 0;
    return r;
  }
};

TEST_F(CylinderPatch, SurfaceModeMeshesTheFaceThroughTheAdapters) {
  load();
  xow *w = session->work;
  // The wrappers forward to these three functions by name. If the session had others installed,
  // the swap below would change what is being tested.
  ASSERT_EQ(w->up.face_point, pxr_xotms_face_point);
  ASSERT_EQ(w->up.triangle_shape_metric, pxr_xotms_triangle_shape_metric);
  ASSERT_EQ(w->up.size, pxr_xotms_size);
  w->up.face_point = counted_point;
  w->up.triangle_shape_metric = counted_shape;
  w->up.size = counted_size;
  g_points = g_shapes = g_sizes = 0;
  xotms_mesh_patch(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  const Result r = check();
  EXPECT_NEAR(r.area, kPi, 1e-9);
  EXPECT_GE(r.within, 0.95);
  EXPECT_GT(r.qmin, 0.3);
  // Space area 2 pi over the area of an equilateral triangle of the size.
  const double expected = 2 * kPi / (std::sqrt(3.0) / 4 * kSize * kSize);
  // 6.283 / 0.00433 is about 1451 triangles, so the accepted range is roughly 1088 to 1814.
  EXPECT_NEAR(r.triangles, expected, 0.25 * expected);
  EXPECT_EQ(w->msh.surface_point_flag, 0);  // cleared by the optimisation
  // Every field point sized on the face, every vertex and move evaluated,
  // the shapes measured on the surface.
  EXPECT_GE(g_sizes, w->msh.nv - w->msh.nbv - 4);
  EXPECT_GT(g_points, w->msh.nv);
  EXPECT_GT(g_shapes, r.triangles);
}

}  // namespace
