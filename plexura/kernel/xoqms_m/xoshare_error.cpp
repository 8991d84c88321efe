// The older path's error record, its status texts and report, the time
// stamp, the processor clock, the work structure's generator and the
// bounded file names.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/numerics/number_io.h"
#include "plexura/kernel/xoqms_m/xow.h"

namespace {

// Pairs the English and French wording of one status. Both pointers refer to string literals, so a
// StatusText can be returned by value and nothing has to be freed. The two copying functions and
// print_error_report all take their wording from here through status_text, so a new status needs
// only one new case.
struct StatusText {
  const char *english;
  const char *french;
};

// Gives a pair for any status, so callers need no check of their own. Statuses 0 and 1 have no
// case and get the default; -1 becomes 4294967295 in the comparison and ends there as well.
StatusText status_text(int status) {
  // Compared unsigned: a negative status is unknown too.
  switch (static_cast<unsigned>(status)) {
    case 2: return {"insufficient memory", "memoire insuffisante"};
    case 3: return {"file error", "erreur de fichier"};
    case 4: return {"data error", "erreur dans les donnees"};
    case 5: return {"topology error", "erreur de type topologique"};
    case 6: return {"geometry error", "erreur de type geometrique"};
    case 7: return {"numerical error", "erreur de type numerique"};
    case 8: return {"interruption", "interruption"};
    default: return {"unknown status number", "numero de statut inconnu"};
  }
}

// Copies with the bound of `size`, the rest filled with terminators; the
// text is always terminated, cut when it does not fit.
void copy_bounded(const char *text, char *buffer, std::size_t size) {
  // Without this test a size of 0 would make size - 1 wrap to a huge index.
  if (!buffer || size == 0) return;
  // strncpy leaves out the terminator when the text fills the buffer, which is why the last byte
  // is set afterwards. With size 5, "file error" becomes "file".
  std::strncpy(buffer, text, size);
  buffer[size - 1] = '\0';
}

}  // namespace

// Overwrites the single record in w, so only the latest error is kept. Unit and text are cut to
// their arrays. The status comes back unchanged, which lets a caller raise and return in one
// statement.
int xo_raise_errorv(xow *w, const char *unit, int line, int status, const char *format, std::va_list args) {
  xo_error_record &e = w->error;
  std::snprintf(e.unit, sizeof e.unit, "%s", unit);
  e.line = line;
  e.status = status;
  // Written first so that a null format still leaves a text, such as "error 4" for status 4.
  std::snprintf(e.text, sizeof e.text, "error %d\n", status);
  if (format) qv::vformat_c(e.text, sizeof e.text, format, args);
  return status;
}

int xo_raise_error(xow *w, const char *unit, int line, int status, const char *format, ...) {
  va_list args;
  va_start(args, format);
  xo_raise_errorv(w, unit, line, status, format, args);
  va_end(args);
  return status;
}

void status_text_english(int status, char *buffer, std::size_t size) {
  copy_bounded(status_text(status).english, buffer, size);
}

void status_text_french(int status, char *buffer, std::size_t size) {
  copy_bounded(status_text(status).french, buffer, size);
}

// Builds the text in w->message, which each send overwrites, and then hands that same buffer to
// whichever receivers are set. With neither base nor debug_copy the text just stays in the buffer.
void xo_sendv(xow *w, const char *format, std::va_list args) {
  qv::vformat_c(w->message, sizeof w->message, format, args);
  if (w->base) w->base->send_uncut(nullptr, 0, w->message);
  if (w->up.debug_copy) w->up.debug_copy(w, w->message);
}

void xo_send(xow *w, const char *format, ...) {
  va_list args;
  va_start(args, format);
  xo_sendv(w, format, args);
  va_end(args);
}

// Only reads the record, so the report can be repeated. It goes out in several sends, and each of
// them replaces w->message.
void print_error_report(xow *w) {
  const xo_error_record &e = w->error;
  const StatusText t = status_text(e.status);
  xo_send(w, "\n!!!!!!!! ERROR !!!!!!!! (begin)\n");
  xo_send(w, "Error detected by program file %s, line %d, status %d\n", e.unit, e.line, e.status);
  xo_send(w, "- message in English: %s\n", t.english);
  xo_send(w, "- message in French:  %s\n", t.french);
  xo_send(w, "- more detailed text:\n");
  // strnlen stops at the end of the array even when no terminator is there. An empty text gives n
  // = 0, takes the else branch and prints a bare newline, so e.text[n - 1] is never read at -1.
  const std::size_t n = strnlen(e.text, sizeof e.text);
  // The record's text may fill its whole width: print it bounded.
  if (n > 0 && e.text[n - 1] == '\n')
    xo_send(w, "%.*s", static_cast<int>(n), e.text);
  else
    xo_send(w, "%.*s\n", static_cast<int>(n), e.text);
  xo_send(w, "!!!!!!!! ERROR !!!!!!!! (end)\n\n");
}

// The divisor is the clock() rate that POSIX fixes at one million ticks per second. The pointer is
// optional; the value is returned in either case.
double cpu_seconds(double *seconds) {
  const double value = static_cast<double>(std::clock()) / 1e6;
  if (seconds) *seconds = value;
  return value;
}

void print_time_stamp(xow *w) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // After a failed conversion the fields are zeroed, and the stamp reads 00/01/1900 00:00:00.
  if (!localtime_r(&now, &local)) local = std::tm{};
  // A clock supplied in w takes the place of the processor time of this process.
  const double cpu = w->cpu_clock ? w->cpu_clock() : cpu_seconds(nullptr);
  xo_send(w, "local time %.2d/%.2d/%.4d %.2d:%.2d:%.2d - cpu clock %g seconds\n", local.tm_mday, local.tm_mon + 1,
          local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, cpu);
}

// Multiplicative generator: each value is the previous one times 48271, modulo 2147483647. From
// state 1 it gives 48271 and then 182605794. The state lives in w, so equal seeds give equal
// sequences.
std::int32_t xo_random(xow *w) {
  std::uint32_t &s = w->random_state;
  // A zero state would yield 0 for ever, so an unseeded generator starts at 1.
  if (s == 0) s = 1;
  // The product needs 64 bits. The remainder is below 2147483647, so the signed result is never
  // negative.
  s = static_cast<std::uint32_t>((static_cast<std::uint64_t>(s) * 48271u) % 2147483647u);
  return static_cast<std::int32_t>(s);
}

void xo_seed_random(xow *w, std::uint32_t seed) {
  // 0 and multiples of the modulus would stick at 0.
  seed %= 2147483647u;
  // Seeds 0 and 2147483647 both end up as state 1, and so does 2147483648.
  w->random_state = seed == 0 ? 1 : seed;
}

// Joins file_dir and prefix without a separator, so file_dir has to bring its own. Prefix "p",
// geom 2, adapt 3 and extension "mesh" give "p.2.3.mesh" after the directory.
bool xo_patch_file_name(xow *w, const char *prefix, int geom, int adapt, const char *extension) {
  const int n = std::snprintf(w->file_name, sizeof w->file_name, "%s%s.%d.%d.%s", w->file_dir, prefix, geom, adapt,
                              extension);
  // snprintf returns the length the whole text needs without its terminator, so a result equal to
  // the array size already means a cut; a negative one means a formatting failure.
  const bool fits = n >= 0 && n < static_cast<int>(sizeof w->file_name);
  if (!fits) w->file_name[0] = '\0';  // never a cut path
  return fits;
}

bool xo_dir_file_name(xow *w, const char *name) {
  const int n = std::snprintf(w->file_name, sizeof w->file_name, "%s%s", w->file_dir, name);
  const bool fits = n >= 0 && n < static_cast<int>(sizeof w->file_name);
  // An empty name marks the failure for later users too: read_mesh2d and write_mesh2d then open
  // nothing and raise status 3.
  if (!fits) w->file_name[0] = '\0';
  return fits;
}
