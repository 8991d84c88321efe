#ifndef QV_RUN_TEMPORARIES_H
#define QV_RUN_TEMPORARIES_H

// The temporaries of a program that writes through the core: the writers'
// unfinished files (and private folders, their child ended first) and the
// end-signal handler's list. Async-signal-safe: for a handler that ends the
// process, cli_catch_limits's among them.

#include "programs/common/cli_options.h"
#include "quorvane/unfinished_files.h"

inline void cli_remove_run_temporaries() {
  quorvane_remove_unfinished_files();
  cli_remove_pending_files();
}

#endif
