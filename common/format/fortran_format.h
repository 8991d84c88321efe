#ifndef QV_COMMON_FORTRAN_FORMAT_H
#define QV_COMMON_FORTRAN_FORMAT_H

// The classic fixed-width edit descriptors: Iw for integers, Ew.d and Fw.d
// for reals, Lw for logicals. Each writer puts the field at out (no
// terminator) and returns its length; kMaxFieldChars is always room enough.
// Widths above kMaxFieldChars are taken as kMaxFieldChars.

#include <cstddef>
#include <cstdint>

namespace qv::edit {

inline constexpr std::size_t kMaxFieldChars = 64;

// What a writer does with a value too wide for its field: print it whole
// (a dump never hides a value) or fill the field with asterisks, as the
// descriptor itself does.
enum class overflow { whole, asterisks };

// Right-justified in width.
std::size_t format_integer(char *out, std::int64_t value, int width, overflow mode = overflow::whole);

// Ew.d: sign, "0.", d digits, then "E+xx", or "+xxx" for a three-digit
// exponent, right-justified in width ("0.10000000E+01" for 1 in E15.8).
// Asterisks when it cannot fit; NaN and Infinity spelt out.
std::size_t format_real(char *out, double value, int width, int digits);

// Fw.d: d digits after the point, right-justified in width; the leading
// zero goes when room is short ("-.50" in F4.2), asterisks when it still
// cannot fit. NaN and Infinity spelt out (or asterisks).
std::size_t format_fixed(char *out, double value, int width, int digits);

// Lw: width - 1 blanks, then T or F.
std::size_t format_logical(char *out, bool value, int width);

}  // namespace qv::edit

#endif
