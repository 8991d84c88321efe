#ifndef DRV_PERIOD_ORIGIN_H
#define DRV_PERIOD_ORIGIN_H

// Where the period window of a periodic face starts (its origin, a seam the
// face is cut along), and the move of the face's edge uses into that window.

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/uv/drv_uv_process.h"

// 0 (found says whether an origin was set); -1 when the face has no
// periodic entry.
int drv_face_period_origin_from_images(drv_face *face, double *origin, int *found);
// The xyz of the vertex where the face's seam edges meet. 0 (found says
// whether one was met); -5 without edge uses or memory.
int drv_face_seam_reference_point(drv_face *face, double *point, int *found);

#endif
