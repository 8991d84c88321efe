// Vortel sessions: setters, getters, the preparation of the run's arrays and
// the run up to the size-map mesher.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/message_recorder.h"
#include "quorvane/context.h"
#include "quorvane/grid.h"
#include "quorvane/sizemap.h"
#include "quorvane/tetra.h"
#include "tetra/tests/kit/volume_quality.h"
#include "tetra/tests/road_surfaces.h"
#include "tetra/tests/run_fixture.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/src/kernel_table.h"
#include "tetra/src/tetra_session.h"
#include "tetra/src/vortel.h"

namespace {

quorvane_status_t unit_size(int, double *size, void *) {
  *size = 0.5;
  return 0;
}

struct Vortel : ::testing::Test {
  quorvane_context_t *context = nullptr;
  qv_test::MessageRecorder recorder;
  quorvane_vortel_session_t *vortel = nullptr;
  quorvane_mesh_t *background = nullptr;

  void SetUp() override {
    context = quorvane_context_new();
    recorder.install(context);
    vortel = quorvane_vortel_session_new(context);
    ASSERT_NE(vortel, nullptr);
    // 100 vertices: a 5 x 5 x 4 grid.
    const double a[3] = {-1, -1, -1}, b[3] = {2, 2, 2};
    background = quorvane_mesh_new_tetra_grid(context, a, b, 5, 5, 4);
    ASSERT_NE(background, nullptr);
  }
  void TearDown() override {
    quorvane_vortel_session_delete(vortel);
    quorvane_context_delete(context);
  }
};

TEST_F(Vortel, ParametersAndSetters) {
  EXPECT_EQ(quorvane_vortel_session_new(nullptr), nullptr);
  EXPECT_EQ(quorvane_vortel_set_param(vortel, "verbose", "5"), 0);  // ignored
  EXPECT_EQ(quorvane_vortel_set_param(vortel, "debug", "maybe"), -1);
  EXPECT_EQ(vortel->debug, 0);
  EXPECT_EQ(quorvane_vortel_set_param(vortel, "use_npback", "no"), 0);
  EXPECT_EQ(vortel->use_npback, 0);
  EXPECT_EQ(quorvane_vortel_set_param(vortel, "debug", "yes"), 0);
  EXPECT_EQ(vortel->debug, 1);
  EXPECT_EQ(quorvane_vortel_set_param(nullptr, "debug", "yes"), -1);
  // The tetra session's debug flag wins when it comes later.
  quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
  EXPECT_EQ(quorvane_vortel_set_surface_mesh(vortel, t), 0);
  EXPECT_EQ(vortel->debug, 0);
  EXPECT_EQ(quorvane_vortel_set_surface_mesh(vortel, t), -1);
  int seed = 0;
  EXPECT_EQ(quorvane_vortel_get_vertex_seed(vortel, 1, &seed), -1);  // before a run
  EXPECT_EQ(quorvane_vortel_regain_mesh(vortel, nullptr), 0);
  EXPECT_EQ(quorvane_vortel_regain_sizemap(vortel, nullptr), 0);
  quorvane_sizemap_t *map = nullptr;
  EXPECT_EQ(quorvane_vortel_get_sizemap(vortel, nullptr), -1);
  EXPECT_EQ(quorvane_vortel_get_sizemap(nullptr, &map), -1);
  quorvane_vortel_session_delete(vortel);
  vortel = nullptr;
  EXPECT_EQ(quorvane_tetra_set_param(t, "verbose", "0"), 0);  // the tetra session lives on
}

TEST_F(Vortel, BackgroundSizeMapIsTypeFourOrEightAndSetOnce) {
  quorvane_sizemap_t *space = quorvane_sizemap_new(context, 7, reinterpret_cast<quorvane_sizemap_fn>(unit_size), nullptr);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(quorvane_vortel_set_backgrd_sizemap(vortel, space), -1);
  quorvane_sizemap_t *iso = quorvane_sizemap_new(background, 4, reinterpret_cast<quorvane_sizemap_fn>(unit_size), nullptr);
  ASSERT_NE(iso, nullptr);
  EXPECT_EQ(quorvane_vortel_set_backgrd_sizemap(vortel, nullptr), -1);
  EXPECT_EQ(quorvane_vortel_set_backgrd_sizemap(vortel, iso), 0);
  EXPECT_EQ(vortel->background_mesh, background);
  EXPECT_STREQ(vortel->kind, "isotrope");
  quorvane_sizemap_t *aniso = quorvane_sizemap_new(background, 8, reinterpret_cast<quorvane_sizemap_fn>(unit_size), nullptr);
  ASSERT_NE(aniso, nullptr);
  // Refused before anything changes.
  EXPECT_EQ(quorvane_vortel_set_backgrd_sizemap(vortel, aniso), -1);
  EXPECT_STREQ(vortel->kind, "isotrope");
  EXPECT_EQ(vortel->background_sizemap, iso);
}

TEST_F(Vortel, PreparationSizesTheRun) {
  quorvane_sizemap_t *iso = quorvane_sizemap_new(background, 4, reinterpret_cast<quorvane_sizemap_fn>(unit_size), nullptr);
  ASSERT_EQ(quorvane_vortel_set_backgrd_sizemap(vortel, iso), 0);
  EXPECT_EQ(vortel_prepare_arrays(vortel, 100, 300), -1);  // no tetra session
  quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
  ASSERT_EQ(quorvane_vortel_set_surface_mesh(vortel, t), 0);
  vortel->max_vertices = 1000;
  ASSERT_EQ(vortel_prepare_arrays(vortel, 100, 300), 0);
  EXPECT_EQ(vortel->max_vertices, 460000);
  EXPECT_EQ(vortel->max_elements, 4 * 460000);
  EXPECT_EQ(t->nv_max, 460000);
  EXPECT_EQ(t->grid, 100);
  int seed = -1;
  EXPECT_EQ(quorvane_vortel_get_vertex_seed(vortel, 1, &seed), 0);
  EXPECT_EQ(seed, 0);
  EXPECT_EQ(quorvane_vortel_get_vertex_seed(vortel, 460001, &seed), -1);
  EXPECT_EQ(quorvane_vortel_get_vertex_seed(vortel, 0, &seed), -1);
}

// The bare 8-vertex cube under this coarse map: the box set-up's face
// points (this road sets NPBLIN) enter the box mesh first, the recovery
// restores every face, and the run ends with a mesh of the cube (graded
// runs are checked in sizemap_road_test.cpp).
TEST_F(Vortel, RunMeshesTheBareCube) {
  quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
  quorvane_mesh_t *skin = tetra_test::cube_surface(context);
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(t, skin), 0);
  EXPECT_EQ(quorvane_tetra_mesh_vortel3d(vortel), -1);  // no tetra session
  ASSERT_EQ(quorvane_vortel_set_surface_mesh(vortel, t), 0);
  EXPECT_EQ(quorvane_tetra_mesh_vortel3d(vortel), -1);  // no background
  quorvane_sizemap_t *iso = quorvane_sizemap_new(background, 4, reinterpret_cast<quorvane_sizemap_fn>(unit_size), nullptr);
  ASSERT_EQ(quorvane_vortel_set_backgrd_sizemap(vortel, iso), 0);
  const int status = quorvane_tetra_mesh_vortel3d(vortel);
  ASSERT_EQ(status, 0) << recorder.text();
  EXPECT_EQ(vortel->nb_background_vertices, 100);
  EXPECT_GT(vortel->nb_background_tetrahedra, 0);
  // The mesher took the background into its working frame.
  EXPECT_GT(vortel->background_sizes[99], 0.5);
  for (const auto &m : recorder.messages) EXPECT_GT(m.code, -1000000) << m.description;
  quorvane_mesh_t *mesh = nullptr;
  ASSERT_EQ(quorvane_vortel_get_mesh(vortel, &mesh), 0);
  ASSERT_NE(mesh, nullptr);
  const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(mesh);
  EXPECT_EQ(tetra_kit::check_volume_against_skin(volume, skin), "");
}

TEST_F(Vortel, BackgroundWithoutTetrahedraIsRefused) {
  quorvane_mesh_t *flat = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(flat, 3);
  quorvane_sizemap_t *iso = quorvane_sizemap_new(flat, 4, reinterpret_cast<quorvane_sizemap_fn>(unit_size), nullptr);
  ASSERT_NE(iso, nullptr);
  quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(t, tetra_test::cube_surface(context)), 0);
  ASSERT_EQ(quorvane_vortel_set_surface_mesh(vortel, t), 0);
  ASSERT_EQ(quorvane_vortel_set_backgrd_sizemap(vortel, iso), 0);
  EXPECT_EQ(quorvane_tetra_mesh_vortel3d(vortel), -1);
  EXPECT_EQ(vortel->vertex_seed, nullptr);
}

quorvane_status_t size_or_metric(int, double *out, void *user) {
  const double h = 0.3;
  if (*static_cast<const int *>(user) == 4) {
    out[0] = h;
  } else {
    const double m[6] = {1 / (h * h), 0, 1 / (h * h), 0, 0, 1 / (4 * h * h)};
    std::copy_n(m, 6, out);
  }
  return 0;
}

// A caller that discards every message, counting the report lines.
int count_and_discard(quorvane_message_t *message, void *user) {
  const char *text = nullptr;
  quorvane_message_get_description(message, &text);
  if (text && std::string(text).find(" < L < ") != std::string::npos) ++*static_cast<int *>(user);
  return 0;
}

// Both size-map meshers at report and trace verbosities, with the debug
// traces on: every line goes to the caller's callback, none to standard
// output, even when the callback throws them away.
TEST(VortelOutput, NothingReachesStandardOutput) {
  const road::Surface sphere = road::icosphere(2);
  for (int type : {4, 8})
    for (const char *verbose : {"5", "-5"}) {
      SCOPED_TRACE(std::to_string(type) + " verbose " + verbose);
      quorvane_context_t *context = quorvane_context_new();
      int report_lines = 0;
      quorvane_context_set_message_callback(context, count_and_discard, &report_lines);
      const double lo[3] = {-2, -2, -2}, hi[3] = {2, 2, 2};
      quorvane_mesh_t *background = quorvane_mesh_new_tetra_grid(context, lo, hi, 4, 4, 4);
      quorvane_sizemap_t *map =
          quorvane_sizemap_new(background, type, reinterpret_cast<quorvane_sizemap_fn>(size_or_metric), &type);
      quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
      ASSERT_EQ(quorvane_tetra_set_surface_mesh(t, road::in_memory(context, sphere)), 0);
      ASSERT_EQ(quorvane_tetra_set_param(t, "verbose", verbose), 0);
      quorvane_vortel_session_t *v = quorvane_vortel_session_new(context);
      ASSERT_EQ(quorvane_vortel_set_param(v, "debug", "yes"), 0);
      testing::internal::CaptureStdout();
      const int set = quorvane_vortel_set_backgrd_sizemap(v, map);
      const int joined = quorvane_vortel_set_surface_mesh(v, t);
      ASSERT_EQ(quorvane_vortel_set_param(v, "debug", "yes"), 0);
      const int status = quorvane_tetra_mesh_vortel3d(v);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(set, 0);
      EXPECT_EQ(joined, 0);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out, "");
      EXPECT_GT(report_lines, 0);  // the edge-length histograms came through
      quorvane_vortel_session_delete(v);
      quorvane_tetra_session_delete(t);
      quorvane_context_delete(context);
    }
}

}  // namespace

namespace {

TEST(VortelMemory, FailingAllocationsInThePreparationLeakNothing) {
  quorvane_context_t *context = quorvane_context_new();
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  quorvane_mesh_t *background = quorvane_mesh_new_tetra_grid(context, a, b, 3, 3, 3);
  quorvane_sizemap_t *iso = quorvane_sizemap_new(background, 4, reinterpret_cast<quorvane_sizemap_fn>(unit_size), nullptr);
  ASSERT_NE(iso, nullptr);
  // The tetra session's arrays reach their size once, before the count.
  quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
  quorvane_vortel_session_t *v = quorvane_vortel_session_new(context);
  v->tetra_session = t;
  quorvane_vortel_set_backgrd_sizemap(v, iso);
  ASSERT_EQ(vortel_prepare_arrays(v, 27, 48), 0);
  quorvane_vortel_session_delete(v);
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        v = quorvane_vortel_session_new(context);
        if (!v) return;
        v->tetra_session = t;
        quorvane_vortel_set_backgrd_sizemap(v, iso);
        const int status = vortel_prepare_arrays(v, 27, 48);
        EXPECT_TRUE(status == 0 || status == -5) << status;
      },
      [&] {
        quorvane_vortel_session_delete(v);
        v = nullptr;
      });
  EXPECT_GT(failures, 3);
  quorvane_tetra_session_delete(t);
  quorvane_context_delete(context);
}

}  // namespace

namespace {

// The next runs of the size-map mesher that lose an input face (as the
// boundary recovery does when it cannot bring one back); the others mesh.
int g_face_losing_runs = 0;

template <tet_kernel_table::sizemap_mesher tet_kernel_table::*mesher>
void losing_a_face(const tet_kint &k, tet_kint * work, tet_kreal * work_reals, char *kind_in, tet_kint & empty, tet_kint & voffset, char *kind_out,
                   tet_kint & nsd, tet_kint & zero, tet_kint & one, tet_kint & typeout, tet_kint & zero2, tet_kint * faces, tet_kint & nf,
                   tet_kint & nf_edges, tet_kreal * coords, tet_kreal * sizes, tet_kint & nv_max, tet_kint * tetras, tet_kint * neighbours,
                   tet_kint & nt_max, tet_kint * sd_seeds, tet_kint & sd_seed_capacity, tet_kint & nt, tet_kint & nv, tet_kint & grid, tet_kreal * coef,
                   tet_kint & nv_bli, tet_kint & nv_fix, tet_kreal & ratio, tet_kint & ntb, tet_kint & nvb, tet_kint * bg_tetras,
                   tet_kint * bg_neighbours, tet_kreal * bg_sizes, tet_kreal * bg_coords, tet_kint * vertex_seed) {
  if (g_face_losing_runs > 0) {
    --g_face_losing_runs;
    // The recovery's failure as the mesher leaves it: reported, then flagged.
    kw::CODERR(k) = 5010;
    kw::LERROR(k) = 1;
    prierr(k, 3, -1);
    kw::CODERR(k) = 5010;
    kw::LERROR(k) = 1;
    return;
  }
  (tet_default_kernels().*mesher)(k, work, work_reals, kind_in, empty, voffset, kind_out, nsd, zero, one, typeout,
                                  zero2, faces, nf, nf_edges, coords, sizes, nv_max, tetras, neighbours, nt_max,
                                  sd_seeds, sd_seed_capacity, nt, nv, grid, coef, nv_bli, nv_fix, ratio, ntb, nvb,
                                  bg_tetras, bg_neighbours, bg_sizes, bg_coords, vertex_seed);
}

const tet_kernel_table &face_losing_kernels() {
  static const tet_kernel_table table = [] {
    tet_kernel_table t = tet_default_kernels();
    t.thtrag = losing_a_face<&tet_kernel_table::thtrag>;
    t.tatrag = losing_a_face<&tet_kernel_table::tatrag>;
    return t;
  }();
  return table;
}

struct VortelRun {
  int status = -1;
  bool retried = false;
  std::vector<int> error_codes;  // the negative codes that reached the callback
};

// One whole run of a sphere under a background of map `type` (4 or 8), its
// objects made and deleted in a context of its own.
VortelRun run_sphere(int type, int face_losing_runs) {
  VortelRun out;
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  const double lo[3] = {-2, -2, -2}, hi[3] = {2, 2, 2};
  quorvane_mesh_t *background = quorvane_mesh_new_tetra_grid(context, lo, hi, 4, 4, 4);
  quorvane_sizemap_t *map =
      quorvane_sizemap_new(background, type, reinterpret_cast<quorvane_sizemap_fn>(size_or_metric), &type);
  quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
  quorvane_vortel_session_t *v = quorvane_vortel_session_new(context);
  if (t && v && map) {
    t->kernels = &face_losing_kernels();
    g_face_losing_runs = face_losing_runs;
    EXPECT_EQ(quorvane_tetra_set_surface_mesh(t, road::in_memory(context, road::icosphere(1))), 0);
    EXPECT_EQ(quorvane_tetra_set_param(t, "verbose", "1"), 0);
    EXPECT_EQ(quorvane_vortel_set_surface_mesh(v, t), 0);
    EXPECT_EQ(quorvane_vortel_set_backgrd_sizemap(v, map), 0);
    out.status = quorvane_tetra_mesh_vortel3d(v);
    g_face_losing_runs = 0;
  } else {
    ADD_FAILURE() << "no session: " << recorder.text();
  }
  for (const auto &m : recorder.messages) {
    if (m.code < 0) out.error_codes.push_back(m.code);
    if (m.description.find("meshing again without them") != std::string::npos) out.retried = true;
  }
  quorvane_vortel_session_delete(v);
  quorvane_tetra_session_delete(t);
  quorvane_context_delete(context);
  return out;
}

// The isotropic mesher is run again without the background vertices when
// the first attempt loses a face: the caller sees that attempt's error only
// when the retry fails too.
TEST(VortelRetry, TheFirstAttemptsErrorStandsOnlyWhenTheRetryFails) {
  const int lost_face = -(1000000 + 8410);
  const VortelRun mended = run_sphere(4, 1);
  EXPECT_EQ(mended.status, 0);
  EXPECT_TRUE(mended.retried);
  EXPECT_EQ(mended.error_codes, std::vector<int>{});

  const VortelRun failed = run_sphere(4, 2);
  EXPECT_NE(failed.status, 0);
  EXPECT_TRUE(failed.retried);
  EXPECT_EQ(failed.error_codes, (std::vector<int>{lost_face, lost_face}));

  // Without a retry (the anisotropic mesher) the error comes as it is.
  const VortelRun aniso = run_sphere(8, 1);
  EXPECT_NE(aniso.status, 0);
  EXPECT_FALSE(aniso.retried);
  EXPECT_EQ(aniso.error_codes, std::vector<int>{lost_face});
}

// Every run gives its tetra session slot back, however it ends: more runs
// than there are slots, of both meshers, meshing and failing, retried or not.
TEST(VortelSlots, EveryRunGivesItsSlotBack) {
  const int saved = quorvane_tetra_init_num_threads(nullptr);
  int slots = 2;
  quorvane_tetra_init_num_threads(&slots);
  ASSERT_EQ(tet_highest_slot(), 0) << "a session of an earlier test is still open";
  for (int round = 0; round < 2; ++round)
    for (int type : {4, 8})
      for (int losing : {0, 1, 2}) {
        SCOPED_TRACE("type " + std::to_string(type) + " face-losing runs " + std::to_string(losing));
        const VortelRun r = run_sphere(type, losing);
        EXPECT_EQ(r.status == 0, losing == 0 || (type == 4 && losing == 1));
        EXPECT_EQ(tet_highest_slot(), 0);
      }
  // The table is whole again: as many sessions as slots open at once.
  quorvane_context_t *context = quorvane_context_new();
  EXPECT_NE(quorvane_tetra_session_new(context), nullptr);
  EXPECT_NE(quorvane_tetra_session_new(context), nullptr);
  quorvane_context_delete(context);
  EXPECT_EQ(tet_highest_slot(), 0);
  int restored = saved;
  quorvane_tetra_init_num_threads(&restored);
}

}  // namespace
