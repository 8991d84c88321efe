// Whole runs of the isotropic size-map mesher through the vortel session:
// closed surfaces meshed under size maps given on a background grid, the
// output checked by the kit's checkers (validity, the boundary exactly the
// input's, the enclosed volume), the seeds checked against the background
// and the edges measured in the size map.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <iostream>
#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/grid.h"
#include "quorvane/sizemap.h"
#include "quorvane/tetra.h"
#include "quorvane/vortel.h"
#include "testing/alloc_hook.h"
#include "testing/full_tests.h"
#include "testing/message_recorder.h"
#include "tetra/tests/kit/volume_quality.h"
#include "tetra/tests/road_surfaces.h"
#include "tetra/sizemap/thtrag.h"
#include "tetra/src/kernel_table.h"
#include "tetra/src/tetra_session.h"
#include "tetra/src/vortel.h"

namespace {

using SizeField = std::function<double(const double *)>;

// The mesher with its run mode 4: the mesh as filled, not optimised.
void thtrag_unoptimised(const tet_kint &k, tet_kint *w, tet_kreal *wr, char *kind_in, tet_kint &empty,
                        tet_kint &voffset, char *kind_out, tet_kint &nsd, tet_kint &, tet_kint &repeats,
                        tet_kint &typeout, tet_kint &sort, tet_kint *faces, tet_kint &nf, tet_kint &nf_edges,
                        tet_kreal *coords, tet_kreal *sizes, tet_kint &nv_max, tet_kint *tetras, tet_kint *neighbours,
                        tet_kint &nt_max, tet_kint *sd_seeds, tet_kint &sd_capacity, tet_kint &nt, tet_kint &nv,
                        tet_kint &grid, tet_kreal *coef, tet_kint &nv_bli, tet_kint &nv_fix, tet_kreal &ratio,
                        tet_kint &ntb, tet_kint &nvb, tet_kint *bg_tetras, tet_kint *bg_neighbours,
                        tet_kreal *bg_sizes, tet_kreal *bg_coords, tet_kint *seeds) {
  tet_kint mode = 4;
  qv::tetra::thtrag(k, w, wr, kind_in, empty, voffset, kind_out, nsd, mode, repeats, typeout, sort, faces, nf,
                    nf_edges, coords, sizes, nv_max, tetras, neighbours, nt_max, sd_seeds, sd_capacity, nt, nv, grid,
                    coef, nv_bli, nv_fix, ratio, ntb, nvb, bg_tetras, bg_neighbours, bg_sizes, bg_coords, seeds);
}

struct Background {
  quorvane_mesh_t *mesh = nullptr;
  SizeField field;
};

quorvane_status_t background_size(int vertex, double *size, void *user) {
  const auto *b = static_cast<const Background *>(user);
  double x[3];
  if (quorvane_mesh_get_vertex_coordinates(b->mesh, vertex, x) != 0) return -1;
  *size = b->field(x);
  return 0;
}

using road::icosphere;
using road::mean_edge;

// Size-map length of an edge of length d between sizes ha and hb.
double map_length(double d, double ha, double hb) {
  if (std::fabs(hb - ha) > 0.01 * ha) return d * (std::log(hb) - std::log(ha)) / (hb - ha);
  return 2 * d / (ha + hb);
}

struct RunResult {
  int status = -1;
  tetra_kit::VolumeMesh mesh;
  std::string fault, skin_fault;
  std::vector<int> seeds;
  std::string seed_fault;  // a seed that is not positive or not holding its vertex
  double good_share = 0;    // non-boundary edges in [1/sqrt 2, sqrt 2]
  double volume = 0;        // of the elements
  double expected_tets = 0;  // the integral of 1 / (0.1179 h^3)
  long capacity = 0;         // the vertex capacity of the last run
};

struct SizemapRoad : ::testing::Test {
  quorvane_context_t *context = nullptr;
  qv_test::MessageRecorder recorder;

  void SetUp() override {
    context = quorvane_context_new();
    recorder.install(context);
  }
  void TearDown() override { quorvane_context_delete(context); }

  // min_vertices > 0 lowers the session's smallest vertex capacity.
  RunResult run(const road::Surface &surface, const SizeField &field, const double lo[3], const double hi[3], int cells,
                long min_vertices = 0, const char *verbose = nullptr, bool optimise = true) {
    RunResult out;
    Background bg;
    bg.field = field;
    bg.mesh = quorvane_mesh_new_tetra_grid(context, lo, hi, cells, cells, cells);
    EXPECT_NE(bg.mesh, nullptr);
    quorvane_sizemap_t *iso =
        quorvane_sizemap_new(bg.mesh, 4, reinterpret_cast<quorvane_sizemap_fn>(background_size), &bg);
    quorvane_mesh_t *skin = road::in_memory(context, surface);
    quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
    tet_kernel_table unoptimised = tet_default_kernels();
    unoptimised.thtrag = thtrag_unoptimised;
    if (!optimise) t->kernels = &unoptimised;
    EXPECT_EQ(quorvane_tetra_set_surface_mesh(t, skin), 0);
    if (verbose) {
      EXPECT_EQ(quorvane_tetra_set_param(t, "verbose", verbose), 0);
    }
    quorvane_vortel_session_t *v = quorvane_vortel_session_new(context);
    EXPECT_EQ(quorvane_vortel_set_surface_mesh(v, t), 0);
    EXPECT_EQ(quorvane_vortel_set_backgrd_sizemap(v, iso), 0);
    if (min_vertices > 0) v->min_vertices = min_vertices;
    out.status = quorvane_tetra_mesh_vortel3d(v);
    out.capacity = static_cast<long>(v->max_vertices);
    quorvane_mesh_t *mesh = nullptr;
    if (out.status == 0 && quorvane_vortel_get_mesh(v, &mesh) == 0 && mesh) {
      out.fault = road::output_fault(mesh, surface);
      out.mesh = tetra_kit::read_volume(mesh);
      out.skin_fault = tetra_kit::check_volume_against_skin(out.mesh, skin);
      const int nv = static_cast<int>(out.mesh.xyz.size() / 3);
      for (int i = 1; i <= nv; ++i) {
        int s = 0;
        EXPECT_EQ(quorvane_vortel_get_vertex_seed(v, i, &s), 0);
        out.seeds.push_back(s);
      }
      measure(out, surface, field);
      out.seed_fault = check_seeds(out, bg.mesh);
    }
    quorvane_vortel_session_delete(v);
    // Each run gives its slot back: the slot table is process-wide.
    quorvane_tetra_session_delete(t);
    return out;
  }

  // Every vertex inside the background grid: its seed is a background
  // element that holds it within 1e-9 of its volume (the tolerant walk
  // accepts 1e-6; the seeds it gives are then confirmed by the strict walk).
  static std::string check_seeds(const RunResult &out, quorvane_mesh_t *bg) {
    int nt = 0;
    quorvane_mesh_get_tetrahedron_count(bg, &nt);
    for (std::size_t i = 0; i < out.seeds.size(); ++i) {
      const int s = out.seeds[i];
      if (s < 1 || s > nt) return "vertex " + std::to_string(i + 1) + " seed " + std::to_string(s);
      int c[4];
      quorvane_mesh_get_tetrahedron_vertices(bg, s, c);
      double p[4][3];
      for (int j = 0; j < 4; ++j) quorvane_mesh_get_vertex_coordinates(bg, c[j], p[j]);
      const double *x = out.mesh.xyz.data() + 3 * i;
      auto vol = [](const double *a, const double *b, const double *cc, const double *d) {
        double u[3], v[3], w[3];
        for (int k = 0; k < 3; ++k) u[k] = b[k] - a[k], v[k] = cc[k] - a[k], w[k] = d[k] - a[k];
        return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
               u[2] * (v[0] * w[1] - v[1] * w[0]);
      };
      const double total = vol(p[0], p[1], p[2], p[3]);
      const double w[4] = {vol(x, p[1], p[2], p[3]), vol(p[0], x, p[2], p[3]), vol(p[0], p[1], x, p[3]),
                           vol(p[0], p[1], p[2], x)};
      for (double wi : w)
        if (wi / total < -1e-9) {
          std::string where;
          for (int e = 1; e <= nt; ++e) {
            quorvane_mesh_get_tetrahedron_vertices(bg, e, c);
            double q[4][3];
            for (int j = 0; j < 4; ++j) quorvane_mesh_get_vertex_coordinates(bg, c[j], q[j]);
            const double t2 = vol(q[0], q[1], q[2], q[3]);
            const double w2[4] = {vol(x, q[1], q[2], q[3]), vol(q[0], x, q[2], q[3]), vol(q[0], q[1], x, q[3]),
                                  vol(q[0], q[1], q[2], x)};
            if (w2[0] / t2 >= -1e-9 && w2[1] / t2 >= -1e-9 && w2[2] / t2 >= -1e-9 && w2[3] / t2 >= -1e-9)
              where += " " + std::to_string(e);
          }
          return "vertex " + std::to_string(i + 1) + " outside its seed " + std::to_string(s) + " in" + where +
                 " weights " + std::to_string(w[0] / total) + " " + std::to_string(w[1] / total) + " " +
                 std::to_string(w[2] / total) + " " + std::to_string(w[3] / total);
        }
    }
    return "";
  }

  static void measure(RunResult &out, const road::Surface &surface, const SizeField &field) {
    std::map<std::array<int, 2>, int> edges;
    std::set<std::array<int, 2>> boundary;
    for (const auto &t : surface.triangles)
      for (int i = 0; i < 3; ++i) boundary.insert({std::min(t[i], t[(i + 1) % 3]), std::max(t[i], t[(i + 1) % 3])});
    const double *x = out.mesh.xyz.data();
    for (const auto &e : out.mesh.tets) {
      const double *p[4];
      for (int i = 0; i < 4; ++i) p[i] = x + 3 * (e[i] - 1);
      double a[3], b[3], c[3], centre[3];
      for (int d = 0; d < 3; ++d) {
        a[d] = p[1][d] - p[0][d], b[d] = p[2][d] - p[0][d], c[d] = p[3][d] - p[0][d];
        centre[d] = (p[0][d] + p[1][d] + p[2][d] + p[3][d]) / 4;
      }
      const double v = (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                        a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
      out.volume += v;
      const double h = field(centre);
      out.expected_tets += v / (0.1179 * h * h * h);
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) edges[{std::min(e[i], e[j]), std::max(e[i], e[j])}] = 1;
    }
    int good = 0, inner = 0;
    for (const auto &[e, unused] : edges) {
      if (boundary.count(e)) continue;
      const double *a = x + 3 * (e[0] - 1), *b = x + 3 * (e[1] - 1);
      const double l = map_length(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), field(a), field(b));
      ++inner;
      if (l >= 1 / std::sqrt(2.0) && l <= std::sqrt(2.0)) ++good;
    }
    out.good_share = inner > 0 ? static_cast<double>(good) / inner : 0;
  }
};

struct Case {
  const char *name;
  road::Surface surface;
  double lo[3], hi[3];
  int cells;
  // Sizes relative to the surface's mean edge e: constant, a point source
  // at the origin, a plane shock at z = 0.
  enum class Field { constant, point, shock } field;
  double reach;  // distance from the source to the surface
};

SizeField field_of(const Case &c, double e) {
  switch (c.field) {
    case Case::Field::point: {
      // h0 + g |x|, h = e on the surface.
      const double h0 = 0.5 * e, g = 0.5 * e / c.reach;
      return [h0, g](const double *x) { return h0 + g * std::hypot(x[0], x[1], x[2]); };
    }
    case Case::Field::shock: {
      const double h0 = 0.5 * e, g = 0.5 * e / c.reach;
      return [h0, g, e](const double *x) { return std::min(e, h0 + g * std::fabs(x[2])); };
    }
    default:
      return [e](const double *) { return e; };
  }
}

TEST_F(SizemapRoad, ClosedSurfacesBecomeGradedMeshes) {
  // The sizes follow the surfaces' edges: coarser surfaces unless
  // QUORVANE_FULL_TESTS=1, where the optimisation still gains lengths on
  // them (on the icosphere of level 2 it does not under a constant size or
  // the point source).
  const bool full = qv_test::full_tests();
  const road::Surface sphere = icosphere(3), shocked = icosphere(full ? 3 : 2), cube = road::cube(full ? 6 : 4),
                      torus = full ? road::torus(32, 12) : road::torus(20, 8);
  const Case cases[] = {
      {"icosphere constant", sphere, {-1.5, -1.5, -1.5}, {1.5, 1.5, 1.5}, 6, Case::Field::constant, 1},
      {"icosphere point source", sphere, {-1.5, -1.5, -1.5}, {1.5, 1.5, 1.5}, 8, Case::Field::point, 1},
      {"icosphere plane shock", shocked, {-1.5, -1.5, -1.5}, {1.5, 1.5, 1.5}, 8, Case::Field::shock, 1},
      {"cube constant", cube, {-0.5, -0.5, -0.5}, {1.5, 1.5, 1.5}, 6, Case::Field::constant, 1},
      {"torus point source", torus, {-3.5, -3.5, -1.5}, {3.5, 3.5, 1.5}, 8, Case::Field::point, 2},
      {"nested spheres shock", road::nested_spheres(), {-2.5, -2.5, -2.5}, {2.5, 2.5, 2.5}, 8,
       Case::Field::shock, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    recorder.messages.clear();
    const double e = mean_edge(c.surface);
    const SizeField field = field_of(c, e);
    const RunResult r = run(c.surface, field, c.lo, c.hi, c.cells, 0, "5");
    ASSERT_EQ(r.status, 0) << recorder.text();
    // The optimisation's closing report: no inverted element left.
    const std::string text = recorder.text();
    const std::size_t at = text.find("INVERTED OR FLAT ELEMENTS LEFT");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(std::stol(text.substr(at + 30)), 0) << text.substr(at, 60);
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.skin_fault, "");
    const double enclosed = c.surface.volume6() / 6;
    EXPECT_NEAR(r.volume, enclosed, 1e-6 * enclosed);
    // The field points give 60 %, the optimisation at least 75 %.
    EXPECT_GE(r.good_share, 0.75);
    const double n = static_cast<double>(r.mesh.tets.size());
    EXPECT_GT(n, r.expected_tets / 2);
    EXPECT_LT(n, r.expected_tets * 2);
    EXPECT_EQ(r.seed_fault, "");
    const tetra_kit::VolumeQuality q = tetra_kit::measure_volume(r.mesh);
    EXPECT_GT(q.min_dihedral, 3.0);
    // The same run without the optimisation (the mesh as filled).
    const RunResult raw = run(c.surface, field, c.lo, c.hi, c.cells, 0, nullptr, false);
    ASSERT_EQ(raw.status, 0);
    EXPECT_EQ(raw.skin_fault, "");
    const tetra_kit::VolumeQuality q_raw = tetra_kit::measure_volume(raw.mesh);
    std::cerr << c.name << ": good " << raw.good_share << " as filled, " << r.good_share << " optimised; smallest dihedral "
              << q_raw.min_dihedral << " as filled, " << q.min_dihedral << " optimised\n";
    EXPECT_GT(q.min_dihedral, q_raw.min_dihedral);
    if (c.field == Case::Field::constant && std::string(c.name).rfind("cube", 0) == 0) {
      // The cube's constant-size fill is already near perfect (98 %): the
      // core's edge-shell pass, which knows no size map, trades a few
      // lengths for shape (0.2 points); the other passes gain them back.
      EXPECT_GT(r.good_share, raw.good_share - 0.005);
    } else {
      EXPECT_GT(r.good_share, raw.good_share);
    }
    std::cerr << c.name << ": tets " << n << " expected " << r.expected_tets << " good " << r.good_share
              << " smallest dihedral " << q.min_dihedral << " worst " << q.worst << "\n";
  }
}

// Arrays too small for the size map: the field points refuse points (full
// element arrays, cavities past a fortieth of the capacity), so the run is
// made again with twice the room until the mesh is whole; a run that cannot
// get the room fails with -5 and leaks nothing. Never a hollow mesh.
TEST_F(SizemapRoad, ShortRoomMeshesAgainWithMoreRoom) {
  const road::Surface s = icosphere(3);
  const double e = mean_edge(s);
  const SizeField field = [e](const double *x) { return e * (0.5 + 0.5 * std::hypot(x[0], x[1], x[2])); };
  const double lo[3] = {-1.5, -1.5, -1.5}, hi[3] = {1.5, 1.5, 1.5};
  const RunResult roomy = run(s, field, lo, hi, 8);
  ASSERT_EQ(roomy.status, 0) << recorder.text();
  EXPECT_EQ(recorder.text().find("needs more room"), std::string::npos);
  // From 2,000 vertices the field points run short; from the input's
  // count already the recovery.
  for (long start : {2000L, 1L}) {
  SCOPED_TRACE(start);
  recorder.messages.clear();
  const RunResult grown = run(s, field, lo, hi, 8, start);
  ASSERT_EQ(grown.status, 0) << recorder.text();
  EXPECT_NE(recorder.text().find("needs more room"), std::string::npos);
  EXPECT_EQ(grown.fault, "");
  EXPECT_EQ(grown.skin_fault, "");
  EXPECT_EQ(grown.seed_fault, "");
  EXPECT_GE(grown.good_share, 0.75);
  const double n = static_cast<double>(grown.mesh.tets.size()), n0 = static_cast<double>(roomy.mesh.tets.size());
  EXPECT_GT(n, 0.9 * n0);
  EXPECT_LT(n, 1.1 * n0);
  EXPECT_GT(n, grown.expected_tets / 2);
  EXPECT_LT(grown.capacity, roomy.capacity);
  }
}

// A cube of 12 triangles under a point source whose sizes are about its
// side: the background vertices the filter keeps lie far from every corner
// but near the middle of a face. Since the face splits read the edges
// crossing a face from its vertices' balls, the first attempt keeps that
// face (it was lost, and the run made again without those vertices).
TEST_F(SizemapRoad, WideFacesAreRecoveredAmongTheBackgroundVertices) {
  const double a = 1.96850394;
  road::Surface block;
  // The corners and triangles as a part's file gives them.
  const double corners[8][3] = {{-a, a, a}, {-a, -a, a}, {a, -a, a}, {a, a, a},
                                {a, a, -a}, {a, -a, -a}, {-a, -a, -a}, {-a, a, -a}};
  for (const auto &p : corners) block.vertex(p[0], p[1], p[2]);
  block.triangles = {{1, 2, 3}, {3, 4, 1}, {5, 6, 7}, {7, 8, 5}, {8, 7, 2}, {2, 1, 8},
                     {4, 3, 6}, {6, 5, 4}, {2, 7, 6}, {6, 3, 2}, {8, 1, 4}, {4, 5, 8}};
  const SizeField field = [](const double *x) {
    return 3.45773 + 0.3 * std::hypot(x[0], x[1] - 0.00048605, x[2] - 0.000923495);
  };
  const double lo[3] = {-2.31, -2.31, -2.31}, hi[3] = {2.31, 2.31, 2.31};
  const RunResult r = run(block, field, lo, hi, 25, 0, "1");
  ASSERT_EQ(r.status, 0) << recorder.text();
  EXPECT_EQ(recorder.text().find("meshing again without them"), std::string::npos) << recorder.text();
  for (const qv_test::RecordedMessage &m : recorder.messages) EXPECT_GT(m.code, -1000000) << m.description;
  EXPECT_EQ(r.fault, "");
  EXPECT_EQ(r.skin_fault, "");
  EXPECT_NEAR(r.volume, block.volume6() / 6, 1e-9 * block.volume6());
  EXPECT_EQ(r.seed_fault, "");
}

TEST(SizemapRoadEnds, RoomBeyondTheMemoryCapFailsWithoutAMesh) {
  // The first round makes what the process keeps (it is not counted). The
  // smaller cap runs short already before the field points.
  for (int round = 0; round < 3; ++round) {
    const char *cap = round < 2 ? "2500" : "1200";
    SCOPED_TRACE(cap);
    const long before = qv_test::live_blocks();
    quorvane_context_t *context = quorvane_context_new();
    qv_test::MessageRecorder recorder;
    recorder.install(context);
    const road::Surface s = icosphere(3);
    Background bg;
    const double e = mean_edge(s);
    bg.field = [e](const double *x) { return e * (0.5 + 0.5 * std::hypot(x[0], x[1], x[2])); };
    const double lo[3] = {-1.5, -1.5, -1.5}, hi[3] = {1.5, 1.5, 1.5};
    bg.mesh = quorvane_mesh_new_tetra_grid(context, lo, hi, 8, 8, 8);
    quorvane_sizemap_t *iso =
        quorvane_sizemap_new(bg.mesh, 4, reinterpret_cast<quorvane_sizemap_fn>(background_size), &bg);
    quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
    ASSERT_EQ(quorvane_tetra_set_surface_mesh(t, road::in_memory(context, s)), 0);
    // Room for the input and a few thousand more vertices, no more.
    ASSERT_EQ(quorvane_tetra_set_param(t, "maxnpmax", cap), 0);
    quorvane_vortel_session_t *v = quorvane_vortel_session_new(context);
    ASSERT_EQ(quorvane_vortel_set_surface_mesh(v, t), 0);
    ASSERT_EQ(quorvane_vortel_set_backgrd_sizemap(v, iso), 0);
    EXPECT_EQ(quorvane_tetra_mesh_vortel3d(v), -5) << recorder.text();
    EXPECT_NE(recorder.text().find("NOT ENOUGH MEMORY"), std::string::npos) << recorder.text();
    EXPECT_LE(v->max_vertices, std::stol(cap));
    quorvane_mesh_t *mesh = nullptr;
    EXPECT_NE(quorvane_vortel_get_mesh(v, &mesh), 0);
    EXPECT_EQ(mesh, nullptr);
    quorvane_vortel_session_delete(v);
    quorvane_context_delete(context);
    if (round > 0) {
      EXPECT_EQ(qv_test::live_blocks(), before);
    }
  }
}

// Runs that end early: the super array refused (the largest block of the
// run), and an interrupt callback that stops the run during the boundary
// recovery (a flat box whose long faces the boundary points alone miss).
int polls = 0;
double ticking_now = 0;
double ticking_clock() { return ticking_now += 2.0; }
quorvane_status_t stop_at_the_first_poll(int *status, void *) {
  *status = ++polls >= 1 ? 1 : 0;
  return QUORVANE_STATUS_OK;
}

TEST(SizemapRoadEnds, NoSuperArrayAndAnInterruptEndTheRunWithoutLeaks) {
  // The first round makes what the process keeps (it is not counted).
  for (int round = 0; round < 3; ++round) {
    const int end = round == 0 ? 0 : round - 1;
    SCOPED_TRACE(end == 0 ? "no super array" : "interrupt");
    const long before = qv_test::live_blocks();
    quorvane_context_t *context = quorvane_context_new();
    qv_test::MessageRecorder recorder;
    recorder.install(context);
    const road::Surface s = end == 0 ? icosphere(2) : road::box(2, 6, 1, 0.2);
    Background bg;
    const double e = mean_edge(s);
    bg.field = [e](const double *) { return e; };
    const double lo[3] = {-1.5, -1.5, -1.5}, hi[3] = {1.5, 1.5, 1.5};
    bg.mesh = quorvane_mesh_new_tetra_grid(context, lo, hi, 4, 4, 4);
    quorvane_sizemap_t *iso =
        quorvane_sizemap_new(bg.mesh, 4, reinterpret_cast<quorvane_sizemap_fn>(background_size), &bg);
    quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
    ASSERT_EQ(quorvane_tetra_set_surface_mesh(t, road::in_memory(context, s)), 0);
    quorvane_vortel_session_t *v = quorvane_vortel_session_new(context);
    ASSERT_EQ(quorvane_vortel_set_surface_mesh(v, t), 0);
    ASSERT_EQ(quorvane_vortel_set_backgrd_sizemap(v, iso), 0);
    if (end == 0) {
      // The super array (some 300 MB for the smallest capacities) alone fails.
      qv_test::fail_allocations_above(150u << 20);
      EXPECT_EQ(quorvane_tetra_mesh_vortel3d(v), -5);
      qv_test::fail_allocations_above(0);
    } else {
      polls = 0;
      t->clock = ticking_clock;
      quorvane_tetra_set_interrupt_callback(t, stop_at_the_first_poll, nullptr);
      EXPECT_EQ(quorvane_tetra_mesh_vortel3d(v), -200);
      EXPECT_GE(polls, 1);
      // The stop came with the faces to regenerate announced, the progress
      // at the recovery's 30 %.
      EXPECT_NE(recorder.text().find("FACES AND EDGES TO BE REGENERATED"), std::string::npos);
      double last = -1;
      for (const qv_test::RecordedMessage &m : recorder.messages) {
        if (m.code == -1000200) break;
        if (m.code == 1009001 && !m.reals.empty()) last = m.reals[0];
      }
      EXPECT_EQ(last, 30.0);
    }
    quorvane_vortel_session_delete(v);
    quorvane_context_delete(context);
    if (round > 0) {
      EXPECT_EQ(qv_test::live_blocks(), before);
    }
  }
}

// Two runs in two sessions on two threads share no word: their meshes are
// those of the same runs one after the other, bit for bit.
std::vector<double> mesh_of(const road::Surface &s, double scale) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, nullptr, nullptr);
  Background bg;
  const double e = mean_edge(s);
  bg.field = [e, scale](const double *x) { return e * (0.5 + scale * std::hypot(x[0], x[1], x[2])); };
  const double lo[3] = {-1.5, -1.5, -1.5}, hi[3] = {1.5, 1.5, 1.5};
  bg.mesh = quorvane_mesh_new_tetra_grid(context, lo, hi, 5, 5, 5);
  quorvane_sizemap_t *iso =
      quorvane_sizemap_new(bg.mesh, 4, reinterpret_cast<quorvane_sizemap_fn>(background_size), &bg);
  quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
  std::vector<double> out;
  if (t && quorvane_tetra_set_surface_mesh(t, road::in_memory(context, s)) == 0) {
    quorvane_vortel_session_t *v = quorvane_vortel_session_new(context);
    quorvane_mesh_t *mesh = nullptr;
    if (v && quorvane_vortel_set_surface_mesh(v, t) == 0 && quorvane_vortel_set_backgrd_sizemap(v, iso) == 0 &&
        quorvane_tetra_mesh_vortel3d(v) == 0 && quorvane_vortel_get_mesh(v, &mesh) == 0 && mesh) {
      const tetra_kit::VolumeMesh m = tetra_kit::read_volume(mesh);
      out = m.xyz;
      for (const auto &e4 : m.tets)
        for (int i : e4) out.push_back(i);
    }
    quorvane_vortel_session_delete(v);
  }
  quorvane_context_delete(context);
  return out;
}

TEST(SizemapRoadThreads, TwoSessionsOnTwoThreadsMeshAsInSequence) {
  int slots = 4;
  quorvane_tetra_init_num_threads(&slots);
  const road::Surface s = icosphere(2);
  const std::vector<double> first = mesh_of(s, 0.5), second = mesh_of(s, 0.25);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  std::vector<double> a, b;
  std::thread one([&] { a = mesh_of(s, 0.5); });
  std::thread two([&] { b = mesh_of(s, 0.25); });
  one.join();
  two.join();
  EXPECT_TRUE(a == first);
  EXPECT_TRUE(b == second);
}

}  // namespace
