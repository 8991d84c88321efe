#ifndef DRV_IDS_H
#define DRV_IDS_H

// Ids of the working CAD and the operations that make new ones: the
// numbering of faces, curves, points and uv points with their classes and
// their maps to the input model's ids, the cut of an edge use in two, the
// straight uv segment added to a face, and the collapse of faces made of
// two coincident curves.

#include "plexura/dravik/kernel/model/drv_cad.h"

// Numbers everything, fills the id maps and gives every id a class of its
// own; class tables left from an earlier run are released first. 0, or -5
// with the table under construction released.
int drv_initialise(drv_cad *cad);
// The point numbering of drv_initialise (ends of periodic edge uses last),
// with the point classes and the two vertex maps: 0 or -5.
int drv_number_points(drv_cad *cad);

// A new curve id carried by the edge use, with a class of its own: the id,
// or 0 (nothing changed) when memory runs out.
int drv_curve_new(drv_cad *cad, drv_edge *edge);
// A new point id ending the edge use, with a class of its own: the id, or 0.
int drv_point_new(drv_cad *cad, drv_edge *edge);

// Room for `extra` more edge uses in the face's array (grown by 7 at a
// time): 0, or -5 with the face unchanged.
int drv_face_reserve_edges(drv_face *face, int extra);
// Cuts the edge use at position (segment a, fraction s) and gives back the
// new piece (the head when new_is_head, else the tail), with its ids,
// classes, lengths, share bounds and proximity cells; the caller appends it
// to the face (drv_face_reserve_edges first). overlap: both pieces keep
// segment a, no cut point is made. join_point: a point id the cut point
// joins, 0 for none. Null, with nothing changed, when the position is not
// strictly inside the used points, s is not finite, or memory runs out.
drv_edge *drv_edge_split(drv_edge *edge, int a, int join_point, int overlap, int new_is_head, double s);
// drv_face_reserve_edges, drv_edge_split, then the new piece appended:
// the piece, or null (-1 or -5 in *status) with nothing changed.
drv_edge *drv_face_split_edge(drv_edge *edge, int a, int join_point, int overlap, int new_is_head, double s,
                              int *status);

// A straight edge use of the face from uv0 to uv1 with new ids, appended to
// the face and registered in the proximity grid; null when the segment is
// shorter than 1e-8 of the face's uv diagonal or memory runs out (the face
// then as it was).
drv_edge *drv_face_insert_segment(drv_face *face, const double *uv0, const double *uv1);

// Faces bounded by two live edge uses within eps_nano of each other: the
// two curves are identified and every edge use of the face removed.
// Always 0.
int drv_collapse_nano_faces(drv_cad *cad);

#endif
