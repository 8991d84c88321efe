// The surface mesher's parameters by name: quorvane_plexura_set_param and
// quorvane_plexura_get_param, with the answer buffers. Names the mesher does
// not know go to the CAD pre-processor's sub-session.

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "plexura/kernel/pipeline/plexura_session.h"
#include "common/support/qv_memory.h"
#include "common/numerics/number_io.h"
#include "common/session/param_table.h"

namespace {

using Session = quorvane_plexura_session_t;
constexpr int kAnswerSize = QUORVANE_PLEXURA_PARAM_BUFFER_SIZE;

// ---- value syntax ----

// A setting as the table read it: `read` tells whether the value reads for
// the parameter's kind and range. Some setters act on a value that does not
// read too, so every setter sees the call; `defaulting` marks a new
// session's default (it sets only what its text names).
struct In {
  const char *name;
  const char *value;
  bool read;
  qv::param_value v;
  bool defaulting = false;
};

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

// ---- setters ----

using Setter = int (*)(Session &, const In &);

template <auto Field>
int set_boolean(Session &s, const In &in) {
  if (!in.read) return -1;
  field<Field>(s) = in.v.number != 0;
  return 0;
}

// Switches kept in the opposite sense of their name.
template <auto Field>
int set_inverted(Session &s, const In &in) {
  if (!in.read) return -1;
  field<Field>(s) = in.v.number == 0;
  return 0;
}

// Integers, and reals truncated to an integer.
template <auto Field>
int set_integer(Session &s, const In &in) {
  if (!in.read) return -1;
  field<Field>(s) = static_cast<std::int32_t>(in.v.number);
  return 0;
}

template <auto Field>
int set_truncated(Session &s, const In &in) {
  const double v = std::trunc(in.v.number);
  if (!in.read || v < INT_MIN || v > INT_MAX) return -1;
  field<Field>(s) = static_cast<std::int32_t>(v);
  return 0;
}

template <auto Field>
int set_real(Session &s, const In &in) {
  if (!in.read) return -1;
  field<Field>(s) = in.v.number;
  return 0;
}

// A size: relative when the text ends with 'r'. The half not set becomes
// -1 (a default leaves it).
template <auto Absolute, auto Relative>
int set_size(Session &s, const In &in) {
  if (!in.read) return -1;
  if (in.v.relative) {
    field<Relative>(s) = in.v.number;
    if (!in.defaulting) field<Absolute>(s) = -1.0;
  } else {
    field<Absolute>(s) = in.v.number;
    if (!in.defaulting) field<Relative>(s) = -1.0;
  }
  return 0;
}

// "none", "local", "global".
template <auto Field>
int set_mode(Session &s, const In &in) {
  if (!in.read) return -1;
  field<Field>(s) = in.v.keyword;
  return 0;
}

constexpr std::int32_t kVerbOfVerbose[] = {0, 5, 5, 5, 10, 20, 30, 50, 70, 90, 100};

int set_verbose(Session &s, const In &in) {
  if (in.read) s.verbose = static_cast<std::int32_t>(in.v.number);
  if (s.verbose < 0 || s.verbose > 10) return -1;
  s.work->xos.verb = kVerbOfVerbose[s.verbose];
  return pass_on(s, in.name, in.value);
}

int set_valid(Session &s, const In &in) {
  if (in.read) s.valid = static_cast<std::int32_t>(in.v.number);
  return pass_on(s, in.name, in.value);
}

int set_debug(Session &s, const In &in) {
  if (in.read && in.v.number != 0) {
    s.work->xos.intermedfile = 1;
    s.work->xos.verb = 100;
    s.valid = 1;
    s.flags |= kPxrDebug;
  } else {
    s.work->xos.intermedfile = 0;
    s.flags &= static_cast<std::uint8_t>(~kPxrDebug);
  }
  return pass_on(s, in.name, in.value);
}

int set_debug_directory(Session &s, const In &in) {
  const std::string_view word = first_word(in.value);
  if (word.empty()) return 0;
  // A cut path would name another directory.
  if (word.size() >= sizeof s.debug_directory) return -1;
  copy_text(s.debug_directory, word);
  return 0;
}

int set_element(Session &s, const In &in) {
  const std::string_view word = first_word(in.value);
  if (!word.empty()) copy_text(s.work->xos.element, word);
  return 0;
}

// triangle, quad_dominant, full_quad, local; another word changes nothing.
// A word out of the list is refused: it used to pass and mesh triangles.
int set_element_generation(Session &s, const In &in) {
  constexpr const char *kElements[] = {"p1", "q1.0", "q1.1", "p1"};
  if (!in.read) return -1;
  copy_text(s.work->xos.element, kElements[in.v.keyword]);
  if (in.v.keyword == 3) s.flags |= kPxrLocalElementGeneration;
  return 0;
}

int set_element_order(Session &s, const In &in) {  // linear 1, quadratic 2
  if (!in.read) return -1;
  s.params.element_order = in.v.keyword + 1;
  return 0;
}

int set_metric(Session &s, const In &in) {  // isotropic 0, anisotropic 1
  if (!in.read) return -1;
  s.params.metric = in.v.keyword;
  return 0;
}

int set_anisotropic(Session &s, const In &in) {
  if (!in.read) return -1;
  s.params.metric = in.v.number != 0;
  return 0;
}

int set_anisotropic_ratio(Session &s, const In &in) {
  if (in.read) s.params.anisotropic_ratio = in.v.number;
  s.work->xos.aspect_ratio = s.params.anisotropic_ratio;
  return in.read ? 0 : -1;
}

int set_geometric_approximation_angle(Session &s, const In &in) {
  if (!in.read) return -1;
  s.params.angle_on_surface = in.v.number;
  s.params.angle_on_curve = in.v.number;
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

int set_max_size(Session &s, const In &in) {
  const int status = set_size<&pxr_parameters::max_size, &pxr_parameters::max_size_relative>(s, in);
  reduce_max_size(s.params);
  return status;
}

int set_gradation(Session &s, const In &in) {
  if (in.read) s.work->xos.gradation = in.v.number;
  s.params.gradation = s.work->xos.gradation;
  return in.read ? 0 : -1;
}

int set_volume_proximity_ratio(Session &s, const In &in) {
  if (in.read) s.work->volume_proximity_ratio = in.v.number;
  if (s.work->volume_proximity_ratio <= 0.0) s.work->volume_proximity_ratio = 1.0;
  return in.read ? 0 : -1;
}

// "clear", "ignore" or "respect" on a (respect, clear) pair; the
// pre-processor gets the value first and its status is the answer.
template <auto Respect, auto Clear>
int set_tag_mode(Session &s, const In &in) {
  const int status = pass_on(s, in.name, in.value);
  if (!in.read) return -1;
  field<Respect>(s) = in.v.keyword == 2;
  field<Clear>(s) = in.v.keyword == 0;
  return status;
}

int set_periodic_tolerance(Session &s, const In &in) {
  pass_on(s, in.name, in.value);  // the pre-processor keeps its own copy
  return set_size<&xow::periodic_tolerance, &xow::periodic_tolerance_r>(s, in);
}

int set_periodic_tolerance_relative(Session &s, const In &in) {
  pass_on(s, in.name, in.value);
  return set_real<&xow::periodic_tolerance_r>(s, in);
}

int set_optimisation(Session &s, const In &in) {
  const int status = set_boolean<&pxr_parameters::optimisation>(s, in);
  s.work->xos.optim = s.params.optimisation;
  return status;
}

int set_use_dravik(Session &s, const In &in) {
  if (!s.preprocessor || !in.read) return -1;
  if (in.v.number != 0)
    s.flags |= kPxrRunPreprocessor;
  else
    s.flags &= static_cast<std::uint8_t>(~kPxrRunPreprocessor);
  return 0;
}

int set_patch_independent(Session &s, const In &in) {
  if (!in.read) {
    s.patch_independent = 0;
    return -1;
  }
  const double v = in.v.number;
  s.patch_independent = v < 0 ? 0 : (v > 4 ? 4 : static_cast<std::int32_t>(v));
  return 0;
}

int set_max_points_per_patch(Session &s, const In &in) {
  if (!in.read) {
    s.flags |= kPxrUnlimitedPatchPoints;
    return -1;
  }
  if (in.v.number == 0)
    s.flags |= kPxrUnlimitedPatchPoints;
  else
    s.work->xos.memory = static_cast<std::int32_t>(in.v.number);
  return 0;
}

int set_use_fp3(Session &s, const In &in) {
  if (!in.read) {
    s.work->use_fp3 = 0;
    return -1;
  }
  s.work->use_fp3 = in.v.number != 0;
  return 0;
}

// Names after which a run keeps the surface settings as the application set
// them.
constexpr std::string_view kLegacySizeNames[] = {"hphy_flag", "hgeo_flag", "hphymin",
                                                 "hphymax",   "hgeomin",   "hgeomax"};

// ---- answers of get_param ----

using Getter = int (*)(Session &, char *answer);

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

// ---- the parameters ----

// Every value is read whole (numbers in decimal, blanks around them
// allowed), words exactly as written.
constexpr unsigned kRead = qv::kExactCase;
using def = qv::param_defs<kRead>;
using qv::param_kind;

// Sizes and tolerances are positive.
constexpr qv::param_def positive(const char *name, const char *aliases = nullptr,
                                 const char *default_text = nullptr) {
  return {name, aliases, param_kind::real, 0, DBL_MAX, kRead | qv::kMinOpen, nullptr, default_text};
}
// Aspect ratios are at least 1. (Gradations, angles and anisotropic ratios
// below their useful range have meanings of their own in the run: none, or
// the inverse.)
constexpr qv::param_def ratio(const char *name, const char *aliases = nullptr, const char *default_text = nullptr) {
  return {name, aliases, param_kind::real, 1, DBL_MAX, kRead, nullptr, default_text};
}
// A positive size, relative to the model with a trailing 'r'.
constexpr qv::param_def size(const char *name, const char *aliases = nullptr, const char *default_text = nullptr) {
  return {name, aliases, param_kind::size, 0, DBL_MAX, kRead | qv::kMinOpen | qv::kRelative, nullptr, default_text};
}
constexpr const char *kModes = "none|local|global";
constexpr const char *kTagModes = "clear|ignore|respect";

struct Parameter {
  qv::param_def def;
  Setter set;             // null: the name is the pre-processor's to set
  Getter get;             // null: the pre-processor answers
  const char *answering;  // the aliases get_param answers too, '|'-separated
};

using P = pxr_parameters;

// In matching order. The default texts are a new session's values (set
// through the setter, before the pre-processor exists); a parameter without
// one starts at zero.
constexpr Parameter kParameters[] = {
    // General and element.
    {def::integer("verbose", "verb"), set_verbose, get_verbose, nullptr},
    {def::integer("valid"), set_valid, nullptr, nullptr},
    {def::boolean("debug"), set_debug, get_debug, nullptr},
    {def::text("debug_directory", "."), set_debug_directory, get_debug_directory, nullptr},
    {def::text("element"), set_element, nullptr, nullptr},
    {def::words("element_generation", nullptr, "triangle|quad_dominant|full_quad|local"), set_element_generation,
     get_element_generation, nullptr},
    {def::words("element_order", nullptr, "linear|quadratic", "linear"), set_element_order, nullptr, nullptr},
    {def::words("metric", nullptr, "isotropic|anisotropic"), set_metric, get_metric, nullptr},
    {def::integer("anisotropic"), set_anisotropic, nullptr, nullptr},
    {def::real("anisotropic_ratio", "aspect_ratio"), set_anisotropic_ratio, get_real<&P::anisotropic_ratio>, nullptr},
    // Sizing.
    {def::words("geometric_size_mode", "geometric_size", kModes), set_mode<&P::geometric_size_mode>,
     get_mode<&P::geometric_size_mode>, nullptr},
    {def::real("geometric_approximation_angle", "geometric_approximation", "8"), set_geometric_approximation_angle,
     get_real<&P::angle_on_surface>, nullptr},
    {def::real("geometric_approximation_angle_on_surface"), set_real<&P::angle_on_surface>, nullptr, nullptr},
    {def::real("geometric_approximation_angle_on_curve"), set_real<&P::angle_on_curve>, nullptr, nullptr},
    {size("chordal_error"), set_size<&P::chordal_error, &P::chordal_error_relative>, get_chordal_error, nullptr},
    {positive("geometric_tolerance"), set_real<&P::chordal_error>, nullptr, nullptr},
    {positive("geometric_tolerance_relative"), set_real<&P::chordal_error_relative>, nullptr, nullptr},
    {def::boolean("force_chordal_error"), set_boolean<&P::force_chordal_error>, nullptr, nullptr},
    {def::words("physical_size_mode", "physic_size", kModes), set_mode<&P::physical_size_mode>,
     get_mode<&P::physical_size_mode>, nullptr},
    {size("global_physical_size"), set_size<&P::global_physical_size, &P::global_physical_size_relative>,
     get_global_physical_size, nullptr},
    {positive("physic_global_size"), set_real<&P::global_physical_size>, nullptr, nullptr},
    {positive("physic_global_size_relative"), set_real<&P::global_physical_size_relative>, nullptr, nullptr},
    {size("max_size"), set_max_size, get_max_size, nullptr},
    {positive("size_max"), set_real<&P::max_size>, nullptr, nullptr},
    {positive("size_max_relative"), set_real<&P::max_size_relative>, nullptr, nullptr},
    {def::boolean("force_max_size"), set_boolean<&P::force_max_size>, nullptr, nullptr},
    {def::integer("respect_max_size"), nullptr, get_integer<&P::force_max_size>, nullptr},
    {size("min_size"), set_size<&P::min_size, &P::min_size_relative>, get_min_size, nullptr},
    {positive("size_min"), set_real<&P::min_size>, nullptr, nullptr},
    {positive("size_min_relative"), set_real<&P::min_size_relative>, nullptr, nullptr},
    {def::real("gradation"), set_gradation, get_real<&P::gradation>, nullptr},
    {def::real("volume_gradation", nullptr, "-1"), set_real<&P::volume_gradation>, get_real<&P::volume_gradation>,
     nullptr},
    {def::real("gradation_iterations"), set_truncated<&xos_settings::gradation_iterations>, nullptr, nullptr},
    {def::boolean("surface_gradation_prioritize_small_edges"), set_boolean<&P::surface_gradation_prioritize_small_edges>,
     nullptr, nullptr},
    {def::boolean("relax_size", "enforce_cad_edge_sizes"), set_boolean<&xow::relax_size>, get_integer<&xow::relax_size>,
     "enforce_cad_edge_sizes"},
    {def::integer("max_geometric_approximation"), set_integer<&P::max_geometric_approximation>, nullptr, nullptr},
    {def::integer("force_max_geometric_approximation"), set_integer<&P::force_max_geometric_approximation>, nullptr,
     nullptr},
    {def::boolean("use_volume_proximity", "proximity"), set_boolean<&xow::use_volume_proximity>,
     get_integer<&xow::use_volume_proximity>, nullptr},
    {def::integer("volume_proximity_layers", "prox_nb_layer"), set_integer<&xow::volume_proximity_layers>,
     get_integer<&xow::volume_proximity_layers>, nullptr},
    {def::real("volume_proximity_ratio", "prox_ratio|proximity_ratio"), set_volume_proximity_ratio, nullptr, nullptr},
    // Topology, tags and periodicity.
    {def::words("tags", nullptr, kTagModes, "respect"), set_tag_mode<&P::respect_tags, &P::clear_tags>,
     get_tag_mode<&P::respect_tags, &P::clear_tags>, nullptr},
    {def::words("required_entities", nullptr, kTagModes, "respect"), set_tag_mode<&P::respect_required, &P::clear_required>,
     get_tag_mode<&P::respect_required, &P::clear_required>, nullptr},
    {def::integer("respect_tags"), set_integer<&P::respect_tags>, nullptr, nullptr},
    {def::integer("respect_topology"), set_integer<&P::respect_required>, nullptr, nullptr},
    {def::boolean("respect_geometry", nullptr, "yes"), set_boolean<&P::respect_geometry>, nullptr, nullptr},
    {def::boolean("create_tag_on_collision", nullptr, "yes"), set_boolean<&P::create_tag_on_collision>,
     get_integer<&P::create_tag_on_collision>, nullptr},
    {def::real("propagate_tag_on_collapse", nullptr, "1"), set_truncated<&P::propagate_tag_on_collapse>, nullptr, nullptr},
    {size("periodic_tolerance"), set_periodic_tolerance, get_size<&xow::periodic_tolerance, &xow::periodic_tolerance_r>,
     nullptr},
    {def::real("periodic_tolerance_relative"), set_periodic_tolerance_relative, nullptr, nullptr},
    // Mesh quality and optimisation.
    {def::boolean("force_bad_surface_element_removal", "remove_slivers"), set_boolean<&P::force_bad_surface_element_removal>,
     get_integer<&P::force_bad_surface_element_removal>, "remove_slivers"},
    {ratio("bad_surface_element_aspect_ratio", "eps_sliver", "1000"), set_real<&P::bad_surface_element_aspect_ratio>,
     get_real<&P::bad_surface_element_aspect_ratio>, "eps_sliver"},
    {def::boolean("remove_tiny_edges", "remove_nano_edges"), set_boolean<&P::remove_tiny_edges>,
     get_integer<&P::remove_tiny_edges>, "remove_nano_edges"},
    {def::boolean("optimise_tiny_edges"), set_boolean<&P::optimise_tiny_edges>, get_integer<&P::optimise_tiny_edges>,
     nullptr},
    {size("tiny_edge_length"), set_size<&P::tiny_edge_length, &P::tiny_edge_length_relative>,
     get_size<&P::tiny_edge_length, &P::tiny_edge_length_relative>, nullptr},
    {positive("eps_nano", "eps_nano_xyz_global"), set_real<&P::tiny_edge_length>, nullptr, nullptr},
    {positive("eps_nano_relative", "eps_nano_xyz_global_relative", "1e-8"), set_real<&P::tiny_edge_length_relative>,
     nullptr, nullptr},
    {size("tiny_edge_optimisation_length", nullptr, "1e-6r"),
     set_size<&P::tiny_edge_optimisation_length, &P::tiny_edge_optimisation_length_relative>,
     get_size<&P::tiny_edge_optimisation_length, &P::tiny_edge_optimisation_length_relative>, nullptr},
    {def::boolean("tiny_edge_respect_geometry"), set_boolean<&P::tiny_edge_respect_geometry>,
     get_integer<&P::tiny_edge_respect_geometry>, nullptr},
    {def::boolean("tiny_edge_avoid_surface_intersections", nullptr, "yes"),
     set_boolean<&P::tiny_edge_avoid_surface_intersections>, get_integer<&P::tiny_edge_avoid_surface_intersections>,
     nullptr},
    {def::boolean("optimisation", "optimization", "yes"), set_optimisation, get_integer<&P::optimisation>, nullptr},
    {def::boolean("split_overconstrained_surface_elements"), set_boolean<&P::split_overconstrained_surface_elements>,
     get_integer<&P::split_overconstrained_surface_elements>, nullptr},
    {def::real("overconstrained_surface_element_threshold_angle", nullptr, "30"),
     set_real<&P::overconstrained_surface_element_threshold_angle>,
     get_real<&P::overconstrained_surface_element_threshold_angle>, nullptr},
    {def::boolean("rectify_jacobian", "correct_jacobian", "yes"), set_boolean<&P::rectify_jacobian>,
     get_integer<&P::rectify_jacobian>, nullptr},
    {def::boolean("jacobian_rectification_respect_geometry", "jacobian_respect_geometry", "yes"),
     set_boolean<&P::jacobian_rectification_respect_geometry>,
     get_integer<&P::jacobian_rectification_respect_geometry>, nullptr},
    {def::boolean("jacobian_rectification_split_quadrangle", "jacobian_split_quadrangle", "yes"),
     set_boolean<&P::jacobian_rectification_split_quadrangle>,
     get_integer<&P::jacobian_rectification_split_quadrangle>, nullptr},
    {def::boolean("use_absolute_jacobian"), set_boolean<&P::use_absolute_jacobian>, get_integer<&P::use_absolute_jacobian>,
     nullptr},
    {def::boolean("use_scaled_jacobian", nullptr, "yes"), set_boolean<&P::use_scaled_jacobian>,
     get_integer<&P::use_scaled_jacobian>, nullptr},
    {def::real("absolute_jacobian_threshold_value"), set_real<&P::absolute_jacobian_threshold_value>,
     get_real<&P::absolute_jacobian_threshold_value>, nullptr},
    {def::real("scaled_jacobian_threshold_value", nullptr, "0.001"), set_real<&P::scaled_jacobian_threshold_value>,
     get_real<&P::scaled_jacobian_threshold_value>, nullptr},
    {def::boolean("correct_surface_intersections", "correct_self_intersection", "yes"),
     set_boolean<&Session::correct_surface_intersections>, get_integer<&Session::correct_surface_intersections>,
     nullptr},
    {def::real("surface_intersections_processing_max_cost", "intersection_processing_max_cost", "15"),
     set_real<&Session::surface_intersections_processing_max_cost>,
     get_real<&Session::surface_intersections_processing_max_cost>, nullptr},
    {def::boolean("optimize_thin_strips", nullptr, "yes"), set_boolean<&Session::optimize_thin_strips>, nullptr, nullptr},
    {def::boolean("increase_thin_strips_optimization"), set_boolean<&Session::increase_thin_strips_optimization>, nullptr,
     nullptr},
    // Pipeline switches. (use_dravik's "yes" is the session's starting flag:
    // its setter needs the pre-processor.)
    {def::boolean("use_dravik"), set_use_dravik, get_use_dravik, nullptr},
    {def::boolean("use_deprecated_size_management", nullptr, "no"), set_inverted<&Session::current_size_management>,
     nullptr, nullptr},
    {def::boolean("use_deprecated_patch_mesher", nullptr, "no"), set_inverted<&Session::current_patch_mesher>, nullptr,
     nullptr},
    {def::boolean("use_deprecated_lineic_mesher"), set_boolean<&Session::use_deprecated_lineic_mesher>, nullptr, nullptr},
    {def::boolean("tight_uv_mode"), set_boolean<&Session::tight_uv_mode>, nullptr, nullptr},
    {def::integer("patch_independent", "patch_independant|deprecated_patch_independent"), set_patch_independent, nullptr,
     nullptr},
    {def::integer("max_number_of_points_per_patch", "memory"), set_max_points_per_patch, get_max_points_per_patch,
     "memory"},
    {def::integer("use_fp3"), set_use_fp3, nullptr, nullptr},
    {def::integer("size_computation"), set_integer<&xos_settings::size_computation>, nullptr, nullptr},
    // Legacy names, written straight into the surface settings (their
    // defaults are the settings file's).
    {def::integer("frontal"), set_integer<&xos_settings::frontal>, nullptr, nullptr},
    {def::integer("CheckAdjacentEdges"), set_integer<&xos_settings::CheckAdjacentEdges>, nullptr, nullptr},
    {def::integer("CheckCloseEdges"), set_integer<&xos_settings::CheckCloseEdges>, nullptr, nullptr},
    {def::integer("CheckWellDefined"), set_integer<&xos_settings::CheckWellDefined>, nullptr, nullptr},
    {def::integer("hinterpol_flag"), set_integer<&xos_settings::hinterpol_flag>, nullptr, nullptr},
    {def::integer("hmean_flag"), set_integer<&xos_settings::hmean_flag>, nullptr, nullptr},
    {def::integer("hgeo_flag"), set_integer<&xos_settings::hgeo_flag>, nullptr, nullptr},
    {def::integer("hphy_flag"), set_integer<&xos_settings::hphy_flag>, nullptr, nullptr},
    {def::integer("surforient"), set_integer<&xos_settings::surforient>, nullptr, nullptr},
    {def::integer("topo_points"), set_integer<&xos_settings::topo_points>, nullptr, nullptr},
    {def::integer("topo_curves"), set_integer<&xos_settings::topo_curves>, nullptr, nullptr},
    {def::integer("topo_project"), set_integer<&xos_settings::topo_project>, nullptr, nullptr},
    {def::integer("topo_collapse"), set_integer<&xos_settings::topo_collapse>, nullptr, nullptr},
    {def::integer("clean_boundary"), set_integer<&xos_settings::clean_boundary>, nullptr, nullptr},
    {def::real("eps_collapse"), set_real<&xos_settings::eps_collapse>, nullptr, nullptr},
    {def::real("eps_ends"), set_real<&xos_settings::eps_ends>, nullptr, nullptr},
    {def::real("eps_pardom"), set_real<&xos_settings::eps_pardom>, nullptr, nullptr},
    {def::real("hgeomax"), set_real<&xos_settings::hgeomax>, nullptr, nullptr},
    {def::real("hgeomin"), set_real<&xos_settings::hgeomin>, nullptr, nullptr},
    {def::real("hphymax", "hphy_max"), set_real<&xos_settings::hphymax>, nullptr, nullptr},
    {def::real("hphymin", "hphy_min"), set_real<&xos_settings::hphymin>, nullptr, nullptr},
    {def::real("angle_meshc"), set_real<&xos_settings::angle_meshc>, nullptr, nullptr},
    {def::real("angle_meshs"), set_real<&xos_settings::angle_meshs>, nullptr, nullptr},
    {def::real("hphydef"), set_real<&xos_settings::hphydef>, nullptr, nullptr},
    {def::real("topo_eps1"), set_real<&xos_settings::topo_eps1>, nullptr, nullptr},
    {def::real("topo_eps2"), set_real<&xos_settings::topo_eps2>, nullptr, nullptr},
    {def::real("LSS"), set_real<&xos_settings::LSS>, nullptr, nullptr},
    {def::real("eps_mesh"), set_real<&xow::eps_mesh>, nullptr, nullptr},
    {def::real("hgeomax_r"), set_real<&xow::hgeomax_r>, nullptr, nullptr},
    {def::real("hgeomin_r"), set_real<&xow::hgeomin_r>, nullptr, nullptr},
    {def::real("hphymin_r"), set_real<&xow::hphymin_r>, nullptr, nullptr},
    {def::real("hphydef_r"), set_real<&xow::hphydef_r>, nullptr, nullptr},
    {def::real("eps_mesh_r"), set_real<&xow::eps_mesh_r>, nullptr, nullptr},
};

constexpr int kParameterCount = static_cast<int>(std::size(kParameters));
constexpr auto kDefinitions = qv::definitions_of(kParameters);

int find(const char *name) { return qv::find_param(kDefinitions.data(), kParameterCount, name); }

// Whether `name` is one get_param answers: the parameter's own name, or an
// alias listed as answering.
bool answers(const Parameter &p, const char *name) {
  if (!p.get) return false;
  if (std::strcmp(p.def.name, name) == 0) return true;
  const std::size_t n = std::strlen(name);
  for (const char *list = p.answering; list && *list;) {
    const char *end = std::strchr(list, '|');
    const std::size_t length = end ? static_cast<std::size_t>(end - list) : std::strlen(list);
    if (length == n && std::strncmp(list, name, n) == 0) return true;
    if (!end) break;
    list = end + 1;
  }
  return false;
}

}  // namespace

const qv::param_def *pxr_parameter_definitions(int *count) {
  if (count) *count = kParameterCount;
  return kDefinitions.data();
}

void pxr_set_default_parameters(quorvane_plexura_session_t *session) {
  for (int i = 0; i < kParameterCount; ++i) {
    const qv::param_def &def = kDefinitions[i];
    if (!def.default_text || !kParameters[i].set) continue;
    In in{def.name, def.default_text, true, {}, true};
    qv::read_default(def, in.v);
    kParameters[i].set(*session, in);
  }
  session->flags = kPxrRunPreprocessor;
}

extern "C" {

quorvane_status_t quorvane_plexura_set_param(quorvane_plexura_session_t *session, const char *name,
                                             const char *value) {
  if (!session || !name || !value) return QUORVANE_STATUS_ERROR;
  const std::string_view key = name;
  for (std::string_view legacy : kLegacySizeNames)
    if (key == legacy) session->legacy_settings = 1;
  const int index = find(name);
  if (index < 0 || !kParameters[index].set) return pass_on(*session, name, value);
  In in{name, value, false, {}};
  in.read = qv::parse_param(kDefinitions[index], value, in.v) == qv::param_result::ok;
  return kParameters[index].set(*session, in);
}

quorvane_status_t quorvane_plexura_get_param(quorvane_plexura_session_t *session, const char *name,
                                             char *value) {
  if (!value) return QUORVANE_STATUS_ERROR;
  value[0] = '\0';
  if (!session || !name) return QUORVANE_STATUS_ERROR;
  const int index = find(name);
  if (index >= 0 && answers(kParameters[index], name)) return kParameters[index].get(*session, value);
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
