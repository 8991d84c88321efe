#ifndef DRV_WIRE_ENDS_H
#define DRV_WIRE_ENDS_H

// Free wire ends stopping a hair's breadth away from another wire.

#include "plexura/dravik/kernel/model/drv_cad.h"

// Joins each free wire end to the start or end point of the wires passing
// within the sewing tolerance of it, nearest first, when the end projects
// onto such a wire's first or last segment and the projection lies, along
// the curve nearest to it, close to the end itself. Ends whose point class
// mark carries a bit of skip_marks (without bit 3) are skipped. 0, or -5
// when the working storage cannot be had (merges already made stay).
int drv_attach_wire_ends(drv_cad *cad, int skip_marks);

#endif
