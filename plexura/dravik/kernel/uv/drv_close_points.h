#ifndef DRV_CLOSE_POINTS_H
#define DRV_CLOSE_POINTS_H

// Ends of a face's edge uses that should be one uv point but sit in
// different classes.

#include "plexura/dravik/kernel/model/drv_cad.h"

// Merges the close ends of the face's live edge uses by their uv distance
// relative to the face's uv diagonal; exhaustive search up to 9 edge uses,
// the proximity cell of each end from 10 on. Always 0.
int drv_face_merge_close_points(drv_face *face);

// Simpler forms, each end merged with its nearest end in uv when within 1 %
// of the face's uv diagonal and extents; always 0. Every face of the
// working CAD:
int drv_merge_close_uv_points(drv_cad *cad);
// Ends of uncut uv points only, merged only when the nearest end in space
// is on the same edge use:
int drv_face_merge_close_uv_points_checked(drv_face *face);
// Ends of uncut uv points, detached from their classes before a first
// sweep of merges, then a second sweep when the first merged anything:
int drv_face_merge_close_uv_points_split(drv_face *face);

// Merges each end with its nearest end in uv when that is within 1 % of
// the face's uv diagonal and extents and no third end is nearer to it: the
// small gaps left at the corners of a loop. Ends of cut uv points are left
// alone; each class takes part in one merge as the moving end. Always 0.
int drv_face_merge_reflex_points(drv_face *face);

#endif
