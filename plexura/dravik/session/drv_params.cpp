// drv_session_set_param / drv_session_get_param: the pre-processor's
// parameters by name. Numbers are read and written in the C locale, and a
// number that does not fit its field is refused rather than wrapped.

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "plexura/dravik/session/drv_session.h"

namespace {

using std::string_view;

// Tests the six characters the C locale counts as white space, so the answer does not depend on
// the process locale as std::isspace would.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The leading number of the text after white space: at least one must be
// read, what follows it is ignored. Out-of-range and non-finite values are
// refused.
bool read_real(string_view text, double &out) {
  // std::from_chars does not skip white space itself, so leading blanks are stepped over here.
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  // std::from_chars does not accept a leading plus. One is skipped, so "+2.5" reads as 2.5, but
  // the plus of "+-3" stays in place and makes the conversion fail.
  if (i < text.size() && text[i] == '+' && !(i + 1 < text.size() && text[i + 1] == '-')) ++i;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  // from_chars reports text without a number and values outside double through error, yet it
  // accepts "inf" and "nan", which isfinite turns down. out is written only after this test, so a
  // refused text leaves the caller's field as it was.
  if (error != std::errc() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// text is the caller's whole value, so it ends with a NUL.
bool read_int(string_view text, std::int32_t &out) {
  char *end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  const long long value = std::strtoll(text.data(), &end, 10);
  // Reading into 64 bits first lets 3000000000 be seen as too large for the 32-bit field. end
  // still at the start means no digits were found, while "12abc" passes as 12.
  if (end == text.data() || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

// 1 on, 0 off, -1 refused.
int read_bool(string_view text) {
  // The match is exact in case and length: "Yes" or " yes" is refused.
  if (text == "yes" || text == "1" || text == "true") return 1;
  if (text == "no" || text == "0" || text == "false") return 0;
  return -1;
}

// A real with an optional trailing 'r' (relative). The form given takes the
// value and the other field of the pair becomes -1.
bool set_pair(string_view text, double &relative, double &absolute) {
  // back() below needs at least one character.
  if (text.empty()) return false;
  const bool is_relative = text.back() == 'r';
  double value = 0.0;
  // The shortened view works because read_real stops at the view's end and needs no NUL. Both
  // fields are still untouched when the number is refused.
  if (!read_real(is_relative ? text.substr(0, text.size() - 1) : text, value)) return false;
  if (is_relative) {
    relative = value;
    // With "0.01r" the relative field becomes 0.01 and the absolute one -1; with "0.01" it is the
    // reverse. write_pair relies on this, since it shows the absolute value only when it is above
    // 0.
    absolute = -1.0;
  } else {
    absolute = value;
    relative = -1.0;
  }
  return true;
}

// The return value is a constant 0, so that callers can hand it straight on as the parameter's
// status.
int set_bit(std::uint8_t &flags, std::uint8_t bit, bool on) {
  flags = on ? flags | bit : flags & ~bit;
  return 0;
}

// A refused word returns before the flag is touched.
int set_bool_flag(std::uint8_t &flags, std::uint8_t bit, string_view text) {
  const int on = read_bool(text);
  if (on < 0) return -1;
  return set_bit(flags, bit, on == 1);
}

// The number's lowest bit switches the flag.
int set_low_bit_flag(std::uint8_t &flags, std::uint8_t bit, string_view text) {
  // Any integer is accepted: "2" switches the flag off, "3" switches it on.
  std::int32_t value = 0;
  if (!read_int(text, value)) return -1;
  return set_bit(flags, bit, (value & 1) != 0);
}

// Needs no temporary, because read_real stores nothing on refusal.
int set_real(double &field, string_view text) { return read_real(text, field) ? 0 : -1; }

int set_int(std::int32_t &field, string_view text) { return read_int(text, field) ? 0 : -1; }

// Sets one three-way choice kept under mask. "ignore" has no bits of its own: it leaves bits at 0,
// and write_keyword turns 0 back into that word.
int set_keyword(std::uint8_t &flags, std::uint8_t mask, std::uint8_t clear, std::uint8_t respect,
                string_view text) {
  std::uint8_t bits = 0;
  if (text == "clear")
    bits = clear;
  else if (text == "respect")
    bits = respect;
  else if (text != "ignore")
    return -1;
  // Several settings share the byte, so only the bits under mask are replaced. An unknown word has
  // already returned and changes nothing.
  flags = static_cast<std::uint8_t>((flags & ~mask) | bits);
  return 0;
}

// Takes the first blank-delimited word of the text as the directory: "  out/a b" stores "out/a".
int set_debug_directory(drv_session &s, string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && is_space(text[begin])) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !is_space(text[end])) ++end;
  // A blank value is accepted without effect: an earlier directory and its set mark both stay.
  if (end == begin) return 0;
  // A cut path would put the debug files somewhere the caller never named.
  if (end - begin >= sizeof s.debug_directory) return -1;
  std::memcpy(s.debug_directory, text.data() + begin, end - begin);
  // The size test above refuses a word as long as the array, so there is room left for this NUL.
  s.debug_directory[end - begin] = '\0';
  s.debug_directory_set = 1;
  return 0;
}

// Finds the parameter by exact name and passes the text to the setter for its kind, returning that
// setter's 0 or -1. Some fields have several names, and some pairs can be set together or one half
// at a time, so the last call on a field decides. An unknown name falls through to -1.
int set(drv_session &s, string_view name, string_view text) {
  drv_tolerances &t = s.tolerances;
  if (name == "closed_geometry") return set_bool_flag(s.flags_a, DRV_CLOSED_GEOMETRY, text);
  if (name == "debug") {
    const int on = read_bool(text);
    if (on >= 0) s.debug = on;
    // The tolerances hold their own copy of the debug switch, which must be refreshed with the
    // session's. A refused word just copies the unchanged value.
    t.debug_copy = s.debug;
    return on < 0 ? -1 : 0;
  }
  if (name == "discard_input_topology") return set_bool_flag(s.flags_a, DRV_DISCARD_INPUT_TOPOLOGY, text);
  if (name == "discard_input_2d_topology")
    return set_bool_flag(s.flags_a, DRV_DISCARD_INPUT_2D_TOPOLOGY, text);
  // Stores the absolute field alone and keeps the relative one, whereas the set_pair form of the
  // same tolerance resets the half that was not given.
  if (name == "eps_sewing" || name == "eps_xyz_global_absolute") return set_real(t.sewing_tolerance, text);
  if (name == "eps_nano_relative" || name == "eps_nano_xyz_global") return set_real(t.nano_relative, text);
  if (name == "eps_sewing_relative" || name == "eps_xyz_global" || name == "sewing_tolerance")
    return set_pair(text, t.sewing_relative, t.sewing_tolerance) ? 0 : -1;
  if (name == "remove_tiny_uv_edges") return set_bool_flag(s.flags_a, DRV_REMOVE_TINY_UV_EDGES, text);
  if (name == "ridge_angle") return set_real(t.ridge_angle, text);
  if (name == "manifold_geometry") return set_bool_flag(s.flags_a, DRV_MANIFOLD_GEOMETRY, text);
  if (name == "merge_edges") return set_bool_flag(s.flags_a, DRV_MERGE_EDGES, text);
  if (name == "process_3d_topology") return set_bool_flag(s.flags_b, DRV_PROCESS_3D_TOPOLOGY, text);
  if (name == "process_2d_topology") return set_bool_flag(s.flags_b, DRV_PROCESS_2D_TOPOLOGY, text);
  if (name == "remove_nano_edges" || name == "remove_tiny_edges")
    return set_bool_flag(s.flags_b, DRV_REMOVE_NANO_EDGES, text);
  if (name == "remove_duplicate_cad_faces")
    return set_bool_flag(s.flags_a, DRV_REMOVE_DUPLICATE_CAD_FACES, text);
  if (name == "verbose") {
    // No number at all means the default level; a number out of range is
    // refused by the level map.
    char *end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text.data(), &end, 10);
    // Text such as "abc" keeps this 3, "7" gives 7, and "11" becomes -1.
    int level = 3;
    if (end != text.data())
      level = errno == ERANGE || number < 0 || number > 10 ? -1 : static_cast<int>(number);
    return drv_session_set_verbosity(&s, level);
  }
  if (name == "eps_nano" || name == "eps_nano_xyz_global_absolute") return set_real(t.nano_tolerance, text);
  // Writes the same two fields as the nano parameters, but as a pair: "0.001r" sets the relative
  // one and turns the absolute one to -1.
  if (name == "tiny_edge_length") return set_pair(text, t.nano_relative, t.nano_tolerance) ? 0 : -1;
  if (name == "required_entities")
    return set_keyword(t.tag_flags, DRV_REQUIRED_MASK, DRV_REQUIRED_CLEAR, DRV_REQUIRED_RESPECT, text);
  if (name == "valid") {
    const int status = set_int(t.valid, text);
    // Copied after the attempt, so the two fields agree whether the number was taken or refused.
    s.valid_copy = t.valid;
    return status;
  }
  if (name == "periodic_tolerance") return set_pair(text, t.periodic_relative, t.periodic_tolerance) ? 0 : -1;
  if (name == "periodic_tolerance_relative") return set_real(t.periodic_relative, text);
  if (name == "tags") return set_keyword(t.tag_flags, DRV_TAGS_MASK, DRV_TAGS_CLEAR, DRV_TAGS_RESPECT, text);
  if (name == "max_number_of_threads") return set_int(t.max_number_of_threads, text);
  if (name == "create_tag_on_collision") {
    const int on = read_bool(text);
    if (on >= 0) set_bit(t.tag_flags, DRV_CREATE_TAG_ON_COLLISION, on == 1);
    // Propagation is made to follow the collision flag, and must be copied after that flag is
    // updated. This overrides an earlier propagate_tag_on_collapse; giving that parameter
    // afterwards changes propagation alone.
    set_bit(t.tag_flags, DRV_PROPAGATE_TAG_ON_COLLAPSE, (t.tag_flags & DRV_CREATE_TAG_ON_COLLISION) != 0);
    return on < 0 ? -1 : 0;
  }
  if (name == "relax_precision") return set_low_bit_flag(t.tag_flags, DRV_RELAX_PRECISION, text);
  if (name == "eps_topo") return set_real(t.eps_topo, text);
  if (name == "eps_uv_local") return set_real(t.eps_uv_local, text);
  if (name == "eps_xyz_local") return set_real(t.eps_xyz_local, text);
  if (name == "fix_topology") return set_low_bit_flag(s.flags_a, DRV_FIX_TOPOLOGY, text);
  if (name == "process_topology") return set_low_bit_flag(s.flags_b, DRV_PROCESS_TOPOLOGY, text);
  if (name == "periodic_split_tolerance")
    return set_pair(text, t.periodic_split_relative, t.periodic_split_tolerance) ? 0 : -1;
  if (name == "periodic_split_tolerance_relative") return set_real(t.periodic_split_relative, text);
  if (name == "propagate_tag_on_collapse")
    return set_low_bit_flag(t.tag_flags, DRV_PROPAGATE_TAG_ON_COLLAPSE, text);
  if (name == "debug_directory") return set_debug_directory(s, text);
  if (name == "progress_max") return set_int(s.progress_max, text);
  return -1;
}

// Bytes the writers below take the caller's value buffer to have, terminating NUL included.
constexpr std::size_t kValueSize = 256;

// "%lf" of the value; a value too long for the caller's buffer is written
// as "%e" instead, which reads back the same.
void write_fixed(char *value, double x) {
  // Large enough for the longest fixed form: the largest double has 309 digits before the point,
  // plus a sign, the point and six decimals. One byte is held back for the NUL.
  char text[512];
  std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, x, std::chars_format::fixed, 6);
  // At most 255 characters fit beside the NUL. 1e300 would need 308 in fixed form, so it is
  // written as 1.000000e+300.
  if (r.ec != std::errc() || static_cast<std::size_t>(r.ptr - text) >= kValueSize)
    r = std::to_chars(text, text + sizeof text - 1, x, std::chars_format::scientific, 6);
  *r.ptr = '\0';
  std::memcpy(value, text, std::strlen(text) + 1);
}

// Six decimals and an exponent take far fewer than 64 bytes, which leaves room for the suffix.
void write_scientific(char *value, double x, const char *suffix) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text - 1, x, std::chars_format::scientific, 6);
  *end = '\0';
  // strncat looks for the end of the number, so the NUL has to be in place first. At most two
  // suffix characters are added.
  std::strncat(text, suffix, 2);
  std::memcpy(value, text, std::strlen(text) + 1);
}

void write_int(char *value, std::int32_t x) { std::snprintf(value, kValueSize, "%d", static_cast<int>(x)); }

// Writes a form that set_pair accepts again: a relative 0.01 with an absolute -1 comes out as
// "1.000000e-02r". When both fields are positive, the absolute one is shown.
void write_pair(char *value, double relative, double absolute) {
  if (absolute > 0.0)
    write_fixed(value, absolute);
  else
    write_scientific(value, relative, "r");
}

int write_keyword(char *value, std::uint8_t bits, std::uint8_t clear, std::uint8_t respect) {
  // bits must already be masked by the caller. A combination that is none of the three states
  // gives no word, and the buffer is then left alone.
  const char *word = bits == 0 ? "ignore" : bits == clear ? "clear" : bits == respect ? "respect" : nullptr;
  if (!word) return -1;
  std::strcpy(value, word);
  return 0;
}

}  // namespace

// value must end with a NUL, because the integer readers pass its data to strtoll. The text is
// only read during the call.
int drv_session_set_param(drv_session *session, const char *name, const char *value) {
  if (!session || !name || !value) return -1;
  return set(*session, name, value);
}

// Knows fewer names than the setter, and just one spelling of each. value needs kValueSize bytes
// for the longest number; an unknown name returns -1 without writing to it.
int drv_session_get_param(drv_session *session, const char *name, char *value) {
  if (!session || !name || !value) return -1;
  const drv_session &s = *session;
  const drv_tolerances &t = s.tolerances;
  const string_view n = name;
  struct Switch {
    string_view name;
    bool on;
  };
  // Built on each call, so the states are those of the session at this moment.
  const Switch switches[] = {
      {"closed_geometry", (s.flags_a & DRV_CLOSED_GEOMETRY) != 0},
      {"debug", s.debug != 0},
      {"discard_input_topology", (s.flags_a & DRV_DISCARD_INPUT_TOPOLOGY) != 0},
      {"discard_input_2d_topology", (s.flags_a & DRV_DISCARD_INPUT_2D_TOPOLOGY) != 0},
      {"remove_tiny_uv_edges", (s.flags_a & DRV_REMOVE_TINY_UV_EDGES) != 0},
      {"manifold_geometry", (s.flags_a & DRV_MANIFOLD_GEOMETRY) != 0},
      {"merge_edges", (s.flags_a & DRV_MERGE_EDGES) != 0},
      {"process_3d_topology", (s.flags_b & DRV_PROCESS_3D_TOPOLOGY) != 0},
      {"process_2d_topology", (s.flags_b & DRV_PROCESS_2D_TOPOLOGY) != 0},
      {"remove_duplicate_cad_faces", (s.flags_a & DRV_REMOVE_DUPLICATE_CAD_FACES) != 0},
      {"create_tag_on_collision", (t.tag_flags & DRV_CREATE_TAG_ON_COLLISION) != 0},
  };
  for (const Switch &sw : switches) {
    if (sw.name != n) continue;
    // "1" and "0" are words read_bool takes, so a switch read here can be passed back to the
    // setter.
    std::strcpy(value, sw.on ? "1" : "0");
    return 0;
  }
  if (n == "sewing_tolerance") {
    write_pair(value, t.sewing_relative, t.sewing_tolerance);
    return 0;
  }
  if (n == "periodic_tolerance") {
    write_pair(value, t.periodic_relative, t.periodic_tolerance);
    return 0;
  }
  if (n == "ridge_angle") {
    write_fixed(value, t.ridge_angle);
    return 0;
  }
  if (n == "required_entities")
    return write_keyword(value, t.tag_flags & DRV_REQUIRED_MASK, DRV_REQUIRED_CLEAR, DRV_REQUIRED_RESPECT);
  if (n == "tags") return write_keyword(value, t.tag_flags & DRV_TAGS_MASK, DRV_TAGS_CLEAR, DRV_TAGS_RESPECT);
  if (n == "max_number_of_threads") {
    write_int(value, t.max_number_of_threads);
    return 0;
  }
  return -1;
}
