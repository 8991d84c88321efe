// A meshing run: the debug file, the CAD pre-processor and what it swaps
// into the session, the choice between the current and the deprecated
// pipeline, the sizes handed to the surface settings, and the current
// pipeline's driver.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/containers/qv_containers.h"
#include "common/session/debug_file.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/kernel/pipeline/pxr_postprocess.h"

namespace {

constexpr int kMemoryCode = -3000;
constexpr int kProgressCode = 9001;
constexpr int kTagsWarningCode = 4200;
constexpr int kUsedPreprocessorCode = -4201;  // a run asks for the sub-session an earlier run deleted
constexpr int kDebugDirectoryCode = -4202;    // the debug file cannot be written there
constexpr double kNoGradation = 1e30;

bool debug_mode(const quorvane_plexura_session_t *session) { return session->flags & kPxrDebug; }

// Opens "plexuradbg.txt" in the debug directory over the file the session
// held; false when it cannot be opened, with the sentence in WHY.
bool reopen_debug_file(quorvane_plexura_session_t *session, char *why, std::size_t size) {
  if (session->debug_file) std::fclose(session->debug_file);
  char path[kPxrDirectorySize + sizeof kPxrDebugFileName + 1];
  std::snprintf(path, sizeof path, "%s/%s", session->debug_directory, kPxrDebugFileName);
  char reason[2 * qv::kOutputPathSize];
  session->debug_file =
      qv::open_side_file(path, "w", qv::side_file_kind::live, qv::side_file_links::follow, reason, sizeof reason);
  if (!session->debug_file) std::snprintf(why, size, "wrong debug directory: cannot write %s: %s\n", path, reason);
  return session->debug_file != nullptr;
}

void print_valid_lines(int ok, int warning, int error) {
  std::printf("VALID.Dravik.status_ok.count = %d\n", ok);
  std::printf("VALID.Dravik.status_warning.count = %d\n", warning);
  std::printf("VALID.Dravik.status_error.count = %d\n", error);
  std::fflush(stdout);
}

// Replaces the session's input by the pre-processor's result; the session
// owns what it takes unless the pre-processor handed back the input itself.
int swap_in_result(quorvane_plexura_session_t *session) {
  const pxr_outside_entries *e = session->entries;
  // The result follows the input handed over: a CAD comes before a mesh.
  if (session->dcad || !session->cad) {
    quorvane_dcad_t *dcad = e->drv_session_get_result_dcad(session->preprocessor);
    if (!dcad) return QUORVANE_STATUS_NOMEM;
    session->previous_dcad = session->dcad;
    session->dcad = dcad;
    if (dcad != session->previous_dcad) session->owned |= kPxrOwnsDcad;
    quorvane_cad_t *cad = nullptr;
    if (int status = quorvane_dcad_get_cad(dcad, &cad); status != QUORVANE_STATUS_OK) return status;
    session->previous_cad = session->cad;
    session->cad = cad;
    if (cad != session->previous_cad) session->owned |= kPxrOwnsCad;
    return QUORVANE_STATUS_OK;
  }
  quorvane_cad_t *cad = e->drv_session_get_result_cad(session->preprocessor);
  if (!cad) return QUORVANE_STATUS_NOMEM;
  session->previous_cad = session->cad;
  session->cad = cad;
  if (cad != session->previous_cad) session->owned |= kPxrOwnsCad;
  return QUORVANE_STATUS_OK;
}

// Moves the registered maps and the element generation map onto the new
// CAD.
int transfer_maps(quorvane_plexura_session_t *session, bool &moved_generation) {
  struct Move {
    int from, to, pair;  // pair -1: the map has no callback pair
  };
  static constexpr Move kMoves[] = {
      {kPxrMapType3, kPxrMapType3, kPxrCallbackFace},     {kPxrMapType2, kPxrMapType2, kPxrCallbackEdge},
      {kPxrMapType1, kPxrMapType1, kPxrCallbackPoint},    {kPxrMapType5, kPxrMapType5, kPxrCallbackType5},
      {kPxrMapType6, kPxrMapType6, kPxrCallbackType6},    {kPxrMapType12, kPxrMapType12, kPxrCallbackType12},
      {kPxrMapType10, kPxrMapType10, kPxrCallbackType10}, {kPxrMapType11, kPxrMapType11, kPxrCallbackType11},
      {kPxrMapType4, kPxrMapType3, kPxrCallbackFace},     {kPxrMapType13, kPxrMapType3, kPxrCallbackFace},
      {kPxrMapType14, kPxrMapType5, kPxrCallbackType5},
  };
  const pxr_outside_entries *e = session->entries;
  for (const Move &m : kMoves) {
    quorvane_sizemap_t *map = session->size_maps[m.from];
    if (!map) continue;
    if ((m.from == kPxrMapType13 || m.from == kPxrMapType14) && !session->params.respect_tags) {
      const char text[] = "Warning : local sizes and tags will not be taken into account.\n";
      pxr_message_data(session, kTagsWarningCode, nullptr, 0, nullptr, 0, text);
      continue;
    }
    quorvane_sizemap_t *moved_map = e->drv_session_transfer_sizemap(session->preprocessor, map);
    if (!moved_map) return QUORVANE_STATUS_NOMEM;
    pxr_keep_made_map(session, moved_map);
    session->size_maps[m.to] = moved_map;
    quorvane_sizemap_get_function(moved_map, &session->size_callbacks[m.pair].function);
    quorvane_sizemap_get_user_data(moved_map, &session->size_callbacks[m.pair].user_data);
  }
  if (session->element_generation_map) {
    quorvane_element_generation_map_t *map = e->drv_session_transfer_element_generation_map(
        session->preprocessor, session->element_generation_map);
    if (!map) return QUORVANE_STATUS_NOMEM;
    session->element_generation_map = map;
    moved_generation = true;
  }
  return QUORVANE_STATUS_OK;
}

// The sub-session is used once. The session frees every map it made (they
// left their contexts when made) and the moved element generation map.
void finish_preprocessor(quorvane_plexura_session_t *session, bool moved_generation) {
  session->entries->drv_session_delete(session->preprocessor);
  session->preprocessor = nullptr;
  if (moved_generation) {
    quorvane_cad_t *cad = nullptr;
    quorvane_context_t *context = nullptr;
    quorvane_element_generation_map_get_parent_cad(session->element_generation_map, &cad);
    quorvane_cad_get_context(cad, &context);
    quorvane_context_detach_object(context, session->element_generation_map);
    session->owned |= kPxrOwnsElementGenerationMap;
  }
}

// Sends the memory message for -5 and returns the status.
int fail(quorvane_plexura_session_t *session, int status) {
  if (status == QUORVANE_STATUS_NOMEM)
    pxr_message_data(session, kMemoryCode, nullptr, 0, nullptr, 0, "Not enough memory\n");
  return status;
}

int fail_with_text(quorvane_plexura_session_t *session, int status, const char *text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
  return fail(session, status);
}

}  // namespace

int pxr_run_dravik(quorvane_plexura_session_t *session) {
  const pxr_outside_entries *e = session->entries;
  drv_session *pre = session->preprocessor;
  // An earlier run used the sub-session up (and `use_dravik` can no longer
  // be turned off): say so rather than fail without a word.
  if (!pre) {
    pxr_message_data(session, kUsedPreprocessorCode, nullptr, 0, nullptr, 0,
                     "The CAD preprocessor cannot run again: an earlier run of this session used it "
                     "(to mesh more than once, set use_dravik to no before the first run)\n");
    return QUORVANE_STATUS_ERROR;
  }
  const qv::session_base &base = *session->base;
  e->drv_session_set_message_callback(pre, pxr_message_callback(base), base.message_user_data());
  e->drv_session_set_interrupt_callback(pre, pxr_interrupt_callback(base), base.interrupt_user_data());
  if (session->current_size_management) e->drv_session_set_param(pre, "progress_max", "5");

  int status = QUORVANE_STATUS_ERROR;
  if (session->dcad)
    status = e->drv_session_set_dcad(pre, session->dcad);
  else if (session->cad)
    status = e->drv_session_set_cad(pre, session->cad);
  else if (session->input_mesh)
    status = e->drv_session_set_mesh(pre, session->input_mesh);
  if (status != QUORVANE_STATUS_OK) return status;

  // The rebuild of the topology keeps what the input already sews shut: a
  // closed input model has its own topology imported for this run.
  char discard[32] = "";
  const bool cad_input = !session->dcad && session->cad;
  const bool closed = cad_input && pxr_input_cad_closed(session->cad, nullptr) == 1;
  if (closed)
    session->flags |= kPxrClosedModel;
  else
    session->flags &= ~kPxrClosedModel;
  if (cad_input)
    session->flags |= kPxrCadInput;
  else
    session->flags &= ~kPxrCadInput;
  const bool import = closed && e->drv_session_get_param(pre, "discard_input_topology", discard) == 0 &&
                      std::strcmp(discard, "1") == 0;
  if (import) e->drv_session_set_param(pre, "discard_input_topology", "no");
  const int s = e->drv_session_compute(pre);
  if (import) e->drv_session_set_param(pre, "discard_input_topology", "yes");
  if (session->valid) {
    if (s == 0)
      print_valid_lines(1, 0, 0);
    else if (s == -1)
      print_valid_lines(0, 0, 1);
    else {
      print_valid_lines(0, 1, 0);
      session->flags |= kPxrPreprocessorWarning;
    }
  }
  if (s != 0 && s != 1) return s;

  if (int swapped = swap_in_result(session); swapped != QUORVANE_STATUS_OK) return swapped;

  bool moved_generation = false;
  status = pxr_make_iso_size_maps(session);
  if (status == QUORVANE_STATUS_OK) status = transfer_maps(session, moved_generation);
  finish_preprocessor(session, moved_generation);
  return status;
}

void pxr_choose_size_management(quorvane_plexura_session_t *session) {
  if (!session->current_size_management) return;
  const xos_settings &xos = session->work->xos;
  const char *reason = nullptr;
  if (std::strcmp(xos.element, "q1.1") == 0) {
    reason = "Use of the deprecated size management because full quadrangle mesh is requested\n";
  } else if (xos.topo_curves || xos.topo_points || xos.topo_project) {
    reason = "Use of the deprecated size management because of the specified options\n";
  } else if (session->patch_independent != 0 && std::strcmp(xos.element, "p1") == 0) {
    // The decimation tool of the patch-independent road ends that pipeline.
    reason = "Use of the deprecated size management because a patch independent mesh is requested\n";
  } else {
    // The current pipeline needs every edge sampled by the pre-processor.
    int faces = 0;
    if (session->cad) quorvane_cad_get_face_count(session->cad, &faces);
    for (int f = 1; f <= faces && !reason; ++f) {
      quorvane_cad_face_t *face = nullptr;
      int edges = 0;
      if (quorvane_cad_get_face(session->cad, f, &face) != QUORVANE_STATUS_OK ||
          quorvane_cad_face_get_edge_count(face, &edges) != QUORVANE_STATUS_OK)
        continue;
      for (int k = 1; k <= edges; ++k) {
        quorvane_cad_edge_t *edge = nullptr;
        int n = 0;
        double *t = nullptr, *uv = nullptr, *xyz = nullptr;
        if (quorvane_cad_face_get_edge(face, k, &edge) != QUORVANE_STATUS_OK ||
            quorvane_cad_edge_get_support_vertices(edge, &n, &t, &uv, &xyz) != QUORVANE_STATUS_OK || n < 2 ||
            !t || !uv || !xyz) {
          reason = "Use of the deprecated size management because the CAD preprocessor has not been used\n";
          break;
        }
      }
    }
    // The older edge mesher belongs to that pipeline; the current one would
    // take the option and ignore it.
    if (!reason && session->use_deprecated_lineic_mesher)
      reason = "Use of the deprecated size management because the deprecated lineic mesher is requested\n";
  }
  if (!reason) return;
  session->current_size_management = 0;
  pxr_message(session, 0, reason);
}

void pxr_translate_sizes(quorvane_plexura_session_t *session) {
  pxr_parameters &p = session->params;
  xow &w = *session->work;
  xos_settings &xos = w.xos;
  constexpr int kNone = 0, kLocal = 1, kGlobal = 2;
  const bool anisotropic = p.metric != 0;
  if (p.physical_size_mode == kNone && p.geometric_size_mode == kNone) {
    p.physical_size_mode = kGlobal;
    p.metric = 0;
    xos.hphy_flag = 1;
  } else if (anisotropic) {
    xos.hphy_flag = 0;
  } else {
    xos.hphy_flag = p.physical_size_mode == kGlobal ? 1 : p.physical_size_mode == kLocal ? 2 : 0;
  }
  xos.hgeo_flag = p.geometric_size_mode == kNone ? 0 : (p.metric != 0 ? 11 : 1);
  xos.aspect_ratio = p.anisotropic_ratio > 0 ? p.anisotropic_ratio : 0;
  if (xos.gradation == 0) xos.gradation = kNoGradation;
  if (p.min_size > 0) {
    xos.hgeomin = xos.hphymin = p.min_size;
  } else {
    xos.hgeomin = xos.hphymin = -1;
    w.hgeomin_r = w.hphymin_r = p.min_size_relative;
  }
  if (p.max_size > 0) {
    xos.hgeomax = xos.hphymax = p.max_size;
  } else {
    xos.hgeomax = xos.hphymax = -1;
    w.hgeomax_r = w.hphymax_r = p.max_size_relative;
  }
  if (p.angle_on_surface > 0) xos.angle_meshs = xos.angle_meshc = p.angle_on_surface;
  if (p.chordal_error > 0) {
    w.eps_mesh = p.chordal_error;
  } else {
    w.eps_mesh = -1;
    w.eps_mesh_r = p.chordal_error_relative;
  }
  if (p.global_physical_size > 0) {
    xos.hphydef = p.global_physical_size;
  } else {
    xos.hphydef = -1;
    w.hphydef_r = p.global_physical_size_relative;
  }
  // One global size alone has nothing to grade; with a geometric size beside
  // it the field varies and the gradation stands.
  if (p.physical_size_mode == kGlobal && p.geometric_size_mode == kNone && !session->dcad)
    xos.gradation = kNoGradation;
}

int pxr_run_current_pipeline(quorvane_plexura_session_t *session) {
  const pxr_outside_entries *e = session->entries;
  session->run_start = session->clock();
  pxr_delete_leftover_process(session);
  session->process = e->plexura_process_new(session->context);
  if (!session->process)
    return fail_with_text(session, QUORVANE_STATUS_NOMEM, "Unable to allocate the plexura process");
  if (int s = e->plexura_process_set_cad(session->process, session->cad, session->dcad); s != 0)
    return fail_with_text(session, s, "Unable to set the cad or dcad");
  if (int s = e->pxr_process_set_parameters(session); s != 0)
    return fail_with_text(session, s, "Unable to initialize the plexura_process structure");
  if (int s = e->plexura_process_init(session->process); s != 0)
    return fail_with_text(session, s, "Unable to initialize the plexura process");
  const int g = e->pxr_generation_loop(session->process);
  if (g != 0 && g != 1) return fail_with_text(session, g, "Unable to generate the mesh");
  session->generation_time = static_cast<double>(session->clock() - session->run_start) / CLOCKS_PER_SEC;

  // The post-processing records a new result mesh and internal mesh: those
  // of an earlier run go first.
  pxr_release_earlier_result(session);
  e->pxr_mesh_delete(session->internal_mesh);
  session->internal_mesh = nullptr;
  const int p = e->pxr_postprocess_and_output(session);
  if (p != 0 && p != 1) {
    fail(session, p);
    return g == 1 ? 1 : p;
  }
  const double done = 100.0;
  pxr_message_data(session, kProgressCode, nullptr, 0, &done, 1, "Progress : 100%\n");
  return g == 1 || (session->flags & kPxrPreprocessorWarning) ? 1 : p;
}

extern "C" quorvane_status_t quorvane_plexura_compute_mesh(quorvane_plexura_session_t *session) {
  if (!session) return QUORVANE_STATUS_ERROR;
  const pxr_outside_entries *e = session->entries;
  session->run_start = session->clock();
  pxr_delete_leftover_process(session);
  if (session->current_size_management) {
    if (session->preprocessor)
      e->drv_session_set_param(session->preprocessor, "debug_directory", session->debug_directory);
  } else {
    std::strcpy(session->debug_directory, ".");
  }
  if (debug_mode(session)) {
    // The reason goes where errors go, once: the caller's message callback.
    char why[qv::kOutputTextSize + 64];
    if (!reopen_debug_file(session, why, sizeof why)) {
      pxr_message(session, kDebugDirectoryCode, why);
      return QUORVANE_STATUS_ERROR;
    }
  }
  if (!session->cad && !session->input_mesh) return QUORVANE_STATUS_ERROR;
  if (session->flags & kPxrRunPreprocessor) {
    if (int s = pxr_run_dravik(session); s != 0) return fail(session, s);
  } else if (!session->cad) {
    return QUORVANE_STATUS_ERROR;  // a mesh is only meshed through the pre-processor
  }
  pxr_choose_size_management(session);
  if (!session->current_size_management) {
    if (int s = e->pxr_build_legacy_cad_tables(session); s != 0) return s;
    if (session->state != 2) return QUORVANE_STATUS_ERROR;
  }
  if (debug_mode(session)) session->work->xo2d.verb = 100;
  if (!session->legacy_settings) pxr_translate_sizes(session);
  return session->current_size_management ? pxr_run_current_pipeline(session)
                                          : e->pxr_run_deprecated_pipeline(session);
}
