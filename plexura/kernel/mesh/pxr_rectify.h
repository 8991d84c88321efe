#ifndef QV_PLEXURA_PXR_RECTIFY_H
#define QV_PLEXURA_PXR_RECTIFY_H

// Rectification of quadratic elements whose jacobian is invalid: mid-side
// nodes moved to better points of the CAD face, or straightened when the
// geometry need not be respected, and the record of what stays invalid.
// Every operation returns 0, -5 on allocation failure, -1 on an
// inconsistency, or the status of a failed CAD evaluation.

#include "plexura/kernel/mesh/pxr_mesh.h"

struct pxr_jacobian_work;

// One planned node move: the node, the element it belongs to, its side's
// two corners, the new (u,v) and coordinates.
struct pxr_node_move {
  int node, element;
  int side[2];
  double uv[2], xyz[3];
};

struct pxr_node_moves {
  int count, capacity;
  pxr_node_move *items;
};

void pxr_node_moves_free(pxr_node_moves *moves);

// Puts every invalid live element on the work's current list (measure =
// its failing volume, known-valid flag cleared); a valid one gets measure
// 1 and the flag.
int pxr_mpp_collect_invalid_elements(pxr_mesh *mesh, pxr_jacobian_work *work);

// Lists the elements still invalid in invalid_jacobian_elements and marks
// that some remain.
int pxr_mpp_record_invalid_jacobians(pxr_mesh *mesh);

// Moves mid-side nodes over the face until their elements are valid: at
// most 11 passes, sampling finer as attempts fail.
int pxr_mpp_rectify_jacobians_on_geometry(pxr_mesh *mesh);

// One correction of element at its failing corner (1..4, or -1 for a
// degenerate element, which is only queued again). moved 1 when a node
// moved; attempts the node's attempt count when the attempt failed.
int pxr_mpp_rectify_element_by_move(pxr_mesh *mesh, pxr_jacobian_work *work, int element, int failing_index,
                                    int *moved, int *attempts);

// The moves of the node in slot_number (1..5 for node slots 4..8) of
// element and of its periodic images; ok 0 when an image cannot follow.
int pxr_mpp_propagate_node_move(pxr_mesh *mesh, int along_curve, int element, int slot_number, int end_a,
                                int end_b, const double uv[2], const double xyz[3], int found_in,
                                int resolution_1, int resolution_2, pxr_node_moves *moves, int *ok);

// 1 and the element in found when a live element other than excluded, on
// face, holds both vertices of pair; 0 otherwise.
int pxr_mpp_find_element_across_side(const pxr_mesh *mesh, const quorvane_cad_face_t *face, int excluded,
                                     const int pair[2], int *found);

// Straightens the curved nodes at the failing corners of invalid elements
// (at most 101 passes); the nodes leave the geometry and are recorded in
// off_geometry_vertices.
int pxr_mpp_rectify_jacobians_by_straightening(pxr_mesh *mesh);

// The two mid-side nodes at corner failing_index (1..4) of element made
// straight; straightened grows by the nodes replaced. flag is cleared.
int pxr_mpp_straighten_corner_nodes(pxr_mesh *mesh, pxr_jacobian_work *work, int element, int failing_index,
                                    int *flag, int *straightened);

#endif
