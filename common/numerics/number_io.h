#ifndef QV_NUMBER_IO_H
#define QV_NUMBER_IO_H

// Numbers to and from text, the same under every process locale: always
// '.' for the decimal point, never thousands separators. Writers use
// format_real so that a real read back with parse_real has the same bits;
// readers of files and parameters use the parse functions in place of
// strtod/strtol/sscanf, which follow LC_NUMERIC.
//
// Parsing: leading blanks (space, tab, newline, CR, VT, FF) are skipped,
// then an optional '+' or '-', then the number. Reals take the decimal and
// exponent forms ("12", "-1.5", ".5", "5.", "1e-3", "1E+300"); "inf",
// "infinity" and "nan" (any case) only with allow_special. Hexadecimal is
// not read. `end`, when given, receives the first character not used (on
// failure: `first`). A real too large for a double fails; one too small
// reads as zero of its sign, as strtod gives it.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qv {

// Shortest text that reads back to the same double ("0.1", "1e+300",
// "inf", "nan"), NUL-terminated. Returns its length, -1 when `size` is too
// small (the buffer then holds an empty text when size > 0).
// kRealTextSize always suffices.
inline constexpr std::size_t kRealTextSize = 32;
int format_real(char *buf, std::size_t size, double v);

// The shortest text that reads back to the same float (single-precision
// files).
int format_real_single(char *buf, std::size_t size, float v);

// As "%.<precision>g" would print it in the "C" locale (precision 1..17).
int format_real_precision(char *buf, std::size_t size, double v, int precision);

// As "%.<digits>E" in the "C" locale ("1.50000000E+00"), for fixed-width
// fields; digits 0..16.
int format_real_scientific(char *buf, std::size_t size, double v, int digits);

bool parse_real(const char *first, const char *last, double &out, const char **end = nullptr,
                bool allow_special = true);

// The leading real of a NUL-terminated text as std::strtod reads it in the
// "C" locale, whatever the process's locale: white space skipped, a sign,
// decimal or hexadecimal digits, "inf" and "nan"; the rest is left. Returns
// the end of the number, null when there is none; *out_of_range tells an
// overflow or an underflow (the value is then +-HUGE_VAL or a signed zero,
// as strtod gives).
const char *parse_leading_real(const char *text, double &out, bool *out_of_range = nullptr);

// Writes x as std::snprintf's "%.*f" (conversion 'f') or "%.*e" ('e') in
// the "C" locale: returns the character count that snprintf would return
// (negative when the conversion is unknown); the text is cut to `size`.
int format_c_real(char *out, std::size_t size, double x, char conversion, int precision = 6);
// std::vsnprintf / std::snprintf in the "C" locale whatever the thread's
// locale, for texts built from a library's own fixed formats (messages,
// file headers): "%g" writes a '.' under every locale.
int vformat_c(char *out, std::size_t size, const char *format, std::va_list args);
int format_c(char *out, std::size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
// std::vfprintf / std::fprintf in the "C" locale, for text files.
int vprint_c(std::FILE *file, const char *format, std::va_list args);
int print_c(std::FILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Decimal integers; values out of range fail.
bool parse_int(const char *first, const char *last, int &out, const char **end = nullptr);
bool parse_int64(const char *first, const char *last, std::int64_t &out, const char **end = nullptr);

// The one reading of a setting's value (every library parameter and every
// program option): the whole text is the number, blanks around it allowed,
// written in decimal. A text refused says why; `out` is then unchanged.
enum class value_fault : unsigned char {
  none,
  empty,           // no text, or blanks only
  not_a_number,    // no number where the text starts
  not_decimal,     // "0x10": only decimal is read
  trailing_text,   // "1.5abc": characters after the number
  not_an_integer,  // "1.55", "2.0" or "1e3" where an integer belongs
  out_of_range,    // beyond the type ("1e300" for an integer, "1e999"), or a nonzero real too small to hold ("1e-400")
  not_finite,      // "nan", "inf", "infinity"
};

// A finite real.
value_fault read_real_value(const char *first, const char *last, double &out);
value_fault read_real_value(const char *text, double &out);
// An integer in [low, high].
value_fault read_integer_value(const char *first, const char *last, std::int64_t low, std::int64_t high,
                               std::int64_t &out);
value_fault read_integer_value(const char *text, std::int64_t low, std::int64_t high, std::int64_t &out);
value_fault read_int_value(const char *text, int &out);
// A size: a finite real, followed by an 'r' when it is a fraction of the
// model's extent ("0.05r"); the sign is the caller's to judge.
value_fault read_size_value(const char *text, double &out, bool &relative);
// What is wrong, as words that follow the value ("\"1.5abc\" has
// characters after the number"); "" for none.
const char *value_fault_text(value_fault fault);

}  // namespace qv

#endif
