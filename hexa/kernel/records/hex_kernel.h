#ifndef QV_HEX_KERNEL_H
#define QV_HEX_KERNEL_H

// The kernel record of a hexa session: the settings loaded at each
// compute, the layer inputs, the run's progress, timers, error context and
// tracked memory. One per session; its last field points back to it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "hexa/kernel/records/hex_mesh.h"

struct plp_context;
struct hex_sink;

constexpr int kHexChunkLists = 11;
constexpr int kHexPoolObjects = 10000;  // objects per pool chunk
constexpr int kHexNameSize = 1000;
constexpr int kHexMaxLayerGroups = 100;
constexpr int kHexMaxLayerSurfaces = 1000;
constexpr int kHexMaxImprintedSurfaces = 1000;
constexpr int kHexMaxLocalRefinements = 1000;
constexpr int kHexMaxThreads = 128;

// One tracked block. `run` is the compute that took it (0: outside a run),
// so that a failed run can give back exactly its own blocks; a pool's
// chunk is `pooled` and goes back only with its whole list.
struct hex_chunk {
  void *block;
  std::uint64_t size;
  hex_chunk *next;
  std::uint32_t run;
  std::uint32_t pooled;
};

struct hex_layer_group {
  std::int32_t direction;
  std::int32_t physical_count;
  std::int32_t blending_count;
  std::int32_t boundary_hexa_count;
  double first_height;
  double progression;
  double physical_total;
  double last_height;
  double blending_ratio;
  double min_boundary_size;
  double mean_boundary_size;
  // The request as the setters left it, kept by the first plan so that
  // every compute plans from it (the plan scales and equalises the
  // working fields above).
  std::int32_t planned;
  std::int32_t requested_count;
  double requested_height, requested_progression;
};

struct hex_layer_surface {
  std::int32_t id;
  std::int32_t in_use;
  hex_layer_group *group;
};

// The kernel's name texts.
enum hex_name_slot { kHexInputName, kHexOutputName, kHexSizemapName, kHexPatchName, kHexNameSlots };

struct hex_kernel {
  // ---- Settings, loaded at compute time ----
  std::uint64_t max_memory;  // bytes, 0: no limit
  std::int32_t verbose;
  std::int32_t min_level, sizemap_level, sharp_level, max_level, requested_max_level;
  std::int32_t subdomains_mode;
  // Layers whose region is a cavity (inside an even number of the
  // surface's shells) join the outside in modes 3 and 4: set by the
  // body-fitting pipeline when the surface's shells could be read and no
  // record names a cavity.
  std::int32_t void_cavities;
  // The surface whose records name several tags, while the colouring
  // numbers pieces for them: a cavity piece no record names stays empty.
  const struct hex_mesh *seeded_surface;
  std::int32_t allow_invalid_elements;
  std::int32_t compute_ridges;
  std::int32_t thread_count;
  std::int32_t recover_sharp_angles;
  std::int32_t tags;  // 1 keep the triangle references, 0 clear them
  std::int32_t cube_mapping;
  std::int32_t check_coarse_hexahedra;
  std::int32_t mapping;  // surface mapping switch
  std::int32_t geometric_size_mode;
  std::int32_t display_scaled_jacobian_statistics;
  std::int32_t fill_holes;
  std::int32_t triangle_only;
  std::int32_t flatten_hexa_sides;
  std::int32_t reference_ridges;
  double cells_across_thickness;  // octants refined where the part is thinner than this many, 0 off
  // What the octree build measured: the thickness below which half of the
  // surface lies and the level that gives it cells_across_thickness
  // hexahedra (0: none measured).
  double thin_part_width;
  std::int32_t thin_part_level;
  // The deepest level that parts thinner than two cells of max_level were
  // refined to (0: none).
  std::int32_t thin_refined_level;
  // The narrowest gap outside the part whose far wall faces back (a slot
  // or groove) within three cells of max_level, and the level that gives
  // it cells_across_thickness hexahedra (0: none).
  double thin_gap_width;
  std::int32_t thin_gap_level;
  // The size that set the levels (1 max_size, 2 min_size, 0 the levels),
  // as given (a fraction of the diagonal when relative), and the surface's
  // bounding-box diagonal: an empty result from a size beyond the part
  // names that size.
  std::int32_t sized_by, sized_relative;
  double sized_value, part_diagonal;
  double octree_width;  // the root octant's edge; level L's is 2^-L of it
  // The level where the octree stopped for memory (0: it did not), the
  // memory it had to keep within, and the least the level thin_part_level
  // asks (bytes).
  std::int32_t memory_stop_level;
  double octree_budget, thin_level_bytes;
  // Input points the fitted boundary missed by more than the bound (five
  // doubles a point: x, y, z, the radius round it to refine, the edge to
  // refine to), written by the fitting when `record_misses` is set (1:
  // the points a refined run may bring within the bound, 2: every miss);
  // and the same table read by the octree build of a run that refines them.
  std::int32_t record_misses;
  std::int32_t missed_count;
  double *missed_points;
  std::int32_t refine_count;
  const double *refine_points;

  // ---- Layer inputs (accumulate over calls and computes) ----
  std::int32_t layer_group_count;
  std::int32_t boundary_layer_surface_count;
  std::int32_t imprinted_surface_count;
  std::int32_t imprinted_surfaces[kHexMaxImprintedSurfaces];
  std::int32_t anisotropic_layers;  // add_anisotropic_inner_layers
  hex_layer_group layer_groups[kHexMaxLayerGroups];
  hex_layer_surface boundary_layer_surfaces[kHexMaxLayerSurfaces];
  double anisotropic_factor[3];      // X, Y, Z: 0 none, 1 cut
  double anisotropic_cuts[3][4];     // lower, upper, width, height
  std::int32_t anisotropic_level;
  std::uint32_t layer_element_estimate;  // elements the boundary-layer planning expects to add
  std::int32_t max_layers;               // most layers (physical and blending) of a group
  double blending_growth_rate;           // ratio of the blending layers

  // Settings only the former command line fills.
  std::int32_t imprint_ridge_level;
  std::int32_t local_refinement_count;
  std::int32_t local_refinement_min_level, local_refinement_max_level;
  std::int32_t local_refinements[kHexMaxLocalRefinements][2];  // ref, level
  std::int32_t write_64bit_reals;
  std::int32_t progress_display;
  std::int32_t patch_output;
  std::int32_t gpu;
  double size_variation;

  // ---- Run ----
  std::int32_t progress_on;
  plp_context *worker_pool;

  double ridge_angle;                      // degrees
  double ridge_cosine;                     // cosine of the effective ridge angle
  double min_ridge_angle, max_ridge_angle; // 10 and 120 degrees
  double min_ridge_cosine, sharp_cosine;   // their cosines
  double cos30;
  double min_size, max_size;
  // Working coordinates = input coordinates times this power of two (1:
  // the input's own); the errors give their lengths back in the input's.
  double frame_scale;
  double scale_factor;
  double filter_factor;  // fixed at 1.0
  double geometric_approximation_angle;
  double approximation_cosine;

  char names[kHexNameSlots][kHexNameSize];
  std::int32_t min_size_relative, max_size_relative;

  // Wall-clock timers (hex_timer_toggle) and the I/O byte count.
  double time_analysis, time_octree, time_conforming, time_recovery, time_smoothing, time_meshing, time_io,
      time_parallel;
  double time_boundary_layers;  // the layer generation alone (inside time_recovery)
  double io_bytes;

  // Progress: the stages write the counters, the progress thread reads them.
  plp_context *progress_pool;
  std::atomic<std::int32_t> progress_stage, progress_step, progress_steps, progress_stop;
  std::int32_t progress_task;
  std::mutex progress_lock;             // guards the stop's wake-up
  std::condition_variable progress_wake;

  // ---- Error context ----
  std::int32_t run_active;  // a run may be left through a stop
  std::int64_t error_mode;  // 2: silent stops
  std::int64_t error_int[8];
  double error_real[6];
  char error_file[kHexNameSize];
  char error_step[kHexNameSize];
  std::int32_t error_on_edge;  // -4002212 raised for an edge, not a triangle
  std::mutex error_lock;       // stops raised on workers compose one at a time

  // ---- Tracked memory ----
  hex_chunk *chunk_lists[kHexChunkLists];
  void *pool_free[kHexChunkLists];
  std::int32_t chunks_active, chunks_allocated, chunks_released;
  std::int64_t bytes_active, bytes_allocated, bytes_released, bytes_peak;
  std::uint32_t run_number;  // the compute now running (0: none yet)

  const hex_sink *sink;  // the owning session's message sink (null: silent)
};

// A zero-filled kernel with its defaults unset, or null.
hex_kernel *hex_kernel_alloc();
// Stops the worker pool and releases every tracked block; the record stays.
void hex_kernel_release(hex_kernel *kernel);
// Destroys a record from hex_kernel_alloc (its blocks must be released).
void hex_kernel_delete(hex_kernel *kernel);

#endif
