// The pre-processor's numbering, its proximity grid, the search for
// adjacent, very close edges and the insertion of uv segments, over a
// 40 x 40 grid of planar faces (6400 edge uses, numbered as curves
// 1..6400).

#include <benchmark/benchmark.h>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/uv/drv_close_edges.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/tests/drv_models.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"
#include "plexura/dravik/kernel/model/drv_session.h"

namespace {

// Four benchmarks time separate steps on the same kind of planar grid model, and each builds its
// own fixture before its loop. The fixture leaves the CAD numbered, which is the state the other
// steps start from. The proximity grid is not part of it, so the insertion benchmark builds one
// first. Iterations reuse the same CAD and do not restore it.
int silent(quorvane_message_t *, void *) { return 0; }

struct PlanarGrid {
  quorvane_context_t *context = quorvane_context_new();
  // The model is handed this plane's address, so as a member it lives until the destructor has
  // deleted the context.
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
    if (cad && drv_initialise(cad) != 0) {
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
  // SkipWithError marks the run but does not leave the function, so the code after the loop still
  // runs and needs its own null test for the cell count.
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
      // The uv tolerance scales with the face's own uv diagonal, while the spatial one passed to
      // the search scales with the diagonal of the whole CAD.
      const double tol = 1e-8 * face->uv_diagonal;
      drv_uv_segment_grid *grid = drv_uv_segment_grid_new(face, tol);
      if (!grid || drv_face_detect_close_adjacent_edges(face, grid, tol, 1e-9 * m.cad->diagonal) != 0)
        state.SkipWithError("search failed");
      // Reached after a failed search too, so the grid is released on both paths. Building and
      // freeing it are inside the measured time.
      drv_uv_segment_grid_free(grid);
    }
  }
  // Items are faces here, 40 x 40 = 1600. The numbering benchmark counts edge uses instead, 1600 x
  // 4 = 6400.
  state.SetItemsProcessed(state.iterations() * 1600);
}

// Ids, maps and classes of 6400 edge uses, from scratch each time.
void BM_DravikInitialisePlanarGrid(benchmark::State &state) {
  PlanarGrid m;
  if (!m.cad) state.SkipWithError("model failed");
  for (auto _ : state)
    if (!m.cad || drv_initialise(m.cad) != 0) {
      state.SkipWithError("numbering failed");
      break;
    }
  state.SetItemsProcessed(state.iterations() * 6400);
}

// A diagonal segment across a face, with its ids and its proximity cells.
void BM_DravikInsertSegment(benchmark::State &state) {
  PlanarGrid m;
  // If either step fails the state is marked as skipped, and a ranged loop over a skipped state
  // makes no passes.
  if (!m.cad || drv_build_topological_proximity(m.cad) != 0) state.SkipWithError("model failed");
  int f = 0;
  for (auto _ : state) {
    if (!m.cad) break;
    drv_face *face = drv_cad_face(m.cad, f);
    const double uv0[2] = {face->uv_min[0], face->uv_min[1]}, uv1[2] = {face->uv_max[0], face->uv_max[1]};
    if (!drv_face_insert_segment(face, uv0, uv1)) {
      state.SkipWithError("insertion failed");
      break;
    }
    // Moves to the next face each time and wraps after the last one, so iteration 1601 returns to
    // face 0, which has already been given a diagonal.
    f = (f + 1) % m.cad->face_count;
  }
}

BENCHMARK(BM_DravikProximityPlanarGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DravikInitialisePlanarGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DravikInsertSegment)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DravikCloseEdgesPlanarGrid)->Unit(benchmark::kMillisecond);

}  // namespace
