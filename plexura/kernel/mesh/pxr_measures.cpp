// Element qualities and normals, in-plane crossing tests, and the periodic
// transfer of a point.

#include "plexura/kernel/mesh/pxr_measures.h"

#include <algorithm>
#include <cmath>

#include "plexura/kernel/mesh/pxr_geometry.h"
#include "common/numerics/vec.h"

namespace {

// (sqrt(2) + 1) / sqrt(3): the inverse quality of a right isosceles triangle.
constexpr double kQuadQualityScale = 1.3938468501173518;
constexpr double kFourRootThree = 6.928203230275509;

// The stored-normal convention: (p2 - p0) x (p1 - p0).
inline void raw_normal(const double p0[3], const double p1[3], const double p2[3], double n[3]) {
  // The length of n is twice the triangle's area. Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,-1),
  // although they run counter-clockwise seen from +z.
  double u[3], v[3];
  qv::sub3(p2, p0, u);
  qv::sub3(p1, p0, v);
  qv::cross3(u, v, n);
}

// An orthonormal frame of the plane normal to n; false when n is zero.
struct plane_frame {
  double e1[3], e2[3];
  bool set(const double n[3]) {
    // h is the squared length of n's part in the xy plane. When it is not zero, e1 is the
    // horizontal direction normal to n, and w is normal to both. n need not have unit length.
    const double h = n[0] * n[0] + n[1] * n[1];
    if (h != 0.0) {
      const double r = std::sqrt(h);
      e1[0] = -n[1] / r;
      e1[1] = n[0] / r;
      e1[2] = 0.0;
      const double w[3] = {n[0] * n[2], n[1] * n[2], -h};
      const double l = std::sqrt(qv::dot3(w, w));
      for (int k = 0; k < 3; ++k) e2[k] = w[k] / l;
      return true;
    }
    // A normal along z takes the x and y axes for either sign, so the frame's handedness does not
    // follow n and callers must not depend on the sign of a projected area.
    if (n[2] == 0.0) return false;
    e1[0] = 1.0, e1[1] = 0.0, e1[2] = 0.0;
    e2[0] = 0.0, e2[1] = 1.0, e2[2] = 0.0;
    return true;
  }
  void project(const double x[3], double out[2]) const {
    // No origin is subtracted: this drops the component along the normal, and points are
    // comparable only when projected with the same frame.
    out[0] = qv::dot3(x, e1);
    out[1] = qv::dot3(x, e2);
  }
};

// The frame of the given normal, or of the normal of (a, b, c).
bool frame_for(const double a[3], const double b[3], const double c[3], const double *normal,
               plane_frame *frame) {
  double n[3];
  if (normal) {
    n[0] = normal[0], n[1] = normal[1], n[2] = normal[2];
  } else {
    pxr_triangle_normal(a, b, c, n);
  }
  return frame->set(n);
}

}  // namespace

double pxr_triangle_quality(const double p0[3], const double p1[3], const double p2[3]) {
  const double l1 = pxr_distance(p0, p1), l2 = pxr_distance(p1, p2), l3 = pxr_distance(p2, p0);
  // The product is zero only when all three corners coincide. Collinear corners pass this test and
  // get quality 0 from their zero area.
  const double denominator = std::max({l1, l2, l3}) * (l1 + l2 + l3);
  if (denominator == 0.0) return 0.0;
  double n[3];
  raw_normal(p0, p1, p2, n);
  // Half the normal's length is the area. An equilateral triangle of side 1 has area sqrt(3) / 4,
  // which gives 3 / (1 * 3) = 1.
  return kFourRootThree * 0.5 * std::sqrt(qv::dot3(n, n)) / denominator;
}

double pxr_quad_quality(const double p0[3], const double p1[3], const double p2[3], const double p3[3]) {
  // Takes the triangle at each of the four corners, so one flattened corner lowers the whole
  // quality. A unit square has about 0.7174 at each corner, and the scale brings that to 1.
  const double q = std::min({pxr_triangle_quality(p0, p1, p2), pxr_triangle_quality(p1, p2, p3),
                             pxr_triangle_quality(p2, p3, p0), pxr_triangle_quality(p3, p0, p1)});
  return kQuadQualityScale * q;
}

double pxr_mesh_element_quality(pxr_mesh *mesh, int element) {
  pxr_element &e = pxr_mesh_element(mesh, element);
  // A deleted element, or one with another corner count, keeps its last stored quality, which is
  // returned unchanged.
  if (!(e.flags & kPxrElementDeleted)) {
    const auto xyz = [&](int c) { return pxr_mesh_vertex(mesh, e.nodes[c]).xyz; };
    if (e.corner_count == 3)
      e.quality = static_cast<float>(pxr_triangle_quality(xyz(0), xyz(1), xyz(2)));
    else if (e.corner_count == 4)
      e.quality = static_cast<float>(pxr_quad_quality(xyz(0), xyz(1), xyz(2), xyz(3)));
  }
  return e.quality;
}

int pxr_unit_cross(double n[3], const double a[3], const double b[3]) {
  qv::cross3(a, b, n);
  const double l = std::sqrt(qv::dot3(n, n));
  if (l == 0.0) return 0;
  for (int k = 0; k < 3; ++k) n[k] /= l;
  return 1;
}

int pxr_triangle_unit_normal(const double p0[3], const double p1[3], const double p2[3], double n[3]) {
  double u[3], v[3];
  qv::sub3(p2, p0, u);
  qv::sub3(p1, p0, v);
  if (pxr_unit_cross(n, u, v)) return 1;
  // The squared length can underflow to zero while n still holds tiny components, for example
  // 1e-170, so n is cleared explicitly.
  n[0] = n[1] = n[2] = 0.0;
  return 0;
}

void pxr_triangle_normal(const double p0[3], const double p1[3], const double p2[3], double n[3]) {
  raw_normal(p0, p1, p2, n);
  const double l = std::sqrt(qv::dot3(n, n));
  if (l > 0.0)
    for (int k = 0; k < 3; ++k) n[k] /= l;
}

int pxr_quad_unit_normal(const double p0[3], const double p1[3], const double p2[3], const double p3[3],
                         double n[3]) {
  double t[4][3];
  // All four triangles follow the winding of the quadrangle, so a flat convex one yields four
  // equal normals. The return values can be ignored: a degenerate triangle leaves a zero normal,
  // whose dot product of 0 fails the test below.
  pxr_triangle_unit_normal(p0, p1, p2, t[0]);
  pxr_triangle_unit_normal(p0, p2, p3, t[1]);
  pxr_triangle_unit_normal(p0, p1, p3, t[2]);
  pxr_triangle_unit_normal(p2, p3, p1, t[3]);
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      if (qv::dot3(t[i], t[j]) <= 0.5) return 0;
  // The sum has the direction of the mean, so no division by four is needed before normalising.
  for (int k = 0; k < 3; ++k) n[k] = t[0][k] + t[1][k] + t[2][k] + t[3][k];
  const double l = std::sqrt(qv::dot3(n, n));
  if (!(l > 0.0)) return 0;
  for (int k = 0; k < 3; ++k) n[k] /= l;
  return 1;
}

void pxr_mesh_element_update_normal(pxr_mesh *mesh, int element) {
  pxr_element &e = pxr_mesh_element(mesh, element);
  // Uses the first three corners only. When they are degenerate the stored normal becomes zero and
  // the flag is cleared, so readers should test the flag before using the normal.
  const int valid = pxr_triangle_unit_normal(pxr_mesh_vertex(mesh, e.nodes[0]).xyz,
                                             pxr_mesh_vertex(mesh, e.nodes[1]).xyz,
                                             pxr_mesh_vertex(mesh, e.nodes[2]).xyz, e.normal);
  if (valid)
    e.flags |= kPxrElementNormalValid;
  else
    e.flags &= static_cast<std::uint8_t>(~kPxrElementNormalValid);
}

void pxr_mesh_update_triangle_normals(pxr_mesh *mesh) {
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    // Four-corner elements are passed over and keep whatever normal and flag they have.
    if (e.corner_count == 3 && !(e.flags & kPxrElementDeleted)) pxr_mesh_element_update_normal(mesh, i);
  }
}

int pxr_triangle_sides_cross(const double a[3], const double b[3], const double c[3], const double *normal,
                             const double d[3], const double e[3], double tolerance, const double f[3]) {
  plane_frame frame;
  // Without a usable plane, from a zero normal or a degenerate (a, b, c), the answer is no
  // crossing.
  if (!frame_for(a, b, c, normal, &frame)) return 0;
  double p[6][2];
  const double *points[6] = {a, b, c, d, e, f};
  for (int k = 0; k < 6; ++k) frame.project(points[k], p[k]);
  // Sides ab, ac, bc against de, ef, df, in that order.
  static constexpr int kFirst[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  static constexpr int kSecond[3][2] = {{3, 4}, {4, 5}, {3, 5}};
  // Tests all nine side pairs and stops at the first crossing. The tolerance is handed on to each
  // two-dimensional test.
  for (const auto &s : kFirst)
    for (const auto &t : kSecond)
      if (pxr_segments_intersect_2d(p[s[0]], p[s[1]], p[t[0]], p[t[1]], tolerance)) return 1;
  return 0;
}

int pxr_segment_touches_triangle(const double a[3], const double b[3], const double c[3], const double *normal,
                                 const double d[3], const double e[3], double tolerance) {
  plane_frame frame;
  if (!frame_for(a, b, c, normal, &frame)) return 0;
  double p[5][2];
  const double *points[5] = {a, b, c, d, e};
  for (int k = 0; k < 5; ++k) frame.project(points[k], p[k]);
  for (int end = 3; end <= 4; ++end) {
    const double s0 = pxr_signed_area_2d(p[0], p[1], p[end]), s1 = pxr_signed_area_2d(p[1], p[2], p[end]),
                 s2 = pxr_signed_area_2d(p[2], p[0], p[end]);
    // Three areas of one sign put the end strictly inside. Both signs are accepted because the
    // projection may reverse the winding. An end exactly on a side has a zero area and is left to
    // the side tests below.
    if ((s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0)) return 2;
  }
  static constexpr int kSides[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  // Catches a segment that passes right through the triangle with both ends outside.
  for (const auto &s : kSides)
    if (pxr_segments_intersect_2d(p[3], p[4], p[s[0]], p[s[1]], tolerance)) return 2;
  return 0;
}

namespace {

// Normalises v in place; false when it is shorter than 1e-8.
bool normalise(double v[3]) {
  const double l = std::sqrt(qv::dot3(v, v));
  if (l < 1e-8) return false;
  for (int k = 0; k < 3; ++k) v[k] /= l;
  return true;
}

// Solves m x = rhs by Gaussian elimination with partial pivoting.
void solve3(const double m[3][3], const double rhs[3], double x[3]) {
  // The right-hand side is carried as a fourth column, so swaps and eliminations apply to it as
  // well. The matrix must not be singular, since the pivots are divided by unchecked.
  double a[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) a[r][c] = m[r][c];
    a[r][3] = rhs[r];
  }
  for (int c = 0; c < 3; ++c) {
    // Choosing the largest remaining entry of the column avoids dividing by a zero or tiny pivot
    // when a row further down has a better one.
    int pivot = c;
    for (int r = c + 1; r < 3; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (pivot != c)
      for (int k = 0; k < 4; ++k) std::swap(a[c][k], a[pivot][k]);
    for (int r = c + 1; r < 3; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 4; ++k) a[r][k] -= f * a[c][k];
    }
  }
  // Back substitution runs from the last row upwards, because each row needs the unknowns to its
  // right.
  for (int r = 2; r >= 0; --r) {
    double s = a[r][3];
    for (int k = r + 1; k < 3; ++k) s -= a[r][k] * x[k];
    x[r] = s / a[r][r];
  }
}

}  // namespace

int pxr_mesh_periodic_transfer(pxr_mesh *mesh, int element_a, int element_b, const double point[3],
                               double image[3]) {
  const pxr_element &A = pxr_mesh_element(mesh, element_a);
  const pxr_element &B = pxr_mesh_element(mesh, element_b);
  // a holds the corners of A and w the matching corners of B, paired by periodic id and not by
  // position, so the two elements may list their corners in different orders.
  const double *a[3], *w[3];
  for (int k = 0; k < 3; ++k) {
    const pxr_vertex &corner = pxr_mesh_vertex(mesh, A.nodes[k]);
    a[k] = corner.xyz;
    w[k] = nullptr;
    // A vertex without a periodic id has no image.
    if (corner.periodic_id == 0) return -1;
    for (int j = 0; j < B.corner_count && !w[k]; ++j) {
      const pxr_vertex &partner = pxr_mesh_vertex(mesh, B.nodes[j]);
      if (partner.periodic_id == corner.periodic_id) w[k] = partner.xyz;
    }
    if (!w[k]) return -1;
  }
  double d1[3], d2[3], na[3], e1[3], e2[3], nb[3];
  qv::sub3(a[1], a[0], d1);
  qv::sub3(a[2], a[0], d2);
  qv::cross3(d1, d2, na);
  qv::sub3(w[1], w[0], e1);
  qv::sub3(w[2], w[0], e2);
  qv::cross3(e1, e2, nb);
  // The normals were formed from the full edge vectors above, so all six vectors are normalised
  // only now. Unit directions make the transfer keep lengths along the frame axes instead of
  // scaling them by the edge lengths.
  for (double *v : {d1, e1, d2, e2, na, nb})
    if (!normalise(v)) return -1;
  const double D[3][3] = {{d1[0], d2[0], na[0]}, {d1[1], d2[1], na[1]}, {d1[2], d2[2], na[2]}};
  double det_cross[3];
  qv::cross3(d2, na, det_cross);
  // This is the determinant of D; at zero the three directions do not span space and D has no
  // inverse.
  if (qv::dot3(d1, det_cross) == 0.0) return -1;
  // M = E D^-1, D^-1 column by column.
  double inverse[3][3];
  for (int c = 0; c < 3; ++c) {
    const double unit[3] = {c == 0 ? 1.0 : 0.0, c == 1 ? 1.0 : 0.0, c == 2 ? 1.0 : 0.0};
    double column[3];
    // Solving D x = unit vector c gives column c of the inverse.
    solve3(D, unit, column);
    for (int r = 0; r < 3; ++r) inverse[r][c] = column[r];
  }
  const double E[3][3] = {{e1[0], e2[0], nb[0]}, {e1[1], e2[1], nb[1]}, {e1[2], e2[2], nb[2]}};
  double local[3], offset[3];
  // The offset from corner 0 of A is expressed in A's directions, and the same coefficients are
  // applied to B's directions from the partner of that corner. A point at a[0] + 2 d1 has local
  // (2, 0, 0) and maps to w[0] + 2 e1.
  qv::sub3(point, a[0], offset);
  for (int r = 0; r < 3; ++r) local[r] = inverse[r][0] * offset[0] + inverse[r][1] * offset[1] + inverse[r][2] * offset[2];
  for (int r = 0; r < 3; ++r) image[r] = w[0][r] + E[r][0] * local[0] + E[r][1] * local[1] + E[r][2] * local[2];
  return 0;
}
