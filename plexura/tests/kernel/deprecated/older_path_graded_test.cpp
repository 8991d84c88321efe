// Graded runs of the deprecated pipeline from end to end on the holed box:
// three passes with geometric sizes, volume gradation, volume proximity.
// The result is checked by code sharing nothing with the mesher (closed,
// oriented, on the model, the enclosed volume),
// and the same run made again in a new session, or on two threads at
// once, gives the same mesh; the run's saved state reads back as written.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plexura/include/quorvane/plexura.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/tests/kernel/deprecated/legacy_fixture.h"
#include "plexura/tests/process_models.h"

namespace {

using point = std::array<double, 3>;

struct mesh_copy {
  std::vector<point> X;
  std::vector<std::array<int, 3>> T;
  bool operator==(const mesh_copy &) const = default;
};

using params_t = std::vector<std::pair<const char *, const char *>>;

// Meshes the holed box built in `cad` with the given parameters; the mesh
// read back (empty on a failure). `after` runs while the model lives.
mesh_copy mesh_holed_box(quorvane_plexura_session_t *session, quorvane_cad_t *cad, const params_t &params,
                         quorvane_status_t *status, const std::function<void()> &after = {}) {
  process_test::HoledBox model;
  model.build(cad);
  process_test::set_uv_ends(cad);
  mesh_copy m;
  for (auto [name, value] : params)
    if ((*status = quorvane_plexura_set_param(session, name, value)) != QUORVANE_STATUS_OK) return m;
  if ((*status = quorvane_plexura_set_cad(session, cad)) != QUORVANE_STATUS_OK) return m;
  *status = quorvane_plexura_compute_mesh(session);
  if (after) after();
  quorvane_mesh_t *mesh = nullptr;
  if (*status != QUORVANE_STATUS_OK || quorvane_plexura_get_mesh(session, &mesh) != QUORVANE_STATUS_OK) return m;
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  m.X.resize(nv);
  for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i, m.X[i - 1].data());
  m.T.resize(nt);
  for (int t = 1; t <= nt; ++t) quorvane_mesh_get_triangle_vertices(mesh, t, m.T[t - 1].data());
  return m;
}

// The holed box meshed in a context and session of its own.
mesh_copy mesh_holed_box_alone(const params_t &params) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_context_set_message_callback(
      context, [](quorvane_message_t *, void *) { return QUORVANE_STATUS_OK; }, nullptr);
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  quorvane_status_t status = QUORVANE_STATUS_OK;
  mesh_copy m = mesh_holed_box(session, cad, params, &status);
  quorvane_plexura_session_delete(session);
  quorvane_cad_delete(cad);
  quorvane_context_delete(context);
  return m;
}

// Geometric sizes graded by 1.2 over a physical size of 0.3.
const params_t kGraded = {{"use_dravik", "no"},
                          {"use_deprecated_size_management", "yes"},
                          {"use_deprecated_lineic_mesher", "yes"},
                          {"physical_size_mode", "local"},
                          {"geometric_size_mode", "global"},
                          {"geometric_approximation", "8"},
                          {"global_physical_size", "0.3"},
                          {"gradation", "1.2"}};

// The anisotropic metric: geometric sizes along the curvature directions.
const params_t kAnisotropic = {{"use_dravik", "no"},
                               {"use_deprecated_size_management", "yes"},
                               {"use_deprecated_lineic_mesher", "yes"},
                               {"metric", "anisotropic"},
                               {"geometric_size_mode", "global"},
                               {"geometric_approximation", "8"},
                               {"gradation", "1.2"}};

struct GradedOlderPath : legacy_test::LegacySession {
  using LegacySession::said;
  using LegacySession::text;

  mesh_copy run(const params_t &params, const std::function<void()> &after = {}) {
    TearDown();
    SetUp();
    w->xos.verb = 10;
    quorvane_status_t status = QUORVANE_STATUS_OK;
    mesh_copy m = mesh_holed_box(session, cad, params, &status, after);
    EXPECT_EQ(status, QUORVANE_STATUS_OK) << text() << w->error.text;
    return m;
  }
};

// Closed and oriented: every side used twice, the two ways round; the
// enclosed volume; every vertex on one of the model's surfaces.
void expect_valid_holed_box(const mesh_copy &m) {
  ASSERT_FALSE(m.T.empty());
  std::map<std::pair<int, int>, int> sides;  // (from, to) -> uses
  double volume = 0;
  for (const auto &t : m.T) {
    ASSERT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]);
    for (int k = 0; k < 3; ++k) ++sides[{t[k], t[(k + 1) % 3]}];
    const point &A = m.X[t[0] - 1], &B = m.X[t[1] - 1], &C = m.X[t[2] - 1];
    volume += (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
               A[2] * (B[0] * C[1] - B[1] * C[0])) / 6;
  }
  int bad = 0;
  for (const auto &[side, uses] : sides) {
    const auto back = sides.find({side.second, side.first});
    if (uses != 1 || back == sides.end() || back->second != 1) ++bad;
  }
  EXPECT_EQ(bad, 0);
  const double exact = 4 - M_PI / 4;
  EXPECT_NEAR(volume, exact, 0.01 * exact);
  int off = 0;
  for (const point &p : m.X) {
    const double d = std::min({std::fabs(std::fabs(p[0]) - 1), std::fabs(std::fabs(p[1]) - 1), std::fabs(p[2]),
                               std::fabs(p[2] - 1), std::fabs(std::hypot(p[0], p[1]) - 0.5)});
    if (d > 1e-9) ++off;
  }
  EXPECT_EQ(off, 0);
}

struct graded_row {
  const char *name;
  bool finer;  // more triangles than the plain graded run
  params_t extra;
};

}  // namespace

// Geometric sizes graded by 1.2 mesh three passes, the later two on the
// previous pass as background; volume gradation (1.05, across the solid
// from the hole's small sizes) and volume proximity run their private
// tetra and proximity sessions on the way and refine the mesh. Each run twice:
// the second session's mesh is the first's.
TEST_F(GradedOlderPath, HoledBoxGradedRunsAreValidAndRepeatThemselves) {
  const graded_row rows[] = {
      {"graded", false, {}},
      {"volume gradation", true, {{"volume_gradation", "1.05"}}},
      {"volume proximity", true, {{"use_volume_proximity", "yes"}}},
  };
  std::size_t graded = 0;
  for (const graded_row &row : rows) {
    SCOPED_TRACE(row.name);
    auto params = kGraded;
    params.insert(params.end(), row.extra.begin(), row.extra.end());
    const mesh_copy first = run(params);
    for (const char *pass : {"iteration 0/2\n", "iteration 1/2\n", "iteration 2/2\n"})
      EXPECT_TRUE(said(std::string("\n-------- Creating a mesh with gradation 1.2, ") + pass)) << text();
    EXPECT_EQ(w->xos.background, 1);
    expect_valid_holed_box(first);
    if (!row.finer) graded = first.T.size();
    else EXPECT_GT(first.T.size(), graded);
    const mesh_copy second = run(params);
    EXPECT_TRUE(first == second);
  }
}

// The pass's share of the progress: (gradation_iterations + 1) passes of
// one step a patch, times 1.25 when the post-processing corrects surface
// intersections (1.1 when not). On the holed box's 7 patches 26.25 steps:
// the lines of the three passes rise from 3 % to 80 % (23.1 and 4 % to
// 90 % without the correction).
TEST_F(GradedOlderPath, ThreePassesShareTheProgressWithThePostProcessing) {
  struct Row {
    const char *correct;
    double total, first, last;
  };
  for (const Row &row : {Row{"yes", 26.25, 3, 80}, Row{"no", 23.1, 4, 90}}) {
    SCOPED_TRACE(row.correct);
    auto params = kGraded;
    params.emplace_back("correct_surface_intersections", row.correct);
    ASSERT_FALSE(run(params).T.empty());
    EXPECT_EQ(w->xos_glo.ns, 7);
    EXPECT_DOUBLE_EQ(w->xos_glo.progress_total, row.total);
    std::vector<double> percents;
    for (const auto &m : recorder.messages)
      if (m.code == 3009001 && m.reals.size() == 1 && m.description.rfind("progress : ", 0) == 0)
        percents.push_back(m.reals[0]);
    ASSERT_GE(percents.size(), 4u);
    EXPECT_EQ(percents[0], 0);
    EXPECT_EQ(percents[1], row.first);
    EXPECT_EQ(percents[percents.size() - 2], row.last);
    EXPECT_EQ(percents.back(), 100);
  }
}

// The state of a graded run saved once its meshes exist, then read back
// over the emptied patches, 3D curves and patch meshes (the last two come
// back as the background; put in place again): saved once more, it is the
// same file byte for byte.
TEST_F(GradedOlderPath, SavedStateOfAGradedRunReadsBackAsItWasWritten) {
  const mesh_copy m = run(kGraded);
  ASSERT_FALSE(m.T.empty());
  xos_glo_block &g = w->xos_glo;
  ASSERT_GT(g.ns, 1);
  ASSERT_NE(g.TC2D, nullptr);
  w->file_dir[0] = '\0';
  w->xos.save = w->xos.load = 1;
  auto save = [&](const char *prefix) {
    std::snprintf(w->xos.prefix, sizeof w->xos.prefix, "%s", prefix);
    xos_save(w);
    EXPECT_EQ(w->error.status, 0) << w->error.text;
    return xoshare_test::read_text(std::string(prefix) + ".xos");
  };
  const std::string first = save("run");
  ASSERT_GT(first.size(), 10000u);
  for (int is = 1; is <= g.ns; ++is) {
    pxr_free_patch_record(w, &g.TSMO[is]);
    pxr_free_patch_record(w, &g.TC2D[is]);
  }
  pxr_free_patch_record(w, g.C3D);
  std::snprintf(w->xos.prefix, sizeof w->xos.prefix, "run");
  xos_load(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  std::swap(*g.C3D, *g.BACKC3D);
  std::swap(g.TC2D, g.BACKTC2D);
  EXPECT_TRUE(save("again") == first);
}

// Two graded runs with volume gradation at once, each in its own session
// on its own thread, give the mesh of the same run made alone; isotropic
// and anisotropic.
TEST(PlexuraThreads, GradedOlderPathRunsAtOnceRepeatTheRunAlone) {
  for (const params_t *base : {&kGraded, &kAnisotropic}) {
    params_t params = *base;
    params.emplace_back("volume_gradation", "1.05");
    const mesh_copy alone = mesh_holed_box_alone(params);
    ASSERT_FALSE(alone.T.empty());
    mesh_copy results[2];
    std::thread first([&] { results[0] = mesh_holed_box_alone(params); });
    std::thread second([&] { results[1] = mesh_holed_box_alone(params); });
    first.join();
    second.join();
    EXPECT_TRUE(results[0] == alone);
    EXPECT_TRUE(results[1] == alone);
  }
}

namespace {


// The size of a ten-real record (two unit directions, two radii, h1, h2)
// along unit u, h1 also along the normal: the checker's own formula.
double size_along(const double *r, const double u[3]) {
  if (r[8] == r[9]) return r[8];
  const double n[3] = {r[1] * r[5] - r[2] * r[4], r[2] * r[3] - r[0] * r[5], r[0] * r[4] - r[1] * r[3]};
  const double a = (r[0] * u[0] + r[1] * u[1] + r[2] * u[2]) / r[8];
  const double b = (r[3] * u[0] + r[4] * u[1] + r[5] * u[2]) / r[9];
  const double c = (n[0] * u[0] + n[1] * u[1] + n[2] * u[2]) / r[8];
  return 1 / std::sqrt(a * a + b * b + c * c);
}

struct graded_census {
  int within = 0, held = 0, broken = 0;
};

// Every inner edge of the last background's patch meshes against the
// gradation: the larger size along the edge at most the smaller times g^L
// (L the edge's length in a size growing geometrically between them),
// else held: its end's record may not go below the isotropic size there.
graded_census census_of_background(const xow *w, double g) {
  const xos_glo_block &b = w->xos_glo;
  graded_census c;
  for (int is = 1; is <= b.ns; ++is) {
    const xos_patch &P = b.BACKTC2D[is];
    if (!P.backmap_aniso || !P.iglops || std::strcmp(P.ms2d.element, "p1") != 0) continue;
    const int np = P.ms2d.jmax_P - 4;
    std::set<std::pair<int, int>> seen;
    for (int t = 0; t < P.ms2d.jmax_F; ++t)
      for (int k = 0; k < 3; ++k) {
        int a = P.ms2d.F[3 * t + k], z = P.ms2d.F[3 * t + (k + 1) % 3];
        if (a > z) std::swap(a, z);
        if (a < 1 || z > np || a <= P.nvertices || z <= P.nvertices || !seen.insert({a, z}).second) continue;
        // The background's points from its (u, v) on the model's faces (the
        // run's coordinates are the last pass's by now).
        double X[3], Y[3];
        b.eval.face_point(const_cast<xow *>(w), pxr_face_of_patch(w, is), P.ms2d.P + 2 * (a - 1), X);
        b.eval.face_point(const_cast<xow *>(w), pxr_face_of_patch(w, is), P.ms2d.P + 2 * (z - 1), Y);
        const double J = std::hypot(Y[0] - X[0], Y[1] - X[1], Y[2] - X[2]);
        if (!(J > 0)) continue;
        const double u[3] = {(Y[0] - X[0]) / J, (Y[1] - X[1]) / J, (Y[2] - X[2]) / J};
        const double *ra = P.backmap_aniso + 10 * (a - 1), *rz = P.backmap_aniso + 10 * (z - 1);
        double M = size_along(ra, u), N = size_along(rz, u);
        int big = z;
        if (M > N) std::swap(M, N), big = a;
        const double *rb = P.backmap_aniso + 10 * (big - 1);
        const double L = N / M > 1.000001 ? (N / M - 1) / N / std::log(N / M) * J : 0;
        if (L == 0 || N <= M * std::pow(g, L) * 1.01)
          ++c.within;
        else if (b.backmap[P.iglops[big]] >= rb[9] * (1 - 1e-9))
          ++c.held;
        else
          ++c.broken;
      }
  }
  return c;
}

// The median over the hole's wall triangles of their extent along the
// axis over their extent around it: about 1 for an isotropic mesh, large
// where the sizes follow the wall's one curved direction.
double wall_aspect(const mesh_copy &m) {
  std::vector<double> ratios;
  for (const auto &t : m.T) {
    double zmin = 1e9, zmax = -1e9, amin = 1e9, amax = -1e9;
    bool wall = true;
    for (int k = 0; k < 3; ++k) {
      const point &p = m.X[t[k] - 1];
      wall = wall && std::fabs(std::hypot(p[0], p[1]) - 0.5) < 1e-9;
      const double a = std::atan2(p[1], p[0]);
      zmin = std::min(zmin, p[2]), zmax = std::max(zmax, p[2]);
      amin = std::min(amin, a), amax = std::max(amax, a);
    }
    if (wall && amax - amin < M_PI) ratios.push_back((zmax - zmin) / (0.5 * (amax - amin)));
  }
  if (ratios.empty()) return 0;
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  return ratios[ratios.size() / 2];
}

}  // namespace

// An anisotropic run of the deprecated pipeline: three passes whose later
// two grade the background's anisotropic records (with a volume gradation,
// along the edges of a tetrahedral mesh of the background points too); the
// mesh closed, oriented, on the model, its wall triangles drawn out along
// the axis. Without volume gradation, where the surface gradation is the
// last step, every inner edge of the last background is within the
// gradation in the records' sizes but where a record is held by its
// isotropic size. Each run repeats itself.
TEST_F(GradedOlderPath, AnisotropicHoledBoxRunsGradeTheirRecords) {
  const graded_row rows[] = {
      {"anisotropic", false, {}},
      {"anisotropic with volume gradation", true, {{"volume_gradation", "1.05"}}},
  };
  std::size_t plain = 0;
  for (const graded_row &row : rows) {
    SCOPED_TRACE(row.name);
    auto params = kAnisotropic;
    params.insert(params.end(), row.extra.begin(), row.extra.end());
    graded_census c;
    const mesh_copy first = run(params, [&] { c = census_of_background(w, 1.2); });
    for (const char *pass : {"iteration 0/2\n", "iteration 1/2\n", "iteration 2/2\n"})
      EXPECT_TRUE(said(std::string("\n-------- Creating a mesh with gradation 1.2, ") + pass)) << text();
    EXPECT_TRUE(said("gradate_surf_aniso: gradation 1.2\n"));
    EXPECT_EQ(said("gradate_vol_aniso: gradation 1.2\n"), row.finer);
    EXPECT_EQ(w->xos.hgeo_flag, 11);
    expect_valid_holed_box(first);
    EXPECT_GT(wall_aspect(first), 2);  // an isotropic run's is about 0.9
    if (!row.finer) {
      plain = first.T.size();
      EXPECT_GT(c.within, 1000);
      EXPECT_EQ(c.broken, 0);
    } else {
      EXPECT_GT(first.T.size(), plain);
    }
    const mesh_copy second = run(params);
    EXPECT_TRUE(first == second);
  }
}
