#ifndef QV_PLEXURA_PXR_PREPARE_H
#define QV_PLEXURA_PXR_PREPARE_H

// Preparation of a filled internal surface mesh for the post-processing
// passes: derived data built once (the settings bits of byte 4 say what is
// done), and the set-up that completes the face records and puts vertices on
// their CAD vertices and curves.

#include "plexura/kernel/mesh/pxr_mesh.h"

// Own location counts, adjacency, free sides, qualities, the required
// summary, periodic maps and the bounding box: each built once.
int pxr_mpp_prepare_mesh(pxr_mesh *mesh);
// Counts the element sides that are neither live required mesh edges nor
// shared by exactly two elements into preparation_count; such a side on a
// mesh edge marks the edge instead. 0 or -5.
int pxr_mpp_mark_free_sides(pxr_mesh *mesh);
// Face record bounds and tolerances, element counts per face, vertex
// coordinates from CAD vertices and 3D curves, then pxr_mpp_prepare_mesh.
// 0, -1 when a face's edge has no support vertex, or a failing status.
int pxr_mpp_prepare_faces_and_vertices(pxr_mesh *mesh);

#endif
