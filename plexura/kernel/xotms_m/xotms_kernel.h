#ifndef QV_PLEXURA_XOTMS_KERNEL_H
#define QV_PLEXURA_XOTMS_KERNEL_H

// Point location and the Delaunay ball kernel of the 2D patch mesher. The
// query point (cur_u, cur_v), the vertex being inserted (cur_index,
// cur_vertex) and the ball (cl, ncl, ncl_seed) live in the `msh` block.

#include "plexura/kernel/xotms_m/xotms.h"

// Cell of the vertex grid holding (u, v): row * Ng + column, columns from 1.
int xotms_cell_of(const xow *w, double u, double v);
int xotms_grid_start(xow *w);
int xotms_grid_start_register(xow *w);
// Walks from *simplex to the triangle holding the query point: *count of
// its zero orientations and their local edges (1: on that edge, 2: on a vertex).
void xotms_walk_locate(xow *w, int *simplex, int *count, int edges[3]);
void xotms_locate_for_insertion(xow *w, int *simplex, int *count, int edges[3]);
int xotms_in_metric_circle(xow *w, const xotms_simplex *s);
// Appends simplex s to the ball (status 2 when the ball array is full).
int xotms_ball_add(xow *w, int s);
void xotms_grow_ball(xow *w, int start);
void xotms_correct_ball(xow *w, int *simplex, int *edge);
// A simplex from the free stack or a new number; 0 with status 2 when full.
int xotms_take_simplex(xow *w);
void xotms_release_simplex(xow *w, int s);
// The new simplex on edge k of ball simplex p, its vertex k the current one.
int xotms_new_simplex(xow *w, int p, int k);
void xotms_fill_ball(xow *w, int first, int first_edge, int first_old);
void xotms_free_ball(xow *w);
// The insertion of the current vertex located in simplex s (count, edges:
// the walk's answer): the ball grown from s (and its neighbour across the
// edge the vertex lies on), corrected by `correct`, re-triangulated, freed.
void xotms_insert_in_ball(xow *w, int s, int count, const int edges[3], void (*correct)(xow *, int *, int *));

// BOUNDARY POINTS INSERTION and the insertion of the current vertex.
void xotms_insert_boundary_vertices(xow *w);
void xotms_insert_boundary_vertex(xow *w);

// BOUNDARY EDGES INSERTION.
int xotms_segments_intersect(const xotms_vertex &A, const xotms_vertex &B, const xotms_vertex &E,
                             const xotms_vertex &F, int *cross_flag, int *same_flag);
int xotms_swap_edge(xow *w, int s, int e);
void xotms_recover_boundary_edges(xow *w);

// DOMAIN IDENTIFICATION.
// The simplex left of the oriented edge a -> b (0 when absent) and the edge's local index.
int xotms_find_edge_left(xow *w, int a, int b, int *edge);
int xotms_find_edge_simplex(xow *w, int a, int b);
void xotms_flood_region(xow *w, std::int32_t *stack, int *depth, int colour);
void xotms_identify_domains(xow *w);

// Compression and renumbering.
void xotms_compress(xow *w);
void xotms_compress_triangles(xow *w);
void xotms_renumber_vertices(xow *w);

// Result files, and the dumps kept for debugging (nothing calls the last four).
void xotms_write_mesh_data(xow *w);
void xotms_write_medial_axis(xow *w);
// Box mode: the triangles between the patch and its box, with the four
// corners, appended to the background mesh (".ms-" copied into ".ms", or
// the owner's 2D record in memory; the record is changed only once every
// array is made).
void xotms_merge_box_mesh(xow *w);
void xotms_write_pass_file(xow *w);
void xotms_write_boundary_dump(xow *w);
void xotms_write_debug_mesh(xow *w);
void xotms_write_amdba(xow *w);
void xotms_write_domain_amdba(xow *w);
void xotms_write_background_debug_mesh(xow *w);
// The linear sub-triangles of a triangle with P2 nodes (0: absent; node i
// on the edge opposite vertex i): their count, at most 4.
int xotms_split_p2_triangle(const std::int32_t vertices[3], const std::int32_t nodes[3], std::int32_t out[4][3]);

// H VARIATION.
void xotms_h_variation(xow *w);

#endif
