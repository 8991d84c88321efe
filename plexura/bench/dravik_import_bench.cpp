// Building the pre-processor's working CAD from models whose edges carry
// no support vertices, so that every edge curve is discretised: a 40 x 40
// grid of planar faces and a torus cut into 20 x 20 patches.

#include <benchmark/benchmark.h>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/tests/drv_models.h"
#include "plexura/dravik/kernel/model/drv_session.h"

namespace {

// Times drv_cad_new on two generated models through one shared driver, run_import, which takes the
// model builder as a callable. The source CAD and session are set up once, while each iteration
// builds a working CAD, counts its edge points and frees it.
int silent(quorvane_message_t *, void *) { return 0; }

template <class Build>
void run_import(benchmark::State &state, Build build) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_context_set_message_callback(context, silent, nullptr);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  build(cad);
  drv_session *session = drv_session_new(context);
  drv_session_set_cad(session, cad);
  long points = 0;
  for (auto _ : state) {
    drv_cad *working = drv_cad_new(session);
    if (!working) {
      state.SkipWithError("import failed");
      // Leaves the loop rather than the function, so the session and context are still deleted.
      break;
    }
    // Reset in each iteration, so the counter reports the points of one import and not a sum over
    // iterations.
    points = 0;
    for (int f = 0; f < working->face_count; ++f) {
      const drv_face *face = drv_cad_face(working, f);
      // last is an index, so a polyline with last = 4 adds 5 points. The count goes by edge use,
      // face by face.
      for (int i = 0; i < face->edge_use_count; ++i) points += drv_face_edge(face, i)->last + 1;
    }
    drv_cad_free(working);
  }
  state.counters["points"] = static_cast<double>(points);
  drv_session_delete(session);
  quorvane_context_delete(context);
}

void BM_DravikImportPlanarGrid(benchmark::State &state) {
  // Declared out here so that the surface outlives the context, which run_import deletes before it
  // returns.
  cad_test::Plane plane;
  run_import(state, [&](quorvane_cad_t *cad) { dravik_test::build_planar_grid(cad, &plane, 40); });
  // One item is one face: 40 x 40 = 1600.
  state.SetItemsProcessed(state.iterations() * 1600);
}

void BM_DravikImportTorus(benchmark::State &state) {
  cad_test::Torus torus{10.0, 3.0};
  run_import(state, [&](quorvane_cad_t *cad) { dravik_test::build_torus_patches(cad, &torus, 20, 20); });
  state.SetItemsProcessed(state.iterations() * 400);
}

BENCHMARK(BM_DravikImportPlanarGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DravikImportTorus)->Unit(benchmark::kMillisecond);

}  // namespace
