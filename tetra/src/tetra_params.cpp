#include "tetra/src/tetra_params.h"

#include <cstring>

void tet_param_block_set_defaults(tet_param_block *block, std::int32_t slot) {
  std::memset(block, 0, sizeof *block);
  block->verbose = 10;
  block->max_error_count = -1;
  block->components = 1;
  block->centralpoint = 7500;
  block->optimisation_level = -1;
  block->gradation = -1.0;
  block->volume_proximity_layers = -1;
  block->volume_proximity_gradation = 1.05;
  block->hmin = -1.0;
  block->hmax = -1.0;
  block->maxpropa = -1.0;
  block->report_progress = 1;
  block->scale = 1.0;
  block->optimisation_loop = -1;
  block->Noblind = 1;
  block->QualTarget = -1.0;
  block->minspeed = -1;
  block->slot_index = slot;
  block->initnpmax = 100000;
  block->rectify_jacobian = 1;
  block->jacobian_rectification_respect_input_surface_mesh = 1;
  block->rectify_surface_jacobian_type = 1;
}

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
#define TET_COPY_FIELD(field) destination->field = source->field;
  TET_COPIED_PARAMETERS(TET_COPY_FIELD)
#undef TET_COPY_FIELD
  return 0;
}
