/*
 * Copies the listed run parameters from one block to another, field by field; a field absent from
 * the list, such as report_progress, sort_facets or slot_index, keeps the value the destination
 * already had.
 */
#include "tetra/src/tetra_params.h"


// The fields a sub-run saves and restores.
#define TET_COPIED_PARAMETERS(X)                                                                  \
  X(max_error_count) X(verbose) X(components) X(centralpoint) X(boundary_regeneration)            \
  X(optimisation_level) X(gradation) X(use_volume_proximity) X(volume_proximity_layers)            \
  X(volume_proximity_gradation) X(optimise_worst_elements) X(hmin) X(hmax) X(maxpropa)             \
  X(forcegradation) X(scale) X(optimisation_loop) X(Noblind) X(QualTarget) X(minspeed)             \
  X(memory_status) X(maxnpmax) X(initnpmax) X(force_output_mesh) X(rectify_surface_jacobian)       \
  X(max_number_of_threads) X(pthreads_mode) X(renum_hilbert) X(use_deprecated_errors)

int tet_copy_param_block(const tet_param_block *source, tet_param_block *destination) {
  if (!source || !destination) return -1;
// Expanded once per name in the list, so a field added to the block is copied only if it is listed
// too.
#define TET_COPY_FIELD(field) destination->field = source->field;
  TET_COPIED_PARAMETERS(TET_COPY_FIELD)
#undef TET_COPY_FIELD
  return 0;
}
