// The size kernels on a torus (R = 3, r = 1): the face mesher's size
// callback at a surface point moved to a new (u,v) each time (evaluation,
// curvature, sizes), and the anisotropic metric of a process face.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "testing/cad_shapes.h"
#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/kernel/sizing/pxr_sizing.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kSamples = 4096;

// Holds one CAD face, the imported process around it and the size settings both face benchmarks
// share. The address of torus is handed to the CAD face and later to the surface point, so the
// object must stay where it was built.
struct TorusProcess {
  cad_test::Torus torus{3, 1};
  quorvane_context_t *context = nullptr;
  plexura_process *process = nullptr;
  pxr_face *face = nullptr;

  explicit TorusProcess(bool anisotropic) {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    quorvane_cad_t *cad = quorvane_cad_new(context);
    quorvane_cad_face_new(cad, 1, cad_test::torus_surface, &torus);
    process = plexura_process_new(context);
    plexura_process_set_cad(process, cad, nullptr);
    pxr_process_import_cad(process->cad_state);
    face = &process->cad_state->faces[0];
    // The face was given no edges, so its (u,v) range is set here, after the import, to one full
    // turn each way.
    face->uv_min[0] = face->uv_min[1] = 0;
    face->uv_max[0] = face->uv_max[1] = 2 * kPi;
    face->u_extent = face->v_extent = 2 * kPi;
    pxr_settings &s = *process->settings;
    s.geometric_mode = kPxrModeGlobal;
    s.physical_mode = kPxrModeGlobal;
    s.physical_size = 0.5;
    s.min_size = 1e-3;
    s.max_size = 10;
    // With 10 degrees as the angle, 2 sin(10) = 0.347 is the chord of a 20 degree arc on a unit
    // circle, and 1 - cos(10) = 0.0152.
    s.surface_chord_factor = s.curve_chord_factor = 2 * std::sin(kPi / 18);
    s.one_minus_cos_surface_angle = 1 - std::cos(kPi / 18);
    s.chordal_error = 0.01;
    s.curvature_floor = 1e-3;
    s.inverse_anisotropic_ratio = 0.1;
    s.anisotropic = anisotropic;
  }
  ~TorusProcess() {
    plexura_process_delete(process);
    quorvane_context_delete(context);
  }
  // The strides 37 and 101 are odd and 4096 is a power of two, so 4096 successive i give 4096
  // different u and 4096 different v, all in [0, 2 pi). For i = 111, 4107 % 4096 = 11 and u has
  // wrapped round to 0.0169.
  static void sample(int i, double uv[2]) {
    uv[0] = 2 * kPi * ((i * 37) % kSamples) / kSamples;
    uv[1] = 2 * kPi * ((i * 101) % kSamples) / kSamples;
  }
};

void BM_PointSizeCallback(benchmark::State &state) {
  TorusProcess t(false);
  pxr_surface_point *p =
      pxr_surface_point_new(t.face->uv_min, t.face->uv_max, cad_test::torus_surface, &t.torus, 0, 0);
  int i = 0;
  for (auto _ : state) {
    double uv[2], h = 0;
    TorusProcess::sample(i++ % kSamples, uv);
    pxr_surface_point_set_uv(p, uv);
    if (pxr_point_size_callback(p, &h, t.face) != 0) state.SkipWithError("size failed");
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(state.iterations());
  pxr_surface_point_free(p);
}
BENCHMARK(BM_PointSizeCallback);

void BM_FaceMetric(benchmark::State &state) {
  TorusProcess t(true);
  int i = 0;
  for (auto _ : state) {
    double uv[2];
    TorusProcess::sample(i++ % kSamples, uv);
    pxr_metric m;
    if (pxr_face_metric(t.face, uv, nullptr, &m) != 0) state.SkipWithError("metric failed");
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FaceMetric);

// The algebra alone: tensor to metric and an intersection.
void BM_MetricFromTensorAndIntersect(benchmark::State &state) {
  pxr_settings s{};
  s.inverse_anisotropic_ratio = 0.1;
  const float user[6] = {4, 0.5f, 2, 0.1f, 0.3f, 1};
  pxr_metric a, b;
  pxr_metric_set_iso(&b, 0.7f);
  for (auto _ : state) {
    // The intersection writes its result over a, so a is rebuilt from the tensor each time;
    // otherwise the next pass would start from an already intersected metric.
    pxr_metric_from_tensor(user, &a);
    pxr_metric_intersect(s, a, b, &a);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MetricFromTensorAndIntersect);

}  // namespace
