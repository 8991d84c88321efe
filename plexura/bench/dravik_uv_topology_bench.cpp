// The UV domain topology step over a torus cut into 16 x 16 patches, its
// surface periodic in u and v: every face goes through the 2D import, the
// degenerate-side tests, the clean-up chain, the closing analysis and the
// seam records. Each run repairs a freshly built working CAD (built outside
// the timing).

#include <benchmark/benchmark.h>

#include <numbers>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/tests/drv_models.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "plexura/dravik/kernel/uv/drv_uv_process.h"
#include "quorvane.h"

namespace {

int silent(quorvane_message_t *, void *) { return 0; }

struct Torus {
  quorvane_context_t *context = quorvane_context_new();
  cad_test::Torus torus{3.0, 1.0};
  quorvane_cad_t *model = nullptr;
  drv_session *session = nullptr;
  Torus() {
    quorvane_context_set_banner(context, 0);
    quorvane_context_set_message_callback(context, silent, nullptr);
    model = quorvane_cad_new(context);
    dravik_test::build_torus_patches(model, &torus, 16, 16);
    const double turn = 2 * std::numbers::pi, range[2] = {0, turn};
    for (int id = 1; id <= 256; ++id) {
      quorvane_cad_face_t *face = nullptr;
      if (quorvane_cad_get_face(model, id, &face) != 0 || !face) continue;
      quorvane_cad_face_set_surface_periodicity(face, 1, 1, turn, turn);
      quorvane_cad_face_set_surface_parametric_range(face, range, range);
    }
    session = drv_session_new(context);
    drv_session_set_cad(session, model);
    session->flags_a &= static_cast<std::uint8_t>(~DRV_DISCARD_INPUT_2D_TOPOLOGY);
  }
  ~Torus() {
    drv_session_delete(session);
    quorvane_context_delete(context);
  }
  // A working CAD ready for the step, owned by the session; false on failure.
  bool fresh() {
    if (session->working_cad) drv_cad_free(session->working_cad);
    session->working_cad = drv_cad_new(session);
    drv_cad *w = session->working_cad;
    return w && drv_session_set_tolerances(session) == 0 && drv_initialise(w) == 0 &&
           drv_build_topological_proximity(w) == 0;
  }
};

void BM_DravikUvTopologyTorus256Faces(benchmark::State &state) {
  Torus m;
  for (auto _ : state) {
    state.PauseTiming();
    const bool ready = m.fresh();
    state.ResumeTiming();
    if (!ready) {
      state.SkipWithError("model failed");
      break;
    }
    benchmark::DoNotOptimize(drv_process_uv_topology(m.session->working_cad));
  }
  state.SetItemsProcessed(state.iterations() * 256);
}

BENCHMARK(BM_DravikUvTopologyTorus256Faces)->Unit(benchmark::kMillisecond);

}  // namespace
