#include "hexa/src/run_driver.h"

#include "hexa/kernel/layers/hex_anisotropic_layers.h"
#include "hexa/kernel/layers/hex_boundary_layers.h"
#include "hexa/kernel/layers/hex_layer_generation.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/pipeline/hex_timer.h"
#include "hexa/src/input_import.h"
#include "common/plp/plp.h"
#include "common/session/session_base.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/recovery/hex_recovery.h"
#include "hexa/kernel/reports/hex_reports.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"
#include "hexa/kernel/surface/hex_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A timer the run has started; toggled back if the run fails on the way.
class running_timer {
 public:
  explicit running_timer(double *slot) : slot_(slot) { hex_timer_toggle(slot_); }
  void stop() {
    if (slot_) hex_timer_toggle(slot_);
    slot_ = nullptr;
  }
  ~running_timer() { stop(); }

 private:
  double *slot_;
};

// Starts the pipeline's worker pool; false when it cannot be had.
bool start_workers(hex_kernel *kernel) {
  // All the processors the process may run on (under taskset, not the
  // machine's).
  if (kernel->thread_count == 0) kernel->thread_count = plp_usable_processors();
  if (kernel->thread_count > kHexMaxThreads) kernel->thread_count = kHexMaxThreads;
  kernel->worker_pool = plp_init(kernel->thread_count);
  return kernel->worker_pool != nullptr;
}

void stop_workers(hex_kernel *kernel) {
  plp_stop(kernel->worker_pool);
  kernel->worker_pool = nullptr;
}

// Ends the run with a message: a stage this build lacks, or a result
// that must not be handed out.
[[noreturn]] void refuse(hex_kernel *kernel, int code, const char *text) {
  hex_send_message(kernel->sink, code, text);
  throw hex_stop{-1};
}

// Memory, mostly: their stacks and records cannot be allocated.
constexpr char kNoWorkersText[] =
    "The worker threads cannot be started: not enough memory for their stacks and records; no mesh is produced.\n";

// The staircase road has no anisotropic layers.
void refuse_missing_stages(hex_kernel *kernel, bool cartesian) {
  if (cartesian && kernel->anisotropic_layers)
    refuse(kernel, kHexStagesMissing,
           "Anisotropic inner layers are not built for the cartesian road: no mesh is produced.\n");
}

// Each component of a triangle mesh turned to face out of what it
// encloses.
void orient_outward(hex_mesh *m) {
  std::int32_t components = 0;
  for (std::int32_t t = 1; t <= m->triangle_count; ++t) components = std::max(components, m->triangles[t].component);
  for (std::int32_t c = 1; c <= components; ++c) {
    double volume = 0;
    for (std::int32_t t = 1; t <= m->triangle_count; ++t) {
      const hex_triangle &tr = m->triangles[t];
      if (tr.component != c) continue;
      const double *p[4] = {hex_xyz(tr.v[0]), hex_xyz(tr.v[0]), hex_xyz(tr.v[1]), hex_xyz(tr.v[2])};
      const double origin[3] = {0, 0, 0};
      p[0] = origin;
      volume += hex_tet_det(p);
    }
    if (volume >= 0) continue;
    for (std::int32_t t = 1; t <= m->triangle_count; ++t) {
      hex_triangle &tr = m->triangles[t];
      if (tr.component != c) continue;
      std::swap(tr.v[1], tr.v[2]);
      // Sides 1 and 2 trade places: their ridge bits with them.
      const std::uint8_t f = tr.edge_flags;
      tr.edge_flags = static_cast<std::uint8_t>((f & 2) | ((f & 4) << 1) | ((f & 8) >> 1));
      hex_triangle_unit_normal(tr);
    }
  }
}

// The emergency pass after a smoothing, when a hexahedron is invalid or
// below the threshold (never with allow_invalid_elements).
void emergency_if_needed(hex_kernel *k, hex_mesh *mesh, double threshold, int stage) {
  // The triangle-only road drops its hexahedra: the pass would only pull
  // corners and ridges off the input before the guarded projection.
  if (k->allow_invalid_elements || k->triangle_only) return;
  if (mesh->invalid_hexahedron_count == 0 && !(threshold > mesh->min_quality)) return;
  if (k->progress_on) hex_progress_set(k, stage, 1, 1);
  hex_emergency_results(k, mesh, threshold);
}

// The stages do not poll the interrupt callback: the run asks it before
// each one and stops there, with no mesh.
void stop_if_interrupted(hex_kernel *k) { hex_stop_if_interrupted(k); }

// A timed stage: toggles `slot` around `body`, the interrupt asked first.
template <class Body>
void timed(hex_kernel *k, double *slot, Body &&body) {
  stop_if_interrupted(k);
  running_timer t(slot);
  body();
}

// A staircase mesh keeps one subdomain per surface component when its
// octree caught them all; otherwise a warning, and the hexahedra near the
// smaller components are told apart (3).
void check_cartesian_subdomains(hex_kernel *k, hex_mesh *mesh, const hex_mesh *surface) {
  std::int32_t top = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) top = std::max(top, mesh->hexahedra[i].subdomain);
  if (top - 1 == surface->component_count) {
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i)
      if (mesh->hexahedra[i].subdomain > 2) mesh->hexahedra[i].subdomain = 1;
    return;
  }
  hex_send_message(k->sink, 4008302, "the octree is not refined enough to capture every subdomains.\n");
  hex_mark_minor_subdomain_hexes(k, mesh, surface);
}

// Whether the surface's subdomain records name more than one tag.
bool seeds_name_several_tags(const hex_mesh *surface) {
  const std::int32_t *seeds = surface->subdomain_seeds;
  if (!seeds) return false;
  for (std::int32_t i = 2; i <= surface->subdomain_count; ++i)
    if (seeds[3 * i + 2] != seeds[5]) return true;
  return false;
}

// Analysis, octree, conforming, colouring, recovery and reallocation: the
// stages both pipelines share.
hex_mesh *recovered_mesh(hex_kernel *k, hex_mesh *surface, hex_mesh *size_mesh, bool cartesian = false) {
  hex_section_header(k, "Analyzing the surface mesh", true);
  timed(k, &k->time_analysis, [&] {
    if (k->cube_mapping) hex_cube_map_forward(surface);
    hex_analyze_surface(k, surface);
    if (size_mesh && k->verbose >= 1) {
      hex_sendf(k->sink, 0, " Supplemental size mesh: %s\n", "size map");
      hex_sendf(k->sink, 0, " %12lld local sizes loaded\n", static_cast<long long>(size_mesh->vertex_count));
    }
  });
  hex_section_header(k, "Building and conforming the octree", false);
  hex_octree *octree = nullptr;
  timed(k, &k->time_octree, [&] {
    octree = octree_init_box(k, surface);
    octree_build(k, octree, surface, size_mesh);
  });
  hex_mesh *mesh = nullptr;
  timed(k, &k->time_conforming, [&] { mesh = hex_conform_octree(k, octree, surface); });
  hex_section_header(k, "Subdomains and boundary recovery", false);
  // Numbering by depth alone gives side-by-side solids one number, which
  // their seeds, naming different tags, then both claim: the colouring
  // numbers each face-connected piece instead; the later stages keep their
  // manifold handling.
  const bool by_piece = k->subdomains_mode == 3 && seeds_name_several_tags(surface);
  // The staircase keeps the outermost solids only, and checks their count.
  k->void_cavities = !cartesian && surface->void_cavities;
  timed(k, &k->time_recovery, [&] {
    if (by_piece) k->subdomains_mode = 4, k->seeded_surface = surface;
    hex_colour_subdomains(k, mesh);
    k->seeded_surface = nullptr;
    if (by_piece && k->subdomains_mode == 4) k->subdomains_mode = 3;
    hex_recover_boundary(k, mesh);
    if (cartesian) check_cartesian_subdomains(k, mesh, surface);
    // The layer plan sizes the reallocation's room for the layers.
    if (k->boundary_layer_surface_count > 0) hex_prepare_boundary_layers(k, mesh, surface);
    hex_reallocate_mesh(k, mesh);
  });
  return mesh;
}

// Back from the unit box, the surface with the result so that the
// statistics, the mapping and the seeds compare them in the caller's frame.
void map_back(hex_mesh *mesh, hex_mesh *surface) {
  hex_cube_map_back(mesh, surface);
  hex_cube_map_back(surface, surface);
  for (std::int32_t t = 1; t <= surface->triangle_count; ++t) hex_triangle_unit_normal(surface->triangles[t]);
  surface->surface_area = hex_surface_area(surface);
}

void count_coarse(hex_kernel *k, hex_mesh *mesh) {
  if (!k->check_coarse_hexahedra) return;
  mesh->coarse_hexahedron_count = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i)
    mesh->coarse_hexahedron_count += (mesh->hexahedra[i].state & 0x200) != 0;
}

// Surface links, targets and octant lists are not followed once the
// boundary is extracted: cleared before their chunks go (the targets' go
// with the surface).
void release_links(hex_kernel *k, hex_mesh *mesh) {
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) mesh->hexahedra[i].boundary_faces = nullptr;
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i)
    mesh->vertices[i].target = nullptr, mesh->vertices[i].octant_triangles = nullptr;
  hex_free_list(k, 3);
  hex_free_list(k, 10);
}

// The working frame of a run. The kernel keeps some measures in single
// precision (element qualities, sizes), which overflow past 3.4e38 and
// lose what lies below 1e-38: the sample sphere times 1e40 came out as
// NaN, times 1e-100 was refused as too thin. A surface wider than 2^64
// or narrower than 2^-64 is meshed at a power of two that brings its
// width to 1..2 (no digit of a coordinate changes), with every length the
// run reads, and the mesh is taken back.
constexpr int kFrameWidestExponent = 64;

class working_frame {
 public:
  explicit working_frame(hex_kernel *k) : k_(k) { k_->frame_scale = 1; }
  working_frame(const working_frame &) = delete;
  working_frame &operator=(const working_frame &) = delete;
  ~working_frame() {
    if (scale_ == 1) return;
    scale_kernel(1 / scale_);
    k_->frame_scale = 1;
  }

  double scale() const { return scale_; }

  // Chooses the scale from the imported surface and takes the surface and
  // the kernel's lengths to it.
  void enter(hex_mesh *surface) {
    double low[3], high[3];
    hex_vertex_box(surface, low, high);
    // Half the extent: no overflow between the largest finite coordinates.
    double half = 0;
    for (int a = 0; a < 3; ++a) half = std::fmax(half, high[a] / 2 - low[a] / 2);
    if (!(half > 0)) return;
    const int exponent = std::ilogb(half) + 1;  // the width is 2^exponent to 2^(exponent + 1)
    if (exponent >= -kFrameWidestExponent && exponent < kFrameWidestExponent) return;
    scale_ = std::ldexp(1.0, -exponent);
    for (std::int32_t i = 1; i <= surface->vertex_count; ++i) {
      double *p = hex_xyz(&surface->vertices[i]);
      for (int a = 0; a < 3; ++a) p[a] *= scale_;
    }
    scale_kernel(scale_);
    k_->frame_scale = scale_;
    if (k_->verbose >= 1)
      hex_sendf(k_->sink, 0, " The surface is %g wide: meshed at %g times its size and brought back\n",
                2 * half, scale_);
  }

  // The result in the input's frame: vertices and mapping distances.
  void leave(hex_mesh *result) const {
    if (scale_ == 1) return;
    for (std::int32_t i = 1; i <= result->vertex_count; ++i) {
      double *p = hex_xyz(&result->vertices[i]);
      for (int a = 0; a < 3; ++a) p[a] /= scale_;
    }
    if (result->quad_mapping)
      for (std::int32_t i = 1; i <= result->quad_mapping_count; ++i) result->quad_mapping[i].distance /= scale_;
    if (result->triangle_mapping)
      for (std::int32_t i = 1; i <= result->triangle_mapping_count; ++i)
        result->triangle_mapping[i].distance /= scale_;
  }

 private:
  // The lengths a run reads from the settings and the layer inputs, the
  // latter kept from compute to compute: taken there and back exactly.
  void scale_kernel(double factor) {
    if (!k_->min_size_relative) k_->min_size *= factor;
    if (!k_->max_size_relative) k_->max_size *= factor;
    for (auto &cut : k_->anisotropic_cuts)
      for (double &length : cut) length *= factor;
    for (std::int32_t i = 0; i < k_->layer_group_count; ++i) {
      k_->layer_groups[i].first_height *= factor;
      k_->layer_groups[i].requested_height *= factor;
    }
  }

  hex_kernel *k_;
  double scale_ = 1;
};

// A mesh with a vertex at no finite place is never handed out.
void refuse_non_finite(hex_kernel *k, const hex_mesh *mesh) {
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    const double *p = hex_xyz(&mesh->vertices[i]);
    if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) continue;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Vertex %d of the mesh has a coordinate that is not a finite number: no mesh is produced.\n",
                  static_cast<int>(i));
    refuse(k, kHexNotFiniteResult, text);
  }
}

// Positive corner Jacobians do not keep hexahedra from reaching into each
// other: solids a sliver apart, or walls of a pocket narrower than the
// octants there, fitted onto their own walls from both sides. Refused
// (warned of with allow_invalid_elements), naming the gap between the
// walls found there and the level giving cells_across_thickness
// hexahedra across it.
void refuse_overlaps(hex_kernel *k, const hex_mesh *mesh, const hex_mesh *surface) {
  const hex_overlap_count o = hex_find_overlaps(k, mesh, surface);
  if (o.crossing_pairs == 0 && o.inner_vertices == 0 && o.bridged_faces == 0) return;
  const double unit = k->frame_scale > 0 ? k->frame_scale : 1;
  char where[500];
  if (o.crossing_pairs == 0 && o.inner_vertices == 0)
    std::snprintf(where, sizeof where,
                  "Regions %d and %d of the mesh meet in %lld faces across a gap between solids of the surface, "
                  "the first near (%g, %g, %g)",
                  static_cast<int>(o.regions[0]), static_cast<int>(o.regions[1]),
                  static_cast<long long>(o.bridged_faces), o.at[0] / unit, o.at[1] / unit, o.at[2] / unit);
  else
    std::snprintf(where, sizeof where,
                  "The mesh's boundary crosses itself: %lld pairs of boundary faces cross and %lld boundary "
                  "vertices lie inside other hexahedra, the first near (%g, %g, %g)",
                  static_cast<long long>(o.crossing_pairs), static_cast<long long>(o.inner_vertices),
                  o.at[0] / unit, o.at[1] / unit, o.at[2] / unit);
  char gap[300] = "";
  // The level giving cells_across_thickness hexahedra across the width
  // named; for a wedge it helps where the walls part again or end in a
  // round, not where they meet at an edge.
  const double cells = k->cells_across_thickness > 0 ? k->cells_across_thickness : 3;
  const int level = o.gap > 0 && k->octree_width > 0
                        ? static_cast<int>(std::clamp(std::ceil(std::log2(cells * k->octree_width / o.gap)), 4.0,
                                                      kHexOctreeLevels - 1.0))
                        : 0;
  // Walls closing in at an angle meet within a few times their width (two
  // solids touching with a wedge between them, a capacitor's can on its
  // base).
  const double closes = std::tan(o.gap_angle * 3.14159265358979323846 / 180);
  if (o.gap > 0 && closes > 0 && o.gap / closes < 8 * std::ldexp(k->octree_width, -k->max_level)) {
    std::snprintf(gap, sizeof gap,
                  ", where walls of the surface lie %g apart and close in on each other at %.3g degrees, a wedge "
                  "narrower than the hexahedra there up to where they meet (max_level=%d gives %g hexahedra across "
                  "it there)",
                  o.gap / unit, o.gap_angle, level, cells);
  } else if (o.gap > 0 && k->octree_width > 0) {
    std::snprintf(gap, sizeof gap,
                  ", where walls of the surface lie %g apart, a gap narrower than the hexahedra there (max_level=%d "
                  "gives %g hexahedra across it)",
                  o.gap / unit, level, cells);
  }
  char text[800];
  if (k->allow_invalid_elements) {
    std::snprintf(text, sizeof text, "%s%s.\n", where, gap);
    hex_send_message(k->sink, kHexOverlapWarning, text);
    return;
  }
  std::snprintf(text, sizeof text, "%s%s: no mesh is produced.\n", where, gap);
  refuse(k, kHexInvalidResult, text);
}

// Where solids touch along an edge or at a point, the fitting drew
// hexahedra of one across the outside's wedge between them, their
// centres outside every solid (two unit cubes along an edge turned off
// the axes: 13 at 5:5, exit 0). Refused (warned of with
// allow_invalid_elements).
void refuse_outside(hex_kernel *k, const hex_mesh *mesh, const hex_mesh *surface) {
  double at[3] = {0, 0, 0};
  const std::int64_t outside = hex_count_outside_hexahedra(k, mesh, surface, at);
  if (outside == 0) return;
  const double unit = k->frame_scale > 0 ? k->frame_scale : 1;
  char text[400];
  std::snprintf(text, sizeof text,
                "%lld hexahedra lie outside the surface between solids that touch along an edge or at a point "
                "(their centres outside every solid it bounds), the first near (%g, %g, %g)%s\n",
                static_cast<long long>(outside), at[0] / unit, at[1] / unit, at[2] / unit,
                k->allow_invalid_elements ? "." : ": no mesh is produced.");
  if (k->allow_invalid_elements) {
    hex_send_message(k->sink, kHexOverlapWarning, text);
    return;
  }
  refuse(k, kHexInvalidResult, text);
}

// Hexahedra folded inside and boundary quadrangles folded on themselves,
// which the corner Jacobians do not see. Refused (warned of with
// allow_invalid_elements).
void refuse_folds(hex_kernel *k, const hex_mesh *mesh) {
  const hex_fold_count f = hex_find_folds(k, mesh);
  if (f.folded_hexahedra == 0 && f.folded_quadrangles == 0) return;
  const double unit = k->frame_scale > 0 ? k->frame_scale : 1;
  char text[400];
  std::snprintf(text, sizeof text,
                "The mesh folds inside its elements: %lld hexahedra whose Jacobian falls to 0 or below inside "
                "and %lld boundary quadrangles folded on themselves, the first near (%g, %g, %g)%s.\n",
                static_cast<long long>(f.folded_hexahedra), static_cast<long long>(f.folded_quadrangles),
                f.at[0] / unit, f.at[1] / unit, f.at[2] / unit, k->allow_invalid_elements ? "" : ": no mesh is produced");
  if (k->allow_invalid_elements) {
    hex_send_message(k->sink, kHexOverlapWarning, text);
    return;
  }
  refuse(k, kHexInvalidResult, text);
}

}  // namespace

hex_mesh *hex_pipeline_body_fitting(hex_kernel *k, hex_mesh *surface, hex_mesh *size_mesh) {
  refuse_missing_stages(k, false);
  if (!start_workers(k)) refuse(k, kHexNoWorkers, kNoWorkersText);
  const double threshold = k->boundary_layer_surface_count > 0 ? 0.03 : 0.01;
  hex_mesh *mesh = recovered_mesh(k, surface, size_mesh);
  hex_section_header(k, "Mesh bending and smoothing", false);
  timed(k, &k->time_recovery, [&] { hex_insert_surface_layers(k, mesh); });
  hex_register_parallel_types(k, mesh);
  timed(k, &k->time_smoothing, [&] {
    if (k->progress_on) hex_progress_set(k, 8, 1, 20);
    hex_smooth_mesh(k, mesh, 10, 10, 1);
    if (k->verbose == 1) hex_send_message(k->sink, 0, ""), hex_send_message(k->sink, 0, "\n");
    emergency_if_needed(k, mesh, threshold, 9);
    if (k->triangle_only) {
      timed(k, &k->time_recovery, [&] {
        hex_split_boundary_quads(k, mesh, surface);
        hex_surface_link_neighbours(k, mesh);
        hex_surface_orient_components(k, mesh);
      });
    } else if (k->compute_ridges && !k->allow_invalid_elements) {
      timed(k, &k->time_recovery, [&] {
        if (k->verbose >= 2) hex_send_message(k->sink, 0, "\n Ridge buffer-layers insertion      :"),
                             hex_send_message(k->sink, 0, "\n");
        hex_filter_ridge_domains(k, mesh, surface);
        hex_insert_ridge_layers(k, mesh);
        hex_register_parallel_types(k, mesh);
      });
    }
    if (k->compute_ridges) {
      // A second smoothing that leaves more invalid elements than it found
      // (after the ridge layers), and that the emergency pass cannot mend,
      // is undone.
      hex_quality_statistics(k, mesh);
      const std::int32_t invalid = mesh->invalid_hexahedron_count;
      auto *kept = static_cast<double *>(
          hex_alloc(k, sizeof(double) * 3 * (static_cast<std::uint64_t>(mesh->vertex_count) + 1), 0));
      for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) hex_vec_copy(hex_xyz(&mesh->vertices[i]), &kept[3 * i]);
      if (k->progress_on) hex_progress_set(k, 12, 1, 30);
      hex_smooth_mesh(k, mesh, 10, 20, 2);
      if (k->verbose == 1) hex_send_message(k->sink, 0, ""), hex_send_message(k->sink, 0, "\n");
      emergency_if_needed(k, mesh, threshold, 13);
      if (mesh->invalid_hexahedron_count > invalid) {
        for (std::int32_t i = 1; i <= mesh->vertex_count; ++i)
          hex_vec_copy(&kept[3 * i], hex_xyz(&mesh->vertices[i]));
        hex_quality_statistics(k, mesh);
        if (k->verbose >= 2) hex_send_message(k->sink, 0, " Ridge smoothing undone: it tangled elements\n");
      }
      hex_free(k, kept);
    }
    if (k->triangle_only) {
      hex_place_triangle_corners(k, mesh);
      hex_optimise_triangles(k, mesh);
      hex_quality_statistics(k, mesh);
    }
    if (k->verbose >= 2) hex_send_message(k->sink, 0, "\n Final projection                   :"),
                         hex_send_message(k->sink, 0, "\n");
    hex_project_surface_vertices(k, mesh, k->allow_invalid_elements ? -1.0 : threshold);
    // The layers are built on the projected boundary and its targets.
    if (!k->triangle_only && k->boundary_layer_surface_count == 0 && !k->allow_invalid_elements)
      hex_fit_boundary_to_input(k, mesh, surface, threshold, k->compute_ridges != 0);
  });
  if (k->triangle_only) {
    hex_mesh *triangles = nullptr;
    timed(k, &k->time_recovery, [&] {
      hex_extract_surface_quads(k, mesh, surface);
      triangles = hex_compact_triangle_mesh(k, mesh);
      hex_surface_link_neighbours(k, triangles);
      hex_surface_orient_components(k, triangles);
      orient_outward(triangles);
      if (k->cube_mapping) map_back(triangles, surface);
    });
    stop_workers(k);
    release_links(k, mesh);
    hex_mesh_free(k, mesh);
    return triangles;
  }
  timed(k, &k->time_recovery, [&] {
    if (k->boundary_layer_surface_count > 0) {
      timed(k, &k->time_boundary_layers, [&] { hex_boundary_layers_generation(k, mesh, surface, threshold); });
      hex_register_parallel_types(k, mesh);
    }
    if (k->anisotropic_layers) hex_insert_anisotropic_layers(k, mesh);
    hex_extract_surface_quads(k, mesh, surface);
    if (k->cube_mapping) map_back(mesh, surface);
    if (k->verbose >= 1) {
      hex_report_statistics(k, mesh, surface);
      if (k->flatten_hexa_sides) hex_report_warp_angles(k, mesh);
    } else {
      hex_quality_statistics(k, mesh);
    }
    if (k->mapping) hex_compute_mapping_info(k, mesh, surface);
    count_coarse(k, mesh);
    if (surface->subdomain_count > 0) hex_number_subdomains_from_seeds(k, mesh, surface);
    hex_check_region_volumes(k, mesh, surface);
    refuse_folds(k, mesh);
    refuse_overlaps(k, mesh, surface);
    refuse_outside(k, mesh, surface);
  });
  stop_workers(k);
  release_links(k, mesh);
  if (mesh->invalid_hexahedron_count > 0 && !k->allow_invalid_elements) {
    char text[160];
    std::snprintf(text, sizeof text, "The mesh keeps %lld invalid hexahedra: no mesh is produced.\n",
                  static_cast<long long>(mesh->invalid_hexahedron_count));
    refuse(k, kHexInvalidResult, text);
  }
  // The boundary layers' corner pyramids are checked as well.
  if (const std::int64_t pyramids = hex_count_invalid_pyramids(mesh); pyramids > 0 && !k->allow_invalid_elements) {
    char text[160];
    std::snprintf(text, sizeof text, "The mesh keeps %lld invalid pyramids: no mesh is produced.\n",
                  static_cast<long long>(pyramids));
    refuse(k, kHexInvalidResult, text);
  }
  return mesh;
}

hex_mesh *hex_pipeline_cartesian(hex_kernel *k, hex_mesh *surface, hex_mesh *size_mesh) {
  refuse_missing_stages(k, true);
  if (!start_workers(k)) refuse(k, kHexNoWorkers, kNoWorkersText);
  hex_mesh *mesh = recovered_mesh(k, surface, size_mesh, true);
  timed(k, &k->time_recovery, [&] {
    hex_extract_surface_quads_cartesian(k, mesh, surface);
    if (k->cube_mapping) map_back(mesh, surface);
  });
  hex_register_parallel_types(k, mesh);
  // Sent at every verbose level.
  const std::int32_t verbose = k->verbose;
  k->verbose = verbose >= 1 ? verbose : 1;
  hex_report_statistics(k, mesh, surface);
  k->verbose = verbose;
  count_coarse(k, mesh);
  stop_workers(k);
  if (surface->surface_area > 0 && mesh->surface_area / surface->surface_area < 0.9) {
    hex_send_message(k->sink, 4008301, "the octree is not refined enough to capture the geometry.\n");
    hex_mark_minor_subdomain_hexes(k, mesh, surface);
  }
  release_links(k, mesh);
  return mesh;
}

int hex_run(quorvane_hexa_session_t *session) {
  hex_kernel *k = session->kernel;
  session->progress_stage_count = 10;
  // An interrupt answered in an earlier run does not stop this one.
  if (k->sink && k->sink->base) k->sink->base->clear_interrupt();
  const std::uint32_t run = ++k->run_number;
  k->missed_points = nullptr;
  k->missed_count = 0;
  session->missed.clear();
  hex_mesh *surface = nullptr;
  hex_mesh *size_mesh = nullptr;
  hex_mesh *result = nullptr;
  working_frame frame(k);
  const int stop = hex_guard_run(k, [&] {
    running_timer io(&k->time_io);
    if (hex_import_surface_mesh(session, session->surface_mesh, &surface) != 0) return;
    frame.enter(surface);
    if (session->params.physical_size_mode == 1 &&
        hex_import_sizemap(session, session->sizemap, &size_mesh, frame.scale()) != 0)
      return;
    io.stop();
    running_timer meshing(&k->time_meshing);
    hex_progress_start(k);
    result = session->params.element_generation == 1 ? hex_pipeline_body_fitting(k, surface, size_mesh)
                                                     : hex_pipeline_cartesian(k, surface, size_mesh);
    // A pyramid folded into a hexahedron record has four corners at its
    // apex: no hexahedron a checker accepts. Only allow_invalid_elements
    // asks for that.
    if (result->pyramid_count > 0 && !session->params.enable_pyramids && !k->allow_invalid_elements) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "The boundary layers made %lld corner pyramids, which enable_pyramids no would fold into "
                    "collapsed hexahedra: no mesh is produced.\n",
                    static_cast<long long>(result->pyramid_count));
      refuse(k, kHexInvalidResult, text);
    }
    frame.leave(result);
    refuse_non_finite(k, result);
    hex_progress_end(k);
  });
  if (stop != 0 || !result) {
    hex_progress_end(k);
    stop_workers(k);
    try {
      hex_free_run(k, run);
    } catch (...) {
    }
    return -1;
  }
  hex_mesh *previous = session->result;
  const int released = hex_guard_run(k, [&] {
    if (k->missed_points) {
      session->missed.assign(k->missed_points, k->missed_points + 5 * static_cast<std::size_t>(k->missed_count));
      hex_free(k, k->missed_points);
      k->missed_points = nullptr;
    }
    if (!session->params.enable_pyramids) hex_fold_pyramids(k, result);
    if (size_mesh) hex_mesh_free(k, size_mesh);
    hex_mesh_free(k, surface);
    if (previous) hex_mesh_free(k, previous);
  });
  session->result = result;
  session->result_pyramids = session->params.enable_pyramids;
  return released == 0 ? 0 : -1;
}
