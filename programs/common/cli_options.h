#ifndef QV_CLI_OPTIONS_H
#define QV_CLI_OPTIONS_H

// Command-line options of the programs: a table of rows drives the scanner,
// the help text and the one-line usage synopsis.
//
// The scanner keeps its state in one process-wide record (cli_state), so it
// is not thread-safe: one scan at a time in a process, restarted with
// cli_reset_parser().

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

enum cli_argument_kind {
  cli_no_argument = 0,
  cli_required_argument = 1,
  cli_optional_argument = 2,
};

// Results of cli_next_option besides a row's value.
enum {
  cli_end = -1,            // no more arguments
  cli_missing_value = -2,  // a value is missing at the end or empty (row set; the value "" when empty)
  cli_plain_argument = '-',
  cli_unknown_option = '?',
  cli_long_only = '+',  // long-form match of a row without a letter
};

// One row of a table; a row whose name is null ends the table.
struct cli_option {
  const char *name;          // long name, matched after "--" or "+"
  int kind;                  // a cli_argument_kind
  int *flag;                 // when set, a long match stores `value` here and returns 0
  int value;                 // short letter (character code); 0 for none
  const char *arg_name;      // shown in the help; "xxx" when null
  const char *description;   // null or starting with '[': hidden from the help
  const char *default_text;  // third help text
  const char *details;       // second help text
};

struct cli_parser_state {
  int index = 1;                     // next argument to read
  int long_form = 1;                 // the option being scanned was written long
  const char *value = nullptr;       // value of the option returned, or the unmatched text
  const char *cluster = nullptr;     // next letter of a group such as -abc
  const char *last_value = nullptr;  // value handed out by the previous call
  int pending_kind = 0;              // argument kind of the previous match
  int help_column = 0;               // 0: not yet computed
  int user_help_width = 10;
};

extern cli_parser_state cli_state;

// Widths 0 and from 10 on are kept; the column is recomputed at next use.
void cli_set_help_width(int width);
void cli_reset_parser();

// Scans the next option of argv against the table. Writes the 0-based row
// index to *row (-1 when no row matched) and returns the row's value, 0 for
// a flag row, or one of the results above. The value text is then
// cli_value_text(); a caller that uses an optional value offered as the next
// argument says so by changing that text before the next call.
int cli_next_option(int argc, char *const *argv, const cli_option *table, int *row);
const char *cli_value_text();
void cli_set_value_text(const char *text);

// An option given twice with two different values is refused: the
// programs take no "last one wins". cli_given_values remembers the value of
// each option met; note() answers the earlier value when a second one
// differs from it (null when the option is new or given the same again).
// Two names of one parameter (an alias, same_as) count as one: hmax=0.1
// then max_size=0.2 is a parameter given twice; earlier_name() says the
// name the earlier value came under.
class cli_given_values {
 public:
  void same_as(const std::string &alias, const std::string &name) { aliases_.emplace_back(alias, name); }
  const char *note(const std::string &name, const std::string &value) {
    const std::string &key = key_of(name);
    for (const given &g : values_)
      if (g.key == key) {
        if (g.value == value) return nullptr;
        earlier_name_ = g.name;
        return g.value.c_str();
      }
    values_.push_back({key, name, value});
    return nullptr;
  }
  const std::string &earlier_name() const { return earlier_name_; }

 private:
  struct given {
    std::string key, name, value;
  };
  const std::string &key_of(const std::string &name) const {
    for (const auto &[alias, main] : aliases_)
      if (alias == name) return main;
    return name;
  }
  std::vector<given> values_;
  std::vector<std::pair<std::string, std::string>> aliases_;
  std::string earlier_name_;
};

// cli_find_repeated scans the whole
// command line (it resets the scanner before and after) and says the first
// row given again with another value than before; rows for which
// `repeatable` (when given) answers true are lists or letters of an older
// command line, given as often as wanted. Two values are different when
// their texts are; a row without a value repeats freely.
struct cli_repeat {
  int row = -1;
  std::string first, second;
};
bool cli_find_repeated(int argc, char *const *argv, const cli_option *table, bool (*repeatable)(int row),
                       cli_repeat &out);
// The refusal of a repeated option on `stream`: "PROGRAM: option --NAME is
// given twice, as "A" and as "B": give it once".
void cli_print_repeated(std::FILE *stream, const char *program, const cli_option *table, const cli_repeat &repeat);

// mode 0: visible rows without header; above 0: header and visible rows;
// below 0: header and every row.
void cli_print_help(const cli_option *table, std::FILE *stream, int width, int mode);
void cli_print_usage(const cli_option *table, std::FILE *stream, int width, int mode, const char *prefix);
// Word wrapper of the help; the caller has written the first indentation.
void cli_print_wrapped(std::FILE *stream, int width, const char *text);

// Every program's help has one layout: a usage line, a paragraph on what
// the program does, the option listing of cli_print_help and the exit
// statuses. The texts are wrapped at a word, never cut.
//
// `text` in lines of at most `width` columns, each after `indent` blanks;
// a line break in the text starts a new line, a word longer than the room
// stands whole on its own.
void cli_print_paragraph(std::FILE *stream, int indent, int width, const char *text);

// One status (or several, "130, 143") and what it means; a row whose
// status is null ends a list.
struct cli_exit_status {
  const char *status;
  const char *meaning;
};
// The help's last section: "Exit status:", then a line a row.
void cli_print_exit_statuses(std::FILE *stream, const cli_exit_status *rows, int width);
// "Usage: SYNOPSIS" wrapped at WIDTH, its further lines under its first.
void cli_print_usage_line(std::FILE *stream, const char *synopsis, int width);
// The help of a program: "Usage: SYNOPSIS", the paragraph ABOUT (none when
// null), "Options:" with the listing of TABLE, and the exit statuses, all
// at WIDTH columns.
void cli_print_program_help(std::FILE *stream, const char *synopsis, const char *about, const cli_option *table,
                            const cli_exit_status *statuses, int width);

// The name a program is invoked by, without its folders: the help's usage
// line fits whatever the path.
const char *cli_program_name(const char *argv0, const char *fallback);

// True once the help printed on standard output has reached it; false (a
// failed write, /dev/full or a closed pipe) after one line on standard
// error saying so: the program then ends with a failing status.
bool cli_help_written(const char *program);

// The one line of an unknown option: "PROGRAM: unknown option X (see -h)".
void cli_print_unknown_option(const char *program, const char *option);

// No program takes an empty name or value. A file named "" on a command
// line: "PROGRAM: the WHAT name is empty: give a file name" (WHAT "input",
// "output"...); a parameter NAME= (or an empty NAME, "=VALUE"): "PROGRAM:
// the parameter NAME= is refused: it is empty".
void cli_print_empty_name(const char *program, const char *what);
void cli_print_empty_parameter(const char *program, const char *name, const char *value);

// A parameter a library refuses is said once, in the program's name, with
// the library's reason: while a cli_refusal_scope lives, the program's
// message callback hands each error to cli_hold_refusal, which keeps it
// (true: not to be printed) rather than let it stand as a second line.
// Errors from other threads are held only while a scope lives.
bool cli_hold_refusal(const char *text);
class cli_refusal_scope {
 public:
  cli_refusal_scope();
  ~cli_refusal_scope();
  cli_refusal_scope(const cli_refusal_scope &) = delete;
  cli_refusal_scope &operator=(const cli_refusal_scope &) = delete;
  // What the library said, trimmed, one message a line; empty when it
  // said nothing.
  std::string reason() const;
  // The one line on standard error: "PROGRAM: the parameter NAME=VALUE is
  // refused", then ": " and the library's reason when it gave one (what
  // its line says after the parameter's name, where it names it).
  void say(const char *program, const char *name, const char *value) const;
};
// The reason in the library's lines REASON (one message a line): what
// each says after the parameter's name where it names it ("valid values
// are 1 or more" of 'Invalid value "-1" for parameter gradation: valid
// values are 1 or more'), else the whole line; a line left with nothing
// ("bad value 'V'") or said before is dropped, the rest joined by "; ";
// empty when nothing is left.
std::string cli_refusal_reason(const char *name, const std::string &reason);
// The line of say(), without printing it.
std::string cli_refusal_line(const char *program, const char *name, const char *value, const std::string &reason);

// The signals that end a run as an interrupt: SIGHUP (a closed terminal),
// SIGINT and SIGTERM. Each ends it by that signal (129, 130, 143), said in
// one line, leaving no temporary behind.
inline constexpr int kCliEndSignals[] = {1, 2, 15};  // SIGHUP, SIGINT, SIGTERM
// The help's row of those statuses.
inline constexpr cli_exit_status kCliInterruptedStatuses{"129, 130, 143", "interrupted by SIGHUP, SIGINT, SIGTERM"};
// HANDLER installed for signal NUMBER, unless the caller set it to be
// ignored (nohup, a script's background job): an ignored signal stays
// ignored, in this program and in the ones it starts. False when it was
// left so.
bool cli_catch_signal(int number, void (*handler)(int));
// HANDLER installed for each of kCliEndSignals by cli_catch_signal.
void cli_catch_end_signals(void (*handler)(int));

// The line an interrupted run says on standard error ("PROGRAM: interrupted
// by SIGINT"), prepared before the run for the signal handler, which may
// only write it.
void cli_prepare_interrupt_notes(const char *program);
// Async-signal-safe: write(2) of the prepared line of signal `number`.
void cli_say_interrupted(int number);

// Temporaries a program puts in place itself (a file its own writer
// creates), named while they exist so that an end signal removes them:
// slots 0 to 3. False when the name does not fit. Named before the file is
// created, a name the handler removes may not exist yet: no harm.
bool cli_pend_file(int slot, const char *name);
void cli_unpend_file(int slot);
// Any number of further temporaries (an output set's members), each named
// by the handle cli_pend_more gives: -1 when the name does not fit or no
// memory is left. The storage is taken here, before the name is live, so
// the handler only reads it. Thread-safe.
int cli_pend_more(const char *name);
void cli_unpend_more(int handle);
// Async-signal-safe: unlink(2) of every named temporary, of the slots, of
// cli_pend_more's list and of the libraries' side files under way
// (quorvane_run_temporaries_remove).
void cli_remove_pending_files();

#endif
