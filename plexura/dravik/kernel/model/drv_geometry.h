#ifndef DRV_GEOMETRY_H
#define DRV_GEOMETRY_H

// Small tools of every pass: curve slots and class representatives,
// distances, interpolation of discretisation points, the proximity-grid
// cell of a point, the projection of a point on a face's surface, and the
// measures of edge-use polylines.

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "common/numerics/small_solve.h"
#include "common/numerics/vec.h"

// Slots and classes.
drv_curve_slot *drv_curve_slot_new_edge(drv_edge *edge);
drv_curve_slot *drv_curve_slot_new_wire(drv_wire *wire);
drv_edge *drv_curve_edge(const drv_cad *cad, int curve_id);
drv_wire *drv_curve_wire(const drv_cad *cad, int curve_id);
int drv_point_rep_id(const drv_cad *cad, int point_id);
int drv_curve_rep_id(const drv_cad *cad, int curve_id);
int drv_curve_class_swap_mark(drv_cad *cad, int curve_id, int value);
int drv_curve_class_member_count(const drv_cad *cad, int curve_id);

// Squared distance from P to segment AB; t gets the clamped parameter.
double drv_point_segment_dist2_3d(const double *p, const double *a, const double *b, double *t);
double drv_point_segment_dist2_2d(const double *p, const double *a, const double *b, double *t);
double drv_dist_2d(const double *a, const double *b);
double drv_dist_3d(const double *a, const double *b);
int drv_cross_sign_2d(const double *a, const double *b);
int drv_grid_cell_of_point(const drv_cad *cad, const double *xyz);

// Interpolation of discretisation points (t, u, v, x, y, z); lo and hi are
// not used (the argument list is the midpoint search's).
int drv_point_lerp(drv_edge *edge, const double *a, const double *b, double *out, double lo, double s,
                   double hi);
int drv_point_lerp_on_surface(drv_edge *edge, const double *a, const double *b, double *out, double lo,
                              double s, double hi);
void drv_edge_point_at(const drv_edge *edge, int segment, double s, double *xyz);
void drv_wire_point_at(const drv_wire *wire, int segment, double s, double *xyz);


int drv_face_project_point(quorvane_cad_face_t *face, const double *p, double *uv, double *xyz,
                           const double *uv_min, const double *uv_max, double tol2, double *dist2,
                           double *gain, int max_iterations, int strict);
int drv_edge_enhance_support_point(drv_edge *edge, int index, int *changed, double tol2);

// Boxes of n coordinates: empty (minimum +infinity, maximum -infinity) and
// grown by a point.
void drv_box_empty(double *lo, double *hi, int n);
void drv_box_extend(double *lo, double *hi, const double *p, int n);
// A face's xyz extent and diagonal from its xyz box.
void drv_face_update_xyz_extent(drv_face *face);
// The working CAD's extent and diagonal from its box.
void drv_cad_update_extent(drv_cad *cad);
// A uv box flat in one direction gets 0.01 of the other extent.
void drv_uv_extent_guard(double *du, double *dv);

// Polyline measures.
double drv_edge_xyz_length_from(const drv_edge *edge, int i0, int i1, double f0, double f1);
double drv_wire_xyz_length_from(const drv_wire *wire, int i0, int i1, double f0, double f1);
double drv_edge_closest_point(const double *point, const drv_edge *edge, double *s, int *k, double bound);
double drv_wire_closest_point(const double *point, const drv_wire *wire, double *s, int *k, double bound);
double drv_edge_chord_deviation(const drv_edge *edge);
int drv_edge_pair_max_distance(const drv_edge *e1, const drv_edge *e2, int orientation, double *max,
                               double *mean, double bound);
// 1 when uv segments ab and cd touch or cross within eps (boxes and signed
// areas), else 0.
int drv_uv_segments_touch(const double *a, const double *b, const double *c, const double *d, double eps);
int drv_face_uv_ends_cross(drv_face *face, int a, int b, double eps, double r2);

#endif
