/*
 * Steps through a command line one option at a time against a table that ends at a row with a null
 * name, and prints help, usage and refusal texts from the same rows. The parser keeps its place in
 * the global cli_state: cli_next_option leaves a value there, which the caller reads with
 * cli_value_text before the next call. Messages that arrive while a cli_refusal_scope lives are
 * gathered under a mutex and later boiled down to one line. The last part keeps the names of
 * temporaries in storage that is never freed, so that a signal handler can walk it without a lock.
 */
#include "programs/common/cli_options.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "quorvane/run_files.h"

// Shared by the whole process without a lock, so only one command line can be read at a time. A
// help_column of 0 means that it is not computed yet.
cli_parser_state cli_state;

namespace {

// A description that is null or starts with '[' hides the row from help and usage; the printers
// show it all the same when their mode is negative.
bool is_visible(const cli_option &row) { return row.description && row.description[0] != '['; }

// The value is the option's letter only where flag is null; with a flag it is the number to store,
// so such a row is reached by its long name alone.
bool has_letter(const cli_option &row) { return !row.flag && row.value > 0; }

bool takes_argument(const cli_option &row) {
  return row.kind == cli_required_argument || row.kind == cli_optional_argument;
}

const char *arg_name_of(const cli_option &row) { return row.arg_name ? row.arg_name : "xxx"; }

// Capped so that two lengths and their padding can be added in an int without overflow.
int length_of(const char *text) {
  return static_cast<int>(std::min<std::size_t>(std::strlen(text), INT_MAX / 4));
}

void compute_help_column(const cli_option *table) {
  int widest = 0;
  for (const cli_option *row = table; row && row->name; ++row) {
    if (!is_visible(*row)) continue;
    int w = length_of(row->name) + 8;
    if (takes_argument(*row)) w += 3 + length_of(arg_name_of(*row));
    widest = std::max(widest, w);
  }
  // The user's width can only narrow the column: with a widest entry of 18, a width of 12 gives 12
  // and one of 30 gives 18.
  const int user = cli_state.user_help_width;
  cli_state.help_column = (user >= 10 && user < widest) ? user : widest;
}

// The column is kept once computed, so one worked out for a first table also serves a later one;
// cli_set_help_width clears it.
void ensure_help_column(const cli_option *table) {
  if (cli_state.help_column == 0) compute_help_column(table);
}

// Width of the text lines: at least 72, and room beyond a wide column.
int text_width(int width) {
  // A width of 60 becomes 72; a width of 80 with a help column of 90 becomes 130.
  int w = std::max(width, 72);
  if (w < cli_state.help_column) w = cli_state.help_column + 40;
  return w;
}

int match_long(const cli_option *table, const char *text, const char *equals) {
  for (int i = 0; table[i].name; ++i) {
    const bool hit = equals ? std::strncmp(text, table[i].name, static_cast<std::size_t>(equals - text)) == 0
                            : std::strcmp(text, table[i].name) == 0;
    if (hit) return i;
  }
  return -1;
}

// A lone "-" arrives here as '\0' and matches no row, so cli_next_option reports it as an unknown
// option with an empty text. The cast keeps bytes above 127 positive, as the table's values are.
int match_short(const cli_option *table, char letter) {
  if (letter == '\0') return -1;
  for (int i = 0; table[i].name; ++i)
    if (has_letter(table[i]) && table[i].value == static_cast<unsigned char>(letter)) return i;
  return -1;
}

}  // namespace

// Runs the whole command line through cli_next_option as a trial and stops at the first repeat
// that the caller does not allow. It resets the parser before and after, so it must not be called
// in the middle of another pass. Rows with a flag have their variable written during the trial
// too. Plain arguments and unknown options come with row -1 and are skipped.
bool cli_find_repeated(int argc, char *const *argv, const cli_option *table, bool (*repeatable)(int row),
                       cli_repeat &out) {
  out = cli_repeat{};
  cli_given_values given;
  cli_reset_parser();
  int row = -1;
  while (cli_next_option(argc, argv, table, &row) != cli_end) {
    if (row < 0 || (repeatable && repeatable(row))) continue;
    const char *value = cli_value_text();
    // A row without a value is given the same each time.
    if (const char *earlier = given.note(table[row].name, value ? value : "")) {
      out.row = row;
      out.first = earlier;
      out.second = value ? value : "";
      break;
    }
  }
  cli_reset_parser();
  return out.row >= 0;
}

void cli_print_repeated(std::FILE *stream, const char *program, const cli_option *table, const cli_repeat &repeat) {
  if (repeat.row < 0) return;
  std::fprintf(stream, "%s: option --%s is given twice, as \"%s\" and as \"%s\": give it once\n", program,
               table[repeat.row].name, repeat.first.c_str(), repeat.second.c_str());
}

// 0 takes the user's width away, and 1 to 9 are ignored. Clearing the column makes the next print
// or parse compute it again.
void cli_set_help_width(int width) {
  if (width != 0 && width < 10) return;
  cli_state.user_help_width = width;
  cli_state.help_column = 0;
}

// The user's help width outlives the reset, so the trial pass of cli_find_repeated does not undo
// cli_set_help_width.
void cli_reset_parser() {
  const int width = cli_state.user_help_width;
  cli_state = cli_parser_state{};
  cli_state.user_help_width = width;
}

const char *cli_value_text() { return cli_state.value; }

// This is how a caller takes an optional value: cli_next_option compares the pointer with the one
// it offered, so null or any other pointer means taken. Left as it was, the offered text is read
// again as an argument or as further letters.
void cli_set_value_text(const char *text) { cli_state.value = text; }

// Returns the row's value, cli_long_only for a long name whose value is not positive, 0 for a row
// with a flag, or one of the special codes. s.index is the argument being read and s.cluster the
// part of it still to read. On cli_missing_value *row still names the option; for plain arguments,
// unknown options and the end it is -1.
int cli_next_option(int argc, char *const *argv, const cli_option *table, int *row) {
  int unused_row;
  if (!row) row = &unused_row;
  *row = -1;
  cli_parser_state &s = cli_state;
  if (!table || !argv) return cli_end;
  ensure_help_column(table);
  if (s.long_form) s.cluster = nullptr;

  if (s.index >= argc || !argv[s.index]) {
    s.value = s.last_value = s.cluster = nullptr;
    return cli_end;
  }

  // For "-o 5" with an optional value, the index already stands on "5" when it is offered. If the
  // caller took it, the index moves past it here; if not, "5" comes back from this call as a plain
  // argument.
  if (s.pending_kind == cli_optional_argument && s.value != s.last_value) {
    // The caller took the optional value offered last time: step over it.
    ++s.index;
    s.value = s.cluster = nullptr;
    s.pending_kind = 0;
    if (s.index >= argc || !argv[s.index]) return cli_end;
  } else {
    s.value = nullptr;
    s.pending_kind = 0;
  }

  // A cluster left from the last call means more letters of a group such as "-abc", and no new
  // argument is opened.
  if (!s.cluster) {
    const char *arg = argv[s.index];
    if (arg[0] == '-' && arg[1] == '-') {
      s.long_form = 1;
      s.cluster = arg + 2;
    } else if (arg[0] == '-') {
      s.long_form = 0;
      s.cluster = arg + 1;
    } else if (arg[0] == '+') {
      // "+name" is read just as "--name" is.
      s.long_form = 1;
      s.cluster = arg + 1;
    } else {
      ++s.index;
      s.value = s.last_value = arg;
      return cli_plain_argument;
    }
  }

  const char *text = s.cluster;
  const char *equals = nullptr;
  const char *rest = nullptr;  // letters after a short option
  int found;
  if (s.long_form) {
    // Only long names are split at '='. For a letter the sign belongs to the value: "-o=5" gives
    // "=5".
    equals = std::strchr(text, '=');
    found = match_long(table, text, equals);
  } else {
    found = match_short(table, text[0]);
  }

  // The value tells the caller what was not known. In "-xyz" with x unknown it is "xyz", and the
  // next call goes on with y; an unknown long name is passed over whole.
  if (found < 0) {
    s.value = s.last_value = text;
    if (!s.long_form && text[0] && text[1]) {
      s.cluster = text + 1;
    } else {
      ++s.index;
      s.cluster = nullptr;
    }
    return cli_unknown_option;
  }

  *row = found;
  const cli_option &opt = table[found];
  int result;
  const char *given = nullptr;  // value written after '='
  if (s.long_form) {
    result = opt.value > 0 ? opt.value : cli_long_only;
    if (equals) given = equals + 1;  // "--out=" gives an empty value, never the next argument
    // Only long names get here with a flag, since match_short refuses such rows. The number is
    // stored at once and any text after '=' is dropped.
    if (opt.flag) {
      *opt.flag = opt.value;
      given = nullptr;
      result = 0;
    }
    s.cluster = nullptr;
  } else {
    result = opt.value;
    rest = text[1] ? text + 1 : nullptr;
    s.cluster = rest;
  }

  // Nothing follows the last argument, so a required value can only be joined to the letter: a
  // last "-ofile" gives "file", while a bare "-o" is a missing value with a null text.
  if (opt.kind == cli_required_argument && s.index == argc - 1 && !given) {
    if (!rest) {
      // Step past the option, so a caller that goes on is not handed it again.
      s.value = s.last_value = s.cluster = nullptr;
      ++s.index;
      return cli_missing_value;
    }
    s.value = s.last_value = rest;
    s.cluster = nullptr;
    ++s.index;
    s.pending_kind = cli_required_argument;
    return result;
  }

  s.pending_kind = opt.kind;
  // The value may be joined to the letter, stand after '=' or be the next argument. A letter that
  // takes no value leaves both index and cluster in place, so the next call reads the letter after
  // it.
  if (rest) {
    if (opt.kind == cli_required_argument) {
      s.value = rest;
      s.cluster = nullptr;
      ++s.index;
    } else if (opt.kind == cli_optional_argument) {
      s.value = rest;  // offered; the cluster goes on unless the caller takes it
    }
  } else if (given) {
    s.value = given;
    ++s.index;
    // The index is already past this argument. Marked as required, the value is not stepped over a
    // second time when the caller changes it, which would lose the next argument.
    s.pending_kind = cli_required_argument;
  } else {
    ++s.index;
    if (takes_argument(opt)) {
      s.value = s.index < argc ? argv[s.index] : nullptr;
      // A required value is consumed now even if it starts with '-': "-o -v" gives "-v". An
      // optional one is only offered, with the index left on it.
      if (opt.kind == cli_required_argument && s.index < argc) ++s.index;
    }
  }
  // Remembers what was offered, for the pointer comparison at the start of the next call.
  s.last_value = s.value;
  // No option takes an empty text: it is refused as a missing value is,
  // the value left "" so that the caller can say which.
  if (s.value && !*s.value && !s.cluster &&
      (opt.kind == cli_required_argument || (given && opt.kind == cli_optional_argument))) {
    s.pending_kind = 0;
    return cli_missing_value;
  }
  return result;
}

// The caller has already moved to help_column, so the first line gets no indent here and only the
// later ones do. Each turn of the outer loop writes one line, broken at the last blank or tab that
// fits.
void cli_print_wrapped(std::FILE *stream, int width, const char *text) {
  if (!stream || !text || !*text) return;
  const int base = cli_state.help_column;
  int column = base;
  const char *line = text;
  for (;;) {
    const int room = std::max(width - column, 10);
    const char *segment = line;
    const char *cut = nullptr;
    const char *p = line;
    for (int count = 0;; ++p) {
      const char c = *p;
      if (c == '\n' || c == '\0') {
        cut = p;
        break;
      }
      if (c == '\t') {
        // Continuation lines align under the text after the tab.
        std::fprintf(stream, "%.*s ", static_cast<int>(p - segment), segment);
        // With a column of 18, "fast" and a tab move the later lines to 18 + 4 + 1 = 23, until a
        // newline in the text brings the column back to its base.
        column += static_cast<int>(p - segment) + 1;
        segment = p + 1;
        cut = p;
      } else if (c == ' ') {
        cut = p;
      }
      // Tested after the character is looked at, so a blank right behind a full line still counts
      // as a break: with a room of 10, a word of 10 letters fits.
      if (++count > room) break;
    }
    if (!cut) {
      // No break point in the room: a word is never split.
      cut = p;
      while (*cut && *cut != ' ' && *cut != '\t' && *cut != '\n') ++cut;
    }
    // When the cut is the tab itself, segment already stands one past it and the length would be
    // -1. printf takes a negative precision as none and would print all the rest, hence the floor
    // of 0.
    std::fprintf(stream, "%.*s\n", static_cast<int>(std::max<std::ptrdiff_t>(cut - segment, 0)), segment);
    // A single blank or newline at the very end of the text adds no empty line.
    if (*cut == '\0' || cut[1] == '\0') return;
    if (*cut == '\n') column = base;
    std::fprintf(stream, "%*s", column, " ");
    line = cut + 1;
  }
}

// A mode other than 0 prints the legend first, and a negative one also lists the hidden rows.
// Description, details and default each start on a line of their own at the help column.
void cli_print_help(const cli_option *table, std::FILE *stream, int width, int mode) {
  if (!table || !stream) return;
  ensure_help_column(table);
  const int column = cli_state.help_column;
  const int wrap = text_width(width);
  if (mode != 0) {
    // For a column of 18 the pad is 9, and the last legend line has 8 + 9 + 1 = 18 characters
    // before its second arrow, which then points at the column where the texts start.
    const int pad = std::max(column - 9, 0);
    std::fputs("     Short option (if it exists)\n", stream);
    std::fputs("    /    Long option\n", stream);
    std::fprintf(stream, "   |    /%*s  Description\n", pad, " ");
    std::fprintf(stream, "   |   |%*s  /\n", pad, " ");
    std::fprintf(stream, "   v   v%*s v\n\n", pad, " ");
  }
  for (const cli_option *row = table; row->name; ++row) {
    if (mode >= 0 && !is_visible(*row)) continue;
    if (has_letter(*row))
      std::fprintf(stream, "  -%c", row->value);
    else
      std::fputs("    ", stream);
    std::fprintf(stream, " --%s", row->name);
    if (row->kind == cli_required_argument) std::fprintf(stream, " <%s>", arg_name_of(*row));
    if (row->kind == cli_optional_argument) std::fprintf(stream, " ?%s?", arg_name_of(*row));
    std::fputc('\n', stream);
    for (const char *text : {row->description, row->details, row->default_text}) {
      if (!text) continue;
      std::fprintf(stream, "%*s", column, " ");
      cli_print_wrapped(stream, wrap, text);
    }
    std::fputc('\n', stream);
  }
  std::fflush(stream);
}

namespace {

// The lines of `text` (up to `end`) wrapped into `room` columns at its
// blanks; a word longer than the room stands whole on its own line.
std::vector<std::string> wrapped_lines(const char *text, const char *end, std::size_t room) {
  std::vector<std::string> lines;
  const char *line = text;
  while (line < end) {
    const char *cut = end;
    if (static_cast<std::size_t>(end - line) > room) {
      const char *blank = nullptr;
      // The last blank in reach wins. Reading line[room] stays inside the text because more than
      // room characters are left, and a blank there allows a line of exactly room characters.
      for (const char *q = line + 1; q <= line + room; ++q)
        if (*q == ' ') blank = q;
      cut = blank;
      if (!cut)
        for (cut = line; cut < end && *cut != ' ';) ++cut;
    }
    lines.emplace_back(line, cut);
    // Blanks at the break are dropped, so the next line starts with a word.
    for (line = cut; line < end && *line == ' ';) ++line;
  }
  return lines;
}

}  // namespace

// Writes its own indent, unlike cli_print_wrapped, and does not use cli_state. Newlines in the
// text are kept: "a\n\nb" gives a, an empty line and b, while one newline at the end adds nothing.
void cli_print_paragraph(std::FILE *stream, int indent, int width, const char *text) {
  if (!stream || !text) return;
  const auto room = static_cast<std::size_t>(std::max(width - indent, 10));
  for (const char *p = text; *p;) {
    const char *end = std::strchr(p, '\n');
    if (!end) end = p + std::strlen(p);
    if (end == p) std::fputc('\n', stream);
    for (const std::string &line : wrapped_lines(p, end, room))
      std::fprintf(stream, "%*s%s\n", indent, "", line.c_str());
    p = *end ? end + 1 : end;
  }
}

void cli_print_exit_statuses(std::FILE *stream, const cli_exit_status *rows, int width) {
  if (!stream || !rows) return;
  std::fputs("Exit status:\n", stream);
  int column = 0;
  for (const cli_exit_status *row = rows; row->status; ++row) column = std::max(column, length_of(row->status));
  // Two blanks, the status, two blanks, the meaning; its further lines
  // under its first.
  column += 4;
  const auto room = static_cast<std::size_t>(std::max(width - column, 20));
  for (const cli_exit_status *row = rows; row->status; ++row) {
    const char *meaning = row->meaning ? row->meaning : "";
    const std::vector<std::string> lines = wrapped_lines(meaning, meaning + std::strlen(meaning), room);
    // The two leading blanks are in the format, so the status is padded to column - 2. With "130"
    // as the longest status the column is 7 and the padding 5. A row without a meaning still gets
    // its line.
    std::fprintf(stream, "  %-*s%s\n", column - 2, row->status, lines.empty() ? "" : lines[0].c_str());
    for (std::size_t i = 1; i < lines.size(); ++i) std::fprintf(stream, "%*s%s\n", column, "", lines[i].c_str());
  }
  std::fflush(stream);
}

void cli_print_usage_line(std::FILE *stream, const char *synopsis, int width) {
  if (!stream) return;
  // Wrapped at its blanks, its further lines under its first.
  const char *text = synopsis ? synopsis : "";
  // "Usage:" and its blank take 7 columns, the same as the indent of the further lines.
  const std::vector<std::string> lines =
      wrapped_lines(text, text + std::strlen(text), static_cast<std::size_t>(std::max(width - 7, 20)));
  std::fputs("Usage:", stream);
  for (std::size_t i = 0; i < lines.size(); ++i)
    std::fprintf(stream, "%s%s\n", i ? "       " : " ", lines[i].c_str());
  if (lines.empty()) std::fputc('\n', stream);
}

void cli_print_program_help(std::FILE *stream, const char *synopsis, const char *about, const cli_option *table,
                            const cli_exit_status *statuses, int width) {
  if (!stream) return;
  cli_print_usage_line(stream, synopsis, width);
  std::fputc('\n', stream);
  if (about) {
    cli_print_paragraph(stream, 0, width, about);
    std::fputc('\n', stream);
  }
  std::fputs("Options:\n\n", stream);
  cli_print_help(table, stream, width, 1);
  cli_print_exit_statuses(stream, statuses, width);
}

// Prints the options as one bracketed synopsis. Mode 0 uses the letter where a row has one, odd
// modes use long names, and negative modes add the hidden rows.
void cli_print_usage(const cli_option *table, std::FILE *stream, int width, int mode, const char *prefix) {
  if (!table || !stream) return;
  ensure_help_column(table);
  const int limit = text_width(width);
  int count = 0;
  if (prefix) {
    std::fprintf(stream, "    %s", prefix);
    count = length_of(prefix) + 4;
  }
  for (const cli_option *row = table; row->name; ++row) {
    if (mode >= 0 && !is_visible(*row)) continue;
    const bool long_entry = mode != 0 || !has_letter(*row);
    int entry = long_entry ? length_of(row->name) + 5 : 5;
    if (takes_argument(*row)) entry += length_of(arg_name_of(*row)) + 3;

    // count is the column reached so far. Seven blanks and " [" make 9, so above 8 the line
    // already holds an entry or a long prefix, and an entry that would reach the limit goes to a
    // new line after a backslash. The prefix "ab" leaves count at 6, which is filled up to 7
    // before the bracket.
    if (count > 8) {
      if (count + entry + 1 < limit) {
        count += 2;
      } else {
        std::fputs(" \\\n       ", stream);
        count = 9;
      }
    } else if (count >= 7) {
      count += 2;
    } else {
      std::fprintf(stream, "%*s", 7 - count, "");
      count = 9;
    }

    std::fputs(" [", stream);
    // Compared with 0 rather than 1, because -1 % 2 is -1 in C++.
    if (mode % 2 != 0 || !has_letter(*row)) {
      std::fprintf(stream, "--%s", row->name);
      count += length_of(row->name) + 2;
    } else {
      std::fprintf(stream, "-%c", row->value);
      count += 2;
    }
    if (row->kind == cli_required_argument) std::fprintf(stream, " <%s>", arg_name_of(*row));
    if (row->kind == cli_optional_argument) std::fprintf(stream, " ?%s?", arg_name_of(*row));
    if (takes_argument(*row)) count += length_of(arg_name_of(*row)) + 3;
    std::fputc(']', stream);
    count += 1;
  }
  if (count > 0) std::fputc('\n', stream);
  std::fflush(stream);
}

// "/usr/bin/tool" gives "tool"; "dir/" has nothing after its slash and is returned whole. The
// result points into argv0 or is the fallback itself, so it lives only as long as they do.
const char *cli_program_name(const char *argv0, const char *fallback) {
  if (!argv0 || !*argv0) return fallback;
  const char *slash = std::strrchr(argv0, '/');
  return slash && slash[1] ? slash + 1 : argv0;
}

// Call it after the last line of help: the flush pushes out what is still buffered, and ferror
// catches a write that failed earlier. errno is cleared first so that an old value is not reported
// as the cause.
bool cli_help_written(const char *program) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  int error = errno;
  // A write that failed before the flush left no errno: a pipe no one
  // reads any more is the usual cause, and shows as an error on its end.
  struct stat out {};
  pollfd end{STDOUT_FILENO, POLLOUT, 0};
  // The pipe is asked only when errno gave no cause, and the timeout of 0 keeps poll from waiting.
  if (error == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode) && ::poll(&end, 1, 0) == 1 &&
      (end.revents & POLLERR))
    error = EPIPE;
  std::fprintf(stderr, "%s: cannot write the help on standard output: %s\n", program,
               error ? std::strerror(error) : "write error");
  std::fflush(stderr);
  return false;
}

// Standard output is flushed first so that earlier output comes before the message when both go to
// the same place.
void cli_print_unknown_option(const char *program, const char *option) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: unknown option %s (see -h)\n", program, option ? option : "");
  std::fflush(stderr);
}

namespace {

// The errors held while a parameter is set (a message callback may run on
// a worker thread).
std::mutex g_refusal_mutex;
// Number of live scopes, guarded by the mutex with the text below; messages are held only while it
// is above 0.
int g_refusal_scopes = 0;
std::string g_refusal_text;

std::string trimmed(const std::string &text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// True means that the message was taken in, even when it was blank and added nothing. False means
// that no scope is alive and the text was not kept.
bool cli_hold_refusal(const char *text) {
  const std::lock_guard<std::mutex> lock(g_refusal_mutex);
  if (g_refusal_scopes == 0) return false;
  const std::string line = trimmed(text ? text : "");
  if (!line.empty()) {
    // Each message a line of its own: cli_refusal_reason reads them apart.
    if (!g_refusal_text.empty()) g_refusal_text += '\n';
    g_refusal_text += line;
  }
  return true;
}

// Only the outermost scope starts with an empty text. A nested one shares it, so its reason() also
// returns what was held before it began.
cli_refusal_scope::cli_refusal_scope() {
  const std::lock_guard<std::mutex> lock(g_refusal_mutex);
  if (g_refusal_scopes++ == 0) g_refusal_text.clear();
}

cli_refusal_scope::~cli_refusal_scope() {
  const std::lock_guard<std::mutex> lock(g_refusal_mutex);
  if (--g_refusal_scopes == 0) g_refusal_text.clear();
}

std::string cli_refusal_scope::reason() const {
  const std::lock_guard<std::mutex> lock(g_refusal_mutex);
  return g_refusal_text;
}

namespace {

// What one line of the library says of the parameter OPTION.
std::string line_reason(const std::string &option, const std::string &line) {
  std::string text = trimmed(line);
  // The library's line names the parameter and the value, which the line
  // names first: what it says after the parameter's name is the reason.
  // The name as a word: "in" is not found inside "integer".
  auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // In "integer in: too big" the name "in" is first found at 0, refused because a letter follows,
  // and then accepted at 8.
  std::size_t at = option.empty() ? std::string::npos : text.find(option);
  while (at != std::string::npos && ((at > 0 && is_word(text[at - 1])) ||
                                     (at + option.size() < text.size() && is_word(text[at + option.size()]))))
    at = text.find(option, at + 1);
  if (at != std::string::npos) {
    std::size_t end = at + option.size();
    while (end < text.size() && (text[end] == '"' || text[end] == '\'')) ++end;
    // For the option size, the line "\"size\" parameter: must be positive" finds the name at 1,
    // passes the quote to 6 and the word to 16, where the colon leaves "must be positive". Without
    // a colon the line is kept whole, and a line that ends here says nothing new.
    if (text.compare(end, 10, " parameter") == 0) end += 10;
    if (end == text.size())
      text.clear();
    else if (text[end] == ':')
      text = trimmed(text.substr(end + 1));
  }
  // "bad value 'V'" says no more than the line does.
  if (text.rfind("bad value '", 0) == 0)
    if (const std::size_t quote = text.find('\'', 11); quote != std::string::npos) {
      // "bad value 'x': not a number" is reduced to "not a number", and "bad value 'x'" alone to
      // an empty text, which cli_refusal_reason leaves out.
      std::size_t rest = quote + 1;
      if (text.compare(rest, 1, ":") == 0) ++rest;
      text = trimmed(text.substr(rest));
    }
  return text;
}

}  // namespace

std::string cli_refusal_reason(const char *name, const std::string &reason) {
  const std::string option = name ? name : "";
  // A library may say a refusal in several messages (a note with the
  // values it takes, then its "bad value" line): each line is read apart,
  // and those that add nothing are left out.
  std::vector<std::string> said;
  std::size_t from = 0;
  // An empty reason makes one round with an empty line and gives an empty result. Setting from to
  // one past the end stops the loop after the last line.
  while (from <= reason.size()) {
    const std::size_t eol = std::min(reason.find('\n', from), reason.size());
    std::string text = line_reason(option, reason.substr(from, eol - from));
    if (!text.empty() && std::find(said.begin(), said.end(), text) == said.end()) said.push_back(std::move(text));
    from = eol + 1;
  }
  std::string joined;
  for (const std::string &text : said) joined += (joined.empty() ? "" : "; ") + text;
  return joined;
}

// Gives for example "tool: the parameter size=0 is refused: must be positive", without a newline,
// which the printing callers add. Null pointers count as empty texts.
std::string cli_refusal_line(const char *program, const char *name, const char *value,
                             const std::string &reason) {
  const std::string option = name ? name : "", text = cli_refusal_reason(name, reason);
  std::string line = std::string(program ? program : "") + ": the parameter " + option + "=" +
                     (value ? value : "") + " is refused";
  if (!text.empty()) line += ": " + text;
  return line;
}

void cli_print_empty_name(const char *program, const char *what) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: the %s name is empty: give a file name\n", program, what);
}

// A missing name is reported before an empty value when both apply.
void cli_print_empty_parameter(const char *program, const char *name, const char *value) {
  const bool unnamed = !name || !*name;
  const std::string line = cli_refusal_line(program, name, value, unnamed ? "it has no name" : "it is empty");
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Needs the scope still alive, as the text goes with the last one. reason() takes the mutex and
// lets it go, so the printing is done without it.
void cli_refusal_scope::say(const char *program, const char *name, const char *value) const {
  const std::string line = cli_refusal_line(program, name, value, reason());
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

namespace {

// Written ahead of time because snprintf is not async-signal-safe. A longer note is cut to 159
// characters.
char g_interrupt_note[3][160];  // SIGHUP, SIGINT, SIGTERM

const char *interrupt_note(int number) {
  switch (number) {
    case SIGHUP: return g_interrupt_note[0];
    case SIGINT: return g_interrupt_note[1];
    case SIGTERM: return g_interrupt_note[2];
    default: return nullptr;
  }
}

// live is true only while name holds a whole text, and it is cleared before the name is written
// again, so a handler that breaks in does not unlink a half-written name.
struct PendingFile {
  std::atomic<bool> live{false};
  char name[4096] = {};
};
PendingFile g_pending_files[4];

// cli_pend_more's list: chunks linked once, whole, and never freed, so the
// handler may walk it at any moment; an entry is taken under the mutex and
// made live only once its name is written.
constexpr int kPendingChunk = 8;
// The handler reads files and next; taken is only for the functions that hold the mutex.
struct PendingChunk {
  PendingFile files[kPendingChunk];
  bool taken[kPendingChunk] = {};
  std::atomic<PendingChunk *> next{nullptr};
};
std::atomic<PendingChunk *> g_more_pending{nullptr};
std::mutex g_more_pending_mutex;

// A handle is 8 times the chunk's place plus the entry's: 19 is entry 3 of the third chunk. A
// negative handle or one past the list gives null.
PendingChunk *more_pending_chunk(int handle) {
  if (handle < 0) return nullptr;
  PendingChunk *chunk = g_more_pending.load();
  for (int k = handle / kPendingChunk; chunk && k > 0; --k) chunk = chunk->next.load();
  return chunk;
}

}  // namespace

// The notes are stored in this order, and interrupt_note picks them by it.
static_assert(kCliEndSignals[0] == SIGHUP && kCliEndSignals[1] == SIGINT && kCliEndSignals[2] == SIGTERM);

bool cli_catch_signal(int number, void (*handler)(int)) {
  struct sigaction before {};
  if (::sigaction(number, nullptr, &before) != 0) return false;
  // A signal ignored from the start stays ignored, as under nohup, so false can mean that as well
  // as a failure. sa_handler may share its storage with sa_sigaction and is read only when
  // SA_SIGINFO is not set.
  if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) return false;
  // As signal() sets it: the handler stays, restarting the calls it breaks.
  struct sigaction caught {};
  caught.sa_handler = handler;
  sigemptyset(&caught.sa_mask);
  caught.sa_flags = SA_RESTART;
  return ::sigaction(number, &caught, nullptr) == 0;
}

void cli_catch_end_signals(void (*handler)(int)) {
  for (int s : kCliEndSignals) cli_catch_signal(s, handler);
}

// Call it before the end signals are caught: until then the notes are empty and
// cli_say_interrupted writes nothing.
void cli_prepare_interrupt_notes(const char *program) {
  std::snprintf(g_interrupt_note[0], sizeof g_interrupt_note[0], "%s: hung up (SIGHUP): the run stops\n", program);
  std::snprintf(g_interrupt_note[1], sizeof g_interrupt_note[1], "%s: interrupted by SIGINT: the run stops\n",
                program);
  std::snprintf(g_interrupt_note[2], sizeof g_interrupt_note[2], "%s: terminated by SIGTERM: the run stops\n",
                program);
}

// Fit for a signal handler: it counts the length by hand and uses write, with no stdio and no
// allocation.
void cli_say_interrupted(int number) {
  const char *note = interrupt_note(number);
  if (!note || !*note) return;
  std::size_t length = 0;
  while (note[length]) ++length;
  const ssize_t written = ::write(2, note, length);
  (void)written;
}

// Slots 0 to 3 are picked by the caller, and no lock guards them, so one slot must not be set from
// two threads at once. A name of 4096 bytes or more is refused, and the slot's earlier name is
// then no longer pending.
bool cli_pend_file(int slot, const char *name) {
  if (slot < 0 || slot >= 4 || !name) return false;
  PendingFile &p = g_pending_files[slot];
  p.live.store(false);
  if (std::strlen(name) >= sizeof p.name) return false;
  std::strcpy(p.name, name);
  p.live.store(true);
  return true;
}

void cli_unpend_file(int slot) {
  if (slot >= 0 && slot < 4) g_pending_files[slot].live.store(false);
}

// Returns the handle for cli_unpend_more, or -1 for a null or too long name or when no memory is
// left. The first free entry is used, so a ninth name with eight still pending gets handle 8.
int cli_pend_more(const char *name) {
  if (!name || std::strlen(name) >= sizeof PendingFile::name) return -1;
  std::lock_guard<std::mutex> lock(g_more_pending_mutex);
  std::atomic<PendingChunk *> *link = &g_more_pending;
  for (int first = 0;; first += kPendingChunk) {
    PendingChunk *chunk = link->load();
    if (!chunk) {
      chunk = new (std::nothrow) PendingChunk;
      if (!chunk) return -1;
      // The chunk is complete before it is linked, so a handler sees either the old end of the
      // list or a whole chunk.
      link->store(chunk);
    }
    for (int k = 0; k < kPendingChunk; ++k) {
      if (chunk->taken[k]) continue;
      chunk->taken[k] = true;
      PendingFile &p = chunk->files[k];
      std::strcpy(p.name, name);
      p.live.store(true);
      return first + k;
    }
    link = &chunk->next;
  }
}

// The entry stops being live before it is free to be taken again. A handle of -1 does nothing, so
// the result of a failed cli_pend_more can be passed on.
void cli_unpend_more(int handle) {
  std::lock_guard<std::mutex> lock(g_more_pending_mutex);
  PendingChunk *chunk = more_pending_chunk(handle);
  if (!chunk) return;
  chunk->files[handle % kPendingChunk].live.store(false);
  chunk->taken[handle % kPendingChunk] = false;
}

// Takes no lock, since the thread that a signal broke into may hold the mutex and would never
// release it. The entries stay live, so a second call tries the same names again, and a failed
// unlink is ignored.
void cli_remove_pending_files() {
  // The libraries' side files under way too, whichever writer made them.
  quorvane_run_temporaries_remove();
  for (PendingFile &p : g_pending_files)
    if (p.live.load()) ::unlink(p.name);
  for (PendingChunk *chunk = g_more_pending.load(); chunk; chunk = chunk->next.load())
    for (PendingFile &p : chunk->files)
      if (p.live.load()) ::unlink(p.name);
}
