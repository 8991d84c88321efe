/*
 * Reads parameter texts into typed values under a table of definitions, keeps one current value
 * per definition and writes values back as text. set() finds the name, parses into a temporary and
 * replaces the stored value only once nothing can fail any more; reset() does the same from the
 * default text. The table owns its text values as separate copies, released on replacement and
 * destruction. A refused text leaves a result and a fault code, which describe_refusal turns into
 * words.
 */
#include "common/session/param_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/numerics/number_io.h"
#include "quorvane/alloc.h"

namespace qv {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// [first, last) without surrounding blanks.
void trim(const char *text, const char *&first, const char *&last) {
  first = text;
  last = text + std::strlen(text);
  while (first < last && blank(*first)) ++first;
  while (last > first && blank(last[-1])) --last;
}

// Folds ASCII letters only, so matching does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Both strings must hold at least n characters; the callers compare the lengths first.
bool equal_words(const char *a, const char *b, std::size_t n, bool exact_case) {
  for (std::size_t i = 0; i < n; ++i)
    if (exact_case ? a[i] != b[i] : lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool same_word(const char *a, std::size_t n, const char *b, bool exact_case) {
  return std::strlen(b) == n && equal_words(a, b, n, exact_case);
}

// Index of [word, word + n) in a '|'-separated list, -1 if absent.
int word_index(const char *list, const char *word, std::size_t n, bool exact_case) {
  // For the list "a|bc" and the word "bc", the piece "a" fails on length, list moves past the bar
  // and the result is 1. Only whole pieces match, so "b" gives -1.
  if (!list) return -1;
  for (int index = 0;; ++index) {
    const char *end = std::strchr(list, '|');
    const std::size_t length = end ? static_cast<std::size_t>(end - list) : std::strlen(list);
    if (length == n && equal_words(list, word, n, exact_case)) return index;
    if (!end) return -1;
    list = end + 1;
  }
}

void release_text(param_value &v) {
  quorvane_free(v.text);
  v.text = nullptr;
}

}  // namespace

bool parse_param_real(const char *text, double &out) {
  return read_real_value(text, out) == value_fault::none;
}

bool parse_param_integer(const char *text, long long &out) {
  std::int64_t v = 0;
  if (read_integer_value(text, INT64_MIN, INT64_MAX, v) != value_fault::none) return false;
  out = v;
  return true;
}

// Base 0 takes the C prefixes: "0x10" gives 16 and "010" gives 8. Leading blanks are skipped by
// strtoll, but anything after the number is refused. out is written only on success.
param_result parse_param_c_integer(const char *text, long long &out) {
  if (!text) return param_result::bad_value;
  // strtoll sets errno on overflow but does not clear it, so an older ERANGE would otherwise be
  // taken for this call's.
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(text, &end, 0);
  if (end == text || *end != '\0') return param_result::bad_value;
  if (errno == ERANGE) return param_result::out_of_range;
  out = v;
  return param_result::ok;
}

// The definitions are not copied, so they must outlive the table.
param_table::param_table(const param_def *defs, int count)
    : defs_(defs), count_(count), values_(new (std::nothrow) param_value[count > 0 ? count : 1]) {
  // Without the array the count becomes 0, so lookups and index checks refuse everything and no
  // value is touched.
  if (!values_) count_ = 0;
  for (int i = 0; i < count_; ++i) reset(i);
}

param_table::~param_table() {
  for (int i = 0; i < count_; ++i) release_text(values_[i]);
  delete[] values_;
}

// Names and aliases match in exact case whatever the definition's flags say; kExactCase concerns
// values. The first matching definition wins.
int find_param(const param_def *defs, int count, const char *name) {
  if (!name) return -1;
  const std::size_t n = std::strlen(name);
  for (int i = 0; i < count; ++i)
    if (std::strcmp(defs[i].name, name) == 0 || word_index(defs[i].aliases, name, n, true) >= 0) return i;
  return -1;
}

void read_default(const param_def &s, param_value &out) {
  out = param_value{};
  // A text default needs an allocation, which reset() makes itself.
  if (!s.default_text || s.kind == param_kind::text) return;
  if (parse_param(s, s.default_text, out) != param_result::ok) {
    // A default outside its own range is the library's choice (a "not
    // set" value such as -1): keep it as read.
    out = param_value{};
    // This read has no range check: "-1" with a minimum of 0 is refused above and kept here as -1.
    // A default that is not a number leaves the blank value.
    double number = 0;
    if (parse_param_real(s.default_text, number)) out.number = number;
  }
}

int param_table::find(const char *name) const { return find_param(defs_, count_, name); }

param_result param_table::parse(int index, const char *text, param_value &out) const {
  if (index < 0 || index >= count_) return param_result::bad_value;
  return parse_param(defs_[index], text, out);
}

// out is overwritten even on failure, so a caller keeping an old value must pass a temporary.
// Boolean, keyword and text return from inside the switch; only the numeric kinds reach the range
// test at the end.
param_result parse_param(const param_def &s, const char *text, param_value &out) {
  out = param_value{};
  if (!text) {
    out.fault = value_fault::empty;
    return param_result::bad_value;
  }
  const char *first, *last;
  trim(text, first, last);
  const std::size_t n = static_cast<std::size_t>(last - first);
  const bool exact = (s.flags & kExactCase) != 0;
  switch (s.kind) {
    case param_kind::boolean:
      if (same_word(first, n, "yes", exact) || same_word(first, n, "1", exact) || same_word(first, n, "true", exact))
        out.number = 1;
      else if (same_word(first, n, "no", exact) || same_word(first, n, "0", exact) ||
               same_word(first, n, "false", exact))
        out.number = 0;
      else
        return param_result::bad_value;
      return param_result::ok;
    case param_kind::keyword:
      // The value is the position in the list, so reordering the keywords changes what a stored
      // number means.
      out.keyword = word_index(s.keywords, first, n, exact);
      return out.keyword >= 0 ? param_result::ok : param_result::bad_value;
    case param_kind::text:
      return param_result::ok;  // stored by set()
    case param_kind::integer: {
      std::int64_t v = 0;
      // Only the 64-bit limits apply here; the definition's own bounds are tested below, on the
      // double.
      out.fault = read_integer_value(first, last, INT64_MIN, INT64_MAX, v);
      if (out.fault == value_fault::out_of_range) return param_result::out_of_range;
      if (out.fault != value_fault::none) return param_result::bad_value;
      out.number = static_cast<double>(v);
      break;
    }
    case param_kind::real:
    case param_kind::size: {
      const char *end = last;
      // With kRelative, "0.5r" sets relative and reads 0.5, "0.5 r" is trailing text, and "r"
      // alone is not a number. A capital R counts unless the case must be exact.
      if (s.kind == param_kind::size && (s.flags & kRelative) && end > first &&
          (end[-1] == 'r' || (!exact && end[-1] == 'R'))) {
        out.relative = true;
        --end;
        // The mark follows the number at once.
        if (end > first && blank(end[-1])) {
          out.fault = value_fault::trailing_text;
          return param_result::bad_value;
        }
        if (end == first) {
          out.fault = value_fault::not_a_number;
          return param_result::bad_value;
        }
      }
      out.fault = read_real_value(first, end, out.number);
      if (out.fault == value_fault::out_of_range) return param_result::out_of_range;
      if (out.fault != value_fault::none) return param_result::bad_value;
      break;
    }
  }
  const double v = out.number;
  // The comparisons are negated so that a NaN fails them and counts as out of range. With a
  // minimum of 0, the value 0 passes unless kMinOpen is set. A relative value is tested by its
  // bare number.
  const bool low = (s.flags & kMinOpen) ? !(v > s.min) : !(v >= s.min);
  const bool high = (s.flags & kMaxOpen) ? !(v < s.max) : !(v <= s.max);
  // Read, but outside the parameter's range: the fault stays none.
  return low || high ? param_result::out_of_range : param_result::ok;
}

// Writes the tail of a sentence, without its subject; out is left empty for ok. The definition is
// not read for an unknown name or a lack of memory.
void describe_refusal(const param_def &def, param_result result, const param_value &value, char *out,
                      std::size_t size) {
  if (!out || size == 0) return;
  out[0] = '\0';
  if (result == param_result::ok) return;
  if (result == param_result::unknown_name) {
    std::snprintf(out, size, "is not a parameter");
    return;
  }
  if (result == param_result::no_memory) {
    std::snprintf(out, size, "cannot be stored (out of memory)");
    return;
  }
  switch (def.kind) {
    case param_kind::boolean:
      std::snprintf(out, size, "is not one of: yes, no, true, false, 1, 0");
      return;
    case param_kind::keyword: {
      int n = std::snprintf(out, size, "is not one of: ");
      // n adds up the wanted lengths, so the loop must stop once it reaches size, or size - n
      // would wrap around. "a|bc" is listed as "a, bc".
      for (const char *p = def.keywords ? def.keywords : ""; *p && n >= 0 && static_cast<std::size_t>(n) < size;) {
        const char *bar = std::strchr(p, '|');
        const int length = bar ? static_cast<int>(bar - p) : static_cast<int>(std::strlen(p));
        n += std::snprintf(out + n, size - static_cast<std::size_t>(n), "%.*s%s", length, p, bar ? ", " : "");
        p = bar ? bar + 1 : p + length;
      }
      return;
    }
    default:
      break;
  }
  // A number too large to read falls through to the range wording, like one that was read but lies
  // outside the bounds.
  if (value.fault != value_fault::none && value.fault != value_fault::out_of_range) {
    std::snprintf(out, size, "%s", value_fault_text(value.fault));
    return;
  }
  // The range, as far as it is narrower than the type (a real bound from
  // 1e300 on stands for none).
  const bool integer = def.kind == param_kind::integer;
  // An integer bound at the 32-bit limit counts as none: with both there, 3000000000 is answered
  // with "valid values are 32-bit integers".
  const bool has_low = def.min > (integer ? -2147483648.0 : -1e300);
  const bool has_high = def.max < (integer ? 2147483647.0 : 1e300);
  const bool open_low = (def.flags & kMinOpen) != 0, open_high = (def.flags & kMaxOpen) != 0;
  char low[kRealTextSize], high[kRealTextSize];
  format_real(low, sizeof low, def.min);
  format_real(high, sizeof high, def.max);
  // A minimum of 0 that is open and a closed maximum of 1 give "above 0, up to 1" in the second
  // branch.
  if (has_low && has_high && !open_low && !open_high)
    std::snprintf(out, size, "is out of range: valid values are from %s to %s", low, high);
  else if (has_low && has_high)
    std::snprintf(out, size, "is out of range: valid values are %s %s, %s %s", open_low ? "above" : "from", low,
                  open_high ? "below" : "up to", high);
  else if (has_low)
    std::snprintf(out, size, "is out of range: valid values are %s %s", open_low ? "above" : "from", low);
  else if (has_high)
    std::snprintf(out, size, "is out of range: valid values are %s %s", open_high ? "below" : "up to", high);
  else if (integer)
    std::snprintf(out, size, "is out of range: valid values are 32-bit integers");
  else
    std::snprintf(out, size, "is out of range");
}

// index receives -1 for an unknown name. On every failure the stored value stays as it was.
param_result param_table::set(const char *name, const char *text, int *index) {
  const int i = find(name);
  if (index) *index = i;
  if (i < 0) return param_result::unknown_name;
  param_value v;
  const param_result r = parse(i, text, v);
  if (r != param_result::ok) return r;
  if (defs_[i].kind == param_kind::text) {
    // The text is copied whole, surrounding blanks included; parse() has already refused a null
    // one.
    const std::size_t n = std::strlen(text);
    v.text = static_cast<char *>(quorvane_malloc(n + 1));
    if (!v.text) return param_result::no_memory;
    std::memcpy(v.text, text, n + 1);
  }
  // The old text goes only after the copy is made, so a failed allocation loses nothing and text
  // may even point into the stored value.
  release_text(values_[i]);
  values_[i] = v;
  return param_result::ok;
}

// A default that cannot be read is no error here; only a bad index or a failed allocation is. A
// text parameter without a default gets an empty string.
param_result param_table::reset(int index) {
  if (index < 0 || index >= count_) return param_result::unknown_name;
  const param_def &s = defs_[index];
  param_value v;
  read_default(s, v);
  if (s.kind == param_kind::text) {
    const char *text = s.default_text ? s.default_text : "";
    const std::size_t n = std::strlen(text);
    v.text = static_cast<char *>(quorvane_malloc(n + 1));
    if (!v.text) return param_result::no_memory;
    std::memcpy(v.text, text, n + 1);
  }
  release_text(values_[index]);
  values_[index] = v;
  return param_result::ok;
}

// Returns false when the result does not fit, though out may then hold a cut text.
bool param_table::format(int index, char *out, std::size_t size) const {
  if (index < 0 || index >= count_ || !out || size == 0) return false;
  const param_def &s = defs_[index];
  const param_value &v = values_[index];
  int n = 0;
  switch (s.kind) {
    case param_kind::boolean:
      n = std::snprintf(out, size, "%s", v.number != 0 ? "yes" : "no");
      break;
    case param_kind::keyword: {
      const char *p = s.keywords ? s.keywords : "";
      // Skips one bar per step: keyword 1 of "a|bc" leaves p at "bc". An index beyond the list
      // ends with p null and is refused below.
      for (int k = 0; k < v.keyword && p; ++k) {
        p = std::strchr(p, '|');
        if (p) ++p;
      }
      if (!p || v.keyword < 0) return false;
      const char *end = std::strchr(p, '|');
      const int length = end ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p));
      n = std::snprintf(out, size, "%.*s", length, p);
      break;
    }
    case param_kind::text:
      n = std::snprintf(out, size, "%s", v.text ? v.text : "");
      break;
    case param_kind::integer:
      n = std::snprintf(out, size, "%lld", static_cast<long long>(v.number));
      break;
    case param_kind::real:
    case param_kind::size: {
      char number[64];
      if (format_real(number, sizeof number, v.number) < 0) return false;
      // The mark follows the number directly, as parse_param requires when reading it back.
      n = std::snprintf(out, size, "%s%s", number, v.relative ? "r" : "");
      break;
    }
  }
  return n >= 0 && static_cast<std::size_t>(n) < size;
}

}  // namespace qv
