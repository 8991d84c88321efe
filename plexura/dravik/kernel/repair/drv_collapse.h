#ifndef DRV_COLLAPSE_H
#define DRV_COLLAPSE_H
// Collapsing edge uses: the check that a collapse keeps the face's uv
// topology sound, the collapse of one use, the empty-edge cleaning, and the
// removal of u-turns from edge-use polylines.

#include "plexura/dravik/kernel/model/drv_cad.h"

// 1 when the edge use may be collapsed, else 0. A required discretisation
// refuses (and is counted as a conflict); with uv_check, a collapse that
// would make an edge at one end see across an edge at the other is refused.
int drv_edge_may_collapse(drv_edge *edge, int uv_check);
// 1 when the use and every other live use of its curve class pass the
// check with the uv test.
int drv_edge_try_collapse(drv_edge *edge);
// Flags the use removed (once) and merges the uv point classes of its ends;
// always 0.
int drv_edge_collapse(drv_edge *edge);
// Collapses the live uses that are empty in the uv plane (shorter than
// 1e-8 of the face's uv diagonal, or with a single point); the count.
int drv_face_collapse_empty_edges(drv_face *face);
// Empty-edge cleaning of every face that is not removed; the faces visited.
int drv_clean_faces_step1(drv_cad *cad);
// Merges the point classes of a and b, first collapsing the uses joining
// them whose path is within twice their chord (longer ones stay as loops);
// always 0.
int drv_collapse_curve(drv_cad *cad, int a, int b);
// Collapses the uses along a side of the face's uv box whose two ends are
// one uv point but that are no real loop (path within twice the chord, or
// tiny); always 0.
int drv_face_clean_closures(drv_face *face);
// Collapses every live use of the edge's curve class and merges the point
// classes of its ends; always 0.
int drv_edge_collapse_with_class(drv_edge *edge);
// Collapses, with every other use of their curve, the uses no longer than
// the nano tolerance that the collapse check accepts: the face's count;
// the pass over every face traces the total and returns 0.
int drv_face_collapse_nano_edges(drv_face *face);
int drv_collapse_nano_edges(drv_cad *cad);
// Collapses the uses whose two ends are one point while their ends lie at
// least 1/sqrt(2) of their length apart (loops only by topology); 0.
int drv_filter_false_loops(drv_cad *cad);
// Removes the interior points where an edge-use polyline turns back on
// itself (in space, or else in the uv plane); the number of uses changed.
int drv_face_remove_uturns(drv_face *face);
// Collapses the remaining uses of each input edge some of whose uses are
// gone, so that it disappears everywhere; input edges seen with several
// vertex pairs or a missing vertex are only reported. 0, -5 (nothing
// changed), or the failing status of an input query.
int drv_adjust_import_topology(drv_cad *cad);

#endif
