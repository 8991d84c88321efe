#ifndef DRV_SMOOTHING_H
#define DRV_SMOOTHING_H

// Edge-use polylines in the parameter plane: the tiny back-and-forth
// spikes that projections leave, and whether a face's boundary closes at
// every uv point.

#include "plexura/dravik/kernel/model/drv_cad.h"

// Removes the spikes of every live edge use of every live face: 0, or the
// first failing point removal's status (-5), at which it stops.
int drv_smooth_edge_supports(drv_cad *cad);
// Five sweeps over the edge use, keeping the points where supports meet:
// 0, or the status of a failed point removal.
int drv_edge_remove_uv_spikes(drv_edge *edge);
// *spike = 1 when point i steps back and forth within a thousandth of the
// uv length, with its neighbours bending the other way; 0 otherwise.
int drv_edge_point_is_uv_spike(const drv_edge *edge, int i, int *spike);

// 1 when every end of every bounding edge use meets at least two of them.
int drv_face_boundary_is_closed(drv_face *face);

#endif
