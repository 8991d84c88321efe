#ifndef QV_PLEXURA_XOTMS_LENGTH_H
#define QV_PLEXURA_XOTMS_LENGTH_H

// Lengths in the size field of the 2D patch mesher, the edge length
// reports and the P1 shape quality. Points are in internal coordinates.

#include "plexura/kernel/xotms_m/xotms.h"

// Bisection of [t0, t1] of the interval ending at sample R (its coefficients
// ready), half-speeds r0, r1: appends to `tabg`. The adaptive form refines
// down to tau (0.05 once twice LSS, or twice lambda, is accumulated).
void xotms_graduate(xow *w, const xotms_metric_sample &R, double t0, double t1, double r0, double r1, double du,
                    double dv);
void xotms_graduate_adaptive(xow *w, const xotms_metric_sample &R, double t0, double t1, double r0, double r1,
                             double du, double dv, double lambda, double tau);
// Over the `tabm` samples 0..tabm_last: pieces of unit length in
// `edge_segments` and, when more than one, their points in `tabm1`.
void xotms_subdivide_edge(xow *w, const double A[2], const double B[2], double hA, double hB);
double xotms_sampled_length(xow *w, const xotms_vertex *A, const double B[2]);
// The point at metric distance lambda from A on the line AB (beyond B when longer).
void xotms_point_at_length(xow *w, const xotms_vertex *A, const double B[2], double out[2], double lambda);
double xotms_edge_length(xow *w, int a, int b);
double xotms_background_edge_length(xow *w, int a, int b);

// Length reports: histograms of edge lengths, each vertex's worst ratio
// min(L, 1/L) in `coef`, and the ".bb" solution files when write is 1.
void xotms_report_background_edges_length(xow *w, int write);
void xotms_report_edges_length(xow *w, int stamp, int write);

// The raw shape of triangle P in one vertex's metric: mdet * twice the signed
// area over the metric sum of its squared edges (sqrt(3) / 6 equilateral).
double xotms_metric_shape(const double *const P[3], const double metric[3], double mdet);

// The (u, v) of vertex v in parameter units: a boundary vertex's as given.
void xotms_parameter_point(const xoqms_msh &m, int v, double uv[2]);
// Whether the surface measures apply: metric_flag 1 and the owner gives them.
bool xotms_surface_mode(const xow *w);
// The raw surface shape of (a, b, c) and its unit normal: from their surface
// points when these are current (the normal's sign tested against the
// surface when check is 1), else evaluated by the owner.
double xotms_surface_shape(xow *w, int a, int b, int c, double normal[3], int check);

// P1 MESH QUALITY: each triangle's raw shape in `quality` (reuse 0) or read
// back (reuse 1); the smallest normalised value, 1 when every slot is free.
double xotms_p1_mesh_quality(xow *w, int reuse);
void xotms_background_mesh_quality(xow *w);
// The six-node triangles' shape through the four sub-triangles of their node
// net ("P2 MESH QUALITY"; flag set: a corner where the curved element folds
// counts negative, "P2 (TRUE) MESH QUALITY") or of their control net
// ("P2 EXTENDED MESH QUALITY"); minimum and mean into shape_qmin/shape_qavg.
void xotms_p2_mesh_quality(xow *w, int flag);
void xotms_p2_extended_mesh_quality(xow *w);
// The value of a straight sub-triangle P (internal coordinates) in the
// metrics of three nodes (the surface shape when that measure applies).
double xotms_p2_sub_value(xow *w, const double P[3][2], const int metric_nodes[3]);

// Edge swaps: one edge (the new edge's index in t, 100 when refused), one
// level's pass, and the five levels (marks 140..100, factors 2.01..1.01).
int xotms_optimize_swap_edge(xow *w, int t, int e, int mark, int check_size, double factor);
void xotms_optimize_swap_pass(xow *w, int mark, int check_size, double factor);
void xotms_optimize_swap_schedule(xow *w, int check_size);
// The five levels' factors: 2.01 less 0.25 at each level, by repeated
// subtraction (1.7599999999999998 ... 1.0099999999999998).
void xotms_swap_schedule_factors(double factors[5]);
// One relocation sweep over the field vertices towards their ideal ring points.
void xotms_move_points(xow *w);
void xotms_compute_surface_points(xow *w);
void xotms_triangle_normal(const double p1[3], const double p2[3], const double p3[3], double n[3]);
void xotms_p1_mesh_optimization(xow *w);
void xotms_empty_mesh_optimization(xow *w);

#endif
