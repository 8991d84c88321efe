#ifndef QV_TETRA_INPUT_IMPORT_H
#define QV_TETRA_INPUT_IMPORT_H

// The bridge from the caller's mesh objects to the session's arrays: reads
// the input volume or surface mesh (or reuses the arrays of an earlier run),
// renumbers it after the enclosing box, keeps the floating edges and the
// required vertices, copies the sizes, sizes the arrays and runs the
// kernel's statistics of the input faces. Returns 0 or a negative status.

#include <cstdint>

#include "tetra/src/tetra_session.h"

int tet_import_input(quorvane_tetra_session_t *session);

// Keeps the input edges that are no side of a triangle. faces holds ntri
// triangle records (a vertex 0 is no vertex); pairs the ne edges (1-based
// vertex pairs, numbers up to nv). On return ne is the number kept and
// face records ntri + 1 .. ntri + ne hold them, sorted, with a third vertex
// 0. Returns 0, or -5 when its work arrays cannot be allocated (nothing is
// changed then).
int tet_filter_floating_edges(std::int64_t &nv, std::int64_t &ntri, std::int64_t *faces, std::int64_t &ne,
                              std::int64_t *pairs);

// After a boundary recovery that failed: whether the input surface crosses
// itself, decided exactly (two triangles meeting beyond their common
// corners), in which case no mesh can hold its triangles. Reports the
// first edge found through a triangle with the kernel's error for an
// edge crossing a face (5120), and returns 1; 0 when it does not cross
// itself or no such edge names it; a status when the mesh cannot be read
// or memory is short.
int tet_name_self_crossing_input(quorvane_tetra_session_t *session);

#endif
