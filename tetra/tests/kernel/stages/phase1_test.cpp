// Phase 1 through the stage driver on real closed surfaces: every given
// point becomes a vertex of a valid Delaunay mesh of the box; coincident
// points are reported; two sessions on two threads build the same meshes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/run_fixture.h"
#include "tetra/src/run_parameters.h"
#include "tetra/src/stage_driver.h"
#include "testing/surface_io.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/src/tetra_session.h"

namespace {

using tetra_kit::TestMesh;

// The unit sphere as an icosahedron refined `levels` times, with extra
// vertices and, when `tiny` is positive, the skin of a tetrahedron of that
// size inside.
quorvane_mesh_t *sphere_surface(quorvane_context_t *context, int levels,
                                const std::vector<std::array<double, 3>> &extra = {}, double tiny = 0) {
  qv_surfaces::Surface sphere = qv_surfaces::icosphere(levels);
  std::vector<std::array<double, 3>> &v = sphere.xyz;
  std::vector<std::array<int, 3>> &f = sphere.triangles;
  v.insert(v.end(), extra.begin(), extra.end());
  if (tiny > 0) {
    const int o = static_cast<int>(v.size());
    v.insert(v.end(), {{0.3, 0.2, 0.1}, {0.3 + tiny, 0.2, 0.1}, {0.3, 0.2 + tiny, 0.1}, {0.3, 0.2, 0.1 + tiny}});
    f.insert(f.end(), {{o, o + 2, o + 1}, {o, o + 1, o + 3}, {o + 1, o + 2, o + 3}, {o + 2, o, o + 3}});
  }
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(m, static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i)
    quorvane_mesh_set_vertex_coordinates(m, static_cast<int>(i) + 1, v[i].data());
  quorvane_mesh_set_triangle_count(m, static_cast<int>(f.size()));
  for (std::size_t i = 0; i < f.size(); ++i) {
    const int tri[3] = {f[i][0] + 1, f[i][1] + 1, f[i][2] + 1};
    quorvane_mesh_set_triangle_vertices(m, static_cast<int>(i) + 1, tri);
  }
  return m;
}

// The session's mesh after phase 1 as the checker reads it.
TestMesh session_mesh(const quorvane_tetra_session_t *s) {
  TestMesh m;
  m.coor.assign(s->coords, s->coords + 3 * s->nv);
  m.elem.assign(s->tetras, s->tetras + 4 * s->nt);
  m.neig.assign(s->neighbours, s->neighbours + 4 * s->nt);
  m.velem.assign(s->vertex_tetra, s->vertex_tetra + s->nv);
  return m;
}

// The first given vertex that is not a vertex of the mesh or whose map
// element does not hold it; 0 when all are in.
std::int64_t missing_vertex(const TestMesh &m, std::int64_t first, std::int64_t last) {
  for (std::int64_t v = first; v <= last; ++v) {
    const std::int64_t e = m.velem[v - 1];
    if (e < 1 || e > m.ne()) return v;
    const std::int64_t *row = m.elem.data() + 4 * (e - 1);
    if (row[0] != v && row[1] != v && row[2] != v && row[3] != v) return v;
  }
  return 0;
}

// Largest relative intrusion of a neighbour's vertex into an element's
// circumsphere.
double worst_intrusion(const TestMesh &m) {
  double worst = 0;
  for (std::int64_t e = 1; e <= m.ne(); ++e) {
    const std::int64_t *r = m.elem.data() + 4 * (e - 1);
    double c[3], rad = 0;
    qv::tetra::tet_element_circumsphere(0, m.coor.data(), r, c, rad);
    for (int j = 0; j < 4; ++j) {
      const std::int64_t n = m.neig[4 * (e - 1) + j];
      if (n == 0) continue;
      for (int i = 0; i < 4; ++i) {
        const double *x = m.coor.data() + 3 * (m.elem[4 * (n - 1) + i] - 1);
        worst = std::max(worst, 1 - std::hypot(x[0] - c[0], x[1] - c[1], x[2] - c[2]) / rad);
      }
    }
  }
  return worst;
}

struct Phase1 : tetra_test::RunTest {
  void SetUp() override {
    RunTest::SetUp();
    const tet_kernel_table &real = tet_default_kernels();
    fakes.ordfac = real.ordfac;
    fakes.tetra1 = real.tetra1;
    fakes.tetra2 = real.tetra2;
  }
  // Phase 1 on a fresh session (this one or s); its status.
  static int run(quorvane_tetra_session_t *s, quorvane_mesh_t *surface) {
    EXPECT_EQ(quorvane_tetra_set_surface_mesh(s, surface), 0);
    if (int g = tet_stage_driver(s, kStageImport, 0)) return g;
    tet_transfer_run_parameters(s);
    return tet_stage_driver(s, kStageRecovery, 0);
  }
  int run(quorvane_mesh_t *surface) { return run(session, surface); }
  static void expect_sound(const quorvane_tetra_session_t *s, std::int64_t given, bool delaunay = true) {
    const TestMesh m = session_mesh(s);
    EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
    EXPECT_EQ(missing_vertex(m, s->voffset + 1, s->voffset + given), 0);
    if (delaunay) { EXPECT_LT(worst_intrusion(m), 1e-6); }
  }
};

TEST_F(Phase1, EveryPointOfTheCubeAndTheSphereIsInserted) {
  ASSERT_EQ(run(tetra_test::cube_surface(context)), 0);
  EXPECT_EQ(session->voffset, 8);
  expect_sound(session, 8);
  for (int order : {0, 1}) {
    SCOPED_TRACE(order ? "stored facet order" : "37 sweeps");
    quorvane_tetra_session_t *s = add_session();
    s->kernels = &fakes;
    s->parameters->sort_facets = order;
    ASSERT_EQ(run(s, sphere_surface(context, 3)), 0);
    expect_sound(s, 642);
    remove_session(s);
  }
}

// A tetrahedron 1e-5 across inside the unit sphere: DELTA / HMIN is 2e5,
// so with the central point asked for, the box hugs the points and central
// points surround the densest cluster.
TEST_F(Phase1, HotSignalSurroundsTheDensestCluster) {
  session->parameters->centralpoint = 7500;
  ASSERT_EQ(run(sphere_surface(context, 2, {}, 1e-5)), 0);
  EXPECT_EQ(session->signal, 1);
  EXPECT_GT(session->nv, 8 + 162 + 4 + 6 * 25 + 12 * 5 - 1);
  expect_sound(session, 162 + 4, false);
}

// Element arrays far too small: the phase stops with its memory error, the
// driver enlarges the arrays and the phase starts over from the box.
TEST_F(Phase1, ShortArraysAreEnlargedAndThePhaseStartsOver) {
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, sphere_surface(context, 2)), 0);
  ASSERT_EQ(tet_stage_driver(session, kStageImport, 0), 0);
  tet_transfer_run_parameters(session);
  ASSERT_EQ(tet_stage_driver(session, kStageBoundaryVertices, 0), 0);
  const std::int64_t given = session->nv;
  session->nt_max = 200;
  ASSERT_EQ(tet_stage_driver(session, kStageRecovery, 0), 0);
  EXPECT_GT(session->nt_max, 200);
  expect_sound(session, given - 8);
}

// Quadratic input: the extra nodes of the triangles (here the midpoints of
// the cube's edges) are never inserted; their map entries say so.
TEST_F(Phase1, ExtraNodesOfQuadraticTrianglesStayOut) {
  quorvane_mesh_t *mesh = tetra_test::cube_surface(context);
  std::map<std::pair<int, int>, int> middle;
  int nv = 8;
  std::vector<std::array<double, 3>> extra;
  for (int t = 1; t <= 12; ++t) {
    int tri[3];
    quorvane_mesh_get_triangle_vertices(mesh, t, tri);
    std::array<int, 3> nodes{};
    for (int j = 0; j < 3; ++j) {
      const auto key = std::minmax(tri[j], tri[(j + 1) % 3]);
      if (!middle.count(key)) {
        double a[3], b[3];
        quorvane_mesh_get_vertex_coordinates(mesh, key.first, a);
        quorvane_mesh_get_vertex_coordinates(mesh, key.second, b);
        extra.push_back({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2});
        middle[key] = ++nv;
      }
      nodes[j] = middle[key];
    }
    quorvane_mesh_set_triangle_extra_vertices(mesh, t, 2003, nodes.data());
  }
  quorvane_mesh_set_vertex_count(mesh, nv);
  for (int v = 9; v <= nv; ++v) quorvane_mesh_set_vertex_coordinates(mesh, v, extra[v - 9].data());
  session->meshp2 = 1;
  ASSERT_EQ(run(mesh), 0);
  const TestMesh m = session_mesh(session);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  EXPECT_EQ(missing_vertex(m, 9, 16), 0);
  for (std::int64_t v = 17; v <= 8 + nv; ++v) { EXPECT_EQ(m.velem[v - 1], -1) << v; }
}

// A given point twice: reported on every retry round (2103), then as a
// point that could not be inserted (2012, 2002); the stage fails.
TEST_F(Phase1, CoincidentGivenPointsFailTheStage) {
  EXPECT_NE(run(sphere_surface(context, 1, {{0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}})), 0);
  auto count = [&](const char *text) {
    int n = 0;
    for (const auto &m : recorder.messages) n += m.description.find(text) != std::string::npos;
    return n;
  };
  // 2103, 2012 and 2002 reach the application as 5107, 5106 and 5602.
  EXPECT_EQ(count(" 5107 "), 11) << recorder.text();
  EXPECT_EQ(count(" 5106 "), 1);
  EXPECT_EQ(count(" 5602 "), 1);
}

// Two sessions meshing on two threads build what each builds alone.
TEST_F(Phase1, TwoSessionsOnTwoThreadsBuildTheSameMeshes) {
  // Both slots of the table for the sessions of this test.
  remove_session(session);
  session = nullptr;
  auto fresh = [&](int levels) {
    quorvane_tetra_session_t *x = add_session();
    if (x) {
      x->kernels = &fakes;
      EXPECT_EQ(quorvane_tetra_set_surface_mesh(x, sphere_surface(context, levels)), 0);
    }
    return x;
  };
  auto mesh = [](quorvane_tetra_session_t *x, TestMesh &result) {
    if (tet_stage_driver(x, kStageImport, 0) == 0) {
      tet_transfer_run_parameters(x);
      if (tet_stage_driver(x, kStageRecovery, 0) == 0) result = session_mesh(x);
    }
  };
  const int levels[2] = {2, 3};
  TestMesh alone[2], threaded[2];
  for (int i : {0, 1}) {
    quorvane_tetra_session_t *x = fresh(levels[i]);
    ASSERT_NE(x, nullptr);
    mesh(x, alone[i]);
    remove_session(x);
  }
  quorvane_tetra_session_t *x[2] = {fresh(levels[0]), fresh(levels[1])};
  ASSERT_NE(x[0], nullptr);
  ASSERT_NE(x[1], nullptr);
  std::thread first([&] { mesh(x[0], threaded[0]); });
  std::thread second([&] { mesh(x[1], threaded[1]); });
  first.join();
  second.join();
  for (int i : {0, 1}) {
    EXPECT_GT(alone[i].ne(), 0);
    EXPECT_EQ(threaded[i].elem, alone[i].elem);
    EXPECT_EQ(threaded[i].coor, alone[i].coor);
    remove_session(x[i]);
  }
}

}  // namespace
