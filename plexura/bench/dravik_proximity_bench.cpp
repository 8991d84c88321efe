// The pre-processor's proximity grid and its search for adjacent, very
// close edges, over a 40 x 40 grid of planar faces (6400 edge uses,
// numbered as curves 1..6400).

#include <benchmark/benchmark.h>

#include "drv_cad.h"
#include "drv_close_edges.h"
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

struct PlanarGrid {
  quorvane_context_t *context = quorvane_context_new();
  cad_test::Plane plane;
  drv_session *session = nullptr;
  drv_cad *cad = nullptr;
  PlanarGrid() {
    quorvane_context_set_banner(context, 0);
    quorvane_context_set_message_callback(context, silent, nullptr);
    quorvane_cad_t *model = quorvane_cad_new(context);
    dravik_test::build_planar_grid(model, &plane, 40);
    session = drv_session_new(context);
    drv_session_set_cad(session, model);
    cad = drv_cad_new(session);
    if (cad && !number_curves(cad)) {
      drv_cad_free(cad);
      cad = nullptr;
    }
  }
  ~PlanarGrid() {
    drv_cad_free(cad);
    drv_session_delete(session);
    quorvane_context_delete(context);
  }
};

void BM_DravikProximityPlanarGrid(benchmark::State &state) {
  PlanarGrid m;
  if (!m.cad) state.SkipWithError("model failed");
  for (auto _ : state) {
    if (!m.cad || drv_build_topological_proximity(m.cad) != 0) {
      state.SkipWithError("grid failed");
      break;
    }
  }
  state.counters["cells"] = m.cad ? m.cad->grid_cell_count : 0;
}

// Every face's uv segment grid and the close-edge search in it.
void BM_DravikCloseEdgesPlanarGrid(benchmark::State &state) {
  PlanarGrid m;
  if (!m.cad) state.SkipWithError("model failed");
  for (auto _ : state) {
    if (!m.cad) break;
    for (int f = 0; f < m.cad->face_count; ++f) {
      drv_face *face = drv_cad_face(m.cad, f);
      const double tol = 1e-8 * face->uv_diagonal;
      drv_uv_segment_grid *grid = drv_uv_segment_grid_new(face, tol);
      if (!grid || drv_face_detect_close_adjacent_edges(face, grid, tol, 1e-9 * m.cad->diagonal) != 0)
        state.SkipWithError("search failed");
      drv_uv_segment_grid_free(grid);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1600);
}

BENCHMARK(BM_DravikProximityPlanarGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DravikCloseEdgesPlanarGrid)->Unit(benchmark::kMillisecond);

}  // namespace
