#ifndef QV_TETRA_STATE_FIELDS_H
#define QV_TETRA_STATE_FIELDS_H

// Field types of the kernel session record. Every field is a whole number of
// 8-byte words (texts excepted, which pack back to back): 64-bit integers,
// doubles, 64-bit logicals, blank-padded texts without terminator, and arrays
// of these with fixed bounds, stored first index fastest. All are plain
// standard-layout aggregates, so a record is a block of words that can be
// zero-filled and addressed at fixed offsets.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv::tetra {

using kint = std::int64_t;
using kreal = double;

// 64-bit logical word: 0 false, anything else true (1 when written here).
struct klogical {
  std::int64_t word;

  constexpr operator bool() const { return word != 0; }
  constexpr klogical &operator=(bool value) {
    word = value ? 1 : 0;
    return *this;
  }
};

// N characters stored in place, padded with blanks.
template <std::size_t N>
struct ktext {
  static_assert(N > 0);
  char chars[N];

  static constexpr std::size_t length() { return N; }
  std::string_view view() const { return {chars, N}; }
  // The text without its trailing blanks.
  std::string_view trimmed() const {
    std::size_t n = N;
    while (n > 0 && chars[n - 1] == ' ') --n;
    return {chars, n};
  }
  // Stores value cut to N characters, padded with blanks.
  void assign(std::string_view value) {
    std::size_t n = value.size() < N ? value.size() : N;
    std::memcpy(chars, value.data(), n);
    std::memset(chars + n, ' ', N - n);
  }
  void clear() { std::memset(chars, ' ', N); }
  // Blank-padded comparison, as the kernel compares its names.
  bool operator==(std::string_view value) const {
    if (value.size() > N) return false;
    return view().substr(0, value.size()) == value &&
           view().substr(value.size()).find_first_not_of(' ') == std::string_view::npos;
  }
};

// One-dimensional array with index bounds Lo..Hi.
template <class T, long Lo, long Hi>
struct karray {
  static_assert(Hi >= Lo);
  T data[Hi - Lo + 1];

  static constexpr long lbound() { return Lo; }
  static constexpr long ubound() { return Hi; }
  static constexpr long size() { return Hi - Lo + 1; }

  T &operator()(long i) {
    assert(i >= Lo && i <= Hi);
    return data[i - Lo];
  }
  const T &operator()(long i) const {
    assert(i >= Lo && i <= Hi);
    return data[i - Lo];
  }
  T *begin() { return data; }
  T *end() { return data + size(); }
  const T *begin() const { return data; }
  const T *end() const { return data + size(); }
};

// Two-dimensional array with bounds 1..N1, 1..N2, first index fastest.
template <class T, long N1, long N2>
struct karray2 {
  static_assert(N1 > 0 && N2 > 0);
  T data[N1 * N2];

  static constexpr long extent1() { return N1; }
  static constexpr long extent2() { return N2; }
  static constexpr long size() { return N1 * N2; }

  T &operator()(long i, long j) {
    assert(i >= 1 && i <= N1 && j >= 1 && j <= N2);
    return data[(i - 1) + (j - 1) * N1];
  }
  const T &operator()(long i, long j) const {
    assert(i >= 1 && i <= N1 && j >= 1 && j <= N2);
    return data[(i - 1) + (j - 1) * N1];
  }
  T *begin() { return data; }
  T *end() { return data + size(); }
  const T *begin() const { return data; }
  const T *end() const { return data + size(); }
};

// What the generic init and dump routines need to know of a field.
enum class FieldKind { integer, real, logical, text };

struct FieldInfo {
  const char *name;
  FieldKind kind;
  std::size_t offset;      // bytes from the start of the module's block
  long count;              // number of values (1 for a scalar)
  long lower;              // lower bound of the first index
  long extent1;            // extent of the first index (count for 1-D)
  std::size_t text_length; // characters per value of a text field
  bool trailing;           // printed last, without its "==== " line
};

template <class T>
struct field_traits;

template <>
struct field_traits<kint> {
  static constexpr FieldKind kind = FieldKind::integer;
  static constexpr long count = 1, lower = 1, extent1 = 1;
  static constexpr std::size_t text_length = 0;
};
template <>
struct field_traits<kreal> {
  static constexpr FieldKind kind = FieldKind::real;
  static constexpr long count = 1, lower = 1, extent1 = 1;
  static constexpr std::size_t text_length = 0;
};
template <>
struct field_traits<klogical> {
  static constexpr FieldKind kind = FieldKind::logical;
  static constexpr long count = 1, lower = 1, extent1 = 1;
  static constexpr std::size_t text_length = 0;
};
template <std::size_t N>
struct field_traits<ktext<N>> {
  static constexpr FieldKind kind = FieldKind::text;
  static constexpr long count = 1, lower = 1, extent1 = 1;
  static constexpr std::size_t text_length = N;
};
template <class T, long Lo, long Hi>
struct field_traits<karray<T, Lo, Hi>> {
  static constexpr FieldKind kind = field_traits<T>::kind;
  static constexpr long count = Hi - Lo + 1, lower = Lo, extent1 = Hi - Lo + 1;
  static constexpr std::size_t text_length = field_traits<T>::text_length;
};
template <class T, long N1, long N2>
struct field_traits<karray2<T, N1, N2>> {
  static constexpr FieldKind kind = field_traits<T>::kind;
  static constexpr long count = N1 * N2, lower = 1, extent1 = N1;
  static constexpr std::size_t text_length = field_traits<T>::text_length;
};

template <class T>
constexpr FieldInfo make_field_info(const char *name, std::size_t offset, bool trailing) {
  using tr = field_traits<T>;
  return {name, tr::kind, offset, tr::count, tr::lower, tr::extent1, tr::text_length, trailing};
}

}  // namespace qv::tetra

#endif
