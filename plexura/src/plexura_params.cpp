// The surface mesher's parameters by name: quorvane_plexura_set_param and
// quorvane_plexura_get_param, with the answer buffers. Names the mesher does
// not know go to the CAD pre-processor's sub-session.

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "plexura/src/plexura_session.h"
#include "common/support/qv_memory.h"
#include "common/session/param_table.h"

namespace {

using Session = quorvane_plexura_session_t;
constexpr int kAnswerSize = QUORVANE_PLEXURA_PARAM_BUFFER_SIZE;

// ---- value syntax ----

// The leading decimal integer (white space skipped, the rest ignored).
bool parse_integer(const char *text, std::int32_t &out) {
  char *end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

// The leading real; infinities and NaN are no sizes, angles or ratios.
bool parse_real(const char *text, double &out) {
  double value = 0;
  if (!qv::parse_leading_real(text, value) || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// A real truncated to an integer.
bool parse_truncated(const char *text, std::int32_t &out) {
  double value = 0.0;
  if (!parse_real(text, value)) return false;
  value = std::trunc(value);
  if (value < INT_MIN || value > INT_MAX) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

bool parse_boolean(std::string_view text, std::int32_t &out) {
  if (text == "yes" || text == "1" || text == "true") {
    out = 1;
    return true;
  }
  if (text == "no" || text == "0" || text == "false") {
    out = 0;
    return true;
  }
  return false;
}

// A size: a positive real, relative when the text ends with 'r'. The half
// not set becomes -1.
bool parse_size(const char *text, double &absolute, double &relative) {
  const std::size_t n = std::strlen(text);
  double value = 0.0;
  if (n == 0 || !parse_real(text, value) || value <= 0.0) return false;
  if (text[n - 1] == 'r') {
    absolute = -1.0;
    relative = value;
  } else {
    absolute = value;
    relative = -1.0;
  }
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first white-space-delimited word; empty when there is none.
std::string_view first_word(const char *text) {
  while (*text && is_blank(*text)) ++text;
  const char *end = text;
  while (*end && !is_blank(*end)) ++end;
  return {text, static_cast<std::size_t>(end - text)};
}

template <std::size_t N>
void copy_text(char (&field)[N], std::string_view text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// ---- where a field lives ----

template <class Owner>
Owner &owner(Session &s);
template <>
Session &owner<Session>(Session &s) {
  return s;
}
template <>
pxr_parameters &owner<pxr_parameters>(Session &s) {
  return s.params;
}
template <>
xow &owner<xow>(Session &s) {
  return *s.work;
}
template <>
xos_settings &owner<xos_settings>(Session &s) {
  return s.work->xos;
}

template <class M>
struct member_of;
template <class O, class T>
struct member_of<T O::*> {
  using owner_type = O;
};

template <auto Field>
auto &field(Session &s) {
  return owner<typename member_of<decltype(Field)>::owner_type>(s).*Field;
}

// ---- the pre-processor's sub-session ----

int pass_on(Session &s, const char *name, const char *value) {
  if (!s.preprocessor) return -1;
  return s.entries->drv_session_set_param(s.preprocessor, name, value);
}

// ---- rows of set_param ----

using Setter = int (*)(Session &, const char *name, const char *value);

struct SetRow {
  std::string_view name;
  Setter set;
};

template <auto Field>
int set_boolean(Session &s, const char *, const char *value) {
  std::int32_t b = 0;
  if (!parse_boolean(value, b)) return -1;
  field<Field>(s) = b;
  return 0;
}

// Switches kept in the opposite sense of their name.
template <auto Field>
int set_inverted(Session &s, const char *, const char *value) {
  std::int32_t b = 0;
  if (!parse_boolean(value, b)) return -1;
  field<Field>(s) = !b;
  return 0;
}

template <auto Field>
int set_integer(Session &s, const char *, const char *value) {
  std::int32_t v = 0;
  if (!parse_integer(value, v)) return -1;
  field<Field>(s) = v;
  return 0;
}

template <auto Field>
int set_truncated(Session &s, const char *, const char *value) {
  std::int32_t v = 0;
  if (!parse_truncated(value, v)) return -1;
  field<Field>(s) = v;
  return 0;
}

template <auto Field>
int set_real(Session &s, const char *, const char *value) {
  double v = 0.0;
  if (!parse_real(value, v)) return -1;
  field<Field>(s) = v;
  return 0;
}

// A real with a meaningful range: sizes are positive, aspect ratios at
// least 1. (Gradations, angles and anisotropic ratios below their useful
// range have meanings of their own in the run: none, or the inverse.)
enum class Range { positive, ratio };

bool in_range(double v, Range range) { return range == Range::positive ? v > 0.0 : v >= 1.0; }

bool parse_in(const char *text, double &out, Range range) {
  double v = 0.0;
  if (!parse_real(text, v) || !in_range(v, range)) return false;
  out = v;
  return true;
}

template <auto Field, Range R>
int set_real_in(Session &s, const char *, const char *value) {
  double v = 0.0;
  if (!parse_in(value, v, R)) return -1;
  field<Field>(s) = v;
  return 0;
}

template <auto Absolute, auto Relative>
int set_size(Session &s, const char *, const char *value) {
  double absolute = 0.0, relative = 0.0;
  if (!parse_size(value, absolute, relative)) return -1;
  field<Absolute>(s) = absolute;
  field<Relative>(s) = relative;
  return 0;
}

// "none", "local", "global".
template <auto Field>
int set_mode(Session &s, const char *, const char *value) {
  constexpr std::string_view kModes[] = {"none", "local", "global"};
  for (int k = 0; k < 3; ++k)
    if (kModes[k] == value) {
      field<Field>(s) = k;
      return 0;
    }
  return -1;
}

constexpr std::int32_t kVerbOfVerbose[] = {0, 5, 5, 5, 10, 20, 30, 50, 70, 90, 100};

int set_verbose(Session &s, const char *name, const char *value) {
  std::int32_t v = 0;
  if (parse_integer(value, v)) s.verbose = v;
  if (s.verbose < 0 || s.verbose > 10) return -1;
  s.work->xos.verb = kVerbOfVerbose[s.verbose];
  return pass_on(s, name, value);
}

int set_valid(Session &s, const char *name, const char *value) {
  std::int32_t v = 0;
  if (parse_integer(value, v)) s.valid = v;
  return pass_on(s, name, value);
}

int set_debug(Session &s, const char *name, const char *value) {
  std::int32_t on = 0;
  if (parse_boolean(value, on) && on) {
    s.work->xos.intermedfile = 1;
    s.work->xos.verb = 100;
    s.valid = 1;
    s.flags |= kPxrDebug;
  } else {
    s.work->xos.intermedfile = 0;
    s.flags &= static_cast<std::uint8_t>(~kPxrDebug);
  }
  return pass_on(s, name, value);
}

int set_debug_directory(Session &s, const char *, const char *value) {
  const std::string_view word = first_word(value);
  if (word.empty()) return 0;
  // A cut path would name another directory.
  if (word.size() >= sizeof s.debug_directory) return -1;
  copy_text(s.debug_directory, word);
  return 0;
}

int set_element(Session &s, const char *, const char *value) {
  const std::string_view word = first_word(value);
  if (!word.empty()) copy_text(s.work->xos.element, word);
  return 0;
}

int set_element_generation(Session &s, const char *, const char *value) {
  const std::string_view v = value;
  if (v == "triangle") {
    copy_text(s.work->xos.element, "p1");
  } else if (v == "quad_dominant") {
    copy_text(s.work->xos.element, "q1.0");
  } else if (v == "full_quad") {
    copy_text(s.work->xos.element, "q1.1");
  } else if (v == "local") {
    copy_text(s.work->xos.element, "p1");
    s.flags |= kPxrLocalElementGeneration;
  }
  return 0;
}

int set_element_order(Session &s, const char *, const char *value) {
  const std::string_view v = value;
  if (v == "linear")
    s.params.element_order = 1;
  else if (v == "quadratic")
    s.params.element_order = 2;
  else
    return -1;
  return 0;
}

int set_metric(Session &s, const char *, const char *value) {
  const std::string_view v = value;
  if (v == "isotropic")
    s.params.metric = 0;
  else if (v == "anisotropic")
    s.params.metric = 1;
  else
    return -1;
  return 0;
}

int set_anisotropic(Session &s, const char *, const char *value) {
  std::int32_t v = 0;
  if (!parse_integer(value, v)) return -1;
  s.params.metric = v != 0;
  return 0;
}

int set_anisotropic_ratio(Session &s, const char *, const char *value) {
  double v = 0.0;
  const bool parsed = parse_real(value, v);
  if (parsed) s.params.anisotropic_ratio = v;
  s.work->xos.aspect_ratio = s.params.anisotropic_ratio;
  return parsed ? 0 : -1;
}

int set_geometric_approximation_angle(Session &s, const char *, const char *value) {
  double v = 0.0;
  if (!parse_real(value, v)) return -1;
  s.params.angle_on_surface = v;
  s.params.angle_on_curve = v;
  return 0;
}

void reduce_max_size(pxr_parameters &p) {
  if (p.max_size != -1.0) {
    p.reduced_max_size = 0.8 * p.max_size;
    p.reduced_max_size_relative = -1.0;
  } else if (p.max_size_relative != -1.0) {
    p.reduced_max_size = -1.0;
    p.reduced_max_size_relative = 0.8 * p.max_size_relative;
  }
}

int set_max_size(Session &s, const char *name, const char *value) {
  const int status = set_size<&pxr_parameters::max_size, &pxr_parameters::max_size_relative>(s, name, value);
  reduce_max_size(s.params);
  return status;
}

int set_gradation(Session &s, const char *, const char *value) {
  double v = 0.0;
  const bool parsed = parse_real(value, v);
  if (parsed) s.work->xos.gradation = v;
  s.params.gradation = s.work->xos.gradation;
  return parsed ? 0 : -1;
}

int set_max_geometric_approximation(Session &s, const char *, const char *value) {
  std::int32_t v = 0;
  if (!parse_integer(value, v)) return -1;
  s.params.max_geometric_approximation = v;
  return 0;
}

int set_volume_proximity_ratio(Session &s, const char *, const char *value) {
  double v = 0.0;
  const bool parsed = parse_real(value, v);
  if (parsed) s.work->volume_proximity_ratio = v;
  if (s.work->volume_proximity_ratio <= 0.0) s.work->volume_proximity_ratio = 1.0;
  return parsed ? 0 : -1;
}

// "clear", "ignore" or "respect" on a (respect, clear) pair; the
// pre-processor gets the value first and its status is the answer.
template <auto Respect, auto Clear>
int set_tag_mode(Session &s, const char *name, const char *value) {
  const int status = pass_on(s, name, value);
  const std::string_view v = value;
  if (v == "clear") {
    field<Respect>(s) = 0;
    field<Clear>(s) = 1;
  } else if (v == "ignore") {
    field<Respect>(s) = 0;
    field<Clear>(s) = 0;
  } else if (v == "respect") {
    field<Respect>(s) = 1;
    field<Clear>(s) = 0;
  } else {
    return -1;
  }
  return status;
}

int set_periodic_tolerance(Session &s, const char *name, const char *value) {
  pass_on(s, name, value);  // the pre-processor keeps its own copy
  return set_size<&xow::periodic_tolerance, &xow::periodic_tolerance_r>(s, name, value);
}

int set_periodic_tolerance_relative(Session &s, const char *name, const char *value) {
  pass_on(s, name, value);
  return set_real<&xow::periodic_tolerance_r>(s, name, value);
}

int set_optimisation(Session &s, const char *name, const char *value) {
  const int status = set_boolean<&pxr_parameters::optimisation>(s, name, value);
  s.work->xos.optim = s.params.optimisation;
  return status;
}

int set_use_dravik(Session &s, const char *, const char *value) {
  if (!s.preprocessor) return -1;
  std::int32_t b = 0;
  if (!parse_boolean(value, b)) return -1;
  if (b)
    s.flags |= kPxrRunPreprocessor;
  else
    s.flags &= static_cast<std::uint8_t>(~kPxrRunPreprocessor);
  return 0;
}

int set_patch_independent(Session &s, const char *, const char *value) {
  std::int32_t v = 0;
  if (!parse_integer(value, v)) {
    s.patch_independent = 0;
    return -1;
  }
  s.patch_independent = v < 0 ? 0 : (v > 4 ? 4 : v);
  return 0;
}

int set_max_points_per_patch(Session &s, const char *, const char *value) {
  std::int32_t v = 0;
  if (!parse_integer(value, v)) {
    s.flags |= kPxrUnlimitedPatchPoints;
    return -1;
  }
  if (v == 0)
    s.flags |= kPxrUnlimitedPatchPoints;
  else
    s.work->xos.memory = v;
  return 0;
}

int set_use_fp3(Session &s, const char *, const char *value) {
  std::int32_t v = 0;
  if (!parse_integer(value, v)) {
    s.work->use_fp3 = 0;
    return -1;
  }
  s.work->use_fp3 = v != 0;
  return 0;
}

using P = pxr_parameters;

// In matching order; the first exact match wins, aliases share a setter.
constexpr SetRow kSetRows[] = {
    // General and element.
    {"verbose", set_verbose},
    {"verb", set_verbose},
    {"valid", set_valid},
    {"debug", set_debug},
    {"debug_directory", set_debug_directory},
    {"element", set_element},
    {"element_generation", set_element_generation},
    {"element_order", set_element_order},
    {"metric", set_metric},
    {"anisotropic", set_anisotropic},
    {"anisotropic_ratio", set_anisotropic_ratio},
    {"aspect_ratio", set_anisotropic_ratio},
    // Sizing.
    {"geometric_size_mode", set_mode<&P::geometric_size_mode>},
    {"geometric_size", set_mode<&P::geometric_size_mode>},
    {"geometric_approximation_angle", set_geometric_approximation_angle},
    {"geometric_approximation", set_geometric_approximation_angle},
    {"geometric_approximation_angle_on_surface", set_real<&P::angle_on_surface>},
    {"geometric_approximation_angle_on_curve", set_real<&P::angle_on_curve>},
    {"chordal_error", set_size<&P::chordal_error, &P::chordal_error_relative>},
    {"geometric_tolerance", set_real_in<&P::chordal_error, Range::positive>},
    {"geometric_tolerance_relative", set_real_in<&P::chordal_error_relative, Range::positive>},
    {"force_chordal_error", set_boolean<&P::force_chordal_error>},
    {"physical_size_mode", set_mode<&P::physical_size_mode>},
    {"physic_size", set_mode<&P::physical_size_mode>},
    {"global_physical_size", set_size<&P::global_physical_size, &P::global_physical_size_relative>},
    {"physic_global_size", set_real_in<&P::global_physical_size, Range::positive>},
    {"physic_global_size_relative", set_real_in<&P::global_physical_size_relative, Range::positive>},
    {"max_size", set_max_size},
    {"size_max", set_real_in<&P::max_size, Range::positive>},
    {"size_max_relative", set_real_in<&P::max_size_relative, Range::positive>},
    {"force_max_size", set_boolean<&P::force_max_size>},
    {"min_size", set_size<&P::min_size, &P::min_size_relative>},
    {"size_min", set_real_in<&P::min_size, Range::positive>},
    {"size_min_relative", set_real_in<&P::min_size_relative, Range::positive>},
    {"gradation", set_gradation},
    {"volume_gradation", set_real<&P::volume_gradation>},
    {"gradation_iterations", set_truncated<&xos_settings::gradation_iterations>},
    {"surface_gradation_prioritize_small_edges", set_boolean<&P::surface_gradation_prioritize_small_edges>},
    {"relax_size", set_boolean<&xow::relax_size>},
    {"enforce_cad_edge_sizes", set_boolean<&xow::relax_size>},
    {"max_geometric_approximation", set_max_geometric_approximation},
    {"force_max_geometric_approximation", set_integer<&P::force_max_geometric_approximation>},
    {"use_volume_proximity", set_boolean<&xow::use_volume_proximity>},
    {"proximity", set_boolean<&xow::use_volume_proximity>},
    {"volume_proximity_layers", set_integer<&xow::volume_proximity_layers>},
    {"prox_nb_layer", set_integer<&xow::volume_proximity_layers>},
    {"volume_proximity_ratio", set_volume_proximity_ratio},
    {"prox_ratio", set_volume_proximity_ratio},
    {"proximity_ratio", set_volume_proximity_ratio},
    // Topology, tags and periodicity.
    {"tags", set_tag_mode<&P::respect_tags, &P::clear_tags>},
    {"required_entities", set_tag_mode<&P::respect_required, &P::clear_required>},
    {"respect_tags", set_integer<&P::respect_tags>},
    {"respect_topology", set_integer<&P::respect_required>},
    {"respect_geometry", set_boolean<&P::respect_geometry>},
    {"create_tag_on_collision", set_boolean<&P::create_tag_on_collision>},
    {"propagate_tag_on_collapse", set_truncated<&P::propagate_tag_on_collapse>},
    {"periodic_tolerance", set_periodic_tolerance},
    {"periodic_tolerance_relative", set_periodic_tolerance_relative},
    // Mesh quality and optimisation.
    {"force_bad_surface_element_removal", set_boolean<&P::force_bad_surface_element_removal>},
    {"remove_slivers", set_boolean<&P::force_bad_surface_element_removal>},
    {"bad_surface_element_aspect_ratio", set_real_in<&P::bad_surface_element_aspect_ratio, Range::ratio>},
    {"eps_sliver", set_real_in<&P::bad_surface_element_aspect_ratio, Range::ratio>},
    {"remove_tiny_edges", set_boolean<&P::remove_tiny_edges>},
    {"remove_nano_edges", set_boolean<&P::remove_tiny_edges>},
    {"optimise_tiny_edges", set_boolean<&P::optimise_tiny_edges>},
    {"tiny_edge_length", set_size<&P::tiny_edge_length, &P::tiny_edge_length_relative>},
    {"eps_nano", set_real_in<&P::tiny_edge_length, Range::positive>},
    {"eps_nano_xyz_global", set_real_in<&P::tiny_edge_length, Range::positive>},
    {"eps_nano_relative", set_real_in<&P::tiny_edge_length_relative, Range::positive>},
    {"eps_nano_xyz_global_relative", set_real_in<&P::tiny_edge_length_relative, Range::positive>},
    {"tiny_edge_optimisation_length",
     set_size<&P::tiny_edge_optimisation_length, &P::tiny_edge_optimisation_length_relative>},
    {"tiny_edge_respect_geometry", set_boolean<&P::tiny_edge_respect_geometry>},
    {"tiny_edge_avoid_surface_intersections", set_boolean<&P::tiny_edge_avoid_surface_intersections>},
    {"optimisation", set_optimisation},
    {"optimization", set_optimisation},
    {"split_overconstrained_surface_elements", set_boolean<&P::split_overconstrained_surface_elements>},
    {"overconstrained_surface_element_threshold_angle",
     set_real<&P::overconstrained_surface_element_threshold_angle>},
    {"rectify_jacobian", set_boolean<&P::rectify_jacobian>},
    {"correct_jacobian", set_boolean<&P::rectify_jacobian>},
    {"jacobian_rectification_respect_geometry", set_boolean<&P::jacobian_rectification_respect_geometry>},
    {"jacobian_respect_geometry", set_boolean<&P::jacobian_rectification_respect_geometry>},
    {"jacobian_rectification_split_quadrangle", set_boolean<&P::jacobian_rectification_split_quadrangle>},
    {"jacobian_split_quadrangle", set_boolean<&P::jacobian_rectification_split_quadrangle>},
    {"use_absolute_jacobian", set_boolean<&P::use_absolute_jacobian>},
    {"use_scaled_jacobian", set_boolean<&P::use_scaled_jacobian>},
    {"absolute_jacobian_threshold_value", set_real<&P::absolute_jacobian_threshold_value>},
    {"scaled_jacobian_threshold_value", set_real<&P::scaled_jacobian_threshold_value>},
    {"correct_surface_intersections", set_boolean<&Session::correct_surface_intersections>},
    {"correct_self_intersection", set_boolean<&Session::correct_surface_intersections>},
    {"surface_intersections_processing_max_cost",
     set_real<&Session::surface_intersections_processing_max_cost>},
    {"intersection_processing_max_cost", set_real<&Session::surface_intersections_processing_max_cost>},
    {"optimize_thin_strips", set_boolean<&Session::optimize_thin_strips>},
    {"increase_thin_strips_optimization", set_boolean<&Session::increase_thin_strips_optimization>},
    // Pipeline switches.
    {"use_dravik", set_use_dravik},
    {"use_deprecated_size_management", set_inverted<&Session::current_size_management>},
    {"use_deprecated_patch_mesher", set_inverted<&Session::current_patch_mesher>},
    {"use_deprecated_lineic_mesher", set_boolean<&Session::use_deprecated_lineic_mesher>},
    {"tight_uv_mode", set_boolean<&Session::tight_uv_mode>},
    {"patch_independent", set_patch_independent},
    {"patch_independant", set_patch_independent},
    {"deprecated_patch_independent", set_patch_independent},
    {"max_number_of_points_per_patch", set_max_points_per_patch},
    {"memory", set_max_points_per_patch},
    {"use_fp3", set_use_fp3},
    {"size_computation", set_integer<&xos_settings::size_computation>},
    // Legacy names, written straight into the surface settings.
    {"frontal", set_integer<&xos_settings::frontal>},
    {"CheckAdjacentEdges", set_integer<&xos_settings::CheckAdjacentEdges>},
    {"CheckCloseEdges", set_integer<&xos_settings::CheckCloseEdges>},
    {"CheckWellDefined", set_integer<&xos_settings::CheckWellDefined>},
    {"hinterpol_flag", set_integer<&xos_settings::hinterpol_flag>},
    {"hmean_flag", set_integer<&xos_settings::hmean_flag>},
    {"hgeo_flag", set_integer<&xos_settings::hgeo_flag>},
    {"hphy_flag", set_integer<&xos_settings::hphy_flag>},
    {"surforient", set_integer<&xos_settings::surforient>},
    {"topo_points", set_integer<&xos_settings::topo_points>},
    {"topo_curves", set_integer<&xos_settings::topo_curves>},
    {"topo_project", set_integer<&xos_settings::topo_project>},
    {"topo_collapse", set_integer<&xos_settings::topo_collapse>},
    {"clean_boundary", set_integer<&xos_settings::clean_boundary>},
    {"eps_collapse", set_real<&xos_settings::eps_collapse>},
    {"eps_ends", set_real<&xos_settings::eps_ends>},
    {"eps_pardom", set_real<&xos_settings::eps_pardom>},
    {"hgeomax", set_real<&xos_settings::hgeomax>},
    {"hgeomin", set_real<&xos_settings::hgeomin>},
    {"hphymax", set_real<&xos_settings::hphymax>},
    {"hphy_max", set_real<&xos_settings::hphymax>},
    {"hphymin", set_real<&xos_settings::hphymin>},
    {"hphy_min", set_real<&xos_settings::hphymin>},
    {"angle_meshc", set_real<&xos_settings::angle_meshc>},
    {"angle_meshs", set_real<&xos_settings::angle_meshs>},
    {"hphydef", set_real<&xos_settings::hphydef>},
    {"topo_eps1", set_real<&xos_settings::topo_eps1>},
    {"topo_eps2", set_real<&xos_settings::topo_eps2>},
    {"LSS", set_real<&xos_settings::LSS>},
    {"eps_mesh", set_real<&xow::eps_mesh>},
    {"hgeomax_r", set_real<&xow::hgeomax_r>},
    {"hgeomin_r", set_real<&xow::hgeomin_r>},
    {"hphymin_r", set_real<&xow::hphymin_r>},
    {"hphydef_r", set_real<&xow::hphydef_r>},
    {"eps_mesh_r", set_real<&xow::eps_mesh_r>},
};

// Names after which a run keeps the surface settings as the application set
// them.
constexpr std::string_view kLegacySizeNames[] = {"hphy_flag", "hgeo_flag", "hphymin",
                                                 "hphymax",   "hgeomin",   "hgeomax"};

// ---- answers of get_param ----

using Getter = int (*)(Session &, char *answer);

struct GetRow {
  std::string_view name;
  Getter get;
};

template <class... Args>
int answer(char *out, const char *format, Args... args) {
  std::snprintf(out, kAnswerSize, format, args...);
  return 0;
}

// Reals as "%f" and "%e" print them in the "C" locale, whatever the process's.
int answer_real(char *out, double x, char conversion = 'f', const char *suffix = "") {
  const int n = qv::format_c_real(out, kAnswerSize, x, conversion);
  if (n >= 0 && n < kAnswerSize - 1) std::snprintf(out + n, kAnswerSize - n, "%s", suffix);
  return 0;
}

int answer_relative(char *out, double relative) { return answer_real(out, relative, 'e', "r"); }

template <auto Field>
int get_integer(Session &s, char *out) {
  return answer(out, "%d", static_cast<int>(field<Field>(s)));
}

template <auto Field>
int get_real(Session &s, char *out) {
  return answer_real(out, static_cast<double>(field<Field>(s)));
}

// Absolute when positive, else the relative form.
template <auto Absolute, auto Relative>
int get_size(Session &s, char *out) {
  if (field<Absolute>(s) > 0.0) return answer_real(out, field<Absolute>(s));
  return answer_relative(out, field<Relative>(s));
}

// Absolute when positive, else relative when non-zero, else the default the
// run applies.
int get_size_or(char *out, double absolute, double relative, const char *fallback) {
  if (absolute > 0.0) return answer_real(out, absolute);
  if (relative != 0.0) return answer_relative(out, relative);
  return answer(out, "%s", fallback);
}

int get_verbose(Session &s, char *out) { return answer(out, "%d", s.work->xos.verb == 3 ? 3 : s.verbose); }

int get_debug(Session &s, char *out) { return answer(out, "%d", (s.flags & kPxrDebug) ? 1 : 0); }

int get_element_generation(Session &s, char *out) {
  if (s.flags & kPxrLocalElementGeneration) return answer(out, "%s", "local");
  const std::string_view element = s.work->xos.element;
  if (element == "p1") return answer(out, "%s", "triangle");
  if (element == "q1.0") return answer(out, "%s", "quad_dominant");
  if (element == "q1.1") return answer(out, "%s", "full_quad");
  return -1;
}

int get_debug_directory(Session &s, char *out) { return answer(out, "%s", s.debug_directory); }

int get_metric(Session &s, char *out) {
  return answer(out, "%s", s.params.metric ? "anisotropic" : "isotropic");
}

template <auto Field>
int get_mode(Session &s, char *out) {
  constexpr const char *kModes[] = {"none", "local", "global"};
  const std::int32_t mode = field<Field>(s);
  if (mode < 0 || mode > 2) return -1;
  return answer(out, "%s", kModes[mode]);
}

int get_chordal_error(Session &s, char *out) {
  if (s.params.chordal_error > 0.0) return answer_real(out, s.params.chordal_error);
  if (s.params.chordal_error_relative == 0.0) return answer(out, "%s", "1r");
  return answer_relative(out, s.params.chordal_error_relative);
}

int get_global_physical_size(Session &s, char *out) {
  return get_size_or(out, s.params.global_physical_size, s.params.global_physical_size_relative, "1e-2r");
}

int get_max_size(Session &s, char *out) {
  return get_size_or(out, s.params.max_size, s.params.max_size_relative, "0.2r");
}

int get_min_size(Session &s, char *out) {
  return get_size_or(out, s.params.min_size, s.params.min_size_relative, s.params.metric ? "1e-5r" : "1e-3r");
}

template <auto Respect, auto Clear>
int get_tag_mode(Session &s, char *out) {
  const std::int32_t respect = field<Respect>(s), clear = field<Clear>(s);
  if (respect == 0 && clear == 1) return answer(out, "%s", "clear");
  if (respect == 0 && clear == 0) return answer(out, "%s", "ignore");
  if (respect == 1 && clear == 0) return answer(out, "%s", "respect");
  return -1;
}

int get_use_dravik(Session &s, char *out) {
  return answer(out, "%d", (s.flags & kPxrRunPreprocessor) ? 1 : 0);
}

int get_max_points_per_patch(Session &s, char *out) {
  if (s.flags & kPxrUnlimitedPatchPoints) return answer(out, "%s", "0");
  return answer(out, "%d", s.work->xos.memory);
}

constexpr GetRow kGetRows[] = {
    {"verbose", get_verbose},
    {"debug", get_debug},
    {"element_generation", get_element_generation},
    {"debug_directory", get_debug_directory},
    {"metric", get_metric},
    {"anisotropic_ratio", get_real<&P::anisotropic_ratio>},
    {"gradation", get_real<&P::gradation>},
    {"volume_gradation", get_real<&P::volume_gradation>},
    {"geometric_size_mode", get_mode<&P::geometric_size_mode>},
    {"physical_size_mode", get_mode<&P::physical_size_mode>},
    {"geometric_approximation_angle", get_real<&P::angle_on_surface>},
    {"chordal_error", get_chordal_error},
    {"global_physical_size", get_global_physical_size},
    {"max_size", get_max_size},
    {"min_size", get_min_size},
    {"relax_size", get_integer<&xow::relax_size>},
    {"enforce_cad_edge_sizes", get_integer<&xow::relax_size>},
    {"respect_max_size", get_integer<&P::force_max_size>},
    {"volume_proximity_layers", get_integer<&xow::volume_proximity_layers>},
    {"use_volume_proximity", get_integer<&xow::use_volume_proximity>},
    {"tags", get_tag_mode<&P::respect_tags, &P::clear_tags>},
    {"required_entities", get_tag_mode<&P::respect_required, &P::clear_required>},
    {"create_tag_on_collision", get_integer<&P::create_tag_on_collision>},
    {"periodic_tolerance", get_size<&xow::periodic_tolerance, &xow::periodic_tolerance_r>},
    {"force_bad_surface_element_removal", get_integer<&P::force_bad_surface_element_removal>},
    {"remove_slivers", get_integer<&P::force_bad_surface_element_removal>},
    {"bad_surface_element_aspect_ratio", get_real<&P::bad_surface_element_aspect_ratio>},
    {"eps_sliver", get_real<&P::bad_surface_element_aspect_ratio>},
    {"remove_tiny_edges", get_integer<&P::remove_tiny_edges>},
    {"remove_nano_edges", get_integer<&P::remove_tiny_edges>},
    {"optimise_tiny_edges", get_integer<&P::optimise_tiny_edges>},
    {"tiny_edge_length", get_size<&P::tiny_edge_length, &P::tiny_edge_length_relative>},
    {"tiny_edge_optimisation_length",
     get_size<&P::tiny_edge_optimisation_length, &P::tiny_edge_optimisation_length_relative>},
    {"tiny_edge_respect_geometry", get_integer<&P::tiny_edge_respect_geometry>},
    {"tiny_edge_avoid_surface_intersections", get_integer<&P::tiny_edge_avoid_surface_intersections>},
    {"optimisation", get_integer<&P::optimisation>},
    {"split_overconstrained_surface_elements", get_integer<&P::split_overconstrained_surface_elements>},
    {"overconstrained_surface_element_threshold_angle",
     get_real<&P::overconstrained_surface_element_threshold_angle>},
    {"rectify_jacobian", get_integer<&P::rectify_jacobian>},
    {"jacobian_rectification_respect_geometry", get_integer<&P::jacobian_rectification_respect_geometry>},
    {"jacobian_rectification_split_quadrangle", get_integer<&P::jacobian_rectification_split_quadrangle>},
    {"use_absolute_jacobian", get_integer<&P::use_absolute_jacobian>},
    {"use_scaled_jacobian", get_integer<&P::use_scaled_jacobian>},
    {"absolute_jacobian_threshold_value", get_real<&P::absolute_jacobian_threshold_value>},
    {"scaled_jacobian_threshold_value", get_real<&P::scaled_jacobian_threshold_value>},
    {"correct_surface_intersections", get_integer<&Session::correct_surface_intersections>},
    {"surface_intersections_processing_max_cost",
     get_real<&Session::surface_intersections_processing_max_cost>},
    {"use_dravik", get_use_dravik},
    {"max_number_of_points_per_patch", get_max_points_per_patch},
    {"memory", get_max_points_per_patch},
};

}  // namespace

void pxr_set_default_parameters(quorvane_plexura_session_t *session) {
  Session &s = *session;
  P &p = s.params;
  p.element_order = 1;
  p.metric = 0;
  p.anisotropic_ratio = 0.0;
  p.geometric_size_mode = 0;
  p.angle_on_surface = 8.0;
  p.angle_on_curve = 8.0;
  p.chordal_error = p.chordal_error_relative = 0.0;
  p.force_chordal_error = 0;
  p.physical_size_mode = 0;
  p.global_physical_size = p.global_physical_size_relative = 0.0;
  p.max_size = p.max_size_relative = 0.0;
  p.reduced_max_size = p.reduced_max_size_relative = 0.0;
  p.force_max_size = 0;
  p.min_size = p.min_size_relative = 0.0;
  p.gradation = 0.0;
  p.volume_gradation = -1.0;
  p.surface_gradation_prioritize_small_edges = 0;
  p.max_geometric_approximation = 0.0;
  p.force_max_geometric_approximation = 0;
  p.respect_tags = 1;
  p.clear_tags = 0;
  p.respect_required = 1;
  p.clear_required = 0;
  p.respect_geometry = 1;
  p.create_tag_on_collision = 1;
  p.propagate_tag_on_collapse = 1;
  p.force_bad_surface_element_removal = 0;
  p.bad_surface_element_aspect_ratio = 1000.0;
  p.remove_tiny_edges = 0;
  p.optimise_tiny_edges = 0;
  p.tiny_edge_length = 0.0;
  p.tiny_edge_length_relative = 1e-8;
  p.tiny_edge_optimisation_length = 0.0;
  p.tiny_edge_optimisation_length_relative = 1e-6;
  p.tiny_edge_respect_geometry = 0;
  p.tiny_edge_avoid_surface_intersections = 1;
  p.optimisation = 1;
  p.split_overconstrained_surface_elements = 0;
  p.overconstrained_surface_element_threshold_angle = 30.0;
  p.rectify_jacobian = 1;
  p.jacobian_rectification_respect_geometry = 1;
  p.jacobian_rectification_split_quadrangle = 1;
  p.use_absolute_jacobian = 0;
  p.use_scaled_jacobian = 1;
  p.absolute_jacobian_threshold_value = 0.0;
  p.scaled_jacobian_threshold_value = 0.001;

  s.optimize_thin_strips = 1;
  s.increase_thin_strips_optimization = 0;
  s.use_deprecated_lineic_mesher = 0;
  s.correct_surface_intersections = 1;
  s.surface_intersections_processing_max_cost = 15.0;
  copy_text(s.debug_directory, ".");
  s.valid = 0;
  s.verbose = 0;
  s.patch_independent = 0;
  s.current_size_management = 1;
  s.current_patch_mesher = 1;
  s.tight_uv_mode = 0;
  s.flags = kPxrRunPreprocessor;
}

extern "C" {

quorvane_status_t quorvane_plexura_set_param(quorvane_plexura_session_t *session, const char *name,
                                             const char *value) {
  if (!session || !name || !value) return QUORVANE_STATUS_ERROR;
  const std::string_view key = name;
  for (std::string_view legacy : kLegacySizeNames)
    if (key == legacy) session->legacy_settings = 1;
  for (const SetRow &row : kSetRows)
    if (row.name == key) return row.set(*session, name, value);
  return pass_on(*session, name, value);
}

quorvane_status_t quorvane_plexura_get_param(quorvane_plexura_session_t *session, const char *name,
                                             char *value) {
  if (!value) return QUORVANE_STATUS_ERROR;
  value[0] = '\0';
  if (!session || !name) return QUORVANE_STATUS_ERROR;
  const std::string_view key = name;
  for (const GetRow &row : kGetRows)
    if (row.name == key) return row.get(*session, value);
  if (!session->preprocessor) return QUORVANE_STATUS_ERROR;
  // The pre-processor writes into a buffer of the agreed size; its answer is
  // cut and terminated there before it reaches the caller.
  char answer_buffer[kAnswerSize] = {};
  const int status = session->entries->drv_session_get_param(session->preprocessor, name, answer_buffer);
  answer_buffer[kAnswerSize - 1] = '\0';
  std::memcpy(value, answer_buffer, std::strlen(answer_buffer) + 1);
  return status;
}

char *quorvane_plexura_calloc_generic_buffer(quorvane_plexura_session_t *) {
  return static_cast<char *>(quorvane_calloc(kAnswerSize, 1));
}

void quorvane_plexura_free_generic_buffer(char *buffer) { quorvane_free(buffer); }

}  // extern "C"
