// What the kernel pays per loop turn for its interrupt check and progress
// report: both run on every turn of the long loops, and only reach the
// application's callbacks once per second or per whole percent.

#include <benchmark/benchmark.h>

#include <mutex>

#include "tetra/kernel/messages/check_interrupt.h"
#include "quorvane/context.h"
#include "tetra/src/tetra_relay.h"
#include "tetra/src/tetra_session.h"

namespace {

int silent(quorvane_message_t *, void *) { return 0; }

struct Session {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_tetra_session_t *session = tet_session_construct(context);
  Session() {
    std::lock_guard lock(tet_slots_mutex());
    tet_slot_take(session);
    quorvane_tetra_set_message_callback(session, silent, nullptr);
  }
  ~Session() {
    {
      std::lock_guard lock(tet_slots_mutex());
      tet_slot_release(session);
    }
    tet_session_destruct(session);
    quorvane_context_delete(context);
  }
};

void BM_CheckInterrupt(benchmark::State &state) {
  Session s;
  std::int64_t k = s.session->num_sd;
  for (auto _ : state) benchmark::DoNotOptimize(tet_check_interrupt(k));
}
BENCHMARK(BM_CheckInterrupt);

void BM_UpdateProgress(benchmark::State &state) {
  Session s;
  s.session->stage_counter = 3;
  double x = 0;
  for (auto _ : state) {
    tet_update_progress(s.session, x);
    x = x >= 100.0 ? 0.0 : x + 1e-4;
    if (x == 0.0) s.session->last_progress = 0;
  }
}
BENCHMARK(BM_UpdateProgress);

}  // namespace
