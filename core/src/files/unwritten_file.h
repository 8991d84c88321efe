#ifndef QV_UNWRITTEN_FILE_H
#define QV_UNWRITTEN_FILE_H

// What every mesh writer does with a file it could not write in full (a
// full disk, say): one message, the same for all, and no partial file left
// behind.

#include "quorvane/context.h"

namespace qv {

inline constexpr int kUnwrittenFileCode = -2001;
inline constexpr char kUnwrittenFileText[] =
    "quorvane_mesh_write_mesh : Unknown error while writing the mesh.\n";

void report_unwritten_file(quorvane_context_t *context);

// Removes the file when the name is a regular file; a device such as
// /dev/full, or a link, stays.
void remove_unwritten_file(const char *name);

}  // namespace qv

#endif
