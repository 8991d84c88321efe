#include "core/src/files/kwfile.h"

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "common/support/output_path.h"
#include "common/support/qv_memory.h"
#include "core/src/files/output_file.h"
#include "common/numerics/number_io.h"

namespace qv {

#define QV_KWFILE_ROW(code, id, name, counted, format) {name, counted, format},
const KwKeywordRow kwfile_keyword_table[kwfile_keyword_count] = {QV_KWFILE_KEYWORDS(QV_KWFILE_ROW)};
#undef QV_KWFILE_ROW

namespace {

// The system's limit (PATH_MAX, its terminating zero included).
constexpr std::size_t kMaxNameLength = kOutputPathSize - 1;
constexpr int kMaxWord = 1023;
constexpr int kFormatCapacity = 64;  // longest expanded non-solution format is 33
constexpr std::size_t kBufferSize = 1 << 16;
constexpr std::int32_t kSwappedOne = 0x01000000;

enum KeywordKind : int { kAbsent = 0, kSingle = 1, kCounted = 2, kSolution = 3 };

struct Keyword {
  int kind;
  int nfields;
  int min_line_bytes;  // binary bytes of a line whose "n" fields are empty
  bool all_int;
  bool fixed;  // no "n" field: every line has min_line_bytes
  int lines;
  int ntypes;
  int solution_size;
  int *types;  // ntypes codes, owned
  long long position;
  long long line;                // text: the line of `position`
  char format[kFormatCapacity];  // expanded; empty for solution keywords
};

constexpr std::size_t kErrorSize = 320;

struct Record {
  int dimension;
  int version;
  int mode;
  bool binary;
  bool swap;
  int errors;
  long long line;  // text: the line being read, from 1
  long long item;  // the line of the keyword being read, from 1
  char error[kErrorSize];  // the first fault found, "" while none
  int unknown_keywords;
  long long first_unknown_line;
  char first_unknown[64];
  long long pending_next;  // next-position field still to fill, or -1
  int current;             // keyword being written
  long long lines_left;
  std::FILE *file;
  OutputFile out;    // when writing: the file under a temporary name
  long long length;  // file length when reading
  Keyword keywords[kwfile_keyword_count];
  char name[kMaxNameLength + 1];
  // One buffer: read-ahead when reading, pending output when writing.
  long long buffer_offset;  // file offset of buffer[0]
  std::size_t buffer_length;
  std::size_t buffer_pos;
  unsigned char buffer[kBufferSize];
};

// --- table of open files --------------------------------------------------

std::mutex g_table_mutex;
std::atomic<Record *> g_slots[kwfile_max_files];

Record *lookup(int index) {
  if (index < 1 || index > kwfile_max_files) return nullptr;
  return g_slots[index - 1].load(std::memory_order_acquire);
}

int reserve_slot(Record *record) {
  std::lock_guard lock(g_table_mutex);
  for (int i = 0; i < kwfile_max_files; ++i) {
    if (!g_slots[i].load(std::memory_order_relaxed)) {
      g_slots[i].store(record, std::memory_order_release);
      return i + 1;
    }
  }
  return 0;
}

Record *release_slot(int index) {
  std::lock_guard lock(g_table_mutex);
  return g_slots[index - 1].exchange(nullptr, std::memory_order_acq_rel);
}

void free_record(Record *record) {
  for (Keyword &k : record->keywords) quorvane_free(k.types);
  quorvane_free(record);
}

// --- faults -----------------------------------------------------------------

thread_local char g_open_error[kErrorSize];
// Why this thread's last write failed for a reason of the system.
constexpr std::size_t kWriteFailureSize = 1024;
thread_local char g_write_failure[kWriteFailureSize];

// A text too long for the room keeps its start and its end (the reason).
void keep_write_failure(const char *text) {
  const std::size_t n = std::strlen(text), room = sizeof g_write_failure - 1;
  if (n <= room) {
    std::memcpy(g_write_failure, text, n + 1);
    return;
  }
  constexpr std::size_t kHead = 200;
  std::memcpy(g_write_failure, text, kHead);
  std::memcpy(g_write_failure + kHead, "...", 3);
  std::memcpy(g_write_failure + kHead + 3, text + n - (room - kHead - 3), room - kHead - 3 + 1);
}

void keep_write_failure(const OutputFile &out) { keep_write_failure(out.failure() ? out.failure() : ""); }

const char *keyword_name(int code) { return code > 0 && code < kwfile_keyword_count ? kwfile_keyword_table[code].name : "header"; }

// Counts a fault of the file; the first one keeps its description.
template <class... Args>
void fault(Record &r, const char *format, Args... args) {
  ++r.errors;
  if (r.error[0]) return;
  if constexpr (sizeof...(Args) == 0)
    std::snprintf(r.error, kErrorSize, "%s", format);
  else
    std::snprintf(r.error, kErrorSize, format, args...);
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A word as a message quotes it: cut short, so that a long one stays
// readable, and a control byte in it written as \xNN, so that a NUL cannot
// cut the quotation.
struct Quoted {
  char text[40];
  explicit Quoted(const char *word) : Quoted(word, std::strlen(word)) {}
  Quoted(const char *word, std::size_t n) {
    auto width = [](unsigned char c) -> std::size_t { return is_control(c) ? 4 : 1; };
    std::size_t whole = 0;
    for (std::size_t i = 0; i < n; ++i) whole += width(static_cast<unsigned char>(word[i]));
    const std::size_t room = whole < sizeof text ? whole : 32;
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(word[i]);
      if (at + width(c) > room) break;
      if (is_control(c))
        at += static_cast<std::size_t>(std::snprintf(text + at, sizeof text - at, "\\x%02x", c));
      else
        text[at++] = static_cast<char>(c);
    }
    if (room < whole) {
      std::memcpy(text + at, "...", 4);
      return;
    }
    text[at] = '\0';
  }
};

// The first control byte of a word (blanks end words, so none is one),
// -1 when there is none.
int control_byte(const char *word, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (is_control(static_cast<unsigned char>(word[i]))) return static_cast<unsigned char>(word[i]);
  return -1;
}

// What a message adds after a word refused for a control byte in it.
struct ControlNote {
  char text[48] = "";
  ControlNote(const char *word, std::size_t n) {
    if (const int c = control_byte(word, n); c >= 0)
      std::snprintf(text, sizeof text, " (a control byte, 0x%02x, inside the word)", c);
  }
};

// --- byte order -------------------------------------------------------------

template <class T>
T byte_swapped(T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  std::reverse(bytes, bytes + sizeof(T));
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// --- buffered input ---------------------------------------------------------

long long tell(const Record &r) { return r.buffer_offset + static_cast<long long>(r.buffer_pos); }

bool refill(Record &r) {
  r.buffer_offset += static_cast<long long>(r.buffer_length);
  r.buffer_pos = 0;
  r.buffer_length = std::fread(r.buffer, 1, kBufferSize, r.file);
  return r.buffer_length > 0;
}

bool seek_to(Record &r, long long position) {
  if (position < 0) return false;
  if (position >= r.buffer_offset && position <= r.buffer_offset + static_cast<long long>(r.buffer_length)) {
    r.buffer_pos = static_cast<std::size_t>(position - r.buffer_offset);
    return true;
  }
  if (fseeko(r.file, static_cast<off_t>(position), SEEK_SET) != 0) return false;
  r.buffer_offset = position;
  r.buffer_length = 0;
  r.buffer_pos = 0;
  return true;
}

int peek_char(Record &r) {
  if (r.buffer_pos == r.buffer_length && !refill(r)) return EOF;
  return r.buffer[r.buffer_pos];
}

// Copies n bytes; a short transfer counts as an error of the file. What
// the buffer cannot hold comes straight from the file, without passing
// through the buffer.
bool read_bytes(Record &r, void *destination, std::size_t n) {
  auto *out = static_cast<unsigned char *>(destination);
  while (n > 0) {
    if (r.buffer_pos == r.buffer_length && n >= kBufferSize) {
      r.buffer_offset += static_cast<long long>(r.buffer_length);
      r.buffer_length = r.buffer_pos = 0;
      const std::size_t got = std::fread(out, 1, n, r.file);
      r.buffer_offset += static_cast<long long>(got);
      if (got == n) return true;
      ++r.errors;
      return false;
    }
    if (r.buffer_pos == r.buffer_length && !refill(r)) {
      ++r.errors;
      return false;
    }
    std::size_t chunk = std::min(n, r.buffer_length - r.buffer_pos);
    std::memcpy(out, r.buffer + r.buffer_pos, chunk);
    r.buffer_pos += chunk;
    out += chunk;
    n -= chunk;
  }
  return true;
}

bool skip_bytes(Record &r, long long n) {
  long long target = tell(r) + n;
  if (n < 0 || target > r.length) {
    ++r.errors;
    seek_to(r, r.length);
    return false;
  }
  return seek_to(r, target);
}

template <class T>
bool read_value(Record &r, T &value) {
  T v;
  if (!read_bytes(r, &v, sizeof(T))) return false;
  value = r.swap ? byte_swapped(v) : v;
  return true;
}

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Blanks and comments: a "#" where a word would begin starts a comment that
// runs to the end of its line, wherever that word would stand (before the
// header, between keywords, after a keyword or its count, among the numbers
// of a line). A "#" inside a word is part of the word.
void skip_spaces(Record &r) {
  while (true) {
    int c = peek_char(r);
    if (c == '#') {
      do {
        ++r.buffer_pos;
        c = peek_char(r);
      } while (c != EOF && c != '\n');
    }
    if (c == EOF || !is_space(c)) return;
    if (c == '\n') ++r.line;
    ++r.buffer_pos;
  }
}

// The next white-space separated word, cut at kMaxWord characters (the rest
// of a longer word is consumed); its length, 0 when the file ends first.
// Every byte but a blank belongs to the word, a NUL too: the length, not
// the terminator, says where it ends. The character after it stays unread.
int read_word(Record &r, char (&word)[kMaxWord + 1]) {
  skip_spaces(r);
  int n = 0;
  for (int c = peek_char(r); c != EOF && !is_space(c); c = peek_char(r)) {
    if (n < kMaxWord) word[n++] = static_cast<char>(c);
    ++r.buffer_pos;
  }
  word[n] = '\0';
  return n;
}

bool same_word(const char *word, int n, const char *name) {
  return std::strlen(name) == static_cast<std::size_t>(n) && std::memcmp(word, name, static_cast<std::size_t>(n)) == 0;
}

// A word that starts a keyword or an unknown keyword: what ends the data of
// a keyword. ("nan" and "inf" begin with a letter too; they are no value the
// data may hold.)
bool ends_data(const char *word) {
  const char c = word[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The next text value of `keyword`: a whole word that is an integer (or a
// finite real). Anything else is a fault of the file naming the keyword,
// the line and the word; the value is then unchanged. A word that ends the
// data is left unread.
bool scan_int(Record &r, int &value, int keyword) {
  skip_spaces(r);
  const long long line = r.line;
  char word[kMaxWord + 1];
  const int n = read_word(r, word);
  if (n == 0) {
    fault(r, "\"%s\" line %lld: the file ends where an integer belongs", keyword_name(keyword), line);
    return false;
  }
  const char *last = word + n;
  const char *end = nullptr;
  if (parse_int(word, last, value, &end) && end == last) return true;
  fault(r, "\"%s\" line %lld: found \"%s\" where an integer belongs%s", keyword_name(keyword), line,
        Quoted(word, n).text, ControlNote(word, n).text);
  return false;
}

bool scan_real(Record &r, double &value, int keyword) {
  skip_spaces(r);
  const long long line = r.line;
  char word[kMaxWord + 1];
  const int n = read_word(r, word);
  if (n == 0) {
    fault(r, "\"%s\" line %lld: the file ends where a real belongs", keyword_name(keyword), line);
    return false;
  }
  const char *last = word + n;
  const char *end = nullptr;
  double v = 0;
  if (parse_real(word, last, v, &end) && end == last) {
    if (std::isfinite(v)) {
      value = v;
      return true;
    }
    fault(r, "\"%s\" line %lld: found \"%s\" where a finite real belongs", keyword_name(keyword), line,
          Quoted(word, n).text);
    return false;
  }
  fault(r, "\"%s\" line %lld: found \"%s\" where a real belongs%s", keyword_name(keyword), line,
        Quoted(word, n).text, ControlNote(word, n).text);
  return false;
}

// --- buffered output --------------------------------------------------------

long long write_position(const Record &r) {
  return r.buffer_offset + static_cast<long long>(r.buffer_length);
}

void flush(Record &r) {
  if (r.buffer_length == 0) return;
  if (std::fwrite(r.buffer, 1, r.buffer_length, r.file) != r.buffer_length) ++r.errors;
  r.buffer_offset += static_cast<long long>(r.buffer_length);
  r.buffer_length = 0;
}

void write_bytes(Record &r, const void *source, std::size_t n) {
  if (n > kBufferSize - r.buffer_length) {
    flush(r);
    if (n > kBufferSize) {
      if (std::fwrite(source, 1, n, r.file) != n) ++r.errors;
      r.buffer_offset += static_cast<long long>(n);
      return;
    }
  }
  std::memcpy(r.buffer + r.buffer_length, source, n);
  r.buffer_length += n;
}

template <class T>
void write_value(Record &r, T value) {
  write_bytes(r, &value, sizeof(T));
}

template <class... Args>
void write_text(Record &r, const char *format, Args... args) {
  constexpr std::size_t kRoom = 128;  // longest single field or keyword line fits
  if (kBufferSize - r.buffer_length < kRoom) flush(r);
  int n = std::snprintf(reinterpret_cast<char *>(r.buffer + r.buffer_length), kRoom, format, args...);
  if (n < 0 || static_cast<std::size_t>(n) >= kRoom) {
    ++r.errors;
    return;
  }
  r.buffer_length += static_cast<std::size_t>(n);
}

void write_literal(Record &r, const char *text) { write_bytes(r, text, std::strlen(text)); }

// As "%d " prints it, without the formatter: a mesh's text is mostly these.
// (std::to_chars for int is a header template whose instances the library
// would export.) Two digits a step, straight into the buffer.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int decimal_digits(std::uint32_t m) {
  int n = 1;
  for (std::uint32_t bound = 10; n < 10 && m >= bound; bound *= 10) ++n;
  return n;
}

void write_int_text(Record &r, int v) {
  constexpr std::size_t kLongest = 12;  // sign, ten digits, blank
  if (kBufferSize - r.buffer_length < kLongest) flush(r);
  char *const start = reinterpret_cast<char *>(r.buffer + r.buffer_length);
  char *p = start;
  std::uint32_t m = static_cast<std::uint32_t>(v);
  if (v < 0) {
    *p++ = '-';
    m = 0u - m;
  }
  char *q = p + decimal_digits(m);
  const std::size_t length = static_cast<std::size_t>(q - start) + 1;
  *q = ' ';
  while (m >= 100) {
    const std::uint32_t pair = 2 * (m % 100);
    m /= 100;
    *--q = kDigitPairs[pair + 1];
    *--q = kDigitPairs[pair];
  }
  if (m >= 10) {
    *--q = kDigitPairs[2 * m + 1];
    *--q = kDigitPairs[2 * m];
  } else {
    *--q = static_cast<char>('0' + m);
  }
  r.buffer_length += length;
}

// The shortest text that reads back to the same bits (of the float in
// version 1), whatever the locale.
void write_real_text(Record &r, double v) {
  char text[kRealTextSize + 1];
  int n = r.version == 1 ? format_real_single(text, kRealTextSize, static_cast<float>(v))
                         : format_real(text, kRealTextSize, v);
  if (n < 0) {
    ++r.errors;
    return;
  }
  text[n++] = ' ';
  write_bytes(r, text, static_cast<std::size_t>(n));
}

void write_real_binary(Record &r, double v) {
  if (r.version == 1)
    write_value(r, static_cast<float>(v));
  else
    write_value(r, v);
}

// A file position as the version stores it: 4 bytes, 8 in version 3.
void write_position_field(Record &r, long long position) {
  if (r.version == 3) {
    write_value(r, static_cast<std::int64_t>(position));
  } else {
    if (position > INT32_MAX) ++r.errors;  // cannot be represented
    write_value(r, static_cast<std::int32_t>(position));
  }
}

// --- keyword formats ----------------------------------------------------------

int solution_size(int dimension, std::span<const int> types) {
  int size = 0;
  for (int t : types) {
    if (t == 1) size += 1;
    if (t == 2) size += dimension;
    if (t == 3) size += dimension * (dimension + 1) / 2;
    if (t == 4) size += dimension * dimension;
  }
  return size;
}

// Fills the kind, the expanded format and the line sizes of a keyword whose
// types (if any) are already in place.
void expand(const Record &r, int code, Keyword &k) {
  const KwKeywordRow &row = kwfile_keyword_table[code];
  const bool solution = std::strcmp(row.format, "sr") == 0;
  k.kind = !row.counted ? kSingle : solution ? kSolution : kCounted;
  const int real_bytes = r.version == 1 ? 4 : 8;
  k.format[0] = '\0';
  if (solution) {
    k.solution_size =
        solution_size(r.dimension, std::span<const int>(k.types, static_cast<std::size_t>(k.ntypes)));
    k.nfields = k.solution_size;
    k.min_line_bytes = k.solution_size * real_bytes;
    k.all_int = false;
    return;
  }
  k.solution_size = 0;
  int n = 0;
  for (const char *f = row.format; *f; ++f) {
    char letter = *f;
    int repeat = 1;
    if ((letter == 'd' || letter == 's') && f[1]) {
      repeat = letter == 'd' ? r.dimension : 0;
      letter = *++f;
    }
    for (int j = 0; j < repeat && n < kFormatCapacity - 1; ++j) k.format[n++] = letter;
  }
  k.format[n] = '\0';
  k.nfields = n;
  k.min_line_bytes = 0;
  k.all_int = true;
  k.fixed = true;
  for (int j = 0; j < n; ++j) {
    k.min_line_bytes += k.format[j] == 'r' ? real_bytes : 4;
    if (k.format[j] != 'i') k.all_int = false;
    if (k.format[j] == 'n') k.fixed = false;
  }
}

bool usable_code(int code) { return code >= 1 && code < kwfile_keyword_count && code != KwBody; }

// --- opening ----------------------------------------------------------------

// Binary or text from the last six characters of the name; false when none
// of the four extensions lies there.
bool kind_from_name(const char *name, bool &binary) {
  std::size_t length = std::strlen(name);
  const char *tail = name + (length > 6 ? length - 6 : 0);
  static constexpr struct {
    const char *extension;
    bool binary;
  } kExtensions[] = {{".meshb", true}, {".mesh", false}, {".solb", true}, {".sol", false}};
  for (const auto &e : kExtensions) {
    if (std::strstr(tail, e.extension)) {
      binary = e.binary;
      return true;
    }
  }
  return false;
}

// Records the keyword whose header was just read: its count, types, format
// and first-line position. `end` bounds its data (the next record or the end
// of the file). False for a count or type list no file of this size can hold.
bool record_keyword(Record &r, int code, long long end) {
  Keyword &k = r.keywords[code];
  const char *name = kwfile_keyword_table[code].name;
  if (k.kind != kAbsent) {
    if (r.binary)
      fault(r, "\"%s\": the keyword appears a second time", name);
    else
      fault(r, "\"%s\" line %lld: the keyword appears a second time", name, r.line);
    return false;
  }
  quorvane_free(k.types);
  k = Keyword{};
  const KwKeywordRow &row = kwfile_keyword_table[code];
  const bool solution = row.counted && std::strcmp(row.format, "sr") == 0;
  int count = 1;
  if (row.counted) {
    count = 0;
    if (r.binary) {
      if (!read_value(r, count)) {
        fault(r, "\"%s\": the file ends in the record header", name);
        return false;
      }
    } else if (!scan_int(r, count, code)) {
      return false;
    }
    if (count < 0) {
      if (r.binary)
        fault(r, "\"%s\": the count %d is negative", name, count);
      else
        fault(r, "\"%s\" line %lld: the count %d is negative", name, r.line, count);
      return false;
    }
  }
  if (solution) {
    int ntypes = 0;
    if (r.binary) {
      if (!read_value(r, ntypes)) {
        fault(r, "\"%s\": the file ends in the record header", name);
        return false;
      }
    } else if (!scan_int(r, ntypes, code)) {
      return false;
    }
    if (ntypes < 0 || ntypes > kwfile_max_types) {
      fault(r, "\"%s\": %d solution types, not 0 to %d", name, ntypes, kwfile_max_types);
      return false;
    }
    k.types = alloc_array<int>(ntypes);
    if (!k.types) {
      fault(r, "\"%s\": no memory for %d solution types", name, ntypes);
      return false;
    }
    k.ntypes = ntypes;
    for (int t = 0; t < ntypes; ++t) {
      if (r.binary) {
        if (!read_value(r, k.types[t])) {
          fault(r, "\"%s\": the file ends in the record header", name);
          return false;
        }
      } else if (!scan_int(r, k.types[t], code)) {
        return false;
      }
    }
  }
  expand(r, code, k);
  k.lines = count;
  k.position = tell(r);
  k.line = r.line;
  if (row.counted) {
    // Every line takes room: refuse counts beyond what is left.
    long long left = std::max(0LL, end - k.position);
    long long per_line = r.binary ? std::max(1, k.min_line_bytes) : 2LL * std::max(1, k.nfields);
    if (static_cast<long long>(count) * per_line > left + (r.binary ? 0 : 1)) {
      if (r.binary)
        fault(r, "\"%s\": the count %d is more than the file holds", name, count);
      else
        fault(r, "\"%s\" line %lld: the count %d is more than the file holds", name, r.line, count);
      return false;
    }
    // A binary record of fixed lines is exactly its lines.
    if (r.binary && (k.fixed || k.kind == kSolution) && end != r.length &&
        static_cast<long long>(count) * k.min_line_bytes != end - k.position) {
      fault(r, "\"%s\": %d lines of %d bytes where the record holds %lld bytes", name, count,
            k.min_line_bytes, end - k.position);
      return false;
    }
  }
  return true;
}

// Steps over the text data of a keyword whose header was just read, word by
// word: as many values as its count and format announce, each a word that
// may be a number. A word that ends the data early is a fault.
bool skip_text_data(Record &r, int code) {
  const Keyword &k = r.keywords[code];
  const char *name = kwfile_keyword_table[code].name;
  char word[kMaxWord + 1];
  auto next_value = [&](long long item) {
    skip_spaces(r);
    const long long line = r.line;
    const int n = read_word(r, word);
    if (n == 0) {
      fault(r, "\"%s\" line %lld: the file ends in item %lld of %d", name, line, item + 1, k.lines);
      return false;
    }
    double special = 0;  // "nan" or "inf": a value, refused when read
    if (ends_data(word) && control_byte(word, static_cast<std::size_t>(n)) < 0 &&
        !parse_real(word, word + n, special)) {
      fault(r, "\"%s\" line %lld: found \"%s\" where item %lld of %d belongs (fewer items than the count)", name, line,
            Quoted(word, n).text, item + 1, k.lines);
      return false;
    }
    return true;
  };
  if (k.fixed || k.kind == kSolution) {
    for (long long item = 0; item < k.lines; ++item)
      for (int j = 0; j < k.nfields; ++j)
        if (!next_value(item)) return false;
    return true;
  }
  for (long long item = 0; item < k.lines; ++item) {
    for (int j = 0; j < k.nfields; ++j) {
      if (k.format[j] != 'n') {
        if (!next_value(item)) return false;
        continue;
      }
      int values = 0;
      if (!scan_int(r, values, code)) return false;
      if (values < 0) {
        fault(r, "\"%s\" line %lld: the count %d is negative", name, r.line, values);
        return false;
      }
      for (int m = 0; m < values; ++m)
        if (!next_value(item)) return false;
    }
  }
  return true;
}

int find_keyword(const char *word, int n) {
  for (int code = 1; code < kwfile_keyword_count; ++code)
    if (usable_code(code) && same_word(word, n, kwfile_keyword_table[code].name)) return code;
  return 0;
}

// Every word after the header is a keyword, its data, an unknown keyword
// or the data that follows an unknown keyword (skipped and counted for a
// note); comments go with the blanks. A number after the data of a known
// keyword belongs nowhere: a line more than the count, or a keyword lost.
bool scan_text(Record &r) {
  char word[kMaxWord + 1];
  int last = KwDimension;  // the keyword whose data ended last; 0 after an unknown one
  while (true) {
    skip_spaces(r);
    const long long line = r.line;
    const int n = read_word(r, word);
    if (n == 0) break;
    // No keyword or number holds a control byte: a word with one is
    // damage, never an unknown keyword or its data to skip.
    if (control_byte(word, static_cast<std::size_t>(n)) >= 0) {
      if (last != 0)
        fault(r, "\"%s\" line %lld: found \"%s\" where a keyword belongs%s", keyword_name(last), line,
              Quoted(word, n).text, ControlNote(word, n).text);
      else
        fault(r, "line %lld: found \"%s\" after an unknown keyword%s", line, Quoted(word, n).text,
              ControlNote(word, n).text);
      return false;
    }
    if (ends_data(word)) {
      const int code = find_keyword(word, n);
      if (code) {
        if (!record_keyword(r, code, r.length) || !skip_text_data(r, code)) return false;
        last = code;
        continue;
      }
      if (r.unknown_keywords++ == 0) {
        std::snprintf(r.first_unknown, sizeof r.first_unknown, "%s", Quoted(word, n).text);
        r.first_unknown_line = line;
      }
      last = 0;
      continue;
    }
    if (last == 0) continue;
    fault(r, "\"%s\" line %lld: found \"%s\" after its last item (more items than the count, or a keyword "
          "missing)", kwfile_keyword_table[last].name, line, Quoted(word, n).text);
    return false;
  }
  return true;
}

bool scan_binary(Record &r) {
  while (true) {
    long long start = tell(r);
    std::int32_t code = 0, next = 0;
    if (!read_value(r, code) || !read_value(r, next)) {
      fault(r, "the file ends inside a record header at byte %lld (no \"End\")", start);
      return false;
    }
    // Records only move forward: a position back or inside this record's
    // header would loop or overlap.
    if (next != 0 && (next > r.length || next < start + 8)) {
      fault(r, "the record at byte %lld (keyword code %d) gives the next one at byte %d, outside %lld to %lld", start,
            code, next, start + 8, r.length);
      return false;
    }
    // Only "End" closes the chain: a next position of 0 anywhere else would
    // drop every record after this one unseen.
    if (next == 0 && code != KwEnd) {
      if (usable_code(code))
        fault(
            r,
            "\"%s\": the record at byte %lld gives the next one at byte 0, before \"End\" (the records after "
            "it would be lost)",
            keyword_name(code), start);
      else
        fault(r,
              "the record at byte %lld (keyword code %d) gives the next one at byte 0, before \"End\" (the "
              "records after it would be lost)",
              start, code);
      return false;
    }
    if (usable_code(code) && !record_keyword(r, code, next ? next : r.length)) return false;
    if (next == 0 || code == KwEnd) return true;
    if (!seek_to(r, next)) return false;
  }
}

// Versions 1 and 2 are read; what a version number found means otherwise.
bool supported_version(Record &r, int version) {
  if (version == 1 || version == 2) return true;
  const char *meaning = version == 3   ? " (8-byte file positions)"
                        : version == 4 ? " (64-bit integers and file positions)"
                                       : "";
  if (r.binary)
    fault(r, "format version %d%s is not read, only versions 1 and 2", version, meaning);
  else
    fault(r, "\"MeshVersionFormatted\" line %lld: format version %d%s is not read, only versions 1 and 2",
          r.line, version, meaning);
  return false;
}

// A file of nothing but zero bytes (what a disk can leave of a file that
// was never written out), read from its start.
bool only_zero_bytes(Record &r) {
  if (!seek_to(r, 0)) return false;
  while (peek_char(r) != EOF) {
    if (std::any_of(r.buffer + r.buffer_pos, r.buffer + r.buffer_length,
                    [](unsigned char b) { return b != 0; }))
      return false;
    r.buffer_pos = r.buffer_length;
  }
  return true;
}

// 0, or -1 for version 3, after which the caller refuses the file.
bool read_header(Record &r, int &result) {
  result = 0;
  if (r.binary) {
    const auto ends = [&r] {
      fault(r, "the file ends inside its header (%lld bytes)", r.length);
      return false;
    };
    std::int32_t order = 0;
    if (!read_bytes(r, &order, 4)) return ends();
    if (order == kSwappedOne) {
      r.swap = true;
    } else if (order != 1) {
      fault(r, "it begins with the word %d where a binary mesh file has 1: not a binary mesh file", order);
      return false;
    }
    std::int32_t code = 0, next = 0;
    if (!read_value(r, r.version)) return ends();
    if (r.version == 3) result = -1;
    if (!supported_version(r, r.version)) return false;
    if (!read_value(r, code)) return ends();
    if (code != KwDimension) {
      fault(r, "the first record has the keyword code %d where \"Dimension\" (3) belongs", code);
      return false;
    }
    if (!read_value(r, next) || !read_value(r, r.dimension)) return ends();
    // Its next position is checked as every record's: back, into the
    // record, 0 or past the end would lose or repeat the records after it.
    const long long start = 8, after = tell(r);
    if (next == 0) {
      fault(r, "\"Dimension\": the record at byte %lld gives the next one at byte 0, before \"End\" (the records "
            "after it would be lost)", start);
      return false;
    }
    if (next > r.length || next < after) {
      fault(r, "\"Dimension\": the record at byte %lld gives the next one at byte %d, outside %lld to %lld", start,
            next, after, r.length);
      return false;
    }
    if (!seek_to(r, next)) return ends();
  } else {
    char word[kMaxWord + 1];
    auto find = [&](const char *wanted) {
      for (int n; (n = read_word(r, word)) > 0;)
        if (same_word(word, n, wanted)) return true;
      return false;
    };
    if (!find("MeshVersionFormatted")) {
      fault(r, "no \"MeshVersionFormatted\": not a mesh file");
      return false;
    }
    if (!scan_int(r, r.version, KwMeshVersionFormatted)) return false;
    if (r.version == 3) result = -1;
    if (!supported_version(r, r.version)) return false;
    if (!find("Dimension")) {
      fault(r, "no \"Dimension\" after \"MeshVersionFormatted\"");
      return false;
    }
    if (!scan_int(r, r.dimension, KwDimension)) return false;
    if (r.dimension != 2 && r.dimension != 3) {
      fault(r, "\"Dimension\" line %lld: dimension %d, not 2 or 3", r.line, r.dimension);
      return false;
    }
    return true;
  }
  if (r.dimension != 2 && r.dimension != 3) {
    fault(r, "dimension %d, not 2 or 3", r.dimension);
    return false;
  }
  return true;
}

int open_for_reading(Record &r, int *version, int *dimension) {
  // Before the open: a pipe would hold it until a writer came.
  if (const char *why = input_refusal(r.name)) {
    fault(r, "%s", why);
    return 0;
  }
  r.file = std::fopen(r.name, "rb");
  if (!r.file) {
    fault(r, "cannot be opened (%s)", std::strerror(errno));
    return 0;
  }
  note_run_input(fileno(r.file), r.name);
  r.line = 1;
  if (fseeko(r.file, 0, SEEK_END) != 0) return 0;
  r.length = static_cast<long long>(ftello(r.file));
  if (r.length < 0 || fseeko(r.file, 0, SEEK_SET) != 0) return 0;
  if (r.length == 0) {
    fault(r, "the file is empty");
    return 0;
  }
  if (peek_char(r) == 0 && only_zero_bytes(r)) {
    fault(r, "the file holds only zero bytes (%lld)", r.length);
    return 0;
  }
  if (!seek_to(r, 0)) return 0;
  int result = 0;
  if (!read_header(r, result)) return result;
  if (version) *version = r.version;
  if (dimension) *dimension = r.dimension;
  bool scanned = r.binary ? scan_binary(r) : scan_text(r);
  return scanned && r.errors == 0 ? 1 : 0;
}

// Starts a keyword in the file: fills the previous record's next position
// (binary) and writes the keyword's header.
void start_keyword(Record &r, int code) {
  Keyword &k = r.keywords[code];
  flush(r);
  if (r.binary) {
    if (r.pending_next >= 0) {
      long long here = write_position(r);
      if (fseeko(r.file, static_cast<off_t>(r.pending_next), SEEK_SET) != 0) ++r.errors;
      write_position_field(r, here);
      flush(r);
      r.buffer_offset = here;
      if (fseeko(r.file, static_cast<off_t>(here), SEEK_SET) != 0) ++r.errors;
    }
    write_value(r, static_cast<std::int32_t>(code));
    r.pending_next = write_position(r);
    write_position_field(r, 0);
    if (k.kind != kSingle) write_value(r, static_cast<std::int32_t>(k.lines));
    if (k.kind == kSolution) {
      write_value(r, static_cast<std::int32_t>(k.ntypes));
      for (int t = 0; t < k.ntypes; ++t) write_value(r, static_cast<std::int32_t>(k.types[t]));
    }
  } else {
    write_text(r, "\n%s\n", kwfile_keyword_table[code].name);
    if (k.kind != kSingle) write_text(r, "%d\n", k.lines);
    if (k.kind == kSolution) {
      write_text(r, "%d ", k.ntypes);
      for (int t = 0; t < k.ntypes; ++t) write_text(r, "%d ", k.types[t]);
      write_literal(r, "\n\n");
    }
  }
  r.current = code;
  r.lines_left = k.lines;
}

int open_for_writing(Record &r, int version, int dimension) {
  if (version < 1 || version > 3 || (dimension != 2 && dimension != 3)) return 0;
  r.version = version;
  r.dimension = dimension;
  r.file = r.out.open(r.name);
  if (!r.file) return 0;
  if (r.binary) {
    write_value(r, std::int32_t{1});
    write_value(r, static_cast<std::int32_t>(version));
    Keyword &k = r.keywords[KwDimension];
    expand(r, KwDimension, k);
    k.lines = 1;
    start_keyword(r, KwDimension);
    write_value(r, static_cast<std::int32_t>(dimension));
  } else {
    write_text(r, "MeshVersionFormatted %d\n\n", version);
    write_text(r, "Dimension %d\n", dimension);
  }
  r.lines_left = 0;
  flush(r);
  return r.errors == 0 ? 1 : 0;
}

int open_file(const char *name, int mode, int version, int dimension, int *version_out, int *dimension_out) {
  g_open_error[0] = '\0';
  if (mode == kwfile_mode_write) g_write_failure[0] = '\0';
  if (!name) return 0;
  if (std::strlen(name) > kMaxNameLength) {
    // Said as the output rule says it.
    if (mode == kwfile_mode_write) {
      OutputFile refused{};
      refused.open(name);
      keep_write_failure(refused);
      refused.discard();
    }
    return 0;
  }
  bool binary = false;
  if (!kind_from_name(name, binary)) {
    std::snprintf(g_open_error, kErrorSize,
                  "the name ends in none of .mesh, .meshb, .sol and .solb, which tell a keyword file's form");
    return 0;
  }
  if (mode != kwfile_mode_read && mode != kwfile_mode_write) return 0;
  auto *r = alloc_array<Record>(1);
  if (!r) return 0;
  std::strcpy(r->name, name);
  r->mode = mode;
  r->binary = binary;
  r->pending_next = -1;
  const int index = reserve_slot(r);
  if (!index) {
    free_record(r);
    return 0;
  }
  int result = mode == kwfile_mode_read ? open_for_reading(*r, version_out, dimension_out)
                                        : open_for_writing(*r, version, dimension);
  if (result == 1) return index;
  std::memcpy(g_open_error, r->error, kErrorSize);
  release_slot(index);
  if (mode == kwfile_mode_write) {
    keep_write_failure(r->out);
    r->out.discard();
  }
  else if (r->file)
    std::fclose(r->file);
  free_record(r);
  return result;
}

// --- lines --------------------------------------------------------------------

// Stores a value into the next slot of a span, dropping it past the end.
template <class T, class V>
void put(std::span<T> out, std::size_t &at, V value) {
  if (at < out.size()) out[at] = static_cast<T>(value);
  ++at;
}

// A binary real that is no number or infinite: a fault naming the line of
// the keyword being read. (Text reals are checked as they are parsed.)
bool finite_binary(Record &r, int keyword, double v) {
  if (std::isfinite(v)) return true;
  fault(r, "\"%s\" item %lld: a non-finite real (%g)", keyword_name(keyword), r.item, v);
  return false;
}

// A real field: false after a fault (the destination keeps its value).
bool read_real_field(Record &r, int keyword, double &v) {
  if (!r.binary) return scan_real(r, v, keyword);
  bool ok;
  if (r.version == 1) {
    float f = 0;
    ok = read_value(r, f);
    v = f;
  } else {
    ok = read_value(r, v);
  }
  if (!ok) {
    fault(r, "\"%s\" item %lld: the file ends inside it", keyword_name(keyword), r.item);
    return false;
  }
  return finite_binary(r, keyword, v);
}

bool read_int_field(Record &r, int keyword, int &value) {
  if (!r.binary) return scan_int(r, value, keyword);
  if (read_value(r, value)) return true;
  fault(r, "\"%s\" item %lld: the file ends inside it", keyword_name(keyword), r.item);
  return false;
}

template <class Real>
void read_solution_line(Record &r, int keyword, const Keyword &k, std::span<Real> reals) {
  std::size_t at = 0;
  for (int j = 0; j < k.nfields; ++j) {
    double v = 0;
    if (!read_real_field(r, keyword, v)) return;
    put(reals, at, v);
  }
}

// Reads one line; the first fault ends it, the destinations past it keep
// their values.
template <class Real>
void read_line(int index, int keyword, std::span<int> ints, std::span<Real> reals) {
  Record *r = lookup(index);
  if (!r || r->mode != kwfile_mode_read || keyword < 1 || keyword >= kwfile_keyword_count) return;
  const Keyword &k = r->keywords[keyword];
  if (k.kind == kAbsent) return;
  ++r->item;
  if (k.kind == kSolution) return read_solution_line(*r, keyword, k, reals);

  // Fixed-width lines of the reader's byte order straight from the buffer.
  const std::size_t bytes = static_cast<std::size_t>(k.min_line_bytes);
  if (r->binary && k.fixed && !r->swap && r->buffer_length - r->buffer_pos >= bytes) {
    const unsigned char *p = r->buffer + r->buffer_pos;
    r->buffer_pos += bytes;
    if (k.all_int && ints.size() >= static_cast<std::size_t>(k.nfields)) {
      std::memcpy(ints.data(), p, bytes);
      return;
    }
    std::size_t int_at = 0, real_at = 0;
    for (int j = 0; j < k.nfields; ++j) {
      if (k.format[j] != 'r') {
        int v;
        std::memcpy(&v, p, 4);
        put(ints, int_at, v);
        p += 4;
        continue;
      }
      double v;
      if (r->version == 1) {
        float f;
        std::memcpy(&f, p, 4);
        v = f;
        p += 4;
      } else {
        std::memcpy(&v, p, 8);
        p += 8;
      }
      if (!finite_binary(*r, keyword, v)) return;
      put(reals, real_at, v);
    }
    return;
  }

  std::size_t int_at = 0, real_at = 0;
  for (int j = 0; j < k.nfields; ++j) {
    const char letter = k.format[j];
    if (letter == 'r') {
      double v = 0;
      if (!read_real_field(*r, keyword, v)) return;
      put(reals, real_at, v);
      continue;
    }
    int v = 0;  // the value, or the count of an "n" field
    if (!read_int_field(*r, keyword, v)) return;
    put(ints, int_at, v);
    if (letter != 'n') continue;
    if (v < 0) {
      fault(*r, "\"%s\" item %lld: a negative count (%d)", keyword_name(keyword), r->item, v);
      return;
    }
    for (int m = 0; m < v; ++m) {
      if (int_at >= ints.size() && r->binary) {  // drop the rest in one move
        if (!skip_bytes(*r, 4LL * (v - m)))
          fault(*r, "\"%s\" item %lld: the file ends inside it", keyword_name(keyword),
                r->item);
        int_at += static_cast<std::size_t>(v - m);
        break;
      }
      int value = 0;
      if (!read_int_field(*r, keyword, value)) return;
      put(ints, int_at, value);
    }
  }
}

template <class Real>
void write_line(int index, int keyword, std::span<const int> ints, std::span<const Real> reals) {
  Record *r = lookup(index);
  if (!r || r->mode != kwfile_mode_write) return;
  if (keyword != r->current || r->lines_left <= 0) {
    ++r->errors;
    return;
  }
  --r->lines_left;
  const Keyword &k = r->keywords[keyword];
  if (k.kind == kSolution) {
    if (reals.size() < static_cast<std::size_t>(k.nfields)) {
      ++r->errors;
      return;
    }
    for (int j = 0; j < k.nfields; ++j) {
      if (r->binary) {
        write_real_binary(*r, static_cast<double>(reals[j]));
      } else {
        write_real_text(*r, reals[j]);
      }
    }
    if (!r->binary) write_literal(*r, "\n");
    return;
  }
  // Lines of integers only, most of a mesh's text: a value per field.
  if (k.all_int && !r->binary) {
    if (ints.size() < static_cast<std::size_t>(k.nfields)) {
      ++r->errors;
      return;
    }
    for (int j = 0; j < k.nfields; ++j) write_int_text(*r, ints[j]);
    write_literal(*r, "\n");
    return;
  }
  // Check that every field has its value before writing any of them.
  std::size_t need_ints = 0, need_reals = 0;
  for (int j = 0; j < k.nfields; ++j) {
    if (k.format[j] == 'r') {
      ++need_reals;
      continue;
    }
    if (k.format[j] == 'n') {
      if (need_ints >= ints.size() || ints[need_ints] < 0) {
        ++r->errors;
        return;
      }
      need_ints += static_cast<std::size_t>(ints[need_ints]);
    }
    ++need_ints;
  }
  if (ints.size() < need_ints || reals.size() < need_reals) {
    ++r->errors;
    return;
  }
  if (r->binary && k.all_int && !r->swap) {
    write_bytes(*r, ints.data(), need_ints * 4);
    return;
  }
  std::size_t int_at = 0, real_at = 0;
  for (int j = 0; j < k.nfields; ++j) {
    if (k.format[j] == 'r') {
      double v = reals[real_at++];
      if (r->binary)
        write_real_binary(*r, v);
      else
        write_real_text(*r, v);
      continue;
    }
    int values = k.format[j] == 'n' ? 1 + ints[int_at] : 1;
    for (int m = 0; m < values; ++m) {
      int v = ints[int_at++];
      if (r->binary)
        write_value(*r, static_cast<std::int32_t>(v));
      else
        write_int_text(*r, v);
    }
  }
  if (!r->binary) write_literal(*r, "\n");
}

}  // namespace

// --- interface ----------------------------------------------------------------

int kwfile_open(const char *name, int mode, int *version, int *dimension) {
  if (mode != kwfile_mode_read) return 0;
  return open_file(name, mode, 0, 0, version, dimension);
}

int kwfile_open(const char *name, int mode, int version, int dimension) {
  if (mode != kwfile_mode_write) return 0;
  return open_file(name, mode, version, dimension, nullptr, nullptr);
}

int kwfile_close(int index) {
  if (!lookup(index)) return 0;
  Record *r = release_slot(index);
  if (!r) return 0;
  if (r->mode == kwfile_mode_write) {
    if (r->lines_left != 0) ++r->errors;  // fewer lines than announced
    if (r->binary) {
      r->keywords[KwEnd].kind = kSingle;
      r->keywords[KwEnd].lines = 1;
      start_keyword(*r, KwEnd);
    } else {
      write_literal(*r, "\nEnd\n");
    }
    flush(*r);
    // The final name gets the file only when it is whole.
    const bool done = r->out.commit(r->errors == 0);
    const int result = done && r->errors == 0 ? 1 : 0;
    keep_write_failure(r->out);
    r->out.discard();
    free_record(r);
    return result;
  }
  bool closed = std::fclose(r->file) == 0;
  int result = closed && r->errors == 0 ? 1 : 0;
  free_record(r);
  return result;
}

int kwfile_stat_keyword(int index, int keyword, int *ntypes, int *solution_size, std::span<int> types) {
  Record *r = lookup(index);
  if (!r || r->mode != kwfile_mode_read || keyword < 1 || keyword >= kwfile_keyword_count) return 0;
  const Keyword &k = r->keywords[keyword];
  if (k.kind == kSolution && k.lines > 0) {
    if (ntypes) *ntypes = k.ntypes;
    if (solution_size) *solution_size = k.solution_size;
    std::copy_n(k.types, std::min(types.size(), static_cast<std::size_t>(k.ntypes)), types.begin());
  }
  return k.lines;
}

int kwfile_goto_keyword(int index, int keyword) {
  Record *r = lookup(index);
  if (!r || keyword < 1 || keyword >= kwfile_keyword_count) return 0;
  if (r->mode != kwfile_mode_read) return -1;
  const Keyword &k = r->keywords[keyword];
  if (k.lines == 0) return 0;
  r->item = 0;
  r->line = k.line;
  return seek_to(*r, k.position) ? 0 : -1;
}

void kwfile_get_line(int index, int keyword, std::span<int> ints, std::span<double> reals) {
  read_line(index, keyword, ints, reals);
}

void kwfile_get_line(int index, int keyword, std::span<int> ints, std::span<float> reals) {
  read_line(index, keyword, ints, reals);
}

int kwfile_get_lines(int index, int keyword, int lines, std::span<int> ints, std::span<double> reals) {
  Record *r = lookup(index);
  if (!r || r->mode != kwfile_mode_read || keyword < 1 || keyword >= kwfile_keyword_count) return 0;
  const Keyword &k = r->keywords[keyword];
  if (k.kind == kAbsent || k.kind == kSolution || !k.fixed || k.nfields == 0 || lines <= 0) return 0;
  int nints = 0;
  for (int j = 0; j < k.nfields; ++j) nints += k.format[j] != 'r';
  const int nreals = k.nfields - nints;
  // As many whole lines as both destinations hold.
  std::size_t fit = static_cast<std::size_t>(lines);
  if (nints > 0) fit = std::min(fit, ints.size() / static_cast<std::size_t>(nints));
  if (nreals > 0) fit = std::min(fit, reals.size() / static_cast<std::size_t>(nreals));
  lines = static_cast<int>(fit);
  if (lines == 0) return 0;
  const std::size_t values = fit * static_cast<std::size_t>(nints);

  if (r->binary && k.all_int) {  // the lines are one block of words
    if (!read_bytes(*r, ints.data(), values * 4)) {
      fault(*r, "\"%s\": the file ends in the %d items from item %lld", keyword_name(keyword), lines,
            r->item + 1);
      return 0;
    }
    r->item += lines;
    if (r->swap)
      for (std::size_t j = 0; j < values; ++j) ints[j] = byte_swapped(ints[j]);
    return lines;
  }
  if (r->binary && !r->swap) {  // fields copied from the read buffer
    const std::size_t bytes = static_cast<std::size_t>(k.min_line_bytes);
    const std::size_t real_bytes = r->version == 1 ? 4 : 8;
    int *int_out = ints.data();
    double *real_out = reals.data();
    unsigned char line[kFormatCapacity * 8];
    for (int l = 0; l < lines; ++l) {
      const unsigned char *p = r->buffer + r->buffer_pos;
      ++r->item;
      if (r->buffer_length - r->buffer_pos >= bytes) {
        r->buffer_pos += bytes;
      } else {
        if (!read_bytes(*r, line, bytes)) {
          fault(*r, "\"%s\" item %lld: the file ends inside it", keyword_name(keyword), r->item);
          return l;
        }
        p = line;
      }
      const double *line_reals = real_out;
      for (int j = 0; j < k.nfields; ++j) {
        if (k.format[j] != 'r') {
          std::memcpy(int_out++, p, 4);
          p += 4;
        } else if (real_bytes == 4) {
          float f;
          std::memcpy(&f, p, 4);
          *real_out++ = f;
          p += 4;
        } else {
          std::memcpy(real_out++, p, 8);
          p += 8;
        }
      }
      for (const double *v = line_reals; v < real_out; ++v)
        if (!finite_binary(*r, keyword, *v)) return l;
    }
    return lines;
  }
  // Text, or another byte order: field by field.
  for (int l = 0; l < lines; ++l) {
    const int errors = r->errors;
    read_line(index, keyword,
              ints.subspan(static_cast<std::size_t>(l) * nints, static_cast<std::size_t>(nints)),
              reals.subspan(static_cast<std::size_t>(l) * nreals, static_cast<std::size_t>(nreals)));
    if (r->errors != errors) return l;
  }
  return lines;
}

int kwfile_get_int_lines(int index, int keyword, int lines, std::span<int> ints) {
  Record *r = lookup(index);
  if (!r || keyword < 1 || keyword >= kwfile_keyword_count || !r->keywords[keyword].all_int) return 0;
  return kwfile_get_lines(index, keyword, lines, ints, {});
}

int kwfile_set_keyword(int index, int keyword, int count, std::span<const int> types) {
  Record *r = lookup(index);
  if (!r || r->mode != kwfile_mode_write || !usable_code(keyword) || keyword == KwEnd) return 0;
  if (r->errors != 0) return 0;
  const KwKeywordRow &row = kwfile_keyword_table[keyword];
  const bool solution = row.counted && std::strcmp(row.format, "sr") == 0;
  if (row.counted && count < 0) return 0;
  if (solution && types.size() > static_cast<std::size_t>(kwfile_max_types)) return 0;
  if (r->lines_left != 0) ++r->errors;  // the previous keyword was left short
  Keyword &k = r->keywords[keyword];
  quorvane_free(k.types);
  k = Keyword{};
  if (solution) {
    k.types = alloc_array<int>(static_cast<long long>(types.size()));
    if (!k.types) {
      ++r->errors;
      return 0;
    }
    k.ntypes = static_cast<int>(types.size());
    std::copy(types.begin(), types.end(), k.types);
  }
  expand(*r, keyword, k);
  k.lines = row.counted ? count : 1;
  start_keyword(*r, keyword);
  return r->errors == 0 ? k.lines : 0;
}

void kwfile_set_line(int index, int keyword, std::span<const int> ints, std::span<const double> reals) {
  write_line(index, keyword, ints, reals);
}

void kwfile_set_line(int index, int keyword, std::span<const int> ints, std::span<const float> reals) {
  write_line(index, keyword, ints, reals);
}

int kwfile_default_version() { return 2; }

void kwfile_abandon(int index) {
  if (Record *r = lookup(index); r && r->mode == kwfile_mode_write) fault(*r, "abandoned by its writer");
}

const char *kwfile_write_failure() { return g_write_failure; }

const char *kwfile_error_text(int index) {
  if (index == 0) return g_open_error;
  const Record *r = lookup(index);
  return r ? r->error : "";
}

int kwfile_unknown_keywords(int index, const char **first, long long *line) {
  const Record *r = lookup(index);
  if (!r) return 0;
  if (first) *first = r->first_unknown;
  if (line) *line = r->first_unknown_line;
  return r->unknown_keywords;
}

long long kwfile_line_of_item(int index, int keyword, long long item) {
  Record *r = lookup(index);
  if (!r || r->binary || r->mode != kwfile_mode_read || keyword < 1 || keyword >= kwfile_keyword_count) return 0;
  const Keyword &k = r->keywords[keyword];
  if (k.kind == kAbsent || item < 1 || item > k.lines || !seek_to(*r, k.position)) return 0;
  r->line = k.line;
  char word[kMaxWord + 1];
  // Words before the item: its predecessors' fields, "n" fields by their counts.
  for (long long l = 1; l < item; ++l) {
    for (int j = 0; j < k.nfields; ++j) {
      const int n = read_word(*r, word);
      if (k.kind != kSolution && k.format[j] == 'n') {
        int values = 0;
        if (!parse_int(word, word + n, values)) return 0;
        for (int m = 0; m < values; ++m) read_word(*r, word);
      }
    }
  }
  skip_spaces(*r);
  return r->line;
}

}  // namespace qv
