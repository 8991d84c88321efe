// Surface mesher sessions: creation and deletion with their banners, the
// callbacks, and the message senders with their debug copy.

#include "plexura/kernel/pipeline/plexura_session.h"

#include <cstdio>
#include <cstring>

#include "maker_block.h"
#include "common/support/qv_memory.h"
#include "core/port/core_banner_port.h"
#include "core/port/core_session_port.h"
#include "plexura/kernel/deprecated/pxr_legacy_tables.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/kernel/xoqms_m/xoqms.h"

namespace {

constexpr char kProductName[] = "QV-Plexura";
constexpr char kReleaseLine[] = "Quorvane Plexura 1.0-0 (" QV_RELEASE_MONTH ")";
constexpr char kBuildDate[] = __DATE__ " " __TIME__;

enum class BannerText { start, end };

void send_banner(quorvane_plexura_session_t *session, BannerText which) {
  if (session->banner_level <= 0) return;  // both texts would be empty
  session_banner_t *banner = session_banner_new(kProductName, kReleaseLine, kBuildDate, QV_MAKER_RIGHTS);
  if (!banner) return;
  session_banner_set_level(banner, session->banner_level);
  const char *text =
      which == BannerText::start ? session_banner_get_text(banner) : session_banner_get_end_text(banner);
  if (text && *text) pxr_message(session, 0, text);
  session_banner_delete(banner);
}

// The surface settings the session changes from the settings file's defaults.
void set_session_overrides(xow *w) {
  w->xos.verb = 3;
  w->xos.topo_curves = 0;
  w->xos.topo_points = 0;
  w->xos.topo_project = 0;
  w->xos.surforient = 0;
  w->xos.CheckWellDefined = 7;
  w->use_volume_proximity = 0;
  w->volume_proximity_layers = 1;
  w->volume_proximity_ratio = 1.0;
  w->periodic_tolerance = 0.0;
  w->periodic_tolerance_r = 0.0;
}

}  // namespace

void pxr_delete_leftover_process(quorvane_plexura_session_t *session) {
  if (!session->process) return;
  session->entries->plexura_process_delete(session->process);
  session->process = nullptr;
}

void pxr_keep_made_map(quorvane_plexura_session_t *session, quorvane_sizemap_t *map) {
  // The session alone frees it: a context being deleted must not free it
  // first, whichever context its parent lives in.
  quorvane_cad_t *cad = nullptr;
  quorvane_mesh_t *mesh = nullptr;
  quorvane_context_t *context = nullptr;
  if (quorvane_sizemap_get_parent_cad(map, &cad) == QUORVANE_STATUS_OK && cad)
    quorvane_cad_get_context(cad, &context);
  else if (quorvane_sizemap_get_parent_mesh(map, &mesh) == QUORVANE_STATUS_OK && mesh)
    quorvane_mesh_get_context(mesh, &context);
  quorvane_context_detach_object(context, map);
  // Cannot overflow: each slot receives at most one transfer.
  if (session->made_map_count < kPxrMadeMapCapacity) session->made_maps[session->made_map_count++] = map;
}

void pxr_session_free(void *object) {
  auto *session = static_cast<quorvane_plexura_session_t *>(object);
  if (!session) return;
  // A run that failed before its post-processing leaves its process.
  pxr_delete_leftover_process(session);
  pxr_free_legacy_cad_tables(session);
  if (session->work) {
    xoqms_release_arrays(session->work);
    xos_glo_release_shared(session->work);
  }
  quorvane_free(session->work);
  session->work = nullptr;
  quorvane_mesh_delete(session->result_mesh);
  session->result_mesh = nullptr;
  // Only the pre-processor's results and the maps moved onto them; the
  // application's objects, transferred or not, stay the application's.
  for (int k = 0; k < session->made_map_count; ++k) quorvane_sizemap_delete(session->made_maps[k]);
  session->made_map_count = 0;
  if (session->owned & kPxrOwnsElementGenerationMap)
    quorvane_element_generation_map_delete(session->element_generation_map);
  if (session->owned & kPxrOwnsDcad) quorvane_dcad_delete(session->dcad);
  if (session->owned & kPxrOwnsCad) quorvane_cad_delete(session->cad);
  session->owned = 0;
  quorvane_context_delete(session->sub_context);  // takes the pre-processor's sub-session with it
  session->sub_context = nullptr;
  session->preprocessor = nullptr;
  session->entries->pxr_mesh_delete(session->internal_mesh);
  session->internal_mesh = nullptr;
  // Whatever the debug switch says now, an open file is closed.
  if (session->debug_file) std::fclose(session->debug_file);
  session->debug_file = nullptr;
  qv::destroy(session->base);
  quorvane_free(session);
}

namespace {

// The patch meshers' ways up to their session.
void patch_mesher_debug_copy(xow *w, const char *text) {
  if (w->session) pxr_debug_copy(w->session, 0, text);
}
const char *patch_mesher_debug_directory(const xow *w) {
  const quorvane_plexura_session_t *session = w->session;
  return session && (session->flags & kPxrDebug) ? session->debug_directory : nullptr;
}
void patch_mesher_gradation_parameters(const xow *w, double *volume_gradation, int *prioritize_small_edges) {
  if (!w->session) return;
  *volume_gradation = w->session->params.volume_gradation;
  *prioritize_small_edges = w->session->params.surface_gradation_prioritize_small_edges;
}
int patch_mesher_memory_limited(const xow *w) {
  return w->session && (w->session->flags & kPxrUnlimitedPatchPoints) ? 1 : 0;
}
constexpr xow_upcalls kPatchMesherUpcalls{patch_mesher_debug_copy,          patch_mesher_debug_directory,
                                          pxr_xotms_iso_metric_in_uv,       pxr_xotms_aniso_metric_in_uv,
                                          pxr_xoqms_boundary_numbering,     patch_mesher_gradation_parameters,
                                          patch_mesher_memory_limited,      pxr_xotms_size,
                                          pxr_xotms_size_hinted,            pxr_xotms_metric,
                                          pxr_xotms_triangle_shape,         pxr_xotms_length2,
                                          pxr_xotms_face_point,             pxr_xotms_triangle_shape_metric,
                                          pxr_xotms_background_elements,    pxr_xotms_patch_mesh};

}  // namespace

quorvane_plexura_session_t *pxr_session_new_with_entries(quorvane_context_t *context,
                                                         const pxr_outside_entries *entries) {
  if (!context || !entries) return nullptr;
  auto *session = qv::alloc_array<quorvane_plexura_session_t>(1);
  if (!session) return nullptr;
  session->context = context;
  session->entries = entries;
  session->clock = std::clock;
  session->state = 0;

  session->work = qv::alloc_array<xow>(1);
  if (!session->work) {
    quorvane_free(session);
    return nullptr;
  }
  xow *w = session->work;
  w->session = session;
  w->interrupted = 0;
  w->out = stderr;
  init_xow_settings(w);
  init_xo2d_settings(w);
  w->up = kPatchMesherUpcalls;
  w->base = nullptr;  // set once the session's base is made
  set_session_overrides(w);

  session->state = 1;
  session->base = qv::create<qv::session_base>(qv::kCoreSessionPort, context, kPxrSender);
  w->base = session->base;
  if (!session->base || quorvane_context_attach_object(context, session, pxr_session_free) != 0) {
    qv::destroy(session->base);
    quorvane_free(session->work);
    quorvane_free(session);
    return nullptr;
  }

  pxr_set_default_parameters(session);

  session->sub_context = quorvane_context_new_sub_context(context);
  if (session->sub_context) {
    // The pre-processor prints no banner of its own.
    quorvane_context_set_banner(session->sub_context, 0);
    session->preprocessor = entries->drv_session_new(session->sub_context);
  }
  if (!session->sub_context || !session->preprocessor) {
    quorvane_plexura_session_delete(session);
    return nullptr;
  }

  int level = 0;
  quorvane_context_get_banner(context, &level);
  session->banner_level = level;
  send_banner(session, BannerText::start);
  return session;
}

extern "C" {

quorvane_plexura_session_t *quorvane_plexura_session_new(quorvane_context_t *context) {
  return pxr_session_new_with_entries(context, pxr_default_outside_entries());
}

quorvane_status_t quorvane_plexura_session_delete(quorvane_plexura_session_t *session) {
  if (!session) return QUORVANE_STATUS_ERROR;
  quorvane_context_delete_attached_object(session->context, session);
  send_banner(session, BannerText::end);
  pxr_session_free(session);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_plexura_session_set_banner(quorvane_plexura_session_t *session, int level) {
  if (!session) return QUORVANE_STATUS_ERROR;
  session->banner_level = level;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_plexura_set_message_callback(quorvane_plexura_session_t *session,
                                                        quorvane_message_callback_t callback,
                                                        void *user_data) {
  if (!session) return QUORVANE_STATUS_ERROR;
  session->base->set_message_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_plexura_set_interrupt_callback(quorvane_plexura_session_t *session,
                                                          quorvane_interrupt_callback_t callback,
                                                          void *user_data) {
  if (!session) return QUORVANE_STATUS_ERROR;
  session->base->set_interrupt_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return QUORVANE_STATUS_OK;
}

}  // extern "C"
