// The current pipeline's faces meshed by the older patch meshers, the
// result checked by code that shares nothing with them: every side of the
// box used once each way, the enclosed volume, the quadrangles' share.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "plexura/include/quorvane/plexura.h"
#include "plexura/src/plexura_session.h"
#include "plexura/src/pxr_process.h"
#include "plexura/tests/deprecated/legacy_fixture.h"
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

}  // namespace
