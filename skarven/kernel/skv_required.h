#ifndef SKV_REQUIRED_H
#define SKV_REQUIRED_H

// Insertion of the fixed vertices into the box (step 3).

#include "skarven/kernel/skv_kernel.h"

// 0, -1 (vertices left out, reported), -5, or a failing insertion status.
int skv_insert_required_vertices(skv_kernel *kernel);
// Errors -8411 [v], warnings 5105 [v, nearest] for the missing vertices.
int skv_report_missing_vertices(skv_kernel *kernel);
// The optimisation sweep of the late rounds; nothing yet.
int skv_optimise_required(skv_kernel *kernel);

#endif
