#include "hexa/src/hexa_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>
#include <new>

#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "core/port/core_banner_port.h"
#include "hexa/src/hexa_guard.h"
#include "maker_block.h"
#include "common/plp/plp.h"
#include "quorvane/alloc.h"
#include "hexa/src/run_driver.h"
#include "hexa/src/output_mesh.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"
#include "hexa/kernel/reports/hex_reports.h"
#include "common/banner/session_banner.h"
#include "common/support/volume_input.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The octree's levels: the coarsest split and the deepest list.
constexpr std::int32_t kLowestLevel = 4, kHighestLevel = 21;
constexpr char kProductName[] = "QV-HEXA";
constexpr char kReleaseLine[] = "Quorvane Hexa 1.0-0 (" QV_RELEASE_MONTH ")";
constexpr char kBuildDate[] = __DATE__ " " __TIME__;
constexpr char kVersionString[] = "QV-Hexa 1.0-0";
constexpr char kIdentString[] =
    "$QuorvaneHexa: 1.0-0 (" QV_RELEASE_MONTH ") QV-Hexa, all rights reserved $\n"
    "$QuorvaneHexa: " QV_MAKER_RIGHTS " $\n"
    "$QuorvaneHexa: Compiled " __DATE__ " " __TIME__ " GMT on Linux $";

// The start or end banner at the session's level, sent even when empty.
void send_banner(quorvane_hexa_session_t *session, bool end) {
  session_banner_t *banner = session_banner_new(kProductName, kReleaseLine, kBuildDate, QV_MAKER_RIGHTS);
  if (!banner) return;
  session_banner_set_level(banner, session->banner_level);
  const char *text = end ? session_banner_get_end_text(banner) : session_banner_get_text(banner);
  // Whole: the banner runs past a message's usual length.
  if (session->sink.base) session->sink.base->send_uncut(nullptr, 0, text ? text : "");
  session_banner_delete(banner);
}

void set_ridge_constants(hex_kernel *k) {
  k->min_ridge_angle = 10.0;
  k->max_ridge_angle = 120.0;
  k->min_ridge_cosine = 0.984807753012208;
  k->sharp_cosine = -0.4999999999999998;
  k->cos30 = 0.8660254037844387;
}

// The parameters the kernel keeps a copy of.
void copy_settings(const hex_session_params &p, hex_kernel *k) {
  k->min_size = p.min_size;
  k->max_size = p.max_size;
  k->allow_invalid_elements = p.allow_invalid_elements;
  k->recover_sharp_angles = p.recover_sharp_angles;
  k->compute_ridges = p.compute_ridges;
  k->tags = p.tags;
  k->verbose = p.verbose;
  k->ridge_angle = p.ridge_angle;
  k->min_level = p.min_level;
  k->sizemap_level = p.sizemap_level;
  k->max_level = p.max_level;
  k->sharp_level = p.sharp_level;
  k->scale_factor = p.scale_factor;
  k->thread_count = p.max_number_of_threads;
  k->cube_mapping = p.cube_mapping;
  k->fill_holes = p.fill_holes;
  k->check_coarse_hexahedra = p.check_coarse_hexahedra;
  k->geometric_size_mode = p.geometric_size_mode;
  k->geometric_approximation_angle = p.geometric_approximation_angle;
  k->triangle_only = p.triangle_only;
  k->display_scaled_jacobian_statistics = p.display_scaled_jacobian_statistics;
  k->flatten_hexa_sides = p.flatten_hexa_sides;
  k->blending_growth_rate = p.blending_growth_rate;
  k->min_size_relative = p.min_size_relative;
  k->max_size_relative = p.max_size_relative;
  k->anisotropic_layers = p.add_anisotropic_inner_layers;
  k->subdomains_mode = p.subdomains_mode;
  k->cells_across_thickness = p.cells_across_thickness;
  k->filter_factor = 1.0;
}

void free_session(quorvane_hexa_session_t *session) {
  session->~quorvane_hexa_session_t_();
  quorvane_free(session);
}

// What the compute does to values set in range but outside what it runs
// with, said before it runs; false (with the error) for sizes that
// contradict each other.
bool check_settings(quorvane_hexa_session_t *session) {
  const hex_session_params &p = session->params;
  const hex_sink *sink = &session->sink;
  if (p.min_size > 0 && p.max_size > 0 && p.min_size_relative == p.max_size_relative && p.min_size > p.max_size) {
    hex_sendf(sink, kHexInvalidValue, "Invalid sizes: min_size %g is larger than max_size %g\n", p.min_size,
              p.max_size);
    return false;
  }
  // Mode 0 numbers no hexahedron: every one is dropped and the run would
  // hand out an empty mesh.
  if (p.subdomains_mode == 0) {
    hex_sendf(sink, kHexInvalidValue,
              "Invalid value 0 for parameter subdomains_mode: it meshes no subdomain (1 inside the outer skin, 2 "
              "the first subdomain, 3 all, 4 non-manifold)\n");
    return false;
  }
  const auto level = [](std::int32_t l) { return l < kLowestLevel ? kLowestLevel : l > kHighestLevel ? kHighestLevel : l; };
  for (const auto &[name, value] : {std::pair<const char *, std::int32_t>{"min_level", p.min_level},
                                    {"max_level", p.max_level}})
    if (level(value) != value)
      hex_sendf(sink, kHexParameterWarning, "%s %d runs as %d (levels run from %d to %d)\n", name,
                static_cast<int>(value), static_cast<int>(level(value)), kLowestLevel, kHighestLevel);
  if (p.min_size == 0 && p.max_size == 0 && p.min_level_given && level(p.min_level) > level(p.max_level))
    hex_sendf(sink, kHexParameterWarning, "min_level %d is above max_level %d: it runs as %d\n",
              static_cast<int>(p.min_level), static_cast<int>(p.max_level), static_cast<int>(level(p.max_level)));
  if (p.max_number_of_threads == 0)
    hex_sendf(sink, kHexParameterWarning, "max_number_of_threads 0 runs on the %d processor%s the process may use\n",
              plp_usable_processors(), plp_usable_processors() == 1 ? "" : "s");
  if (p.ridge_angle < 10 || p.ridge_angle > 120) {
    if (p.compute_ridges)
      hex_sendf(sink, kHexParameterWarning, "ridge_angle %g runs as %g (angles run from 10 to 120)\n",
                p.ridge_angle, p.ridge_angle < 10 ? 10.0 : 120.0);
  }
  return true;
}

}  // namespace

hex_kernel *hex_kernel_alloc() {
  void *memory = quorvane_calloc(1, sizeof(hex_kernel));
  if (!memory) return nullptr;
  return new (memory) hex_kernel{};
}

void hex_kernel_release(hex_kernel *kernel) {
  if (!kernel) return;
  plp_stop(kernel->worker_pool);
  kernel->worker_pool = nullptr;
  hex_free_all(kernel);
}

void hex_kernel_delete(hex_kernel *kernel) {
  if (!kernel) return;
  kernel->~hex_kernel();
  quorvane_free(kernel);
}

void hex_session_set_defaults(quorvane_hexa_session_t *s) {
  hex_session_params &p = s->params;
  hex_params_set_defaults(p);

  hex_kernel *k = s->kernel;
  copy_settings(p, k);
  k->ridge_cosine = std::cos(kPi * p.ridge_angle / 180.0);
  k->mapping = 1;
  k->reference_ridges = 1;
  k->max_memory = 0;
  set_ridge_constants(k);
  for (auto &name : k->names) name[0] = '\0';
}

void hex_kernel_load_settings(quorvane_hexa_session_t *s) {
  hex_session_params &p = s->params;
  hex_kernel *k = s->kernel;
  if (!s->sizemap) p.sizemap_level = 0;
  for (auto &name : k->names) name[0] = '\0';
  copy_settings(p, k);
  // The mapping queries answer "not activated" when the caller turned it off.
  k->mapping = p.compute_mapping_surface_info ? 1 : 0;
  k->max_memory = static_cast<std::uint64_t>(p.max_memory) << 20;
  k->subdomains_mode = (!p.manifold_geometry && p.subdomains_mode == 3) ? 4 : p.subdomains_mode;
  set_ridge_constants(k);
}

void hex_session_destroy(void *object) {
  auto *session = static_cast<quorvane_hexa_session_t *>(object);
  if (!session) return;
  hex_output_detach(session);
  quorvane_free(session->params.boundary_layers_surfaces_id);
  session->params.boundary_layers_surfaces_id = nullptr;
  quorvane_free(session->subdomain_seeds);
  session->subdomain_seeds = nullptr;
  if (hex_kernel *kernel = session->kernel) {
    // A release can only stop on a corrupted list; nothing may escape here.
    try {
      if (session->result) hex_mesh_free(kernel, session->result);
    } catch (...) {
    }
    session->result = nullptr;
    try {
      hex_kernel_release(kernel);
    } catch (...) {
    }
    hex_kernel_delete(kernel);
    session->kernel = nullptr;
  }
  free_session(session);
}

extern "C" {

int quorvane_hexa_get_version_major(void) { return 1; }
int quorvane_hexa_get_version_minor(void) { return 0; }
int quorvane_hexa_get_version_patch(void) { return 0; }
const char *quorvane_hexa_get_version_string(void) { return kVersionString; }
const char *quorvane_hexa_get_version_ident_string(void) { return kIdentString; }

quorvane_hexa_session_t *quorvane_hexa_session_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  try {
    void *memory = quorvane_calloc(1, sizeof(quorvane_hexa_session_t));
    if (!memory) return nullptr;
    auto *session = new (memory) quorvane_hexa_session_t(context);
    session->context = context;
    // The kernel first: a session without one is never attached.
    session->kernel = hex_kernel_alloc();
    if (!session->kernel) {
      free_session(session);
      return nullptr;
    }
    session->kernel->sink = &session->sink;
    if (quorvane_context_attach_object(context, session, hex_session_destroy) != QUORVANE_STATUS_OK) {
      hex_kernel_delete(session->kernel);
      free_session(session);
      return nullptr;
    }
    hex_session_set_defaults(session);
    session->result = nullptr;
    int level = 0;
    quorvane_context_get_banner(context, &level);
    session->banner_level = level;
    send_banner(session, false);
    return session;
  } catch (...) {
    return nullptr;
  }
}

void quorvane_hexa_session_delete(quorvane_hexa_session_t *session) {
  if (!session) return;
  try {
    if (session->params.verbose == 2 && session->result && session->kernel) {
      const hex_mesh *m = session->result;
      hex_report_cpu_times(session->kernel, m->hexahedron_count, m->triangle_count);
      hex_report_memory(session->kernel, m->hexahedron_count > 0 ? m->hexahedron_count : m->triangle_count);
    }
    send_banner(session, true);
  } catch (...) {
  }
  if (session->context) quorvane_context_detach_object(session->context, session);
  hex_session_destroy(session);
}

quorvane_status_t quorvane_hexa_session_set_banner(quorvane_hexa_session_t *session, int level) {
  if (!session) return -1;
  session->banner_level = level;
  return 0;
}

quorvane_status_t quorvane_hexa_set_surface_mesh(quorvane_hexa_session_t *session, quorvane_mesh_t *mesh) {
  if (!session || !mesh || session->surface_mesh) return -1;
  session->surface_mesh = mesh;
  return 0;
}

quorvane_status_t quorvane_hexa_set_background_mesh(quorvane_hexa_session_t *session, quorvane_mesh_t *mesh) {
  if (!session || !mesh || session->background_mesh) return -1;
  session->background_mesh = mesh;
  return 0;
}

quorvane_status_t quorvane_hexa_set_sizemap(quorvane_hexa_session_t *session, quorvane_sizemap_t *sizemap) {
  if (!session || !sizemap) return -1;
  int type = 0;
  if (quorvane_sizemap_get_type(sizemap, &type) != QUORVANE_STATUS_OK || type != 4) return -1;
  session->sizemap = sizemap;
  return 0;
}

quorvane_status_t quorvane_hexa_set_interrupt_callback(quorvane_hexa_session_t *session,
                                                       quorvane_interrupt_callback_t callback, void *user_data) {
  if (!session) return -1;
  session->base.set_interrupt_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

quorvane_status_t quorvane_hexa_set_message_callback(quorvane_hexa_session_t *session,
                                                     quorvane_message_callback_t callback, void *user_data) {
  if (!session) return -1;
  session->base.set_message_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

quorvane_status_t quorvane_hexa_regain_mesh(quorvane_hexa_session_t *session, quorvane_mesh_t *mesh) {
  (void)session;
  (void)mesh;
  return 0;
}

}  // extern "C"

namespace {

// The Euler number of a result's boundary quadrangles and its smallest
// scaled Jacobian: a refined run may not change the one nor take the
// other below its floor.
struct result_figures {
  std::int64_t euler = 0;
  double low = 1;
};

result_figures figures_of(const hex_mesh *m) {
  result_figures r;
  std::vector<std::pair<std::int32_t, std::int32_t>> edges;
  std::vector<std::int32_t> corners;
  edges.reserve(4 * static_cast<std::size_t>(m->quadrangle_count));
  for (std::int32_t i = 1; i <= m->quadrangle_count; ++i)
    for (int j = 0; j < 4; ++j) {
      const std::int32_t a = m->quadrangles[i].v[j]->index, b = m->quadrangles[i].v[(j + 1) % 4]->index;
      edges.emplace_back(std::min(a, b), std::max(a, b));
      corners.push_back(a);
    }
  std::sort(edges.begin(), edges.end());
  std::sort(corners.begin(), corners.end());
  const auto e = std::unique(edges.begin(), edges.end()) - edges.begin();
  const auto v = std::unique(corners.begin(), corners.end()) - corners.begin();
  r.euler = static_cast<std::int64_t>(v) - e + m->quadrangle_count;
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) r.low = std::min(r.low, hex_scaled_jacobian(m->hexahedra[i].v));
  return r;
}

// Below this a refined run's worst hexahedron is not taken (unless the
// first run's was lower).
constexpr double kRefinedJacobianFloor = 0.1;
// A first mesh larger than this is not meshed again.
constexpr std::int32_t kRefinedRunMaxHexahedra = 100000;
// The refined balls' cells times this, for the 2:1 transitions round
// them: 124 points along the M3 screw's thread at 5:6, counted at 12,416
// cells, gave a mesh 47,474 hexahedra larger, and not within the bound.
constexpr double kTransitionFactor = 4;

}  // namespace

extern "C" {

quorvane_status_t quorvane_hexa_compute_mesh(quorvane_hexa_session_t *session) {
  if (!session || !session->surface_mesh) return -1;
  return hex_guard_entry([session] {
    if (!check_settings(session)) return -1;
    hex_kernel *k = session->kernel;
    // The run changes some settings as it goes (sizes made absolute, the
    // levels clamped): a second run starts from the parameters again.
    auto load = [&] {
      hex_kernel_load_settings(session);
      k->progress_on = 1;
      if (k->verbose < 0 || k->verbose > 2) k->verbose = 1;
      if (k->subdomains_mode < 0 || k->subdomains_mode > 4) k->subdomains_mode = 3;
      const double a = std::fmin(std::fmax(k->ridge_angle, 10.0), 120.0);
      k->ridge_angle = a;
      k->ridge_cosine = std::cos(kPi * a / 180.0);
      if (k->geometric_size_mode) {
        const double g = std::fmax(std::fmin(k->geometric_approximation_angle, a), 0.0);
        k->geometric_approximation_angle = g;
        k->approximation_cosine = std::cos(kPi * g / 180.0);
      }
    };
    load();
    // Where the fitted boundary misses input points by more than the bound
    // (a knife edge finer than the hexahedra of max_level), the part is
    // meshed once more with the octree refined round them. The misses are
    // measured in the input's own frame only.
    k->record_misses = k->cells_across_thickness > 0 && !k->cube_mapping;
    session->sink.trial = false;
    int status = hex_run(session);
    // Tried on coarse meshes only, where a run costs about a second: a
    // refined run not kept is time lost (Chazelle's polyhedron at 5:6,
    // 668,681 hexahedra, took 31 s in place of 15 for the same mesh).
    if (status == 0 && session->result && !session->missed.empty() &&
        session->result->hexahedron_count <= kRefinedRunMaxHexahedra) {
      // The cells the refinement would add round each point, taken apart:
      // at most the hexahedra of the mesh in hand. A feature finer than
      // max_level all over (a screw's whole thread: 16 times the mesh)
      // is left at the levels asked.
      double cells = 0;
      for (std::size_t i = 0; i < session->missed.size(); i += 5)
        cells += kTransitionFactor * std::pow(2 * session->missed[i + 3] / session->missed[i + 4], 3);
      if (cells <= static_cast<double>(session->result->hexahedron_count)) {
        const std::size_t missed = session->missed.size() / 5;
        std::vector<double> points;
        points.swap(session->missed);
        load();
        if (k->verbose >= 1)
          hex_sendf(&session->sink, 0, "\n The boundary misses %zu input points: meshing again, refined round them\n\n",
                    missed);
        k->refine_points = points.data();
        k->refine_count = static_cast<std::int32_t>(points.size() / 5);
        k->record_misses = 2;
        // Kept only when it meets the bound: a notch no octant enters (a
        // Chazelle polyhedron's) stays missed however fine, and the first
        // mesh is then handed out.
        hex_mesh *first = session->result;
        session->result = nullptr;
        session->sink.trial = true;
        bool refined = hex_run(session) == 0 && session->result && session->missed.empty();
        session->sink.trial = false;
        if (refined) {
          const result_figures before = figures_of(first), after = figures_of(session->result);
          refined = after.euler == before.euler && after.low >= std::min(before.low, kRefinedJacobianFloor);
        }
        if (refined) std::swap(first, session->result);
        if (k->verbose >= 1)
          hex_sendf(&session->sink, 0, " The mesh made again is %s\n", refined ? "kept" : "not kept: the first is handed out");
        // The mesh not kept goes; told to stop, the compute hands none out.
        const bool stopped = !refined && session->base.interrupt_seen();
        hex_mesh *dropped = session->result;
        session->result = stopped ? nullptr : first;
        if (dropped) hex_guard_run(k, [&] { hex_mesh_free(k, dropped); });
        if (stopped) hex_guard_run(k, [&] { hex_mesh_free(k, first); });
        if (stopped) status = -1;
      }
    }
    session->missed.clear();
    k->record_misses = 0;
    k->refine_points = nullptr;
    k->refine_count = 0;
    // Success names a mesh: a run that kept no element fails, and hands
    // nothing out.
    if (status == 0 && session->result) {
      const hex_mesh *m = session->result;
      const long long elements =
          static_cast<long long>(m->hexahedron_count) + (k->triangle_only ? m->triangle_count + m->quadrangle_count : 0);
      if (elements <= 0) {
        hex_sendf(&session->sink, -4000000 - qv::kNoElementCode, "%s", qv::kNoElementText);
        hex_mesh *empty = session->result;
        session->result = nullptr;
        hex_guard_run(k, [&] { hex_mesh_free(k, empty); });
        status = -1;
      }
    }
    return status;
  });
}

quorvane_status_t quorvane_hexa_compute_volume_mesh(quorvane_hexa_session_t *session) {
  if (!session) return -1;
  quorvane_hexa_set_param(session, "triangle_only", "0");
  return quorvane_hexa_compute_mesh(session);
}

quorvane_status_t quorvane_hexa_recover_triangulated_surface(quorvane_hexa_session_t *session) {
  if (!session) return -1;
  quorvane_hexa_set_param(session, "triangle_only", "1");
  quorvane_hexa_set_param(session, "subdomains_mode", "3");
  return quorvane_hexa_compute_mesh(session);
}

}  // extern "C"

void hex_report_stage_progress(quorvane_hexa_session_t *session, double percentage) {
  if (!session) return;
  const int a = session->progress_stage;
  const int b = session->progress_stage_count;
  if (b <= 0) return;
  const int c = 100 / b;
  const double p = std::floor(percentage / 100 * (a * c - (a - 1) * c) + (a - 1) * c);
  if (!(p > session->last_progress)) return;
  session->last_progress = p;
  const int verbose = session->params.verbose;
  char text[128];
  const char *what = nullptr;
  if (verbose != 1 && verbose != 2) {
    if (a == 1) what = "analysing";
    else if (a == 2) what = "building the octree";
    else if (a == 6) what = "surface layers : mesh smoothing";
    else if (a == 8) what = "ridge layers : mesh smoothing";
  }
  if (what)
    std::snprintf(text, sizeof text, "Progress : %.2f%% (%s  %.2f%%) \n", p, what, percentage);
  else
    std::snprintf(text, sizeof text, "Progress : %.2f%%\n", p);
  hex_send_progress(&session->sink, p, text);
}
