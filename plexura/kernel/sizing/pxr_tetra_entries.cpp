// The tetra library's calls the gradation makes. The gradation's proximity
// handle is the library's own session under the name the table is typed on.

#include "plexura/kernel/sizing/pxr_gradation.h"
#include "plexura/kernel/pipeline/outside_entries.h"
#include "quorvane/tetra.h"

namespace {

// Fills a pxr_tetra_entries table with the quorvane_tetra and quorvane_proximity functions and
// decides which table a process uses. The proximity calls go through thin wrappers because the
// table is typed on pxr_proximity_session; proximity_new casts the library's handle to that type
// and library_session casts it back before each later call. The handle is only ever a renamed
// pointer, so it must not be dereferenced as a pxr_proximity_session.
quorvane_proximity_session_t *library_session(pxr_proximity_session *session) {
  return reinterpret_cast<quorvane_proximity_session_t *>(session);
}

pxr_proximity_session *proximity_new(quorvane_context_t *context) {
  return reinterpret_cast<pxr_proximity_session *>(quorvane_proximity_session_new(context));
}
int proximity_set_param(pxr_proximity_session *session, const char *name, const char *value) {
  return quorvane_proximity_set_param(library_session(session), name, value);
}
int proximity_set_surface_mesh(pxr_proximity_session *session, quorvane_mesh_t *mesh) {
  return quorvane_proximity_set_surface_mesh(library_session(session), mesh);
}
int proximity_compute(pxr_proximity_session *session) {
  return quorvane_proximity_compute(library_session(session));
}
int proximity_write(pxr_proximity_session *session, const char *file) {
  return quorvane_proximity_write_vertex_sizes(library_session(session), file);
}
int proximity_size(pxr_proximity_session *session, int i, double *size) {
  return quorvane_proximity_get_vertex_size(library_session(session), i, size);
}
int proximity_delete(pxr_proximity_session *session) {
  return quorvane_proximity_session_delete(library_session(session));
}

// The initialiser is positional: the order must match the members of pxr_tetra_entries, tetra
// calls first and proximity calls after them.
constexpr pxr_tetra_entries kLibrary = {
    quorvane_tetra_session_new,
    quorvane_tetra_set_param,
    quorvane_tetra_set_surface_mesh,
    quorvane_tetra_mesh_before_boundary_integrity,
    quorvane_tetra_get_mesh,
    quorvane_tetra_session_delete,
    proximity_new,
    proximity_set_param,
    proximity_set_surface_mesh,
    proximity_compute,
    proximity_write,
    proximity_size,
    proximity_delete,
};

}  // namespace

const pxr_tetra_entries *pxr_default_tetra_entries() { return &kLibrary; }

// The process's own table wins, then the one from pxr_process_entries, then the library's. A null
// process skips only the first choice, and the result of pxr_process_entries is dereferenced
// unchecked, so it must not be null.
const pxr_tetra_entries *pxr_tetra_entries_of(const plexura_process *process) {
  if (process && process->tetra) return process->tetra;
  if (const pxr_tetra_entries *session = pxr_process_entries(process)->tetra) return session;
  return &kLibrary;
}
