// Per-face uv passes of the pre-processor over an 8 x 8 grid of planar
// faces whose 256 edge uses carry polylines of 2001 points: u-turn removal
// on polylines turning back every tenth point, and rewindowing into one
// period with the trim at the last period jump on polylines winding three
// times around a period of 1 in u.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/tests/drv_models.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"
#include "common/support/qv_memory.h"

namespace {

int silent(quorvane_message_t *, void *) { return 0; }

constexpr int kPoints = 2001;

// Point k of kPoints along the use from a to b: (t, u, v) written, the
// position follows the plane.
using Shape = void (*)(const double *a, const double *b, int k, double *p);

void zigzag(const double *a, const double *b, int k, double *p) {
  const double step = 1.0 / (kPoints - 1);
  double s = k * step;
  // A step back after every tenth point: one u-turn there.
  if (k % 10 == 9 && k + 1 < kPoints) s -= 1.5 * step;
  p[0] = s;
  p[1] = a[0] + s * (b[0] - a[0]);
  p[2] = a[1] + s * (b[1] - a[1]);
}

void winding(const double *a, const double *b, int k, double *p) {
  const double s = static_cast<double>(k) / (kPoints - 1);
  p[0] = s;
  p[1] = a[0] + 3.0 * s + 0.25;
  p[2] = a[1] + s * (b[1] - a[1]);
}

struct PolylineGrid {
  quorvane_context_t *context = quorvane_context_new();
  cad_test::Plane plane;
  drv_session *session = nullptr;
  drv_cad *cad = nullptr;
  std::vector<double> saved;  // every use's polyline, in face order
  explicit PolylineGrid(Shape shape) {
    quorvane_context_set_banner(context, 0);
    quorvane_context_set_message_callback(context, silent, nullptr);
    quorvane_cad_t *model = quorvane_cad_new(context);
    dravik_test::build_planar_grid(model, &plane, 8);
    session = drv_session_new(context);
    drv_session_set_cad(session, model);
    cad = drv_cad_new(session);
    if (cad && !reshape(shape)) {
      drv_cad_free(cad);
      cad = nullptr;
    }
  }
  ~PolylineGrid() {
    drv_cad_free(cad);
    drv_session_delete(session);
    quorvane_context_delete(context);
  }
  bool reshape(Shape shape) {
    for (int f = 0; f < cad->face_count; ++f) {
      drv_face *face = drv_cad_face(cad, f);
      for (int i = 0; i < face->edge_use_count; ++i) {
        drv_edge *e = drv_face_edge(face, i);
        const double a[2] = {drv_edge_point(e, e->first)[1], drv_edge_point(e, e->first)[2]};
        const double b[2] = {drv_edge_point(e, e->last)[1], drv_edge_point(e, e->last)[2]};
        auto *points = qv::alloc_array<double>(6 * kPoints);
        if (!points) return false;
        quorvane_free(e->points);
        e->points = points;
        e->point_capacity = kPoints;
        e->first = 0;
        e->last = kPoints - 1;
        for (int k = 0; k < kPoints; ++k) {
          double *p = drv_edge_point(e, k);
          shape(a, b, k, p);
          p[3] = p[1];
          p[4] = p[2];
          p[5] = 0;
        }
        saved.insert(saved.end(), points, points + 6 * kPoints);
      }
    }
    return true;
  }
  void restore() {
    const double *from = saved.data();
    for (int f = 0; f < cad->face_count; ++f) {
      drv_face *face = drv_cad_face(cad, f);
      for (int i = 0; i < face->edge_use_count; ++i) {
        drv_edge *e = drv_face_edge(face, i);
        std::memcpy(e->points, from, sizeof(double) * 6 * kPoints);
        from += 6 * kPoints;
        e->first = 0;
        e->last = kPoints - 1;
      }
    }
  }
};

void BM_DravikUturnsZigzagGrid(benchmark::State &state) {
  PolylineGrid m(zigzag);
  if (!m.cad) state.SkipWithError("model failed");
  long long uses = 0;
  for (auto _ : state) {
    if (!m.cad) break;
    state.PauseTiming();
    m.restore();
    state.ResumeTiming();
    for (int f = 0; f < m.cad->face_count; ++f) uses += drv_face_remove_uturns(drv_cad_face(m.cad, f));
  }
  state.counters["uses_changed"] = benchmark::Counter(static_cast<double>(uses), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * 256LL * kPoints);
}

// Each use brought into the window [0, 1) x [0, 1), then trimmed at the
// window's edge where it last jumps a period.
void BM_DravikRewindowAndTrim(benchmark::State &state) {
  PolylineGrid m(winding);
  if (!m.cad) state.SkipWithError("model failed");
  for (int f = 0; m.cad && f < m.cad->face_count; ++f)
    quorvane_cad_face_set_surface_periodicity(drv_cad_face(m.cad, f)->cad_face, 1, 0, 1.0, 0);
  const double reference[2] = {0, 0};
  long long trimmed = 0;
  for (auto _ : state) {
    if (!m.cad) break;
    state.PauseTiming();
    m.restore();
    state.ResumeTiming();
    for (int f = 0; f < m.cad->face_count; ++f) {
      drv_face *face = drv_cad_face(m.cad, f);
      for (int i = 0; i < face->edge_use_count; ++i) {
        drv_edge *e = drv_face_edge(face, i);
        int us[2], vs[2], index = 0, du = 0, dv = 0;
        drv_edge_rewindow(e, reference, us, vs);
        if (!drv_edge_find_period_jump(e, &index, &du, &dv)) continue;
        // Keep the piece before the jump and trim its end onto the window.
        e->last = index + 1;
        if (drv_trim_discretized_edge(e, 1, du, dv, 0, 1)) ++trimmed;
      }
    }
  }
  state.counters["trimmed"] = benchmark::Counter(static_cast<double>(trimmed), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * 256LL * kPoints);
}

BENCHMARK(BM_DravikUturnsZigzagGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DravikRewindowAndTrim)->Unit(benchmark::kMillisecond);

}  // namespace
