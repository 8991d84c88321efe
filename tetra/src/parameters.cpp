// quorvane_tetra_set_param: the tetra parameters by name.

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tetra/kernel/messages/error_codes.h"
#include "tetra/kernel/messages/kernel_stop.h"
#include "quorvane/tetra.h"
#include "tetra/kernel/messages/run_end.h"
#include "tetra/src/tetra_relay.h"
#include "tetra/src/tetra_session.h"
#include "tetra/kernel/messages/timer_control.h"
#include "common/session/param_table.h"

namespace {

using Session = quorvane_tetra_session_t;
using IntField = std::int32_t tet_param_block::*;
using RealField = double tet_param_block::*;

enum class Kind { integer, real, boolean, keyword, text };

// A value already parsed for its kind.
struct Value {
  std::int64_t integer = 0;
  double real = 0.0;
  std::string_view text;
};

// What setting a parameter does; returns the call's status.
using Apply = int (*)(Session &, const Value &);

struct Parameter {
  std::string_view name;
  Kind kind;
  Apply apply;
};

// The leading decimal integer of the text (white space first, a sign, then
// digits); false when there is none or it does not fit 32 bits.
bool parse_integer(const char *text, std::int64_t &out) {
  char *end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  out = value;
  return true;
}

// The leading number of the text; false when there is none, it overflows or
// it is not finite ("nan", "inf"): no kernel word can take those.
bool parse_real(const char *text, double &out) {
  double value = 0;
  if (!qv::parse_leading_real(text, value) || !std::isfinite(value)) return false;
  out = value;
  return true;
}

bool parse_boolean(std::string_view text, std::int64_t &out) {
  if (text == "yes" || text == "true" || text == "1") {
    out = 1;
    return true;
  }
  if (text == "no" || text == "false" || text == "0") {
    out = 0;
    return true;
  }
  return false;
}

template <IntField Field>
int store_integer(Session &s, const Value &v) {
  s.parameters->*Field = static_cast<std::int32_t>(v.integer);
  return 0;
}

template <RealField Field>
int store_real(Session &s, const Value &v) {
  s.parameters->*Field = v.real;
  return 0;
}

struct Keyword {
  std::string_view text;
  std::int32_t value;
};

// A keyword from the list sets the field; any other text is refused and
// changes nothing (it used to pass silently for a setting that was lost).
template <IntField Field, const auto &Keywords>
int store_keyword(Session &s, const Value &v) {
  for (const Keyword &keyword : Keywords)
    if (keyword.text == v.text) {
      s.parameters->*Field = keyword.value;
      return 0;
    }
  return -1;
}

constexpr Keyword kComponents[] = {{"outside_components", 1}, {"all", 0}};
constexpr Keyword kBoundaryRegeneration[] = {{"standard", 0}, {"safe", 1}, {"recovery", 2}};
constexpr Keyword kSurfaceJacobianTypes[] = {{"linear", 1}, {"surface", 2}, {"both", 3}};
constexpr std::string_view kOptimisationLevels[] = {"none",      "light",     "medium",     "standard", "strong",
                                                    "heavy",     "extreme",   "standard+",  "standard++",
                                                    "vertices",  "pthread",   "pthreada",   "pthreadb"};

// Megabytes to vertices at 880 bytes a vertex; false when it does not fit
// or is negative (a capacity).
bool vertices_of_megabytes(std::int64_t megabytes, std::int32_t &vertices) {
  const std::int64_t count = megabytes * 131072 / 110;
  if (count < 0 || count > INT_MAX) return false;
  vertices = static_cast<std::int32_t>(count);
  return true;
}

int set_verbose(Session &s, const Value &v) {
  std::int32_t level = static_cast<std::int32_t>(v.integer);
  if (level > 2 && level < 10) level = 10;
  s.parameters->verbose = level;
  return 0;
}

int set_component(Session &s, const Value &v) {
  s.parameters->components = v.integer > 1 ? 1 : (v.integer < 0 ? 0 : static_cast<std::int32_t>(v.integer));
  return 0;
}

int set_centralpoint(Session &s, const Value &v) {
  s.parameters->centralpoint = v.integer ? 7500 : 0;
  return 0;
}

int set_debug(Session &s, const Value &v) {
  s.debug = static_cast<std::int32_t>(v.integer);
  return 0;
}

int set_meshp2(Session &s, const Value &v) {
  s.meshp2 = v.integer;
  return 0;
}

int set_element_order(Session &s, const Value &v) {
  if (v.text != "quadratic" && v.text != "linear") return -1;
  s.meshp2 = v.text == "quadratic" ? 1 : 0;
  return 0;
}

int set_pthreads_mode(Session &s, const Value &v) {
  tet_param_block &p = *s.parameters;
  const bool safe = v.text == "safe", aggressive = v.text == "aggressive";
  if (!safe && !aggressive) return -1;
  p.pthreads_mode = aggressive ? 1 : 0;
  if (aggressive) p.renum_hilbert = 1;
  if (p.max_number_of_threads == 0) p.max_number_of_threads = 4;
  return 0;
}

// A name or its index in decimal; anything else is refused and keeps the
// level set before.
int set_optimisation_level(Session &s, const Value &v) {
  for (std::int32_t index = 0; index < static_cast<std::int32_t>(std::size(kOptimisationLevels)); ++index) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%d", index);
    if (v.text == kOptimisationLevels[index] || v.text == digits) {
      s.parameters->optimisation_level = index;
      return 0;
    }
  }
  return -1;
}

int set_gradation(Session &s, const Value &v) {
  s.parameters->gradation = v.real;
  if (s.parameters->maxpropa == -1.0) s.parameters->maxpropa = v.real;
  return 0;
}

int set_forcegradation(Session &s, const Value &v) {
  const double truncated = std::trunc(v.real);
  if (!(truncated >= INT_MIN && truncated <= INT_MAX)) return -1;
  s.parameters->forcegradation = static_cast<std::int32_t>(truncated);
  return 0;
}

// A capacity in vertices: never negative.
template <IntField Field>
int store_capacity(Session &s, const Value &v) {
  if (v.integer < 0) return -1;
  s.parameters->*Field = static_cast<std::int32_t>(v.integer);
  return 0;
}

template <IntField Field>
int store_megabytes(Session &s, const Value &v) {
  return vertices_of_megabytes(v.integer, s.parameters->*Field) ? 0 : -1;
}

int set_errors_file(Session &s, const Value &v) {
  std::memcpy(s.parameters->errors_file_name, v.text.data(), v.text.size());
  s.parameters->errors_file_name[v.text.size()] = '\0';
  open_ortek(s.num_sd, v.text, 1);
  return 0;
}

int close_files(Session &s, const Value &v) {
  std::memcpy(s.parameters->errors_file_name, v.text.data(), v.text.size());
  s.parameters->errors_file_name[v.text.size()] = '\0';
  close_ortek(s.num_sd, v.text, s.nv_fix, s.nv, s.nt);
  s.parameters->errors_file_name[0] = '\0';
  return 0;
}

int set_error_code(Session &s, const Value &v) {
  // A fatal code stops the kernel's run; the setting itself succeeds.
  tet_run_kernel([&] { seterr(s.num_sd, v.integer); });
  return 0;
}

int control_timer(Session &s, const Value &v) {
  tet_timer_control(s.num_sd, v.integer);
  return 0;
}

#define TET_INT(name, field) {name, Kind::integer, store_integer<&tet_param_block::field>}
#define TET_REAL(name, field) {name, Kind::real, store_real<&tet_param_block::field>}
#define TET_BOOL(name, field) {name, Kind::boolean, store_integer<&tet_param_block::field>}
#define TET_KEYWORDS(name, field, table) {name, Kind::keyword, store_keyword<&tet_param_block::field, table>}

constexpr Parameter kParameters[] = {
    {"verbose", Kind::integer, set_verbose},
    TET_INT("max_error_count", max_error_count),
    {"debug", Kind::integer, set_debug},
    {"meshp2", Kind::integer, set_meshp2},
    {"element_order", Kind::keyword, set_element_order},
    TET_INT("max_number_of_threads", max_number_of_threads),
    {"pthreads_mode", Kind::keyword, set_pthreads_mode},
    TET_INT("renum_hilbert", renum_hilbert),
    {"component", Kind::integer, set_component},
    TET_KEYWORDS("components", components, kComponents),
    {"centralpoint", Kind::boolean, set_centralpoint},
    TET_BOOL("internal_points", internal_points),
    TET_KEYWORDS("boundary_regeneration", boundary_regeneration, kBoundaryRegeneration),
    {"optimisation_level", Kind::keyword, set_optimisation_level},
    {"gradation", Kind::real, set_gradation},
    TET_BOOL("use_volume_proximity", use_volume_proximity),
    TET_INT("volume_proximity_layers", volume_proximity_layers),
    TET_REAL("volume_proximity_gradation", volume_proximity_gradation),
    TET_INT("sort_facets", sort_facets),
    TET_BOOL("optimise_worst_elements", optimise_worst_elements),
    TET_REAL("scale", scale),
    TET_BOOL("report_progress", report_progress),
    TET_REAL("progress_heartbeat", progress_heartbeat),
    TET_REAL("hmin", hmin),
    TET_REAL("min_size", hmin),
    TET_REAL("hmax", hmax),
    TET_REAL("max_size", hmax),
    TET_REAL("maxpropa", maxpropa),
    {"forcegradation", Kind::real, set_forcegradation},
    TET_INT("optimisation_loop", optimisation_loop),
    TET_INT("Noblind", Noblind),
    TET_REAL("QualTarget", QualTarget),
    TET_INT("minspeed", minspeed),
    TET_BOOL("automatic_memory", automatic_memory),
    TET_BOOL("memory_stop", memory_stop),
    {"max_memory", Kind::integer, store_megabytes<&tet_param_block::maxnpmax>},
    {"init_memory", Kind::integer, store_megabytes<&tet_param_block::initnpmax>},
    {"maxnpmax", Kind::integer, store_capacity<&tet_param_block::maxnpmax>},
    {"initnpmax", Kind::integer, store_capacity<&tet_param_block::initnpmax>},
    TET_BOOL("force_output_mesh", force_output_mesh),
    TET_BOOL("force_output_quadratic_mesh", force_output_quadratic_mesh),
    TET_BOOL("rectify_jacobian", rectify_jacobian),
    TET_BOOL("jacobian_rectification_respect_input_surface_mesh", jacobian_rectification_respect_input_surface_mesh),
    TET_BOOL("rectify_surface_jacobian", rectify_surface_jacobian),
    TET_KEYWORDS("rectify_surface_jacobian_type", rectify_surface_jacobian_type, kSurfaceJacobianTypes),
    TET_BOOL("use_deprecated_errors", use_deprecated_errors),
    {"output_errors_in_file", Kind::text, set_errors_file},
    {"output_tetra_files_close", Kind::text, close_files},
    {"set_tetra_code_error", Kind::integer, set_error_code},
    {"chrono_tetra", Kind::integer, control_timer},
    TET_INT("qualfa", qualfa),
    TET_INT("nimbus", nimbus),
};

#undef TET_INT
#undef TET_REAL
#undef TET_BOOL
#undef TET_KEYWORDS

const Parameter *find_parameter(std::string_view name) {
  for (const Parameter &parameter : kParameters)
    if (parameter.name == name) return &parameter;
  return nullptr;
}

bool parse(Kind kind, const char *text, Value &value) {
  value.text = text;
  switch (kind) {
    case Kind::integer:
      return parse_integer(text, value.integer);
    case Kind::real:
      return parse_real(text, value.real);
    case Kind::boolean:
      return parse_boolean(text, value.integer);
    case Kind::keyword:
      return true;
    case Kind::text:
      // The name and its terminator must fit the file-name field.
      return value.text.size() < static_cast<std::size_t>(kTetErrorsFileNameSize);
  }
  return false;
}

}  // namespace

extern "C" quorvane_status_t quorvane_tetra_set_param(quorvane_tetra_session_t *session, const char *name,
                                                      const char *value) {
  if (!session || !name || !value) return QUORVANE_STATUS_ERROR;
  const Parameter *parameter = find_parameter(name);
  if (!parameter) {
    std::snprintf(session->message_text, sizeof session->message_text, "Unknown parameter: \"%s\" does not exist\n",
                  name);
    tet_send_text(session, -1, session->message_text);
    return QUORVANE_STATUS_ERROR;
  }
  Value parsed;
  if (!parse(parameter->kind, value, parsed)) return QUORVANE_STATUS_ERROR;
  const int status = tet_guard_entry([&] { return parameter->apply(*session, parsed); });
  // A value that parses but is out of the parameter's range or list: say
  // which, so that a setting does not go unnoticed.
  if (status == QUORVANE_STATUS_ERROR) {
    std::snprintf(session->message_text, sizeof session->message_text,
                  "Invalid value: \"%s\" is not accepted by parameter \"%s\"\n", value, name);
    tet_send_text(session, -1, session->message_text);
  }
  return status;
}
