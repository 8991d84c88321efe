#ifndef QV_PLEXURA_PXR_FACE_PATH_H
#define QV_PLEXURA_PXR_FACE_PATH_H

// Shortest paths over a sample grid of a curved face (a pxr_segment_grid
// with its start and end nodes): neighbours, node distances and the middle
// of a path. The search numbers nodes by its own indices, mapped both ways
// to the grid's node numbers.

#include "plexura/kernel/mesh/pxr_mesh.h"

// The search indices of the neighbours of index: the start's list for the
// start node, else the flagged lattice neighbours along the axes, then the
// end node when the node is in its list. 0, or -1 when a lookup fails.
int pxr_face_grid_neighbours(const pxr_segment_grid *grid, const pxr_int_map *index_to_node,
                             const pxr_int_map *node_to_index, int index, int neighbours[5], int *count);
// The 3D distance between the surface points of two search indices, 0 when
// an evaluation or lookup fails.
double pxr_face_grid_distance(const pxr_segment_grid *grid, quorvane_cad_face_t *face,
                              const pxr_int_map *index_to_node, int index_a, int index_b);
// uv of the first lattice node of path (grid node numbers) within half the
// start-end distance of the start. 0 (also when an evaluation fails, uv
// untouched), or -1 when no node qualifies.
int pxr_face_grid_path_middle(const pxr_segment_grid *grid, quorvane_cad_face_t *face, const pxr_int_stack *path,
                              double uv[2]);

// The (u,v) of a grid node: the segment's ends for the start and end nodes.
void pxr_face_grid_node_uv(const pxr_segment_grid *grid, int node, double uv[2]);

// Numbers the flagged lattice nodes 1.. in node order, then the start and
// the end (count - 1 and count), both ways through two maps, with an
// unvisited flag of 1 per number (count + 1 entries). 0 or -5 (nothing
// left allocated).
int pxr_mpp_face_grid_number_nodes(const pxr_segment_grid *grid, pxr_int_map **to_node, pxr_int_map **to_number,
                                   int **unvisited, int *count, int *start, int *end);
// The shortest path over the grid from its start to its end, as grid node
// numbers from the end back to the start (the end alone when unreachable),
// weighted by the 3D distance between surface points. 0, -5, or a failed
// neighbour lookup's status; *path is null on failure.
int pxr_mpp_face_grid_shortest_path(const pxr_segment_grid *grid, quorvane_cad_face_t *face, pxr_int_stack **path);
// The lattice size for a segment of extents (du, dv): base nodes across the
// shorter extent, base x min(factor, ratio) across the longer one.
void pxr_face_grid_size(double du, double dv, int base, int factor, int *nu, int *nv);
// The middle of the shortest path between two (u,v) points of the face of
// the record, on a lattice sized by base and factor; fallback 1 (uv_middle
// untouched) when no usable path exists. 0 or -5.
int pxr_mpp_uv_path_middle(const pxr_face_record *face_record, int base, int factor, const double uv_start[2],
                           const double uv_end[2], double uv_middle[2], int *fallback);
// When the surface derivatives degenerate at either corner location
// (degenerate 1), appends a vertex on the face at the middle of the
// shortest surface path between them (placed 1), unless that path is not
// usable (fallback 1). The caller made room for the vertex. 0, -1 without a
// face record, -5, or a failed evaluation's status.
int pxr_mpp_place_point_on_curved_face(pxr_mesh *mesh, const int corner_locations[2], int *degenerate, int *placed,
                                       int *fallback);

#endif
