#ifndef QV_CLEANER_TAVREL_INSERTION_H
#define QV_CLEANER_TAVREL_INSERTION_H

// The Delaunay kernel of the planar triangulations, in the scaled plane:
// the walk to the triangle holding a point (tridep), point insertion by
// cavity rebuild (trian2), the imposed-edge hash (trih00), Delaunay swaps
// that keep imposed edges (swat2d) and the recovery of a missing edge by
// swaps (pm_force_edge_by_swaps). Every array is a named array the driver
// reserved; the kernel's own work lists are made once (cavity.h).

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// One triangulation: point p at uv[2(p-1)], triangle t's vertices at
// tri[3(t-1)] (counter-clockwise; a first vertex 0 or negative marks a
// deleted triangle), the neighbour across the side opposite vertex k at
// voi[3(t-1)+k], circumcentres and squared radii, and scratch.
struct pm_triangulation {
  double *uv = nullptr;
  word np = 0, npmax = 0;
  word *tri = nullptr, *voi = nullptr;
  word nt = 0, ntmax = 0;
  double *cen = nullptr, *ray = nullptr;
  word *mark = nullptr;     // ntmax words: visit stamps
  word stamp = 0;
  // Imposed-edge hash (heads by vertex sum from 1, records: smaller vertex,
  // next record); null heads: no imposed edge.
  word *hash_heads = nullptr, *hash_records = nullptr;
  word hash_head_count = 0, hash_record_count = 0;
  word last_new = 0;        // the last triangle the latest insertion made
  // Surface kernels (cavity.h): the points' 3D positions (3 per point);
  // their circumcentres are then 3 reals per triangle.
  const double *xyz = nullptr;
};

// Twice the signed area of (p, a, b), positive counter-clockwise.
double pm_orient_2d(const double p[2], const double a[2], const double b[2]);
void pm_set_error_point(double x, double y, double third);

// Locates point ip from `start`: code 0 inside `found`, 1..3 on the side
// opposite that vertex, -2 on a vertex (error point recorded, code 3),
// -1 outside every triangle (found unchanged). A walk across the side with
// the smallest value of at most NT + 1 steps, then a scan of every slot
// (triangles outside the domain included). print: the messages.
inline constexpr word kRecentTriangles = 256;
void tridep(pm_triangulation &T, word ip, word start, word &found, word &code, word print);
// "Averaged" orientation: twice the signed area of (p, a, b) computed from
// each of the three corners, the mean of the three.
double pm_orient_2d_avg(const double p[2], const double a[2], const double b[2]);

// Inserts point ip (its coordinates already in uv) through the kernel of
// cavity.h: done 1, or 0 with the triangulation as it was (outside, on a
// vertex, cavity beyond the kernel's lists or not chaining into one star).
// release: 1 in the box stage, 3 for interior points.
void trian2(pm_triangulation &T, word ip, word start, word &done, word print, word release = 1);

// True when (a, b) is an imposed edge.
bool pm_edge_is_imposed(const pm_triangulation &T, word a, word b);

// Builds the hash of the na edges (2 words each) into heads (2 np + 8
// words) and records (2 na words): duplicates are reported and dropped
// from edges too, the others keeping their order; na becomes the distinct
// count.
void trih00(word np, word &na, word *edges, word *heads, word *records);

// Delaunay swaps of every non-imposed side: at most 10 sweeps, each until
// one without a swap; returns the swaps made.
word swat2d(pm_triangulation &T);

// Makes (a, b) an edge of the triangulation by swapping, from a and from b
// in turn, the side the segment crosses next to that end (edge_recovery.h):
// 0 when it is there, 1 when it cannot be made (a point on the segment,
// ten refused swaps in a row, 1000 steps), -1 when no triangle has an end.
word pm_force_edge_by_swaps(pm_triangulation &T, word a, word b);
// The second stage of the forcing when the one-side-at-a-time loop is
// stuck: sweeps over every side crossing (a, b), swapping each convex
// one, at most one sweep per triangle: 0 when the edge is there, 1 when
// a contour point lies on it, an imposed side crosses it or a sweep made
// no progress.
word pm_sweep_crossed_sides(pm_triangulation &T, word a, word b);

// The triangle of t's side opposite vertex k, and whether (a, b) is a side.
word pm_side_of(const pm_triangulation &T, word t, word a, word b);

}  // namespace tavrel

#endif
