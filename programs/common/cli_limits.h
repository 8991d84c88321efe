#ifndef QV_CLI_LIMITS_H
#define QV_CLI_LIMITS_H

// A run that meets a limit of its process: the stack or the memory running
// out, standard output a closed pipe. Each is said in one line of words on
// standard error, in the program's name, and leaves no temporary behind.

#include <functional>

// Installed first in a program's main (again after the program's own
// handlers, to go on over them):
// - an alternate signal stack for the calling thread and a SIGSEGV handler
//   that tells an overflow of a stack (the fault's address beside the
//   stack pointer that ran into it) from any other fault. An overflow says
//   "PROGRAM: not enough stack: the run stops (the stack's limit, ulimit
//   -s, is N KB)", removes the temporaries and ends the process with
//   STATUS. Any other fault removes the temporaries and is left to the
//   handler that was there before (the default's crash, a sanitizer's
//   report, a program's own notice): it is not called an overflow. A
//   thread reaches the handler only on a signal stack of its own: the
//   libraries' workers make theirs;
// - where SIGPIPE is at its default, a handler that removes the
//   temporaries and ends the run by SIGPIPE, as the default would, in
//   silence (standard output a pipe whose reader has gone: what a shell
//   tool does).
// REMOVE (async-signal-safe; null for none) removes the temporaries: the
// end-signal handler's list, the core writer's unfinished files.
void cli_catch_limits(const char *program, int status, void (*remove)());

// SIGPIPE ignored where the caller left it at its default (or to
// cli_catch_limits), so that a write into a closed pipe fails (EPIPE) and
// the program says so (the help's cli_help_written) rather than ending in
// silence.
void cli_hold_broken_pipe();

// The line of a run that ran out of memory: "PROGRAM: not enough memory
// WHAT: nothing written" (WHAT "to mesh part.mesh", or empty).
void cli_say_no_memory(const char *program, const char *what);

// BODY's status; an exception that leaves it ends the run in one line
// instead of the runtime's abort: std::bad_alloc as cli_say_no_memory's
// line, any other as an internal error with its text; FAILED is returned.
// The outputs under way went with the stack (cli_output_set's destructor).
int cli_guarded_run(const char *program, int failed, const std::function<int()> &body);

#endif
