#ifndef QV_PLEXURA_PXR_TRIANGLE_TESTS_H
#define QV_PLEXURA_PXR_TRIANGLE_TESTS_H

// Intersection tests between triangles of the surface mesh: a tolerant
// triangle/triangle overlap test, the same behind a box filter, the
// classification of two mesh elements by their shared corners, and the
// checks that the triangles a diagonal swap or an edge collapse would make
// meet nothing in the mesh's 3D grid.
//
// Normals follow the mesh's convention, (p2 - p0) x (p1 - p0); a null
// normal is computed from the corners.

#include "plexura/kernel/mesh/pxr_mesh.h"

// 1 when the closed triangles P and Q meet, else 0. Distances to a plane
// below eps count as zero; when every corner of one triangle lies within
// coplanar_tol of the other's plane the test is made in that plane, where
// a triangle inside the other overlaps it.
int pxr_triangles_overlap(const double p1[3], const double p2[3], const double p3[3], const double *normal_p,
                          const double q1[3], const double q2[3], const double q3[3], const double *normal_q,
                          double eps, double coplanar_tol);
// 0 when the triangles' boxes are apart by more than slack on some axis;
// otherwise the overlap test with tolerances 1e-10 and 1e-6 times the
// diagonal of the box holding both.
int pxr_triangles_intersect(const double p1[3], const double p2[3], const double p3[3], const double q1[3],
                            const double q2[3], const double q3[3], double slack, const double *normal_p,
                            const double *normal_q);
// Elements a and b taken as triangles of their first three corners: 0 apart;
// 1 crossing; 2 a coplanar overlap found across one shared corner; 3 two
// elements of different tags sharing a side and folded onto each other.
// Three shared corners give 0.
int pxr_mesh_elements_intersect(pxr_mesh *mesh, int a, int b, double tol);
// For the side (q[0], q[1]) of a triangle with third corner q[2] and the
// neighbour's third corner q[3]: free = 1 when neither (q0, q3, q2) nor
// (q1, q2, q3) meets an element or wire edge held in the mesh's 3D grid,
// else 0. 0, -1 without a grid (free stays 1), or the reserve's status.
// Each candidate is appended as a temporary last element and removed.
int pxr_mesh_check_swap_triangles(pxr_mesh *mesh, const int q[4], int *free);

// The 3D grid of the intersection checks, made over the mesh's box (for
// ten times the element count, else for the element count) and filled when
// intersections are corrected and avoided, the mesh holds elements and no
// quadrangle, and no grid exists yet; it stays with the mesh. 0, -5, or the
// filling's status.
int pxr_mpp_ensure_element_grid(pxr_mesh *mesh);
// The 3D grid built afresh over the mesh's box as above, filled with every
// live element and wire edge, the triangle normals recomputed.
int pxr_mpp_build_element_grid(pxr_mesh *mesh);
// true when a live element of the mesh is a quadrangle.
bool pxr_mesh_has_quadrangle(const pxr_mesh *mesh);
// Whether the triangle of the three corners, appended as a temporary last
// element (room reserved by the caller), meets an element or wire edge held
// in the 3D grid, elements of skip (when given) left out. The element count
// is restored.
bool pxr_mesh_triangle_meets_grid(pxr_mesh *mesh, const int corners[3], const pxr_int_set *skip);
// The same for COUNT triangles (at most 32) at once, appended as temporary
// elements after the last (room for COUNT reserved by the caller): whether
// one of them meets something held in the grid.
bool pxr_mesh_triangles_meet_grid(pxr_mesh *mesh, const int (*corners)[3], int count, const pxr_int_set *skip);
// Whether moving ends[moving] onto ends[target] makes a triangle that meets
// an element outside the moving vertex's ball or a wire edge: free 1 when
// not. 0, -1 without a grid (free stays 1), -5, or the reserve's status.
int pxr_mpp_collapse_creates_intersection(pxr_mesh *mesh, const int ends[2], int moving, int target, int *free);

#endif
