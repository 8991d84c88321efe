#ifndef DRV_REFLEX_H
#define DRV_REFLEX_H

// Repairs of a face's uv topology at the corners of its loops and along its
// degenerate sides.

#include "drv_cad.h"

// Merges each edge-use end with the nearest other end within 1 % of the
// face's uv size, unless a third end is nearer to that one; ends of a cut
// pair are left alone. Always 0.
int drv_face_merge_reflex_points(drv_face *face);
// On a face with a degenerate side: two dangling ends on that side whose
// curves cross near them are cut back to the crossing and joined. Always 0.
int drv_face_join_crossing_dangling_ends(drv_face *face);

#endif
