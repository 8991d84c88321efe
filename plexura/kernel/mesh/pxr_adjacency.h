#ifndef QV_PLEXURA_PXR_ADJACENCY_H
#define QV_PLEXURA_PXR_ADJACENCY_H

// Adjacency and periodic maps of the internal surface mesh, and the
// whole-mesh operators that keep its bookkeeping: qualities, the required
// summary, the splitting of invalid quadratic quadrangles, the sharing of
// face locations and the alignment of periodic second-order nodes.

#include "plexura/kernel/mesh/pxr_mesh.h"

// vertex_edges and vertex_elements from the live edges and elements.
int pxr_mpp_build_adjacency(pxr_mesh *mesh);
// node_elements from the side and centre slots of the live elements.
int pxr_mpp_build_node_elements(pxr_mesh *mesh);
// Every live entity with a periodic id listed under each one of its group,
// itself included; without any periodic id the bit is cleared and nothing
// is built.
int pxr_mpp_build_periodic_groups(pxr_mesh *mesh);
// Links element into the class of target, leaving its former class.
int pxr_mpp_move_element_to_class(pxr_mesh *mesh, int element, int target);
int pxr_mpp_compute_element_qualities(pxr_mesh *mesh);
int pxr_mpp_scan_required_levels(pxr_mesh *mesh);
// Splits an invalid 9-node quadrangle into two 6-node triangles along the
// diagonal whose halves fail the least.
int pxr_mpp_split_quadratic_quadrangle(pxr_mesh *mesh, int element);
int pxr_mpp_split_quadratic_quadrangles(pxr_mesh *mesh);
int pxr_mpp_share_element_locations(pxr_mesh *mesh, int first, int second);
int pxr_mpp_share_locations_around_vertex(pxr_mesh *mesh, int vertex);
// Makes the side and centre nodes of periodic elements images of each
// other on their faces.
int pxr_mpp_align_periodic_nodes(pxr_mesh *mesh);

// The live edge joining the pair whose first location is on a CAD edge, 0
// when none (walks vertex_edges of the pair's first vertex).
int pxr_mesh_find_cad_edge_edge(const pxr_mesh *mesh, const int pair[2]);
// 1 when a live edge joins the pair with a required level of at least level.
int pxr_mesh_has_edge_at_level(const pxr_mesh *mesh, const int pair[2], int level);
// Moves the vertex to point when that is within a hundredth of its shortest
// wire edge (always without one); moved says whether it did. 0.
int pxr_mesh_snap_vertex_near_wire(pxr_mesh *mesh, int vertex, const double point[3], int *moved);
// Each own element location's side deviations: the largest outward (u,v)
// distance from a straight side to the support polyline of the CAD edge
// under it. 0, or the failed status of the last support query made.
int pxr_mesh_compute_side_deviations(pxr_mesh *mesh);

struct pxr_jacobian_work;
// At a failing corner, the quadratic node to move, its shared corner and
// its side's other end; all -1 when both sides of the corner lie on CAD
// edges. Arguments are vertex numbers. 0.
int pxr_jacobian_work_choose_node(pxr_mesh *mesh, pxr_jacobian_work *work, int element, int corner,
                                  int next_corner, int previous_corner, int next_node, int previous_node,
                                  int *shared, int *other, int *node);

#endif
