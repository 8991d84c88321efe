#ifndef DRV_CLOSE_POINTS_H
#define DRV_CLOSE_POINTS_H

// Ends of a face's edge uses that should be one uv point but sit in
// different classes.

#include "drv_cad.h"

// Merges the close ends of the face's live edge uses by their uv distance
// relative to the face's uv diagonal; exhaustive search up to 9 edge uses,
// the proximity cell of each end from 10 on. Always 0.
int drv_face_merge_close_points(drv_face *face);

#endif
