// qv-demo: turns one CAD or surface mesh file into a surface mesh.

#include "programs/common/cli_limits.h"
#include "programs/common/run_temporaries.h"
#include "programs/demo/demo_entry.h"
#include "programs/demo/demo_launch.h"

namespace {

// Loading Open CASCADE's libraries takes tens of milliseconds before main:
// the end signals are caught before their initialisers run, so that a
// signal then still ends the run with its line, and the ones the launcher
// held back are let through. A stack that runs out, there or later, is
// said in words; a standard output whose reader has gone ends the run by
// SIGPIPE, no temporary left.
void catch_signals_early(int, char **, char **envp) {
  cli_catch_limits("qv-demo", 1, cli_remove_run_temporaries);
  demo_catch_end_signals();
  demo_release_launch_signals(envp);
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const kEarlySignals)(int, char **, char **) = catch_signals_early;

}  // namespace

int main(int argc, char **argv) {
  demo_forget_launch();
  return cli_guarded_run("qv-demo", 1, [&] { return demo_main(argc, argv); });
}
