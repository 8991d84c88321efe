// Which build of the parallel mesher this library is: the same sources make
// libqv-skarven (threads) and libqv-skarven_mpi (message passing).

#include "skarven/src/skv_build.h"

int skv_uses_message_passing() {
#ifdef QV_SKARVEN_MPI
  return 1;
#else
  return 0;
#endif
}
