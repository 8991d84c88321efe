// The current pipeline's faces meshed by the older patch meshers, the
// result checked by code that shares nothing with them: every side of the
// box used once each way, the enclosed volume, the quadrangles' share.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plexura/include/quorvane/plexura.h"
#include "plexura/kernel/generation/pxr_face_boundary.h"
#include "plexura/kernel/generation/pxr_generation.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "plexura/tests/full_quad_process.h"
#include "plexura/tests/process_models.h"

namespace {

struct surface_counts {
  int triangles = 0, quadrilaterals = 0, bad_sides = 0;
  double volume = 0;
  std::vector<double> coordinates;
};

surface_counts read(quorvane_mesh_t *mesh) {
  surface_counts s;
  int nv = 0, nt = 0, nq = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  quorvane_mesh_get_quadrangle_count(mesh, &nq);
  std::vector<std::array<double, 3>> x(nv + 1);
  for (int i = 1; i <= nv; ++i) {
    quorvane_mesh_get_vertex_coordinates(mesh, i, x[i].data());
    s.coordinates.insert(s.coordinates.end(), x[i].begin(), x[i].end());
  }
  std::map<std::pair<int, int>, int> sides;
  auto triangle = [&](int a, int b, int c) {
    const auto &A = x[a], &B = x[b], &C = x[c];
    s.volume += (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
                 A[2] * (B[0] * C[1] - B[1] * C[0])) / 6;
  };
  auto polygon = [&](const int *v, int n) {
    for (int k = 0; k < n; ++k) ++sides[{v[k], v[(k + 1) % n]}];
    for (int k = 1; k + 1 < n; ++k) triangle(v[0], v[k], v[k + 1]);
  };
  for (int t = 1; t <= nt; ++t) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(mesh, t, v);
    polygon(v, 3);
  }
  for (int q = 1; q <= nq; ++q) {
    int v[4];
    quorvane_mesh_get_quadrangle_vertices(mesh, q, v);
    polygon(v, 4);
  }
  for (const auto &[side, n] : sides)
    if (n != 1 || !sides.count({side.second, side.first})) ++s.bad_sides;
  s.triangles = nt, s.quadrilaterals = nq;
  return s;
}

struct OlderPatchMeshers : legacy_test::LegacySession {
  process_test::Box box;  // its planes live as long as the CAD
  void set(const char *name, const char *value) {
    ASSERT_EQ(quorvane_plexura_set_param(session, name, value), QUORVANE_STATUS_OK) << name;
  }
  quorvane_status_t mesh(const std::vector<std::pair<const char *, const char *>> &params) {
    box.build(cad);
    process_test::set_uv_ends(cad);  // what the pre-processor gives, for runs without it
    set("global_physical_size", "0.4");
    for (const auto &[name, value] : params) set(name, value);
    EXPECT_EQ(quorvane_plexura_set_cad(session, cad), QUORVANE_STATUS_OK);
    return quorvane_plexura_compute_mesh(session);
  }
  surface_counts result() {
    quorvane_mesh_t *m = nullptr;
    EXPECT_EQ(quorvane_plexura_get_mesh(session, &m), QUORVANE_STATUS_OK) << text();
    return m ? read(m) : surface_counts{};
  }
};

TEST_F(OlderPatchMeshers, TrianglesCloseTheBoxAndASecondRunGivesTheSameMesh) {
  ASSERT_EQ(mesh({{"use_deprecated_patch_mesher", "yes"}, {"use_dravik", "no"}}), QUORVANE_STATUS_OK) << text();
  const surface_counts s = result();
  EXPECT_GT(s.triangles, 500);
  EXPECT_EQ(s.quadrilaterals, 0);
  EXPECT_EQ(s.bad_sides, 0);
  EXPECT_NEAR(s.volume, 36.0, 1e-9);
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text();
  const surface_counts again = result();
  EXPECT_EQ(again.triangles, s.triangles);
  EXPECT_EQ(again.coordinates, s.coordinates);
}

// A graded run (local sizes: only a small one at a corner): the later
// passes mesh every face over its previous mesh as background; the box
// still closes with its exact volume, and the corner's size spreads.
TEST_F(OlderPatchMeshers, LaterPassesMeshOnTheBackground) {
  auto small_at_1 = [](int id, double *size, void *) {
    if (id == 1) *size = 0.05;
    return QUORVANE_STATUS_OK;
  };
  ASSERT_EQ(quorvane_plexura_set_sizemap_iso_cad_point(session, small_at_1, nullptr), QUORVANE_STATUS_OK);
  ASSERT_EQ(mesh({{"use_deprecated_patch_mesher", "yes"},
                  {"use_dravik", "no"},
                  {"gradation", "1.3"},
                  {"gradation_iterations", "2"},
                  {"physical_size_mode", "local"}}),
            QUORVANE_STATUS_OK)
      << text();
  const surface_counts s = result();
  EXPECT_EQ(s.bad_sides, 0);
  EXPECT_NEAR(s.volume, 36.0, 1e-9);
  // Ungraded, the local sizes leave 132 triangles; the graded passes spread
  // the corner's size (344).
  EXPECT_GT(s.triangles, 250);
}

// The pass borrows the older path's settings and gives them back: the
// deprecated pipeline then runs in the same session as before.
TEST_F(OlderPatchMeshers, TheDeprecatedPipelineRunsAfterwardsInTheSameSession) {
  const std::int32_t background = w->xos.background, memory = w->xos.memory;
  const double gradation = w->xos.gradation;
  ASSERT_EQ(mesh({{"use_deprecated_patch_mesher", "yes"}, {"use_dravik", "no"}}), QUORVANE_STATUS_OK) << text();
  EXPECT_EQ(w->xos.background, background);
  EXPECT_EQ(w->xos.memory, memory);
  EXPECT_EQ(w->xos.gradation, gradation);
  set("use_deprecated_size_management", "yes");
  set("use_deprecated_lineic_mesher", "yes");
  ASSERT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text() << w->error.text;
  const surface_counts s = result();
  EXPECT_EQ(s.bad_sides, 0);
  EXPECT_NEAR(s.volume, 36.0, 1e-9);
}

TEST_F(OlderPatchMeshers, QuadDominantFacesAreMostlyQuadrangles) {
  ASSERT_EQ(mesh({{"element_generation", "quad_dominant"}}), QUORVANE_STATUS_OK) << text();
  const surface_counts s = result();
  EXPECT_GT(s.quadrilaterals, 2 * s.triangles);
  EXPECT_GT(s.quadrilaterals, 100);
  EXPECT_EQ(s.bad_sides, 0);
  EXPECT_NEAR(s.volume, 36.0, 1e-9);
}

// What the patch meshers see while they run, taken at each patch through
// the upcall the driver asks once a patch.
struct patch_settings {
  int pass;
  xo2d_settings xo2d;
  std::int32_t background, memory;
  double edgesizemax, gradation;
};
std::vector<patch_settings> g_seen;
int g_pass = 0;
int (*g_memory_limited)(const xow *) = nullptr;

int watching_memory_limited(const xow *w) {
  g_seen.push_back({g_pass, w->xo2d, w->xos.background, w->xos.memory, w->xos.edgesizemax, w->xos.gradation});
  return g_memory_limited ? g_memory_limited(w) : 0;
}

int watched_patch_meshers(pxr_process_cad *model) {
  xow *w = model->process->work;
  g_pass = model->process->pass;
  g_memory_limited = w->up.memory_limited;
  w->up.memory_limited = watching_memory_limited;
  const int status = pxr_default_generation_stages()->mesh_faces_deprecated(model);
  w->up.memory_limited = g_memory_limited;
  return status;
}

const pxr_generation_stages kWatchedStages = [] {
  pxr_generation_stages s = *pxr_default_generation_stages();
  s.mesh_faces_deprecated = watched_patch_meshers;
  return s;
}();

int init_watching_patches(plexura_process *process) {
  const int status = pxr_default_outside_entries()->plexura_process_init(process);
  process->stages = &kWatchedStages;
  return status;
}

const pxr_outside_entries kWatchedEntries = [] {
  pxr_outside_entries e = *pxr_default_outside_entries();
  e.plexura_process_init = init_watching_patches;
  return e;
}();

struct WatchedPatchMeshers : OlderPatchMeshers {
  const pxr_outside_entries *entries() const override { return &kWatchedEntries; }
};

// A graded run of three passes: every patch meets the fixed settings of the
// first pass, those of the later passes also the surface setting
// "background" and adapt and bg on.
TEST_F(WatchedPatchMeshers, TheFirstPassWritesTheFixedSettingsAndLaterOnesMeshOnBackgrounds) {
  g_seen.clear();
  auto small_at_1 = [](int id, double *size, void *) {
    if (id == 1) *size = 0.05;
    return QUORVANE_STATUS_OK;
  };
  ASSERT_EQ(quorvane_plexura_set_sizemap_iso_cad_point(session, small_at_1, nullptr), QUORVANE_STATUS_OK);
  ASSERT_EQ(mesh({{"use_deprecated_patch_mesher", "yes"},
                  {"use_dravik", "no"},
                  {"gradation", "1.3"},
                  {"gradation_iterations", "2"},
                  {"physical_size_mode", "local"}}),
            QUORVANE_STATUS_OK)
      << text();
  // Later passes mesh again only the faces whose sizes moved.
  int first = 0, again = 0;
  for (const patch_settings &p : g_seen) (p.pass == 1 ? first : again) += 1;
  EXPECT_EQ(first, 6);
  EXPECT_GT(again, 0);
  for (const patch_settings &p : g_seen) {
    SCOPED_TRACE(p.pass);
    const xo2d_settings &d = p.xo2d;
    EXPECT_EQ(d.communication, 2);
    EXPECT_EQ(p.memory, 100000);
    EXPECT_EQ(d.memory, 100000);
    EXPECT_EQ(d.maxc, 100000);
    EXPECT_EQ(d.maxs, 100000);
    EXPECT_EQ(d.Ng, 128);
    for (int flag : {d.ngp, d.imposed_flag, d.formatted, d.file_h, d.optim, d.insert, d.frontal}) EXPECT_EQ(flag, 1);
    EXPECT_EQ(d.smooth, 8);
    EXPECT_EQ(d.edgelengthmax, 2.05);
    EXPECT_EQ(d.edgelengthmin, 0.45);
    EXPECT_STREQ(d.element_bms, "p1");
    EXPECT_EQ(d.LSS, 0.5);
    EXPECT_EQ(d.coiter, 1500);
    EXPECT_EQ(d.edgesizemax, 1e38);
    EXPECT_EQ(p.edgesizemax, 1e38);
    EXPECT_EQ(d.gradation, 1.3);
    EXPECT_EQ(p.gradation, 1.3);
    EXPECT_EQ(d.file_interpol, 0);
    EXPECT_EQ(d.interpol_flag, 0);
    const int later = p.pass > 1;
    EXPECT_EQ(p.background, later);
    EXPECT_EQ(d.adapt, later);
    EXPECT_EQ(d.bg, later);
  }
  EXPECT_EQ(g_seen.front().pass, 1);
  EXPECT_EQ(g_seen.back().pass, 3);
}

// The read-back on a face of a finished loop (its process still alive),
// from patch mesher outputs laid by hand: P points, two new ones, the four
// box corners last; subdomains 1 and 2 inside.
std::function<void(plexura_process *)> g_after_loop;

// The faces' meshes are the test's afterwards: the run stops there.
int loop_then(plexura_process *process) {
  const int status = pxr_default_outside_entries()->pxr_generation_loop(process);
  if (status != 0 || !g_after_loop) return status == 0 ? -1 : status;
  g_after_loop(process);
  return -1;
}

const pxr_outside_entries kAfterLoopEntries = [] {
  pxr_outside_entries e = *pxr_default_outside_entries();
  e.pxr_generation_loop = loop_then;
  return e;
}();

struct ReadBack : OlderPatchMeshers {
  const pxr_outside_entries *entries() const override { return &kAfterLoopEntries; }
  pxr_face *face = nullptr;
  int P = 0;
  std::vector<xotms_vertex> vx;
  std::vector<xoqms_vertex> qvx;
  std::vector<xotms_simplex> sx;
  std::vector<xoqms_complix> cx;

  void TearDown() override {
    g_after_loop = nullptr;
    OlderPatchMeshers::TearDown();
  }
  // Runs `check` on the first face once the box is meshed, the block's
  // arrays pointing at the test's own and given back afterwards.
  void on_first_face(const std::function<void(xoqms_msh &)> &check) {
    g_after_loop = [&](plexura_process *process) {
      face = &process->cad_state->faces[0];
      P = face->uvmesh->point_count;
      const double uv[6][2] = {{0.3, 0.3}, {0.6, 0.3}, {-9, -9}, {9, -9}, {9, 9}, {-9, 9}};
      vx.assign(P + 7, xotms_vertex{});
      qvx.assign(P + 7, xoqms_vertex{});
      for (int k = 0; k < 6; ++k) {
        vx[P + 1 + k].u = qvx[P + 1 + k].u = uv[k][0];
        vx[P + 1 + k].v = qvx[P + 1 + k].v = uv[k][1];
      }
      xoqms_msh &m = process->work->msh;
      const xoqms_msh saved = m;
      m.vx = {vx.data(), static_cast<std::int32_t>(vx.size())};
      m.qvx = {qvx.data(), static_cast<std::int32_t>(qvx.size())};
      m.nsd = 2;
      check(m);
      m = saved;
    };
    EXPECT_EQ(mesh({{"use_deprecated_patch_mesher", "yes"}, {"use_dravik", "no"}}), -1) << text();
    EXPECT_NE(face, nullptr) << "the box was not meshed";
  }
  std::vector<std::array<int, 6>> elements() const {
    const pxr_uvmesh &u = *face->uvmesh;
    std::vector<std::array<int, 6>> e(u.element_count);
    for (int k = 0; k < u.element_count; ++k) std::copy(u.elements + 6 * k, u.elements + 6 * k + 6, e[k].begin());
    return e;
  }
  void expect_points() const {
    const pxr_uvmesh &u = *face->uvmesh;
    ASSERT_EQ(u.point_count, P + 2);
    // The new points after the face's own, the box corners in the four slots after them.
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(u.points[2 * (P + k)], vx[P + 1 + k].u) << k;
      EXPECT_EQ(u.points[2 * (P + k) + 1], vx[P + 1 + k].v) << k;
    }
    EXPECT_EQ(face->local_map[P], -1);
    EXPECT_EQ(face->local_map[P + 1], -1);
  }
};

TEST_F(ReadBack, TrianglesInsideFirstDegenerateOnesDropped) {
  on_first_face([&](xoqms_msh &m) {
    const int a = P + 1, b = P + 2, corner = P + 6;
    const int t[6][4] = {{1, 2, a, 0}, {1, 2, 3, 1}, {2, 2, 3, 1}, {a, b, 1, 2}, {1, b, corner, 3}, {3, a, 3, 2}};
    sx.assign(7, xotms_simplex{});
    for (int k = 0; k < 6; ++k) {
      for (int j = 0; j < 3; ++j) sx[k + 1].vertices[j] = t[k][j];
      sx[k + 1].ref = t[k][3];
    }
    m.sx = {sx.data(), 7};
    m.nv = P + 6, m.nt = 6;
    ASSERT_EQ(pxr_read_patch_triangles(face), 0);
    expect_points();
    EXPECT_EQ(face->uvmesh->inside_count, 2);
    EXPECT_EQ(face->uvmesh->subdomain_count, 2);
    EXPECT_EQ(elements(), (std::vector<std::array<int, 6>>{
                              {3, 1, 2, 3, 0, 1}, {3, a, b, 1, 0, 2}, {3, 1, 2, a, 0, 0}, {3, 1, b, corner, 0, 0}}));
  });
}

// Quad-dominant ("q1.0") and full ("q1.1", the cut mesh whose count leaves
// out the corners) outputs read alike.
TEST_F(ReadBack, QuadranglesWithARepeatedCornerBecomeTriangles) {
  on_first_face([&](xoqms_msh &m) {
    const int a = P + 1, b = P + 2;
    struct Q {
      int corners, v[4], ref;
    };
    const Q q[7] = {{4, {1, 2, a, b}, 1}, {4, {1, 1, 2, 3}, 1}, {4, {1, 2, 3, 3}, 2}, {4, {1, 2, 2, 1}, 1},
                    {3, {a, b, 1, 0}, 2}, {4, {2, 3, a, b}, 0}, {3, {2, 2, 3, 0}, 1}};
    cx.assign(8, xoqms_complix{});
    for (int k = 0; k < 7; ++k) {
      cx[k + 1].corner_count = q[k].corners;
      for (int j = 0; j < 4; ++j) cx[k + 1].vertex[j] = q[k].v[j];
      cx[k + 1].reference = q[k].ref;
    }
    for (const char *kind : {"q1.0", "q1.1"}) {
      SCOPED_TRACE(kind);
      face->uvmesh->point_count = P;
      std::snprintf(face->element_kind, sizeof face->element_kind, "%s", kind);
      const bool full = kind[3] == '1';
      (full ? m.cbx : m.cx) = {cx.data(), 8};
      (full ? m.ncbx : m.ncx) = 7;
      m.nv = full ? P + 2 : P + 6;
      ASSERT_EQ(pxr_read_patch_quads(face), 0);
      expect_points();
      EXPECT_EQ(face->uvmesh->inside_count, 4);
      EXPECT_EQ(elements(), (std::vector<std::array<int, 6>>{{4, 1, 2, a, b, 1},
                                                              {3, 1, 2, 3, 0, 1},
                                                              {3, 1, 2, 3, 0, 2},
                                                              {3, a, b, 1, 0, 2},
                                                              {4, 2, 3, a, b, 0}}));
    }
  });
}

// A patch capacity set by the user is a limit: a face that needs more is
// reported with the patch mesher's code 2 and left unmeshed.
TEST_F(OlderPatchMeshers, UserCapacityOverflowReportsTheFaces) {
  const quorvane_status_t status =
      mesh({{"use_deprecated_patch_mesher", "yes"}, {"max_number_of_points_per_patch", "20"}});
  EXPECT_NE(status, QUORVANE_STATUS_OK);
  bool face = false, patch = false;
  for (const auto &m : recorder.messages) {
    face |= m.code == 3008001 && m.description == " The CAD face with id 1 cannot be meshed (2)\n";
    patch |= m.description == "Cannot generate mesh for patch 1 (id : 1 | error 2)\n";
  }
  EXPECT_TRUE(face) << text();
  EXPECT_TRUE(patch) << text();
}

// The process starts its patches at a capacity the test picks (0: the
// fixed one) and the doublings of the run are kept for the test.
std::int32_t g_start_capacity = 0;
int g_doublings = -1;

int init_with_start_capacity(plexura_process *process) {
  const int status = pxr_default_outside_entries()->plexura_process_init(process);
  process->patch_capacity_start = g_start_capacity;
  return status;
}

int loop_counting_doublings(plexura_process *process) {
  const int status = pxr_default_outside_entries()->pxr_generation_loop(process);
  g_doublings = process->patch_capacity_doublings;
  return status;
}

const pxr_outside_entries kCapacityEntries = [] {
  pxr_outside_entries e = *pxr_default_outside_entries();
  e.plexura_process_init = init_with_start_capacity;
  e.pxr_generation_loop = loop_counting_doublings;
  return e;
}();

struct GrowingCapacity : OlderPatchMeshers {
  const pxr_outside_entries *entries() const override { return &kCapacityEntries; }
  // The box meshed with the process starting at `start`; a rerun meshes it
  // again in the same session.
  surface_counts run(std::int32_t start) {
    g_start_capacity = start;
    g_doublings = -1;
    EXPECT_EQ(mesh({{"use_deprecated_patch_mesher", "yes"}, {"use_dravik", "no"}, {"max_number_of_points_per_patch", "0"}}),
              QUORVANE_STATUS_OK)
        << text();
    return result();
  }
  surface_counts rerun(std::int32_t start) {
    g_start_capacity = start;
    g_doublings = -1;
    EXPECT_EQ(quorvane_plexura_compute_mesh(session), QUORVANE_STATUS_OK) << text();
    return result();
  }
};

// Without a user limit the capacity grows on demand: from a start far too
// small every face still meshes within the ten doublings, and the mesh is
// the one the default start gives.
TEST_F(GrowingCapacity, ASmallStartDoublesUntilEveryFaceMeshes) {
  const surface_counts reference = run(0);
  EXPECT_EQ(g_doublings, 0);
  const surface_counts s = rerun(16);
  EXPECT_GT(g_doublings, 0);
  EXPECT_LE(g_doublings, 6 * 10);
  EXPECT_EQ(s.bad_sides, 0);
  EXPECT_NEAR(s.volume, 36.0, 1e-9);
  EXPECT_EQ(s.triangles, reference.triangles);
  EXPECT_EQ(s.coordinates, reference.coordinates);
}

// Full quadrangles ("q1.1") through the older patch meshers of the current
// pipeline. The session sends a full_quad run to the deprecated pipeline, so
// the process is switched to full quadrangles once it has started, before
// its edges are meshed (the edge mesher then gives every line an even count).
struct full_quad_record {
  int faces = 0, unpaired = 0, wrong_midpoints = 0, inside = 0, quads = 0, turned = 0;
  int pass = 0;  // the process's pass when the loop ended
  std::string first_fault;
};
full_quad_record g_full;


// After the passes: each face's boundary segments taken two by two must be
// its patch edges, the point between them the edge's recorded midpoint; its
// (u,v) elements all quadrangles turning one way (signed area by the
// shoelace rule).
int loop_checking_full_quads(plexura_process *process) {
  const int status = pxr_default_outside_entries()->pxr_generation_loop(process);
  full_quad_record &r = g_full;
  r.pass = process->pass;
  pxr_process_cad *cs = process->cad_state;
  for (int i = 0; cs && i < cs->face_count; ++i) {
    const pxr_face &f = cs->faces[i];
    ++r.faces;
    std::vector<std::pair<int, int>> segments;
    pxr_for_each_boundary_segment(&f, [&](int a, int b, const pxr_face_edge &) {
      segments.push_back({a, b});
      return 0;
    });
    if (segments.size() % 2 != 0 || !f.midpoint_map ||
        f.midpoint_map->set.count != static_cast<int>(segments.size() / 2)) {
      ++r.unpaired;
      continue;
    }
    for (std::size_t k = 0; k + 1 < segments.size(); k += 2) {
      const int *mid = qv::key_map_find(f.midpoint_map, qv::int_pair{segments[k].first, segments[k + 1].second});
      if (!mid || *mid != segments[k].second || segments[k + 1].first != segments[k].second) ++r.wrong_midpoints;
    }
    const pxr_uvmesh &m = *f.uvmesh;
    int positive = 0, negative = 0;
    for (int e = 0; e < m.inside_count; ++e) {
      const int *el = m.elements + 6 * e;
      r.quads += el[0] == 4;
      double area = 0;
      for (int k = 0; k < el[0]; ++k) {
        const double *p = m.points + 2 * (el[1 + k] - 1), *q = m.points + 2 * (el[1 + (k + 1) % el[0]] - 1);
        area += p[0] * q[1] - q[0] * p[1];
      }
      positive += area > 0, negative += area < 0;
      if (area == 0 && r.first_fault.empty()) r.first_fault = "a flat element on face " + std::to_string(f.id);
    }
    r.inside += m.inside_count;
    if (positive != 0 && negative != 0) ++r.turned;
  }
  return status;
}

const pxr_outside_entries kFullQuadEntries = [] {
  pxr_outside_entries e = full_quad_test::full_quad_entries();
  e.pxr_generation_loop = loop_checking_full_quads;
  return e;
}();

struct FullQuadFaces : legacy_test::LegacySession {
  const pxr_outside_entries *entries() const override { return &kFullQuadEntries; }
  process_test::HoledBox model;
};

// The holed box (planes with a hole, a seamed cylinder wall) meshed with
// `params`: every face sends half its segments as edges with their
// midpoints, and the cut mesh gives the segments back: a closed surface of
// quadrangles only, each side shared by two elements running opposite ways,
// the volume within 1 %.
void full_quads_on_the_holed_box(FullQuadFaces &t, const std::vector<std::pair<const char *, const char *>> &params,
                                 bool graded = false) {
  g_full = {};
  t.model.build(t.cad);
  for (const auto &[name, value] : params)
    ASSERT_EQ(quorvane_plexura_set_param(t.session, name, value), QUORVANE_STATUS_OK) << name;
  ASSERT_EQ(quorvane_plexura_set_cad(t.session, t.cad), QUORVANE_STATUS_OK);
  ASSERT_EQ(quorvane_plexura_compute_mesh(t.session), QUORVANE_STATUS_OK) << t.text();
  EXPECT_EQ(g_full.faces, 7);
  // The pass after the last: graded runs made at least a second.
  EXPECT_EQ(g_full.pass > 2, graded) << g_full.pass;
  EXPECT_EQ(g_full.unpaired, 0);
  EXPECT_EQ(g_full.wrong_midpoints, 0);
  EXPECT_EQ(g_full.turned, 0);
  EXPECT_TRUE(g_full.first_fault.empty()) << g_full.first_fault;
  EXPECT_EQ(g_full.quads, g_full.inside);
  quorvane_mesh_t *mesh = nullptr;
  ASSERT_EQ(quorvane_plexura_get_mesh(t.session, &mesh), QUORVANE_STATUS_OK) << t.text();
  const surface_counts s = read(mesh);
  EXPECT_EQ(s.triangles, 0);
  EXPECT_GT(s.quadrilaterals, 1000);
  EXPECT_EQ(s.bad_sides, 0);
  EXPECT_NEAR(s.volume, 4 - M_PI / 4, 0.01 * (4 - M_PI / 4));
}

TEST_F(FullQuadFaces, EachEdgeSpansTwoSegmentsAndTheSurfaceClosesInQuadrangles) {
  full_quads_on_the_holed_box(*this, {{"element_generation", "quad_dominant"}, {"global_physical_size", "0.2"}});
}

// Graded: the later passes mesh over the previous quadrangles as background.
TEST_F(FullQuadFaces, GradedPassesMeshOverTheQuadrangles) {
  full_quads_on_the_holed_box(*this, {{"global_physical_size", "0.3"},
                                      {"physical_size_mode", "local"},
                                      {"geometric_size_mode", "global"},
                                      {"geometric_approximation", "8"},
                                      {"gradation", "1.2"}},
                              true);
}

// The holed box through the older patch meshers, graded, in a context and
// session of its own: its vertices and elements (empty on a failure).
std::vector<double> holed_box_alone() {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_context_set_message_callback(
      context, [](quorvane_message_t *, void *) { return QUORVANE_STATUS_OK; }, nullptr);
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  process_test::HoledBox model;
  model.build(cad);
  bool ok = true;
  for (const auto &[name, value] : std::vector<std::pair<const char *, const char *>>{
           {"use_deprecated_patch_mesher", "yes"}, {"global_physical_size", "0.3"}, {"physical_size_mode", "local"},
           {"geometric_size_mode", "global"}, {"geometric_approximation", "8"}, {"gradation", "1.2"}})
    ok = ok && quorvane_plexura_set_param(session, name, value) == QUORVANE_STATUS_OK;
  ok = ok && quorvane_plexura_set_cad(session, cad) == QUORVANE_STATUS_OK &&
       quorvane_plexura_compute_mesh(session) == QUORVANE_STATUS_OK;
  quorvane_mesh_t *mesh = nullptr;
  std::vector<double> copy;
  if (ok && quorvane_plexura_get_mesh(session, &mesh) == QUORVANE_STATUS_OK && mesh) {
    const surface_counts s = read(mesh);
    copy = s.coordinates;
    int nt = 0;
    quorvane_mesh_get_triangle_count(mesh, &nt);
    for (int t = 1; t <= nt; ++t) {
      int v[3];
      quorvane_mesh_get_triangle_vertices(mesh, t, v);
      copy.insert(copy.end(), v, v + 3);
    }
    copy.push_back(s.bad_sides);
  }
  quorvane_plexura_session_delete(session);
  quorvane_cad_delete(cad);
  quorvane_context_delete(context);
  return copy;
}

// Each face starts from the same random sequence of its session's own: two
// graded runs at once, each on its own thread, give the run made alone.
TEST(PlexuraThreads, PatchMesherRunsAtOnceRepeatTheRunAlone) {
  const std::vector<double> alone = holed_box_alone();
  ASSERT_GT(alone.size(), 1000u);
  EXPECT_EQ(alone.back(), 0) << "sides not shared by two elements running opposite ways";
  std::vector<double> results[2];
  std::thread first([&] { results[0] = holed_box_alone(); });
  std::thread second([&] { results[1] = holed_box_alone(); });
  first.join();
  second.join();
  EXPECT_TRUE(results[0] == alone);
  EXPECT_TRUE(results[1] == alone);
}

}  // namespace
