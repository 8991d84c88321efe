#ifndef DRV_CLEANING_H
#define DRV_CLEANING_H
// Cleaning passes of the driver over the working CAD's topology in space:
// seams of periodic faces, degenerated curves, duplicate faces, the joins
// of edges across a removable vertex or a pole, and seam points.

#include "plexura/dravik/kernel/model/drv_cad.h"

// Joins the free ends of a face's seam that meet in space beside each
// other along the boundary, then sews the free uses joining the same two
// points that run together, and the two sides of a seam closed in space
// that run together a period apart; 0, or -5 when a merge runs out of
// memory.
int drv_process_periodic_faces(drv_cad *cad);

// Marks the uses of the face that are degenerated in space (a thousand
// times shorter than their uv extent says, and below the sewing
// tolerance) and merges their two ends; sets the small flag of the others.
// 0; the pass over every face gives the first failing face's status.
int drv_face_detect_degenerated_edges(drv_face *face);
int drv_detect_degenerated_edges(drv_cad *cad);
// The same marking for free uses without the 3D topology processing: two
// ends standing for distinct input vertices are left apart unless the
// input topology is discarded.
int drv_face_mark_degenerated_edges(drv_face *face);
// 1 when that marking takes the use: free, isolated or degenerated in
// space or closing a side, and not joining two distinct input vertices.
int drv_edge_is_free_degenerated(const drv_edge *edge);
int drv_mark_degenerated_edges(drv_cad *cad);

// 1 when the two faces cover the same piece of surface (both planar, or
// their boxes agree and a's interior samples project onto b), 0 when not
// or when a step fails.
int drv_faces_geometrically_equal(drv_face *a, drv_face *b);
// Appends source's id, then the ids it absorbed, to target's absorbed
// faces: 0, or -5 with the list unchanged.
int drv_face_absorb_ids(drv_face *source, drv_face *target);
// Removes one face of each pair bounded by the same curves and covering
// the same surface; the survivor absorbs its ids. Pairs found different
// are remembered. 0, or -5 (what was removed stays removed).
int drv_remove_duplicate_faces(drv_cad *cad);

// Joins, in every face, the two edges meeting almost straight at a vertex
// used by exactly two curves of as many uses (nothing required, tagged,
// periodic or degenerated there); the vertex goes. A vertex where a join
// would be refused is left whole. 0, or -5.
int drv_optimize_cad_edges(drv_cad *cad);
// In every face not declared periodic, joins two degenerated uses that
// alone meet at a uv point into one: 0, or -5 when the joined use's slot
// cannot be made (that pair then left as it was).
int drv_merge_degenerated_curves(drv_cad *cad);
// Records the points of space where the face's closing edges meet
// ordinary edges, under the ordinary edge's original id: 0, or -5.
int drv_face_record_seam_points(drv_face *face);

#endif
