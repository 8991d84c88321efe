#ifndef QV_TETRA_FORTRAN_FORMAT_H
#define QV_TETRA_FORTRAN_FORMAT_H

// The kernel prints its numbers with the classic fixed-width edit
// descriptors: Iw for integers, Ew.d for reals, Lw for logicals. Each writer
// puts the field at out (no terminator) and returns its length;
// kMaxFieldChars is always room enough.

#include <cstddef>
#include <cstdint>

namespace qv::tetra {

inline constexpr std::size_t kMaxFieldChars = 64;

// Right-justified in width; a number too wide for it is printed whole
// rather than as asterisks, so that a dump never hides a value.
std::size_t format_integer(char *out, std::int64_t value, int width);

// Ew.d: sign, "0.", d digits, then "E+xx", or "+xxx" for a three-digit
// exponent, right-justified in width ("0.10000000E+01" for 1 in E15.8).
// Asterisks when it cannot fit; NaN and Infinity spelt out.
std::size_t format_real(char *out, double value, int width, int digits);

// Lw: width - 1 blanks, then T or F.
std::size_t format_logical(char *out, bool value, int width);

}  // namespace qv::tetra

#endif
