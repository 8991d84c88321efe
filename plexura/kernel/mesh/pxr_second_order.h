#ifndef QV_PLEXURA_PXR_SECOND_ORDER_H
#define QV_PLEXURA_PXR_SECOND_ORDER_H

// Second-order nodes of the internal surface mesh, placed on the CAD where
// possible: one node per element side (shared between the elements of the
// side), a centre node per quadrangle, a middle node per wire edge.

#include "plexura/kernel/mesh/pxr_mesh.h"

// 0; -1 when a quadrangle gets no centre node; -5 on an allocation failure;
// otherwise the status of a failed placement.
int pxr_mpp_make_second_order(pxr_mesh *mesh);
// The centre node (slot 8) of a quadrangle whose side nodes exist: the best
// valid sample of its face nearest the serendipity centre. placed 0 when no
// sample qualifies.
int pxr_mpp_add_quad_centre_node(pxr_mesh *mesh, int element, int *placed);

#endif
