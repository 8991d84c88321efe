/*
 * Installs the limit handlers, then runs the drux tool under a guard.
 */
#include "programs/common/cli_limits.h"
#include "programs/drux/drux_tools.h"

int main(int argc, char **argv) {
  drux::catch_stack_overflow("drux");
  return cli_guarded_run("drux", 1, [&] { return drux::drux_main(argc, argv); });
}
