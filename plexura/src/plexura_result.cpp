// After a run: the result mesh lent to the caller and given back, where
// each result vertex lies on the CAD, the entities left intersecting, and
// the library's version.

#include <cstdio>

#include "maker_block.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "quorvane/mesh_file.h"

namespace {

// The two states form a handshake: lending the mesh sets 6, and giving it back is accepted only
// from 6 and sets 4. A second return with no new lend between them is therefore an error.
constexpr int kLentState = 6;
constexpr int kRegainedState = 4;
constexpr char kLentMeshFileName[] = "aa.mesh";

// Must agree with the three numbers returned at the end of the file: 1.0-0 stands for major 1,
// minor 0, patch 0. The ident string below repeats it too, so a version change touches all of
// them.
constexpr char kVersionString[] = "Plexura 1.0-0";
// Adjacent literals and macros join into one string at compile time. The date and time are those
// of compiling this source, so rebuilding other sources alone leaves them unchanged.
constexpr char kIdentString[] = "$Plexura: Quorvane Plexura 1.0-0 (" QV_RELEASE_MONTH
                                ") $\n"
                                "$Plexura: " QV_MAKER_RIGHTS
                                " $\n"
                                "$Plexura: Compiled " __DATE__ " " __TIME__ " GMT on Linux_64 $";

// The internal mesh the queries read, or null for a bad session.
pxr_mesh *queried_mesh(quorvane_plexura_session_t *session) {
  // Null also when the session holds no internal mesh. One null test in a caller thus covers both
  // cases and makes it valid to read the session's entries afterwards.
  return session ? session->internal_mesh : nullptr;
}

using CountBody = int (*)(pxr_mesh *, int, int *);

// The body argument is a pointer to a member that itself holds a function pointer, so the four
// public counts share these checks and differ only in the entry they select.
quorvane_status_t location_count(quorvane_plexura_session_t *session, int vertex, int *count,
                                 CountBody pxr_outside_entries::*body) {
  pxr_mesh *mesh = queried_mesh(session);
  // A result the decimation tool built has no CAD locations: none of any
  // kind for each of its vertices.
  if (!mesh && session && session->result_mesh && session->result_decimated && count) {
    // Starting from 0 means that every vertex is refused below if the count call leaves this
    // unset.
    int vertices = 0;
    quorvane_mesh_get_vertex_count(session->result_mesh, &vertices);
    // Vertices are numbered from 1: with 5 vertices, 1 to 5 get a count of zero, while 0 and 6 are
    // errors that leave the caller's count untouched.
    if (vertex < 1 || vertex > vertices) return QUORVANE_STATUS_ERROR;
    *count = 0;
    return QUORVANE_STATUS_OK;
  }
  if (!mesh || !count) return QUORVANE_STATUS_ERROR;
  return (session->entries->*body)(mesh, vertex, count);
}

using IntersectingCount = int (*)(pxr_mesh *, int *);
using IntersectingId = int (*)(pxr_mesh *, int, int *);

quorvane_status_t intersecting_count(quorvane_plexura_session_t *session, int *count,
                                     IntersectingCount pxr_outside_entries::*body) {
  pxr_mesh *mesh = queried_mesh(session);
  if (!mesh || !count) return QUORVANE_STATUS_ERROR;
  return (session->entries->*body)(mesh, count);
}

// The two entries must be of the same kind, since the index is checked against the count of the
// first and then used by the second.
quorvane_status_t intersecting_id(quorvane_plexura_session_t *session, int i, int *id,
                                  IntersectingCount pxr_outside_entries::*count_body,
                                  IntersectingId pxr_outside_entries::*id_body) {
  pxr_mesh *mesh = queried_mesh(session);
  if (!mesh || !id) return QUORVANE_STATUS_ERROR;
  // The bodies trust the index; it is checked here.
  int count = 0;
  // With a count of 3, indices 1 to 3 pass and 0 or 4 fail; a count of 0 refuses every index. A
  // failing count call ends the test first, and its own status is replaced by the general error.
  if ((session->entries->*count_body)(mesh, &count) != 0 || i < 1 || i > count) return QUORVANE_STATUS_ERROR;
  return (session->entries->*id_body)(mesh, i, id);
}

}  // namespace

extern "C" {

// The mesh is built on the first request and kept in the session, so later calls lend the same
// pointer until the session's result is cleared. The caller borrows it and must not free it.
quorvane_status_t quorvane_plexura_get_mesh(quorvane_plexura_session_t *session, quorvane_mesh_t **mesh) {
  // Cleared before any check, so a failed call leaves null rather than a stale pointer.
  if (mesh) *mesh = nullptr;
  if (!session || !mesh) return QUORVANE_STATUS_ERROR;
  if (!session->result_mesh) {
    // Held locally until the build has succeeded: a failure leaves the session without a result
    // mesh and its state unchanged, and the next call builds again.
    quorvane_mesh_t *built = nullptr;
    if (int status = session->entries->pxr_older_core_result_mesh(session, &built); status != 0)
      return status;
    if (!built) return QUORVANE_STATUS_ERROR;
    quorvane_context_detach_object(session->context, built);  // the session alone frees it
    session->result_mesh = built;
    // Written once, when the mesh is built, not on each lend. The outcome of the write is not
    // looked at, so it cannot make the lend fail.
    if (session->flags & kPxrDebug) {
      // Room for the directory, 8 bytes for the file name with its terminator, and 1 for the
      // slash. A directory of "." gives "./aa.mesh".
      char path[kPxrDirectorySize + sizeof kLentMeshFileName + 1];
      std::snprintf(path, sizeof path, "%s/%s", session->debug_directory, kLentMeshFileName);
      quorvane_mesh_write_mesh(built, path);
    }
  }
  *mesh = session->result_mesh;
  // Set on every call and not counted: two lends in a row need just one return.
  session->state = kLentState;
  return QUORVANE_STATUS_OK;
}

// Changes the state alone. The mesh stays in the session, so the next lend needs no rebuild.
quorvane_status_t quorvane_plexura_regain_mesh(quorvane_plexura_session_t *session) {
  if (!session || session->state != kLentState) return QUORVANE_STATUS_ERROR;
  session->state = kRegainedState;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_plexura_data_get_mesh(quorvane_plexura_session_t *session,
                                                 quorvane_mesh_t **mesh) {
  return quorvane_plexura_get_mesh(session, mesh);
}

quorvane_status_t quorvane_plexura_data_regain_mesh(quorvane_plexura_session_t *session) {
  return quorvane_plexura_regain_mesh(session);
}

quorvane_status_t quorvane_plexura_get_vertex_location_on_face_count(quorvane_plexura_session_t *session,
                                                                     int vertex, int *count) {
  return location_count(session, vertex, count, &pxr_outside_entries::pxr_mesh_get_location_count_on_face);
}

quorvane_status_t quorvane_plexura_get_vertex_location_on_edge_count(quorvane_plexura_session_t *session,
                                                                     int vertex, int *count) {
  return location_count(session, vertex, count, &pxr_outside_entries::pxr_mesh_get_location_count_on_edge);
}

quorvane_status_t quorvane_plexura_get_vertex_location_on_wire_count(quorvane_plexura_session_t *session,
                                                                     int vertex, int *count) {
  return location_count(session, vertex, count, &pxr_outside_entries::pxr_mesh_get_location_count_on_wire);
}

quorvane_status_t quorvane_plexura_get_vertex_location_on_vertex_count(quorvane_plexura_session_t *session,
                                                                       int vertex, int *count) {
  return location_count(session, vertex, count, &pxr_outside_entries::pxr_mesh_get_location_count_on_vertex);
}

// Unlike the intersecting queries, this passes the vertex and j on without a range check. It needs
// the internal mesh, so a decimated result gives an error here, though its location count is zero.
quorvane_status_t quorvane_plexura_get_vertex_location_on_face(quorvane_plexura_session_t *session,
                                                               int vertex, int j, int *face_id, double uv[2],
                                                               int *flag) {
  pxr_mesh *mesh = queried_mesh(session);
  if (!mesh || !face_id || !uv || !flag) return QUORVANE_STATUS_ERROR;
  quorvane_cad_face_t *face = nullptr;
  // The entry yields a CAD face, which is then turned into its id. On failure the id is never
  // looked up and face_id stays as it was.
  if (int s = session->entries->pxr_mesh_get_location_on_face(mesh, vertex, j, &face, uv, flag); s != 0)
    return s;
  return quorvane_cad_face_get_uid(face, face_id);
}

quorvane_status_t quorvane_plexura_get_vertex_location_on_edge(quorvane_plexura_session_t *session,
                                                               int vertex, int j, int *edge_id, double *t,
                                                               int *flag) {
  pxr_mesh *mesh = queried_mesh(session);
  if (!mesh || !edge_id || !t || !flag) return QUORVANE_STATUS_ERROR;
  quorvane_cad_edge_t *edge = nullptr;
  if (int s = session->entries->pxr_mesh_get_location_on_edge(mesh, vertex, j, &edge, t, flag); s != 0)
    return s;
  return quorvane_cad_edge_get_uid(edge, edge_id);
}

quorvane_status_t quorvane_plexura_get_vertex_location_on_wire(quorvane_plexura_session_t *session,
                                                               int vertex, int j, int *wire_id, double *t,
                                                               int *flag) {
  pxr_mesh *mesh = queried_mesh(session);
  if (!mesh || !wire_id || !t || !flag) return QUORVANE_STATUS_ERROR;
  quorvane_cad_wire_t *wire = nullptr;
  if (int s = session->entries->pxr_mesh_get_location_on_wire(mesh, vertex, j, &wire, t, flag); s != 0)
    return s;
  return quorvane_cad_wire_get_uid(wire, wire_id);
}

// Same two steps as for faces, but with no parameter to return, as a CAD vertex is a single point.
quorvane_status_t quorvane_plexura_get_vertex_location_on_vertex(quorvane_plexura_session_t *session,
                                                                 int vertex, int j, int *vertex_id,
                                                                 int *flag) {
  pxr_mesh *mesh = queried_mesh(session);
  if (!mesh || !vertex_id || !flag) return QUORVANE_STATUS_ERROR;
  quorvane_cad_vertex_t *cad_vertex = nullptr;
  if (int s = session->entries->pxr_mesh_get_location_on_vertex(mesh, vertex, j, &cad_vertex, flag); s != 0)
    return s;
  return quorvane_cad_vertex_get_uid(cad_vertex, vertex_id);
}

// Has no special case for a decimated result: without an internal mesh this is an error, not a
// count of zero.
quorvane_status_t quorvane_plexura_get_intersecting_face_count(quorvane_plexura_session_t *session,
                                                               int *count) {
  return intersecting_count(session, count, &pxr_outside_entries::pxr_mesh_get_intersecting_face_count);
}

quorvane_status_t quorvane_plexura_get_intersecting_edge_count(quorvane_plexura_session_t *session,
                                                               int *count) {
  return intersecting_count(session, count, &pxr_outside_entries::pxr_mesh_get_intersecting_edge_count);
}

quorvane_status_t quorvane_plexura_get_intersecting_face(quorvane_plexura_session_t *session, int i,
                                                         int *id) {
  return intersecting_id(session, i, id, &pxr_outside_entries::pxr_mesh_get_intersecting_face_count,
                         &pxr_outside_entries::pxr_mesh_get_intersecting_face);
}

quorvane_status_t quorvane_plexura_get_intersecting_edge(quorvane_plexura_session_t *session, int i,
                                                         int *id) {
  return intersecting_id(session, i, id, &pxr_outside_entries::pxr_mesh_get_intersecting_edge_count,
                         &pxr_outside_entries::pxr_mesh_get_intersecting_edge);
}

int quorvane_plexura_get_version_major(void) { return 1; }
int quorvane_plexura_get_version_minor(void) { return 0; }
int quorvane_plexura_get_version_patch(void) { return 0; }
// Points to static storage, valid for the life of the program; the caller must not free it.
const char *quorvane_plexura_get_version_string(void) { return kVersionString; }
const char *quorvane_plexura_get_version_ident_string(void) { return kIdentString; }

}  // extern "C"
