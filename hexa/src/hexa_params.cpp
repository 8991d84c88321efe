// quorvane_hexa_set_param: the parameter table, read through the shared
// parameter table, stored into the session record's fields.

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>

#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/src/hexa_guard.h"
#include "hexa/src/hexa_session.h"
#include "common/session/param_table.h"
#include "quorvane/alloc.h"

namespace {

using qv::param_kind;
using qv::param_result;

// Turns parameter names and texts into fields of the session's parameter record. One table,
// kSpecs, holds kind, range, flags, words and default text of each parameter.
// quorvane_hexa_set_param looks a name up there, parses the value and hands it to store, which
// treats special names itself and finds plain fields through two name-to-member lists.
// hex_params_set_defaults feeds the default texts through the same store, but skips the warnings
// and side effects of set_param. Some settings write a shared field, so the order in which a
// caller sets them matters.
constexpr double kIntMin = INT_MIN, kIntMax = INT_MAX;
constexpr unsigned kExact = qv::kExactCase;

// In the order the names are tried; the default texts are a new session's
// values.
const qv::param_def kSpecs[] = {
    {"debug", nullptr, param_kind::integer, kIntMin, kIntMax, 0, nullptr, "0"},
    {"verbose", nullptr, param_kind::integer, kIntMin, kIntMax, 0, nullptr, "1"},
    {"min_level", nullptr, param_kind::integer, 0, kIntMax, 0, nullptr, "6"},
    {"max_level", nullptr, param_kind::integer, 0, kIntMax, 0, nullptr, "10"},
    {"sharp_level", nullptr, param_kind::integer, 0, kIntMax, 0, nullptr, "0"},
    {"min_size", nullptr, param_kind::size, 0, DBL_MAX, kExact | qv::kRelative, nullptr, "0"},
    {"max_size", nullptr, param_kind::size, 0, DBL_MAX, kExact | qv::kRelative, nullptr, "0"},
    {"max_memory", nullptr, param_kind::integer, 0, kIntMax, 0, nullptr, "0"},
    {"ridge_angle", nullptr, param_kind::real, -DBL_MAX, DBL_MAX, 0, nullptr, "60"},
    {"blending_growth_rate", nullptr, param_kind::real, 0, DBL_MAX, qv::kMinOpen, nullptr, "2"},
    {"subdomains_mode", nullptr, param_kind::integer, kIntMin, kIntMax, 0, nullptr, "3"},
    {"manifold_geometry", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "yes"},
    {"add_anisotropic_inner_layers", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "no"},
    {"components", nullptr, param_kind::keyword, 0, 0, kExact, "outside_skin_only|outside_components|all", nullptr},
    {"element_generation", nullptr, param_kind::keyword, 0, 0, kExact, "cartesian|body_fitting", "body_fitting"},
    {"recover_sharp_angles", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "yes"},
    {"compute_ridges", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "yes"},
    {"allow_invalid_elements", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "no"},
    {"max_number_of_threads", nullptr, param_kind::integer, 0, qv::kMaxThreadCount, 0, nullptr, "4"},
    {"tags", nullptr, param_kind::keyword, 0, 0, kExact, "clear|respect", "respect"},
    {"check_coarse_hexahedra", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "yes"},
    {"enable_pyramids", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "no"},
    {"compute_mapping_surface_info", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "yes"},
    {"geometric_approximation_angle", nullptr, param_kind::real, -DBL_MAX, DBL_MAX, 0, nullptr, "0"},
    {"geometric_size_mode", nullptr, param_kind::keyword, 0, 0, kExact, "none|global", "none"},
    {"physical_size_mode", nullptr, param_kind::keyword, 0, 0, kExact, "none|local", "local"},
    {"boundary_layer_size_mode", nullptr, param_kind::keyword, 0, 0, kExact, "global|local", "global"},
    {"fill_holes", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "no"},
    {"sizemap_level", nullptr, param_kind::integer, 0, kIntMax, 0, nullptr, "10"},
    {"triangle_only", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "no"},
    {"non_conformal_mode", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "no"},
    {"number_of_boundary_layers", nullptr, param_kind::integer, 0, kIntMax, 0, nullptr, "0"},
    // A list: each setting adds an id; none to start with.
    {"boundary_layers_surfaces_id", nullptr, param_kind::integer, kIntMin, kIntMax, 0, nullptr, nullptr},
    {"boundary_layers_subdomain_direction", nullptr, param_kind::integer, kIntMin, kIntMax, 0, nullptr, "0"},
    {"height_of_the_first_layer", nullptr, param_kind::real, 0, DBL_MAX, 0, nullptr, "0"},
    {"boundary_layers_geometric_progression", nullptr, param_kind::real, 0, DBL_MAX, 0, nullptr, "0"},
    {"local_refinement_tag", nullptr, param_kind::integer, kIntMin, kIntMax, 0, nullptr, "0"},
    {"local_refinement_level", nullptr, param_kind::integer, 0, kIntMax, 0, nullptr, "0"},
    {"scale_factor", nullptr, param_kind::real, 0, DBL_MAX, qv::kMinOpen, nullptr, "1"},
    {"flatten_hexa_sides", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "no"},
    {"display_scaled_jacobian_statistics", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "no"},
    {"cube_mapping", nullptr, param_kind::boolean, 0, 1, kExact, nullptr, "no"},
    // The octree refines, up to max_level, where the part is thinner than
    // this many octants across (measured along each triangle's inward
    // normal to the opposite wall), and plates and fins thinner than two
    // octants up to two levels past it; 0 turns the criterion off.
    {"cells_across_thickness", nullptr, param_kind::real, 0, 64, 0, nullptr, "3"},
};
// Taken from the array itself, so a new row is counted without further change.
constexpr int kSpecCount = static_cast<int>(sizeof kSpecs / sizeof kSpecs[0]);

const qv::param_table &table() {
  // Built on first use and shared by all sessions. An index it returns is also used directly on
  // kSpecs, so both have to keep the same order.
  static const qv::param_table instance(kSpecs, kSpecCount);
  return instance;
}

// Plain fields: where a parsed number goes.
std::int32_t *int_field(hex_session_params &p, const char *name) {
  struct row {
    const char *name;
    std::int32_t hex_session_params::*field;
  };
  // Integers and booleans that are stored unchanged. A new parameter of this sort needs a row here
  // as well as in kSpecs; without one, store finds no field and returns -1. Names that store
  // handles before the lookup, such as verbose, are left out.
  static const row rows[] = {
      {"debug", &hex_session_params::debug},
      {"min_level", &hex_session_params::min_level},
      {"max_level", &hex_session_params::max_level},
      {"sharp_level", &hex_session_params::sharp_level},
      {"max_memory", &hex_session_params::max_memory},
      {"subdomains_mode", &hex_session_params::subdomains_mode},
      {"manifold_geometry", &hex_session_params::manifold_geometry},
      {"add_anisotropic_inner_layers", &hex_session_params::add_anisotropic_inner_layers},
      {"recover_sharp_angles", &hex_session_params::recover_sharp_angles},
      {"allow_invalid_elements", &hex_session_params::allow_invalid_elements},
      {"max_number_of_threads", &hex_session_params::max_number_of_threads},
      {"check_coarse_hexahedra", &hex_session_params::check_coarse_hexahedra},
      {"enable_pyramids", &hex_session_params::enable_pyramids},
      {"compute_mapping_surface_info", &hex_session_params::compute_mapping_surface_info},
      {"fill_holes", &hex_session_params::fill_holes},
      {"sizemap_level", &hex_session_params::sizemap_level},
      {"triangle_only", &hex_session_params::triangle_only},
      {"non_conformal_mode", &hex_session_params::non_conformal_mode},
      {"number_of_boundary_layers", &hex_session_params::number_of_boundary_layers},
      {"boundary_layers_subdomain_direction", &hex_session_params::boundary_layers_subdomain_direction},
      {"local_refinement_tag", &hex_session_params::local_refinement_tag},
      {"local_refinement_level", &hex_session_params::local_refinement_level},
      {"flatten_hexa_sides", &hex_session_params::flatten_hexa_sides},
      {"display_scaled_jacobian_statistics", &hex_session_params::display_scaled_jacobian_statistics},
      {"cube_mapping", &hex_session_params::cube_mapping},
  };
  for (const row &r : rows)
    if (std::strcmp(r.name, name) == 0) return &(p.*r.field);
  return nullptr;
}

double *real_field(hex_session_params &p, const char *name) {
  struct row {
    const char *name;
    double hex_session_params::*field;
  };
  // The same scheme for real values. min_size and max_size are absent because store also has to
  // record whether they are relative.
  static const row rows[] = {
      {"ridge_angle", &hex_session_params::ridge_angle},
      {"blending_growth_rate", &hex_session_params::blending_growth_rate},
      {"geometric_approximation_angle", &hex_session_params::geometric_approximation_angle},
      {"height_of_the_first_layer", &hex_session_params::height_of_the_first_layer},
      {"boundary_layers_geometric_progression", &hex_session_params::boundary_layers_geometric_progression},
      {"scale_factor", &hex_session_params::scale_factor},
      {"cells_across_thickness", &hex_session_params::cells_across_thickness},
  };
  for (const row &r : rows)
    if (std::strcmp(r.name, name) == 0) return &(p.*r.field);
  return nullptr;
}

bool is(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// Stores a value read for parameter `key`; -1 when it cannot be kept.
int store(hex_session_params &p, const char *key, const qv::param_value &v) {
  if (is(key, "verbose")) {
    // The range is folded into three levels: 4 and above give 2, 1 to 3 give 1, and 0 or less
    // gives 0.
    p.verbose = v.number >= 4 ? 2 : v.number >= 1 ? 1 : 0;
    return 0;
  }
  if (is(key, "compute_ridges")) {
    p.compute_ridges = v.number != 0;
    // Switching ridges off overwrites the angle. Switching them on again does not bring the old
    // angle back, and a ridge_angle set afterwards replaces the 180, so the order of the two calls
    // counts.
    if (!p.compute_ridges) p.ridge_angle = 180.0;
    return 0;
  }
  if (is(key, "components")) {
    // Shares its field with subdomains_mode, so whichever is set last wins. Word positions count
    // from 0: outside_skin_only gives 1, outside_components 2 and all 3.
    p.subdomains_mode = v.keyword + 1;
    return 0;
  }
  if (is(key, "element_generation")) {
    p.element_generation = v.keyword;  // cartesian 0, body_fitting 1
    return 0;
  }
  if (is(key, "tags")) {
    p.tags = v.keyword;  // clear 0, respect 1
    return 0;
  }
  if (is(key, "geometric_size_mode")) {
    // The word's position is the stored value: none 0, global 1. Setting
    // geometric_approximation_angle also writes 1 here, so a caller who wants none has to set it
    // after the angle.
    p.geometric_size_mode = v.keyword;
    return 0;
  }
  if (is(key, "physical_size_mode")) {
    // none 0, local 1.
    p.physical_size_mode = v.keyword;
    return 0;
  }
  if (is(key, "boundary_layer_size_mode")) {
    p.boundary_layer_size_mode = v.keyword + 1;  // global 1, local 2
    return 0;
  }
  if (is(key, "min_size") || is(key, "max_size")) {
    const bool min = is(key, "min_size");
    (min ? p.min_size : p.max_size) = v.number;
    // The number is stored as read, and this flag alone tells that it was given with an r.
    if (v.relative) (min ? p.min_size_relative : p.max_size_relative) = 1;  // never cleared
    return 0;
  }
  if (is(key, "boundary_layers_surfaces_id")) {
    // Each call appends one id, and repeated ids are kept. Once the list is full, a further id is
    // refused and the earlier ones stay.
    if (p.boundary_layers_surfaces_id_count >= kHexMaxLayerSurfaceIds) return -1;
    if (!p.boundary_layers_surfaces_id) {
      // Allocated at full capacity on the first id, so it does not have to grow later. If this
      // fails, the count is unchanged and a later call tries again.
      p.boundary_layers_surfaces_id =
          static_cast<std::int32_t *>(quorvane_calloc(kHexMaxLayerSurfaceIds, sizeof(std::int32_t)));
      if (!p.boundary_layers_surfaces_id) return -1;
    }
    p.boundary_layers_surfaces_id[p.boundary_layers_surfaces_id_count++] = static_cast<std::int32_t>(v.number);
    return 0;
  }
  if (std::int32_t *field = int_field(p, key)) {
    *field = static_cast<std::int32_t>(v.number);
    // Marks a level that came from the caller. The default passes through here too, which is why
    // hex_params_set_defaults clears the mark at its end.
    if (is(key, "min_level")) p.min_level_given = 1;
    return 0;
  }
  if (double *field = real_field(p, key)) {
    *field = v.number;
    return 0;
  }
  // Reached by a name that has a table row but no place to be stored.
  return -1;
}

// Parameters no stage reads: kept for callers that set them, said so.
bool stored_only(const char *key) {
  // These values are still checked and stored; the list only decides who gets the warning. A
  // parameter that starts to be read has to leave it.
  for (const char *name : {"debug", "compute_mapping_surface_info", "non_conformal_mode", "number_of_boundary_layers",
                           "boundary_layers_surfaces_id", "boundary_layers_subdomain_direction",
                           "height_of_the_first_layer", "boundary_layers_geometric_progression",
                           "local_refinement_tag", "local_refinement_level"})
    if (is(key, name)) return true;
  return false;
}

void warn_stored_only(quorvane_hexa_session_t *session, const char *key) {
  // Picks out the boundary layer names by their spelling: height_of_the_first_layer gets the hint,
  // local_refinement_tag does not.
  const bool layer = std::strstr(key, "layer") != nullptr;
  hex_sendf(&session->sink, kHexParameterWarning, "parameter %s is stored only and changes nothing%s\n", key,
            layer ? " (the hexa layers are set by quorvane_hexa_set_boundary_layers_parameters)" : "");
}

// "a to b", "a or more", "above a" from a row's range.
void range_text(const qv::param_def &d, char *out, std::size_t size) {
  // Tells whether the lower bound itself is excluded: blending_growth_rate reads "above 0", while
  // min_size, which includes its bound, reads "0 or more".
  const bool open = (d.flags & qv::kMinOpen) != 0;
  // Any int: "or more" would read as if the refused value were valid.
  if (d.kind == param_kind::integer && d.min <= kIntMin && d.max >= kIntMax)
    std::snprintf(out, size, "%d to %d", INT_MIN, INT_MAX);
  else if (d.kind == param_kind::integer && d.max >= kIntMax)  // an integer's own bound, as for any int
    std::snprintf(out, size, "%g to %d", d.min, INT_MAX);
  else if (d.max >= DBL_MAX)
    std::snprintf(out, size, open ? "above %g" : "%g or more", d.min);
  else
    std::snprintf(out, size, "%g to %g", d.min, d.max);
}

int set_param(quorvane_hexa_session_t *session, const char *name, const char *value) {
  if (!name) return -1;
  // Accepted and ignored before the lookup, so this name succeeds whatever the value, even a null
  // one.
  if (is(name, "h")) return 0;
  hex_session_params &p = session->params;
  const int index = table().find(name);
  if (index < 0) {
    hex_sendf(&session->sink, kHexUnknownParameter, "Unknown parameter: \"%s\" does not exist\n", name);
    return -1;
  }
  // From here on the table's spelling is used rather than the caller's, because store and the
  // tests below compare names exactly.
  const char *key = kSpecs[index].name;
  // Done before parsing, so a refused angle also switches the mode to global. The default angle
  // goes straight to store and therefore leaves the mode alone.
  if (is(key, "geometric_approximation_angle")) p.geometric_size_mode = 1;  // even when the value does not read
  qv::param_value v;
  // A null value is handled like a text that does not read, and the messages below print it as an
  // empty string.
  const param_result read = value ? table().parse(index, value, v) : param_result::bad_value;
  if (read == param_result::ok) {
    // The warning comes only with a value that was read; a refused one gets just its own message.
    if (stored_only(key)) warn_stored_only(session, key);
    return store(p, key, v);
  }
  // A number that reads but lies outside its range returns here and does not reach the special
  // cases below. An out-of-range verbose thus keeps the old level, while an unreadable one sets it
  // to 0.
  if (read == param_result::out_of_range) {
    char range[96];
    range_text(kSpecs[index], range, sizeof range);
    hex_sendf(&session->sink, kHexInvalidValue, "Invalid value \"%s\" for parameter %s: valid values are %s\n",
              value, key, range);
    return -1;
  }
  // Keyword parameters are left out because each gets a message naming its words further down.
  if (kSpecs[index].kind != param_kind::keyword) {
    const param_kind kind = kSpecs[index].kind;
    hex_sendf(&session->sink, kHexInvalidValue, "Invalid value \"%s\" for parameter %s: %s\n", value ? value : "",
              key,
              kind == param_kind::boolean   ? "valid values are yes, no, true, false, 1 or 0"
              : kind == param_kind::integer ? "not an integer"
              : kind == param_kind::size    ? "not a size (a number, or a number followed by r)"
                                            : "not a number");
  }

  // What a value that does not read does; a word out of its list is
  // refused, never taken for a setting that would change nothing.
  if (is(key, "verbose")) {
    p.verbose = 0;
    return -1;
  }
  if (is(key, "compute_ridges")) {
    // The switch keeps its state, but if ridges are already off the angle is forced to 180 again.
    // After "no" and then a ridge_angle of 45, an unreadable value here puts 180 back and still
    // returns -1.
    if (!p.compute_ridges) p.ridge_angle = 180.0;
    return -1;
  }
  if (is(key, "components")) {
    // The words in this message, and in the two after it, are written out by hand and have to
    // follow the table when its list changes.
    hex_sendf(&session->sink, kHexInvalidValue,
              "Invalid value for \"%s\" parameter: valid values are \"all\", \"outside_components\" or "
              "\"outside_skin_only\" \n",
              key);
    return -1;
  }
  if (is(key, "element_generation")) {
    hex_sendf(&session->sink, kHexInvalidValue,
              "Invalid value for \"%s\" parameter: valid values are \"body_fitting\" or \"cartesian\"\n", key);
    return -1;
  }
  if (is(key, "tags")) {
    hex_sendf(&session->sink, kHexInvalidValue,
              "Invalid value for \"%s\" parameter: valid values are \"clear\" or \"respect\"\n", key);
    return -1;
  }
  if (is(key, "geometric_size_mode") || is(key, "physical_size_mode") || is(key, "boundary_layer_size_mode")) {
    const char *words = kSpecs[index].keywords;
    // Splits a list of exactly two words at its bar: "none|local" is printed as "none" or "local".
    // A list without a bar would leave a null pointer here, and a third word would be printed
    // joined to the second.
    const char *bar = std::strchr(words, '|');
    hex_sendf(&session->sink, kHexInvalidValue,
              "Invalid value \"%s\" for parameter %s: valid values are \"%.*s\" or \"%s\"\n", value ? value : "",
              key, static_cast<int>(bar - words), words, bar + 1);
  }
  return -1;  // the field stays as it was
}

}  // namespace

// Hands out the static table itself, so the caller must not free it. A null count is allowed and
// simply gets no number.
const qv::param_def *hex_parameter_definitions(int *count) {
  if (count) *count = kSpecCount;
  return kSpecs;
}

void hex_params_set_defaults(hex_session_params &p) {
  for (int i = 0; i < kSpecCount; ++i) {
    // Rows without a default text are skipped. components would overwrite the default of
    // subdomains_mode, since both use one field, and boundary_layers_surfaces_id would append an
    // id.
    if (!kSpecs[i].default_text) continue;
    qv::param_value v;
    qv::read_default(kSpecs[i], v);
    // Going through store gives defaults the same conversion as a caller's value: verbose "1" is
    // folded to level 1. The result is not checked, and fields that no default writes, such as the
    // surface id list, stay as they were.
    store(p, kSpecs[i].name, v);
  }
  p.min_level_given = 0;
}

extern "C" quorvane_status_t quorvane_hexa_set_param(quorvane_hexa_session_t *session, const char *name,
                                                     const char *value) {
  // Tested before the guarded body, which uses the session at once. The caller gets 0 for a stored
  // or ignored parameter and -1 for everything else, including an exception.
  if (!session) return -1;
  return hex_guard_entry([&] { return set_param(session, name, value); });
}
