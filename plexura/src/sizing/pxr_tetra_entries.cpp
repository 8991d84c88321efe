// The tetra library's calls the gradation makes. The proximity sessions are
// not part of the tetra library yet: their stand-in computes nothing and
// fails, so meshing goes on with the sizes unchanged.

#include "pxr_gradation.h"
#include "outside_entries.h"
#include "quorvane/tetra.h"
#include "qv_memory.h"

struct pxr_proximity_session {
  quorvane_context_t *context;
};

namespace {

// Returns null both for a null context and for a failed allocation. The caller owns the session
// and gives it back through proximity_standin_delete.
pxr_proximity_session *proximity_standin_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  auto *session = qv::alloc_array<pxr_proximity_session>(1);
  if (session) session->context = context;
  return session;
}
// Names and values are not looked at: with a session, any setting is accepted.
int proximity_standin_set_param(pxr_proximity_session *session, const char *, const char *) {
  return session ? 0 : -1;
}
int proximity_standin_set_surface_mesh(pxr_proximity_session *session, quorvane_mesh_t *mesh) {
  return session && mesh ? 0 : -1;
}
// The set-up calls above succeed, so a caller meets the failure here first.
int proximity_standin_fail(pxr_proximity_session *) { return -1; }
int proximity_standin_write(pxr_proximity_session *, const char *) { return -1; }
// The output is left unwritten, so the status must be checked before it is read.
int proximity_standin_size(pxr_proximity_session *, int, double *) { return -1; }
int proximity_standin_delete(pxr_proximity_session *session) {
  if (!session) return -1;
  quorvane_free(session);
  return 0;
}

constexpr pxr_tetra_entries kLibrary = {
    quorvane_tetra_session_new,
    quorvane_tetra_set_param,
    quorvane_tetra_set_surface_mesh,
    quorvane_tetra_mesh_before_boundary_integrity,
    quorvane_tetra_get_mesh,
    quorvane_tetra_session_delete,
    proximity_standin_new,
    proximity_standin_set_param,
    proximity_standin_set_surface_mesh,
    proximity_standin_fail,
    proximity_standin_write,
    proximity_standin_size,
    proximity_standin_delete,
};

}  // namespace

const pxr_tetra_entries *pxr_default_tetra_entries() { return &kLibrary; }

// The process's own table wins, then the session's, then the library's.
const pxr_tetra_entries *pxr_tetra_entries_of(const plexura_process *process) {
  if (process && process->tetra) return process->tetra;
  if (const pxr_tetra_entries *session = pxr_process_entries(process)->tetra) return session;
  return &kLibrary;
}
