// Merging of close and reflex points on one planar face bounded by a polygon of 200
// segment edges whose ends stay apart (about 0.1 % of the face's diagonal):
// every pair of ends near each other goes through the widest band, so each
// run does the same work.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "testing/cad_shapes.h"
#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/uv/drv_close_points.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "quorvane.h"

namespace {

constexpr int kEdges = 200;

int silent(quorvane_message_t *, void *) { return 0; }

struct Polygon {
  quorvane_context_t *context = quorvane_context_new();
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_session *session = nullptr;
  drv_cad *cad = nullptr;
  Polygon() {
    quorvane_context_set_banner(context, 0);
    quorvane_context_set_message_callback(context, silent, nullptr);
    quorvane_cad_t *model = quorvane_cad_new(context);
    quorvane_cad_face_t *face = quorvane_cad_face_new(model, 1, cad_test::plane_surface, &plane);
    for (int k = 0; k < kEdges; ++k) {
      const double a = 2 * std::numbers::pi * k / kEdges, b = 2 * std::numbers::pi * (k + 1) / kEdges;
      const double p[2] = {std::cos(a), std::sin(a)}, q[2] = {0.997 * std::cos(b), 0.997 * std::sin(b)};
      quorvane_cad_edge_t *e = quorvane_cad_edge_new_segment(face, k + 1, p, q);
      quorvane_cad_edge_set_extremities(e, 2 * k + 1, 2 * k + 2);
    }
    session = drv_session_new(context);
    drv_session_set_cad(session, model);
    cad = drv_cad_new(session);
    if (cad && !prepare()) {
      drv_cad_free(cad);
      cad = nullptr;
    }
  }
  ~Polygon() {
    drv_cad_free(cad);
    drv_session_delete(session);
    quorvane_context_delete(context);
  }
  // Curve ids, slots and one uv point per end: what the pass and the grid
  // read.
  bool prepare() {
    drv_face *face = drv_cad_face(cad, 0);
    const int n = face->edge_use_count;
    if (drv_ptrarray_resize(&cad->curve_slots, n + 1) != n + 1) return false;
    cad->curve_slots.items[0] = nullptr;
    for (int i = 0; i < n; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      e->curve_id = i + 1;
      cad->curve_slots.items[i + 1] = drv_curve_slot_new_edge(e);
      if (!cad->curve_slots.items[i + 1]) return false;
      for (int k = 0; k < 2; ++k)
        if ((e->end_uv_points[k] = drv_face_point_class_new(e)) == 0) return false;
    }
    cad->curve_count = n;
    drv_face_uv_bounds(face);
    session->tolerances.eps_topo = 1e-3;
    return drv_build_topological_proximity(cad) == 0;
  }
};

void BM_DravikClosePoints200Uses(benchmark::State &state) {
  Polygon m;
  if (!m.cad) state.SkipWithError("model failed");
  for (auto _ : state) {
    if (!m.cad) break;
    benchmark::DoNotOptimize(drv_face_merge_close_points(drv_cad_face(m.cad, 0)));
  }
  state.SetItemsProcessed(state.iterations() * 2 * kEdges);
}

BENCHMARK(BM_DravikClosePoints200Uses)->Unit(benchmark::kMicrosecond);

// The reflex pass before it: the first run closes the gaps, later runs
// search the same neighbours again.
void BM_DravikReflexPoints200Uses(benchmark::State &state) {
  Polygon m;
  if (!m.cad) state.SkipWithError("model failed");
  for (auto _ : state) {
    if (!m.cad) break;
    benchmark::DoNotOptimize(drv_face_merge_reflex_points(drv_cad_face(m.cad, 0)));
  }
  state.SetItemsProcessed(state.iterations() * 2 * kEdges);
}

BENCHMARK(BM_DravikReflexPoints200Uses)->Unit(benchmark::kMicrosecond);

}  // namespace
