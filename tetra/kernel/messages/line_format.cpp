/*
 * Turns numbers and texts into the output lines of the kernel. Two free functions write a number
 * right-aligned into a caller's array, and KernelLine joins such fields and texts in a buffer of
 * fixed size. An item method first calls separate, which decides from the layout and the previous
 * item whether a blank is due, then append, which copies what still fits. Both layouts run through
 * the same methods.
 */
#include "tetra/kernel/messages/line_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// out must hold width + 1 bytes. A text that is too long is replaced, not cut: "12345" in 4
// columns gives "****", so a shortened number can't pass for a real one.
int right_align(char *out, const char *text, int length, int width) {
  if (length > width) {
    std::memset(out, '*', static_cast<std::size_t>(width));
  } else {
    std::memset(out, ' ', static_cast<std::size_t>(width - length));
    std::memcpy(out + (width - length), text, static_cast<std::size_t>(length));
  }
  out[width] = '\0';
  return width;
}

}  // namespace

int format_integer_field(char *out, std::int64_t value, int width) {
  char digits[32];
  int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
  return right_align(out, digits, length, width);
}

// Fixed notation with `digits` significant digits when the value rounds into
// 0.1 .. 10^digits (or is 0), followed by exponent_digits + 2 blanks;
// otherwise d.ddddE+xx with `digits` decimals.
int format_general(char *out, double value, int width, int digits, int exponent_digits) {
  char field[128];
  int length = 0;
  if (!std::isfinite(value)) {
    length = std::snprintf(field, sizeof field, "%s",
                           std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity"));
    return right_align(out, field, length, width);
  }
  int decimals = -1;
  if (value == 0.0) {
    decimals = digits - 1;
  } else {
    char rounded[64];
    // The power comes from the value already rounded to `digits` digits, because rounding can add
    // a place: 9999.6 with 4 digits gives 1.000e+04, so power is 5 and the scientific form
    // follows. 123.456 gives 1.235e+02, power 3, and prints as 123.5.
    std::snprintf(rounded, sizeof rounded, "%.*e", digits - 1, std::fabs(value));
    int power = std::atoi(std::strchr(rounded, 'e') + 1) + 1;  // 10^(power-1) <= |v| < 10^power
    if (power >= 0 && power <= digits) decimals = digits - power;
  }
  int fixed_width = width - (exponent_digits + 2);
  if (decimals >= 0 && fixed_width > 0) {
    length = std::snprintf(field, sizeof field, "%#.*f", decimals, value);  // the point always shows
    // A number too long for the columns before the blanks may still use the full width.
    if (length > fixed_width) return right_align(out, field, length, width);
    right_align(out, field, length, fixed_width);
    std::memset(out + fixed_width, ' ', static_cast<std::size_t>(width - fixed_width));
    out[width] = '\0';
    return width;
  }
  char mantissa[64];
  std::snprintf(mantissa, sizeof mantissa, "%.*E", digits, value);
  char *mark = std::strchr(mantissa, 'E');
  long exponent = std::strtol(mark + 1, nullptr, 10);
  *mark = '\0';
  long limit = 1;
  for (int i = 0; i < exponent_digits; ++i) limit *= 10;
  long magnitude = std::labs(exponent);
  // With 2 exponent digits limit is 100: exponent 99 ends in E+99 and exponent 100 in +100, so
  // both take the same columns.
  if (magnitude < limit)
    length = std::snprintf(field, sizeof field, "%sE%c%0*ld", mantissa, exponent < 0 ? '-' : '+',
                           exponent_digits, magnitude);
  else  // one more exponent digit takes the place of the letter
    length = std::snprintf(field, sizeof field, "%s%c%0*ld", mantissa, exponent < 0 ? '-' : '+',
                           exponent_digits + 1, magnitude);
  return right_align(out, field, length, width);
}

KernelLine::KernelLine(Layout layout) : layout_(layout) {
  buffer_[0] = '\0';
  // This blank bypasses separate, so has_item_ stays false and the first item gets no second
  // blank.
  if (layout_ == Layout::list) append(" ");
}

void KernelLine::append(std::string_view piece) {
  // length_ stays within kCapacity and the buffer has one byte more, so the terminator fits on a
  // full line too.
  std::size_t room = kCapacity - length_;
  std::size_t n = piece.size() < room ? piece.size() : room;
  std::memcpy(buffer_ + length_, piece.data(), n);
  length_ += n;
  buffer_[length_] = '\0';
}

void KernelLine::separate(bool is_text) {
  if (layout_ == Layout::list && has_item_ && !(is_text && last_was_text_)) append(" ");
  has_item_ = true;
  last_was_text_ = is_text;
}

KernelLine &KernelLine::text(std::string_view text) {
  separate(true);
  append(text);
  return *this;
}

KernelLine &KernelLine::integer(std::int64_t value) { return integer(value, 20); }

KernelLine &KernelLine::real(double value) {
  separate(false);
  char field[32];
  // The longest scientific form (sign, digit, point, 17 decimals, E+ddd) fills exactly 25 columns.
  format_general(field, value, 25, 17, 3);
  append(field);
  return *this;
}

KernelLine &KernelLine::integer(std::int64_t value, int width) {
  separate(false);
  char field[64];
  if (width > 63) width = 63;
  format_integer_field(field, value, width);
  append(field);
  return *this;
}

KernelLine &KernelLine::general(double value, int width, int digits, int exponent_digits) {
  separate(false);
  char field[128];
  if (width > 100) width = 100;
  format_general(field, value, width, digits, exponent_digits);
  append(field);
  return *this;
}

KernelLine &KernelLine::fixed(double value, int width, int decimals) {
  separate(false);
  if (width > 100) width = 100;
  char field[128];
  int length = std::snprintf(field, sizeof field, "%#*.*f", width, decimals, value);
  // snprintf returns the length the full text needs, even when field cut it, so an oversized value
  // is still noticed here.
  if (length < 0 || length > width) {
    std::memset(field, '*', static_cast<std::size_t>(width));
    field[width] = '\0';
  }
  append(field);
  return *this;
}

KernelLine &KernelLine::blanks(int count) {
  // Blanks count as text: in list layout a text after them follows directly, a number gets one
  // more blank.
  separate(true);
  for (int i = 0; i < count; ++i) append(" ");
  return *this;
}

KernelLine &KernelLine::tab(int column) {
  separate(true);
  const std::size_t at = column > 1 ? static_cast<std::size_t>(column - 1) : 0;
  if (at < length_) {
    length_ = at;
    buffer_[length_] = '\0';
  }
  while (length_ < at && length_ < kCapacity) append(" ");
  return *this;
}
