#ifndef QV_PLEXURA_PXR_WIRE_CORRECTIONS_H
#define QV_PLEXURA_PXR_WIRE_CORRECTIONS_H

// Corrections of a triangle crossed by a wire edge (a mesh edge of a free
// CAD curve): the wire's ends imprinted as face vertices, or the triangle's
// side farthest from the surface swapped. The wire edge comes negated, as
// the search grid names it.

#include "plexura/kernel/mesh/pxr_mesh.h"
#include "plexura/kernel/mesh/pxr_mpp_params.h"

// Places the projections of the wire edge's ends on t's face (or, in the
// sixth iteration on a periodic face, t's parametric centroid) and links
// each new face vertex with the wire vertex it stands for; done 1 when one
// was placed and linked. 0, -5, or a callee's failing status.
int pxr_mpp_imprint_wire_ends(pxr_mesh *mesh, int t, int negated_edge, const pxr_mpp_params *params, int *done);
// When the wire edge still crosses t, swaps t's side whose middle lies
// farthest from the surface (sides on CAD edges left out). 0 or a callee's
// failing status.
int pxr_mpp_swap_deviating_side(pxr_mesh *mesh, int t, int negated_edge, const pxr_mpp_params *params);

#endif
