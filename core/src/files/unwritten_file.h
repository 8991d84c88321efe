#ifndef QV_UNWRITTEN_FILE_H
#define QV_UNWRITTEN_FILE_H

// What every mesh writer says of a file it could not write in full (a full
// disk, say): one message, the same for all. (The file itself never
// reaches the final name: see output_file.h.)

#include "quorvane/context.h"

namespace qv {

inline constexpr int kUnwrittenFileCode = -2001;
inline constexpr char kUnwrittenFileText[] =
    "quorvane_mesh_write_mesh : Unknown error while writing the mesh.\n";

void report_unwritten_file(quorvane_context_t *context);

}  // namespace qv

#endif
