// qv-demo: turns one CAD or surface mesh file into a surface mesh.

#include "programs/demo/demo_entry.h"

namespace {

// Loading Open CASCADE's libraries takes tens of milliseconds before main:
// the end signals are caught before their initialisers run, so that a
// signal then still ends the run with its line.
void catch_signals_early(int, char **, char **) { demo_catch_end_signals(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*const kEarlySignals)(int, char **, char **) = catch_signals_early;

}  // namespace

int main(int argc, char **argv) { return demo_main(argc, argv); }
