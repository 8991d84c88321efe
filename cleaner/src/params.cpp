// Parameters of the cleaner session: set by name and text value, turned at
// each run into the switch word and the run parameters.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "cleaner/src/guard.h"
#include "cleaner/src/session.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "common/numerics/number_io.h"
#include "common/session/param_table.h"

namespace {

// Radians per degree: foldingAngle is held in degrees, while std::cos takes radians.
constexpr double kDegree = 3.141592653589793 / 180;

// Switch n is bit n - 1.
constexpr std::uint32_t sw(int n) { return 1u << (n - 1); }
// The two words differ by 0x080000, which is bit 19, so switch 20 (DEFAULT_FIX) is what separates
// a fix run from a check run before any setting is applied.
constexpr std::uint32_t kBaseCheck = 0xC0A65F, kBaseFix = 0xC8A65F;
// Covers switches 4, 5, 7, 11, 16, 23 and 24. All of them are already set in both base words, so
// "respect" is the setting that takes bits away.
constexpr std::uint32_t kTopologyMask = 0xC08458;

// Ties a word of the fine tuning command to a switch number as sw() counts it, from 1.
struct switch_name {
  const char *name;
  int number;
};
// The names are compared letter for letter by fine_tuning, so their spelling, "DEFAUT_INTER"
// included, is part of the accepted input. Numbers 6, 8, 9, 13 and 17 have no name here and cannot
// be forced by a command.
constexpr switch_name kSwitches[] = {
    {"DEFAULT_OVERLAP", 1},       {"DEFAULT_BAD_SHAPE", 2},        {"DEFAULT_MIN_SIZE", 3},
    {"DEFAULT_POINT_ON_EDGE", 4}, {"DEFAULT_FREE_EDGE", 5},        {"DEFAUT_INTER", 7},
    {"DEFAULT_POINT_FIXABLE", 10}, {"DEFAULT_EDGE_FIXABLE", 11},   {"DEFAULT_HOLEFILL", 12},
    {"DEFAULT_FIX_FORCE", 14},    {"SWITCH_REMESH_PLANES", 15},    {"DEFAUT_OVNI_DELETE", 16},
    {"SWITCH_WIRES_CLEAR", 18},   {"SMALL_VOL_DELETE", 19},        {"DEFAULT_FIX", 20},
    {"DEFAULT_POINTBRIDGE", 21},  {"DEFAULT_EDGEBRIDGE", 22},      {"BOOL_TANGENT_DETECT", 23},
    {"SWITCH_KEEP_OVERLAP_INNER", 24}, {"SWITCH_KEEP_OVERLAP_OUTER", 25}, {"BOOL_PROJ_FREE", 26},
    {"BOOL_REPETE", 27},          {"SWITCH_REQUIRED_CLEAR", 28},   {"SWITCH_EARLY_QUIT", 29},
};

// Records a user's choice that outranks what switch_word derives. Setting one mask clears the same
// bit in the other, so a bit is never left in both and the last call wins: force(s, 21, true) puts
// 0x100000 in switchesOn and takes it out of switchesOff.
void force(cln_session *s, int n, bool on) {
  if (on) {
    s->switchesOn |= sw(n);
    s->switchesOff &= ~sw(n);
  } else {
    s->switchesOff |= sw(n);
    s->switchesOn &= ~sw(n);
  }
}

// An integer in source notation: decimal, 0x hexadecimal or 0 octal; the
// whole text, in the int range.
// Blanks around a value are taken off as the shared reader does.
std::string trimmed(const char *text) {
  std::string t = text ? text : "";
  const char *blanks = " \t\n\r\v\f";
  // For " 12 " first is 1 and the last non-blank is at 2, so the length is 2 + 1 - 1 = 2. Once a
  // first non-blank exists a last one does too, so one npos test is enough.
  const std::size_t first = t.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return t.substr(first, t.find_last_not_of(blanks) + 1 - first);
}

// Writes out only on success. " -0x10 " gives -16, "010" gives 8, and a lone "0" stays decimal
// because the octal branch wants a character after the zero.
bool parse_integer(const char *value, int &out) {
  if (!value) return false;
  // The copy must outlive the scan, since text and p point into it.
  const std::string kept = trimmed(value);
  const char *text = kept.c_str();
  if (!*text) return false;
  const char *p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) base = 16, p += 2;
  else if (p[0] == '0' && p[1]) base = 8, ++p;
  // Refuses a sign or a "0x" with no digit after it.
  if (!*p) return false;
  long long v = 0;
  for (; *p; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else return false;
    // Letters are decoded up to 15 whatever the base; this test is what refuses "08" in octal and
    // "1a" in decimal.
    if (d >= base) return false;
    v = v * base + d;
    // The bound is one past the largest int, so that the digits of -2147483648 get through before
    // the sign is applied; a plain 2147483648 is refused by the range test below. Stopping here
    // also keeps v far from overflowing on a long run of digits.
    if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(v);
  return true;
}

// The shared reading: finite, and a number too small to hold is refused,
// not read as 0.
bool parse_real(const char *text, double &out) {
  return qv::read_real_value(text, out) == qv::value_fault::none;
}

// [*|/][=]number[r|%]: the value and its mode.
bool parse_length(const char *value, cln_length &out) {
  if (!value) return false;
  const std::string kept = trimmed(value);
  const char *p = kept.c_str();
  // Mode 0 means no prefix was seen. The modes are those apply() carries out: 1 a length as it
  // stands, 2 a fraction of the model size, 4 times the default, 5 the default divided.
  int mode = 0;
  if (*p == '*' || *p == '/') {
    mode = *p == '*' ? 4 : 5;
    ++p;
    // The '=' is optional and taken only after an operator, so "*=2" and "*2" read the same.
    if (*p == '=') ++p;
  }
  const char *end = p + std::strlen(p);
  const char *last = end;
  int suffixMode = 1;
  double scale = 1;
  // The suffix is cut off before the number is read. "5%" becomes 5 * 0.01 = 0.05 in mode 2, the
  // same as "0.05r".
  if (last > p && last[-1] == 'r') --last, suffixMode = 2;
  else if (last > p && last[-1] == '%') --last, suffixMode = 2, scale = 0.01;
  // The prefix and the suffix touch the number ("* 2" and "2 r" are
  // refused, as "0.3 r" is for a size).
  const auto blank = [](char c) { return std::strchr(" \t\n\r\v\f", c) != nullptr; };
  double v = 0;
  // The empty test comes first so that last[-1] is never read in front of the number; it also
  // refuses a bare "r" or "*".
  if (last == p || blank(*p) || blank(last[-1]) || qv::read_real_value(p, last, v) != qv::value_fault::none ||
      v < 0)
    return false;
  // A divisor gives a finite length only when its inverse is finite: "/0"
  // and "/1e-320" would stand for lengths beyond any model.
  if (mode == 5 && !(std::isfinite(1 / v))) return false;
  out.value = v * scale;
  // A prefix wins over a suffix for the mode, but the percent scale stays in the value: "*50%" is
  // mode 4 with 0.5, half the default.
  out.mode = mode ? mode : suffixMode;
  return true;
}

// An exact, case-sensitive match without trimming, unlike the number readers: "Yes" and " 1" are
// refused. out is written only on a match.
bool parse_boolean(const char *text, int &out) {
  if (!text) return false;
  for (const char *yes : {"yes", "1", "true"})
    if (std::strcmp(text, yes) == 0) return out = 1, true;
  for (const char *no : {"no", "0", "false"})
    if (std::strcmp(text, no) == 0) return out = 0, true;
  return false;
}

// Index of `text` among the '|'-separated words, -1 when none.
int keyword(const char *text, const char *words) {
  // Callers store the index or branch on it, so the order of the words in each list carries
  // meaning: reordering "ignore|respect" would swap the two topology settings.
  if (!text) return -1;
  int index = 0;
  for (const char *w = words; *w; ++index) {
    const char *bar = std::strchr(w, '|');
    const std::size_t n = bar ? static_cast<std::size_t>(bar - w) : std::strlen(w);
    // The lengths must agree as well as the characters, otherwise "only" would match the start of
    // "only_edges".
    if (std::strlen(text) == n && std::strncmp(text, w, n) == 0) return index;
    if (!bar) break;
    w = bar + 1;
  }
  return -1;
}

// What each kind of value takes, said with its refusal.
constexpr char kIntegerTakes[] = "an integer: decimal, 0x hexadecimal or 0 octal";
constexpr char kRealTakes[] = "a finite number that a double holds (not 1e-400 nor 1e999)";
// Contains a bare %, so it has to be passed as an argument of a %s, as bad_value does, and not as
// the format itself.
constexpr char kLengthTakes[] =
    "a length: a number of 0 or more, with r or % after it for a fraction of the model's size, or * or / before it "
    "for times or over the default (a divisor whose inverse is finite)";
constexpr char kBooleanTakes[] = "valid values are yes, no, true, false, 1 or 0";

// TAKES (may be null) says what the parameter takes.
int bad_value(cln_session *s, const char *name, const char *value, const char *takes = nullptr) {
  // A long name or value is cut by snprintf to fit, which can drop the end of the line, the
  // explanation included.
  char line[600];
  std::snprintf(line, sizeof line, "%s: parameter '%s': bad value '%s'%s%s\n", "Quorvane-Cleaner",
                name ? name : "(null)", value ? value : "(null)", takes ? ": " : "", takes ? takes : "");
  cln_session_message(s, -1, line);
  return -1;
}

// Sends two messages, the list of valid values and then the general refusal, and returns -1
// through bad_value. format must hold exactly one %s, which receives the name.
int invalid(cln_session *s, const char *name, const char *value, const char *format) {
  char line[400];
  std::snprintf(line, sizeof line, format, name);
  cln_session_message(s, 0, line);
  return bad_value(s, name, value);
}

constexpr char kRespectClear[] = "Invalid value for \"%s\" parameter: valid values are \"respect\" or \"clear\" \n";

// "key op number": bounded words; a key starting with // is a comment.
int fine_tuning(cln_session *s, const char *value) {
  char key[51] = "", op[51] = "";
  double number = 0;
  const char *p = value;
  // Each call moves the shared p past one word, so successive calls yield key, operator and
  // number. The target must hold 51 characters.
  const auto word = [&p](char *out) {
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    std::size_t n = 0;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n') {
      // Characters past 50 are dropped but still consumed, so the next call starts on the next
      // word and not in the middle of this one.
      if (n < 50) out[n++] = *p;
      ++p;
    }
    out[n] = '\0';
  };
  word(key);
  if (key[0] == '/' && key[1] == '/') return 0;
  word(op);
  // The number is optional because switch commands such as "DEFAULT_FIX ON" have none.
  char numberText[51] = "";
  word(numberText);
  // A number written and not read (1e-400, 1e999) is refused, never 0.
  if (numberText[0] && qv::read_real_value(numberText, number) != qv::value_fault::none) return -1;
  const bool hasEq = std::strchr(op, '=') != nullptr;
  // Both operators also contain '=', so hasEq alone does not tell an assignment from a scaling;
  // plain does.
  const bool mult = std::strstr(op, "*=") != nullptr, div = std::strstr(op, "/=") != nullptr;
  const bool plain = hasEq && !mult && !div;
  // Stores the same modes as parse_length: "minSize /= 4" gives value 4 in mode 5, the default
  // size divided by 4. An operator without '=' is refused, and so is a division by 0, whose
  // inverse is not finite.
  const auto length = [&](cln_length &l) {
    if (!hasEq || (div && !std::isfinite(1 / number))) return -1;
    l.value = number;
    l.mode = mult ? 4 : div ? 5 : 1;
    return 0;
  };
  // The comma expression stores the value and yields 0 for success. Levels lose their fraction in
  // the cast: 2.7 is stored as 2.
  if (!std::strcmp(key, "warning_level")) return plain ? (s->warning = static_cast<int>(number), 0) : -1;
  if (!std::strcmp(key, "verbose_level")) return plain ? (s->verbose = static_cast<int>(number), 0) : -1;
  // The keys from here on write the same session fields as the named parameters where both exist
  // (minSize and resolution_length, for example), so the later setting wins. ratio and
  // Bool_minSize have no named parameter in set_param.
  if (!std::strcmp(key, "minSize")) return length(s->resolutionLength);
  if (!std::strcmp(key, "tolGeom")) return length(s->toleranceDisplacement);
  if (!std::strcmp(key, "ratio")) return plain ? (s->ratio = number, 0) : -1;
  if (!std::strcmp(key, "minAngle")) return plain ? (s->foldingAngle = number, 0) : -1;
  if (!std::strcmp(key, "maxSewingSize")) return length(s->sewingTolerance);
  if (!std::strcmp(key, "maxHoleSize")) return length(s->minHoleSize);
  if (!std::strcmp(key, "maxOverDist")) return length(s->overlapDistance);
  if (!std::strcmp(key, "maxOverAngle")) return plain ? (s->overlapAngle = number, 0) : -1;
  if (!std::strcmp(key, "Bool_minSize")) return length(s->boolMinSize);
  if (!std::strcmp(key, "distProjBound")) return length(s->maxFreeBoundGap);
  const bool off = std::strstr(op, "OFF") != nullptr, on = std::strstr(op, "ON") != nullptr;
  // Handled apart from the table because it is a session field and not a bit of the switch word.
  if (!std::strcmp(key, "RENUM_DOMAINS")) {
    if (!off && !on) return -1;
    s->renumberDomains = off ? 0 : 1;
    return 0;
  }
  for (const switch_name &w : kSwitches)
    if (!std::strcmp(key, w.name)) {
      if (!off && !on) return -1;
      // OFF is the one tested, so an operator containing both words turns the switch off.
      force(s, w.number, !off);
      return 0;
    }
  // Refusals in this function are silent: the caller gets -1 and no message is sent from here.
  return -1;
}

// Returns 0 when the setting is taken and -1 when it is refused. Values are parsed into locals and
// stored only once they are accepted, so a refusal leaves the earlier setting in place.
int set_param(cln_session *s, const char *name, const char *value) {
  // Must come before the lambda below is used, since strcmp cannot take a null name.
  if (!name) {
    char line[200];
    std::snprintf(line, sizeof line, "%s: unknown parameter '%s'\n", "Quorvane-Cleaner", "(null)");
    cln_session_message(s, -1, line);
    return -1;
  }
  const auto is = [name](const char *n) { return std::strcmp(name, n) == 0; };
  int i = 0;
  double r = 0;
  cln_length l;
  if (is("debug_F")) return parse_integer(value, i) ? (s->debugLevel = i, 0) : bad_value(s, name, value, kIntegerTakes);
  if (is("debug_n")) return parse_integer(value, i) ? (s->debugFlags = i, 0) : bad_value(s, name, value, kIntegerTakes);
  // Values below 1 become 0, so this parameter cannot bring back -1, which cln_session_map_params
  // reads as not given.
  if (is("verbose")) return parse_integer(value, i) ? (s->verbose = i < 1 ? 0 : i, 0) : bad_value(s, name, value, kIntegerTakes);
  if (is("warning")) return parse_integer(value, i) ? (s->warning = i, 0) : bad_value(s, name, value, kIntegerTakes);
  if (is("mode")) {
    const int k = keyword(value, "fix|check");
    if (k < 0) return invalid(s, name, value, "Invalid value for \"%s\" parameter: valid values are \"fix\" or \"check\" \n");
    // mode and number_of_passes both write mode, repeat and passesGiven, so their order matters: a
    // pass count set after "check" turns the session back to fix.
    if (k == 0) s->mode = 1;
    else s->mode = 0, s->repeat = 0, s->passesGiven = 0;
    return 0;
  }
  if (is("number_of_passes")) {
    // A repeated setting of 1 is accepted.
    if (!parse_integer(value, i) || i < 1)
      return invalid(s, name, value, "Invalid value for \"%s\" parameter: valid values are 1 and above\n");
    s->numberOfPasses = i;
    // Only a count above 1 asks for repetition, which switch_word turns into switch 27 on a fix
    // run.
    s->repeat = i > 1 ? 1 : 0;
    s->passesGiven = 1;
    s->mode = 1;
    return 0;
  }
  if (is("factor")) {
    if (!parse_real(value, r)) return bad_value(s, name, value, kRealTakes);
    // Stored as given; the limit of 10 is applied in cln_session_defaults, and the two must stay
    // in step for the message to be true.
    s->factor = r;
    // The default size is multiplied by at most 10: a larger factor is said.
    if (r > 10) {
      char line[200];
      std::snprintf(line, sizeof line, "factor %g runs as 10: the default size is multiplied by at most 10\n", r);
      cln_session_message(s, 1, line);
    }
    return 0;
  }
  if (is("folding_angle")) return parse_real(value, r) ? (s->foldingAngle = r, 0) : bad_value(s, name, value, kRealTakes);
  if (is("min_hole_size")) return parse_length(value, l) ? (s->minHoleSize = l, 0) : bad_value(s, name, value, kLengthTakes);
  if (is("sewing_tolerance")) return parse_length(value, l) ? (s->sewingTolerance = l, 0) : bad_value(s, name, value, kLengthTakes);
  if (is("max_free_bound_gap")) return parse_length(value, l) ? (s->maxFreeBoundGap = l, 0) : bad_value(s, name, value, kLengthTakes);
  if (is("overlap_angle")) return parse_real(value, r) ? (s->overlapAngle = r, 0) : bad_value(s, name, value, kRealTakes);
  if (is("overlap_distance")) return parse_length(value, l) ? (s->overlapDistance = l, 0) : bad_value(s, name, value, kLengthTakes);
  if (is("resolution_length")) return parse_length(value, l) ? (s->resolutionLength = l, 0) : bad_value(s, name, value, kLengthTakes);
  if (is("remesh_planes")) return parse_boolean(value, i) ? (s->remeshPlanes = i, 0) : bad_value(s, name, value, kBooleanTakes);
  if (is("closed_result")) return parse_boolean(value, i) ? (s->closedResult = i, 0) : bad_value(s, name, value, kBooleanTakes);
  if (is("split_bridges")) {
    const int k = keyword(value, "no|yes|all|only_edges|only_points");
    if (k < 0)
      return invalid(s, name, value,
                     "Invalid value for \"%s\" parameter: valid values are \"no\" (by default), \"yes\" (same as "
                     "\"all\"), \"only_edges\" or \"only_points\" \n");
    // Indexed by the keyword: the bit of value 1 is for points and the bit of value 2 for edges.
    // "only_edges" has index 3 and gives 2, so switch 21 is forced off and 22 on. Both are forced
    // for each keyword, so an earlier fine tuning of either is replaced.
    const int modes[5] = {0, 3, 3, 2, 1};
    s->splitBridges = modes[k];
    force(s, 21, modes[k] & 1);
    force(s, 22, (modes[k] & 2) != 0);
    return 0;
  }
  if (is("project_free_bounds")) {
    if (!parse_boolean(value, i)) return bad_value(s, name, value, kBooleanTakes);
    // Fills the gap only when none is set. A displacement tolerance of 0.02 gives 0.2 in the same
    // mode. With no tolerance yet the gap is stored as 0, which cln_session_map_params later
    // replaces by ten times the tolerance known at the run. Either value is at least 0, which is
    // what turns on switch 26.
    if (i == 1 && s->maxFreeBoundGap.value < 0) {
      if (s->toleranceDisplacement.value >= 0)
        s->maxFreeBoundGap = {s->toleranceDisplacement.value * 10, s->toleranceDisplacement.mode};
      else
        s->maxFreeBoundGap = {0, s->maxFreeBoundGap.mode};
    }
    return 0;
  }
  if (is("first_horizon")) {
    // It decides whether the leak report is written: read by the shared
    // reader (decimal, blanks around it), as a program that checks the
    // report's place before the run reads it.
    std::int64_t horizon = 0;
    if (qv::read_integer_value(value ? value : "", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                               horizon) != qv::value_fault::none)
      return invalid(s, name, value, "Invalid value for \"%s\" parameter: valid values are decimal integers\n");
    // The limits handed to the reader are those of int, so the narrowing loses nothing.
    s->firstHorizon = static_cast<std::int32_t>(horizon);
    return 0;
  }
  if (is("topology")) {
    const int k = keyword(value, "ignore|respect");
    if (k < 0) return invalid(s, name, value, "Invalid value for \"%s\" parameter: valid values are \"respect\" or \"ignore\" \n");
    s->topology = k;
    return 0;
  }
  if (is("required_entities")) {
    const int k = keyword(value, "clear|respect");
    if (k < 0) return invalid(s, name, value, kRespectClear);
    s->requiredEntities = k;
    return 0;
  }
  if (is("tags")) {
    const int k = keyword(value, "clear|respect");
    if (k < 0) return invalid(s, name, value, kRespectClear);
    if (k) s->entityFlags |= 2u;
    else s->entityFlags &= ~2u;
    return 0;
  }
  if (is("tolerance_displacement"))
    return parse_length(value, l) ? (s->toleranceDisplacement = l, 0) : bad_value(s, name, value, kLengthTakes);
  if (is("keep_overlapping_triangles")) {
    const int k = keyword(value, "external_only|internal_and_external|all");
    if (k < 0)
      return invalid(s, name, value,
                     "Invalid value for \"%s\" parameter: valid values are \"all\", \"internal_and_external\" or "
                     "\"external_only\" \n");
    // 0 is external_only, 1 internal_and_external and 2 all; switch_word turns them into switches
    // 24 and 25.
    s->keepOverlapping = k;
    return 0;
  }
  if (is("wires")) {
    const int k = keyword(value, "clear|respect");
    if (k < 0) return invalid(s, name, value, kRespectClear);
    if (k) s->entityFlags |= 1u;
    else s->entityFlags &= ~1u;
    // The flag and the switch are opposites and change together: "clear" drops flag 1, which
    // cln_session_defaults passes to loadInputEdges, and forces switch 18 on.
    force(s, 18, k == 0);
    return 0;
  }
  if (is("early_quit")) {
    if (!value) return bad_value(s, name, value);
    // Bounded by the session's array, so a longer text is cut. A non-empty text also turns on
    // switch 29 in switch_word.
    std::snprintf(s->earlyQuit, sizeof s->earlyQuit, "%s", value);
    return 0;
  }
  if (is("fine_tuning_command")) {
    if (!value) return bad_value(s, name, value);
    return fine_tuning(s, value);
  }
  char line[300];
  std::snprintf(line, sizeof line, "%s: unknown parameter '%s'\n", "Quorvane-Cleaner", name);
  cln_session_message(s, -1, line);
  return -1;
}

// Builds the word in layers: the base, then the bits derived from the settings, then the user's
// forced switches. It only reads the session, so the check and fix words can be asked for in any
// order.
std::uint32_t switch_word(cln_session *s, bool fix) {
  std::uint32_t w = fix ? kBaseFix : kBaseCheck;
  if (fix && s->repeat == 1) w |= sw(27);
  if (s->remeshPlanes == 1) w |= sw(15);
  // Both 0 and -1 leave switch 12 as the base has it, off.
  if (s->minHoleSize.value != 0 && s->minHoleSize.value != -1) w |= sw(12);
  // The session keeps what the user set; the run works on its own copy.
  if (s->maxFreeBoundGap.value >= 0) w |= sw(26);
  if (s->keepOverlapping == 2) w &= ~(sw(24) | sw(25));
  else if (s->keepOverlapping == 1) w = (w | sw(24)) & ~sw(25);
  else w |= sw(24) | sw(25);
  // Comes after the overlap choice and shares switch 24 with it, so between these two the topology
  // setting decides that bit.
  if (s->topology == 0) w |= kTopologyMask;
  else w &= ~kTopologyMask;
  if (s->requiredEntities == 1) w &= ~sw(28);
  else w |= sw(28);
  if (s->earlyQuit[0]) w |= sw(29);
  // Forced switches go last so that they beat the derived ones: with min_hole_size at 2, switch 12
  // (0x800) is set above, and "DEFAULT_HOLEFILL OFF" clears it here.
  w |= s->switchesOn;
  w &= ~s->switchesOff;
  return w;
}

// With a field of 0.5 and a model size of 300, value 2 in mode 1 gives 2, 0.01 in mode 2 gives 3,
// 2 in mode 4 gives 1 and 4 in mode 5 gives 0.125. Mode 0 keeps the default. Modes 4 and 5 work on
// what the field already holds, so applying a length twice would scale it twice.
void apply(double &field, const cln_length &l, double modelSize) {
  switch (l.mode) {
    case 1:
    case 3: field = l.value; break;
    case 2: field = l.value * modelSize; break;
    case 4: field *= l.value; break;
    case 5: field /= l.value; break;
    default: break;
  }
}

}  // namespace

std::uint32_t cln_switch_word_check(cln_session *s) { return switch_word(s, false); }
std::uint32_t cln_switch_word_fix(cln_session *s) { return switch_word(s, true); }

// Prepares the mesh and derives the default size from it. The session's cleaner and mesh must
// already exist, as both are dereferenced at once. *defaultSize is written only when 0 is
// returned.
int cln_session_defaults(cln_session *s, double *defaultSize) {
  Stl_Bool &b = *s->cleaner;
  Stl_Maillage &m = *s->mesh;
  // The threshold is the cosine of a fifth of the folding angle: 15 degrees gives cos(3°), about
  // 0.99863. An angle of -1 means not given and takes the fixed value.
  m.foldCos = s->foldingAngle != -1 ? std::cos(s->foldingAngle / 5 * kDegree) : 0.9986295347545738;
  try {
    b.rebuildMeshLinked(s->renumberDomains != 0, s->mode == 1, false);
    m.loadInputEdges((s->entityFlags & 1u) != 0);
  } catch (const cln_error &e) {
    if (s->verbose >= -2) {
      // The 48 extra characters leave room for the stars, blanks and line breaks put around the
      // error text.
      char line[cln_error::kTextSize + 48];
      std::snprintf(line, sizeof line, "\n**************** %s \n", e.text);
      cln_session_message(s, 0, line);
      cln_session_message(s, 0, "\n**************** Quorvane-Cleaner early return \n");
    }
    return -1;
  } catch (...) {
    char line[100];
    std::snprintf(line, sizeof line, "%s: internal error", "mesh analysis");
    cln_session_message(s, -1, line);
    return -1;
  }
  const double r = b.computeReferenceSize();
  double size = 2 * r;
  // -1 means no factor was given. With r at 0.5 the size is 1; a factor of 3 makes it 3 and a
  // factor of 25 makes it 10.
  if (s->factor != -1) size *= s->factor >= 10 ? 10 : s->factor;
  *defaultSize = size;
  return 0;
}

// Lays the session's settings over the defaults that p must already hold: unset values leave p's
// fields alone, and "*" and "/" lengths scale them. Start each run from fresh defaults.
int cln_session_map_params(cln_session *s, Stl_BoolParams *p) {
  // The cast drops the fraction: 3 gives 2.01 and so 2, 10 gives 6.7 and so 6.
  if (s->verbose != -1) p->verboseLevel = static_cast<int>(0.67 * s->verbose);
  if (s->warning != -1) p->warningLevel = s->warning;
  apply(p->sizeHole, s->minHoleSize, s->modelSize);
  apply(p->SewingSize, s->sewingTolerance, s->modelSize);
  // Exactly 0 stands for ten times the displacement tolerance, on this run's copy only.
  cln_length gap = s->maxFreeBoundGap;
  if (gap.value == 0) gap = {s->toleranceDisplacement.value * 10, s->toleranceDisplacement.mode};
  apply(p->distProjBound, gap, s->modelSize);
  apply(p->ovDist, s->overlapDistance, s->modelSize);
  if (s->earlyQuit[0]) p->setEarlyQuit(s->earlyQuit);
  if (s->foldingAngle != -1) p->foldAngle = s->foldingAngle;
  if (s->ratio != -1) p->ratio = s->ratio;
  if (s->overlapAngle != -1) p->ovAngle = s->overlapAngle;
  // sizeMin has to be final before the lines below, which derive the geometric tolerance and the
  // Boolean minimum size from it.
  apply(p->sizeMin, s->resolutionLength, s->modelSize);
  // A resolution given without a displacement tolerance carries the tolerance along: 0.5 gives
  // 0.1. Mode 0 marks a tolerance that was not given.
  if (s->resolutionLength.value != -1 && s->toleranceDisplacement.mode == 0) p->tolGeom = p->sizeMin / 5;
  apply(p->Bool_minSize, s->boolMinSize, s->modelSize);
  // Without a size of its own, this one follows sizeMin at a fifth of it.
  if (s->boolMinSize.mode == 0) p->Bool_minSize = 0.2 * p->sizeMin;
  apply(p->tolGeom, s->toleranceDisplacement, s->modelSize);
  // A tolerance that was given is capped at the smallest size: 0.8 with a sizeMin of 0.5 becomes
  // 0.5.
  if (s->toleranceDisplacement.value != -1) p->tolGeom = std::fmin(p->tolGeom, p->sizeMin);
  // A length made from the model's size and a factor can still overflow
  // (a huge "*" factor): no run on an infinite length.
  const struct {
    const char *name;
    double value;
  } lengths[] = {{"min_hole_size", p->sizeHole},       {"sewing_tolerance", p->SewingSize},
                 {"max_free_bound_gap", p->distProjBound}, {"overlap_distance", p->ovDist},
                 {"resolution_length", p->sizeMin},    {"tolerance_displacement", p->tolGeom}};
  // Runs after the derivations and the cap, so it judges the values the run would use. On -1, p
  // has already been partly overwritten.
  for (const auto &l : lengths)
    if (!std::isfinite(l.value)) {
      char line[200];
      std::snprintf(line, sizeof line, "%s: parameter '%s': the length it gives is not finite\n", "Quorvane-Cleaner",
                    l.name);
      cln_session_message(s, -1, line);
      return -1;
    }
  if (s->numberOfPasses != -1) p->nbPasses = s->numberOfPasses;
  // Changes the session, not p, whose level was taken at the top. Done before that step, it would
  // replace p's own default level by 1, the whole part of 0.67 * 2.
  if (s->verbose == -1) s->verbose = 2;
  // A negative horizon is accepted by set_param but leaves p's own value in force.
  if (s->firstHorizon >= 0) p->firstHorizon = s->firstHorizon;
  return 0;
}

extern "C" quorvane_status_t quorvane_cleaner_set_param(quorvane_cleaner_session_t *s, const char *name,
                                                       const char *value) {
  // Without a session there is nowhere to send a message, so this one goes to standard output.
  if (!s) {
    std::printf("%s: session is null\n", "set param");
    return -1;
  }
  // set_param builds std::string copies, which can throw, and this is a C entry point, so the call
  // goes through cln_guard instead of being made directly.
  return cln_guard([&] { return set_param(s, name, value); });
}
