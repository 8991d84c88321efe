#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapt/src/adp_session.h"
#include "adapt/tests/adp_test_edges.h"
#include "quorvane/grid.h"
#include "quorvane/mesh_copy.h"
#include "quorvane/mesh_file.h"
#include "quorvane/message.h"
#include "testing/capture.h"
#include "testing/message_recorder.h"
#include "testing/surface_io.h"

namespace {

// A sphere with one isolated required vertex (tag 21) at its centre.
struct AdaptRun : ::testing::Test {
  void SetUp() override {
    context = quorvane_context_new();
    recorder.install(context);
    input = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(1));
    quorvane_mesh_get_vertex_count(input, &nv);
    quorvane_mesh_set_vertex_count(input, nv + 1);
    const double centre[3] = {0.05, 0.0, 0.0};
    const int tag = 21, required = 1;
    quorvane_mesh_set_vertex_coordinates(input, nv + 1, centre);
    quorvane_mesh_set_vertex_tag(input, nv + 1, &tag);
    quorvane_mesh_set_vertex_required_property(input, nv + 1, &required);
    quorvane_mesh_get_triangle_count(input, &nt);
    session = quorvane_adapt_session_new(context);
    ASSERT_NE(session, nullptr);
  }
  void TearDown() override {
    quorvane_adapt_session_delete(session);
    quorvane_context_delete(context);
  }
  // A type-4 map of constant size on the input's vertices.
  quorvane_sizemap_t *surface_map(double h) {
    quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(input, 4);
    for (int i = 1; i <= nv + 1; ++i) quorvane_sizemap_iso_mesh_vertex_set_size(map, i, &h);
    return map;
  }
  std::vector<double> progress() const {
    std::vector<double> out;
    for (const auto &m : recorder.messages)
      if (m.code == 7009001 && !m.reals.empty()) out.push_back(m.reals[0]);
    return out;
  }

  quorvane_context_t *context = nullptr;
  qv_test::MessageRecorder recorder;
  quorvane_mesh_t *input = nullptr;
  quorvane_adapt_session_t *session = nullptr;
  int nv = 0, nt = 0;
};

TEST_F(AdaptRun, SurfaceGivesTheInputSurfacePlusTheIsolatedVertex) {
  ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, input), 0);
  ASSERT_EQ(quorvane_adapt_set_sizemap(session, surface_map(0.3)), 0);
  ASSERT_EQ(quorvane_adapt_set_param(session, "adaptation", "surface"), 0);
  ASSERT_EQ(quorvane_adapt_compute(session), 0);
  EXPECT_EQ(quorvane_adapt_get_EXE_status(session), 0);
  quorvane_mesh_t *mesh = nullptr;
  quorvane_sizemap_t *map = reinterpret_cast<quorvane_sizemap_t *>(1);
  ASSERT_EQ(quorvane_adapt_get_mesh(session, &mesh), 0);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(quorvane_adapt_get_sizemap(session, &map), 0);
  EXPECT_EQ(map, nullptr);  // the surface step alone makes no map
  // The optimiser's surface (remeshed, so its counts are its own), then
  // the isolated vertex last.
  int n = 0, t = 0, tag = 0, required = 0;
  quorvane_mesh_get_vertex_count(mesh, &n);
  quorvane_mesh_get_triangle_count(mesh, &t);
  EXPECT_GT(n, 12);
  EXPECT_GT(t, 0);
  double xyz[3];
  quorvane_mesh_get_vertex_coordinates(mesh, n, xyz);
  quorvane_mesh_get_vertex_tag(mesh, n, &tag);
  quorvane_mesh_get_vertex_required_property(mesh, n, &required);
  EXPECT_EQ(xyz[0], 0.05);
  EXPECT_EQ(tag, 21);
  EXPECT_EQ(required, 1);
  // Progress under "surface" keeps the optimiser's own scale.
  const std::vector<double> p = progress();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.back(), 100.0);
  EXPECT_EQ(quorvane_adapt_regain_mesh(session, mesh), 0);
  // A second run after the results were given back does not check again.
  recorder.messages.clear();
  EXPECT_EQ(quorvane_adapt_compute(session), 0);
}

// Dump files are written in the current directory, never through a link.
TEST_F(AdaptRun, DumpWritesItsFilesAndRefusesALink) {
  ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, input), 0);
  ASSERT_EQ(quorvane_adapt_set_sizemap(session, surface_map(0.3)), 0);
  ASSERT_EQ(quorvane_adapt_set_param(session, "adaptation", "surface"), 0);
  ASSERT_EQ(quorvane_adapt_set_param(session, "dump", "yes"), 0);
  ASSERT_EQ(std::system("echo keep > target.txt && ln -s target.txt QV-Vozir-debug-skin.mesh"), 0);
  EXPECT_EQ(quorvane_adapt_compute(session), -1);
  EXPECT_EQ(quorvane_adapt_get_EXE_status(session), 4);
  EXPECT_EQ(recorder.messages.back().code, -7000410);
  EXPECT_EQ(qv_test::read_file("target.txt"), "keep\n");
  ASSERT_EQ(std::remove("QV-Vozir-debug-skin.mesh"), 0);
  EXPECT_EQ(quorvane_adapt_compute(session), 0);
  for (const char *name : {"QV-Vozir-debug-skin.mesh", "optimized_surface.mesh", "QV-Vozir-debug-result.mesh"})
    EXPECT_NE(qv_test::read_file(name).find("Vertices"), std::string::npos) << name;
  // The surface step says what it did.
  bool said = false;
  for (const auto &m : recorder.messages) said = said || m.description.find("triangles out") != std::string::npos;
  EXPECT_TRUE(said);
}

TEST_F(AdaptRun, UnusableMapsEndTheRunWithClass43) {
  auto never = [](const double *, double *, void *) -> quorvane_status_t { return -1; };
  quorvane_sizemap_t *odd =
      quorvane_sizemap_new(input, 5, reinterpret_cast<quorvane_sizemap_fn>(+never), nullptr);
  ASSERT_NE(odd, nullptr);
  ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, input), 0);
  ASSERT_EQ(quorvane_adapt_set_sizemap(session, odd), 0);
  ASSERT_EQ(quorvane_adapt_set_param(session, "adaptation", "surface"), 0);
  EXPECT_EQ(quorvane_adapt_compute(session), -1);
  EXPECT_EQ(quorvane_adapt_get_EXE_status(session), 43);
  ASSERT_FALSE(recorder.messages.empty());
  EXPECT_EQ(recorder.messages.back().code, -7004300);
  EXPECT_EQ(recorder.messages.back().description, "incompatible sizemap type with VOZIR\n");
  quorvane_mesh_t *mesh = reinterpret_cast<quorvane_mesh_t *>(1);
  EXPECT_EQ(quorvane_adapt_get_mesh(session, &mesh), 0);
  EXPECT_EQ(mesh, nullptr);
}

TEST_F(AdaptRun, AMeshVertexMapNeedsABackgroundVolume) {
  ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, input), 0);
  ASSERT_EQ(quorvane_adapt_set_sizemap(session, surface_map(0.3)), 0);
  EXPECT_EQ(quorvane_adapt_compute(session), -1);  // "both" by default
  EXPECT_EQ(quorvane_adapt_get_EXE_status(session), 43);
  EXPECT_EQ(recorder.messages.back().description, "incompatible sizemap  : no volume in the background mesh\n");
  EXPECT_EQ(quorvane_adapt_compute(nullptr), -1);
}

TEST(AdaptMemory, SharesOfMaxMemory) {
  EXPECT_EQ(adp_memory_share(1000, kTetraMemoryShare), 408);
  EXPECT_EQ(adp_memory_share(1000, kOptimiserMemoryShare), 136);
  EXPECT_EQ(adp_memory_share(1, kTetraMemoryShare), 1);
  EXPECT_EQ(adp_memory_share(1, kOptimiserMemoryShare), 1);
  EXPECT_EQ(adp_memory_share(-2, kTetraMemoryShare), 1);
}

TEST_F(AdaptRun, RefusedStartsSendNothing) {
  EXPECT_EQ(quorvane_adapt_compute(session), -1);  // no input
  ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, input), 0);
  EXPECT_EQ(quorvane_adapt_compute(session), -1);  // no map
  EXPECT_EQ(quorvane_adapt_get_EXE_status(session), 0);
}

}  // namespace

namespace {

// A type-4 map of size h on a tetrahedral grid around the unit sphere.
quorvane_sizemap_t *background_map(quorvane_context_t *context, double h) {
  const double a[3] = {-1.5, -1.5, -1.5}, b[3] = {1.5, 1.5, 1.5};
  quorvane_mesh_t *grid = quorvane_mesh_new_tetra_grid(context, a, b, 5, 5, 5);
  if (!grid) return nullptr;
  int n = 0;
  quorvane_mesh_get_vertex_count(grid, &n);
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(grid, 4);
  for (int i = 1; map && i <= n; ++i) quorvane_sizemap_iso_mesh_vertex_set_size(map, i, &h);
  return map;
}

// Six times the signed volume of tetrahedron k, its corners in p.
double six_volume(quorvane_mesh_t *mesh, int k, double p[4][3]) {
  int v[4] = {};
  quorvane_mesh_get_tetrahedron_vertices(mesh, k, v);
  for (int j = 0; j < 4; ++j) quorvane_mesh_get_vertex_coordinates(mesh, v[j], p[j]);
  double e[3][3];
  for (int j = 0; j < 3; ++j)
    for (int c = 0; c < 3; ++c) e[j][c] = p[j + 1][c] - p[0][c];
  return e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
         e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
}

// The isolated required vertex of the fixture is a vertex of the mesh.
bool has_centre_vertex(quorvane_mesh_t *mesh) {
  int n = 0;
  quorvane_mesh_get_vertex_count(mesh, &n);
  for (int i = 1; i <= n; ++i) {
    double xyz[3];
    quorvane_mesh_get_vertex_coordinates(mesh, i, xyz);
    if (xyz[0] == 0.05 && xyz[1] == 0.0 && xyz[2] == 0.0) return true;
  }
  return false;
}

TEST_F(AdaptRun, VolumeMeshesTheSphereToTheBackgroundMap) {
  ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, input), 0);
  quorvane_sizemap_t *asked = background_map(context, 0.3);
  ASSERT_EQ(quorvane_adapt_set_sizemap(session, asked), 0);
  ASSERT_EQ(quorvane_adapt_set_param(session, "adaptation", "volume"), 0);
  ASSERT_EQ(quorvane_adapt_compute(session), 0) << recorder.text();
  quorvane_mesh_t *mesh = nullptr;
  quorvane_sizemap_t *map = nullptr;
  ASSERT_EQ(quorvane_adapt_get_mesh(session, &mesh), 0);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(quorvane_adapt_get_sizemap(session, &map), 0);
  ASSERT_NE(map, nullptr);
  int type = 0, tets = 0;
  quorvane_sizemap_get_type(map, &type);
  EXPECT_EQ(type, 4);
  quorvane_mesh_get_tetrahedron_count(mesh, &tets);
  EXPECT_GT(tets, 0);
  // Every tetrahedron positive.
  for (int k = 1; k <= tets; ++k) {
    double p[4][3];
    EXPECT_GT(six_volume(mesh, k, p), 0.0) << k;
  }
  // The isolated required vertex is a vertex of the volume mesh.
  EXPECT_TRUE(has_centre_vertex(mesh));
  // Each vertex's seed is a background tetrahedron that holds it, also
  // where the optimisation moved or added the vertex.
  quorvane_mesh_t *grid = nullptr;
  ASSERT_EQ(quorvane_sizemap_get_parent_mesh(asked, &grid), 0);
  int vertices = 0, cells = 0;
  quorvane_mesh_get_vertex_count(mesh, &vertices);
  quorvane_mesh_get_tetrahedron_count(grid, &cells);
  for (int i = 1; i <= vertices; ++i) {
    int seed = 0;
    ASSERT_EQ(quorvane_adapt_get_vertex_seed(session, i, &seed), 0) << i;
    ASSERT_TRUE(seed >= 1 && seed <= cells) << i << " " << seed;
    double x[3], c[4][3];
    quorvane_mesh_get_vertex_coordinates(mesh, i, x);
    const double whole = std::fabs(six_volume(grid, seed, c));
    double parts = 0;
    for (int j = 0; j < 4; ++j) {
      double d[4][3];
      std::memcpy(d, c, sizeof d);
      std::memcpy(d[j], x, sizeof x);
      const double e[3][3] = {{d[1][0] - d[0][0], d[1][1] - d[0][1], d[1][2] - d[0][2]},
                              {d[2][0] - d[0][0], d[2][1] - d[0][1], d[2][2] - d[0][2]},
                              {d[3][0] - d[0][0], d[3][1] - d[0][1], d[3][2] - d[0][2]}};
      parts += std::fabs(e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                         e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                         e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]));
    }
    // Inside, the four parts make up the whole.
    EXPECT_NEAR(parts, whole, 1e-9 * whole) << "vertex " << i << " not in its seed " << seed;
  }
  EXPECT_EQ(quorvane_adapt_get_vertex_seed(session, 1, nullptr), -1);
  EXPECT_EQ(quorvane_adapt_regain_sizemap(session, map), 0);
  EXPECT_EQ(quorvane_adapt_regain_mesh(session, mesh), 0);
}

quorvane_status_t graded(const double xyz[3], double *size, void *);

// Every road says where it is: the progress rises to 100 on a surface and
// on a volume input, whatever the steps and the map.
TEST_F(AdaptRun, ProgressRisesTo100OnEveryRoad) {
  quorvane_sizemap_t *space = quorvane_sizemap_new(context, 7, reinterpret_cast<quorvane_sizemap_fn>(graded), nullptr);
  ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, input), 0);
  ASSERT_EQ(quorvane_adapt_set_sizemap(session, space), 0);
  ASSERT_EQ(quorvane_adapt_set_param(session, "adaptation", "volume"), 0);
  ASSERT_EQ(quorvane_adapt_compute(session), 0) << recorder.text();
  quorvane_mesh_t *adapted = nullptr;
  ASSERT_EQ(quorvane_adapt_get_mesh(session, &adapted), 0);
  quorvane_mesh_t *volume_input = quorvane_mesh_new_in_memory_copy(adapted);
  ASSERT_NE(volume_input, nullptr);
  ASSERT_EQ(quorvane_adapt_regain_mesh(session, adapted), 0);
  struct Road {
    const char *steps;
    int map;  // 4 on a background volume's vertices, 7 over space
  };
  for (quorvane_mesh_t *given : {input, volume_input})
    for (const Road road : {Road{"volume", 4}, Road{"volume", 7}, Road{"both", 7}, Road{"surface", 7}}) {
      SCOPED_TRACE(testing::Message() << (given == input ? "surface" : "volume") << " input, " << road.steps
                                      << ", map type " << road.map);
      recorder.messages.clear();
      quorvane_adapt_session_t *run = quorvane_adapt_session_new(context);
      ASSERT_NE(run, nullptr);
      quorvane_sizemap_t *map =
          road.map == 7 ? quorvane_sizemap_new(context, 7, reinterpret_cast<quorvane_sizemap_fn>(graded), nullptr)
                        : background_map(context, 0.3);
      ASSERT_EQ(quorvane_adapt_set_surface_mesh(run, given), 0);
      ASSERT_EQ(quorvane_adapt_set_sizemap(run, map), 0);
      ASSERT_EQ(quorvane_adapt_set_param(run, "adaptation", road.steps), 0);
      EXPECT_EQ(quorvane_adapt_compute(run), 0) << recorder.text();
      const std::vector<double> p = progress();
      testing::Message seen;
      for (double x : p) seen << x << " ";
      ASSERT_GE(p.size(), 2u) << seen;
      for (std::size_t i = 1; i < p.size(); ++i) EXPECT_GE(p[i], p[i - 1]) << i << ": " << seen;
      EXPECT_EQ(p.back(), 100.0) << seen;
      quorvane_adapt_session_delete(run);
    }
  quorvane_mesh_delete(volume_input);
}

quorvane_status_t graded(const double xyz[3], double *size, void *) {
  *size = 0.2 + 0.2 * (xyz[0] + 1.0);
  return 0;
}

// "volume" with a map over space: sampled over the input's box (5 points
// asked for is too few and ignored); the sizes follow the map.
TEST_F(AdaptRun, VolumeSamplesAFunctionMap) {
  quorvane_sizemap_t *space = quorvane_sizemap_new(context, 7, reinterpret_cast<quorvane_sizemap_fn>(graded), nullptr);
  ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, input), 0);
  ASSERT_EQ(quorvane_adapt_set_sizemap(session, space), 0);
  ASSERT_EQ(quorvane_adapt_set_param(session, "adaptation", "volume"), 0);
  ASSERT_EQ(quorvane_adapt_set_param(session, "max_number_of_points_per_sizemap", "5"), 0);
  ASSERT_EQ(quorvane_adapt_compute(session), 0) << recorder.text();
  quorvane_mesh_t *mesh = nullptr;
  ASSERT_EQ(quorvane_adapt_get_mesh(session, &mesh), 0);
  ASSERT_NE(mesh, nullptr);
  int tets = 0;
  quorvane_mesh_get_tetrahedron_count(mesh, &tets);
  EXPECT_GT(tets, 0);
  int seed = 0;
  EXPECT_EQ(quorvane_adapt_get_vertex_seed(session, 1, &seed), -1);  // a sampled map's seeds are not handed out
  EXPECT_EQ(quorvane_adapt_regain_mesh(session, mesh), 0);
}

// A point-source map over space: "both" runs the optimiser then the volume,
// the progress of both steps on one rising scale.
TEST_F(AdaptRun, BothWithAFunctionMapRunsBothStepsOnOneScale) {
  quorvane_sizemap_t *space = quorvane_sizemap_new(context, 7, reinterpret_cast<quorvane_sizemap_fn>(graded), nullptr);
  ASSERT_NE(space, nullptr);
  ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, input), 0);
  ASSERT_EQ(quorvane_adapt_set_sizemap(session, space), 0);
  ASSERT_EQ(quorvane_adapt_set_param(session, "max_number_of_points_per_sizemap", "100"), 0);
  ASSERT_EQ(quorvane_adapt_compute(session), 0) << recorder.text();
  const std::vector<double> p = progress();
  ASSERT_GE(p.size(), 4u);
  EXPECT_EQ(p.front(), 0.0);
  EXPECT_EQ(p.back(), 100.0);
  bool surface_end = false;
  for (std::size_t i = 1; i < p.size(); ++i) {
    EXPECT_GE(p[i], p[i - 1]) << i;
    if (p[i] == 35.0) surface_end = true;
    if (surface_end && p[i] != 35.0) {
      EXPECT_GE(p[i], 36.0);
    }
  }
  EXPECT_TRUE(surface_end);
  quorvane_mesh_t *mesh = nullptr;
  ASSERT_EQ(quorvane_adapt_get_mesh(session, &mesh), 0);
  ASSERT_NE(mesh, nullptr);
  int tets = 0;
  quorvane_mesh_get_tetrahedron_count(mesh, &tets);
  EXPECT_GT(tets, 0);
  EXPECT_EQ(quorvane_adapt_regain_mesh(session, mesh), 0);
}

// A metric map (type 8) on a background volume: the anisotropic road. The
// sizes are 0.3 across and 0.08 along z, so the elements come out flat.
TEST_F(AdaptRun, VolumeFollowsAMetricMap) {
  const double a[3] = {-1.5, -1.5, -1.5}, b[3] = {1.5, 1.5, 1.5};
  quorvane_mesh_t *grid = quorvane_mesh_new_tetra_grid(context, a, b, 5, 5, 5);
  ASSERT_NE(grid, nullptr);
  int ng = 0;
  quorvane_mesh_get_vertex_count(grid, &ng);
  quorvane_sizemap_t *metric = quorvane_sizemap_new_in_memory(grid, 8);
  ASSERT_NE(metric, nullptr);
  const double m[6] = {1 / (0.3 * 0.3), 0, 1 / (0.3 * 0.3), 0, 0, 1 / (0.08 * 0.08)};
  for (int i = 1; i <= ng; ++i) ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_set_metric(metric, i, m), 0);
  ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, input), 0);
  ASSERT_EQ(quorvane_adapt_set_sizemap(session, metric), 0);
  ASSERT_EQ(quorvane_adapt_set_param(session, "adaptation", "volume"), 0);
  ASSERT_EQ(quorvane_adapt_compute(session), 0) << recorder.text();
  quorvane_mesh_t *mesh = nullptr;
  quorvane_sizemap_t *map = nullptr;
  ASSERT_EQ(quorvane_adapt_get_mesh(session, &mesh), 0);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(quorvane_adapt_get_sizemap(session, &map), 0);
  ASSERT_NE(map, nullptr);
  int type = 0, tets = 0, triangles = 0;
  quorvane_sizemap_get_type(map, &type);
  EXPECT_EQ(type, 8);
  quorvane_mesh_get_tetrahedron_count(mesh, &tets);
  quorvane_mesh_get_triangle_count(mesh, &triangles);
  EXPECT_EQ(triangles, nt);
  ASSERT_GT(tets, 0);
  // Every tetrahedron positive; the z extents smaller than the x extents.
  double volume = 0, extent_x = 0, extent_z = 0;
  for (int k = 1; k <= tets; ++k) {
    double p[4][3];
    const double det = six_volume(mesh, k, p);
    EXPECT_GT(det, 0.0) << k;
    volume += det / 6;
    double lo[3] = {p[0][0], p[0][1], p[0][2]}, hi[3] = {p[0][0], p[0][1], p[0][2]};
    for (int j = 1; j < 4; ++j)
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], p[j][c]);
        hi[c] = std::max(hi[c], p[j][c]);
      }
    extent_x += hi[0] - lo[0];
    extent_z += hi[2] - lo[2];
  }
  EXPECT_LT(extent_z, 0.8 * extent_x);
  // The volume the input surface encloses, computed from its triangles.
  double enclosed = 0;
  for (int t = 1; t <= nt; ++t) {
    int v[3];
    double p[3][3];
    quorvane_mesh_get_triangle_vertices(input, t, v);
    for (int j = 0; j < 3; ++j) quorvane_mesh_get_vertex_coordinates(input, v[j], p[j]);
    enclosed += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                 p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
                6;
  }
  EXPECT_NEAR(volume, std::abs(enclosed), 1e-9 * std::abs(enclosed));
  EXPECT_TRUE(has_centre_vertex(mesh));
  EXPECT_EQ(quorvane_adapt_regain_sizemap(session, map), 0);
  EXPECT_EQ(quorvane_adapt_regain_mesh(session, mesh), 0);
}

// A point source at (0.4, 0, 0), isotropic or as a metric three times finer
// along z; its size and growth from the user data when given.
struct Source {
  double size = 0.12, growth = 0.3;
};
quorvane_status_t point_source(const double xyz[3], double *size, void *data) {
  const Source source = data ? *static_cast<const Source *>(data) : Source{};
  const double d = std::sqrt((xyz[0] - 0.4) * (xyz[0] - 0.4) + xyz[1] * xyz[1] + xyz[2] * xyz[2]);
  *size = source.size + source.growth * d;
  return 0;
}
quorvane_status_t point_source_metric(const double xyz[3], double *m, void *data) {
  double h = 0;
  point_source(xyz, &h, data);
  const double hz = h / 3;
  m[0] = 1 / (h * h), m[1] = 0, m[2] = 1 / (h * h), m[3] = 0, m[4] = 0, m[5] = 1 / (hz * hz);
  return 0;
}

// Sorted boundary triangles by their corners' coordinates: the faces of one
// tetrahedron only, or the triangles of a surface.
std::vector<std::array<double, 9>> boundary_of(quorvane_mesh_t *mesh) {
  int tets = 0, triangles = 0;
  quorvane_mesh_get_tetrahedron_count(mesh, &tets);
  quorvane_mesh_get_triangle_count(mesh, &triangles);
  auto key = [&](const int *v) {
    std::array<std::array<double, 3>, 3> c{};
    for (int j = 0; j < 3; ++j) quorvane_mesh_get_vertex_coordinates(mesh, v[j], c[j].data());
    std::sort(c.begin(), c.end());
    return std::array<double, 9>{c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]};
  };
  std::vector<std::array<double, 9>> all, once;
  for (int t = 1; tets == 0 && t <= triangles; ++t) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(mesh, t, v);
    once.push_back(key(v));
  }
  for (int k = 1; k <= tets; ++k) {
    int v[4];
    quorvane_mesh_get_tetrahedron_vertices(mesh, k, v);
    for (const auto &f : {std::array<int, 3>{v[1], v[2], v[3]}, {v[0], v[3], v[2]}, {v[0], v[1], v[3]}, {v[0], v[2], v[1]}})
      all.push_back(key(f.data()));
  }
  std::sort(all.begin(), all.end());
  for (size_t i = 0; i < all.size(); ++i)
    if ((i == 0 || all[i] != all[i - 1]) && (i + 1 == all.size() || all[i] != all[i + 1])) once.push_back(all[i]);
  std::sort(once.begin(), once.end());
  return once;
}

// The share of the edges inside the volume (not on its boundary) whose
// length in the map is within [1/sqrt2, sqrt2], the map taken at the edge's
// middle.
double conforming_share(quorvane_mesh_t *mesh, bool metric, Source *source) {
  int triangles = 0;
  quorvane_mesh_get_triangle_count(mesh, &triangles);
  const std::vector<std::array<int, 2>> edges = adp_test::tetrahedron_edges(mesh);
  std::vector<std::array<int, 2>> boundary;
  for (int t = 1; t <= triangles; ++t) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(mesh, t, v);
    for (int j = 0; j < 3; ++j) boundary.push_back({std::min(v[j], v[(j + 1) % 3]), std::max(v[j], v[(j + 1) % 3])});
  }
  std::sort(boundary.begin(), boundary.end());
  int inside = 0, good = 0;
  for (const auto &e : edges) {
    if (std::binary_search(boundary.begin(), boundary.end(), e)) continue;
    double p[3], q[3], mid[3], d[3], m[6];
    quorvane_mesh_get_vertex_coordinates(mesh, e[0], p);
    quorvane_mesh_get_vertex_coordinates(mesh, e[1], q);
    for (int c = 0; c < 3; ++c) mid[c] = 0.5 * (p[c] + q[c]), d[c] = q[c] - p[c];
    double length = 0;
    if (metric) {
      point_source_metric(mid, m, source);
      length = std::sqrt(m[0] * d[0] * d[0] + m[2] * d[1] * d[1] + m[5] * d[2] * d[2]);
    } else {
      double h = 0;
      point_source(mid, &h, source);
      length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / h;
    }
    ++inside;
    if (length >= std::sqrt(0.5) && length <= std::sqrt(2.0)) ++good;
  }
  return inside ? static_cast<double>(good) / inside : 0;
}

double enclosed_volume(quorvane_mesh_t *mesh) {
  int tets = 0;
  quorvane_mesh_get_tetrahedron_count(mesh, &tets);
  double volume = 0;
  for (int k = 1; k <= tets; ++k) {
    double p[4][3];
    volume += six_volume(mesh, k, p) / 6;
  }
  return volume;
}

// The three roads ("volume", "both" and "surface") on a surface and on a
// volume input, under an isotropic and under a metric point source: the
// volume road keeps the input's boundary face for face; for the roads with
// a volume step valid tetrahedra, the volume kept, the inner edges of unit
// length in the map.
TEST_F(AdaptRun, EveryRoadKeepsTheBoundaryOfASurfaceOrAVolumeInput) {
  // A sphere fine enough for the map's sizes at its surface.
  Source source{0.1, 0.1};
  quorvane_mesh_t *sphere = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(3));
  quorvane_sizemap_t *iso = quorvane_sizemap_new(context, 7, reinterpret_cast<quorvane_sizemap_fn>(point_source), &source);
  ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, sphere), 0);
  ASSERT_EQ(quorvane_adapt_set_sizemap(session, iso), 0);
  ASSERT_EQ(quorvane_adapt_set_param(session, "adaptation", "volume"), 0);
  ASSERT_EQ(quorvane_adapt_compute(session), 0) << recorder.text();
  quorvane_mesh_t *adapted = nullptr;
  ASSERT_EQ(quorvane_adapt_get_mesh(session, &adapted), 0);
  quorvane_mesh_t *volume_input = quorvane_mesh_new_in_memory_copy(adapted);
  ASSERT_NE(volume_input, nullptr);
  ASSERT_EQ(quorvane_adapt_regain_mesh(session, adapted), 0);
  const double volume = enclosed_volume(volume_input);
  for (quorvane_mesh_t *given : {sphere, volume_input}) {
    const auto boundary = boundary_of(given);
    ASSERT_FALSE(boundary.empty());
    for (const char *road : {"volume", "both", "surface"})
      for (const bool metric : {false, true}) {
        SCOPED_TRACE(testing::Message() << (given == sphere ? "surface" : "volume") << " input, " << road << ", "
                                        << (metric ? "metric" : "isotropic"));
        recorder.messages.clear();
        quorvane_adapt_session_t *run = quorvane_adapt_session_new(context);
        ASSERT_NE(run, nullptr);
        auto fn = metric ? reinterpret_cast<quorvane_sizemap_fn>(point_source_metric)
                         : reinterpret_cast<quorvane_sizemap_fn>(point_source);
        ASSERT_EQ(quorvane_adapt_set_surface_mesh(run, given), 0);
        ASSERT_EQ(quorvane_adapt_set_sizemap(run, quorvane_sizemap_new(context, metric ? 9 : 7, fn, &source)), 0);
        ASSERT_EQ(quorvane_adapt_set_param(run, "adaptation", road), 0);
        ASSERT_EQ(quorvane_adapt_compute(run), 0) << recorder.text();
        quorvane_mesh_t *mesh = nullptr;
        ASSERT_EQ(quorvane_adapt_get_mesh(run, &mesh), 0);
        int tets = 0;
        quorvane_mesh_get_tetrahedron_count(mesh, &tets);
        for (int k = 1; k <= tets; ++k) {
          double p[4][3];
          ASSERT_GT(six_volume(mesh, k, p), 0.0) << k;
        }
        // The volume road keeps the input's boundary face for face; the
        // others mesh the volume inside the optimiser's surface, which
        // lies on the input's (a sphere of flat facets: the volume within
        // 2 %).
        const bool surface_only = std::strcmp(road, "surface") == 0;
        const bool volume_only = std::strcmp(road, "volume") == 0;
        if (volume_only) {
          EXPECT_TRUE(boundary_of(mesh) == boundary);
        } else {
          EXPECT_FALSE(boundary_of(mesh).empty());
        }
        EXPECT_EQ(tets == 0, surface_only);
        if (!surface_only) {
          EXPECT_NEAR(enclosed_volume(mesh), volume, (volume_only ? 1e-9 : 0.02) * volume);
          EXPECT_GE(conforming_share(mesh, metric, &source), 0.85) << tets << " tetrahedra";
        }
        // The map handed out is never finer than the finest the map asks
        // (at the source); it interpolates a sampled map, so it may be
        // finer than the map at a vertex.
        quorvane_sizemap_t *map = nullptr;
        ASSERT_EQ(quorvane_adapt_get_sizemap(run, &map), 0);
        if (surface_only) {  // the surface road hands out no map
          EXPECT_EQ(map, nullptr);
          EXPECT_EQ(quorvane_adapt_regain_mesh(run, mesh), 0);
          quorvane_adapt_session_delete(run);
          continue;
        }
        const double at_source[3] = {0.4, 0, 0};
        double finest[6] = {};
        if (metric)
          point_source_metric(at_source, finest, &source);
        else
          point_source(at_source, finest, &source);
        int vertices = 0;
        quorvane_mesh_get_vertex_count(mesh, &vertices);
        for (int i = 1; i <= vertices; ++i) {
          double got[6] = {};
          if (metric) {
            ASSERT_EQ(quorvane_sizemap_aniso_mesh_vertex_get_metric(map, i, got), 0);
            for (int c : {0, 2, 5}) ASSERT_LE(got[c], finest[c] * (1 + 1e-9)) << i;
          } else {
            ASSERT_EQ(quorvane_sizemap_iso_mesh_vertex_get_size(map, i, got), 0);
            ASSERT_GE(got[0], finest[0] * (1 - 1e-9)) << i;
          }
        }
        EXPECT_EQ(quorvane_adapt_regain_sizemap(run, map), 0);
        EXPECT_EQ(quorvane_adapt_regain_mesh(run, mesh), 0);
        quorvane_adapt_session_delete(run);
      }
  }
}

}  // namespace

#include "testing/alloc_hook.h"

namespace {

// Every failing allocation in session creation and in a run gives null or a
// failure status with its class, and leaks nothing.
TEST_F(AdaptRun, FailingAllocationsLeakNothing) {
  quorvane_adapt_session_t *s = nullptr;
  int runs = qv_test::for_each_allocation_failure(
      [&] {
        s = quorvane_adapt_session_new(context);
        if (!s) return;
      },
      [&] {
        quorvane_adapt_session_delete(s);
        s = nullptr;
      });
  EXPECT_GT(runs, 0);

  quorvane_sizemap_t *map = surface_map(0.3);
  runs = qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held hold;
          s = quorvane_adapt_session_new(context);
          ASSERT_NE(s, nullptr);
          quorvane_adapt_set_surface_mesh(s, input);
          quorvane_adapt_set_sizemap(s, map);
          quorvane_adapt_set_param(s, "adaptation", "surface");
        }
        const int status = quorvane_adapt_compute(s);
        if (status != 0) {
          EXPECT_TRUE(status == -5 || status == -1) << status;
          EXPECT_NE(quorvane_adapt_get_EXE_status(s), 0);
        }
      },
      [&] {
        quorvane_adapt_session_delete(s);
        s = nullptr;
      });
  EXPECT_GT(runs, 0);
}

// The volume step under failing allocations: the tetra and vortel sessions'
// failures come back as a failure status with a class, never as a crash or
// a leak. Each attempt has a context of its own, deleted with it: the tetra
// session leaves its output view in the input's context until that goes.
// Every seventh allocation is failed: the run makes thousands.
void fail_volume_step_allocations(double size) {
  quorvane_context_t *context = nullptr;
  quorvane_adapt_session_t *s = nullptr;
  int successes = 0;
  const auto attempt =
      [&] {
        {
          qv_test::allocation_failures_held hold;
          context = quorvane_context_new();
          quorvane_context_set_message_callback(context, [](quorvane_message_t *, void *) { return 0; }, nullptr);
          quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(1));
          s = quorvane_adapt_session_new(context);
          ASSERT_NE(s, nullptr);
          quorvane_adapt_set_surface_mesh(s, input);
          quorvane_adapt_set_sizemap(s, background_map(context, size));
          quorvane_adapt_set_param(s, "adaptation", "volume");
        }
        const int status = quorvane_adapt_compute(s);
        quorvane_mesh_t *mesh = nullptr;
        qv_test::allocation_failures_held hold;
        if (status != 0) {
          EXPECT_TRUE(status == -5 || status == -1) << status;
          EXPECT_NE(quorvane_adapt_get_EXE_status(s), 0) << status;
          EXPECT_EQ(quorvane_adapt_get_mesh(s, &mesh), 0);
          EXPECT_EQ(mesh, nullptr);
          return;
        }
        ++successes;
        int tets = 0;
        ASSERT_EQ(quorvane_adapt_get_mesh(s, &mesh), 0);
        ASSERT_NE(mesh, nullptr);
        quorvane_mesh_get_tetrahedron_count(mesh, &tets);
        EXPECT_GT(tets, 0);
        quorvane_adapt_regain_mesh(s, mesh);
      };
  const auto cleanup =
      [&] {
        quorvane_adapt_session_delete(s);
        quorvane_context_delete(context);
        s = nullptr;
        context = nullptr;
      };
  // One whole run first: the process-wide state the tetra library makes
  // at its first use (its session mutex and slot table) is no leak.
  attempt();
  cleanup();
  successes = 0;
  const int runs = qv_test::for_each_allocation_failure(attempt, cleanup, 7);
  EXPECT_GT(runs, 0);
  EXPECT_GE(successes, 1);
}

// At 0.2 the size-map mesh has slivers: the optimisation runs too.
TEST(AdaptMemory, FailingAllocationsInTheVolumeStepLeakNothing) {
  for (const double size : {0.5, 0.2}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    fail_volume_step_allocations(size);
  }
}

}  // namespace

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Two sessions on two threads: the surface steps never overlap. The message
// callback dwells inside each step to widen the window.
TEST(AdaptThreads, SurfaceStepsNeverOverlap) {
  static std::atomic<int> inside{0};
  static std::atomic<int> overlaps{0};
  auto callback = [](quorvane_message_t *m, void *) -> quorvane_status_t {
    int code = 0;
    double p = -1;
    quorvane_message_get_code(m, &code);
    if (code != 7009001) return 0;
    quorvane_message_get_real_data(m, 1, 1, &p);
    if (p == 0.0) {
      if (inside.fetch_add(1) != 0) ++overlaps;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    } else if (p == 100.0) {
      inside.fetch_sub(1);
    }
    return 0;
  };
  auto run = [&] {
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_message_callback(context, callback, nullptr);
    quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(1));
    int nv = 0;
    quorvane_mesh_get_vertex_count(input, &nv);
    quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(input, 4);
    const double h = 0.3;
    for (int i = 1; i <= nv; ++i) quorvane_sizemap_iso_mesh_vertex_set_size(map, i, &h);
    for (int k = 0; k < 3; ++k) {
      quorvane_adapt_session_t *s = quorvane_adapt_session_new(context);
      quorvane_adapt_set_surface_mesh(s, input);
      quorvane_adapt_set_sizemap(s, map);
      quorvane_adapt_set_param(s, "adaptation", "surface");
      EXPECT_EQ(quorvane_adapt_compute(s), 0);
      quorvane_adapt_session_delete(s);
    }
    quorvane_context_delete(context);
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(inside.load(), 0);
}

}  // namespace

