#ifndef QV_SESSION_DEBUG_FILE_H
#define QV_SESSION_DEBUG_FILE_H

// Debug files of every library: a plain name joined to the caller's debug
// directory, never through a symbolic link, closed on exec.

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/support/side_file.h"

namespace qv {

// Header-only, so a library takes it without the rest of the session module.

// The folder the CAD pre-processor's dumps go in when the debug directory
// is the working folder itself; a program checks it with its files before
// the run (side_folder_accepted).
inline constexpr char kDumpFolderName[] = "t";

// directory + '/' + name into out; false for an empty directory or name, a
// name holding '/' or "..", or a result that does not fit.
inline bool join_debug_path(const char *directory, const char *name, char *out, std::size_t size) {
  if (!directory || !*directory || !name || !*name || !out || size == 0) return false;
  if (std::strchr(name, '/') || std::strstr(name, "..")) return false;
  const std::size_t d = std::strlen(directory), n = std::strlen(name);
  if (d + 1 + n >= size) return false;  // a cut name is refused
  std::memcpy(out, directory, d);
  out[d] = '/';
  std::memcpy(out + d + 1, name, n + 1);
  return true;
}

// Opens `path` with a stdio mode ("r", "w", "a", with an optional '+')
// under the output rule (common/support/side_file.h): a new file replaces
// the one the name held (a debug copy at once, a dump once written whole),
// a folder, pipe or device is refused at once. A symbolic link as the last
// component is refused: a debug directory may be shared. Closed on exec.
// Null on failure or an unknown mode.
inline std::FILE *open_debug_file(const char *path, const char *mode,
                                  side_file_kind kind = side_file_kind::live) {
  return open_side_file(path, mode, kind, side_file_links::refuse);
}

}  // namespace qv

#endif
