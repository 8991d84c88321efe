#ifndef QV_TETRA_TET_ORIENT_H
#define QV_TETRA_TET_ORIENT_H

// The orientation value ((Q2 - Q1) x (Q3 - Q1)) . (Q4 - Q1), six times the
// signed volume, and the element measures built on it. The value of four
// vertices is always evaluated in one order fixed by their numbers, so the
// twelve even orders of a set give the same bits and the twelve odd ones the
// negated bits: two routines never disagree on a sign, even for nearly flat
// elements. EPSVOL is the only field of the record read.
//
// COOR holds x, y, z of vertex v at 3v-2..3v (passed as its first word);
// an element row is its four vertex numbers in slot order.

#include <cmath>
#include "common/numerics/vec.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// orient(a, b, c, d) in canonical order.
double tet_orient4_sorted(const kint &k, const double *COOR, const kint &a, const kint &b, const kint &c,
                          const kint &d);
// orient of the row's four vertices in slot order.
double tet_element_volume_sorted(const kint &k, const kint *ELEM_ROW, const double *COOR);
// V1 := orient(a, b, c, d); V2 := orient(e, a, b, c) when V1 > EPSVOL, else 0.
void tet_orient_two_sides(const kint &k, const double *COOR, const kint &a, const kint &b, const kint &c,
                          const kint &d, const kint &e, double &V1, double &V2);
// min(orient(a1, a2, a3, a4), orient(a1, a4, a3, a5)), the first when the
// second is not a number.
double tet_shell_pair_min_volume(const kint &k, const double *COOR, const kint &a1, const kint &a2,
                                 const kint &a3, const kint &a4, const kint &a5);
// Longest edge x twice the total face area / orientation value (2 sqrt 6 for
// the regular element, larger is worse); -|D| when D <= EPSVOL.
double tet_element_shape_quality(const kint &k, const kint *ELEM_ROW, const double *COOR);
// The same, every difference taken from the smallest-numbered vertex.
double tet_element_shape_quality_sorted(const kint &k, const kint *ELEM_ROW, const double *COOR);
// Q := S sqrt(S) / D, S the sum of the squared edge lengths (12 sqrt 3 for
// the regular element); no validity test.
void tet_element_edge_quality(const kint &k, const kint *ELEM_ROW, const double *COOR, double &Q);
// The same, or -|D| when D <= EPSVOL.
double tet_element_edge_quality_eps(const kint &k, const kint *ELEM_ROW, const double *COOR);
// W(1..4) := barycentric coordinates of (x, y, z) in the element.
void tet_point_in_element_coords(const kint &k, const kint *ELEM_ROW, const double *COOR, const double &x,
                                 const double &y, const double &z, double *W);
// The smallest inradius over longest edge of the four faces.
double tet_element_min_face_ratio(const kint &k, const kint *ELEM_ROW, const double *COOR);

namespace geom {

// The orientation value of four points, in the one grouping the kernel uses.
inline double orient_points(const double *q1, const double *q2, const double *q3, const double *q4) {
  const double ux = q2[0] - q1[0], uy = q2[1] - q1[1], uz = q2[2] - q1[2];
  const double vx = q3[0] - q1[0], vy = q3[1] - q1[1], vz = q3[2] - q1[2];
  const double wx = q4[0] - q1[0], wy = q4[1] - q1[1], wz = q4[2] - q1[2];
  const double cx = uy * vz - uz * vy;
  const double cy = uz * vx - ux * vz;
  const double cz = ux * vy - uy * vx;
  return (cx * wx + cy * wy) + cz * wz;
}

inline const double *vertex(const double *coor, kint v) { return coor + 3 * (v - 1); }

// Lmax N of (p1, p2, p3, p4), N the sum of the four face-normal lengths,
// every difference from p1.
inline double shape_scale(const double *p1, const double *p2, const double *p3, const double *p4) {
  double a[3], u[3], w[3];
  for (int i = 0; i < 3; ++i) a[i] = p2[i] - p1[i], u[i] = p3[i] - p1[i], w[i] = p4[i] - p1[i];
  auto length2 = [](const double *x) { return qv::dot3(x, x); };
  double ua[3], wa[3], wu[3];
  for (int i = 0; i < 3; ++i) ua[i] = u[i] - a[i], wa[i] = w[i] - a[i], wu[i] = w[i] - u[i];
  double l = length2(a);
  for (double x : {length2(u), length2(w), length2(ua), length2(wa), length2(wu)}) l = x > l ? x : l;
  const double n =
      qv::cross_norm3(a, u) + qv::cross_norm3(a, w) + qv::cross_norm3(u, w) + qv::cross_norm3(ua, wa);
  return std::sqrt(l) * n;
}
// D / (Lmax N) of (p1, p2, p3, p4) with its orientation value d.
inline double inverse_shape(const double *p1, const double *p2, const double *p3, const double *p4, double d) {
  return d / shape_scale(p1, p2, p3, p4);
}
// The four numbers sorted, and whether the order given is an odd
// permutation of the sorted one; comparisons only. Each exchange selects
// instead of branching: the orders met are close to random, and a
// mispredicted exchange cost more than the whole sort.
struct Sorted4 {
  kint s[4];
  bool odd;
};
inline Sorted4 sort4(kint a, kint b, kint c, kint d) {
  kint s[4] = {a, b, c, d};
  bool odd = false;
  auto exchange = [&s, &odd](int i, int j) {
    const kint x = s[i], y = s[j];
    const bool swap = y < x;
    s[i] = swap ? y : x;
    s[j] = swap ? x : y;
    odd = odd != swap;
  };
  exchange(0, 1);
  exchange(2, 3);
  exchange(0, 2);
  exchange(1, 3);
  exchange(1, 2);
  return Sorted4{{s[0], s[1], s[2], s[3]}, odd};
}

}  // namespace geom
}  // namespace qv::tetra

#endif
