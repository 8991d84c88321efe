// The session's emitters: local codes shifted into the mesher's band of
// message numbers, delivery to the message callback under the sender
// "skarven", the debug copy in skarvendbg.txt, and progress.

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "common/support/side_file.h"
#include "common/support/volume_input.h"
#include "common/numerics/number_io.h"
#include "common/session/param_table.h"
#include "quorvane/alloc.h"
#include "quorvane/message.h"
#ifdef QV_SKARVEN_MPI
#include "quorvane/mpi.h"
#endif
#include "skarven/src/skv_mpi_driver.h"
#include "skarven/src/skv_session.h"
#include "skarven/src/skv_threads.h"

namespace {

constexpr int kBand = 1000000;
constexpr int kShift = 9000000;
constexpr std::size_t kTextBuffer = 1001;

// The debug file in the current directory under the side-file rule (never
// over a file of the run, whatever name reaches it, never through a
// symbolic link); nullptr when it cannot
// be opened, with the sentence in WHY. Under message passing every rank but
// 0 writes a file of its own.
std::FILE *open_debug_file(char *why, std::size_t size) {
  char name[64];
  std::snprintf(name, sizeof name, "%s", kSkvDebugFileName);
#ifdef QV_SKARVEN_MPI
  int rank = 0;
  if (quorvane_mpi_rank(&rank) == 0 && rank > 0) std::snprintf(name, sizeof name, "skarvendbg.%d.txt", rank);
#endif
  char reason[2 * qv::kOutputPathSize];
  std::FILE *file = qv::open_side_file(name, "w", qv::side_file_kind::live, qv::side_file_links::refuse, reason,
                                       sizeof reason);
  if (!file) std::snprintf(why, size, "cannot write %s: %s\n", name, reason);
  return file;
}

// The caller holds the emit lock. A file refused is not tried again: the
// run says why when it starts.
void debug_copy(skv_session *session, int code, const char *text) {
  if (!session->debug || session->debug_refused) return;
  if (!session->debug_file) {
    char why[qv::kOutputTextSize];
    session->debug_file = open_debug_file(why, sizeof why);
    session->debug_refused = session->debug_file == nullptr;
  }
  if (!session->debug_file) return;
  std::fprintf(session->debug_file, "skarvendbg : %i - %s", code, text);
  std::fflush(session->debug_file);
}

// Uncut: the banners and the buffered texts run past the base's cut.
int deliver(skv_session *session, int code, const int *ints, int int_count, const double *reals,
            int real_count, const char *text) {
  // The debug copy follows its message under the same lock.
  std::lock_guard<std::recursive_mutex> hold(skv_emit_lock(session));
  const int status = session->base->send_uncut(nullptr, skv_shift_code(code), text, ints,
                                               ints && int_count > 0 ? int_count : 0, reals,
                                               reals && real_count > 0 ? real_count : 0);
  debug_copy(session, code, text);
  return status;
}

}  // namespace

int skv_shift_code(int code) {
  if (code >= 0) {
    const int r = code % kBand;
    return r == 0 ? 0 : r + kShift;
  }
  // -INT_MIN overflows; its remainder is taken on the negative value.
  const int r = -(code % kBand);
  return r == 0 ? 0 : -r - kShift;
}

int skv_message(skv_session *session, int code, const char *text) {
  return deliver(session, code, nullptr, 0, nullptr, 0, text ? text : "");
}

int skv_message_with_data(skv_session *session, int code, const int *ints, int int_count, const double *reals,
                          int real_count, const char *text) {
  return deliver(session, code, ints, int_count, reals, real_count, text ? text : "");
}

namespace {

// Formats into a bounded buffer and sends it with CODE; skipped when the
// buffer cannot be had.
int send_formatted(skv_session *session, int code, const char *format, std::va_list args) {
  char *buffer = static_cast<char *>(quorvane_calloc(kTextBuffer, 1));
  if (!buffer) return 0;
  qv::vformat_c(buffer, kTextBuffer, format, args);
  const int status = skv_message(session, code, buffer);
  quorvane_free(buffer);
  return status;
}

}  // namespace

int skv_messagef(skv_session *session, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const int status = send_formatted(session, 0, format, args);
  va_end(args);
  return status;
}

int skv_errorf(skv_session *session, int code, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const int status = send_formatted(session, -code, format, args);
  va_end(args);
  return status;
}

int skv_report_progress(skv_session *session, double percent) {
  if (session->verbose <= 2) return 0;
  const double v = std::floor(percent);
  {
    std::lock_guard<std::recursive_mutex> hold(skv_emit_lock(session));
    if (!(v > session->last_progress)) return 0;
  }
  char *buffer = static_cast<char *>(quorvane_calloc(kTextBuffer, 1));
  if (!buffer) return SKV_NOMEM;
  // The number whatever the process's locale.
  char number[64];
  qv::format_c_real(number, sizeof number, v, 'f', 2);
  std::snprintf(buffer, kTextBuffer, "Progress : %s%%\n", number);
  skv_message_with_data(session, 9001, nullptr, 0, &v, 1, buffer);
  quorvane_free(buffer);
  std::lock_guard<std::recursive_mutex> hold(skv_emit_lock(session));
  if (v > session->last_progress) session->last_progress = static_cast<float>(v);
  return 0;
}

extern "C" quorvane_status_t quorvane_skarven_mesh(quorvane_skarven_session_t *session) {
  if (!session) return -1;
#ifndef QV_SKARVEN_MPI
  // Under message passing only rank 0 holds the input.
  if (!session->input_mesh) return -1;
#endif
  // A second run drops the first's results, a refused one too, and reports
  // its own progress from 0.
  session->last_progress = 0;
  if (session->merged_mesh) quorvane_mesh_delete(session->merged_mesh);
  session->merged_mesh = nullptr;
  skv_session_free_results(session);
  // A surface without a face encloses nothing: refused as every volume
  // mesher refuses it, before any worker starts.
  if (session->input_mesh) {
    int triangles = 0, quadrangles = 0;
    if (quorvane_mesh_get_triangle_count(session->input_mesh, &triangles) == QUORVANE_STATUS_OK &&
        quorvane_mesh_get_quadrangle_count(session->input_mesh, &quadrangles) == QUORVANE_STATUS_OK &&
        triangles <= 0 && quadrangles <= 0) {
      skv_message(session, -qv::kNoTriangleCode, qv::kNoTriangleText);
      return -1;
    }
  }
  if (const int input = skv_check_input_surface(session)) {
    if (input == SKV_NOMEM) skv_message(session, -3000, "Not enough Memory\n");
    return -1;
  }
  if (skv_check_parameters(session) != 0) return -1;
  if (skv_normalise_parameters(session) != 0) return -1;
  // The debug file before any work: one that cannot be written (a name of
  // an input or output of the run, a pipe, a folder) fails the run.
  if (session->debug) {
    char why[qv::kOutputTextSize] = "";
    {
      std::lock_guard<std::recursive_mutex> hold(skv_emit_lock(session));
      if (!session->debug_file) session->debug_file = open_debug_file(why, sizeof why);
      session->debug_refused = session->debug_file == nullptr;
    }
    if (!session->debug_file) {
      skv_message(session, -1, why);
      return -1;
    }
  }
#ifdef QV_SKARVEN_MPI
  const int status = skv_mpi_mesh_driver(session);
#else
  const int status = skv_threads_mesh_driver(session);
#endif
  if (status == 0 || status == 1) {
    // Success names a mesh: a run that ends with no tetrahedron fails.
    int tetrahedra = 0;
    if (session->merged_mesh &&
        quorvane_mesh_get_tetrahedron_count(session->merged_mesh, &tetrahedra) == QUORVANE_STATUS_OK &&
        tetrahedra <= 0) {
      skv_message(session, -qv::kNoElementCode, qv::kNoElementText);
      return -1;
    }
    return status;
  }
  if (status == SKV_NOMEM) skv_message(session, -3000, "Not enough Memory\n");
  return -1;
}
