#ifndef QV_CLEANER_TAVREL_PM_IO_H
#define QV_CLEANER_TAVREL_PM_IO_H

// Numbered file units on C streams (5 reader, 6 standard output, 0 standard
// error, 80 the trace file, 99 the null sink, others opened by name or as
// scratch files), the line writer of the patch mesher's edit formats, and
// the system values answered from the environment.

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// One item of an output list: an integer, a real, or a text (any bytes,
// byte 0 included).
struct pm_item {
  enum class kind { integer, real, text } k;
  word i = 0;
  double r = 0.0;
  std::string_view s;

  pm_item() : k(kind::integer) {}
  template <std::integral T>
  pm_item(T v) : k(kind::integer), i(static_cast<word>(v)) {}
  template <std::floating_point T>
  pm_item(T v) : k(kind::real), r(static_cast<double>(v)) {}
  pm_item(std::string_view v) : k(kind::text), s(v) {}
  pm_item(const char *v) : k(kind::text), s(v) {}
};

// Writes the items on `unit` under an edit format such as
// "(' LIBERE: ',A4,2X,A16,1X,I9)": quoted texts ('' is a quote), nH
// texts, Iw, Fw.d, Ew.d, Aw and A, Lw, nX, /, repeat counts and groups.
// Output stops at the first data descriptor left without an item; items
// left at the end of the format start a new line from the last group.
// A value too wide for its field prints as asterisks. An integer given to
// A is a name word (its first four bytes).
void pm_write(word unit, std::string_view format, std::initializer_list<pm_item> items = {});
// The same with the items of an array.
void pm_write_items(word unit, std::string_view format, const pm_item *items, std::size_t count);
// A list-directed line: a leading blank, texts as they are, numbers after
// one blank (integers in 20 columns, reals in 25).
void pm_write_list(word unit, std::initializer_list<pm_item> items);
// A C format of the caller's own (never a text from outside).
void pm_printf(word unit, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The stream behind a unit: stdout for 6, stderr for 0, the open stream,
// or null when output to it is discarded.
std::FILE *pm_unit_stream(word unit);

// open_ffile(unit, name, length): a positive unit on the file (status
// "UNKNOWN": appended to when it exists, created 0600 when missing, a
// symbolic link refused); a negative unit -unit as a scratch file; 0 does
// nothing. "/dev/null" is the null sink. Returns 0, or -1 when the file
// could not be opened (the unit stays closed).
int open_ffile(word unit, const char *file_name, word name_length);
void close_ffile(word unit);
void pm_close_trace_unit();

// The answer for a system value name ("IMPRIMANTE", "LANGUE", "LECTEUR",
// "BAVARD", "GRAND", ...), reading the environment first when needed.
word pm_system_value(std::string_view name);
// The answering core: `value` unchanged for a name outside the table.
void pm_env_variable(std::string_view name, word &value);

// The leading decimal integer of an environment text, clamped to 32 bits;
// 0 when there is none. Exposed for the tests.
word pm_parse_env_integer(const char *text);

}  // namespace tavrel

#endif
