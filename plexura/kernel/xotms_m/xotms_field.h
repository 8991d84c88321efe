#ifndef QV_PLEXURA_XOTMS_FIELD_H
#define QV_PLEXURA_XOTMS_FIELD_H

// Field points of the 2D patch mesher: the kernels shared by the field
// point stages and FIELD POINTS INSERTION (ADVANCING FRONT).

#include "plexura/kernel/xotms_m/xotms.h"

// Inserts the current point (cur_u, cur_v, cur_index, cur_vertex); a
// duplicate raises n_multiple and stays out (simplex -1, cell_next its twin).
void xotms_insert_field_point(xow *w);
void xotms_correct_field_ball(xow *w, int *simplex, int *edge);
// One correction pass: splits free edges joining two boundary vertices at
// their truncated midpoints; the number of points inserted.
int xotms_split_boundary_chords(xow *w);
// 1: the current point is at least sqrt(0.5) from every listed vertex in one
// of the two metrics (then its gln cell and sqrt det of its metric), 0: too close.
int xotms_distance_filter(xow *w, int *cell, double *mdet);
// The metric samples from A to B into tabm: the two ends, and in adaptation
// runs the crossings with the background edges inside its domain; B's
// background triangle cached.
void xotms_sample_edge_metrics(xow *w, xotms_vertex *A, xotms_vertex *B);
// t along AB of its crossing with PQ (-1: none), w along PQ, the side of B
// from PQ; points are (u, v) pairs.
double xotms_segment_crossing(const double *A, const double *B, const double *P, const double *Q, double *w,
                              double *side);
// Background location: a triangle near the point from the `bgl` grid (the
// checked form 0 outside it), the triangle holding it (0 off the mesh), and
// the metric there (and the size when sizes are asked point by point).
int xotms_background_grid_start(xow *w, double u, double v);
int xotms_background_grid_start_checked(xow *w, double u, double v);
int xotms_background_locate(xow *w, const double *point);
void xotms_background_size_at(xow *w, const double *point, int *simplex, xotms_edge_point *out);
// Size lookup at the current point: a start triangle near it (0 outside the
// grid), then the walk to the triangle holding it (0 on failure) with the
// metric and size interpolated from its vertices into *out.
int xotms_mesh_grid_start(xow *w);
void xotms_mesh_size_at(xow *w, int *simplex, xotms_edge_point *out);

// The metric and size at a point of a triangle of vertices V (background or
// patch) with weights d / (d0 + d1 + d2): V1-V2 first, then with V0, each
// size by the linear or geometric rule.
void xotms_interpolate_in_triangle(xow *w, const std::int32_t V[3], const double d[3], bool background,
                                   xotms_edge_point *out, bool metric, bool size);

void xotms_close_triangles(xow *w, int *closed);
void xotms_close_triangles_strict(xow *w, int *closed);
void xotms_close_triangles_quad(xow *w, int *closed);
void xotms_front_points(xow *w, int *stop, int *rejected);
void xotms_front_points_quad(xow *w, int *stop, int *rejected);
void xotms_field_points_advancing_front(xow *w);
// The metric and size at candidate X (the current point) from the triangle
// holding it, background or patch, the owner's size operations answering
// in surface mode; false (X's values stand) when no triangle holds it.
bool xotms_size_at_candidate(xow *w, xotms_vertex *X);
// Whether the owner asks to stop (the work structure's flag follows).
int xotms_check_interrupt(xow *w);

// FIELD POINTS INSERTION V1: edges subdivided at unit spacing, in
// iterations; one triangle's untreated edges (stop 1 after a memory
// failure, 2 after an interruption); the metric samples of one edge.
void xotms_field_points_insertion(xow *w);
void xotms_subdivide_triangle_edges(xow *w, int triangle, int *stop, int *rejected);
void xotms_edge_background_crossings(xow *w, int start, int end);

// FIELD POINTS INSERTION (OPTIMIZATION): short edges collapsed, long ones
// split at their best point, then the swaps; nothing when metric_flag is 0.
void xotms_field_points_optimization(xow *w);
// The vertex replacing a and b (a new one at their rounded midpoint when both
// are field vertices, else the boundary end), 0 when refused or failed.
int xotms_collapse_edge(xow *w, int a, int b);
// Inserts vertex k on the edge between its predecessor and its successor.
void xotms_split_edge(xow *w, int k);
// Vertex nv at the rounded internal point, with its metric and size.
void xotms_place_new_vertex(xow *w, const double point[2]);
// Walks around a from triangle t (each with a new visit_stamp): into `cl`
// the triangles without b, or those with b; or the first with b and the
// index of its edge a-b.
void xotms_collect_ball_without(xow *w, int a, int b, int t);
void xotms_collect_edge_triangles(xow *w, int a, int b, int t);
void xotms_find_edge_around_vertex(xow *w, int t, int a, int b, int *triangle, int *edge);
// The surface shape of (i, j, k) with i at the internal point; of triangle t, stored.
double xotms_shape_with_point(xow *w, int i, int j, int k, const double point[2], const xotms_vertex *vj,
                              const xotms_vertex *vk);
void xotms_update_triangle_shape(xow *w, int t);
// The end of a field-point stage begun at `started`: its time, the
// verbose report, and the error record: the last creation pass's failure
// (`saved`) stands, failures of insertions and corrections do not outlive
// the stage.
void xotms_field_stage_end(xow *w, double started, const xo_error_record &saved);

#endif
