#ifndef SKV_MPI_DRIVER_H
#define SKV_MPI_DRIVER_H

// The message-passing build's run, one subdomain per process: rank 0
// builds the first subdomain and bisects it, each upper half going to the
// rank of its first id, which goes on bisecting; every rank then meshes
// its subdomain in two phases around the collective exchange of region
// classes, numbers its entities globally, takes the input tags from rank 0,
// stores its result slot and, when asked, sends its piece of the merged
// mesh to rank 0; last, rank 0 gathers every rank's statistics and prints
// the report once. The record types are registered at the start of the
// run and released at its end. Collective steps come in the same order on
// every rank and agree on failure first, so a failing rank ends every
// rank's run.

#include "skarven/src/skv_session.h"

// 0, or -1 (also when the rank or size cannot be had, as with the stub).
int skv_mpi_mesh_driver(skv_session *session);

#endif
