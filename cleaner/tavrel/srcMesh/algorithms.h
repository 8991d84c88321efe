#ifndef QV_CLEANER_TAVREL_ALGORITHMS_H
#define QV_CLEANER_TAVREL_ALGORITHMS_H

// The algorithm routines of the patch entry's dispatch. The triangulations (1, -1) live in planar.cpp, the
// plane paving (-2) in paving.cpp, the mapping (0) in mapping.cpp, the
// zone layers (-6) in zone_mesher.cpp; the others without a mesher yet
// (2, 4, -4) make no element.
// A test may put a double in place of whichever is chosen.

#include "cleaner/tavrel/srcC/pm_patch.h"

namespace tavrel {

void mappsx(const pm_algorithm_args &args);                // 0: structured mapping
void trihsx(const pm_algorithm_args &args);                // 1: triangulation on the surface
void pm_mesh_planar_patch(const pm_algorithm_args &args);  // -1: planar triangulation
void qpavox(const pm_algorithm_args &args);                // 2: paving on the surface
void qpav2d(const pm_algorithm_args &args);                // -2: paving in the plane (paving.cpp)
void pm_quad_patch_entry(const pm_algorithm_args &args);   // 3, -3
void pm_pavtri_entry(const pm_algorithm_args &args);       // 4, -4
void qzpr2d(const pm_algorithm_args &args);                // -6: zone layers (zone_mesher.cpp)
void redusx(const pm_algorithm_args &args);                // 7, -7: reduction

// The routine for an algorithm code (after the surface adjustment), or
// null for 5, -5, 6 and codes outside -7 .. 7.
using pm_algorithm_fn = void (*)(const pm_algorithm_args &);
pm_algorithm_fn pm_algorithm_routine(word algorithm);

// Test seam: the double runs in place of the chosen routine (null: none).
void pm_set_algorithm_double(pm_algorithm_fn fn);

}  // namespace tavrel

#endif
