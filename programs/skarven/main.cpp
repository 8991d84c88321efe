#include "programs/common/cli_limits.h"
#include "programs/common/run_temporaries.h"
#include "programs/skarven/skarven_program.h"

int main(int argc, char **argv) {
#ifdef SKVD_MPI
  const char *program = "skarven_mpi";
#else
  const char *program = "skarven";
#endif
  // A stack that runs out fails the run in words (installed before the
  // run's own large frame); any other fault stays the internal error the
  // run's handler says. A standard output whose reader has gone ends the
  // run by SIGPIPE, its temporaries removed.
  cli_catch_limits(program, 255, cli_remove_run_temporaries);
  return cli_guarded_run(program, 255, [&] { return skvd_run(argc, argv); });
}
