#ifndef QV_PLEXURA_PXR_FACE_PATH_H
#define QV_PLEXURA_PXR_FACE_PATH_H

// Shortest paths over a sample grid of a curved face (a pxr_segment_grid
// with its start and end nodes): neighbours, node distances and the middle
// of a path. The search numbers nodes by its own indices, mapped both ways
// to the grid's node numbers.

#include "pxr_mesh.h"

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

#endif
