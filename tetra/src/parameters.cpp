// quorvane_tetra_set_param: the tetra parameters by name, read through the
// shared parameter table and stored into the session's parameter block.

#include <climits>
#include <cmath>
#include <cstdio>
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
using qv::param_kind;

// Where a setting goes: the block, and the session when there is one (the
// defaults of a new block have none).
struct Target {
  tet_param_block &p;
  Session *session;
  std::string_view text;  // the value as given
};

// What setting a parameter does with the value read for its kind: 0, or a
// refusal; the caller names a refused value unless it did not read.
constexpr int kRefused = -1;
constexpr int kRefusedQuietly = -2;
constexpr int kRefusedSaid = -3;  // the setter wrote its sentence in message_text
using Apply = int (*)(Target &, const qv::param_value &);

struct Parameter {
  qv::param_def def;
  Apply apply;
};

template <IntField Field>
int store_integer(Target &t, const qv::param_value &v) {
  t.p.*Field = static_cast<std::int32_t>(v.number);
  return 0;
}

template <RealField Field>
int store_real(Target &t, const qv::param_value &v) {
  t.p.*Field = v.number;
  return 0;
}

// A word of the list sets the field to its value; any other text is
// refused and changes nothing (it used to pass silently for a setting
// that was lost).
template <IntField Field, const auto &Values>
int store_keyword(Target &t, const qv::param_value &v) {
  if (v.keyword < 0 || v.keyword >= static_cast<int>(std::size(Values))) return kRefused;
  t.p.*Field = Values[v.keyword];
  return 0;
}

// The values of the words of "components", "boundary_regeneration" and
// "rectify_surface_jacobian_type", in their order.
constexpr std::int32_t kComponents[] = {1, 0};
constexpr std::int32_t kBoundaryRegeneration[] = {0, 1, 2};
constexpr std::int32_t kSurfaceJacobianTypes[] = {1, 2, 3};
constexpr const char *kOptimisationLevels =
    "none|light|medium|standard|strong|heavy|extreme|standard+|standard++|vertices|pthread|pthreada|pthreadb";
constexpr int kOptimisationLevelCount = 13;

// Megabytes to vertices at 880 bytes a vertex; false when it does not fit
// or is negative (a capacity).
bool vertices_of_megabytes(double megabytes, std::int32_t &vertices) {
  const std::int64_t count = static_cast<std::int64_t>(megabytes) * 131072 / 110;
  if (count < 0 || count > INT_MAX) return false;
  vertices = static_cast<std::int32_t>(count);
  return true;
}

int set_verbose(Target &t, const qv::param_value &v) {
  std::int32_t level = static_cast<std::int32_t>(v.number);
  if (level > 2 && level < 10) level = 10;
  t.p.verbose = level;
  return 0;
}

int set_component(Target &t, const qv::param_value &v) {
  t.p.components = v.number > 1 ? 1 : (v.number < 0 ? 0 : static_cast<std::int32_t>(v.number));
  return 0;
}

int set_centralpoint(Target &t, const qv::param_value &v) {
  t.p.centralpoint = v.number != 0 ? 7500 : 0;
  return 0;
}

int set_debug(Target &t, const qv::param_value &v) {
  t.session->debug = static_cast<std::int32_t>(v.number);
  return 0;
}

int set_meshp2(Target &t, const qv::param_value &v) {
  t.session->meshp2 = static_cast<std::int64_t>(v.number);
  return 0;
}

int set_element_order(Target &t, const qv::param_value &v) {  // linear 0, quadratic 1
  if (v.keyword < 0) return kRefused;
  t.session->meshp2 = v.keyword;
  return 0;
}

int set_pthreads_mode(Target &t, const qv::param_value &v) {  // safe 0, aggressive 1
  if (v.keyword < 0) return kRefused;
  const bool aggressive = v.keyword == 1;
  t.p.pthreads_mode = aggressive ? 1 : 0;
  if (aggressive) t.p.renum_hilbert = 1;
  if (t.p.max_number_of_threads == 0) t.p.max_number_of_threads = 4;
  return 0;
}

// A name or its index in decimal; anything else is refused and keeps the
// level set before.
int set_optimisation_level(Target &t, const qv::param_value &v) {
  if (!t.session && v.keyword < 0) {
    // The default, -1, leaves the choice to the run; callers name a level.
    t.p.optimisation_level = static_cast<std::int32_t>(v.number);
    return 0;
  }
  int level = v.keyword;
  for (int index = 0; level < 0 && index < kOptimisationLevelCount; ++index) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%d", index);
    if (t.text == digits) level = index;
  }
  if (level < 0) return kRefused;
  t.p.optimisation_level = level;
  return 0;
}

// A caller's value must be a ratio a run can use; the defaults' "not set"
// (-1) only comes from a new block.
int set_gradation(Target &t, const qv::param_value &v) {
  if (t.session && !(v.number > 0)) return kRefused;
  t.p.gradation = v.number;
  if (t.p.maxpropa == -1.0) t.p.maxpropa = v.number;
  return 0;
}

int set_forcegradation(Target &t, const qv::param_value &v) {
  const double truncated = std::trunc(v.number);
  if (!(truncated >= INT_MIN && truncated <= INT_MAX)) return kRefused;
  t.p.forcegradation = static_cast<std::int32_t>(truncated);
  return 0;
}

// A size of a caller's: 0 or more (0 and the defaults' -1: no bound).
template <RealField Field>
int store_size(Target &t, const qv::param_value &v) {
  if (t.session && v.number < 0) return kRefused;
  t.p.*Field = v.number;
  return 0;
}

int set_thread_count(Target &t, const qv::param_value &v) {
  if (t.session && (v.number < 0 || v.number > qv::kMaxThreadCount)) return kRefused;
  t.p.max_number_of_threads = static_cast<std::int32_t>(v.number);
  return 0;
}

// What a refusal of a value that reads says is accepted.
const char *valid_values(std::string_view name) {
  static const struct {
    const char *name, *range;
  } ranges[] = {{"gradation", "above 0 (values below 0.8 run as 0.8)"},
                {"hmin", "0 or more"},
                {"min_size", "0 or more"},
                {"hmax", "0 or more"},
                {"max_size", "0 or more"},
                {"max_number_of_threads", "0 to 1024"},
                {"max_memory", "0 or more megabytes"},
                {"init_memory", "0 or more megabytes"}};
  for (const auto &r : ranges)
    if (name == r.name) return r.range;
  return nullptr;
}

// What a value of each kind that does not read should have been.
const char *kind_values(param_kind kind) {
  switch (kind) {
    case param_kind::boolean:
      return "yes, no, true, false, 1 or 0";
    case param_kind::integer:
      return "a 32-bit integer";
    default:
      return "a number";
  }
}

// Parameters kept for the callers that set them, which no stage reads.
bool stored_only(std::string_view name) { return name == "internal_points" || name == "automatic_memory"; }

// A capacity in vertices: never negative.
template <IntField Field>
int store_capacity(Target &t, const qv::param_value &v) {
  if (v.number < 0) return kRefused;
  t.p.*Field = static_cast<std::int32_t>(v.number);
  return 0;
}

template <IntField Field>
int store_megabytes(Target &t, const qv::param_value &v) {
  return vertices_of_megabytes(v.number, t.p.*Field) ? 0 : kRefused;
}

// The name and its terminator must fit the file-name field.
bool store_file_name(Target &t) {
  if (t.text.size() >= static_cast<std::size_t>(kTetErrorsFileNameSize)) return false;
  std::memcpy(t.p.errors_file_name, t.text.data(), t.text.size());
  t.p.errors_file_name[t.text.size()] = '\0';
  return true;
}

int set_errors_file(Target &t, const qv::param_value &) {
  if (!store_file_name(t)) return kRefusedQuietly;
  // A file that cannot be written (over a file of the run, a pipe, a
  // folder) is refused with its reason.
  Session &s = *t.session;
  // The kernel drops a name's trailing blanks: blanks alone name no file.
  if (!t.text.empty() && t.text.find_first_not_of(' ') == std::string::npos) {
    std::snprintf(s.message_text, sizeof s.message_text, "the name is only blanks: give a file name\n");
    t.p.errors_file_name[0] = '\0';
    return kRefusedSaid;
  }
  if (!open_ortek(s.num_sd, t.text, 1, s.message_text, sizeof s.message_text - 1)) {
    std::strcat(s.message_text, "\n");
    t.p.errors_file_name[0] = '\0';
    return kRefusedSaid;
  }
  return 0;
}

int close_files(Target &t, const qv::param_value &) {
  if (!store_file_name(t)) return kRefusedQuietly;
  Session &s = *t.session;
  close_ortek(s.num_sd, t.text, s.nv_fix, s.nv, s.nt);
  t.p.errors_file_name[0] = '\0';
  return 0;
}

int set_error_code(Target &t, const qv::param_value &v) {
  // A fatal code stops the kernel's run; the setting itself succeeds.
  tet_run_kernel([&] { seterr(t.session->num_sd, static_cast<std::int64_t>(v.number)); });
  return 0;
}

int control_timer(Target &t, const qv::param_value &v) {
  tet_timer_control(t.session->num_sd, static_cast<std::int64_t>(v.number));
  return 0;
}

// Every value is read whole (a number in decimal, blanks around it
// allowed; " 12abc" is refused, not read as 12), words exactly as written.
// Integers must fit 32 bits.
using def = qv::param_defs<qv::kExactCase>;

#define TET_INT(name, field, ...) {def::integer(name, nullptr __VA_OPT__(, ) __VA_ARGS__), store_integer<&tet_param_block::field>}
#define TET_REAL(name, field, ...) {def::real(name, nullptr __VA_OPT__(, ) __VA_ARGS__), store_real<&tet_param_block::field>}
#define TET_BOOL(name, field, ...) {def::boolean(name, nullptr __VA_OPT__(, ) __VA_ARGS__), store_integer<&tet_param_block::field>}

// In the order names are tried. The default texts are the defaults of a new
// session's block; a parameter without one starts at zero. Defaults only
// touch the block.
constexpr Parameter kParameters[] = {
    {def::integer("verbose", nullptr, "10"), set_verbose},
    TET_INT("max_error_count", max_error_count, "-1"),
    {def::integer("debug"), set_debug},
    {def::integer("meshp2"), set_meshp2},
    {def::words("element_order", nullptr, "linear|quadratic"), set_element_order},
    {def::integer("max_number_of_threads"), set_thread_count},
    {def::words("pthreads_mode", nullptr, "safe|aggressive"), set_pthreads_mode},
    TET_INT("renum_hilbert", renum_hilbert),
    {def::integer("component"), set_component},
    {def::words("components", nullptr, "outside_components|all", "outside_components"),
     store_keyword<&tet_param_block::components, kComponents>},
    {def::boolean("centralpoint", nullptr, "yes"), set_centralpoint},
    TET_BOOL("internal_points", internal_points),
    {def::words("boundary_regeneration", nullptr, "standard|safe|recovery"),
     store_keyword<&tet_param_block::boundary_regeneration, kBoundaryRegeneration>},
    // "-1": not chosen; the run picks the level.
    {def::words("optimisation_level", nullptr, kOptimisationLevels, "-1"),
     set_optimisation_level},
    {def::real("gradation", nullptr, "-1"), set_gradation},
    TET_BOOL("use_volume_proximity", use_volume_proximity),
    TET_INT("volume_proximity_layers", volume_proximity_layers, "-1"),
    TET_REAL("volume_proximity_gradation", volume_proximity_gradation, "1.05"),
    TET_INT("sort_facets", sort_facets),
    TET_BOOL("optimise_worst_elements", optimise_worst_elements),
    TET_REAL("scale", scale, "1"),
    TET_BOOL("report_progress", report_progress, "yes"),
    TET_REAL("progress_heartbeat", progress_heartbeat),
    {def::real("hmin", nullptr, "-1"), store_size<&tet_param_block::hmin>},
    {def::real("min_size"), store_size<&tet_param_block::hmin>},
    {def::real("hmax", nullptr, "-1"), store_size<&tet_param_block::hmax>},
    {def::real("max_size"), store_size<&tet_param_block::hmax>},
    TET_REAL("maxpropa", maxpropa, "-1"),
    {def::real("forcegradation"), set_forcegradation},
    TET_INT("optimisation_loop", optimisation_loop, "-1"),
    TET_INT("Noblind", Noblind, "1"),
    TET_REAL("QualTarget", QualTarget, "-1"),
    TET_INT("minspeed", minspeed, "-1"),
    TET_BOOL("automatic_memory", automatic_memory),
    TET_BOOL("memory_stop", memory_stop),
    {def::integer("max_memory"), store_megabytes<&tet_param_block::maxnpmax>},
    {def::integer("init_memory"), store_megabytes<&tet_param_block::initnpmax>},
    {def::integer("maxnpmax"), store_capacity<&tet_param_block::maxnpmax>},
    {def::integer("initnpmax", nullptr, "100000"), store_capacity<&tet_param_block::initnpmax>},
    TET_BOOL("force_output_mesh", force_output_mesh),
    TET_BOOL("force_output_quadratic_mesh", force_output_quadratic_mesh),
    TET_BOOL("rectify_jacobian", rectify_jacobian, "yes"),
    TET_BOOL("jacobian_rectification_respect_input_surface_mesh", jacobian_rectification_respect_input_surface_mesh,
             "yes"),
    TET_BOOL("rectify_surface_jacobian", rectify_surface_jacobian),
    {def::words("rectify_surface_jacobian_type", nullptr, "linear|surface|both", "linear"),
     store_keyword<&tet_param_block::rectify_surface_jacobian_type, kSurfaceJacobianTypes>},
    TET_BOOL("use_deprecated_errors", use_deprecated_errors),
    {def::text("output_errors_in_file"), set_errors_file},
    {def::text("output_tetra_files_close"), close_files},
    {def::integer("set_tetra_code_error"), set_error_code},
    {def::integer("chrono_tetra"), control_timer},
    TET_INT("qualfa", qualfa),
    TET_INT("nimbus", nimbus),
};

#undef TET_INT
#undef TET_REAL
#undef TET_BOOL

constexpr int kParameterCount = static_cast<int>(std::size(kParameters));
constexpr auto kDefinitions = qv::definitions_of(kParameters);

}  // namespace

const qv::param_def *tet_parameter_definitions(int *count) {
  if (count) *count = kParameterCount;
  return kDefinitions.data();
}

void tet_param_block_set_defaults(tet_param_block *block, std::int32_t slot) {
  std::memset(block, 0, sizeof *block);
  block->slot_index = slot;
  for (int i = 0; i < kParameterCount; ++i) {
    if (!kDefinitions[i].default_text) continue;
    qv::param_value value;
    qv::read_default(kDefinitions[i], value);
    Target target{*block, nullptr, kDefinitions[i].default_text};
    kParameters[i].apply(target, value);
  }
}

extern "C" quorvane_status_t quorvane_tetra_set_param(quorvane_tetra_session_t *session, const char *name,
                                                      const char *value) {
  if (!session || !name || !value) return QUORVANE_STATUS_ERROR;
  const int index = qv::find_param(kDefinitions.data(), kParameterCount, name);
  if (index < 0) {
    std::snprintf(session->message_text, sizeof session->message_text, "Unknown parameter: \"%s\" does not exist\n",
                  name);
    tet_send_text(session, -1, session->message_text);
    return QUORVANE_STATUS_ERROR;
  }
  qv::param_value parsed;
  const qv::param_result read = qv::parse_param(kDefinitions[index], value, parsed);
  const param_kind kind = kDefinitions[index].kind;
  // A word out of the list goes on to its setter, which names its own
  // refusals below; any other value that does not read is refused here.
  int status = QUORVANE_STATUS_ERROR;
  if (read == qv::param_result::ok || kind == param_kind::keyword) {
    Target target{*session->parameters, session, value};
    status = tet_guard_entry([&] { return kParameters[index].apply(target, parsed); });
  }
  if (status == kRefusedSaid) {
    tet_send_text(session, -1, session->message_text);
    return QUORVANE_STATUS_ERROR;
  }
  if (status == kRefusedQuietly) {
    std::snprintf(session->message_text, sizeof session->message_text,
                  "Invalid value: the file name given to parameter \"%s\" is longer than %d characters\n", name,
                  kTetErrorsFileNameSize - 1);
    tet_send_text(session, -1, session->message_text);
    return QUORVANE_STATUS_ERROR;
  }
  // Every refusal says which value and what is accepted, so that a setting
  // never goes unnoticed.
  if (status == QUORVANE_STATUS_ERROR) {
    const char *range = read == qv::param_result::ok || kind == param_kind::keyword ? valid_values(name)
                        : read == qv::param_result::out_of_range && valid_values(name) ? valid_values(name)
                                                                                       : kind_values(kind);
    char words[256];
    if (!range && kind == param_kind::keyword) {
      std::size_t n = 0;
      for (const char *c = kDefinitions[index].keywords; *c && n + 3 < sizeof words; ++c) {
        if (*c == '|') {
          words[n++] = ',';
          words[n++] = ' ';
        } else {
          words[n++] = *c;
        }
      }
      words[n] = '\0';
      range = words;
    }
    // A number that does not read says why ("has characters after the
    // number").
    const bool unread = read != qv::param_result::ok && parsed.fault != qv::value_fault::none;
    std::snprintf(session->message_text, sizeof session->message_text,
                  "Invalid value: \"%s\" is not accepted by parameter \"%s\"%s%s%s%s\n", value, name,
                  unread ? ": it " : "", unread ? qv::value_fault_text(parsed.fault) : "",
                  range ? (unread ? "; valid values are " : ": valid values are ") : "", range ? range : "");
    tet_send_text(session, -1, session->message_text);
  } else if (status == 0 && stored_only(name)) {
    std::snprintf(session->message_text, sizeof session->message_text,
                  "Parameter \"%s\" is accepted and stored, but no stage reads it: it changes nothing\n", name);
    tet_send_text(session, kTetParameterWarningCode, session->message_text);
  }
  return status;
}
