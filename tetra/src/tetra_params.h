#ifndef QV_TETRA_PARAMS_H
#define QV_TETRA_PARAMS_H

// The parameter block of a tetra session: the values set by name and read by
// the stage driver, the stage bodies, the input import, the run-parameter
// transfer and the progress relay.

#include <cstdint>

#include "common/session/param_table.h"

constexpr int kTetErrorsFileNameSize = 4096;

struct tet_param_block {
  std::int32_t verbose;
  std::int32_t max_error_count;
  std::int32_t components;
  std::int32_t centralpoint;
  std::int32_t internal_points;
  std::int32_t boundary_regeneration;
  std::int32_t optimisation_level;
  double gradation;
  std::int32_t use_volume_proximity;
  std::int32_t volume_proximity_layers;
  double volume_proximity_gradation;
  double hmin;
  double hmax;
  double maxpropa;
  std::int32_t report_progress;
  double progress_heartbeat;
  std::int32_t sort_facets;
  std::int32_t optimise_worst_elements;
  double scale;
  std::int32_t forcegradation;
  std::int32_t optimisation_loop;
  std::int32_t max_number_of_threads;
  std::int32_t pthreads_mode;
  std::int32_t renum_hilbert;
  std::int32_t Noblind;
  double QualTarget;
  std::int32_t minspeed;
  std::int32_t slot_index;
  std::int32_t automatic_memory;
  std::int32_t memory_stop;
  std::int32_t memory_status;
  std::int32_t maxnpmax;
  std::int32_t initnpmax;
  std::int32_t qualfa;
  std::int32_t nimbus;
  std::int32_t force_output_mesh;
  std::int32_t force_output_quadratic_mesh;
  std::int32_t rectify_surface_jacobian;
  std::int32_t rectify_jacobian;
  std::int32_t jacobian_rectification_respect_input_surface_mesh;
  std::int32_t rectify_surface_jacobian_type;
  std::int32_t use_deprecated_errors;
  char errors_file_name[kTetErrorsFileNameSize];
};

// The defaults of a new session in slot `slot` (the parameter table's
// default texts); the block is cleared first.
void tet_param_block_set_defaults(tet_param_block *block, std::int32_t slot);
// The definitions of the parameters set_param takes, in their order, for
// the page that lists them (a test holds the two together).
const qv::param_def *tet_parameter_definitions(int *count);

// Copies the run parameters a sub-run may change (not the file name, the
// slot, the switches that are only stored); 0, or -1 for a null block.
int tet_copy_param_block(const tet_param_block *source, tet_param_block *destination);

#endif
