#ifndef QV_SESSION_DEBUG_FILE_H
#define QV_SESSION_DEBUG_FILE_H

// Debug files of every library: a plain name joined to the caller's debug
// directory, opened without following a symbolic link and closed on exec.

#include <cstddef>
#include <cstdio>

namespace qv {

// directory + '/' + name into out; false for an empty directory or name, a
// name holding '/' or "..", or a result that does not fit.
bool join_debug_path(const char *directory, const char *name, char *out, std::size_t size);

// Opens `path` with a stdio mode ("r", "w", "a", with an optional '+'),
// refusing a symbolic link as the last component (O_NOFOLLOW) and closing
// the file on exec (O_CLOEXEC). Null on failure or an unknown mode.
std::FILE *open_debug_file(const char *path, const char *mode);

}  // namespace qv

#endif
