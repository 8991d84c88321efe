#ifndef QV_UNWRITTEN_FILE_H
#define QV_UNWRITTEN_FILE_H

// What every writer says of a file it could not open or write in full: its
// fixed message, with the name and the system's reason when one is known
// ("... : Error while writing the mesh: out.meshb: No space left on
// device."). (The file itself never reaches the final name: see
// output_file.h.)

#include "quorvane/context.h"

namespace qv {

inline constexpr int kUnwrittenFileCode = -2001;
inline constexpr char kUnwrittenFileText[] =
    "quorvane_mesh_write_mesh : Unknown error while writing the mesh.\n";
inline constexpr char kUnwrittenFileReason[] = "quorvane_mesh_write_mesh : Error while writing the mesh";

// TEXT (a fixed message ending in ".\n") with ": FAILURE" before its end;
// TEXT alone when FAILURE is null or empty.
void send_file_message(quorvane_context_t *context, int code, const char *text, const char *failure);

// A file that could not be written whole; FAILURE as above.
void report_unwritten_file(quorvane_context_t *context, const char *failure);

}  // namespace qv

#endif
