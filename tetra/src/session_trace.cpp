#include "session_trace.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "units.h"

void tet_trace(quorvane_tetra_session_t *session, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string_view rest(text);
  const std::int64_t k = session ? session->num_sd : 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    tet_unit_write(k, KernelUnits::kStandardOutput, rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

void tet_trace_flush(quorvane_tetra_session_t *session) {
  tet_unit_flush(session ? session->num_sd : 0, KernelUnits::kStandardOutput);
}
