// The faces' (u,v) bucket grids of the conflict detection. None is built
// yet: the release only frees the block.

#include "dcm.h"
#include "quorvane/alloc.h"

void dcm_uv_grid_free(dcm_uv_grid *grid) { quorvane_free(grid); }
