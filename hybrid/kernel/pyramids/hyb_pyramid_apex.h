#ifndef QV_HYB_PYRAMID_APEX_H
#define QV_HYB_PYRAMID_APEX_H

// Where the apex of the pyramid on a front quadrangle goes: over the
// quadrangle's centroid along the normal opposite to its corner order's,
// no higher than the quadrangle's size and the caller's bound, lowered
// until the pyramid meets no face of the front (searched through a nachos
// grid over the front's faces), else the centroid. Single thread: a search
// stamps the front's face_state with nbrefs.

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/grid/hyb_nachos.h"

// (1 + cos) / 2 of the angle between face f and its neighbour across edge
// slot k, negative when the neighbour's off-edge corner lies on the
// negative side of f's (negated) normal; 1 without a neighbour.
double hyb_front_edge_fold(const hyb_front *front, int f, int k);

// Unit normal n (opposite to the corner order's right-hand normal),
// centroid c and size s (mean distance of the first two corners to c).
void hyb_quad_frame(const double p[4][3], double n[3], double c[3], double *s);
// The apex c + H n with H = min(h, s), halved when f < 0.6 and the halved
// apex is on the normal side of every split tetrahedron.
hyb_vertex_record hyb_pyramid_apex_candidate(double h, double f, double s, const double n[3], const double c[3],
                                             const double p[4][3]);
// 1 when some split tetrahedron (P0 P1 P2 A), (P0 P2 P3 A), (P0 P1 P3 A),
// (P1 P2 P3 A) has a strictly positive volume.
int hyb_pyramid_inverted(const double p[4][3], const double a[3]);
// The cells under the box of face f grown to hold x, clamped 1e-6 inside.
void hyb_nachos_face_point_cells(const nachos_source *source, const nachos *grid, int f, const double x[3],
                                 nachos_cell *lo, nachos_cell *hi);

// Fills *out with the apex of quadrangle q (front face nbtri + q) under
// height bound h and fold value f. 1 on success (remap q), 0 for the
// fallback at the centroid (remap 0): h < 0, ten attempts in conflict, or an
// inverted pyramid.
int hyb_pyramid_place_apex(hyb_vertex_record *out, hyb_front *front, const nachos_source *source,
                           const nachos *grid, int q, double h, double f);
// 1 when the pyramid on base face b (its vertices and corner coordinates)
// with apex a meets a face of the front; triangles holding vertex m > 0
// are not held against it.
int hyb_pyramid_check_conflicts(hyb_front *front, const nachos_source *source, const nachos *grid, int b,
                                const int base[4], const double p[4][3], const double a[3], int m);

#endif
