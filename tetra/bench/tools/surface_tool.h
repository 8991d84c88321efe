#ifndef QV_TETRA_BENCH_SURFACE_TOOL_H
#define QV_TETRA_BENCH_SURFACE_TOOL_H

// What the commands of qv_surface_tool share between its two sources.

#include <string>

#include "quorvane.h"
#include "tetra/tests/kit/volume_quality.h"

namespace qv_tool {

// The first error message of the run, kept to name a failure.
struct Messages {
  int code = 0;
  std::string text;
  int warning = 0;  // the first warning's code
  std::string warning_text;
  bool stages = false;  // the stage times passed on to standard error
  bool verbose = false;  // every message's text passed on to standard error
};

// The context's message callback over a Messages.
quorvane_status_t keep_error(quorvane_message_t *message, void *user);

// The volume read and checked against the surface: `line` gets the fields
// valid=, fault=, tetrahedra=, ... (no newline) and `volume` the mesh,
// positively oriented. 1 when the surface cannot be read.
int check_volume(const std::string &surface_path, const std::string &volume_path, tetra_kit::VolumeMesh &volume,
                 std::string &line);

// The size-map and quadratic commands: the exit status, or -1 for a command
// that is not one of them.
int sizemap_command(int argc, char **argv);
void sizemap_usage();

}  // namespace qv_tool

#endif
