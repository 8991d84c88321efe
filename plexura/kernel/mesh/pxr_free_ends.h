#ifndef QV_PLEXURA_PXR_FREE_ENDS_H
#define QV_PLEXURA_PXR_FREE_ENDS_H

// Two local operations ending in edge collapses: the removal of a free end
// (the unfixed end of an imported edge discretisation) and the correction of
// two crossing triangles by moving one of their corners onto the other's
// face.

#include "plexura/kernel/mesh/pxr_mesh.h"
#include "plexura/kernel/mesh/pxr_mpp_params.h"

// Collapses v onto a neighbour along a frozen mesh edge, with strategies of
// increasing force (the last only when aggressive). removed 1 when v went.
// 0, -5, or a failing collapse's status.
int pxr_mpp_remove_ghost_vertex(pxr_mesh *mesh, int v, int aggressive, int *removed);
// Moves (or, in every third iteration, inserts) a corner of t1 or t2 onto
// the other triangle's face, the corners taken by how far their projection
// lies from the element holding it; a corner outside its own face is
// collapsed first. Nearly perpendicular triangles wait for the late
// iterations. 0 or a callee's failing status.
int pxr_mpp_correct_by_vertex_move(pxr_mesh *mesh, int t1, int t2, const pxr_mpp_params *params);

#endif
