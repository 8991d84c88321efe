/*
 * Maps an algorithm code to its mesher, with one replaceable routine in the shared state that
 * overrides the choice.
 */
#include "cleaner/tavrel/srcMesh/algorithms.h"

namespace tavrel {

void pm_set_algorithm_double(pm_algorithm_fn fn) { pm_state().algorithm_double = fn; }

pm_algorithm_fn pm_algorithm_routine(word algorithm) {
  pm_algorithm_fn chosen = nullptr;
  switch (algorithm) {
    case 0: chosen = mappsx; break;
    case 1: chosen = trihsx; break;
    case -1: chosen = pm_mesh_planar_patch; break;
    case 2: chosen = qpavox; break;
    case -2: chosen = qpav2d; break;
    case 3: case -3: chosen = pm_quad_patch_entry; break;
    case 4: case -4: chosen = pm_pavtri_entry; break;
    case -6: chosen = qzpr2d; break;
    case 7: case -7: chosen = redusx; break;
    // Returns before the double is looked at, so an unknown code gives null even when a double is
    // set.
    default: return nullptr;
  }
  return pm_state().algorithm_double != nullptr ? pm_state().algorithm_double : chosen;
}

}  // namespace tavrel
