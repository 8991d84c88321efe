#ifndef QUORVANE_SKARVEN_H
#define QUORVANE_SKARVEN_H

/* The parallel tetrahedral mesher: a closed surface mesh is cut into
 * subdomains, each meshed by its own kernel, and numbered back into one
 * global mesh. Built as libqv-skarven (threads) and libqv-skarven_mpi
 * (message passing). The session functions quorvane_skarven_* are declared
 * here as they land. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"
#include "quorvane/status.h"

#endif
