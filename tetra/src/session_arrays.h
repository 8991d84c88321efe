#ifndef QV_TETRA_SESSION_ARRAYS_H
#define QV_TETRA_SESSION_ARRAYS_H

// The session's working arrays: capacities, growth within the memory limit
// (maxnpmax and the memory stop), reallocation by groups, the check that
// the kernel will still find room, the purge of flagged elements and the
// dump of the counts. Every failure is -5; a capacity below what the arrays
// hold is refused before anything is allocated.

#include <cstdint>

#include "tetra/src/tetra_session.h"

// A zero capacity leaves its group alone: vertices, fixed vertices, edges,
// faces, elements.
int tet_reallocate_arrays(quorvane_tetra_session_t *session, std::int64_t nv_max, std::int64_t nv_fix,
                          std::int64_t edges, std::int64_t faces, std::int64_t nt_max);
// The same, then proves that the kernel's own work arrays still fit.
int tet_reallocate_arrays_checked(quorvane_tetra_session_t *session, std::int64_t nv_max, std::int64_t nv_fix,
                                  std::int64_t edges, std::int64_t faces, std::int64_t nt_max);
// First sizing for nv input vertices and nf faces.
int tet_allocate_initial_arrays(quorvane_tetra_session_t *session, std::int64_t nv, std::int64_t nf);
// Vertex capacity for a wanted `base` under the memory limit; records a
// memory stop when the limit is reached.
std::int64_t tet_capped_vertex_capacity(quorvane_tetra_session_t *session, std::int64_t base);
// Doubles the vertex capacity after the kernel ran short; -5 once the
// memory limit has been reached twice.
int tet_grow_vertex_capacity(quorvane_tetra_session_t *session);
int tet_purge_flagged_elements(quorvane_tetra_session_t *session);
void tet_dump_session_counts(quorvane_tetra_session_t *session);

#endif
