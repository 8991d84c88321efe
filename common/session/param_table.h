#ifndef QV_PARAM_TABLE_H
#define QV_PARAM_TABLE_H

// A typed parameter table from which a session's set_param and get_param
// answer: each parameter has a name, other accepted names, a kind, a range
// and a default. Values are read independently of the process's locale.
// The library keeps its own messages and statuses: the table only says
// what is wrong (unknown name, a value that does not parse, out of range).

#include <array>
#include <cstddef>

#include "common/numerics/number_io.h"

namespace qv {

enum class param_kind {
  boolean,  // "yes", "1", "true" / "no", "0", "false"
  integer,
  real,
  size,     // a real; with kRelative, a trailing 'r' makes it relative to the model
  keyword,  // one of a list of words, stored as its index
  text,
};

enum param_flags : unsigned {
  kMinOpen = 1u,   // the lower bound itself is refused (a size > 0)
  kMaxOpen = 2u,
  kRelative = 4u,  // accepts "0.01r" (only a lower-case 'r' with kExactCase)
  kExactCase = 8u, // booleans, keywords and the relative mark match in case
};

struct param_def {
  const char *name;
  const char *aliases;   // other accepted names, '|'-separated, or nullptr
  param_kind kind;
  double min, max;       // accepted range of integer, real and size values
  unsigned flags;
  const char *keywords;  // keyword kind: the accepted words, '|'-separated
  const char *default_text;
};

// The most worker threads a session's thread-count parameter accepts: far
// above any machine's cores, low enough that a run never spends its time
// creating threads or their stacks before it fails for memory.
inline constexpr int kMaxThreadCount = 1024;

enum class param_result { ok, unknown_name, bad_value, out_of_range, no_memory };

struct param_value {
  double number = 0;      // booleans 0 or 1, integers, reals, sizes
  bool relative = false;  // a size given with a trailing 'r'
  int keyword = -1;       // keyword kind: index of the word
  char *text = nullptr;   // text kind: an owned copy
  // Why a number did not read (none when it read but fell out of the
  // parameter's range: `number` then holds it).
  value_fault fault = value_fault::none;
};

// Every value is read as read_real_value and read_integer_value read it
// (number_io.h): the whole text, blanks around it allowed, in decimal;
// integers refuse fractions and values beyond their range, reals NaN and
// infinities; booleans and keywords are whole words (blanks around them
// allowed).
bool parse_param_real(const char *text, double &out);
bool parse_param_integer(const char *text, long long &out);
// An integer as the C library's strtoll reads it with base 0, for libraries
// whose callers give "0x10" or "010": leading blanks skipped, a sign, then
// hexadecimal after "0x", octal after a leading 0, else decimal; the whole
// text must be read. bad_value when it does not read, out_of_range when it
// does not fit a long long.
param_result parse_param_c_integer(const char *text, long long &out);

// The reading of a table without its values, for a library that stores
// each value in fields of its own: the index of the parameter called
// `name` (or one of its aliases) in defs[0, count), -1 if none; `text` read
// as `def` takes it; and the default of `def` as read from its text (a
// default outside the range, such as a "not set" -1, kept as a number;
// nothing for the text kind).
int find_param(const param_def *defs, int count, const char *name);
param_result parse_param(const param_def &def, const char *text, param_value &out);
void read_default(const param_def &def, param_value &out);

// The reason a value was refused, for a library's message: "is not a
// number", "has characters after the number", "is not one of: a, b, c"
// (the words of a keyword), "is out of range" ("" when it was accepted).
// Written into out (cut to size).
void describe_refusal(const param_def &def, param_result result, const param_value &value, char *out,
                      std::size_t size);

// Definitions of the common kinds for a library's table, all read with the
// library's `Flags`: booleans, 32-bit integers, finite reals, words and
// texts.
template <unsigned Flags>
struct param_defs {
  static constexpr param_def boolean(const char *name, const char *aliases = nullptr,
                                     const char *default_text = nullptr) {
    return {name, aliases, param_kind::boolean, 0, 1, Flags, nullptr, default_text};
  }
  static constexpr param_def integer(const char *name, const char *aliases = nullptr,
                                     const char *default_text = nullptr) {
    return {name, aliases, param_kind::integer, -2147483648.0, 2147483647.0, Flags, nullptr, default_text};
  }
  static constexpr param_def real(const char *name, const char *aliases = nullptr,
                                  const char *default_text = nullptr) {
    return {name, aliases, param_kind::real, -1.7976931348623157e308, 1.7976931348623157e308, Flags, nullptr,
            default_text};
  }
  static constexpr param_def words(const char *name, const char *aliases, const char *list,
                                   const char *default_text = nullptr) {
    return {name, aliases, param_kind::keyword, 0, 0, Flags, list, default_text};
  }
  static constexpr param_def text(const char *name, const char *default_text = nullptr) {
    return {name, nullptr, param_kind::text, 0, 0, Flags, nullptr, default_text};
  }
};

// The definitions of a library's rows (each with a `def` member), as one
// array for find_param and parse_param.
template <class Row, std::size_t N>
constexpr std::array<param_def, N> definitions_of(const Row (&rows)[N]) {
  std::array<param_def, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = rows[i].def;
  return out;
}

class param_table {
 public:
  // `defs` must outlive the table. Values start at their defaults.
  param_table(const param_def *defs, int count);
  ~param_table();
  param_table(const param_table &) = delete;
  param_table &operator=(const param_table &) = delete;

  // Index of the parameter called `name` (or one of its aliases), -1 if none.
  int find(const char *name) const;
  const param_def &definition(int index) const { return defs_[index]; }
  int count() const { return count_; }

  // Reads `text` as parameter `index` would take it, without storing it.
  param_result parse(int index, const char *text, param_value &out) const;
  // Finds, reads and stores; *index (if given) names the parameter found.
  param_result set(const char *name, const char *text, int *index = nullptr);
  param_result reset(int index);  // back to the default
  const param_value &value(int index) const { return values_[index]; }
  // The current value as text ("yes"/"no", the word, the number with an
  // 'r' when relative, or the text); false when it does not fit.
  bool format(int index, char *out, std::size_t size) const;

 private:
  const param_def *defs_;
  int count_;
  param_value *values_;
};

}  // namespace qv

#endif
