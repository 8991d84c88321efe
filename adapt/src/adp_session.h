#ifndef QV_ADP_SESSION_H
#define QV_ADP_SESSION_H

// The adaptation session record, its parameters and the library's own
// traffic (log, relays). Internal to libqv-adapt.

#include <cstdio>
#include <vector>

#include "common/session/param_table.h"
#include "adapt/src/adp_gdata.h"
#include "common/plp/plp_shared_mutex.h"
#include "common/session/session_base.h"
#include "quorvane/adapt.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "quorvane/vortel.h"

// The ten parameters, in the order of their echo.
enum adp_param_id {
  ADP_DEBUG,
  ADP_DUMP,
  ADP_VERBOSE,
  ADP_IN,
  ADP_MAX_MEMORY,
  ADP_COMPONENTS,
  ADP_ADAPTATION,
  ADP_MAX_POINTS,  // max_number_of_points_per_sizemap
  ADP_ALLOW_BACKGROUND,  // allow_background_vertex_use
  ADP_FILE_IO_TIME,
  ADP_PARAM_COUNT
};

// The parameter table, in its order, for the page that lists it.
const qv::param_def *adp_parameter_definitions(int *count);

struct adp_params {
  int debug = 0;
  int dump = 0;
  long verbose = 3;
  char *in = nullptr;
  long max_memory = -2;
  char *components = nullptr;
  char *adaptation = nullptr;  // unset runs like "both"
  long max_points = 1;
  int allow_background = 1;
  double file_io_time = 0;
  int set[ADP_PARAM_COUNT] = {};
};

struct adp_data {
  quorvane_mesh_t *input_mesh = nullptr;    // borrowed
  quorvane_sizemap_t *input_map = nullptr;  // borrowed
  std::FILE *debug_file = nullptr;          // "QV-Adaptdbg.txt", opened on first use
  quorvane_mesh_t *adapted_mesh = nullptr;
  quorvane_sizemap_t *adapted_map = nullptr;
  int mesh_handouts = 0;
  int map_handouts = 0;
  int checked = 0;
  adp_params params;
  // The last volume's vertices were moved after the size-map mesher
  // located them: their seeds, found again, 1-based by vertex.
  bool relocated_seeds = false;
  std::vector<int> seeds;
};

struct quorvane_lissora_session_t_;

struct quorvane_adapt_session_t_ {
  explicit quorvane_adapt_session_t_(quorvane_context_t *context);

  // The user context and its callbacks (or the caller's own).
  qv::session_base base;
  int banner_level = 0;
  quorvane_context_t *private_context = nullptr;  // banner 0; holds every sub-session and result
  quorvane_lissora_session_t_ *lissora = nullptr;  // only during a surface step
  quorvane_tetra_session_t *tetra = nullptr;
  quorvane_vortel_session_t *vortel = nullptr;
  adp_gdata *gdata = nullptr;  // working surface of a run
  int exe_code = 0;
  int exe_class = 0;
  adp_data data;
  plp_shared_mutex *surface_lock = nullptr;  // the process-wide one, referenced
};

using adp_session = quorvane_adapt_session_t_;

inline quorvane_context_t *adp_user_context(const adp_session *s) {
  return static_cast<quorvane_context_t *>(s->base.context());
}

// True once inputs and parameters are frozen: checked by a run, or a result
// handed out.
inline bool adp_frozen(const adp_session *s) {
  return s->data.checked || s->data.mesh_handouts > 0 || s->data.map_handouts > 0;
}

// Sends the library's own message (sender "QV-Vozir"); copies it to the
// debug file in debug mode; without a callback, to standard error.
int adp_log(adp_session *session, int code, const char *text);
// adp_log of a text built from the library's fixed format ("C" locale).
int adp_logf(adp_session *session, int code, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Records code and class and logs the message with code -(7000000 + code).
int adp_fail(adp_session *session, int code, int exe_class, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// The sub-sessions' message callback: their codes into the band 7,000,000,
// sender "Vozir", both steps' progress on one scale.
quorvane_status_t adp_message_relay(quorvane_message_t *message, void *session);
// The sub-sessions' interrupt callback: forwards the poll.
quorvane_status_t adp_interrupt_trampoline(int *interrupt_status, void *session);

// max_memory is split between the sub-sessions: 40.8 % for the tetra
// session, 13.6 % for the surface optimiser, each rounded, at least 1.
inline constexpr double kTetraMemoryShare = 0.408;
inline constexpr double kOptimiserMemoryShare = 0.136;
inline long adp_memory_share(long max_memory, double share) {
  const double m = static_cast<double>(max_memory) * share + 0.5;
  const long rounded = m >= 2147483647.0 ? 2147483647 : static_cast<long>(m < 0 ? 0 : m);
  return rounded < 1 ? 1 : rounded;
}

// Parameter defaults and the release of their texts.
void adp_params_free(adp_params &params);
// The check at the start of the first run: -1 when already checked.
int adp_check_parameters(adp_session *session);
// The echo of every parameter at the start of a debug run.
void adp_echo_parameters(adp_session *session);

#endif
