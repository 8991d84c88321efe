/*
 * Turns integers, logicals and reals into fixed-width text fields in a caller's buffer. A writer
 * forms its text first, shortens it where its rules allow, and passes it to a helper that pads on
 * the left. By default that helper prints text wider than the field whole, so the real writers
 * test finite values against the width themselves and choose asterisks before they call it. No
 * state is kept between calls.
 */
#include "common/format/fortran_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv::edit {

namespace {

std::size_t asterisks(char *out, int width);

std::size_t right_justify(char *out, const char *text, std::size_t length, int width,
                          overflow mode = overflow::whole) {
  // A width of zero or less means no padding: the text goes out as it is, or as one asterisk in
  // asterisks mode.
  std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  w = std::min(w, kMaxFieldChars);
  if (length > w && mode == overflow::asterisks) return asterisks(out, width);
  // 12345 in width 3 comes out as five characters in whole mode, so callers must advance by the
  // returned length, not by the width.
  if (length >= w) {
    length = std::min(length, kMaxFieldChars);
    std::memcpy(out, text, length);
    return length;
  }
  std::memset(out, ' ', w - length);
  std::memcpy(out + (w - length), text, length);
  return w;
}

std::size_t asterisks(char *out, int width) {
  std::size_t w = std::min(static_cast<std::size_t>(std::max(width, 1)), kMaxFieldChars);
  std::memset(out, '*', w);
  return w;
}

}  // namespace

std::size_t format_integer(char *out, std::int64_t value, int width, overflow mode) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return right_justify(out, text, static_cast<std::size_t>(n), width, mode);
}

std::size_t format_logical(char *out, bool value, int width) {
  return right_justify(out, value ? "T" : "F", 1, width);
}

std::size_t format_real(char *out, double value, int width, int digits) {
  // The cap of 30 digits keeps the text inside the local arrays below.
  digits = std::clamp(digits, 1, 30);
  if (std::isnan(value)) return right_justify(out, "NaN", 3, width);
  if (std::isinf(value)) {
    const char *text = value < 0 ? "-Infinity" : "Infinity";
    std::size_t n = std::strlen(text);
    // Infinity fits width 8, becomes Inf in width 5 and asterisks in width 2.
    if (static_cast<int>(n) > width) text = value < 0 ? "-Inf" : "Inf";
    n = std::strlen(text);
    return static_cast<int>(n) > width ? asterisks(out, width) : right_justify(out, text, n, width);
  }

  // The mantissa's digits and the exponent with the point before the first
  // digit: 1.0 is 0.1E+01.
  char mantissa[48];
  int exponent = 0;
  double magnitude = std::fabs(value);
  if (magnitude == 0.0) {
    std::memset(mantissa, '0', static_cast<std::size_t>(digits));
  } else {
    char scientific[64];
    // snprintf does the rounding, carry included: 9.99 with two digits prints as 1.0e+01 and ends
    // as 0.10E+02.
    std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, magnitude);
    // "d.ddddde+xx": first digit, then the digits after the point.
    mantissa[0] = scientific[0];
    if (digits > 1) std::memcpy(mantissa + 1, scientific + 2, static_cast<std::size_t>(digits - 1));
    // The added 1 makes up for moving the point in front of the first digit.
    exponent = std::atoi(std::strchr(scientific, 'e') + 1) + 1;
  }

  char text[80];
  std::size_t n = 0;
  if (std::signbit(value)) text[n++] = '-';
  text[n++] = '0';
  text[n++] = '.';
  std::memcpy(text + n, mantissa, static_cast<std::size_t>(digits));
  n += static_cast<std::size_t>(digits);
  int magnitude_exp = std::abs(exponent);
  if (magnitude_exp <= 99) {
    n += static_cast<std::size_t>(
        std::snprintf(text + n, sizeof text - n, "E%c%02d", exponent < 0 ? '-' : '+', magnitude_exp));
  } else {
    // Without the E, a three-digit exponent takes the same four characters as a two-digit one:
    // 1e100 ends in +101.
    n += static_cast<std::size_t>(
        std::snprintf(text + n, sizeof text - n, "%c%03d", exponent < 0 ? '-' : '+', magnitude_exp));
  }
  if (static_cast<int>(n) > width) {
    // The leading zero is optional when room is short.
    char *zero = std::strchr(text, '0');
    // Only a sign can stand before this zero, so the first '0' found is the one ahead of the
    // point.
    std::memmove(zero, zero + 1, n - static_cast<std::size_t>(zero + 1 - text));
    --n;
    if (static_cast<int>(n) > width) return asterisks(out, width);
  }
  return right_justify(out, text, n, width);
}

std::size_t format_fixed(char *out, double value, int width, int digits) {
  digits = std::clamp(digits, 0, 30);
  if (!std::isfinite(value)) {
    const char *text = std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
    std::size_t n = std::strlen(text);
    return static_cast<int>(n) > width ? asterisks(out, width) : right_justify(out, text, n, width);
  }
  char text[400];
  // The # flag keeps the point even with no digits after it: 3 prints as "3.".
  int n = std::snprintf(text, sizeof text, "%#.*f", digits, value);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) return asterisks(out, width);
  // A value that rounds to zero keeps no minus sign.
  bool all_zero = std::strspn(text + (text[0] == '-' ? 1 : 0), "0.") ==
                  static_cast<std::size_t>(n - (text[0] == '-' ? 1 : 0));
  if (all_zero && text[0] == '-') {
    // Moving n bytes from text + 1 takes the terminator along; -0.004 with two digits goes from
    // -0.00 to 0.00.
    std::memmove(text, text + 1, static_cast<std::size_t>(n));
    --n;
  }
  if (n > width) {
    char *zero = text + (text[0] == '-' ? 1 : 0);
    if (zero[0] == '0' && zero[1] == '.') {
      // Closes the gap over the leading zero, terminator included: -0.50 in width 4 becomes -.50.
      std::memmove(zero, zero + 1, static_cast<std::size_t>(n - (zero + 1 - text)) + 1);
      --n;
    }
    if (n > width) return asterisks(out, width);
  }
  return right_justify(out, text, static_cast<std::size_t>(n), width);
}

}  // namespace qv::edit
