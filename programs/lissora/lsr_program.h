#ifndef QV_LSR_PROGRAM_H
#define QV_LSR_PROGRAM_H

// qv-lissora: the command-line front end of the surface optimiser. One run
// reads a surface mesh (and a size map), passes the command line's
// parameters, computes, writes the surface, the map and auxiliary fields,
// and ends with an exit code telling the class of the outcome.
//
// The program is single-threaded; its objects and exit code are
// process-wide so that the exit handler can release them.

#include "quorvane/context.h"
#include "quorvane/lissora.h"
#include "quorvane/mesh.h"
#include "quorvane/message.h"
#include "quorvane/sizemap.h"

// Outputs by fixed index: the kind name (messages, extra-data kind) and the
// default suffix of a derived name.
constexpr int lsr_output_count = 12;
struct lsr_output_kind {
  const char *name;
  const char *suffix;
};
extern const lsr_output_kind lsr_output_kinds[lsr_output_count];

// The state of one run, filled by the options. Every name is an owned copy
// (quorvane_malloc) or null.
struct lsr_run_settings {
  char *input = nullptr;
  char *output[lsr_output_count] = {};
  char *sizemap_input = nullptr;
  bool save[lsr_output_count] = {};  // derive a name for this output (index 0 unused)
  bool overwrite = false;
  bool legacy = false;            // the old command line's conventions
  bool formatted = false;         // legacy: ".mesh" instead of ".meshb"
  bool two_files = false;         // .points/.faces instead of a keyword file
  bool write_output = true;
  bool debug = false;
  int verbosity = 3;
  bool deprecated_messages = false;
  int candidate = 0;  // legacy: 0 none, 1 as given, 2 ".meshb", 3 ".mesh", 4 ".faces" added
  char *candidate_name = nullptr;
  const char *program = "qv-lissora";  // the path as invoked, for the help
};

// Process-wide objects of the run.
struct lsr_process_state {
  quorvane_context_t *context = nullptr;
  quorvane_lissora_session_t *session = nullptr;
  quorvane_mesh_t *input_mesh = nullptr;
  quorvane_mesh_t *output_mesh = nullptr;
  quorvane_sizemap_t *input_sizemap = nullptr;
  quorvane_sizemap_t *output_sizemap = nullptr;
  int exit_code = 0;  // 0: none recorded
};
extern lsr_process_state lsr_state;
extern lsr_run_settings lsr_settings;

// The run. Never returns.
[[noreturn]] void lsr_main(int argc, char **argv);

// Own errors: printed like a relayed message, the exit code recorded. The
// caller then goes to the end of the run: every step returns false after
// reporting. Codes 1, 2370, 4000 and 7000 (exit codes 10, 23, 40, 70).
bool lsr_report_error(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A command line the scanner cannot read (an unknown option, a missing
// value, no input): reported with its code, the exit code 2.
bool lsr_refuse_command_line(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The session, created at the first parameter passed (false: reported).
bool lsr_ensure_session();
// Passes one parameter; a refusal is 4000 with the row's name and value.
bool lsr_pass_param(const char *row, const char *name, const char *value, const char *given);

// Options.
bool lsr_apply_option(const char *name, const char *value);
int lsr_option_count();
// Rows that may be given more than once.
bool lsr_option_repeatable(int row);
const struct cli_option *lsr_option_table();
void lsr_print_help(const char *program);

// Output names.
char *lsr_replace_suffix(const char *name, char ch, const char *suffix);
bool lsr_has_suffix(const char *name, const char *suffix);
bool lsr_derive_output_names(lsr_run_settings &settings);
bool lsr_check_output_names(lsr_run_settings &settings);
char *lsr_strndup(const char *text, unsigned long n);
void lsr_set_name(char *&field, const char *value);  // replaces and frees
bool lsr_file_exists(const char *name);

// Messages, signals and exit.
extern "C" int lsr_message_callback(quorvane_message_t *message, void *user_data);
// While it lives, the printer names each temporary of OUTPUTS by the file
// it stands for.
class cli_output_set;
struct lsr_outputs_named {
  explicit lsr_outputs_named(const cli_output_set &outputs);
  ~lsr_outputs_named();
  lsr_outputs_named(const lsr_outputs_named &) = delete;
  lsr_outputs_named &operator=(const lsr_outputs_named &) = delete;
};
// Deletes the output map and mesh, the session, the input mesh and the
// context, each if present, in that order, and forgets them.
void lsr_release_objects();
[[noreturn]] void lsr_exit_handler(int code);
extern "C" void lsr_exit_handler_atexit();
extern "C" void lsr_on_signal(int number);
void lsr_install_signals();
// The line for scripts of the program's own error CODE, on a line of its own.
void lsr_print_script_line(int code);
void lsr_print_help_hint();
void lsr_reset_message_repeats();
char *lsr_format_byte_size(unsigned int count, bool decimal, int width, char *buffer, unsigned long size);

#endif
