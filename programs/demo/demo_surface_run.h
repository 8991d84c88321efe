#ifndef QV_DEMO_SURFACE_RUN_H
#define QV_DEMO_SURFACE_RUN_H

// One surface meshing run on a CAD model, a discrete CAD or a mesh: output
// name, optional test inputs, the session with its parameters, the "VALID."
// lines, the mesh written by its extension with statistics, and timings.

#include <string>

#include "programs/demo/demo_options.h"
#include "programs/demo/demo_parameters.h"
#include "programs/demo/demo_solid_shells.h"
#include "quorvane/cad.h"
#include "quorvane/context.h"
#include "quorvane/dcad.h"
#include "quorvane/mesh.h"
#include "quorvane/plexura.h"
#include "quorvane/sizemap.h"

// The surface mesher calls a run makes; tests put a fake behind them.
struct demo_mesher_api {
  quorvane_plexura_session_t *(*session_new)(quorvane_context_t *context);
  int (*session_delete)(quorvane_plexura_session_t *session);
  int (*set_cad)(quorvane_plexura_session_t *session, quorvane_cad_t *cad);
  int (*set_dcad)(quorvane_plexura_session_t *session, quorvane_dcad_t *dcad);
  int (*set_mesh)(quorvane_plexura_session_t *session, quorvane_mesh_t *mesh);
  int (*set_sizemap)(quorvane_plexura_session_t *session, quorvane_sizemap_t *map);
  demo_param_setter set_param;  // target: the session
  int (*compute_mesh)(quorvane_plexura_session_t *session);
  int (*get_mesh)(quorvane_plexura_session_t *session, quorvane_mesh_t **mesh);
  int (*regain_mesh)(quorvane_plexura_session_t *session);
  int (*wire_location_count)(quorvane_plexura_session_t *session, int vertex, int *count);
  int (*wire_location)(quorvane_plexura_session_t *session, int vertex, int j, int *wire_id, double *t,
                       int *flag);
};

// The library's own calls.
extern const demo_mesher_api demo_plexura_api;

// The output's name (by default the input's followed by _plexura.mesh) into
// OUT_NAME, checked before anything is read: its extension, none of the
// inputs, not an existing file unless replacing is asked, and writable (a
// folder that exists and takes files, a regular file or none, the names
// within the system's limits). 0, or -1 with its message printed.
int demo_check_output(const demo_options &o, std::string &out_name);

// The run with the process-wide options. Returns the computation's status
// (0, or 1 with warnings) once the mesh is written; -1 for a bad or existing
// output name, a periodicity file error, an empty CAD, a missing result or a
// failed write; -5 for memory; or the failing status of a session call or of
// a location query. Every session it makes is deleted before it returns.
// With the solids of the CAD (face tags per solid), each solid's shell is
// checked on its own and against the others (a hole, misoriented sides or
// an overlap make the status 1 with a warning) and written as a subdomain.
int demo_run_surface_mesher(quorvane_context_t *context, quorvane_cad_t *cad, quorvane_dcad_t *dcad,
                            quorvane_mesh_t *mesh, quorvane_sizemap_t *sizemap,
                            const demo_solid_faces *solids = nullptr);
int demo_run_surface_mesher_with(const demo_mesher_api &api, quorvane_context_t *context, quorvane_cad_t *cad,
                                 quorvane_dcad_t *dcad, quorvane_mesh_t *mesh, quorvane_sizemap_t *sizemap,
                                 const demo_solid_faces *solids = nullptr);

// The mesh road: reads a .mesh or .meshb file and, when named, a .sol size
// map of it, and runs the mesher on them. The run's status, or -1 when a
// file cannot be read, -5 without a context.
int demo_mesh_discrete_input(const char *input_name, const char *sizemap_name);

// The run's message callback: readable lines for the surface mesher's
// numbered messages. user_data is null or the set of unmeshed face ids
// (an int_set), which code 3008001 adds to while the set holds arrays.
int demo_message_callback(quorvane_message_t *message, void *user_data);
// True once a library's message named the memory that ran out.
bool demo_memory_named();
// The periodicity declarations reported as not respected in the run so far,
// in words ("face periodicity #1 (faces 4 onto 5)"), comma-separated.
const std::string &demo_periodicity_failures();

#endif
