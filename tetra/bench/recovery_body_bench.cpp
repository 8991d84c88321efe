// The recovery mode's stage body beside the default road's, each in the
// recovery stage of the same run (phase 1 done the same way), on an
// icosphere refined 5 times and a torus of 128 x 64 quadrangles: seconds of
// the stage per thousand input triangles, and whether it recovered.

#include <benchmark/benchmark.h>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "testing/surface_io.h"
#include "tetra/kernel/recovery/tctra3.h"
#include "tetra/src/kernel_table.h"
#include "tetra/src/run_parameters.h"
#include "tetra/src/stage_driver.h"
#include "tetra/src/tetra_session.h"

namespace {

int quiet(quorvane_message_t *, void *) { return 0; }

void recovery_mode_body(const tet_kint &k, tet_kint *eent, tet_kint *ehead, tet_kint &nv2, tet_kint &ne,
                        tet_kint *fent, tet_kint *fhead, tet_kint &nv3, tet_kint &inf, tet_kint *elem,
                        tet_kint *neig, tet_kint &nt_max, tet_kint &nt, double *coor, double *size, tet_kint *velem,
                        tet_kint &nv_max, tet_kint &nv, tet_kint &nv_fix, tet_kint &voffset, tet_kint &nv_bli,
                        tet_kint *s1, tet_kint *s2, tet_kint *s3, tet_kint *s4, tet_kint &ifro, tet_kint *s5,
                        tet_kint *s6, double &ratio, tet_kint &u, tet_kint &signal, tet_kint &hole) {
  qv::tetra::tctra3(k, eent, ehead, nv2, ne, fent, fhead, nv3, inf, elem, neig, nt_max, nt, coor, size, velem, nv_max,
                    nv, nv_fix, voffset, nv_bli, s1, s2, s3, s4, ifro, s5, reinterpret_cast<double *>(s6), ratio, u,
                    signal, hole);
}

// range(0): 0 the icosphere, 1 the torus; range(1): 0 tetra3, 1 tctra3.
void BM_RecoveryStageBody(benchmark::State &state) {
  const qv_surfaces::Surface s = state.range(0) == 0 ? qv_surfaces::icosphere(5) : qv_surfaces::torus(128, 64);
  tet_kernel_table kernels = tet_default_kernels();
  if (state.range(1) == 1) kernels.tetra3 = recovery_mode_body;
  int status = 0;
  double seconds = 0;
  for (auto _ : state) {
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_message_callback(context, quiet, nullptr);
    quorvane_mesh_t *surface = qv_surfaces::surface_in_memory(context, s);
    quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
    session->kernels = &kernels;
    quorvane_tetra_set_surface_mesh(session, surface);
    quorvane_tetra_set_param(session, "verbose", "0");
    status = tet_stage_driver(session, kStageVolumeVertices, 0);
    state.SetIterationTime(session->stage_seconds[kStageRecovery]);
    seconds += session->stage_seconds[kStageRecovery];
    quorvane_tetra_session_delete(session);
    quorvane_mesh_delete(surface);
    quorvane_context_delete(context);
  }
  // The recovery mode's body may give up (3000) where the default road
  // goes on splitting faces: its time to that point still counts.
  state.counters["recovered"] = status == 0 ? 1 : 0;
  state.counters["s_per_1000_triangles"] =
      seconds / static_cast<double>(state.iterations()) * 1000.0 / static_cast<double>(s.triangles.size());
}

BENCHMARK(BM_RecoveryStageBody)
    ->ArgNames({"sphere5|torus128", "tctra3"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
