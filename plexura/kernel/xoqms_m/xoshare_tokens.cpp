/*
 * Cuts a stream into blank-separated tokens and converts each one whole. The typed readers all go
 * through token, which leaves the head of the text in text_ and its full length in length_. They
 * write their result only on success, but a refused token is consumed all the same. The
 * plausibility check compares a count with the bytes left, without moving the stream.
 */
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstring>

#include "common/numerics/number_io.h"

bool xo_tokens::token() {
  length_ = 0;
  if (!file_) return false;
  int c = std::getc(file_);
  while (c != EOF && std::isspace(c)) c = std::getc(file_);
  if (c == EOF) return false;
  std::size_t n = 0;
  // A token is read to its end whatever its length; only its head is kept.
  for (; c != EOF && !std::isspace(c); c = std::getc(file_), ++n)
    if (n < sizeof text_ - 1) text_[n] = static_cast<char>(c);
  length_ = n;
  text_[n < sizeof text_ ? n : sizeof text_ - 1] = '\0';
  return true;
}

bool xo_tokens::word(char *out, std::size_t capacity, bool *too_long) {
  if (too_long) *too_long = false;
  if (!token()) return false;
  if (length_ >= capacity || length_ >= sizeof text_) {
    if (too_long) *too_long = true;
    return false;
  }
  std::memcpy(out, text_, length_ + 1);
  return true;
}

bool xo_tokens::integer(long long low, long long high, std::int32_t &out) {
  // The buffer holds 127 characters, so a token of that length or more is refused: its stored copy
  // may be cut.
  if (!token() || length_ >= sizeof text_ - 1) return false;
  std::int64_t v = 0;
  const char *end = nullptr;
  if (!qv::parse_int64(text_, text_ + length_, v, &end) || end != text_ + length_) return false;
  if (v < low || v > high || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

bool xo_tokens::real(double &out) {
  if (!token() || length_ >= sizeof text_ - 1) return false;
  const char *end = nullptr;
  double v = 0;
  if (!qv::parse_real(text_, text_ + length_, v, &end, false) || end != text_ + length_ || !std::isfinite(v))
    return false;
  out = v;
  return true;
}

bool xo_tokens::plausible(long long count, long long bytes) const {
  if (count < 0) return false;
  if (!file_) return count == 0;
  struct stat st{};
  const long at = std::ftell(file_);
  if (at < 0 || fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  const long long left = static_cast<long long>(st.st_size) - at;
  // The extra item allows for a last one without separator: "1 2 3" has 5 characters, and 5 / 2 +
  // 1 = 3 items pass.
  return bytes <= 0 || count <= left / bytes + 1;
}

void xo_tokens::skip_line() {
  if (!file_) return;
  int c = 0;
  while ((c = std::getc(file_)) != EOF && c != '\n') {
  }
}
