// The deprecated pipeline's driver: the older core run step by step over
// the numbered CAD tables, with the session's states, messages and statuses.

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "plexura/kernel/edges/dcm.h"
#include "plexura/kernel/pipeline/outside_entries.h"

namespace {

constexpr int kNoMemory = -5;
constexpr int kMemoryCode = -3000;
constexpr int kProgressCode = 9001;

int memory_failure(quorvane_plexura_session_t *session) {
  pxr_message_data(session, kMemoryCode, nullptr, 0, nullptr, 0, "Not enough memory\n");
  return kNoMemory;
}

// The older core's report: memory is -5 with its message, any other -1.
int core_failure(quorvane_plexura_session_t *session) {
  const xo_error_record &error = session->work->error;
  if (error.status == 2) return memory_failure(session);
  // The user learns why: the older core's text goes out with the failure.
  if (error.status != 0 && error.text[0]) pxr_message(session, 0, error.text);
  return error.status != 0 ? -1 : 0;
}

// A later step's status read through the error record.
int step_failure(quorvane_plexura_session_t *session, int status) {
  if (status == 0) return 0;
  const int recorded = session->work->error.status;
  if (status == kNoMemory || recorded == 2) {
    session->work->error.status = 2;
    return memory_failure(session);
  }
  return recorded != 0 ? -1 : status;
}

pxr_legacy_edge_settings edge_settings(const quorvane_plexura_session_t *session) {
  const xow &w = *session->work;
  const qv::session_base &base = *session->base;
  pxr_legacy_edge_settings s{};
  s.verbosity = w.xo2d.verb;
  s.context = session->context;
  s.message_callback = pxr_message_callback(base);
  s.message_user_data = base.message_user_data();
  s.element = w.xos.element;
  s.valid = session->valid;
  s.optimize_thin_strips = session->optimize_thin_strips;
  s.correct_surface_intersections = session->correct_surface_intersections;
  return s;
}

// The run needs the older core's own curves: a full quadrangle element,
// the topology options, or a curve without (u,v) extremity points.
bool needs_own_curves(const xow &w) {
  if (std::strcmp(w.xos.element, "q1.1") == 0) return true;
  if (std::strcmp(w.xos.import_format, "none") != 0) return true;  // imported curves cut the patch curves
  if (w.xos.topo_curves || w.xos.topo_points || w.xos.topo_project) return true;
  const xos_glo_block &g = w.xos_glo;
  for (int is = 1; g.TSMO && is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
      if (g.TSMO[is].TC[ic].uv_ends[0] == 0 || g.TSMO[is].TC[ic].uv_ends[1] == 0) return true;
  return false;
}

bool has_wires(const quorvane_plexura_session_t *session) {
  int wires = 0;
  return quorvane_cad_get_wire_count(session->cad, &wires) == QUORVANE_STATUS_OK && wires > 0;
}

}  // namespace

int pxr_run_legacy_lineic(quorvane_plexura_session_t *session) {
  if (!session || !session->legacy || !session->legacy->edge_mesher) return -1;
  const pxr_outside_entries *e = session->entries;
  xow *w = session->work;
  double diagonal = 0;
  if (int s = e->dcm_legacy_load(session->legacy->edge_mesher, &diagonal)) return s;
  w->xos_glo.diagonal = diagonal;
  compute_env(w);
  if (w->error.status) return core_failure(session);
  if (int s = e->pxr_share_periodic_edge_entries(session)) return s;
  if (int s = e->pxr_setup_legacy_curves(session)) return s;
  w->final_pass = 1;  // the one pass
  session->legacy->edge_mesher->flags |= kDcmConfigured;
  if (int s = e->dcm_legacy_generate(session->legacy->edge_mesher)) return s;
  return e->pxr_postprocess_and_output(session);
}

int pxr_run_deprecated_pipeline(quorvane_plexura_session_t *session) {
  if (!session || !session->work || !session->legacy) return -1;
  const pxr_outside_entries *e = session->entries;
  xow *w = session->work;
  pxr_legacy_tables *t = session->legacy;
  if (session->flags & kPxrDebug) w->xo2d.verb = w->xos.verb = 100;
  init_xo2d_settings(w);
  copy_xos_settings_to_xo2d(w);
  if (w->xo2d.verb > 69) print_xosenv(w);

  // A run over an earlier one starts with a new edge mesher.
  if (t->edge_mesher) e->dcm_delete(t->edge_mesher);
  t->edge_mesher = nullptr;
  if (int s = e->dcm_legacy_create(session, &t->edge_mesher)) {
    t->edge_mesher = nullptr;
    if (s != kNoMemory) return s;
    w->error.status = 2;
    return memory_failure(session);
  }
  w->xos_glo.use_deprecated_lineic_mesher = session->use_deprecated_lineic_mesher || needs_own_curves(*w) ? 1 : 0;
  // The decimating end judges edges by the sizes the run asked for: the
  // older core keeps each vertex's size for it.
  if (session->patch_independent != 0 && std::strcmp(w->xos.element, "p1") == 0) w->xos.decim = 1;
  pxr_legacy_edge_settings settings = edge_settings(session);
  e->dcm_legacy_configure(t->edge_mesher, &settings);
  session->state = 3;

  pxr_install_core_adapters(session);
  xos_init(w);
  if (w->error.status) return core_failure(session);
  read_dc_import(w);
  if (w->error.status) return core_failure(session);
  if (int s = pxr_build_local_size_records(session)) return s == kNoMemory ? memory_failure(session) : s;
  settings.remove_tiny_edges = session->params.remove_tiny_edges;
  // A relative length travels as its negative (the settings' convention).
  settings.tiny_edge_length =
      session->params.tiny_edge_length > 0 ? session->params.tiny_edge_length : -session->params.tiny_edge_length_relative;
  e->dcm_legacy_configure(t->edge_mesher, &settings);

  if (w->xos_glo.ns == 0) return has_wires(session) ? pxr_run_legacy_lineic(session) : 0;

  e->xos_mesh(w);
  if (w->error.status) return core_failure(session);
  if (w->interrupted) return -1;
  if (w->xos.direct_curve) {
    // The mode's result is its two dump files: there is no surface to hand out.
    pxr_message(session, 0, "direct_curve: the 3D curves and their strips are written (mc3d.mesh, ms3d.mesh); no surface mesh is made\n");
    return -1;
  }
  xos_surforient(w);
  if (w->error.status) return core_failure(session);
  session->state = 4;
  if (w->xos.intermedfile) {
    w->xos.export_flag = 3;
    e->xos_export(w);
    if (w->error.status) return core_failure(session);
  }

  session->generation_time = static_cast<double>(session->clock() - session->run_start) / CLOCKS_PER_SEC;
  int status = session->patch_independent != 0 && std::strcmp(w->xos.element, "p1") == 0
                   ? e->pxr_decimated_result_mesh(session)
                   : e->pxr_postprocess_and_output(session);
  if (status != 0 && status != 1) return step_failure(session, status);

  const double done = 100.0;
  std::snprintf(w->message, sizeof w->message, "progress : 100%%\n");
  pxr_message_data(session, kProgressCode, nullptr, 0, &done, 1, w->message);
  const int unmeshed = e->assign_xos_mesh_num(w);
  session->state = 5;
  return unmeshed > 0 ? 1 : status;
}
