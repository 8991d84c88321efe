/*
 * Formats printf-style messages and writes them line by line to a session's output or error unit
 * through one shared splitter; only the error route flushes by itself.
 */
#include "tetra/src/session_trace.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "common/numerics/number_io.h"
#include "tetra/kernel/messages/units.h"

namespace {

void write_lines(quorvane_tetra_session_t *session, std::int64_t unit, const char *format, va_list args) {
  char text[1024];
  qv::vformat_c(text, sizeof text, format, args);
  std::string_view rest(text);
  // A null session is accepted and writes to slot 0.
  const std::int64_t k = session ? session->num_sd : 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // "a\n\nb\n" gives the records "a", "" and "b"; the final newline adds none.
    tet_unit_write(k, unit, rest.substr(0, end));
    // Without this break, npos + 1 wraps to 0, nothing is removed and the last piece repeats
    // forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

void tet_trace(quorvane_tetra_session_t *session, const char *format, ...) {
  va_list args;
  va_start(args, format);
  write_lines(session, KernelUnits::kStandardOutput, format, args);
  va_end(args);
}

void tet_error_trace(quorvane_tetra_session_t *session, const char *format, ...) {
  va_list args;
  va_start(args, format);
  write_lines(session, KernelUnits::kStandardError, format, args);
  va_end(args);
  tet_unit_flush(session ? session->num_sd : 0, KernelUnits::kStandardError);
}

void tet_trace_flush(quorvane_tetra_session_t *session) {
  tet_unit_flush(session ? session->num_sd : 0, KernelUnits::kStandardOutput);
}
