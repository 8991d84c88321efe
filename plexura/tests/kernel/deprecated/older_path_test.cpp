// CAD models meshed from end to end on the deprecated pipeline, the result
// checked by code that shares nothing with the mesher: every side shared by
// exactly two triangles running opposite ways, the enclosed volume, every
// vertex on the model's surface.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plexura/include/quorvane/plexura.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_patch_mesh.h"
#include "plexura/kernel/deprecated/pxr_legacy_tables.h"
#include "plexura/kernel/deprecated/pxr_older_core_result.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "plexura/tests/process_models.h"
#include "testing/alloc_hook.h"
#include "testing/message_recorder.h"

namespace {

using point = std::array<double, 3>;

struct closed_surface {
  std::vector<point> vertices;
  std::vector<std::array<int, 3>> triangles;  // 1-based
  int free_sides = 0, non_manifold_sides = 0, same_way_sides = 0, degenerate = 0;
  double volume = 0, area = 0;
  std::vector<std::pair<int, int>> free;  // the free sides
};

closed_surface read_and_check(quorvane_mesh_t *mesh) {
  closed_surface s;
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  s.vertices.resize(nv + 1);
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i, s.vertices[i].data());
  std::map<std::pair<int, int>, std::vector<int>> sides;  // (low, high) -> +1 low to high, -1 back
  for (int t = 1; t <= nt; ++t) {
    std::array<int, 3> v{};
    quorvane_mesh_get_triangle_vertices(mesh, t, v.data());
    s.triangles.push_back(v);
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) ++s.degenerate;
    for (int k = 0; k < 3; ++k) {
      const int a = v[k], b = v[(k + 1) % 3];
      sides[{std::min(a, b), std::max(a, b)}].push_back(a < b ? 1 : -1);
    }
    const point &A = s.vertices[v[0]], &B = s.vertices[v[1]], &C = s.vertices[v[2]];
    const point u = {B[0] - A[0], B[1] - A[1], B[2] - A[2]}, q = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
    s.area += std::sqrt(std::pow(u[1] * q[2] - u[2] * q[1], 2) + std::pow(u[2] * q[0] - u[0] * q[2], 2) +
                        std::pow(u[0] * q[1] - u[1] * q[0], 2)) / 2;
    s.volume += (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
                 A[2] * (B[0] * C[1] - B[1] * C[0])) / 6;
  }
  for (const auto &[side, runs] : sides) {
    if (runs.size() == 1) ++s.free_sides, s.free.push_back(side);
    if (runs.size() > 2) ++s.non_manifold_sides;
    if (runs.size() == 2 && runs[0] == runs[1]) ++s.same_way_sides;
  }
  return s;
}

struct OlderPath : legacy_test::LegacySession {
  void set(const char *name, const char *value) {
    ASSERT_EQ(quorvane_plexura_set_param(session, name, value), QUORVANE_STATUS_OK) << name;
  }
  // Meshes the session's CAD on the older core's own curve road.
  quorvane_mesh_t *mesh_own_road(const char *size) {
    set("use_deprecated_size_management", "yes");
    set("use_deprecated_lineic_mesher", "yes");
    set("global_physical_size", size);
    EXPECT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
    const quorvane_status_t s = quorvane_plexura_compute_mesh(session);
    EXPECT_TRUE(s == QUORVANE_STATUS_OK || s == 1) << s << "\n" << text() << w->error.text;
    quorvane_mesh_t *mesh = nullptr;
    EXPECT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK) << text();
    return mesh;
  }
};

// The 2 x 2 grid on one curve road with local sizes: 0.02 at point 2,
// none elsewhere, graded when asked; the surface read back (empty on a failure).
closed_surface small_size_grid(OlderPath &t, bool own, const char *gradation) {
  t.TearDown();
  t.SetUp();
  process_test::build_grid(t.cad, 2);
  process_test::set_uv_ends(t.cad);
  for (auto [name, value] : {std::pair{"use_dravik", "no"},
                             {"use_deprecated_size_management", "yes"},
                             {"use_deprecated_lineic_mesher", own ? "yes" : "no"},
                             {"global_physical_size", "0.25"},
                             {"physical_size_mode", "local"},
                             {"gradation", gradation ? gradation : ""}})
    if (*value) {
      EXPECT_EQ(quorvane_plexura_set_param(t.session, name, value), QUORVANE_STATUS_OK) << name;
    }
  auto small_at_2 = [](int id, double *size, void *) {
    if (id == 2) *size = 0.02;
    return QUORVANE_STATUS_OK;
  };
  EXPECT_EQ(quorvane_plexura_set_sizemap_iso_cad_point(t.session, small_at_2, nullptr), QUORVANE_STATUS_OK);
  EXPECT_EQ(quorvane_plexura_set_cad(t.session, t.cad), QUORVANE_STATUS_OK);
  quorvane_mesh_t *mesh = nullptr;
  const quorvane_status_t status = quorvane_plexura_compute_mesh(t.session);
  EXPECT_EQ(status, QUORVANE_STATUS_OK) << t.text() << t.w->error.text;
  if (status != QUORVANE_STATUS_OK || quorvane_plexura_get_mesh(t.session, &mesh) != QUORVANE_STATUS_OK)
    return {};
  return read_and_check(mesh);
}

TEST_F(OlderPath, BoxOnTheOwnCurveRoadIsClosed) {
  process_test::Box box;
  box.build(cad);
  quorvane_mesh_t *mesh = mesh_own_road("0.5");
  ASSERT_NE(mesh, nullptr);
  const closed_surface s = read_and_check(mesh);
  ASSERT_GT(s.triangles.size(), 12u);
  EXPECT_EQ(s.free_sides, 0);
  EXPECT_EQ(s.non_manifold_sides, 0);
  EXPECT_EQ(s.same_way_sides, 0);
  EXPECT_EQ(s.degenerate, 0);
  EXPECT_NEAR(s.volume, 2.0 * 3 * 6, 1e-9);
  // Every vertex on a face of the box [0,2] x [0,3] x [0,6].
  for (std::size_t i = 1; i < s.vertices.size(); ++i) {
    const point &p = s.vertices[i];
    double d = 1e300;
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(p[k], -1e-9);
      EXPECT_LE(p[k], box.side[k] + 1e-9);
      d = std::min({d, std::fabs(p[k]), std::fabs(p[k] - box.side[k])});
    }
    EXPECT_LT(d, 1e-9) << i;
  }
}

// Every edge of every face reported in two parameter segments meeting at
// its middle, as a CAD of multi-segment edges would: the pieces are joined
// again before the topology, so the run meshes the box as an unsplit one.
int g_split_calls = 0;
int halves(xow *w, int face, int edge, double *tmin, double *tmax, int capacity) {
  double a = 0, b = 0;
  if (capacity < 2 || w->xos_glo.eval.edge_range(w, face, edge, &a, &b) != 0) return 0;
  ++g_split_calls;
  tmin[0] = a, tmax[0] = tmin[1] = (a + b) / 2, tmax[1] = b;
  return 2;
}

TEST_F(OlderPath, EdgesSplitAtTheirMiddleAreJoinedAgain) {
  process_test::Box box;
  std::vector<closed_surface> runs;
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split);
    TearDown();
    SetUp();
    box.build(cad);
    g_split_calls = 0;
    if (split) w->xos_glo.eval.edge_param_segments = halves;
    w->xos.verb = 100;
    quorvane_mesh_t *mesh = mesh_own_road("0.5");
    ASSERT_NE(mesh, nullptr);
    runs.push_back(read_and_check(mesh));
    EXPECT_EQ(g_split_calls > 0, split);
    EXPECT_EQ(w->xos_glo.first_split_patch, split ? 1 : 0);
    // Four edges a face joined again.
    const std::string said = text();
    int joined = 0;
    for (std::size_t at = said.find("topo_compcurv: merge "); at != std::string::npos;
         at = said.find("topo_compcurv: merge ", at + 1))
      ++joined;
    EXPECT_EQ(joined, split ? 24 : 0);
  }
  const closed_surface &s = runs[1];
  EXPECT_EQ(s.free_sides, 0);
  EXPECT_EQ(s.non_manifold_sides, 0);
  EXPECT_NEAR(s.volume, 2.0 * 3 * 6, 1e-9);
  EXPECT_EQ(s.vertices.size(), runs[0].vertices.size());
  EXPECT_EQ(s.triangles.size(), runs[0].triangles.size());
}

// Patch normals on the meshed box: discrete (angle-weighted over the
// patch's elements) and combined ones are the faces' outward unit normals;
// the angle kernel gives pi at the middle of three collinear points.
TEST_F(OlderPath, PatchNormalsOfTheBoxPointOutwards) {
  process_test::Box box;
  box.build(cad);
  ASSERT_NE(mesh_own_road("0.5"), nullptr);
  const xos_glo_block &g = w->xos_glo;
  ASSERT_NE(g.vertices_xyz, nullptr);
  for (int is = 1; is <= g.ns; ++is) {
    const xos_patch &r = g.TC2D[is];
    const int n = r.ms2d.jmax_P - 4;
    ASSERT_GT(n, 3);
    // The outward normal of the face: from the box's centre to its first vertex's face.
    const double *p = g.vertices_xyz + 3 * (r.iglops[1] - 1);
    std::vector<double> disc(3 * n), comb(3 * n);
    set_normals_disc(w, is, disc.data());
    set_normals_comb(w, is, comb.data());
    ASSERT_EQ(w->error.status, 0) << w->error.text;
    int axis = -1;
    for (int k = 0; k < 3; ++k)
      if (std::fabs(disc[k]) > 0.5) axis = k;
    ASSERT_GE(axis, 0);
    const double outward = p[axis] > box.side[axis] / 2 ? 1 : -1;
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(disc[3 * j + k], k == axis ? outward : 0, 1e-9) << is << " " << j;
        EXPECT_NEAR(comb[3 * j + k], k == axis ? outward : 0, 1e-9) << is << " " << j;
      }
  }
  // Three collinear points along the first curve's vertices.
  const xos_curve &c = g.C3D->TC[1];
  ASSERT_GE(c.n, 3);
  EXPECT_NEAR(pxr_vertex_angle(w, c.iglopc[1], c.iglopc[2], c.iglopc[3]), M_PI, 1e-9);
  w->xos.normals = 7;  // no such choice: nothing written
  std::vector<double> untouched(3, 5.0);
  pxr_set_normals(w, 1, untouched.data());
  EXPECT_EQ(untouched[0], 5.0);
}

// A patch's 2D mesh written as a mesh file: in (u, v) with every vertex and
// element, in space without the four box corners and the elements outside
// the patch, each vertex on its face; a file that cannot be opened is status 3.
TEST_F(OlderPath, PatchMeshFilesInUvAndInSpace) {
  process_test::Box box;
  box.build(cad);
  ASSERT_NE(mesh_own_road("0.5"), nullptr);
  const xos_patch &r = w->xos_glo.TC2D[1];
  int inside = 0;
  for (int t = 1; t <= r.ms2d.jmax_F; ++t)
    inside += r.ms2d.FRef[t] >= 1 && r.ms2d.FRef[t] <= r.ms2d.nsubdomains;
  ASSERT_LT(inside, r.ms2d.jmax_F);  // the box triangles are outside
  for (int d : {2, 3}) {
    std::snprintf(w->file_name, sizeof w->file_name, "patch.%d.mesh", d);
    pxr_write_ms2d_mesh(w, 1, d);
    ASSERT_EQ(w->error.status, 0) << w->error.text;
    quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(context, w->file_name);
    ASSERT_NE(m, nullptr) << d;
    int nv = 0, nt = 0;
    quorvane_mesh_get_vertex_count(m, &nv);
    quorvane_mesh_get_triangle_count(m, &nt);
    EXPECT_EQ(nv, d == 2 ? r.ms2d.jmax_P : r.ms2d.jmax_P - 4);
    EXPECT_EQ(nt, d == 2 ? r.ms2d.jmax_F : inside);
    if (d == 3)
      for (int i = 1; i <= nv; ++i) {
        double x[3];
        quorvane_mesh_get_vertex_coordinates(m, i, x);
        double gap = 1e300;
        for (int k = 0; k < 3; ++k) gap = std::min({gap, std::fabs(x[k]), std::fabs(x[k] - box.side[k])});
        EXPECT_LT(gap, 1e-9) << i;
      }
  }
  std::snprintf(w->file_name, sizeof w->file_name, "no/such/directory/patch.mesh");
  pxr_write_ms2d_mesh(w, 1, 2);
  EXPECT_EQ(w->error.status, 3);
}

// The lateral face of a unit cylinder of height 1 closed on itself by a
// seam: an open tube whose only free sides are on its two circles.
TEST_F(OlderPath, SeamedCylinderOnTheOwnCurveRoad) {
  process_test::build_seamed_cylinder(cad);
  quorvane_mesh_t *mesh = mesh_own_road("0.2");
  ASSERT_NE(mesh, nullptr);
  const closed_surface s = read_and_check(mesh);
  ASSERT_GT(s.triangles.size(), 50u);
  EXPECT_EQ(s.non_manifold_sides, 0);
  EXPECT_EQ(s.same_way_sides, 0);
  EXPECT_EQ(s.degenerate, 0);
  for (std::size_t i = 1; i < s.vertices.size(); ++i) {
    const point &p = s.vertices[i];
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1, 1e-9) << i;
    EXPECT_GE(p[2], -1e-9);
    EXPECT_LE(p[2], 1 + 1e-9);
  }
  int bottom = 0, top = 0;
  for (const auto &[a, b] : s.free) {
    const double za = s.vertices[a][2], zb = s.vertices[b][2];
    if (std::fabs(za) < 1e-9 && std::fabs(zb) < 1e-9) ++bottom;
    else if (std::fabs(za - 1) < 1e-9 && std::fabs(zb - 1) < 1e-9) ++top;
    else ADD_FAILURE() << "free side off the circles: " << a << " " << b;
  }
  EXPECT_GE(bottom, 8);
  EXPECT_GE(top, 8);
  // Chords of at most 0.2 on a unit circle lose under 0.7 % of the area.
  EXPECT_NEAR(s.area, 2 * M_PI, 0.007 * 2 * M_PI);
  EXPECT_LT(s.area, 2 * M_PI);
}

// A box built with the core API whose edges carry no support vertices:
// the session turns to the deprecated pipeline by itself, the fine curves
// become the edges' supports, and a second run in the session gives the
// same mesh.
TEST_F(OlderPath, EdgesWithoutSupportsAndASecondRun) {
  process_test::Box box;
  box.build(cad);
  int faces = 0;
  quorvane_cad_get_face_count(cad, &faces);
  for (int f = 1; f <= faces; ++f) {
    quorvane_cad_face_t *face = nullptr;
    int edges = 0;
    quorvane_cad_get_face(cad, f, &face);
    quorvane_cad_face_get_edge_count(face, &edges);
    for (int k = 1; k <= edges; ++k) {
      quorvane_cad_edge_t *edge = nullptr;
      quorvane_cad_face_get_edge(face, k, &edge);
      ASSERT_EQ(quorvane_cad_edge_set_support_vertex_count(edge, 0), QUORVANE_STATUS_OK);
    }
  }
  set("use_dravik", "no");
  set("use_deprecated_lineic_mesher", "yes");
  set("global_physical_size", "0.5");
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  std::vector<closed_surface> runs;
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text();
    quorvane_mesh_t *mesh = nullptr;
    ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK);
    runs.push_back(read_and_check(mesh));
    ASSERT_EQ(quorvane_plexura_regain_mesh(session), QUORVANE_STATUS_OK);
  }
  EXPECT_TRUE(said("Use of the deprecated size management because the CAD preprocessor has not been used\n"));
  for (const closed_surface &s : runs) {
    EXPECT_EQ(s.free_sides + s.non_manifold_sides + s.same_way_sides + s.degenerate, 0);
    EXPECT_NEAR(s.volume, 36, 1e-9);
  }
  EXPECT_EQ(runs[0].vertices, runs[1].vertices);
  EXPECT_EQ(runs[0].triangles, runs[1].triangles);
  // Every edge now carries the fine polyline it was meshed from.
  quorvane_cad_face_t *face = nullptr;
  quorvane_cad_edge_t *edge = nullptr;
  quorvane_cad_get_face(cad, 1, &face);
  quorvane_cad_face_get_edge(face, 1, &edge);
  int n = 0;
  double *t = nullptr, *uv = nullptr, *xyz = nullptr;
  ASSERT_EQ(quorvane_cad_edge_get_support_vertices(edge, &n, &t, &uv, &xyz), QUORVANE_STATUS_OK);
  EXPECT_GE(n, 2);
}

// The pass's progress lines (code 3009001) rise with one line per whole
// percent.
TEST_F(OlderPath, ProgressLinesAndTheRefusedThreadCount) {
  process_test::Box box;
  box.build(cad);
  quorvane_mesh_t *mesh = mesh_own_road("0.5");
  ASSERT_NE(mesh, nullptr);
  std::vector<double> percents;
  for (const auto &m : recorder.messages)
    if (m.code == 3009001 && m.reals.size() == 1 && m.description.rfind("progress : ", 0) == 0)
      percents.push_back(m.reals[0]);
  ASSERT_GE(percents.size(), 3u);
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  for (std::size_t k = 1; k < percents.size(); ++k) EXPECT_GT(percents[k], percents[k - 1]) << k;
  for (double p : percents) EXPECT_EQ(p, std::floor(p));

}

TEST_F(OlderPath, ThreadCountWithoutPeriodicityIsRefusedAfterTheCurves) {
  process_test::Box box;
  box.build(cad);
  set("use_deprecated_size_management", "yes");
  set("use_deprecated_lineic_mesher", "yes");
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  w->xos.number_of_threads = 4;
  EXPECT_EQ(quorvane_plexura_compute_mesh(session), -1);
  EXPECT_TRUE(said("number_of_threads = 4\n")) << text();
  EXPECT_NE(w->xos_glo.C3D->nc, 0);  // the curves were made first
}

// An interruption inside a patch: it and every later patch are left with
// status 8, the mapping still runs, and the run fails.
quorvane_status_t stop_in_third_patch(int *stop, void *user_data) {
  const auto *recorder = static_cast<const qv_test::MessageRecorder *>(user_data);
  int lines = 0;
  for (const auto &m : recorder->messages) lines += m.description.rfind("progress : ", 0) == 0;
  *stop = lines >= 4 ? 1 : 0;  // 0 %, then one line before each patch
  return QUORVANE_STATUS_OK;
}

TEST_F(OlderPath, InterruptionLeavesTheLaterPatchesUnmeshed) {
  process_test::Box box;
  box.build(cad);
  set("use_deprecated_size_management", "yes");
  set("use_deprecated_lineic_mesher", "yes");
  set("global_physical_size", "0.2");
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  ASSERT_EQ(quorvane_plexura_set_interrupt_callback(session, stop_in_third_patch, &recorder), QUORVANE_STATUS_OK);
  EXPECT_EQ(quorvane_plexura_compute_mesh(session), -1);
  const xos_glo_block &g = w->xos_glo;
  EXPECT_EQ(w->interrupted, 1);
  ASSERT_NE(g.TC2D, nullptr);
  for (int is = 1; is <= g.ns; ++is) EXPECT_EQ(g.TC2D[is].status, is < 3 ? 0 : 8) << is;
  EXPECT_NE(g.vertices_xyz, nullptr);  // mapped all the same
}

// Quadrilateral patches on the box: every patch pairs into proper
// quadrangles. The quad mesher once lost the boundary edges the triangle
// mesher had left it whenever its own arrays grew (the first patch and the
// largest ones failed), and read the triangle mesher's metrics with a zero
// scale (every quadrangle rated 0 and split back). The post-processing's
// intersection sweep once read an element after a correction had grown the
// element table (found under ASan on this run).
void quad_run(OlderPath &run, const char *kind, bool all_quads) {
  quorvane_cad_t *cad = run.cad;
  quorvane_plexura_session_t *session = run.session;
  xow *w = run.w;
  auto set = [&](const char *n, const char *v) { run.set(n, v); };
  auto text = [&] { return run.text(); };
  process_test::Box box;
  box.build(cad);
  set("element_generation", kind);
  set("use_deprecated_size_management", "yes");
  set("use_deprecated_lineic_mesher", "yes");
  set("global_physical_size", "0.5");
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text();
  for (int is = 1; is <= w->xos_glo.ns; ++is) EXPECT_EQ(w->xos_glo.TC2D[is].status, 0) << is;
  quorvane_mesh_t *mesh = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK);
  // Every patch paired into quadrangles: a closed surface of proper ones,
  // each side shared by two elements running opposite ways.
  int nv = 0, nt = 0, nq = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  quorvane_mesh_get_quadrangle_count(mesh, &nq);
  EXPECT_GT(nq, 4 * nt);
  if (all_quads) {
    EXPECT_EQ(nt, 0);
  }
  std::vector<point> x(nv + 1);
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i, x[i].data());
  std::map<std::pair<int, int>, std::vector<int>> sides;
  double volume = 0;
  auto element = [&](const int *v, int n) {
    std::set<int> distinct(v, v + n);
    EXPECT_EQ(static_cast<int>(distinct.size()), n);
    for (int k = 0; k < n; ++k) {
      const int a = v[k], b = v[(k + 1) % n];
      sides[{std::min(a, b), std::max(a, b)}].push_back(a < b ? 1 : -1);
    }
    for (int k = 1; k + 1 < n; ++k) {
      const point &A = x[v[0]], &B = x[v[k]], &C = x[v[k + 1]];
      volume += (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
                 A[2] * (B[0] * C[1] - B[1] * C[0])) / 6;
    }
  };
  for (int t = 1; t <= nt; ++t) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(mesh, t, v);
    element(v, 3);
  }
  for (int q = 1; q <= nq; ++q) {
    int v[4];
    quorvane_mesh_get_quadrangle_vertices(mesh, q, v);
    element(v, 4);
  }
  int bad = 0;
  for (const auto &[side, runs] : sides) bad += runs.size() != 2 || runs[0] == runs[1];
  EXPECT_EQ(bad, 0);
  EXPECT_NEAR(volume, 2.0 * 3 * 6, 1e-9);
}

TEST_F(OlderPath, QuadDominantRunEndsCleanly) { quad_run(*this, "quad_dominant", false); }

// Full quadrangles: each patch's quadrangles completed in box mode into its
// 2D record; the surface holds quadrangles only.
TEST_F(OlderPath, FullQuadRunGivesQuadranglesOnly) { quad_run(*this, "full_quad", true); }

// Curves with their (u,v) extremity points take the legacy edge mesher's
// road: the edge mesher's points become the 3D curves, every shared curve
// one set of points, the box closed with its exact volume.
TEST_F(OlderPath, LegacyEdgeMesherRoadClosesTheBox) {
  process_test::Box box;
  box.build(cad);
  process_test::set_uv_ends(cad);
  set("use_dravik", "no");
  set("use_deprecated_size_management", "yes");
  set("global_physical_size", "0.5");
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text() << w->error.text;
  EXPECT_EQ(w->xos_glo.use_deprecated_lineic_mesher, 0);
  // The edge mesher gave the curves: a side of 3 at size 0.5 has 6 edges.
  const xos_glo_block &g = w->xos_glo;
  ASSERT_NE(g.C3D, nullptr);
  for (int k = 1; k <= g.C3D->nc; ++k) {
    const xos_curve &c = g.C3D->TC[k];
    ASSERT_GE(c.n, 2) << k;
    const double L = c.s3d[c.n] - c.s3d[1];
    EXPECT_EQ(c.n - 1, static_cast<int>(std::lround(L / 0.5))) << k << " length " << L;
    for (int i = 2; i <= c.n; ++i) EXPECT_GT(c.s3d[i], c.s3d[i - 1]) << k;
  }
  quorvane_mesh_t *mesh = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK) << text();
  const closed_surface s = read_and_check(mesh);
  ASSERT_GT(s.triangles.size(), 12u);
  EXPECT_EQ(s.free_sides, 0);
  EXPECT_EQ(s.non_manifold_sides, 0);
  EXPECT_EQ(s.same_way_sides, 0);
  EXPECT_EQ(s.degenerate, 0);
  EXPECT_NEAR(s.volume, 2.0 * 3 * 6, 1e-9);
}

// Both curve roads on models with shared curves (the box, the grid of four
// squares, the seamed cylinder, also with one (u,v) id at both ends of each
// circle): every 3D curve one set of points, and each patch that runs along
// it carries the same global numbers, reversed where it traverses the curve
// the other way. Both roads read the same CAD
// tables: the curves, their occurrences, directions and end vertices are
// the same on both; only the points placed along them may differ.
TEST_F(OlderPath, BothCurveRoadsShareEachCurvesPoints) {
  struct Model {
    const char *name;
    std::function<void(quorvane_cad_t *)> build;
    double area;  // of the whole surface; 0: a closed box, checked by volume
    int shared, opposite;  // curves met twice, and those met both ways
  };
  process_test::Box box;  // its faces' data outlive the runs
  const Model models[] = {
      {"box",
       [&box](quorvane_cad_t *c) {
         box.build(c);
         process_test::set_uv_ends(c);
       },
       0, 12, 12},
      {"grid",
       [](quorvane_cad_t *c) {
         process_test::build_grid(c, 2);
         process_test::set_uv_ends(c);
       },
       4, 4, 4},
      // The seam twice in its one face, up and down; the circles once. Its
      // four (u,v) corners are four places: the seam's sides differ.
      {"cylinder",
       [](quorvane_cad_t *c) {
         process_test::build_seamed_cylinder(c);
         quorvane_cad_face_t *face = nullptr;
         quorvane_cad_get_face(c, 1, &face);
         for (int j = 1; j <= 4; ++j) {
           quorvane_cad_edge_t *edge = nullptr;
           quorvane_cad_face_get_edge(face, j, &edge);
           quorvane_cad_edge_set_uv_extremities(edge, j, j % 4 + 1);
         }
       },
       2 * M_PI, 1, 1},
      // The same with one (u,v) id at both ends of each circle, across the
      // seam: the ids say the ends meet in (u,v), the (u,v) say not. The
      // edge mesher once moved the far end onto the near one, merged each
      // circle down to three segments and folded the wall (area 11.6).
      {"cylinder, one id per circle",
       [](quorvane_cad_t *c) {
         process_test::build_seamed_cylinder(c);
         process_test::set_uv_ends(c);
       },
       2 * M_PI, 1, 1},
  };
  // Per curve: (patch, position, direction) of every occurrence, and its ends.
  using occurrence = std::array<int, 3>;
  using curve_table = std::vector<std::pair<std::vector<occurrence>, std::array<int, 2>>>;
  for (const Model &m : models) {
    curve_table tables[2];
    for (bool own : {true, false}) {
      SCOPED_TRACE(std::string(m.name) + (own ? " own road" : " edge mesher"));
      TearDown();
      SetUp();
      m.build(cad);
      set("use_dravik", "no");
      set("use_deprecated_size_management", "yes");
      set("use_deprecated_lineic_mesher", own ? "yes" : "no");
      set("global_physical_size", "0.3");
      ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
      ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text() << w->error.text;
      const xos_glo_block &g = w->xos_glo;
      EXPECT_EQ(g.use_deprecated_lineic_mesher, own ? 1 : 0);
      curve_table &table = tables[own];
      int shared = 0, opposite = 0;
      for (int k = 1; k <= g.ncurv_head; ++k) {
        std::vector<std::vector<int>> runs;
        std::vector<occurrence> where;
        std::set<int> directions;
        for (int e = g.curv_head[k]; e >= 1; e = g.curv_list[3 * e - 3]) {
          const int is = g.curv_list[3 * e - 2], ic = g.curv_list[3 * e - 1];
          const xos_curve &c = g.TC2D[is].TC[ic];
          std::vector<int> run(c.iglopc + 1, c.iglopc + c.n + 1);
          if (c.sens < 0) std::reverse(run.begin(), run.end());
          runs.push_back(run);
          where.push_back({is, ic, c.sens});
          directions.insert(c.sens);
        }
        ASSERT_FALSE(runs.empty()) << k;
        EXPECT_EQ(static_cast<int>(runs[0].size()), g.C3D->TC[k].n) << k;
        for (const auto &r : runs) EXPECT_EQ(r, runs[0]) << "curve " << k;
        // Along the curve the numbers are its own: its ends, then points
        // that no other curve carries.
        EXPECT_EQ(std::set<int>(runs[0].begin(), runs[0].end()).size(),
                  runs[0].front() == runs[0].back() ? runs[0].size() - 1 : runs[0].size())
            << "curve " << k;
        shared += runs.size() == 2;
        opposite += directions.size() == 2;
        table.push_back({where, {runs[0].front(), runs[0].back()}});
      }
      EXPECT_EQ(shared, m.shared);
      EXPECT_EQ(opposite, m.opposite);
      // The edge mesher's back-maps: from abscissa 0 and length 0 to the
      // use's whole length, never going back.
      for (int f = 0; !own && f < session->legacy->edge_mesher->face_count; ++f) {
        const dcm_face &face = session->legacy->edge_mesher->faces[f];
        for (int u = 0; u < face.use_count; ++u) {
          const dcm_edge_use &use = face.uses[u];
          ASSERT_GE(use.backmap_count, 2) << f << " " << u;
          EXPECT_EQ(use.backmap_abscissa[0], 0);
          EXPECT_EQ(use.backmap_length[0], 0);
          for (int k = 1; k < use.backmap_count; ++k) {
            EXPECT_GE(use.backmap_abscissa[k], use.backmap_abscissa[k - 1]);
            EXPECT_GE(use.backmap_length[k], use.backmap_length[k - 1]);
          }
          EXPECT_NEAR(use.backmap_abscissa[use.backmap_count - 1], use.cumulative_length[use.support_count - 1],
                      1e-9);
        }
      }
      quorvane_mesh_t *mesh = nullptr;
      ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK) << text();
      const closed_surface s = read_and_check(mesh);
      EXPECT_EQ(s.non_manifold_sides, 0);
      EXPECT_EQ(s.same_way_sides, 0);
      EXPECT_EQ(s.degenerate, 0);
      if (m.area == 0) {
        EXPECT_EQ(s.free_sides, 0);
        EXPECT_NEAR(s.volume, 2.0 * 3 * 6, 1e-9);
      } else if (std::string(m.name) == "grid") {
        EXPECT_NEAR(s.area, m.area, 1e-9);
        // Free sides only on the square's outline.
        for (const auto &[a, b] : s.free) {
          const point &p = s.vertices[a], &q = s.vertices[b];
          const bool outline =
              (p[0] == q[0] && (p[0] == 0 || p[0] == 2)) || (p[1] == q[1] && (p[1] == 0 || p[1] == 2));
          EXPECT_TRUE(outline) << a << " " << b;
        }
      } else {
        // The seam is sewn: free sides only on the two circles.
        EXPECT_NEAR(s.area, m.area, 0.02 * m.area);
        for (const auto &[a, b] : s.free) {
          const point &p = s.vertices[a], &q = s.vertices[b];
          EXPECT_TRUE(p[2] == q[2] && (std::fabs(p[2]) < 1e-12 || std::fabs(p[2] - 1) < 1e-12)) << a << " " << b;
        }
      }
    }
    EXPECT_EQ(tables[0], tables[1]) << m.name;
  }
}

// The holed box, curved faces, inner loops and a seam, on both curve
// roads: closed, every side twice the opposite way, its volume within 1 %,
// every vertex on the model.
TEST_F(OlderPath, HoledBoxOnBothCurveRoads) {
  process_test::HoledBox model;
  for (bool own : {true, false}) {
    SCOPED_TRACE(own ? "own road" : "edge mesher");
    TearDown();
    SetUp();
    model = process_test::HoledBox();
    model.build(cad);
    process_test::set_uv_ends(cad);
    set("use_dravik", "no");
    set("use_deprecated_size_management", "yes");
    set("use_deprecated_lineic_mesher", own ? "yes" : "no");
    set("global_physical_size", "0.1");
    ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
    ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text() << w->error.text;
    quorvane_mesh_t *mesh = nullptr;
    ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK) << text();
    const closed_surface s = read_and_check(mesh);
    EXPECT_EQ(s.free_sides + s.non_manifold_sides + s.same_way_sides + s.degenerate, 0);
    EXPECT_NEAR(s.volume, 4 - M_PI / 4, 0.01 * (4 - M_PI / 4));
    for (std::size_t i = 1; i < s.vertices.size(); ++i) {
      const point &p = s.vertices[i];
      const double d =
          std::min({std::fabs(std::fabs(p[0]) - 1), std::fabs(std::fabs(p[1]) - 1), std::fabs(p[2]),
                    std::fabs(p[2] - 1), std::fabs(std::hypot(p[0], p[1]) - 0.5)});
      EXPECT_LT(d, 1e-9) << i;
    }
  }
}

// A small size at the grid's point (1,0), the end of a curve shared by two
// faces: both roads grade the points from it, the same way along both uses.
TEST_F(OlderPath, BothCurveRoadsGradeFromASmallPointSize) {
  for (bool own : {true, false}) {
    SCOPED_TRACE(own ? "own road" : "edge mesher");
    const closed_surface s = small_size_grid(*this, own, nullptr);
    EXPECT_EQ(s.non_manifold_sides + s.same_way_sides + s.degenerate, 0);
    EXPECT_NEAR(s.area, 4, 1e-9);
    // The shared side x = 1, y in [0, 1], and the outline y = 0 near x = 1.
    std::vector<double> up, along;
    for (std::size_t i = 1; i < s.vertices.size(); ++i) {
      const point &p = s.vertices[i];
      if (std::fabs(p[0] - 1) < 1e-12 && p[1] <= 1 + 1e-12) up.push_back(p[1]);
      if (std::fabs(p[1]) < 1e-12) along.push_back(p[0]);
    }
    std::sort(up.begin(), up.end());
    std::sort(along.begin(), along.end());
    ASSERT_GE(up.size(), 6u);
    EXPECT_LT(up[1] - up[0], 0.05);
    EXPECT_GT(up.back() - up[up.size() - 2], 0.1);
    const auto at_one = std::lower_bound(along.begin(), along.end(), 1 - 1e-12);
    ASSERT_TRUE(at_one != along.begin() && at_one + 1 != along.end());
    EXPECT_LT(*at_one - *(at_one - 1), 0.05);
    EXPECT_LT(*(at_one + 1) - *at_one, 0.05);
  }
}

}  // namespace

// The pre-processor's sub-session serves one run: a second run with it
// on fails at once and says why, and the first run's mesh stays whole.
TEST_F(OlderPath, SecondRunWithThePreprocessorSaysWhyItFails) {
  process_test::Box box;
  box.build(cad);
  quorvane_mesh_t *mesh = mesh_own_road("0.5");
  ASSERT_NE(mesh, nullptr);
  const closed_surface first = read_and_check(mesh);
  ASSERT_EQ(quorvane_plexura_regain_mesh(session), QUORVANE_STATUS_OK);
  EXPECT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_ERROR);
  EXPECT_TRUE(said("The CAD preprocessor cannot run again: an earlier run of this session used it "
                   "(to mesh more than once, set use_dravik to no before the first run)\n"))
      << text();
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK);
  const closed_surface again = read_and_check(mesh);
  EXPECT_EQ(again.triangles, first.triangles);
}

// Every face meshed on its own (patch_independent 2) goes through the
// decimation tool (a regular grid of flat faces keeps its vertices: no
// edge is short enough to go): the result is closed and oriented, with live vertices
// numbered from 1, the required curves' edges kept and required, and the
// face and vertex tags kept. In debug mode the tool's history lands in the
// session's debug file.
TEST_F(OlderPath, PatchIndependentRunPassesThroughTheDecimationTool) {
  process_test::Box box;
  box.build(cad);
  int faces = 0;
  quorvane_cad_get_face_count(cad, &faces);
  int edge_uses = 0;
  for (int f = 1; f <= faces; ++f) {
    quorvane_cad_face_t *face = nullptr;
    int edges = 0;
    quorvane_cad_get_face(cad, f, &face);
    quorvane_cad_face_get_edge_count(face, &edges);
    for (int k = 1; k <= edges; ++k, ++edge_uses) {
      quorvane_cad_edge_t *edge = nullptr;
      quorvane_cad_face_get_edge(face, k, &edge);
      ASSERT_EQ(quorvane_cad_edge_set_property(edge, 2), QUORVANE_STATUS_OK);  // required
      int id1 = 0, id2 = 0;
      quorvane_cad_edge_get_extremities(edge, &id1, &id2);
      ASSERT_EQ(quorvane_cad_edge_set_extremities_tag(edge, 100 + id1, 100 + id2), QUORVANE_STATUS_OK);
      int id = 0;
      quorvane_cad_edge_get_id(edge, &id);
      ASSERT_EQ(quorvane_cad_edge_set_tag(edge, 1000 + id), QUORVANE_STATUS_OK);
    }
    ASSERT_EQ(quorvane_cad_face_set_tag(face, 10 + f), QUORVANE_STATUS_OK);
  }
  ASSERT_EQ(edge_uses, 24);
  set("patch_independent", "2");
  set("debug", "1");
  quorvane_mesh_t *mesh = mesh_own_road("0.5");
  ASSERT_NE(mesh, nullptr);
  const closed_surface s = read_and_check(mesh);
  ASSERT_GT(s.triangles.size(), 12u);
  EXPECT_EQ(s.free_sides + s.non_manifold_sides + s.same_way_sides + s.degenerate, 0);
  EXPECT_NEAR(s.volume, 2.0 * 3 * 6, 1e-9);
  // Live vertices numbered from 1: every one is used by a triangle.
  std::vector<int> used(s.vertices.size(), 0);
  for (const auto &t : s.triangles)
    for (int v : t) {
      ASSERT_GE(v, 1);
      ASSERT_LT(v, static_cast<int>(s.vertices.size()));
      used[v] = 1;
    }
  for (std::size_t i = 1; i < used.size(); ++i) EXPECT_EQ(used[i], 1) << i;
  // Face tags: each triangle lies on the plane of the face its tag names.
  int nt = 0;
  quorvane_mesh_get_triangle_count(mesh, &nt);
  std::map<int, int> per_tag;
  for (int t = 1; t <= nt; ++t) {
    int tag = 0;
    quorvane_mesh_get_triangle_tag(mesh, t, &tag);
    ++per_tag[tag];
  }
  EXPECT_EQ(per_tag.size(), 6u);
  // The 12 box edges as required edges on the box's edges; corners tagged.
  int ne = 0;
  quorvane_mesh_get_edge_count(mesh, &ne);
  EXPECT_GE(ne, 12);
  for (int e = 1; e <= ne; ++e) {
    int v[2] = {0, 0}, required = 0;
    quorvane_mesh_get_edge_vertices(mesh, e, v);
    quorvane_mesh_get_edge_required_property(mesh, e, &required);
    EXPECT_EQ(required, 1) << e;
    // Both ends on at least two faces of the box: on one of its edges.
    for (int end : v) {
      const point &p = s.vertices[end];
      int on = 0;
      for (int k = 0; k < 3; ++k) on += std::fabs(p[k]) < 1e-9 || std::fabs(p[k] - box.side[k]) < 1e-9;
      EXPECT_GE(on, 2) << e;
    }
  }
  // Against the older core's own, undecimated result: no more triangles,
  // the box's corners with the same tags, each triangle tagged as the
  // undecimated triangles on its plane, the same edge tags.
  quorvane_mesh_t *direct = nullptr;
  ASSERT_EQ(pxr_older_core_result_mesh(session, &direct), 0);
  const closed_surface d = read_and_check(direct);
  EXPECT_LE(s.triangles.size(), d.triangles.size());
  const auto on_side = [&](const point &p, int k) {
    return std::fabs(p[k]) < 1e-9 ? 0 : std::fabs(p[k] - box.side[k]) < 1e-9 ? 1 : -1;
  };
  const auto corner_tags = [&](quorvane_mesh_t *m, const closed_surface &c) {
    std::map<point, int> tags;
    for (int i = 1; i < static_cast<int>(c.vertices.size()); ++i) {
      const point &p = c.vertices[static_cast<std::size_t>(i)];
      if (on_side(p, 0) < 0 || on_side(p, 1) < 0 || on_side(p, 2) < 0) continue;
      int tag = 0;
      quorvane_mesh_get_vertex_tag(m, i, &tag);
      tags[p] = tag;
    }
    return tags;
  };
  const std::map<point, int> corners = corner_tags(mesh, s);
  EXPECT_EQ(corners.size(), 8u);
  EXPECT_EQ(corners, corner_tags(direct, d));
  // The plane (axis, side) a triangle lies on, or -1.
  const auto plane = [&](const closed_surface &c, const std::array<int, 3> &t) {
    for (int k = 0; k < 3; ++k) {
      const int side = on_side(c.vertices[static_cast<std::size_t>(t[0])], k);
      if (side >= 0 && side == on_side(c.vertices[static_cast<std::size_t>(t[1])], k) &&
          side == on_side(c.vertices[static_cast<std::size_t>(t[2])], k))
        return 2 * k + side;
    }
    return -1;
  };
  std::map<int, std::set<int>> plane_tags;
  for (int t = 1; t <= static_cast<int>(d.triangles.size()); ++t) {
    int tag = 0;
    quorvane_mesh_get_triangle_tag(direct, t, &tag);
    plane_tags[plane(d, d.triangles[static_cast<std::size_t>(t - 1)])].insert(tag);
  }
  for (int t = 1; t <= nt; ++t) {
    int tag = 0;
    quorvane_mesh_get_triangle_tag(mesh, t, &tag);
    const int where = plane(s, s.triangles[static_cast<std::size_t>(t - 1)]);
    ASSERT_GE(where, 0) << t;
    EXPECT_EQ(plane_tags[where], std::set<int>{tag}) << t;
  }
  const auto edge_tags = [](quorvane_mesh_t *m) {
    std::set<int> tags;
    int n = 0;
    quorvane_mesh_get_edge_count(m, &n);
    for (int e = 1; e <= n; ++e) {
      int tag = 0;
      quorvane_mesh_get_edge_tag(m, e, &tag);
      tags.insert(tag);
    }
    return tags;
  };
  const std::set<int> tags = edge_tags(mesh);
  EXPECT_EQ(tags, edge_tags(direct));
  EXPECT_EQ(tags.size(), 12u);
  EXPECT_EQ(*tags.begin(), 1001);
  quorvane_mesh_delete(direct);
  // The tool's vertices carry no CAD locations: counts of 0 in range.
  const int nv = static_cast<int>(s.vertices.size()) - 1;
  for (int v : {1, nv}) {
    int count = -1;
    EXPECT_EQ(quorvane_plexura_get_vertex_location_on_face_count(session, v, &count), QUORVANE_STATUS_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(quorvane_plexura_get_vertex_location_on_wire_count(session, v, &count), QUORVANE_STATUS_OK);
    EXPECT_EQ(count, 0);
  }
  int count = 0;
  EXPECT_EQ(quorvane_plexura_get_vertex_location_on_edge_count(session, nv + 1, &count), QUORVANE_STATUS_ERROR);
  const std::string log = xoshare_test::read_text("plexuradbg.txt");
  EXPECT_NE(log.find("PONDRAKE"), std::string::npos);
  EXPECT_NE(log.find("MESH HISTORY"), std::string::npos);
  EXPECT_NE(xoshare_test::read_text("pxs_btk.mesh").find("Triangles"), std::string::npos);
}

// The sections of a keyword .mesh text file: each keyword with its rows
// of numbers (a row per item, as many numbers as the keyword's items hold).
std::map<std::string, std::vector<std::vector<double>>> read_keyword_mesh(const std::string &text) {
  static const std::map<std::string, int> widths = {
      {"Vertices", 4},  {"Edges", 3},     {"Triangles", 4},    {"Quadrilaterals", 5}, {"Normals", 3},
      {"AverageNormals", 3}, {"NormalAtTriangleVertices", 3}, {"SizeMap", 1}, {"VerticesTags", 2},
      {"EdgesTags", 3}, {"MeshStatus", 2}, {"Dimension", 0}, {"BoundingBox", 0}};
  std::map<std::string, std::vector<std::vector<double>>> sections;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word == "End") break;
    const auto it = widths.find(word);
    if (it == widths.end()) continue;
    if (word == "Dimension") { in >> word; continue; }
    if (word == "BoundingBox") {
      for (double x, k = 0; k < 6 && in >> x; ++k) sections[word].push_back({x});
      continue;
    }
    int n = 0;
    in >> n;
    auto &rows = sections[word];
    for (int i = 0; i < n; ++i) {
      std::vector<double> row(static_cast<std::size_t>(it->second));
      for (double &x : row) in >> x;
      rows.push_back(row);
    }
  }
  return sections;
}

// Debug mode writes the older core's whole surface mesh as "x.mesh" with
// its ridges and normals: read back here, it is the closed box of the
// result, each triangle carrying its face's tag.
TEST_F(OlderPath, DebugModeExportsTheWholeSurfaceMesh) {
  process_test::Box box;
  box.build(cad);
  int faces = 0;
  quorvane_cad_get_face_count(cad, &faces);
  for (int f = 1; f <= faces; ++f) {
    quorvane_cad_face_t *face = nullptr;
    quorvane_cad_get_face(cad, f, &face);
    ASSERT_EQ(quorvane_cad_face_set_tag(face, 10 + f), QUORVANE_STATUS_OK);
  }
  set("debug", "1");
  set("use_deprecated_size_management", "yes");
  set("use_deprecated_lineic_mesher", "yes");
  set("global_physical_size", "0.5");
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text() << w->error.text;
  EXPECT_TRUE(said("\nEXPORTED FILE: x.mesh\n")) << text();
  const auto m = read_keyword_mesh(xoshare_test::read_text("x.mesh"));
  ASSERT_EQ(m.count("Triangles"), 1u);
  const auto &vertices = m.at("Vertices");
  const auto &triangles = m.at("Triangles");
  const int nodes = w->xos_glo.npoints;
  ASSERT_GT(triangles.size(), 12u);
  // The ridges follow the surface vertices: every 3D curve's points.
  int ridge_points = 0;
  for (int c = 1; c <= w->xos_glo.C3D->nc; ++c) ridge_points += w->xos_glo.C3D->TC[c].n;
  ASSERT_EQ(static_cast<int>(vertices.size()), nodes + ridge_points);
  EXPECT_EQ(static_cast<int>(m.at("Edges").size()), ridge_points - w->xos_glo.C3D->nc);
  std::map<std::pair<int, int>, int> sides;
  double volume = 0;
  std::set<double> tags;
  for (const auto &t : triangles) {
    const int a = static_cast<int>(t[0]), b = static_cast<int>(t[1]), c = static_cast<int>(t[2]);
    ASSERT_TRUE(a >= 1 && b >= 1 && c >= 1 && a <= nodes && b <= nodes && c <= nodes);
    for (auto [p, q] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) ++sides[{p, q}];
    const auto &A = vertices[a - 1], &B = vertices[b - 1], &C = vertices[c - 1];
    volume += (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
               A[2] * (B[0] * C[1] - B[1] * C[0])) / 6;
    tags.insert(t[3]);
  }
  for (const auto &[side, n] : sides) {
    EXPECT_EQ(n, 1);
    EXPECT_EQ(sides.count({side.second, side.first}), 1u) << side.first << " " << side.second;
  }
  EXPECT_NEAR(volume, 2.0 * 3 * 6, 1e-9);
  EXPECT_EQ(tags, (std::set<double>{11, 12, 13, 14, 15, 16}));
  // One normal per patch vertex, three corners per triangle.
  EXPECT_EQ(m.at("NormalAtTriangleVertices").size(), 3 * triangles.size());
  EXPECT_EQ(static_cast<int>(m.at("AverageNormals").size()), nodes);
  EXPECT_NE(session->result_mesh, nullptr);
}

// An edge discretised by the discrete CAD keeps its points on the older
// core's own road: each of them is a vertex of the closed result.
TEST_F(OlderPath, DiscreteCadEdgePointsAreKept) {
  process_test::Box box;
  box.build(cad);
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
  ASSERT_NE(dcad, nullptr);
  quorvane_cad_face_t *face = nullptr;
  quorvane_cad_edge_t *edge = nullptr;
  ASSERT_EQ(quorvane_cad_get_face(cad, 1, &face), QUORVANE_STATUS_OK);
  ASSERT_EQ(quorvane_cad_face_get_edge(face, 1, &edge), QUORVANE_STATUS_OK);
  quorvane_dcad_edge_discretization_t *disc = nullptr;
  ASSERT_EQ(quorvane_dcad_get_edge_discretization(dcad, edge, &disc), QUORVANE_STATUS_OK);
  // Unevenly spaced: the mesher would not place them so by itself.
  const double fractions[] = {0, 0.1, 0.35, 0.5, 0.8, 1};
  double tmin = 0, tmax = 0;
  quorvane_cad_edge_get_range(edge, &tmin, &tmax);
  ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_count(disc, 6), QUORVANE_STATUS_OK);
  std::vector<point> kept;
  for (int k = 1; k <= 6; ++k) {
    const double t = tmin + (tmax - tmin) * fractions[k - 1];
    double uv[2] = {0, 0};
    point x{};
    quorvane_cad_edge_curve(edge, t, uv, nullptr, nullptr);
    quorvane_cad_face_surface(face, uv, x.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(quorvane_dcad_edge_discretization_set_vertex_coordinates(disc, k, t, nullptr, x.data()),
              QUORVANE_STATUS_OK);
    kept.push_back(x);
  }
  quorvane_dcad_edge_discretization_set_property(disc, 1);
  set("use_deprecated_size_management", "yes");
  set("use_deprecated_lineic_mesher", "yes");
  set("global_physical_size", "0.5");
  ASSERT_EQ(quorvane_plexura_set_dcad(session, dcad), QUORVANE_STATUS_OK);
  const quorvane_status_t status = quorvane_plexura_compute_mesh(session);
  ASSERT_TRUE(status == QUORVANE_STATUS_OK || status == 1) << text() << w->error.text;
  quorvane_mesh_t *mesh = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK);
  const closed_surface s = read_and_check(mesh);
  EXPECT_EQ(s.free_sides + s.non_manifold_sides + s.same_way_sides + s.degenerate, 0);
  EXPECT_NEAR(s.volume, 2.0 * 3 * 6, 1e-9);
  for (const point &p : kept) {
    double nearest = 1e300;
    for (std::size_t i = 1; i < s.vertices.size(); ++i)
      nearest = std::min(nearest, std::hypot(s.vertices[i][0] - p[0], s.vertices[i][1] - p[1], s.vertices[i][2] - p[2]));
    EXPECT_LT(nearest, 1e-9) << p[0] << " " << p[1] << " " << p[2];
  }
  quorvane_plexura_session_delete(session);  // before the discrete CAD it holds
  session = nullptr;
  quorvane_dcad_delete(dcad);
}

// The direct-curve mode dumps the 3D curves and the strips between the first
// five and meshes no patch: the run hands out no surface.
TEST_F(OlderPath, DirectCurveModeWritesItsDumpsAndMeshesNothing) {
  process_test::Box box;
  box.build(cad);
  set("use_deprecated_size_management", "yes");
  set("use_deprecated_lineic_mesher", "yes");
  set("global_physical_size", "0.5");
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  w->xos.direct_curve = 1;
  EXPECT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_ERROR);
  EXPECT_TRUE(said("direct_curve: the 3D curves and their strips are written (mc3d.mesh, ms3d.mesh); no surface mesh "
                   "is made\n"))
      << text();
  const auto curves = read_keyword_mesh(xoshare_test::read_text("mc3d.mesh"));
  const auto strips = read_keyword_mesh(xoshare_test::read_text("ms3d.mesh"));
  int points = 0;
  for (int c = 1; c <= w->xos_glo.C3D->nc; ++c) points += w->xos_glo.C3D->TC[c].n;
  EXPECT_EQ(static_cast<int>(curves.at("Vertices").size()), points);
  EXPECT_EQ(static_cast<int>(curves.at("Edges").size()), points - w->xos_glo.C3D->nc);
  int expected = 0;
  for (int c = 1; c <= 4; ++c) expected += w->xos_glo.C3D->TC[c].n + w->xos_glo.C3D->TC[c + 1].n - 2;
  EXPECT_EQ(static_cast<int>(strips.at("Triangles").size()), expected);
  EXPECT_EQ(w->xos_glo.ns, 6);
  quorvane_mesh_t *mesh = nullptr;
  EXPECT_NE(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK);
}

// A small model meshed with each allocation failing in turn (every few, to
// keep the run short), on both curve roads: the run ends with -5 and "Not
// enough memory" or with -1 from the step that failed, and nothing leaks.
TEST_F(OlderPath, FailingAllocationsEndTheRunWithoutLeaks) {
  quorvane_plexura_session_delete(session);
  session = nullptr;
  process_test::Box box;
  box.build(cad);
  process_test::set_uv_ends(cad);  // the edge mesher's road unless the own road is asked
  const long before = qv_test::live_blocks();
  for (const char *own : {"yes", "no"}) {
    SCOPED_TRACE(own);
    quorvane_plexura_session_t *s = nullptr;
    int memory = 0, other = 0;
    const int failures = qv_test::for_each_allocation_failure(
        [&] {
          {
            qv_test::allocation_failures_held held;
            s = quorvane_plexura_session_new(context);
            for (auto [name, value] : {std::pair{"use_dravik", "no"},
                                       {"use_deprecated_size_management", "yes"},
                                       {"use_deprecated_lineic_mesher", own},
                                       {"global_physical_size", "1.5"}})
              ASSERT_EQ(quorvane_plexura_set_param(s, name, value), QUORVANE_STATUS_OK);
            ASSERT_EQ(quorvane_plexura_set_cad(s, cad), QUORVANE_STATUS_OK);
            recorder.messages.clear();
          }
          const quorvane_status_t status = quorvane_plexura_compute_mesh(s);
          if (!qv_test::allocation_failed()) {
            EXPECT_TRUE(status == QUORVANE_STATUS_OK || status == 1) << status;
            return;
          }
          if (status == -5) {
            ++memory;
            bool said_it = false;
            for (const auto &m : recorder.messages)
              said_it |= m.code == -3003000 && m.description == "Not enough memory\n";
            EXPECT_TRUE(said_it) << text();
          } else {
            ++other;
            // A lost message or progress line may leave the run whole.
            EXPECT_TRUE(status == -1 || status == QUORVANE_STATUS_OK || status == 1) << status;
          }
        },
        [&] {
          quorvane_plexura_session_delete(s);
          EXPECT_EQ(qv_test::live_blocks(), before);
        },
        7);
    EXPECT_GT(failures, 20);
    EXPECT_GT(memory, failures / 2);
  }
}

// Two unit squares side by side whose common side is given twice, as two
// CAD edges with their own vertices 1e-7 x the diagonal apart: the
// end-point merge and the twin identification make it one curve, meshed as
// one chain of vertices shared by both faces.
TEST_F(OlderPath, AnEdgeGivenTwiceBecomesOneChainThroughTheTopologySteps) {
  const double gap = 1e-7 * std::sqrt(5.0);
  cad_test::Plane left = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, right = {{1 + gap, 0, 0}, {1 - gap, 0, 0}, {0, 1, 0}};
  static constexpr double kUv[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  const int corners[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  cad_test::Plane *planes[2] = {&left, &right};
  for (int f = 0; f < 2; ++f) {
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, f + 1, cad_test::plane_surface, planes[f]);
    for (int s = 0; s < 4; ++s)
      process_test::add_edge(face, 4 * f + s + 1, corners[f][s], corners[f][(s + 1) % 4],
                             {{kUv[s][0], kUv[s][1]}, {kUv[s + 1][0], kUv[s + 1][1]}}, 1);
  }
  set("topo_points", "1");
  set("topo_curves", "1");
  set("CheckCloseEdges", "3");
  quorvane_mesh_t *mesh = mesh_own_road("0.1");
  ASSERT_NE(mesh, nullptr);
  const closed_surface s = read_and_check(mesh);
  EXPECT_EQ(s.non_manifold_sides + s.same_way_sides + s.degenerate, 0);
  EXPECT_NEAR(s.area, 2, 1e-6);
  // Free sides only on the outline of [0, 2] x [0, 1]; the vertices on the
  // common side are one chain, each of its sides used by both faces.
  auto on_outline = [](const point &p) {
    return std::fabs(p[1]) < 1e-9 || std::fabs(p[1] - 1) < 1e-9 || std::fabs(p[0]) < 1e-9 ||
           std::fabs(p[0] - 2) < 1e-9;
  };
  for (const auto &[a, b] : s.free)
    EXPECT_TRUE(on_outline(s.vertices[a]) && on_outline(s.vertices[b])) << a << " " << b;
  int middle = 0;
  for (std::size_t i = 1; i < s.vertices.size(); ++i)
    middle += std::fabs(s.vertices[i][0] - 1) < 1e-6 && s.vertices[i][1] > 1e-9 && s.vertices[i][1] < 1 - 1e-9;
  EXPECT_GE(middle, 8);
  EXPECT_LE(middle, 12);
  // The outline: six unit sides cut like the common one.
  EXPECT_EQ(s.free_sides, 6 * (middle + 1));
  // Evenly cut square contours hold no close edges (the bands of the edges
  // at a corner lie on the line of the other curve): one sweep of the check.
  EXPECT_TRUE(said("CheckCloseEdges 1/3\n")) << text();
  EXPECT_FALSE(said("CheckCloseEdges 2/3\n"));
}

// The coincident-edge repair on a model that has none: the two passes'
// counts, the mesh as without it.
TEST_F(OlderPath, CoincidentRepairLeavesAGoodMeshAlone) {
  process_test::Box box;
  box.build(cad);
  w->xos.coincident = 1;
  w->xos.verb = 10;
  quorvane_mesh_t *mesh = mesh_own_road("0.5");
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(said("-- iteration 1: 0 coincident edges\n")) << text();
  const closed_surface s = read_and_check(mesh);
  EXPECT_EQ(s.free_sides + s.non_manifold_sides + s.same_way_sides + s.degenerate, 0);
  EXPECT_NEAR(s.volume, 36, 1e-9);
}

// A graded run with geometric sizes: the first pass meshes the model, the
// size map of the next one is graded on it, and the later passes mesh every
// patch over the previous pass's mesh as background; the box comes out
// closed with its exact volume.
TEST_F(OlderPath, GradedRunsMeshTheLaterPassesOnBackgrounds) {
  process_test::Box box;
  box.build(cad);
  set("use_deprecated_size_management", "yes");
  set("use_deprecated_lineic_mesher", "yes");
  set("physical_size_mode", "local");
  set("geometric_size_mode", "global");
  set("global_physical_size", "0.5");
  set("gradation", "1.2");
  w->xos.verb = 10;
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text() << w->error.text;
  EXPECT_TRUE(said("gradate_surf: gradation 1.2\n")) << text();
  EXPECT_EQ(w->xos.background, 1);
  quorvane_mesh_t *mesh = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK) << text();
  const closed_surface s = read_and_check(mesh);
  EXPECT_EQ(s.free_sides + s.non_manifold_sides + s.same_way_sides + s.degenerate, 0);
  EXPECT_NEAR(s.volume, 2.0 * 3 * 6, 1e-9);
}

// A small size at the grid's point (1,0) graded by 1.2 on both curve roads
// (local sizes: none elsewhere): the later passes mesh on backgrounds, the
// elements grow away from the point, and the square stays whole.
TEST_F(OlderPath, GradedSmallPointSizeOnBackgrounds) {
  for (bool own : {true, false}) {
    SCOPED_TRACE(own ? "own road" : "edge mesher");
    const closed_surface s = small_size_grid(*this, own, "1.2");
    EXPECT_EQ(w->xos.background, 1);
    EXPECT_EQ(s.non_manifold_sides + s.same_way_sides + s.degenerate, 0);
    EXPECT_NEAR(s.area, 4, 1e-9);
    // The longest edge of the triangles by their distance from the point.
    double near = 0, far = 0;
    for (const auto &t : s.triangles) {
      const point &a = s.vertices[t[0]], &b = s.vertices[t[1]], &c = s.vertices[t[2]];
      const double d = std::hypot((a[0] + b[0] + c[0]) / 3 - 1, (a[1] + b[1] + c[1]) / 3);
      const double longest =
          std::max({std::hypot(a[0] - b[0], a[1] - b[1]), std::hypot(b[0] - c[0], b[1] - c[1]),
                    std::hypot(c[0] - a[0], c[1] - a[1])});
      if (d < 0.1) near = std::max(near, longest);
      if (d > 0.8) far = std::max(far, longest);
    }
    // Ungraded, the local sizes leave about 70 triangles; graded, the small
    // size spreads (about 360), still small near the point, larger far off.
    EXPECT_GT(s.triangles.size(), 200u);
    EXPECT_LT(near, 0.1);
    EXPECT_GT(far, 4 * near);
  }
}

namespace {

// The decimated-result step of the real library, with an allocation
// failure armed just before it: the n-th allocation from there on fails.
long g_fail_at = -1;
bool g_failed = false;

int armed_decimation(quorvane_plexura_session_t *session) {
  if (g_fail_at >= 0) qv_test::fail_allocation_after(g_fail_at);
  const int status = pxr_default_outside_entries()->pxr_decimated_result_mesh(session);
  g_failed = qv_test::allocation_failed();
  qv_test::fail_allocation_after(-1);
  return status;
}

const pxr_outside_entries kArmedEntries = [] {
  pxr_outside_entries e = *pxr_default_outside_entries();
  e.pxr_decimated_result_mesh = armed_decimation;
  return e;
}();

// Each allocation of the decimated-result step (conversion, tool, result
// mesh) failing in turn: a failed run without a result or, where the tool
// can do without (a flip list), a sound one; never a crash, nothing left
// allocated once the session is gone. A failure inside the tool reaches the
// caller as one message carrying -|its status| (-2) with its text.
TEST(OlderPathDecimation, EachAllocationOfTheStepFailingEndsCleanly) {
  const long before = qv_test::live_blocks();
  g_failed = true;
  int failures = 0, tool_failures = 0;
  for (g_fail_at = 0; g_failed && g_fail_at < 20000; ++g_fail_at) {
    quorvane_context_t *context = quorvane_context_new();
    qv_test::MessageRecorder recorder;
    recorder.install(context);
    quorvane_plexura_session_t *session = pxr_session_new_with_entries(context, &kArmedEntries);
    ASSERT_NE(session, nullptr);
    session->work->xos.verb = 0;
    session->work->xo2d.verb = 0;
    quorvane_cad_t *cad = quorvane_cad_new(context);
    process_test::Box box;
    box.build(cad);
    for (const auto &[name, value] : {std::pair{"patch_independent", "2"}, {"use_deprecated_size_management", "yes"},
                                      {"use_deprecated_lineic_mesher", "yes"}, {"global_physical_size", "1"}})
      ASSERT_EQ(quorvane_plexura_set_param(session, name, value), QUORVANE_STATUS_OK);
    ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
    const int status = quorvane_plexura_compute_mesh(session);
    int tool_messages = 0;
    for (const auto &m : recorder.messages)
      if (m.code == -2) {
        ++tool_messages;
        EXPECT_NE(m.description.find("not enough memory"), std::string::npos) << m.description;
      }
    EXPECT_LE(tool_messages, 1) << g_fail_at << ": " << recorder.text();
    if (tool_messages == 1) {
      ++tool_failures;
      EXPECT_EQ(status, QUORVANE_STATUS_ERROR) << g_fail_at;
    }
    if (status == QUORVANE_STATUS_OK) {
      quorvane_mesh_t *mesh = nullptr;
      ASSERT_EQ(quorvane_plexura_get_mesh(session, &mesh), QUORVANE_STATUS_OK) << g_fail_at;
      const closed_surface s = read_and_check(mesh);
      EXPECT_EQ(s.free_sides + s.non_manifold_sides + s.same_way_sides + s.degenerate, 0) << g_fail_at;
      EXPECT_NEAR(s.volume, 2.0 * 3 * 6, 1e-9) << g_fail_at;
    } else {
      ++failures;
      EXPECT_TRUE(g_failed) << g_fail_at;
      EXPECT_TRUE(status == QUORVANE_STATUS_ERROR || status == QUORVANE_STATUS_NOMEM) << g_fail_at << ": " << status;
      EXPECT_EQ(session->result_mesh, nullptr) << g_fail_at;
    }
    quorvane_plexura_session_delete(session);
    quorvane_context_delete(context);
    EXPECT_EQ(qv_test::live_blocks(), before) << g_fail_at;
  }
  g_fail_at = -1;
  EXPECT_GT(failures, 10);
  EXPECT_GT(tool_failures, 3);
}

}  // namespace

namespace {

// Vertices, Edges and Triangles of a mesh file of the given dimension.
std::map<std::string, std::vector<std::vector<double>>> read_sections(const std::string &text, int dimension) {
  const std::map<std::string, int> widths = {{"Vertices", dimension + 1}, {"Edges", 3}, {"Triangles", 4}};
  std::map<std::string, std::vector<std::vector<double>>> sections;
  std::istringstream in(text);
  std::string word;
  while (in >> word && word != "End") {
    const auto it = widths.find(word);
    if (it == widths.end()) continue;
    int n = 0;
    in >> n;
    auto &rows = sections[word];
    for (int i = 0; i < n; ++i) {
      std::vector<double> row(static_cast<std::size_t>(it->second));
      for (double &x : row) in >> x;
      rows.push_back(row);
    }
  }
  sections["End"].resize(word == "End");
  return sections;
}

// A debug run tracing patch 1 on a graded box: what was handed to the patch
// mesher lands under the debug directory as mesh files, the boundary as a
// closed loop of edges on its vertices, the background's vertices each with
// its 16-sided metric circle.
TEST_F(OlderPath, TracedPatchDumpsWhatWasHandedOver) {
  process_test::Box box;
  box.build(cad);
  set("debug", "1");
  set("use_deprecated_size_management", "yes");
  set("use_deprecated_lineic_mesher", "yes");
  set("physical_size_mode", "local");
  set("geometric_size_mode", "global");
  set("global_physical_size", "0.5");
  set("gradation", "1.2");
  ASSERT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
  w->xos.intermedfile = 1;
  w->xos.refs = 1;
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text() << w->error.text;
  ASSERT_EQ(w->xos.background, 1);
  for (const char *name : {"intermed-1-dc-cont-2d.mesh", "intermed-1-dc-disc-3d.mesh", "intermed-1-ms-3d.mesh"}) {
    SCOPED_TRACE(name);
    const auto m = read_sections(xoshare_test::read_text(name), std::strstr(name, "3d") ? 3 : 2);
    ASSERT_EQ(m.count("Vertices"), 1u);
    EXPECT_EQ(m.at("End").size(), 1u);
    if (std::strstr(name, "-ms-")) {
      EXPECT_GT(m.count("Triangles"), 0u);
      continue;
    }
    // Every vertex starts one edge and ends one: a closed loop.
    std::map<int, int> out, in;
    for (const auto &e : m.at("Edges")) ++out[static_cast<int>(e[0])], ++in[static_cast<int>(e[1])];
    EXPECT_GE(m.at("Edges").size(), 4u);
    EXPECT_EQ(out.size(), m.at("Edges").size());
    EXPECT_EQ(out, in);
    if (std::strstr(name, "3d"))
      for (const auto &v : m.at("Vertices")) {
        double gap = 1e300;
        for (int k = 0; k < 3; ++k) gap = std::min({gap, std::fabs(v[k]), std::fabs(v[k] - box.side[k])});
        EXPECT_LT(gap, 1e-9);
      }
  }
  const auto hs = read_sections(xoshare_test::read_text("intermed-1-hs.mesh"), 2);
  const auto &vertices = hs.at("Vertices");
  ASSERT_GT(vertices.size(), 0u);
  ASSERT_EQ(vertices.size() % 17, 0u);
  EXPECT_EQ(hs.at("Edges").size(), vertices.size() / 17 * 16);
  EXPECT_GT(hs.count("Triangles"), 0u);
  // Patch 2 is not traced.
  EXPECT_FALSE(std::ifstream("intermed-2-hs.mesh").good());
}

}  // namespace
