#ifndef DRV_CLOSE_EDGES_H
#define DRV_CLOSE_EDGES_H

// Edge uses of one face whose uv segments touch away from a shared point:
// the pairs of input edges are reported to the user, the contacts
// separated by moving their points onto the surface under the edges'
// curves, and a face with contacts left rediscretised.

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_curves.h"

// The search over a face's segment grid, built with margin tol: 0, -5 when
// memory runs out, -1 for a grid without cells, or the first failing
// status of a support enhancement or of the rediscretisation. eps: the
// support enhancement's distance tolerance.
int drv_face_detect_close_adjacent_edges(drv_face *face, drv_uv_segment_grid *grid, double tol, double eps);
// Every live face in turn, statuses ignored; a face without edge uses is
// removed. 0, or -1 without a working CAD.
int drv_detect_close_adjacent_edges(drv_cad *cad);

// The driver's face geometry step: the same, stopping at the first failing
// face with its status (-5 when a grid cannot be built).
int drv_process_face_geometry(drv_cad *cad);

// The edge uses of the face rediscretised along their curves, u-turns
// removed.
int drv_face_reproject_and_remove_uturns(drv_face *face);

#endif
