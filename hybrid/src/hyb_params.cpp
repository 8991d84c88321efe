// quorvane_hybrid_set_param: the parameters by name through the shared
// parameter table (names whole and case-sensitive, numbers read whole in
// decimal, words whole), and stored into the session's fields.

#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/numerics/number_io.h"
#include "common/session/param_table.h"
#include "hybrid/src/hyb_messages.h"
#include "hybrid/src/hyb_session.h"

namespace {

using Session = quorvane_hybrid_session_t;
using qv::param_result;
using qv::param_value;
using Defs = qv::param_defs<qv::kExactCase>;

// A finite real read whole; infinities only when allowed ("inf",
// "infinity", either sign).
bool whole_real(const char *value, double *out, bool allow_infinite = false) {
  // The shared reader settles ordinary numbers; what follows is reached only by text it refused,
  // and can accept nothing but an infinity.
  double v = 0;
  if (qv::read_real_value(value, v) == qv::value_fault::none) {
    *out = v;
    return true;
  }
  if (!allow_infinite) return false;
  // The blanks around the word are cut off here so that the end test below compares against the
  // last real character: " inf " is tried as "inf".
  const char *first = value, *last = value + std::strlen(value);
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  const char *end = nullptr;
  // Three conditions have to hold: something was parsed, nothing is left over ("inf x" fails), and
  // the result is infinite, so a finite number refused above does not slip in this way. *out is
  // written only on success.
  if (!qv::parse_real(first, last, v, &end) || end != last || !std::isinf(v)) return false;
  *out = v;
  return true;
}

// Returns -1 so that a caller can report and leave in a single return statement.
int refuse(quorvane_hybrid_session_t *s, const char *text) {
  hyb_send_message(s, kHybParameterError, text);
  return -1;
}

// A word out of the parameter's list: refused, the words named.
int refuse_word(quorvane_hybrid_session_t *s, const char *name, const char *value, const char *valid) {
  hyb_send_messagef(s, kHybParameterError, "Invalid value \"%s\" for %s parameter: valid values are %s \n", value,
                    name, valid);
  return -1;
}

// A value the table did not read (or read out of range): said with the
// reason.
int refuse_unread(quorvane_hybrid_session_t *s, const qv::param_def &def, const char *name, const char *value,
                  param_result read, const param_value &v) {
  // The reason is written into a local buffer, with its size passed along, and is used up by the
  // message before the function returns.
  char why[256];
  qv::describe_refusal(def, read, v, why, sizeof why);
  hyb_send_messagef(s, kHybParameterError, "Invalid value \"%s\" for %s parameter: it %s \n", value, name, why);
  return -1;
}

// A height, "0.01", or a fraction of the local edges "0.1r" (or "0.1l",
// local), read whole.
int set_first_layer_height(quorvane_hybrid_session_t *s, const char *value) {
  // Trailing blanks are dropped first so that the mark is the last character: "0.1r  " still ends
  // in r. For an empty or all-blank value end meets value, and the mark becomes '\0' instead of a
  // read before the text.
  const char *end = value + std::strlen(value);
  while (end > value && end[-1] == ' ') --end;
  const char mark = end > value ? end[-1] : '\0';
  const bool marked = mark == 'r' || mark == 'l';
  double height = 0;
  // The number stops before the mark, so "0.1r" is read as 0.1, while "0.1" is read to its end.
  const qv::value_fault fault = qv::read_real_value(value, marked ? end - 1 : end, height);
  // "0.1 r" is refused even when its number reads well. The test end - 1 > value keeps a lone "r"
  // from looking at a character before the text.
  if (fault != qv::value_fault::none || (marked && end - 1 > value && end[-2] == ' ')) {
    hyb_send_messagef(s, kHybParameterError,
                      "Invalid value \"%s\" for height_of_the_first_layer parameter: it %s; valid values are a "
                      "height above 0, followed by r (relative) or l (local) \n",
                      value, fault != qv::value_fault::none ? qv::value_fault_text(fault) : "has a blank before its mark");
    return -1;
  }
  if (height < 0)
    return refuse(s, "Invalid value for height_of_the_first_layer parameter: valid values are positive \n");
  // A zero height grows flat prisms: every one of them has no volume.
  if (height == 0)
    return refuse(s, "Invalid value 0 for height_of_the_first_layer parameter: valid values are above 0 \n");
  // The session is written only after all checks have passed, so a refused value leaves the
  // earlier height and flags in place. "0.1l" sets the local flag, while "0.1r" and "0.1" clear
  // it. The relative flag is raised by r and otherwise keeps its value.
  s->first_layer_height_local = mark == 'l' ? 1 : 0;
  s->first_layer_height_relative = mark == 'r' ? 1 : s->first_layer_height_relative;
  s->first_layer_height = height;
  return 0;
}

// What a parameter does with its value as the table read it (`read` and
// `v`; `value` is the text as given, `name` the name the caller used): 0,
// or -1 for a refusal.
using Apply = int (*)(Session *s, const qv::param_def &def, const char *name, const char *value, param_result read,
                      const param_value &v);

// Ties a parameter's definition, which says how its text is read, to the function that judges and
// stores the result.
struct Row {
  qv::param_def def;
  Apply apply;
};

// The field is a template argument, so each plain parameter gets its own function with the common
// Apply signature and needs no handwritten code. The table delivers integers and booleans alike in
// v.number, a real, hence the cast.
template <int Session::*Field>
int store_int(Session *s, const qv::param_def &def, const char *name, const char *value, param_result read,
              const param_value &v) {
  if (read != param_result::ok) return refuse_unread(s, def, name, value, read, v);
  s->*Field = static_cast<int>(v.number);
  return 0;
}

// The counterpart for real fields; a refused value leaves the field as it was.
template <double Session::*Field>
int store_real(Session *s, const qv::param_def &def, const char *name, const char *value, param_result read,
               const param_value &v) {
  if (read != param_result::ok) return refuse_unread(s, def, name, value, read, v);
  s->*Field = v.number;
  return 0;
}

// A real that must be 0 or more (above 0 when the lower bound is open).
template <double Session::*Field>
int store_bounded(Session *s, const qv::param_def &def, const char *name, const char *value, param_result read,
                  const param_value &v) {
  // Out of range without a fault means that the number itself was read, so it can be printed:
  // min_size -1 is answered with "0 or more", gradation 0 with "above 0". Other failures go on to
  // store_real, which gives the table's reason.
  if (read == param_result::out_of_range && v.fault == qv::value_fault::none) {
    hyb_send_messagef(s, kHybParameterError, "Invalid value %g for %s parameter: valid values are %s \n", v.number,
                      name, (def.flags & qv::kMinOpen) ? "above 0" : "0 or more");
    return -1;
  }
  return store_real<Field>(s, def, name, value, read, v);
}

// Builds a definition with the lower bound 0 and the largest finite double on top. Pass 0 for open
// to admit zero itself, or qv::kMinOpen to exclude it.
constexpr qv::param_def bounded(const char *name, unsigned open) {
  return {name, nullptr, qv::param_kind::real, 0, DBL_MAX, qv::kExactCase | open, nullptr, nullptr};
}

// Takes the parameter with whatever value it has and changes nothing, so the name is not reported
// as unknown.
int apply_help(Session *, const qv::param_def &, const char *, const char *, param_result, const param_value &) {
  return 0;
}

// The table holds this parameter as text because its value may end in a mark; the raw text is
// therefore parsed here and the table's reading is ignored.
int apply_first_layer_height(Session *s, const qv::param_def &, const char *, const char *value, param_result,
                             const param_value &) {
  return set_first_layer_height(s, value);
}

// Infinity is a setting here: a pyramid of no size limit.
int apply_pyra_size(Session *s, const qv::param_def &, const char *name, const char *value, param_result,
                    const param_value &) {
  // Also a text parameter in the table, since the reading that admits infinity is done by
  // whole_real.
  double v = 0;
  if (!whole_real(value, &v, true))
    return refuse_word(s, name, value, "a real, or inf for no limit");
  s->pyra_size = v;
  return 0;
}

// Read and kept for the callers that send it, but no stage reads it: said
// so, as for the words a parameter takes without acting on them.
int apply_unread(Session *s, const qv::param_def &def, const char *name, const char *value, param_result read,
                 const param_value &v) {
  // The value still has to be a proper number: a bad one is an error, a good one is stored and
  // answered with a warning and 0.
  if (read != param_result::ok) return refuse_unread(s, def, name, value, read, v);
  s->pyra_stretch = v.number;
  hyb_send_messagef(s, kHybParameterWarning, "parameter %s is accepted but changes nothing (no stage reads it) \n",
                    name);
  return 0;
}

int apply_thread_count(Session *s, const qv::param_def &def, const char *name, const char *value,
                       param_result read, const param_value &v) {
  if (read != param_result::ok) return refuse_unread(s, def, name, value, read, v);
  // The range is checked on the value as read, before the cast to int, and a refusal keeps the
  // previous thread count.
  if (v.number < 1 || v.number > qv::kMaxThreadCount) {
    hyb_send_messagef(s, kHybParameterError,
                      "Invalid value %d for max_number_of_threads parameter: valid values are 1 to %d \n",
                      static_cast<int>(v.number), qv::kMaxThreadCount);
    return -1;
  }
  s->max_number_of_threads = static_cast<int>(v.number);
  return 0;
}

int apply_layer_count(Session *s, const qv::param_def &def, const char *name, const char *value,
                      param_result read, const param_value &v) {
  if (read != param_result::ok) return refuse_unread(s, def, name, value, read, v);
  // Zero passes here, since a mesh without layers can still be filled;
  // quorvane_hybrid_compute_mesh refuses it when filling and hexa core are off as well.
  if (v.number < 0)
    return refuse(s, "Invalid value for number_of_boundary_layers parameter: valid values are positive \n");
  s->number_of_layers = static_cast<int>(v.number);
  return 0;
}

int apply_elements_type(Session *s, const qv::param_def &, const char *name, const char *value, param_result read,
                        const param_value &) {
  // "hexa" is the only word in the list, so a good read needs no look at the keyword. Clearing the
  // flag keeps pyramids and prisms out of an output view built afterwards; no word of this
  // parameter sets it again.
  if (read != param_result::ok) return refuse_word(s, name, value, "hexa");
  s->output_pyramids_prisms = 0;
  return 0;
}

int apply_size_mode(Session *s, const qv::param_def &, const char *, const char *, param_result read,
                    const param_value &v) {
  // The keyword is the word's position in the row's list "local|global|partial", so the numbers
  // below depend on that order.
  if (read != param_result::ok)
    return refuse(s, "Invalid value for boundary_layers_size_mode parameter: valid values are global or local \n");
  // local, global, partial
  s->layer_size_mode = v.keyword == 0 ? 0 : v.keyword == 1 ? 1 : 2;
  // Follows the mode so that the two fields agree: local gives mode 0 with flag 1, global 1 with
  // 0, partial 2 with 0.
  s->layer_size_local = v.keyword == 0 ? 1 : 0;
  return 0;
}

int apply_direction(Session *s, const qv::param_def &, const char *name, const char *value, param_result read,
                    const param_value &v) {
  // The table checks only that this is an integer; 0 or 2 reads well and is refused here.
  if (read != param_result::ok || (v.number != 1 && v.number != -1)) return refuse_word(s, name, value, "1 or -1");
  s->layer_direction = v.number == 1 ? "same" : "inv";
  return 0;
}

// A refused value turns the checks back on, as it always has.
int apply_check_intersections(Session *s, const qv::param_def &def, const char *name, const char *value,
                              param_result read, const param_value &v) {
  // The field has the opposite sense of the parameter: a value read as 0 sets it to 1. It is
  // written before the result is judged, so even a refusal changes it, unlike in the other
  // functions.
  s->skip_intersection_checks = read == param_result::ok && v.number == 0 ? 1 : 0;
  return read == param_result::ok ? 0 : refuse_unread(s, def, name, value, read, v);
}

// "drux" takes the normals from outside and keeps the offset mode; any
// other word computes them here.
int apply_normal_mode(Session *s, const qv::param_def &, const char *name, const char *value, param_result read,
                      const param_value &v) {
  // Returns early so that normals_offset_mode keeps what an earlier "average" or "offset" chose.
  if (read == param_result::ok && v.keyword == 0) {
    s->external_normals = 1;
    return 0;
  }
  // Tested before either field is written, so an unknown word changes nothing.
  if (read != param_result::ok) return refuse_word(s, name, value, "drux, average or offset");
  s->external_normals = 0;
  // Position 2 in "drux|average|offset" is offset; average, position 1, clears the mode.
  s->normals_offset_mode = v.keyword == 2 ? 1 : 0;
  return 0;
}

// "shrink" lowers a failing column before it stops, "decrease" shortens
// colliding columns, "stop" holds at once.
int apply_collision_mode(Session *s, const qv::param_def &, const char *name, const char *value, param_result read,
                         const param_value &v) {
  if (read != param_result::ok) return refuse_word(s, name, value, "stop, decrease or shrink");
  // Both flags are written each time, so at most one is set afterwards, and "stop", position 0,
  // clears the two of them.
  s->collision_decrease = v.keyword == 1 ? 1 : 0;
  s->collision_shrink = v.keyword == 2 ? 1 : 0;
  return 0;
}

int apply_optimisation(Session *s, const qv::param_def &, const char *name, const char *value, param_result read,
                       const param_value &v) {
  if (read != param_result::ok) return refuse_word(s, name, value, "yes or no");
  // "yes" comes first in the list, so position 0 has to be turned into 1 and position 1 into 0.
  s->optimisation = v.keyword == 0 ? 1 : 0;
  return 0;
}

int apply_imprint_mode(Session *s, const qv::param_def &, const char *name, const char *value, param_result read,
                       const param_value &v) {
  if (read != param_result::ok) return refuse_word(s, name, value, "none, imprinting or snapping");
  // The list order is the numbering itself: 0, 1 and 2. An earlier mode is replaced without a
  // conflict check, so "none" also clears the way for changing over with the two single-word
  // parameters.
  s->imprinting_mode = v.keyword;  // none, imprinting, snapping
  return 0;
}

// Serves two parameters, with Mode 1 for imprinting and 2 for snapping, the same numbers that
// apply_imprint_mode stores.
template <int Mode>
int apply_imprinting(Session *s, const qv::param_def &, const char *name, const char *value, param_result read,
                     const param_value &) {
  if (read != param_result::ok) return refuse_word(s, name, value, "yes");
  // Repeating the same choice is accepted. After imprinting has stored 1, asking for snapping
  // finds a mode that is neither 0 nor 2 and is refused, and the 1 stays.
  if (s->imprinting_mode != 0 && s->imprinting_mode != Mode)
    return refuse(s, "snapping and imprinting are incompatible \n");
  s->imprinting_mode = Mode;
  return 0;
}

// The switch below counts positions in this list, so a word put in the middle shifts the cases
// after it. Hyphen and underscore spellings hold positions of their own.
constexpr const char *kElementGenerations =
    "tetra|hexa-dominant|hexa_dominant|cartesian_core|tetra-dominant|tetra_dominant|extrusion_only";

int apply_element_generation(Session *s, const qv::param_def &, const char *name, const char *, param_result read,
                             const param_value &v) {
  if (read != param_result::ok) {
    hyb_send_messagef(s, kHybParameterError,
                      "Invalid value for \"%s\" parameter: valid values are \"hexa_dominant\", \"tetra_dominant\" or "
                      "\"extrusion_only\" \n",
                      name);
    return -1;
  }
  switch (v.keyword) {
    case 0:
      // "tetra" only turns prism cutting on and leaves the choice among the other generations
      // alone.
      s->prismcutting = 1;
      break;
    case 1:
      // This spelling leaves cartesian_core as it is, whereas the underscore one in the next case
      // clears it.
      s->hexa_core = 1;
      s->tetra_dominant = s->extrusion_only = 0;
      break;
    case 2:
      s->hexa_core = 1;
      s->cartesian_core = s->tetra_dominant = s->extrusion_only = 0;
      break;
    case 3:
      // The Cartesian core is a variant of the hexa core, so both flags go up together.
      s->hexa_core = s->cartesian_core = 1;
      s->tetra_dominant = s->extrusion_only = 0;
      break;
    case 4:
    case 5:
      // Both spellings of tetra-dominant, positions 4 and 5, end here.
      s->hexa_core = s->extrusion_only = 0;
      s->tetra_dominant = 1;
      break;
    default:
      // The remaining position, 6, is "extrusion_only". It also clears the filling, so with 0
      // layers quorvane_hybrid_compute_mesh has nothing to mesh and refuses. A later
      // fill_inner_volume or filling setting can turn filling on again, so the order of the calls
      // counts.
      s->extrusion_only = 1;
      s->tetra_dominant = s->hexa_core = s->fill_inner_volume = 0;
      break;
  }
  return 0;
}

int apply_filling(Session *s, const qv::param_def &, const char *name, const char *value, param_result read,
                  const param_value &v) {
  if (read != param_result::ok) return refuse_word(s, name, value, "none, hexa or tetra");
  // Each word writes a single field: "none" clears fill_inner_volume but not hexa_core, and "hexa"
  // sets hexa_core without touching fill_inner_volume.
  if (v.keyword == 0) s->fill_inner_volume = 0;
  if (v.keyword == 1) s->hexa_core = 1;
  if (v.keyword == 2) s->fill_inner_volume = 1;
  return 0;
}

// One row for each parameter, with a second accepted name where one is given. The word lists have
// to keep the order their apply functions count on, and the order of the rows is the order of the
// definitions made from them.
constexpr Row kRows[] = {
    {Defs::text("h"), apply_help},
    {Defs::boolean("debug"), store_int<&Session::debug>},
    {Defs::integer("verbose"), store_int<&Session::verbose>},
    {Defs::text("pyra_size"), apply_pyra_size},
    {Defs::real("pyra_stretch"), apply_unread},
    {bounded("min_size", 0), store_bounded<&Session::min_size>},
    {bounded("max_size", 0), store_bounded<&Session::max_size>},
    {Defs::real("global_physical_size"), store_real<&Session::global_physical_size>},
    {Defs::integer("max_number_of_threads"), apply_thread_count},
    {Defs::words("hybrid_elements_type", nullptr, "hexa"), apply_elements_type},
    {Defs::words("boundary_layer_size_mode", nullptr, "local|global|partial"), apply_size_mode},
    {Defs::integer("number_of_boundary_layers"), apply_layer_count},
    {{"height_of_the_first_layer", "boundary_layer_global_initial_height", qv::param_kind::text, 0, 0,
      qv::kExactCase, nullptr, nullptr},
     apply_first_layer_height},
    // Each layer is the one below times the progression: it must grow or
    // shrink, never turn over or vanish.
    {bounded("boundary_layer_geometric_progression", qv::kMinOpen), store_bounded<&Session::geometric_progression>},
    {bounded("gradation", qv::kMinOpen), store_bounded<&Session::gradation>},
    {Defs::real("max_element_angle", "boundary_layer_max_element_angle"), store_real<&Session::max_element_angle>},
    {Defs::real("min_planarity"), store_real<&Session::min_planarity>},
    {Defs::integer("boundary_layers_subdomain_direction", "normal_direction"), apply_direction},
    {Defs::boolean("prismcutting"), store_int<&Session::prismcutting>},
    {Defs::boolean("add_multinormals"), store_int<&Session::add_multinormals>},
    {Defs::real("multinormals_angle_threshold", "multinormal_angle_threshold"),
     store_real<&Session::multinormals_angle_threshold>},
    {Defs::boolean("smooth_normals"), store_int<&Session::smooth_normals>},
    {Defs::boolean("fill_inner_volume"), store_int<&Session::fill_inner_volume>},
    {Defs::boolean("activate_conformal_transition"), store_int<&Session::conformal_transition>},
    {Defs::boolean("check_intersections"), apply_check_intersections},
    {Defs::boolean("force_subdomain_recovery"), store_int<&Session::force_subdomain_recovery>},
    {Defs::boolean("use_subdomain_recovery"), store_int<&Session::use_subdomain_recovery>},
    {Defs::words("normal_computation_mode", nullptr, "drux|average|offset"), apply_normal_mode},
    {Defs::words("collision_mode", nullptr, "stop|decrease|shrink"), apply_collision_mode},
    {Defs::words("optimisation", nullptr, "yes|no"), apply_optimisation},
    {Defs::words("boundary_layer_imprint_mode", nullptr, "none|imprinting|snapping"), apply_imprint_mode},
    {Defs::words("boundary_layer_imprinting", nullptr, "yes"), apply_imprinting<1>},
    {Defs::words("boundary_layer_snapping", nullptr, "yes"), apply_imprinting<2>},
    {Defs::words("element_generation", nullptr, kElementGenerations), apply_element_generation},
    {Defs::words("filling", nullptr, "none|hexa|tetra"), apply_filling},
};
// Derived from kRows at compile time, entry for entry, so an index found here also selects the
// matching row.
constexpr auto kDefinitions = qv::definitions_of(kRows);

}  // namespace

// Returns a constant table that lives as long as the program, so the caller must not free it. A
// null count is allowed.
const qv::param_def *hyb_parameter_definitions(int *count) {
  if (count) *count = static_cast<int>(kDefinitions.size());
  return kDefinitions.data();
}

namespace {

int set_param(Session *s, const char *name, const char *value) {
  // A parameter's second name leads to the same row as its first; the caller's own spelling is
  // passed on for the messages.
  const int index = qv::find_param(kDefinitions.data(), static_cast<int>(kDefinitions.size()), name);
  if (index < 0) {
    hyb_send_messagef(s, -1, "Unknown parameter: \"%s\" does not exist\n", name);
    return -1;
  }
  param_value v;
  const param_result read = qv::parse_param(kDefinitions[index], value, v);
  // The apply function is called even when the reading failed, because each one decides for itself
  // what a failure means: most refuse with their own wording, while the text parameters read the
  // value again.
  return kRows[index].apply(s, kDefinitions[index], name, value, read, v);
}

}  // namespace

extern "C" quorvane_status_t quorvane_hybrid_set_param(quorvane_hybrid_session_t *session, const char *name,
                                                       const char *value) {
  // A null argument is refused without a message. An empty value is not null and goes on to be
  // judged by the parameter's own row.
  if (!session || !name || !value) return -1;
  try {
    return set_param(session, name, value);
  } catch (...) {
    // Keeps exceptions inside the C interface; here they give -1, the same as a refused value.
    return -1;
  }
}
