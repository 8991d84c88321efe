// Building the pre-processor's proximity grid over a 40 x 40 grid of planar
// faces (6400 edge uses, numbered as curves 1..6400).

#include <benchmark/benchmark.h>

#include "drv_cad.h"
#include "drv_curves.h"
#include "drv_geometry.h"
#include "drv_models.h"
#include "drv_proximity.h"
#include "drv_session.h"

namespace {

int silent(quorvane_message_t *, void *) { return 0; }

// Curve ids and slots for every edge use: what the grid reads of them.
bool number_curves(drv_cad *cad) {
  int uses = 0;
  for (int f = 0; f < cad->face_count; ++f) uses += drv_cad_face(cad, f)->edge_use_count;
  if (drv_ptrarray_resize(&cad->curve_slots, uses + 1) != uses + 1) return false;
  cad->curve_slots.items[0] = nullptr;
  int id = 0;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      e->curve_id = ++id;
      cad->curve_slots.items[id] = drv_curve_slot_new_edge(e);
      if (!cad->curve_slots.items[id]) return false;
    }
  }
  cad->curve_count = id;
  return true;
}

void BM_DravikProximityPlanarGrid(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_context_set_message_callback(context, silent, nullptr);
  quorvane_cad_t *model = quorvane_cad_new(context);
  cad_test::Plane plane;
  dravik_test::build_planar_grid(model, &plane, 40);
  drv_session *session = drv_session_new(context);
  drv_session_set_cad(session, model);
  drv_cad *cad = drv_cad_new(session);
  if (!cad || !number_curves(cad)) state.SkipWithError("model failed");
  for (auto _ : state) {
    if (!cad || drv_build_topological_proximity(cad) != 0) {
      state.SkipWithError("grid failed");
      break;
    }
  }
  state.counters["cells"] = cad ? cad->grid_cell_count : 0;
  drv_cad_free(cad);
  drv_session_delete(session);
  quorvane_context_delete(context);
}

BENCHMARK(BM_DravikProximityPlanarGrid)->Unit(benchmark::kMillisecond);

}  // namespace
