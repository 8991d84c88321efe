#ifndef QV_PLEXURA_PXR_SPLIT_POINTS_H
#define QV_PLEXURA_PXR_SPLIT_POINTS_H

// Split points of mesh edges that lie on CAD curves: a point of the curve
// between the parameters of the edge's ends whose 3D distances to the two
// ends stand in a target ratio, carrying the locations the ends carry.
//
// Each operation appends the new vertex last (in room the caller made,
// unless said otherwise) and removes it again when nothing is placed.
// Statuses: 0 (also when no point was found), -1 without room, -5, or a
// failed CAD evaluation's status.

#include "plexura/kernel/mesh/pxr_mesh.h"

// The new vertex on every CAD edge under edge (ends a and b): a location on
// the CAD edge and one on its face per CAD-edge location of the edge; its
// coordinates from the CAD edge whose ends match a and b best.
int pxr_mpp_place_point_on_cad_edges(pxr_mesh *mesh, int edge, int a, int b, double ratio, double tolerance,
                                     int *placed);
// The same over the edge's location groups in turn, without approximate
// hits; stops at the first group that places the point.
int pxr_mpp_place_point_on_location_group(pxr_mesh *mesh, int edge, int a, int b, int *placed, double ratio,
                                          double tolerance);
// The new vertex on the wire of the wire edge at ratio from its first end;
// with split set the edge is split there (the new edge appended last),
// otherwise the vertex becomes its middle node. Makes its own room.
int pxr_mpp_place_point_on_wire(pxr_mesh *mesh, int edge, int split, int *placed, double ratio,
                                double tolerance);
int pxr_mpp_split_wire_edge(pxr_mesh *mesh, int edge, int split, int *placed, double tolerance);
// Moves vertex to the split point of edge (a, b) on its CAD edges; nothing
// when edge is 0, deleted, or skip is set. Makes its own room.
int pxr_mpp_relocate_vertex_on_edge(pxr_mesh *mesh, int edge, int a, int b, int vertex, int *placed,
                                    double ratio, double tolerance, int skip);

// The ends of the (n, q) part of an edge location when its edge (p, q) is
// split at the new vertex location at_n, in the location's direction; the
// index of the location's end at q, which the (p, n) part moves to at_n.
int pxr_mesh_split_location_ends(const pxr_mesh *mesh, int location, int q, int at_n, int ends[2]);

#endif
