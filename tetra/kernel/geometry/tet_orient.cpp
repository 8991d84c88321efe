/*
 * Computes signed volumes of tetrahedra and the quality measures, point weights and face ratios
 * used to judge them. The volume and shape routines take their sign from one canonical vertex
 * order, so they agree even on nearly flat elements; the edge measures and point weights evaluate
 * the slots as given. Where EPSVOL is tested, a volume at or below it yields a result that is not
 * positive, so one number tells both validity and quality.
 */
#include "tetra/kernel/geometry/tet_orient.h"

#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

using geom::orient_points;
using geom::vertex;

// orient(a, b, c, d) on (s1, s3, s4, s2) for an even order, (s1, s4, s3, s2)
// for an odd one: both are even reorderings of the order given.
double canonical_orient(const double *coor, kint a, kint b, kint c, kint d) {
  const geom::Sorted4 s = geom::sort4(a, b, c, d);
  // Exchanging the two middle arguments swaps the factors of the cross product and so only flips
  // its sign. Order (2, 1, 3, 4) is odd and is evaluated as (1, 4, 3, 2); order (1, 2, 3, 4) as
  // (1, 3, 4, 2).
  const kint q3 = s.odd ? s.s[3] : s.s[2];
  const kint q4 = s.odd ? s.s[2] : s.s[3];
  return orient_points(vertex(coor, s.s[0]), vertex(coor, q3), vertex(coor, q4), vertex(coor, s.s[1]));
}

constexpr auto sq = qv::dist2_3;
using qv::triangle_cross_norm;

// Longest edge and twice the total face area of (p1, p2, p3, p4), every
// difference taken from p1.
void edge_and_area(const double *p1, const double *p2, const double *p3, const double *p4, double &lmax2,
                   double &area2) {
  double l = sq(p1, p2);
  const double e[5] = {sq(p1, p3), sq(p1, p4), sq(p2, p3), sq(p2, p4), sq(p3, p4)};
  for (double x : e) l = x > l ? x : l;
  lmax2 = l;
  // The face opposite p1 from differences to p1 as well.
  const double ax = p2[0] - p1[0], ay = p2[1] - p1[1], az = p2[2] - p1[2];
  const double bx = p3[0] - p1[0], by = p3[1] - p1[1], bz = p3[2] - p1[2];
  const double cx = p4[0] - p1[0], cy = p4[1] - p1[1], cz = p4[2] - p1[2];
  const double ux = bx - ax, uy = by - ay, uz = bz - az;
  const double vx = cx - ax, vy = cy - ay, vz = cz - az;
  const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  area2 = triangle_cross_norm(p1, p2, p3) + triangle_cross_norm(p1, p2, p4) +
          triangle_cross_norm(p1, p3, p4) + std::sqrt(nx * nx + ny * ny + nz * nz);
}

double epsvol(kint k) { return tet_sd_record(k).m_volbd.EPSVOL; }

}  // namespace

double tet_orient4_sorted(const kint &, const double *COOR, const kint &a, const kint &b, const kint &c,
                          const kint &d) {
  return canonical_orient(COOR, a, b, c, d);
}

double tet_element_volume_sorted(const kint &, const kint *ELEM_ROW, const double *COOR) {
  return canonical_orient(COOR, ELEM_ROW[0], ELEM_ROW[1], ELEM_ROW[2], ELEM_ROW[3]);
}

void tet_orient_two_sides(const kint &k, const double *COOR, const kint &a, const kint &b, const kint &c,
                          const kint &d, const kint &e, double &V1, double &V2) {
  V1 = canonical_orient(COOR, a, b, c, d);
  // Both values are positive when d and e lie on opposite sides of face (a, b, c). A zero V2 can
  // also mean that V1 failed the test and e was not looked at.
  V2 = V1 > epsvol(k) ? canonical_orient(COOR, e, a, b, c) : 0.0;
}

double tet_shell_pair_min_volume(const kint &, const double *COOR, const kint &a1, const kint &a2,
                                 const kint &a3, const kint &a4, const kint &a5) {
  const double first = canonical_orient(COOR, a1, a2, a3, a4);
  // The two elements share face (a1, a3, a4), with a2 and a5 on opposite sides when both values
  // are positive.
  const double second = canonical_orient(COOR, a1, a4, a3, a5);
  if (std::isnan(second)) return first;
  // If the first value is NaN the comparison is false and the NaN is returned.
  return second < first ? second : first;
}

double tet_element_shape_quality(const kint &k, const kint *ELEM_ROW, const double *COOR) {
  const double d = canonical_orient(COOR, ELEM_ROW[0], ELEM_ROW[1], ELEM_ROW[2], ELEM_ROW[3]);
  // Written as a negated comparison so that a NaN volume is turned away too; it comes back as NaN.
  if (!(d > epsvol(k))) return -std::fabs(d);
  double lmax2 = 0, area2 = 0;
  edge_and_area(vertex(COOR, ELEM_ROW[0]), vertex(COOR, ELEM_ROW[1]), vertex(COOR, ELEM_ROW[2]),
                vertex(COOR, ELEM_ROW[3]), lmax2, area2);
  // Length times area over volume does not change with the element's size. A corner with three
  // unit legs gives sqrt 2 x (3 + sqrt 3) / 1, about 6.69, against 4.90 for the regular element.
  return std::sqrt(lmax2) * area2 / d;
}

double tet_element_shape_quality_sorted(const kint &k, const kint *ELEM_ROW, const double *COOR) {
  const double d = canonical_orient(COOR, ELEM_ROW[0], ELEM_ROW[1], ELEM_ROW[2], ELEM_ROW[3]);
  if (!(d > epsvol(k))) return -std::fabs(d);
  const geom::Sorted4 s = geom::sort4(ELEM_ROW[0], ELEM_ROW[1], ELEM_ROW[2], ELEM_ROW[3]);
  double lmax2 = 0, area2 = 0;
  // Sorted order fixes the sequence of the sums as well, so every valid order of the same vertices
  // gives identical bits.
  edge_and_area(vertex(COOR, s.s[0]), vertex(COOR, s.s[1]), vertex(COOR, s.s[2]), vertex(COOR, s.s[3]), lmax2,
                area2);
  return std::sqrt(lmax2) * area2 / d;
}

namespace {
// Sum of the six squared edge lengths, and the orientation value from slot 1.
double edge_measure(const kint *row, const double *coor, double &d) {
  const double *p1 = vertex(coor, row[0]), *p2 = vertex(coor, row[1]), *p3 = vertex(coor, row[2]),
               *p4 = vertex(coor, row[3]);
  d = orient_points(p1, p2, p3, p4);
  const double s = sq(p1, p2) + sq(p1, p3) + sq(p1, p4) + sq(p2, p3) + sq(p2, p4) + sq(p3, p4);
  // The power 3/2 turns squared lengths into a cubed length, to match D. The corner with unit legs
  // has s = 3 + 6 = 9, giving 27.
  return s * std::sqrt(s);
}
}  // namespace

void tet_element_edge_quality(const kint &, const kint *ELEM_ROW, const double *COOR, double &Q) {
  double d = 0;
  const double s = edge_measure(ELEM_ROW, COOR, d);
  // An inverted element gives a negative Q, so callers that compare values must allow for the
  // sign.
  Q = s / d;
}

double tet_element_edge_quality_eps(const kint &k, const kint *ELEM_ROW, const double *COOR) {
  double d = 0;
  const double s = edge_measure(ELEM_ROW, COOR, d);
  if (!(d > epsvol(k))) return -std::fabs(d);
  return s / d;
}

void tet_point_in_element_coords(const kint &, const kint *ELEM_ROW, const double *COOR, const double &x,
                                 const double &y, const double &z, double *W) {
  const double x0[3] = {x, y, z};
  const double *p1 = vertex(COOR, ELEM_ROW[0]), *p2 = vertex(COOR, ELEM_ROW[1]),
               *p3 = vertex(COOR, ELEM_ROW[2]), *p4 = vertex(COOR, ELEM_ROW[3]);
  // Slot j replaced by the point, which an even reordering puts first.
  const double w1 = orient_points(x0, p2, p3, p4);
  const double w2 = orient_points(x0, p1, p4, p3);
  const double w3 = orient_points(x0, p1, p2, p4);
  const double w4 = orient_points(x0, p1, p3, p2);
  // Dividing by the sum instead of a separately computed volume makes the weights add to one up to
  // rounding, and cancels the sign of an inverted element. A point outside has at least one
  // negative weight; a flat element can make the sum zero.
  const double sum = ((w1 + w2) + w3) + w4;
  W[0] = w1 / sum;
  W[1] = w2 / sum;
  W[2] = w3 / sum;
  W[3] = w4 / sum;
}

namespace {
double face_ratio(const double *pa, const double *pb, const double *pc) {
  const double a = std::sqrt(sq(pb, pc)), b = std::sqrt(sq(pa, pc)), c = std::sqrt(sq(pa, pb));
  const double s = (a + b + c) / 2;
  const double product = s * (s - a) * (s - b) * (s - c);
  // Rounding can push Heron's product just below zero for nearly collinear points; the area is
  // then taken as zero instead of NaN.
  const double area = product > 0 ? std::sqrt(product) : 0.0;
  double longest = a > b ? a : b;
  longest = c > longest ? c : longest;
  // Area over half the perimeter is the inradius. Sides 3, 4, 5 give s = 6, area 6, inradius 1 and
  // a ratio of 0.2.
  return area / s / longest;
}
}  // namespace

double tet_element_min_face_ratio(const kint &, const kint *ELEM_ROW, const double *COOR) {
  const double *p1 = vertex(COOR, ELEM_ROW[0]), *p2 = vertex(COOR, ELEM_ROW[1]),
               *p3 = vertex(COOR, ELEM_ROW[2]), *p4 = vertex(COOR, ELEM_ROW[3]);
  double f = face_ratio(p2, p3, p4);
  const double others[3] = {face_ratio(p1, p3, p4), face_ratio(p1, p2, p4), face_ratio(p1, p2, p3)};
  for (double x : others) f = x < f ? x : f;
  return f;
}

}  // namespace qv::tetra
