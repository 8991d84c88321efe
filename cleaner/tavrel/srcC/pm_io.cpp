#include "cleaner/tavrel/srcC/pm_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/format/fortran_format.h"
#include "common/support/side_file.h"

namespace tavrel {

namespace {

constexpr std::size_t kLineCapacity = 4096;

struct line_out {
  std::FILE *stream;
  char buffer[kLineCapacity];
  std::size_t n = 0;

  void put(const char *text, std::size_t length) {
    length = std::min(length, kLineCapacity - n);
    std::memcpy(buffer + n, text, length);
    n += length;
  }
  void blanks(std::size_t count) {
    count = std::min(count, kLineCapacity - n);
    std::memset(buffer + n, ' ', count);
    n += count;
  }
  void end_record() {
    if (stream != nullptr) {
      std::fwrite(buffer, 1, n, stream);
      std::fputc('\n', stream);
    }
    n = 0;
  }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Runs an edit format over the items; see pm_write.
class format_run {
 public:
  format_run(std::string_view format, line_out &out, const pm_item *items, std::size_t count)
      : f_(format), out_(out), items_(items), count_(count) {}

  void execute() {
    std::size_t begin = 0, end = f_.size();
    while (begin < end && f_[begin] == ' ') ++begin;
    while (end > begin && f_[end - 1] == ' ') --end;
    if (begin < end && f_[begin] == '(' && f_[end - 1] == ')') {
      ++begin;
      --end;
    }
    bool going = run(begin, end, true);
    // Items left: a new line from the last group (or the whole format).
    while (going && next_ < count_) {
      std::size_t before = next_;
      out_.end_record();
      going = run(reversion_, end, false);
      if (next_ == before) break;
    }
    out_.end_record();
  }

 private:
  std::size_t skip(std::size_t pos, std::size_t end) const {
    while (pos < end && (f_[pos] == ' ' || f_[pos] == ',')) ++pos;
    return pos;
  }

  // Position just after the quote that closes the text opened at pos.
  std::size_t text_end(std::size_t pos, std::size_t end) const {
    char quote = f_[pos++];
    while (pos < end) {
      if (f_[pos] == quote) {
        if (pos + 1 < end && f_[pos + 1] == quote) {
          pos += 2;
          continue;
        }
        return pos + 1;
      }
      ++pos;
    }
    return end;
  }

  std::size_t group_end(std::size_t pos, std::size_t end) const {
    int depth = 0;
    while (pos < end) {
      char c = f_[pos];
      if (c == '\'' || c == '"') {
        pos = text_end(pos, end);
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) return pos;
      ++pos;
    }
    return end;
  }

  bool number(std::size_t &pos, std::size_t end, long &value) const {
    if (pos >= end || !is_digit(f_[pos])) return false;
    value = 0;
    while (pos < end && is_digit(f_[pos])) {
      value = std::min(value * 10 + (f_[pos] - '0'), 100000L);
      ++pos;
    }
    return true;
  }

  bool item(char code, long width, bool has_width, long digits) {
    if (next_ >= count_) return false;
    const pm_item &it = items_[next_++];
    char field[qv::edit::kMaxFieldChars];
    std::size_t n = 0;
    int w = static_cast<int>(std::min<long>(width, static_cast<long>(qv::edit::kMaxFieldChars)));
    double real = it.k == pm_item::kind::real ? it.r : static_cast<double>(it.i);
    switch (code) {
      case 'I': {
        word value = it.k == pm_item::kind::real ? static_cast<word>(it.r) : it.i;
        n = has_width ? qv::edit::format_integer(field, value, w, qv::edit::overflow::asterisks)
                      : qv::edit::format_integer(field, value, 1);
        break;
      }
      case 'F':
        n = qv::edit::format_fixed(field, real, w, static_cast<int>(digits));
        break;
      case 'E':
      case 'D':
      case 'G':
        n = qv::edit::format_real(field, real, w, static_cast<int>(std::max(digits, 1L)));
        break;
      case 'L':
        n = qv::edit::format_logical(field, it.i != 0, w);
        break;
      case 'A': {
        std::string_view text = it.s;
        char name[8];
        if (it.k != pm_item::kind::text) {
          std::memcpy(name, &it.i, sizeof name);
          text = std::string_view(name, 4);
        }
        if (!has_width) {
          out_.put(text.data(), text.size());
        } else if (text.size() >= static_cast<std::size_t>(width)) {
          out_.put(text.data(), static_cast<std::size_t>(width));
        } else {
          out_.blanks(static_cast<std::size_t>(width) - text.size());
          out_.put(text.data(), text.size());
        }
        return true;
      }
      default:
        break;
    }
    out_.put(field, n);
    return true;
  }

  // Returns false once output stopped for want of an item.
  bool run(std::size_t pos, std::size_t end, bool top) {
    while (true) {
      pos = skip(pos, end);
      if (pos >= end) return true;
      std::size_t start = pos;
      char c = f_[pos];
      if (c == '\'' || c == '"') {
        std::size_t stop = text_end(pos, end);
        for (std::size_t i = pos + 1; i + 1 < stop; ++i) {
          out_.put(&f_[i], 1);
          if (f_[i] == c) ++i;  // a doubled quote is one
        }
        pos = stop;
        continue;
      }
      long repeat = 1;
      bool counted = number(pos, end, repeat);
      while (pos < end && f_[pos] == ' ') ++pos;
      if (pos >= end) return true;
      c = upper(f_[pos]);
      if (c == 'H' && counted) {
        std::size_t length = std::min(static_cast<std::size_t>(repeat), end - pos - 1);
        out_.put(&f_[pos + 1], length);
        pos += 1 + length;
        continue;
      }
      if (c == '(') {
        std::size_t close = group_end(pos, end);
        if (top) reversion_ = start;
        for (long r = 0; r < repeat; ++r)
          if (!run(pos + 1, close, false)) return false;
        pos = close + 1;
        continue;
      }
      ++pos;
      if (c == '/') {
        for (long r = 0; r < repeat; ++r) out_.end_record();
        continue;
      }
      if (c == 'X') {
        out_.blanks(static_cast<std::size_t>(repeat));
        continue;
      }
      if (c == 'P' || c == ')') continue;  // scale factors do not apply here
      if (c == ':') {
        if (next_ >= count_) return false;
        continue;
      }
      if (c == 'T') {
        bool left = pos < end && upper(f_[pos]) == 'L';
        bool right = pos < end && upper(f_[pos]) == 'R';
        if (left || right) ++pos;
        long column = 1;
        number(pos, end, column);
        if (right) {
          out_.blanks(static_cast<std::size_t>(column));
        } else if (left) {
          out_.n -= std::min(out_.n, static_cast<std::size_t>(column));
        } else {
          std::size_t target = static_cast<std::size_t>(std::max(column, 1L) - 1);
          if (target > out_.n) out_.blanks(target - out_.n);
          else out_.n = target;
        }
        continue;
      }
      long width = 0, digits = 0;
      bool has_width = number(pos, end, width);
      if (pos < end && f_[pos] == '.') {
        ++pos;
        number(pos, end, digits);
      }
      if (pos < end && upper(f_[pos]) == 'E' && (c == 'E' || c == 'G')) {  // Ew.dEe: exponent width
        ++pos;
        long ignored = 0;
        number(pos, end, ignored);
      }
      for (long r = 0; r < repeat; ++r)
        if (!item(c, width, has_width, digits)) return false;
    }
  }

  std::string_view f_;
  line_out &out_;
  const pm_item *items_;
  std::size_t count_;
  std::size_t next_ = 0;
  std::size_t reversion_ = 0;
};

int open_unit_file(word unit, const char *file_name, word name_length, bool append) {
  pm_globals &s = pm_state();
  if (unit == 0) return 0;
  word u = unit < 0 ? -unit : unit;
  if (u >= kUnitCount) return -1;
  close_ffile(u);
  pm_unit &slot = s.units[u];
  if (unit < 0) {
    slot.stream = std::tmpfile();
    if (slot.stream == nullptr) return -1;
    slot.owned = true;
    slot.formatted = false;
    return 0;
  }
  std::size_t length = name_length < 0 ? 0 : static_cast<std::size_t>(name_length);
  char path[4096];
  if (length >= sizeof path || std::memchr(file_name, '\0', length) != nullptr) return -1;
  std::memcpy(path, file_name, length);
  path[length] = '\0';
  // Names are kept blank-padded by the callers.
  while (length > 0 && path[length - 1] == ' ') path[--length] = '\0';
  if (length == 0) return -1;
  std::memcpy(slot.name, path, std::min(length, sizeof slot.name - 1));
  if (std::strcmp(path, "/dev/null") == 0) {
    slot.null_sink = true;
    return 0;
  }
  // Read and written in place, so not through the side-file opener: still
  // never one of the run's inputs or outputs.
  char clash[512];
  if (qv::run_file_reached(path, clash, sizeof clash)) {
    slot = pm_unit{};
    return -1;
  }
  int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? (O_WRONLY | O_APPEND) : O_RDWR);
  int fd = ::open(path, flags, 0600);
  if (fd < 0) {
    slot = pm_unit{};
    return -1;
  }
  slot.stream = ::fdopen(fd, append ? "a" : "r+");
  if (slot.stream == nullptr) {
    ::close(fd);
    slot = pm_unit{};
    return -1;
  }
  slot.owned = true;
  return 0;
}

void read_environment() {
  pm_globals &s = pm_state();
  s.env_read = 1;
  const char *lang = ::secure_getenv("KOLMAR_LANG");
  s.language = lang != nullptr ? pm_parse_env_integer(lang) : 0;
  const char *debug = ::secure_getenv("KOLMAR_DEBUG");
  if (debug == nullptr) debug = ::secure_getenv("TAVREL_DEBUG");
  s.debug_level = debug != nullptr ? pm_parse_env_integer(debug) : 0;
  if (s.debug_level == 0) {
    s.trace_unit = 99;
    open_ffile(99, "/dev/null", 9);
    return;
  }
  s.trace_unit = 6;
  const char *print = ::secure_getenv("KOLMAR_PRINT");
  if (print == nullptr) print = ::secure_getenv("TAVREL_PRINT");
  if (print == nullptr || print[0] == '\0') return;
  std::printf(" Fichier trace  %s \n", print);
  std::fflush(stdout);
  // A file that cannot be opened (a symbolic link among them) leaves the
  // trace on standard output.
  if (open_unit_file(80, print, static_cast<word>(std::strlen(print)), true) == 0) s.trace_unit = 80;
}

bool starts_with(std::string_view name, std::string_view key) {
  return name.size() >= key.size() && name.substr(0, key.size()) == key;
}

}  // namespace

void pm_write_items(word unit, std::string_view format, const pm_item *items, std::size_t count) {
  line_out out{pm_unit_stream(unit), {}, 0};
  format_run(format, out, items, count).execute();
}

void pm_write(word unit, std::string_view format, std::initializer_list<pm_item> items) {
  pm_write_items(unit, format, items.begin(), items.size());
}

void pm_write_list(word unit, std::initializer_list<pm_item> items) {
  line_out out{pm_unit_stream(unit), {}, 0};
  out.blanks(1);
  bool after_text = true;
  for (const pm_item &it : items) {
    char field[qv::edit::kMaxFieldChars];
    std::size_t n = 0;
    if (it.k == pm_item::kind::text) {
      if (!after_text) out.blanks(1);
      out.put(it.s.data(), it.s.size());
      after_text = true;
      continue;
    }
    if (!after_text) out.blanks(1);
    if (it.k == pm_item::kind::integer) n = qv::edit::format_integer(field, it.i, 20);
    else n = qv::edit::format_real(field, it.r, 25, 17);
    out.put(field, n);
    after_text = false;
  }
  out.end_record();
}

void pm_printf(word unit, const char *format, ...) {
  std::FILE *stream = pm_unit_stream(unit);
  if (stream == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
}

std::FILE *pm_unit_stream(word unit) {
  if (unit == 6) return stdout;
  if (unit == 0) return stderr;
  if (unit < 0 || unit >= kUnitCount) return nullptr;
  const pm_unit &slot = pm_state().units[unit];
  return slot.null_sink ? nullptr : slot.stream;
}

int open_ffile(word unit, const char *file_name, word name_length) {
  return open_unit_file(unit, file_name, name_length, false);
}

void close_ffile(word unit) {
  if (unit < 0 || unit >= kUnitCount) return;
  pm_unit &slot = pm_state().units[unit];
  if (slot.stream != nullptr) {
    std::fflush(slot.stream);
    if (slot.owned) std::fclose(slot.stream);
  }
  slot = pm_unit{};
}

void pm_close_trace_unit() {
  pm_globals &s = pm_state();
  if (s.trace_unit == 6) return;
  close_ffile(s.trace_unit);
  s.env_read = 0;
}

word pm_parse_env_integer(const char *text) {
  const char *p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  word value = 0;
  const word limit = 2147483647;
  while (*p >= '0' && *p <= '9') {
    value = std::min<word>(value * 10 + (*p - '0'), limit + 1);
    ++p;
  }
  value = negative ? -value : std::min(value, limit);
  return value;
}

void pm_env_variable(std::string_view name, word &value) {
  pm_globals &s = pm_state();
  if (s.env_read == 0) read_environment();
  name = name.substr(0, std::min<std::size_t>(name.size(), 99));
  std::size_t cut = 0;
  while (cut < name.size() && ((name[cut] >= 'A' && name[cut] <= 'Z') || name[cut] == ' ')) ++cut;
  name = name.substr(0, cut);
  if (starts_with(name, "I")) value = s.trace_unit;
  else if (starts_with(name, "LANGUE")) value = s.language;
  else if (starts_with(name, "L")) value = 5;
  else if (starts_with(name, "NOUVELLES") || starts_with(name, "SAUVEGARDE")) value = 0;
  else if (starts_with(name, "BAVARD")) value = s.debug_level;
  else if (starts_with(name, "RECL") || starts_with(name, "UNITE RECL")) value = 1;
  else if (starts_with(name, "GRAND")) value = 2147483647;
}

word pm_system_value(std::string_view name) {
  word value = 0;
  pm_env_variable(name, value);
  if (starts_with(name, "I")) {
    if (std::FILE *stream = pm_unit_stream(pm_state().trace_unit)) std::fflush(stream);
  }
  if (starts_with(name, "BAVARD") && value == -10) pm_state().alloc_verbosity = 10;
  return value;
}

}  // namespace tavrel
