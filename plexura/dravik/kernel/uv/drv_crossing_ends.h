#ifndef DRV_CROSSING_ENDS_H
#define DRV_CROSSING_ENDS_H

// Dangling ends on a degenerate side of a face's parameter domain whose
// edge uses cross each other near those ends.

#include "plexura/dravik/kernel/model/drv_cad.h"

// On a face carrying degenerate-side marks, joins two dangling ends lying
// on one degenerate side when their edge uses cross near them: both uses
// are cut back to the crossing and their ends merged. Always 0.
int drv_face_join_crossing_dangling_ends(drv_face *face);

#endif
