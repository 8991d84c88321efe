#ifndef DRV_PREDICATES_H
#define DRV_PREDICATES_H

// Small tests on edge uses that the topology passes combine: positions on a
// discretisation, periodic faces, and shape tests (degenerated, reversing,
// iso-parametric, near a side of a range). Null arguments give 0.

#include "plexura/dravik/kernel/model/drv_cad.h"

int drv_curve_touches_periodic_face(const drv_edge *edge);
// Counts curve classes with one live use (free) and with more than two
// (high order), clearing the marks of their classes and end classes.
int drv_count_free_and_high_order_curves(drv_cad *cad, int *free_count, int *high_order_count);
int drv_uv_point_class_has_isolated_point(const drv_face *face, int uv_index);

// 1 when (segment, s) lies strictly inside the live points and the use
// rests on at most one support piece.
int drv_edge_position_is_interior(const drv_edge *edge, int segment, double s);
int drv_edge_index_is_not_support_end(const drv_edge *edge, int index);

int drv_edge_is_degenerated(const drv_edge *edge);
int drv_edge_is_below_tolerance(const drv_edge *edge);
int drv_edge_find_uv_reversal(const drv_edge *edge, int *index);
// point: a discretisation point (t, u, v, ...). side: 0 near range[0], 1
// near range[1].
int drv_point_u_near_range_end(const double *point, const double *range, int *side, double fraction);
int drv_point_v_near_range_end(const double *point, const double *range, int *side, double fraction);
// low/high: 0 away, 1 touching, 2 wholly within the fraction of that end.
int drv_edge_u_range_ends(const drv_edge *edge, const double *range, int *low, int *high, double fraction);
int drv_edge_v_range_ends(const drv_edge *edge, const double *range, int *low, int *high, double fraction);
double drv_edge_u_max_deviation(const drv_edge *edge, double x);
double drv_edge_v_max_deviation(const drv_edge *edge, double x);
int drv_edge_is_iso_u(const drv_edge *edge, double *middle, int *spans, double fraction);
int drv_edge_is_iso_v(const drv_edge *edge, double *middle, int *spans, double fraction);
int drv_edge_pair_min_required_vertices(const drv_edge *a, const drv_edge *b);

#endif
