#ifndef QV_PLEXURA_PXR_SIDE_NODES_H
#define QV_PLEXURA_PXR_SIDE_NODES_H

// Quadratic side nodes placed on the straight segment between their side's
// corners, for the side and all its periodic images at once, and the
// periodic ids of the quadratic nodes of periodic elements.
//
// A straight node has one location of kind 0 whose first original
// parameter is 1 when its side lies along a CAD edge, else 0.

#include "plexura/kernel/mesh/pxr_mesh.h"

// (first end, second end, node) triples; node 0 when the side has none yet.
struct pxr_side_list {
  int count, capacity;
  int *triples;  // 3 x capacity ints
};

void pxr_side_list_release(pxr_side_list *list);

// The side (a, b, node) followed by its periodic images, their ends in the
// order their elements list them. 0 or -5.
int pxr_mpp_collect_periodic_sides(pxr_mesh *mesh, int a, int b, int node, pxr_side_list *list);
// The node of side (a, b) and of each periodic image at first end + ratio x
// (second end - first end); a node of 0 is appended as a new vertex (room
// made here). done 1 on success. 0 or -5.
int pxr_mpp_make_side_node_at_ratio(pxr_mesh *mesh, int a, int b, int *done, int node, double ratio);
int pxr_mpp_make_straight_side_node(pxr_mesh *mesh, int a, int b, int *done, int node);
// Gives the side and centre nodes of periodic elements periodic ids shared
// with their images. 0 or -5.
int pxr_mpp_number_periodic_nodes(pxr_mesh *mesh);

#endif
