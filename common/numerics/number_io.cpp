/*
 * Turns numbers into text and back without letting the process locale in. The writers hand the
 * result of std::to_chars to one helper that ends the text and reports its length. The bool
 * parsers read a number at the start of a range and tell where it stopped, while the value_fault
 * readers trim the text, want all of it used and say why not; both sides share the integer loop
 * and the blank and sign skipping. The printf-style functions switch the calling thread to a "C"
 * locale for one call and then put the earlier one back.
 */
#include "common/numerics/number_io.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <system_error>

namespace qv {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// to_chars writes no terminator, so a text that fills the buffer exactly is refused too, hence the
// >=. "0.1" has three characters: size 4 gives 3, size 3 gives -1 and an empty text.
int finish(char *buf, std::size_t size, std::to_chars_result r) {
  if (r.ec != std::errc() || static_cast<std::size_t>(r.ptr - buf) >= size) {
    if (size > 0) buf[0] = '\0';
    return -1;
  }
  *r.ptr = '\0';
  return static_cast<int>(r.ptr - buf);
}

// The start of the number proper: blanks skipped, the sign noted. A '+'
// is eaten here since from_chars refuses it; a '-' is left for from_chars.
const char *skip_to_number(const char *p, const char *last, bool &plus) {
  while (p < last && is_blank(*p)) ++p;
  plus = p < last && *p == '+';
  if (plus) {
    ++p;
    // "+-1" and "+ 1" are no numbers.
    if (p < last && (*p == '-' || is_blank(*p))) return nullptr;
  }
  return p;
}

// Whether [first, last) is an out-of-range real that is too small rather
// than too large: its exponent (decimal 'e', or binary 'p' after
// hexadecimal digits, where 'e' is a digit) is negative.
bool underflows(const char *first, const char *last, bool hex = false) {
  // The first exponent mark decides: "1e-400" is too small, "1e999" too large.
  for (const char *p = first; p < last; ++p)
    if (hex ? (*p == 'p' || *p == 'P') : (*p == 'e' || *p == 'E')) return p + 1 < last && p[1] == '-';
  return false;
}

// p[1] is read only after a '0', so an empty NUL-terminated text is not overrun.
bool starts_hex(const char *p) { return p[0] == '0' && (p[1] == 'x' || p[1] == 'X'); }

// The cast matters because isxdigit is undefined for negative values, which a plain char may hold.
bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Decimal digits by hand: std::from_chars for integers is a template whose
// instantiations would leave the libraries' symbol tables.
bool parse_integer(const char *first, const char *last, std::int64_t low, std::int64_t high, std::int64_t &out,
                   const char **end) {
  // Set before any check, so that each failing return leaves the caller at the start of the text.
  if (end) *end = first;
  if (!first || first > last) return false;
  bool plus = false;
  const char *p = skip_to_number(first, last, plus);
  if (!p) return false;
  const bool negative = !plus && p < last && *p == '-';
  if (negative) ++p;
  // Magnitudes up to |low| (the larger), built negatively so that the
  // lowest value fits.
  std::int64_t v = 0;
  const char *digits = p;
  for (; p < last && *p >= '0' && *p <= '9'; ++p) {
    const int d = *p - '0';
    // Tests whether v * 10 - d would pass INT64_MIN before computing it, as signed overflow is
    // undefined. Division rounds toward zero, which makes the bound exact: at v =
    // -922337203685477580 the digit 8 still fits and gives INT64_MIN, while 9 moves the bound to
    // ...579 and is refused.
    if (v < (INT64_MIN + d) / 10) return false;
    v = v * 10 - d;
  }
  if (p == digits) return false;
  // v is still the negated magnitude here. With high at INT64_MAX this refuses
  // "9223372036854775808", without which -v below would overflow. A value without '-' is compared
  // with high alone, so the range given should include zero.
  if (!negative && v < -high) return false;
  if (negative && v < low) return false;
  out = negative ? v : -v;
  if (end) *end = p;
  return true;
}

}  // namespace

int format_real(char *buf, std::size_t size, double v) {
  if (!buf || size == 0) return -1;
  return finish(buf, size, std::to_chars(buf, buf + size, v));
}

int format_real_single(char *buf, std::size_t size, float v) {
  if (!buf || size == 0) return -1;
  return finish(buf, size, std::to_chars(buf, buf + size, v));
}

int format_real_precision(char *buf, std::size_t size, double v, int precision) {
  if (!buf || size == 0 || precision < 1 || precision > 17) return -1;
  return finish(buf, size, std::to_chars(buf, buf + size, v, std::chars_format::general, precision));
}

int format_real_scientific(char *buf, std::size_t size, double v, int digits) {
  if (!buf || size == 0 || digits < 0 || digits > 16) return -1;
  // to_chars writes a lower-case 'e', so the text is raised afterwards, which also turns "inf"
  // into "INF". A failed write gives n = -1 and the loop does not run.
  const int n = finish(buf, size, std::to_chars(buf, buf + size, v, std::chars_format::scientific, digits));
  for (int i = 0; i < n; ++i) buf[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buf[i])));
  return n;
}

bool parse_real(const char *first, const char *last, double &out, const char **end, bool allow_special) {
  if (end) *end = first;
  if (!first || first > last) return false;
  bool plus = false;
  const char *p = skip_to_number(first, last, plus);
  if (!p) return false;
  double v = 0;
  const auto r = std::from_chars(p, last, v, std::chars_format::general);
  // from_chars leaves v alone when the value is out of range but still moves r.ptr past the
  // number, so the zero is made by hand: "-1e-400" gives -0.0 with the end after the last digit.
  if (r.ec == std::errc::result_out_of_range) {
    if (!underflows(p, r.ptr)) return false;
    v = *p == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return false;
  }
  // Comes before out and end are written, so a refused "inf" looks like any other failure to the
  // caller.
  if (!allow_special && !std::isfinite(v)) return false;
  out = v;
  if (end) *end = r.ptr;
  return true;
}

const char *parse_leading_real(const char *text, double &out, bool *out_of_range) {
  if (out_of_range) *out_of_range = false;
  if (!text) return nullptr;
  const char *p = text;
  while (is_blank(*p)) ++p;
  bool negative = false;
  // The sign is taken here and applied at the end because from_chars knows no "0x" prefix: in
  // "-0x1p3" the sign stands before a prefix that has to be skipped.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p == '+' || *p == '-') return nullptr;  // from_chars would take a second sign
  const char *last = p + std::strlen(p);
  double v = 0;
  std::from_chars_result r{};
  // A hexadecimal digit must follow the prefix, directly or after a point ("0x1", "0x.8"). Each
  // character is looked at only once the one before it has matched, which keeps the reads within
  // the terminator.
  const bool hex = starts_hex(p) && (is_hex_digit(p[2]) || (p[2] == '.' && is_hex_digit(p[3])));
  if (hex) {
    r = std::from_chars(p + 2, last, v, std::chars_format::hex);
  } else {
    r = std::from_chars(p, last, v);
    if (r.ec == std::errc::invalid_argument && starts_hex(p)) {
      // "0x" without digits: strtod reads the "0".
      v = 0;
      r = {p + 1, std::errc()};
    }
  }
  if (r.ec == std::errc::invalid_argument) return nullptr;
  if (r.ec == std::errc::result_out_of_range) {
    if (out_of_range) *out_of_range = true;
    // Only the magnitude is set; the negation below turns it into -HUGE_VAL or -0.0.
    v = underflows(p, r.ptr, hex) ? 0.0 : HUGE_VAL;
  }
  out = negative ? -v : v;
  return r.ptr;
}

int format_c_real(char *out, std::size_t size, double x, char conversion, int precision) {
  std::chars_format style;
  if (conversion == 'f') style = std::chars_format::fixed;
  else if (conversion == 'e') style = std::chars_format::scientific;
  else return -1;
  // to_chars with a precision writes what printf writes in the "C" locale.
  char text[512];
  // At the default precision the longest fixed text is that of the lowest double: a sign, 309
  // digits, a point and 6 decimals, 317 characters.
  const auto r = std::to_chars(text, text + sizeof text, x, style, precision);
  const int n = r.ec == std::errc() ? static_cast<int>(r.ptr - text) : 0;
  if (out && size > 0) {
    // The cut does not change the returned count. 1.5 as 'f' is "1.500000": with size 4 the buffer
    // gets "1.5" and the result is 8, so a caller can compare it with size to detect a cut.
    const std::size_t copied = std::min(size - 1, static_cast<std::size_t>(n));
    std::memcpy(out, text, copied);
    out[copied] = '\0';
  }
  return n;
}

bool parse_int(const char *first, const char *last, int &out, const char **end) {
  std::int64_t v = 0;
  // The int limits are checked inside, so the cast below loses nothing, and out stays unchanged on
  // failure.
  if (!parse_integer(first, last, INT_MIN, INT_MAX, v, end)) return false;
  out = static_cast<int>(v);
  return true;
}

bool parse_int64(const char *first, const char *last, std::int64_t &out, const char **end) {
  return parse_integer(first, last, INT64_MIN, INT64_MAX, out, end);
}

namespace {

// [first, last) without the blanks around it.
void trim_blanks(const char *&first, const char *&last) {
  while (first < last && is_blank(*first)) ++first;
  while (last > first && is_blank(last[-1])) --last;
}

// The prefix alone is enough. Without this test "0x10" would be read as "0" with trailing text, a
// less useful answer.
bool hexadecimal(const char *p, const char *last) {
  if (p < last && (*p == '+' || *p == '-')) ++p;
  return last - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

// Why the trimmed, non-empty [first, last) is no finite real (none: it is,
// and v holds it).
value_fault real_fault(const char *first, const char *last, double &v) {
  if (hexadecimal(first, last)) return value_fault::not_decimal;
  bool plus = false;
  const char *p = skip_to_number(first, last, plus);
  // A lone "+" ends up here, since the sign is skipped and nothing is left.
  if (!p || p == last) return value_fault::not_a_number;
  const auto r = std::from_chars(p, last, v, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return value_fault::not_a_number;
  // Tested before the range, so "1e999abc" is reported for its trailing text. A number too small
  // is out_of_range here, whereas parse_real takes it as zero.
  if (r.ptr != last) return value_fault::trailing_text;
  if (r.ec == std::errc::result_out_of_range) return value_fault::out_of_range;
  if (!std::isfinite(v)) return value_fault::not_finite;
  return value_fault::none;
}

}  // namespace

value_fault read_real_value(const char *first, const char *last, double &out) {
  if (!first || first > last) return value_fault::empty;
  trim_blanks(first, last);
  if (first == last) return value_fault::empty;
  double v = 0;
  const value_fault fault = real_fault(first, last, v);
  if (fault == value_fault::none) out = v;
  return fault;
}

value_fault read_real_value(const char *text, double &out) {
  return text ? read_real_value(text, text + std::strlen(text), out) : value_fault::empty;
}

value_fault read_integer_value(const char *first, const char *last, std::int64_t low, std::int64_t high,
                               std::int64_t &out) {
  if (!first || first > last) return value_fault::empty;
  trim_blanks(first, last);
  if (first == last) return value_fault::empty;
  if (hexadecimal(first, last)) return value_fault::not_decimal;
  std::int64_t v = 0;
  const char *end = nullptr;
  // Asks for the full 64-bit range rather than low and high, so that a well-formed integer outside
  // them is told apart from text that is no integer. The test on end keeps "12abc" from passing as
  // 12.
  if (parse_integer(first, last, INT64_MIN, INT64_MAX, v, &end) && end == last) {
    if (v < low || v > high) return value_fault::out_of_range;
    out = v;
    return value_fault::none;
  }
  // Not digits alone: read as a real, it tells a fraction ("1.55") from a
  // whole number beyond the type ("1e300", twenty digits).
  double x = 0;
  const value_fault fault = real_fault(first, last, x);
  if (fault != value_fault::none) return fault;
  const bool whole = x == std::trunc(x);
  // With limits 0 and 10, "2.0" is whole and inside, so not_an_integer; "1e300" is whole and
  // beyond, so out_of_range; "1.55" is not whole, so not_an_integer whatever the limits.
  return whole && (x < static_cast<double>(low) || x > static_cast<double>(high)) ? value_fault::out_of_range
                                                                                 : value_fault::not_an_integer;
}

value_fault read_integer_value(const char *text, std::int64_t low, std::int64_t high, std::int64_t &out) {
  return text ? read_integer_value(text, text + std::strlen(text), low, high, out) : value_fault::empty;
}

value_fault read_int_value(const char *text, int &out) {
  std::int64_t v = 0;
  const value_fault fault = read_integer_value(text, INT_MIN, INT_MAX, v);
  if (fault == value_fault::none) out = static_cast<int>(v);
  return fault;
}

value_fault read_size_value(const char *text, double &out, bool &relative) {
  if (!text) return value_fault::empty;
  const char *first = text, *last = text + std::strlen(text);
  trim_blanks(first, last);
  if (first == last) return value_fault::empty;
  // The mark follows the number at once: "0.3 r" is refused.
  const bool mark = last[-1] == 'r';
  // The blanks are not trimmed again after the mark is dropped, so in "0.3 r" the blank left
  // behind counts as trailing text. "0.05r" gives 0.05 with relative set, and a lone "r" is
  // not_a_number.
  if (mark) --last;
  if (first == last) return value_fault::not_a_number;
  double v = 0;
  const value_fault fault = real_fault(first, last, v);
  if (fault != value_fault::none) return fault;
  out = v;
  relative = mark;
  return fault;
}

const char *value_fault_text(value_fault fault) {
  switch (fault) {
    case value_fault::none: return "";
    case value_fault::empty: return "is empty";
    case value_fault::not_a_number: return "is not a number";
    case value_fault::not_decimal: return "is not a decimal number";
    case value_fault::trailing_text: return "has characters after the number";
    case value_fault::not_an_integer: return "is not an integer";
    case value_fault::out_of_range: return "is out of range";
    case value_fault::not_finite: return "is not a finite number";
  }
  // Reached only by a value outside the enumerators; the result is never null.
  return "";
}

namespace {

// Made once; null only when the system cannot give it (the thread's locale
// then formats).
locale_t c_locale() {
  // A function-local static is initialised once even when several threads arrive together. The
  // locale is shared by later calls and is not freed.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

int vformat_c(char *out, std::size_t size, const char *format, std::va_list args) {
  const locale_t c = c_locale();
  // uselocale changes the calling thread only, so other threads keep their formatting. The handle
  // it returns must be put back before returning, or the caller's later output would change as
  // well.
  const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  const int n = std::vsnprintf(out, size, format, args);
  if (c) uselocale(previous);
  return n;
}

int vprint_c(std::FILE *file, const char *format, std::va_list args) {
  const locale_t c = c_locale();
  const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  // The count is vfprintf's own, negative on an output error.
  const int n = std::vfprintf(file, format, args);
  if (c) uselocale(previous);
  return n;
}

int print_c(std::FILE *file, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = vprint_c(file, format, args);
  va_end(args);
  return n;
}

int format_c(char *out, std::size_t size, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  // A variadic list cannot be passed on as "...", so the work is in the va_list form; args is not
  // used again after it except by va_end.
  const int n = vformat_c(out, size, format, args);
  va_end(args);
  return n;
}

}  // namespace qv
