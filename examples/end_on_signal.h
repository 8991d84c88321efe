#ifndef QV_EXAMPLES_END_ON_SIGNAL_H
#define QV_EXAMPLES_END_ON_SIGNAL_H

// SIGINT and SIGTERM end an example program as they would (the shell sees
// the signal), after one line saying so on standard error, leaving no
// temporary file of a write under way: an output keeps what it held.
// Temporaries of the program's own (files it puts in place itself) are
// named here while they exist.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "common/support/output_path.h"
#include "programs/common/cli_options.h"
#include "quorvane/unfinished_files.h"

namespace qv_examples {

struct PendingFile {
  std::atomic<bool> live{false};
  char name[qv::kOutputPathSize] = {};
};
inline PendingFile g_pending_files[2];

inline void end_on_signal(int number) {
  cli_say_interrupted(number);
  quorvane_remove_unfinished_files();
  for (PendingFile &p : g_pending_files)
    if (p.live.load()) ::unlink(p.name);
  std::signal(number, SIG_DFL);
  std::raise(number);
}

// PROGRAM names the program in the line an interrupted run says.
inline void end_on_interrupt(const char *program) {
  cli_prepare_interrupt_notes(program);
  for (int s : {SIGINT, SIGTERM}) std::signal(s, end_on_signal);
}

// Names a temporary of the program's own for the handler (slot 0 or 1);
// false when the name does not fit.
inline bool pend_file(int slot, const char *name) {
  PendingFile &p = g_pending_files[slot];
  if (std::strlen(name) >= sizeof p.name) return false;
  p.live.store(false);
  std::strcpy(p.name, name);
  p.live.store(true);
  return true;
}

inline void unpend_file(int slot) { g_pending_files[slot].live.store(false); }

}  // namespace qv_examples

#endif
