/*
 * Runs druxw's whole command line under the shared guard, overflow handler first.
 */
#include "programs/common/cli_limits.h"
#include "programs/drux/drux_tools.h"

int main(int argc, char **argv) {
  drux::catch_stack_overflow("druxw");
  return cli_guarded_run("druxw", 1, [&] { return drux::druxw_main(argc, argv); });
}
