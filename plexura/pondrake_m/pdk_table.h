#ifndef QV_PLEXURA_PDK_TABLE_H
#define QV_PLEXURA_PDK_TABLE_H

#include "plexura/pondrake_m/pondrake.h"

// Grows the edge table's overflow entries by half when they ran out; false
// with the status set (2 memory, 5 too large).
bool pdk_grow_table(pondrake_mesh *m, pondrake_work *w);

#endif
