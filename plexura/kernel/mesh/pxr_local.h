#ifndef QV_PLEXURA_PXR_LOCAL_H
#define QV_PLEXURA_PXR_LOCAL_H

// Small operations of the post-processing passes around one vertex or one
// edge: placing a point on a face segment, collapse checks, merging the
// locations of a collapsed edge, the (u,v) orientation of a ball, its
// smallest quality and a wire edge's deviation from its curve.

#include "plexura/kernel/mesh/pxr_mesh.h"

// Appends a cleared vertex in room the caller made; its id, 0 without room.
int pxr_mesh_append_cleared_vertex(pxr_mesh *mesh);
// Removes the last vertex again, freeing its location list (the pool
// entries it used stay, unreferenced).
void pxr_mesh_drop_last_vertex(pxr_mesh *mesh);

// Appends a vertex on the face of corner_locations[1], between the (u,v) of
// the two corner locations, whose distance ratio from a is ratio within
// tolerance x ratio; placed 1 when kept (the caller made room for it).
// 0, -1, -5, or a failed surface evaluation's status (vertex removed).
int pxr_mpp_place_point_on_face_segment(pxr_mesh *mesh, int a, int b, const int corner_locations[2], int *placed,
                                        double ratio, double tolerance);
// Whether pair[index] may disappear when the pair collapses, and whether
// the pair is a mesh edge the collapse runs along. 0.
int pxr_mpp_check_collapse_vertex(const pxr_mesh *mesh, const int pair[2], int index, int *along_edge,
                                  int *blocked);
// ok 0 when an element around a and one around b have the same two other
// corners. 0 or -5.
int pxr_mpp_check_collapse_duplicates(const pxr_mesh *mesh, int a, int b, int *ok);
// Appends the locations and groups of the edge (a, b) to every other live
// edge around a. 0 or -5.
int pxr_mpp_merge_collapsed_edge_locations(pxr_mesh *mesh, int a, int b);
// ok 1 when moving a to uv keeps every live element around it of one
// (u,v) orientation, non-degenerate and on one face. 0.
int pxr_mpp_check_ball_uv_orientation(const pxr_mesh *mesh, int a, const double uv[2], int *ok);
// The smallest cached quality around a, at most 1.
double pxr_mpp_min_ball_quality(const pxr_mesh *mesh, int a);
// The largest squared distance from the wire's support points strictly
// inside the edge's span to the straight edge; 0 when none.
double pxr_mpp_wire_edge_deviation(const pxr_mesh *mesh, int edge);
// Moves the quadratic node of side to the best surface point over the
// inherited locations of the elements sharing the side (found when
// element_a is 0), within the squared radius value. 0, -5 or the
// sampling's status.
int pxr_mpp_relocate_side_node(pxr_mesh *mesh, const int side[2], int node, int element_a, int element_b,
                               double value);

// Rarer queries of the same family.

// The live triangle other than element with both corners of its side 1, 2
// or 3 (corners 0-1, 1-2, 2-0); 0 when none.
int pxr_mpp_find_triangle_across_side(const pxr_mesh *mesh, int element, int side);
// The live triangles and the live other elements around a. 0.
int pxr_mpp_count_ball_elements(const pxr_mesh *mesh, int a, int *triangles, int *quadrilaterals);
// 1 when a live vertex other than a listed for a in element_classes has a
// location on face.
int pxr_mpp_neighbour_on_face(const pxr_mesh *mesh, int a, const quorvane_cad_face_t *face);
struct pxr_jacobian_work;
// Queues the sides pair and then second_pair for the rectification. 0 or -5.
int pxr_mpp_queue_side_neighbours_twice(pxr_mesh *mesh, pxr_jacobian_work *work, int element, int queue_element,
                                        const int pair[2], const int second_pair[2]);
// With check set, moves a to point when within factor x its shortest live
// single-location wire edge; the distance to point.
double pxr_mpp_snap_vertex(pxr_mesh *mesh, int a, const double point[3], int check, int *moved, double factor);
// The side node relocation with a squared radius of 0.
int pxr_mpp_relocate_side_node_simple(pxr_mesh *mesh, int a, int b, int element_a, int element_b, int node);

#endif
