#ifndef DRV_CURVES_H
#define DRV_CURVES_H

// Curves and surfaces of the working CAD: discretisation of edge curves
// with precision relaxation, the midpoint search, polyline lengths, face
// rescaling, surface bounds, support vertices, the face uv box and segment
// grid, and the import of the input model into the working CAD.

#include <cstdint>

#include "common/numerics/bucket_grid.h"
#include "plexura/dravik/kernel/model/drv_cad.h"

// ---------------------------------------------------------------------------
// Polyline lengths and face rescaling

// Sets uv_length and xyz_length from the points first..last; always 0.
int drv_edge_polyline_lengths(drv_edge *edge);
// Gives the edge use the polyline of count points (room for capacity) in
// place of its own, its first support spanning it, lengths recomputed.
void drv_edge_take_points(drv_edge *edge, double *points, int count, int capacity);
// Space length per parameter unit of the straight uv path a -> b, sampled
// by four chords; 0 or the first failing surface status.
int drv_face_path_length_ratio(drv_face *face, const double *uv_a, const double *uv_b, double *ratio_u,
                               double *ratio_v);
// Rescales a strongly anisotropic face so that u and v carry about the same
// length per unit. 0, -5 (the face is then unchanged) or a query's status.
int drv_face_rescale_by_tangent_ratio(drv_face *face);
int drv_face_rescale_by_uv_box(drv_face *face, int force);
// The face's uv box, extents and diagonal from its live edge uses; 0.
int drv_face_uv_bounds(drv_face *face);

// ---------------------------------------------------------------------------
// Degenerate paths, surface bounds, support vertices

int drv_face_path_is_degenerate(drv_face *face, const double *uv_a, const double *uv_b);
int drv_face_update_surface_bounds(drv_face *face);
int drv_cad_sample_surface_bounds(drv_cad *cad);
int drv_wire_load_support_vertices(drv_wire *wire);
int drv_edge_load_support_vertices(drv_edge *edge);

// ---------------------------------------------------------------------------
// Discretisation of edge curves. Points are (t, u, v, x, y, z).

struct drv_subdivision_context {
  double u_period_tenth, v_period_tenth;
  double u_extent_tenth, v_extent_tenth;
  drv_edge *edge;
  double uv_square_sum;
  std::int32_t split_count, leaf_count;
  std::int32_t point_count, capacity;
  std::int32_t merge_run;
  double uv_tolerance2;
  double xyz_tolerance2;
  double end_zone2;
  double uv_deviation_sum, xyz_deviation_sum;
  double first_point[6], last_point[6];
  std::int32_t surface_periodic;
  std::int32_t strict;
  // The array being built; it replaces the edge's only when complete, so a
  // failure leaves the edge's polyline as it was.
  double *points;
  double range;  // of the CAD edge
  std::int32_t range_available;
};

// 1 when the two points of the edge use are far enough apart to stay
// separate; uv_tol2 is a squared uv length (the chords' squared sum).
int drv_curve_points_distinct(const double *a, const double *b, const drv_edge *edge, double uv_tol2);
int drv_curve_points_distinct_coarse(const double *a, const double *b, const drv_edge *edge, double uv_tol2);

// A point m of the curve between a and b splitting the chord in the ratio
// mid (squared space lengths, accepted within [low, high]): 2 balanced, 1
// found but not balanced, 0 nothing found or a.t = b.t (m = a).
int drv_edge_find_mpoint(drv_edge *edge, const double *a, const double *b, double *m, double low, double mid,
                         double high);
// Replaces the edge's polyline by a discretisation of its curve over
// [tmin, tmax]: 0, -5, or the status of the last failing evaluation when an
// end cannot be placed. On failure the edge keeps its previous polyline.
int drv_edge_discretize_range(drv_edge *edge, double tmin, double tmax);
int drv_edge_subdivide(drv_subdivision_context *context, const double *a, const double *b, std::uint16_t depth,
                       std::uint16_t kind);
// Rebuilds the crowded start (which 0) or end (1) of the polyline: 0 or -5
// (the polyline then unchanged).
int drv_edge_refine_extremity(drv_edge *edge, int which);

// ---------------------------------------------------------------------------
// The uv segment grid of a face: which boundary segments cross each cell.

struct drv_uv_segment {
  drv_edge *edge;
  double box[4];  // u min, v min, u max, v max, widened by the margin
  std::int32_t stamp;
  std::int32_t index;  // the segment from point index to index + 1
  std::uint8_t flags;
};

struct drv_uv_segment_grid {
  std::int32_t stamp = 0;
  // v varies fastest in the cell order, which fixes the order segments are met.
  qv::bucket_grid<2> cells;
  drv_uv_segment *segments = nullptr;  // numbered from 1
  std::int32_t segment_count = 0;
};

drv_uv_segment_grid *drv_uv_segment_grid_new(drv_face *face, double margin);
void drv_uv_segment_grid_free(drv_uv_segment_grid *grid);
// Lists segment k in every cell its box overlaps: 0, or -5 (the entries
// could not grow).
int drv_uv_segment_grid_insert(drv_uv_segment_grid *grid, int k);
// The uv length along the polyline from position (a, s) to (b, t), a <= b.
double drv_edge_uv_length_between(const drv_edge *edge, int a, int b, double s, double t);

// ---------------------------------------------------------------------------
// Import

drv_cad *drv_cad_new(drv_session *session);
int drv_cad_import(drv_cad *cad);
int drv_face_discretize_coarse(drv_face *face);
// The use running from a's other end to b's other end through their shared
// end; null when they share none, when that end is required, or when memory
// runs out. a and b are left as they are.
drv_edge *drv_edge_join(drv_edge *a, drv_edge *b);
// 1 when drv_edge_join would not refuse the pair (memory aside).
int drv_edge_join_allowed(const drv_edge *a, const drv_edge *b);
// The join in two steps, so that several can be made or none: prepare
// allocates the joined use with its points (null when refused or out of
// memory; a and b untouched, the result freed with drv_edge_free), commit
// moves a's and b's CAD edges and supports over and allocates nothing.
drv_edge *drv_edge_join_prepare(const drv_edge *a, const drv_edge *b);
void drv_edge_join_commit(drv_edge *joined, drv_edge *a, drv_edge *b);
// Puts the committed join in a's place in the face, b's place filled by
// the last use.
void drv_face_install_join(drv_edge *joined, drv_edge *a, drv_edge *b);
// The join put in a's place in the face, b's place filled by the last use.
drv_edge *drv_face_join_edges(drv_edge *a, drv_edge *b);
int drv_remove_micro_curves(drv_cad *cad);

#endif
