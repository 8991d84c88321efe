#ifndef QV_HEXA_SESSION_H
#define QV_HEXA_SESSION_H

// The hexa session record: the context's callbacks and message sending
// (the shared session base), the borrowed inputs, the parameter values as
// set by name, the kernel record and the last result.

#include <cstdint>
#include <vector>

#include "core/port/core_session_port.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "quorvane/hexa.h"
#include "common/session/param_table.h"
#include "common/session/session_base.h"

struct hex_output_anchor;

constexpr int kHexMaxLayerSurfaceIds = 100;  // boundary_layers_surfaces_id list

// Parameter values in the order of the session record.
struct hex_session_params {
  std::int32_t verbose, debug, min_level, max_level, sharp_level, sizemap_level;
  double min_size, max_size;
  std::int32_t max_memory;  // megabytes
  double ridge_angle;
  std::int32_t subdomains_mode, recover_sharp_angles, compute_ridges, allow_invalid_elements,
      max_number_of_threads, tags, check_coarse_hexahedra, compute_mapping_surface_info, fill_holes,
      triangle_only, number_of_boundary_layers, boundary_layers_subdomain_direction;
  double boundary_layers_geometric_progression, height_of_the_first_layer;
  std::int32_t local_refinement_tag, local_refinement_level;
  double geometric_approximation_angle;
  std::int32_t geometric_size_mode, physical_size_mode, manifold_geometry, display_scaled_jacobian_statistics,
      non_conformal_mode, flatten_hexa_sides;
  double scale_factor;
  std::int32_t *boundary_layers_surfaces_id;  // owned
  std::int32_t boundary_layers_surfaces_id_count;
  std::int32_t cube_mapping, enable_pyramids, element_generation;  // element_generation 1 body_fitting, 0 cartesian
  std::int32_t min_size_relative, max_size_relative;
  std::int32_t boundary_layer_size_mode;  // 1 global, 2 local
  std::int32_t add_anisotropic_inner_layers;
  double blending_growth_rate;
  double cells_across_thickness;
  // Whether min_level was set: a default above a max_level the caller set
  // follows it without a word.
  std::int32_t min_level_given;
};

struct quorvane_hexa_session_t_ {
  quorvane_hexa_session_t_(quorvane_context_t *ctx) : base(qv::kCoreSessionPort, ctx, "HEXA") {}

  qv::session_base base;  // context, callbacks, serialised sending
  quorvane_context_t *context = nullptr;
  quorvane_mesh_t *surface_mesh = nullptr;
  quorvane_mesh_t *background_mesh = nullptr;
  quorvane_sizemap_t *sizemap = nullptr;
  std::int32_t subdomain_seed_count = 0;
  std::int32_t *subdomain_seeds = nullptr;  // three per seed, owned
  quorvane_mesh_t *output_mesh = nullptr;  // handed out once, reads `result`
  hex_output_anchor *output_anchor = nullptr;
  std::int32_t result_pyramids = 0;  // enable_pyramids of the run that made `result`
  hex_session_params params{};
  hex_sink sink{&base, &params.verbose};  // what the kernel record sends through
  hex_kernel *kernel = nullptr;
  hex_mesh *result = nullptr;
  // The input points the last run's boundary missed (the kernel's table,
  // five doubles a point), for a run that refines round them.
  std::vector<double> missed;
  std::int32_t banner_level = 0;
  std::int32_t progress_stage = 0, progress_stage_count = 0;
  double last_progress = 0;
};

void hex_session_set_defaults(quorvane_hexa_session_t *session);
// The parameters' defaults, from the parameter table's default texts.
void hex_params_set_defaults(hex_session_params &params);
// The parameter table, in its order, for the page that lists it.
const qv::param_def *hex_parameter_definitions(int *count);
void hex_session_destroy(void *session);
// Copies the parameters into the kernel record (first step of a compute).
void hex_kernel_load_settings(quorvane_hexa_session_t *session);
// Stage-weighted progress of the session's own scale (no caller).
void hex_report_stage_progress(quorvane_hexa_session_t *session, double percentage);

#endif
