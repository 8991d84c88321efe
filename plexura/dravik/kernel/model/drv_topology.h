#ifndef DRV_TOPOLOGY_H
#define DRV_TOPOLOGY_H

// Reading and editing the topology of the working CAD: the statistics and
// validation counters of a run, the coherence check, orientation and
// deviation of two uses of one curve, the removal of an edge use or of one
// of its points, the enhanced discretisation of an edge use, the copy of
// the input's polygonal faces, and unordered pair insertion.

#include <cstdint>

#include "plexura/dravik/kernel/model/drv_cad.h"

// 1 when the edge uses a and b may be identified, 0 when refused (the
// parameter-plane topology's rule, which the repairs in space share).
int drv_edges_identification_allowed(const drv_edge *a, const drv_edge *b);

// Recounts the statistics of the working CAD and prints them above trace
// level 19; always 0.
int drv_analyse_topology(drv_cad *cad);
// Reports (code -1) uv point identities that disagree with the point
// classes; always 0.
int drv_check_coherence(drv_cad *cad);
// The end-of-run summary and the "VALID" lines; always 0.
int drv_print_validation_counters(drv_cad *cad);

// 1 when b runs along the curve the way a does, -1 otherwise.
int drv_curve_orientation_compare(const drv_edge *a, const drv_edge *b);
// The same for two uses closed on one point: by their tangents there.
int drv_closed_curve_orientation_compare(const drv_edge *a, const drv_edge *b);
// 1 when a, walked from its start (from = 1) or from its end, stays within
// threshold of b marched from its first point, and b of a the same way;
// squared uv distances. A twin running the other way takes from = 0.
int drv_edge_pair_uv_deviation(const drv_edge *a, const drv_edge *b, int from, double *max, double *mean,
                               double threshold);
// 1 when the two uses meet at a common end with about the same uv speed.
int drv_edges_join_smoothly(drv_edge *a, drv_edge *b);
// A parameter of [t0, t1] splitting the uv curve near its middle: 1 found,
// 0 after 11 halvings or a failed evaluation (t then the last t0).
int drv_edge_split_parameter(drv_edge *edge, double t0, double t1, double *t);
// Flags the use removed and updates the live counts; the curve class's new
// use count, 0 when the use was already removed.
int drv_face_edge_remove(drv_edge *edge);
// Takes point `index` out of the polyline: 0, -1 when fewer than three
// points are left to it, -5 (the use then unchanged).
int drv_edge_remove_point(drv_edge *edge, int index);

// Refines the polyline where the coarse subdivision stopped on size or
// merged too much: 0, or -5 with the polyline unchanged.
int drv_edge_enhance_discretization(drv_edge *edge);
// A one-point polyline at uv: 0, the surface's status, or -5.
int drv_edge_set_single_point(drv_edge *edge, const double *uv);
// Copies the input's polygonal faces onto output with their point and edge
// ids renumbered to the representatives: 0, -1 (an id cannot be mapped),
// -5, or the first failing status of the CAD services.
int drv_copy_polygonal_faces(drv_cad *cad, quorvane_cad_t *output);

#endif
