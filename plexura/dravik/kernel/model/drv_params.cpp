// drv_session_set_param / drv_session_get_param: the pre-processor's
// parameters by name. Numbers are read and written in the C locale, and a
// number that does not fit its field is refused rather than wrapped.

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "plexura/dravik/kernel/model/drv_session.h"
#include "common/numerics/number_io.h"
#include "common/session/param_table.h"

namespace {

using std::string_view;
using qv::param_kind;

// Every parameter is one row of kParameters: a definition for the parser, a setter and perhaps a
// getter. kDefinitions is drawn from that table, so an index found there also selects the row. A
// set call parses the text into an In and runs the setter even when parsing failed, which leaves
// each setter to refuse or react; a new session's defaults go through the same setters. Several
// rows write the same tolerance fields or flag bits, so the order of calls decides which value
// stands.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A setting as the table read it. Some setters act on a value that does not
// read too, so every setter sees the call; `defaulting` marks a new
// session's default (it sets only what its text names).
struct In {
  // The raw text as given; set_debug_directory works from this and not from the parsed value.
  string_view text;
  qv::param_result result;
  // The setters look at this only once read() holds.
  qv::param_value v;
  bool defaulting;
  bool read() const { return result == qv::param_result::ok; }
};

using Setter = int (*)(drv_session &, const In &);
using Getter = int (*)(const drv_session &, char *value);

// Returns 0 in both cases so that a setter can pass the result on as its own status. Clearing 0x04
// from 0x05 gives 0x01; the other switches in the byte keep their state.
int set_bit(std::uint8_t &flags, std::uint8_t bit, bool on) {
  flags = on ? flags | bit : flags & ~bit;
  return 0;
}

// Switches of the two flag bytes: by a boolean, or by the lowest bit of a
// number.
template <std::uint8_t drv_session::*Flags, std::uint8_t Bit>
int set_flag(drv_session &s, const In &in) {
  // A text that did not read leaves the flag as it was.
  if (!in.read()) return -1;
  return set_bit(s.*Flags, Bit, in.v.number != 0);
}

template <std::uint8_t drv_session::*Flags, std::uint8_t Bit>
int set_low_bit(drv_session &s, const In &in) {
  if (!in.read()) return -1;
  // Only the lowest bit counts, unlike in set_flag: 3 switches on, 2 switches off. The cast from
  // double is defined only for numbers that fit 32 bits, so it must come after the read() test.
  return set_bit(s.*Flags, Bit, (static_cast<std::int32_t>(in.v.number) & 1) != 0);
}

// The same rule as set_low_bit, but tag_flags lies inside the tolerances, where a pointer to a
// member of drv_session cannot reach it.
template <std::uint8_t Bit>
int set_tag_low_bit(drv_session &s, const In &in) {
  if (!in.read()) return -1;
  return set_bit(s.tolerances.tag_flags, Bit, (static_cast<std::int32_t>(in.v.number) & 1) != 0);
}

template <double drv_tolerances::*Field>
int set_real(drv_session &s, const In &in) {
  if (!in.read()) return -1;
  s.tolerances.*Field = in.v.number;
  return 0;
}

template <std::int32_t drv_tolerances::*Field>
int set_int(drv_session &s, const In &in) {
  if (!in.read()) return -1;
  // The cast drops any fraction and needs a number within 32 bits, which is why an unread value
  // must not get this far.
  s.tolerances.*Field = static_cast<std::int32_t>(in.v.number);
  return 0;
}

// A real with an optional trailing 'r' (relative). The form given takes the
// value and the other field of the pair becomes -1 (a default leaves it).
template <double drv_tolerances::*Relative, double drv_tolerances::*Absolute>
int set_pair(drv_session &s, const In &in) {
  if (!in.read()) return -1;
  drv_tolerances &t = s.tolerances;
  // A caller's "0.0005r" stores 0.0005 as relative and -1 as absolute; "0.01" stores 0.01 as
  // absolute and -1 as relative. As a default, "0.0005r" writes the relative field alone, so the
  // absolute one keeps its starting value.
  if (in.v.relative) {
    t.*Relative = in.v.number;
    if (!in.defaulting) t.*Absolute = -1.0;
  } else {
    t.*Absolute = in.v.number;
    if (!in.defaulting) t.*Relative = -1.0;
  }
  return 0;
}

// clear, ignore, respect.
template <std::uint8_t Mask, std::uint8_t Clear, std::uint8_t Respect>
int set_keyword(drv_session &s, const In &in) {
  if (!in.read()) return -1;
  // The numbers are positions in the list "clear|ignore|respect" given by tag_mode: 0 is clear, 2
  // is respect, and ignore is stored as no bit at all. Reordering that list would change what is
  // stored here.
  const std::uint8_t bits = in.v.keyword == 0 ? Clear : in.v.keyword == 2 ? Respect : 0;
  // The whole mask is emptied first, so that an earlier clear cannot remain beside a new respect;
  // bits outside the mask belong to other parameters and survive.
  s.tolerances.tag_flags = static_cast<std::uint8_t>((s.tolerances.tag_flags & ~Mask) | bits);
  return 0;
}

int set_debug(drv_session &s, const In &in) {
  if (in.read()) s.debug = in.v.number != 0;
  // The copy is refreshed even when the text did not read. In that case debug keeps its old value,
  // the copy is made equal to it, and the call still returns -1.
  s.tolerances.debug_copy = s.debug;
  return in.read() ? 0 : -1;
}

int set_verbose(drv_session &s, const In &in) {
  // No number at all means the default level; a number out of range is
  // refused by the level map.
  int level = 3;
  if (in.read()) {
    // The range is tested on the double before the cast: 10 goes through as 10, while 11 becomes
    // -1.
    level = in.v.number < 0 || in.v.number > 10 ? -1 : static_cast<int>(in.v.number);
  } else if (in.result == qv::param_result::out_of_range) {
    level = -1;
  }
  // The status is that of the verbosity call, so a text holding no number is not an error in
  // itself: it asks for level 3.
  return drv_session_set_verbosity(&s, level);
}

int set_valid(drv_session &s, const In &in) {
  const int status = set_int<&drv_tolerances::valid>(s, in);
  // Copied whether or not set_int succeeded, so the two fields agree after every call; the status
  // is kept aside until then.
  s.valid_copy = s.tolerances.valid;
  return status;
}

int set_create_tag_on_collision(drv_session &s, const In &in) {
  drv_tolerances &t = s.tolerances;
  if (in.read()) set_bit(t.tag_flags, DRV_CREATE_TAG_ON_COLLISION, in.v.number != 0);
  // The propagation bit follows the creation bit on every call, even one whose text did not read.
  // A propagate_tag_on_collapse set earlier is therefore overwritten here, and one set afterwards
  // stands.
  set_bit(t.tag_flags, DRV_PROPAGATE_TAG_ON_COLLAPSE, (t.tag_flags & DRV_CREATE_TAG_ON_COLLISION) != 0);
  return in.read() ? 0 : -1;
}

int set_progress_max(drv_session &s, const In &in) {
  if (!in.read()) return -1;
  s.progress_max = static_cast<std::int32_t>(in.v.number);
  return 0;
}

// Takes the first word of the raw text, so a path cannot contain blanks: "  out/a b" gives
// "out/a". The parse result is not consulted.
int set_debug_directory(drv_session &s, const In &in) {
  const string_view text = in.text;
  std::size_t begin = 0;
  while (begin < text.size() && is_space(text[begin])) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !is_space(text[end])) ++end;
  // Empty or blank text is accepted and leaves the directory as it was.
  if (end == begin) return 0;
  // A cut path would put the debug files somewhere the caller never named.
  if (end - begin >= sizeof s.debug_directory) return -1;
  std::memcpy(s.debug_directory, text.data() + begin, end - begin);
  s.debug_directory[end - begin] = '\0';
  // Tells a directory named by the caller from one that came with the defaults.
  if (!in.defaulting) s.debug_directory_set = 1;
  return 0;
}

// The size every getter assumes for the caller's buffer. No length is passed in, so
// drv_session_get_param needs at least this many bytes behind value.
constexpr std::size_t kValueSize = 256;

// "%f" of the value; a value too long for the caller's buffer is written
// as "%e" instead, which reads back the same.
void write_fixed(char *value, double x) {
  // The formatter's result is taken as the full length without the terminator, so 256 is already
  // too long. DBL_MAX needs 316 characters in fixed form and takes the second route. The size is
  // cast to int because a negative result compared as unsigned would look huge.
  if (qv::format_c_real(value, kValueSize, x, 'f') >= static_cast<int>(kValueSize))
    qv::format_c_real(value, kValueSize, x, 'e');
}

// An absolute value above zero is the one in force and is written plainly. Otherwise the relative
// one is written with its 'r', so that set_pair reads the text back into the same field: the
// default sewing pair comes out as 5.000000e-04r.
void write_pair(char *value, double relative, double absolute) {
  if (absolute > 0.0) {
    write_fixed(value, absolute);
    return;
  }
  const int n = qv::format_c_real(value, kValueSize, relative, 'e');
  // The exponent form is short, so n stays far below the buffer size and the suffix has room.
  std::snprintf(value + n, kValueSize - static_cast<std::size_t>(n), "%s", "r");
}

template <std::uint8_t drv_session::*Flags, std::uint8_t Bit>
int get_flag(const drv_session &s, char *value) {
  std::strcpy(value, (s.*Flags & Bit) ? "1" : "0");
  return 0;
}

int get_debug(const drv_session &s, char *value) {
  std::strcpy(value, s.debug ? "1" : "0");
  return 0;
}

int get_create_tag_on_collision(const drv_session &s, char *value) {
  std::strcpy(value, (s.tolerances.tag_flags & DRV_CREATE_TAG_ON_COLLISION) ? "1" : "0");
  return 0;
}

template <double drv_tolerances::*Relative, double drv_tolerances::*Absolute>
int get_pair(const drv_session &s, char *value) {
  write_pair(value, s.tolerances.*Relative, s.tolerances.*Absolute);
  return 0;
}

int get_ridge_angle(const drv_session &s, char *value) {
  write_fixed(value, s.tolerances.ridge_angle);
  return 0;
}

template <std::uint8_t Mask, std::uint8_t Clear, std::uint8_t Respect>
int get_keyword(const drv_session &s, char *value) {
  // Only this parameter's bits are compared; the rest of the byte belongs to other switches.
  const std::uint8_t bits = s.tolerances.tag_flags & Mask;
  const char *word = bits == 0 ? "ignore" : bits == Clear ? "clear" : bits == Respect ? "respect" : nullptr;
  // A pattern that matches none of the three words is reported as a failure, and the caller's
  // buffer is not written.
  if (!word) return -1;
  std::strcpy(value, word);
  return 0;
}

int get_max_number_of_threads(const drv_session &s, char *value) {
  std::snprintf(value, kValueSize, "%d", static_cast<int>(s.tolerances.max_number_of_threads));
  return 0;
}

// ---- the parameters ----

// Every value is read whole (numbers in decimal, blanks around them
// allowed), words exactly as written, as the surface mesher reads them
// before passing on.
constexpr unsigned kRead = qv::kExactCase;
using def = qv::param_defs<kRead>;

// A length that may be absolute or relative. The range admits every finite number, negative ones
// included, and kRelative is what lets the trailing 'r' through to set_pair.
constexpr qv::param_def pair(const char *name, const char *aliases = nullptr, const char *default_text = nullptr) {
  return {name, aliases, param_kind::size, -DBL_MAX, DBL_MAX, kRead | qv::kRelative, nullptr, default_text};
}
// The order of the words is part of the contract with set_keyword, which tests their positions.
constexpr qv::param_def tag_mode(const char *name, const char *default_text) {
  return {name, nullptr, param_kind::keyword, 0, 0, kRead, "clear|ignore|respect", default_text};
}

struct Parameter {
  qv::param_def def;
  // Called without a null test, so every row needs one.
  Setter set;
  Getter get;  // null: not answered
};

using S = drv_session;
using T = drv_tolerances;

// In matching order. The default texts are a new session's values; a
// parameter without one starts at zero.
constexpr Parameter kParameters[] = {
    {def::boolean("closed_geometry"), set_flag<&S::flags_a, DRV_CLOSED_GEOMETRY>,
     get_flag<&S::flags_a, DRV_CLOSED_GEOMETRY>},
    {def::boolean("debug"), set_debug, get_debug},
    {def::boolean("discard_input_topology"), set_flag<&S::flags_a, DRV_DISCARD_INPUT_TOPOLOGY>,
     get_flag<&S::flags_a, DRV_DISCARD_INPUT_TOPOLOGY>},
    {def::boolean("discard_input_2d_topology", nullptr, "yes"), set_flag<&S::flags_a, DRV_DISCARD_INPUT_2D_TOPOLOGY>,
     get_flag<&S::flags_a, DRV_DISCARD_INPUT_2D_TOPOLOGY>},
    {def::real("eps_sewing", "eps_xyz_global_absolute"), set_real<&T::sewing_tolerance>, nullptr},
    {def::real("eps_nano_relative", "eps_nano_xyz_global", "1e-5"), set_real<&T::nano_relative>, nullptr},
    {pair("sewing_tolerance", "eps_sewing_relative|eps_xyz_global", "0.0005r"),
     set_pair<&T::sewing_relative, &T::sewing_tolerance>, get_pair<&T::sewing_relative, &T::sewing_tolerance>},
    {def::boolean("remove_tiny_uv_edges", nullptr, "yes"), set_flag<&S::flags_a, DRV_REMOVE_TINY_UV_EDGES>,
     get_flag<&S::flags_a, DRV_REMOVE_TINY_UV_EDGES>},
    {def::real("ridge_angle", nullptr, "45"), set_real<&T::ridge_angle>, get_ridge_angle},
    {def::boolean("manifold_geometry"), set_flag<&S::flags_a, DRV_MANIFOLD_GEOMETRY>,
     get_flag<&S::flags_a, DRV_MANIFOLD_GEOMETRY>},
    {def::boolean("merge_edges", nullptr, "yes"), set_flag<&S::flags_a, DRV_MERGE_EDGES>,
     get_flag<&S::flags_a, DRV_MERGE_EDGES>},
    {def::boolean("process_3d_topology"), set_flag<&S::flags_b, DRV_PROCESS_3D_TOPOLOGY>,
     get_flag<&S::flags_b, DRV_PROCESS_3D_TOPOLOGY>},
    {def::boolean("process_2d_topology", nullptr, "yes"), set_flag<&S::flags_b, DRV_PROCESS_2D_TOPOLOGY>,
     get_flag<&S::flags_b, DRV_PROCESS_2D_TOPOLOGY>},
    {def::boolean("remove_nano_edges", "remove_tiny_edges"), set_flag<&S::flags_b, DRV_REMOVE_NANO_EDGES>, nullptr},
    {def::boolean("remove_duplicate_cad_faces", nullptr, "yes"), set_flag<&S::flags_a, DRV_REMOVE_DUPLICATE_CAD_FACES>,
     get_flag<&S::flags_a, DRV_REMOVE_DUPLICATE_CAD_FACES>},
    {def::integer("verbose"), set_verbose, nullptr},
    {def::real("eps_nano", "eps_nano_xyz_global_absolute"), set_real<&T::nano_tolerance>, nullptr},
    {pair("tiny_edge_length"), set_pair<&T::nano_relative, &T::nano_tolerance>, nullptr},
    {tag_mode("required_entities", "respect"), set_keyword<DRV_REQUIRED_MASK, DRV_REQUIRED_CLEAR, DRV_REQUIRED_RESPECT>,
     get_keyword<DRV_REQUIRED_MASK, DRV_REQUIRED_CLEAR, DRV_REQUIRED_RESPECT>},
    {def::integer("valid"), set_valid, nullptr},
    {pair("periodic_tolerance"), set_pair<&T::periodic_relative, &T::periodic_tolerance>,
     get_pair<&T::periodic_relative, &T::periodic_tolerance>},
    {def::real("periodic_tolerance_relative"), set_real<&T::periodic_relative>, nullptr},
    {tag_mode("tags", "respect"), set_keyword<DRV_TAGS_MASK, DRV_TAGS_CLEAR, DRV_TAGS_RESPECT>,
     get_keyword<DRV_TAGS_MASK, DRV_TAGS_CLEAR, DRV_TAGS_RESPECT>},
    {def::integer("max_number_of_threads"), set_int<&T::max_number_of_threads>, get_max_number_of_threads},
    // Its default switches the propagation on too.
    {def::boolean("create_tag_on_collision", nullptr, "yes"), set_create_tag_on_collision, get_create_tag_on_collision},
    {def::integer("relax_precision"), set_tag_low_bit<DRV_RELAX_PRECISION>, nullptr},
    {def::real("eps_topo", nullptr, "0.001"), set_real<&T::eps_topo>, nullptr},
    {def::real("eps_uv_local", nullptr, "0.01"), set_real<&T::eps_uv_local>, nullptr},
    {def::real("eps_xyz_local", nullptr, "0.001"), set_real<&T::eps_xyz_local>, nullptr},
    {def::integer("fix_topology", nullptr, "1"), set_low_bit<&S::flags_a, DRV_FIX_TOPOLOGY>, nullptr},
    {def::integer("process_topology", nullptr, "1"), set_low_bit<&S::flags_b, DRV_PROCESS_TOPOLOGY>, nullptr},
    {pair("periodic_split_tolerance"), set_pair<&T::periodic_split_relative, &T::periodic_split_tolerance>, nullptr},
    {def::real("periodic_split_tolerance_relative"), set_real<&T::periodic_split_relative>, nullptr},
    {def::integer("propagate_tag_on_collapse"), set_tag_low_bit<DRV_PROPAGATE_TAG_ON_COLLAPSE>, nullptr},
    {def::text("debug_directory", "."), set_debug_directory, nullptr},
    {def::integer("progress_max", nullptr, "100"), set_progress_max, nullptr},
};

constexpr int kParameterCount = static_cast<int>(std::size(kParameters));
// Same order and length as kParameters, which the index sharing below depends on.
constexpr auto kDefinitions = qv::definitions_of(kParameters);

}  // namespace

// The array has static storage, so the pointer stays valid for the whole run and is not to be
// freed. A null count is allowed.
const qv::param_def *drv_parameter_definitions(int *count) {
  if (count) *count = kParameterCount;
  return kDefinitions.data();
}

// Applies the defaults in table order through the ordinary setters and ignores their status.
void drv_params_set_defaults(drv_session *session) {
  for (int i = 0; i < kParameterCount; ++i) {
    const qv::param_def &def = kDefinitions[i];
    // Rows without a default text are not touched, so their fields keep what the session held on
    // entry; nothing here zeroes them.
    if (!def.default_text) continue;
    // The result is preset to ok, so the setters trust the value without a check: a default text
    // in the table has to be one its definition can read.
    In in{def.default_text, qv::param_result::ok, {}, true};
    qv::read_default(def, in.v);
    kParameters[i].set(*session, in);
  }
}

// An alias works as well as the name: "eps_xyz_global" selects the sewing_tolerance row.
int drv_session_set_param(drv_session *session, const char *name, const char *value) {
  if (!session || !name || !value) return -1;
  const int index = qv::find_param(kDefinitions.data(), kParameterCount, name);
  if (index < 0) return -1;
  In in{value, qv::param_result::ok, {}, false};
  // A failed parse does not return here. set_debug, set_verbose, set_valid and
  // set_create_tag_on_collision still act on it, and the setter's status is the caller's answer.
  in.result = qv::parse_param(kDefinitions[index], value, in.v);
  return kParameters[index].set(*session, in);
}

int drv_session_get_param(drv_session *session, const char *name, char *value) {
  if (!session || !name || !value) return -1;
  const int index = qv::find_param(kDefinitions.data(), kParameterCount, name);
  // Only by the parameter's own name.
  if (index < 0 || !kParameters[index].get || std::strcmp(kDefinitions[index].name, name) != 0) return -1;
  return kParameters[index].get(*session, value);
}
