#ifndef QV_PLEXURA_PXR_GRIDS_H
#define QV_PLEXURA_PXR_GRIDS_H

// Filling the (u,v) grid of a face and the mesh's 3D grid, and locating a
// (u,v) point in the elements of a face.

#include "plexura/kernel/mesh/pxr_mesh.h"

// 1 when uv lies in the (u,v) triangle of the element's first location
// (boundary included, either orientation), else 0.
int pxr_mesh_element_contains_uv(const pxr_mesh *mesh, const double uv[2], int element);
// Enters every live element of the face into every cell its (u,v) box
// touches. 0 or -5.
int pxr_uv_grid_add_face_elements(pxr_mesh *mesh, quorvane_cad_face_t *face, pxr_uv_grid *grid);
// The highest-numbered live element of the point's cell containing it, 0
// when none. 0, or -1 without a grid.
int pxr_uv_grid_find_element(const pxr_mesh *mesh, const pxr_uv_grid *grid, const double uv[2], int *found);
// The element of the face of element containing uv, 0 when none; the
// face's grid is built on first use. 0, -1 or -5.
int pxr_mesh_locate_uv_on_element_face(pxr_mesh *mesh, int element, const double uv[2], int *found);

// Enters value into every cell the box touches. 0 or -5.
int pxr_xyz_grid_add_box(pxr_xyz_grid *grid, const double box_min[3], const double box_max[3], int value);
// Starts the iterator (its grid set) over the cells of the box. 0.
int pxr_xyz_grid_box_cells(pxr_xyz_grid_iterator *iterator, const double box_min[3], const double box_max[3]);

// The mesh's 3D grid only grows: each move, split, swap or collapse enters
// the boxes of the elements it touched again and leaves the old entries.
// Drops the entries every walk skips: those of deleted elements (never
// revived), and in a cell an element's entries after its first (a walk
// meets the first, and the element is then visited or skipped alike).
// Wire-edge entries and the order of what is kept stay, so each walk makes
// the same tests in the same order. 0 or -5 (the grid unchanged).
int pxr_xyz_grid_drop_dead_entries(pxr_mesh *mesh);

// Refreshes the element's normal and enters it into every cell its box
// touches in the mesh's 3D grid (which must exist) and, when given, in the
// (u,v) grid; old entries stay. 0 or -5.
int pxr_mpp_register_element_in_grids(pxr_mesh *mesh, pxr_uv_grid *grid, quorvane_cad_face_t *face, int element);
// Registers every live element around vertex with its face's (u,v) grid,
// flagging them when mark is set. 0 or the first failure.
int pxr_mpp_register_ball_in_grids(pxr_mesh *mesh, int vertex, int mark);

#endif
