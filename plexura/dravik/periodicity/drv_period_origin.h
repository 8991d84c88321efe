#ifndef DRV_PERIOD_ORIGIN_H
#define DRV_PERIOD_ORIGIN_H

// Where the period window of a periodic face starts (its origin, a seam the
// face is cut along), and the move of the face's edge uses into that window.

#include "plexura/dravik/model/drv_cad.h"

// The origin (u, v): from the image of a paired face's seam vertex when the
// face is declared periodic, else the least loaded place of a cost
// histogram over one period. 0; -1 when the face is not periodic or a
// period is 0; -5 memory; or the status of the image search.
int drv_face_best_period_origin(drv_face *face, double *origin);
// 0 (found says whether an origin was set); -1 when the face has no
// periodic entry.
int drv_face_period_origin_from_images(drv_face *face, double *origin, int *found);
// The xyz of the vertex where the face's seam edges meet. 0 (found says
// whether one was met); -5 without edge uses or memory.
int drv_face_seam_reference_point(drv_face *face, double *point, int *found);
// Moves the live edge uses into the window starting at origin and splits
// every uv point the move separates. 0 or -5.
int drv_face_dissociate(drv_face *face, const double *origin);

#endif
