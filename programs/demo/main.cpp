// qv-demo: turns one CAD or surface mesh file into a surface mesh.

#include "programs/demo/demo_entry.h"
#include "programs/demo/demo_launch.h"

namespace {

// Loading Open CASCADE's libraries takes tens of milliseconds before main:
// the end signals are caught before their initialisers run, so that a
// signal then still ends the run with its line, and the ones the launcher
// held back are let through.
void catch_signals_early(int, char **, char **envp) {
  demo_catch_end_signals();
  demo_release_launch_signals(envp);
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const kEarlySignals)(int, char **, char **) = catch_signals_early;

}  // namespace

int main(int argc, char **argv) {
  demo_forget_launch();
  return demo_main(argc, argv);
}
