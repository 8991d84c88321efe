// qv-lissora's message printer, exit handler, signal handling and small
// utilities.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "programs/common/cli_options.h"
#include "programs/common/output_set.h"
#include "programs/lissora/lsr_program.h"
#include "quorvane/alloc.h"
#include "quorvane/unfinished_files.h"

namespace {

// Repeats of one message code: the first five of a run are shown, the
// sixth is replaced by a notice, the rest withheld.
int g_repeats = 0;
int g_last_remainder = 0;
// Standard output ends inside a line (a progress text has no line break):
// a line for scripts starts a line of its own.
bool g_line_open = false;
// The outputs under way, whose temporaries a writer's message names.
const cli_output_set *g_outputs = nullptr;

void put_out(const char *text) {
  if (!*text) return;
  std::fputs(text, stdout);
  g_line_open = text[std::strlen(text) - 1] != '\n';
}

// Notices the signal handler writes, prepared before the run: a handler
// may only call async-signal-safe functions.
char g_notice[32][400];

void prepare_notices() {
  for (int s = 1; s < 32; ++s) {
    if (s == SIGHUP || s == SIGINT || s == SIGTERM) {
      std::snprintf(g_notice[s], sizeof g_notice[s],
                    " %%%% ERROR %4i : module has been interrupted by the user or the system administrator with "
                    "signal #%d.\n\n *** QV-Lissora has received an interruption or a termination signal sent by "
                    "the user or the system administrator (error %d, signal #%d) ***\n",
                    9000, s, 9000, s);
    } else if (s == SIGPIPE) {
      // No fault of the program: what it prints has no reader any more.
      std::snprintf(g_notice[s], sizeof g_notice[s],
                    " %%%% ERROR %4i : module has been interrupted by the system with signal #%d: its standard "
                    "output is a pipe whose reader has gone.\n\n *** QV-Lissora has been interrupted by the system "
                    "(error %d, signal #%d) ***\n",
                    7400, s, 7400, s);
    } else {
      std::snprintf(g_notice[s], sizeof g_notice[s],
                    " %%%% ERROR %4i : module has been interrupted by the system with signal #%d which may "
                    "indicate an internal error occured.\n\n *** QV-Lissora has been interrupted by the system "
                    "(error %d, signal #%d) ***\n",
                    7400, s, 7400, s);
    }
  }
}

}  // namespace

lsr_outputs_named::lsr_outputs_named(const cli_output_set &outputs) { g_outputs = &outputs; }
lsr_outputs_named::~lsr_outputs_named() { g_outputs = nullptr; }

void lsr_reset_message_repeats() {
  g_repeats = 0;
  g_last_remainder = 0;
}

extern "C" int lsr_message_callback(quorvane_message_t *message, void *) {
  if (!message) return -1;
  int code = 0;
  const char *text = nullptr;
  int status = quorvane_message_get_code(message, &code);
  if (status == 0) status = quorvane_message_get_description(message, &text);
  if (status != 0) {
    std::printf(" (ret=%d)\n", status);
    return status;
  }
  if (!text) text = "";
  std::string named;
  if (g_outputs) {
    named = g_outputs->named(text);
    text = named.c_str();
  }
  const int r = static_cast<int>(std::labs(static_cast<long>(code)) % 1000000);
  if ((r == 1 || r == 2341) && lsr_settings.verbosity <= 4) return 0;
  if (r == 0) {
    g_repeats = 1;
    g_last_remainder = 0;
    if (lsr_settings.verbosity > 0) put_out(text);
    return 0;
  }
  if (!lsr_settings.deprecated_messages && r == g_last_remainder) {
    ++g_repeats;
    if (g_repeats == 6 && lsr_settings.verbosity > 0) {
      g_line_open = false;
      std::printf("\nMessage   # %d occured more than %d times in a row.\nFollowing identical messages withheld.\n\n",
                  code, 5);
    }
    if (g_repeats > 5) return 0;
  } else {
    g_repeats = 1;
    g_last_remainder = r;
  }
  if (lsr_settings.deprecated_messages) {
    put_out(text);
    return 0;
  }
  // Errors and warnings where they are looked for, the rest and the lines
  // for scripts on standard output.
  const char *line_end = *text && text[std::strlen(text) - 1] == '\n' ? "" : "\n";
  if (code < 0 && cli_hold_refusal(text)) return 0;  // said with the refused option
  if (code < 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n %%%%\n");
    std::fprintf(stderr, " %%%% ERROR %4i : %s%s", r, text, line_end);
    std::fflush(stderr);
  } else if (r == 9001) {
    // progress: no prefix
    if (lsr_settings.verbosity > 0) put_out(text);
  } else if (r <= 999) {
    if (lsr_settings.verbosity > 0) {
      std::printf(" .. INFO  %4i : ", r);
      g_line_open = true;
      put_out(text);
    }
  } else {
    std::fflush(stdout);
    std::fprintf(stderr, " --\n");
    std::fprintf(stderr, " ## WARN  %4i : %s%s", r, text, line_end);
    std::fflush(stderr);
  }
  // A quiet run keeps standard output for its final line.
  if (lsr_settings.verbosity <= 0) return 0;
  if (g_line_open) std::fputc('\n', stdout);
  g_line_open = false;
  std::printf("QVMESSAGE %9d", code);
  int ni = 0, nr = 0;
  status = quorvane_message_get_integer_data_count(message, &ni);
  if (status == 0) {
    std::printf(" %d", ni);
    for (int i = 1; i <= ni && status == 0; ++i) {
      int value = 0;
      status = quorvane_message_get_integer_data(message, i, i, &value);
      if (status == 0) std::printf(" %d", value);
    }
  }
  if (status == 0) status = quorvane_message_get_real_data_count(message, &nr);
  if (status == 0) {
    std::printf(" %d", nr);
    for (int i = 1; i <= nr && status == 0; ++i) {
      double value = 0;
      status = quorvane_message_get_real_data(message, i, i, &value);
      if (status == 0) std::printf(" %g", value);
    }
  }
  if (status != 0) {
    std::printf(" (ret=%d)\n", status);
    return status;
  }
  std::printf("\n");
  std::fflush(stdout);  // progress shows as it comes, even into a file
  return 0;
}

void lsr_print_script_line(int code) {
  if (g_line_open) std::fputc('\n', stdout);
  g_line_open = false;
  std::printf("QVMESSAGE %9d 0 0\n", code);
  std::fflush(stdout);
}

void lsr_print_help_hint() { std::fputs("\n\n*** Use option --help to get usage ***\n\n", stderr); }

void lsr_release_objects() {
  lsr_process_state &s = lsr_state;
  if (s.output_sizemap) quorvane_sizemap_delete(s.output_sizemap);
  s.output_sizemap = nullptr;
  if (s.output_mesh) quorvane_mesh_delete(s.output_mesh);
  s.output_mesh = nullptr;
  if (s.session) quorvane_lissora_session_delete(s.session);
  s.session = nullptr;
  if (s.input_mesh) quorvane_mesh_delete(s.input_mesh);
  s.input_mesh = nullptr;
  if (s.context) quorvane_context_delete(s.context);
  s.context = nullptr;
  s.input_sizemap = nullptr;  // went with the context
}

// Normal ends only (0: process exit, -1: end of the run). Signals go
// through lsr_on_signal, which releases nothing: a signal may arrive inside
// an allocation.
[[noreturn]] void lsr_exit_handler(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (code > 0 && code < 32) lsr_on_signal(code);
  lsr_release_objects();
  if (code == -1) code = lsr_state.exit_code;
  if (code == 0) code = quorvane_lissora_get_EXE_status();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

extern "C" void lsr_exit_handler_atexit() { lsr_exit_handler(0); }

extern "C" void lsr_on_signal(int number) {
  const int code = (number == SIGHUP || number == SIGINT || number == SIGTERM) ? 90 : 74;
  if (number > 0 && number < 32) {
    const ssize_t written = ::write(2, g_notice[number], std::strlen(g_notice[number]));
    (void)written;
  }
  // A write under way leaves no temporary behind; its final name keeps
  // what it held.
  quorvane_remove_unfinished_files();
  cli_remove_pending_files();
  ::_exit(code);
}

void lsr_install_signals() {
  prepare_notices();
  for (int s = 1; s < 32; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    // Signals ignored by default (a child's end, urgent data, a resized
    // terminal) must not end a run, and a stop and its continuation keep
    // their default.
    if (s == SIGCHLD || s == SIGURG || s == SIGWINCH || s == SIGCONT || s == SIGTSTP) continue;
    // One the caller ignores (nohup, a background job) stays ignored.
    cli_catch_signal(s, lsr_on_signal);
  }
  std::atexit(lsr_exit_handler_atexit);
}

char *lsr_strndup(const char *text, unsigned long n) {
  if (!text) return nullptr;
  const std::size_t length = strnlen(text, n);
  char *copy = static_cast<char *>(quorvane_malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char *lsr_format_byte_size(unsigned int count, bool decimal, int width, char *buffer, unsigned long size) {
  if (!buffer || size == 0) return buffer;
  const double base = decimal ? 1000.0 : 1024.0;
  int power = 0;
  if (count > 0) power = static_cast<int>(std::log(static_cast<double>(count)) / std::log(base) - 0.1);
  if (power < 0) power = 0;
  if (power > 8) power = 8;
  static const char *const kDecimal[] = {"", "k", "M", "G", "T", "P", "E", "Z", "Y"};
  static const char *const kBinary[] = {"", "K", "M", "G", "T", "P", "E", "Z", "Y"};
  const char *prefix = decimal ? kDecimal[power] : kBinary[power];
  const int field = std::max(width - (decimal ? 3 : 4), 0);
  std::snprintf(buffer, size, "%*.4g %s%sB", field, count / std::pow(base, power), prefix,
                decimal || power == 0 ? "" : "i");
  return buffer;
}
