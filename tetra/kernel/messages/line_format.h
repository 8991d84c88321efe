#ifndef QV_TETRA_LINE_FORMAT_H
#define QV_TETRA_LINE_FORMAT_H

// One output line of the kernel in its two layouts.
//
// List layout: the line starts with a blank; a text that follows a text is
// appended directly, every other item is preceded by one blank; integers
// take 20 columns, reals 25 in general notation (17 significant digits).
// Fixed layout: each item takes exactly the columns it is given.
// Lines hold at most 511 characters; what goes beyond is cut.

#include <cstddef>
#include <cstdint>
#include <string_view>

class KernelLine {
 public:
  static constexpr std::size_t kCapacity = 511;
  enum class Layout { list, fixed };

  explicit KernelLine(Layout layout = Layout::list);

  KernelLine &text(std::string_view text);
  KernelLine &integer(std::int64_t value);  // list layout
  KernelLine &real(double value);           // list layout
  // Fixed layout: right-aligned in `width` columns, asterisks when too wide.
  KernelLine &integer(std::int64_t value, int width);
  // Fixed layout: general notation with one digit before the point in the
  // scientific form (width, digits, exponent digits).
  KernelLine &general(double value, int width, int digits, int exponent_digits = 2);
  // Fixed layout: `decimals` digits after the point, which always shows
  // ("    1." for 1 in 6 columns, no decimals); asterisks when too wide.
  KernelLine &fixed(double value, int width, int decimals);
  KernelLine &blanks(int count);
  // Fixed layout: what follows starts at column `column` (from 1), after
  // blanks when the line is shorter, over its end when it is longer.
  KernelLine &tab(int column);

  std::string_view view() const { return {buffer_, length_}; }

 private:
  void separate(bool is_text);
  void append(std::string_view piece);

  char buffer_[kCapacity + 1];
  std::size_t length_ = 0;
  Layout layout_;
  bool has_item_ = false;
  bool last_was_text_ = false;
};

// Writes `value` right-aligned in `width` columns in general notation into
// out (width + 1 bytes); returns the characters written.
int format_general(char *out, double value, int width, int digits, int exponent_digits);
// Writes `value` right-aligned in `width` columns, asterisks when too wide.
int format_integer_field(char *out, std::int64_t value, int width);

#endif
