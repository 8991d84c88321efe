// Orientation, quality and circumsphere of the kernel's tetrahedra. Built
// without fused multiply-adds: the circumsphere promises the same bits for
// every description of one tetrahedron.

#include <algorithm>
#include <cmath>

#include "skarven/kernel/skv_kernel.h"
#include "common/numerics/vec.h"

using qv::vec3;

const int skv_opposite_face[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};

double skv_orientation(const double *a, const double *b, const double *c, const double *d) {
  const vec3 o = vec3::of(a);
  return qv::dot(vec3::of(b) - o, qv::cross(vec3::of(c) - o, vec3::of(d) - o));
}

double skv_orientation_replaced(const skv_kernel *kernel, int t, int j, const double *p) {
  const int *tv = skv_tetra_of(kernel, t);
  const int *face = skv_opposite_face[j];
  const vec3 f1 = vec3::of(skv_coords_of(kernel, skv_abs(tv[face[0]])));
  const vec3 f2 = vec3::of(skv_coords_of(kernel, skv_abs(tv[face[1]])));
  const vec3 f3 = vec3::of(skv_coords_of(kernel, skv_abs(tv[face[2]])));
  return qv::dot(vec3::of(p) - f3, qv::cross(f2 - f3, f1 - f3));
}

void skv_to_user(const skv_kernel *kernel, const double *p, double user[3]) {
  for (int k = 0; k < 3; ++k) {
    const double scale = kernel->coef[2 * k] != 0 ? kernel->coef[2 * k] : 1.0;
    user[k] = (p[k] - kernel->coef[2 * k + 1]) / scale;
  }
}

double skv_orientation_bound(const double *a, const double *b, const double *c, const double *d) {
  const vec3 o = vec3::of(a);
  const vec3 u = vec3::of(b) - o, v = vec3::of(c) - o, w = vec3::of(d) - o;
  // The permanent: the determinant's terms summed in absolute value.
  const double permanent = std::abs(u.x) * (std::abs(v.y * w.z) + std::abs(v.z * w.y)) +
                           std::abs(u.y) * (std::abs(v.z * w.x) + std::abs(v.x * w.z)) +
                           std::abs(u.z) * (std::abs(v.x * w.y) + std::abs(v.y * w.x));
  // About 1e-15 covers one evaluation; the margin covers another order.
  return 1e-13 * permanent + 1e-300;
}

double skv_certain_orientation(const double *a, const double *b, const double *c, const double *d) {
  const double det = skv_orientation(a, b, c, d);
  const double bound = skv_orientation_bound(a, b, c, d);
  return det > bound ? det : std::min(det, 0.0) - bound;
}

double skv_certain_orientation_replaced(const skv_kernel *kernel, int t, int j, const double *p) {
  const int *tv = skv_tetra_of(kernel, t);
  const int *face = skv_opposite_face[j];
  return skv_certain_orientation(skv_coords_of(kernel, skv_abs(tv[face[2]])), p, skv_coords_of(kernel, skv_abs(tv[face[1]])),
                                 skv_coords_of(kernel, skv_abs(tv[face[0]])));
}

float skv_tetra_quality(const double *p0, const double *p1, const double *p2, const double *p3, double volume) {
  const vec3 p[4] = {vec3::of(p0), vec3::of(p1), vec3::of(p2), vec3::of(p3)};
  static constexpr int kEdges[6][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}, {1, 3}};
  double longest2 = 0.0;
  for (const auto &e : kEdges) longest2 = std::max(longest2, qv::dist2(p[e[0]], p[e[1]]));
  // Twice the face areas, each squared norm rounded to single precision.
  double area_sum = 0.0;
  for (int j = 0; j < 4; ++j) {
    const int *f = skv_opposite_face[j];
    const vec3 n = qv::cross(p[f[1]] - p[f[0]], p[f[2]] - p[f[0]]);
    area_sum += std::sqrt(static_cast<float>(qv::norm2(n)));
  }
  const double denominator = std::sqrt(longest2) * area_sum;
  if (denominator == 0.0) return 0.0f;
  const double q = volume * 29.393876913398135 / denominator;  // 12 sqrt(6)
  return static_cast<float>(std::clamp(q, -1.0, 1.0));
}

float skv_kernel_tetra_quality(const skv_kernel *kernel, int t) {
  const int *tv = skv_tetra_of(kernel, t);
  const double *p[4];
  for (int i = 0; i < 4; ++i) p[i] = skv_coords_of(kernel, skv_abs(tv[i]));
  return skv_tetra_quality(p[0], p[1], p[2], p[3], skv_orientation(p[0], p[1], p[2], p[3]) / 6.0);
}

// The four numbers reordered so that the first two are the smallest, in
// increasing order, and the order is an even permutation of the given one:
// every description of one oriented tetrahedron gives the same order.
static void canonical_order(const int v[4], int s[4]) {
  int position[4] = {0, 1, 2, 3};
  std::sort(position, position + 4, [&](int x, int y) { return v[x] < v[y]; });
  int order[4] = {position[0], position[1], position[2], position[3]};
  int inversions = 0;
  for (int i = 0; i < 4; ++i)
    for (int k = i + 1; k < 4; ++k) inversions += order[i] > order[k];
  if (inversions % 2 != 0) std::swap(order[2], order[3]);
  for (int i = 0; i < 4; ++i) s[i] = v[order[i]];
}

void skv_circumsphere(const skv_kernel *kernel, const int vertices[4], double centre[3], double *radius2) {
  int s[4];
  canonical_order(vertices, s);
  const vec3 o = vec3::of(skv_coords_of(kernel, s[0]));
  const vec3 e1 = vec3::of(skv_coords_of(kernel, s[1])) - o;
  const vec3 e2 = vec3::of(skv_coords_of(kernel, s[2])) - o;
  const vec3 e3 = vec3::of(skv_coords_of(kernel, s[3])) - o;
  // Unit normals of three bisector planes and twice their offsets.
  const vec3 u = qv::normalized(e3);
  const vec3 u1 = qv::normalized(e3 - e1);
  const vec3 u2 = qv::normalized(e3 - e2);
  const double h = qv::dot(u, e3);
  const double h1 = qv::dot(u1, e1 + e3);
  const double h2 = qv::dot(u2, e2 + e3);
  const vec3 c12 = qv::cross(u1, u2);
  const double det = qv::dot(u, c12);
  const double f = det == 0.0 ? 0.5 : 0.5 / det;
  const vec3 x = (c12 * h + qv::cross(u2, u) * h1 + qv::cross(u, u1) * h2) * f;
  (o + x).store(centre);
  *radius2 = qv::dist2(x, e3) * 1.00000002;
}
