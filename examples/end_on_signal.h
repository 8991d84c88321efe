#ifndef QV_EXAMPLES_END_ON_SIGNAL_H
#define QV_EXAMPLES_END_ON_SIGNAL_H

// SIGINT and SIGTERM end an example program as they would (the shell sees
// the signal), leaving no temporary file of a write under way: an output
// keeps what it held.

#include <csignal>

#include "quorvane/unfinished_files.h"

namespace qv_examples {

inline void end_on_signal(int number) {
  quorvane_remove_unfinished_files();
  std::signal(number, SIG_DFL);
  std::raise(number);
}

inline void end_on_interrupt() {
  for (int s : {SIGINT, SIGTERM}) std::signal(s, end_on_signal);
}

}  // namespace qv_examples

#endif
