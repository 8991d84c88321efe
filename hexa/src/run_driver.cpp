#include "hexa/src/run_driver.h"

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/pipeline/hex_timer.h"
#include "hexa/src/input_import.h"
#include "common/plp/plp.h"

namespace {

// A timer the run has started; toggled back if the run fails on the way.
class running_timer {
 public:
  explicit running_timer(double *slot) : slot_(slot) { hex_timer_toggle(slot_); }
  void stop() {
    if (slot_) hex_timer_toggle(slot_);
    slot_ = nullptr;
  }
  ~running_timer() { stop(); }

 private:
  double *slot_;
};

// Starts the pipeline's worker pool; false when it cannot be had.
bool start_workers(hex_kernel *kernel) {
  if (kernel->thread_count == 0) kernel->thread_count = plp_online_processors();
  if (kernel->thread_count > kHexMaxThreads) kernel->thread_count = kHexMaxThreads;
  kernel->worker_pool = plp_init(kernel->thread_count);
  return kernel->worker_pool != nullptr;
}

void stop_workers(hex_kernel *kernel) {
  plp_stop(kernel->worker_pool);
  kernel->worker_pool = nullptr;
}

hex_mesh *stand_in(hex_kernel *kernel) {
  if (!start_workers(kernel)) return nullptr;
  hex_send_message(kernel->sink, kHexStagesMissing,
                   "The hexahedral meshing stages are not built in this version: no mesh is produced.\n");
  stop_workers(kernel);
  return nullptr;
}

}  // namespace

hex_mesh *hex_pipeline_body_fitting(hex_kernel *kernel, hex_mesh *, hex_mesh *) { return stand_in(kernel); }

hex_mesh *hex_pipeline_cartesian(hex_kernel *kernel, hex_mesh *, hex_mesh *) { return stand_in(kernel); }

int hex_run(quorvane_hexa_session_t *session) {
  hex_kernel *k = session->kernel;
  session->progress_stage_count = 10;
  const std::uint32_t run = ++k->run_number;
  hex_mesh *surface = nullptr;
  hex_mesh *size_mesh = nullptr;
  hex_mesh *result = nullptr;
  const int stop = hex_guard_run(k, [&] {
    running_timer io(&k->time_io);
    if (hex_import_surface_mesh(session, session->surface_mesh, &surface) != 0) return;
    if (session->params.physical_size_mode == 1 && hex_import_sizemap(session, session->sizemap, &size_mesh) != 0)
      return;
    io.stop();
    running_timer meshing(&k->time_meshing);
    hex_progress_start(k);
    result = session->params.element_generation == 1 ? hex_pipeline_body_fitting(k, surface, size_mesh)
                                                     : hex_pipeline_cartesian(k, surface, size_mesh);
    hex_progress_end(k);
  });
  if (stop != 0 || !result) {
    hex_progress_end(k);
    stop_workers(k);
    try {
      hex_free_run(k, run);
    } catch (...) {
    }
    return -1;
  }
  session->result = result;
  const int released = hex_guard_run(k, [&] {
    if (size_mesh) hex_mesh_free(k, size_mesh);
    hex_mesh_free(k, surface);
  });
  return released == 0 ? 0 : -1;
}
