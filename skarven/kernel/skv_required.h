#ifndef SKV_REQUIRED_H
#define SKV_REQUIRED_H

// Insertion of the fixed vertices into the box (step 3).

#include "skarven/kernel/skv_cavity.h"
#include "skarven/kernel/skv_kernel.h"

// 0, -1 (vertices left out, reported), -5, or a failing insertion status.
int skv_insert_required_vertices(skv_kernel *kernel);
// Errors -8411 [v], warnings 5105 [v, nearest] for the missing vertices.
int skv_report_missing_vertices(skv_kernel *kernel);
// Re-inserts the vertices of the listed tetrahedra and of `layers` rings of
// tetrahedra around them; *count_out (when given) the vertices that went
// back in. Nothing for layers <= 0. 0 or -5, or a re-insertion status.
int skv_reinsert_vertices_around(skv_kernel *kernel, const qv::int_array *tetrahedra, int layers,
                                 const skv_insertion_params *params, int *count_out);
#endif
