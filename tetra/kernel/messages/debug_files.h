#ifndef QV_TETRA_DEBUG_FILES_H
#define QV_TETRA_DEBUG_FILES_H

// Where a kernel routine may write a debug file: only in debug mode and
// only under the directory the caller set for the session of slot k.

#include <cstddef>
#include <cstdint>

// Writes "<debug directory>/<name>" into out (size bytes); false, out
// empty, when the session is not in debug mode, has no directory, or the
// path does not fit.
bool tet_debug_file_path(std::int64_t k, const char *name, char *out, std::size_t size);

#endif
