/*
 * Builds the text blocks shown at the start and end of a session. A banner holds its own copies of
 * the product strings, two ordered lists of extra lines and a detail level; the build functions
 * turn these into fixed-size buffers, and the getters build on first use and then return the same
 * text. Every append goes through the bounded string helpers, so text that is too long is cut
 * without an error. The clock is read through a replaceable function pointer, and a failing clock
 * leaves the date and time blank.
 */
#include "common/banner/session_banner.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "maker_block.h"
#include "common/support/qv_memory.h"

namespace {

constexpr std::size_t kTextBound = 1024;    // longest copied text
// The builder passes one less than this as the capacity, and one byte of that holds the
// terminator: 1025 - 1 - 1 = 1023.
constexpr std::size_t kBufferSize = 1025;   // built text: at most 1023 characters
constexpr std::size_t kSystemBound = 4095;  // longest system description
constexpr int kEndWidth = 80;

const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct TextNode {
  TextNode *next;
  TextNode *previous;
  char *text;
};

struct TextList {
  TextNode *first;
  TextNode *last;
  int count;
};

// Adds a copy at the end, so the caller keeps its own text. A null text would end as -5, like a
// failed allocation, which is why callers test for null first. On failure the list is unchanged.
int list_append(TextList &list, const char *text) {
  auto *node = qv::alloc_array<TextNode>(1);
  char *copy = bounded_strdup(text, kTextBound);
  if (!node || !copy) {
    quorvane_free(node);
    quorvane_free(copy);
    return -5;
  }
  node->text = copy;
  node->previous = list.last;
  if (list.last)
    list.last->next = node;
  else
    list.first = node;
  list.last = node;
  ++list.count;
  return 0;
}

void list_clear(TextList &list) {
  for (TextNode *node = list.first; node;) {
    // The successor is read before the node is released.
    TextNode *next = node->next;
    quorvane_free(node->text);
    quorvane_free(node);
    node = next;
  }
  // Resetting the list leaves it empty and ready for use again.
  list = {};
}

int system_clock(std::time_t *now) {
  std::time_t t = std::time(nullptr);
  if (t == static_cast<std::time_t>(-1)) return -1;
  *now = t;
  return 0;
}

// Needs a clock that returns 0, since only then is the time taken as set. The result is in the
// local time zone.
bool local_now(std::tm *out) {
  std::time_t now = 0;
  if (!session_banner_clock || session_banner_clock(&now) != 0) return false;
  return localtime_r(&now, out) != nullptr;
}

// The banner module's own build date as "Mon D YYYY hh:mm:ss"; __DATE__
// pads one-digit days with a space, which is dropped here.
const char *module_build_date() {
  static char text[32];
  static bool done = false;
  if (!done) {
    const char *date = __DATE__;  // "Mmm dd yyyy"
    // The day starts at offset 4, where atoi skips the padding space, and the year at offset 7:
    // "Jan  5 2031" becomes "Jan 5 2031". The text is built on the first call and kept.
    std::snprintf(text, sizeof text, "%.3s %d %s %s", date, std::atoi(date + 4), date + 7, __TIME__);
    done = true;
  }
  return text;
}

// A line builder over a fixed buffer: every append stops at the bound.
class Builder {
 public:
  // The buffer must hold kBufferSize bytes. It is terminated at once, so a banner that appends
  // nothing still has a valid empty text.
  explicit Builder(char *buffer) : buffer_(buffer) { buffer_[0] = '\0'; }
  Builder &text(const char *t) {
    bounded_strcat(buffer_, t, kBufferSize - 1);
    return *this;
  }
  Builder &spaces(std::size_t n) { return repeat(' ', n); }
  Builder &repeat(char c, std::size_t n) {
    bounded_append_repeated_char(buffer_, c, n, kBufferSize - 1);
    return *this;
  }
  Builder &newline() { return text("\n"); }
  Builder &centred(const char *line) {
    std::size_t k = std::strlen(line);
    // A line of 20 characters gets (80 - 20) / 2 = 30 spaces, one of 21 gets 29. Lines of 80 or
    // more start at the margin, and the test also keeps the unsigned subtraction from wrapping.
    if (k < static_cast<std::size_t>(kEndWidth)) spaces((kEndWidth - k) / 2);
    return text(line).newline();
  }

 private:
  char *buffer_;
};

}  // namespace

session_banner_clock_fn session_banner_clock = system_clock;

struct session_banner_t {
  char *product_name;
  char *release_line;
  char *build_date;
  char *rights_line;
  TextList modules;
  TextList lines;
  int level;
  // Both texts are null until first built; they belong to the banner.
  char *text;
  char *end_text;
};

std::size_t bounded_strlen(const char *text, std::size_t bound) {
  if (!text) return 0;
  std::size_t n = 0;
  while (n < bound && text[n]) ++n;
  return n;
}

// Longer text is cut: "abcdef" with bound 4 gives "abcd". Null comes back both for a null input
// and for a failed allocation, so callers that must tell them apart look at the input too.
char *bounded_strdup(const char *text, std::size_t bound) {
  if (!text) return nullptr;
  std::size_t n = bounded_strlen(text, bound);
  auto *copy = static_cast<char *>(quorvane_malloc(n + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// With size 6, "abc" plus "defg" gives "abcde": five characters and the terminator. A text not
// terminated within its capacity is ended at the last byte.
void bounded_strcat(char *text, const char *tail, std::size_t size) {
  if (!text || !tail || size == 0) return;
  std::size_t n = bounded_strlen(text, size - 1);
  while (n + 1 < size && *tail) text[n++] = *tail++;
  text[n] = '\0';
}

// The count is tested before it is decremented, so 0 appends nothing.
void bounded_append_repeated_char(char *text, char c, std::size_t count, std::size_t size) {
  if (!text || size == 0) return;
  std::size_t n = bounded_strlen(text, size - 1);
  while (count-- > 0 && n + 1 < size) text[n++] = c;
  text[n] = '\0';
}

// A failure returns -1 but still leaves an empty string, so the buffer can be printed either way.
int format_time_of_day(char *buffer, std::size_t size) {
  if (!buffer || size == 0) return -1;
  std::tm t{};
  if (!local_now(&t)) {
    buffer[0] = '\0';
    return -1;
  }
  std::snprintf(buffer, size, "%.2d:%.2d:%.2d", t.tm_hour, t.tm_min, t.tm_sec);
  return 0;
}

int format_date(char *buffer, std::size_t size) {
  if (!buffer || size == 0) return -1;
  std::tm t{};
  // The month indexes kMonths, so it is checked first. A valid date reads like "05-Jan-2031".
  if (!local_now(&t) || t.tm_mon < 0 || t.tm_mon > 11) {
    buffer[0] = '\0';
    return -1;
  }
  std::snprintf(buffer, size, "%.2d-%s-%.4d", t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900);
  return 0;
}

// If uname fails the result is an empty string, not null; null means that the copy could not be
// allocated.
char *get_system_description() {
  char text[kSystemBound + 1] = "";
  struct utsname name {};
  if (uname(&name) == 0) std::snprintf(text, sizeof text, "%s %s %s", name.sysname, name.release, name.machine);
  return bounded_strdup(text, kSystemBound);
}

session_banner_t *session_banner_new(const char *product_name, const char *release_line,
                                     const char *build_date, const char *rights_line, const char *core_version) {
  if (!product_name || !release_line) return nullptr;
  // The fields not set below have to start as zero: list_append reads the last node and
  // session_banner_delete releases whatever is there.
  auto *banner = qv::alloc_array<session_banner_t>(1);
  if (!banner) return nullptr;
  banner->level = 2;
  banner->product_name = bounded_strdup(product_name, kTextBound);
  banner->release_line = bounded_strdup(release_line, kTextBound);
  banner->build_date = bounded_strdup(build_date, kTextBound);
  banner->rights_line = bounded_strdup(rights_line, kTextBound);
  // The name and release line are required. The other two may be null, so a missing copy is an
  // error only when there was something to copy.
  if (!banner->product_name || !banner->release_line || (build_date && !banner->build_date) ||
      (rights_line && !banner->rights_line)) {
    session_banner_delete(banner);
    return nullptr;
  }
  // The core version heads the module list; left out if it cannot be copied.
  if (core_version) list_append(banner->modules, core_version);
  return banner;
}

void session_banner_delete(session_banner_t *banner) {
  if (!banner) return;
  quorvane_free(banner->product_name);
  quorvane_free(banner->release_line);
  quorvane_free(banner->build_date);
  quorvane_free(banner->rights_line);
  list_clear(banner->modules);
  list_clear(banner->lines);
  quorvane_free(banner->text);
  quorvane_free(banner->end_text);
  quorvane_free(banner);
}

// Text already built does not change; the level counts from the next build. The same holds for
// added modules and lines.
int session_banner_set_level(session_banner_t *banner, int level) {
  if (!banner) return -1;
  banner->level = level;
  return 0;
}

int session_banner_add_module(session_banner_t *banner, const char *text) {
  if (!banner) return -1;
  return text ? list_append(banner->modules, text) : 0;
}

int session_banner_add_line(session_banner_t *banner, const char *text) {
  if (!banner) return -1;
  return text ? list_append(banner->lines, text) : 0;
}

int session_banner_build_text(session_banner_t *banner) {
  if (!banner) return -1;
  // A rebuild releases the old text, so pointers handed out earlier by the getter become invalid.
  quorvane_free(banner->text);
  banner->text = static_cast<char *>(quorvane_malloc(kBufferSize));
  if (!banner->text) return -5;
  Builder b(banner->text);
  // Level 0 or below is a success with an empty text, not a null one.
  if (banner->level <= 0) return 0;

  // The 4 is the length of " -- ": "Abc" and "V1.2" give a frame of 3 + 4 + 4 = 11 signs.
  const std::size_t frame = std::strlen(banner->product_name) + 4 + std::strlen(banner->release_line);
  b.newline();
  b.spaces(4).repeat('=', frame).newline();
  b.spaces(4).text(banner->product_name).text(" -- ").text(banner->release_line).newline();
  b.spaces(4).repeat('=', frame).newline();
  b.newline();
  b.spaces(8).text(QV_MAKER_COMPANY).newline();
  if (banner->level >= 2) {
    for (const char *line : {QV_MAKER_ADDRESS1, QV_MAKER_ADDRESS2, QV_MAKER_ADDRESS3, QV_MAKER_ADDRESS4})
      b.spaces(11).text(line).newline();
    b.spaces(8).text(QV_MAKER_PHONE).spaces(3).text(QV_MAKER_FAX).newline();
    b.spaces(8).text(QV_MAKER_EMAIL).newline();
  }
  b.newline();
  b.spaces(8).text("Running ").text(banner->product_name);
  if (banner->rights_line) b.text(" (").text(banner->rights_line).text(")");
  b.newline();

  char date[32], time_of_day[32];
  // The return values can be ignored because a failure leaves an empty string in the buffer.
  format_date(date, sizeof date);
  format_time_of_day(time_of_day, sizeof time_of_day);
  b.spaces(11).text("date of run: ").text(date).text(" AT ").text(time_of_day).newline();
  char *system = get_system_description();
  b.spaces(11).text("running on : ").text(system ? system : "").newline();
  quorvane_free(system);

  if (banner->modules.count > 0) {
    b.spaces(11).text("using modules: ").newline();
    for (TextNode *n = banner->modules.first; n; n = n->next) b.spaces(16).text(n->text).newline();
  }
  b.newline();
  if (banner->lines.count > 0) {
    for (TextNode *n = banner->lines.first; n; n = n->next) b.spaces(8).text(n->text).newline();
    b.newline();
  }
  b.spaces(8).text(QV_MAKER_TRADEMARK).newline();
  b.newline();
  return 0;
}

const char *session_banner_get_text(session_banner_t *banner) {
  if (!banner) return nullptr;
  // The text is built only if there is none yet, so the run time shown is that of the first build.
  if (!banner->text && session_banner_build_text(banner) != 0) return nullptr;
  return banner->text;
}

int session_banner_build_end_text(session_banner_t *banner) {
  if (!banner) return -1;
  quorvane_free(banner->end_text);
  banner->end_text = static_cast<char *>(quorvane_malloc(kBufferSize));
  if (!banner->end_text) return -5;
  Builder b(banner->end_text);
  if (banner->level <= 0) return 0;

  // Each centred line is put together here first, because its full length must be known before the
  // padding is written.
  char line[kBufferSize];
  b.newline();
  b.repeat('=', kEndWidth).newline();
  line[0] = '\0';
  bounded_strcat(line, banner->product_name, sizeof line);
  bounded_strcat(line, " -- ", sizeof line);
  bounded_strcat(line, banner->release_line, sizeof line);
  b.centred(line);
  line[0] = '\0';
  bounded_strcat(line, "END OF SESSION - ", sizeof line);
  bounded_strcat(line, banner->product_name, sizeof line);
  if (banner->rights_line) {
    bounded_strcat(line, " (", sizeof line);
    bounded_strcat(line, banner->rights_line, sizeof line);
    bounded_strcat(line, ")", sizeof line);
  }
  b.centred(line);
  line[0] = '\0';
  bounded_strcat(line, "compiled ", sizeof line);
  // Without a build date from the caller, the compile date of this module is shown.
  bounded_strcat(line, banner->build_date ? banner->build_date : module_build_date(), sizeof line);
  bounded_strcat(line, " on Linux", sizeof line);
  b.centred(line);
  b.centred(QV_MAKER_TRADEMARK);
  b.repeat('=', kEndWidth).newline();
  if (banner->level >= 2) {
    b.spaces(7).text("( ").text(QV_MAKER_COMPANY).newline();
    b.spaces(8).text(QV_MAKER_PHONE).spaces(3).text(QV_MAKER_FAX).newline();
    b.spaces(8).text(QV_MAKER_EMAIL).text(" )").newline();
  }
  return 0;
}

const char *session_banner_get_end_text(session_banner_t *banner) {
  if (!banner) return nullptr;
  if (!banner->end_text && session_banner_build_end_text(banner) != 0) return nullptr;
  return banner->end_text;
}
