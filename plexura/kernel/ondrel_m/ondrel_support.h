#ifndef QV_PLEXURA_ONDREL_SUPPORT_H
#define QV_PLEXURA_ONDREL_SUPPORT_H

// The boundary polygon of a patch's support triangulation and its vertex
// sizes. xyz holds the support vertices' 3D positions (3 per vertex, from
// vertex 1); failures through the error record.

#include <cstdio>

#include "plexura/kernel/ondrel_m/ondrel.h"

// P halves the (u,v) arc of curve ic of patch is between A (parameter t0)
// and B (t1), t its parameter; the straight midpoint when no point of the
// arc lies about as far from A as from B.
void pxr_curve_arc_midpoint(xow *w, int is, int ic, const double A[2], const double B[2], double *t, double t0,
                            double t1, double P[2]);
// One support edge per curve of patch is (none for a curve of no extent).
void support_initial(xow *w, int is, double *xyz);
// Each closed curve's edge in four pieces.
void pxr_support_refine_curves(xow *w, int is, double *xyz);
// Edges split until no sample of their curve lies eps_support_o (in units
// of the patch's parametric extents) from them.
void pxr_support_refine_uv_chord(xow *w, int is, double *xyz);
// Edges split at their farthest curve sample until it lies within
// eps_sup3d_d of them in space and within eps_sup3d_r of their length
// (edges shorter than eps_sup3d_l pass).
void pxr_support_refine_chord(xow *w, int is, double *xyz);
// Edges that cross another in (u,v) halved until none does.
void pxr_support_refine_crossings(xow *w, int is, double *xyz);
// Edges more than twice as long as the shortest edge at an end halved; at
// capacity it stops without failure, keeping the polygon reached.
void support_ratiomax(xow *w, int is, double *xyz);
// Isotropic vertex sizes, the mean length of the incident support edges;
// status 6 for an edge of length 0.
void build_support_one_patch(xow *w, int is);
// After the 2D patch mesher triangulated the polygon: its triangles inside
// the patch kept and numbered in order, in the mesher's triangle records
// with these meanings: neighbours[k] the triangle across edge k (from
// vertex k to the next; 0 none), neighbour_sides[k] the one across its
// second half, edge_flags[k] the support edge it runs along (+e the same
// way, -e the other, 0 interior), p2_nodes the edges' nodes, ball_mark the
// split mark, recovery the level. New vertices get their surface points.
void pxr_renumber_support(xow *w, int is, double *xyz);

// ---- Triangle splits ----
// Signed (u,v) area of the support triangle (a, b, c).
double pxr_support_triangle_area(const xow *w, int a, int b, int c);
// Triangle it of patch is split into four at its edge midpoints: it becomes
// the middle one, the corners' three appended. A midpoint on a support edge
// follows its curve and splits the support edge too; with `share` a
// midpoint the neighbour's split made already is taken from it. The new
// vertices get no 3D position. Status 2 when full, 5 for a neighbour not
// pointing back, 6 for a flat edge or a child of no positive area (the
// counts and triangle it then restored; support edges split stay split).
void make_4_subtriangles_p1(xow *w, int is, int it, int share);
// Barycentric weights of P in triangle ABC with distance 0, or, outside,
// those of its nearest point on the sides with the squared distance.
void pxr_barycentric_2d(const double P[2], const double A[2], const double B[2], const double C[2], double *d2,
                        double weights[3]);
// The sample table of the surface test: order_d (46 barycentric triples:
// the centroid, the edge midpoints, then the other points of the grid of
// step 1/8, nearest the centroid first) and order_c (each sample's vertex
// in the reference triangle split three times into four, the centroid
// appended as 67). Uses patch 1's working data as scratch; status 6 for a
// sample not found.
void pxr_build_support_samples(xow *w, double *order_d, std::int32_t *order_c);
// Triangle it split into four, recursively, while a sample of it (samples 0
// to n - 3) lies farther than eps_sup3d_d from the triangle of its corners
// in space; a triangle on a support edge is sampled along the curves.
void subdivide_support_triangle_p1(xow *w, int is, int it, double *xyz, const double *order_d,
                                   const std::int32_t *order_c, int n);
// The same at degree 1 or 2 (deviation against the P2 map in space, a
// sample near a curved side placed by its reference coordinates); with
// `conforming` a failing triangle is only marked (ball_mark 1, recovery,
// its level, raised by 1).
void subdivide_support_triangle(xow *w, int is, int it, double *xyz, const double *order_d,
                                const std::int32_t *order_c, int n, int conforming, int degree);
// One level of the conforming subdivision: marked triangles (ball_mark 1)
// split with shared midpoints, level by level from the lowest a balancing
// reaches (a whole neighbour two levels below gets marked), the neighbour
// links of the halves kept (neighbours the first half's, neighbour_sides
// the second's). Status 5 "is %d it %d ita|itc %d nt %d\n" for a
// neighbour not pointing back. The new vertices get no 3D position.
void split_marked_support_triangles(xow *w, int is, int level, int degree);
// The closure of a conforming P1 support: each triangle with hanging
// midpoints (first- and second-half neighbours differing) cut so that none
// is left; with two, the quadrilateral along the diagonal of smaller area
// in space. Status 2 when full, 5 for a neighbour not pointing back, 6 for
// a piece of no positive area (after the support is dumped in 2D).
void subdivide_support_rule11_p1(xow *w, int is, double *xyz);
// The same closure on a P2 support: the halves of a split edge take the
// nodes of the neighbours across them, the closure's inner edges new nodes
// at their straight (u,v) midpoints (with their 3D points). Status 2 when
// full, 5 "is %d it %d ita|itc %d\n", 6 for a piece not P2-valid (after
// the P2 support is dumped in 2D).
void subdivide_support_rule11_p2(xow *w, int is, double *xyz);
// 1 when the four pieces of P2 triangle it have a positive (u,v) area.
int pxr_triangle_p2_valid(const xow *w, int it);
// One node on every triangle edge (shared with the neighbour across it; on
// a support edge at its curve's arc midpoint), then the triangles the
// nodes fold dropped and the rest renumbered. Status 2 when full, 5 for a
// neighbour not pointing back.
void support_p2(xow *w, int is, double *xyz);

// Triangle it of a P2 support split into four at its edge nodes, which
// become vertices; two quarter nodes an edge (with `share`, those of the
// split neighbours across its halves) and three inside, at straight (u,v)
// midpoints or, on a support edge, at its curve's arc midpoints (the
// support edge split at the edge's node). Statuses as the P1 split; the
// counts and triangle it restored on a child that is not P2-valid.
void make_4_subtriangles_p2(xow *w, int is, int it, int share);
// Reference coordinates (r, s, 1 - r - s) of P under the quadratic (u,v)
// map of a P2 triangle, each component sum of map[j][c] times r^2, rs,
// s^2, r, s, 1: Newton's iteration from `initial` (at most 100 updates).
void pxr_p2_reference_coordinates(const double P[2], const double map[6][2], const double initial[2],
                                  double weights[3]);

// The surface points of support vertices first..np (after splits that
// leave them unplaced).
void pxr_support_place_vertices(xow *w, int is, double *xyz, int first);

// ---- Driver ----
// Non-conforming P1 supports of patches 1..ns, each stored in its record:
// the polygon steps, the 2D patch mesher, the subdivision to eps_sup3d_d.
// Status 4 "number of patches <= 0\n" before anything is allocated; on any
// exit the work arrays are released and `communication` is restored (with
// communication 1 the mesher's arrays are held for the build only).
void build_support(xow *w);
// The same with a conforming choice (0/1) and a degree (1/2), each patch
// through build_support_patch; a P2 support goes to the record's support2,
// its P1 support left in place.
void build_support_options(xow *w, int conforming, int degree);
// The support of patch is with the sample table (n = 45) and these options.
void build_support_patch(xow *w, int is, const double *order_d, const std::int32_t *order_c, int n, int conforming,
                         int degree);

// ---- Debug views (keyword .mesh text and the older 2D mesher's boundary text) ----
// Patch is's support being built into file_name: (u,v) (dimension 2) or
// xyz (3); its edges and triangles (degree 1) or each P2 triangle's linear pieces.
void pxr_write_intermed_support(xow *w, int is, int degree, int dimension, const double *xyz);
// Every patch's stored support (degree 1) or P2 support (2) into f, the
// points of each patch numbered after the earlier patches'.
void pxr_write_support_mesh(xow *w, std::FILE *f, int degree);
// Patch is's curves as a boundary data file of the older 2D mesher into file_name.
void pxr_write_patch_boundary_file(xow *w, int is);

#endif
