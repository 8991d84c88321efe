#ifndef QV_NUMERICS_VEC_H
#define QV_NUMERICS_VEC_H

// Small vectors shared by every library: a 3-D vector and a 2-D point with
// the usual products, plus the same products on plain `double[3]` arrays,
// since most kernels keep coordinates in flat arrays.

#include <cmath>

namespace qv {

struct vec3 {
  double x = 0, y = 0, z = 0;

  constexpr vec3() = default;
  constexpr vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  static constexpr vec3 of(const double *p) { return {p[0], p[1], p[2]}; }
  constexpr void store(double *p) const { p[0] = x, p[1] = y, p[2] = z; }

  constexpr double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
  constexpr vec3 operator-() const { return {-x, -y, -z}; }
  constexpr vec3 &operator+=(vec3 b) { return x += b.x, y += b.y, z += b.z, *this; }
  constexpr vec3 &operator-=(vec3 b) { return x -= b.x, y -= b.y, z -= b.z, *this; }
  constexpr vec3 &operator*=(double s) { return x *= s, y *= s, z *= s, *this; }
};

constexpr vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr vec3 operator*(vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr vec3 operator*(double s, vec3 a) { return a * s; }
constexpr vec3 operator/(vec3 a, double s) { return {a.x / s, a.y / s, a.z / s}; }
constexpr bool operator==(vec3 a, vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

constexpr double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
constexpr double norm2(vec3 a) { return dot(a, a); }
inline double norm(vec3 a) { return std::sqrt(norm2(a)); }
constexpr double dist2(vec3 a, vec3 b) { return norm2(a - b); }
inline double dist(vec3 a, vec3 b) { return std::sqrt(dist2(a, b)); }
// The unit vector along `a`; `a` itself when it has no length.
inline vec3 normalized(vec3 a) {
  const double n = norm(a);
  return n > 0 ? a / n : a;
}
// Twice the area vector of the triangle (a, b, c): its normal by the right hand.
constexpr vec3 triangle_normal(vec3 a, vec3 b, vec3 c) { return cross(b - a, c - a); }

struct point2 {
  double u = 0, v = 0;

  constexpr point2() = default;
  constexpr point2(double u_, double v_) : u(u_), v(v_) {}
  static constexpr point2 of(const double *p) { return {p[0], p[1]}; }
  constexpr point2 &operator+=(point2 b) { return u += b.u, v += b.v, *this; }
  constexpr point2 &operator-=(point2 b) { return u -= b.u, v -= b.v, *this; }
};

constexpr point2 operator+(point2 a, point2 b) { return {a.u + b.u, a.v + b.v}; }
constexpr point2 operator-(point2 a, point2 b) { return {a.u - b.u, a.v - b.v}; }
constexpr point2 operator*(point2 a, double s) { return {a.u * s, a.v * s}; }
constexpr point2 operator*(double s, point2 a) { return a * s; }
constexpr bool operator==(point2 a, point2 b) { return a.u == b.u && a.v == b.v; }

constexpr double dot(point2 a, point2 b) { return a.u * b.u + a.v * b.v; }
// The perpendicular product: positive when b turns left of a.
constexpr double cross(point2 a, point2 b) { return a.u * b.v - a.v * b.u; }
constexpr double norm2(point2 a) { return dot(a, a); }
inline double norm(point2 a) { return std::sqrt(norm2(a)); }
constexpr double dist2(point2 a, point2 b) { return norm2(a - b); }
inline double dist(point2 a, point2 b) { return std::sqrt(dist2(a, b)); }

// The same on flat arrays of three doubles.
constexpr double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
constexpr void sub3(const double *a, const double *b, double *out) {
  out[0] = a[0] - b[0], out[1] = a[1] - b[1], out[2] = a[2] - b[2];
}
constexpr void cross3(const double *a, const double *b, double *out) {
  const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;  // safe when out aliases a or b
}
inline double norm3(const double *a) { return std::sqrt(dot3(a, a)); }
// Divides by the length in place; a zero vector stays as it is.
inline void normalize3(double *a) {
  const double n = norm3(a);
  if (n > 0) a[0] /= n, a[1] /= n, a[2] /= n;
}
constexpr double dist2_3(const double *a, const double *b) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}
inline double dist3(const double *a, const double *b) { return std::sqrt(dist2_3(a, b)); }
// |a x b|.
inline double cross_norm3(const double *a, const double *b) { return norm(cross(vec3::of(a), vec3::of(b))); }
// |(b - a) x (c - a)|: twice the area of the triangle abc.
inline double triangle_cross_norm(const double *a, const double *b, const double *c) {
  return norm(triangle_normal(vec3::of(a), vec3::of(b), vec3::of(c)));
}
// The determinant of the rows r0, r1, r2, expanded along r0.
constexpr double det3(const double *r0, const double *r1, const double *r2) {
  return r0[0] * (r1[1] * r2[2] - r1[2] * r2[1]) - r0[1] * (r1[0] * r2[2] - r1[2] * r2[0]) +
         r0[2] * (r1[0] * r2[1] - r1[1] * r2[0]);
}

// Signed solid angle of the triangle abc seen from p (Van Oosterom and
// Strackee): positive when p lies on the side its normal points away from.
inline double triangle_solid_angle(vec3 p, vec3 a, vec3 b, vec3 c) {
  const vec3 A = a - p, B = b - p, C = c - p;
  const double la = norm(A), lb = norm(B), lc = norm(C);
  return 2 * std::atan2(dot(A, cross(B, C)), la * lb * lc + dot(A, B) * lc + dot(A, C) * lb + dot(B, C) * la);
}

}  // namespace qv

#endif
