// The session's message senders, with their copy to the debug file.

#include <cstdio>

#include "plexura/kernel/pipeline/plexura_session.h"
#include "common/session/debug_file.h"

namespace {

constexpr int kCodeBand = 1000000;
constexpr int kPlexuraBand = 3000000;

}  // namespace

// In debug mode, copies a sent message to the debug file, opening it in the
// debug directory on first use; a file that cannot be opened is skipped.
void pxr_debug_copy(quorvane_plexura_session_t *session, int code, const char *text) {
  if (!(session->flags & kPxrDebug)) return;
  if (!session->debug_file) {
    char path[kPxrDirectorySize + sizeof kPxrDebugFileName + 1];
    std::snprintf(path, sizeof path, "%s/%s", session->debug_directory, kPxrDebugFileName);
    session->debug_file = qv::open_side_file(path, "w", qv::side_file_kind::live);
    if (!session->debug_file) return;
  }
  std::fprintf(session->debug_file, "plexuradbg : %i - %s", code, text);
  std::fflush(session->debug_file);
}

int pxr_shift_code(int code) {
  const int r = code % kCodeBand;  // truncating: the sign of the code
  return r >= 0 ? r + kPlexuraBand : r - kPlexuraBand;
}

int pxr_message(quorvane_plexura_session_t *session, int code, const char *text) {
  if (!session || !text) return -1;
  const int status = session->base->send_uncut(nullptr, code, text);
  pxr_debug_copy(session, code, text);
  return status;
}

int pxr_message_data(quorvane_plexura_session_t *session, int code, const int *integers, int integer_count,
                     const double *reals, int real_count, const char *text) {
  if (!session || !text) return -1;
  const int status = session->base->send_uncut(nullptr, pxr_shift_code(code), text, integers, integer_count, reals,
                                                 real_count);
  pxr_debug_copy(session, code, text);
  return status;
}
