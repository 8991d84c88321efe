#ifndef QV_PLEXURA_SIZING_H
#define QV_PLEXURA_SIZING_H

// Sizes of the current pipeline: curvature of faces, edges and wires, the
// metric algebra, and the size and metric kernels of faces, face mesher
// points, edges, wires and CAD points. Sizes are stored as floats and
// computed in doubles; no kernel allocates.

#include <cstring>

#include "plexura/kernel/pipeline/pxr_process.h"
#include "common/numerics/bucket_grid.h"
#include "common/numerics/small_solve.h"
#include "common/numerics/vec.h"

struct pxr_surface_point;

// Two unit directions and three sizes; isotropic when h1 == h2 (then only
// h1 is meaningful). d3 = d1 x d2 is recomputed where needed.
struct pxr_metric {
  float d1[3];
  float d2[3];
  float h1, h2, h3;
};
static_assert(sizeof(pxr_metric) == 9 * sizeof(float), "a metric is nine floats");

// Upper triangle by rows: m11, m12, m13, m22, m23, m33.
struct pxr_metric_tensor {
  float m11, m12, m13, m22, m23, m33;
};
static_assert(sizeof(pxr_metric_tensor) == 6 * sizeof(float), "a tensor is six floats");

// The nine floats of a stored size or metric, and back.
inline pxr_metric pxr_metric_load(const float *f) {
  pxr_metric m;
  std::memcpy(&m, f, sizeof m);
  return m;
}
inline void pxr_metric_store(float *f, const pxr_metric &m) { std::memcpy(f, &m, sizeof m); }

// ---- Differential geometry ----
// 1 when |su|^2/ru or |sv|^2/rv lies outside [0.07^2, 700^2]; a reference
// of 0 skips its test.
int pxr_derivative_out_of_range(const double su[3], const double sv[3], double ru, double rv);
// 1 when a and b cannot serve as tangent vectors.
int pxr_vectors_degenerate(const double a[3], const double b[3]);
// Derivatives at (u,v) or, where they are unusable, at a ring point around
// it; `regular` says whether usable ones were found.
int pxr_face_derivatives_regular(pxr_face *face, const double uv[2], double su[3], double sv[3], double *suu,
                                 double *suv, double *svv, int *regular);
// Principal curvatures k[0] <= k[1]; (u,v) directions b1, b2 in anisotropic
// mode when both are given. The derivative arrays are scratch outputs.
int pxr_face_curvatures(pxr_face *face, const double uv[2], double su[3], double sv[3], double suu[3],
                        double suv[3], double svv[3], double *b1, double *b2, double k[2]);
// The same at a face mesher point of `face`.
int pxr_point_curvatures(pxr_surface_point *point, pxr_face *face, double su[3], double sv[3], double suu[3],
                         double suv[3], double svv[3], double *b1, double *b2, double k[2]);
int pxr_point_curvature_radius(pxr_surface_point *point, pxr_face *face, double *radius);
int pxr_face_curvature_radius(pxr_face *face, const double uv[2], double *radius);
// Radius of the edge drawn on its face at t, (u,v) its point.
int pxr_face_edge_curvature_radius(pxr_face_edge *edge, const double uv[2], double *radius, double t);
// Radius of a free wire at t; -1 for a vanishing first derivative.
int pxr_wire_curvature_radius(pxr_wire *wire, double *radius, double t);

// ---- Support polylines ----
// Unit tangent of the support polyline of `edge` (else `wire`) at curve
// parameter t, or at arc length s; -1 when every chord around is empty.
int pxr_line_tangent_at_t(const pxr_face_edge *edge, const pxr_wire *wire, double direction[3], double t,
                          double *length);
int pxr_line_tangent_at_abscissa(const pxr_face_edge *edge, const pxr_wire *wire, double direction[3],
                                 double s, double *length);

// ---- Metric algebra ----
void pxr_metric_set_iso(pxr_metric *m, float h);
// Size along v (divided by |v|); 0, with a warning on standard output, for
// an anisotropic metric with a zero size.
double pxr_metric_size_along(const pxr_metric &m, const double v[3]);
int pxr_metric_to_tensor(const pxr_metric &m, pxr_metric_tensor *tensor);
// From a tensor in the user order M11, M21, M22, M31, M32, M33.
int pxr_metric_from_tensor(const float user[6], pxr_metric *m);
// Real roots of x^3 + a x^2 + b x + c, coefficients given as (c, b, a): 0
// none acceptable, 1 three simple, 2 double (roots 1 and 2), 3 triple.
int pxr_cubic_roots(const double coefficients[3], double roots[3]);
// out = A n B with A's directions; out may alias A or B.
int pxr_metric_intersect(const pxr_settings &s, const pxr_metric &a, const pxr_metric &b, pxr_metric *out);
void pxr_metric_bound(const pxr_settings &s, pxr_metric *m);
void pxr_metric_ratio_bound(const pxr_settings &s, pxr_metric *m);
// d1 along the curve's tangent at t (face-edge unless degenerate, else the
// wire), d2 across; sizes untouched.
int pxr_curve_metric_directions(const pxr_face_edge *edge, const pxr_wire *wire, pxr_metric *m, double t);
// (u,v) metrics (a, b, c) of [[a, b], [b, c]]; 1e38 on the diagonal means
// no constraint.
int pxr_uv_metric_from_iso_size(pxr_face *face, int robust, const double uv[2], double out[3], float h);
int pxr_uv_metric_from_3d_metric(pxr_face *face, int robust, const double uv[2], const pxr_metric_tensor &m,
                                 double out[3]);
// Face i (0-based) of the model; robust for (u,v) mesh points below the
// boundary count.
int pxr_face_uv_metric_from_iso_size_at(pxr_process_cad *model, int i, int j, const double uv[2],
                                        double out[3], float h);
int pxr_face_uv_metric_from_3d_metric_at(pxr_process_cad *model, int i, int j, const double uv[2],
                                         const pxr_metric_tensor &m, double out[3]);
// Mean of 1/h along a segment whose size goes linearly from a to b.
double pxr_log_mean_inverse_size(float a, float b);
inline float pxr_lerp(float a, float b, float c) { return a + c * (b - a); }

// The user's space metric (size map of type 9) at xyz, bounded; the
// isotropic max_size when there is none. The callback's failure is
// returned, -1 for a tensor that is no metric.
int pxr_space_metric(const pxr_settings &s, const double xyz[3], pxr_metric *m);

namespace pxr_detail {

// h brought into [lo, hi], as a float.
inline float clamp_size(double h, double lo, double hi) {
  if (h < lo) return static_cast<float>(lo);
  if (h > hi) return static_cast<float>(hi);
  return static_cast<float>(h);
}

// The global physical size (max_size when unset) within the size bounds.
inline float global_physical_size(const pxr_settings &s) {
  return clamp_size(s.physical_size >= 0 ? s.physical_size : s.max_size, s.min_size, s.max_size);
}

// The geometric metric when geometric sizing is on, the physical one when
// physical sizing is on, their intersection when both are: with the
// physical directions when `physical_first`, else the geometric ones.
template <class Geometric, class Physical>
int combine_metrics(const pxr_settings &s, Geometric &&geometric, Physical &&physical, bool physical_first,
                    pxr_metric *m) {
  pxr_metric g{}, p{};
  if (s.geometric_mode != kPxrModeNone)
    if (int status = geometric(&g)) return status;
  if (s.physical_mode == kPxrModeNone) {
    *m = g;
    return 0;
  }
  if (int status = physical(&p)) return status;
  if (s.geometric_mode == kPxrModeNone) {
    *m = p;
    return 0;
  }
  return physical_first ? pxr_metric_intersect(s, p, g, m) : pxr_metric_intersect(s, g, p, m);
}

}  // namespace pxr_detail

// ---- Face kernels ----
// xyz may be null: the point is then evaluated from (u,v).
double pxr_chordal_size(const pxr_settings &s, double radius, double deviation);
// The face's local geometric sizes, or null.
const pxr_local_geometric_size *pxr_face_local_geometric_size(const pxr_face *face);
int pxr_face_geometric_size(pxr_face *face, const double uv[2], const double *xyz, float *size);
int pxr_face_physical_size(pxr_face *face, const double uv[2], const double *xyz, float *size);
int pxr_face_iso_size(pxr_face *face, const double uv[2], const double *xyz, float *size);
int pxr_face_curvature_metric(pxr_face *face, const double uv[2], pxr_metric *m);
int pxr_face_geometric_metric(pxr_face *face, const double uv[2], const double *xyz, pxr_metric *m);
int pxr_face_physical_metric(pxr_face *face, const double uv[2], const double *xyz, pxr_metric *m);
int pxr_face_metric(pxr_face *face, const double uv[2], const double *xyz, pxr_metric *m);

// Face mesher points; user data of the two callbacks is the pxr_face.
int pxr_point_geometric_size(pxr_surface_point *point, pxr_face *face, float *size);
int pxr_point_physical_size(pxr_surface_point *point, pxr_face *face, float *size);
int pxr_point_curvature_metric(pxr_surface_point *point, pxr_face *face, pxr_metric *m);
int pxr_point_geometric_metric(pxr_surface_point *point, pxr_face *face, pxr_metric *m);
int pxr_point_physical_metric(pxr_surface_point *point, pxr_face *face, pxr_metric *m);
int pxr_point_metric(pxr_surface_point *point, pxr_face *face, pxr_metric *m);
int pxr_point_size_callback(pxr_surface_point *point, double *size, void *face);
int pxr_point_metric_callback(pxr_surface_point *point, double metric[9], void *face);

// ---- Face background mesh ----
// The face's previous (u,v) mesh kept while it is meshed again, with the
// metric and coordinates of each point; triangles and points from 1, the
// four box corners after point_count.
struct pxr_background_mesh {
  pxr_uvmesh *uvmesh;
  float *metrics;  // nine floats per point
  double *xyz;     // three per point
  double uv_min[2], uv_max[2];
  qv::bucket_grid<2> *grid;  // the points (from 1) by cell, the latest entered first
  double uv_diagonal;
  int *neighbours;      // three per triangle: across sides 0 (p2 p3), 1 (p3 p1), 2 (p1 p2)
  int *point_triangle;  // one per point and box corner
  int *stamps;          // one per triangle
  int stamp_counter;
};

// Takes over the face's (u,v) mesh as its background (releasing any
// earlier one); 0 or -5.
int pxr_face_keep_background(pxr_face *face);
int pxr_faces_keep_background(pxr_process_cad *model);
// Builds the search structure and gives the box; -5 without triangles or
// memory.
int pxr_background_prepare(pxr_background_mesh *b, double uv_min[2], double uv_max[2]);
// The triangle holding uv (0 when not located), starting from `hint`
// (0: from the grid); `steps` counts the triangles visited. 0.
int pxr_background_locate(pxr_background_mesh *b, const double uv[2], int hint, int *triangle, int *steps);
// The isotropic size at xyz in a located triangle, within max_size. 0.
int pxr_background_size(const pxr_background_mesh *b, const pxr_settings &s, const double xyz[3], int triangle,
                        float *size);
// `metric` (the point's fresh one) intersected with the grown metrics of
// the triangle's points.
int pxr_background_metric(const pxr_background_mesh *b, const pxr_settings &s, const double xyz[3], int triangle,
                          const pxr_metric &metric, pxr_metric *out);

// ---- Edge, wire and CAD point kernels ----
// uv may be null: it is then evaluated from t on the edge's curve.
int pxr_edge_geometric_size(pxr_face_edge *edge, const double *uv, float *size, double t);
int pxr_edge_physical_size(pxr_face_edge *edge, float *size, double t);
int pxr_edge_size(pxr_face_edge *edge, const double *uv, float *size, double t);
int pxr_edge_geometric_metric(pxr_face_edge *edge, const double *uv, pxr_metric *m, double t);
int pxr_edge_physical_metric(pxr_face_edge *edge, const double *uv, pxr_metric *m, double t);
int pxr_edge_metric(pxr_face_edge *edge, const double *uv, pxr_metric *m, double t);
// Line point a of the edge seen from every face of its CAD edge, then
// intersected with m1 and m2; never fails.
int pxr_edge_vertex_metric(pxr_face_edge *edge, int a, const pxr_metric &m1, const pxr_metric &m2,
                           pxr_metric *out);
int pxr_wire_geometric_size(pxr_wire *wire, const double xyz[3], float *size, double t);
int pxr_wire_physical_size(pxr_wire *wire, const double xyz[3], float *size, double t);
int pxr_wire_size(pxr_wire *wire, const double xyz[3], float *size, double t);
int pxr_wire_geometric_metric(pxr_wire *wire, const double xyz[3], pxr_metric *m, double t);
int pxr_wire_physical_metric(pxr_wire *wire, const double xyz[3], pxr_metric *m, double t);
int pxr_wire_metric(pxr_wire *wire, const double xyz[3], pxr_metric *m, double t);
int pxr_wire_vertex_metric(pxr_wire *wire, int i, const pxr_metric &m1, const pxr_metric &m2, pxr_metric *out);
int pxr_cad_point_size(const pxr_settings &s, const pxr_cad_vertex &vertex, float *size);
int pxr_cad_point_metric(const pxr_settings &s, const pxr_cad_vertex &vertex, pxr_metric *m);
// Parameter on B of the point at t on A (two uses of one CAD edge); `hint`
// is the support interval search start, moved forward.
int pxr_edge_transfer_parameter(const pxr_face_edge *a, const pxr_face_edge *b, int *hint, double t,
                                double *tb);


// ---- Line back-maps and line maps ----
// The size field sampled along every CAD edge and wire (graded in one
// dimension in the first pass when a gradation is set); 0, -5 or the first
// failing kernel's status.
int pxr_compute_line_backmaps(pxr_process_cad *model);
// Grades one back-map with ln g and folds its ends into their CAD vertex
// records; the relative change of the ends.
double pxr_line_grade(pxr_process_cad *model, pxr_curve *line, double log_gradation);
void pxr_line_backmaps_grade(pxr_process_cad *model);
// Sizes of the line points and CAD points of the faces; 0 or the first
// failing kernel's status.
int pxr_compute_line_maps(pxr_process_cad *model);
int pxr_edge_line_sizes(pxr_face_edge *master);
int pxr_wire_line_sizes(pxr_wire *wire);
int pxr_edge_sizes_from_spacing(pxr_face_edge *master);
int pxr_wire_sizes_from_spacing(pxr_wire *wire);
// Sizes of a face's interior (u,v) points, which already have vertices.
int pxr_face_update_vertex_sizes(pxr_face *face);
// New global vertices for the face's interior points, with coordinates
// and sizes; the CAD points' coordinates refreshed. 0, -5 or a status.
int pxr_face_add_interior_vertices(pxr_face *face);

#endif
