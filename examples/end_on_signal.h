#ifndef QV_EXAMPLES_END_ON_SIGNAL_H
#define QV_EXAMPLES_END_ON_SIGNAL_H

// SIGHUP, SIGINT and SIGTERM end an example program as they would (the shell sees
// the signal), after one line saying so on standard error, leaving no
// temporary file of a write under way: an output keeps what it held.
// Temporaries of the program's own (files it puts in place itself) are
// named for the handler with cli_pend_file while they exist.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "common/support/output_path.h"
#include "programs/common/cli_limits.h"
#include "programs/common/run_temporaries.h"
#include "programs/common/cli_options.h"
#include "quorvane/unfinished_files.h"

namespace qv_examples {

inline void end_on_signal(int number) {
  cli_say_interrupted(number);
  quorvane_remove_unfinished_files();
  cli_remove_pending_files();
  std::signal(number, SIG_DFL);
  std::raise(number);
}

// A stack that runs out ends the run in words (status 1: the run failed),
// a standard output whose reader has gone by SIGPIPE, neither leaving a
// temporary; the first thing main does.
inline void catch_stack_overflow(const char *program) {
  cli_catch_limits(program, 1, cli_remove_run_temporaries);
}

// PROGRAM names the program in the line an interrupted run says.
inline void end_on_interrupt(const char *program) {
  cli_prepare_interrupt_notes(program);
  cli_catch_end_signals(end_on_signal);
}

}  // namespace qv_examples

#endif
