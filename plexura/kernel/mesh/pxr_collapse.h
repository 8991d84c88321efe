#ifndef QV_PLEXURA_PXR_COLLAPSE_H
#define QV_PLEXURA_PXR_COLLAPSE_H

// Edge collapse of the surface mesh: one end of a side moves onto the other
// and disappears; the elements holding both lose it, and the mesh edges,
// tags, CAD locations and second-order nodes follow.
//
// Statuses: 0 (a refusal too, done 0), -5 when memory runs out, -1 when a
// forced periodic image is not collapsed, or a callee's failing status.

#include "plexura/kernel/mesh/pxr_mesh.h"

// mode 0 nothing, 1 check only (done tells the answer), 2 check and apply,
// 3 apply a without checks (periodic images already checked). both_ways
// lets b move onto a too. respect applies the tag rules and the strict
// normal limit of respect geometry. factor is the quality factor of the
// acceptance. blocking (optional) receives the elements that block the
// collapse. transfer allows a direction whose moving vertex's CAD locations
// must go to the target. check_intersections asks for the grid check.
int pxr_mpp_collapse(pxr_mesh *mesh, int a, int b, int mode, int both_ways, int respect, double factor,
                     pxr_int_stack *blocking, int transfer, int check_intersections, int *done);
// The entry of the passes: the plain collapse, or with both ends periodic
// the collapse of every periodic image of the side when all pass.
int pxr_mpp_collapse_edge(pxr_mesh *mesh, int a, int b, int both_ways, int respect, double factor,
                          pxr_int_stack *blocking, int transfer, int check_intersections, int *done);
// Collapses corner v of the triangle onto its next corner, else onto its
// previous one, and registers the survivor's ball in the grids.
int pxr_mpp_collapse_triangle_vertex(pxr_mesh *mesh, int triangle, int v, int *done);

#endif
