#ifndef QV_PLEXURA_XOTMS_H
#define QV_PLEXURA_XOTMS_H

// The 2D Delaunay patch mesher: it triangulates one parametric patch held
// in the work structure's `msh` block (or read from its exchange files).
// Failures go to the work structure's error record; each operation returns
// nothing and its caller tests the status.

#include <cstdarg>
#include <cstdint>

#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xow.h"

// ---- Service of the unit ----
// Records a failure of this unit: "error %d\n", then the text.
int xotms_fail(xow *w, int line, int status, const char *format, ...) __attribute__((format(printf, 4, 5)));
// Formats and sends one log line with code 0 when verb > threshold.
void xotms_say(xow *w, int threshold, const char *format, ...) __attribute__((format(printf, 3, 4)));
double xotms_clock(const xow *w);

// ---- Arrays of the block ----
void xotms_alloc_mesh_arrays(xow *w);
// counts: boundary vertices, boundary edges, background vertices, background elements.
void xotms_alloc_boundary_arrays(xow *w, const std::int32_t counts[4]);
void xotms_resize_vertex_arrays(xow *w);
void xotms_free_mesh_arrays(xow *w);
void xotms_free_boundary_arrays(xow *w);
void xotms_free_vertex_arrays(xow *w);
// Replaces array a by a fresh zeroed one of `entries`: 0, or status 2 with
// `text` (its one %ld the bytes asked) at `line` when it cannot be had or
// the count does not fit.
template <class T>
int xotms_allocate(xow *w, xoqms_array<T> &a, long long entries, const char *text, int line) {
  if (a.data) quorvane_free(a.data);
  a = {};
  if (entries >= 0 && entries <= INT32_MAX) a.data = qv::alloc_array<T>(entries);
  const long long bytes = entries * static_cast<long long>(sizeof(T));
  if (!a.data) return xotms_fail(w, line, 2, text, static_cast<long>(bytes));
  a.capacity = static_cast<std::int32_t>(entries);
  return 0;
}
void xotms_clear_surface_point_flag(xow *w);
void xotms_link_background_edge(xow *w, int s, int i, int j, int side);
int xotms_background_separates(xow *w, int i, int j, int k, int l);

// ---- Metrics ----
// The sizes of two metrics along the two directions p, q that both make
// orthogonal (p, q divided by det[p q] in the anisotropic case).
void xotms_reduce_metric_pair(xow *w, const double first[3], const double second[3], double s1[2], double s2[2],
                              double p[2], double q[2]);
void xotms_interpolate_metric(xow *w, const xotms_vertex *a, const xotms_vertex *b, double out[3], double x);
void xotms_interpolate_metric_copy(xow *w, const xotms_vertex *a, const xotms_vertex *b, double out[3], double x);
void xotms_midpoint_metric(xow *w, const xotms_vertex *a, const xotms_vertex *b, double out[3]);
// Entries are (t, m11, m12, m22, h); the metric of `out` is written.
void xotms_interpolate_metric_values(xow *w, double out[3], double x, const xotms_edge_point first,
                                     const xotms_edge_point second);
void xotms_interpolate_edge_metric(xow *w, const xotms_vertex *a, const xotms_vertex *b, xotms_edge_point *entry,
                                   double t);
int xotms_in_circle_four_metrics(xow *w, const xotms_simplex *s);
int xotms_in_circle_two_metrics(xow *w, const std::int32_t vertices[3], int i);
void xotms_metric_sizes(const xotms_vertex *v, double *smallest, double *largest);
void xotms_metric_sizes_unguarded(const double metric[3], double *smallest, double *largest);

// ---- Driver ----
void xotms_mesh_patch(xow *w);
void xotms_initialize(xow *w);
void xotms_finalize(xow *w);
void xotms_restore_parameter_coordinates(xow *w);
void xotms_mesh_history(xow *w);
void xotms_empty_hook(void *context, int pass, int a, int b);

// ---- Interpolation output (adaptation runs) ----
// INTERPOLATION: "<prefix>.<geom>.<adapt>.iv" (each vertex's background
// triangle and weights) and ".ie" (background triangle numbers under each
// triangle's samples); nothing unless file_interpol, adapt, insert and bg.
void xotms_write_interpolation(xow *w);
// The background triangle for point (u, v internal), inside the domain or
// projected onto it (exterior counted), with its three weights; 0 with
// status 5 when no projection exists.
int xotms_locate_in_background(xow *w, const double *point, double weights[3], int *exterior);
// Barycentric weights of the point in background triangle t, clamped to its border.
void xotms_background_barycentric(xow *w, const double *point, int t, double weights[3]);

// ---- P2 ----
// P2-MESH GENERATION: boundary edges take their middle nodes, interior edges
// new nodes at their (u,v) middles (vertices nv_p1 + 1 .. nv); status 6 when a
// boundary edge is not in the triangulation, 2 without room for the nodes.
void xotms_p2_mesh_generation(xow *w);
// P2-MESH OPTIMIZATION: nodes moved inside the box, connectivity kept:
// inverted sub-triangles reflected, folded corners unfolded, five smoothing
// passes; boundary nodes and box corners stay. No status.
void xotms_p2_move_points(xow *w);

// Operations the driver does not call. The circumcentre of t (false for a
// flat triangle, which gets its centroid).
bool xotms_circumcentre(const xoqms_msh &m, const xotms_simplex &t, double *x, double *y);
// A warning line for each kept triangle whose circle strictly holds the
// vertex facing it across an edge to another kept triangle.
void xotms_check_delaunay(xow *w);
// The intersection of lines P1P2 and Q1Q2; parallel: the foot of the
// perpendicular from P1 on Q1Q2.
void xotms_line_intersection(const double P1[2], const double P2[2], const double Q1[2], const double Q2[2],
                             double out[2]);
// The background walk from *simplex to the triangle holding point (0 when it
// steps off the mesh or past its bound), counted with the locations.
void xotms_walk_background(xow *w, const double *point, int *simplex);
// 1 when point lies in background triangle simplex or on its border.
int xotms_point_in_background_triangle(xow *w, const double *point, int simplex);
// The background vertex (box corners excluded) nearest to point among those
// attached to a triangle outside the domains; 0 when there is none.
int xotms_nearest_background_vertex(xow *w, const double *point);
// The squared distance from point to background segment a-b.
double xotms_distance2_to_background_segment(xow *w, int a, int b, const double *point);

// ---- Data reading ----
void xotms_read_data(xow *w);
// The background mesh and its metric, the end of DATA READING.
void xotms_read_background(xow *w);
// Background element operations: `count` is the running triangle count,
// raised by one for each straight triangle made (a middle node of 0: that
// side has none; a quadrangle with c = d is a triangle).
void xotms_add_background_triangle(xow *w, int *count, int a, int b, int c, int reference);
void xotms_add_background_quadrangle(xow *w, int *count, int a, int b, int c, int d, int reference);
void xotms_add_background_p2_triangle(xow *w, int *count, int a, int b, int c, int mab, int mbc, int mca,
                                      int reference);
void xotms_add_background_q2_quadrangle(xow *w, int *count, int a, int b, int c, int d, int mab, int mbc, int mcd,
                                        int mda, int reference);
// Neighbours of the background triangles through the edge table, verified.
void xotms_set_background_adjacency(xow *w);

#endif
