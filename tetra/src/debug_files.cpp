/*
 * Joins a name to the session's debug directory, refusing with false when debugging is off, no
 * directory is set or the buffer cannot hold the whole path.
 */
#include "debug_files.h"

#include <cstdio>

#include "tetra_session.h"

bool tet_debug_file_path(std::int64_t k, const char *name, char *out, std::size_t size) {
  if (size > 0) out[0] = '\0';
  const quorvane_tetra_session_t *s = tet_session_in_slot(k);
  if (!s || !s->debug || s->debug_directory[0] == '\0' || size == 0) return false;
  const int n = std::snprintf(out, size, "%s/%s", s->debug_directory, name);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}
