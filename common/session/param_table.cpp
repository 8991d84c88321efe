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

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
  if (!list) return -1;
  for (int index = 0;; ++index) {
    const char *end = std::strchr(list, '|');
    const std::size_t length = end ? static_cast<std::size_t>(end - list) : std::strlen(list);
    if (length == n && equal_words(list, word, n, exact_case)) return index;
    if (!end) return -1;
    list = end + 1;
  }
}

// Reads [first, last) whole, independently of the locale. An underflow
// reads as a zero of its sign, so a tiny size is named out of range; an
// overflow does not read.
bool read_real(const char *first, const char *last, double &out) {
  const char *end = nullptr;
  double v = 0;
  if (first == last || !parse_real(first, last, v, &end, false) || end != last) return false;
  out = v;
  return true;
}

// A leading integer that does not read: out of range when digits follow
// the sign (too many of them), else no number at all.
param_result bad_or_range(const char *first, const char *last) {
  while (first < last && (blank(*first) || *first == '\v' || *first == '\f')) ++first;
  if (first < last && (*first == '+' || *first == '-')) ++first;
  return first < last && *first >= '0' && *first <= '9' ? param_result::out_of_range : param_result::bad_value;
}

void release_text(param_value &v) {
  quorvane_free(v.text);
  v.text = nullptr;
}

}  // namespace

bool parse_param_real(const char *text, double &out) {
  if (!text) return false;
  const char *first, *last;
  trim(text, first, last);
  double v = 0;
  if (!read_real(first, last, v) || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parse_param_integer(const char *text, long long &out) {
  if (!text) return false;
  const char *first, *last;
  trim(text, first, last);
  const char *end = nullptr;
  std::int64_t v = 0;
  if (first == last || !parse_int64(first, last, v, &end) || end != last) return false;
  out = v;
  return true;
}

param_result parse_param_c_integer(const char *text, long long &out) {
  if (!text) return param_result::bad_value;
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(text, &end, 0);
  if (end == text || *end != '\0') return param_result::bad_value;
  if (errno == ERANGE) return param_result::out_of_range;
  out = v;
  return param_result::ok;
}

param_table::param_table(const param_def *defs, int count)
    : defs_(defs), count_(count), values_(new (std::nothrow) param_value[count > 0 ? count : 1]) {
  if (!values_) count_ = 0;
  for (int i = 0; i < count_; ++i) reset(i);
}

param_table::~param_table() {
  for (int i = 0; i < count_; ++i) release_text(values_[i]);
  delete[] values_;
}

int find_param(const param_def *defs, int count, const char *name) {
  if (!name) return -1;
  const std::size_t n = std::strlen(name);
  for (int i = 0; i < count; ++i)
    if (std::strcmp(defs[i].name, name) == 0 || word_index(defs[i].aliases, name, n, true) >= 0) return i;
  return -1;
}

void read_default(const param_def &s, param_value &out) {
  out = param_value{};
  if (!s.default_text || s.kind == param_kind::text) return;
  if (parse_param(s, s.default_text, out) != param_result::ok) {
    // A default outside its own range is the library's choice (a "not
    // set" value such as -1): keep it as read.
    out = param_value{};
    double number = 0;
    if (parse_param_real(s.default_text, number)) out.number = number;
  }
}

int param_table::find(const char *name) const { return find_param(defs_, count_, name); }

param_result param_table::parse(int index, const char *text, param_value &out) const {
  if (index < 0 || index >= count_) return param_result::bad_value;
  return parse_param(defs_[index], text, out);
}

param_result parse_param(const param_def &s, const char *text, param_value &out) {
  if (!text) return param_result::bad_value;
  const bool leading = (s.flags & kLeadingNumber) != 0;
  const char *first, *last;
  if (leading) {
    first = text;
    last = text + std::strlen(text);
  } else {
    trim(text, first, last);
  }
  const std::size_t n = static_cast<std::size_t>(last - first);
  out = param_value{};
  const bool exact = (s.flags & (kExactCase | kLeadingNumber)) != 0;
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
      out.keyword = word_index(s.keywords, first, n, exact);
      return out.keyword >= 0 ? param_result::ok : param_result::bad_value;
    case param_kind::text:
      return param_result::ok;  // stored by set()
    case param_kind::integer: {
      if (leading) {
        std::int64_t v = 0;
        if (!parse_int64(first, last, v)) return bad_or_range(first, last);
        out.number = static_cast<double>(v);
        break;
      }
      char buffer[64];
      if (n >= sizeof buffer) return param_result::bad_value;
      std::memcpy(buffer, first, n), buffer[n] = '\0';
      long long v = 0;
      if (!parse_param_integer(buffer, v)) return param_result::bad_value;
      out.number = static_cast<double>(v);
      break;
    }
    case param_kind::real:
    case param_kind::size: {
      const char *end = last;
      if (s.kind == param_kind::size && (s.flags & kRelative) && end > first && (end[-1] == 'r' || (!exact && end[-1] == 'R'))) {
        out.relative = true;
        --end;
      }
      if (leading) {
        // Infinities and NaN are no settings; an overflow reads as one.
        if (!parse_leading_real(first, out.number) || !std::isfinite(out.number)) return param_result::bad_value;
      } else if (!read_real(first, end, out.number)) {
        return param_result::bad_value;
      }
      break;
    }
  }
  const double v = out.number;
  const bool low = (s.flags & kMinOpen) ? !(v > s.min) : !(v >= s.min);
  const bool high = (s.flags & kMaxOpen) ? !(v < s.max) : !(v <= s.max);
  return low || high ? param_result::out_of_range : param_result::ok;
}

param_result param_table::set(const char *name, const char *text, int *index) {
  const int i = find(name);
  if (index) *index = i;
  if (i < 0) return param_result::unknown_name;
  param_value v;
  const param_result r = parse(i, text, v);
  if (r != param_result::ok) return r;
  if (defs_[i].kind == param_kind::text) {
    const std::size_t n = std::strlen(text);
    v.text = static_cast<char *>(quorvane_malloc(n + 1));
    if (!v.text) return param_result::no_memory;
    std::memcpy(v.text, text, n + 1);
  }
  release_text(values_[i]);
  values_[i] = v;
  return param_result::ok;
}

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
      n = std::snprintf(out, size, "%s%s", number, v.relative ? "r" : "");
      break;
    }
  }
  return n >= 0 && static_cast<std::size_t>(n) < size;
}

}  // namespace qv
